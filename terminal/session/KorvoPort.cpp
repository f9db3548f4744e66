// Korvo's port layer: serial ports on QSerialPort, TCP on QTcpSocket and
// QTcpServer. Both keep received bytes in Qt's read buffer, bounded so that a
// full buffer stops reading from the device and lets the kernel (and with it
// the line's flow control or TCP's window) hold the sender back.
#include "session/KorvoPort.h"

#include <QHostAddress>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Writes what the descriptor takes without waiting; 0 when it takes nothing
// or fails (the queued write after it then meets and reports the failure).
qint64 WriteDirect(qintptr handle, const char *bytes, qint64 count, bool socket)
{
#ifdef Q_OS_UNIX
    if (handle < 0) {
        return 0;
    }
    for (;;) {
        ssize_t n = socket ? ::send(int(handle), bytes, size_t(count), MSG_NOSIGNAL)
                           : ::write(int(handle), bytes, size_t(count));
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            return 0;
        }
    }
#else
    (void)handle;
    (void)bytes;
    (void)count;
    (void)socket;
    return 0;
#endif
}

// How often the modem input lines are read: QSerialPort has no signal for
// their changes.
constexpr int kModemPollMs = 50;

constexpr int kModemInputs = QSerialPort::ClearToSendSignal | QSerialPort::DataSetReadySignal |
                             QSerialPort::DataCarrierDetectSignal |
                             QSerialPort::RingIndicatorSignal;

// The outcome of a failed QSerialPort::open.
EKorvoOPEN OpenFailure(QSerialPort::SerialPortError error, const QString &device)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return KORVO_OPEN_NOT_FOUND;
    case QSerialPort::PermissionError:
        // QSerialPort reports a device held by another port (its lock file,
        // also within this process) or opened exclusively (EBUSY) as a
        // permission error. Where the device itself may be read and written,
        // that is what happened.
#ifdef Q_OS_WIN
        Q_UNUSED(device);
        return KORVO_OPEN_IN_USE;
#else
        return ::access(device.toLocal8Bit().constData(), R_OK | W_OK) == 0 ? KORVO_OPEN_IN_USE
                                                                            : KORVO_OPEN_OTHER;
#endif
    case QSerialPort::OpenError:
    case QSerialPort::ResourceError:
        return KORVO_OPEN_IO_ERROR;
    default:
        return KORVO_OPEN_OTHER;
    }
}

// The process that holds a device's lock file ("LCK.." and the device's
// name, in one of the folders serial programs keep them in), or 0.
qint64 LockHolder(const QString &device)
{
    static const char *const kFolders[] = {"/var/lock",       "/run/lock", "/var/spool/locks",
                                           "/var/spool/uucp", "/tmp",      "/var/tmp"};
    const QString name = QStringLiteral("LCK..") + QFileInfo(device).fileName();
    for (const char *folder : kFolders) {
        QFile lock(QDir(QLatin1String(folder)).filePath(name));
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qint64 pid = lock.readLine(64).trimmed().toLongLong(&ok);
        if (ok && pid > 0)
            return pid;
    }
    return 0;
}

QString InUseText(const QString &device)
{
    const qint64 pid = LockHolder(device);
    QString text = QStringLiteral("%1 is in use by another program").arg(device);
    if (pid > 0)
        text += QStringLiteral(" (process %1)").arg(pid);
    return text;
}

// A server that bounds the input of the peers waiting for their turn like
// that of the one being served.
class BoundedTcpServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setReadBufferSize(KORVO_IN_SIZE);
        addPendingConnection(socket);
    }
};

} // namespace

// ---------------------------------------------------------------- serial port

KorvoSerialPort::KorvoSerialPort(QObject *parent)
    : KorvoPort(parent), mpPort(new QSerialPort(this)), mpModemTimer(new QTimer(this))
{
    mpModemTimer->setInterval(kModemPollMs);
    connect(mpModemTimer, &QTimer::timeout, this, &KorvoSerialPort::PollModemLines);
    connect(mpPort, &QSerialPort::readyRead, this, &KorvoSerialPort::OnReadyRead);
    connect(mpPort, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { OnError(error); });
}

KorvoSerialPort::~KorvoSerialPort()
{
    Close();
}

