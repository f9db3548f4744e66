// Termination signals made readable on a non-blocking self-pipe.
#include "session/KorvoSignalPipe.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {
int gPipe[2] = {-1, -1};
} // namespace

int KorvoSignalPipeInstall(void (*handler)(int))
{
    // A second call installs nothing and answers the read end made before.
    if (gPipe[0] >= 0 || pipe(gPipe) != 0)
        return gPipe[0];
    for (int fd : gPipe) {
        // Non-blocking, so a wake from a handler never stalls on a full pipe.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls these signals interrupt.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
    return gPipe[0];
}

void KorvoSignalPipeWake()
{
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(gPipe[1], &byte, 1);
}

void KorvoSignalPipeDrain()
{
    char buffer[16];
    // Read fails once the pipe is empty, since O_NONBLOCK keeps it from waiting.
    while (read(gPipe[0], buffer, sizeof buffer) > 0) {
    }
}
