// Serial port layer on QSerialPort.
#include "core/AtComPort.h"

#include <QSerialPort>

namespace {
// Uses the 0 none, 1 odd, 2 even numbering; any other value gives no parity.
QSerialPort::Parity ParityOf(int parity)
{
    switch (parity) {
    case 1:
        return QSerialPort::OddParity;
    case 2:
        return QSerialPort::EvenParity;
    default:
        return QSerialPort::NoParity;
    }
}

// A missing device maps to not found. A permission error, which QSerialPort also reports when
// another process holds the port, maps to in use. Every other error maps to OPEN_OTHER.
AtComPort::EOpenResult OpenResultOf(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return AtComPort::OPEN_NOT_FOUND;
    case QSerialPort::PermissionError:
        return AtComPort::OPEN_IN_USE;
    default:
        return AtComPort::OPEN_OTHER;
    }
}
} // namespace

// The QSerialPort is a child of this object, so Qt deletes it along with it. readyRead is passed
// on as DataAvailable.
AtComPort::AtComPort(QObject *parent) : QObject(parent), mpPort(new QSerialPort(this))
{
    connect(mpPort, &QSerialPort::readyRead, this, &AtComPort::DataAvailable);
}

AtComPort::~AtComPort()
{
    Close();
}

AtComPort::EOpenResult AtComPort::Open(const AtPortSettings &settings)
{
    // Closing first makes the new settings take effect on a fresh open.
    Close();
    mpPort->setPortName(settings.device);
    mpPort->setBaudRate(settings.baud);
    mpPort->setDataBits(settings.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    mpPort->setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    mpPort->setParity(ParityOf(settings.parity));
    mpPort->setFlowControl(QSerialPort::NoFlowControl);
    // Clears any error left from earlier calls, so error() after a failed open describes this
    // attempt.
    mpPort->clearError();
    // An empty device name is reported as not found without trying to open it.
    if (settings.device.isEmpty())
        return OPEN_NOT_FOUND;
    if (!mpPort->open(QIODevice::ReadWrite))
        return OpenResultOf(mpPort->error());
    return OPEN_OK;
}

void AtComPort::Close()
{
    if (mpPort->isOpen())
        mpPort->close();
}

bool AtComPort::IsOpen() const
{
    return mpPort->isOpen();
}

// Lines a port lacks fail with an "unsupported" error: the line is then simply
// not there, which is no failure of the port.
void AtComPort::SetDtr(bool high)
{
    if (IsOpen())
        mpPort->setDataTerminalReady(high);
    // Runs even when closed, so no error from this call stays behind for a later Open.
    mpPort->clearError();
}

void AtComPort::SetBreak(bool on)
{
    if (IsOpen())
        mpPort->setBreakEnabled(on);
    mpPort->clearError();
}

bool AtComPort::Cts() const
{
    if (!IsOpen())
        return false;
    bool on = mpPort->pinoutSignals().testFlag(QSerialPort::ClearToSendSignal);
    mpPort->clearError();
    return on;
}

bool AtComPort::Dsr() const
{
    if (!IsOpen())
        return false;
    bool on = mpPort->pinoutSignals().testFlag(QSerialPort::DataSetReadySignal);
    mpPort->clearError();
    return on;
}

void AtComPort::FlushInput()
{
    if (IsOpen())
        mpPort->clear(QSerialPort::Input);
}

void AtComPort::FlushOutput()
{
    if (IsOpen())
        mpPort->clear(QSerialPort::Output);
}

bool AtComPort::Write(const QByteArray &bytes)
{
    if (!IsOpen())
        return false;
    // A short write counts as failure.
    if (mpPort->write(bytes) != bytes.size())
        return false;
    mpPort->flush(); // sends what the line takes now; the rest goes from the message loop
    return true;
}

QByteArray AtComPort::ReadAvailable(qint64 maxBytes)
{
    if (!IsOpen())
        return QByteArray();
    // Returns up to maxBytes of the bytes already received, or an empty array if none have
    // arrived.
    return mpPort->read(maxBytes);
}

bool AtComPort::WaitForData(int ms)
{
    if (!IsOpen())
        return false;
    // Returns false on timeout, and also if no data arrives within ms.
    bool arrived = mpPort->waitForReadyRead(ms);
    mpPort->clearError(); // a timeout is reported as an error; it is none here
    return arrived;
}
