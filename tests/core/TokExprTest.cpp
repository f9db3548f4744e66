// The code-emitting expression compiler: integer expressions with constant
// folding and their instruction sequences, string expressions, references,
// calls of built-in routines, where expressions end, the errors with their
// caret columns, and the limits (#SET stack depths, nesting).
#include <string>

#include "TokCodeTestSupport.h"

namespace {

// Globals of every test: A simple 0, B$ complex 0, C ULONG[10] simple 2,
// I simple 0x16, U ULONG simple 0x18, D[4] simple 0x1A, S$[3] complex 1.
const char *const kGlobals = "DIM A, B$, C[10] AS ULONG, I, U AS ULONG, D[4], S$[3]";

// ANY leaves the expression's type to the compiler. The other three are the types that rows ask
// for or expect back.
constexpr UI16 ANY = TOK_TYPE_ANY;
constexpr UI16 UL = QVLTYPE_UINT32;
constexpr UI16 SL = QVLTYPE_SINT32;
constexpr UI16 STR = QVLTYPE_STRING;
// -1 can never be a real caret column, so it marks rows whose column is not compared.
constexpr int NO_COLUMN = -1;

// One compile row. mpCode goes through expand() before it is compared with code(). mnTypeOut is
// compared only in IntegerCode; string rows set both types to 0.
struct SCodeCase {
    const char *mpText;
    UI16 mnType; // type asked for (integer expressions), base type (references)
    UI16 mnTypeOut;
    const char *mpCode;
    const char *mpNext; // the token the expression leaves ("" at the end)
};

// mnType is the type passed to intExpr or reference; string rows leave it 0.
struct SErrorCase {
    const char *mpText;
    UI16 mnType;
    QVRESULTCODE mnResult;
    int mnColumn; // caret, NO_COLUMN when not checked
};

} // namespace

class TokExpr : public TokCodeTest {
protected:
    void SetUp() override
    {
        TokCodeTest::SetUp();
        lines({kGlobals});
    }

    // The compile has already run when this is called: nResult is the caller's return value.
    // code() and nextToken() then read what that compile wrote and where it stopped.
    void checkCode(const SCodeCase &sCase, QVRESULTCODE nResult)
    {
        SCOPED_TRACE(sCase.mpText);
        EXPECT_EQ(nResult, QVRC_SUCCESS);
        EXPECT_EQ(code(), expand(sCase.mpCode));
        EXPECT_EQ(nextToken(), sCase.mpNext);
    }
    // No listing is compared here, only the result and, unless the row uses NO_COLUMN, the caret.
    void checkError(const SErrorCase &sCase, QVRESULTCODE nResult)
    {
        SCOPED_TRACE(sCase.mpText);
        EXPECT_EQ(nResult, sCase.mnResult);
        if (sCase.mnColumn != NO_COLUMN) {
            EXPECT_EQ(column(), sCase.mnColumn);
        }
    }
};

// ---------------------------------------------------------------------------
// Integer expressions
// ---------------------------------------------------------------------------

