// Termination signals as a close of the main window (a self-pipe read on the
// GUI thread, so the handler only writes one byte).
#include "ui/KorvoCloseSignals.h"

#include <QPointer>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gSignals = 0;

void OnSignal(int number)
{
    if (gSignals != 0)
        std::_Exit(128 + number);
    gSignals = 1;
    const char byte = char(number);
    [[maybe_unused]] ssize_t written = ::write(gPipe[1], &byte, 1);
}

} // namespace

void KorvoCloseOnSignals(QWidget *window)
{
    if (gPipe[0] >= 0 || ::pipe(gPipe) != 0)
        return;
    for (int fd : gPipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    auto *notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
        char byte = 0;
        while (::read(gPipe[0], &byte, 1) > 0) {
        }
        if (target)
            target->close();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
}

#else

void KorvoCloseOnSignals(QWidget *)
{
}

#endif
