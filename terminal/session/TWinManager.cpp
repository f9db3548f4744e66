// The session: connection, receive routing, sending, showing, typing, status,
// lamps and polling. The engine host is in KorvoHost.cpp.
#include "session/TWinManager.h"

#include "session/KorvoDialogue.h"
#include "session/KorvoSourcePlace.h"

#include "KorvoEvents.h"

#include "Msc/MscPublic.h"
#include "Ppr/PprPublic.h"

#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QThread>
#include <QTimer>

namespace {

// OpenSession tries the transport up to 12 times and sleeps 100 ms before each retry but the
// first. A port that never opens therefore blocks the thread for 11 × 100 = 1100 ms plus the time
// of the twelve opens.
constexpr int kOpenAttempts = 12;
constexpr int kOpenRetryMs = 100;
// The poll timer is single-shot, and OnPollTimer restarts it with whatever PollPort returns, which
// is this interval on every path that keeps polling. kPollSettleMs is slept after a probe finds
// the device free, before it is opened again.
constexpr int kPollIntervalMs = 1000;
constexpr int kPollSettleMs = 250;
constexpr int kReopenSettleMs = 1000;  // a serial device closed before it opens anew
constexpr int kHandOverSettleMs = 500; // the port closed before another program takes it

// A closed port shows every line white, whatever the line reports. An open port shows green for an
// active line and red for an inactive one. For example, an open port with CTS low gives a red CTS
// lamp.
EKorvoLAMPCOLOUR LineLamp(bool open, bool active)
{
    return !open ? KORVO_LAMP_WHITE : active ? KORVO_LAMP_GREEN : KORVO_LAMP_RED;
}

} // namespace

// Gives a short lowercase name for each outcome, for logs and output.
const char *KorvoOutcomeName(EKorvoOUTCOME kind)
{
    switch (kind) {
    case KORVO_OUTCOME_NONE:
        return "none";
    case KORVO_OUTCOME_DONE:
        return "done";
    case KORVO_OUTCOME_MODULE_ERROR:
        return "module-error";
    case KORVO_OUTCOME_NO_ANSWER:
        return "no-answer";
    case KORVO_OUTCOME_LOCAL:
        return "local";
    case KORVO_OUTCOME_ABORTED:
        return "aborted";
    }
    // Reached only by a value outside the enumerators, which is reported as "none".
    return "none";
}

TWinManager::TWinManager(KorvoView &view, QObject *parent)
    : QObject(parent), mView(view), mpPollTimer(new QTimer(this)), mpWaitTimer(new QTimer(this))
{
    // Both timers are single-shot, and each is parented to the session so it is deleted with it.
    mpPollTimer->setSingleShot(true);
    connect(mpPollTimer, &QTimer::timeout, this, &TWinManager::OnPollTimer);
    mpWaitTimer->setSingleShot(true);
    mpWatchdog = new QTimer(this);
    mpWatchdog->setSingleShot(true);
    connect(mpWatchdog, &QTimer::timeout, this, &TWinManager::OnWatchdogExpired);
    // The download preprocessor takes define, macro and include commands. The destructor closes it
    // only when this open gave a handle.
    mpDownloadPreprocessor = PprPubOpen(PPR_CMD_DEFINE | PPR_CMD_MACRO | PPR_CMD_INCLUDE);
    workFolder = QDir::currentPath();
    mpWaitTimer->setTimerType(Qt::PreciseTimer);
    // Four user timers share one slot: each lambda passes its own index 0 to 3, so OnUserTimer
    // knows which timer fired.
    for (int i = 0; i < 4; ++i) {
        QTimer *timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, i] { OnUserTimer(i); });
        mTimers[i].timer = timer;
    }
    mClock.start();
    mView.ShowLoopbackCaption(QStringLiteral("Loopback (Rx->Tx)"));
    // A failure of the event log is shown as a grey note in the terminal pane rather than lost.
    logs.events.onFailure = [this](const QString &why) { ShowNote(why); };
    // Every engine state change is logged with both its number and its text, but only while the
    // event log is open.
    connect(this, &TWinManager::EngineStateChanged, this, [this](UI16 state) {
        if (!logs.events.IsOpen())
            return;
        logs.events.Write("engine", {{QStringLiteral("state"), int(state)},
                                     {QStringLiteral("text"), KorvoEngineStateText(state)}});
    });
}

TWinManager::~TWinManager()
{
    // Set first so that DropPort deletes the port at once instead of queuing its deletion. The
    // dialogue goes before the engine and the port.
    mfInDestructor = true;
    delete mpDialogue; // its PC files close with it
    mpDialogue = nullptr;
    if (mpDownloadPreprocessor)
        PprPubClose(mpDownloadPreprocessor);
    CloseEngine();
    DropPort();
}

// ---------------------------------------------------------------------------
// Switches
// ---------------------------------------------------------------------------

void TWinManager::SetLineTerminator(int selector)
{
    // A selector outside 0..3 falls back to 0; for example, 7 gives 0. The status is refreshed
    // because its text ends with the terminator's name.
    mTerminator = selector >= 0 && selector < 4 ? selector : 0;
    RefreshStatus();
}

void TWinManager::SetDtr(bool on)
{
    // The wish is stored even when no serial port is open, so ApplyOutputLines can apply it to the
    // next serial port. A socket ignores it, and nothing is logged then.
    mfDtr = on;
    if (auto *serial = qobject_cast<KorvoSerialPort *>(mpPort)) {
        serial->SetDtr(on);
        logs.events.Write("dtr", {{QStringLiteral("on"), on}});
    }
}

