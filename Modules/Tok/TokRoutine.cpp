// Routines: SUB and FUNCTION definitions with their argument lists, their ends
// and early exits, and calls of user routines with argument passing.
//
// A routine in the file: JMP over the routine, the SUB / FUNCTION record, the
// argument DIM records, the body (with the DIM records of its locals), and
// ENDSUB / ENDFUNC. A call pushes its arguments, stores them from the last to
// the first into the frame being built (address + 0x8000) and jumps with
// GOSUB / GOFUNC.
#include <vector>

#include "Qvl/QvlPublic.h"
#include "Sys/SysAssert.h"
#include "Tok/TokPrivate.h"

// Addresses with this bit set name the frame being built above the caller's.
static constexpr UI16 NEW_FRAME = 0x8000;
// Local blocks of this size or more cannot be addressed beside NEW_FRAME.
static constexpr UI16 MAX_LOCAL_BLOCK = 0x8000;

static bool inFunction(const STokCONTEXT *psContext)
{
    return psContext->msCurrentRoutine.meRetType != QVLTYPE_ILLEGAL;
}

static QVRESULTCODE patch(STokCONTEXT *psContext, UI16 nOffset, UI16 nValue)
{
    return TksPubPatchWord(psContext->mpFile, nOffset, nValue);
}

// ---------------------------------------------------------------------------
// Definitions
// ---------------------------------------------------------------------------

// Opens the routine: its locals start empty and new declarations go to them.
static void enterRoutine(STokCONTEXT *psContext, UI16 nRecord, UI16 nRetType)
{
    psContext->msCurrentRoutine.mOffset = nRecord;
    psContext->msCurrentRoutine.meRetType = nRetType;
    TksPubChainInit(&psContext->msLocalVars);
    psContext->mpCurrentVars = &psContext->msLocalVars;
    psContext->mSimpleLocalSize = 0;
    psContext->mComplexLocalSize = 0;
}

static void leaveRoutine(STokCONTEXT *psContext)
{
    psContext->msCurrentRoutine.mOffset = 0;
    psContext->msCurrentRoutine.meRetType = QVLTYPE_ILLEGAL;
    TksPubChainInit(&psContext->msLocalVars);
    psContext->mpCurrentVars = &psContext->msGlobalVars;
}

// FUNCTION only: [ AS type ] after the argument list.
static QVRESULTCODE returnType(STokCONTEXT *psContext, UI16 *pnType)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult) || TknPubAtEnd(pLine) || TknPubTokenIsChar(pLine, ':')) {
        return nResult;
    }
    const STokNAMEENTRY *psEntry = TokPubFindName(TokPubTargetTables(), pLine);
    if (psEntry == nullptr || psEntry->meWord != TOK_WORD_AS) {
        return QVRC_TOK_UNEXPECTED_TOKEN_IN_VARDEC;
    }
    TknPubConsume(pLine);
    nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TknPubAtEnd(pLine) || TknPubTokenIsChar(pLine, ':')) {
        return QVRC_TOK_INCOMPLETE_STATEMENT;
    }
    *pnType = TokPeekTypeWord(psContext);
    if (*pnType == QVLTYPE_EMPTY) {
        return QVRC_TOK_UNKNOWN_VARIABLE_TYPE;
    }
    TknPubConsume(pLine);
    return QVRC_SUCCESS;
}

// The JMP over the routine and the routine's record at *pnRecord, named by
// the current token; a FUNCTION's record gets nRetType.
static QVRESULTCODE writeRoutineHead(STokCONTEXT *psContext, bool fFunction, UI16 nRetType,
                                     UI16 *pnRecord)
{
    STksFILE *pFile = psContext->mpFile;
    SRbfRING sName = psContext->msLine.msToken;
    QVRESULTCODE nResult = TksPubEmitJump(pFile, TKS_OP_JMP, 0, TKS_NONE, nullptr);
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubWriteRoutine(pFile, &psContext->msLabels, fFunction, &sName, pnRecord);
    }
    if (QvgIsFailure(nResult) || !fFunction) {
        return nResult;
    }
    return patch(psContext, UI16(*pnRecord + TKS_RTN_RETTYPE), nRetType);
}

// The argument list and, for a FUNCTION, its [ AS type ]; the record at
// nRecord gets the number of arguments, the start of the body and the final
// return type.
static QVRESULTCODE routineSignature(STokCONTEXT *psContext, bool fFunction, UI16 nRecord)
{
    UI16 nArgs = 0;
    QVRESULTCODE nResult = TokDeclareArguments(psContext, &nArgs);
    if (!QvgIsFailure(nResult)) {
        nResult = patch(psContext, UI16(nRecord + TKS_RTN_NUMARGS), nArgs);
    }
    if (!QvgIsFailure(nResult)) {
        nResult =
            patch(psContext, UI16(nRecord + TKS_RTN_CODESTART), TksPubGetSize(psContext->mpFile));
    }
    if (QvgIsFailure(nResult) || !fFunction) {
        return nResult;
    }
    UI16 nRetType = psContext->msCurrentRoutine.meRetType;
    nResult = returnType(psContext, &nRetType);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    psContext->msCurrentRoutine.meRetType = nRetType;
    return patch(psContext, UI16(nRecord + TKS_RTN_RETTYPE), nRetType);
}

