// The expression compiler's engine: the operator table and one left-to-right
// pass with an operator stack and a constant stack, in which every operator is
// applied as soon as its operands are known. Operators whose operands are all
// constants are computed here (constant folding) as the run-time computes them
// (unsigned in an ULONG expression, else signed); the others are written as
// instructions after their operands. Constant expressions (#SET, #CMPIF, array
// sizes, CASE values) run the same pass without writing anything. Operands
// that are names (variables, calls) are compiled by TokExprCompile.cpp.
#include <array>
#include <climits>
#include <cstdlib>

#include "Qvl/QvlPublic.h"
#include "Sys/SysAssert.h"
#include "Tok/TokPrivate.h"

namespace {

enum EOpKind : UI8 { OP_UNARY, OP_BINARY, OP_OPEN, OP_CLOSE };

// An operator. Its id is its precedence: a smaller id binds tighter, equal ids
// associate to the left. So "*" binds tighter than "/" and "+" tighter than
// "-": 10 - 2 + 3 is 10 - (2 + 3).
struct SOperator {
    UI8 mId;
    const char *mpToken;
    UI8 mOpcode; // instruction of a computed operator (0 for the brackets)
    EOpKind meKind;
};

} // namespace

// clang-format off
static constexpr SOperator gOperators[] = {
    {0,  "!",  TKS_OP_NOT,        OP_UNARY},  // logical not: 1 or 0
    {1,  "~",  TKS_OP_COMPLEMENT, OP_UNARY},
    {2,  "-",  TKS_OP_NEGATE,     OP_UNARY},
    {3,  "+",  TKS_OP_POSITIVE,   OP_UNARY},  // never emitted
    {4,  "*",  TKS_OP_MUL,        OP_BINARY},
    {5,  "/",  TKS_OP_DIV,        OP_BINARY},
    {6,  "%",  TKS_OP_MOD,        OP_BINARY},
    {7,  "+",  TKS_OP_ADD,        OP_BINARY},
    {8,  "-",  TKS_OP_SUBTRACT,   OP_BINARY},
    {9,  "<<", TKS_OP_SHIFTLEFT,  OP_BINARY},  // shift counts use their low 5 bits
    {10, ">>", TKS_OP_SHIFTRIGHT, OP_BINARY},
    {11, "<",  TKS_OP_LT,         OP_BINARY},
    {12, "<=", TKS_OP_LE,         OP_BINARY},
    {13, ">",  TKS_OP_GT,         OP_BINARY},
    {14, ">=", TKS_OP_GE,         OP_BINARY},
    {15, "==", TKS_OP_EQ,         OP_BINARY},
    {16, "!=", TKS_OP_NOTEQ,      OP_BINARY},
    {17, "&",  TKS_OP_BITSAND,    OP_BINARY},
    {18, "^",  TKS_OP_BITSXOR,    OP_BINARY},
    {19, "|",  TKS_OP_BITSOR,     OP_BINARY},
    {20, "&&", TKS_OP_LOGICALAND, OP_BINARY},
    {21, "^^", TKS_OP_LOGICALXOR, OP_BINARY},  // compares the truth values
    {22, "||", TKS_OP_LOGICALOR,  OP_BINARY},
    {23, "(",  0,                 OP_OPEN},
    {24, ")",  0,                 OP_CLOSE},
};
// clang-format on

static constexpr UI8 OP_COUNT = sizeof gOperators / sizeof gOperators[0];
static constexpr UI8 OP_OPEN_ID = 23;
static_assert(OP_COUNT == 25 && gOperators[OP_OPEN_ID].meKind == OP_OPEN, "operator table");
// The search hash of each operator's token.
static constexpr auto gOperatorHashes = [] {
    std::array<UI16, OP_COUNT> aHashes{};
    for (UI8 i = 0; i < OP_COUNT; ++i) {
        aHashes[i] = TknPubNameHash(gOperators[i].mpToken);
    }
    return aHashes;
}();

// Smallest stacks, whatever #SET asks for.
static constexpr UI16 MIN_OP_STACK = 16;
static constexpr UI16 MIN_CONST_STACK = 4;

