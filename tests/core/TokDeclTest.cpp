// Declarations: DIM lists and the layout of the variable blocks, the name
// rules, duplicates and the cross-compiler's name-hash collision rule, the
// #SET limits, the output's word limit, the terminal engine's names after
// records and its super variables from a factory-default program.
#include <string>

#include "TokCodeTestSupport.h"

namespace {

// One refused line: its text, the expected result and the reported 0-based column.
struct SLineError {
    const char *mpLine;
    QVRESULTCODE mnResult;
    UI16 mnColumn;
};

// CRC name hashes of AIC and PAB are equal (0x877B).
const char *const kCollidingA = "AIC";
const char *const kCollidingB = "PAB";

} // namespace

// Declaration tests on a fresh output from TokCodeTest, with helpers to check a whole case table
// and one declared variable.
class TokDecl : public TokCodeTest {
protected:
    void checkErrors(const SLineError *pCases, size_t nCases)
    {
        for (size_t i = 0; i < nCases; ++i) {
            SCOPED_TRACE(pCases[i].mpLine);
            EXPECT_EQ(line(pCases[i].mpLine), pCases[i].mnResult);
            EXPECT_EQ(column(), pCases[i].mnColumn);
        }
    }
    // Checks a variable's address, type, element count and memory space; the space defaults to
    // global.
    void expectVar(const char *pName, UI16 nAddress, UI16 nType, UI16 nLength,
                   UI16 nSpace = QVLVARSPACE_GLOBAL)
    {
        SCOPED_TRACE(pName);
        STksVARDEF sVar = variable(pName);
        EXPECT_EQ(sVar.mAddress, nAddress);
        EXPECT_EQ(sVar.mVarType, nType);
        EXPECT_EQ(sVar.mArrayLen, nLength);
        EXPECT_EQ(sVar.mMemSpace, nSpace);
    }
};

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

TEST_F(TokDecl, GlobalsAreLaidOutInTheirBlocks)
{
    // A takes simple units 0 and 1 and C[10] ULONG starts at 2, at 2 units per element, so the
    // simple block ends at 22; B$ is the only complex slot.
    lines({"DIM A, B$, C[10] AS ULONG"});
    expectVar("A", 0, QVLTYPE_SINT32, 1);
    expectVar("b$", 0, QVLTYPE_STRING, 1);
    expectVar("C", 2, QVLTYPE_UINT32, 10);
    EXPECT_EQ(mpContext->mSimpleGlobalSize, 22);
    EXPECT_EQ(mpContext->mComplexGlobalSize, 1);

    // An AS clause beats the suffix (N AS STRING is a string, M$ AS INTEGER is simple); round
    // brackets also declare arrays: Q(3) at 28 ends the simple block at 34 and T$(2) takes complex
    // slots 2 and 3.
    lines({"DIM L AS LONG, N AS STRING, M$ AS INTEGER, K AS Integer, Q(3) AS ULONG, T$(2)"});
    expectVar("L", 22, QVLTYPE_SINT32, 1);
    expectVar("N", 1, QVLTYPE_STRING, 1);
    expectVar("M$", 24, QVLTYPE_SINT32, 1);
    expectVar("K", 26, QVLTYPE_SINT32, 1);
    expectVar("Q", 28, QVLTYPE_UINT32, 3);
    expectVar("T$", 2, QVLTYPE_STRING, 2);
    EXPECT_EQ(mpContext->mSimpleGlobalSize, 34);
    EXPECT_EQ(mpContext->mComplexGlobalSize, 4);

    // The header takes the block sizes and the chain's head at close.
    UI16 nFirst = mpContext->msGlobalVars.mFirst;
    ASSERT_EQ(close(), QVRC_SUCCESS);
    std::vector<unsigned> aWords = words("code.qvc");
    EXPECT_EQ(aWords[TKS_HDR_SIMPLE_GLOBALS], 34u);
    EXPECT_EQ(aWords[TKS_HDR_COMPLEX_GLOBALS], 4u);
    EXPECT_EQ(aWords[TKS_HDR_FIRST_VAR], nFirst);
}

