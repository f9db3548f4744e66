// Declarations: DIM lists and routine arguments, the name rules, the
// duplicate and name-hash collision rules, and the layout of the global and
// local variable blocks.
#include "Qvl/QvlPublic.h"
#include "Sys/SysAssert.h"
#include "Tok/TokPrivate.h"

// The block offsets stay below this (the run-time's address space).
static constexpr UI32 MAX_BLOCK_OFFSET = 0xFF00;

namespace {

// One declaration while it is parsed.
struct SDecl {
    SRbfRING msName; // view into the line
    UI16 mType;      // value type, 0x80 added for a by-reference argument
    UI16 mElements;  // 1 for a scalar
    UI16 mIndexAt;   // where the array size starts (for the caret)
    bool mfByRef;    // BYREF given
    bool mfByVal;    // BYVAL given
};

// What a list of declarations may hold.
enum EDeclList : UI8 {
    LIST_DIM,       // arrays, no BYREF / BYVAL
    LIST_ARGUMENTS, // BYREF / BYVAL, no arrays
};

} // namespace

static QVRESULTCODE blame(STokCONTEXT *psContext, UI16 nAt, QVRESULTCODE nResult)
{
    TokBlameAt(psContext, nAt);
    return nResult;
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

static bool isNameChar(UI8 c, bool fFirst)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
           (!fFirst && c >= '0' && c <= '9');
}

// A token that stands where a name belongs but is none: the end of the
// statement, a separator or a bracket.
static bool isNoName(const STknLINEEXTRACT *pLine)
{
    static constexpr char kSeparators[] = ",:()[";
    if (TknPubAtEnd(pLine)) {
        return true;
    }
    for (char c : kSeparators) {
        if (c != 0 && TknPubTokenIsChar(pLine, c)) {
            return true;
        }
    }
    return false;
}

QVRESULTCODE TokCheckNewName(STokCONTEXT *psContext)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (isNoName(pLine)) {
        return QVRC_TOK_MISSING_NAME;
    }
    for (UI16 i = 0; i < pLine->mTokenLen; ++i) {
        if (!isNameChar(TknPubTokenByte(pLine, i), i == 0)) {
            return QVRC_TOK_ILLEGAL_NAME;
        }
    }
    if (pLine->mTokenLen > TOK_MAX_NAME_LEN) {
        return QVRC_TOK_VARIABLE_NAME_TOO_LONG;
    }
    if (TokPubFindName(TokPubTargetTables(), pLine) != nullptr ||
        (psContext->mpReservedNames != nullptr &&
         TknPubFindKeyword(pLine, psContext->mpReservedNames) != nullptr)) {
        return QVRC_TOK_VARIABLE_NAME_IS_KEYWORD;
    }
    return QVRC_SUCCESS;
}

UI16 TokNameType(const SRbfRING *pName)
{
    UI16 nLen = RbfPubGetDataLen(pName);
    return nLen > 0 && RbfPubGetByte(pName, UI16(nLen - 1)) == '$' ? QVLTYPE_STRING
                                                                   : QVLTYPE_SINT32;
}

// Whether a chain holds the current token's name (cross-compiler: its hash).
static QVRESULTCODE inChain(STokCONTEXT *psContext, STksFILE *pFile, UI16 nFirst, bool *pfFound)
{
    *pfFound = false;
    if (pFile == nullptr || nFirst == TKS_NONE) {
        return QVRC_SUCCESS;
    }
    STksVARDEF sVar; // only whether there is one counts, not its space
    QVRESULTCODE nResult = pFile == psContext->mpFile && nFirst == psContext->msGlobalVars.mFirst
                               ? TokFindGlobal(psContext, &sVar)
                               : TokFindInChain(psContext, pFile, nFirst, QVLVARSPACE_LOCAL, &sVar);
    *pfFound = nResult == QVRC_SUCCESS;
    return nResult == QVRC_TKS_VARIABLE_UNKNOWN ? QVRC_SUCCESS : nResult;
}

static QVRESULTCODE isRoutine(STokCONTEXT *psContext, bool *pfFound)
{
    STksROUTINE sRoutine;
    QVRESULTCODE nResult = TokFindRoutine(psContext, &sRoutine);
    *pfFound = nResult == QVRC_SUCCESS;
    return nResult == QVRC_TOK_LABEL_MISSING ? QVRC_SUCCESS : nResult;
}

