// Termination signals as a close of the main window (a self-pipe read on the
// GUI thread, so the handler only writes one byte).
#include "ui/KorvoCloseSignals.h"

#include <QPointer>
#include <QWidget>

#ifdef Q_OS_UNIX
#include "session/KorvoSignalPipe.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>

namespace {

volatile std::sig_atomic_t gSignals = 0;

// A second signal ends the process at once.
void OnSignal(int number)
{
    if (gSignals != 0)
        std::_Exit(128 + number);
    gSignals = 1;
    KorvoSignalPipeWake();
}

} // namespace

void KorvoCloseOnSignals(QWidget *window)
{
    const int fd = KorvoSignalPipeInstall(OnSignal);
    if (fd < 0)
        return;
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
        KorvoSignalPipeDrain();
        if (target)
            target->close();
    });
}

#else

void KorvoCloseOnSignals(QWidget *)
{
}

#endif
