// Pelvo's window set.
#include "ui/PelvoWindows.h"

#include "session/PelvoTrace.h"
#include "ui/AtUpgradeUI.h"
#include "ui/TfrmComParm.h"
#include "ui/TfrmTrace.h"
#include "ui/TfrmWarning.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

// The constructor binds the output object to the message area, to the OK button as the start
// button and to both progress bars, and reads the closing flag from the main window.
PelvoWindows::PelvoWindows(AtUpgradeUI &ui, PelvoTraceLog &trace)
    : mUi(ui), mTraceLog(trace), mPortTester(&trace)
{
    mUi.Bind({mMain.MessageArea, mMain.btnOK, mMain.ProgressBar1, mMain.ProgressBar2},
             [this] { return mMain.IsClosing(); });
}

PelvoWindows::~PelvoWindows()
{
    // Detaches the trace mirror before the trace window is destroyed with this object, and unbinds
    // the output object because the main window it points into is destroyed too.
    mTraceLog.SetMirror({});
    mUi.Bind({}, {});
}

void PelvoWindows::Wire(PelvoSession &session, const QString &programPath,
                        const QStringList &arguments)
{
    // session is captured by reference and must outlive the main window's connections.
    QObject::connect(&mMain, &TfrmMain::StartRequested, &mMain,
                     [&session] { session.StartClicked(); });
    QObject::connect(&mMain, &TfrmMain::StartupDue, &mMain, [&session, programPath, arguments] {
        session.Startup(programPath, arguments);
    });
    QObject::connect(&mMain, &TfrmMain::Closing, &mMain, [] { QCoreApplication::quit(); });
}

void PelvoWindows::Show()
{
    mMain.show();
    // The start-up timer starts only after the window is shown, so the session's Startup runs with
    // the main window visible.
    mMain.tmrStartup->start();
}

void PelvoWindows::ShowUsage()
{
    // The main window is hidden while the modal window runs and is shown again however that window
    // closes.
    mMain.hide();
    TfrmWarning usage;
    usage.exec();
    mMain.show();
}

bool PelvoWindows::RunConfigDialog(AtConfig &config, int reasonCode, bool loaderMode)
{
    mMain.hide();
    TfrmComParm dialog(mPortTester.AsPortTest());
    dialog.Prepare(config, reasonCode, loaderMode);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // The caller's config is overwritten only on acceptance; Quit leaves it untouched.
    if (ok)
        config = dialog.Values();
    mMain.show();
    return ok;
}

void PelvoWindows::ShowTraceWindow()
{
    // The trace window is created and mirrored on the first request only; later calls reuse it.
    if (!mpTrace) {
        mpTrace = std::make_unique<TfrmTrace>();
        mTraceLog.SetMirror([this](const QString &line) { mpTrace->AddLine(line); });
    }
    const QPoint corner = mMain.frameGeometry().topLeft();
    // Places the trace window 250 px left of and 50 px below the main window's corner, clamped so
    // it never goes off the top or left edge.
    mpTrace->move(qMax(0, corner.x() - 250), qMax(0, corner.y() + 50));
    mpTrace->show();
}

void PelvoWindows::SetRunning(bool running)
{
    mMain.SetRunning(running);
}

void PelvoWindows::ShowStartButton(int n)
{
    mUi.ShowStartButton(n, true);
}

void PelvoWindows::CloseProgram()
{
    mMain.close();
}
