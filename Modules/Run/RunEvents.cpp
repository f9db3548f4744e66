// Events and messages: the event lock, the event bits and handler table, the
// message queue with its private write position, and the instructions ONEVENT,
// THROWEVENT and WAITEVENT.
//
// The host may post between slices (or from its callbacks); the masks and the
// queue's write side change only under their counting locks, and a message
// becomes visible only when its write position is published, so WAITEVENT
// never sees half a message.
#include <atomic>
#include <cstdlib>

#include "Run/RunPrivate.h"
#include "Tok/TokNameTable.h"

// ---------------------------------------------------------------------------
// The target's events, by name
// ---------------------------------------------------------------------------

static bool findEvent(const char *pName, bool fMessage, UI16 *pnEvent)
{
    // The name must be found in the target's event text and be of the requested sort, message or
    // bit event; otherwise *pnEvent is left unwritten.
    UI16 nEvent = 0;
    bool fIsMessage = false;
    if (QvgIsFailure(TokPubFindEventText(TokPubTargetTables(), pName, &nEvent, &fIsMessage)) ||
        fIsMessage != fMessage) {
        return false;
    }
    *pnEvent = nEvent;
    return true;
}

bool RunPubBitEvent(const char *pName, UI16 *pnEvent)
{
    return findEvent(pName, false, pnEvent);
}

UI16 RunPubAppMessageId(void)
{
    // The id is looked up once on the first call and cached; it is 0 if the target has no message
    // event of that name.
    static const UI16 nId = [] {
        UI16 nEvent = 0;
        return findEvent("EVMSGAPP", true, &nEvent) ? nEvent : UI16(0);
    }();
    return nId;
}

// The timers' events, EVTMR0 on, as far as the names run without a gap.
namespace {
struct SRunTIMEREVENTS {
    UI16 mCount = 0;
    UI16 maEvent[10] = {};
};
} // namespace

static const SRunTIMEREVENTS &timerEvents(void)
{
    static const SRunTIMEREVENTS sEvents = [] {
        SRunTIMEREVENTS s;
        char baName[8] = "EVTMR0";
        // Tries EVTMR0, EVTMR1 and so on by rewriting the digit, stopping at the first missing
        // name or at 10: if EVTMR0 to EVTMR3 exist and EVTMR4 does not, mCount is 4 even when
        // EVTMR5 exists.
        while (s.mCount < 10 && findEvent(baName, false, &s.maEvent[s.mCount])) {
            ++s.mCount;
            baName[5] = char('0' + s.mCount);
        }
        return s;
    }();
    return sEvents;
}

UI16 RunPubTimerCount(void)
{
    return timerEvents().mCount;
}

UI16 RunPubTimerEvent(UI16 nTimer)
{
    const SRunTIMEREVENTS &s = timerEvents();
    // Returns 0xFFFF for a timer number past the ones found.
    return nTimer < s.mCount ? s.maEvent[nTimer] : UI16(0xFFFF);
}

// ---------------------------------------------------------------------------
// Counting locks: taking waits until the count is not zero and decrements it;
// giving increments it when it is zero. Never contended in this engine.
// ---------------------------------------------------------------------------

static thread_local std::atomic<int> gnEventLock{1}; // the engine of this thread

static void lockTake(std::atomic<int> &nLock)
{
    for (;;) {
        int nCount = nLock.load();
        // Spins while the count is 0; the compare-exchange decrements only if the count did not
        // change in between.
        if (nCount > 0 && nLock.compare_exchange_weak(nCount, nCount - 1)) {
            return;
        }
    }
}

static void lockGive(std::atomic<int> &nLock)
{
    int nZero = 0;
    // Sets the count to 1 only when it is 0, so giving twice never raises it above 1.
    nLock.compare_exchange_strong(nZero, 1);
}

void RunEventLockTake(void)
{
    lockTake(gnEventLock);
}

void RunEventLockGive(void)
{
    lockGive(gnEventLock);
}

// ---------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------

