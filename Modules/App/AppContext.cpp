// The application table (one context, index 0): opening with the host's
// callbacks, states and their names, events and messages for the running
// program, and the exit code.
#include "App/AppPublic.h"
#include "Imm/ImmPublic.h"
#include "Sys/SysAssert.h"

// Keeps each thread's table of application contexts, each with an open flag. AppPubInit resets
// every slot to PRE_INIT and closed. AppPubOpen stores the host's callbacks and sets the flag, and
// AppPubContext hands a slot out only while that flag is set, so the lookups behind IsRunning,
// PostEvent and BeginMessage see null before opening and after closing. State changes go through
// AppPubSetState, which notifies the host before storing. Events and messages reach the run
// context through the command context, and only while the state class is RUN.
static constexpr UI16 APP_TABLE_SIZE = 1;

// Each thread has a table of its own: a process may run an engine per thread.
static thread_local SAppContext gaAppContexts[APP_TABLE_SIZE];
// Separate from mnMagicNumber: AppPubContext tests only this flag.
static thread_local bool gfAppOpen[APP_TABLE_SIZE];

// Linear search; any value not in the list, for example a class mask such as 0x0200, gets the
// placeholder name.
const char *AppPubStateName(UI16 nState)
{
    static constexpr struct {
        UI16 mState;
        const char *mpName;
    } aNames[] = {
        {APP_STATE_PRE_INIT, "PRE_INIT"},   {APP_STATE_IMMEDIATE, "IMMEDIATE"},
        {APP_STATE_STOPPED, "STOPPED"},     {APP_STATE_COMPILING, "COMPILING"},
        {APP_STATE_FILEWRITE, "FILEWRITE"}, {APP_STATE_BREAKPOINT, "BREAKPOINT"},
        {APP_STATE_CFGTABLE, "CFGTABLE"},   {APP_STATE_RUNNING, "RUNNING"},
        {APP_STATE_SLEEP, "SLEEP"},         {APP_STATE_UNSLEEP, "UNSLEEP"},
        {APP_STATE_LIMBO, "LIMBO"},
    };
    for (const auto &sName : aNames) {
        if (sName.mState == nState) {
            return sName.mpName;
        }
    }
    return "?UPDATECODE_APPSTATE?";
}

void AppPubInit(void)
{
    DEVASSERT(APP_TABLE_SIZE >= 1);
    for (UI16 i = 0; i < APP_TABLE_SIZE; ++i) {
        gaAppContexts[i] = SAppContext{};
        // Assigned directly rather than through AppPubSetState, so no state-change callback runs
        // and the slot ends in PRE_INIT.
        gaAppContexts[i].mAppState = APP_STATE_LIMBO;
        gaAppContexts[i].mAppState = APP_STATE_PRE_INIT;
        gfAppOpen[i] = false;
    }
}

SAppContext *AppPubOpen(UI16 nIndex, QvlSinkWriteFunc funcStdOutSendData,
                        QvlSinkWaitFunc funcStdOutFull, AppRunShareFunc funcOnRunShare,
                        AppStateChangeFunc funcOnStateChange)
{
    // The index is checked before the callbacks, so an out-of-range index returns null without any
    // DEVMSG report.
    if (nIndex >= APP_TABLE_SIZE) {
        return nullptr;
    }
    // A missing callback is the host's programming error: reported by name,
    // and no context.
    if (!funcStdOutSendData) {
        DEVMSG("funcStdOutSendData");
        return nullptr;
    }
    if (!funcStdOutFull) {
        DEVMSG("funcStdOutFull");
        return nullptr;
    }
    if (!funcOnRunShare) {
        DEVMSG("funcOnRunShare");
        return nullptr;
    }
    if (!funcOnStateChange) {
        DEVMSG("funcOnStateChange");
        return nullptr;
    }
    // The state, exit code, mpEngine and mfRunWaits are left as AppPubInit or earlier use set
    // them.
    SAppContext *p = &gaAppContexts[nIndex];
    p->mnMagicNumber = QVG_CONTEXT_VALID;
    p->mAppId = nIndex;
    p->msStdOut = QvlOutSink{0, funcStdOutSendData, funcStdOutFull};
    p->funcOnRunShare = funcOnRunShare;
    p->funcOnStateChange = funcOnStateChange;
    p->mpImmContext = nullptr;
    gfAppOpen[nIndex] = true;
    return p;
}

