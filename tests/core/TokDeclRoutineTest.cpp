// Routines: SUB and FUNCTION records and their argument declarations, the
// passing modes and their #SET defaults, ends and exits with their patches,
// calls with argument passing (as statements and inside expressions),
// recursion, reference arguments inside the body, and the errors.
#include <string>

#include "TokCodeTestSupport.h"

namespace {

// One refused line: its text, the expected result and the reported 0-based column.
struct SLineError {
    const char *mpLine;
    QVRESULTCODE mnResult;
    UI16 mnColumn;
};

} // namespace

// Every test starts with three globals: A in simple slot 0, U (ULONG) in simple slot 2 and B$ in
// complex slot 0, which is why U is read as PUSHVARSG:2 0002.
class TokRoutine : public TokCodeTest {
protected:
    void SetUp() override
    {
        TokCodeTest::SetUp();
        lines({"DIM A, B$, U AS ULONG"});
    }

    // All cases run one after another in the same context; SCOPED_TRACE names the failing line.
    void checkErrors(const SLineError *pCases, size_t nCases)
    {
        for (size_t i = 0; i < nCases; ++i) {
            SCOPED_TRACE(pCases[i].mpLine);
            EXPECT_EQ(line(pCases[i].mpLine), pCases[i].mnResult);
            EXPECT_EQ(column(), pCases[i].mnColumn);
        }
    }

    // Reads the routine record at the offset routine() finds for the name.
    STksROUTINE record(const char *pName)
    {
        STksROUTINE sRoutine{};
        EXPECT_EQ(TksPubReadRoutine(mpContext->mpFile, routine(pName), &sRoutine), QVRC_SUCCESS)
            << pName;
        return sRoutine;
    }
    // Reads one word of the output at the given offset.
    UI16 word(UI16 nOffset)
    {
        UI16 nWord = 0;
        EXPECT_EQ(TksPubReadWords(mpContext->mpFile, nOffset, &nWord, 1), QVRC_SUCCESS);
        return nWord;
    }
    // Fills the 16-byte buffer with the passing-mode letters: uppercase is by value, lowercase by
    // reference, D is SINT32, C is UINT32, E is string, and a FUNCTION gets one extra letter first
    // for its return type (F$(X, Y) gives "EDD").
    std::string letters(const char *pName)
    {
        STksROUTINE sRoutine = record(pName);
        char baLetters[16];
        EXPECT_EQ(TokRoutineLetters(mpContext, &sRoutine, baLetters, sizeof baLetters),
                  QVRC_SUCCESS);
        return baLetters;
    }
};

// ---------------------------------------------------------------------------
// Definitions
// ---------------------------------------------------------------------------