QVRESULTCODE RunEventsReset(SRunCONTEXT *c, UI16 nWords)
{
    // The handler table is allocated once and kept across resets; only its entries are cleared.
    if (!c->mpEventHandlers) {
        c->mpEventHandlers = static_cast<UI16 *>(std::calloc(RUN_NUM_EVENTS, sizeof(UI16)));
        if (!c->mpEventHandlers) {
            return QVRC_MALLOC_FAIL;
        }
    }
    RunEventLockTake();
    for (UI16 i = 0; i < RUN_NUM_EVENTS; ++i) {
        c->mpEventHandlers[i] = 0;
    }
    c->mEventEnabled = 0;
    c->mEventPending = 0;
    RunEventLockGive();

    SRunMSGQUEUE &q = c->msMsgQueue;
    lockTake(q.mLock);
    std::free(q.mpWords);
    // The queue words are reallocated at the new size on each reset; on failure mSize is 0, which
    // makes RunPubMsgBegin refuse every message.
    q.mpWords = static_cast<UI16 *>(std::calloc(nWords, sizeof(UI16)));
    q.mSize = q.mpWords ? nWords : 0;
    q.mRead = q.mWrite = q.mPrivateWrite = 0;
    q.mHandler = 0;
    lockGive(q.mLock);
    return q.mpWords ? QVRC_SUCCESS : QVRC_MALLOC_FAIL;
}

