// The compiler's frame for statements: the block nest stack, the name cache,
// and finding declared variables and routines again in the output (records
// written here the way declarations will write them).
#include <string>

#include "Qvl/QvlPublic.h"
#include "TokTestSupport.h"

// Fixture that opens a compile context for each test and writes declaration and routine records
// straight into the output file. This lets the nest stack, the name cache and the variable look-up
// be tested without the statement parsers.
class TokFrame : public TokFolderTest {
protected:
    // The base set-up runs first, and open() then provides mpContext, which every helper and test
    // below reads.
    void SetUp() override
    {
        TokFolderTest::SetUp();
        open();
    }
    static SRbfRING ring(const char *pText)
    {
        SRbfRING sRing;
        RbfPubInitFromText(&sRing, pText);
        return sRing;
    }
    // Writes a DIM record for the name into the given chain, either the globals or the locals, at
    // the given address and type. ASSERT_EQ here only returns from this helper on failure, so the
    // calling test goes on.
    void declare(STksCHAIN *psChain, const char *pName, UI16 nAddress, UI16 nType)
    {
        SRbfRING sName = ring(pName);
        ASSERT_EQ(TksPubWriteDim(mpContext->mpFile, psChain, &sName, nAddress, nType, 1, nullptr),
                  QVRC_SUCCESS);
    }
    UI16 routine(const char *pName, bool fFunction)
    {
        SRbfRING sName = ring(pName);
        UI16 nOffset = 0;
        EXPECT_EQ(TksPubWriteRoutine(mpContext->mpFile, &mpContext->msLabels, fFunction, &sName,
                                     &nOffset),
                  QVRC_SUCCESS);
        return nOffset;
    }
    // Looks a name up as the statement loop does, with the name as the token.
    QVRESULTCODE findVariable(const char *pName, STksVARDEF *psVar)
    {
        // The name is attached as the line's text and peeked, so TokFindVariable sees it as the
        // current token, as it would mid-statement.
        EXPECT_EQ(TknPubAttachText(&mpContext->msLine, pName), QVRC_SUCCESS);
        EXPECT_EQ(TknPubPeek(&mpContext->msLine), QVRC_SUCCESS);
        return TokFindVariable(mpContext, psVar);
    }
};

// ---------------------------------------------------------------------------
// Nest stack
// ---------------------------------------------------------------------------

TEST_F(TokFrame, NestStackHoldsSixteenBlocks)
{
    // An empty stack has no top entry.
    EXPECT_EQ(TokNestTop(mpContext), nullptr);
    // Fills every slot with distinct offsets (100, 101, …) so the pops below can prove last-in,
    // first-out order.
    for (UI16 i = 0; i < TOK_NEST_DEPTH; ++i) {
        ASSERT_EQ(TokNestPush(mpContext, TOK_BLOCK_WHILE, 0, UI16(100 + i)), QVRC_SUCCESS) << i;
    }
    // A refused push leaves the stack as it was: mTos still points at the last slot.
    EXPECT_EQ(TokNestPush(mpContext, TOK_BLOCK_WHILE, 0, 999), QVRC_TOK_IF_NESTING_OVERFLOW);
    EXPECT_EQ(mpContext->mpNest->mTos, SI16(TOK_NEST_DEPTH - 1));
    // The unsigned counter runs down from TOK_NEST_DEPTH − 1 to 0 with the i-- > 0 form, matching
    // the order the entries come off.
    for (UI16 i = TOK_NEST_DEPTH; i-- > 0;) {
        STokNESTENTRY sEntry{};
        ASSERT_EQ(TokNestPop(mpContext, TOK_BLOCK_WHILE, &sEntry), QVRC_SUCCESS);
        EXPECT_EQ(sEntry.mOffset, 100 + i);
    }
    // Popping an empty stack is an underflow even with a null out-pointer, and mTos −1 marks the
    // stack as empty.
    EXPECT_EQ(TokNestPop(mpContext, TOK_BLOCK_WHILE, nullptr), QVRC_TOK_IF_NESTING_UNDERFLOW);
    EXPECT_EQ(mpContext->mpNest->mTos, -1);
}

TEST_F(TokFrame, NestEntryKeepsTypeAndValueType)
{
    ASSERT_EQ(TokNestPush(mpContext, TOK_BLOCK_SELECT, QVLTYPE_UINT32, 0x1234), QVRC_SUCCESS);
    STokNESTENTRY *psTop = TokNestTop(mpContext);
    ASSERT_NE(psTop, nullptr);
    // The block kind and value type share the single mInfo word. Checking its exact value pins
    // down the packing that TokNestBlock and TokNestValueType decode.
    EXPECT_EQ(psTop->mInfo, 0x0305);
    EXPECT_EQ(TokNestBlock(psTop), TOK_BLOCK_SELECT);
    EXPECT_EQ(TokNestValueType(psTop), QVLTYPE_UINT32);
    EXPECT_EQ(psTop->mOffset, 0x1234);
}