// A super variable of the name would hide a variable or routine declared
// now (look-ups find it first), so the name is refused too.
static QVRESULTCODE isSuperVariable(STokCONTEXT *psContext, bool *pfFound)
{
    *pfFound = false;
    if (!TKS_HAS_SUPER_SPACE) {
        return QVRC_SUCCESS;
    }
    return inChain(psContext, psContext->mpSuperFile, psContext->mSuperVars, pfFound);
}

// Cross-compiler: a local (the current token) whose name hash is that of a
// global with another name would make the two indistinguishable in the file.
static bool collidesWithGlobal(STokCONTEXT *psContext)
{
    if (TKS_NAMES_IN_FILE || psContext->msCurrentRoutine.mOffset == 0) {
        return false;
    }
    const STokNAME *psGlobal = TokNameCacheFind(psContext, TokTokenNameHash(psContext));
    return psGlobal != nullptr &&
           !RbfPubEqualsTextNoCase(&psContext->msLine.msToken, TokNameText(psGlobal));
}

// The current token may name a new variable of the current scope.
static QVRESULTCODE checkVariableName(STokCONTEXT *psContext)
{
    bool fFound = false;
    QVRESULTCODE nResult = isRoutine(psContext, &fFound);
    if (!QvgIsFailure(nResult) && !fFound) {
        nResult = inChain(psContext, psContext->mpFile, psContext->mpCurrentVars->mFirst, &fFound);
    }
    if (!QvgIsFailure(nResult) && !fFound) {
        nResult = isSuperVariable(psContext, &fFound);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (fFound || collidesWithGlobal(psContext)) {
        return QVRC_TOK_NAME_DUPLICATEorCOLLISION;
    }
    return QVRC_SUCCESS;
}

QVRESULTCODE TokCheckRoutineName(STokCONTEXT *psContext)
{
    bool fFound = false;
    QVRESULTCODE nResult = isRoutine(psContext, &fFound);
    if (!QvgIsFailure(nResult) && !fFound) {
        nResult = inChain(psContext, psContext->mpFile, psContext->msGlobalVars.mFirst, &fFound);
    }
    if (!QvgIsFailure(nResult) && !fFound) {
        nResult = isSuperVariable(psContext, &fFound);
    }
    if (QvgIsFailure(nResult) || !fFound) {
        return nResult;
    }
    return TKS_NAMES_IN_FILE ? QVRC_TOK_DUPLICATE_LABEL : QVRC_TOK_NAME_DUPLICATEorCOLLISION;
}

// ---------------------------------------------------------------------------
// One declaration
// ---------------------------------------------------------------------------

// Whether the current token ends a declaration item: the end of the
// statement, "," or ")".
static bool endsItem(const STknLINEEXTRACT *pLine)
{
    return TknPubAtEnd(pLine) || TknPubTokenIsChar(pLine, ',') || TknPubTokenIsChar(pLine, ':') ||
           TknPubTokenIsChar(pLine, ')');
}

static ETokWORD peekWord(STokCONTEXT *psContext)
{
    const STokNAMEENTRY *psEntry = TokPubFindName(TokPubTargetTables(), &psContext->msLine);
    return psEntry != nullptr ? psEntry->meWord : TOK_WORD_NONE;
}

// [ BYREF | BYVAL ], allowed in argument lists only.
static QVRESULTCODE passingMode(STokCONTEXT *psContext, EDeclList eList, SDecl *psDecl)
{
    ETokWORD eWord = peekWord(psContext);
    if (eWord != TOK_WORD_BYREF && eWord != TOK_WORD_BYVAL) {
        return QVRC_SUCCESS;
    }
    if (eList != LIST_ARGUMENTS) {
        return QVRC_TOK_UNEXPECTED_BYXXX;
    }
    psDecl->mfByRef = eWord == TOK_WORD_BYREF;
    psDecl->mfByVal = eWord == TOK_WORD_BYVAL;
    TknPubConsume(&psContext->msLine);
    return TknPubPeek(&psContext->msLine);
}

// [ "[" size "]" ], allowed in DIM lists only: a constant of 2 or more.
static QVRESULTCODE arraySize(STokCONTEXT *psContext, EDeclList eList, SDecl *psDecl)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    if (!TknPubTokenIsChar(pLine, '[') && !TknPubTokenIsChar(pLine, '(')) {
        return QVRC_SUCCESS;
    }
    if (eList != LIST_DIM) {
        return QVRC_TOK_ARRAY_NOT_ALLOWED;
    }
    TknPubConsume(pLine);
    psDecl->mIndexAt = TknPubGetPosition(pLine);
    SI32 nSize = 0;
    QVRESULTCODE nResult = TokEvalConstExpr(psContext, &nSize);
    if (!QvgIsFailure(nResult)) {
        nResult = TknPubPeek(pLine);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!TknPubTokenIsChar(pLine, ']') && !TknPubTokenIsChar(pLine, ')')) {
        return QVRC_TOK_MISSING_CLOSING_SQUARE_BRACKET;
    }
    if (nSize < 0) {
        return blame(psContext, psDecl->mIndexAt, QVRC_TOK_ARRAY_INDEX_NEGATIVE);
    }
    if (nSize < 2) {
        return blame(psContext, psDecl->mIndexAt, QVRC_TOK_ARRAY_INDEX_0_OR_1);
    }
    // Above any limit #SET allows; the limit of the type is checked once the
    // type is known.
    psDecl->mElements = nSize > 0xFFFF ? UI16(0xFFFF) : UI16(nSize);
    TknPubConsume(pLine);
    return TknPubPeek(pLine);
}

