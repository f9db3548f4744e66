// Helpers for the vmodule tests.
#include "VmoduleTestSupport.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// Answers the milliseconds left before the deadline, clamped to 0 once it has passed, because a
// negative timeout would make poll wait without end.
int MsLeft(Clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}
} // namespace

// ---------------------------------------------------------------------------
// The process
// ---------------------------------------------------------------------------

VmoduleProcess::VmoduleProcess(const std::vector<std::string> &args)
{
    // The pipe carries the child's standard output back to the constructor, which reads only the
    // first line from it.
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    // With SIGPIPE ignored, a write to a peer that has gone fails with an error instead of ending
    // the test process.
    signal(SIGPIPE, SIG_IGN);
    mPid = fork();
    if (mPid < 0)
        throw std::runtime_error("fork failed");
    // In the child, standard input comes from /dev/null and standard output goes into the pipe;
    // exit code 127 reports an exec that failed.
    if (mPid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        close(null);
        std::vector<char *> argv;
        // execv needs the program path as argv[0] and a null pointer after the last argument.
        argv.push_back(const_cast<char *>(QV_VMODULE_PATH));
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(QV_VMODULE_PATH, argv.data());
        _exit(127);
    }
    // The parent closes its write end so that once the child's copy closes, read sees end of file
    // and the loop below stops.
    close(out[1]);
    // The announce line (the peer's way in); nothing when vmodule ends first.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    char c = 0;
    for (;;) {
        pollfd fd{out[0], POLLIN, 0};
        if (poll(&fd, 1, MsLeft(deadline)) <= 0 || read(out[0], &c, 1) != 1 || c == '\n')
            break;
        mAnnounce += c;
    }
    close(out[0]);
}

VmoduleProcess::~VmoduleProcess()
{
    Stop();
}

bool VmoduleProcess::Running()
{
    if (mPid < 0)
        return false;
    int status = 0;
    // With WNOHANG, waitpid answers 0 while the child runs; once it is reaped, mPid becomes -1 so
    // that Stop answers the stored status and sends no signal.
    if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        mPid = -1;
        return false;
    }
    return true;
}

int VmoduleProcess::Stop()
{
    if (mPid < 0)
        return mStatus;
    // Polls every 10 ms for up to 10 seconds after SIGTERM, then falls back to SIGKILL and a
    // blocking wait, which counts as -1.
    kill(mPid, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(mPid, &status, WNOHANG) == 0) {
        if (MsLeft(deadline) == 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, &status, 0);
            mPid = -1;
            return mStatus = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mPid = -1;
    return mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---------------------------------------------------------------------------
// The peer's end
// ---------------------------------------------------------------------------

WireClient WireClient::Pty(const std::string &slavePath)
{
    // O_NOCTTY keeps the slave from becoming the test's controlling terminal; raw mode turns off
    // echo, line editing and CR/LF translation, so bytes pass unchanged.
    int fd = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + slavePath);
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return WireClient(fd);
}

WireClient WireClient::Tcp(const std::string &address)
{
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        throw std::runtime_error("no port in " + address);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(std::uint16_t(std::stoi(address.substr(colon + 1))));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("cannot connect to " + address);
    }
    return WireClient(fd);
}

void WireClient::Send(const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // On a pseudo-terminal send fails with ENOTSOCK, so the same bytes go through write; the
        // loop resumes after short writes, retries EINTR and throws on 0 or any other error.
        ssize_t n = send(mFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = write(mFd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("send failed");
        done += std::size_t(n);
    }
}

std::string WireClient::ReadQuiet(int quietMs)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd fd{mFd, POLLIN, 0};
        // The quiet period restarts after each chunk, so a steady stream keeps it reading; a
        // timeout, an error or end of file ends it.
        if (poll(&fd, 1, quietMs) <= 0)
            return text;
        ssize_t n = read(mFd, buffer, sizeof buffer);
        if (n <= 0)
            return text;
        text.append(buffer, std::size_t(n));
    }
}