// A pop naming the wrong block kind is refused and leaves the entry in place (mTos stays 0), so
// the matching pop still succeeds afterwards.
TEST_F(TokFrame, PoppingAnotherBlockIsAMismatchAndKeepsIt)
{
    ASSERT_EQ(TokNestPush(mpContext, TOK_BLOCK_DO, 0, 7), QVRC_SUCCESS);
    EXPECT_EQ(TokNestPop(mpContext, TOK_BLOCK_WHILE, nullptr), QVRC_TOK_BLOCK_END_MISMATCH);
    EXPECT_EQ(mpContext->mpNest->mTos, 0);
    EXPECT_EQ(TokNestPop(mpContext, TOK_BLOCK_DO, nullptr), QVRC_SUCCESS);
}

// BREAK and CONTINUE need the innermost loop-like block. TokNestInnermostNonIf skips IF entries
// without popping them, and it returns null on an empty stack.
TEST_F(TokFrame, LoopStatementsLookThroughIfBlocks)
{
    EXPECT_EQ(TokNestInnermostNonIf(mpContext), nullptr);
    ASSERT_EQ(TokNestPush(mpContext, TOK_BLOCK_FOR, 0, 20), QVRC_SUCCESS);
    ASSERT_EQ(TokNestPush(mpContext, TOK_BLOCK_IF, 0, 30), QVRC_SUCCESS);
    ASSERT_EQ(TokNestPush(mpContext, TOK_BLOCK_IF, 0, 31), QVRC_SUCCESS);
    STokNESTENTRY *psLoop = TokNestInnermostNonIf(mpContext);
    ASSERT_NE(psLoop, nullptr);
    EXPECT_EQ(TokNestBlock(psLoop), TOK_BLOCK_FOR);
    EXPECT_EQ(psLoop->mOffset, 20);
    EXPECT_EQ(TokNestBlock(TokNestTop(mpContext)), TOK_BLOCK_IF);
}

// ---------------------------------------------------------------------------
// Name cache
// ---------------------------------------------------------------------------

TEST_F(TokFrame, NameCacheFindsNamesByHash)
{
    SRbfRING sAlpha = ring("Alpha");
    // A one-character name checks the shortest text the cache stores.
    SRbfRING sBeta = ring("B");
    ASSERT_EQ(TokNameCacheAdd(mpContext, &sAlpha, 0x1111), QVRC_SUCCESS);
    ASSERT_EQ(TokNameCacheAdd(mpContext, &sBeta, 0x2222), QVRC_SUCCESS);
    // Look-up is by hash alone, and the entry keeps both the text and its length.
    const STokNAME *psName = TokNameCacheFind(mpContext, 0x1111);
    ASSERT_NE(psName, nullptr);
    EXPECT_EQ(std::string(TokNameText(psName)), "Alpha");
    EXPECT_EQ(psName->mNameLen, 5);
    EXPECT_EQ(std::string(TokNameText(TokNameCacheFind(mpContext, 0x2222))), "B");
    // A hash that was never added gives null, not a near match.
    EXPECT_EQ(TokNameCacheFind(mpContext, 0x3333), nullptr);
    // Clearing frees the whole list and leaves the cache head null.
    TokNameCacheClear(mpContext);
    EXPECT_EQ(mpContext->mpNameCache, nullptr);
    // Closing frees what is still cached.
    ASSERT_EQ(TokNameCacheAdd(mpContext, &sAlpha, 0x1111), QVRC_SUCCESS);
}

// ---------------------------------------------------------------------------
// Declared names seen by the statement loop
// ---------------------------------------------------------------------------

TEST_F(TokFrame, StatementsFindVariablesAndRoutinesInTheFile)
{
    // The records are written directly, so the lines below exercise only the look-up, not the
    // declaration parser.
    declare(&mpContext->msGlobalVars, "Count", 0, QVLTYPE_SINT32);
    routine("Show", false);
    routine("Twice", true);
    // Each line fails just past the name, so its error code shows how the name was classified. A
    // bare variable wants '=', a SUB wants '(', and a FUNCTION is refused as a statement. "count"
    // and "SHOW" show that look-up ignores case.
    const struct {
        const char *mpLine;
        QVRESULTCODE mnResult;
    } aCases[] = {
        {"count", QVRC_TOK_MISSING_EQUAL},              // an assignment
        {"SHOW", QVRC_TOK_MISSING_OPEN_BRACKET},        // a call
        {"Twice(1)", QVRC_TOK_TOKEN_IS_NOT_SUBROUTINE}, // a FUNCTION as a statement
        {"Other = 1", QVRC_TOK_UNKNOWN_KEYWORD},
        {"#SET $9, Count", QVRC_TOK_EXPRESSION_NOT_CONSTANT},
        {"#SET $9, Twice(2)", QVRC_TOK_EXPRESSION_NOT_CONSTANT},
        {"#SET $9, show", QVRC_TOK_TOKEN_IS_NOT_FUNCTION},
    };
    // EXPECT_EQ lets every case run even after one fails.
    for (const auto &sCase : aCases) {
        EXPECT_EQ(line(sCase.mpLine), sCase.mnResult) << sCase.mpLine;
    }
}

