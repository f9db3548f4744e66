// Built-in routines served by the host: the port ("UART" routines), the four
// timers, the clock and SLEEP, the key queue and the user-input line. The
// recording host shows what each routine asked of it.
#include <climits>

#include "RunBiTestSupport.h"

namespace {

constexpr QVRESULTCODE UART_NOT_OPEN = 0x06EC;
constexpr QVRESULTCODE INVALID_TIMER = 0x06E9;
constexpr QVRESULTCODE INVALID_INTERVAL = 0x06EA;

// ---------------------------------------------------------------------------
// Port
// ---------------------------------------------------------------------------

// With the port closed every routine but UARTOPEN, UARTCLOSE, UARTCLOSEEX and
// UARTINFO raises the error and asks nothing of the host.
TEST_F(RunBiTest, ClosedPortRaisesAndAsksNothing)
{
    mServices.msWaiting = "waiting";
    const std::pair<const char *, std::vector<BiArg>> aCalls[] = {
        {"UARTWRITE", {S(0)}},  {"UARTREAD", {S(0)}},   {"UARTREADMATCH", {S(0), I('\n')}},
        {"UARTGETCTS", {}},     {"UARTGETDSR", {}},     {"UARTGETDCD", {}},
        {"UARTGETRI", {}},      {"UARTSETRTS", {I(1)}}, {"UARTSETDTR", {I(1)}},
        {"UARTSETDCD", {I(1)}}, {"UARTSETRI", {I(1)}},  {"UARTBREAK", {I(1)}},
        {"UARTFLUSH", {I(3)}},
    };
    setStr(0, "data");
    for (const auto &c : aCalls) {
        EXPECT_EQ(call(c.first, c.second).mPending, UART_NOT_OPEN) << c.first;
    }
    EXPECT_EQ(mServices.msSent, "");
    EXPECT_EQ(mServices.msWaiting, "waiting");
    EXPECT_TRUE(mServices.maLineSets.empty());
    EXPECT_TRUE(mServices.maBreaks.empty());
    EXPECT_TRUE(mServices.maFlushes.empty());
    EXPECT_EQ(str(0), "data");

    BiOut sInfo = call("UARTINFO", {I(0)});
    EXPECT_EQ(sInfo.mInt, 0);
    EXPECT_EQ(sInfo.mPending, 0);
    EXPECT_EQ(call("UARTCLOSEEX", {I(0)}).mPending, 0);
    EXPECT_EQ(call("UARTCLOSE", {}).mPending, 0);
    EXPECT_EQ(mServices.mCloses, 2);
}

TEST_F(RunBiTest, OpenChecksItsOptions)
{
    const struct {
        SI32 mBaud;
        std::string msOptions;
        SI32 mResult;
    } aCases[] = {
        {115200, "TN81N", 0},
        {300, "TE72H", 0},
        {921600, "TO81H", 0},
        {115200, "TN81", 0x5210},
        {115200, "TN81NN", 0x5210},
        {115200, "", 0x5210},
        {115200, "CN81N", 0x520F},
        {115200, "tn81n", 0x520F},
        {115200,
         std::string("T\0"
                     "81N",
                     5),
         0x5209},
        {115200, "TX81N", 0x5209},
        {115200, "TN91N", 0x520A},
        {115200, "TN83N", 0x520B},
        {115200, "TN81X", 0x520E},
        {100, "TN81N", 0x5208},
        {299, "TN81N", 0x5208},
        {921601, "TN81N", 0x5208},
        {-115200, "TN81N", 0x5208},
        {100, "TN8", 0x5210}, // the options are checked first
    };
    for (const auto &c : aCases) {
        EXPECT_EQ(call("UARTOPEN", {I(c.mBaud), I(512), I(512), T(c.msOptions)}).mInt, c.mResult)
            << c.mBaud << " " << c.msOptions;
    }
    ASSERT_EQ(mServices.maConfigured.size(), 3u); // only the good ones reached the port
    const RunBiPortConfig &s = mServices.maConfigured[1];
    EXPECT_EQ(s.mBaud, 300u);
    EXPECT_EQ(s.mParity, 'E');
    EXPECT_EQ(s.mDataBits, 7);
    EXPECT_EQ(s.mStopBits, 2);
    EXPECT_EQ(s.mFlow, 'H');

    mServices.mConfigureAnswer = -1; // no port object
    EXPECT_EQ(call("UARTOPEN", {I(9600), I(0), I(0), T("TN81N")}).mInt, 0x5201);
}

TEST_F(RunBiTest, WriteAndRead)
{
    mServices.mfPortOpen = true;
    EXPECT_EQ(call("UARTINFO", {I(0)}).mInt, 1);
    EXPECT_EQ(call("UARTINFO", {I(1)}).mInt, 0);

    setStr(0, "hello");
    EXPECT_EQ(call("UARTWRITE", {S(0)}).mInt, 5);
    mServices.mSendLimit = 3;
    EXPECT_EQ(call("UARTWRITE", {S(0)}).mInt, 3);
    setStr(0, "");
    EXPECT_EQ(call("UARTWRITE", {S(0)}).mInt, 0);
    EXPECT_EQ(mServices.msSent, "hellohel");

    // Everything waiting is appended, in blocks.
    setStr(0, "x");
    mServices.msWaiting = "abc";
    EXPECT_EQ(call("UARTREAD", {S(0)}).mInt, 4);
    EXPECT_EQ(str(0), "xabc");
    std::string sMany(10000, 'm');
    sMany[9999] = 'M';
    mServices.msWaiting = sMany;
    setStr(0, "");
    EXPECT_EQ(call("UARTREAD", {S(0)}).mInt, 10000);
    EXPECT_EQ(str(0), sMany);
    EXPECT_EQ(call("UARTREAD", {S(0)}).mInt, 10000); // nothing waiting

    // A string at its limit takes what fits; the rest stays in the port.
    setStr(0, std::string(STR_MAX_STRING_SIZE - 2, 's'));
    mServices.msWaiting = "12345";
    EXPECT_EQ(call("UARTREAD", {S(0)}).mInt, STR_MAX_STRING_SIZE);
    EXPECT_EQ(str(0).substr(STR_MAX_STRING_SIZE - 3), "s12");
    EXPECT_EQ(mServices.msWaiting, "345");
    EXPECT_EQ(call("UARTREAD", {S(0)}).mPending, 0);
    EXPECT_EQ(mServices.msWaiting, "345");
}

TEST_F(RunBiTest, ReadUpToAByte)
{
    mServices.mfPortOpen = true;
    setStr(0, ">");
    mServices.msWaiting = "ab\ncd";
    EXPECT_EQ(call("UARTREADMATCH", {S(0), I('\n')}).mInt, 4);
    EXPECT_EQ(str(0), ">ab\n");
    EXPECT_EQ(mServices.msWaiting, "cd");
    // No match: the bytes are taken all the same, the result is 0.
    EXPECT_EQ(call("UARTREADMATCH", {S(0), I('\n')}).mInt, 0);
    EXPECT_EQ(str(0), ">ab\ncd");
    // A match beyond the first block of 4096 bytes.
    mServices.msWaiting = std::string(5000, 'w') + "!tail";
    setStr(0, "");
    EXPECT_EQ(call("UARTREADMATCH", {S(0), I('!')}).mInt, 5001);
    EXPECT_EQ(mServices.msWaiting, "tail");
    // Not a byte: nothing is taken.
    for (SI32 nMatch : {-1, 256, INT_MIN}) {
        EXPECT_EQ(call("UARTREADMATCH", {S(0), I(nMatch)}).mInt, 0);
    }
    EXPECT_EQ(mServices.msWaiting, "tail");
}

TEST_F(RunBiTest, LinesBreakFlushAndClose)
{
    mServices.mfPortOpen = true;
    mServices.maLines[RUN_LINE_CTS] = true;
    mServices.maLines[RUN_LINE_RI] = true;
    EXPECT_EQ(call("UARTGETCTS", {}).mInt, 1);
    EXPECT_EQ(call("UARTGETDSR", {}).mInt, 0);
    EXPECT_EQ(call("UARTGETDCD", {}).mInt, 0);
    EXPECT_EQ(call("UARTGETRI", {}).mInt, 1);

    call("UARTSETRTS", {I(5)});
    call("UARTSETDTR", {I(0)});
    call("UARTSETDCD", {I(1)});
    call("UARTSETRI", {I(1)});
    using LineSet = std::pair<ERunPORTLINE, bool>;
    EXPECT_EQ(mServices.maLineSets,
              (std::vector<LineSet>{{RUN_LINE_RTS, true}, {RUN_LINE_DTR, false}}));

    call("UARTBREAK", {I(-1)});
    call("UARTBREAK", {I(0)});
    EXPECT_EQ(mServices.maBreaks, (std::vector<bool>{true, false}));
    call("UARTFLUSH", {I(7)});
    call("UARTFLUSH", {I(2)});
    EXPECT_EQ(mServices.maFlushes, (std::vector<UI16>{3, 2}));

    EXPECT_EQ(call("UARTCLOSEEX", {I(0)}).mInt, 0);
    EXPECT_FALSE(mServices.mfPortOpen);
    EXPECT_EQ(call("UARTINFO", {I(0)}).mInt, 0);
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

TEST_F(RunBiTest, Timers)
{
    EXPECT_EQ(call("TIMERSTART", {I(2), I(500), I(0)}).mPending, 0);
    EXPECT_EQ(call("TIMERSTART", {I(3), I(0), I(-4)}).mPending, 0);
    EXPECT_EQ(call("TIMERSTART", {I(4), I(500), I(0)}).mPending, INVALID_TIMER);
    EXPECT_EQ(call("TIMERSTART", {I(-1), I(500), I(0)}).mPending, INVALID_TIMER);
    EXPECT_EQ(call("TIMERSTART", {I(0), I(-1), I(0)}).mPending, INVALID_INTERVAL);
    EXPECT_EQ(call("TIMERSTART", {I(9), I(-1), I(0)}).mPending, INVALID_TIMER);
    ASSERT_EQ(mServices.maTimerStarts.size(), 2u);
    EXPECT_EQ(mServices.maTimerStarts[0].mIndex, 2);
    EXPECT_EQ(mServices.maTimerStarts[0].mMilliseconds, 500u);
    EXPECT_FALSE(mServices.maTimerStarts[0].mfRecurring);
    EXPECT_EQ(mServices.maTimerStarts[1].mIndex, 3);
    EXPECT_TRUE(mServices.maTimerStarts[1].mfRecurring);

    EXPECT_EQ(call("TIMERCANCEL", {I(1)}).mPending, 0);
    EXPECT_EQ(call("TIMERCANCEL", {I(4)}).mPending, INVALID_TIMER);
    EXPECT_EQ(mServices.maTimerCancels, (std::vector<UI16>{1}));

    mServices.maTimerRunning[1] = true;
    EXPECT_EQ(call("TIMERRUNNING", {I(1)}).mInt, 1);
    EXPECT_EQ(call("TIMERRUNNING", {I(0)}).mInt, 0);
    EXPECT_EQ(call("TIMERRUNNING", {I(4)}).mPending, INVALID_TIMER);

    setInt(0, 9);
    BiOut sOut = call("TIMERIOCTL", {I(0), I(1), N(0)});
    EXPECT_EQ(sOut.mInt, 0);
    EXPECT_EQ(intVar(0), 0);
}

// ---------------------------------------------------------------------------
// Clock and SLEEP
// ---------------------------------------------------------------------------

TEST_F(RunBiTest, TickCountAndElapsedTime)
{
    mServices.mTick = 0x80000005;
    EXPECT_EQ(UI32(call("GETTICKCOUNT", {}).mInt), 0x80000005u);
    const struct {
        UI32 mNow;
        UI32 mThen;
        SI32 mElapsed;
    } aCases[] = {
        {1000, 400, 600},
        {1000, 1000, 0},
        {100, 0x7FFFFF00, 0xFF + 100},  // the count wrapped at 31 bits
        {1500, 0x800003E8, 500},        // only the low 31 bits of t count
        {0x80000000 + 1500, 1000, 500}, // nor of the clock
        {0, 0x7FFFFFFF, 0},             // one before the wrap
    };
    for (const auto &c : aCases) {
        mServices.mTick = c.mNow;
        EXPECT_EQ(call("TIMEELAPSED", {I(SI32(c.mThen))}).mInt, c.mElapsed) << c.mNow;
    }
}

// SLEEP answers not done until the time has passed (the tick count may wrap
// meanwhile); SLEEP(0) is done at once.
TEST_F(RunBiTest, SleepWaitsForTheClock)
{
    EXPECT_EQ(call("SLEEP", {I(0)}).meAnswer, RUN_BUILTIN_DONE);
    const struct {
        UI32 mStart;
        UI32 mWait;
    } aCases[] = {{1000, 100}, {0xFFFFFFF0, 100}};
    for (const auto &c : aCases) {
        mServices.mTick = c.mStart;
        EXPECT_EQ(call("SLEEP", {I(SI32(c.mWait))}).meAnswer, RUN_BUILTIN_NOT_DONE);
        mServices.mTick = c.mStart + c.mWait - 1;
        EXPECT_EQ(call("SLEEP", {I(SI32(c.mWait))}).meAnswer, RUN_BUILTIN_NOT_DONE);
        mServices.mTick = c.mStart + c.mWait;
        EXPECT_EQ(call("SLEEP", {I(SI32(c.mWait))}).meAnswer, RUN_BUILTIN_DONE);
    }
    // Running again: SLEEP(0) is done at once.
    EXPECT_EQ(call("SLEEP", {I(0)}).meAnswer, RUN_BUILTIN_DONE);
}

// SLEEP shows the SLEEP state while it waits. Outside a run (the command
// processor calling it in IMMEDIATE, say) there is nothing to pause: it is
// done at once instead of answering "not done" for ever.
TEST_F(RunBiTest, SleepShowsItsState)
{
    mServices.mTick = 5000;
    EXPECT_EQ(call("SLEEP", {I(50)}).meAnswer, RUN_BUILTIN_NOT_DONE);
    EXPECT_EQ(mServices.mAppState, 0x0202);
    mServices.mTick = 5050;
    EXPECT_EQ(call("SLEEP", {I(50)}).meAnswer, RUN_BUILTIN_DONE);
    EXPECT_EQ(mServices.maStates, (std::vector<UI16>{0x0202, 0x0201}));

    for (UI16 nState : {0x0101, 0x0102, 0x0105}) {
        mServices.mAppState = nState;
        EXPECT_EQ(call("SLEEP", {I(50)}).meAnswer, RUN_BUILTIN_DONE) << nState;
    }
    EXPECT_EQ(mServices.maStates.size(), 2u);
}

TEST_F(RunBiTest, ApplicationContext)
{
    mServices.mExitCode = 0x1234;
    EXPECT_EQ(call("EXITCODE", {}).mInt, 0x1234);
    // A message needs a running program.
    mServices.mAppState = 0x0101;
    EXPECT_EQ(call("SENDMSGAPP", {I(1), I(2)}).mInt, QVRC_APP_NOT_RUNNING);
    mServices.mAppState = 0x0202;
    EXPECT_EQ(call("SENDMSGAPP", {I(1), I(2)}).mInt, QVRC_RUN_NO_MSG_HANDLER);
}

// A host without a clock: nothing to wait for.
TEST_F(RunBiTest, SleepWithoutAClockIsDoneAtOnce)
{
    SRunCONTEXT *pMine = mpRun;
    SRunHOST sHost = mHost.host();
    ASSERT_EQ(RunPubCreate(&mpRun, &mAppContext, &sHost, &mSuper), QVRC_SUCCESS);
    ASSERT_EQ(RunPubReset(mpRun, false), QVRC_SUCCESS);
    BiOut sOut = call("SLEEP", {I(100)});
    BiOut sTick = call("GETTICKCOUNT", {});
    BiOut sKey = call("INKEY", {});
    BiOut sLine = call("INLINE", {T("prompt")});
    BiOut sOpen = call("UARTOPEN", {I(9600), I(0), I(0), T("TN81N")});
    RunPubDestroy(&mpRun);
    mpRun = pMine;
    EXPECT_EQ(sOut.meAnswer, RUN_BUILTIN_DONE);
    // The other services answer "not available" too.
    EXPECT_EQ(sTick.mInt, 0);
    EXPECT_EQ(sKey.mInt, -1);
    EXPECT_EQ(sLine.msText, "???");
    EXPECT_EQ(sOpen.mInt, 0x5201);
}

// ---------------------------------------------------------------------------
// Keys and user input
// ---------------------------------------------------------------------------

TEST_F(RunBiTest, KeysAndUserInput)
{
    mServices.maKeys = {65, 3};
    EXPECT_EQ(call("INKEY", {}).mInt, 65);
    EXPECT_EQ(call("INKEY", {}).mInt, 3);
    EXPECT_EQ(call("INKEY", {}).mInt, -1);

    mServices.msUserLine = "typed line";
    BiOut sOut = call("INLINE", {T(std::string("Name?\x01", 6))});
    EXPECT_EQ(sOut.msText, "typed line");
    EXPECT_EQ(mServices.msPrompt, std::string("Name?\x01", 6));
    mServices.msUserLine = "";
    EXPECT_EQ(call("INLINE", {T("")}).msText, "");
    EXPECT_EQ(mServices.mInputs, 2);
}

} // namespace
