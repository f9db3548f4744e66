// The operands of expressions: variables and array elements, references,
// calls of built-in routines, string expressions, and the type questions the
// statement parsers ask about the next operand.
#include <cstring>

#include "Qvl/QvlPublic.h"
#include "Sys/SysAssert.h"
#include "Tok/TokPrivate.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

UI16 TokOperandType(const STokNAMEINFO *psName)
{
    UI16 nType = QVLTYPE_EMPTY;
    switch (psName->meKind) {
    case TOK_NAME_VARIABLE:
        // Variables and user functions report the base type of their declaration or of their
        // return type.
        return QvlPubBaseType(psName->msVar.mVarType);
    case TOK_NAME_FUNCTION:
        return QvlPubBaseType(psName->msRoutine.mRetType);
    case TOK_NAME_WORD:
        // A built-in word has a type only when it is a function whose result letter maps to a
        // type; built-in subroutines and failed letter lookups fall through to QVLTYPE_EMPTY.
        if (TokPubIsFunction(*psName->mpEntry) &&
            !QvgIsFailure(TokPubLetterType(TokPubResultLetter(*psName->mpEntry), &nType))) {
            return nType;
        }
        break;
    // Subroutines and unknown names give no value, so they have no operand type.
    case TOK_NAME_SUB:
    case TOK_NAME_UNKNOWN:
        break;
    }
    return QVLTYPE_EMPTY;
}

// Decides whether a classified name may stand as a value: variables, user functions and built-in
// functions pass, user subroutines and built-in subroutines get their own error codes, and
// anything else is an unexpected token in the expression.
static QVRESULTCODE checkValueName(const STokNAMEINFO *psName)
{
    switch (psName->meKind) {
    case TOK_NAME_VARIABLE:
    case TOK_NAME_FUNCTION:
        return QVRC_SUCCESS;
    case TOK_NAME_SUB:
        return QVRC_TOK_TOKEN_IS_NOT_FUNCTION;
    case TOK_NAME_WORD:
        if (TokPubIsFunction(*psName->mpEntry)) {
            return QVRC_SUCCESS;
        }
        if (TokPubIsBuiltin(*psName->mpEntry)) {
            return QVRC_TOK_SUBROUTINE_IN_EXPR;
        }
        break;
    case TOK_NAME_UNKNOWN:
        break;
    }
    return QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR;
}

// A classification error wins over the value check; a name that classifies cleanly but cannot give
// a value yields checkValueName's code.
QVRESULTCODE TokClassifyValueName(STokCONTEXT *psContext, STokNAMEINFO *psName)
{
    QVRESULTCODE nResult = TokClassifyName(psContext, psName);
    return QvgIsFailure(nResult) ? nResult : checkValueName(psName);
}

// Looks at the next token without consuming it, so a statement parser can pick how to compile the
// operand: a string literal is a string, a name gets its operand type, and a peek failure or the
// end of the line leaves the type empty.
QVRESULTCODE TokPeekOperandType(STokCONTEXT *psContext, UI16 *pnType)
{
    DEVASSERT(pnType != nullptr);
    *pnType = QVLTYPE_EMPTY;
    QVRESULTCODE nResult = TknPubPeek(&psContext->msLine);
    if (QvgIsFailure(nResult) || TknPubAtEnd(&psContext->msLine)) {
        return nResult;
    }
    if (TknPubIsStringLiteral(&psContext->msLine)) {
        *pnType = QVLTYPE_STRING;
        return QVRC_SUCCESS;
    }
    STokNAMEINFO sName;
    // Classification may walk the symbol chains but leaves the token in place.
    nResult = TokClassifyName(psContext, &sName);
    if (!QvgIsFailure(nResult)) {
        *pnType = TokOperandType(&sName);
    }
    return nResult;
}

