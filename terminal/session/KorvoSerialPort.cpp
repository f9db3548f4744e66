// Korvo's serial port on QSerialPort. Received bytes stay in Qt's read
// buffer, bounded so that a full buffer stops reading from the device and
// lets the kernel (and with CTS/RTS the line's flow control) hold the sender
// back; the modem input lines are polled, as QSerialPort has no signal for
// their changes.
#include "session/KorvoSerialPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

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

} // namespace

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
    return WriteThrough(mpPort, mpPort->handle(), bytes, count);
}

void KorvoSerialPort::PushQueue()
{
    mpPort->flush();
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
