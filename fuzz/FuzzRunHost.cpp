// The deterministic host and the bounded run of the program-running fuzz
// targets (see FuzzRunHost.h).
#include "FuzzRunHost.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzTarget.h"
#include "Qvg/QvgPublic.h"

namespace {

// One timer slot of the host. mDue is the clock value at which it fires; mPeriod is kept so that a
// recurring timer can be set again after it fires.
struct STimer {
    bool mfRunning = false;
    bool mfRecurring = false;
    UI32 mPeriod = 0;
    UI32 mDue = 0;
};

// All state the callbacks share. They reach it through the context pointer, and FuzzRunProgram
// reads the same object directly as gHost.
struct SHost {
    UI32 mClock = 0; // milliseconds; every question about time moves it on
    bool mfPortOpen = false;
    UI32 mPortReads = 0;
    // Exactly four slots. timerStart refuses any higher index, and expireTimers posts events 1 to
    // 4 for them.
    std::array<STimer, 4> maTimers{};
    int mAppContext = 0; // the runtime wants an application context
};

} // namespace

// Precondition: pContext is the mpContext that FuzzRunServices set, a pointer to gHost.
static SHost &host(void *pContext)
{
    return *static_cast<SHost *>(pContext);
}

// Answers nBytes, so every write to the standard channel counts as fully taken, while the bytes
// themselves are dropped.
static UI16 discard(UI32 nContext, const UI8 *pBytes, UI16 nBytes)
{
    (void)nContext;
    (void)pBytes;
    return nBytes;
}

static QVRESULTCODE neverWait(UI32 nContext)
{
    (void)nContext;
    return QVRC_SUCCESS;
}

// Each call moves the clock on by 7 before answering it. From a fresh host the first call answers
// 7 and the second 14, so a program that polls the time always sees it advance.
static UI32 tickCount(void *pContext)
{
    return host(pContext).mClock += 7;
}

static SI16 portConfigure(void *pContext, UI32 nBaud, char cParity, UI8 nDataBits, UI8 nStopBits,
                          char cFlow)
{
    (void)nBaud;
    (void)cParity;
    (void)nDataBits;
    (void)nStopBits;
    (void)cFlow;
    // The line settings are ignored; only the open flag changes, and the answer is 0.
    host(pContext).mfPortOpen = true;
    return 0;
}

static void portClose(void *pContext)
{
    host(pContext).mfPortOpen = false;
}

static bool portIsOpen(void *pContext)
{
    return host(pContext).mfPortOpen;
}

static UI16 portWrite(void *pContext, const UI8 *pBytes, UI16 nBytes)
{
    (void)pBytes;
    // While open, all bytes are taken; while closed, none are.
    return host(pContext).mfPortOpen ? nBytes : 0;
}

// Every other read finds "OK\r\n" waiting.
static UI16 portRead(void *pContext, UI8 *pBuf, UI16 nCapacity)
{
    SHost &sHost = host(pContext);
    // The counter moves only while the port is open, because || stops at a closed port. The first
    // read after opening makes it 1, which is odd, so nothing is answered; the second makes it 2
    // and gets the answer.
    if (!sHost.mfPortOpen || ++sHost.mPortReads % 2 != 0) {
        return 0;
    }
    static const UI8 aAnswer[] = {'O', 'K', '\r', '\n'};
    // A capacity below 4 cuts the answer. Capacity 2 gives just "OK" without the line end, and
    // capacity 0 copies nothing.
    UI16 n = nCapacity < sizeof aAnswer ? nCapacity : UI16(sizeof aAnswer);
    if (n > 0) {
        std::memcpy(pBuf, aAnswer, n);
    }
    return n;
}

static UI16 portReadUntil(void *pContext, UI8 *pBuf, UI16 nCapacity, UI8 nMatch, bool *pfMatched)
{
    UI8 aBytes[4];
    // At most four bytes are read. Bytes after the match are not kept for later, so the next read
    // depends only on the read counter.
    UI16 nGot = portRead(pContext, aBytes, nCapacity < 4 ? nCapacity : 4);
    *pfMatched = false;
    for (UI16 i = 0; i < nGot; ++i) {
        pBuf[i] = aBytes[i];
        if (aBytes[i] == nMatch) {
            *pfMatched = true;
            // The count includes the matching byte. With nMatch 'K' the answer is 2 and pfMatched
            // is true; with '\n' it is 4.
            return UI16(i + 1);
        }
    }
    return nGot;
}

