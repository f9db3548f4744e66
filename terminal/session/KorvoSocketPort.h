// Korvo's TCP port: a client, or a server that serves one peer at a time.
#pragma once

#include "session/KorvoPort.h"

class QTcpServer;
class QTcpSocket;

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
    void PushQueue() override;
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