void TWinManager::SetRts(bool on)
{
    mfRts = on;
    if (auto *serial = qobject_cast<KorvoSerialPort *>(mpPort)) {
        serial->SetRts(on);
        logs.events.Write("rts", {{QStringLiteral("on"), on}});
    }
}

void TWinManager::SetBreak(bool on)
{
    // Unlike DTR and RTS, break is not stored, so it is not applied again when a port reopens.
    if (auto *serial = qobject_cast<KorvoSerialPort *>(mpPort)) {
        serial->SetBreak(on);
        logs.events.Write("break", {{QStringLiteral("on"), on}});
    }
}

// Re-applies the stored DTR and RTS states. It is called after a serial open and after a
// successful reconfigure, because a fresh or reconfigured device starts from its own defaults.
void TWinManager::ApplyOutputLines()
{
    SetDtr(mfDtr);
    SetRts(mfRts);
}

// Enabling while a poll is pending keeps the running countdown; enabling from idle waits a full
// interval before the first poll.
void TWinManager::SetPolling(bool on)
{
    mfPollEnabled = on;
    if (!on) {
        mpPollTimer->stop();
    } else if (!mpPollTimer->isActive()) {
        mpPollTimer->start(kPollIntervalMs);
    }
}

void TWinManager::ResetResponseLine()
{
    mResponseLineLength = 0;
}

// ---------------------------------------------------------------------------
// Port objects
// ---------------------------------------------------------------------------

// The old object may be on the stack of a handler that pumped the event loop,
// so it is deleted later, never here.
void TWinManager::DropPort()
{
    if (!mpPort)
        return;
    KorvoPort *old = mpPort;
    mpPort = nullptr;
    // The connections to this session are cut before Close, so any signal the closing port emits,
    // such as Disconnected, no longer reaches this object's handlers.
    old->disconnect(this);
    old->Close();
    if (mfInDestructor)
        delete old;
    else
        old->deleteLater();
    // The TCP flag and peer address describe the dropped port, so they are cleared with it.
    mfTcpConnected = false;
    mRemoteAddress.clear();
}

void TWinManager::AttachPort(KorvoPort *port)
{
    connect(port, &KorvoPort::DataAvailable, this, &TWinManager::OnDataAvailable);
    connect(port, &KorvoPort::ModemStatusChanged, this, &TWinManager::OnModemLines);
    connect(port, &KorvoPort::Connected, this, &TWinManager::OnConnected);
    connect(port, &KorvoPort::Accepted, this, &TWinManager::OnAccepted);
    connect(port, &KorvoPort::Disconnected, this, &TWinManager::OnDisconnected);
    // A socket error only refreshes the status and the lamps; its message text is not kept.
    connect(port, &KorvoPort::SocketError, this, [this](const QString &) {
        RefreshStatus();
        RefreshLamps();
    });
}

void TWinManager::ReplacePort(KorvoPort *port)
{
    DropPort();
    mpPort = port;
    // The totals restart with the new port because NoteArrivals measures them against its InCount.
    // Keeping them could hide bytes: with 500 taken and 520 arrived from the old port, a new port
    // holding 10 would give 500 + 10 − 520 = −10, and those 10 would go unseen.
    mTakenTotal = 0;
    mArrivedTotal = 0;
    AttachPort(port);
}

void TWinManager::UsePort(KorvoPort *port)
{
    // A port built elsewhere is adopted: parenting it makes the session delete it.
    port->setParent(this);
    ReplacePort(port);
    RefreshLamps();
}