// routine -> SUB name "(" arguments ")"
//          | FUNCTION name "(" arguments ")" [ AS type ]
QVRESULTCODE TokParseRoutine(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry)
{
    bool fFunction = psEntry->meWord == TOK_WORD_FUNCTION;
    if (psContext->msCurrentRoutine.mOffset != 0) {
        return QVRC_TOK_NESTED_ROUTINE_BLOCK;
    }
    if (TokNestTop(psContext) != nullptr) {
        return QVRC_TOK_ROUTINE_LOCATION;
    }
    QVRESULTCODE nResult = TokCheckNewName(psContext);
    if (!QvgIsFailure(nResult)) {
        nResult = TokCheckRoutineName(psContext);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // A FUNCTION's type is first its name's, so that its body can call it.
    UI16 nRetType = fFunction ? TokNameType(&psContext->msLine.msToken) : QVLTYPE_ILLEGAL;
    UI16 nRecord = 0;
    nResult = writeRoutineHead(psContext, fFunction, nRetType, &nRecord);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    TknPubConsume(&psContext->msLine);
    enterRoutine(psContext, nRecord, nRetType);
    return routineSignature(psContext, fFunction, nRecord);
}

// ---------------------------------------------------------------------------
// Ends and exits
// ---------------------------------------------------------------------------

// What an end or exit word needs: the routine kind it belongs to, the code
// when it stands in the other kind, and whether it ends the routine.
struct SExitRule {
    ETokWORD meWord;
    bool mfFunction;
    bool mfEnd;
    QVRESULTCODE mnWrongKind;
};

static constexpr SExitRule gExitRules[] = {
    {TOK_WORD_ENDSUB, false, true, QVRC_TOK_EXPECTED_ENDFUNC},
    {TOK_WORD_ENDFUNC, true, true, QVRC_TOK_EXPECTED_ENDSUB},
    {TOK_WORD_EXITSUB, false, false, QVRC_TOK_EXPECTED_EXITFUNC},
    {TOK_WORD_EXITFUNC, true, false, QVRC_TOK_EXPECTED_EXITSUB},
};

static const SExitRule &exitRule(ETokWORD eWord)
{
    for (const SExitRule &sRule : gExitRules) {
        if (sRule.meWord == eWord) {
            return sRule;
        }
    }
    DEVFAIL("Not a routine end");
    return gExitRules[0];
}

// At the end of a routine: no block open, both local blocks addressable.
static QVRESULTCODE checkRoutineEnd(STokCONTEXT *psContext)
{
    if (TokNestTop(psContext) != nullptr) {
        return QVRC_TOK_OPEN_CODE_BLOCK;
    }
    if (psContext->mSimpleLocalSize >= MAX_LOCAL_BLOCK) {
        return QVRC_TOK_LOCAL_SIMPLE_FRAME_OVERFLOW;
    }
    if (psContext->mComplexLocalSize >= MAX_LOCAL_BLOCK) {
        return QVRC_TOK_LOCAL_COMPLEX_FRAME_OVERFLOW;
    }
    return QVRC_SUCCESS;
}

// After ENDSUB / ENDFUNC: the jump over the routine lands here, the record
// gets the local block sizes, and declarations are global again.
static QVRESULTCODE closeRoutine(STokCONTEXT *psContext)
{
    UI16 nRecord = psContext->msCurrentRoutine.mOffset;
    UI16 nSimple = UI16((psContext->mSimpleLocalSize + 1u) & ~1u);
    QVRESULTCODE nResult = patch(psContext, UI16(nRecord - 1), TksPubGetSize(psContext->mpFile));
    if (!QvgIsFailure(nResult)) {
        nResult = patch(psContext, UI16(nRecord + TKS_RTN_SIMPLE_LOCALS), nSimple);
    }
    if (!QvgIsFailure(nResult)) {
        nResult =
            patch(psContext, UI16(nRecord + TKS_RTN_COMPLEX_LOCALS), psContext->mComplexLocalSize);
    }
    if (!QvgIsFailure(nResult)) {
        leaveRoutine(psContext);
    }
    return nResult;
}

// exit -> ENDSUB | EXITSUB | ENDFUNC expression | EXITFUNC expression
QVRESULTCODE TokParseRoutineExit(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry)
{
    const SExitRule &sRule = exitRule(psEntry->meWord);
    if (psContext->msCurrentRoutine.mOffset == 0) {
        return QVRC_TOK_ORPHAN_END_EXIT;
    }
    if (sRule.mfFunction != inFunction(psContext)) {
        return sRule.mnWrongKind;
    }
    QVRESULTCODE nResult = sRule.mfEnd ? checkRoutineEnd(psContext) : QVRC_SUCCESS;
    if (!QvgIsFailure(nResult) && sRule.mfFunction) {
        nResult = TokCompileExprOfType(psContext, psContext->msCurrentRoutine.meRetType);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmit2(psContext->mpFile, UI8(psEntry->mId), 0,
                              psContext->msCurrentRoutine.mOffset);
    }
    if (!QvgIsFailure(nResult) && sRule.mfEnd) {
        nResult = closeRoutine(psContext);
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

// One argument by its parameter: a value of its type, or for a by-reference
// parameter a variable (or reference variable) of its base type.
static QVRESULTCODE argument(STokCONTEXT *psContext, const STksVARDEF *psParam)
{
    if (QvlPubIsRefType(psParam->mVarType)) {
        return TokCompileReference(psContext, QvlPubBaseType(psParam->mVarType));
    }
    return TokCompileExprOfType(psContext, psParam->mVarType);
}

// The arguments are on the stacks: store them, the last first, into the
// parameters of the frame being built.
static QVRESULTCODE storeArguments(STokCONTEXT *psContext, const std::vector<STksVARDEF> &aParams)
{
    for (auto it = aParams.rbegin(); it != aParams.rend(); ++it) {
        STksVARDEF sParam = *it;
        sParam.mMemSpace = QVLVARSPACE_LOCAL;
        sParam.mAddress = UI16(sParam.mAddress | NEW_FRAME);
        QVRESULTCODE nResult = TksPubEmitVarAccess(psContext->mpFile, TKS_ACCESS_POP, &sParam);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    return QVRC_SUCCESS;
}

// The argument of the parameter whose DIM record is at *pnOffset (which moves
// to the next record); the parameter is added to paParams.
static QVRESULTCODE nextArgument(STokCONTEXT *psContext, UI16 *pnOffset,
                                 std::vector<STksVARDEF> *paParams)
{
    STksVARDEF sParam{};
    QVRESULTCODE nResult = TksPubReadDim(psContext->mpFile, pnOffset, &sParam);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = argument(psContext, &sParam);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    return TokAppend(paParams, sParam);
}

// call -> "(" [ argument { "," argument } ] ")", an argument per parameter
QVRESULTCODE TokCompileRoutineCall(STokCONTEXT *psContext, const STksROUTINE *psRoutine)
{
    std::vector<STksVARDEF> aParams;
    UI16 nOffset = psRoutine->mFirstArg;
    QVRESULTCODE nResult = TokCompileArgumentList(psContext, psRoutine->mNumArgs, [&](UI16) {
        return nextArgument(psContext, &nOffset, &aParams);
    });
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = storeArguments(psContext, aParams);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI8 nOpcode = psRoutine->mOpcode == TKS_OP_SUB ? TKS_OP_GOSUB : TKS_OP_GOFUNC;
    return TksPubEmit2(psContext->mpFile, nOpcode, 0, psRoutine->mOffset);
}

// subcall -> subname "(" [ argument { "," argument } ] ")"
QVRESULTCODE TokParseCall(STokCONTEXT *psContext, const STksROUTINE *psRoutine)
{
    TknPubConsume(&psContext->msLine);
    return TokCompileRoutineCall(psContext, psRoutine);
}

// ---------------------------------------------------------------------------
// Signatures
// ---------------------------------------------------------------------------

QVRESULTCODE TokRoutineLetters(STokCONTEXT *psContext, const STksROUTINE *psRoutine, char *pLetters,
                               UI16 nSize)
{
    DEVASSERT(psRoutine != nullptr && pLetters != nullptr && nSize > 0);
    pLetters[0] = 0;
    UI16 nCount = psRoutine->mOpcode == TKS_OP_FUNCTION ? 1 : 0;
    if (psRoutine->mNumArgs + nCount >= nSize) {
        return QVRC_INVALID_PARAM;
    }
    if (nCount != 0) {
        pLetters[0] = TokPubTypeLetter(psRoutine->mRetType);
    }
    UI16 nOffset = psRoutine->mFirstArg;
    for (UI16 i = 0; i < psRoutine->mNumArgs; ++i) {
        STksVARDEF sParam{};
        QVRESULTCODE nResult = TksPubReadDim(psContext->mpFile, &nOffset, &sParam);
        if (QvgIsFailure(nResult)) {
            pLetters[0] = 0;
            return nResult;
        }
        pLetters[nCount++] = TokPubTypeLetter(sParam.mVarType);
    }
    pLetters[nCount] = 0;
    return QVRC_SUCCESS;
}
