// vmodule's wire.
#include "VmoduleWire.h"

#include "RawPty.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {
void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The longest nap while the pseudo-terminal has no peer: its master end then
// reports a hang-up at once, so poll cannot do the waiting.
constexpr int kNoPeerNapMs = 20;
} // namespace

VmWire::~VmWire()
{
    if (mTransport != VmTransport::Console && mInFd >= 0)
        close(mInFd);
    if (mListenFd >= 0)
        close(mListenFd);
}

std::string VmWire::Open(const VmOptions &options, std::string &announce)
{
    mTransport = options.transport;
    announce.clear();
    if (mTransport == VmTransport::Console) {
        mInFd = 0;
        mOutFd = 1;
        mfPeer = true;
        mfInputTerminal = isatty(0) != 0;
        mfOutputTerminal = isatty(1) != 0;
        return std::string();
    }
    if (mTransport == VmTransport::Pty) {
        // Raw terminal. The slave end is closed again at once: while no peer
        // has it open, the master reports a hang-up, which is how a peer's
        // coming and going shows.
        int master = -1, slave = -1;
        std::string path;
        std::string error = OpenRawPty(&master, &slave, &path);
        if (!error.empty())
            return error;
        close(slave);
        SetNonBlocking(master);
        mInFd = mOutFd = master;
        mSlavePath = path;
        announce = path;
        return std::string();
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return std::string("socket failed: ") + std::strerror(errno);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(options.tcpPort));
    if (inet_pton(AF_INET, options.bindAddress.c_str(), &address.sin_addr) != 1) {
        close(fd);
        return "not an IPv4 address: " + options.bindAddress;
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        std::string error = "cannot listen on " + options.bindAddress + ":" +
                            std::to_string(options.tcpPort) + ": " + std::strerror(errno);
        close(fd);
        return error;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    SetNonBlocking(fd);
    mListenFd = fd;
    announce = options.bindAddress + ":" + std::to_string(ntohs(address.sin_port));
    return std::string();
}

void VmWire::Poll(int timeoutMs, std::string &received, VmWireEvents &events)
{
    if (mfLost) {
        mfLost = false;
        Disconnect(events);
        return;
    }
    switch (mTransport) {
    case VmTransport::Console:
        PollConsole(timeoutMs, received, events);
        break;
    case VmTransport::Pty:
        PollPty(timeoutMs, received, events);
        break;
    case VmTransport::Tcp:
        PollTcp(timeoutMs, received, events);
        break;
    }
}

void VmWire::Disconnect(VmWireEvents &events)
{
    if (!mfPeer)
        return;
    mfPeer = false;
    events.disconnected = true;
    if (mTransport == VmTransport::Tcp) {
        close(mInFd);
        mInFd = mOutFd = -1;
    } else if (mTransport == VmTransport::Pty) {
        // Bytes the peer did not read would greet the next one: drop them.
        int slave = open(mSlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slave >= 0) {
            tcflush(slave, TCIFLUSH);
            close(slave);
        }
    } else {
        events.ended = true;
    }
}

bool VmWire::ReadFrom(int fd, std::string &received)
{
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, std::size_t(n));
            if (std::size_t(n) < sizeof buffer || mTransport == VmTransport::Console)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

void VmWire::PollConsole(int timeoutMs, std::string &received, VmWireEvents &events)
{
    if (!mfPeer)
        return SleepMs(timeoutMs);
    pollfd fd{mInFd, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0)
        return;
    if (!ReadFrom(mInFd, received))
        Disconnect(events);
}

void VmWire::PollPty(int timeoutMs, std::string &received, VmWireEvents &events)
{
    pollfd fd{mInFd, POLLIN, 0};
    int n = poll(&fd, 1, mfPeer ? timeoutMs : 0);
    if (n < 0)
        return;
    if ((fd.revents & POLLHUP) && !(fd.revents & POLLIN)) {
        if (mfPeer)
            Disconnect(events);
        else
            SleepMs(std::min(timeoutMs, kNoPeerNapMs));
        return;
    }
    if (!mfPeer) {
        mfPeer = true;
        events.connected = true;
        events.peer = mSlavePath;
    }
    if ((fd.revents & POLLIN) && !ReadFrom(mInFd, received))
        Disconnect(events);
}

void VmWire::PollTcp(int timeoutMs, std::string &received, VmWireEvents &events)
{
    pollfd fd{mfPeer ? mInFd : mListenFd, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0)
        return;
    if (!mfPeer) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int client = accept(mListenFd, reinterpret_cast<sockaddr *>(&address), &length);
        if (client < 0)
            return;
        SetNonBlocking(client);
        int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        mInFd = mOutFd = client;
        mfPeer = true;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        events.connected = true;
        events.peer = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
        return;
    }
    if (!ReadFrom(mInFd, received))
        Disconnect(events);
}

std::size_t VmWire::Write(const std::uint8_t *bytes, std::size_t count)
{
    if (!mfPeer || mfLost)
        return 0;
    if (mTransport == VmTransport::Console) {
        // Blocking; on a terminal each CR is shown as CR LF, so that response
        // lines do not overwrite each other.
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += char(bytes[i]);
            if (mfOutputTerminal && bytes[i] == '\r')
                text += '\n';
        }
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(mOutFd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                mfLost = true;
                return 0;
            }
            done += std::size_t(n);
        }
        return count;
    }
    for (;;) {
        ssize_t n = mTransport == VmTransport::Tcp ? send(mOutFd, bytes, count, MSG_NOSIGNAL)
                                                   : write(mOutFd, bytes, count);
        if (n >= 0)
            return std::size_t(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            mfLost = true;
        return 0;
    }
}

bool VmWire::WaitWritable(int timeoutMs)
{
    if (!mfPeer || mfLost)
        return false;
    pollfd fd{mOutFd, POLLOUT, 0};
    return poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLOUT) && !(fd.revents & POLLHUP);
}
