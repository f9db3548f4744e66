// korvo-cli's commands: each one opens Korvo's session (TWinManager) on a
// console view, runs one of Korvo's operations through the session's own
// dialogue, waits until it has ended and tells how it ended by its exit code
// and one line on standard error.
#pragma once

#include "cli/KorvoCliArgs.h"
#include "cli/KorvoCliReport.h"
#include "cli/KorvoCliText.h"
#include "cli/KorvoConsoleView.h"

#include "session/TWinManager.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

class KorvoCliBoard;
class QSocketNotifier;
class QTimer;

// Exit codes.
enum EKorvoCliEXIT {
    CLI_EXIT_DONE = 0,
    CLI_EXIT_MODULE_ERROR = 1, // run: the program ended in an error
    CLI_EXIT_NO_ANSWER = 2,    // or the connection was lost
    CLI_EXIT_LOCAL = 3,        // a file, the compiler copy, the compile, the port
    CLI_EXIT_USAGE = 4,
    CLI_EXIT_INTERRUPTED = 130,
};

// The name korvo-cli gives a port in its messages and reports.
QString KorvoCliPortLabel(const COMMS_PARAMETERS &comms);

// The read end of the pipe the signal handlers (SIGINT, SIGTERM, SIGHUP)
// write a byte to, installed at the first call (-1 when it could not be); and
// the reading of what is waiting in it.
int KorvoCliSignalFd();
void KorvoCliDrainSignals();

class KorvoCli {
public:
    // With a board, the command is one port's of several: its messages and
    // progress go to the board, its output lines start with the port's name,
    // and the signals reach it through OnSignal from the board's owner.
    explicit KorvoCli(const KorvoCliRequest &request, KorvoCliBoard *board = nullptr, int seat = 0);
    ~KorvoCli();
    KorvoCli(const KorvoCli &) = delete;
    KorvoCli &operator=(const KorvoCli &) = delete;

    // Runs the command; answers the exit code.
    int Execute();
    // Takes the signals that came (see KorvoCliSignalFd).
    void OnSignal();

private:
    enum WaitEnd { WAIT_DONE, WAIT_LOST, WAIT_INTERRUPTED };
    // What the BASIC pane's text is for: dropped, kept, or the program's
    // output on standard output (its final response line held back).
    enum BasicUse { BASIC_DROP, BASIC_KEEP, BASIC_OUTPUT };

    // Steps shared by the commands.
    int Fail(int code, const QString &message);
    // Text for standard output (with --json: kept for the report).
    void Print(const QString &text);
    // Text for standard error: with a board, there, each line after the port's name.
    void Tell(const QString &text);
    QString Named(const QString &text) const;
    QString PortLines(const QString &text) const;
    static QString WholeLines(QString &pending, const QString &text);
    void EmitReport(int code);
    int CheckReadable(const QString &path);
    int Connect(bool withEngine);
    WaitEnd Wait(const std::function<bool()> &done);
    bool Lost() const;
    int Ended(WaitEnd end, const QString &more = QString());
    // ended: what the command shows of the outcome before its failure line.
    int Dialogue(const std::function<bool()> &start, const std::function<void()> &ended = {});
    int Concluded();
    void Drain(bool patient);
    void ShowProgress(bool last);
    void DrawProgress(qint64 position);
    void EndProgress(bool written);
    int CheckOutput(int code);

    // The commands.
    int Run();
    int At();
    int Put();
    int PutPlus();
    int OneShot(const std::function<bool()> &start);
    int CheckName(const QString &name);
    int FileDialogue(const QStringList &paths, const std::function<bool()> &start);
    int MultiFileDialogue(bool (TWinManager::*one)(const QString &),
                          bool (TWinManager::*many)(const QStringList &), const char *word);
    int RunEnded();
    int Load();
    int CrossCompileOnly();
    int CrossLoad();
    int CrossCompiled(bool load);
    int Source();
    int Batch();
    int Keys();
    int UserKeys();
    int Stream();
    int Erase();
    int Directory();
    int RunApplication();
    int Events();

    // The program's console (run).
    void OnBasicText(const QString &text);
    void EmitOutput(bool end);
    void OnStdin();
    void FeedKeys();
    void TakeBackKeys();
    QString AskLine(bool *ctrlC);
    [[noreturn]] void Quit(int code, const QString &message);

    KorvoCliRequest mRequest;
    QString mWhat; // the command's name in messages
    KorvoCliBoard *mpBoard = nullptr;
    int mSeat = 0;       // the port's place on the board
    QString mPortName;   // with a board: the port's name, before its lines
    QString mOutLine;    // with a board: output of a line not yet ended
    QString mMirrorLine; // with a board and -v: the terminal pane's unended line
    QElapsedTimer mClock;
    QString mFailure; // the failure's line
    KorvoCliReport mReport;
    KorvoConsoleView mView;
    std::unique_ptr<TWinManager> mpSession;
    QTimer *mpTicker = nullptr;
    bool mfConnected = false;
    bool mfSeveralFiles = false; // put+, source: a failure names its file

    // Progress line (standard error on a terminal).
    bool mfProgress = false;
    QString mProgressPath;
    qint64 mProgressStart = 0;
    qint64 mProgressSize = 0;
    QElapsedTimer mProgressClock;
    QElapsedTimer mProgressShown;
    int mProgressWidth = 0;

    // The program's console.
    BasicUse mBasicUse = BASIC_DROP;
    QString mBasicKept;            // BASIC_KEEP: everything; BASIC_OUTPUT: the held tail
    QString mEngineLine;           // the final line of the last command, without LF and CR
    QTimer *mpHeldTimer = nullptr; // lets go of held output at the next turn
    QSocketNotifier *mpStdin = nullptr;
    QTimer *mpKeyTimer = nullptr;
    QByteArray mPendingKeys;
    // The last keys handed to the program: the bytes each took from standard
    // input, and whether a CR came just before it.
    struct FedKey {
        QByteArray bytes;
        bool afterCr = false;
    };
    QList<FedKey> mFedKeys;
    bool mfStdinEnded = false;
    bool mfStdinTerminal = false;
    bool mfLastCr = false;
    bool mfAsking = false;
    bool mfAskCtrlC = false;
    bool mfRunning = false; // a program runs (keys go to it)
    QSocketNotifier *mpSignals = nullptr;
    int mInterrupts = 0; // Ctrl+C presses handled
    bool mfInterrupted = false;
    bool mfLostEnded = false; // the run was stopped: the connection was lost
    int mEndSignal = 0;       // SIGTERM or SIGHUP ended the running dialogue
    QElapsedTimer mEndSignalClock;
    bool mfNotForced = false; // a language-hash mismatch was refused (no --force)
};
