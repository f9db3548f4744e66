// vmodule's wire.
#include "VmoduleWire.h"

#include "RawPty.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {
void SetNonBlocking(int fd)
{
    // Keeps the descriptor's other flags and adds O_NONBLOCK, so that read, write and send answer
    // EAGAIN instead of waiting; ReadFrom and WriteRaw rely on that.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void SleepFor(std::chrono::nanoseconds wait)
{
    // Zero or negative waits return at once, so callers may pass a difference of time points that
    // has already passed.
    if (wait.count() > 0)
        std::this_thread::sleep_for(wait);
}

// poll with a wait of nanoseconds (negative: none).
int PollFor(pollfd *fds, nfds_t count, std::chrono::nanoseconds wait)
{
    // ppoll takes a timespec; a wait that is already over becomes zero, so it polls once without
    // blocking. Example: 1.5 s gives tv_sec 1 and tv_nsec 500000000.
    if (wait.count() < 0)
        wait = std::chrono::nanoseconds(0);
    timespec limit{};
    limit.tv_sec = time_t(wait.count() / 1000000000);
    limit.tv_nsec = long(wait.count() % 1000000000);
    return ppoll(fds, count, &limit, nullptr);
}

// The longest nap while the pseudo-terminal has no peer: its master end then
// reports a hang-up at once, so poll cannot do the waiting.
constexpr std::chrono::milliseconds kNoPeerNap(20);

// How long a quiet line counts as just used when vmodule writes (TxStart).
constexpr std::chrono::milliseconds kTurnaround(1);
// A paced wait sleeps until this long before its time and watches the clock
// for the rest: a wake-up comes some 50 to 300 microseconds late, longer than
// a command of 30 bytes takes at 921600 baud.
constexpr std::chrono::microseconds kSpin(250);
} // namespace

VmWire::~VmWire()
{
    // On the console mInFd is standard input and is left open; the pseudo-terminal and a TCP
    // client use one descriptor for both directions, so only mInFd is closed.
    if (mTransport != VmTransport::Console && mInFd >= 0)
        close(mInFd);
    if (mListenFd >= 0)
        close(mListenFd);
}

std::string VmWire::Open(const VmOptions &options, std::string &announce)
{
    mTransport = options.transport;
    announce.clear();
    if (options.baud > 0) {
        // Ten bits a byte: at 9600 baud a byte takes about 1.04 ms, at 921600 about 10.85
        // microseconds.
        mByteTime = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(10.0 / double(options.baud)));
        // A millisecond's worth of bytes: 921600 / 10 / 1000 gives 92; below 10000 baud the
        // division gives 0 and the slice is 1.
        mTxSlice = std::max<std::size_t>(1, std::size_t(options.baud / 10 / 1000));
        // Waits end on time, not up to 50 microseconds later (a byte at
        // 921600 baud takes 11).
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    if (mTransport == VmTransport::Console) {
        mInFd = 0;
        mOutFd = 1;
        // Standard input counts as a peer from the start; mfOutputTerminal later decides whether
        // WriteRaw adds LF after CR.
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
        // mfPeer stays false here; PollPty sets it once the master stops reporting a hang-up.
        close(slave);
        SetNonBlocking(master);
        mInFd = mOutFd = master;
        mSlavePath = path;
        announce = path;
        return std::string();
    }
    // Only the listening socket is opened here; the client's socket comes from accept in PollTcp.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return std::string("socket failed: ") + std::strerror(errno);
    int on = 1;
    // Lets a restarted vmodule bind the port while earlier connections on it are still closing.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel pick one; getsockname below reads the port actually bound, for
    // announce.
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
    // Non-blocking, so that accept answers at once instead of waiting when no connection is
    // pending after all.
    SetNonBlocking(fd);
    mListenFd = fd;
    announce = options.bindAddress + ":" + std::to_string(ntohs(address.sin_port));
    return std::string();
}

void VmWire::Poll(int timeoutMs, std::string &received, VmWireEvents &events)
{
    if (mByteTime.count() > 0)
        return PollPaced(timeoutMs, received, events);
    PollRaw(std::chrono::milliseconds(timeoutMs), received, events);
}

void VmWire::PollRaw(Wait timeout, std::string &received, VmWireEvents &events)
{
    // mfLost comes from a failed write in WriteRaw; it is reported here as a disconnect, before
    // anything is read.
    if (mfLost) {
        mfLost = false;
        Disconnect(events);
        return;
    }
    switch (mTransport) {
    case VmTransport::Console:
        PollConsole(timeout, received, events);
        break;
    case VmTransport::Pty:
        PollPty(timeout, received, events);
        break;
    case VmTransport::Tcp:
        PollTcp(timeout, received, events);
        break;
    }
}

// ---------------------------------------------------------------------------
// Pacing
// ---------------------------------------------------------------------------

