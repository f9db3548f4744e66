// Inside the compiler: what the statement loop, the tokeniser commands and the
// statement parsers share.
#pragma once

#include <new>
#include <vector>

#include "Tok/TokNameTable.h"
#include "Tok/TokPublic.h"

// Checks a context (null: QVRC_NULL_POINTER; a bad mark is a programming error).
QVRESULTCODE TokCheckContext(const STokCONTEXT *psContext);

// Arrays that grow while a line compiles are vectors, freed on every way out;
// items are added here so that short memory is QVRC_MALLOC_FAIL like any other
// allocation of the compiler.
template <typename T> QVRESULTCODE TokAppend(std::vector<T> *paItems, const T &item)
{
    try {
        paItems->push_back(item);
    } catch (const std::bad_alloc &) {
        return QVRC_MALLOC_FAIL;
    }
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// Statements
// ---------------------------------------------------------------------------

// A statement parser: called with the line extract standing after the word
// that starts the statement (psEntry: its name-table entry). It compiles the
// statement and leaves the extract at the first token after it, unconsumed.
typedef QVRESULTCODE (*TokParseFunc)(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);

// The parser of a statement word (an entry with TOK_HANDLER_STATEMENT); words
// whose parser is not part of this compiler yet get one that answers
// QVRC_TOK_TO_BE_CODED.
TokParseFunc TokStatementParser(ETokWORD eWord);

// Statements that do not start with a reserved word: a built-in subroutine
// call (the extract after its name), a call of a user SUB and an assignment
// (the extract still at the name).
QVRESULTCODE TokParseBuiltinSub(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseCall(STokCONTEXT *psContext, const STksROUTINE *psRoutine);
QVRESULTCODE TokParseAssignment(STokCONTEXT *psContext, const STksVARDEF *psVar);

// Declarations and routines: DIM; SUB and FUNCTION (psEntry tells which);
// ENDSUB, ENDFUNC, EXITSUB and EXITFUNC (psEntry tells which).
QVRESULTCODE TokParseDim(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseRoutine(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseRoutineExit(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);

// The tokeniser commands: the extract stands after "#SET" / "#CMPIF".
QVRESULTCODE TokDirectiveSet(STokCONTEXT *psContext);
// *pfCompileRest: the statements after ":" are to be compiled.
QVRESULTCODE TokDirectiveCmpIf(STokCONTEXT *psContext, bool *pfCompileRest);
// Sets every limit, flag and the #CMPIF mask to its default.
void TokSetDefaults(STokCONTEXT *psContext);

// Peeks the token after a statement and answers success when it ends the
// statement (end of line or ":"), else QVRC_TOK_NOT_END_OF_STATEMENT.
QVRESULTCODE TokExpectStatementEnd(STokCONTEXT *psContext);
// Peeks the current token; when it is the one-character token cChar consumes
// it, else answers nMissing (the extract stays at the token, for the caret).
QVRESULTCODE TokExpectChar(STokCONTEXT *psContext, char cChar, QVRESULTCODE nMissing);

// Rewinds the extract to nPosition and peeks there, so that an error found
// after reading on is reported at the token that caused it.
void TokBlameAt(STokCONTEXT *psContext, UI16 nPosition);

// ---------------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------------

// Evaluates the constant expression at the extract's current token and leaves
// the extract at the first token after it, unconsumed. *pnValue is the 32-bit
// result (signed arithmetic). Codes of the expression compiler:
// QVRC_TOK_EMPTY_EXPRESSION, QVRC_TOK_EXPRESSION_INCOMPLETE,
// QVRC_TOK_EXPRESSION_NOT_CONSTANT, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR,
// QVRC_TOK_UNEXPECTED_OPERATOR_IN_EXPR, QVRC_TOK_MISSING_CLOSE_BRACKET,
// QVRC_TOK_CONST_STACK_OVERFLOW, QVRC_TOK_EXPR_RPN_OVERFLOW,
// QVRC_TOK_CONST_EXPR_ERROR, QVRC_TOK_DIVIDE_BY_0_IN_CONST_EXPR, the
// tokeniser's number codes, QVRC_MALLOC_FAIL.
QVRESULTCODE TokEvalConstExpr(STokCONTEXT *psContext, SI32 *pnValue);

// The code-emitting expressions below start at the extract's current token and
// leave the extract at the first token after the expression, unconsumed. An
// expression ends before the end of the line, "]", ",", ";", ":", a ")" that
// closes no "(" of its own, or a reserved word (THEN, TO, STEP, ...). Every
// error is answered at once with the extract at the offending token (the
// caret); instructions already written stay.

// "Let the first typed operand decide" for TokCompileIntExpr.
inline constexpr UI16 TOK_TYPE_ANY = 0;

// Compiles an integer expression, folding constant sub-expressions into one
// PUSHIMM, and leaves its value on the simple stack. *pnType in: the type it
// must have (QVLTYPE_UINT32 or QVLTYPE_SINT32; above 15:
// QVRC_TOK_INVALID_EXPRESSION_TYPE) or TOK_TYPE_ANY; out: the type decided
// (an expression of constants only is SLONG). A string operand is
// QVRC_TOK_TYPE_MISMATCH.
QVRESULTCODE TokCompileIntExpr(STokCONTEXT *psContext, UI16 *pnType);
// Compiles a string expression (NEWCOMPLEX, then terms joined by "+") and
// leaves one new string on the complex stack.
QVRESULTCODE TokCompileStrExpr(STokCONTEXT *psContext);
// A string expression for STRING, else an integer expression of nType
// (QVLTYPE_UINT32 / QVLTYPE_SINT32); the reference bit of nType is ignored.
QVRESULTCODE TokCompileExprOfType(STokCONTEXT *psContext, UI16 nType);

// The type of the operand that starts at the current token, which is not
// consumed: QVLTYPE_STRING for a string literal; for a variable its type
// without the reference bit; a user FUNCTION's return type; a built-in
// function's result type; QVLTYPE_EMPTY for anything else (a number, an
// operator, a type word, an unknown name). Fails only when the file cannot be
// read.
QVRESULTCODE TokPeekOperandType(STokCONTEXT *psContext, UI16 *pnType);

// The value type named by the current token, which is not consumed: INTEGER
// and LONG give QVLTYPE_SINT32, ULONG QVLTYPE_UINT32, STRING QVLTYPE_STRING;
// any other token QVLTYPE_EMPTY.
UI16 TokPeekTypeWord(STokCONTEXT *psContext);

// The index of an array element: the current token must be "[" or "("
// (else QVRC_TOK_MISSING_OPEN_SQUARE_BRACKET); consumes it, the index and "]"
// or ")" (else QVRC_TOK_MISSING_CLOSING_SQUARE_BRACKET). A constant index is
// checked against psVar's length (QVRC_TOK_ARRINDEX_OUTOF_RANGE), answered in
// *pnIndex with *pfConstant set, and nothing is written; any other index is
// compiled as an SLONG expression and left on the simple stack.
QVRESULTCODE TokCompileIndex(STokCONTEXT *psContext, const STksVARDEF *psVar, bool *pfConstant,
                             UI16 *pnIndex);
// The scalar that element nIndex of an array is (address + 2 * index for a
// simple array, + index for a string array; length 1), for direct access.
STksVARDEF TokElementVar(const STksVARDEF *psVar, UI16 nIndex);

// A reference to a variable of base type nBaseType (QVLTYPE_UINT32,
// QVLTYPE_SINT32 or QVLTYPE_STRING), left on the complex stack: the current
// token must name a variable (else QVRC_TOK_VARIABLE_EXPECTED). A variable of
// exactly that type: NEWREFERENCE; an array element: its index (a constant as
// PUSHIMM), NEWREFERENCE, REFOFFSETADD [length]; a reference variable of that
// base type: PUSHVARC. Any other variable: QVRC_TOK_TYPE_MISMATCH; an array
// without index: QVRC_TOK_VARIABLE_IS_ARRAY. Used for by-reference arguments
// and SPRINT's output string.
QVRESULTCODE TokCompileReference(STokCONTEXT *psContext, UI16 nBaseType);

// Inside the expression compiler (TokExpr.cpp, TokExprCompile.cpp,
// TokRoutine.cpp):

struct STokNAMEINFO;

// Expressions compiled inside one another (call arguments, indexes) deeper
// than this are refused with QVRC_TOK_EXPR_TOO_COMPLEX, so that no line can
// exhaust the compiler's own stack.
inline constexpr UI16 TOK_MAX_EXPR_NESTING = 64;

// Whether the current token ends an expression: the end of the line, "]",
// ",", ";", ":", a ")" when nOpenBrackets is 0, or a reserved word (THEN, TO,
// STEP, a statement word ...).
bool TokEndsExpression(const STknLINEEXTRACT *pLine, UI16 nOpenBrackets);
// TokCompileIntExpr, except that an expression of constants only writes
// nothing: its value is answered in *pnValue with *pfConstant set.
QVRESULTCODE TokCompileIntExprOrConstant(STokCONTEXT *psContext, UI16 *pnType, bool *pfConstant,
                                         SI32 *pnValue);
// The value type of a classified name as an operand: a variable's type
// without the reference bit, a FUNCTION's return type, a built-in function's
// result type; QVLTYPE_EMPTY for anything else.
UI16 TokOperandType(const STokNAMEINFO *psName);
// Classifies the name at the extract (TokClassifyName) and checks that it is a
// value (a variable, a FUNCTION or a built-in function): else
// QVRC_TOK_TOKEN_IS_NOT_FUNCTION for a SUB, QVRC_TOK_SUBROUTINE_IN_EXPR for a
// built-in subroutine and QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR for anything else.
QVRESULTCODE TokClassifyValueName(STokCONTEXT *psContext, STokNAMEINFO *psName);
// Writes the code of a variable or function operand of an integer expression
// whose type TokOperandType gave; the extract stands at its name.
QVRESULTCODE TokCompileNameOperand(STokCONTEXT *psContext, const STokNAMEINFO *psName);
// A call of a user routine: the extract stands after its name. Compiles "(",
// the arguments by the routine's parameters, ")", the stores into the new
// frame and GOSUB or GOFUNC.
QVRESULTCODE TokCompileRoutineCall(STokCONTEXT *psContext, const STksROUTINE *psRoutine);
// A call of a built-in routine: the extract stands after its name. Compiles
// "(", the arguments by the entry's letters, ")" and BUILTFNC / BUILTSUB.
QVRESULTCODE TokCompileBuiltinCall(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
// args -> "(" [ argument { "," argument } ] ")" with nArgs arguments, the i-th
// compiled by fArgument(i). Stops at the first error.
template <typename F>
QVRESULTCODE TokCompileArgumentList(STokCONTEXT *psContext, UI16 nArgs, F fArgument)
{
    QVRESULTCODE nResult = TokExpectChar(psContext, '(', QVRC_TOK_MISSING_OPEN_BRACKET);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    for (UI16 i = 0; i < nArgs; ++i) {
        if (i > 0) {
            nResult = TokExpectChar(psContext, ',', QVRC_TOK_MISSING_COMMA);
            if (QvgIsFailure(nResult)) {
                return nResult;
            }
        }
        nResult = fArgument(i);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    return TokExpectChar(psContext, ')', QVRC_TOK_MISSING_CLOSE_BRACKET);
}

// The type letters of a user routine as the built-in tables write them ("C",
// "D", "E", lower case by reference): for a FUNCTION its return type first,
// then one per argument, read from the argument DIM records. pLetters holds
// nSize bytes and is zero-terminated; QVRC_INVALID_PARAM when the letters do
// not fit, a reader's code when the records cannot be read.
QVRESULTCODE TokRoutineLetters(STokCONTEXT *psContext, const STksROUTINE *psRoutine, char *pLetters,
                               UI16 nSize);

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

// What a name stands for, looked up in this order: the target's name table,
// the routine chain, the variables.
enum ETokNAMEKIND : UI8 {
    TOK_NAME_UNKNOWN,
    TOK_NAME_WORD,     // an entry of the name table (mpEntry)
    TOK_NAME_SUB,      // a user SUB (msRoutine)
    TOK_NAME_FUNCTION, // a user FUNCTION (msRoutine)
    TOK_NAME_VARIABLE, // a declared variable (msVar)
};

struct STokNAMEINFO {
    ETokNAMEKIND meKind;
    const STokNAMEENTRY *mpEntry;
    STksROUTINE msRoutine;
    STksVARDEF msVar;
};

// Classifies the current token. Fails only when the file cannot be read.
QVRESULTCODE TokClassifyName(STokCONTEXT *psContext, STokNAMEINFO *psInfo);

// The CRC name hash of the current token (TksPubCrcNameHash), computed once
// per token of the line however many chains look it up.
UI16 TokTokenCrc(STokCONTEXT *psContext);
// The current token's TksPubNameHash, the key of the chain walks.
UI16 TokTokenNameHash(STokCONTEXT *psContext);

// Looks the current token up as a variable in the order of this variant
// (terminal engine: the factory-default program's globals first, space
// Super); then the current routine's arguments and locals (space Local), then
// the globals (space Global). QVRC_TKS_VARIABLE_UNKNOWN when there is none.
QVRESULTCODE TokFindVariable(STokCONTEXT *psContext, STksVARDEF *psVar);
// Looks the current token up in a DIM chain of pFile that starts at nFirst
// (TKS_NONE: empty); a variable found gets space nSpace.
// QVRC_TKS_VARIABLE_UNKNOWN when there is none.
QVRESULTCODE TokFindInChain(STokCONTEXT *psContext, STksFILE *pFile, UI16 nFirst, UI16 nSpace,
                            STksVARDEF *psVar);
// Looks the current token up in the routine chain; QVRC_TOK_LABEL_MISSING
// when there is none.
QVRESULTCODE TokFindRoutine(STokCONTEXT *psContext, STksROUTINE *psRoutine);
// Looks the current token up in the global DIM chain (space Global);
// QVRC_TKS_VARIABLE_UNKNOWN when there is none. Both look-ups go through an
// index of the chain (TokIndex.cpp), so they cost the same for the first
// declaration and the thousandth.
QVRESULTCODE TokFindGlobal(STokCONTEXT *psContext, STksVARDEF *psVar);
// Frees the look-up index.
void TokIndexFree(STokCONTEXT *psContext);
// The name cache's side of the index (the cache owns the names): names by
// hash, so that the collision check of every local costs the same however
// many globals there are.
QVRESULTCODE TokIndexAddName(STokCONTEXT *psContext, STokNAME *psName);
const STokNAME *TokIndexFindName(const STokCONTEXT *psContext, UI16 nHash);
void TokIndexForgetNames(STokCONTEXT *psContext);

// The name cache of the cross-compiler (global names and their hashes).
QVRESULTCODE TokNameCacheAdd(STokCONTEXT *psContext, const SRbfRING *pName, UI16 nHash);
// The cached name with that hash, or null.
const STokNAME *TokNameCacheFind(const STokCONTEXT *psContext, UI16 nHash);
void TokNameCacheClear(STokCONTEXT *psContext);
inline const char *TokNameText(const STokNAME *psName)
{
    return reinterpret_cast<const char *>(psName + 1);
}

// ---------------------------------------------------------------------------
// Declarations (TokDecl.cpp)
// ---------------------------------------------------------------------------

// The longest name a program may declare.
inline constexpr UI16 TOK_MAX_NAME_LEN = 20;

// Checks that the current token may name something new: QVRC_TOK_MISSING_NAME
// (nothing there), QVRC_TOK_ILLEGAL_NAME, QVRC_TOK_VARIABLE_NAME_TOO_LONG,
// QVRC_TOK_VARIABLE_NAME_IS_KEYWORD (a word of the name table or of the
// host's reserved names). Nothing is consumed.
QVRESULTCODE TokCheckNewName(STokCONTEXT *psContext);
// Checks that the current token may name a new routine: no global variable
// and no routine has its name (cross-compiler: its name hash), and, in the
// terminal engine, no super variable. QVRC_TOK_NAME_DUPLICATEorCOLLISION
// (cross-compiler) or QVRC_TOK_DUPLICATE_LABEL (terminal engine).
QVRESULTCODE TokCheckRoutineName(STokCONTEXT *psContext);
// The type a name has without AS: STRING when it ends in "$", else SLONG.
UI16 TokNameType(const SRbfRING *pName);
// The argument list of a routine being defined: "(" [ item { "," item } ] ")"
// declared as the routine's first locals; *pnArgs receives their number.
QVRESULTCODE TokDeclareArguments(STokCONTEXT *psContext, UI16 *pnArgs);

// ---------------------------------------------------------------------------
// Block nest stack
// ---------------------------------------------------------------------------

// Pushes a block entry; QVRC_TOK_IF_NESTING_OVERFLOW when 16 are open.
QVRESULTCODE TokNestPush(STokCONTEXT *psContext, ETokBLOCK eBlock, UI8 nValueType, UI16 nOffset);
// Pops the top entry, which must be of block type eExpected:
// QVRC_TOK_IF_NESTING_UNDERFLOW when none is open, QVRC_TOK_BLOCK_END_MISMATCH
// (nothing popped) for another type.
QVRESULTCODE TokNestPop(STokCONTEXT *psContext, ETokBLOCK eExpected, STokNESTENTRY *psEntry);
// The top entry, or null when the stack is empty.
STokNESTENTRY *TokNestTop(STokCONTEXT *psContext);
// The innermost entry that is not an IF block (BREAK, CONTINUE and CASE look
// through IF blocks), or null.
STokNESTENTRY *TokNestInnermostNonIf(STokCONTEXT *psContext);

inline ETokBLOCK TokNestBlock(const STokNESTENTRY *psEntry)
{
    return ETokBLOCK(psEntry->mInfo & 0x0F);
}
inline UI8 TokNestValueType(const STokNESTENTRY *psEntry)
{
    return UI8(psEntry->mInfo >> 8);
}
