// The engine as a host sees it: the application context's rules, a download
// of a cross-compiled file with the cross-compiler's own AT+FWRH script, a
// peer that leaves in the middle of a file or a compilation, lines fed while
// a program runs, the host's turns while a program waits, the extra-command
// hook and the identity overrides, a slow output, and the cases of routine
// calls that must neither hang nor run a closed program.
#include <cstring>

#include "EngineTestSupport.h"
#include "Sys/SysAssert.h"

namespace {

namespace fs = std::filesystem;

// Collects the text of each assert report while captureReport is the installed handler; the
// AppContext test clears it before installing that handler.
std::vector<std::string> gaReports;

// Keeps each report so the test can check which missing callback the check named; the kind of the
// report is not looked at.
void captureReport(SysAssertKind, const char *pReport)
{
    gaReports.push_back(pReport);
}

// Members are built in declaration order and destroyed in reverse, so mFolder exists before mHost
// opens in SetUp and outlives it.
class EngineHostTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mHost.open(), QVRC_SUCCESS); }

    // Sends one line to the engine and answers what mHost.take() has collected from it.
    std::string command(const std::string &sLine)
    {
        mHost.send(sLine);
        return mHost.take();
    }

    // Compiles a source with the cross-compiler in folder "pc" and answers
    // the compiled file's bytes.
    std::string crossCompile(const std::string &sName, const std::string &sSource)
    {
        // The cross-compiler runs with the absolute "pc" folder as its third argument, and its
        // output is read back from pc/, so it never touches the engine's files of the same name.
        fs::create_directories("pc");
        TestWriteFile("pc/" + sName + ".sb", sSource);
        TestProcessResult sRun =
            TestRunProcess(QV_TARVIK_PATH, {sName + ".sb"}, fs::absolute("pc").string());
        // A failing compile fails the test and shows its output, but the function still goes on to
        // read whatever file is there.
        EXPECT_EQ(sRun.exitCode, 0) << sRun.out << sRun.err;
        return TestReadFile("pc/" + sName + ".qvc");
    }

    EngineFolder mFolder;
    EngineHost mHost;
};

// ---------------------------------------------------------------------------
// Application context
// ---------------------------------------------------------------------------

UI16 sinkWrite(UI32, const UI8 *, UI16 n)
{
    // Claims every byte written, so output through this context never has to wait.
    return n;
}
QVRESULTCODE sinkWait(UI32)
{
    return QVRC_SUCCESS;
}
void share(SAppContext *)
{
}
// Counts state-change callbacks; the test resets it before the checks that rely on it.
int gnStateCalls = 0;
void stateCalls(SAppContext *, UI16)
{
    ++gnStateCalls;
}

TEST(AppContext, OpenRefusesOtherIndexesAndMissingCallbacks)
{
    AppPubInit();
    // Any index other than 0 is refused with a null context.
    EXPECT_EQ(AppPubOpen(1, sinkWrite, sinkWait, share, stateCalls), nullptr);
    gaReports.clear();
    // The old handler is kept so it can be restored once the two missing-callback opens have
    // reported.
    SysAssertHandler pOld = SysPubSetAssertHandler(captureReport);
    EXPECT_EQ(AppPubOpen(0, sinkWrite, sinkWait, nullptr, stateCalls), nullptr);
    EXPECT_EQ(AppPubOpen(0, nullptr, sinkWait, share, stateCalls), nullptr);
    SysPubSetAssertHandler(pOld);
    // One report per refused open, in call order: first the missing share callback, then the
    // missing output writer.
    ASSERT_EQ(gaReports.size(), 2u);
    EXPECT_NE(gaReports[0].find("funcOnRunShare"), std::string::npos) << gaReports[0];
    EXPECT_NE(gaReports[1].find("funcStdOutSendData"), std::string::npos) << gaReports[1];

    SAppContext *p = AppPubOpen(0, sinkWrite, sinkWait, share, stateCalls);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(AppPubGetState(p), APP_STATE_PRE_INIT);
    gnStateCalls = 0;
    // Setting the state the context already has calls no callback; only a change does, once.
    AppPubSetState(p, APP_STATE_PRE_INIT);
    EXPECT_EQ(gnStateCalls, 0);
    AppPubSetState(p, APP_STATE_IMMEDIATE);
    EXPECT_EQ(gnStateCalls, 1);
    // With no program running, index 0 is not running and a posted event is refused.
    EXPECT_FALSE(AppPubIsRunning(0));
    EXPECT_FALSE(AppPubPostEvent(0, 1));
    QVRESULTCODE nResult = 0;
    EXPECT_EQ(AppPubBeginMessage(0, 0, &nResult), nullptr);
    EXPECT_EQ(nResult, QVRC_APPCONTEXT_CORRUPT);
    EXPECT_EQ(AppPubBeginMessage(1, 0, &nResult), nullptr);
    EXPECT_EQ(nResult, QVRC_APP_INVALID_APPID);
    EXPECT_EQ(AppPubExitCode(1), QVRC_APP_INVALID_APPID);
    EXPECT_EQ(AppPubClose(0), QVRC_SUCCESS);
    // Closing an index other than 0 answers that index itself, here 3.
    EXPECT_EQ(AppPubClose(3), 3);
}

