// The host layer: creates the whole engine from one host record, forwards
// the engine's callbacks to the host's (with the host's own context pointer),
// assembles received bytes into command lines, processes and answers them,
// offers unknown commands to the host, and ends what a departed peer left open.
#include <new>
#include <string>

#include "App/AppPublic.h"
#include "Fsa/FsaPublic.h"
#include "Imm/ImmPublic.h"
#include "Qvl/QvlPublic.h"
#include "Sys/SysPublic.h"

// Bytes kept while a command runs (the rest is dropped): lines typed ahead.
static constexpr size_t APP_PENDING_MAX = 0x10000;

// Wraps the application context in a heap record reached through mpEngine. AppPubEngineOpen checks
// the host record, allows one open engine per thread, initialises the core once per process, then
// opens context 0 with forwarding callbacks and opens the command context. Bytes from
// AppPubEngineFeed collect in mPending, and drain cuts them into lines for commandLine, which runs
// ImmPubProcess to completion, offers unknown commands to the host and writes the answer. While
// mBusy is nonzero, draining waits, fed bytes are capped, direct commands are refused and a
// disconnect is deferred to endOfCommand.
struct SAppENGINE {
    // A copy of the host record; every forwarded callback reads the function and mpContext from
    // here.
    SAppHOST msHost;
    std::string mPending; // received bytes not yet assembled
    std::string mLine;    // the line being assembled
    bool mfLineTooLong;   // it lost bytes beyond APP_LINE_MAX
    bool mfLastCR;        // the last line ended with CR (an LF next is part of it)
    int mBusy;            // commands being processed (0 or 1)
    bool mfDisconnect;    // the peer left while a command ran
};

static SAppENGINE *engineOf(const SAppContext *pAppContext)
{
    return static_cast<SAppENGINE *>(pAppContext->mpEngine);
}

// The open engine (callbacks that get no context pointer find it here).
static SAppENGINE *theEngine(void)
{
    // sendData and outputFull receive only the sink's context number, so they reach the engine
    // through context 0 of this thread.
    SAppContext *p = AppPubContext(0);
    return p ? engineOf(p) : nullptr;
}

// ---------------------------------------------------------------------------
// Callbacks forwarded to the host
// ---------------------------------------------------------------------------

static UI16 sendData(UI32, const UI8 *pBytes, UI16 nBytes)
{
    SAppENGINE *e = theEngine();
    // Without an engine, every byte is reported as accepted, so the sink drops the output instead
    // of waiting.
    return e ? e->msHost.mpfStdOutSendData(e->msHost.mpContext, pBytes, nBytes) : nBytes;
}

static QVRESULTCODE outputFull(UI32)
{
    SAppENGINE *e = theEngine();
    // A failure code makes the sink abandon the output.
    return e ? e->msHost.mpfStdOutFull(e->msHost.mpContext) : QVRC_GENERIC_FAIL;
}

static void runShare(SAppContext *pAppContext)
{
    SAppENGINE *e = engineOf(pAppContext);
    if (e) {
        e->msHost.mpfOnRunShare(e->msHost.mpContext);
    }
}

static void stateChange(SAppContext *pAppContext, UI16 nState)
{
    SAppENGINE *e = engineOf(pAppContext);
    if (e) {
        e->msHost.mpfOnStateChange(e->msHost.mpContext, nState);
    }
}

// The runtime reads configuration keys from the command context's store.
static QVRESULTCODE configKey(void *, UI16 nKey, UI16 *pValue)
{
    SAppContext *p = AppPubContext(0);
    // Until a command context is linked, the runtime's default values answer.
    if (!p || !p->mpImmContext) {
        return RunPubDefaultConfigKey(nKey, pValue);
    }
    return ImmPubGetConfigKey(p->mpImmContext, nKey, pValue);
}

static UI16 appState(void *)
{
    SAppContext *p = AppPubContext(0);
    return p ? AppPubGetState(p) : APP_STATE_PRE_INIT;
}