// Maps a type keyword at the next token to a value type without consuming it: INTEGER and LONG
// both give signed 32-bit, ULONG unsigned 32-bit and STRING a string; any other token or a failed
// peek gives QVLTYPE_EMPTY.
UI16 TokPeekTypeWord(STokCONTEXT *psContext)
{
    if (QvgIsFailure(TknPubPeek(&psContext->msLine))) {
        return QVLTYPE_EMPTY;
    }
    const STokNAMEENTRY *psEntry = TokPubFindName(TokPubTargetTables(), &psContext->msLine);
    switch (psEntry != nullptr ? psEntry->meWord : TOK_WORD_NONE) {
    case TOK_WORD_INTEGER:
    case TOK_WORD_LONG:
        return QVLTYPE_SINT32;
    case TOK_WORD_ULONG:
        return QVLTYPE_UINT32;
    case TOK_WORD_STRING:
        return QVLTYPE_STRING;
    default:
        return QVLTYPE_EMPTY;
    }
}

// ---------------------------------------------------------------------------
// Small token helpers
// ---------------------------------------------------------------------------

static bool isIndexOpen(const STknLINEEXTRACT *pLine)
{
    // Round brackets open an index as well as square ones.
    return TknPubTokenIsChar(pLine, '[') || TknPubTokenIsChar(pLine, '(');
}

static bool isArray(const STksVARDEF *psVar)
{
    // A length of 1 marks a scalar; only longer declarations count as arrays.
    return psVar->mArrayLen > 1;
}

// Consumes the name at the current token and peeks the one after it;
// *pfIndex tells whether an index bracket follows. *pnNameAt is where to
// blame the name.
static QVRESULTCODE takeName(STokCONTEXT *psContext, UI16 *pnNameAt, bool *pfIndex)
{
    *pnNameAt = TknPubGetPosition(&psContext->msLine);
    TknPubConsume(&psContext->msLine);
    // The peek result goes back to the caller so a tokenizer error after the name stops it; on
    // failure *pfIndex is false.
    QVRESULTCODE nResult = TknPubPeek(&psContext->msLine);
    *pfIndex = !QvgIsFailure(nResult) && isIndexOpen(&psContext->msLine);
    return nResult;
}

// Moves the error position to nAt, for example to the name instead of the current token, and
// passes the result code through.
static QVRESULTCODE blame(STokCONTEXT *psContext, UI16 nAt, QVRESULTCODE nResult)
{
    TokBlameAt(psContext, nAt);
    return nResult;
}

// ---------------------------------------------------------------------------
// Variables and array elements
// ---------------------------------------------------------------------------

QVRESULTCODE TokCompileIndex(STokCONTEXT *psContext, const STksVARDEF *psVar, bool *pfConstant,
                             UI16 *pnIndex)
{
    // Compiles a bracketed index for psVar as a signed 32-bit integer expression. Callers treat a
    // constant index as folded: they address the element directly or push the value themselves. A
    // constant is range-checked here against the declared length, e.g. a length of 10 accepts 0 to
    // 9 and rejects 10 or -1, blamed at the index's first token. For a non-constant index the
    // outputs stay false and 0.
    DEVASSERT(psVar != nullptr && pfConstant != nullptr && pnIndex != nullptr);
    *pfConstant = false;
    *pnIndex = 0;
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!isIndexOpen(pLine)) {
        return QVRC_TOK_MISSING_OPEN_SQUARE_BRACKET;
    }
    TknPubConsume(pLine);
    UI16 nIndexAt = TknPubGetPosition(pLine);
    UI16 nType = QVLTYPE_SINT32;
    bool fConstant = false;
    SI32 nValue = 0;
    nResult = TokCompileIntExprOrConstant(psContext, &nType, &fConstant, &nValue);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // Either ']' or ')' closes the index.
    if (!TknPubTokenIsChar(pLine, ']') && !TknPubTokenIsChar(pLine, ')')) {
        return QVRC_TOK_MISSING_CLOSING_SQUARE_BRACKET;
    }
    TknPubConsume(pLine);
    if (fConstant) {
        if (nValue < 0 || nValue >= SI32(psVar->mArrayLen)) {
            return blame(psContext, nIndexAt, QVRC_TOK_ARRINDEX_OUTOF_RANGE);
        }
        *pfConstant = true;
        *pnIndex = UI16(nValue);
    }
    return QVRC_SUCCESS;
}

