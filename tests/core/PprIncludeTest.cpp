// The preprocessor's include requests, answered by a host that keeps its own
// include stack over in-memory files, the way the compile hosts do.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Ppr/PprPublic.h"
#include "Qvg/QvgResultCodes.h"

namespace {

// Drives the preprocessor's include command through a host built for the test. hostInclude records
// each token as handed over. It then either returns a forced answer, or strips the quotes, looks
// the name up in mFiles and pushes a frame, answering QVRC_PPR_ABSORBED_COMMAND. compileRun always
// reads from the top frame, so an included file's lines are processed before the rest of its
// includer. One manager sees every file, so definitions carry across them. The fixture opens a
// manager with define, macro and include commands and registers hostInclude with msHost before
// each test.
struct SFrame {
    std::string msName;
    // Index of the next line to read; right after a read it equals the 1-based number of the line
    // just read.
    size_t mNextLine;
};

struct STestHost {
    std::map<std::string, std::vector<std::string>> mFiles;
    std::vector<SFrame> mStack; // the current file is the last one
    // An include is pushed only while at most this many frames are stacked.
    size_t mMaxStacked = 16;
    std::vector<std::string> mRequests; // tokens as handed over
    // When set, hostInclude records the token and returns mForcedAnswer without looking at any
    // file.
    bool mfForceAnswer = false;
    QVRESULTCODE mForcedAnswer = QVRC_SUCCESS;
};

// What a compile run saw: the lines left to compile and where it stopped.
struct SRunResult {
    std::vector<std::string> mCompiled;
    QVRESULTCODE mError = QVRC_SUCCESS;
    std::string msErrorFile;
    size_t mErrorLine = 0;
};

} // namespace

static std::string ringText(const SRbfRING *pRing)
{
    char baBuf[128];
    RbfPubCopyToText(pRing, baBuf, sizeof baBuf);
    return baBuf;
}

static QVRESULTCODE hostInclude(void *pHost, const SRbfRING *pFileToken)
{
    auto *pTestHost = static_cast<STestHost *>(pHost);
    // Recorded before any check, so refused requests are counted too.
    pTestHost->mRequests.push_back(ringText(pFileToken));
    if (pTestHost->mfForceAnswer) {
        return pTestHost->mForcedAnswer;
    }
    SRbfRING sName = *pFileToken;
    RbfPubStripQuotes(&sName);
    std::string sFile = ringText(&sName);
    // With mMaxStacked 16 the first sixteen requests find 1 to 16 frames and push; the next finds
    // 17 and is refused. A name missing from mFiles is refused with the same code.
    if (pTestHost->mStack.size() > pTestHost->mMaxStacked || !pTestHost->mFiles.count(sFile)) {
        return QVRC_PPR_INCLUDE_FILE_MISSING;
    }
    // Line index 0 makes the new file's first line the next one read, and the absorbed answer
    // tells the preprocessor the line is consumed.
    pTestHost->mStack.push_back({sFile, 0});
    return QVRC_PPR_ABSORBED_COMMAND;
}

// The line loop of a compile host: every line through the preprocessor, the
// include stack unwound at the end of each file, stop at the first error.
static SRunResult compileRun(STestHost *pHost, SPprMANAGER *pManager, const std::string &sMain)
{
    SRunResult sResult;
    // A run always starts from the main file alone, whatever an earlier run left on the stack.
    pHost->mStack = {{sMain, 0}};
    while (!pHost->mStack.empty()) {
        SFrame &sFrame = pHost->mStack.back();
        const std::vector<std::string> &aLines = pHost->mFiles[sFrame.msName];
        // A finished file is dropped, and the loop resumes its includer at the line after the
        // include.
        if (sFrame.mNextLine == aLines.size()) {
            pHost->mStack.pop_back();
            continue;
        }
        const std::string &sLine = aLines[sFrame.mNextLine++];
        std::string sFile = sFrame.msName; // the frame may move when an include is pushed
        // Taken after the increment, so it is the 1-based line number: the second line gives 2.
        size_t nLine = sFrame.mNextLine;
        const char *pOut = nullptr;
        QVRESULTCODE nResult = PprPubProcessLine(pManager, sLine.c_str(), &pOut);
        // Definitions and includes produce no output line.
        if (nResult == QVRC_PPR_ABSORBED_COMMAND) {
            continue;
        }
        if (QvgIsFailure(nResult)) {
            sResult.mError = nResult;
            sResult.msErrorFile = sFile;
            sResult.mErrorLine = nLine;
            return sResult;
        }
        sResult.mCompiled.push_back(pOut);
    }
    return sResult;
}