namespace {

// How a pass treats what it cannot compute.
enum EExprMode : UI8 {
    MODE_CONSTANT,  // a constant expression: nothing is written
    MODE_EMIT,      // code is written; constants left at the end are pushed
    MODE_EMIT_KEEP, // as MODE_EMIT, but a wholly constant expression is
                    // answered as a value and nothing is written
};

// One expression being compiled: its two stacks (allocated in one block) and
// what is known of its values.
struct SExpr {
    STokCONTEXT *mpContext;
    EExprMode meMode;
    UI16 mType;   // the expression's type, TOK_TYPE_ANY while not fixed
    UI8 *mpOps;   // operator ids
    UI16 *mpOpAt; // line position of each operator (for the caret)
    UI16 mOpLen;
    SI16 mOpPos;    // top index, -1 when empty
    SI32 *mpValues; // constant stack: values not written yet, above the written ones
    UI16 mValueLen;
    SI16 mValuePos; // top index, -1 when empty
    UI16 mOpenBrackets;
    UI32 mWritten; // values the written code leaves on the run-time stack
};

} // namespace

static bool openExpr(const STokCONTEXT *psContext, SExpr *psExpr)
{
    UI16 nOps = psContext->maLimits[TOK_LIMIT_OP_STACK];
    UI16 nValues = psContext->maLimits[TOK_LIMIT_CONST_STACK];
    psExpr->mOpLen = nOps < MIN_OP_STACK ? MIN_OP_STACK : nOps;
    psExpr->mValueLen = nValues < MIN_CONST_STACK ? MIN_CONST_STACK : nValues;
    psExpr->mpValues = static_cast<SI32 *>(std::malloc(
        psExpr->mValueLen * sizeof(SI32) + psExpr->mOpLen * (sizeof(UI16) + sizeof(UI8))));
    psExpr->mpOpAt = reinterpret_cast<UI16 *>(psExpr->mpValues + psExpr->mValueLen);
    psExpr->mpOps = reinterpret_cast<UI8 *>(psExpr->mpOpAt + psExpr->mOpLen);
    psExpr->mOpPos = -1;
    psExpr->mValuePos = -1;
    psExpr->mOpenBrackets = 0;
    psExpr->mWritten = 0;
    return psExpr->mpValues != nullptr;
}

static bool emits(const SExpr *psExpr)
{
    return psExpr->meMode != MODE_CONSTANT;
}