// Describes element nIndex of an array as a scalar: a copy of the declaration with length 1 at the
// element's own address. Complex elements take one address unit and others two, e.g. a non-complex
// array at 100 gives element 3 at 106.
STksVARDEF TokElementVar(const STksVARDEF *psVar, UI16 nIndex)
{
    DEVASSERT(nIndex < psVar->mArrayLen);
    STksVARDEF sElement = *psVar;
    UI16 nUnits = QvlPubIsComplexType(psVar->mVarType) ? 1 : 2;
    sElement.mAddress = UI16(psVar->mAddress + nUnits * nIndex);
    sElement.mArrayLen = 1;
    return sElement;
}

// variable -> name | name "[" index "]"     (value of an integer variable)
static QVRESULTCODE pushVariable(STokCONTEXT *psContext, const STksVARDEF *psVar)
{
    // Emits code that pushes the variable's value; the name token is consumed here and only the
    // token after it is peeked.
    STksFILE *pFile = psContext->mpFile;
    UI16 nNameAt = 0;
    bool fIndex = false;
    QVRESULTCODE nResult = takeName(psContext, &nNameAt, &fIndex);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // A reference variable is pushed indirectly through IPUSH; arrays of references are rejected,
    // and a reference cannot be indexed.
    if (QvlPubIsRefType(psVar->mVarType)) {
        if (isArray(psVar)) {
            return blame(psContext, nNameAt, QVRC_TOK_UNEXPECTED_ARRAY);
        }
        return fIndex ? QVRC_TOK_VARIABLE_NOT_AN_ARRAY
                      : TksPubEmitVarAccess(pFile, TKS_ACCESS_IPUSH, psVar);
    }
    // A scalar is pushed directly, and an index after it is an error.
    if (!isArray(psVar)) {
        return fIndex ? QVRC_TOK_VARIABLE_NOT_AN_ARRAY
                      : TksPubEmitVarAccess(pFile, TKS_ACCESS_PUSH, psVar);
    }
    // An array used without an index is blamed at its name.
    if (!fIndex) {
        return blame(psContext, nNameAt, QVRC_TOK_VARIABLE_IS_ARRAY);
    }
    bool fConstant = false;
    UI16 nIndex = 0;
    nResult = TokCompileIndex(psContext, psVar, &fConstant, &nIndex);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // A constant index addresses the element itself; otherwise PUSH_ELEMENT follows the index code
    // compiled just before.
    if (fConstant) {
        STksVARDEF sElement = TokElementVar(psVar, nIndex);
        return TksPubEmitVarAccess(pFile, TKS_ACCESS_PUSH, &sElement);
    }
    return TksPubEmitVarAccess(pFile, TKS_ACCESS_PUSH_ELEMENT, psVar);
}

// Compiles an already classified name as a value operand. Variables consume their own name inside
// pushVariable because it must peek for an index; calls consume the name here and leave the
// argument list to the callee. Subroutines and unknown names must have been refused earlier, e.g.
// by TokClassifyValueName.
QVRESULTCODE TokCompileNameOperand(STokCONTEXT *psContext, const STokNAMEINFO *psName)
{
    switch (psName->meKind) {
    case TOK_NAME_VARIABLE:
        return pushVariable(psContext, &psName->msVar);
    case TOK_NAME_FUNCTION:
        TknPubConsume(&psContext->msLine);
        return TokCompileRoutineCall(psContext, &psName->msRoutine);
    case TOK_NAME_WORD:
        TknPubConsume(&psContext->msLine);
        return TokCompileBuiltinCall(psContext, psName->mpEntry);
    case TOK_NAME_SUB:
    case TOK_NAME_UNKNOWN:
        break;
    }
    DEVFAIL("Not an operand");
    return QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR;
}

// ---------------------------------------------------------------------------
// References
// ---------------------------------------------------------------------------