TEST_F(TokDecl, DimWritesOneRecordPerName)
{
    // Each name gets its own DIM record; Ab's record links to C's, and C's link word is still FFFF
    // for the next declaration.
    ASSERT_EQ(compileLine("DIM Ab, C$[3]"), QVRC_SUCCESS);
    UI16 nAb = mnStart;
#if QV_VARIANT_KORVO
    // Each record is followed by the name in upper case; the hash is the
    // short one (length * 256 + first letter).
    UI16 nC = UI16(nAb + 6 + 3);
    EXPECT_EQ(code(), "DIM " + TokTestHex(nC) + " 0241 0000 0004 0001 | STRCONST 0002 4241 | " +
                          "DIM FFFF 0243 0000 0010 0003 | STRCONST 0002 2443");
#else
    // Tarvik writes only the 6-word records, with the name hash inside them.
    UI16 nC = UI16(nAb + 6);
    EXPECT_EQ(code(), "DIM " + TokTestHex(nC) + " " + TokTestHex(0xEF31) +
                          " 0000 0004 0001 | DIM FFFF " + TokTestHex(0x6F04) + " 0000 0010 0003");
#endif
    EXPECT_EQ(mpContext->msGlobalVars.mFirst, nAb);
    // The link to patch next is C's record's second word.
    EXPECT_EQ(mpContext->msGlobalVars.mLastLink, nC + 1);
}

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

TEST_F(TokDecl, DimErrors)
{
    // Arrays need at least 2 elements and at most 256 by default; sizes must be constant, so "4 -
    // 6" is negative and Z is refused; the column points at the size expression.
    const SLineError aCases[] = {
        {"DIM", QVRC_TOK_INCOMPLETE_VAR_LIST, 3},
        {"DIM : DIM A", QVRC_TOK_INCOMPLETE_VAR_LIST, 4},
        {"DIM A,", QVRC_TOK_MISSING_NAME, 6},
        {"DIM B,,C", QVRC_TOK_MISSING_NAME, 6},
        {"DIM 5A", QVRC_TOK_ILLEGAL_NAME, 4},
        {"DIM X'", QVRC_TOK_ILLEGAL_NAME, 4},
        {"DIM #", QVRC_TOK_ILLEGAL_NAME, 4},
        {"DIM ABCDEFGHIJKLMNOPQRSTU", QVRC_TOK_VARIABLE_NAME_TOO_LONG, 4},
        {"DIM PRINT", QVRC_TOK_VARIABLE_NAME_IS_KEYWORD, 4},
        {"DIM strlen", QVRC_TOK_VARIABLE_NAME_IS_KEYWORD, 4},
        {"DIM X, Then", QVRC_TOK_VARIABLE_NAME_IS_KEYWORD, 7},
        {"DIM Y Z", QVRC_TOK_UNEXPECTED_TOKEN_IN_VARDEC, 6},
        {"DIM Y = 1", QVRC_TOK_UNEXPECTED_TOKEN_IN_VARDEC, 6},
        {"DIM Y AS", QVRC_TOK_INCOMPLETE_STATEMENT, 8},
        {"DIM Y AS, Z", QVRC_TOK_INCOMPLETE_STATEMENT, 8},
        {"DIM Y AS FOO", QVRC_TOK_UNKNOWN_VARIABLE_TYPE, 9},
        {"DIM Y AS BYREF", QVRC_TOK_UNKNOWN_VARIABLE_TYPE, 9},
        {"DIM BYREF Y", QVRC_TOK_UNEXPECTED_BYXXX, 4},
        {"DIM BYVAL Y", QVRC_TOK_UNEXPECTED_BYXXX, 4},
        {"DIM Y[1]", QVRC_TOK_ARRAY_INDEX_0_OR_1, 6},
        {"DIM Y[0]", QVRC_TOK_ARRAY_INDEX_0_OR_1, 6},
        {"DIM Y[-2]", QVRC_TOK_ARRAY_INDEX_NEGATIVE, 6},
        {"DIM Y[ 4 - 6 ]", QVRC_TOK_ARRAY_INDEX_NEGATIVE, 7},
        {"DIM Y[3", QVRC_TOK_MISSING_CLOSING_SQUARE_BRACKET, 7},
        {"DIM Y[]", QVRC_TOK_EMPTY_EXPRESSION, 6},
        {"DIM Y[Z]", QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 6},
        {"DIM Y[257]", QVRC_TOK_ARRAY_INDEX_TOO_LARGE, 6},
        {"DIM Y$[257]", QVRC_TOK_ARRAY_INDEX_TOO_LARGE, 7},
        {"DIM Y3[3] AS ULONG, Z[300] AS STRING", QVRC_TOK_ARRAY_INDEX_TOO_LARGE, 22},
        {"DIM Y[70000]", QVRC_TOK_ARRAY_INDEX_TOO_LARGE, 6},
        {"DIM Y AS INTEGER)", QVRC_TOK_NOT_END_OF_STATEMENT, 16},
    };
    checkErrors(aCases, sizeof aCases / sizeof aCases[0]);
}