struct PprIncludeHost : ::testing::Test {
    STestHost msHost;
    SPprMANAGER *mpManager = nullptr;
    void SetUp() override
    {
        mpManager = PprPubOpen(PPR_CMD_DEFINE | PPR_CMD_MACRO | PPR_CMD_INCLUDE);
        ASSERT_NE(mpManager, nullptr);
        ASSERT_EQ(PprPubSetIncludeHandler(mpManager, hostInclude, &msHost), QVRC_SUCCESS);
    }
    void TearDown() override { PprPubClose(mpManager); }
};

TEST_F(PprIncludeHost, NestedFilesShareDefinitions)
{
    msHost.mFiles["main.sb"] = {"#DEFINE A 1", "#INCLUDE \"b.sb\"", "X = A + B"};
    msHost.mFiles["b.sb"] = {"#DEFINE B 2", "Y = B + A", "#include \"c.sb\""};
    msHost.mFiles["c.sb"] = {"Z = A*B"};
    SRunResult sRun = compileRun(&msHost, mpManager, "main.sb");
    EXPECT_EQ(sRun.mError, QVRC_SUCCESS);
    // b.sb's lines come before X's because the include is resolved at its own line. B, defined in
    // b.sb, still expands back in main.sb.
    EXPECT_EQ(sRun.mCompiled, (std::vector<std::string>{"Y = 2 + 1", "Z = 1*2", "X = 1 + 2"}));
    // Requests hold the token with its quotes.
    EXPECT_EQ(msHost.mRequests, (std::vector<std::string>{"\"b.sb\"", "\"c.sb\""}));
}

TEST_F(PprIncludeHost, MissingFileStopsTheRunAtItsLine)
{
    msHost.mFiles["main.sb"] = {"A = 1", "#INCLUDE \"nope.sb\"", "B = 2"};
    SRunResult sRun = compileRun(&msHost, mpManager, "main.sb");
    EXPECT_EQ(sRun.mError, QVRC_PPR_INCLUDE_FILE_MISSING);
    EXPECT_EQ(sRun.msErrorFile, "main.sb");
    // The include is the second line of main.sb, and B = 2 is never read.
    EXPECT_EQ(sRun.mErrorLine, 2u);
    EXPECT_EQ(sRun.mCompiled, (std::vector<std::string>{"A = 1"}));
}

TEST_F(PprIncludeHost, IncludeLoopEndsAtTheHostsDepthLimit)
{
    msHost.mFiles["loop.sb"] = {"#INCLUDE \"loop.sb\"", "never"};
    SRunResult sRun = compileRun(&msHost, mpManager, "loop.sb");
    EXPECT_EQ(sRun.mError, QVRC_PPR_INCLUDE_FILE_MISSING);
    EXPECT_EQ(sRun.msErrorFile, "loop.sb");
    // Sixteen pushes succeed and the seventeenth request is refused, giving one request more than
    // mMaxStacked.
    EXPECT_EQ(msHost.mRequests.size(), msHost.mMaxStacked + 1);
    EXPECT_TRUE(sRun.mCompiled.empty());
}