void VmWire::Arrived(const std::string &bytes, Clock::time_point arrival)
{
    if (bytes.empty())
        return;
    // Example with a byte time of 1 ms: three bytes arriving at 0 on an idle line are done at 1, 2
    // and 3 ms, so mRxBusy is 3 ms; two more arriving at 1.5 ms are done at 4 and 5 ms.
    Clock::time_point first = std::max(mRxBusy, arrival) + mByteTime;
    mRxPending += bytes;
    mRxRuns.push_back(RxRun{bytes.size(), first});
    mRxBusy = first + mByteTime * long(bytes.size() - 1);
}

void VmWire::WaitUntil(Clock::time_point when)
{
    // Sleeps until kSpin before the time, then spins on the clock, because a sleep alone wakes too
    // late for short byte times.
    if (Clock::now() + kSpin < when)
        std::this_thread::sleep_until(when - kSpin);
    while (Clock::now() < when) {
    }
}

// A byte goes out when the line is free; when the line has been quiet (since
// the last byte out or in) for less than kTurnaround, it goes out as if at
// once: vmodule's own delays (waking up late, the engine's work) are not the
// line's, and a module's answer follows the command's last byte.
VmWire::Clock::time_point VmWire::TxStart(Clock::time_point now) const
{
    // Example: when the line became quiet 0.4 ms ago, less than kTurnaround, the byte starts at
    // that moment and not now, so vmodule's own delay costs no line time.
    if (now <= mTxBusy)
        return mTxBusy;
    Clock::time_point quietSince = std::max(mTxBusy, mRxDone);
    return now - quietSince < kTurnaround ? quietSince : now;
}

void VmWire::Release(Clock::time_point now, std::string &received)
{
    std::size_t done = 0;
    while (!mRxRuns.empty()) {
        RxRun &run = mRxRuns.front();
        if (now < run.firstDone)
            break;
        // Bytes of the front run done by now: 1 + (now - firstDone) / byte time, at most the run's
        // count. Example: firstDone 1 ms, byte time 1 ms, now 2.5 ms, count 3 gives 2; the run
        // keeps 1 byte, now done at 3 ms, and mRxDone becomes 2 ms.
        std::size_t due = std::min<std::size_t>(run.count, 1 + (now - run.firstDone) / mByteTime);
        done += due;
        run.count -= due;
        mRxDone = run.firstDone + mByteTime * long(due - 1);
        run.firstDone += mByteTime * long(due);
        // A run left partly waiting ends the loop: every later run is done later still.
        if (run.count > 0)
            break;
        mRxRuns.pop_front();
    }
    // mRxPending holds the bytes in the runs' order, so the bytes done are its front.
    received.append(mRxPending, 0, done);
    mRxPending.erase(0, done);
}

VmWire::Clock::time_point VmWire::NextRelease() const
{
    // Needs at least one run; PollPaced calls it only while mRxPending holds bytes.
    Clock::time_point first = mRxRuns.front().firstDone;
    Clock::time_point wake = std::min(mRxBusy, first + std::chrono::milliseconds(1));
    // The position of the first line end is walked through the runs to find when it is done, so a
    // whole command is handed on as soon as its end has arrived over the line.
    std::size_t lineEnd = mRxPending.find_first_of("\r\n");
    if (lineEnd == std::string::npos)
        return wake;
    for (const RxRun &run : mRxRuns) {
        if (lineEnd < run.count)
            return std::min(wake, run.firstDone + mByteTime * long(lineEnd));
        lineEnd -= run.count;
    }
    return wake;
}

void VmWire::PollPaced(int timeoutMs, std::string &received, VmWireEvents &events)
{
    // The deadline is fixed on entry; every pass of the loop measures against it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Clock::time_point now = Clock::now();
        Release(now, received);
        // A peer's leaving or the input's end is reported only once every byte it sent before has
        // been handed on.
        if (mRxPending.empty() && (mfGoneHeld || mfEndedHeld)) {
            events.disconnected = mfGoneHeld;
            events.ended = mfEndedHeld;
            mfGoneHeld = mfEndedHeld = false;
        }
        if (!received.empty() || events.connected || events.disconnected || events.ended ||
            now >= deadline)
            return;
        Clock::time_point until = deadline;
        bool release = !mRxPending.empty() && NextRelease() < deadline;
        if (release)
            until = NextRelease();
        // A wait shorter than kSpin is spun out entirely, not slept.
        if (release && until - now <= kSpin) {
            WaitUntil(until);
            continue;
        }
        // Bytes are due: wake up early and wait the last stretch out above.
        Clock::time_point wake = release ? until - kSpin : until;
        if (mfGoneHeld || mfEndedHeld) {
            // The peer has gone: only its bytes still on the line are waited for.
            SleepFor(wake - now);
            continue;
        }
        std::string raw;
        VmWireEvents rawEvents;
        // Waits on the transport no longer than until the next release is due; what comes in is
        // stamped with the time after the wait.
        PollRaw(wake - now, raw, rawEvents);
        if (raw.empty() && !rawEvents.connected && !rawEvents.disconnected && !rawEvents.ended &&
            Clock::now() < wake)
            return; // a signal ended the wait
        Arrived(raw, Clock::now());
        if (rawEvents.connected) {
            events.connected = true;
            events.peer = rawEvents.peer;
        }
        // With bytes still on the line, a disconnect or end is held in the flags, to be reported
        // by the check at the top of the loop.
        if (mRxPending.empty()) {
            events.disconnected = events.disconnected || rawEvents.disconnected;
            events.ended = events.ended || rawEvents.ended;
        } else {
            mfGoneHeld = mfGoneHeld || rawEvents.disconnected;
            mfEndedHeld = mfEndedHeld || rawEvents.ended;
        }
    }
}