TEST_F(TokExpr, IntegerCode)
{
    // Folding worked out. As ULONG, 0xFFFFFFFF / 2 is 4294967295 / 2 = 0x7FFFFFFF and % 10 leaves
    // 5. As signed, the same constant is -1, so -1 / 2 truncates to 0 and -1 > 1 is 0. 0x80000000
    // >> 4 shifts in zeros when unsigned (0x08000000) and copies the sign when signed
    // (0xF8000000). In U + (0xFFFFFFFF <= 1), U makes the type ULONG, so the comparison folds to
    // 0.
    const SCodeCase aCases[] = {
        // Constants fold into one PUSHIMM; "*" binds tighter than "/" and "+"
        // tighter than "-".
        {"2 * 3 + 4", ANY, SL, "PUSHIMM 0000 000A", ""},
        {"10 - 2 + 3", ANY, SL, "PUSHIMM 0000 0005", ""},
        {"12 / 2 * 3", ANY, SL, "PUSHIMM 0000 0002", ""},
        {"-5", ANY, SL, "PUSHIMM FFFF FFFB", ""},
        {"5", UL, UL, "PUSHIMM 0000 0005", ""},
        {"H'10 + A", ANY, SL, "PUSHIMM 0000 0010 | PUSHVARSG:2 0000 | ADD:4", ""},
        // Folding computes as the run-time does: unsigned in an ULONG
        // expression, signed otherwise.
        {"0xFFFFFFFF / 2", UL, UL, "PUSHIMM 7FFF FFFF", ""},
        {"0xFFFFFFFF % 10", UL, UL, "PUSHIMM 0000 0005", ""},
        {"0x80000000 >> 4", UL, UL, "PUSHIMM 0800 0000", ""},
        {"0xFFFFFFFF > 1", UL, UL, "PUSHIMM 0000 0001", ""},
        {"U + (0xFFFFFFFF <= 1)", ANY, UL, "PUSHVARSG:2 0018 | PUSHIMM 0000 0000 | ADD:3", ""},
        {"0xFFFFFFFF / 2", ANY, SL, "PUSHIMM 0000 0000", ""},
        {"0x80000000 >> 4", SL, SL, "PUSHIMM F800 0000", ""},
        {"0xFFFFFFFF > 1", ANY, SL, "PUSHIMM 0000 0000", ""},
        // Operators follow their operands; constants are pushed when needed.
        {"A + 2 * 3", ANY, SL, "PUSHVARSG:2 0000 | PUSHIMM 0000 0006 | ADD:4", ""},
        {"-A", ANY, SL, "PUSHVARSG:2 0000 | NEGATE:4", ""},
        {"+A", ANY, SL, "PUSHVARSG:2 0000", ""},
        {"A / 0", ANY, SL, "PUSHVARSG:2 0000 | PUSHIMM 0000 0000 | DIV:4", ""},
        {"(A + 1) * 2", ANY, SL,
         "PUSHVARSG:2 0000 | PUSHIMM 0000 0001 | ADD:4 | PUSHIMM 0000 0002 | MUL:4", ""},
        {"2 * (A + 1)", ANY, SL,
         "PUSHIMM 0000 0002 | PUSHVARSG:2 0000 | PUSHIMM 0000 0001 | ADD:4 | MUL:4", ""},
        {"A - I + 1", ANY, SL,
         "PUSHVARSG:2 0000 | PUSHVARSG:2 0016 | PUSHIMM 0000 0001 | ADD:4 | SUBTRACT:4", ""},
        {"!A == 0", ANY, SL, "PUSHVARSG:2 0000 | NOT:4 | PUSHIMM 0000 0000 | EQ:4", ""},
        {"~A & 1 || I", ANY, SL,
         "PUSHVARSG:2 0000 | COMPLEMENT:4 | PUSHIMM 0000 0001 | BITSAND:4 | PUSHVARSG:2 0016 "
         "| LOGICALOR:4",
         ""},
        // The type: asked for, or the first typed operand's.
        {"U + 1", UL, UL, "PUSHVARSG:2 0018 | PUSHIMM 0000 0001 | ADD:3", ""},
        {"U < 5", ANY, UL, "PUSHVARSG:2 0018 | PUSHIMM 0000 0005 | LT:3", ""},
        // Array elements: a constant index addresses the element directly.
        {"D[3]", ANY, SL, "PUSHVARSG:2 0020", ""},
        {"D(1 + 1)", ANY, SL, "PUSHVARSG:2 001E", ""},
        {"D[I]", ANY, SL, "PUSHVARSG:2 0016 | PUSHVARARRSG:2 001A 0004", ""},
        {"D[I + 1] * 2", ANY, SL,
         "PUSHVARSG:2 0016 | PUSHIMM 0000 0001 | ADD:4 | PUSHVARARRSG:2 001A 0004 | PUSHIMM "
         "0000 0002 | MUL:4",
         ""},
        {"C[9]", ANY, UL, "PUSHVARSG:2 0014", ""},
        {"C[I]", ANY, UL, "PUSHVARSG:2 0016 | PUSHVARARRSG:2 0002 000A", ""},
        // Built-in functions.
        {"STRLEN(B$) + 1", ANY, SL,
         "NEWREFERENCE 0000 0190 | BUILTFNC0 0000 0100 | PUSHIMM 0000 0001 | ADD:4", ""},
        {"1 + MAX(A, 3) * 2", ANY, SL,
         "PUSHIMM 0000 0001 | PUSHVARSG:2 0000 | PUSHIMM 0000 0003 | BUILTFNC0 0007 0004 | "
         "PUSHIMM 0000 0002 | MUL:4 | ADD:4",
         ""},
        {"STRCMP(B$, \"a\")", ANY, SL,
         "NEWREFERENCE 0000 0190 | NEWCOMPLEX:1 0010 | STRCONST 0003 0001 0061 | STRCAT:1 {+5} | "
         "BUILTFNC0 0009 0200",
         ""},
        {"GETLASTERROR()", ANY, SL, "BUILTFNC0 0001 0000", ""},
#if QV_VARIANT_KORVO
        {"GETTICKCOUNT()", ANY, SL, "BUILTFNC1 0000 0000", ""},
#else
        {"GETTICKCOUNT()", ANY, SL, "BUILTFNC1 0003 0000", ""},
#endif
        // Where an expression ends; the token there is left.
        {"A ) 1", ANY, SL, "PUSHVARSG:2 0000", ")"},
        {"A, 1", ANY, SL, "PUSHVARSG:2 0000", ","},
        {"A ; 1", ANY, SL, "PUSHVARSG:2 0000", ";"},
        {"A : B", ANY, SL, "PUSHVARSG:2 0000", ":"},
        {"A ] 1", ANY, SL, "PUSHVARSG:2 0000", "]"},
        {"A THEN", ANY, SL, "PUSHVARSG:2 0000", "THEN"},
        {"1 + 2 TO 9", ANY, SL, "PUSHIMM 0000 0003", "TO"},
        {"A ' comment", ANY, SL, "PUSHVARSG:2 0000", ""},
    };
    for (const SCodeCase &sCase : aCases) {
        // nType goes in as the type asked for and comes back as the type chosen, so it is reloaded
        // from the row on every pass.
        UI16 nType = sCase.mnType;
        checkCode(sCase, intExpr(sCase.mpText, &nType));
        EXPECT_EQ(nType, sCase.mnTypeOut) << sCase.mpText;
    }
}

