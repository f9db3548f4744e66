// vmodule's engine host.
#include "VmoduleHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

volatile std::sig_atomic_t gVmStop = 0;
volatile std::sig_atomic_t gVmInterrupt = 0;

namespace {
using Clock = std::chrono::steady_clock;

VmHost *Self(void *pContext)
{
    return static_cast<VmHost *>(pContext);
}

// How long one wait for room lasts, and how long a peer may take no bytes
// before its output is dropped (a module's port sends whether or not anyone
// reads; only a reader that is merely slow is waited for).
constexpr int kRoomWaitMs = 50;
constexpr int kStallLimitMs = 2000;
// Port input kept for a program that does not read it.
constexpr std::size_t kRxMax = 0x10000;
constexpr std::size_t kInputLineMax = APP_LINE_MAX;
} // namespace

VmHost::VmHost(const VmOptions &options, VmWire &wire, VmLog &log, VmKeyCommands &keys)
    : mOptions(options), mWire(wire), mLog(log), mKeys(keys)
{
    if (mWire.IsConsole() && mWire.ConsoleIsTerminal())
        mfConsoleModes = tcgetattr(0, &mConsoleModes) == 0;
    RunPubBitEvent("EVUARTRX", &mEvUartRx);
    RunPubBitEvent("EVKEY", &mEvKey);
    RunPubBitEvent("EVCTRLC", &mEvCtrlC);
    mTimerCount = std::min<unsigned>(RunPubTimerCount(), kMaxTimers);
}

void VmHost::Post(UI16 event)
{
    if (event != kNoEvent)
        AppPubEnginePostEvent(mpApp, event);
}

void VmHost::CtrlC()
{
    if (mEvCtrlC != kNoEvent)
        Post(mEvCtrlC);
    else
        ToProgram(std::string(1, '\x03'));
}

VmHost::~VmHost()
{
    if (mpApp) {
        AppPubEngineDisconnect(mpApp); // an unfinished AT+FOW file is removed
        AppPubEngineClose(&mpApp);
    }
    ConsoleRunMode(false);
    mLog.Flush();
}

std::string VmHost::Open()
{
    SAppHOST host{};
    host.mpContext = this;
    host.mpfStdOutSendData = SendData;
    host.mpfStdOutFull = OutputFull;
    host.mpfOnRunShare = RunShare;
    host.mpfOnStateChange = StateChange;
    host.mpfExtraCommand = ExtraCommand;
    host.mpModuleType = mOptions.moduleType.c_str();
    // AT I 13: the engine's own language hash (the KX31's), unless --hash
    // makes the module claim another.
    host.mfLanguageHash = mOptions.hashGiven;
    host.maLanguageHash[0] = mOptions.hash[0];
    host.maLanguageHash[1] = mOptions.hash[1];
    SRunHOST &services = host.msServices;
    services.mpContext = this;
    services.mpfFatalError = FatalError;
    services.mpfTickCount = TickCount;
    services.mpfPortConfigure = PortConfigure;
    services.mpfPortClose = PortClose;
    services.mpfPortIsOpen = PortIsOpen;
    services.mpfPortWrite = PortWrite;
    services.mpfPortRead = PortRead;
    services.mpfPortReadUntil = PortReadUntil;
    services.mpfPortGetLine = PortGetLine;
    services.mpfPortSetLine = PortSetLine;
    services.mpfPortBreak = PortBreak;
    services.mpfPortFlush = PortFlush;
    services.mpfTimerStart = TimerStart;
    services.mpfTimerCancel = TimerCancel;
    services.mpfTimerRunning = TimerRunning;
    services.mpfTimerRemaining = TimerRemaining;
    services.mpfNextKey = NextKey;
    services.mpfUserInput = UserInput;
    QVRESULTCODE start = 0;
    mpApp = AppPubEngineOpen(&host, &start);
    if (!mpApp)
        return "the engine could not be created (code " + std::to_string(start) + ")";
    if (start != 0)
        mLog.Note("start-up answered " + std::to_string(start));
    FeedLeftovers();
    return std::string();
}

