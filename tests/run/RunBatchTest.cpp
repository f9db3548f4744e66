// Slices run in batches: a batch of any size shows the host exactly what the
// same slices run one call at a time show (where the run waits, stops at a
// breakpoint or a STOP, and ends, with the output so far), and an event the
// host posts between batches of a long computation is taken by the next
// WAITEVENT.
#include "RunTestSupport.h"

namespace {

// What the host sees when the runtime hands a run back: its result, the
// program counter, and the output so far.
struct SRunSTOP {
    QVRESULTCODE mResult;
    UI16 mPC;
    std::string msOut;
    bool operator==(const SRunSTOP &) const = default;
};

std::ostream &operator<<(std::ostream &os, const SRunSTOP &s)
{
    return os << std::hex << s.mResult << "@" << s.mPC << " [" << s.msOut << "]";
}

struct SBatchCase {
    const char *mpName;
    const char *mpSource; // lines separated by '\n'
    bool mfBreakpoints;
};

// clang-format off
const SBatchCase gaCases[] = {
    {"computation and recursion",
     "DIM I, S\n"
     "FUNCTION Fib(X)\n"
     "  IF X < 2 THEN\n"
     "    EXITFUNC X\n"
     "  ENDIF\n"
     "ENDFUNC Fib(X - 1) + Fib(X - 2)\n"
     "FOR I = 1 TO 3000\n"
     "  S = S + I % 7\n"
     "NEXT\n"
     "PRINT INTEGER S; \" \"; INTEGER Fib(12); \"\\n\"\n",
     false},
    {"waits for events",
     "DIM N, I\n"
     "FUNCTION OnC()\n"
     "  N = N + 1\n"
     "  PRINT \"event \"; INTEGER N; \"\\n\"\n"
     "ENDFUNC 0\n"
     "ONEVENT EVCTRLC CALL OnC\n"
     "DO\n"
     "  FOR I = 1 TO 50\n"
     "  NEXT\n"
     "  WAITEVENT\n"
     "DOWHILE N < 4\n",
     false},
    {"STOP and a handled error",
     "DIM Z, I\n"
     "SUB Fix()\n"
     "  PRINT \"handled\\n\"\n"
     "ENDSUB\n"
     "ONERROR NEXT Fix\n"
     "FOR I = 1 TO 20\n"
     "NEXT\n"
     "STOP\n"
     "PRINT INTEGER 5 / Z; \"\\n\"\n"
     "PRINT \"after\\n\"\n",
     false},
    {"an error nothing takes",
     "DIM Z, I\n"
     "FOR I = 1 TO 20\n"
     "NEXT\n"
     "PRINT \"before\\n\"\n"
     "PRINT INTEGER 5 / Z; \"\\n\"\n",
     false},
    {"breakpoints",
     "DIM I, S\n"
     "FOR I = 1 TO 5\n"
     "  S = S + I\n"
     "  BP 7\n"
     "NEXT\n"
     "BP 8\n"
     "PRINT INTEGER S; \"\\n\"\n",
     true},
};
// clang-format on

class RunBatchTest : public RunTest {
protected:
    // Runs PROG.QVC to its end in batches of nSlices: resumes after a
    // breakpoint or a STOP, and posts EVCTRLC (event 1) at every wait. Every
    // batch that ended other than by its count is recorded.
    std::vector<SRunSTOP> trace(UI32 nSlices, bool fBreakpoints)
    {
        std::vector<SRunSTOP> aStops;
        SRbfRING sName = RunAsm::ring("PROG.QVC");
        EXPECT_EQ(RunPubLoad(1, &sName, mpRun), QVRC_SUCCESS);
        EXPECT_EQ(RunPubReset(mpRun, fBreakpoints), QVRC_SUCCESS);
        mHost.msOut.clear();
        for (int nCalls = 0; nCalls < 1000000; ++nCalls) {
            bool fWaited = false;
            QVRESULTCODE nResult = RunPubRunSlices(mpRun, nSlices, &fWaited);
            if (nResult == QVRC_SUCCESS && !fWaited) {
                continue;
            }
            aStops.push_back({nResult, RunPubProgramCounter(mpRun), mHost.msOut});
            if (nResult == QVRC_SUCCESS) {
                RunPubPostEvent(mpRun, 1);
            } else if (nResult == QVRC_RUN_BREAKPOINT || nResult == QVRC_RUN_STOP) {
                RunPubSkipInstruction(mpRun);
                RunPubResume(mpRun);
            } else {
                break;
            }
        }
        return aStops;
    }
};

} // namespace

