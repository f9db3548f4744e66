// The compiler's interface: opening (header, script name, limits, factory
// file), the empty program of this variant byte for byte, the statement loop's
// answers, the end checks and closing with and without invalidation.
#include <string>
#include <vector>

#include "Fsa/FsaPublic.h"
#include "Msc/MscPublic.h"
#include "Qvl/QvlPublic.h"
#include "TokTestSupport.h"

namespace {

#if QV_VARIANT_KORVO
const char *const kEmptyImage = "core/data/empty-korvo.qvc.words";
#else
const char *const kEmptyImage = "tarvik/data/empty.qvc.words";
#endif

} // namespace

// Adds nothing to TokFolderTest; the tests use its open, line, close and words helpers and its
// mpContext, which open fills and close clears.
class TokCompile : public TokFolderTest {};

// ---------------------------------------------------------------------------
// Opening and the empty program
// ---------------------------------------------------------------------------

TEST_F(TokCompile, EmptyProgramIsTheImageOfThisVariant)
{
    // Opening and closing with no lines in between, so the whole output is what opening and
    // closing write by themselves.
    open("empty.qvc");
    EXPECT_EQ(close(), QVRC_SUCCESS);
    // Close takes the context by address and clears the fixture's pointer, so a later close in
    // teardown has nothing left to release.
    EXPECT_EQ(mpContext, nullptr);
    EXPECT_EQ(TokTestDumpText(words()), TokTestDumpText(TokTestReadDump(kEmptyImage)));
}

TEST_F(TokCompile, EmptyProgramHeaderWords)
{
    open("empty.qvc");
    ASSERT_EQ(close(), QVRC_SUCCESS);
    std::vector<unsigned> aWords = words();
    // The empty program of either variant is exactly 20 words long.
    ASSERT_EQ(aWords.size(), 20u);
    EXPECT_EQ(aWords[0], 0x90FEu);
    EXPECT_EQ(aWords[1], unsigned(TKS_LANGUAGE_VERSION));
    // Word 2 holds the file's total length in words and is patched at close;
    // FullOutputFailsAndIsInvalidated shows it stays 0xFFFF when closing never gets that far.
    EXPECT_EQ(aWords[2], aWords.size());
    EXPECT_EQ(aWords[3], 0u);
    EXPECT_EQ(aWords[4], 0u);
    EXPECT_EQ(aWords[5], 0xFFFFu);
    EXPECT_EQ(aWords[6], 0xFFFFu);
    // Words 7 and 8 are the first two words of the language hash from MscPubLanguageHashWord.
    EXPECT_EQ(aWords[7], MscPubLanguageHashWord(0));
    EXPECT_EQ(aWords[8], MscPubLanguageHashWord(1));
    EXPECT_EQ(aWords[9], 0x10FCu); // SCRIPTNAME
    // The image ends with these three words; 0x1001 is the STATEMENT word with index 0, as
    // AStatementStartsWithItsStatementWord reads it back.
    const std::vector<unsigned> aEnd = {0x1001, 0x10FD, 0x10F5};
    EXPECT_EQ(std::vector<unsigned>(aWords.end() - 3, aWords.end()), aEnd);
}