void KorvoSerialPort::ApplySettings()
{
    mpPort->setPortName(mSettings.device);
    mpPort->setBaudRate(mSettings.baud);
    mpPort->setParity(mSettings.parity == 1   ? QSerialPort::OddParity
                      : mSettings.parity == 2 ? QSerialPort::EvenParity
                                              : QSerialPort::NoParity);
    mpPort->setDataBits(mSettings.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    mpPort->setStopBits(mSettings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    mpPort->setFlowControl(mSettings.flowControl == 1 ? QSerialPort::HardwareControl
                                                      : QSerialPort::NoFlowControl);
    mfHeld = false;
    mpPort->setReadBufferSize(mSettings.flowControl == 1 ? kBufferFull : KORVO_IN_SIZE);
}

EKorvoOPEN KorvoSerialPort::Open(const KorvoSerialSettings &settings, QString *errorText)
{
    Close();
    mSettings = settings;
    if (settings.device.isEmpty()) {
        if (errorText) {
            *errorText = tr("No device given");
        }
        return KORVO_OPEN_NOT_FOUND;
    }
    if (settings.baud <= 0) {
        if (errorText) {
            *errorText = tr("Invalid baud rate %1").arg(settings.baud);
        }
        return KORVO_OPEN_OTHER;
    }
    ApplySettings();
    if (!mpPort->open(QIODevice::ReadWrite)) {
        const EKorvoOPEN result = OpenFailure(mpPort->error(), settings.device);
        if (errorText) {
            *errorText = result == KORVO_OPEN_IN_USE ? InUseText(settings.device)
                         : result == KORVO_OPEN_NOT_FOUND
                             ? QStringLiteral("no such device: ") + settings.device
                             : mpPort->errorString();
        }
        mpPort->clearError();
        return result;
    }
#ifdef Q_OS_UNIX
    // The device is this port's alone while it is open, as common terminals
    // take it: another program that asks the same is refused.
    if (::flock(int(mpPort->handle()), LOCK_EX | LOCK_NB) != 0) {
        mpPort->close();
        if (errorText) {
            *errorText = InUseText(settings.device);
        }
        return KORVO_OPEN_IN_USE;
    }
#endif
    // Bytes that waited in the device before the open belong to no one here.
    mpPort->clear(QSerialPort::Input);
    if (errorText) {
        errorText->clear();
    }
    mLines = 0;
    mfLinesKnown = true;
    PollModemLines();
    mpModemTimer->start(); // the lines, and whether the device is still there
    return KORVO_OPEN_OK;
}

bool KorvoSerialPort::Reconfigure(const KorvoSerialSettings &settings, QString *errorText)
{
    if (!IsOpen()) {
        if (errorText) {
            *errorText = tr("The port is not open");
        }
        return false;
    }
    const KorvoSerialSettings previous = mSettings;
    KorvoSerialSettings next = settings;
    next.device = previous.device;
    if (Open(next, errorText) == KORVO_OPEN_OK) {
        return true;
    }
    // Back to the settings that worked, so that the port stays usable.
    Open(previous);
    return false;
}

bool KorvoSerialPort::IsOpen() const
{
    return mpPort->isOpen();
}

void KorvoSerialPort::Close()
{
    mpModemTimer->stop();
    if (mpPort->isOpen()) {
        mpPort->close();
    }
    mLines = 0;
    mfHeld = false;
    mfFailing = false;
}

qint64 KorvoSerialPort::InCount() const
{
    return mpPort->isOpen() ? mpPort->bytesAvailable() : 0;
}

qint64 KorvoSerialPort::Read(char *buffer, qint64 max)
{
    if (!mpPort->isOpen() || !buffer || max <= 0) {
        return 0;
    }
    const qint64 count = mpPort->read(buffer, max);
    UpdateReadLimit();
    return std::max<qint64>(count, 0);
}

qint64 KorvoSerialPort::Peek(char *buffer, qint64 max)
{
    if (!mpPort->isOpen() || !buffer || max <= 0)
        return 0;
    return std::max<qint64>(mpPort->peek(buffer, max), 0);
}

qint64 KorvoSerialPort::OutFree() const
{
    return mpPort->isOpen() ? std::max<qint64>(KORVO_OUT_SIZE - mpPort->bytesToWrite(), 0) : 0;
}

qint64 KorvoSerialPort::Write(const char *bytes, qint64 count)
{
    if (!bytes || count <= 0) {
        return 0;
    }
    const qint64 fit = std::min(count, OutFree());
    if (fit <= 0) {
        return 0;
    }
    // A module dialogue waits for each answer, so bytes go to the device now
    // rather than on the next turn of the event loop: straight to the device
    // while nothing waits in the queue (which also spares the turn that only
    // reports the queue empty), the rest through the queue.
    qint64 direct =
        mpPort->bytesToWrite() == 0 ? WriteDirect(mpPort->handle(), bytes, fit, false) : 0;
    if (direct == fit) {
        return fit;
    }
    const qint64 queued = std::max<qint64>(mpPort->write(bytes + direct, fit - direct), 0);
    mpPort->flush();
    return direct + queued;
}

void KorvoSerialPort::FlushInput()
{
    if (mpPort->isOpen()) {
        mpPort->clear(QSerialPort::Input);
        UpdateReadLimit();
    }
}

void KorvoSerialPort::FlushOutput()
{
    if (mpPort->isOpen()) {
        mpPort->clear(QSerialPort::Output);
    }
}

bool KorvoSerialPort::Cts() const
{
    return (mLines & QSerialPort::ClearToSendSignal) != 0;
}

bool KorvoSerialPort::Dsr() const
{
    return (mLines & QSerialPort::DataSetReadySignal) != 0;
}

bool KorvoSerialPort::Dcd() const
{
    return (mLines & QSerialPort::DataCarrierDetectSignal) != 0;
}

bool KorvoSerialPort::Ri() const
{
    return (mLines & QSerialPort::RingIndicatorSignal) != 0;
}

// The setters below fail quietly where the device has no such line (a
// pseudo-terminal) and, for RTS, while the hardware flow control drives it.
void KorvoSerialPort::SetDtr(bool on)
{
    if (mpPort->isOpen()) {
        mpPort->setDataTerminalReady(on);
    }
}

void KorvoSerialPort::SetRts(bool on)
{
    if (mpPort->isOpen()) {
        mpPort->setRequestToSend(on);
    }
}

void KorvoSerialPort::SetBreak(bool on)
{
    if (mpPort->isOpen()) {
        mpPort->setBreakEnabled(on);
    }
}

EKorvoOPEN KorvoSerialPort::Probe(const QString &device)
{
    if (device.isEmpty()) {
        return KORVO_OPEN_NOT_FOUND;
    }
    QSerialPort port(device);
    if (!port.open(QIODevice::ReadWrite)) {
        return OpenFailure(port.error(), device);
    }
    port.close();
    return KORVO_OPEN_OK;
}

void KorvoSerialPort::PollModemLines()
{
    if (!mpPort->isOpen()) {
        return;
    }
    // A device whose node is gone (an unplugged adapter, a closed
    // pseudo-terminal) has failed, even before a read or write tells.
    if (!mfFailing && !QFileInfo::exists(mSettings.device)) {
        mfFailing = true;
        QMetaObject::invokeMethod(this, &KorvoSerialPort::OnDeviceFailed, Qt::QueuedConnection);
        return;
    }
    if (!mfLinesKnown) {
        return;
    }
    mpPort->clearError();
    int lines = static_cast<int>(mpPort->pinoutSignals()) & kModemInputs;
    if (mpPort->error() != QSerialPort::NoError) {
        // The device cannot report its lines (a pseudo-terminal, some
        // adapters): they read inactive, and asking again would only fail
        // again.
        mpPort->clearError();
        mfLinesKnown = false;
        lines = 0;
    }
    if (lines != mLines) {
        mLines = lines;
        emit ModemStatusChanged();
    }
}

void KorvoSerialPort::UpdateReadLimit()
{
    if (!mpPort->isOpen()) {
        return;
    }
    qint64 limit = KORVO_IN_SIZE;
    if (mSettings.flowControl == 1) {
        const qint64 count = mpPort->bytesAvailable();
        if (mfHeld && count <= kBufferResume) {
            mfHeld = false;
        } else if (!mfHeld && count >= kBufferFull) {
            mfHeld = true;
        }
        // While held the limit sits below what is buffered, so QSerialPort
        // reads nothing until the session drained the buffer.
        limit = mfHeld ? kBufferResume : kBufferFull;
    }
    // Setting the size also restarts QSerialPort's reading, which a read
    // served from its buffer alone leaves stopped once the buffer was full.
    mpPort->setReadBufferSize(limit);
}

void KorvoSerialPort::OnReadyRead()
{
    if (mSettings.flowControl == 1 && !mfHeld && mpPort->bytesAvailable() >= kBufferFull) {
        UpdateReadLimit();
    }
    emit DataAvailable(InCount());
}

void KorvoSerialPort::OnError(int error)
{
    // A write that found the device's queue full (EAGAIN) is no failure:
    // QSerialPort keeps the bytes and writes them when the device takes more.
    if ((error == QSerialPort::WriteError || error == QSerialPort::ResourceError) &&
        mpPort->errorString() == qt_error_string(EAGAIN)) {
        return;
    }
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        // The device failed or vanished (a hung-up terminal reads end of file,
        // which QSerialPort reports as a read error on every event). The port
        // is closed from the event loop, outside QSerialPort's own handler.
        if (mpPort->isOpen() && !mfFailing) {
            mfFailing = true;
            QMetaObject::invokeMethod(this, &KorvoSerialPort::OnDeviceFailed, Qt::QueuedConnection);
        }
        break;
    default:
        // Missing modem lines and refused line settings do not stop the port.
        break;
    }
}

void KorvoSerialPort::OnDeviceFailed()
{
    if (!mfFailing) {
        return; // closed or opened again meanwhile
    }
    Close();
    emit Disconnected();
}

// ---------------------------------------------------------------- socket port

KorvoSocketPort::KorvoSocketPort(QObject *parent) : KorvoPort(parent)
{
}

KorvoSocketPort::~KorvoSocketPort()
{
    Close();
}

bool KorvoSocketPort::Open(const QString &address, quint16 port, bool isClient, QString *errorText)
{
    Close();
    mfClient = isClient;
    if (errorText) {
        errorText->clear();
    }
    if (isClient) {
        const QString host = address.trimmed();
        if (host.isEmpty()) {
            if (errorText) {
                *errorText = tr("No address given");
            }
            return false;
        }
        auto *socket = new QTcpSocket(this);
        mpSocket = socket;
        Attach(socket);
        mfOpen = true;
        // Started from the event loop, so that Connected or SocketError
        // always follow Open's return, even where connecting fails at once.
        QMetaObject::invokeMethod(
            socket,
            [this, socket, host, port] {
                if (socket == mpSocket) {
                    socket->connectToHost(host, port);
                }
            },
            Qt::QueuedConnection);
        return true;
    }

    auto *server = new BoundedTcpServer(this);
    // One peer waits inside the server at most; later ones stay in the
    // kernel's backlog.
    server->setMaxPendingConnections(1);
    if (!server->listen(QHostAddress::Any, port)) {
        if (errorText) {
            *errorText = server->errorString();
        }
        delete server;
        return false;
    }
    connect(server, &QTcpServer::newConnection, this, &KorvoSocketPort::OnNewConnection);
    connect(server, &QTcpServer::acceptError, this, [this, server] {
        if (server == mpServer) {
            emit SocketError(server->errorString());
        }
    });
    mpServer = server;
    mfOpen = true;
    return true;
}

bool KorvoSocketPort::IsOpen() const
{
    if (mfClient) {
        return mfOpen;
    }
    return mpServer && mpServer->isListening();
}

bool KorvoSocketPort::IsConnected() const
{
    return mpSocket && mpSocket->state() == QAbstractSocket::ConnectedState;
}

quint16 KorvoSocketPort::ListenPort() const
{
    return mpServer ? mpServer->serverPort() : 0;
}

void KorvoSocketPort::Close()
{
    DropSocket();
    if (mpServer) {
        mpServer->disconnect(this);
        mpServer->close();
        mpServer->deleteLater();
        mpServer = nullptr;
    }
    mfOpen = false;
}

qint64 KorvoSocketPort::InCount() const
{
    // A peer that left may still have bytes to read.
    return mpSocket ? mpSocket->bytesAvailable() : 0;
}

qint64 KorvoSocketPort::Read(char *buffer, qint64 max)
{
    if (!mpSocket || !buffer || max <= 0) {
        return 0;
    }
    return std::max<qint64>(mpSocket->read(buffer, max), 0);
}

qint64 KorvoSocketPort::Peek(char *buffer, qint64 max)
{
    if (!mpSocket || !buffer || max <= 0)
        return 0;
    return std::max<qint64>(mpSocket->peek(buffer, max), 0);
}

qint64 KorvoSocketPort::OutFree() const
{
    return IsConnected() ? std::max<qint64>(KORVO_OUT_SIZE - mpSocket->bytesToWrite(), 0) : 0;
}

qint64 KorvoSocketPort::Write(const char *bytes, qint64 count)
{
    if (!bytes || count <= 0) {
        return 0;
    }
    const qint64 fit = std::min(count, OutFree());
    if (fit <= 0) {
        return 0;
    }
    // As for the serial port: out now, not on the next turn.
    qint64 direct = mpSocket->bytesToWrite() == 0
                        ? WriteDirect(mpSocket->socketDescriptor(), bytes, fit, true)
                        : 0;
    if (direct == fit) {
        return fit;
    }
    const qint64 queued = std::max<qint64>(mpSocket->write(bytes + direct, fit - direct), 0);
    mpSocket->flush();
    return direct + queued;
}

void KorvoSocketPort::FlushInput()
{
    if (mpSocket) {
        mpSocket->skip(mpSocket->bytesAvailable());
    }
}

void KorvoSocketPort::FlushOutput()
{
    // A socket cannot take back bytes it was given (short of dropping the
    // connection), so this only hands what it can to the kernel now.
    if (IsConnected()) {
        mpSocket->flush();
    }
}

void KorvoSocketPort::Attach(QTcpSocket *socket)
{
    socket->setParent(this);
    socket->setReadBufferSize(KORVO_IN_SIZE);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == mpSocket) {
            emit DataAvailable(InCount());
        }
    });
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket == mpSocket) {
            emit Connected();
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { OnDisconnected(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) { OnError(socket, error); });
}