TEST_F(TokRoutine, SubRecordArgumentsAndEnd)
{
    ASSERT_EQ(compileLine("SUB S(BYREF X, Y$, Z)"), QVRC_SUCCESS);
    UI16 nRecord = routine("S");
    ASSERT_NE(nRecord, TKS_NONE);
    EXPECT_EQ(nRecord, mnStart + 2) << "after the jump over the routine";
    EXPECT_EQ(word(mnStart), 0x20F8) << "JMP";
    // The routine record is linked in as the first label.
    EXPECT_EQ(mpContext->msLabels.mFirst, nRecord);
    EXPECT_EQ(mpContext->msCurrentRoutine.mOffset, nRecord);
    EXPECT_EQ(mpContext->msCurrentRoutine.meRetType, QVLTYPE_ILLEGAL);
    // From here on declarations go to the local chain.
    EXPECT_EQ(mpContext->mpCurrentVars, &mpContext->msLocalVars);

    // By default simple arguments are passed by value, strings by reference;
    // a by-reference argument takes a complex slot.
    STksVARDEF sX = variable("X");
    // X and Y$ take complex slots 0 and 1 in declaration order while Z takes simple slot 0; the
    // two blocks are counted apart, so both start at 0.
    EXPECT_EQ(sX.mVarType, 0x84);
    EXPECT_EQ(sX.mAddress, 0);
    EXPECT_EQ(sX.mMemSpace, QVLVARSPACE_LOCAL);
    STksVARDEF sY = variable("Y$");
    EXPECT_EQ(sY.mVarType, 0x90);
    EXPECT_EQ(sY.mAddress, 1);
    STksVARDEF sZ = variable("Z");
    EXPECT_EQ(sZ.mVarType, QVLTYPE_SINT32);
    EXPECT_EQ(sZ.mAddress, 0);
    // The local chain starts at the first argument's DIM record.
    EXPECT_EQ(mpContext->msLocalVars.mFirst, sX.mDimOffset);

    STksROUTINE sS = record("S");
    EXPECT_EQ(sS.mOpcode, TKS_OP_SUB);
    EXPECT_EQ(sS.mNumArgs, 3);
    // The routine's code starts right after the argument records.
    EXPECT_EQ(sS.mCodeStart, TksPubGetSize(mpContext->mpFile));
#if QV_VARIANT_TARVIK
    // In Tarvik the record is 7 words and each argument record 6, so 3 arguments put the code at
    // nRecord + 25.
    EXPECT_EQ(sS.mCodeStart, nRecord + 7 + 3 * 6);
#endif

    // L adds a simple local and M$[3] three complex ones to the arguments.
    lines({"DIM L, M$[3]", "EXITSUB"});
    ASSERT_EQ(compileLine("ENDSUB"), QVRC_SUCCESS);
    EXPECT_EQ(code(), expand("ENDSUB {S}"));
    // The jump over the routine lands after ENDSUB; the record has the local
    // block sizes (simple rounded up to even).
    EXPECT_EQ(word(UI16(nRecord - 1)), TksPubGetSize(mpContext->mpFile));
    sS = record("S");
    // Simple: Z and L at 2 units each gives 4; complex: X, Y$ and the three elements of M$ give 5.
    EXPECT_EQ(sS.mSimpleLocals, 4);
    EXPECT_EQ(sS.mComplexLocals, 2 + 3);
    // ENDSUB closes the routine: no open routine and the global chain is current again.
    EXPECT_EQ(mpContext->msCurrentRoutine.mOffset, 0);
    EXPECT_EQ(mpContext->mpCurrentVars, &mpContext->msGlobalVars);
    EXPECT_EQ(TokPubCheckEnd(mpContext), QVRC_SUCCESS);

    // The locals are gone; new declarations are global again.
    UI16 nType = TOK_TYPE_ANY;
    // L no longer resolves once the routine is closed.
    EXPECT_EQ(intExpr("L", &nType), QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR);
    lines({"DIM G"});
    EXPECT_EQ(variable("G").mMemSpace, QVLVARSPACE_GLOBAL);
}

TEST_F(TokRoutine, ExitSubIsAnEarlyReturn)
{
    lines({"SUB S()"});
    ASSERT_EQ(compileLine("EXITSUB"), QVRC_SUCCESS);
    EXPECT_EQ(code(), expand("EXITSUB {S}"));
    // EXITSUB writes its return but leaves the routine open, so the end check still fails.
    EXPECT_EQ(mpContext->msCurrentRoutine.mOffset, routine("S")) << "still inside";
    EXPECT_EQ(TokPubCheckEnd(mpContext), QVRC_TOK_CANNOT_END_IN_ROUTINE_BLOCK);
}

TEST_F(TokRoutine, FunctionReturnTypes)
{
    // The return type comes from a $ suffix unless an AS clause is given, and the AS clause wins:
    // M$ AS Long returns SINT32 and G AS STRING returns a string.
    lines({"FUNCTION F$(X)", "ENDFUNC \"a\"", "FUNCTION G(X) AS STRING", "ENDFUNC B$",
           "FUNCTION H()", "ENDFUNC 1", "FUNCTION K() AS ULONG", "ENDFUNC U",
           "FUNCTION M$() AS Long", "ENDFUNC 2"});
    EXPECT_EQ(record("F$").mRetType, QVLTYPE_STRING);
    EXPECT_EQ(record("G").mRetType, QVLTYPE_STRING);
    EXPECT_EQ(record("H").mRetType, QVLTYPE_SINT32);
    EXPECT_EQ(record("K").mRetType, QVLTYPE_UINT32);
    EXPECT_EQ(record("M$").mRetType, QVLTYPE_SINT32);
    EXPECT_EQ(record("F$").mOpcode, TKS_OP_FUNCTION);
}