TEST_F(PprIncludeHost, TokenForms)
{
    struct {
        const char *mpLine;
        QVRESULTCODE mResult;
        const char *mpRequest; // null: the host is not asked
    } kCases[] = {
        {"#INCLUDE \"a b.sb\" trailing", QVRC_PPR_INCLUDE_FILE_MISSING, "\"a b.sb\""},
        {"#include plain.sb", QVRC_PPR_INCLUDE_FILE_MISSING, "plain"}, // the token only
        {"  #  Include \"x.sb\" ' note", QVRC_PPR_INCLUDE_FILE_MISSING, "\"x.sb\""},
        {"#INCLUDE", QVRC_PPR_MISSING_NAME, nullptr},
        {"#INCLUDE // only a comment", QVRC_PPR_MISSING_NAME, nullptr},
        {"#INCLUDE \"x.sb", QVRC_TKN_UNTERMINATED_STRING, nullptr},
    };
    for (const auto &sCase : kCases) {
        msHost.mRequests.clear();
        // Every case is refused, but the stack is reset anyway so each case starts from the same
        // single frame.
        msHost.mStack = {{"main.sb", 0}};
        const char *pOut = nullptr;
        EXPECT_EQ(PprPubProcessLine(mpManager, sCase.mpLine, &pOut), sCase.mResult) << sCase.mpLine;
        // For these results the manager hands back the caller's own line pointer.
        EXPECT_EQ(pOut, sCase.mpLine);
        std::vector<std::string> aExpected;
        if (sCase.mpRequest) {
            aExpected.push_back(sCase.mpRequest);
        }
        EXPECT_EQ(msHost.mRequests, aExpected) << sCase.mpLine;
    }
}

TEST_F(PprIncludeHost, HostAnswers)
{
    struct {
        QVRESULTCODE mAnswer;
        QVRESULTCODE mResult;
    } kCases[] = {
        {QVRC_PPR_ABSORBED_COMMAND, QVRC_PPR_ABSORBED_COMMAND},
        {QVRC_SUCCESS, QVRC_PPR_ABSORBED_COMMAND},
        {QVRC_PPR_INCLUDE_FILE_MISSING, QVRC_PPR_INCLUDE_FILE_MISSING},
        {QVRC_MALLOC_FAIL, QVRC_MALLOC_FAIL},
    };
    // Every include gets the forced code. A host answer of success becomes the absorbed result,
    // and failure codes pass through as they are.
    msHost.mfForceAnswer = true;
    for (const auto &sCase : kCases) {
        msHost.mForcedAnswer = sCase.mAnswer;
        const char *pOut = nullptr;
        EXPECT_EQ(PprPubProcessLine(mpManager, "#INCLUDE \"f\"", &pOut), sCase.mResult);
    }
    // With no handler the include reports a missing file without asking anyone, so the request
    // count stays at the four forced cases.
    ASSERT_EQ(PprPubSetIncludeHandler(mpManager, nullptr, nullptr), QVRC_SUCCESS);
    const char *pOut = nullptr;
    EXPECT_EQ(PprPubProcessLine(mpManager, "#INCLUDE \"f\"", &pOut), QVRC_PPR_INCLUDE_FILE_MISSING);
    EXPECT_EQ(msHost.mRequests.size(), 4u);
}

TEST(PprInclude, NotACommandWithoutTheMaskBit)
{
    STestHost sHost;
    // The mask has no include bit, so the line is not a command. With no definitions the same
    // pointer comes back and the host is never asked.
    SPprMANAGER *pManager = PprPubOpen(PPR_CMD_DEFINE);
    ASSERT_NE(pManager, nullptr);
    PprPubSetIncludeHandler(pManager, hostInclude, &sHost);
    const char *pLine = "#INCLUDE \"f\"";
    const char *pOut = nullptr;
    EXPECT_EQ(PprPubProcessLine(pManager, pLine, &pOut), QVRC_SUCCESS);
    EXPECT_EQ(pOut, pLine);
    EXPECT_TRUE(sHost.mRequests.empty());
    PprPubClose(pManager);
}
