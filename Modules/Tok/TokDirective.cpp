// The tokeniser commands: #SET changes a compile limit or flag for the rest of
// the source, #CMPIF compiles the rest of its line only when its value shares
// a bit with the mask set by #SET $cmpif.
#include <climits>

#include "Tok/TokPrivate.h"

namespace {

// What a #SET setting writes to; apply switches on it to pick a flag bit, a limit slot or the
// #CMPIF mask.
enum ESetTarget : UI8 {
    SET_FLAG,  // a bit of mFlags (mIndex: the bit)
    SET_LIMIT, // maLimits[mIndex]
    SET_CMPIF, // mCmpIfMask
};

// One #SET setting: identifier, name, accepted range, what it sets, default.
struct SSetting {
    UI16 mId;
    const char *mpName;
    SI32 mMin;
    SI32 mMax;
    ESetTarget meTarget;
    UI16 mIndex;
    SI32 mDefault;
};

} // namespace

// Each row is found by id in settingById or by token in settingByName. Its inclusive range is
// checked by TokDirectiveSet, and TokSetDefaults applies every row's default in table order. For
// example, id 3 accepts 8 to 256 and starts at 32.
static const SSetting gSettings[] = {
    {1, "$1", 0, 1, SET_FLAG, TOK_FLAG_SIMPLE_BYREF, 0},
    {2, "$2", 0, 1, SET_FLAG, TOK_FLAG_COMPLEX_BYREF, 1},
    {3, "$3", 8, 256, SET_LIMIT, TOK_LIMIT_OP_STACK, 32},
    {4, "$4", 4, 256, SET_LIMIT, TOK_LIMIT_CONST_STACK, 8},
    {5, "$5", 16, 65535, SET_LIMIT, TOK_LIMIT_SIMPLE_GLOBALS, 1024},
    {6, "$6", 16, 65535, SET_LIMIT, TOK_LIMIT_COMPLEX_GLOBALS, 1024},
    {7, "$7", 2, 65535, SET_LIMIT, TOK_LIMIT_SIMPLE_LOCALS, 32},
    {8, "$8", 2, 65535, SET_LIMIT, TOK_LIMIT_COMPLEX_LOCALS, 32},
    {9, "$9", 2, 32767, SET_LIMIT, TOK_LIMIT_SIMPLE_ARRAY, 256},
    {10, "$10", 2, 32767, SET_LIMIT, TOK_LIMIT_COMPLEX_ARRAY, 256},
    {11, "$cmpif", INT_MIN, 134217727, SET_CMPIF, 0, 0},
};

static void apply(STokCONTEXT *psContext, const SSetting &sSetting, SI32 nValue)
{
    switch (sSetting.meTarget) {
    case SET_FLAG:
        // Any nonzero value sets the bit and zero clears it, with mIndex used as the bit mask
        // itself.
        if (nValue != 0) {
            psContext->mFlags = UI16(psContext->mFlags | sSetting.mIndex);
        } else {
            psContext->mFlags = UI16(psContext->mFlags & ~sSetting.mIndex);
        }
        break;
    case SET_LIMIT:
        // Every limit row's maximum is at most 65535, so a value that passed the range check fits
        // in UI16.
        psContext->maLimits[sSetting.mIndex] = UI16(nValue);
        break;
    case SET_CMPIF:
        // A negative value keeps its 32 bits: -1 gives a mask with every bit set, so any nonzero
        // #CMPIF value then compiles.
        psContext->mCmpIfMask = UI32(nValue);
        break;
    }
}

void TokSetDefaults(STokCONTEXT *psContext)
{
    // Also resets #CMPIF's mask to 0, so no #CMPIF line compiles until #SET $cmpif changes it.
    for (const SSetting &sSetting : gSettings) {
        apply(psContext, sSetting, sSetting.mDefault);
    }
}

static const SSetting *settingById(SI32 nId)
{
    // Linear search where the first row with the id wins. It returns nullptr for an id not in the
    // table.
    for (const SSetting &sSetting : gSettings) {
        if (sSetting.mId == nId) {
            return &sSetting;
        }
    }
    return nullptr;
}