TEST_F(TokRoutine, FunctionEndsWithItsValue)
{
    lines({"FUNCTION F(X, Y) AS ULONG"});
    EXPECT_EQ(mpContext->msCurrentRoutine.meRetType, QVLTYPE_UINT32);
    ASSERT_EQ(compileLine("EXITFUNC U + 1"), QVRC_SUCCESS);
    // The value is computed first (U, then 1, then ADD) and EXITFUNC follows it.
    EXPECT_EQ(code(), expand("PUSHVARSG:2 0002 | PUSHIMM 0000 0001 | ADD:3 | EXITFUNC {F}"));
    ASSERT_EQ(compileLine("ENDFUNC 7"), QVRC_SUCCESS);
    EXPECT_EQ(code(), expand("PUSHIMM 0000 0007 | ENDFUNC {F}"));
    // The arguments X and Y take 2 units each.
    EXPECT_EQ(record("F").mSimpleLocals, 4);

    lines({"FUNCTION G$(P$)"});
    ASSERT_EQ(compileLine("ENDFUNC P$ + \"!\""), QVRC_SUCCESS);
    EXPECT_EQ(code(), expand("NEWCOMPLEX:1 0010 | PUSHVARCL:1 0000 | STRCAT | DROP:1 0001 | "
                             "STRCONST 0003 0001 0021 | STRCAT:1 {+7} | ENDFUNC {G$}"));
}

TEST_F(TokRoutine, PassingModesFollowTheSettings)
{
    // By default simple arguments are by value and strings by reference (S1 gives "DeEd"); "#SET
    // $1, 1" and "#SET $2, 0" turn both around (S2 gives "dEDe"); explicit BYVAL or BYREF
    // overrides either setting.
    lines({"SUB S1(A1, A1$, BYVAL A2$, BYREF A2)", "ENDSUB", "#SET $1, 1", "#SET $2, 0",
           "SUB S2(B1, B1$, BYVAL B2, BYREF B2$)", "ENDSUB"});
    EXPECT_EQ(letters("S1"), "DeEd");
    EXPECT_EQ(letters("S2"), "dEDe");
    // $1 is back to 0 while $2 stays 0; the letters are return D, X by value C, Y by reference c,
    // Z$ AS INTEGER by value D.
    lines({"#SET $1, 0", "FUNCTION F(X AS ULONG, BYREF Y AS ULONG, Z$ AS INTEGER)", "ENDFUNC 0"});
    EXPECT_EQ(letters("F"), "DCcD");
}

TEST_F(TokRoutine, RoutineLettersNeedRoom)
{
    lines({"FUNCTION F$(X, Y)", "ENDFUNC \"\"", "SUB S()", "ENDSUB"});
    STksROUTINE sF = record("F$");
    char baLetters[4] = {'x', 'x', 'x', 'x'};
    // Three letters and their terminator need 4 bytes; with 3 the call fails and still leaves an
    // empty string.
    EXPECT_EQ(TokRoutineLetters(mpContext, &sF, baLetters, 3), QVRC_INVALID_PARAM);
    EXPECT_EQ(baLetters[0], 0);
    EXPECT_EQ(TokRoutineLetters(mpContext, &sF, baLetters, 4), QVRC_SUCCESS);
    EXPECT_STREQ(baLetters, "EDD");
    EXPECT_EQ(letters("S"), "");
}

TEST_F(TokRoutine, DefinitionErrors)
{
    // Done exists so that "FUNCTION done()" shows routine names are compared without regard to
    // case.
    lines({"SUB Done()", "ENDSUB"});
    const SLineError aCases[] = {
        {"SUB", QVRC_TOK_MISSING_NAME, 3},
        {"SUB ()", QVRC_TOK_MISSING_NAME, 4},
        {"SUB PRINT()", QVRC_TOK_VARIABLE_NAME_IS_KEYWORD, 4},
        {"FUNCTION Abs()", QVRC_TOK_VARIABLE_NAME_IS_KEYWORD, 9},
        {"SUB 9S()", QVRC_TOK_ILLEGAL_NAME, 4},
        {"SUB ABCDEFGHIJKLMNOPQRSTU()", QVRC_TOK_VARIABLE_NAME_TOO_LONG, 4},
#if QV_VARIANT_KORVO
        {"SUB A()", QVRC_TOK_DUPLICATE_LABEL, 4},
        {"FUNCTION done()", QVRC_TOK_DUPLICATE_LABEL, 9},
#else
        {"SUB A()", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 4},
        {"FUNCTION done()", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 9},
#endif
    };
    // A is a global from SetUp, so a routine named A collides with it; Korvo reports a duplicate
    // label, Tarvik a name duplicate.
    checkErrors(aCases, sizeof aCases / sizeof aCases[0]);
}