TEST_F(TokExpr, IntegerErrors)
{
    // Division by zero is refused only when both operands fold, as in 1 / 0 or 1 % (2 - 2), with
    // the caret on the operator (2 and 6); A / 0 in IntegerCode compiles to DIV. Under ANY a
    // leading constant already fixes the signed type, so 1 + U fails at U, column 4, while U < 5
    // becomes ULONG. The nine-constant row's caret is 40, the ninth constant.
    const SErrorCase aCases[] = {
        {"", ANY, QVRC_TOK_EMPTY_EXPRESSION, 0},
        {"THEN", ANY, QVRC_TOK_EMPTY_EXPRESSION, 0},
        {"A", QVLTYPE_STRING, QVRC_TOK_INVALID_EXPRESSION_TYPE, 0},
        {"1 / 0", ANY, QVRC_TOK_DIVIDE_BY_0_IN_CONST_EXPR, 2},
        {"A + 1 % (2 - 2)", ANY, QVRC_TOK_DIVIDE_BY_0_IN_CONST_EXPR, 6},
        // Types.
        {"1 + U", ANY, QVRC_TOK_TYPE_MISMATCH, 4},
        {"A + U", ANY, QVRC_TOK_TYPE_MISMATCH, 4},
        {"U", SL, QVRC_TOK_TYPE_MISMATCH, 0},
        {"B$", ANY, QVRC_TOK_TYPE_MISMATCH, 0},
        {"\"abc\"", ANY, QVRC_TOK_TYPE_MISMATCH, 0},
        {"A + \"x\"", ANY, QVRC_TOK_TYPE_MISMATCH, 4},
        {"LEFT$(B$, 1)", ANY, QVRC_TOK_TYPE_MISMATCH, 0},
        {"STRLEN(5)", ANY, QVRC_TOK_TYPE_MISMATCH, 7},
        {"STRLEN(A)", ANY, QVRC_TOK_TYPE_MISMATCH, 7},
        // Tokens out of place.
        {"A B", ANY, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 2},
        {"1 2", ANY, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 2},
        {"A 2", ANY, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 2},
        {"Foo + 1", ANY, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 0},
        {"A = 1", ANY, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 2},
        {"* A", ANY, QVRC_TOK_UNEXPECTED_OPERATOR_IN_EXPR, 0},
        {"A +", ANY, QVRC_TOK_EXPRESSION_INCOMPLETE, NO_COLUMN},
        {"(A", ANY, QVRC_TOK_MISSING_CLOSE_BRACKET, NO_COLUMN},
        // Variables and arrays.
        {"D", ANY, QVRC_TOK_VARIABLE_IS_ARRAY, 0},
        {"D + 1", ANY, QVRC_TOK_VARIABLE_IS_ARRAY, 0},
        {"A[1]", ANY, QVRC_TOK_VARIABLE_NOT_AN_ARRAY, 1},
        {"A (1)", ANY, QVRC_TOK_VARIABLE_NOT_AN_ARRAY, 2},
        {"D[4]", ANY, QVRC_TOK_ARRINDEX_OUTOF_RANGE, 2},
        {"D[-1]", ANY, QVRC_TOK_ARRINDEX_OUTOF_RANGE, 2},
        {"D[1", ANY, QVRC_TOK_MISSING_CLOSING_SQUARE_BRACKET, 3},
        {"D[1 +", ANY, QVRC_TOK_EXPRESSION_INCOMPLETE, NO_COLUMN},
        {"D[B$]", ANY, QVRC_TOK_TYPE_MISMATCH, 2},
        {"D[U]", ANY, QVRC_TOK_TYPE_MISMATCH, 2},
        // Built-in calls.
        {"UARTCLOSE", ANY, QVRC_TOK_SUBROUTINE_IN_EXPR, 0},
        {"MAX 1", ANY, QVRC_TOK_MISSING_OPEN_BRACKET, 4},
        {"MAX(1)", ANY, QVRC_TOK_MISSING_COMMA, 5},
        {"MAX(1; 2)", ANY, QVRC_TOK_MISSING_COMMA, 5},
        {"MAX(1, 2, 3)", ANY, QVRC_TOK_MISSING_CLOSE_BRACKET, 8},
        {"ABS()", ANY, QVRC_TOK_EMPTY_EXPRESSION, 4},
        // Nine pending constants overflow the default constant stack.
        {"1 + (2 + (3 + (4 + (5 + (6 + (7 + (8 + (9 + A))))))))", ANY,
         QVRC_TOK_CONST_STACK_OVERFLOW, 40},
    };
    for (const SErrorCase &sCase : aCases) {
        UI16 nType = sCase.mnType;
        // Only the result and caret are checked; the listing of a failed compile is not compared.
        checkError(sCase, intExpr(sCase.mpText, &nType));
    }
}

