// The ! command: calls a SUB or FUNCTION of the loaded program, or a built-in
// routine of the name table, by name with literal or variable arguments, and
// writes a function's result as information line 20.
//
// Cases this engine settles itself:
//  - a built-in that keeps answering "not done" outside a run (it can only
//    wait inside a running program) is given up after IMM_BUILTIN_RETRIES
//    calls with E_INCORRECT_MODE, so the command never hangs;
//  - a user routine is called only while the run context holds the program
//    image (after a version mismatch both the image and the symbol file are
//    closed): otherwise E_NO_SCRIPT_CONTEXT;
//  - values a halted and then resumed FUNCTION left on the value stacks are
//    dropped before the next call of a user routine (nothing else can be on
//    them while no program is halted);
//  - a user routine is not called while AT+FOW has a file open
//    (E_INCORRECT_MODE): its run would end in IMMEDIATE and lose the file;
//  - an argument slot outside the local area is refused by the runtime
//    (RUN_SIMPLE_LOCALFRAME_OVERFLOW / RUN_COMPLEX_LOCALFRAME_OVERFLOW) and
//    nothing is stored.
#include <cstdio>
#include <new>
#include <string>

#include "Imm/ImmPrivate.h"
#include "Sys/SysAssert.h"

inline constexpr UI32 IMM_BUILTIN_RETRIES = 1000;

// Most arguments a routine record may declare here (a routine takes its
// arguments as its first locals; more cannot fit any local area).
inline constexpr UI16 IMM_MAX_ARGS = 64;

void ImmFreeRoutineInfo(SImmContext *c)
{
    delete c->psRoutineInfo;
    c->psRoutineInfo = nullptr;
}

static bool isUser(const SImmROUTINEINFO *psInfo)
{
    return psInfo->meKind == IMM_RTN_USER_SUB || psInfo->meKind == IMM_RTN_USER_FUNCTION;
}

// Classifies the name at the current token: a built-in of the name table, or
// a routine of the loaded program.
static QVRESULTCODE classify(SImmContext *c, SImmROUTINEINFO *psInfo)
{
    const STokNAMEENTRY *pEntry = TokPubFindName(TokPubTargetTables(), &c->msLine);
    if (pEntry) {
        if (!TokPubIsBuiltin(*pEntry)) {
            return QVRC_TOK_NOT_BUILTIN_ROUTINE;
        }
        psInfo->mpRsrvdKey = pEntry;
        psInfo->meKind = TokPubIsFunction(*pEntry) ? IMM_RTN_BUILTIN_FUNCTION : IMM_RTN_BUILTIN_SUB;
        return QVRC_SUCCESS;
    }
    if (!c->mpProgramFile) {
        return QVRC_E_NO_SCRIPT_CONTEXT;
    }
    STksHEADER sHeader;
    QVRESULTCODE nResult = TksPubReadHeader(c->mpProgramFile, &sHeader);
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubFindRoutine(c->mpProgramFile, sHeader.mWords[TKS_HDR_FIRST_LABEL],
                                    &c->msLine.msToken, &psInfo->msRoutine);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    bool fFunction = psInfo->msRoutine.mOpcode == TKS_OP_FUNCTION;
    psInfo->meKind = fFunction ? IMM_RTN_USER_FUNCTION : IMM_RTN_USER_SUB;
    psInfo->mResultType = fFunction ? psInfo->msRoutine.mRetType : 0;
    return QVRC_SUCCESS;
}

// ! name ( arguments )
QVRESULTCODE ImmParseCall(SImmContext *c)
{
    if (!c->psRoutineInfo) {
        c->psRoutineInfo = new (std::nothrow) SImmROUTINEINFO();
        if (!c->psRoutineInfo) {
            return QVRC_MALLOC_FAIL;
        }
    }
    SImmROUTINEINFO *psInfo = c->psRoutineInfo;
    *psInfo = SImmROUTINEINFO{};
    QVRESULTCODE nResult = TknPubNext(&c->msLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TknPubAtEnd(&c->msLine) || TknPubIsStringLiteral(&c->msLine)) {
        return QVRC_E_RTN_NAME_EXPECTED;
    }
    nResult = classify(c, psInfo);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    c->mCommandId = IMMCMD_CALL;
    c->mArgFlags = 0;
    return QVRC_SUCCESS;
}

// The argument letters and slots of a call.
struct SImmLETTERS {
    std::string mLetters;
    std::vector<UI16> maSlots;
};