TEST_F(TokRoutine, ArgumentListErrors)
{
    // Every case opens a routine; each starts from a fresh compile.
    const SLineError aCases[] = {
        {"SUB S", QVRC_TOK_MISSING_OPEN_BRACKET, 5},
        {"SUB S1 X", QVRC_TOK_MISSING_OPEN_BRACKET, 7},
        {"SUB S(", QVRC_TOK_MISSING_NAME, 6},
        {"SUB S(X", QVRC_TOK_MISSING_CLOSE_BRACKET, 7},
        {"SUB S(X Y)", QVRC_TOK_UNEXPECTED_TOKEN_IN_VARDEC, 8},
        {"SUB S(X;Y)", QVRC_TOK_UNEXPECTED_TOKEN_IN_VARDEC, 7},
        {"SUB S(X,)", QVRC_TOK_MISSING_NAME, 8},
        {"SUB S(X[3])", QVRC_TOK_ARRAY_NOT_ALLOWED, 7},
        {"SUB S(X, X)", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 9},
        {"SUB S(S)", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 6},
        {"SUB S(X AS)", QVRC_TOK_INCOMPLETE_STATEMENT, 10},
        {"SUB S(BYREF)", QVRC_TOK_MISSING_NAME, 11},
        {"SUB S() AS INTEGER", QVRC_TOK_NOT_END_OF_STATEMENT, 8},
        {"FUNCTION F() AS", QVRC_TOK_INCOMPLETE_STATEMENT, 15},
        {"FUNCTION F() AS FOO", QVRC_TOK_UNKNOWN_VARIABLE_TYPE, 16},
        {"FUNCTION F() X", QVRC_TOK_UNEXPECTED_TOKEN_IN_VARDEC, 13},
    };
    for (const SLineError &sCase : aCases) {
        SCOPED_TRACE(sCase.mpLine);
        (void)close(true);
        open("code.qvc");
        EXPECT_EQ(line(sCase.mpLine), sCase.mnResult);
        EXPECT_EQ(column(), sCase.mnColumn);
    }
}

TEST_F(TokRoutine, RoutinesDoNotNest)
{
    // A second routine cannot start while one is open; the error is reported at column 0.
    lines({"SUB S()"});
    EXPECT_EQ(line("SUB T()"), QVRC_TOK_NESTED_ROUTINE_BLOCK);
    EXPECT_EQ(column(), 0);
    EXPECT_EQ(line("FUNCTION F()"), QVRC_TOK_NESTED_ROUTINE_BLOCK);
    lines({"ENDSUB"});
    // Not inside an open block either.
    ASSERT_EQ(TokNestPush(mpContext, TOK_BLOCK_WHILE, 0, 0x20), QVRC_SUCCESS);
    EXPECT_EQ(line("SUB T()"), QVRC_TOK_ROUTINE_LOCATION);
    EXPECT_EQ(line("FUNCTION F()"), QVRC_TOK_ROUTINE_LOCATION);
}

TEST_F(TokRoutine, EndAndExitErrors)
{
    const SLineError aOutside[] = {
        {"ENDSUB", QVRC_TOK_ORPHAN_END_EXIT, 0},
        {"EXITSUB", QVRC_TOK_ORPHAN_END_EXIT, 0},
        {"ENDFUNC 1", QVRC_TOK_ORPHAN_END_EXIT, 0},
        {"EXITFUNC 1", QVRC_TOK_ORPHAN_END_EXIT, 0},
    };
    checkErrors(aOutside, sizeof aOutside / sizeof aOutside[0]);
    lines({"SUB S()"});
    const SLineError aInSub[] = {
        {"ENDFUNC 1", QVRC_TOK_EXPECTED_ENDSUB, 0},
        {"EXITFUNC 1", QVRC_TOK_EXPECTED_EXITSUB, 0},
    };
    checkErrors(aInSub, sizeof aInSub / sizeof aInSub[0]);
    // ENDSUB is refused while a block is open in the routine; the block is popped again so the
    // routine can be closed.
    ASSERT_EQ(TokNestPush(mpContext, TOK_BLOCK_IF, 0, 0x20), QVRC_SUCCESS);
    EXPECT_EQ(line("ENDSUB"), QVRC_TOK_OPEN_CODE_BLOCK);
    ASSERT_EQ(TokNestPop(mpContext, TOK_BLOCK_IF, nullptr), QVRC_SUCCESS);
    lines({"ENDSUB", "FUNCTION F$()"});
    // In a FUNCTION, ENDFUNC and EXITFUNC need a value of the return type: for F$ the values 1 and
    // A are type mismatches at column 8, and in "EXITFUNC : ENDFUNC" the colon ends the empty
    // expression at column 9.
    const SLineError aInFunction[] = {
        {"ENDSUB", QVRC_TOK_EXPECTED_ENDFUNC, 0},
        {"EXITSUB", QVRC_TOK_EXPECTED_EXITFUNC, 0},
        {"ENDFUNC", QVRC_TOK_EMPTY_EXPRESSION, 7},
        {"EXITFUNC : ENDFUNC \"\"", QVRC_TOK_EMPTY_EXPRESSION, 9},
        {"ENDFUNC 1", QVRC_TOK_TYPE_MISMATCH, 8},
        {"ENDFUNC A", QVRC_TOK_TYPE_MISMATCH, 8},
    };
    checkErrors(aInFunction, sizeof aInFunction / sizeof aInFunction[0]);
}