TEST_F(TokExpr, StackDepthsFollowTheSettings)
{
    UI16 nType = ANY;
    const char *pNine = "1 + (2 + (3 + (4 + (5 + (6 + (7 + (8 + (9 + A))))))))";
    // This fails with the default constant stack. The same text then compiles after lines() raises
    // the setting, so a #SET line given to lines() governs later intExpr calls on this context.
    ASSERT_EQ(intExpr(pNine, &nType), QVRC_TOK_CONST_STACK_OVERFLOW);
    lines({"#SET $4, 9"});
    ASSERT_EQ(intExpr(pNine, &nType), QVRC_SUCCESS);
    // 9 * 3 + 2 + 9 = 38 words: nine PUSHIMMs of three words, the two-word PUSHVARSG of A, and
    // nine one-word ADDs, matching the sizes the listings show for those instructions.
    EXPECT_EQ(written().size(), 9u * 3 + 2 + 9);

    // The operator stack holds at least 16 entries whatever #SET asks for.
    lines({"#SET $3, 8"});
    const std::string s16 = std::string(16, '(') + "A" + std::string(16, ')');
    const std::string s17 = std::string(17, '(') + "A" + std::string(17, ')');
    // With $3 at 8 the depth is still sixteen brackets: 16 compile and 17 overflow.
    EXPECT_EQ(intExpr(s16.c_str(), &nType), QVRC_SUCCESS);
    EXPECT_EQ(intExpr(s17.c_str(), &nType), QVRC_TOK_EXPR_RPN_OVERFLOW);
    lines({"#SET $3, 40"});
    EXPECT_EQ(intExpr(s17.c_str(), &nType), QVRC_SUCCESS);
    // At 40 the seventeen brackets compile. Brackets emit nothing, so the listing is the single
    // push of A.
    EXPECT_EQ(code(), "PUSHVARSG:2 0000");
}

