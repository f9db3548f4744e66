// Built-in routines served by the host: the tick count, SLEEP, the timers (as
// many as the target has EVTMRn events: 4 in the terminal engine), the key
// queue and the user-input line; and the application state that SLEEP sets and
// SENDMSGAPP reads.
#include "Run/RunBiPrivate.h"

// When SLEEP began (one for the engine), and the state kept when the host
// has none.
static thread_local UI32 gnSleepStart = 0; // the engine of this thread
static thread_local bool gfSleeping = false;

static constexpr UI32 TICK_MASK = 0x7FFFFFFF;

void RunBiSleepReset(void)
{
    gnSleepStart = 0;
    gfSleeping = false;
}

UI16 RunBiAppState(const SRunCONTEXT *c)
{
    const SRunHOST &h = c->msHost;
    if (h.mpfGetAppState) {
        return h.mpfGetAppState(h.mpContext);
    }
    return gfSleeping ? RUN_BI_APPSTATE_SLEEP : RUN_BI_APPSTATE_RUNNING;
}

void RunBiSetAppState(SRunCONTEXT *c, UI16 nState)
{
    gfSleeping = nState == RUN_BI_APPSTATE_SLEEP;
    const SRunHOST &h = c->msHost;
    if (h.mpfSetAppState) {
        h.mpfSetAppState(h.mpContext, nState);
    }
}

static UI32 tickCount(const SRunCONTEXT *c)
{
    const SRunHOST &h = c->msHost;
    return h.mpfTickCount ? h.mpfTickCount(h.mpContext) : 0;
}

// ---------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------

ERunBUILTIN RunBiGETTICKCOUNT(SRunCONTEXT *c, const SRunARGS *)
{
    return RunBiDone(c, SI32(tickCount(c)));
}

// Milliseconds since t, both taken as 31-bit tick counts.
ERunBUILTIN RunBiTIMEELAPSED(SRunCONTEXT *c, const SRunARGS *a)
{
    UI32 nNow = tickCount(c) & TICK_MASK;
    UI32 nThen = RunPubArgInt(a, 0) & TICK_MASK;
    if (nThen < nNow) {
        return RunBiDone(c, SI32(nNow - nThen));
    }
    if (nThen == nNow) {
        return RunBiDone(c, 0);
    }
    return RunBiDone(c, SI32((TICK_MASK - nThen) + nNow));
}

// Waits by answering not done: the state shows SLEEP until ms milliseconds
// have passed. Outside a run (RUNNING or SLEEP) there is nothing to pause and
// no turn for the host between calls, so SLEEP is done at once; so it is when
// the host has no clock.
ERunBUILTIN RunBiSLEEP(SRunCONTEXT *c, const SRunARGS *a)
{
    UI32 nWait = RunPubArgInt(a, 0);
    UI16 nState = RunBiAppState(c);
    if (!c->msHost.mpfTickCount) {
        return RUN_BUILTIN_DONE;
    }
    if (nState == RUN_BI_APPSTATE_RUNNING) {
        if (nWait == 0) {
            return RUN_BUILTIN_DONE;
        }
        gnSleepStart = tickCount(c);
        RunBiSetAppState(c, RUN_BI_APPSTATE_SLEEP);
        return RUN_BUILTIN_NOT_DONE;
    }
    if (nState != RUN_BI_APPSTATE_SLEEP) {
        return RUN_BUILTIN_DONE;
    }
    // Unsigned difference: right across a wrap of the tick count.
    if (tickCount(c) - gnSleepStart < nWait) {
        return RUN_BUILTIN_NOT_DONE;
    }
    RunBiSetAppState(c, RUN_BI_APPSTATE_RUNNING);
    return RUN_BUILTIN_DONE;
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

// Timer argument 0; false (the error raised) outside the target's timers
// (0..3 in the terminal engine).
static bool timerIndex(SRunCONTEXT *c, const SRunARGS *a, UI16 *pIndex)
{
    SI32 nIndex = RunBiInt(a, 0);
    if (nIndex < 0 || nIndex >= SI32(RunPubTimerCount())) {
        RunPubSetPendingError(c, RUN_BI_INVALID_TIMER);
        return false;
    }
    *pIndex = UI16(nIndex);
    return true;
}

ERunBUILTIN RunBiTIMERSTART(SRunCONTEXT *c, const SRunARGS *a)
{
    UI16 nIndex = 0;
    if (!timerIndex(c, a, &nIndex)) {
        return RUN_BUILTIN_DONE;
    }
    SI32 nMilliseconds = RunBiInt(a, 1);
    if (nMilliseconds < 0) {
        return RunBiRaise(c, RUN_BI_INVALID_INTERVAL);
    }
    const SRunHOST &h = c->msHost;
    if (h.mpfTimerStart) {
        h.mpfTimerStart(h.mpContext, nIndex, UI32(nMilliseconds), RunBiInt(a, 2) != 0);
    }
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiTIMERCANCEL(SRunCONTEXT *c, const SRunARGS *a)
{
    UI16 nIndex = 0;
    const SRunHOST &h = c->msHost;
    if (timerIndex(c, a, &nIndex) && h.mpfTimerCancel) {
        h.mpfTimerCancel(h.mpContext, nIndex);
    }
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiTIMERRUNNING(SRunCONTEXT *c, const SRunARGS *a)
{
    UI16 nIndex = 0;
    if (!timerIndex(c, a, &nIndex)) {
        return RUN_BUILTIN_DONE;
    }
    const SRunHOST &h = c->msHost;
    return RunBiDone(c, h.mpfTimerRunning && h.mpfTimerRunning(h.mpContext, nIndex) ? 1 : 0);
}

// Not supported by the terminal's timers.
ERunBUILTIN RunBiTIMERIOCTL(SRunCONTEXT *c, const SRunARGS *a)
{
    UI16 *pValue = nullptr;
    if (!RunBiIntRef(c, a, 0, &pValue)) {
        return RUN_BUILTIN_DONE;
    }
    RunPubCellsSet(pValue, 0);
    return RunBiDone(c, 0);
}

// ---------------------------------------------------------------------------
// Keys and user input
// ---------------------------------------------------------------------------

ERunBUILTIN RunBiINKEY(SRunCONTEXT *c, const SRunARGS *)
{
    const SRunHOST &h = c->msHost;
    return RunBiDone(c, h.mpfNextKey ? h.mpfNextKey(h.mpContext) : -1);
}

ERunBUILTIN RunBiINLINE(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *pPrompt = nullptr;
    if (!RunBiString(c, a, 0, &pPrompt)) {
        return RUN_BUILTIN_DONE;
    }
    SStrSTRING *pLine = RunPubResultString(c);
    const SRunHOST &h = c->msHost;
    if (!h.mpfUserInput) {
        StrPubSetFromBytes(pLine, "???", 3);
        return RUN_BUILTIN_DONE;
    }
    SStrMAPPED sPrompt;
    StrPubMapFirst(pPrompt, &sPrompt);
    h.mpfUserInput(h.mpContext, sPrompt.mpAddr, sPrompt.mBlockSize, pLine);
    return RUN_BUILTIN_DONE;
}
