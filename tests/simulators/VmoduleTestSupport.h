// Helpers for the vmodule tests: vmodule as a child process, the peer's end
// of its wire (a pseudo-terminal's slave, a TCP connection, or the console's
// terminal), response lines and the files a module dialogue writes.
#pragma once

#include "support/TestProcess.h"

#include <string>
#include <sys/types.h>
#include <vector>

// vmodule started with the arguments; with --pty or --tcp it prints where the
// peer finds it, which Announce() answers. The destructor stops it.
class VmoduleProcess {
public:
    explicit VmoduleProcess(const std::vector<std::string> &args);
    ~VmoduleProcess();
    VmoduleProcess(const VmoduleProcess &) = delete;
    VmoduleProcess &operator=(const VmoduleProcess &) = delete;

    const std::string &Announce() const { return mAnnounce; }
    pid_t Pid() const { return mPid; }
    // True while the process has not ended.
    bool Running();
    // Sends SIGTERM and waits; answers the exit code (-1 when killed by a
    // signal or when it had to be killed).
    int Stop();

private:
    pid_t mPid = -1;
    int mStatus = -1;
    std::string mAnnounce;
};

// The peer's end of a wire. Reads wait at most the given time and answer what
// came.
class WireClient {
public:
    static WireClient Pty(const std::string &slavePath);
    static WireClient Tcp(const std::string &address); // "ADDRESS:PORT"
    explicit WireClient(int fd) : mFd(fd) {}
    WireClient(WireClient &&other) noexcept : mFd(other.mFd) { other.mFd = -1; }
    WireClient(const WireClient &) = delete;
    WireClient &operator=(const WireClient &) = delete;
    ~WireClient() { Close(); }

    bool IsOpen() const { return mFd >= 0; }
    void Send(const std::string &bytes);
    // Everything that arrives until nothing has come for quietMs.
    std::string ReadQuiet(int quietMs = 300);
    // Until the text read ends with a final response line (success, error
    // or breakpoint), or timeoutMs pass.
    std::string ReadResponse(int timeoutMs = 10000);
    // Until the text read contains needle, or timeoutMs pass.
    std::string ReadUntil(const std::string &needle, int timeoutMs = 10000);
    // Sends line + CR and reads its response.
    std::string Command(const std::string &line, int timeoutMs = 10000);
    void Close();

private:
    int mFd = -1;
};

// True when text ends with "\n00\r", an error line "\n01\tXXXX\tNAME\r" or a
// breakpoint line "\n21\t...\r".
bool EndsWithFinalResponse(const std::string &text);
inline const std::string kOk = "\n00\r";
// "\n01\t" + four hex digits + "\t" + name + "\r".
std::string ErrorLine(unsigned code, const std::string &name);
// Bytes with CR, LF, TAB and other control bytes spelled out, for messages.
std::string Visible(const std::string &bytes);

// Hex text of bytes, upper case.
std::string HexOf(const std::string &bytes);
// Bytes as AT+FWR and AT+CAT$ carry them: printable ASCII other than '"' and
// '\' as is, every other byte as a backslash and two upper-case hex digits.
std::string EscapedOf(const std::string &bytes);

// vmodule on a pseudo-terminal in a fresh folder, with the terminal's end
// open; extra arguments follow --pty --dir FOLDER.
struct PtyModule {
    explicit PtyModule(const std::vector<std::string> &extra = {});
    TestTempDir dir;
    VmoduleProcess process;
    WireClient wire;
};

// vmodule on a TCP port of 127.0.0.1 in a fresh folder (no client yet).
struct TcpModule {
    explicit TcpModule(const std::vector<std::string> &extra = {});
    TestTempDir dir;
    VmoduleProcess process;
};