// ---------------------------------------------------------------------------
// The wire
// ---------------------------------------------------------------------------

void VmHost::Events(const VmWireEvents &events)
{
    if (events.connected)
        mLog.Note("peer connected: " + events.peer);
    if (events.disconnected) {
        mLog.Flush();
        mLog.Note("peer disconnected");
        // Ends what the peer left open (deferred by the engine while a
        // command runs; a running program keeps running, as on a module).
        // What it sent and nobody read would reach the next peer's commands.
        AppPubEngineDisconnect(mpApp);
        mRx.clear();
        mKeyCount = 0;
    }
    if (events.ended)
        mfEnded = true;
}

void VmHost::Serve(int timeoutMs)
{
    CheckTimers(); // timers run on between programs; their events are ignored then
    std::string received;
    VmWireEvents events;
    mWire.Poll(timeoutMs, received, events);
    if (events.connected) { // before the arrivals: the log shows who sent them
        mLog.Note("peer connected: " + events.peer);
        events.connected = false;
    }
    if (!received.empty()) {
        mLog.Received(reinterpret_cast<const UI8 *>(received.data()), received.size());
        AppPubEngineFeed(mpApp, reinterpret_cast<const UI8 *>(received.data()),
                         UI32(received.size()));
        FeedLeftovers();
    }
    Events(events);
    if (gVmInterrupt) {
        gVmInterrupt = 0;
        std::fputs("vmodule: Ctrl+C reaches a running program only; Ctrl+D ends vmodule\n", stderr);
    }
}

void VmHost::FeedLeftovers()
{
    while (!mRx.empty() && !AppPubIsRunning(0)) {
        std::string bytes;
        bytes.swap(mRx);
        AppPubEngineFeed(mpApp, reinterpret_cast<const UI8 *>(bytes.data()), UI32(bytes.size()));
    }
}

void VmHost::ServeProgram(int timeoutMs)
{
    if (gVmStop)
        QuitNow();
    CheckTimers();
    std::string received;
    VmWireEvents events;
    mWire.Poll(timeoutMs, received, events);
    if (!received.empty()) {
        mLog.Received(reinterpret_cast<const UI8 *>(received.data()), received.size());
        ToProgram(received);
    }
    Events(events);
    if (gVmInterrupt) {
        gVmInterrupt = 0;
        CtrlC();
    }
}

void VmHost::ToProgram(const std::string &bytes)
{
    bool any = false;
    for (char c : bytes) {
        if (c == '\x03' && mEvCtrlC != kNoEvent) {
            Post(mEvCtrlC);
            continue;
        }
        any = true;
        if (mRx.size() < kRxMax)
            mRx += c;
        if (mKeyCount < 16) { // a 17th key is lost, but still announced
            mKeyQueue[(mKeyRead + mKeyCount) % 16] = UI16((unsigned char)c);
            ++mKeyCount;
        }
    }
    if (any) {
        Post(mEvUartRx);
        Post(mEvKey);
    }
}

std::size_t VmHost::Send(const std::uint8_t *bytes, std::size_t count)
{
    if (!mWire.HasPeer())
        return count; // nobody listens: gone, as from a module's port
    std::size_t done = mWire.Write(bytes, count);
    if (done > 0) {
        mLog.Sent(bytes, done);
        mStalledMs = 0;
        mfDropping = false;
        return done;
    }
    return mfDropping || !mWire.HasPeer() ? count : 0;
}

QVRESULTCODE VmHost::WaitForRoom()
{
    if (!mWire.HasPeer() || mWire.WaitWritable(kRoomWaitMs))
        return QVRC_SUCCESS;
    mStalledMs += kRoomWaitMs;
    if (mStalledMs >= kStallLimitMs && !mfDropping) {
        mfDropping = true;
        mLog.Note("the peer takes no bytes: output is dropped until it does");
    }
    return QVRC_SUCCESS;
}

void VmHost::SendAll(const std::uint8_t *bytes, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        std::size_t n = Send(bytes + done, count - done);
        done += n;
        if (n == 0)
            WaitForRoom();
    }
}

// ---------------------------------------------------------------------------
// The engine's callbacks
// ---------------------------------------------------------------------------