TEST(AppContext, StateNames)
{
    EXPECT_STREQ(AppPubStateName(APP_STATE_IMMEDIATE), "IMMEDIATE");
    EXPECT_STREQ(AppPubStateName(APP_STATE_BREAKPOINT), "BREAKPOINT");
    EXPECT_STREQ(AppPubStateName(APP_STATE_LIMBO), "LIMBO");
    // A value that is not a known state still gets a name, the placeholder text.
    EXPECT_STREQ(AppPubStateName(0x0300), "?UPDATECODE_APPSTATE?");
}

TEST_F(EngineHostTest, OnlyOneEngineAtATime)
{
    EngineHost sSecond;
    QVRESULTCODE nResult = 0;
    EXPECT_EQ(AppPubEngineOpen(&sSecond.msHost, &nResult), nullptr);
    EXPECT_EQ(nResult, QVRC_APP_CONTEXT_BUSY);
    SAppHOST sIncomplete = sSecond.msHost;
    sIncomplete.mpfOnStateChange = nullptr;
    // The first engine is closed before the incomplete host is tried, so the busy refusal cannot
    // hide the null-callback refusal.
    mHost.close();
    EXPECT_EQ(AppPubEngineOpen(&sIncomplete, &nResult), nullptr);
    EXPECT_EQ(nResult, QVRC_NULL_POINTER);
}

// ---------------------------------------------------------------------------
// Files over the wire
// ---------------------------------------------------------------------------

TEST_F(EngineHostTest, CrossCompilerDownloadScriptWritesAByteIdenticalFile)
{
    std::string sProgram = crossCompile("prog", "DIM n\nn = 5\nSUB s(a, b$)\nENDSUB\n"
                                                "PRINT \"n=\"; n; \"\\n\"\n");
    ASSERT_GT(sProgram.size(), 40u);
    // Each pass lists the download script with a different /llbytes value; every pass must rebuild
    // the same bytes and leave the engine in IMMEDIATE.
    for (const char *pChunk : {"24", "2", "64"}) {
        TestProcessResult sList = TestRunProcess(
            QV_TARVIK_PATH, {"prog.qvc", "/loadlist", "/ll", "prog.qvc", "/llbytes", pChunk},
            fs::absolute("pc").string());
        ASSERT_EQ(sList.exitCode, 0) << sList.out;
        ASSERT_NE(sList.out.find("AT+FWRH"), std::string::npos) << sList.out;
        // The whole script is fed as raw text, as a peer would send it.
        mHost.feed(sList.out);
        std::string sOut = mHost.take();
        // "\n01\t" starts an error answer, so no line of the script may fail.
        EXPECT_EQ(sOut.find("\n01\t"), std::string::npos) << EngineEscape(sOut);
        EXPECT_EQ(TestReadFile("prog.qvc"), sProgram) << "chunks of " << pChunk;
        EXPECT_EQ(mHost.state(), APP_STATE_IMMEDIATE);
    }
}

