// Korvo's port layer: one connection to a module, either a serial port (on
// QSerialPort) or a TCP socket (QTcpSocket as client, QTcpServer as a server
// that serves one peer at a time). The session holds exactly one port object
// and replaces it on every open. Received bytes stay in the port until the
// session reads them; the port announces them with DataAvailable. Sends never
// wait for room: the output buffer holds KORVO_OUT_SIZE bytes and a write
// takes only what fits.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSerialPort;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Output buffer of every port; writes beyond its free space are dropped.
inline constexpr qint64 KORVO_OUT_SIZE = 32768;
// Input buffer: bytes the session has not read yet. A full buffer stops the
// port reading from the device (serial: the kernel's buffer then fills, and
// with CTS/RTS flow the line is held; TCP: the peer is held by the window).
inline constexpr qint64 KORVO_IN_SIZE = 65536;

// Port kinds, the value of the port's Tag.
enum EKorvoPORTKIND { KORVO_PORT_SERIAL = 0, KORVO_PORT_SOCKET = 1 };

// Outcome of opening a serial port (the classes of failure the session tells apart).
enum EKorvoOPEN {
    KORVO_OPEN_OK = 0,
    KORVO_OPEN_NOT_FOUND, // no such device ("bad identifier")
    KORVO_OPEN_IN_USE,    // already open, here or elsewhere
    KORVO_OPEN_IO_ERROR,  // the device failed to open or configure
    KORVO_OPEN_OTHER,     // anything else (permission, ...)
};

struct KorvoSerialSettings {
    QString device; // device path as QSerialPort takes it
    qint32 baud = 115200;
    int parity = 0; // 1 odd, 2 even, any other value none
    int dataBits = 8;
    int stopBits = 1;
    int flowControl = 0; // 1: CTS/RTS
};

class KorvoPort : public QObject {
    Q_OBJECT
public:
    explicit KorvoPort(QObject *parent = nullptr) : QObject(parent) {}
    ~KorvoPort() override = default;

    virtual int Tag() const = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;

    // Bytes received and not yet read.
    virtual qint64 InCount() const = 0;
    // Up to max bytes of them, oldest first; answers how many.
    virtual qint64 Read(char *buffer, qint64 max) = 0;
    // The same without taking them.
    virtual qint64 Peek(char *buffer, qint64 max) = 0;
    // Room left in the output buffer (0 when closed).
    virtual qint64 OutFree() const = 0;
    // Queues as many of the bytes as fit and starts sending; answers how many
    // were queued (0 when closed or not connected).
    virtual qint64 Write(const char *bytes, qint64 count) = 0;
    virtual void FlushInput() = 0;
    virtual void FlushOutput() = 0;

signals:
    // Bytes arrived; count is InCount() at the time of the signal.
    void DataAvailable(qint64 count);
    // A modem input line (CTS, DSR, DCD, RI) changed (serial only).
    void ModemStatusChanged();
    // Socket events: a client connected; a server accepted a peer (its IPv4
    // address, least significant byte first as the dotted text's first part,
    // and the text "%d.%d.%d.%d"); the peer went away; a socket error.
    // A serial port sends Disconnected too, when its device failed or vanished
    // (it is closed by then).
    void Connected();
    void Accepted(quint32 ipv4, const QString &address);
    void Disconnected();
    void SocketError(const QString &message);
};

class KorvoSerialPort : public KorvoPort {
    Q_OBJECT
public:
    explicit KorvoSerialPort(QObject *parent = nullptr);
    ~KorvoSerialPort() override;

    int Tag() const override { return KORVO_PORT_SERIAL; }
    // Applies the settings and opens the device; a port already open is
    // closed first. errorText (when given) receives the system's message.
    EKorvoOPEN Open(const KorvoSerialSettings &settings, QString *errorText = nullptr);
    // Changes the line settings of the open device (closing and opening it
    // again); false when it cannot be opened with them.
    bool Reconfigure(const KorvoSerialSettings &settings, QString *errorText = nullptr);
    const KorvoSerialSettings &Settings() const { return mSettings; }
    bool IsOpen() const override;
    void Close() override;

    qint64 InCount() const override;
    qint64 Read(char *buffer, qint64 max) override;
    qint64 Peek(char *buffer, qint64 max) override;
    qint64 OutFree() const override;
    qint64 Write(const char *bytes, qint64 count) override;
    void FlushInput() override;
    void FlushOutput() override;

    // Modem input lines; a line the device does not have reads inactive.
    bool Cts() const;
    bool Dsr() const;
    bool Dcd() const;
    bool Ri() const;
    // Output lines and the break condition; no effect while closed or where
    // the device lacks them.
    void SetDtr(bool on);
    void SetRts(bool on);
    void SetBreak(bool on);

    // With CTS/RTS flow: reading stops at this many buffered bytes (90 % of
    // the input buffer) and resumes at or below the second (10 %).
    static constexpr qint64 kBufferFull = KORVO_IN_SIZE * 9 / 10;
    static constexpr qint64 kBufferResume = KORVO_IN_SIZE / 10;

    // Probes a device: opens and closes it with a temporary port. Answers
    // KORVO_OPEN_OK when it is present and free.
    static EKorvoOPEN Probe(const QString &device);

private:
    void ApplySettings();
    void PollModemLines();
    void OnReadyRead();
    void OnError(int error);
    void OnDeviceFailed();
    void UpdateReadLimit();

    QSerialPort *mpPort;
    QTimer *mpModemTimer;
    KorvoSerialSettings mSettings;
    int mLines = 0;           // the last modem input lines seen
    bool mfLinesKnown = true; // false once the device failed to report them
    bool mfHeld = false;      // flow control: reading stopped until drained
    bool mfFailing = false;   // a device failure is queued for handling
};

class KorvoSocketPort : public KorvoPort {
    Q_OBJECT
public:
    explicit KorvoSocketPort(QObject *parent = nullptr);
    ~KorvoSocketPort() override;

    int Tag() const override { return KORVO_PORT_SOCKET; }
    // Client: starts connecting to address:port (a name is looked up);
    // Connected or SocketError follows. Server (isClient false): listens on
    // every interface; Accepted follows for each peer. False when the port
    // cannot listen or the address is empty for a client.
    bool Open(const QString &address, quint16 port, bool isClient, QString *errorText = nullptr);
    bool IsOpen() const override;
    bool IsConnected() const;
    bool IsClient() const { return mfClient; }
    // The port a server listens on (useful when 0 was asked for).
    quint16 ListenPort() const;
    void Close() override;

    qint64 InCount() const override;
    qint64 Read(char *buffer, qint64 max) override;
    qint64 Peek(char *buffer, qint64 max) override;
    qint64 OutFree() const override;
    qint64 Write(const char *bytes, qint64 count) override;
    void FlushInput() override;
    void FlushOutput() override;

private:
    void Attach(QTcpSocket *socket);
    void OnNewConnection();
    void TakeNextPeer();
    void OnDisconnected(QTcpSocket *socket);
    void OnError(QTcpSocket *socket, int error);
    void DropSocket();

    QTcpServer *mpServer = nullptr;
    QTcpSocket *mpSocket = nullptr;
    bool mfClient = true;
    bool mfOpen = false;
};

// The device path of a COM setting: a path is used as it is; a number n of 1
// to 255 names /dev/ttyS<n-1> (COMn on Windows).
QString KorvoDeviceName(int comPort, const QString &comName);