TEST_F(TokExpr, CallsNestOnlySoDeep)
{
    // Wraps A in nDepth calls of ABS with the matching closes; for example, depth 2 gives
    // ABS(ABS(A)).
    auto nested = [](int nDepth) {
        std::string sText;
        for (int i = 0; i < nDepth; ++i) {
            sText += "ABS(";
        }
        return sText + "A" + std::string(size_t(nDepth), ')');
    };
    UI16 nType = ANY;
    const std::string sDeepest = nested(TOK_MAX_EXPR_NESTING - 1);
    EXPECT_EQ(intExpr(sDeepest.c_str(), &nType), QVRC_SUCCESS);
    // Each accepted level adds one three-word BUILTFNC0 to A's two-word push, hence 2 + 3 *
    // (TOK_MAX_EXPR_NESTING - 1).
    EXPECT_EQ(written().size(), 2u + 3u * (TOK_MAX_EXPR_NESTING - 1));
    const std::string sTooDeep = nested(TOK_MAX_EXPR_NESTING);
    // Exactly one level past the deepest accepted call is refused.
    EXPECT_EQ(intExpr(sTooDeep.c_str(), &nType), QVRC_TOK_EXPR_TOO_COMPLEX);
    EXPECT_EQ(mpContext->mExprNesting, 0) << "every level is left again";
    // A line of thousands of nested calls is refused the same way.
    const std::string sHuge = nested(5000);
    EXPECT_EQ(intExpr(sHuge.c_str(), &nType), QVRC_TOK_EXPR_TOO_COMPLEX);
}

// ---------------------------------------------------------------------------
// String expressions
// ---------------------------------------------------------------------------

TEST_F(TokExpr, StringCode)
{
    // Each string expression opens with NEWCOMPLEX and appends its parts in source order. A
    // variable part appears as NEWREFERENCE, STRCAT and DROP, and a literal as STRCONST followed
    // by STRCAT:1 with a {+n} operand that expand() resolves. S$[I] pushes its index before the
    // reference, and LEFT$ pushes its arguments before BUILTFNC0.
    const SCodeCase aCases[] = {
        {"\"ab\" + B$ + \"c\"", 0, 0,
         "NEWCOMPLEX:1 0010 | STRCONST 0003 0002 6261 | STRCAT:1 {+2} | NEWREFERENCE 0000 0190 | "
         "STRCAT | DROP:1 0001 | STRCONST 0003 0001 0063 | STRCAT:1 {+E}",
         ""},
        {"S$[1] + S$[I]", 0, 0,
         "NEWCOMPLEX:1 0010 | PUSHIMM 0000 0001 | NEWREFERENCE 0001 0190 | REFOFFSETADD 0003 | "
         "STRCAT | DROP:1 0001 | PUSHVARSG:2 0016 | NEWREFERENCE 0001 0190 | REFOFFSETADD 0003 | "
         "STRCAT | DROP:1 0001",
         ""},
        {"LEFT$(B$, A + 1)", 0, 0,
         "NEWCOMPLEX:1 0010 | NEWREFERENCE 0000 0190 | PUSHVARSG:2 0000 | PUSHIMM 0000 0001 | "
         "ADD:4 | BUILTFNC0 0002 0102 | STRCAT | DROP:1 0001",
         ""},
        // Literals: always the long form, escapes and doubled quotes decoded.
        {"\"\"", 0, 0, "NEWCOMPLEX:1 0010 | STRCONST 0002 0000 | STRCAT:1 {+2}", ""},
        {"\"a\"\"b\"", 0, 0, "NEWCOMPLEX:1 0010 | STRCONST 0004 0003 2261 0062 | STRCAT:1 {+2}",
         ""},
        {"\"\\t\\41\"", 0, 0, "NEWCOMPLEX:1 0010 | STRCONST 0003 0002 4109 | STRCAT:1 {+2}", ""},
        // Where a string expression ends.
        {"B$, 1", 0, 0, "NEWCOMPLEX:1 0010 | NEWREFERENCE 0000 0190 | STRCAT | DROP:1 0001", ","},
        {"B$ ) 1", 0, 0, "NEWCOMPLEX:1 0010 | NEWREFERENCE 0000 0190 | STRCAT | DROP:1 0001", ")"},
        {"B$ THEN", 0, 0, "NEWCOMPLEX:1 0010 | NEWREFERENCE 0000 0190 | STRCAT | DROP:1 0001",
         "THEN"},
    };
    for (const SCodeCase &sCase : aCases) {
        checkCode(sCase, strExpr(sCase.mpText));
    }
}