// Writes the pending constants, oldest first, as PUSHIMM of the expression's
// type; they are then values of the written code.
static QVRESULTCODE flush(SExpr *psExpr)
{
    if (psExpr->mValuePos < 0) {
        return QVRC_SUCCESS;
    }
    if (psExpr->mType != QVLTYPE_UINT32 && psExpr->mType != QVLTYPE_SINT32) {
        return QVRC_TOK_CONSTANT_OUTOF_RANGE;
    }
    for (SI16 i = 0; i <= psExpr->mValuePos; ++i) {
        QVRESULTCODE nResult =
            TksPubEmitPushImm(psExpr->mpContext->mpFile, psExpr->mType, UI32(psExpr->mpValues[i]));
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    psExpr->mWritten += UI32(psExpr->mValuePos + 1);
    psExpr->mValuePos = -1;
    return QVRC_SUCCESS;
}

static QVRESULTCODE pushValue(SExpr *psExpr, SI32 nValue)
{
    if (psExpr->mValuePos + 1 >= SI32(psExpr->mValueLen)) {
        return QVRC_TOK_CONST_STACK_OVERFLOW;
    }
    psExpr->mpValues[++psExpr->mValuePos] = nValue;
    return QVRC_SUCCESS;
}

static QVRESULTCODE pushOp(SExpr *psExpr, UI8 nId, UI16 nAt)
{
    if (psExpr->mOpPos + 1 >= SI32(psExpr->mOpLen)) {
        return QVRC_TOK_EXPR_RPN_OVERFLOW;
    }
    psExpr->mpOps[++psExpr->mOpPos] = nId;
    psExpr->mpOpAt[psExpr->mOpPos] = nAt;
    if (nId == OP_OPEN_ID) {
        ++psExpr->mOpenBrackets;
    }
    return QVRC_SUCCESS;
}

// The value of a unary operator (32-bit signed arithmetic, wrapping).
static SI32 unaryValue(UI8 nOpcode, SI32 nValue)
{
    switch (nOpcode) {
    case TKS_OP_NOT:
        return nValue == 0 ? 1 : 0;
    case TKS_OP_COMPLEMENT:
        return SI32(~UI32(nValue));
    case TKS_OP_NEGATE:
        return SI32(0u - UI32(nValue));
    default:
        return nValue;
    }
}

// The operators whose result depends on signedness, computed as the run-time
// computes them in an ULONG expression (the others give the same bits either
// way); false for the others.
static bool unsignedValue(UI8 nOpcode, UI32 uA, UI32 uB, SI32 *pnValue)
{
    UI32 uValue = 0;
    switch (nOpcode) {
    case TKS_OP_DIV:
        uValue = uA / uB;
        break;
    case TKS_OP_MOD:
        uValue = uA % uB;
        break;
    case TKS_OP_SHIFTRIGHT:
        uValue = uA >> (uB & 31);
        break;
    case TKS_OP_LT:
        uValue = uA < uB;
        break;
    case TKS_OP_LE:
        uValue = uA <= uB;
        break;
    case TKS_OP_GT:
        uValue = uA > uB;
        break;
    case TKS_OP_GE:
        uValue = uA >= uB;
        break;
    default:
        return false;
    }
    *pnValue = SI32(uValue);
    return true;
}

// The value of a binary operator (32-bit arithmetic, wrapping; signed unless
// fUnsigned).
static QVRESULTCODE binaryValue(UI8 nOpcode, SI32 nA, SI32 nB, bool fUnsigned, SI32 *pnValue)
{
    UI32 uA = UI32(nA);
    UI32 uB = UI32(nB);
    SI32 nValue = 0;
    if ((nOpcode == TKS_OP_DIV || nOpcode == TKS_OP_MOD) && nB == 0) {
        return QVRC_TOK_DIVIDE_BY_0_IN_CONST_EXPR;
    }
    if (fUnsigned && unsignedValue(nOpcode, uA, uB, pnValue)) {
        return QVRC_SUCCESS;
    }
    switch (nOpcode) {
    case TKS_OP_MUL:
        nValue = SI32(uA * uB);
        break;
    case TKS_OP_DIV:
    case TKS_OP_MOD:
        if (nB == -1) { // INT_MIN / -1 does not fit: it wraps as negation does
            nValue = nOpcode == TKS_OP_DIV ? unaryValue(TKS_OP_NEGATE, nA) : 0;
        } else {
            nValue = nOpcode == TKS_OP_DIV ? nA / nB : nA % nB;
        }
        break;
    case TKS_OP_ADD:
        nValue = SI32(uA + uB);
        break;
    case TKS_OP_SUBTRACT:
        nValue = SI32(uA - uB);
        break;
    case TKS_OP_SHIFTLEFT:
        nValue = SI32(uA << (uB & 31));
        break;
    case TKS_OP_SHIFTRIGHT:
        nValue = nA >> (uB & 31);
        break;
    case TKS_OP_LT:
        nValue = nA < nB;
        break;
    case TKS_OP_LE:
        nValue = nA <= nB;
        break;
    case TKS_OP_GT:
        nValue = nA > nB;
        break;
    case TKS_OP_GE:
        nValue = nA >= nB;
        break;
    case TKS_OP_EQ:
        nValue = nA == nB;
        break;
    case TKS_OP_NOTEQ:
        nValue = nA != nB;
        break;
    case TKS_OP_BITSAND:
        nValue = SI32(uA & uB);
        break;
    case TKS_OP_BITSXOR:
        nValue = SI32(uA ^ uB);
        break;
    case TKS_OP_BITSOR:
        nValue = SI32(uA | uB);
        break;
    case TKS_OP_LOGICALAND:
        nValue = nA != 0 && nB != 0;
        break;
    case TKS_OP_LOGICALXOR:
        nValue = (nA != 0) != (nB != 0);
        break;
    case TKS_OP_LOGICALOR:
        nValue = nA != 0 || nB != 0;
        break;
    default:
        DEVFAIL("Not a binary operator");
    }
    *pnValue = nValue;
    return QVRC_SUCCESS;
}

// An operator whose operands are not all constants: the pending constants are
// written, then the operator's instruction with the expression's type (unary
// "+" writes nothing).
static QVRESULTCODE emitOperator(SExpr *psExpr, const SOperator &sOp, UI16 nNeeded)
{
    if (!emits(psExpr) || psExpr->mWritten + UI32(psExpr->mValuePos + 1) < nNeeded) {
        return QVRC_TOK_EXPR_RPN_UNDERFLOW;
    }
    QVRESULTCODE nResult = flush(psExpr);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    psExpr->mWritten -= nNeeded - 1u;
    if (sOp.mOpcode == TKS_OP_POSITIVE) {
        return QVRC_SUCCESS;
    }
    return TksPubEmit1(psExpr->mpContext->mpFile, sOp.mOpcode, UI8(psExpr->mType));
}

// Pops the top operator and applies it: computed when its operands are
// constants, else written.
static QVRESULTCODE applyTop(SExpr *psExpr)
{
    UI16 nAt = psExpr->mpOpAt[psExpr->mOpPos];
    const SOperator &sOp = gOperators[psExpr->mpOps[psExpr->mOpPos--]];
    SI16 nNeeded = sOp.meKind == OP_UNARY ? 1 : 2;
    if (psExpr->mValuePos + 1 < nNeeded) {
        return emitOperator(psExpr, sOp, UI16(nNeeded));
    }
    SI32 *pTop = &psExpr->mpValues[psExpr->mValuePos];
    if (sOp.meKind == OP_UNARY) {
        *pTop = unaryValue(sOp.mOpcode, *pTop);
        return QVRC_SUCCESS;
    }
    QVRESULTCODE nResult =
        binaryValue(sOp.mOpcode, pTop[-1], pTop[0], psExpr->mType == QVLTYPE_UINT32, &pTop[-1]);
    if (QvgIsFailure(nResult)) {
        TokBlameAt(psExpr->mpContext, nAt); // the operator that cannot be computed
        return nResult;
    }
    --psExpr->mValuePos;
    return QVRC_SUCCESS;
}

// Applies the operators on top of the stack, down to an open bracket, while
// their id is at most nId.
static QVRESULTCODE applyWhile(SExpr *psExpr, UI8 nId)
{
    while (psExpr->mOpPos >= 0 && psExpr->mpOps[psExpr->mOpPos] != OP_OPEN_ID &&
           psExpr->mpOps[psExpr->mOpPos] <= nId) {
        QVRESULTCODE nResult = applyTop(psExpr);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    return QVRC_SUCCESS;
}

bool TokEndsExpression(const STknLINEEXTRACT *pLine, UI16 nOpenBrackets)
{
    if (TknPubAtEnd(pLine) || TknPubTokenIsChar(pLine, ']') || TknPubTokenIsChar(pLine, ',') ||
        TknPubTokenIsChar(pLine, ';') || TknPubTokenIsChar(pLine, ':') ||
        (TknPubTokenIsChar(pLine, ')') && nOpenBrackets == 0)) {
        return true;
    }
    const STokNAMEENTRY *psEntry = TokPubFindName(TokPubTargetTables(), pLine);
    return psEntry != nullptr && psEntry->meWord != TOK_WORD_NONE;
}

// The operator the token names. Where an operand is expected the unary
// operators and "(" are tried first, elsewhere the binary ones; so "-" and "+"
// are unary exactly where an operand is expected.
static const SOperator *findOperator(const STknLINEEXTRACT *pLine, bool fOperandExpected)
{
    const SOperator *psOther = nullptr;
    for (UI8 i = 0; i < OP_COUNT; ++i) {
        const SOperator &sOp = gOperators[i];
        // The search hash (length and first character) rules most out unread.
        if (pLine->mSearchHash != gOperatorHashes[i] || !TknPubTokenEquals(pLine, sOp.mpToken)) {
            continue;
        }
        bool fPreferred = fOperandExpected ? (sOp.meKind == OP_UNARY || sOp.meKind == OP_OPEN)
                                           : sOp.meKind == OP_BINARY;
        if (fPreferred) {
            return &sOp;
        }
        if (psOther == nullptr) {
            psOther = &sOp;
        }
    }
    return psOther;
}

// A name in a constant expression: a variable or a function is not constant,
// anything else not a value at all.
static QVRESULTCODE nameInConstant(STokCONTEXT *psContext)
{
    STokNAMEINFO sName;
    QVRESULTCODE nResult = TokClassifyValueName(psContext, &sName);
    return QvgIsFailure(nResult) ? nResult : QVRC_TOK_EXPRESSION_NOT_CONSTANT;
}

static bool startsName(UI8 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

// operand -> variable [ "[" index "]" ] | function "(" args ")"
// A name where an operand is expected: its type fixes the expression's type
// or must match it; the pending constants are written before its code.
static QVRESULTCODE nameOperand(SExpr *psExpr)
{
    STokCONTEXT *psContext = psExpr->mpContext;
    STokNAMEINFO sName;
    QVRESULTCODE nResult = TokClassifyValueName(psContext, &sName);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nType = TokOperandType(&sName);
    if (nType == QVLTYPE_STRING || (psExpr->mType != TOK_TYPE_ANY && nType != psExpr->mType)) {
        return QVRC_TOK_TYPE_MISMATCH;
    }
    psExpr->mType = nType;
    nResult = flush(psExpr);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = TokCompileNameOperand(psContext, &sName);
    if (!QvgIsFailure(nResult)) {
        ++psExpr->mWritten;
    }
    return nResult;
}

// A number: a constant of the expression (SLONG unless the type is fixed).
static QVRESULTCODE numberOperand(SExpr *psExpr)
{
    UI32 nValue = 0;
    QVRESULTCODE nResult = TknPubReadNumber(&psExpr->mpContext->msLine, &nValue);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (psExpr->mType == TOK_TYPE_ANY && emits(psExpr)) {
        psExpr->mType = QVLTYPE_SINT32;
    }
    return pushValue(psExpr, SI32(nValue));
}

// One operator token (already consumed) of the expression.
static QVRESULTCODE takeOperator(SExpr *psExpr, const SOperator &sOp, UI16 nAt,
                                 bool *pfOperandExpected)
{
    QVRESULTCODE nResult = QVRC_SUCCESS;
    switch (sOp.meKind) {
    case OP_UNARY:
        // A prefix operator has no left operand: nothing is applied before it.
        if (!*pfOperandExpected) {
            return QVRC_TOK_UNEXPECTED_OPERATOR_IN_EXPR;
        }
        return pushOp(psExpr, sOp.mId, nAt);
    case OP_BINARY:
        if (*pfOperandExpected) {
            return QVRC_TOK_UNEXPECTED_OPERATOR_IN_EXPR;
        }
        nResult = applyWhile(psExpr, sOp.mId);
        *pfOperandExpected = true;
        return QvgIsFailure(nResult) ? nResult : pushOp(psExpr, sOp.mId, nAt);
    case OP_OPEN:
        if (!*pfOperandExpected) {
            return QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR;
        }
        return pushOp(psExpr, sOp.mId, nAt);
    case OP_CLOSE:
        if (*pfOperandExpected) {
            return QVRC_TOK_EXPRESSION_INCOMPLETE;
        }
        nResult = applyWhile(psExpr, UCHAR_MAX);
        if (!QvgIsFailure(nResult)) {
            --psExpr->mOpPos; // the "("
            --psExpr->mOpenBrackets;
        }
        return nResult;
    }
    return QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR;
}

// The operand at the current token (a number, a name or a string literal).
// Written code never takes two operands in a row (their values would stay on
// the run-time stack); a constant expression reports them at its end.
static QVRESULTCODE operand(SExpr *psExpr, bool *pfOperandExpected, bool *pfTaken)
{
    STknLINEEXTRACT *pLine = &psExpr->mpContext->msLine;
    bool fNumber = TknPubNumberKind(pLine) != TKN_NUMKIND_NONE;
    bool fName = !fNumber && startsName(TknPubTokenByte(pLine, 0));
    bool fString = TknPubIsStringLiteral(pLine);
    *pfTaken = fNumber || fName || (fString && emits(psExpr));
    if (!*pfTaken) {
        return QVRC_SUCCESS;
    }
    if (emits(psExpr) && !*pfOperandExpected) {
        return QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR;
    }
    *pfOperandExpected = false;
    if (fNumber) {
        return numberOperand(psExpr);
    }
    if (fString) {
        return QVRC_TOK_TYPE_MISMATCH;
    }
    return emits(psExpr) ? nameOperand(psExpr) : nameInConstant(psExpr->mpContext);
}

// One token of the expression; *pfEnd when it ends the expression.
static QVRESULTCODE takeToken(STokCONTEXT *psContext, SExpr *psExpr, bool *pfOperandExpected,
                              bool *pfEnd)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    *pfEnd = TokEndsExpression(pLine, psExpr->mOpenBrackets);
    if (*pfEnd) {
        return QVRC_SUCCESS;
    }
    bool fTaken = false;
    nResult = operand(psExpr, pfOperandExpected, &fTaken);
    if (fTaken) {
        return nResult;
    }
    const SOperator *psOp = findOperator(pLine, *pfOperandExpected);
    if (psOp == nullptr) {
        return QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR;
    }
    UI16 nAt = TknPubGetPosition(pLine);
    TknPubConsume(pLine);
    return takeOperator(psExpr, *psOp, nAt, pfOperandExpected);
}

// The end: every operator applied. A constant expression must leave exactly
// one value; written code gets its pending constants written, unless a wholly
// constant value is to be answered (MODE_EMIT_KEEP).
static QVRESULTCODE finish(SExpr *psExpr, bool fOperandExpected, bool *pfConstant, SI32 *pnValue)
{
    if (fOperandExpected) {
        return QVRC_TOK_EXPRESSION_INCOMPLETE;
    }
    QVRESULTCODE nResult = applyWhile(psExpr, UCHAR_MAX);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (psExpr->mOpenBrackets != 0) {
        return QVRC_TOK_MISSING_CLOSE_BRACKET;
    }
    *pfConstant = psExpr->mWritten == 0 && psExpr->mValuePos == 0;
    if (psExpr->meMode == MODE_CONSTANT || (psExpr->meMode == MODE_EMIT_KEEP && *pfConstant)) {
        if (!*pfConstant) {
            return QVRC_TOK_CONST_EXPR_ERROR;
        }
        *pnValue = psExpr->mpValues[0];
        return QVRC_SUCCESS;
    }
    *pfConstant = false;
    return flush(psExpr);
}

// One integer expression in the given mode. *pnType in/out as for
// TokCompileIntExpr (ignored by a constant expression).
static QVRESULTCODE runExpr(STokCONTEXT *psContext, EExprMode eMode, UI16 *pnType, bool *pfConstant,
                            SI32 *pnValue)
{
    *pfConstant = false;
    *pnValue = 0;
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TokEndsExpression(pLine, 0)) {
        return QVRC_TOK_EMPTY_EXPRESSION;
    }
    if (*pnType > 0x0F) {
        return QVRC_TOK_INVALID_EXPRESSION_TYPE;
    }
    if (psContext->mExprNesting >= TOK_MAX_EXPR_NESTING) {
        return QVRC_TOK_EXPR_TOO_COMPLEX;
    }
    SExpr sExpr;
    if (!openExpr(psContext, &sExpr)) {
        return QVRC_MALLOC_FAIL;
    }
    sExpr.mpContext = psContext;
    sExpr.meMode = eMode;
    sExpr.mType = *pnType;
    ++psContext->mExprNesting;
    bool fOperandExpected = true;
    bool fEnd = false;
    do {
        nResult = takeToken(psContext, &sExpr, &fOperandExpected, &fEnd);
    } while (!QvgIsFailure(nResult) && !fEnd);
    if (!QvgIsFailure(nResult)) {
        nResult = finish(&sExpr, fOperandExpected, pfConstant, pnValue);
    }
    --psContext->mExprNesting;
    std::free(sExpr.mpValues);
    *pnType = sExpr.mType;
    return nResult;
}

QVRESULTCODE TokEvalConstExpr(STokCONTEXT *psContext, SI32 *pnValue)
{
    DEVASSERT(pnValue != nullptr);
    UI16 nType = TOK_TYPE_ANY;
    bool fConstant = false;
    return runExpr(psContext, MODE_CONSTANT, &nType, &fConstant, pnValue);
}

QVRESULTCODE TokCompileIntExpr(STokCONTEXT *psContext, UI16 *pnType)
{
    DEVASSERT(pnType != nullptr);
    bool fConstant = false;
    SI32 nValue = 0;
    return runExpr(psContext, MODE_EMIT, pnType, &fConstant, &nValue);
}

QVRESULTCODE TokCompileIntExprOrConstant(STokCONTEXT *psContext, UI16 *pnType, bool *pfConstant,
                                         SI32 *pnValue)
{
    DEVASSERT(pnType != nullptr && pfConstant != nullptr && pnValue != nullptr);
    return runExpr(psContext, MODE_EMIT_KEEP, pnType, pfConstant, pnValue);
}
