// Child processes and scratch folders for tests (POSIX).
#include "support/TestProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>


// Forks, connects the child's standard input, output and error to three pipes, and runs program by
// path with execv, so the PATH is not searched. The parent feeds input and drains both outputs in
// one poll loop, so a child that fills one pipe cannot stall the parent while it waits on another.
TestProcessResult TestRunProcess(const std::string &program, const std::vector<std::string> &args,
                                 const std::string &workDir, const std::string &input,
                                 int timeoutMs)
{
    TestProcessResult r;
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Only descriptors 0, 1 and 2 stay open in the child. If it kept the write end of its own
        // input pipe, its standard input would never reach end of file.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        // Exit code 127 stands for both a failed chdir and a failed exec, so a case expecting 127
        // cannot tell them apart.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0)
            _exit(127);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // A read end reports end of file only once every write end is closed, and that end of file is
    // what ends the loop below.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);

    size_t written = 0;
    int inFd = inPipe[1];
    // With no input, the child's standard input closes at once, so a program that reads it sees
    // end of file instead of waiting for the timeout.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    // Ignoring SIGPIPE for the whole test process turns a write to a child that has already exited
    // into an error return, which the write branch treats as the end of input.
    signal(SIGPIPE, SIG_IGN);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int outFd = outPipe[0], errFd = errPipe[0];
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0)
            fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0)
            fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0)
            fds[n++] = {inFd, POLLOUT, 0};
        // The remaining time is recomputed on each pass, so all the waits together last at most
        // timeoutMs however often poll wakes.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            r.timedOut = true;
            // The output that arrived before the kill is kept. The child then died by a signal, so
            // exitCode below becomes -1.
            kill(pid, SIGKILL);
            break;
        }
        // An interrupted poll is retried. Any other poll failure stops reading, and the child is
        // still waited for.
        if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0)
                    written += static_cast<size_t>(w);
                if (w < 0 || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            // The destination is chosen before the descriptor can be closed. A read of 0 (end of
            // file) or an error retires that stream.
            std::string &dst = fds[i].fd == outFd ? r.out : r.err;
            if (got > 0) {
                dst.append(buf, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                (fds[i].fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    // Closes whatever a timeout or a poll failure left open.
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0)
            close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TestTempDir::TestTempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    // mkdtemp replaces the X characters in place and creates the folder, so m_path is set only
    // once the folder exists.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TestTempDir::~TestTempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, ec);
}

std::string TestReadFile(const std::string &path)
{
    // A missing file yields an empty string, because nothing is inserted into s.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void TestWriteFile(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}