TEST_F(TokDecl, NamesAreLettersDigitsUnderscoresAndDollars)
{
    // Names may begin with an underscore or $ and may be 20 characters long; lookup ignores case
    // and Dim_ is no keyword.
    lines({"DIM _a, $b, c_1$, ABCDEFGHIJKLMNOPQRST, Dim_"});
    expectVar("_A", 0, QVLTYPE_SINT32, 1);
    expectVar("$B", 2, QVLTYPE_SINT32, 1);
    expectVar("C_1$", 0, QVLTYPE_STRING, 1);
    expectVar("abcdefghijklmnopqrst", 4, QVLTYPE_SINT32, 1);
}

TEST_F(TokDecl, HostReservedNamesCannotBeDeclared)
{
    // The fixture's context is closed and reopened with a host list of reserved names; whole names
    // match regardless of case, so "at" is refused while ATX is not.
    static const STknKEYWORD aReserved[] = {TknPubKeyword("AT"), {0, ""}};
    ASSERT_EQ(close(), QVRC_SUCCESS);
    SRbfRING sName;
    RbfPubInitFromText(&sName, "reserved.qvc");
    ASSERT_EQ(TokPubOpen(1, &sName, nullptr, TOK_TARVIK_PCODE_SIZE, aReserved, &mpContext),
              QVRC_SUCCESS);
    EXPECT_EQ(line("DIM at"), QVRC_TOK_VARIABLE_NAME_IS_KEYWORD);
    EXPECT_EQ(line("SUB AT()"), QVRC_TOK_VARIABLE_NAME_IS_KEYWORD);
    EXPECT_EQ(line("DIM ATX"), QVRC_SUCCESS);
}

TEST_F(TokDecl, DuplicatesAreRefused)
{
    // Duplicates are found regardless of case, inside one DIM list (column 10, at the second X)
    // and against routine names.
    lines({"DIM A, B$", "SUB S()", "ENDSUB"});
    const SLineError aCases[] = {
        {"DIM A", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 4},
        {"DIM a", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 4},
        {"DIM b$", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 4},
        {"DIM X, Y, X", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 10},
        {"DIM S", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 4},
    };
    checkErrors(aCases, sizeof aCases / sizeof aCases[0]);
}

TEST_F(TokDecl, NameHashCollisions)
{
    SRbfRING sA;
    SRbfRING sB;
    RbfPubInitFromText(&sA, kCollidingA);
    RbfPubInitFromText(&sB, kCollidingB);
    // The pair differs under the short hash and collides only under the CRC hash.
    ASSERT_EQ(TksPubCrcNameHash(&sA), TksPubCrcNameHash(&sB));
    ASSERT_NE(TksPubShortNameHash(&sA), TksPubShortNameHash(&sB));
    lines({"DIM AIC"});
#if QV_VARIANT_KORVO
    // Names are kept in the file: only real duplicates are refused, also
    // among names with the same short hash.
    lines({"DIM PAB, ABC, AXY", "SUB PBC()", "DIM AIC", "ENDSUB"});
    // ABC and AXY share AIC's short hash (length 3, letter A) and are still accepted, after AIC at
    // 0 and PAB at 2.
    expectVar("ABC", 4, QVLTYPE_SINT32, 1);
    expectVar("AXY", 6, QVLTYPE_SINT32, 1);
#else
    // Only the hash is in the file: a different name with the same hash is
    // refused like a duplicate, as a global, a routine or a local.
    const SLineError aCases[] = {
        {"DIM X, PAB", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 7},
        {"SUB PAB()", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 4},
        {"FUNCTION pab()", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 9},
    };
    checkErrors(aCases, sizeof aCases / sizeof aCases[0]);
    lines({"SUB S()"});
    // In a routine a local that collides with a global's hash is refused too.
    EXPECT_EQ(line("DIM PAB"), QVRC_TOK_NAME_DUPLICATEorCOLLISION);
    EXPECT_EQ(column(), 4);
    // The same name as a global is a local of its own.
    lines({"DIM AIC"});
    // A local with exactly the global's name is accepted and found first inside the routine.
    expectVar("AIC", 0, QVLTYPE_SINT32, 1, QVLVARSPACE_LOCAL);
    lines({"ENDSUB"});
    expectVar("AIC", 0, QVLTYPE_SINT32, 1, QVLVARSPACE_GLOBAL);
    // The name cache holds every global name.
    const STokNAME *psCached = TokNameCacheFind(mpContext, TksPubCrcNameHash(&sA));
    ASSERT_NE(psCached, nullptr);
    EXPECT_STREQ(TokNameText(psCached), "AIC");
#endif
}

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

