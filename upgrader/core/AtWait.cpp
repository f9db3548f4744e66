// Waits that keep the user interface alive.
#include "core/AtWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

void AtPumpMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Example: ms=100 with a bar. The bar runs 0..100, and the loop pumps events, updates the bar and
// sleeps until 100 ms have passed. Closing the window ends it early with QVF_USER_CLOSE, and the
// bar is hidden either way.
QvfResult AtDelay(AtUpgradeOutput &ui, int ms, bool showBar)
{
    QElapsedTimer clock;
    clock.start();
    if (showBar)
        ui.StepShow(0, ms);
    QvfResult result = RC_SUCCESS;
    for (;;) {
        AtPumpMessages();
        if (ui.IsClosing()) {
            result = QVF_USER_CLOSE;
            break;
        }
        qint64 elapsed = clock.elapsed();
        if (showBar)
            ui.StepSet(std::min<qint64>(elapsed, ms));
        if (elapsed >= ms)
            break;
        // Each sleep is capped at 25 ms so the window stays responsive, and never exceeds the time
        // left. With 10 ms remaining it sleeps 10.
        QThread::msleep(std::min<qint64>(25, ms - elapsed));
    }
    if (showBar)
        ui.StepHide();
    return result;
}
