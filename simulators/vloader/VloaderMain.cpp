// vloader: a module in its boot loader on a pseudo-terminal. Creates the
// terminal pair, prints the path of the end the upgrader opens, and answers
// on the other end until it is stopped.
#include "RawPty.h"
#include "VloaderFlash.h"
#include "VloaderLoader.h"
#include "VloaderOptions.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int)
{
    gStop = 1;
}

long BaudOf(speed_t speed)
{
    static const struct {
        speed_t code;
        long baud;
    } kRates[] = {{B300, 300},       {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
                  {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                  {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto &rate : kRates) {
        if (rate.code == speed)
            return rate.baud;
    }
    return 0;
}

// The master end of the terminal pair. With pacing, bytes take the time the
// line rate gives them (10 bits a byte) in both directions: a reply starts
// only after the last bit of what was received would have arrived, and it
// reaches the other end when its own last bit would. One sleep per reply
// keeps the simulator's own delays out of the line time.
class PtyLink : public VlLink {
public:
    PtyLink(int master, bool pace) : mMaster(master), mfPace(pace) {}

    long Baud() const override
    {
        termios settings;
        if (tcgetattr(mMaster, &settings) != 0)
            return 0;
        return BaudOf(cfgetospeed(&settings));
    }

    void SleepMs(long ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Bytes just read: they occupy the line from now (or from the end of
    // the bytes before them).
    void Receive(std::size_t count)
    {
        if (mfPace)
            Advance(mRxFree, count, VlClock::now());
    }

    void Send(const VlBytes &bytes) override
    {
        if (mfPace)
            SleepUntil(Advance(mTxFree, bytes.size(), std::max(VlClock::now(), mRxFree)));
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(mMaster, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) { // the other end does not read: wait a little
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (n <= 0)
                return;
            done += std::size_t(n);
        }
    }

private:
    // Sleeps most of the way and spins the last stretch: a sleep alone ends
    // a scheduler wake-up late, which would count as line time.
    static void SleepUntil(VlClock::time_point when)
    {
        constexpr auto kSpin = std::chrono::microseconds(200);
        if (VlClock::now() + kSpin < when)
            std::this_thread::sleep_until(when - kSpin);
        while (VlClock::now() < when)
            std::this_thread::yield();
    }

    // Moves a direction's end of transmission on by count bytes sent no
    // earlier than start.
    VlClock::time_point Advance(VlClock::time_point &free, std::size_t count,
                                VlClock::time_point start) const
    {
        long baud = Baud();
        if (baud <= 0)
            baud = 115200;
        if (free < start)
            free = start;
        free += std::chrono::nanoseconds(long(count) * 10 * 1000000000L / baud);
        return free;
    }

    int mMaster;
    bool mfPace;
    VlClock::time_point mRxFree{};
    VlClock::time_point mTxFree{};
};
} // namespace

int main(int argc, char **argv)
{
    VlOptions options;
    bool help = false;
    std::string error = VlParseOptions(argc, argv, options, help);
    if (help) {
        std::fputs(kVlUsage, stdout);
        return 0;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "vloader: %s\n%s", error.c_str(), kVlUsage);
        return 2;
    }
    VlFlash flash;
    error = flash.Open(options.flashPath, options.size, options.base, options.sectors);
    if (!error.empty()) {
        std::fprintf(stderr, "vloader: %s\n", error.c_str());
        return 1;
    }
    std::FILE *log = nullptr;
    if (!options.logPath.empty() && !(log = std::fopen(options.logPath.c_str(), "a"))) {
        std::fprintf(stderr, "vloader: cannot open log %s\n", options.logPath.c_str());
        return 1;
    }

    // Raw terminal; this process keeps the slave end open too, so that the
    // pair survives while the upgrader closes and reopens its port.
    int master = -1, slave = -1;
    std::string path;
    error = OpenRawPty(&master, &slave, &path);
    if (!error.empty()) {
        std::fprintf(stderr, "vloader: %s\n", error.c_str());
        return 1;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    // Pacing sleeps must end when asked, not up to the default slack later.
    prctl(PR_SET_TIMERSLACK, 1UL);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    struct stat in;
    bool watchStdin = fstat(0, &in) == 0 && S_ISFIFO(in.st_mode);
    PtyLink link(master, options.pace);
    VlLoader loader(options, flash, link, log);
    while (!gStop) {
        pollfd fds[2] = {{master, POLLIN, 0}, {0, POLLIN, 0}};
        int n = poll(fds, watchStdin ? 2 : 1, 100);
        if (n < 0 && errno != EINTR)
            break;
        if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP))) {
            char sink[256];
            if (read(0, sink, sizeof sink) <= 0)
                break; // the parent is gone
        }
        if (n > 0 && (fds[0].revents & POLLIN)) {
            std::uint8_t bytes[4096];
            ssize_t got = read(master, bytes, sizeof bytes);
            if (got > 0) {
                link.Receive(std::size_t(got));
                loader.Feed(bytes, std::size_t(got));
                continue;
            }
        }
        loader.Idle();
    }
    if (log)
        std::fclose(log);
    close(slave);
    close(master);
    return 0;
}
