// The session as the embedded engine's host: the engine's creation, its four
// callbacks (output to the BASIC pane, output full, run share, state change),
// the BASIC pane's commands, and the services of the built-in routines (port,
// line states, timers, key queue, user input, tick count, fatal error).
#include "session/KorvoDialogue.h"

#include "KorvoEvents.h"
#include "Sys/SysAssert.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

// The session whose engine is open on this thread (the assertion channel has
// no context).
thread_local TWinManager *gpAssertSession = nullptr;
// The sessions with an engine open, on any thread: the engine's assertion
// handler is ours while there is one.
std::mutex gAssertMutex;
std::set<const TWinManager *> gAssertSessions;
SysAssertHandler gPreviousAssertHandler = nullptr;

struct StateText {
    UI16 state;
    const char *text;
};

const StateText kStateTexts[] = {
    {APP_STATE_PRE_INIT, "PRE INIT"}, {APP_STATE_IMMEDIATE, "COMMAND"},
    {APP_STATE_STOPPED, "STOPPED"},   {APP_STATE_COMPILING, "COMPILING"},
    {APP_STATE_RUNNING, "RUN"},       {APP_STATE_SLEEP, "SLEEP"},
    {APP_STATE_UNSLEEP, "UNSLEEP"},   {APP_STATE_LIMBO, "LIMBO"},
};

} // namespace

QString KorvoEngineStateText(UI16 state)
{
    for (const StateText &entry : kStateTexts)
        if (entry.state == state)
            return QString::fromLatin1(entry.text);
    return QStringLiteral("???");
}

// The engine's callbacks and services reach the session's private parts here.
struct KorvoHostAccess {
    static TWinManager *Self(void *context) { return static_cast<TWinManager *>(context); }

    // ---- Callbacks --------------------------------------------------------
    static UI16 SendData(void *context, const UI8 *bytes, UI16 count)
    {
        Self(context)->ShowText(KORVO_PANE_BASIC, reinterpret_cast<const char *>(bytes), count);
        return count;
    }
    static QVRESULTCODE OutputFull(void *context)
    {
        Self(context)->EngineTurn(true);
        return QVRC_SUCCESS;
    }
    static void RunShare(void *context)
    {
        TWinManager *self = Self(context);
        self->EngineTurn(AppPubEngineRunWaits(self->mpApp));
    }
    static void StateChange(void *context, UI16 state) { Self(context)->OnEngineState(state); }

    static void Assert(SysAssertKind kind, const char *report)
    {
        std::fprintf(stderr, "ASSERT/FAIL: %s\n", report);
        std::fflush(stderr);
        if (gpAssertSession)
            gpAssertSession->mView.ShowMessage(QStringLiteral("ASSERT/FAIL"),
                                               QString::fromLocal8Bit(report));
        (void)kind;
    }

