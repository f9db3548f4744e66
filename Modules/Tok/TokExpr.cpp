// The expression compiler's operator table and its constant evaluation: one
// left-to-right pass with an operator stack and a constant stack, in which
// every operator is applied as soon as its operands are known. Constant
// expressions (#SET, #CMPIF, array sizes, CASE values) are computed here
// without writing anything to the output.
#include <climits>
#include <cstdlib>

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

// Smallest stacks, whatever #SET asks for.
static constexpr UI16 MIN_OP_STACK = 16;
static constexpr UI16 MIN_CONST_STACK = 4;

namespace {

// The two stacks of one expression, allocated in one block.
struct SExpr {
    UI8 *mpOps; // operator ids
    UI16 mOpLen;
    SI16 mOpPos;    // top index, -1 when empty
    SI32 *mpValues; // constant stack
    UI16 mValueLen;
    SI16 mValuePos; // top index, -1 when empty
    UI16 mOpenBrackets;
};

} // namespace

static bool openExpr(const STokCONTEXT *psContext, SExpr *psExpr)
{
    UI16 nOps = psContext->maLimits[TOK_LIMIT_OP_STACK];
    UI16 nValues = psContext->maLimits[TOK_LIMIT_CONST_STACK];
    psExpr->mOpLen = nOps < MIN_OP_STACK ? MIN_OP_STACK : nOps;
    psExpr->mValueLen = nValues < MIN_CONST_STACK ? MIN_CONST_STACK : nValues;
    psExpr->mpValues = static_cast<SI32 *>(
        std::malloc(psExpr->mValueLen * sizeof(SI32) + psExpr->mOpLen * sizeof(UI8)));
    psExpr->mpOps = reinterpret_cast<UI8 *>(psExpr->mpValues + psExpr->mValueLen);
    psExpr->mOpPos = -1;
    psExpr->mValuePos = -1;
    psExpr->mOpenBrackets = 0;
    return psExpr->mpValues != nullptr;
}

static QVRESULTCODE pushValue(SExpr *psExpr, SI32 nValue)
{
    if (psExpr->mValuePos + 1 >= SI32(psExpr->mValueLen)) {
        return QVRC_TOK_CONST_STACK_OVERFLOW;
    }
    psExpr->mpValues[++psExpr->mValuePos] = nValue;
    return QVRC_SUCCESS;
}

