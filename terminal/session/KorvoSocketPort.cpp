// Korvo's TCP port: QTcpSocket as a client, QTcpServer as a server that
// serves one peer at a time. Received bytes stay in the socket's read buffer,
// bounded so that a full buffer lets TCP's window hold the peer back.
#include "session/KorvoSocketPort.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {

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
    if (!IsConnected()) {
        return 0;
    }
    return WriteThrough(mpSocket, mpSocket->socketDescriptor(), bytes, count);
}

void KorvoSocketPort::PushQueue()
{
    mpSocket->flush();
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