// A user routine's letters from its argument DIM records (lower case by
// reference) and their slots.
static QVRESULTCODE userLetters(SImmContext *c, const STksROUTINE *psRoutine, SImmLETTERS *psOut)
{
    if (psRoutine->mNumArgs > IMM_MAX_ARGS) {
        return QVRC_E_OUT_OF_HEAPMEM;
    }
    UI16 nOffset = psRoutine->mFirstArg;
    for (UI16 i = 0; i < psRoutine->mNumArgs; ++i) {
        STksVARDEF sArg;
        QVRESULTCODE nResult = TksPubReadDim(c->mpProgramFile, &nOffset, &sArg);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        char cLetter = TokPubTypeLetter(sArg.mVarType);
        if (cLetter == 0) {
            return QVRC_TKS_PCODEFILE_INVALID;
        }
        psOut->mLetters.push_back(cLetter);
        psOut->maSlots.push_back(sArg.mAddress);
    }
    return QVRC_SUCCESS;
}

static bool isReference(char cLetter)
{
    return cLetter >= 'a' && cLetter <= 'e';
}

// Whether the current token starts an integer constant.
static bool integerToken(const STknLINEEXTRACT *pExtract)
{
    UI8 nFirst = TknPubTokenByte(pExtract, 0);
    return nFirst == '-' || nFirst == '+' || (nFirst >= '0' && nFirst <= '9') ||
           TknPubNumberKind(pExtract) != TKN_NUMKIND_NONE;
}

// Where one argument goes: pushed for a built-in (counted), stored in its
// slot for a user routine.
struct SImmTARGET {
    SImmContext *c;
    bool mfUser;
    UI16 mSlot;
};

static QVRESULTCODE putInt(const SImmTARGET &t, UI32 nValue)
{
    SRunCONTEXT *psRun = t.c->mpRunContext;
    if (t.mfUser) {
        return RunPubStoreArgInt(psRun, t.mSlot, nValue);
    }
    QVRESULTCODE nResult = RunPubPushInt(psRun, nValue);
    if (!QvgIsFailure(nResult)) {
        t.c->psRoutineInfo->mSimplePushed = UI16(t.c->psRoutineInfo->mSimplePushed + 2);
    }
    return nResult;
}

// A complex argument: text (pText), a copy of a record (pRecord) or a
// reference to a variable (psVar).
static QVRESULTCODE putComplex(const SImmTARGET &t, const std::string *pText,
                               const UQvlComplexVar *pRecord, const STksVARDEF *psVar, UI16 nIndex)
{
    SRunCONTEXT *psRun = t.c->mpRunContext;
    QVRESULTCODE nResult;
    if (pText) {
        UI16 nLen = UI16(pText->size());
        nResult = t.mfUser ? RunPubStoreArgText(psRun, t.mSlot, pText->data(), nLen)
                           : RunPubPushText(psRun, pText->data(), nLen);
    } else if (pRecord) {
        nResult = t.mfUser ? RunPubStoreArgComplex(psRun, t.mSlot, pRecord)
                           : RunPubPushComplexCopy(psRun, pRecord);
    } else {
        nResult = t.mfUser ? RunPubStoreArgReference(psRun, t.mSlot, psVar, nIndex)
                           : RunPubPushReference(psRun, psVar, nIndex);
    }
    if (!QvgIsFailure(nResult) && !t.mfUser) {
        t.c->psRoutineInfo->mComplexPushed = UI16(t.c->psRoutineInfo->mComplexPushed + 1);
    }
    return nResult;
}

// A variable argument for a letter.
static QVRESULTCODE variableArg(const SImmTARGET &t, char cLetter, UI16 nLetterType)
{
    SImmContext *c = t.c;
    STksVARDEF sVar;
    UI16 nIndex = 0;
    QVRESULTCODE nResult = ImmReadVariable(c, &sVar, &nIndex);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nVarType = QvlPubBaseType(sVar.mVarType);
    if (nVarType != QvlPubBaseType(nLetterType)) {
        return QVRC_E_TYPE_MISMATCH;
    }
    if (isReference(cLetter)) {
        return putComplex(t, nullptr, nullptr, &sVar, nIndex);
    }
    UI16 *pCells = nullptr;
    UQvlComplexVar *pRecord = nullptr;
    nResult = RunPubVarAddress(c->mpRunContext, &sVar, nIndex, &pCells, &pRecord);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (pCells) {
        return putInt(t, RunPubCellsGet(pCells));
    }
    return putComplex(t, nullptr, pRecord, nullptr, 0);
}