// [ AS type ]
static QVRESULTCODE asType(STokCONTEXT *psContext, SDecl *psDecl)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    if (endsItem(pLine)) {
        return QVRC_SUCCESS;
    }
    if (peekWord(psContext) != TOK_WORD_AS) {
        return QVRC_TOK_UNEXPECTED_TOKEN_IN_VARDEC;
    }
    TknPubConsume(pLine);
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (endsItem(pLine)) {
        return QVRC_TOK_INCOMPLETE_STATEMENT;
    }
    psDecl->mType = TokPeekTypeWord(psContext);
    if (psDecl->mType == QVLTYPE_EMPTY) {
        return QVRC_TOK_UNKNOWN_VARIABLE_TYPE;
    }
    TknPubConsume(pLine);
    return TknPubPeek(pLine);
}

// The block a declaration goes into.
static UI16 *blockCounter(STokCONTEXT *psContext, bool fComplex)
{
    if (psContext->msCurrentRoutine.mOffset != 0) {
        return fComplex ? &psContext->mComplexLocalSize : &psContext->mSimpleLocalSize;
    }
    return fComplex ? &psContext->mComplexGlobalSize : &psContext->mSimpleGlobalSize;
}

// Places the variable in its block and writes its DIM record; a global name
// goes into the cross-compiler's name cache.
static QVRESULTCODE allocate(STokCONTEXT *psContext, const SDecl *psDecl)
{
    bool fComplex = QvlPubIsComplexType(psDecl->mType);
    UI16 *pCounter = blockCounter(psContext, fComplex);
    UI32 nAddress = *pCounter;
    UI32 nUnits = psDecl->mElements;
    if (!fComplex) {
        nAddress = (nAddress + 1) & ~1u;
        nUnits *= 2;
    }
    if (nAddress + nUnits >= MAX_BLOCK_OFFSET) {
        return QVRC_TOK_VAR_MEMSPACE_OVERFLOW;
    }
    QVRESULTCODE nResult =
        TksPubWriteDim(psContext->mpFile, psContext->mpCurrentVars, &psDecl->msName, UI16(nAddress),
                       psDecl->mType, psDecl->mElements, nullptr);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    *pCounter = UI16(nAddress + nUnits);
    if (!TKS_NAMES_IN_FILE && psContext->msCurrentRoutine.mOffset == 0) {
        nResult = TokNameCacheAdd(psContext, &psDecl->msName, TksPubNameHash(&psDecl->msName));
    }
    return nResult;
}