void KorvoSocketPort::DropSocket()
{
    if (!mpSocket) {
        return;
    }
    QTcpSocket *socket = mpSocket;
    mpSocket = nullptr;
    socket->disconnect(this);
    // Bytes already queued still go out; the socket goes once it closed.
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    } else {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void KorvoSocketPort::OnNewConnection()
{
    // While a peer is served, a newcomer waits for its turn.
    if (mpServer && !IsConnected()) {
        TakeNextPeer();
    }
}

void KorvoSocketPort::TakeNextPeer()
{
    QTcpSocket *peer = mpServer->nextPendingConnection();
    if (!peer) {
        mpServer->resumeAccepting();
        return;
    }
    // nextPendingConnection resumed accepting; later peers wait in the
    // backlog until this one leaves.
    mpServer->pauseAccepting();
    DropSocket(); // a previous peer's unread bytes go with it
    mpSocket = peer;
    Attach(peer);

    // The value holds the dotted text's first part in its lowest byte.
    bool isV4 = false;
    const quint32 host = peer->peerAddress().toIPv4Address(&isV4);
    quint32 ipv4 = 0;
    QString text;
    if (isV4) {
        ipv4 = ((host >> 24) & 0xFFu) | ((host >> 8) & 0xFF00u) | ((host << 8) & 0xFF0000u) |
               ((host << 24) & 0xFF000000u);
        text = QStringLiteral("%1.%2.%3.%4")
                   .arg(host >> 24)
                   .arg((host >> 16) & 0xFFu)
                   .arg((host >> 8) & 0xFFu)
                   .arg(host & 0xFFu);
    } else {
        text = peer->peerAddress().toString(); // a true IPv6 peer has no IPv4 value
    }
    emit Accepted(ipv4, text);
    if (peer != mpSocket) {
        return; // the session closed or reopened the port meanwhile
    }
    if (peer->bytesAvailable() > 0) {
        emit DataAvailable(InCount()); // sent while it waited
    }
    if (peer->state() != QAbstractSocket::ConnectedState) {
        // It left while waiting, so its disconnected signal is gone.
        QMetaObject::invokeMethod(
            peer, [this, peer] { OnDisconnected(peer); }, Qt::QueuedConnection);
    }
}

void KorvoSocketPort::OnDisconnected(QTcpSocket *socket)
{
    if (socket != mpSocket) {
        return;
    }
    if (mfClient) {
        mfOpen = false;
    }
    emit Disconnected();
    // The session may have closed or reopened the port meanwhile.
    if (!mfClient && mpServer && !IsConnected()) {
        TakeNextPeer();
    }
}

void KorvoSocketPort::OnError(QTcpSocket *socket, int error)
{
    if (socket != mpSocket || error == QAbstractSocket::RemoteHostClosedError) {
        return; // a peer that left gets Disconnected, not an error
    }
    if (mfClient && socket->state() == QAbstractSocket::UnconnectedState) {
        mfOpen = false; // the connection failed or broke
    }
    emit SocketError(socket->errorString());
}

QString KorvoDeviceName(int comPort, const QString &comName)
{
    if (!comName.isEmpty()) {
        return comName;
    }
    if (comPort >= 1 && comPort <= 255) {
#ifdef Q_OS_WIN
        return QStringLiteral("COM%1").arg(comPort);
#else
        return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
#endif
    }
    return {};
}