TEST_F(TokFrame, VariablesAreFoundInTheirSpaces)
{
    declare(&mpContext->msGlobalVars, "G", 0, QVLTYPE_SINT32);
    declare(&mpContext->msGlobalVars, "Both", 2, QVLTYPE_UINT32);
    // A non-zero offset in msCurrentRoutine is what marks the compiler as inside a routine, which
    // enables the local chain.
    mpContext->msCurrentRoutine.mOffset = routine("R", false);
    // The local reuses the global's name with another type and address, so the type found shows
    // which record won.
    declare(&mpContext->msLocalVars, "Both", 0, QVLTYPE_STRING);

    STksVARDEF sVar{};
    // Inside R, the lower-case "both" resolves to the local STRING, not the global UINT32.
    ASSERT_EQ(findVariable("both", &sVar), QVRC_SUCCESS);
    EXPECT_EQ(sVar.mMemSpace, QVLVARSPACE_LOCAL) << "inside a routine its locals come first";
    EXPECT_EQ(sVar.mVarType, QVLTYPE_STRING);
    // A name with no local falls through to the globals even inside a routine.
    ASSERT_EQ(findVariable("G", &sVar), QVRC_SUCCESS);
    EXPECT_EQ(sVar.mMemSpace, QVLVARSPACE_GLOBAL);

    mpContext->msCurrentRoutine.mOffset = 0; // outside again
    ASSERT_EQ(findVariable("Both", &sVar), QVRC_SUCCESS);
    EXPECT_EQ(sVar.mMemSpace, QVLVARSPACE_GLOBAL);
    EXPECT_EQ(sVar.mVarType, QVLTYPE_UINT32);
    // A name in neither chain yields the variable-unknown code.
    EXPECT_EQ(findVariable("None", &sVar), QVRC_TKS_VARIABLE_UNKNOWN);
}

#if QV_VARIANT_KORVO
// The terminal engine looks in the factory-default program's globals first.
TEST_F(TokFrame, FactoryGlobalsComeFirst)
{
    // Builds a separate compiled file holding one global, "Shared", at address 6. This follows the
    // order header, DIM, end, then patching the header with the chain's first record, and finally
    // closing.
    SRbfRING sFactoryName = ring("factory.qvc");
    STksFILE *pFactory = nullptr;
    ASSERT_EQ(TksPubCreate(1, &sFactoryName, 0x1000, &pFactory), QVRC_SUCCESS);
    STksCHAIN sGlobals;
    TksPubChainInit(&sGlobals);
    ASSERT_EQ(TksPubWriteHeader(pFactory, false), QVRC_SUCCESS);
    SRbfRING sVarName = ring("Shared");
    ASSERT_EQ(TksPubWriteDim(pFactory, &sGlobals, &sVarName, 6, QVLTYPE_SINT32, 1, nullptr),
              QVRC_SUCCESS);
    ASSERT_EQ(TksPubWriteEnd(pFactory), QVRC_SUCCESS);
    ASSERT_EQ(TksPubPatchHeader(pFactory, 8, 0, sGlobals.mFirst, TKS_NONE), QVRC_SUCCESS);
    ASSERT_EQ(TksPubClose(&pFactory, false), QVRC_SUCCESS);

    // The current context is closed before it is reopened with the factory file named.
    ASSERT_EQ(close(), QVRC_SUCCESS);
    SRbfRING sOut = ring("prog.qvc");
    // On opening, the factory file's globals chain head is read into mSuperVars.
    ASSERT_EQ(TokPubOpen(1, &sOut, &sFactoryName, 0xFF00, nullptr, &mpContext), QVRC_SUCCESS);
    EXPECT_EQ(mpContext->mSuperVars, sGlobals.mFirst);
    // A global of the same name is declared locally, at address 0 and of a different type. The
    // look-up still returns the factory's record (SUPER, address 6), proving factory globals are
    // searched first.
    declare(&mpContext->msGlobalVars, "Shared", 0, QVLTYPE_UINT32);
    STksVARDEF sVar{};
    ASSERT_EQ(findVariable("SHARED", &sVar), QVRC_SUCCESS);
    EXPECT_EQ(sVar.mMemSpace, QVLVARSPACE_SUPER);
    EXPECT_EQ(sVar.mAddress, 6);
}
#endif