std::string WireClient::ReadUntil(const std::string &needle, int timeoutMs)
{
    std::string text;
    char buffer[4096];
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The needle is looked for before each read and the deadline covers all reads; bytes that came
    // after the needle in the same chunk are kept in the answer.
    while (text.find(needle) == std::string::npos) {
        pollfd fd{mFd, POLLIN, 0};
        if (poll(&fd, 1, MsLeft(deadline)) <= 0)
            break;
        ssize_t n = read(mFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    return text;
}

std::string WireClient::ReadResponse(int timeoutMs)
{
    std::string text;
    char c = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // One byte at a time: nothing after the response line is taken.
    while (!EndsWithFinalResponse(text)) {
        pollfd fd{mFd, POLLIN, 0};
        // A single-byte read leaves whatever follows the final response in the descriptor for the
        // next read.
        if (poll(&fd, 1, MsLeft(deadline)) <= 0 || read(mFd, &c, 1) != 1)
            break;
        text += c;
    }
    return text;
}

std::string WireClient::Command(const std::string &line, int timeoutMs)
{
    // Each command ends with a CR.
    Send(line + "\r");
    return ReadResponse(timeoutMs);
}

void WireClient::Close()
{
    // Setting -1 makes a second Close, or the destructor of a moved-from client, do nothing.
    if (mFd >= 0)
        close(mFd);
    mFd = -1;
}

// ---------------------------------------------------------------------------
// Modules in a fresh folder
// ---------------------------------------------------------------------------

namespace {
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string> &extra)
{
    // args is taken by value, so the fixed options are copied and the extra ones are appended
    // after them.
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}
} // namespace

// Members are built in their declared order: dir exists before process reads dir.path(), and wire
// opens the slave path that process announced.
PtyModule::PtyModule(const std::vector<std::string> &extra)
    : process(With({"--pty", "--dir", dir.path()}, extra)),
      wire(WireClient::Pty(process.Announce()))
{
}

// Port 0 lets the module choose a free port; the chosen address and port appear in the announce
// line.
TcpModule::TcpModule(const std::vector<std::string> &extra)
    : process(With({"--tcp", "0", "--dir", dir.path()}, extra))
{
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

bool EndsWithFinalResponse(const std::string &text)
{
    // Looks only at the last line, from its LF to the CR that ends the text; e.g.
    // "\n01\tE005\tSYNTAX_ERROR\r" has the code at indexes 4 to 7, a tab at 8, and size 10 or
    // more, so the name is not empty.
    std::size_t start = text.rfind('\n');
    if (text.empty() || text.back() != '\r' || start == std::string::npos)
        return false;
    // The substring starts at the LF; a CR anywhere but at the end means the final line is not yet
    // complete.
    std::string line = text.substr(start); // LF ... CR, no CR inside
    if (line.find('\r') != line.size() - 1)
        return false;
    if (line == "\n00\r")
        return true;
    if (line.rfind("\n21\t", 0) == 0)
        return true;
    if (line.rfind("\n01\t", 0) != 0 || line.size() < 10 || line[8] != '\t')
        return false;
    for (std::size_t i = 4; i < 8; ++i) {
        // Code digits must be upper-case hex, so "e005" is refused.
        if (!std::isxdigit((unsigned char)line[i]) || std::islower((unsigned char)line[i]))
            return false;
    }
    return true;
}

std::string ErrorLine(unsigned code, const std::string &name)
{
    char hex[8];
    // 0xE02E gives "E02E"; codes under 0x1000 are padded with zeros, e.g. 0x5 gives "0005".
    std::snprintf(hex, sizeof hex, "%04X", code);
    return "\n01\t" + std::string(hex) + "\t" + name + "\r";
}

std::string Visible(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        // Each of CR, LF and TAB becomes two characters, and any other byte outside 0x20..0x7E
        // becomes four, e.g. 0x80 gives "\x80".
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\t')
            text += "\\t";
        else if (c < 0x20 || c > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else
            text += char(c);
    }
    return text;
}

std::string HexOf(const std::string &bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        // High nibble first: byte 0x4A gives "4A".
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

std::string EscapedOf(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        // '"' becomes "\22" and a backslash "\5C"; hex has room for the backslash, two digits and
        // the terminating NUL.
        if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') {
            text += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "\\%02X", c);
            text += hex;
        }
    }
    return text;
}