TEST_F(TokExpr, StringErrors)
{
    // Only + joins strings: - fails at column 4. A + followed by nothing or by a comma is
    // incomplete at that position. Brackets around a string are refused at 0, and numbers, integer
    // variables and STRLEN give a type mismatch.
    const SErrorCase aCases[] = {
        {"", 0, QVRC_TOK_EMPTY_EXPRESSION, 0},
        {": B$", 0, QVRC_TOK_EMPTY_EXPRESSION, 0},
        {"\"a\" - \"b\"", 0, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 4},
        {"\"a\" +", 0, QVRC_TOK_EXPRESSION_INCOMPLETE, 5},
        {"\"a\" + , B$", 0, QVRC_TOK_EXPRESSION_INCOMPLETE, 6},
        {"A", 0, QVRC_TOK_TYPE_MISMATCH, 0},
        {"5", 0, QVRC_TOK_TYPE_MISMATCH, 0},
        {"B$ + A", 0, QVRC_TOK_TYPE_MISMATCH, 5},
        {"Foo", 0, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 0},
        {"(B$)", 0, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 0},
        {"STRLEN(B$)", 0, QVRC_TOK_TYPE_MISMATCH, 0},
        {"UARTCLOSE()", 0, QVRC_TOK_SUBROUTINE_IN_EXPR, 0},
        {"S$", 0, QVRC_TOK_VARIABLE_IS_ARRAY, 0},
        {"S$[3]", 0, QVRC_TOK_ARRINDEX_OUTOF_RANGE, 3},
        {"B$[0]", 0, QVRC_TOK_VARIABLE_NOT_AN_ARRAY, 2},
        {"\"\\zz\"", 0, QVRC_MSC_INVALID_STRING, 0},
    };
    for (const SErrorCase &sCase : aCases) {
        checkError(sCase, strExpr(sCase.mpText));
    }
}

TEST_F(TokExpr, ExpressionOfAType)
{
    // With STR | 0x80 the call gives the same listing as strExpr does for B$. With UL it accepts
    // the constant 7 but refuses the signed variable A.
    EXPECT_EQ(compileWith("B$", [&] { return TokCompileExprOfType(mpContext, STR | 0x80); }),
              QVRC_SUCCESS);
    EXPECT_EQ(code(), "NEWCOMPLEX:1 0010 | NEWREFERENCE 0000 0190 | STRCAT | DROP:1 0001");
    EXPECT_EQ(compileWith("7", [&] { return TokCompileExprOfType(mpContext, UL); }), QVRC_SUCCESS);
    EXPECT_EQ(code(), "PUSHIMM 0000 0007");
    EXPECT_EQ(compileWith("A", [&] { return TokCompileExprOfType(mpContext, UL); }),
              QVRC_TOK_TYPE_MISMATCH);
}

// ---------------------------------------------------------------------------
// References
// ---------------------------------------------------------------------------

TEST_F(TokExpr, References)
{
    // The variable must have exactly the base type: A is refused as a string reference and U as a
    // signed one, as are a constant, a literal and STRLEN. An element pushes its index and then
    // applies REFOFFSETADD, even for a constant index. IntegerCode, by contrast, addresses a
    // constant element directly.
    const SCodeCase aCases[] = {
        {"B$", STR, 0, "NEWREFERENCE 0000 0190", ""},
        {"S$[2]", STR, 0, "PUSHIMM 0000 0002 | NEWREFERENCE 0001 0190 | REFOFFSETADD 0003", ""},
        {"S$[I], 1", STR, 0, "PUSHVARSG:2 0016 | NEWREFERENCE 0001 0190 | REFOFFSETADD 0003", ","},
        {"A", SL, 0, "NEWREFERENCE 0000 0184", ""},
        {"U)", UL, 0, "NEWREFERENCE 0018 0183", ")"},
        {"D[1]", SL, 0, "PUSHIMM 0000 0001 | NEWREFERENCE 001A 0184 | REFOFFSETADD 0004", ""},
    };
    for (const SCodeCase &sCase : aCases) {
        checkCode(sCase, reference(sCase.mpText, sCase.mnType));
    }
    const SErrorCase aErrors[] = {
        {"", STR, QVRC_TOK_EMPTY_EXPRESSION, 0},
        {"A", STR, QVRC_TOK_TYPE_MISMATCH, 0},
        {"U", SL, QVRC_TOK_TYPE_MISMATCH, 0},
        {"5", SL, QVRC_TOK_TYPE_MISMATCH, 0},
        {"\"x\"", STR, QVRC_TOK_TYPE_MISMATCH, 0},
        {"STRLEN", SL, QVRC_TOK_TYPE_MISMATCH, 0},
        {"S$", STR, QVRC_TOK_VARIABLE_IS_ARRAY, 0},
        {"B$[1]", STR, QVRC_TOK_VARIABLE_NOT_AN_ARRAY, 2},
        {"D[9]", SL, QVRC_TOK_ARRINDEX_OUTOF_RANGE, 2},
    };
    for (const SErrorCase &sCase : aErrors) {
        checkError(sCase, reference(sCase.mpText, sCase.mnType));
    }
}