static bool portGetLine(void *pContext, ERunPORTLINE eLine)
{
    // Only CTS reads as on, and only while the port is open.
    return host(pContext).mfPortOpen && eLine == RUN_LINE_CTS;
}

static void portSetLine(void *pContext, ERunPORTLINE eLine, bool fOn)
{
    (void)pContext;
    (void)eLine;
    (void)fOn;
}

static void portBreak(void *pContext, bool fOn)
{
    (void)pContext;
    (void)fOn;
}

static void portFlush(void *pContext, UI16 nFlags)
{
    (void)pContext;
    (void)nFlags;
}

static UI16 timerStart(void *pContext, UI16 nIndex, UI32 nMilliseconds, bool fRecurring)
{
    SHost &sHost = host(pContext);
    // An index of 4 or more answers 1 and leaves every slot as it was.
    if (nIndex >= sHost.maTimers.size()) {
        return 1;
    }
    // The timer is due at the current clock plus its length: at clock 100, 50 ms makes it due at
    // 150. Starting a timer does not move the clock.
    sHost.maTimers[nIndex] = {true, fRecurring, nMilliseconds, sHost.mClock + nMilliseconds};
    return 0;
}

static void timerCancel(void *pContext, UI16 nIndex)
{
    SHost &sHost = host(pContext);
    if (nIndex < sHost.maTimers.size()) {
        sHost.maTimers[nIndex].mfRunning = false;
    }
}

static bool timerRunning(void *pContext, UI16 nIndex)
{
    SHost &sHost = host(pContext);
    return nIndex < sHost.maTimers.size() && sHost.maTimers[nIndex].mfRunning;
}

static UI32 timerRemaining(void *pContext, UI16 nIndex)
{
    SHost &sHost = host(pContext);
    // A stopped or overdue timer answers 0. The test also keeps the unsigned subtraction below
    // from wrapping once the clock has passed mDue.
    if (!timerRunning(pContext, nIndex) || sHost.maTimers[nIndex].mDue <= sHost.mClock) {
        return 0;
    }
    return sHost.maTimers[nIndex].mDue - sHost.mClock;
}

static SI32 nextKey(void *pContext)
{
    (void)pContext;
    // No key is ever waiting.
    return -1;
}

static QVRESULTCODE userInput(void *pContext, const UI8 *pPrompt, UI16 nPrompt, SStrSTRING *pLine)
{
    (void)pContext;
    (void)pPrompt;
    (void)nPrompt;
    // Every prompt gets the same line, "42".
    return StrPubSetFromBytes(pLine, "42", 2);
}

static void fatalError(void *pContext, QVRESULTCODE nCode)
{
    (void)pContext;
    (void)nCode;
}

// The only host in the process. Each FuzzRunServices call clears it, so clock, port and timers
// start afresh for every input.
static SHost gHost;

SRunHOST FuzzRunServices(void)
{
    // Resetting here means gHost must not be used for a run before this call.
    gHost = SHost{};
    SHost *psHost = &gHost;
    SRunHOST sHost{};
    sHost.mpContext = psHost;
    sHost.msStdOut = {0, discard, neverWait};
    sHost.mpfFatalError = fatalError;
    sHost.mpfTickCount = tickCount;
    sHost.mpfPortConfigure = portConfigure;
    sHost.mpfPortClose = portClose;
    sHost.mpfPortIsOpen = portIsOpen;
    sHost.mpfPortWrite = portWrite;
    sHost.mpfPortRead = portRead;
    sHost.mpfPortReadUntil = portReadUntil;
    sHost.mpfPortGetLine = portGetLine;
    sHost.mpfPortSetLine = portSetLine;
    sHost.mpfPortBreak = portBreak;
    sHost.mpfPortFlush = portFlush;
    sHost.mpfTimerStart = timerStart;
    sHost.mpfTimerCancel = timerCancel;
    sHost.mpfTimerRunning = timerRunning;
    sHost.mpfTimerRemaining = timerRemaining;
    sHost.mpfNextKey = nextKey;
    sHost.mpfUserInput = userInput;
    return sHost;
}