static void setAppState(void *, UI16 nState)
{
    SAppContext *p = AppPubContext(0);
    if (p) {
        AppPubSetState(p, nState);
    }
}

static UI16 exitCode(void *)
{
    return AppPubExitCode(0);
}

// The application-state services of the runtime, where its host record has them.
template <class THost> static void addAppServices(THost &h)
{
    // Each assignment is compiled only when SRunHOST has that member; the casts below keep the
    // static functions referenced when it has none of them.
    if constexpr (requires { h.mpfGetAppState; }) {
        h.mpfGetAppState = appState;
    }
    if constexpr (requires { h.mpfSetAppState; }) {
        h.mpfSetAppState = setAppState;
    }
    if constexpr (requires { h.mpfExitCode; }) {
        h.mpfExitCode = exitCode;
    }
    (void)appState;
    (void)setAppState;
    (void)exitCode;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

// Once a process, whichever thread opens an engine first.
static void initCore(void)
{
    // A function-local static, not thread_local: the first engine in any thread runs this, and
    // later threads skip it.
    static const bool fDone = [] {
        SysPubInit();
        QvlPubSelfTest();
        FsaPubInit();
        return true;
    }();
    (void)fDone;
}

static void drain(SAppContext *pAppContext);

SAppContext *AppPubEngineOpen(const SAppHOST *psHost, QVRESULTCODE *pResult)
{
    QVRESULTCODE nDummy = 0;
    // Later failures write through nResult, which is the caller's code or a local dummy, so no
    // null checks are needed.
    QVRESULTCODE &nResult = pResult ? *pResult : nDummy;
    if (!psHost || !psHost->mpfStdOutSendData || !psHost->mpfStdOutFull || !psHost->mpfOnRunShare ||
        !psHost->mpfOnStateChange) {
        nResult = QVRC_NULL_POINTER;
        return nullptr;
    }
    // Context 0 belongs to this thread, so a second open in the same thread is refused; AppPubInit
    // below therefore never resets an open context.
    if (AppPubContext(0)) {
        nResult = QVRC_APP_CONTEXT_BUSY;
        return nullptr;
    }
    initCore();
    AppPubInit();
    auto *e = new (std::nothrow) SAppENGINE();
    if (!e) {
        nResult = QVRC_MALLOC_FAIL;
        return nullptr;
    }
    e->msHost = *psHost;
    // Cannot fail here: the index is 0 and all four forwarding functions exist, so p is not
    // checked.
    SAppContext *p = AppPubOpen(0, sendData, outputFull, runShare, stateChange);
    // Set before ImmPubOpen so that callbacks made during start-up find the engine.
    p->mpEngine = e;
    SRunHOST sServices = psHost->msServices;
    sServices.msStdOut = p->msStdOut;
    sServices.mpfGetConfigKey = configKey;
    addAppServices(sServices);
    // Counted as busy during opening and start-up, so bytes fed from callbacks are only collected;
    // drain below processes them afterwards.
    ++e->mBusy;
    SImmContext *psImm = ImmPubOpen(p, &sServices, &nResult, !psHost->mfDeferStartUp);
    --e->mBusy;
    if (!psImm) {
        // nResult keeps ImmPubOpen's failure code.
        AppPubClose(0);
        p->mpEngine = nullptr;
        delete e;
        return nullptr;
    }
    ImmPubSetIdentity(psImm, psHost->mpModuleType,
                      psHost->mfLanguageHash ? psHost->maLanguageHash : nullptr);
    drain(p);
    return p;
}

void AppPubEngineClose(SAppContext **ppAppContext)
{
    if (!ppAppContext || !*ppAppContext) {
        return;
    }
    SAppContext *p = *ppAppContext;
    SAppENGINE *e = engineOf(p);
    // Closing from inside a callback while a command runs breaks this assertion.
    DEVASSERT(!e || e->mBusy == 0);
    AppPubClose(p->mAppId);
    p->mpEngine = nullptr;
    delete e;
    *ppAppContext = nullptr;
}

bool AppPubEngineRunWaits(const SAppContext *pAppContext)
{
    return pAppContext && pAppContext->mfRunWaits;
}

bool AppPubEngineBusy(const SAppContext *pAppContext)
{
    SAppENGINE *e = engineOf(pAppContext);
    return e && e->mBusy > 0;
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

static void endOfCommand(SAppContext *pAppContext)
{
    SAppENGINE *e = engineOf(pAppContext);
    if (e->mfDisconnect) {
        e->mfDisconnect = false;
        ImmPubDisconnect(pAppContext->mpImmContext);
    }
}

// Processes and answers one line; fTooLong: bytes beyond APP_LINE_MAX were lost.
static QVRESULTCODE commandLine(SAppContext *pAppContext, const UI8 *pLine, UI32 nLen,
                                bool fTooLong)
{
    SAppENGINE *e = engineOf(pAppContext);
    SImmContext *psImm = pAppContext->mpImmContext;
    ++e->mBusy;
    // A line that lost bytes is given the length APP_LINE_MAX + 1 (2048), whatever its real
    // length.
    ImmPubSetInput(psImm, pLine, fTooLong ? UI32(APP_LINE_MAX) + 1 : nLen);
    SI32 nAnswer;
    // The loop repeats until ImmPubProcess no longer asks for another pass; the final value is the
    // line's result code.
    do {
        nAnswer = ImmPubProcess(psImm);
    } while (nAnswer == IMM_PROCESS_AGAIN);
    QVRESULTCODE nResult = QVRESULTCODE(nAnswer);
    if (nResult == QVRC_E_UNKNOWN_COMMAND && e->msHost.mpfExtraCommand) {
        QVRESULTCODE nExtra = QVRC_E_UNKNOWN_COMMAND;
        // The host gets the line's length cut to 16 bits; if it answers false, the result stays
        // UNKNOWN_COMMAND.
        if (e->msHost.mpfExtraCommand(e->msHost.mpContext, pLine, UI16(nLen), &nExtra)) {
            nResult = nExtra;
        }
    }
    // Answered before mBusy drops, so output callbacks during the response still see a command in
    // progress.
    ImmPubRespond(psImm, nResult);
    --e->mBusy;
    // Runs after mBusy drops, so a disconnect that arrived during the command is carried out now.
    endOfCommand(pAppContext);
    return nResult;
}

// Assembles the pending bytes into lines and processes each complete one.
static void drain(SAppContext *pAppContext)
{
    SAppENGINE *e = engineOf(pAppContext);
    // A call made from a callback during a command returns at once; the outer drain picks up the
    // new bytes when commandLine returns.
    while (e->mBusy == 0 && !e->mPending.empty()) {
        size_t i = 0;
        bool fLine = false;
        while (i < e->mPending.size() && !fLine) {
            UI8 nByte = UI8(e->mPending[i++]);
            // mfLastCR survives between feeds, so a CR at the end of one feed and an LF at the
            // start of the next make one line end; "\n\n" still gives two empty lines.
            if (nByte == '\n' && e->mfLastCR) {
                e->mfLastCR = false;
                continue;
            }
            e->mfLastCR = nByte == '\r';
            if (nByte == '\r' || nByte == '\n') {
                fLine = true;
            } else if (e->mLine.size() < APP_LINE_MAX) {
                e->mLine.push_back(char(nByte));
            } else {
                // Bytes past 2047 are dropped, but the line is marked so that its answer reports
                // the overflow.
                e->mfLineTooLong = true;
            }
        }
        // Consumed bytes are removed before the command runs, so bytes fed meanwhile are appended
        // after the unread rest.
        e->mPending.erase(0, i);
        if (!fLine) {
            // A partial line stays in mLine until its end arrives.
            break;
        }
        std::string sLine;
        // The swap leaves mLine empty for lines fed while this one is processed.
        sLine.swap(e->mLine);
        bool fTooLong = e->mfLineTooLong;
        e->mfLineTooLong = false;
        commandLine(pAppContext, reinterpret_cast<const UI8 *>(sLine.data()), UI32(sLine.size()),
                    fTooLong);
    }
}

void AppPubEngineFeed(SAppContext *pAppContext, const UI8 *pBytes, UI32 nBytes)
{
    SAppENGINE *e = engineOf(pAppContext);
    if (!e || !pBytes) {
        return;
    }
    size_t nTake = nBytes;
    if (e->mBusy > 0) {
        // Example: with 0xFFF0 bytes pending, a 0x20-byte feed keeps 0x10 bytes; when idle,
        // everything is taken.
        size_t nRoom =
            e->mPending.size() < APP_PENDING_MAX ? APP_PENDING_MAX - e->mPending.size() : 0;
        nTake = nTake < nRoom ? nTake : nRoom;
    }
    e->mPending.append(reinterpret_cast<const char *>(pBytes), nTake);
    drain(pAppContext);
}

QVRESULTCODE AppPubEngineCommand(SAppContext *pAppContext, const UI8 *pLine, UI32 nLen)
{
    SAppENGINE *e = engineOf(pAppContext);
    if (!e || e->mBusy > 0) {
        return QVRC_APP_CONTEXT_BUSY;
    }
    // Lines from the host are not cut, so the length alone decides the overflow.
    return commandLine(pAppContext, pLine, nLen, nLen > APP_LINE_MAX);
}

void AppPubEngineDisconnect(SAppContext *pAppContext)
{
    SAppENGINE *e = engineOf(pAppContext);
    if (!e) {
        return;
    }
    // Buffers are cleared at once, even while busy; only ImmPubDisconnect waits for the running
    // command to end.
    e->mPending.clear();
    e->mLine.clear();
    e->mfLineTooLong = false;
    e->mfLastCR = false;
    if (e->mBusy > 0) {
        e->mfDisconnect = true;
        return;
    }
    ImmPubDisconnect(pAppContext->mpImmContext);
}

// ---------------------------------------------------------------------------
// Output and events for the host
// ---------------------------------------------------------------------------

QVRESULTCODE AppPubEngineWrite(SAppContext *pAppContext, const void *pBytes, UI16 nBytes)
{
    return QvlPubWrite(&pAppContext->msStdOut, pBytes, nBytes);
}

QVRESULTCODE AppPubEngineInfoLine(SAppContext *pAppContext, UI16 nNumber, const void *pText,
                                  UI16 nLen)
{
    // Stops at the first failure: no text follows a failed prefix, and no CR follows failed text.
    QVRESULTCODE nResult = ImmPubInfoLine(pAppContext->mpImmContext, nNumber);
    if (!QvgIsFailure(nResult)) {
        nResult = AppPubEngineWrite(pAppContext, pText, nLen);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = AppPubEngineWrite(pAppContext, "\r", 1);
    }
    return nResult;
}

void AppPubEnginePostEvent(SAppContext *pAppContext, UI16 nEvent)
{
    // No handler check here, unlike AppPubPostEvent.
    if (pAppContext->mpImmContext && AppPubGetStateClass(pAppContext) == APP_STATE_CLASS_RUN) {
        ImmPubPostEvent(pAppContext->mpImmContext, nEvent);
    }
}

QVRESULTCODE AppPubEngineStartUp(SAppContext *pAppContext)
{
    SAppENGINE *e = engineOf(pAppContext);
    if (!e || e->mBusy != 0) {
        return QVRC_APP_CONTEXT_BUSY;
    }
    // Busy as in opening; lines fed during start-up are drained afterwards.
    ++e->mBusy;
    QVRESULTCODE nResult = ImmPubStartUp(pAppContext->mpImmContext);
    --e->mBusy;
    drain(pAppContext);
    return nResult;
}

void AppPubEngineAbortRun(SAppContext *pAppContext)
{
    if (pAppContext && pAppContext->mpImmContext) {
        ImmPubAbortRun(pAppContext->mpImmContext);
    }
}

bool AppPubEngineHasEventHandler(const SAppContext *pAppContext, UI16 nEvent)
{
    return pAppContext && ImmPubHasEventHandler(pAppContext->mpImmContext, nEvent);
}
