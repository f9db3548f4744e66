// Pelvo's serial port layer on QSerialPort: open with settings, close, break,
// modem lines, buffer flushes, writes and reads of the bytes that arrived.
// Modem lines a port does not have (a pseudo-terminal) read as inactive and
// setting them is a silent no-op.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSerialPort;

struct AtPortSettings {
    QString device; // device name as QSerialPort takes it
    qint32 baud = 115200;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0; // 0 none, 1 odd, 2 even
};

class AtComPort : public QObject {
    Q_OBJECT
public:
    // Outcome of Open, numbered as the configuration dialog's port test
    // reports them (the test's code is 256 + this value).
    enum EOpenResult {
        OPEN_OK = 0,
        OPEN_NOT_FOUND = 1, // the port does not exist
        OPEN_IN_USE = 2,    // the port is already open elsewhere
        OPEN_OTHER = 4,     // any other failure
    };

    explicit AtComPort(QObject *parent = nullptr);
    ~AtComPort() override;

    // Applies the settings (no flow control) and opens the port for reading
    // and writing. A port already open is closed first.
    EOpenResult Open(const AtPortSettings &settings);
    void Close();
    bool IsOpen() const;

    void SetDtr(bool high);
    void SetBreak(bool on);
    bool Cts() const;
    bool Dsr() const;

    void FlushInput();
    void FlushOutput();
    // Queues the bytes and starts sending them at once.
    bool Write(const QByteArray &bytes);
    // Up to maxBytes of the bytes received so far.
    QByteArray ReadAvailable(qint64 maxBytes);
    // Blocks up to ms milliseconds until bytes arrive (DataAvailable is then
    // emitted before it returns). Pending output is sent meanwhile.
    bool WaitForData(int ms);

signals:
    // Bytes arrived; emitted while the message loop runs or from WaitForData.
    void DataAvailable();

private:
    QSerialPort *mpPort;
};