// reference -> name | name "[" index "]"
QVRESULTCODE TokCompileReference(STokCONTEXT *psContext, UI16 nBaseType)
{
    // Emits a reference to a variable of base type nBaseType, for reference arguments and string
    // terms; any other name, functions included, is a type mismatch.
    STknLINEEXTRACT *pLine = &psContext->msLine;
    STksFILE *pFile = psContext->mpFile;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // Nothing before the end of the expression means the argument is missing.
    if (TokEndsExpression(pLine, 0)) {
        return QVRC_TOK_EMPTY_EXPRESSION;
    }
    STokNAMEINFO sName;
    nResult = TokClassifyName(psContext, &sName);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    const STksVARDEF *psVar = &sName.msVar;
    if (sName.meKind != TOK_NAME_VARIABLE || QvlPubBaseType(psVar->mVarType) != nBaseType) {
        return QVRC_TOK_TYPE_MISMATCH;
    }
    UI16 nNameAt = 0;
    bool fIndex = false;
    nResult = takeName(psContext, &nNameAt, &fIndex);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!isArray(psVar)) {
        if (fIndex) {
            return QVRC_TOK_VARIABLE_NOT_AN_ARRAY;
        }
        // A reference variable already holds a reference, so its value is pushed as it is; any
        // other scalar gets a new reference.
        return QvlPubIsRefType(psVar->mVarType) ? TksPubEmitVarAccess(pFile, TKS_ACCESS_PUSH, psVar)
                                                : TksPubEmitNewReference(pFile, psVar);
    }
    if (!fIndex) {
        return blame(psContext, nNameAt, QVRC_TOK_VARIABLE_IS_ARRAY);
    }
    bool fConstant = false;
    UI16 nIndex = 0;
    nResult = TokCompileIndex(psContext, psVar, &fConstant, &nIndex);
    // Both index paths leave the index on the stack before the new reference: a constant is pushed
    // as an immediate, a computed index is already there. REFOFFSETADD then takes the array length
    // as its operand.
    if (!QvgIsFailure(nResult) && fConstant) {
        nResult = TksPubEmitPushImm(pFile, QVLTYPE_SINT32, nIndex);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmitNewReference(pFile, psVar);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmit2(pFile, TKS_OP_REFOFFSETADD, 0, psVar->mArrayLen);
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// Built-in routines
// ---------------------------------------------------------------------------

// One argument of a built-in by its type letter: an integer value, a string
// value or a reference to a variable.
static QVRESULTCODE builtinArgument(STokCONTEXT *psContext, char cLetter)
{
    // An unknown letter fails with the letter lookup's code; reference letters take a variable of
    // their base type, and other letters take an expression of that type.
    UI16 nType = QVLTYPE_ILLEGAL;
    QVRESULTCODE nResult = TokPubLetterType(cLetter, &nType);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (QvlPubIsRefType(nType)) {
        return TokCompileReference(psContext, QvlPubBaseType(nType));
    }
    return TokCompileExprOfType(psContext, nType);
}

// call -> "(" [ argument { "," argument } ] ")", an argument per letter
QVRESULTCODE TokCompileBuiltinCall(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry)
{
    // The name has been consumed already, and the argument count is the number of letters, e.g.
    // two letters expect two arguments. The letters are then counted again into simple and complex
    // arguments for the call instruction, which is also told whether the built-in returns a value.
    DEVASSERT(TokPubIsBuiltin(*psEntry));
    const char *pLetters = TokPubArgLetters(*psEntry);
    QVRESULTCODE nResult =
        TokCompileArgumentList(psContext, UI16(std::strlen(pLetters)),
                               [&](UI16 i) { return builtinArgument(psContext, pLetters[i]); });
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nSimple = 0;
    UI16 nComplex = 0;
    nResult = TokPubCountArgs(pLetters, &nSimple, &nComplex);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    return TksPubEmitBuiltinCall(psContext->mpFile, TokPubIsFunction(*psEntry), psEntry->mId,
                                 nSimple, nComplex);
}

// builtinsub "(" [ argument { "," argument } ] ")"
QVRESULTCODE TokParseBuiltinSub(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry)
{
    // A built-in subroutine statement compiles exactly like a built-in call; the entry itself
    // tells the emitter that no value is returned.
    return TokCompileBuiltinCall(psContext, psEntry);
}

// ---------------------------------------------------------------------------
// String expressions
// ---------------------------------------------------------------------------

// A term whose code leaves a string (or a reference to one) on the complex
// stack: it is appended and dropped.
static QVRESULTCODE appendComplex(STokCONTEXT *psContext, QVRESULTCODE nResult)
{
    // Receives the term's result so errors pass through untouched; only after success is STRCAT
    // with operand 0 emitted to append the pushed string, and the pushed term is dropped from the
    // complex stack.
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmit1(psContext->mpFile, TKS_OP_STRCAT, 0);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmitDrop(psContext->mpFile, true, 1);
    }
    return nResult;
}