// ---------------------------------------------------------------------------
// Operand and type questions of the statement parsers
// ---------------------------------------------------------------------------

TEST_F(TokExpr, OperandTypes)
{
    // Declares a string function, a ULONG function and a subroutine, so the peek below meets
    // user-defined names as well as globals and built-ins.
    lines({"FUNCTION F$()", "ENDFUNC \"x\"", "FUNCTION G() AS ULONG", "ENDFUNC 1", "SUB S()",
           "ENDSUB"});
    const struct {
        const char *mpText;
        UI16 mnType;
    } aCases[] = {
        {"\"abc\"", STR}, {"B$", STR},        {"S$[1]", STR},        {"A", SL},
        {"C[1]", UL},     {"U", UL},          {"F$()", STR},         {"G()", UL},
        {"S()", 0},       {"STRLEN(B$)", SL}, {"LEFT$(B$, 1)", STR}, {"UARTCLOSE()", 0},
        {"5", 0},         {"-A", 0},          {"INTEGER", 0},        {"Foo", 0},
        {"", 0},
    };
    for (const auto &sCase : aCases) {
        // 0xBEEF is never a valid answer, so rows expecting 0 prove the call wrote the type.
        UI16 nType = 0xBEEF;
        // Only a leading named operand or string literal yields a type. Numeric constants, unary
        // expressions, type words, unknown names, subroutines and the empty text all give 0, and
        // the call still succeeds.
        EXPECT_EQ(compileWith(sCase.mpText, [&] { return TokPeekOperandType(mpContext, &nType); }),
                  QVRC_SUCCESS)
            << sCase.mpText;
        EXPECT_EQ(nType, sCase.mnType) << sCase.mpText;
        EXPECT_TRUE(written().empty());
        EXPECT_EQ(TknPubGetPosition(&mpContext->msLine), 0) << "nothing consumed";
    }
}

TEST_F(TokExpr, TypeWords)
{
    const struct {
        const char *mpText;
        UI16 mnType;
    } aCases[] = {
        {"INTEGER", SL}, {"long", SL}, {"ULong", UL}, {"STRING", STR},
        {"AS", 0},       {"A", 0},     {"5", 0},      {"", 0},
    };
    // Type words match in any case (long, ULong). AS, names and numbers give 0, and the position
    // must stay at 0 either way.
    for (const auto &sCase : aCases) {
        ASSERT_EQ(TknPubAttachText(&mpContext->msLine, sCase.mpText), QVRC_SUCCESS);
        EXPECT_EQ(TokPeekTypeWord(mpContext), sCase.mnType) << sCase.mpText;
        EXPECT_EQ(TknPubGetPosition(&mpContext->msLine), 0);
    }
}

TEST_F(TokExpr, IndexOfAnElement)
{
    STksVARDEF sD = variable("D");
    bool fConstant = false;
    UI16 nIndex = 0xFFFF;
    auto index = [&](const char *pText) {
        return compileWith(pText,
                           [&] { return TokCompileIndex(mpContext, &sD, &fConstant, &nIndex); });
    };
    // [1 + 2] folds to index 3, reported through nIndex with no code written. The index ends after
    // ] and leaves =.
    EXPECT_EQ(index("[1 + 2] = 5"), QVRC_SUCCESS);
    EXPECT_TRUE(fConstant);
    EXPECT_EQ(nIndex, 3);
    EXPECT_TRUE(written().empty()) << "a constant index writes nothing";
    EXPECT_EQ(nextToken(), "=");
    // Parentheses also serve as index brackets. A variable index is not constant, so its value is
    // pushed instead.
    EXPECT_EQ(index("(I) = 5"), QVRC_SUCCESS);
    EXPECT_FALSE(fConstant);
    EXPECT_EQ(code(), "PUSHVARSG:2 0016");
    EXPECT_EQ(index("= 5"), QVRC_TOK_MISSING_OPEN_SQUARE_BRACKET);
    // The comma at column 2 stands where ] was expected.
    EXPECT_EQ(index("[1, 5]"), QVRC_TOK_MISSING_CLOSING_SQUARE_BRACKET);
    EXPECT_EQ(column(), 2);
    // 2 * 2 = 4 is one past D's last index, 3. The caret is 1, the start of the index expression.
    EXPECT_EQ(index("[2 * 2]"), QVRC_TOK_ARRINDEX_OUTOF_RANGE);
    EXPECT_EQ(column(), 1);

    // D's elements lie 2 address units apart from 0x1A, so element 3 is at 0x1A + 6 = 0x20, the
    // same address D[3] gives in IntegerCode. mArrayLen 1 makes the result a single variable.
    STksVARDEF sElement = TokElementVar(&sD, 3);
    EXPECT_EQ(sElement.mAddress, 0x1A + 6);
    EXPECT_EQ(sElement.mArrayLen, 1);
    STksVARDEF sS = variable("S$");
    // S$ elements step by 1 from base 1, so element 2 is at 3.
    EXPECT_EQ(TokElementVar(&sS, 2).mAddress, 1 + 2);
}