UI16 VmHost::SendData(void *pContext, const UI8 *pBytes, UI16 nBytes)
{
    return UI16(Self(pContext)->Send(pBytes, nBytes));
}

QVRESULTCODE VmHost::OutputFull(void *pContext)
{
    return Self(pContext)->WaitForRoom();
}

void VmHost::RunShare(void *pContext)
{
    VmHost *self = Self(pContext);
    // A waiting program (SLEEP, WAITEVENT) gets its turn after every slice:
    // wait a little there instead of spinning.
    self->ServeProgram(AppPubEngineRunWaits(self->mpApp) ? 1 : 0);
}

void VmHost::StateChange(void *pContext, UI16 nNewState)
{
    Self(pContext)->ConsoleRunMode((nNewState & APP_STATE_CLASS_MASK) == APP_STATE_CLASS_RUN);
}

bool VmHost::ExtraCommand(void *pContext, const UI8 *pLine, UI16 nLen, QVRESULTCODE *pResult)
{
    return Self(pContext)->mKeys.Handle(std::string(reinterpret_cast<const char *>(pLine), nLen),
                                        *pResult);
}

// While a program runs on a console terminal, keys reach it one by one;
// commands are typed as whole lines (with the terminal's own line editing).
void VmHost::ConsoleRunMode(bool run)
{
    if (!mfConsoleModes)
        return;
    termios modes = mConsoleModes;
    if (run) {
        modes.c_lflag &= tcflag_t(~ICANON);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
    }
    tcsetattr(0, TCSANOW, &modes);
}

void VmHost::QuitNow()
{
    mLog.Note("stopped while a program ran");
    mLog.Flush();
    ConsoleRunMode(false);
    std::_Exit(0);
}

// ---------------------------------------------------------------------------
// Services of the built-in routines
// ---------------------------------------------------------------------------

void VmHost::FatalError(void *pContext, QVRESULTCODE)
{
    static const char kText[] = "\n\nCATASTROPHIC ERROR\n\n";
    Self(pContext)->SendAll(reinterpret_cast<const std::uint8_t *>(kText), sizeof kText - 1);
}