TEST_F(TokDecl, ArrayLimitsFollowTheSettings)
{
    // $5 raises the simple global block; $9 lets Y have 900 elements, placed at 512 after X's 256
    // * 2 units; $10 limits string arrays to 2 elements, so W$[3] is refused.
    lines({"#SET $5, 4000", "DIM X[256], X$[256]", "#SET $9, 1000", "DIM Y[900]", "#SET $10, 2",
           "DIM Z$[2]"});
    expectVar("Y", 512, QVLTYPE_SINT32, 900);
    EXPECT_EQ(line("DIM W$[3]"), QVRC_TOK_ARRAY_INDEX_TOO_LARGE);
}

TEST_F(TokDecl, BlocksStayWithinTheSettings)
{
    // $5 and $6 set to 16 are filled by M[8] and Z$[16].
    lines({"#SET $5, 16", "#SET $6, 16", "DIM M[8], Z$[16]"});
    EXPECT_EQ(line("DIM K$, N, P"), QVRC_TOK_VAR_MEMSPACE_OVERFLOW);
    // K$, the first item, no longer fits the complex block.
    EXPECT_EQ(column(), 4) << "the first item that does not fit";
    EXPECT_EQ(line("DIM Q, R"), QVRC_TOK_VAR_MEMSPACE_OVERFLOW);
    EXPECT_EQ(column(), 4);
    EXPECT_EQ(line("DIM W$"), QVRC_TOK_VAR_MEMSPACE_OVERFLOW);
    // Inside a routine "$7" and "$8" (default 32) apply to its locals.
    lines({"SUB S(A, B$)", "DIM L[15]"});
    EXPECT_EQ(line("DIM L2"), QVRC_TOK_VAR_MEMSPACE_OVERFLOW);
}

TEST_F(TokDecl, BlocksNeverWrapAround)
{
    // With the limits raised, P1 and P2 take 32000 units each.
    lines({"#SET $5, 65535", "#SET $9, 32767", "DIM P1[16000], P2[16000]"});
    UI16 nSize = TksPubGetSize(mpContext->mpFile);
    // P3 would need 66000 units, beyond 65535, and is refused.
    EXPECT_EQ(line("DIM P3[1000]"), QVRC_TOK_VAR_MEMSPACE_OVERFLOW);
    EXPECT_EQ(TksPubGetSize(mpContext->mpFile), nSize + 1) << "only the STATEMENT";
    EXPECT_EQ(mpContext->mSimpleGlobalSize, 64000);
    EXPECT_EQ(line("DIM P4[32767]"), QVRC_TOK_VAR_MEMSPACE_OVERFLOW);
}