// One argument for a letter at the current position.
static QVRESULTCODE readArg(const SImmTARGET &t, char cLetter)
{
    SImmContext *c = t.c;
    UI16 nType = 0;
    QVRESULTCODE nResult = TokPubLetterType(cLetter, &nType);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = TknPubPeek(&c->msLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TknPubAtEnd(&c->msLine)) {
        return QVRC_E_MISSING_ARGS;
    }
    if (TknPubIsStringLiteral(&c->msLine)) {
        if (isReference(cLetter)) {
            return QVRC_E_REF_EXPECTED;
        }
        if (nType != QVLTYPE_STRING) {
            return QVRC_E_TYPE_MISMATCH;
        }
        std::string sBytes = ImmStringBytes(&c->msLine.msToken);
        TknPubConsume(&c->msLine);
        return putComplex(t, &sBytes, nullptr, nullptr, 0);
    }
    if (integerToken(&c->msLine)) {
        if (isReference(cLetter)) {
            return QVRC_E_REF_EXPECTED;
        }
        UI32 nValue = 0;
        if (nType == QVLTYPE_STRING || QvgIsFailure(TknPubReadSignedNumber(&c->msLine, &nValue))) {
            return QVRC_E_TYPE_MISMATCH;
        }
        return putInt(t, nValue);
    }
    return variableArg(t, cLetter, nType);
}

