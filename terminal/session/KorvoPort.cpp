// Korvo's port layer: what both ports share (the write that sends at once
// what the descriptor takes and queues the rest) and the device name of a COM
// setting. The serial port is in KorvoSerialPort.cpp, the socket port in
// KorvoSocketPort.cpp.
#include "session/KorvoPort.h"

#include <QIODevice>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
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

} // namespace

qint64 KorvoPort::WriteThrough(QIODevice *device, qintptr handle, const char *bytes, qint64 count)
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
    const bool socket = Tag() == KORVO_PORT_SOCKET;
    const qint64 direct = device->bytesToWrite() == 0 ? WriteDirect(handle, bytes, fit, socket) : 0;
    if (direct == fit) {
        return fit;
    }
    const qint64 queued = std::max<qint64>(device->write(bytes + direct, fit - direct), 0);
    PushQueue();
    return direct + queued;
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
