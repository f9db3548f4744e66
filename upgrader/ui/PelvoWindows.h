// Pelvo's window set: the main window and, on demand, the Usage window, the
// configuration dialog and the trace window. It serves the session's window
// requests and wires the main window's controls to the session.
#pragma once

#include "session/AtMyHost.h"
#include "session/PelvoSession.h"
#include "ui/TfrmMain.h"

#include <memory>

class AtUpgradeUI;
class PelvoTraceLog;
class TfrmTrace;

class PelvoWindows : public PelvoHost {
public:
    // Creates the main window and binds the output object to it.
    PelvoWindows(AtUpgradeUI &ui, PelvoTraceLog &trace);
    ~PelvoWindows() override;
    PelvoWindows(const PelvoWindows &) = delete;
    PelvoWindows &operator=(const PelvoWindows &) = delete;

    // Start button and start-up timer go to the session; closing the main
    // window ends the program.
    void Wire(PelvoSession &session, const QString &programPath, const QStringList &arguments);

    // Shows the main window; its start-up timer fires 10 ms later.
    void Show();

    TfrmMain &Main() { return mMain; }
    TfrmTrace *Trace() { return mpTrace.get(); }

    void ShowUsage() override;
    bool RunConfigDialog(AtConfig &config, int reasonCode, bool loaderMode) override;
    void ShowTraceWindow() override;
    void SetRunning(bool running) override;
    void ShowStartButton(int n) override;
    void CloseProgram() override;

private:
    AtUpgradeUI &mUi;
    PelvoTraceLog &mTraceLog;
    TfrmMain mMain;
    AtMyHost mPortTester;
    std::unique_ptr<TfrmTrace> mpTrace;
};