    // ---- Port -------------------------------------------------------------
    static void Trace(TWinManager *self, const UI8 *bytes, UI16 count)
    {
        if (self->traceBasicTraffic && count != 0)
            self->ShowText(KORVO_PANE_TERMINAL, reinterpret_cast<const char *>(bytes), count);
    }
    static SI16 PortConfigure(void *context, UI32 baud, char parity, UI8 dataBits, UI8 stopBits,
                              char flow)
    {
        int parityValue = parity == 'O' ? 1 : parity == 'E' ? 2 : 0;
        int flowValue = flow == 'H' ? 1 : 0;
        TWinManager *self = Self(context);
        if (!self->mpPort)
            return -1;
        return self->ReconfigureSerial(qint32(baud), parityValue, dataBits, stopBits, flowValue)
                   ? 0
                   : -1;
    }
    static void PortClose(void *context) { Self(context)->ClosePort(); }
    static bool PortIsOpen(void *context) { return Self(context)->IsPortOpen(); }
    static UI16 PortWrite(void *context, const UI8 *bytes, UI16 count)
    {
        TWinManager *self = Self(context);
        Trace(self, bytes, count);
        return UI16(self->SendBytes(reinterpret_cast<const char *>(bytes), count));
    }
    static UI16 PortRead(void *context, UI8 *buffer, UI16 capacity)
    {
        TWinManager *self = Self(context);
        if (!self->IsPortOpen())
            return 0;
        qint64 max = qMin<qint64>(capacity, KORVO_ENGINE_READ_MAX);
        qint64 n = self->ReadPort(reinterpret_cast<char *>(buffer), max);
        UI16 count = UI16(n > 0 ? n : 0);
        Trace(self, buffer, count);
        return count;
    }
    static UI16 PortReadUntil(void *context, UI8 *buffer, UI16 capacity, UI8 match, bool *matched)
    {
        TWinManager *self = Self(context);
        *matched = false;
        if (!self->IsPortOpen())
            return 0;
        qint64 max = qMin<qint64>(capacity, KORVO_ENGINE_READ_MAX);
        UI16 count = 0;
        while (count < max && !*matched && self->mpPort->InCount() > 0) {
            char byte;
            if (self->ReadPort(&byte, 1) != 1)
                break;
            buffer[count++] = UI8(byte);
            *matched = UI8(byte) == match;
        }
        Trace(self, buffer, count);
        return count;
    }
    static bool PortGetLine(void *context, ERunPORTLINE line)
    {
        TWinManager *self = Self(context);
        auto *serial = qobject_cast<KorvoSerialPort *>(self->mpPort);
        bool open = self->IsPortOpen();
        switch (line) {
        case RUN_LINE_CTS:
            return open && serial && serial->Cts();
        case RUN_LINE_DSR:
            return open && serial && serial->Dsr();
        case RUN_LINE_DCD:
            return open && serial && serial->Dcd();
        case RUN_LINE_RI:
            return !(open && !(serial && serial->Ri()));
        default:
            return false;
        }
    }
    static void PortSetLine(void *context, ERunPORTLINE line, bool on)
    {
        TWinManager *self = Self(context);
        auto *serial = qobject_cast<KorvoSerialPort *>(self->mpPort);
        if (!self->IsPortOpen() || !serial)
            return;
        if (line == RUN_LINE_DTR)
            serial->SetDtr(on);
        else if (line == RUN_LINE_RTS)
            serial->SetRts(on);
        // RI and DCD are inputs: setting them has no effect.
    }
    static void PortBreak(void *context, bool on) { Self(context)->SetBreak(on); }
    static void PortFlush(void *context, UI16 flags)
    {
        if (flags & 1)
            Self(context)->FlushInput();
        if (flags & 2)
            Self(context)->FlushOutput();
    }

    // ---- Timers, keys, user input, tick count ------------------------------
    static UI32 TickCount(void *) { return KorvoTickCount(); }
    static UI16 TimerStart(void *context, UI16 index, UI32 milliseconds, bool recurring)
    {
        return Self(context)->StartUserTimer(index, milliseconds, recurring) ? 1 : 0;
    }
    static void TimerCancel(void *context, UI16 index) { Self(context)->CancelUserTimer(index); }
    static bool TimerRunning(void *context, UI16 index)
    {
        return Self(context)->UserTimerRunning(index);
    }
    static UI32 TimerRemaining(void *context, UI16 index)
    {
        return Self(context)->UserTimerRemaining(index);
    }
    static SI32 NextKey(void *context) { return Self(context)->NextKey(); }
    static QVRESULTCODE UserInput(void *context, const UI8 *prompt, UI16 promptLength,
                                  SStrSTRING *line)
    {
        TWinManager *self = Self(context);
        self->mView.ClearPane(KORVO_PANE_PROMPT);
        self->ShowText(KORVO_PANE_PROMPT, reinterpret_cast<const char *>(prompt), promptLength);
        bool ctrlC = false;
        QString text = self->mView.AskUserInput(&ctrlC);
        if (ctrlC)
            self->InterruptProgram();
        self->mUserLine = text;
        QByteArray bytes = text.toUtf8().left(APP_LINE_MAX);
        return StrPubSetFromBytes(line, bytes.constData(), UI16(bytes.size()));
    }
    static void FatalError(void *context, QVRESULTCODE)
    {
        static const char kText[] = "\n\nCATASTROPHIC ERROR\n\n";
        Self(context)->ShowText(KORVO_PANE_TERMINAL, kText, sizeof kText - 1);
    }
};

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