TEST_F(TokCompile, ContextStartsWithTheDefaults)
{
    static const STknKEYWORD aReserved[] = {TknPubKeyword("AT"), {0, nullptr}};
    SRbfRING sName;
    RbfPubInitFromText(&sName, "p.qvc");
    ASSERT_EQ(TokPubOpen(1, &sName, nullptr, 0xFFFF, aReserved, &mpContext), QVRC_SUCCESS);
    EXPECT_EQ(mpContext->mnMagicNumber, QVG_CONTEXT_VALID);
    EXPECT_EQ(mpContext->mpReservedNames, aReserved);
    EXPECT_EQ(mpContext->mMaxPCodeSize, TOK_MAX_PCODE_SIZE); // 0xFFFF asked, 0xFFF0 given
    // An empty chain has TKS_NONE both as its head and as the link still to be patched.
    EXPECT_EQ(mpContext->msLabels.mFirst, TKS_NONE);
    EXPECT_EQ(mpContext->msLabels.mLastLink, TKS_NONE);
    EXPECT_EQ(mpContext->msGlobalVars.mFirst, TKS_NONE);
    EXPECT_EQ(mpContext->msLocalVars.mFirst, TKS_NONE);
    // Outside a routine new declarations go to the global chain; opening a SUB or FUNCTION
    // switches this pointer to msLocalVars.
    EXPECT_EQ(mpContext->mpCurrentVars, &mpContext->msGlobalVars);
    // An offset of 0 means no routine is open; EndChecksOpenRoutinesAndBlocks sets it to 12 to
    // pretend one is.
    EXPECT_EQ(mpContext->msCurrentRoutine.mOffset, 0);
    EXPECT_EQ(mpContext->msCurrentRoutine.meRetType, QVLTYPE_ILLEGAL);
    // Only TOK_FLAG_COMPLEX_BYREF is set at open, which is why string arguments are passed by
    // reference until "#SET $2, 0".
    EXPECT_EQ(mpContext->mFlags, TOK_FLAG_COMPLEX_BYREF);
    EXPECT_EQ(mpContext->mCmpIfMask, 0u);
    // The eight limit defaults, checked index by index so that a failure names the index.
    const UI16 aLimits[TOK_LIMIT_COUNT] = {32, 8, 1024, 1024, 32, 32, 256, 256};
    for (int i = 0; i < TOK_LIMIT_COUNT; ++i) {
        EXPECT_EQ(mpContext->maLimits[i], aLimits[i]) << i;
    }
    // The nesting stack exists from the start and is empty, with mTos at -1.
    ASSERT_NE(mpContext->mpNest, nullptr);
    EXPECT_EQ(mpContext->mpNest->mTos, -1);
    EXPECT_EQ(mpContext->mpNameCache, nullptr);
    EXPECT_EQ(mpContext->mpSuperFile, nullptr);
}

TEST_F(TokCompile, OutputLimitComesFromTheHostWithinTheAdapter)
{
    // Each case gives the size asked of TokPubOpen, the expected result and the limit then in
    // force: asks above 0xFFF0 are clamped (0xFFF1 gives 0xFFF0), 128 is the smallest accepted,
    // and 127 or 0 fail with QVRC_TOK_DISK_FULL.
    struct {
        UI16 mnAsked;
        QVRESULTCODE mnResult;
        UI16 mnLimit;
    } aCases[] = {
        {TOK_TARVIK_PCODE_SIZE, QVRC_SUCCESS, 0xFF00},
        {0xFFF0, QVRC_SUCCESS, 0xFFF0},
        {0xFFF1, QVRC_SUCCESS, 0xFFF0},
        {128, QVRC_SUCCESS, 128},
        {127, QVRC_TOK_DISK_FULL, 0},
        {0, QVRC_TOK_DISK_FULL, 0},
    };
    // The host's maximum file size, halved, must reach 0xFFF0, so that the clamping seen below
    // comes from open and not from the host.
    ASSERT_GE(FsaPubMaxFileSize() / 2, 0xFFF0u);
    for (const auto &sCase : aCases) {
        // A separate file per case, so a refused case can be checked for leaving no file behind.
        const std::string sFile = "limit" + std::to_string(sCase.mnAsked) + ".qvc";
        SRbfRING sName;
        RbfPubInitFromText(&sName, sFile.c_str());
        // The pointer starts as a non-null dummy, so the test proves that a failed open writes
        // nullptr into it rather than leaving it as it was.
        STokCONTEXT *psContext = reinterpret_cast<STokCONTEXT *>(1);
        EXPECT_EQ(TokPubOpen(1, &sName, nullptr, sCase.mnAsked, nullptr, &psContext),
                  sCase.mnResult)
            << sCase.mnAsked;
        if (sCase.mnResult == QVRC_SUCCESS) {
            ASSERT_NE(psContext, nullptr);
            EXPECT_EQ(psContext->mMaxPCodeSize, sCase.mnLimit);
            // The file layer's size limit agrees with the context's limit.
            EXPECT_EQ(TksPubGetMaxSize(psContext->mpFile), sCase.mnLimit);
            EXPECT_EQ(TokPubClose(&psContext, false), QVRC_SUCCESS);
        } else {
            EXPECT_EQ(psContext, nullptr);
            EXPECT_FALSE(FsaPubFileExists(1, &sName)) << "nothing is created";
        }
    }
}

