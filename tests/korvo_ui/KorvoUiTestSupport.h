// Helpers of Korvo's window tests: the main window started with a command
// line in a folder of the test's own, with its dialogs answered from lists;
// event-loop waits; a pseudo-terminal pair whose master the test drives.
#pragma once

#include "support/TestModal.h"

#include "ui/KorvoConfigPage.h"
#include "ui/KorvoWidgets.h"
#include "ui/TfrmMain.h"

#include "VmoduleTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTabWidget>

#include <functional>
#include <memory>
#include <string>

// Pumps the event loop until done() or timeoutMs; answers done().
bool WaitFor(const std::function<bool()> &done, int timeoutMs = 20000);

// A fresh folder made current for the test's lifetime.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder &) = delete;
    TestFolder &operator=(const TestFolder &) = delete;
    std::string File(const std::string &name) const { return mDir.file(name); }
    const std::string &Path() const { return mDir.path(); }

private:
    TestTempDir mDir;
    QString mOld;
};

// A pseudo-terminal pair in raw mode: Korvo opens the slave's path, the test
// reads and writes the master.
class TestPty {
public:
    TestPty();
    ~TestPty();
    TestPty(const TestPty &) = delete;
    TestPty &operator=(const TestPty &) = delete;
    const QString &Path() const { return mPath; }
    void Write(const std::string &bytes);
    // Reads (pumping the event loop) until the bytes received contain needle
    // or timeoutMs pass; answers everything received so far.
    std::string ReadUntil(const std::string &needle, int timeoutMs = 20000);
    // What has been received until now.
    std::string Received();

private:
    void Drain();
    int mMaster = -1;
    int mSlave = -1;
    QString mPath;
    std::string mReceived;
};

// The main window of a Korvo started as program with the arguments. File
// dialogs answer from openAnswers (an empty list: cancelled) and count the
// questions; message boxes are recorded.
class KorvoWindow {
public:
    // Settings are remembered only when asked (in the test process's own
    // configuration folder, never the user's).
    explicit KorvoWindow(const QStringList &arguments,
                         const QString &program = QStringLiteral("/usr/local/bin/korvo"),
                         bool rememberSettings = false);
    ~KorvoWindow();
    TfrmMain *operator->() { return mpWindow.get(); }
    TfrmMain &operator*() { return *mpWindow; }

    // The terminal and BASIC panes' text, with pending appends written.
    QString TerminalText();
    QString BasicText();

    QStringList openAnswers;
    int questions = 0;
    QStringList messages;
    // Yes-or-No questions asked, and the answer they get.
    QStringList yesNoQuestions;
    bool yesNoAnswer = false;

private:
    std::unique_ptr<TfrmMain> mpWindow;
};

// Clears the terminal pane, writes bytes to Korvo through the pseudo-terminal
// and waits until the pane shows the text; answers whether it does.
bool ShowInTerminal(KorvoWindow &korvo, TestPty &pty, const std::string &bytes,
                    const QString &shown);

// A vmodule on a pseudo-terminal with its own folder and traffic log.
struct VmodulePty {
    VmodulePty();
    TestTempDir dir;
    std::string logPath;
    VmoduleProcess process;
    QString Path() const { return QString::fromStdString(process.Announce()); }
    std::string Log() const { return TestReadFile(logPath); }
};
