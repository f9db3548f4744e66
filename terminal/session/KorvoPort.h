// Korvo's port layer: one connection to a module, either a serial port (on
// QSerialPort, KorvoSerialPort.h) or a TCP socket (QTcpSocket as client,
// QTcpServer as a server that serves one peer at a time, KorvoSocketPort.h).
// The session holds exactly one port object and replaces it on every open. Received bytes stay in
// the port until the session reads them; the port announces them with DataAvailable. Sends never
// wait for room: the output buffer holds KORVO_OUT_SIZE bytes and a write
// takes only what fits.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QIODevice;

// Output buffer of every port; writes beyond its free space are dropped.
inline constexpr qint64 KORVO_OUT_SIZE = 32768;
// Input buffer: bytes the session has not read yet. A full buffer stops the
// port reading from the device (serial: the kernel's buffer then fills, and
// with CTS/RTS flow the line is held; TCP: the peer is held by the window).
inline constexpr qint64 KORVO_IN_SIZE = 65536;

// Port kinds, the value of the port's Tag.
enum EKorvoPORTKIND { KORVO_PORT_SERIAL = 0, KORVO_PORT_SOCKET = 1 };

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

protected:
    // The write of both ports: as many of the bytes as OutFree() allows, sent
    // to the descriptor at once while the device's queue is empty (a module
    // dialogue waits for each answer), the rest queued on the device.
    qint64 WriteThrough(QIODevice *device, qintptr handle, const char *bytes, qint64 count);
    // Writes what the device has queued as far as the descriptor takes it
    // (a port that does not use WriteThrough has nothing to push).
    virtual void PushQueue() {}
};

// The device path of a COM setting: a path is used as it is; a number n of 1
// to 255 names /dev/ttyS<n-1> (COMn on Windows).
QString KorvoDeviceName(int comPort, const QString &comName);