static const SSetting *settingByName(const STknLINEEXTRACT *pLine)
{
    for (const SSetting &sSetting : gSettings) {
        if (TknPubTokenEquals(pLine, sSetting.mpName)) {
            return &sSetting;
        }
    }
    return nullptr;
}

// The identifier: a "$" name, or a constant expression giving the number.
static QVRESULTCODE readIdentifier(STokCONTEXT *psContext, SI32 *pnId)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    // A token not starting with '$' goes to the constant evaluator, so a plain number or
    // expression can name the setting.
    if (TknPubTokenByte(pLine, 0) != '$') {
        return TokEvalConstExpr(psContext, pnId);
    }
    const SSetting *psSetting = settingByName(pLine);
    if (psSetting == nullptr) {
        return QVRC_TOK_UNKNOWN_TOKENISER_CMDID;
    }
    // The name token is consumed only once it has matched; an unknown name leaves it in place for
    // the error.
    TknPubConsume(pLine);
    *pnId = psSetting->mId;
    return QVRC_SUCCESS;
}

// set -> "#" "SET" ( "$name" | constexpr ) "," constexpr
QVRESULTCODE TokDirectiveSet(STokCONTEXT *psContext)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TknPubAtEnd(pLine)) {
        return QVRC_TOK_EMPTY_EXPRESSION;
    }
    // Saved so that errors about the identifier, found only after the whole line is read, put the
    // caret on it.
    UI16 nIdAt = TknPubGetPosition(pLine);
    SI32 nId = 0;
    nResult = readIdentifier(psContext, &nId);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = TokExpectChar(psContext, ',', QVRC_TOK_MISSING_COMMA);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nValueAt = TknPubGetPosition(pLine);
    SI32 nValue = 0;
    nResult = TokEvalConstExpr(psContext, &nValue);
    // Peeking only after a successful evaluation keeps the first failure as the result.
    if (!QvgIsFailure(nResult)) {
        nResult = TknPubPeek(pLine);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!TknPubAtEnd(pLine)) {
        return QVRC_TOK_UNEXPECTED_TOKEN_IN_CMD;
    }
    // An id outside UI16 range is reported as invalid, not unknown. For example, 70000 never
    // reaches settingById.
    if (nId < 0 || nId > 0xFFFF) {
        TokBlameAt(psContext, nIdAt);
        return QVRC_TOK_INVALID_TOKENISER_CMD;
    }
    const SSetting *psSetting = settingById(nId);
    if (psSetting == nullptr) {
        TokBlameAt(psContext, nIdAt);
        return QVRC_TOK_UNKNOWN_TOKENISER_CMDID;
    }
    // An out-of-range value changes nothing, so the old value stays. For example, "#SET $3, 4"
    // fails because the minimum is 8.
    if (nValue < psSetting->mMin || nValue > psSetting->mMax) {
        TokBlameAt(psContext, nValueAt);
        return QVRC_TOK_INVALID_TOKENISER_CMDVAL;
    }
    apply(psContext, *psSetting, nValue);
    return QVRC_SUCCESS;
}

// cmpif -> "#" "CMPIF" constexpr [ ":" statements ]
QVRESULTCODE TokDirectiveCmpIf(STokCONTEXT *psContext, bool *pfCompileRest)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    *pfCompileRest = false;
    SI32 nValue = 0;
    QVRESULTCODE nResult = TokEvalConstExpr(psContext, &nValue);
    if (!QvgIsFailure(nResult)) {
        nResult = TknPubPeek(pLine);
    }
    // With no ":" part this returns the evaluation's own code and compiles nothing.
    if (QvgIsFailure(nResult) || TknPubAtEnd(pLine)) {
        return nResult;
    }
    if (!TknPubTokenIsChar(pLine, ':')) {
        return QVRC_TOK_SYNTAX_ERROR;
    }
    TknPubConsume(pLine);
    *pfCompileRest = (UI32(nValue) & psContext->mCmpIfMask) != 0;
    return QVRC_SUCCESS;
}