TEST_F(TokCompile, OpenFailuresLeaveNothingOpen)
{
    SRbfRING sName;
    RbfPubInitFromText(&sName, "no/such/folder/x.qvc");
    STokCONTEXT *psContext = reinterpret_cast<STokCONTEXT *>(1);
    // The output's folder does not exist, so open fails.
    EXPECT_TRUE(QvgIsFailure(TokPubOpen(1, &sName, nullptr, 0xFF00, nullptr, &psContext)));
    EXPECT_EQ(psContext, nullptr);

    SRbfRING sOut;
    RbfPubInitFromText(&sOut, "out.qvc");
    SRbfRING sFactory;
    RbfPubInitFromText(&sFactory, "missing.qvc");
    psContext = reinterpret_cast<STokCONTEXT *>(1);
    // The factory file is missing; the check after it shows open fails before the output file is
    // created.
    EXPECT_TRUE(QvgIsFailure(TokPubOpen(1, &sOut, &sFactory, 0xFF00, nullptr, &psContext)));
    EXPECT_EQ(psContext, nullptr);
    EXPECT_FALSE(FsaPubFileExists(1, &sOut)) << "the factory file is opened first";

    // A factory file that is no compiled program.
    TestWriteFile(mDir.file("text.qvc"), "not a program");
    RbfPubInitFromText(&sFactory, "text.qvc");
    EXPECT_EQ(TokPubOpen(1, &sOut, &sFactory, 0xFF00, nullptr, &psContext),
              QVRC_TKS_PCODEFILE_INVALID);
    EXPECT_EQ(psContext, nullptr);

    // A null place for the context is refused outright.
    EXPECT_EQ(TokPubOpen(1, &sOut, nullptr, 0xFF00, nullptr, nullptr), QVRC_NULL_POINTER);
}