bool TWinManager::CreateEngine()
{
    using H = KorvoHostAccess;
    SAppHOST host{};
    host.mpContext = this;
    host.mpfStdOutSendData = H::SendData;
    host.mpfStdOutFull = H::OutputFull;
    host.mpfOnRunShare = H::RunShare;
    host.mpfOnStateChange = H::StateChange;
    SRunHOST &services = host.msServices;
    services.mpContext = this;
    services.mpfFatalError = H::FatalError;
    services.mpfTickCount = H::TickCount;
    services.mpfPortConfigure = H::PortConfigure;
    services.mpfPortClose = H::PortClose;
    services.mpfPortIsOpen = H::PortIsOpen;
    services.mpfPortWrite = H::PortWrite;
    services.mpfPortRead = H::PortRead;
    services.mpfPortReadUntil = H::PortReadUntil;
    services.mpfPortGetLine = H::PortGetLine;
    services.mpfPortSetLine = H::PortSetLine;
    services.mpfPortBreak = H::PortBreak;
    services.mpfPortFlush = H::PortFlush;
    services.mpfTimerStart = H::TimerStart;
    services.mpfTimerCancel = H::TimerCancel;
    services.mpfTimerRunning = H::TimerRunning;
    services.mpfTimerRemaining = H::TimerRemaining;
    services.mpfNextKey = H::NextKey;
    services.mpfUserInput = H::UserInput;

    gpAssertSession = this;
    {
        std::lock_guard<std::mutex> lock(gAssertMutex);
        if (gAssertSessions.empty())
            gPreviousAssertHandler = SysPubSetAssertHandler(H::Assert);
        gAssertSessions.insert(this);
    }
    // The start-up sequence runs later (StartEngine), once the session knows
    // its engine: a start-up program that uses the port then hears it.
    host.mfDeferStartUp = true;
    QVRESULTCODE start = 0;
    mpApp = AppPubEngineOpen(&host, &start);
    if (!mpApp) {
        mView.ShowMessage(QStringLiteral("Korvo"),
                          QStringLiteral("The BASIC engine could not be created (code 0x%1)")
                              .arg(start, 4, 16, QLatin1Char('0')));
        return false;
    }
    mEngineState = AppPubGetState(mpApp);
    mView.ShowField(KORVO_FIELD_ENGINE_STATE, KorvoEngineStateText(mEngineState));
    return true;
}

void TWinManager::CloseEngine()
{
    for (UserTimer &timer : mTimers)
        timer.timer->stop();
    // An engine inside a command (the window closed from a pump while a
    // program ran) cannot be closed under it; the process is ending then.
    if (mpApp && !AppPubEngineBusy(mpApp))
        AppPubEngineClose(&mpApp);
    mpApp = nullptr;
    if (gpAssertSession == this)
        gpAssertSession = nullptr;
    std::lock_guard<std::mutex> lock(gAssertMutex);
    if (gAssertSessions.erase(this) != 0 && gAssertSessions.empty())
        SysPubSetAssertHandler(gPreviousAssertHandler);
}

// ---------------------------------------------------------------------------
// The engine's turns and states
// ---------------------------------------------------------------------------