// Copies only the line settings; the device name comes from KorvoComDevice.
KorvoSerialSettings TWinManager::SerialSettingsOf(const COMMS_PARAMETERS &settings) const
{
    KorvoSerialSettings serial;
    serial.device = KorvoComDevice(settings);
    serial.baud = settings.baudRate;
    serial.parity = settings.parity;
    serial.dataBits = settings.dataBits;
    serial.stopBits = settings.stopBits;
    serial.flowControl = settings.flowControl;
    return serial;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

bool TWinManager::OpenSerial(const COMMS_PARAMETERS &settings)
{
    // The port is installed before it opens, so the lamps and status describe it even when Open
    // fails. In that case it stays in mpPort, closed.
    auto *serial = new KorvoSerialPort(this);
    ReplacePort(serial);
    RefreshLamps();
    EKorvoOPEN result = serial->Open(SerialSettingsOf(settings), &mLastOpenError);
    if (result != KORVO_OPEN_OK) {
        // Open may leave no reason, and the caller still gets a text naming the device.
        if (mLastOpenError.isEmpty())
            mLastOpenError = QStringLiteral("cannot open %1").arg(KorvoComDevice(settings));
        RefreshLamps();
        return false;
    }
    mLastOpenError.clear();
    RefreshLamps();
    LogPortUp(settings);
    ApplyOutputLines();
    ResetResponseLine();
    // NoteBack shows a note only when a loss was noted, so an ordinary open stays silent.
    NoteBack(QStringLiteral("%1 is open").arg(KorvoComDevice(settings)));
    emit PortOpened();
    return true;
}

bool TWinManager::OpenSocket(const COMMS_PARAMETERS &settings)
{
    auto *socket = new KorvoSocketPort(this);
    ReplacePort(socket);
    // Success means the socket opened, not that a peer is connected. The peer arrives later
    // through OnConnected or OnAccepted, which is where a socket's loss is marked as over.
    bool ok = socket->Open(settings.ipAddress, quint16(settings.tcpPort), settings.isClient,
                           &mLastOpenError);
    if (ok) {
        mLastOpenError.clear();
        LogPortUp(settings);
        ResetResponseLine();
        emit PortOpened();
    }
    RefreshLamps();
    return ok;
}

// "open", or "back" after a loss, with what was opened.
void TWinManager::LogPortUp(const COMMS_PARAMETERS &settings)
{
    // Nothing is built when the event log is closed.
    if (!logs.events.IsOpen())
        return;
    QJsonObject fields;
    if (settings.transportType == KORVO_TRANSPORT_SERIAL) {
        fields = {{QStringLiteral("port"), KorvoComDevice(settings)},
                  {QStringLiteral("baud"), settings.baudRate},
                  {QStringLiteral("flow"), settings.flowControl == 1}};
    } else {
        fields = {{QStringLiteral("host"), settings.ipAddress},
                  {QStringLiteral("tcp"), settings.tcpPort},
                  {QStringLiteral("client"), bool(settings.isClient)}};
    }
    // A socket is back once its peer is connected again.
    const bool back = mfLossNoted && settings.transportType == KORVO_TRANSPORT_SERIAL;
    logs.events.Write(back ? "back" : "open", fields);
}

bool TWinManager::OpenTransport(const COMMS_PARAMETERS &settings)
{
    // An unknown transport type fails without touching the current port.
    switch (settings.transportType) {
    case KORVO_TRANSPORT_SERIAL:
        return OpenSerial(settings);
    case KORVO_TRANSPORT_SOCKET:
        return OpenSocket(settings);
    default:
        return false;
    }
}

bool TWinManager::OpenSession()
{
    // A port object of the configured kind is created when there is none, so status and lamps have
    // something to describe even if validation then fails.
    if (!mpPort && (comms.transportType == KORVO_TRANSPORT_SERIAL ||
                    comms.transportType == KORVO_TRANSPORT_SOCKET)) {
        if (comms.transportType == KORVO_TRANSPORT_SERIAL)
            ReplacePort(new KorvoSerialPort(this));
        else
            ReplacePort(new KorvoSocketPort(this));
        RefreshLamps();
    }
    if (!ValidateParameters(comms))
        return false;
    // ClosePort does nothing unless a port is open, so a first open does not report a closure.
    ClosePort();
    bool opened = false;
    for (int attempt = 0; attempt < kOpenAttempts && !opened; ++attempt) {
        if (attempt > 0)
            QThread::msleep(kOpenRetryMs);
        opened = OpenTransport(comms);
    }
    RefreshStatus();
    // An engine is created only after a successful open and only when none exists. An existing
    // engine makes the call answer false even though the port opened.
    if (!opened || mpApp)
        return false;
    return CreateEngine();
}

bool TWinManager::OpenEngineOnly()
{
    // The engine alone is created only when there is neither an engine nor a port.
    if (mpApp || mpPort)
        return false;
    return CreateEngine();
}

void TWinManager::ClosePort()
{
    // Does nothing for a missing or already closed port, so listeners hear of each closure once.
    // LoseConnection comes last, after status and lamps already show the port closed.
    if (mpPort && mpPort->IsOpen()) {
        mpPort->Close();
        mfTcpConnected = false;
        RefreshLamps();
        RefreshStatus();
        emit PortClosed();
        logs.events.Write("close");
        LoseConnection(QStringLiteral("the port was closed"));
    }
}

bool TWinManager::LinkWorks() const
{
    if (!IsPortOpen())
        return false;
    // An open serial port carries bytes by itself; a socket also needs a connected peer.
    return !qobject_cast<KorvoSocketPort *>(mpPort) || mfTcpConnected;
}

// The connection stopped carrying bytes: a dialogue cannot be answered any
// more and ends; whoever waits is told.
void TWinManager::LoseConnection(const QString &why)
{
    // The outstanding flag is cleared and the watchdog stopped before the dialogue hears of the
    // loss. Its handler then sees no command waiting, and the watchdog cannot fire afterwards.
    if (mpDialogue) {
        mfOutstanding = false;
        mpWatchdog->stop();
        mpDialogue->OnPortLost(why);
    }
    emit ConnectionLost();
}

void TWinManager::ClosePortAndWait(int milliseconds)
{
    // Sleeps only when a port was actually closed; the sleep blocks the thread.
    if (mpPort && mpPort->IsOpen()) {
        ClosePort();
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
}

bool TWinManager::ReopenWith(const COMMS_PARAMETERS &settings)
{
    // The settings become the session's own before the open, even if the open fails.
    comms = settings;
    if (settings.transportType == KORVO_TRANSPORT_SERIAL)
        ClosePortAndWait(kReopenSettleMs);
    else
        ClosePort();
    return OpenTransport(settings);
}

QStringList TWinManager::HandOverPort()
{
    // The arguments start with "TGT=" plus the module type, when known. A serial port with a
    // number or a name gets "COM=" prepended, and the name wins over the number: port 3 with no
    // name gives "COM=3". A second call before TakeBackPort, a socket, or an unnamed port yields
    // only the TGT argument and keeps the port.
    QStringList arguments;
    if (!mModuleType.isEmpty())
        arguments << QStringLiteral("TGT=") + mModuleType;
    const bool named = comms.comPort > 0 || !comms.comName.isEmpty();
    if (mfPortHandedOver || comms.transportType != KORVO_TRANSPORT_SERIAL || !named)
        return arguments;
    arguments.prepend(comms.comName.isEmpty() ? QStringLiteral("COM=%1").arg(comms.comPort)
                                              : QStringLiteral("COM=") + comms.comName);
    // Polling would take the port back from the other program.
    mfPortHandedOver = true;
    mfPollBeforeHandOver = mfPollEnabled;
    SetPolling(false);
    ClosePortAndWait(kHandOverSettleMs);
    return arguments;
}

bool TWinManager::TakeBackPort()
{
    // Without a hand-over there is nothing to take back; the answer is whether a port is open.
    if (!mfPortHandedOver)
        return IsPortOpen();
    mfPortHandedOver = false;
    const bool opened = OpenSerial(comms);
    if (!opened)
        mView.ShowMessage(QStringLiteral("Korvo"), mLastOpenError);
    // Polling returns to the state it had before the hand-over, whether or not the port reopened.
    SetPolling(mfPollBeforeHandOver);
    RefreshStatus();
    return opened;
}

bool TWinManager::IsPortOpen() const
{
    return mpPort && mpPort->IsOpen();
}

QString TWinManager::TogglePort()
{
    // Returns the caption that fits the new state, for the toggle item.
    if (IsPortOpen()) {
        ClosePort();
    } else if (!OpenTransport(comms)) {
        mView.ShowMessage(QStringLiteral("Korvo"), mLastOpenError);
    }
    RefreshStatus();
    return PortToggleCaption();
}

QString TWinManager::PortToggleCaption() const
{
    return IsPortOpen() ? QStringLiteral("ClosePort") : QStringLiteral("OpenPort");
}

void TWinManager::NoteLoss(const QString &why)
{
    // The flag latches, so repeated failures show one note until NoteBack clears it.
    if (mfLossNoted)
        return;
    mfLossNoted = true;
    logs.events.Write("lost", {{QStringLiteral("why"), why}});
    ShowNote(QStringLiteral("Connection lost: ") + why);
}

void TWinManager::NoteBack(const QString &how)
{
    if (!mfLossNoted)
        return;
    mfLossNoted = false;
    ShowNote(QStringLiteral("Connection back: ") + how);
}

bool TWinManager::ReconfigureSerial(qint32 baud, qint32 parity, qint32 dataBits, qint32 stopBits,
                                    qint32 flow)
{
    // With no port the answer is false. A socket answers true and changes nothing. A serial port
    // takes the new values on top of its current settings, so its device is kept.
    auto *serial = qobject_cast<KorvoSerialPort *>(mpPort);
    if (!mpPort)
        return false;
    if (!serial) // a socket has no line settings
        return true;
    KorvoSerialSettings settings = serial->Settings();
    settings.baud = baud;
    settings.parity = parity;
    settings.dataBits = dataBits;
    settings.stopBits = stopBits;
    settings.flowControl = flow;
    bool ok = serial->Reconfigure(settings, &mLastOpenError);
    RefreshLamps();
    // Refused settings are not stored: the port keeps the ones that worked.
    if (ok) {
        comms.baudRate = baud;
        comms.parity = parity;
        comms.dataBits = dataBits;
        comms.stopBits = stopBits;
        comms.flowControl = flow;
    }
    RefreshStatus();
    if (ok)
        ApplyOutputLines();
    return ok;
}

// ---------------------------------------------------------------------------
// Receiving
// ---------------------------------------------------------------------------

// Bytes are counted (and logged) when they are first seen in the port,
// read or not: a program may leave them there a while.
void TWinManager::OnDataAvailable(qint64)
{
    // Nothing is done unless NoteArrivals found new bytes. In loopback the bytes are echoed; when
    // the engine owns the port, only an event is posted and the bytes wait for it. While a parse
    // is under way, the bytes stay in the port.
    if (!NoteArrivals())
        return;
    // A dialogue's outstanding command takes the bytes as its answer; bytes
    // no command awaits are shown.
    if (mMode == ACTION_LOOPBACK)
        ShowReceived(true);
    else if (mMode == ACTION_ENGINE_OWNS_PORT)
        PostEvent(KORVO_EVUARTRX);
    else if (mpDialogue && mfOutstanding)
        ParseResponses();
    else if (!mfParsing)
        ShowReceived(false);
}

// What came into the port since the last look: all it holds and all taken
// from it, less what was seen before. A socket fills its buffer during a
// nested event loop without announcing it again, so every read looks first.
bool TWinManager::NoteArrivals()
{
    // For example, with 100 taken, 30 held and 120 arrived, fresh = 100 + 30 − 120 = 10. The
    // newest 10 of the 30 held are new, and 130 have now arrived.
    if (!mpPort)
        return false;
    const qint64 held = mpPort->InCount();
    const qint64 fresh = mTakenTotal + held - mArrivedTotal;
    if (fresh <= 0)
        return false;
    mArrivedTotal += fresh;
    if (logs.events.IsOpen()) {
        // The newest bytes are the last ones held.
        QByteArray bytes(held, Qt::Uninitialized);
        // The log gets the fresh bytes only if the peek returned at least as many as are fresh.
        const qint64 got = mpPort->Peek(bytes.data(), held);
        if (got >= fresh)
            logs.events.Bytes("rx", bytes.constData() + got - fresh, fresh);
    }
    // The receive counter is 32 bits and wraps past its maximum.
    mRxTotal += quint32(fresh);
    ShowCounter(KORVO_FIELD_RX_COUNT, mRxTotal);
    return true;
}

qint64 TWinManager::ReadPort(char *buffer, qint64 max)
{
    if (!mpPort)
        return 0;
    // Arrivals are noted before Read removes the bytes, so the event log can still peek at them in
    // the port.
    NoteArrivals();
    const qint64 got = mpPort->Read(buffer, max);
    if (got > 0)
        mTakenTotal += got;
    return got;
}

// Drains what the port holds in blocks, each shown on its own (and sent back
// first in loopback).
void TWinManager::ShowReceived(bool loopback)
{
    // Drains block by block until a read yields nothing or the port is dropped. In loopback, each
    // block is sent back before it is shown.
    while (mpPort) {
        qint64 n = ReadPort(mReadBlock, KORVO_READ_BLOCK);
        if (n <= 0)
            break;
        if (loopback) {
            SendBytes(mReadBlock, n);
            ShowText(KORVO_PANE_TERMINAL, mReadBlock, n);
        } else {
            ShowBlock(mReadBlock, n);
        }
    }
}

// Received bytes shown as they are; the binary log keeps them.
void TWinManager::ShowBlock(const char *bytes, qint64 count)
{
    // The pane shows the visible form of the bytes, while the binary log keeps them raw.
    ShowText(KORVO_PANE_TERMINAL, bytes, count);
    logs.WriteBinary(bytes, count);
}

// ---------------------------------------------------------------------------
// Sending and showing
// ---------------------------------------------------------------------------

qint64 TWinManager::SendBytes(const char *bytes, qint64 count)
{
    // Answers 0 when no port is open or there is nothing to send. Only what Write reports as sent
    // is logged and counted; a short write is not retried here.
    if (!mpPort || !mpPort->IsOpen() || count <= 0)
        return 0;
    qint64 sent = mpPort->Write(bytes, count);
    if (sent > 0) {
        logs.events.Bytes("tx", bytes, sent);
        mTxTotal += quint32(sent);
        ShowCounter(KORVO_FIELD_TX_COUNT, mTxTotal);
    }
    return sent;
}

void TWinManager::Append(EKorvoPANE pane, const QString &text, EKorvoCOLOUR colour)
{
    // The prompt pane has no bound.
    if (pane == KORVO_PANE_PROMPT) {
        mView.AppendText(pane, text, colour);
        return;
    }
    // Text at least as long as the bound replaces the pane with its last paneChars characters.
    if (text.size() >= paneChars) {
        mView.ClearPane(pane);
        mView.AppendText(pane, text.right(paneChars), colour);
        return;
    }
    // Otherwise the overflow is dropped from the front. With a bound of 1000, 990 held and 30 new,
    // 20 of the oldest go and the pane ends at 1000.
    qint64 over = mView.PaneLength(pane) + text.size() - paneChars;
    if (over > 0)
        mView.DropFront(pane, over);
    mView.AppendText(pane, text, colour);
}

void TWinManager::ShowText(EKorvoPANE pane, const char *bytes, qint64 count)
{
    if (count <= 0)
        return;
    // showCrLf decides how line ends look. Latin-1 maps each byte to one character, and the log
    // gets the same visible text.
    QByteArray visible = KorvoVisibleBytes(bytes, count, showCrLf);
    Append(pane, QString::fromLatin1(visible), KORVO_COLOUR_TEXT);
    logs.Write(visible);
}

void TWinManager::ShowString(const QByteArray &text)
{
    ShowText(KORVO_PANE_TERMINAL, text.constData(), text.size());
}

void TWinManager::ShowNote(const QString &text)
{
    // A note stands on its own line, after "//", in grey.
    QString line = QStringLiteral("\n//") + text + QLatin1Char('\n');
    Append(KORVO_PANE_TERMINAL, line, KORVO_COLOUR_NOTE);
    logs.Write(line.toLatin1());
}

bool TWinManager::SendLine(const QString &text, bool deEscape)
{
    // Refused while a dialogue runs, so typed bytes cannot mix with the answers to its commands.
    if (DialogueRunning())
        return false;
    if (localEcho) {
        // The echo always shows CR LF, whatever terminator is sent.
        const QString line = text + QStringLiteral("\r\n");
        Append(KORVO_PANE_TERMINAL, line, KORVO_COLOUR_TEXT);
        logs.Write(line.toLatin1());
    }
    const QByteArray bytes = text.toLatin1();
    if (!deEscape) {
        SendText(bytes);
        SendText(KorvoTerminatorBytes(mTerminator));
        return true;
    }
    // With de-escaping, the decoded bytes are sent without a terminator. Nothing is sent when
    // decoding fails or yields no bytes, yet the call still answers true. The buffer is 16 bytes
    // larger than the input.
    QByteArray decoded(bytes.size() + 16, '\0');
    UI32 length = UI32(decoded.size());
    if (MscPubDeEscape(reinterpret_cast<const UI8 *>(bytes.constData()), UI32(bytes.size()),
                       reinterpret_cast<UI8 *>(decoded.data()), &length) == QVRC_SUCCESS &&
        length > 0)
        SendBytes(decoded.constData(), length);
    return true;
}

void TWinManager::FlushInput()
{
    if (mpPort) {
        // The held bytes are counted as taken before the flush discards them, so arrived stays
        // equal to taken plus held. Arrived 130 and taken 100 with 30 held become taken 130 with 0
        // held.
        NoteArrivals();
        mTakenTotal += mpPort->InCount();
        mpPort->FlushInput();
    }
    // The partial receive line and the response line are dropped with the bytes they came from.
    mRxLine.clear();
    ResetResponseLine();
}

void TWinManager::FlushOutput()
{
    if (mpPort)
        mpPort->FlushOutput();
}

void TWinManager::ShowCounter(EKorvoFIELD field, quint32 value)
{
    mView.ShowField(field, QString::number(value));
}

void TWinManager::ClearCounters()
{
    mRxTotal = 0;
    mTxTotal = 0;
    ShowCounter(KORVO_FIELD_TX_COUNT, 0);
    ShowCounter(KORVO_FIELD_RX_COUNT, 0);
}

void TWinManager::ToggleLoopback()
{
    // Ignored while a dialogue runs. Only idle and loopback switch; any other mode stays as it is.
    if (mpDialogue)
        return;
    if (mMode == ACTION_IDLE)
        SetMode(ACTION_LOOPBACK);
    else if (mMode == ACTION_LOOPBACK)
        SetMode(ACTION_IDLE);
}

void TWinManager::SetMode(qint32 mode)
{
    if (mode == mMode)
        return;
    // The menu caption changes only on entering or leaving loopback.
    const bool wasLoopback = mMode == ACTION_LOOPBACK;
    mMode = mode;
    if (mode == ACTION_LOOPBACK)
        mView.ShowLoopbackCaption(QStringLiteral("Loopback (Cancel)"));
    else if (wasLoopback)
        mView.ShowLoopbackCaption(QStringLiteral("Loopback (Rx->Tx)"));
}

// ---------------------------------------------------------------------------
// Status and lamps
// ---------------------------------------------------------------------------

void TWinManager::RefreshStatus()
{
    // Without a port, the connection field keeps its last text.
    if (!mpPort)
        return;
    bool open = mpPort->IsOpen();
    QString terminator = KorvoTerminatorName(mTerminator);
    QString text;
    if (auto *serial = qobject_cast<KorvoSerialPort *>(mpPort)) {
        if (comms.comPort == 0 && comms.comName.isEmpty()) {
            text = QStringLiteral(" [COM?: CLOSED]");
        } else {
            const KorvoSerialSettings &s = serial->Settings();
            // For example " [label:9600,N,8,1]" followed by the terminator name while open, or
            // ending in ": CLOSED]" when closed.
            text = QStringLiteral(" [%1:%2,%3,%4,%5")
                       .arg(KorvoComLabel(comms))
                       .arg(s.baud)
                       .arg(KorvoParityLetter(s.parity))
                       .arg(s.dataBits)
                       .arg(s.stopBits);
            text += open ? QStringLiteral("]") + terminator : QStringLiteral(": CLOSED]");
        }
    } else if (auto *socket = qobject_cast<KorvoSocketPort *>(mpPort)) {
        // A client shows the configured port, a server its listen port, and the configured one
        // when the listen port is 0.
        quint16 port = socket->IsClient() ? quint16(comms.tcpPort) : socket->ListenPort();
        if (port == 0)
            port = quint16(comms.tcpPort);
        if (!comms.ipAddress.isEmpty()) {
            // A client carries bytes only while connected.
            const bool up = open && (!socket->IsClient() || mfTcpConnected);
            text = QStringLiteral(" [TCP:%1:%2").arg(port).arg(comms.ipAddress);
            text += up ? QStringLiteral("]") + terminator : QStringLiteral(": CLOSED]");
            // The peer field is shown only for a server with no configured address, and emptied in
            // every other case.
            mView.ShowField(KORVO_FIELD_PEER, QString());
        } else if (!socket->IsClient()) {
            text = QStringLiteral(" [TCP:%1:SERVER]").arg(port);
            mView.ShowField(KORVO_FIELD_PEER, mRemoteAddress);
        } else {
            text = QStringLiteral(" [TCP:CLOSED]");
            mView.ShowField(KORVO_FIELD_PEER, QString());
        }
    }
    mView.ShowField(KORVO_FIELD_CONNECTION, text);
}

void TWinManager::OnModemLines()
{
    // The modem lines are logged only for a serial port and only while the log is open; the lamps
    // are refreshed either way.
    if (auto *serial = qobject_cast<KorvoSerialPort *>(mpPort); serial && logs.events.IsOpen()) {
        logs.events.Write("modem", {{QStringLiteral("cts"), serial->Cts()},
                                    {QStringLiteral("dsr"), serial->Dsr()},
                                    {QStringLiteral("dcd"), serial->Dcd()},
                                    {QStringLiteral("ri"), serial->Ri()}});
    }
    RefreshLamps();
}

void TWinManager::RefreshLamps()
{
    KorvoLamps lamps;
    bool open = IsPortOpen();
    if (auto *serial = qobject_cast<KorvoSerialPort *>(mpPort)) {
        lamps.cts = LineLamp(open, serial->Cts());
        lamps.dsr = LineLamp(open, serial->Dsr());
        lamps.dcd = LineLamp(open, serial->Dcd());
        lamps.ri = LineLamp(open, serial->Ri());
    } else if (auto *socket = qobject_cast<KorvoSocketPort *>(mpPort)) {
        lamps.socket = true;
        // A closed socket shows DISCONNECTED. An open client without a peer shows CONNECTING, and
        // an open server without one shows LISTENING.
        const bool connected = open && mfTcpConnected;
        lamps.connected = connected ? KORVO_LAMP_GREEN : KORVO_LAMP_RED;
        lamps.connectedText = connected            ? QStringLiteral("CONNECTED")
                              : !open              ? QStringLiteral("DISCONNECTED")
                              : socket->IsClient() ? QStringLiteral("CONNECTING")
                                                   : QStringLiteral("LISTENING");
    }
    // ConnectionChanged is emitted on every call, but the view is redrawn only the first time and
    // when a lamp changes.
    emit ConnectionChanged();
    if (mfLampsShown && lamps == mLamps)
        return;
    mLamps = lamps;
    mfLampsShown = true;
    mView.ShowLamps(lamps);
}

// ---------------------------------------------------------------------------
// Socket events
// ---------------------------------------------------------------------------

void TWinManager::OnConnected()
{
    // The flag is read before NoteBack clears it, so a reconnection after a loss is logged as
    // "back".
    logs.events.Write(mfLossNoted ? "back" : "connected");
    mfTcpConnected = true;
    NoteBack(QStringLiteral("connected to %1:%2").arg(comms.ipAddress).arg(comms.tcpPort));
    RefreshStatus();
    RefreshLamps();
    PostEvent(KORVO_EVTCPCONN);
}

void TWinManager::OnAccepted(quint32, const QString &address)
{
    // The first argument is ignored; only the peer's address is kept, for the status bar.
    logs.events.Write(mfLossNoted ? "back" : "connected", {{QStringLiteral("peer"), address}});
    mfTcpConnected = true;
    mRemoteAddress = address;
    NoteBack(QStringLiteral("peer %1 connected").arg(address));
    RefreshStatus();
    RefreshLamps();
    PostEvent(KORVO_EVTCPCONN);
}

// The TCP peer went away, or the serial device failed or vanished (the port
// is closed by then): a program hears of it as of polling's finding.
void TWinManager::OnDisconnected()
{
    // The event is chosen before the flag is cleared. A serial port posts a port disconnection; a
    // socket posts a TCP disconnection only if a peer was connected, so a failed connection
    // attempt posts nothing.
    const bool serial = mpPort && mpPort->Tag() == KORVO_PORT_SERIAL;
    if (serial)
        PostEvent(KORVO_EVPORTDIS);
    else if (mfTcpConnected)
        PostEvent(KORVO_EVTCPDISCON);
    mfTcpConnected = false;
    mRemoteAddress.clear();
    RefreshStatus();
    RefreshLamps();
    if (serial)
        emit PortClosed();
    NoteLoss(serial ? QStringLiteral("%1 vanished or failed").arg(KorvoComDevice(comms))
                    : QStringLiteral("the TCP peer went away"));
    LoseConnection(serial ? QStringLiteral("the device vanished or failed")
                          : QStringLiteral("the TCP peer went away"));
}

// ---------------------------------------------------------------------------
// Polling
// ---------------------------------------------------------------------------

int TWinManager::PollPort()
{
    // Answers the delay before the next poll, and 0 stops polling.
    if (!mfPollEnabled)
        return 0;
    // A TCP client that is neither connected nor connecting tries again; a
    // server listens anyway.
    if (comms.transportType == KORVO_TRANSPORT_SOCKET) {
        // A server stops polling here; a client that is closed is reopened and checked again a
        // second later.
        if (!comms.isClient)
            return 0;
        if (!IsPortOpen())
            OpenTransport(comms);
        return kPollIntervalMs;
    }
    if (comms.transportType != KORVO_TRANSPORT_SERIAL)
        return 0;
    QString device = KorvoComDevice(comms);
    EKorvoOPEN probe = KorvoSerialPort::Probe(device);
    // Our own open port answers "in use"; so does a device held elsewhere.
    UI16 event;
    // A free device is not this session's open port, so it is reopened after a short settle and
    // the engine hears that the port appeared.
    if (probe == KORVO_OPEN_OK) {
        QThread::msleep(kPollSettleMs);
        if (!OpenTransport(comms))
            ShowNote(QStringLiteral("Cannot reopen %1: %2").arg(device, mLastOpenError));
        RefreshStatus();
        event = KORVO_EVPORTAPP;
    } else if (probe == KORVO_OPEN_IN_USE) {
        return kPollIntervalMs;
    } else {
        // A missing device closes an open port and notes the loss once. The disconnection event is
        // posted again on each poll while the device stays away.
        if (IsPortOpen()) {
            ClosePort();
            NoteLoss(QStringLiteral("%1 vanished").arg(device));
        }
        event = KORVO_EVPORTDIS;
    }
    RefreshLamps();
    PostEvent(event);
    return kPollIntervalMs;
}

void TWinManager::OnPollTimer()
{
    // Stopped first, then started again only with a positive delay from PollPort.
    mpPollTimer->stop();
    int next = PollPort();
    if (next > 0)
        mpPollTimer->start(next);
}

// ---------------------------------------------------------------------------
// Typing
// ---------------------------------------------------------------------------

bool TWinManager::TerminalKey(int code)
{
    // Ctrl+C ends a running dialogue and goes no further. Keys consumed without sending answer
    // false; the others answer localEcho, telling the caller whether to echo.
    if (mpDialogue && code == KORVO_KEY_CTRL_C) {
        AbortDialogue(QStringLiteral("aborted by Ctrl+C"));
        return false;
    }
    if (mMode == ACTION_LOOPBACK) {
        ShowNote(QStringLiteral("In Loopback Mode"));
        return false;
    }
    const QByteArray terminator = KorvoTerminatorBytes(mTerminator);
    if (code == KORVO_KEY_CTRL_V) {
        QByteArray paste;
        // In line mode the paste may take only the room left in the line; a refused paste changes
        // nothing.
        if (!TakePaste(lineMode ? int(mTerminalLine.size()) : 0, &paste))
            return false;
        if (!lineMode)
            SendText(paste);
        else
            mTerminalLine.append(paste);
    } else if (!lineMode) {
        // In character mode each key goes out as one byte at once, and Enter sends the terminator
        // instead.
        if (code == KORVO_KEY_ENTER) {
            SendText(terminator);
        } else {
            char byte = char(code);
            SendBytes(&byte, 1);
        }
    } else if (code == KORVO_KEY_BACKSPACE) {
        if (!mTerminalLine.isEmpty())
            mTerminalLine.chop(1);
    } else if (code == KORVO_KEY_ENTER) {
        LogTyped("terminal", mTerminalLine);
        mHistory.Add(QString::fromLatin1(mTerminalLine));
        SendText(mTerminalLine);
        SendText(terminator);
        mTerminalLine.clear();
    } else if (mTerminalLine.size() < KORVO_LINE_MAX) {
        mTerminalLine.append(char(code));
    }
    return localEcho;
}

void TWinManager::LogTyped(const char *pane, const QByteArray &line)
{
    logs.events.Write("typed", {{QStringLiteral("pane"), QLatin1String(pane)},
                                {QStringLiteral("text"), QString::fromLatin1(line)}});
}

// A paste is taken whole or not at all: cut, it would send a line that no
// one wrote.
bool TWinManager::TakePaste(int lineUsed, QByteArray *paste)
{
    *paste = mView.ClipboardText().toUtf8();
    // The limit is the smaller of the paste maximum and the line's remaining room. Size counts
    // UTF-8 bytes, so a non-ASCII character uses more than one.
    const int limit = qMin(KORVO_PASTE_MAX, KORVO_LINE_MAX - lineUsed);
    if (paste->size() <= limit)
        return true;
    mView.ShowMessage(QStringLiteral("Paste"),
                      QStringLiteral("The paste of %1 characters was refused: the line limit is "
                                     "%2 characters.")
                          .arg(paste->size())
                          .arg(limit));
    paste->clear();
    return false;
}

bool TWinManager::BasicPaste()
{
    // Pasting into the BASIC line needs an engine that takes commands.
    if (!mpApp || (AppPubGetState(mpApp) & APP_STATE_CLASS_MASK) != APP_STATE_CLASS_COMMAND)
        return false;
    QByteArray paste;
    if (!TakePaste(int(mBasicLine.size()), &paste))
        return false;
    mBasicLine.append(paste);
    return true;
}

void TWinManager::RecallInto(EKorvoPANE pane, bool older, QByteArray &lineBuffer)
{
    QString text;
    // A failed or empty recall leaves both the pane and the line untouched. The buffer keeps at
    // most KORVO_LINE_MAX bytes of the recalled text.
    if (!mHistory.Recall(older, &text) || text.isEmpty())
        return;
    mView.ReplaceLastLine(pane, text);
    lineBuffer = text.toLatin1().left(KORVO_LINE_MAX);
}

bool TWinManager::TerminalArrow(bool older)
{
    // Recall works only in line mode; otherwise the arrow is left to the caller.
    if (!lineMode)
        return false;
    RecallInto(KORVO_PANE_TERMINAL, older, mTerminalLine);
    return true;
}

bool TWinManager::BasicArrow(bool older)
{
    // While a program runs, the arrows are not taken for history.
    if (mEngineState == APP_STATE_RUNNING)
        return false;
    RecallInto(KORVO_PANE_BASIC, older, mBasicLine);
    return true;
}

void TWinManager::BasicKey(int code)
{
    if (!mpApp)
        return;
    // Keys go to the program unless the engine takes commands (a breakpoint
    // or an open AT+FOW file included, so the pane never goes deaf).
    if ((AppPubGetState(mpApp) & APP_STATE_CLASS_MASK) != APP_STATE_CLASS_COMMAND) {
        if (code == KORVO_KEY_CTRL_C) {
            InterruptProgram();
            return;
        }
        // The pending keys form a ring of 16. A key beyond 16 pending is dropped, yet the event is
        // still posted; codes are masked to 15 bits.
        if (mKeyCount < 16) {
            mKeyQueue[mKeyWrite] = UI16(code & 0x7FFF);
            mKeyWrite = (mKeyWrite + 1) % 16;
            ++mKeyCount;
        }
        PostEvent(KORVO_EVKEY);
        return;
    }
    // In command state, codes of 128 and above are ignored.
    if (code >= 128)
        return;
    if (code == KORVO_KEY_BACKSPACE) {
        if (!mBasicLine.isEmpty())
            mBasicLine.chop(1);
        return;
    }
    // A full line takes no more characters, but Enter still submits what it holds.
    if (mBasicLine.size() < KORVO_LINE_MAX)
        mBasicLine.append(char(code));
    if (code == KORVO_KEY_ENTER)
        SubmitBasicLine();
}

void TWinManager::SubmitBasicLine()
{
    QByteArray line = mBasicLine;
    mBasicLine.clear();
    // A trailing carriage return from Enter is removed before the line runs.
    if (line.endsWith('\r'))
        line.chop(1);
    // An empty line is still logged and run, but it does not enter the history.
    if (!line.isEmpty())
        mHistory.Add(QString::fromLatin1(line));
    LogTyped("basic", line);
    BasicCommand(line);
    // The source place is shown only when KorvoSourcePlace returns text, since the leading newline
    // alone has size 1.
    if (const QByteArray place = "\n" + KorvoSourcePlace(mpApp); place.size() > 1)
        ShowText(KORVO_PANE_BASIC, place.constData(), place.size());
}