TEST_F(TokRoutine, LocalFramesMustStayAddressable)
{
    // The raised limits let L[16383] take 32766 units; M adds 2 more, reaching 32768, and the
    // local simple frame overflows.
    lines({"#SET $7, 65535", "#SET $9, 32767", "SUB S()", "DIM L[16383], M"});
    EXPECT_EQ(line("ENDSUB"), QVRC_TOK_LOCAL_SIMPLE_FRAME_OVERFLOW);
    EXPECT_EQ(mpContext->msCurrentRoutine.mOffset, routine("S")) << "the routine stays open";
    // Closing with the routine still open fails, and the file is invalidated.
    ASSERT_EQ(close(true), QVRC_TOK_CANNOT_END_IN_ROUTINE_BLOCK);

    open("code.qvc");
    // X plus the 32767 elements of L$ make 32768 complex slots, one too many.
    lines({"#SET $8, 65535", "#SET $10, 32767", "SUB S(BYREF X)", "DIM L$[32767]"});
    EXPECT_EQ(line("ENDSUB"), QVRC_TOK_LOCAL_COMPLEX_FRAME_OVERFLOW);
    ASSERT_EQ(close(true), QVRC_TOK_CANNOT_END_IN_ROUTINE_BLOCK);

    open("ok.qvc");
    lines({"#SET $7, 65535", "#SET $9, 32767", "SUB S()", "DIM L[16383]", "ENDSUB"});
    // Without M the frame is 16383 * 2 = 0x7FFE units and fits.
    EXPECT_EQ(record("S").mSimpleLocals, 0x7FFE);
}

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

TEST_F(TokRoutine, CallsPassTheirArguments)
{
    // "#SET $2, 0" makes the string arguments of F, G$ and SV by value; S, declared before it,
    // keeps Y$ by reference.
    lines({"SUB S(X, Y$)", "ENDSUB", "#SET $2, 0", "FUNCTION F(X, BYREF Y AS ULONG, Z$)",
           "ENDFUNC X", "FUNCTION G$(V$)", "ENDFUNC V$", "SUB SV(V$)", "ENDSUB", "SUB N()",
           "ENDSUB"});
    const struct {
        const char *mpLine;
        const char *mpCode;
    } aCases[] = {
        // The arguments are pushed in order and stored, the last first, into
        // the frame being built (bit 15 of the address).
        {"S(1 + A, B$)",
         "PUSHIMM 0000 0001 | PUSHVARSG:2 0000 | ADD:4 | NEWREFERENCE 0000 0190 | POPVARCL:1 8000 "
         "| POPVARSL:2 8000 | GOSUB {S}"},
        {"N()", "GOSUB {N}"},
        {"S(F(2, U, \"z\") * 2, B$)",
         "PUSHIMM 0000 0002 | NEWREFERENCE 0002 0183 | NEWCOMPLEX:1 0010 | STRCONST 0003 0001 "
         "007A | STRCAT:1 {+8} | POPVARCL:1 8001 | POPVARCL:1 8000 | POPVARSL:2 8000 | GOFUNC {F} "
         "| "
         "PUSHIMM 0000 0002 | MUL:4 | NEWREFERENCE 0000 0190 | POPVARCL:1 8000 | POPVARSL:2 8000 | "
         "GOSUB {S}"},
        // A string FUNCTION is a term of a string expression.
        {"SV(G$(B$))",
         "NEWCOMPLEX:1 0010 | NEWCOMPLEX:1 0010 | NEWREFERENCE 0000 0190 | STRCAT | DROP:1 0001 | "
         "POPVARCL:1 8000 | GOFUNC {G$} | STRCAT | DROP:1 0001 | POPVARCL:1 8000 | GOSUB {SV}"},
        // A by-reference parameter needs a variable.
        {"S(A, B$)",
         "PUSHVARSG:2 0000 | NEWREFERENCE 0000 0190 | POPVARCL:1 8000 | POPVARSL:2 8000 | GOSUB "
         "{S}"},
    };
    for (const auto &sCase : aCases) {
        EXPECT_EQ(compileLine(sCase.mpLine), QVRC_SUCCESS) << sCase.mpLine;
        EXPECT_EQ(code(), expand(sCase.mpCode)) << sCase.mpLine;
    }
}