// Expired timers post their events (EVTMR0..EVTMR3 are events 1..4 of the
// terminal engine's table; the exact numbers do not matter here).
static void expireTimers(SHost *psHost, SRunCONTEXT *psRun)
{
    for (UI16 i = 0; i < psHost->maTimers.size(); ++i) {
        STimer &sTimer = psHost->maTimers[i];
        if (sTimer.mfRunning && sTimer.mDue <= psHost->mClock) {
            // Slot i posts event i + 1. A timer fires at most once per call, even when it is
            // several periods late.
            RunPubPostEvent(psRun, UI16(1 + i));
            // A one-shot timer stops here; a recurring one keeps running.
            sTimer.mfRunning = sTimer.mfRecurring;
            // The next due time counts from the current clock, not from the old due time, so a
            // late timer does not catch up. A period of 0 becomes 1 so that the timer is not due
            // again at once.
            sTimer.mDue = psHost->mClock + (sTimer.mPeriod ? sTimer.mPeriod : 1);
        }
    }
}

// What the host does between slices: time passes, and now and then an event
// or a message arrives.
static void betweenSlices(SHost *psHost, SRunCONTEXT *psRun, unsigned nSlice)
{
    // One millisecond per slice, on top of the 7 that each tickCount call adds.
    psHost->mClock += 1;
    expireTimers(psHost, psRun);
    // Slices 50, 147, 244 and so on post an event. Slice 50 posts event 0, slice 147 event 1, and
    // the event number wraps at RUN_NUM_EVENTS.
    if (nSlice % 97 == 50) {
        RunPubPostEvent(psRun, UI16(nSlice / 97 % RUN_NUM_EVENTS));
    }
    if (nSlice % 389 == 200) {
        const UI16 aWords[] = {UI16(nSlice), 0x4142, 0xFFFF};
        // Slices 200, 589, 978 and 1367 post 0, 1, 2 and 3 words of aWords. After that the count
        // wraps again.
        RunPubPostMessage(psRun, 0, aWords, UI16(nSlice / 389 % 4));
    }
}

static bool isPause(QVRESULTCODE nResult)
{
    return nResult == QVRC_RUN_STOP || nResult == QVRC_RUN_BREAKPOINT;
}

// Runs until the program ends or the slices are used up; STOP and
// breakpoints are resumed up to nResumes times. Answers the slices used.
static unsigned runSlices(SHost *psHost, SRunCONTEXT *psRun, unsigned nSlices, unsigned nResumes,
                          bool fStep)
{
    unsigned nSlice = 0;
    while (nSlice < nSlices) {
        QVRESULTCODE nResult = fStep ? RunPubStepSlice(psRun) : RunPubRunSlice(psRun);
        // The slice that ended the run is counted too, so the answer includes it.
        ++nSlice;
        if (nResult == QVRC_SUCCESS) {
            betweenSlices(psHost, psRun, nSlice);
            continue;
        }
        // Whatever a slice answers must also be the code the context keeps.
        if (RunPubResultCode(psRun) != nResult) {
            FuzzFail("a slice answered another code than the context holds");
        }
        // Any code other than STOP or a breakpoint ends the run, and so does a pause once the
        // resumes are used up.
        if (!isPause(nResult) || nResumes == 0) {
            break;
        }
        --nResumes;
        // As the command layer does: past the STOP or BP, then on.
        RunPubSkipInstruction(psRun);
        RunPubResume(psRun);
    }
    return nSlice;
}

