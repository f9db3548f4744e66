// Pelvo's session: the start-up sequence (program name, command line, checks,
// configuration-dialog loop, trace log), the upgrade run with its optional
// post-upgrade test, and the program's exit code. It knows no widget (its
// library links no Qt Widgets): it speaks to the user through the output
// interface and asks the window set (PelvoHost) for the windows it needs.
#pragma once

#include "core/AtUpgradeOutput.h"
#include "core/QvfResults.h"
#include "session/AtConfig.h"
#include "session/PelvoHost.h"

#include <QString>
#include <QStringList>

class PelvoTraceLog;

class PelvoSession {
public:
    PelvoSession(AtUpgradeOutput &ui, PelvoHost &host, PelvoTraceLog &trace);

    // What the main window shows when it is created: the system it runs on
    // and the start button's caption.
    void ShowSystem();

    // The start-up sequence, once, after the main window has appeared.
    void Startup(const QString &programPath, const QStringList &arguments);

    // The start button: runs the upgrade, then offers the button again (MULTI)
    // or closes the program after a success (AUTOEXIT).
    void StartClicked();

    // One upgrade with its post-upgrade test; true when both succeeded.
    bool Run();

    // 0 when the last run succeeded; 1 when it failed or no run took place.
    int ExitCode() const { return mfLastRunOk ? 0 : 1; }
    const AtConfig &Config() const { return mConfig; }

private:
    // The configuration dialog until the settings pass the check; false when
    // the user quits.
    bool ConfigLoop(int reasonCode, bool loaderMode);
    // AUTOMODE with AUTOEXIT: nobody is there to answer a window.
    bool Unattended() const { return mConfig.autoMode && mConfig.autoExit; }
    void OpenTrace(const QString &folder);
    QvfResult PostUpgradeTest();

    AtUpgradeOutput &mUi;
    PelvoHost &mHost;
    PelvoTraceLog &mTrace;
    AtConfig mConfig;
    bool mfRunning = false;
    bool mfLastRunOk = false;
    QString mFailureText; // the message that told why the last run failed
};

// Elapsed time as "%u:%02u (min:sec)".
QString PelvoElapsedText(qint64 milliseconds);