TEST_F(EngineHostTest, PeerLeavingInTheMiddleOfAFileLeavesNothingOpen)
{
    EXPECT_EQ(command("AT+FOW \"half.bin\""), "\n00\r");
    EXPECT_EQ(command("AT+FWRH \"0102\""), "\n00\r");
    mHost.feed("AT+FWRH \"03"); // the rest of the line never comes
    // Disconnecting drops the open file, which is then gone from the folder, and the half line,
    // while the state stays IMMEDIATE.
    AppPubEngineDisconnect(mHost.app());
    EXPECT_EQ(mHost.take(), "");
    EXPECT_EQ(mHost.state(), APP_STATE_IMMEDIATE);
    EXPECT_FALSE(fs::exists("half.bin"));
    // The next peer starts clean: the partial line is gone.
    EXPECT_EQ(command("AT+FOW \"half.bin\""), "\n00\r");
    EXPECT_EQ(command("AT+FWRH \"0A\""), "\n00\r");
    EXPECT_EQ(command("AT+FCL"), "\n00\r");
    EXPECT_EQ(TestReadFile("half.bin"), "\n");

    // A compile left open by the peer is dropped the same way: no output file, and ending it
    // afterwards reports NOT_COMPILING.
    EXPECT_EQ(command("AT+CMP \"halfprog\""), "\n00\r");
    EXPECT_EQ(command("DIM x"), "\n00\r");
    AppPubEngineDisconnect(mHost.app());
    EXPECT_EQ(mHost.state(), APP_STATE_IMMEDIATE);
    EXPECT_FALSE(fs::exists("halfprog"));
    EXPECT_EQ(command("AT+CMP END"), "\n01\tE015\tNOT_COMPILING\r");
}

// ---------------------------------------------------------------------------
// Running programs
// ---------------------------------------------------------------------------

void feedWhileRunning(EngineHost *h)
{
    // Acts on the first turn only; "AT I 4" and "2\r" arrive in two feeds and must join into "AT I
    // 42", while a direct command is refused as busy.
    if (h->mRunShares == 1) {
        EXPECT_TRUE(AppPubEngineBusy(h->app()));
        h->feed("AT I 0\rAT I 4");
        h->feed("2\r");
        EXPECT_EQ(AppPubEngineCommand(h->app(), reinterpret_cast<const UI8 *>("AT"), 2),
                  QVRC_APP_CONTEXT_BUSY);
        AppPubEnginePostEvent(h->app(), 1);
    }
}

TEST_F(EngineHostTest, LinesFedWhileAProgramRunsAreAnsweredAfterIt)
{
    EngineCompile(mHost, "wait",
                  {"FUNCTION onctrlc()", "PRINT \"ctrl-c\\n\"", "ENDFUNC 0",
                   "ONEVENT EVCTRLC CALL onctrlc", "WAITEVENT", "PRINT \"done\\n\""});
    // The expected text shows the program's output and result first, then the answers to "AT I 0"
    // and "AT I 42" in the order they were fed.
    mHost.mpfOnShare = feedWhileRunning;
    // The program waits until the host posts EVCTRLC from its turn.
    EXPECT_EQ(command("AT+RUN \"wait\""), "ctrl-c\ndone\n\n00\r"
                                          "\n10\t0\tKorvo\r\n00\r"
                                          "\n10\t42\t0101 IMMEDIATE\r\n00\r");
    EXPECT_GE(mHost.mRunShares, 1u);
}

void postWhenWaiting(EngineHost *h)
{
    // Posts the event on the fifth turn; the test expects exactly five turns, so each turn here
    // comes from the waiting program.
    if (h->mRunShares == 5) {
        EXPECT_TRUE(AppPubIsRunning(0));
        EXPECT_TRUE(AppPubPostEvent(0, 1));
    }
}

TEST_F(EngineHostTest, AWaitingProgramGivesTheHostATurnEverySlice)
{
    EngineCompile(mHost, "w2",
                  {"DIM n", "FUNCTION onctrlc()", "n = n + 1", "ENDFUNC 0",
                   "ONEVENT EVCTRLC CALL onctrlc", "WAITEVENT", "PRINT n; \"\\n\""});
    mHost.mpfOnShare = postWhenWaiting;
    EXPECT_EQ(command("AT+RUN \"w2\""), "1\n\n00\r");
    EXPECT_EQ(mHost.mRunShares, 5u);
    // Once the program has ended, posting an event is refused again.
    EXPECT_FALSE(AppPubPostEvent(0, 1));
}