UI32 VmHost::TickCount(void *)
{
    return UI32(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

SI16 VmHost::PortConfigure(void *, UI32, char, UI8, UI8, char)
{
    return 0; // the wire has no line settings
}

void VmHost::PortClose(void *)
{
}

bool VmHost::PortIsOpen(void *)
{
    return true;
}

UI16 VmHost::PortWrite(void *pContext, const UI8 *pBytes, UI16 nBytes)
{
    Self(pContext)->SendAll(pBytes, nBytes);
    return nBytes;
}

UI16 VmHost::PortRead(void *pContext, UI8 *pBuf, UI16 nCapacity)
{
    std::string &rx = Self(pContext)->mRx;
    std::size_t n = std::min<std::size_t>(nCapacity, rx.size());
    rx.copy(reinterpret_cast<char *>(pBuf), n);
    rx.erase(0, n);
    return UI16(n);
}

UI16 VmHost::PortReadUntil(void *pContext, UI8 *pBuf, UI16 nCapacity, UI8 nMatch, bool *pfMatched)
{
    std::string &rx = Self(pContext)->mRx;
    std::size_t n = 0;
    *pfMatched = false;
    while (n < nCapacity && n < rx.size() && !*pfMatched) {
        pBuf[n] = UI8(rx[n]);
        *pfMatched = pBuf[n++] == nMatch;
    }
    rx.erase(0, n);
    return UI16(n);
}

bool VmHost::PortGetLine(void *, ERunPORTLINE)
{
    return false; // the wire has no modem lines
}

void VmHost::PortSetLine(void *, ERunPORTLINE, bool)
{
}

void VmHost::PortBreak(void *, bool)
{
}

void VmHost::PortFlush(void *pContext, UI16 nFlags)
{
    if (nFlags & 1)
        Self(pContext)->mRx.clear();
}

UI16 VmHost::TimerStart(void *pContext, UI16 nIndex, UI32 nMilliseconds, bool fRecurring)
{
    if (nIndex >= Self(pContext)->mTimerCount)
        return 0;
    Timer &timer = Self(pContext)->mTimers[nIndex];
    timer.enabled = true;
    timer.recurring = fRecurring;
    timer.interval = nMilliseconds;
    timer.startTick = TickCount(pContext) & 0x7FFFFFFF;
    timer.due = Clock::now() + std::chrono::milliseconds(nMilliseconds);
    return 1;
}

void VmHost::TimerCancel(void *pContext, UI16 nIndex)
{
    if (nIndex >= Self(pContext)->mTimerCount)
        return;
    Timer &timer = Self(pContext)->mTimers[nIndex];
    timer.enabled = false;
    timer.recurring = false;
}

bool VmHost::TimerRunning(void *pContext, UI16 nIndex)
{
    return nIndex < Self(pContext)->mTimerCount && Self(pContext)->mTimers[nIndex].enabled;
}

// What is left of the first period (the start is not renewed when a
// recurring timer fires).
UI32 VmHost::TimerRemaining(void *pContext, UI16 nIndex)
{
    if (nIndex >= Self(pContext)->mTimerCount)
        return 0;
    const Timer &timer = Self(pContext)->mTimers[nIndex];
    UI32 now = TickCount(pContext) & 0x7FFFFFFF;
    UI32 elapsed =
        now >= timer.startTick ? now - timer.startTick : now + 0x7FFFFFFF - timer.startTick;
    UI32 interval = timer.interval & 0x7FFFFFFF;
    return elapsed < interval ? interval - elapsed : 0;
}

void VmHost::CheckTimers()
{
    Clock::time_point now = Clock::now();
    for (unsigned i = 0; i < mTimerCount; ++i) {
        Timer &timer = mTimers[i];
        if (!timer.enabled || now < timer.due)
            continue;
        if (timer.recurring)
            timer.due = std::max(timer.due + std::chrono::milliseconds(timer.interval), now);
        else
            timer.enabled = false;
        Post(RunPubTimerEvent(UI16(i)));
    }
}

SI32 VmHost::NextKey(void *pContext)
{
    VmHost *self = Self(pContext);
    if (self->mKeyCount == 0)
        return -1;
    SI32 key = self->mKeyQueue[self->mKeyRead];
    self->mKeyRead = (self->mKeyRead + 1) % 16;
    --self->mKeyCount;
    return key;
}

// The prompt goes to the wire; the line comes from the port input (what is
// there already first), up to CR or LF. Ctrl+C posts EVCTRLC and ends the
// line; so does the peer leaving.
QVRESULTCODE VmHost::UserInput(void *pContext, const UI8 *pPrompt, UI16 nPrompt, SStrSTRING *pLine)
{
    VmHost *self = Self(pContext);
    self->SendAll(pPrompt, nPrompt);
    std::string line;
    bool done = false;
    while (!done) {
        std::size_t used = 0;
        while (used < self->mRx.size() && !done) {
            char c = self->mRx[used++];
            if (c == '\n' && self->mfInputLastCR && line.empty()) {
                self->mfInputLastCR = false;
                continue;
            }
            if (c == '\r' || c == '\n' || c == '\x03') {
                self->mfInputLastCR = c == '\r';
                done = true;
                if (c == '\x03')
                    self->Post(self->mEvCtrlC);
            } else if (line.size() < kInputLineMax) {
                line += c;
            }
        }
        self->mRx.erase(0, used);
        if (done || self->mfEnded)
            break;
        std::string received;
        VmWireEvents events;
        if (gVmStop)
            self->QuitNow();
        self->CheckTimers();
        self->mWire.Poll(50, received, events);
        if (!received.empty()) {
            self->mLog.Received(reinterpret_cast<const UI8 *>(received.data()), received.size());
            self->mRx += received; // Ctrl+C is seen above, in order
        }
        self->Events(events);
        if (gVmInterrupt) {
            gVmInterrupt = 0;
            self->Post(self->mEvCtrlC);
            break;
        }
    }
    return StrPubSetFromBytes(pLine, line.data(), UI16(line.size()));
}