// Each line declares two names until the smallest output is full; the loop stops at the first
// failure, well within 100 lines.
TEST_F(TokDecl, OutputLimitEndsTheCompileCleanly)
{
    ASSERT_EQ(close(), QVRC_SUCCESS);
    open("small.qvc", TOK_MIN_PCODE_SIZE);
    QVRESULTCODE nResult = QVRC_SUCCESS;
    int nLine = 0;
    for (; nLine < 100 && nResult == QVRC_SUCCESS; ++nLine) {
        nResult = line("DIM V" + std::to_string(nLine) + ", W" + std::to_string(nLine) + "$");
    }
    EXPECT_EQ(nResult, QVRC_TOK_PCODE_WRITE_OVERRUN);
    EXPECT_LT(nLine, 100);
    EXPECT_LE(TksPubGetSize(mpContext->mpFile), TOK_MIN_PCODE_SIZE);
    (void)close(true);
    EXPECT_EQ(words("small.qvc")[0], 0u) << "the file is invalidated";
}

// ---------------------------------------------------------------------------
// Super variables (a factory-default program's globals)
// ---------------------------------------------------------------------------

class TokDeclFactory : public TokDecl {
protected:
    // Calls TokFolderTest::SetUp rather than TokCodeTest::SetUp, compiles factory.qvc with three
    // globals, then opens code.qvc against it as mpContext.
    void SetUp() override
    {
        TokFolderTest::SetUp();
        open("factory.qvc");
        lines({"DIM F1, F$, FA[3]"});
        ASSERT_EQ(close(), QVRC_SUCCESS);
        SRbfRING sName;
        SRbfRING sFactory;
        RbfPubInitFromText(&sName, "code.qvc");
        RbfPubInitFromText(&sFactory, "factory.qvc");
        ASSERT_EQ(TokPubOpen(1, &sName, &sFactory, TOK_TARVIK_PCODE_SIZE, nullptr, &mpContext),
                  QVRC_SUCCESS);
    }
};

#if QV_VARIANT_KORVO

TEST_F(TokDeclFactory, SuperVariablesComeFirst)
{
    lines({"DIM G1"});
    // The factory's globals are super variables with their own addresses: F1 at 0, FA at 2, while
    // G1 starts the global block at 0.
    expectVar("F1", 0, QVLTYPE_SINT32, 1, QVLVARSPACE_SUPER);
    expectVar("FA", 2, QVLTYPE_SINT32, 3, QVLVARSPACE_SUPER);
    expectVar("G1", 0, QVLTYPE_SINT32, 1, QVLVARSPACE_GLOBAL);
    UI16 nType = TOK_TYPE_ANY;
    ASSERT_EQ(intExpr("F1 + FA[2] + G1", &nType), QVRC_SUCCESS);
    // FA[2] is read at 2 + 2 * 2 = 0006.
    EXPECT_EQ(code(), "PUSHVARSS:2 0000 | PUSHVARSS:2 0006 | ADD:4 | PUSHVARSG:2 0000 | ADD:4");
    ASSERT_EQ(reference("F$", QVLTYPE_STRING), QVRC_SUCCESS);
    EXPECT_EQ(code(), "NEWREFERENCE 0000 0290");

    // A name of the factory program would hide what is declared now.
    const SLineError aCases[] = {
        {"DIM f1", QVRC_TOK_NAME_DUPLICATEorCOLLISION, 4},
        {"SUB F$()", QVRC_TOK_DUPLICATE_LABEL, 4},
    };
    // A factory name cannot be declared again, regardless of case, as a global or as a routine.
    checkErrors(aCases, sizeof aCases / sizeof aCases[0]);
    lines({"SUB S()"});
    // Nor as a local inside a routine.
    EXPECT_EQ(line("DIM FA"), QVRC_TOK_NAME_DUPLICATEorCOLLISION);

    ASSERT_EQ(line("ENDSUB"), QVRC_SUCCESS);
    ASSERT_EQ(close(), QVRC_SUCCESS);
    EXPECT_EQ(words("code.qvc")[0], 0x91FEu) << "compiled against a factory program";
}

#else

TEST_F(TokDeclFactory, FactoryProgramIsNotUsed)
{
    // Tarvik ignores the factory program, so the same names are declared as ordinary globals.
    lines({"DIM F1, F$, FA[3]"});
    expectVar("F1", 0, QVLTYPE_SINT32, 1, QVLVARSPACE_GLOBAL);
    ASSERT_EQ(close(), QVRC_SUCCESS);
    EXPECT_EQ(words("code.qvc")[0], 0x90FEu);
}

#endif