// The arguments for every letter, separated by commas.
static QVRESULTCODE readArgs(SImmContext *c, const SImmLETTERS &sLetters, bool fUser)
{
    for (size_t i = 0; i < sLetters.mLetters.size(); ++i) {
        if (i > 0) {
            QVRESULTCODE nResult = TknPubNext(&c->msLine);
            if (QvgIsFailure(nResult)) {
                return nResult;
            }
            if (!TknPubTokenIsChar(&c->msLine, ',')) {
                return TknPubAtEnd(&c->msLine) ? QVRC_E_MISSING_ARGS : QVRC_TOK_MISSING_COMMA;
            }
        }
        SImmTARGET sTarget{c, fUser, fUser ? sLetters.maSlots[i] : UI16(0)};
        QVRESULTCODE nResult = readArg(sTarget, sLetters.mLetters[i]);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    return QVRC_SUCCESS;
}

// Calls a built-in with the arguments pushed; its code is the pending error.
// *pfRan tells whether the routine finished (so a function left its result).
static QVRESULTCODE callBuiltin(SImmContext *c, const SImmROUTINEINFO *psInfo, bool *pfRan)
{
    *pfRan = false;
    SRunCONTEXT *psRun = c->mpRunContext;
    RunPubSetPendingError(psRun, QVRC_SUCCESS);
    bool fFunction = psInfo->meKind == IMM_RTN_BUILTIN_FUNCTION;
    ERunBUILTIN eAnswer = RUN_BUILTIN_NOT_DONE;
    for (UI32 nCalls = 0; eAnswer == RUN_BUILTIN_NOT_DONE; ++nCalls) {
        if (nCalls == IMM_BUILTIN_RETRIES) {
            return QVRC_E_INCORRECT_MODE;
        }
        QVRESULTCODE nResult =
            RunPubCallBuiltin(psRun, fFunction, psInfo->mpRsrvdKey->mId, &eAnswer);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    *pfRan = true;
    return RunPubPendingError(psRun);
}

// Runs a user routine from its record to END (SUB) or ENDIMM (FUNCTION) and
// takes a function's result.
static QVRESULTCODE callUser(SImmContext *c, const SImmROUTINEINFO *psInfo)
{
    SRunCONTEXT *psRun = c->mpRunContext;
    bool fFunction = psInfo->meKind == IMM_RTN_USER_FUNCTION;
    UI16 nSize = RunPubProgramSize(psRun);
    QVRESULTCODE nResult =
        RunPubPrepareCall(psRun, psInfo->msRoutine.mOffset, UI16(nSize - (fFunction ? 1 : 2)));
    if (nResult == QVRC_RUN_USER_RTN_NEST_OVERFLOW) {
        return QVRC_GENERIC_FAIL;
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = ImmRunDriver(c);
    if (nResult == QVRC_RUN_END && fFunction) {
        QVRESULTCODE nPop = RunPubPopReturnValue(psRun, psInfo->mResultType);
        if (QvgIsFailure(nPop)) {
            return nPop;
        }
    }
    return nResult;
}

// Information line 20 with a function's result.
static void writeResult(SImmContext *c, UI16 nType)
{
    SRunCONTEXT *psRun = c->mpRunContext;
    ImmPubInfoLine(c, IMM_INFO_RETURN);
    if (nType == QVLTYPE_STRING) {
        const SStrSTRING *pString = RunPubReturnString(psRun);
        if (pString) {
            QvlPubWriteString(&c->msStdOut, pString, true);
        } else {
            ImmWriteText(c, "\"\"");
        }
    } else if (nType == QVLTYPE_UINT32) {
        QvlPubWriteUI32(&c->msStdOut, RunPubReturnInt(psRun));
    } else {
        QvlPubWriteSI32(&c->msStdOut, SI32(RunPubReturnInt(psRun)));
    }
    ImmWriteText(c, "\r");
}

// Builds the letters of the call and checks the state.
static QVRESULTCODE prepare(SImmContext *c, SImmROUTINEINFO *psInfo, SImmLETTERS *psLetters)
{
    if (isUser(psInfo)) {
        UI16 nState = ImmState(c);
        if (nState == APP_STATE_STOPPED) {
            return QVRC_E_STOPPED;
        }
        if (nState == APP_STATE_BREAKPOINT) {
            return QVRC_E_BREAKPOINTED;
        }
        // A run ends in IMMEDIATE, which would forget AT+FOW's open file.
        if (nState == APP_STATE_FILEWRITE) {
            return QVRC_E_INCORRECT_MODE;
        }
        if (!c->mpProgramFile || RunPubProgramSize(c->mpRunContext) == 0) {
            return QVRC_E_NO_SCRIPT_CONTEXT;
        }
        SRunCONTEXT *psRun = c->mpRunContext;
        RunPubDrop(psRun, RunPubSimpleDepth(psRun), RunPubComplexDepth(psRun));
        return userLetters(c, &psInfo->msRoutine, psLetters);
    }
    const STokNAMEENTRY &sEntry = *psInfo->mpRsrvdKey;
    psInfo->mResultType = 0;
    if (TokPubIsFunction(sEntry)) {
        QVRESULTCODE nResult = TokPubLetterType(TokPubResultLetter(sEntry), &psInfo->mResultType);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    psLetters->mLetters = TokPubArgLetters(sEntry);
    if (!psLetters->mLetters.empty() && !c->mpProgramFile) {
        return QVRC_E_NO_SCRIPT_CONTEXT;
    }
    return QVRC_SUCCESS;
}

QVRESULTCODE ImmActCall(SImmContext *c)
{
    DEVASSERT(c->mpRunContext);
    SImmROUTINEINFO *psInfo = c->psRoutineInfo;
    SRunCONTEXT *psRun = c->mpRunContext;
    QVRESULTCODE nResult = TknPubNext(&c->msLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TknPubAtEnd(&c->msLine)) {
        return QVRC_E_MISSING_ARGS;
    }
    if (!TknPubTokenIsChar(&c->msLine, '(')) {
        return QVRC_E_SYNTAX_ERROR;
    }
    SImmLETTERS sLetters;
    nResult = prepare(c, psInfo, &sLetters);
    if (!QvgIsFailure(nResult)) {
        nResult = readArgs(c, sLetters, isUser(psInfo));
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TknPubNext(&c->msLine);
        if (!QvgIsFailure(nResult) && TknPubAtEnd(&c->msLine)) {
            nResult = QVRC_E_SYNTAX_ERROR;
        } else if (!QvgIsFailure(nResult) && !TknPubTokenIsChar(&c->msLine, ')')) {
            nResult = QVRC_E_ARG_ERROR;
        }
    }
    if (QvgIsFailure(nResult)) {
        RunPubDrop(psRun, psInfo->mSimplePushed, psInfo->mComplexPushed);
        psInfo->mSimplePushed = psInfo->mComplexPushed = 0;
        return nResult;
    }
    bool fRan = false;
    if (isUser(psInfo)) {
        nResult = callUser(c, psInfo);
        fRan = nResult == QVRC_RUN_END;
    } else {
        nResult = callBuiltin(c, psInfo, &fRan);
    }
    QVRESULTCODE nDrop = RunPubDrop(psRun, psInfo->mSimplePushed, psInfo->mComplexPushed);
    psInfo->mSimplePushed = psInfo->mComplexPushed = 0;
    if (QvgIsFailure(nDrop)) {
        return nDrop;
    }
    if (fRan && psInfo->mResultType != 0) {
        writeResult(c, psInfo->mResultType);
    }
    RunPubReleaseReturnValue(psRun);
    return nResult == QVRC_RUN_END ? QVRC_SUCCESS : nResult;
}