// ---------------------------------------------------------------------------
// Built-in subroutine statements
// ---------------------------------------------------------------------------

TEST_F(TokExpr, BuiltinSubroutineStatements)
{
    // Built-in subroutines are compiled as whole statements through compileLine, and their names
    // match in any case. A second statement after : gets its own STATEMENT:1 in the listing.
    const struct {
        const char *mpLine;
        const char *mpCode; // after the STATEMENT instruction
    } aCases[] = {
        {"TIMERSTART(1, 2, 3)",
         "PUSHIMM 0000 0001 | PUSHIMM 0000 0002 | PUSHIMM 0000 0003 | BUILTSUB0 0004 0006"},
        {"StrShiftLeft(B$, A)", "NEWREFERENCE 0000 0190 | PUSHVARSG:2 0000 | BUILTSUB0 0002 0102"},
        {"UARTCLOSE()", "BUILTSUB0 0006 0000"},
        {"STRDEESCAPE(S$[1])",
         "PUSHIMM 0000 0001 | NEWREFERENCE 0001 0190 | REFOFFSETADD 0003 | BUILTSUB0 0001 0100"},
        {"UARTCLOSE() : UARTCLOSE()", "BUILTSUB0 0006 0000 | STATEMENT:1 | BUILTSUB0 0006 0000"},
#if QV_VARIANT_KORVO
        {"SLEEP(A)", "PUSHVARSG:2 0000 | BUILTSUB1 0000 0002"},
#else
        {"RANDSEED(A)", "PUSHVARSG:2 0000 | BUILTSUB1 0000 0002"},
#endif
    };
    for (const auto &sCase : aCases) {
        EXPECT_EQ(compileLine(sCase.mpLine), QVRC_SUCCESS) << sCase.mpLine;
        EXPECT_EQ(code(), sCase.mpCode) << sCase.mpLine;
    }
    // Carets: a literal or a number where STRSHIFTLEFT takes a reference fails at 13, its first
    // argument. A call without ( fails at the line end, 9. Text after the closing ) fails at 15 as
    // not the end of the statement. A built-in function used as a statement is refused at 0.
    const SErrorCase aErrors[] = {
        {"STRSHIFTLEFT(\"x\", 2)", 0, QVRC_TOK_TYPE_MISMATCH, 13},
        {"STRSHIFTLEFT(5, 2)", 0, QVRC_TOK_TYPE_MISMATCH, 13},
        {"UARTCLOSE", 0, QVRC_TOK_MISSING_OPEN_BRACKET, 9},
        {"TIMERSTART(1, 2)", 0, QVRC_TOK_MISSING_COMMA, 15},
        {"TIMERSTART(1; 2, 3)", 0, QVRC_TOK_MISSING_COMMA, 12},
        {"TIMERCANCEL(1, 2)", 0, QVRC_TOK_MISSING_CLOSE_BRACKET, 13},
        {"TIMERCANCEL(1) 2", 0, QVRC_TOK_NOT_END_OF_STATEMENT, 15},
        {"STRLEN(B$)", 0, QVRC_TOK_BUILTIN_FNC_LHS_NOTALLOWED, 0},
    };
    for (const SErrorCase &sCase : aErrors) {
        checkError(sCase, line(sCase.mpText));
    }
}