// A program that computes gets the events that are waiting and goes on at
// once; a program that waits (SLEEP, WAITEVENT, full output) lets the thread
// sleep until an event comes or a millisecond has passed.
void TWinManager::EngineTurn(bool mayWait)
{
    if (mayWait) {
        mpWaitTimer->start(1);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        mpWaitTimer->stop();
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// A program that starts takes the port: a module dialogue still running ends
// (it could not hear its answers any more). COMMAND and STOPPED give the
// port back.
void TWinManager::OnEngineState(UI16 state)
{
    mEngineState = state;
    mView.ShowField(KORVO_FIELD_ENGINE_STATE, KorvoEngineStateText(state));
    if (state == APP_STATE_IMMEDIATE || state == APP_STATE_STOPPED) {
        SetMode(ACTION_IDLE);
    } else if (state == APP_STATE_RUNNING) {
        if (mpDialogue) {
            mfOutstanding = false;
            mpWatchdog->stop();
            mpDialogue->OnEngineTookPort();
        }
        SetMode(ACTION_ENGINE_OWNS_PORT);
        ResetResponseLine();
    }
    emit EngineStateChanged(state);
}

QVRESULTCODE TWinManager::StartEngine()
{
    if (!mpApp || mfEngineStarted)
        return QVRC_SUCCESS;
    mfEngineStarted = true;
    mfProgramAborted = false;
    QVRESULTCODE result = AppPubEngineStartUp(mpApp);
    // Bytes a program left unread are shown now that the terminal is idle.
    ShowPendingInput();
    return result;
}

void TWinManager::InterruptProgram()
{
    if (!ProgramRunning())
        return;
    const qint64 now = mClock.elapsed();
    const bool second = mLastCtrlC >= 0 && now - mLastCtrlC < KORVO_SECOND_CTRL_C_MS;
    if (AppPubEngineHasEventHandler(mpApp, KORVO_EVCTRLC) && !second) {
        mLastCtrlC = now;
        PostEvent(KORVO_EVCTRLC);
        return;
    }
    AbortProgram();
}

void TWinManager::AbortProgram()
{
    if (!ProgramRunning())
        return;
    mfProgramAborted = true;
    mLastCtrlC = -1;
    AppPubEngineAbortRun(mpApp);
}

bool TWinManager::ProgramRunning() const
{
    return mpApp && (AppPubGetState(mpApp) & APP_STATE_CLASS_MASK) == APP_STATE_CLASS_RUN;
}

void TWinManager::PostEvent(UI16 event)
{
    if (mpApp)
        AppPubEnginePostEvent(mpApp, event);
}

// ---------------------------------------------------------------------------
// Timers and keys
// ---------------------------------------------------------------------------

UI32 KorvoTickCount()
{
    return UI32(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count());
}

bool TWinManager::StartUserTimer(int index, UI32 milliseconds, bool recurring)
{
    if (index < 0 || index > 3)
        return false;
    UserTimer &timer = mTimers[index];
    timer.timer->stop();
    timer.timer->setInterval(int(qMin<UI32>(milliseconds, 0x7FFFFFFF)));
    timer.recurring = recurring;
    timer.start = KorvoTickCount() & 0x7FFFFFFF;
    timer.timer->start();
    return true;
}

void TWinManager::CancelUserTimer(int index)
{
    if (index < 0 || index > 3)
        return;
    mTimers[index].timer->stop();
    mTimers[index].recurring = false;
}

bool TWinManager::UserTimerRunning(int index) const
{
    return index >= 0 && index <= 3 && mTimers[index].timer->isActive();
}

// What is left of the first period: the start is not renewed when a recurring
// timer fires, so after its first period it reads 0.
UI32 TWinManager::UserTimerRemaining(int index) const
{
    if (index < 0 || index > 3)
        return 0;
    const UserTimer &timer = mTimers[index];
    UI32 now = KorvoTickCount() & 0x7FFFFFFF;
    UI32 elapsed = now >= timer.start ? now - timer.start : now + 0x7FFFFFFF - timer.start;
    UI32 interval = UI32(timer.timer->interval()) & 0x7FFFFFFF;
    return elapsed < interval ? interval - elapsed : 0;
}

SI32 TWinManager::NextKey()
{
    if (mKeyCount == 0)
        return -1;
    SI32 key = mKeyQueue[mKeyRead];
    mKeyRead = (mKeyRead + 1) % 16;
    --mKeyCount;
    return key;
}

int TWinManager::TakeBackKeys()
{
    const int count = mKeyCount;
    mKeyRead = mKeyWrite;
    mKeyCount = 0;
    return count;
}

void TWinManager::OnUserTimer(int index)
{
    UserTimer &timer = mTimers[index];
    if (!timer.recurring)
        timer.timer->stop();
    PostEvent(KORVO_TIMER_EVENTS[index]);
}

QVRESULTCODE TWinManager::BasicCommand(const QByteArray &line)
{
    if (!mpApp)
        return QVRC_APP_CONTEXT_BUSY;
    // The start-up sequence comes before the first command, whoever forgot it.
    if (!mfEngineStarted && !AppPubEngineBusy(mpApp))
        StartEngine();
    if (!AppPubEngineBusy(mpApp))
        mfProgramAborted = false;
    QVRESULTCODE result = AppPubEngineCommand(
        mpApp, reinterpret_cast<const UI8 *>(line.constData()), UI32(line.size()));
    // Bytes a program left unread are shown now that the terminal is idle.
    ShowPendingInput();
    return result;
}