SAppContext *AppPubContext(UI16 nIndex)
{
    return nIndex < APP_TABLE_SIZE && gfAppOpen[nIndex] ? &gaAppContexts[nIndex] : nullptr;
}

UI16 AppPubClose(UI16 nIndex)
{
    // An out-of-range index is answered unchanged (AppPubClose(5) returns 5); index 0 answers
    // success even when it was not open.
    if (nIndex >= APP_TABLE_SIZE) {
        return nIndex;
    }
    SAppContext *p = &gaAppContexts[nIndex];
    if (p->mpImmContext) {
        ImmPubClose(&p->mpImmContext);
    }
    gfAppOpen[nIndex] = false;
    // The state and exit code stay as they were; only the flag and the magic number mark the slot
    // closed.
    p->mnMagicNumber = 0;
    return QVRC_SUCCESS;
}

void AppPubSetState(SAppContext *pAppContext, UI16 nState)
{
    DEVASSERT(pAppContext);
    // The callback runs only on a real change and sees the old state still in mAppState, because
    // the store follows it.
    if (pAppContext->mAppState != nState && pAppContext->funcOnStateChange) {
        pAppContext->funcOnStateChange(pAppContext, nState);
    }
    pAppContext->mAppState = nState;
}

UI16 AppPubGetState(const SAppContext *pAppContext)
{
    return pAppContext->mAppState;
}

UI16 AppPubGetStateClass(const SAppContext *pAppContext)
{
    // RUNNING 0x0201 and SLEEP 0x0202 both give 0x0200 (RUN); PRE_INIT 0x0001 gives 0, which is
    // neither class; LIMBO gives 0x7F00.
    return UI16(pAppContext->mAppState & APP_STATE_CLASS_MASK);
}

bool AppPubIsRunning(UI16 nIndex)
{
    SAppContext *p = AppPubContext(nIndex);
    return p && AppPubGetStateClass(p) == APP_STATE_CLASS_RUN;
}

bool AppPubPostEvent(UI16 nIndex, UI16 nEvent)
{
    SAppContext *p = AppPubContext(nIndex);
    if (!p || !p->mpImmContext || AppPubGetStateClass(p) != APP_STATE_CLASS_RUN) {
        return false;
    }
    SRunCONTEXT *psRun = ImmPubRunContext(p->mpImmContext);
    // Unlike AppPubEnginePostEvent, an event with no handler is not posted and the caller gets
    // false.
    if (!RunPubHasEventHandler(psRun, nEvent)) {
        return false;
    }
    RunPubPostEvent(psRun, nEvent);
    return true;
}

SRunCONTEXT *AppPubBeginMessage(UI16 nIndex, UI16 nMessageId, QVRESULTCODE *pResult)
{
    SAppContext *p = AppPubContext(nIndex);
    // The checks run in order, so a closed context reports an invalid id before the other two
    // codes are considered.
    if (nIndex != 0 || !p) {
        *pResult = QVRC_APP_INVALID_APPID;
        return nullptr;
    }
    if (!p->mpImmContext) {
        *pResult = QVRC_APPCONTEXT_CORRUPT;
        return nullptr;
    }
    if (AppPubGetStateClass(p) != APP_STATE_CLASS_RUN) {
        *pResult = QVRC_APP_NOT_RUNNING;
        return nullptr;
    }
    SRunCONTEXT *psRun = ImmPubRunContext(p->mpImmContext);
    *pResult = RunPubMsgBegin(psRun, nMessageId);
    // On failure the queue's code stays in *pResult.
    return QvgIsFailure(*pResult) ? nullptr : psRun;
}

UI16 AppPubExitCode(UI16 nIndex)
{
    // Read even while the slot is closed; an invalid index returns the result code itself as the
    // value.
    return nIndex >= APP_TABLE_SIZE ? QVRC_APP_INVALID_APPID : gaAppContexts[nIndex].mExitCode;
}

void AppPubSetExitCode(UI16 nIndex, UI16 nCode)
{
    // An out-of-range index is ignored silently.
    if (nIndex < APP_TABLE_SIZE) {
        gaAppContexts[nIndex].mExitCode = nCode;
    }
}