void RunEventsFree(SRunCONTEXT *c)
{
    std::free(c->mpEventHandlers);
    c->mpEventHandlers = nullptr;
    c->mEventEnabled = 0;
    c->mEventPending = 0;
    SRunMSGQUEUE &q = c->msMsgQueue;
    std::free(q.mpWords);
    q.mpWords = nullptr;
    q.mSize = 0;
    q.mRead = q.mWrite = q.mPrivateWrite = 0;
    q.mHandler = 0;
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

void RunPubPostEvent(SRunCONTEXT *psRun, UI16 nEventId)
{
    if (!psRun || nEventId >= RUN_NUM_EVENTS) {
        return;
    }
    RunEventLockTake();
    // The pending bit is set even without a handler; takeEvent looks only at bits that are both
    // pending and enabled, so the event waits until a handler is set.
    psRun->mEventPending = UI16(psRun->mEventPending | (1u << nEventId));
    RunEventLockGive();
}

bool RunPubHasEventHandler(const SRunCONTEXT *psRun, UI16 nEventId)
{
    return psRun && nEventId < RUN_NUM_EVENTS && (psRun->mEventEnabled & (1u << nEventId)) != 0;
}

// A handler offset from the image: 0, or a routine record inside it.
static bool handlerOk(const SRunCONTEXT *c, UI16 nOffset)
{
    // 0 is accepted as no handler; any other offset must lie inside the program and point at a
    // FUNCTION or SUB instruction.
    if (nOffset == 0) {
        return true;
    }
    if (nOffset >= c->mPcodeFileSize) {
        return false;
    }
    UI8 nOpcode = TksPubOpcodeOf(c->mpPCodeStart[nOffset]);
    return nOpcode == TKS_OP_FUNCTION || nOpcode == TKS_OP_SUB;
}

RUN_SLOW_HANDLER(ONEVENT)
{
    UI16 nId = c->mpPCodePC[1];
    UI16 nHandler = c->mpPCodePC[2];
    // The handler is checked first, so a bad offset counts as corruption even for an event id that
    // would be ignored.
    if (!handlerOk(c, nHandler)) {
        return RunCorrupt(c);
    }
    if (!c->mpEventHandlers) {
        return RunAdvance(c);
    }
    if (RunField(c) != 0) {
        // A message event: only the application message has a handler entry.
        if (nId == RunPubAppMessageId()) {
            RunEventLockTake();
            c->msMsgQueue.mHandler = nHandler;
            RunEventLockGive();
        }
        return RunAdvance(c);
    }
    // Bit event ids at or past RUN_NUM_EVENTS are ignored. A handler of 0 clears the enabled bit,
    // which turns the event off.
    if (nId < RUN_NUM_EVENTS) {
        RunEventLockTake();
        c->mpEventHandlers[nId] = nHandler;
        if (nHandler != 0) {
            c->mEventEnabled = UI16(c->mEventEnabled | (1u << nId));
        } else {
            c->mEventEnabled = UI16(c->mEventEnabled & ~(1u << nId));
        }
        RunEventLockGive();
    }
    return RunAdvance(c);
}

RUN_SLOW_HANDLER(THROWEVENT)
{
    // Posts the operand's event to this same context, to be taken by a later WAITEVENT.
    RunPubPostEvent(c, c->mpPCodePC[1]);
    return RunAdvance(c);
}

// ---------------------------------------------------------------------------
// Message queue
// ---------------------------------------------------------------------------

static UI16 wrap(const SRunMSGQUEUE &q, UI32 nPosition)
{
    // Callers reach this only when mSize is nonzero.
    return UI16(nPosition % q.mSize);
}

QVRESULTCODE RunPubMsgBegin(SRunCONTEXT *psRun, UI16 nMessageId)
{
    SRunMSGQUEUE &q = psRun->msMsgQueue;
    // On success the queue lock stays taken, and the caller must finish with RunPubMsgCommit or
    // RunPubMsgAbort, which give it back. Only the application message id is accepted, and only
    // once a handler for it is set.
    lockTake(q.mLock);
    if (!q.mpWords || q.mSize == 0) {
        lockGive(q.mLock);
        return QVRC_RUN_INV_MSG_QUEUE;
    }
    if (nMessageId != RunPubAppMessageId() || q.mHandler == 0) {
        lockGive(q.mLock);
        return QVRC_RUN_NO_MSG_HANDLER;
    }
    q.mPrivateWrite = q.mWrite;
    return QVRC_SUCCESS;
}

UI16 RunPubMsgFree(const SRunCONTEXT *psRun)
{
    const SRunMSGQUEUE &q = psRun->msMsgQueue;
    if (q.mSize == 0) {
        return 0;
    }
    // One slot always stays empty so that a full queue differs from an empty one: size 32, read 5
    // and private write 3 give (5 + 32 - 3 - 1) % 32 = 1 free word.
    return UI16((UI32(q.mRead) + q.mSize - q.mPrivateWrite - 1) % q.mSize);
}

QVRESULTCODE RunPubMsgAppend(SRunCONTEXT *psRun, UI16 nWord)
{
    if (RunPubMsgFree(psRun) == 0) {
        return QVRC_RUN_MSGQUEUE_FULL;
    }
    SRunMSGQUEUE &q = psRun->msMsgQueue;
    // Writes only at the private position; WAITEVENT reads up to mWrite, so these words stay
    // unseen until commit.
    q.mpWords[q.mPrivateWrite] = nWord;
    q.mPrivateWrite = wrap(q, UI32(q.mPrivateWrite) + 1);
    return QVRC_SUCCESS;
}

void RunPubMsgCommit(SRunCONTEXT *psRun)
{
    SRunMSGQUEUE &q = psRun->msMsgQueue;
    q.mWrite = q.mPrivateWrite;
    lockGive(q.mLock);
}

void RunPubMsgAbort(SRunCONTEXT *psRun)
{
    SRunMSGQUEUE &q = psRun->msMsgQueue;
    // Abort discards the appended words by rewinding the private position to the published one.
    q.mPrivateWrite = q.mWrite;
    lockGive(q.mLock);
}

QVRESULTCODE RunPubPostMessage(SRunCONTEXT *psRun, UI16 nMessageId, const UI16 *pWords, UI16 nWords)
{
    QVRESULTCODE nResult = RunPubMsgBegin(psRun, nMessageId);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // Room for the id, the count and the words is checked up front, so the appends below cannot
    // fail and their results are not checked.
    if (UI32(RunPubMsgFree(psRun)) < UI32(nWords) + 2) {
        RunPubMsgAbort(psRun);
        return QVRC_RUN_MSGQUEUE_FULL;
    }
    RunPubMsgAppend(psRun, nMessageId);
    RunPubMsgAppend(psRun, nWords);
    for (UI16 i = 0; i < nWords; ++i) {
        RunPubMsgAppend(psRun, pWords[i]);
    }
    RunPubMsgCommit(psRun);
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// WAITEVENT
// ---------------------------------------------------------------------------

// Takes the lowest event that is both posted and enabled; its handler, or 0.
static UI16 takeEvent(SRunCONTEXT *c)
{
    UI16 nHandler = 0;
    RunEventLockTake();
    // Takes the lowest event number first: pending 0b1010 with enabled 0b0010 takes event 1 only
    // and leaves event 3 pending.
    UI16 nReady = UI16(c->mEventPending & c->mEventEnabled);
    for (UI16 i = 0; i < RUN_NUM_EVENTS; ++i) {
        if (nReady & (1u << i)) {
            c->mEventPending = UI16(c->mEventPending & ~(1u << i));
            nHandler = c->mpEventHandlers[i];
            break;
        }
    }
    RunEventLockGive();
    return nHandler;
}

// Enters the handler at nHandler with the WAITEVENT's successor as return.
static bool enterHandler(SRunCONTEXT *c, UI16 nHandler)
{
    // The return offset is the WAITEVENT's own offset plus its length, so the handler returns to
    // the next instruction. The event or message is already taken, so a nest overflow loses it.
    UI16 nReturn = UI16(RunOffsetOf(c, c->mpPCodePC) + TksPubLengthOf(RunWord0(c)));
    if (!RunNestPush(c, nReturn)) {
        return RunRaise(c, QVRC_RUN_USER_RTN_NEST_OVERFLOW);
    }
    c->mpPCodePC = c->mpPCodeStart + nHandler;
    return true;
}

RUN_SLOW_HANDLER(WAITEVENT)
{
    if (!c->mpEventHandlers) {
        return RunYield(c);
    }
    // Bit events are served before messages.
    UI16 nHandler = takeEvent(c);
    if (nHandler != 0) {
        return enterHandler(c, nHandler);
    }
    SRunMSGQUEUE &q = c->msMsgQueue;
    UI16 nWrite = q.mWrite;
    if (q.mSize == 0 || q.mRead == nWrite) {
        return RunYield(c);
    }
    // Counts the words published but not yet read, with wrapping: size 32, read 30 and write 3
    // give 5. A message is its id, a count, then that many words.
    UI32 nAvailable = (UI32(nWrite) + q.mSize - q.mRead) % q.mSize;
    UI16 nId = q.mpWords[q.mRead];
    UI16 nCount = nAvailable >= 2 ? q.mpWords[wrap(q, UI32(q.mRead) + 1)] : 0;
    if (nAvailable < 2 || UI32(nCount) + 2 > nAvailable) {
        // Only a broken writer leaves this: drop what is there.
        q.mRead = nWrite;
        return RunYield(c);
    }
    UI16 nNextRead = wrap(q, UI32(q.mRead) + 2 + nCount);
    // A message whose id is not the application message, or that has no handler, is skipped whole.
    nHandler = nId == RunPubAppMessageId() ? q.mHandler : 0;
    if (nHandler == 0) {
        q.mRead = nNextRead;
        return RunYield(c);
    }
    // The parameters become the handler's first locals.
    UI32 nArea = RunLocalIndex(c, 0x8000, false);
    // If the words do not fit in the locals, the message is still consumed before the overflow is
    // raised.
    if (nArea + nCount > c->msLocals.mSimpleLen) {
        q.mRead = nNextRead;
        return RunRaise(c, QVRC_RUN_SIMPLE_LOCALFRAME_OVERFLOW);
    }
    for (UI16 i = 0; i < nCount; ++i) {
        c->msLocals.mpSimple[nArea + i] = q.mpWords[wrap(q, UI32(q.mRead) + 2 + i)];
    }
    q.mRead = nNextRead;
    return enterHandler(c, nHandler);
}