TEST_F(EngineHostTest, AComputingProgramDoesNotGiveTheHostATurnEverySlice)
{
    EngineCompile(mHost, "sum",
                  {"DIM i, t", "FOR i = 1 TO 20000", "t = t + i", "NEXT", "PRINT t; \"\\n\""});
    // 1 + 2 + ... + 20000 = 20000 × 20001 / 2 = 200010000.
    EXPECT_EQ(command("AT+RUN \"sum\""), "200010000\n\n00\r");
    // Each iteration takes at least one slice; a turn needs APP_RUN_SHARE_SLICES.
    EXPECT_LT(mHost.mRunShares, 20000u / APP_RUN_SHARE_SLICES + 1);
}

void noteWaiting(EngineHost *h)
{
    // Counts only the turns on which the engine reports that the run is waiting.
    if (AppPubEngineRunWaits(h->app())) {
        ++h->mWaitingShares;
    }
}

// Recursion returns to the same two instructions over and over; that is
// computing, not waiting, so the host is never told it may sleep.
TEST_F(EngineHostTest, RecursionIsNotTakenForWaiting)
{
    EngineCompile(mHost, "down",
                  {"FUNCTION down(n)", "IF n == 0 THEN", "EXITFUNC 1", "ENDIF",
                   "ENDFUNC down(n - 1)", "DIM i, t", "FOR i = 1 TO 3000", "t = t + down(8)",
                   "NEXT", "PRINT t; \"\\n\""});
    mHost.mpfOnShare = noteWaiting;
    EXPECT_EQ(command("AT+RUN \"down\""), "3000\n\n00\r");
    // down(8) recurses to n == 0 and returns 1, so 3000 calls give t = 3000, with no turn counted
    // as waiting.
    EXPECT_EQ(mHost.mWaitingShares, 0u);
}

TEST_F(EngineHostTest, SlowOutputIsWaitedFor)
{
    // With mOutputLimit at 1, each answer must still come out whole and in order.
    mHost.mOutputLimit = 1;
    EXPECT_EQ(command("AT I 0"), "\n10\t0\tKorvo\r\n00\r");
    EXPECT_EQ(command("AT+XYZ"), "\n01\tE007\tUNKNOWN_COMMAND\r");
}

// ---------------------------------------------------------------------------
// Extra commands and identity
// ---------------------------------------------------------------------------

bool extraCommand(void *pContext, const UI8 *pLine, UI16 nLen, QVRESULTCODE *pResult)
{
    // Treats pContext as the EngineHost, to write an info line through its app.
    auto *h = static_cast<EngineHost *>(pContext);
    std::string sLine(reinterpret_cast<const char *>(pLine), nLen);
    // rfind at position 0 is a prefix test, so any line starting with AT+SKEYO is taken and
    // answered with an info line of type 5 holding "key".
    if (sLine.rfind("AT+SKEYO", 0) == 0) {
        AppPubEngineInfoLine(h->app(), 5, "key", 3);
        *pResult = QVRC_SUCCESS;
        return true;
    }
    // Only this exact line is refused; returning false hands every other line back to the engine,
    // which answers UNKNOWN_COMMAND.
    if (sLine == "AT+CLR$ 0") {
        *pResult = QVRC_E_DISABLED_COMMAND;
        return true;
    }
    return false;
}