// Too many arguments is a missing ")" where the comma is, too few a missing ",", and a routine
// named before it is defined is an unknown keyword.
TEST_F(TokRoutine, CallErrors)
{
    lines({"SUB S(X)", "ENDSUB", "SUB T(X, Y)", "ENDSUB", "SUB R(BYREF X AS ULONG, Y$)", "ENDSUB",
           "FUNCTION F()", "ENDFUNC 1"});
    const SLineError aCases[] = {
        {"S(1, 2)", QVRC_TOK_MISSING_CLOSE_BRACKET, 3},
        {"T(1)", QVRC_TOK_MISSING_COMMA, 3},
        {"S()", QVRC_TOK_EMPTY_EXPRESSION, 2},
        {"S", QVRC_TOK_MISSING_OPEN_BRACKET, 1},
        {"S 1", QVRC_TOK_MISSING_OPEN_BRACKET, 2},
        {"S(B$)", QVRC_TOK_TYPE_MISMATCH, 2},
        {"R(A, B$)", QVRC_TOK_TYPE_MISMATCH, 2},
        {"R(5, B$)", QVRC_TOK_TYPE_MISMATCH, 2},
        {"R(U, \"x\")", QVRC_TOK_TYPE_MISMATCH, 5},
        {"F()", QVRC_TOK_TOKEN_IS_NOT_SUBROUTINE, 0},
        {"S(S(1))", QVRC_TOK_TOKEN_IS_NOT_FUNCTION, 2},
        {"Later(1)", QVRC_TOK_UNKNOWN_KEYWORD, 0},
        {"S(F(1))", QVRC_TOK_MISSING_CLOSE_BRACKET, 4},
    };
    checkErrors(aCases, sizeof aCases / sizeof aCases[0]);
    UI16 nType = TOK_TYPE_ANY;
    // A SUB inside an expression is refused at its own column.
    EXPECT_EQ(intExpr("1 + S(1)", &nType), QVRC_TOK_TOKEN_IS_NOT_FUNCTION);
    EXPECT_EQ(column(), 4);
}

TEST_F(TokRoutine, RecursionCallsTheRoutineItself)
{
    lines({"FUNCTION FACT(N)"});
    // The routine's own name is known in its body: N is pushed, N - 1 is stored into the new
    // frame's slot 0, GOFUNC calls FACT and MUL combines the two.
    ASSERT_EQ(compileLine("ENDFUNC N * FACT(N - 1)"), QVRC_SUCCESS);
    EXPECT_EQ(code(), expand("PUSHVARSL:2 0000 | PUSHVARSL:2 0000 | PUSHIMM 0000 0001 | "
                             "SUBTRACT:4 | POPVARSL:2 8000 | GOFUNC {FACT} | MUL:4 | "
                             "ENDFUNC {FACT}"));
    lines({"FUNCTION NAME$(N) AS STRING"});
    ASSERT_EQ(compileLine("EXITFUNC NAME$(N)"), QVRC_SUCCESS);
    EXPECT_EQ(code(), expand("NEWCOMPLEX:1 0010 | PUSHVARSL:2 0000 | POPVARSL:2 8000 | GOFUNC "
                             "{NAME$} | STRCAT | DROP:1 0001 | EXITFUNC {NAME$}"));
}