// term -> literal | stringvar [ "[" index "]" ] | function$ "(" args ")"
static QVRESULTCODE stringTerm(STokCONTEXT *psContext)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    // A literal becomes a string constant, and STRCAT with operand 1 appends it by offset, so it
    // takes no complex stack slot.
    if (TknPubIsStringLiteral(pLine)) {
        UI16 nOffset = 0;
        QVRESULTCODE nResult =
            TksPubEmitStrConstLiteral(psContext->mpFile, &pLine->msToken, &nOffset);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        TknPubConsume(pLine);
        return TksPubEmit2(psContext->mpFile, TKS_OP_STRCAT, 1, nOffset);
    }
    // A number where a string term belongs is a type mismatch, not an unknown name.
    if (TknPubNumberKind(pLine) != TKN_NUMKIND_NONE) {
        return QVRC_TOK_TYPE_MISMATCH;
    }
    STokNAMEINFO sName;
    QVRESULTCODE nResult = TokClassifyValueName(psContext, &sName);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // Only names of string type qualify; integer variables and functions are a mismatch.
    if (TokOperandType(&sName) != QVLTYPE_STRING) {
        return QVRC_TOK_TYPE_MISMATCH;
    }
    if (sName.meKind == TOK_NAME_VARIABLE) {
        // String variables are appended through a reference, so array elements are indexed just as
        // for reference arguments.
        return appendComplex(psContext, TokCompileReference(psContext, QVLTYPE_STRING));
    }
    return appendComplex(psContext, TokCompileNameOperand(psContext, &sName));
}

// strexpr -> term { "+" term }
static QVRESULTCODE stringTerms(STokCONTEXT *psContext)
{
    // Opens a new string on the complex stack and appends each term in order. After a term the
    // loop stops at the end of the expression; a token other than '+' is unexpected, and a '+'
    // with nothing after it, as in a$ +, is an incomplete expression.
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TksPubEmit2(psContext->mpFile, TKS_OP_NEWCOMPLEX, 1, QVLTYPE_STRING);
    while (!QvgIsFailure(nResult)) {
        nResult = stringTerm(psContext);
        if (!QvgIsFailure(nResult)) {
            nResult = TknPubPeek(pLine);
        }
        if (QvgIsFailure(nResult) || TokEndsExpression(pLine, 0)) {
            break;
        }
        if (!TknPubTokenIsChar(pLine, '+')) {
            return QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR;
        }
        TknPubConsume(pLine);
        nResult = TknPubPeek(pLine);
        if (!QvgIsFailure(nResult) && TokEndsExpression(pLine, 0)) {
            return QVRC_TOK_EXPRESSION_INCOMPLETE;
        }
    }
    return nResult;
}

// Rejects an empty expression and limits nesting, since terms may hold calls whose arguments are
// expressions again; the depth is raised around the terms and lowered whatever they return.
QVRESULTCODE TokCompileStrExpr(STokCONTEXT *psContext)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TokEndsExpression(pLine, 0)) {
        return QVRC_TOK_EMPTY_EXPRESSION;
    }
    if (psContext->mExprNesting >= TOK_MAX_EXPR_NESTING) {
        return QVRC_TOK_EXPR_TOO_COMPLEX;
    }
    ++psContext->mExprNesting;
    nResult = stringTerms(psContext);
    --psContext->mExprNesting;
    return nResult;
}

// Strings go to the string compiler and every other base type goes to the integer compiler, which
// gets the base type by pointer.
QVRESULTCODE TokCompileExprOfType(STokCONTEXT *psContext, UI16 nType)
{
    UI16 nBase = QvlPubBaseType(nType);
    if (nBase == QVLTYPE_STRING) {
        return TokCompileStrExpr(psContext);
    }
    return TokCompileIntExpr(psContext, &nBase);
}