TEST(EngineHostExtra, UnknownCommandsGoToTheHostAndIdentityIsOverridden)
{
    EngineFolder sFolder;
    EngineHost sHost;
    sHost.msHost.mpfExtraCommand = extraCommand;
    // The module type replaces "Korvo" in the "AT I 0" answer, and the two hash words appear as
    // four hex digits each in the "AT I 13" answer.
    sHost.msHost.mpModuleType = "KX31";
    sHost.msHost.mfLanguageHash = true;
    sHost.msHost.maLanguageHash[0] = 0x1A2B;
    sHost.msHost.maLanguageHash[1] = 0x3C4D;
    ASSERT_EQ(sHost.open(), QVRC_SUCCESS);
    struct {
        const char *mpLine;
        const char *mpAnswer;
    } aCases[] = {
        {"AT+SKEYO \"k\"", "\n05\tkey\r\n00\r"},
        {"AT+CLR$ 0", "\n01\tE040\tDISABLED_COMMAND\r"},
        {"AT+NOPE", "\n01\tE007\tUNKNOWN_COMMAND\r"},
        {"AT I 0", "\n10\t0\tKX31\r\n00\r"},
        {"AT I 13", "\n10\t13\t1A2B 3C4D \r\n00\r"},
        {"AT I 12", "\n10\t12\tE007\tUNKNOWN_COMMAND\r\n00\r"},
    };
    for (const auto &sCase : aCases) {
        sHost.send(sCase.mpLine);
        EXPECT_EQ(EngineEscape(sHost.take()), EngineEscape(sCase.mpAnswer)) << sCase.mpLine;
    }
}

// ---------------------------------------------------------------------------
// Routine calls that must end and must not run a closed program
// ---------------------------------------------------------------------------

TEST_F(EngineHostTest, CallsIntoAProgramOfAnotherEngineAreRefused)
{
    // The file is stored under the bare name the engine runs; the engine refuses it as a version
    // mismatch, so afterwards there is no script to call into and x is not a known variable.
    std::string sProgram = crossCompile("other", "DIM x\nSUB s()\nx = 1\nENDSUB\nx = 2\n");
    TestWriteFile("other", sProgram);
    EXPECT_EQ(command("AT+RUN \"other\""), "\n01\t070C\tRUN_VERSION_MISMATCH\r");
    EXPECT_EQ(command("! s()"), "\n01\tE036\tNO_SCRIPT_CONTEXT\r");
    EXPECT_EQ(command("? x"), "\n01\tE023\tVAR_EXPECTED\r");
    EXPECT_EQ(mHost.state(), APP_STATE_IMMEDIATE);
}

TEST_F(EngineHostTest, ABuiltinThatWouldWaitOutsideARunEnds)
{
    // An empty program runs first; a very long SLEEP outside a run may either succeed or be
    // refused as the wrong mode, but it must return, as the following AT proves.
    EngineCompile(mHost, "p", {});
    EXPECT_EQ(command("AT+RUN \"p\""), "\n00\r");
    std::string sOut = command("! SLEEP(100000)");
    EXPECT_TRUE(sOut == "\n00\r" || sOut == "\n01\tE00E\tINCORRECT_MODE\r") << EngineEscape(sOut);
    EXPECT_EQ(command("AT"), "\n00\r");
    EXPECT_EQ(mHost.state(), APP_STATE_IMMEDIATE);
}

TEST_F(EngineHostTest, ArgumentsOutsideTheLocalAreaAreRefused)
{
    // With these two settings one simple argument fits the local frame, two do not, and two BYVAL
    // strings overflow the complex frame.
    EXPECT_EQ(command("AT+CFG 40 2"), "\n00\r");
    EXPECT_EQ(command("AT+CFG 41 1"), "\n00\r");
    EngineCompile(mHost, "args",
                  {"DIM r", "SUB one(a)", "r = a", "ENDSUB", "SUB two(a, b)", "r = b", "ENDSUB",
                   "SUB strs(BYVAL a$, BYVAL b$)", "ENDSUB"});
    EXPECT_EQ(command("AT+RUN \"args\""), "\n00\r");
    EXPECT_EQ(command("! one(5)"), "\n00\r");
    EXPECT_EQ(command("? r"), "\n08\t5\r\n00\r");
    EXPECT_EQ(command("! two(1, 2)"), "\n01\t0715\tRUN_SIMPLE_LOCALFRAME_OVERFLOW\r");
    EXPECT_EQ(command("! strs(\"a\", \"b\")"), "\n01\t0716\tRUN_COMPLEX_LOCALFRAME_OVERFLOW\r");
    // The refused calls leave r at the 5 set by the call that fit.
    EXPECT_EQ(command("? r"), "\n08\t5\r\n00\r");
}

} // namespace