TEST_F(TokRoutine, ReferenceArgumentsInsideTheBody)
{
    lines({"SUB R2(BYREF Z)", "ENDSUB", "SUB R(BYREF P, Q$, V)", "DIM A"});
    const struct {
        const char *mpLine;
        const char *mpCode;
    } aCases[] = {
        {"R2(P)", "PUSHVARCL:1 0000 | POPVARCL:1 8000 | GOSUB {R2}"},
        {"R2(A)", "NEWREFERENCE 0002 0084 | POPVARCL:1 8000 | GOSUB {R2}"},
        {"R2(V)", "NEWREFERENCE 0000 0084 | POPVARCL:1 8000 | GOSUB {R2}"},
        {"CIRCBUFDESTROY(P)", "PUSHVARCL:1 0000 | BUILTSUB0 0003 0100"},
        {"STRSHIFTLEFT(Q$, P + 1)",
         "PUSHVARCL:1 0001 | IPUSHVARCL:2 0000 | PUSHIMM 0000 0001 | ADD:4 | BUILTSUB0 0002 0102"},
        {"TIMERCANCEL(STRLEN(Q$))", "PUSHVARCL:1 0001 | BUILTFNC0 0000 0100 | BUILTSUB0 0005 0002"},
    };
    for (const auto &sCase : aCases) {
        EXPECT_EQ(compileLine(sCase.mpLine), QVRC_SUCCESS) << sCase.mpLine;
        EXPECT_EQ(code(), expand(sCase.mpCode)) << sCase.mpLine;
    }
    ASSERT_EQ(strExpr("Q$ + B$"), QVRC_SUCCESS);
    EXPECT_EQ(code(), "NEWCOMPLEX:1 0010 | PUSHVARCL:1 0001 | STRCAT | DROP:1 0001 | "
                      "NEWREFERENCE 0000 0190 | STRCAT | DROP:1 0001");
    UI16 nType = TOK_TYPE_ANY;
    EXPECT_EQ(intExpr("P[1]", &nType), QVRC_TOK_VARIABLE_NOT_AN_ARRAY);
    nType = QVLTYPE_UINT32;
    EXPECT_EQ(intExpr("P", &nType), QVRC_TOK_TYPE_MISMATCH);
}

TEST_F(TokRoutine, StringArgumentsNestOnlySoDeep)
{
    // With "#SET $2, 0" each W$ takes its string by value, so every call opens one more nested
    // string expression.
    lines({"#SET $2, 0", "FUNCTION W$(S$)", "ENDFUNC S$"});
    // Builds nDepth calls around "x", e.g. depth 2 gives W$(W$("x")).
    auto nested = [](int nDepth) {
        std::string sText;
        for (int i = 0; i < nDepth; ++i) {
            sText += "W$(";
        }
        return sText + "\"x\"" + std::string(size_t(nDepth), ')');
    };
    // One level below TOK_MAX_EXPR_NESTING compiles; reaching it fails, and so do 3000 levels.
    EXPECT_EQ(strExpr(nested(TOK_MAX_EXPR_NESTING - 1).c_str()), QVRC_SUCCESS);
    EXPECT_EQ(strExpr(nested(TOK_MAX_EXPR_NESTING).c_str()), QVRC_TOK_EXPR_TOO_COMPLEX);
    EXPECT_EQ(strExpr(nested(3000).c_str()), QVRC_TOK_EXPR_TOO_COMPLEX);
    // The nesting count is back to 0 after the failure.
    EXPECT_EQ(mpContext->mExprNesting, 0);
}

#if QV_VARIANT_KORVO

TEST_F(TokRoutine, NamesFollowTheRecords)
{
    ASSERT_EQ(compileLine("FUNCTION Fn$(Ab)"), QVRC_SUCCESS);
    // The lookup uses the name in upper case, as it is stored.
    UI16 nRecord = routine("FN$");
    // JMP, FUNCTION record, "FN$", DIM of the argument, "AB".
    EXPECT_EQ(code(), "JMP FFFF | FUNCTION FFFF 0346 0001 " + TokTestHex(nRecord + 8 + 4 + 6 + 3) +
                          " FFFF FFFF 0010 | STRCONST 0003 4E46 0024 | DIM FFFF 0241 0000 0004 "
                          "0001 | STRCONST 0002 4241");
}

#endif