void VmWire::Disconnect(VmWireEvents &events)
{
    // Reported once per peer: a second call finds mfPeer false.
    if (!mfPeer)
        return;
    mfPeer = false;
    events.disconnected = true;
    if (mTransport == VmTransport::Tcp) {
        // After the client's socket is closed, PollTcp polls the listening socket again for the
        // next client.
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
        // On the console, a disconnect means standard input ended, which also ends the run.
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
            // A full buffer may leave more to read, so it reads again; the console's descriptor
            // blocks, so there it reads only once.
            if (std::size_t(n) < sizeof buffer || mTransport == VmTransport::Console)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of file (0) or an error other than EAGAIN means the peer is gone; EAGAIN means
        // nothing more for now.
        return n < 0 && errno == EAGAIN;
    }
}

void VmWire::PollConsole(Wait timeout, std::string &received, VmWireEvents &events)
{
    if (!mfPeer)
        return SleepFor(timeout);
    pollfd fd{mInFd, POLLIN, 0};
    if (PollFor(&fd, 1, timeout) <= 0)
        return;
    if (!ReadFrom(mInFd, received))
        Disconnect(events);
}

void VmWire::PollPty(Wait timeout, std::string &received, VmWireEvents &events)
{
    pollfd fd{mInFd, POLLIN, 0};
    // Without a peer the master reports a hang-up at once, so the poll does not wait; kNoPeerNap
    // does the waiting.
    int n = PollFor(&fd, 1, mfPeer ? timeout : Wait(0));
    if (n < 0)
        return;
    // A hang-up together with input still gets its last bytes read first.
    if ((fd.revents & POLLHUP) && !(fd.revents & POLLIN)) {
        if (mfPeer)
            Disconnect(events);
        else
            SleepFor(std::min<Wait>(timeout, kNoPeerNap));
        return;
    }
    // No hang-up means the slave end has been opened, even when nothing was read yet.
    if (!mfPeer) {
        mfPeer = true;
        events.connected = true;
        events.peer = mSlavePath;
    }
    if ((fd.revents & POLLIN) && !ReadFrom(mInFd, received))
        Disconnect(events);
}

void VmWire::PollTcp(Wait timeout, std::string &received, VmWireEvents &events)
{
    // While no client is connected, the listening socket becomes readable when a connection is
    // pending.
    pollfd fd{mfPeer ? mInFd : mListenFd, POLLIN, 0};
    if (PollFor(&fd, 1, timeout) <= 0)
        return;
    if (!mfPeer) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int client = accept(mListenFd, reinterpret_cast<sockaddr *>(&address), &length);
        // A connection that went away before accept only costs this poll; the next poll tries
        // again.
        if (client < 0)
            return;
        SetNonBlocking(client);
        int on = 1;
        // Small answers go out at once instead of being held to be combined with later ones.
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        mInFd = mOutFd = client;
        mfPeer = true;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        events.connected = true;
        events.peer = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
        // Nothing is read on the poll that accepts; the client's bytes come on the next one.
        return;
    }
    if (!ReadFrom(mInFd, received))
        Disconnect(events);
}

std::size_t VmWire::Write(const std::uint8_t *bytes, std::size_t count)
{
    if (!mfPeer || mfLost)
        return 0;
    if (mByteTime.count() == 0 || count == 0)
        return WriteRaw(bytes, count);
    std::size_t slice = std::min(count, mTxSlice);
    Clock::time_point start = TxStart(Clock::now());
    // Waits until the slice's last byte is done on the line, then writes it; mTxBusy then advances
    // only by the bytes the transport took.
    WaitUntil(start + mByteTime * long(slice));
    std::size_t done = WriteRaw(bytes, slice);
    mTxBusy = start + mByteTime * long(done);
    return done;
}

std::size_t VmWire::WriteRaw(const std::uint8_t *bytes, std::size_t count)
{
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
        // Answers count, not text's length: the LFs added on a terminal are not the caller's
        // bytes.
        return count;
    }
    for (;;) {
        // MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE; the pseudo-terminal uses write.
        ssize_t n = mTransport == VmTransport::Tcp ? send(mOutFd, bytes, count, MSG_NOSIGNAL)
                                                   : write(mOutFd, bytes, count);
        if (n >= 0)
            return std::size_t(n);
        if (errno == EINTR)
            continue;
        // EAGAIN means the peer's buffer is full: 0 is answered but the peer is kept, for
        // WaitWritable to wait on.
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
    // A hang-up counts as not writable, even when POLLOUT is also set.
    return poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLOUT) && !(fd.revents & POLLHUP);
}
