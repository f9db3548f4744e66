// Pelvo, the firmware upgrader: creates the output object, the windows and
// the session, shows the main window and runs until it closes. The exit code
// tells a calling script whether the upgrade succeeded (0) or not (1).
#include "session/PelvoAssert.h"
#include "session/PelvoSession.h"
#include "session/PelvoTrace.h"
#include "ui/AtUpgradeUI.h"
#include "ui/PelvoAssertBox.h"
#include "ui/PelvoWindows.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    const QString programPath = arguments.takeFirst();

    PelvoTraceLog trace;
    PelvoInstallAssertHandler(&trace);
    PelvoInstallAssertBox();
    AtUpgradeUI ui;
    ui.SetTrace(&trace);
    PelvoWindows windows(ui, trace);
    PelvoSession session(ui, windows, trace);
    windows.Wire(session, programPath, arguments);
    session.ShowSystem();
    windows.Show();
    QApplication::exec();
    return session.ExitCode();
}