TEST_F(TokCompile, FactoryProgramIsUsedOnlyByTheTerminalEngine)
{
    // The first compile writes an empty program that then serves as the factory file.
    open("factory.qvc");
    ASSERT_EQ(close(), QVRC_SUCCESS);
    SRbfRING sOut;
    RbfPubInitFromText(&sOut, "prog.qvc");
    SRbfRING sFactory;
    RbfPubInitFromText(&sFactory, "factory.qvc");
    ASSERT_EQ(TokPubOpen(1, &sOut, &sFactory, 0xFF00, nullptr, &mpContext), QVRC_SUCCESS);
#if QV_VARIANT_KORVO
    // Only the Korvo variant keeps the factory program open as mpSuperFile; Tarvik ignores it.
    EXPECT_NE(mpContext->mpSuperFile, nullptr);
    EXPECT_EQ(mpContext->mSuperVars, TKS_NONE); // the factory program declares no globals
    // Word 0 of the output differs when a factory program was used, as TokDeclFactory's check at
    // close also states.
    const unsigned nWord0 = 0x91FE;
#else
    EXPECT_EQ(mpContext->mpSuperFile, nullptr);
    const unsigned nWord0 = 0x90FE;
#endif
    ASSERT_EQ(close(), QVRC_SUCCESS);
    EXPECT_EQ(words("prog.qvc").at(0), nWord0);
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

TEST_F(TokCompile, EmptyCommentAndDirectiveLinesCompileToNothing)
{
    open("empty.qvc");
    for (const char *pLine :
         {"", "   ", "\t", "' a comment", "// another", "   ' indented comment \x01\x80\xff",
          "#SET $9, 1000", "#set $cmpif, 0", "#CMPIF 1", "#CMPIF 4 : PRINT 1", ":",
          " : : ", "#CMPIF 0 :", "#SET $1, 1 ' trailing comment"}) {
        EXPECT_EQ(line(pLine), QVRC_SUCCESS) << pLine;
    }
    ASSERT_EQ(close(), QVRC_SUCCESS);
    EXPECT_EQ(TokTestDumpText(words()), TokTestDumpText(TokTestReadDump(kEmptyImage)));
}

namespace {
// One refused line: its text, the expected result and the 0-based column TokPubErrorColumn
// reports.
struct SLineCase {
    const char *mpLine;
    QVRESULTCODE mnResult;
    UI16 mnColumn; // where the report's caret goes
};
} // namespace

// Lines the statement loop refuses, each reported at the
// token that caused it.
TEST_F(TokCompile, StatementLoopAnswers)
{
    // Column examples: "  dim" reports 5, the end of the line where the list is missing; ": : X"
    // reports 4, the X after two empty statements; an unterminated string reports the column of
    // its opening quote.
    const SLineCase aCases[] = {
        {"PRINT #1", QVRC_TOK_CHANNEL_NOT_ALLOWED, 6},
        {"  dim", QVRC_TOK_INCOMPLETE_VAR_LIST, 5},
        {"ENDIF", QVRC_TOK_IF_NESTING_UNDERFLOW, 0},
        {"THEN", QVRC_TOK_NOT_PRIMARY_KEYWORD, 0},
        {"StrLen(A$)", QVRC_TOK_BUILTIN_FNC_LHS_NOTALLOWED, 0},
        {"UARTCLOSE", QVRC_TOK_MISSING_OPEN_BRACKET, 9},
        {"Count = 1", QVRC_TOK_UNKNOWN_KEYWORD, 0},
        {"B = 1 : PRINT", QVRC_TOK_UNKNOWN_KEYWORD, 0},
        {": : X", QVRC_TOK_UNKNOWN_KEYWORD, 4},
        {"= 1", QVRC_TOK_UNKNOWN_KEYWORD, 0},
        {"\x80\xfe", QVRC_TOK_UNKNOWN_KEYWORD, 0},
        {"#FOO", QVRC_TOK_UNKNOWN_TOKENISER_CMD, 1},
        {"#", QVRC_TOK_UNKNOWN_TOKENISER_CMD, 1},
        {"# SUPERDEF X 1", QVRC_TOK_UNKNOWN_TOKENISER_CMD, 2},
        {"PRINT \"abc", QVRC_TKN_UNTERMINATED_STRING, 6},
        {"X = 1 : Y$ = \"ab\"\"", QVRC_TKN_UNTERMINATED_STRING, 13},
        {"#SET \"", QVRC_TKN_UNTERMINATED_STRING, 5},
    };
    // All cases share one context; a refused line leaves it usable for the next.
    open();
    for (const SLineCase &sCase : aCases) {
        EXPECT_EQ(line(sCase.mpLine), sCase.mnResult) << sCase.mpLine;
        // The error column is the one of the last line compiled.
        EXPECT_EQ(TokPubErrorColumn(mpContext), sCase.mnColumn) << sCase.mpLine;
    }
}

TEST_F(TokCompile, AStatementStartsWithItsStatementWord)
{
    open();
    UI16 nBefore = TksPubGetSize(mpContext->mpFile);
    EXPECT_EQ(line("ENDIF"), QVRC_TOK_IF_NESTING_UNDERFLOW);
    // The output grows by what the refused line wrote before failing.
    std::vector<UI16> aWords(TksPubGetSize(mpContext->mpFile) - nBefore);
    ASSERT_EQ(aWords.size(), 1u) << "what a failing line wrote stays";
    ASSERT_EQ(TksPubReadWords(mpContext->mpFile, nBefore, aWords.data(), 1), QVRC_SUCCESS);
    EXPECT_EQ(aWords[0], 0x1001); // STATEMENT, index 0
    EXPECT_EQ(line("' nothing"), QVRC_SUCCESS);
    EXPECT_EQ(line("#SET $9, 2"), QVRC_SUCCESS) << "the context stays usable";
    // The comment and the #SET line after the failure added no word.
    EXPECT_EQ(TksPubGetSize(mpContext->mpFile), nBefore + 1);
}

TEST_F(TokCompile, LinesTooLongForTheExtractAreRefused)
{
    open();
    // The text's length must fit in 16 bits: 65536 spaces are refused before compiling, 65535 are
    // accepted.
    std::string sLong(0x10000, ' ');
    EXPECT_EQ(TokPubCompileText(mpContext, sLong.c_str()), QVRC_INVALID_PARAM);
    std::string sLongest(0xFFFF, ' ');
    EXPECT_EQ(TokPubCompileText(mpContext, sLongest.c_str()), QVRC_SUCCESS);
}

TEST_F(TokCompile, NullArgumentsAreRefused)
{
    EXPECT_EQ(TokPubCompileLine(nullptr, nullptr), QVRC_NULL_POINTER);
    EXPECT_EQ(TokPubCompileText(nullptr, "PRINT"), QVRC_NULL_POINTER);
    EXPECT_EQ(TokPubCheckEnd(nullptr), QVRC_NULL_POINTER);
    // With no context the error column is 0 rather than a failure code.
    EXPECT_EQ(TokPubErrorColumn(nullptr), 0);
    STokCONTEXT *psNone = nullptr;
    EXPECT_EQ(TokPubClose(&psNone, false), QVRC_NULL_POINTER);
    EXPECT_EQ(TokPubClose(nullptr, false), QVRC_NULL_POINTER);
    open();
    // With a valid context a null line is still refused.
    EXPECT_EQ(TokPubCompileLine(mpContext, nullptr), QVRC_NULL_POINTER);
    EXPECT_EQ(TokPubCompileText(mpContext, nullptr), QVRC_NULL_POINTER);
}

TEST_F(TokCompile, ABadMarkIsAProgrammingError)
{
    open();
    // A cleared mark makes the compiler end the process with exit code 1; EXPECT_EXIT runs the
    // line in a child process.
    mpContext->mnMagicNumber = 0;
    EXPECT_EXIT((void)line(""), ::testing::ExitedWithCode(1), "");
    // The mark is restored in this process, where the exit never happened, so the context can
    // still be closed.
    mpContext->mnMagicNumber = QVG_CONTEXT_VALID;
}

// ---------------------------------------------------------------------------
// The end and closing
// ---------------------------------------------------------------------------

TEST_F(TokCompile, EndChecksOpenRoutinesAndBlocks)
{
    open();
    EXPECT_EQ(TokPubCheckEnd(mpContext), QVRC_SUCCESS);
    // Pushing an IF block directly pretends an open IF without compiling one.
    ASSERT_EQ(TokNestPush(mpContext, TOK_BLOCK_IF, 0, 10), QVRC_SUCCESS);
    EXPECT_EQ(TokPubCheckEnd(mpContext), QVRC_TOK_OPEN_CODE_BLOCK);
    mpContext->msCurrentRoutine.mOffset = 12;
    // With both a routine and a block open, the open routine is the error reported.
    EXPECT_EQ(TokPubCheckEnd(mpContext), QVRC_TOK_CANNOT_END_IN_ROUTINE_BLOCK);
    // Closing says the same, and still completes the file.
    EXPECT_EQ(close(), QVRC_TOK_CANNOT_END_IN_ROUTINE_BLOCK);
    std::vector<unsigned> aWords = words();
    // The header is still written: word 0 is set and word 2 holds the real length.
    EXPECT_EQ(aWords.at(0), 0x90FEu);
    EXPECT_EQ(aWords.at(2), aWords.size());
}

TEST_F(TokCompile, CloseWithInvalidationClearsWordZero)
{
    open();
    // The refused line leaves its one STATEMENT word, so the file has 20 + 1 words.
    EXPECT_EQ(line("ENDIF"), QVRC_TOK_IF_NESTING_UNDERFLOW);
    // Closing with invalidation still succeeds and patches the size, but clears word 0.
    EXPECT_EQ(close(true), QVRC_SUCCESS);
    std::vector<unsigned> aWords = words();
    ASSERT_EQ(aWords.size(), 21u);
    EXPECT_EQ(aWords[0], 0u);
    EXPECT_EQ(aWords[2], 21u);
}

// A full output: the line that does not fit fails, and a file whose closing
// instructions do not fit is invalidated.
TEST_F(TokCompile, FullOutputFailsAndIsInvalidated)
{
    // The smallest output allowed; each refused ENDIF writes exactly one word, so nFree such lines
    // fill the file exactly.
    open("empty.qvc", TOK_MIN_PCODE_SIZE);
    UI16 nFree = UI16(TOK_MIN_PCODE_SIZE - TksPubGetSize(mpContext->mpFile));
    for (UI16 i = 0; i < nFree; ++i) {
        ASSERT_EQ(line("ENDIF"), QVRC_TOK_IF_NESTING_UNDERFLOW) << i;
    }
    // The next word no longer fits.
    EXPECT_EQ(line("ENDIF"), QVRC_TOK_PCODE_WRITE_OVERRUN);
    // A line that writes nothing still succeeds once the output is full.
    EXPECT_EQ(line("' still fine"), QVRC_SUCCESS);
    // The closing words do not fit either, so close fails and the file stays at exactly
    // TOK_MIN_PCODE_SIZE words with word 0 cleared.
    EXPECT_EQ(close(), QVRC_TOK_PCODE_WRITE_OVERRUN);
    std::vector<unsigned> aWords = words();
    ASSERT_EQ(aWords.size(), TOK_MIN_PCODE_SIZE);
    EXPECT_EQ(aWords[0], 0u);
    EXPECT_EQ(aWords[2], 0xFFFFu) << "the size was never patched";
}
