// Helpers of Korvo's window tests.
#include "KorvoUiTestSupport.h"

#include "ui/KorvoPane.h"

#include <QDir>
#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// If done() is already true, this returns at once without pumping. Each later pass pumps events
// for up to 20 ms and then sleeps 2 ms. On timeout done() is asked once more, so a condition met
// during the last pump still counts.
bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(2000);
    }
    return true;
}

// The previous current folder is saved first and restored by the destructor, so tests sharing the
// process do not inherit a removed folder.
TestFolder::TestFolder() : mOld(QDir::currentPath())
{
    QDir::setCurrent(QString::fromStdString(mDir.path()));
}

TestFolder::~TestFolder()
{
    QDir::setCurrent(mOld);
}

TestPty::TestPty()
{
    char name[128] = {};
    // If openpty fails, mPath stays empty and both descriptors stay -1.
    if (openpty(&mMaster, &mSlave, name, nullptr, nullptr) != 0)
        return;
    termios raw{};
    tcgetattr(mSlave, &raw);
    // Raw mode on the slave passes bytes through unchanged, with no echo or line editing.
    cfmakeraw(&raw);
    tcsetattr(mSlave, TCSANOW, &raw);
    // A non-blocking master lets Drain stop when nothing is waiting and lets Write retry instead
    // of blocking.
    fcntl(mMaster, F_SETFL, fcntl(mMaster, F_GETFL) | O_NONBLOCK);
    mPath = QString::fromLatin1(name);
}

TestPty::~TestPty()
{
    ::close(mMaster);
    ::close(mSlave);
}

void TestPty::Write(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(mMaster, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else {
            // The pseudo-terminal is full until Korvo reads: let it.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            usleep(1000);
        }
    }
}

void TestPty::Drain()
{
    char buffer[4096];
    for (;;) {
        // Returns 0 or -1 once the non-blocking master is empty; mReceived keeps everything read
        // across calls.
        ssize_t n = ::read(mMaster, buffer, sizeof buffer);
        if (n <= 0)
            break;
        mReceived.append(buffer, size_t(n));
    }
}

std::string TestPty::ReadUntil(const std::string &needle, int timeoutMs)
{
    WaitFor(
        [&] {
            Drain();
            return mReceived.find(needle) != std::string::npos;
        },
        timeoutMs);
    // Everything received is returned even on timeout; callers check for the needle themselves.
    return mReceived;
}

std::string TestPty::Received()
{
    Drain();
    return mReceived;
}

KorvoWindow::KorvoWindow(const QStringList &arguments, const QString &program,
                         bool rememberSettings)
    : mpWindow(std::make_unique<TfrmMain>())
{
    // The hooks are installed before SetCommandLine because start-up may already ask questions. A
    // single-file question consumes one queued answer; a multi-file question consumes them all.
    mpWindow->askOpenFile = [this](const QString &) {
        ++questions;
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    };
    mpWindow->askOpenFiles = [this](const QString &) {
        ++questions;
        QStringList all = openAnswers;
        openAnswers.clear();
        return all;
    };
    mpWindow->showMessage = [this](const QString &caption, const QString &text) {
        messages.append(caption + QStringLiteral(": ") + text);
    };
    mpWindow->askYesNo = [this](const QString &caption, const QString &text) {
        yesNoQuestions.append(caption + QStringLiteral(": ") + text);
        return yesNoAnswer;
    };
    mpWindow->rememberSettings = rememberSettings;
    mpWindow->SetCommandLine(program, arguments);
    mpWindow->show();
    // Start-up runs through the event loop, so the constructor pumps it for up to 60 s until the
    // window reports start-up done.
    WaitFor([this] { return mpWindow->StartupDone(); }, 60000);
}

KorvoWindow::~KorvoWindow()
{
    mpWindow->close();
}

QString KorvoWindow::TerminalText()
{
    mpWindow->Terminal->Flush();
    return mpWindow->Terminal->toPlainText();
}

QString KorvoWindow::BasicText()
{
    mpWindow->Basic->Flush();
    return mpWindow->Basic->toPlainText();
}

bool ShowInTerminal(KorvoWindow &korvo, TestPty &pty, const std::string &bytes,
                    const QString &shown)
{
    // The pane is cleared first so that earlier output cannot satisfy the match.
    korvo->btnClear->click();
    pty.Write(bytes);
    return WaitFor([&] { return korvo.TerminalText().contains(shown); });
}

// Members initialize in declaration order, so dir exists before logPath and process ask it for
// file names.
VmodulePty::VmodulePty()
    : logPath(dir.file("vmodule.log")),
      process({"--pty", "--dir", dir.path(), "--log", dir.file("vmodule.log")})
{
}