// Runs in batches of nBatch slices, the host's turn between them, as the
// terminal's run driver does, until the program ends, pauses or about
// nSlices slices are used.
static void runBatches(SHost *psHost, SRunCONTEXT *psRun, unsigned nSlices, unsigned nBatch)
{
    // The count steps by nBatch, so a run may go up to nBatch - 1 slices past nSlices. With
    // nSlices 20 and nBatch 7, the batches start at 0, 7 and 14, which is 21 slices.
    for (unsigned nSlice = 0; nSlice < nSlices; nSlice += nBatch) {
        bool fWaited = false;
        QVRESULTCODE nResult = RunPubRunSlices(psRun, nBatch, &fWaited);
        if (nResult != QVRC_SUCCESS) {
            if (RunPubResultCode(psRun) != nResult) {
                FuzzFail("a batch answered another code than the context holds");
            }
            return;
        }
        // betweenSlices only sees multiples of nBatch here. Its periodic event therefore comes
        // only when such a count meets slice % 97 == 50; with nBatch 7 the first is 196.
        betweenSlices(psHost, psRun, nSlice + nBatch);
    }
}

static bool loadAndReset(SRunCONTEXT *psRun, const char *pFileName)
{
    SRbfRING sName;
    RbfPubInitFromText(&sName, pFileName);
    // && makes the reset happen only after a load that did not fail.
    return !QvgIsFailure(RunPubLoad(1, &sName, psRun)) && !QvgIsFailure(RunPubReset(psRun, true));
}

// The factory-default program runs first; its globals become the super
// space of the program that follows.
static void runFactory(SHost *psHost, SRunCONTEXT *psRun, const char *pFactoryName)
{
    if (loadAndReset(psRun, pFactoryName)) {
        // 6000 / 8 = 750 slices with no resumes. Globals are promoted only when the factory
        // program loaded and reset.
        runSlices(psHost, psRun, FUZZ_MAX_SLICES / 8, 0, false);
        RunPubPromoteGlobals(psRun);
    }
}

void FuzzRunProgram(const char *pFileName, const char *pFactoryName)
{
    // Must come first, because it clears gHost, which the next line takes by reference.
    SRunHOST sHost = FuzzRunServices();
    SHost &sHostState = gHost;
    SRunCONTEXT *psRun = nullptr;
    if (RunPubCreate(&psRun, &sHostState.mAppContext, &sHost, nullptr) != QVRC_SUCCESS) {
        FuzzFail("RunPubCreate failed");
    }
    if (pFactoryName != nullptr) {
        runFactory(&sHostState, psRun, pFactoryName);
    }
    if (loadAndReset(psRun, pFileName)) {
        // The full budget, with up to eight pauses resumed.
        unsigned nUsed = runSlices(&sHostState, psRun, FUZZ_MAX_SLICES, 8, false);
        QVRESULTCODE nEnded = RunPubResultCode(psRun);
        if (FuzzVerbose()) {
            std::fprintf(stderr, "run: 0x%04X %s after %u slices\n", unsigned(nEnded),
                         QvgPubResultName(nEnded), nUsed);
        }
        // A run that ended with neither success nor a pause must answer the same code when it is
        // sliced again.
        if (nEnded != QVRC_SUCCESS && !isPause(nEnded) && RunPubRunSlice(psRun) != nEnded) {
            FuzzFail("an ended run ran again");
        }
        // Once more from the start, single-stepping (as the debugger does).
        if (!QvgIsFailure(RunPubReset(psRun, true))) {
            // Takes a quarter of what the first run left, plus 16 so that some slices are always
            // run. With nUsed 200 that is 5800 / 4 + 16 = 1466 slices.
            runSlices(&sHostState, psRun, (FUZZ_MAX_SLICES - nUsed) / 4 + 16, 4, true);
        }
        // And in batches, as the terminal runs programs.
        if (!QvgIsFailure(RunPubReset(psRun, true))) {
            // The same budget, run in batches of 7 slices.
            runBatches(&sHostState, psRun, (FUZZ_MAX_SLICES - nUsed) / 4 + 16, 7);
        }
    }
    RunPubDestroy(&psRun);
    // Destroy must also clear the caller's pointer.
    if (psRun != nullptr) {
        FuzzFail("RunPubDestroy left the context");
    }
}