static QVRESULTCODE pushOp(SExpr *psExpr, UI8 nId)
{
    if (psExpr->mOpPos + 1 >= SI32(psExpr->mOpLen)) {
        return QVRC_TOK_EXPR_RPN_OVERFLOW;
    }
    psExpr->mpOps[++psExpr->mOpPos] = nId;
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

// The value of a binary operator (32-bit signed arithmetic, wrapping).
static QVRESULTCODE binaryValue(UI8 nOpcode, SI32 nA, SI32 nB, SI32 *pnValue)
{
    UI32 uA = UI32(nA);
    UI32 uB = UI32(nB);
    SI32 nValue = 0;
    switch (nOpcode) {
    case TKS_OP_MUL:
        nValue = SI32(uA * uB);
        break;
    case TKS_OP_DIV:
    case TKS_OP_MOD:
        if (nB == 0) {
            return QVRC_TOK_DIVIDE_BY_0_IN_CONST_EXPR;
        }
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

// Pops the top operator and applies it to the constants on the stack.
static QVRESULTCODE applyTop(SExpr *psExpr)
{
    const SOperator &sOp = gOperators[psExpr->mpOps[psExpr->mOpPos--]];
    SI16 nNeeded = sOp.meKind == OP_UNARY ? 1 : 2;
    if (psExpr->mValuePos + 1 < nNeeded) {
        return QVRC_TOK_EXPR_RPN_UNDERFLOW;
    }
    SI32 *pTop = &psExpr->mpValues[psExpr->mValuePos];
    if (sOp.meKind == OP_UNARY) {
        *pTop = unaryValue(sOp.mOpcode, *pTop);
        return QVRC_SUCCESS;
    }
    QVRESULTCODE nResult = binaryValue(sOp.mOpcode, pTop[-1], pTop[0], &pTop[-1]);
    if (!QvgIsFailure(nResult)) {
        --psExpr->mValuePos;
    }
    return nResult;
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

// Whether the current token ends an expression: the end of the line, "]",
// ",", ";", ":", a ")" without an open "(", or a reserved word (THEN, TO,
// STEP, a statement word ...).
static bool endsExpression(const STknLINEEXTRACT *pLine, UI16 nOpenBrackets)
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
    for (const SOperator &sOp : gOperators) {
        if (!TknPubTokenEquals(pLine, sOp.mpToken)) {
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
// a subroutine is not a value at all; anything else is not part of an
// expression.
static QVRESULTCODE nameInConstant(STokCONTEXT *psContext)
{
    STokNAMEINFO sName;
    QVRESULTCODE nResult = TokClassifyName(psContext, &sName);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    switch (sName.meKind) {
    case TOK_NAME_WORD:
        return sName.mpEntry->meHandler == TOK_HANDLER_BUILTIN_SUB
                   ? QVRC_TOK_SUBROUTINE_IN_EXPR
                   : QVRC_TOK_EXPRESSION_NOT_CONSTANT;
    case TOK_NAME_SUB:
        return QVRC_TOK_TOKEN_IS_NOT_FUNCTION;
    case TOK_NAME_FUNCTION:
    case TOK_NAME_VARIABLE:
        return QVRC_TOK_EXPRESSION_NOT_CONSTANT;
    case TOK_NAME_UNKNOWN:
        break;
    }
    return QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR;
}

static bool startsName(UI8 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

// One operator token (already consumed) of the expression.
static QVRESULTCODE takeOperator(SExpr *psExpr, const SOperator &sOp, bool *pfOperandExpected)
{
    QVRESULTCODE nResult = QVRC_SUCCESS;
    switch (sOp.meKind) {
    case OP_UNARY:
        // A prefix operator has no left operand: nothing is applied before it.
        if (!*pfOperandExpected) {
            return QVRC_TOK_UNEXPECTED_OPERATOR_IN_EXPR;
        }
        return pushOp(psExpr, sOp.mId);
    case OP_BINARY:
        if (*pfOperandExpected) {
            return QVRC_TOK_UNEXPECTED_OPERATOR_IN_EXPR;
        }
        nResult = applyWhile(psExpr, sOp.mId);
        *pfOperandExpected = true;
        return QvgIsFailure(nResult) ? nResult : pushOp(psExpr, sOp.mId);
    case OP_OPEN:
        if (!*pfOperandExpected) {
            return QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR;
        }
        return pushOp(psExpr, sOp.mId);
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

// One token of the expression; *pfEnd when it ends the expression.
static QVRESULTCODE takeToken(STokCONTEXT *psContext, SExpr *psExpr, bool *pfOperandExpected,
                              bool *pfEnd)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    *pfEnd = endsExpression(pLine, psExpr->mOpenBrackets);
    if (*pfEnd) {
        return QVRC_SUCCESS;
    }
    if (TknPubNumberKind(pLine) != TKN_NUMKIND_NONE) {
        UI32 nValue = 0;
        nResult = TknPubReadNumber(pLine, &nValue);
        if (!QvgIsFailure(nResult)) {
            nResult = pushValue(psExpr, SI32(nValue));
        }
        *pfOperandExpected = false;
        return nResult;
    }
    if (startsName(TknPubTokenByte(pLine, 0))) {
        return nameInConstant(psContext);
    }
    const SOperator *psOp = findOperator(pLine, *pfOperandExpected);
    if (psOp == nullptr) {
        return QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR;
    }
    TknPubConsume(pLine);
    return takeOperator(psExpr, *psOp, pfOperandExpected);
}

// The end: every operator applied, exactly one value left.
static QVRESULTCODE finish(SExpr *psExpr, bool fOperandExpected, SI32 *pnValue)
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
    if (psExpr->mValuePos != 0) {
        return QVRC_TOK_CONST_EXPR_ERROR;
    }
    *pnValue = psExpr->mpValues[0];
    return QVRC_SUCCESS;
}

QVRESULTCODE TokEvalConstExpr(STokCONTEXT *psContext, SI32 *pnValue)
{
    DEVASSERT(pnValue != nullptr);
    *pnValue = 0;
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (endsExpression(pLine, 0)) {
        return QVRC_TOK_EMPTY_EXPRESSION;
    }
    SExpr sExpr;
    if (!openExpr(psContext, &sExpr)) {
        return QVRC_MALLOC_FAIL;
    }
    bool fOperandExpected = true;
    bool fEnd = false;
    do {
        nResult = takeToken(psContext, &sExpr, &fOperandExpected, &fEnd);
    } while (!QvgIsFailure(nResult) && !fEnd);
    if (!QvgIsFailure(nResult)) {
        nResult = finish(&sExpr, fOperandExpected, pnValue);
    }
    std::free(sExpr.mpValues);
    return nResult;
}