TEST_F(RunBatchTest, ABatchShowsWhatItsSlicesOneByOneShow)
{
    for (const SBatchCase &c : gaCases) {
        SCOPED_TRACE(c.mpName);
        ASSERT_EQ(compile(c.mpSource), QVRC_SUCCESS);
        const std::vector<SRunSTOP> aOneByOne = trace(1, c.mfBreakpoints);
        ASSERT_FALSE(aOneByOne.empty());
        EXPECT_NE(aOneByOne.back().mResult, QVRC_SUCCESS); // the run ended
        for (UI32 nSlices : {2u, 3u, 64u, 1024u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(nSlices);
            EXPECT_EQ(trace(nSlices, c.mfBreakpoints), aOneByOne);
        }
    }
}

TEST_F(RunBatchTest, TheRunsOfTheCasesEndAsTheyShould)
{
    const struct {
        QVRESULTCODE mEnd;
        size_t mWaits;      // stops with result 0
        size_t mBreaks;     // breakpoints and STOPs
        const char *mpLast; // the output at the end
    } aExpected[] = {
        {QVRC_RUN_END, 0, 0, "8998 144\n"},
        {QVRC_RUN_END, 4, 0, "event 1\nevent 2\nevent 3\nevent 4\n"},
        {QVRC_RUN_END, 0, 1, "handled\nafter\n"},
        {QVRC_RUN_DIVIDE_BY_0, 0, 0, "before\n"},
        {QVRC_RUN_END, 0, 6, "15\n"},
    };
    static_assert(std::size(aExpected) == std::size(gaCases));
    for (size_t i = 0; i < std::size(gaCases); ++i) {
        SCOPED_TRACE(gaCases[i].mpName);
        ASSERT_EQ(compile(gaCases[i].mpSource), QVRC_SUCCESS);
        const std::vector<SRunSTOP> aStops = trace(1024, gaCases[i].mfBreakpoints);
        ASSERT_FALSE(aStops.empty());
        EXPECT_EQ(aStops.back().mResult, aExpected[i].mEnd);
        EXPECT_EQ(aStops.back().msOut, aExpected[i].mpLast);
        size_t nWaits = 0;
        size_t nBreaks = 0;
        for (const SRunSTOP &s : aStops) {
            nWaits += s.mResult == QVRC_SUCCESS;
            nBreaks += s.mResult == QVRC_RUN_BREAKPOINT || s.mResult == QVRC_RUN_STOP;
        }
        EXPECT_EQ(nWaits, aExpected[i].mWaits);
        EXPECT_EQ(nBreaks, aExpected[i].mBreaks);
    }
}

// The host posts the event after the first batch of a long loop; the run
// takes it at the WAITEVENT after the loop without waiting there.
TEST_F(RunBatchTest, AnEventPostedDuringALongComputationIsTakenAtTheNextWait)
{
    ASSERT_EQ(compile("DIM I, N\n"
                      "FUNCTION OnC()\n"
                      "  N = N + 1\n"
                      "ENDFUNC 0\n"
                      "ONEVENT EVCTRLC CALL OnC\n"
                      "FOR I = 1 TO 100000\n"
                      "NEXT\n"
                      "WAITEVENT\n"
                      "PRINT \"taken \"; INTEGER N; \" after \"; INTEGER I; \"\\n\"\n"),
              QVRC_SUCCESS);
    SRbfRING sName = RunAsm::ring("PROG.QVC");
    ASSERT_EQ(RunPubLoad(1, &sName, mpRun), QVRC_SUCCESS);
    ASSERT_EQ(RunPubReset(mpRun, false), QVRC_SUCCESS);
    bool fWaited = false;
    ASSERT_EQ(RunPubRunSlices(mpRun, 64, &fWaited), QVRC_SUCCESS);
    ASSERT_FALSE(fWaited);
    RunPubPostEvent(mpRun, 1);
    QVRESULTCODE nResult = QVRC_SUCCESS;
    for (int nBatches = 0; nResult == QVRC_SUCCESS && nBatches < 100000; ++nBatches) {
        nResult = RunPubRunSlices(mpRun, 1024, &fWaited);
        EXPECT_FALSE(fWaited);
    }
    EXPECT_EQ(nResult, QVRC_RUN_END);
    EXPECT_EQ(mHost.msOut, "taken 1 after 100001\n");
}