// item -> [ BYREF | BYVAL ] name [ "[" size "]" ] [ AS type ]
static QVRESULTCODE declareItem(STokCONTEXT *psContext, EDeclList eList)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    SDecl sDecl{};
    sDecl.mElements = 1;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (!QvgIsFailure(nResult)) {
        nResult = passingMode(psContext, eList, &sDecl);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TokCheckNewName(psContext);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = checkVariableName(psContext);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    sDecl.msName = pLine->msToken;
    sDecl.mType = TokNameType(&sDecl.msName);
    TknPubConsume(pLine);
    nResult = TknPubPeek(pLine);
    if (!QvgIsFailure(nResult)) {
        nResult = arraySize(psContext, eList, &sDecl);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = asType(psContext, &sDecl);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    bool fComplex = QvlPubIsComplexType(sDecl.mType);
    UI16 nLimit = psContext->maLimits[fComplex ? TOK_LIMIT_COMPLEX_ARRAY : TOK_LIMIT_SIMPLE_ARRAY];
    if (sDecl.mElements > 1 && sDecl.mElements > nLimit) {
        return blame(psContext, sDecl.mIndexAt, QVRC_TOK_ARRAY_INDEX_TOO_LARGE);
    }
    if (eList == LIST_ARGUMENTS) {
        UI16 nDefault = fComplex ? TOK_FLAG_COMPLEX_BYREF : TOK_FLAG_SIMPLE_BYREF;
        if (sDecl.mfByRef || (!sDecl.mfByVal && (psContext->mFlags & nDefault) != 0)) {
            sDecl.mType |= QVLTYPE_REFTYPE_MASK;
        }
    }
    return allocate(psContext, &sDecl);
}

// ---------------------------------------------------------------------------
// Statements and lists
// ---------------------------------------------------------------------------

// The block sizes a DIM may reach: "$5" / "$6" outside routines, "$7" / "$8"
// inside.
static QVRESULTCODE checkBlocks(const STokCONTEXT *psContext)
{
    bool fLocal = psContext->msCurrentRoutine.mOffset != 0;
    UI16 nSimple = fLocal ? psContext->mSimpleLocalSize : psContext->mSimpleGlobalSize;
    UI16 nComplex = fLocal ? psContext->mComplexLocalSize : psContext->mComplexGlobalSize;
    const UI16 *pLimits = psContext->maLimits;
    UI16 nSimpleMax = pLimits[fLocal ? TOK_LIMIT_SIMPLE_LOCALS : TOK_LIMIT_SIMPLE_GLOBALS];
    UI16 nComplexMax = pLimits[fLocal ? TOK_LIMIT_COMPLEX_LOCALS : TOK_LIMIT_COMPLEX_GLOBALS];
    return nSimple > nSimpleMax || nComplex > nComplexMax ? QVRC_TOK_VAR_MEMSPACE_OVERFLOW
                                                          : QVRC_SUCCESS;
}

// dim -> DIM item { "," item }
QVRESULTCODE TokParseDim(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TknPubAtEnd(pLine) || TknPubTokenIsChar(pLine, ':')) {
        return QVRC_TOK_INCOMPLETE_VAR_LIST;
    }
    // The blocks only grow: checked after each item, the first one that does
    // not fit gets the caret.
    for (;;) {
        UI16 nItemAt = TknPubGetPosition(pLine);
        nResult = declareItem(psContext, LIST_DIM);
        if (!QvgIsFailure(nResult) && QvgIsFailure(checkBlocks(psContext))) {
            TokBlameAt(psContext, nItemAt);
            return QVRC_TOK_VAR_MEMSPACE_OVERFLOW;
        }
        if (QvgIsFailure(nResult) || !TknPubTokenIsChar(pLine, ',')) {
            return nResult;
        }
        TknPubConsume(pLine);
    }
}

// arguments -> "(" [ item { "," item } ] ")"
QVRESULTCODE TokDeclareArguments(STokCONTEXT *psContext, UI16 *pnArgs)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    *pnArgs = 0;
    QVRESULTCODE nResult = TokExpectChar(psContext, '(', QVRC_TOK_MISSING_OPEN_BRACKET);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = TknPubPeek(pLine);
    bool fNext = !QvgIsFailure(nResult) && !TknPubTokenIsChar(pLine, ')');
    while (fNext) {
        nResult = declareItem(psContext, LIST_ARGUMENTS);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        ++*pnArgs;
        fNext = TknPubTokenIsChar(pLine, ',');
        if (fNext) {
            TknPubConsume(pLine);
        }
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!TknPubTokenIsChar(pLine, ')')) {
        return QVRC_TOK_MISSING_CLOSE_BRACKET;
    }
    TknPubConsume(pLine);
    return QVRC_SUCCESS;
}
