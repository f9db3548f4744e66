// Pelvo's session: start-up, run, post-upgrade test and exit code.
#include "session/PelvoSession.h"

#include "core/QvfUpgrade.h"
#include "session/PelvoMessages.h"
#include "session/PelvoPostTest.h"
#include "session/PelvoTrace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSysInfo>

#include <cstdio>

// An unattended program that gives up says why on standard error, so that a
// factory script's log holds the reason even without TRACE.
static void ReportToScript(const QString &text)
{
    std::fprintf(stderr, "pelvo: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString PelvoElapsedText(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    return QStringLiteral("%1:%2 (min:sec)")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

PelvoSession::PelvoSession(AtUpgradeOutput &ui, PelvoHost &host, PelvoTraceLog &trace)
    : mUi(ui), mHost(host), mTrace(trace)
{
}

void PelvoSession::ShowSystem()
{
    mUi.ShowMessageText(13, QSysInfo::prettyProductName());
    mHost.ShowStartButton(18);
}

// With no file given, a single "*.qvf" in the current folder is taken.
static QString SingleUpgradeFile()
{
    const QStringList files =
        QDir::current().entryList({QStringLiteral("*.qvf")}, QDir::Files | QDir::Readable);
    return files.size() == 1 ? files.first() : QString();
}

bool PelvoSession::ConfigLoop(int reasonCode, bool loaderMode)
{
    if (mConfig.upgradeFile.isEmpty())
        mConfig.upgradeFile = SingleUpgradeFile();
    AtConfig values = mConfig;
    int checkCode = reasonCode;
    do {
        if (!mHost.RunConfigDialog(values, checkCode, loaderMode))
            return false;
        checkCode = PelvoCheckSettings(values);
    } while (checkCode != PELVO_CHECK_OK);
    mConfig = values;
    return true;
}

void PelvoSession::OpenTrace(const QString &folder)
{
    if (!mConfig.trace)
        return;
    mTrace.Open(folder);
    for (const QString &line : PelvoSettingsTrace(mConfig))
        mTrace.Trace(line);
}

void PelvoSession::Startup(const QString &programPath, const QStringList &arguments)
{
    const QString startFolder = QDir::currentPath();
    const PelvoProgramMode mode = PelvoApplyProgramName(programPath, mConfig);
    bool configured = true;
    if (mode == PelvoProgramMode::Normal) {
        if (PelvoParseCommandLine(arguments, mConfig).showUsage())
            mHost.ShowUsage();
        const int checkCode = PelvoCheckSettings(mConfig);
        if (checkCode != PELVO_CHECK_OK && Unattended()) {
            // A script must never wait on the dialog: it ends here instead.
            ReportToScript(QString::fromUtf8(PelvoMessageText(PelvoCheckMessage(checkCode))));
            mHost.CloseProgram();
            return;
        }
        if (checkCode != PELVO_CHECK_OK)
            configured = ConfigLoop(checkCode, false);
    } else {
        PelvoApplyLoaderMode(mConfig);
        configured = ConfigLoop(PELVO_CHECK_LOADER_PROMPT, true);
    }
    if (!configured) {
        mHost.CloseProgram();
        return;
    }

    QDir::setCurrent(startFolder);
    // The trace window comes first so that it shows the whole trace, header
    // and settings included.
    if (mConfig.traceWindow)
        mHost.ShowTraceWindow();
    OpenTrace(startFolder);

    mUi.ShowMessage(1);
    mUi.ShowMessageText(3, mConfig.upgradeFile);
    mUi.ShowMessageText(62, mConfig.comPort);

    if (mConfig.autoMode) {
        const bool ok = Run();
        // An unattended run ends the program whatever its outcome, so that
        // a script waiting for the exit code is never left hanging.
        if (Unattended()) {
            if (!ok)
                ReportToScript(mFailureText);
            mHost.CloseProgram();
        } else if (mConfig.multi) {
            mHost.ShowStartButton(18);
        }
    }
}

QvfResult PelvoSession::PostUpgradeTest()
{
    QElapsedTimer clock;
    clock.start();
    mUi.ShowMessageText(
        17, QStringLiteral("%1 with data <%2>").arg(mConfig.testNumber).arg(mConfig.testData));
    const QvfResult rc = PelvoCreateTest(mConfig, mUi)->Run();
    if (QvfIsFailure(rc)) {
        const QString reason = QStringLiteral("resultcode=") + QvfResultName(rc);
        mUi.ShowMessageText(16, reason);
        mFailureText = PelvoMessageFormat(16, reason);
    } else
        mUi.ShowMessage(15);
    mUi.ShowMessageText(71, PelvoElapsedText(clock.elapsed()));
    return rc;
}

bool PelvoSession::Run()
{
    if (mfRunning)
        return false;
    mfRunning = true;
    QElapsedTimer clock;
    clock.start();
    mHost.SetRunning(true);
    mFailureText.clear();

    QvfUpgrade upgrade(PelvoCoreSettings(mConfig), mUi);
    bool ok = upgrade.Run(mConfig.upgradeFile);
    if (!ok) {
        mFailureText =
            PelvoMessageFormat(25, QString::fromLatin1(QvfResultName(upgrade.LastResult())));
        // A bar left from a failed run would only show how far it got; the
        // message area says what went wrong.
        mUi.StepHide();
        mUi.TotalHide();
    }

    mHost.SetRunning(false);
    mUi.ShowMessageText(70, PelvoElapsedText(clock.elapsed()));
    if (ok && mConfig.testNumber >= 0)
        ok = !QvfIsFailure(PostUpgradeTest());

    mfLastRunOk = ok;
    mfRunning = false;
    return ok;
}

void PelvoSession::StartClicked()
{
    if (mfRunning)
        return;
    const bool ok = Run();
    if (mConfig.multi)
        mHost.ShowStartButton(18);
    else if (mConfig.autoExit && ok)
        mHost.CloseProgram();
}
