// A module dialogue: one operation of the session with the module (a file
// write, a compiled load, a cross-compile, a line download, a stream, user
// keys, a one-shot command), as one object that owns every way it can end.
// The session runs at most one; it hands the dialogue each answer line that
// ends the outstanding command, the time-out of that command, the loss of
// the port, an abort and the engine taking the port. Whatever happens, the
// dialogue ends exactly once: its PC files closed, its timers stopped, its
// outcome set; then the session is idle again.
#pragma once

#include "session/TWinManager.h"

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class KorvoDialogue : public QObject {
public:
    explicit KorvoDialogue(TWinManager &session);
    ~KorvoDialogue() override;

    // The action state of the step in progress (what the status and the
    // tests read as the session's actionState).
    qint32 ActionState() const { return mAction; }
    bool Ended() const { return mfEnded; }
    const KorvoOutcome &Outcome() const { return mOutcome; }
    // The PC file it reads now (korvo-cli's progress line).
    TWinManager::TransferProgress Progress() const;

    // What it does, for the event log ("write", "source", ...).
    virtual const char *KindName() const = 0;
    // Sends the first command; false when it ended at once.
    virtual bool Start() = 0;
    // The outstanding command was answered with success (line: "\n00\r" or
    // "\nOK\r").
    virtual void OnSuccess(const QByteArray &line) = 0;
    // An information line or ordinary output while a command is outstanding.
    virtual void OnInfo(const QByteArray &line);
    virtual void OnOutput(const QByteArray &line);
    // An error line ("\n01\t...", "\nERROR ...") or the module's assertion.
    virtual void OnError(const QByteArray &line);
    virtual void OnDevAssert(const QByteArray &line);
    // No answer within the command's time.
    virtual void OnTimeout();
    // The port closed or vanished, or the TCP peer went away.
    virtual void OnPortLost(const QString &why);
    // The user (menu, Ctrl+C, window closed) or a signal ends it. A command
    // still outstanding is answered (or times out) first, so that its late
    // answer is never taken for the clean-up's.
    void Abort(const QString &why);
    bool AbortPending() const { return mfAbortPending; }
    // The answer of the command outstanding at an abort: what it did in the
    // module (a file opened, a compile begun) is noted, so that the abort
    // cleans up after it.
    virtual void OnAnswerBeforeAbort(bool succeeded) { (void)succeeded; }
    // The abort itself, once no command is outstanding.
    void AbortNow();
    // A BASIC program of the engine started and owns the port now.
    virtual void OnEngineTookPort();

protected:
    // Sends a command as the one outstanding, with its answer time (0: the
    // session's default of none); announce shows "\n" first; a fixed time
    // is kept even where the session sets a silence limit, and received
    // bytes do not restart it (a deadline, not a silence). False when it
    // could not go out (the dialogue has ended then).
    bool Send(const QByteArray &command, int timeoutMs, bool announce, bool fixedTime = false,
              bool quiet = false);
    // "the module did not answer", with the silence limit when one is set.
    QString NoAnswer() const;
    void Show(const QByteArray &text);
    void Message(const QString &caption, const QString &text);
    // The closing summary of a download of several files.
    void ShowSummary(const QStringList &paths, const char *word);
    // Ends the dialogue: files closed (CloseFiles), outcome set, the session
    // told. A second call does nothing.
    void End(EKorvoOUTCOME kind, const QString &detail = QString());
    // Closes the PC file (a dialogue with more files closes those too).
    virtual void CloseFiles();
    // Opens path for reading as the dialogue's PC file; when it cannot be
    // opened, shows shown and ends the dialogue as a local failure.
    bool OpenPcFile(const QString &path, const QByteArray &shown);
    // Ends as aborted.
    virtual void OnAbort(const QString &why);
    // Closing or removing what a failure left in the module: an abort then
    // changes nothing.
    virtual bool Cleaning() const { return false; }
    // A failure that may leave the module with something to clean up (an
    // open file, an incomplete program): the default ends at once.
    virtual void Fail(EKorvoOUTCOME kind, const QString &detail) { End(kind, detail); }
    bool LinkWorks() const;
    // Received bytes of a line not ended yet.
    const QByteArray &HeldLine() const;
    // Waits on for the answer of the command whose time ran out, for at most
    // timeoutMs of silence.
    void WaitOn(int timeoutMs);

    TWinManager &mSession;
    qint32 mAction = ACTION_IDLE;
    KorvoOutcome mOutcome;
    QFile *mpFile = nullptr; // the PC file read now

private:
    bool mfEnded = false;
    bool mfAbortPending = false;
    QString mAbortWhy;
};

// COMMAND "NAME"TAIL and the carriage return.
QByteArray KorvoQuoted(const char *command, const QString &name, const char *tail = "");
// A module's line as one line of text: line ends become spaces.
QString KorvoBareLine(const QByteArray &line);

// One command and its answer: an AT line typed by a script, Erase, Dir and
// Run. It ends at the command's final answer; its outcome keeps the answer
// lines. A Run that is still running when its start wait is up has
// started; with a silence limit it then waits for the program's end.
class KorvoCommandDialogue : public KorvoDialogue {
public:
    enum Kind { COMMAND_LINE, COMMAND_ERASE, COMMAND_DIR, COMMAND_RUN };
    KorvoCommandDialogue(TWinManager &session, Kind kind, const QByteArray &command, int timeoutMs);
    const char *KindName() const override;
    bool Start() override;
    void OnSuccess(const QByteArray &line) override;
    void OnInfo(const QByteArray &line) override;
    void OnOutput(const QByteArray &line) override;
    void OnError(const QByteArray &line) override;
    void OnTimeout() override;
    void OnPortLost(const QString &why) override;

protected:
    void OnAbort(const QString &why) override;

private:
    // An ending without the final answer keeps the unfinished last line too.
    void KeepHeldLine();

    Kind mKind;
    QByteArray mCommand;
    int mTimeoutMs;
    bool mfStarted = false; // Run: the start wait passed without an error
};

// Writes PC files into the module: "Data File" (AT+FOW at once), the replace
// dialogue of "Data File +" and "Multi Data File +" (AT+DEL first), and a
// compiled program (AT+DEL "NAME" + first), then AT+FWRH/AT+FWR chunks and
// AT+FCL, optionally AT+RUN. A write that ends without success while the
// link works closes the module's file and removes it, so that no truncated
// file stays looking complete. A compiled program is checked first: it must
// be one, and its language hash must be the module's answer to AT I 13, or
// the user must choose to load it anyway.
class KorvoFileWriteDialogue : public KorvoDialogue {
public:
    // WRITE_DATA_REPLACE: a Data File under its whole name, erased first.
    enum Mode { WRITE_DATA, WRITE_REPLACE, WRITE_DATA_REPLACE, WRITE_COMPILED };
    KorvoFileWriteDialogue(TWinManager &session, Mode mode, const QStringList &paths);
    ~KorvoFileWriteDialogue() override;
    // The compiled program's module name and AT+DEL time (a cross-compile).
    void SetCompiled(const QString &moduleName, int deleteTimeoutMs);
    void SetRunAfterLoad(bool run) { mfRunAfterLoad = run; }
    const char *KindName() const override;
    bool Start() override;
    void OnSuccess(const QByteArray &line) override;
    void OnInfo(const QByteArray &line) override;
    void OnError(const QByteArray &line) override;
    void OnTimeout() override;
    void OnPortLost(const QString &why) override;
    void OnAnswerBeforeAbort(bool succeeded) override;
    void OnEngineTookPort() override;

protected:
    bool Cleaning() const override
    {
        return mStep == STEP_CLEAN_CLOSE || mStep == STEP_CLEAN_DELETE;
    }
    // Starts the write of the file at mNext (advancing it); a file opened
    // already (SetOpenedFile) is the one written.
    bool StartFile();
    void SetOpenedFile(QFile *file);
    void Fail(EKorvoOUTCOME kind, const QString &detail) override;
    // The compiled program at path may be written into the module whose
    // answer to AT I 13 is hashReply: it is a compiled program, and its
    // language hash is the module's or the user chose to load it anyway.
    // Otherwise the dialogue ends.
    bool HashAccepted(const QString &path, const QByteArray &hashReply);

    QStringList mPaths;
    QByteArray mHashReply; // the module's answer to AT I 13

private:
    enum Step {
        STEP_HASH,
        STEP_DELETE,
        STEP_OPEN,
        STEP_CHUNK,
        STEP_CLOSE,
        STEP_RUN,
        STEP_CLEAN_CLOSE,
        STEP_CLEAN_DELETE
    };
    void OpeningAnswered(bool succeeded);
    void WriteNextChunk();
    void FileWritten();
    void CleanNext(bool succeeded);
    void Finish();
    QString Incomplete() const;

    Mode mMode;
    int mNext = 0;
    QString mPath;       // the PC file being written
    QString mModuleName; // its name in the module
    QString mCompiledName;
    int mDeleteTimeoutMs = 0;
    bool mfRunAfterLoad = false;
    qint64 mWritten = 0;
    Step mStep = STEP_DELETE;
    bool mfModuleFileOpen = false; // AT+FOW may have opened a file in the module
    bool mfModuleFileOurs = false; // the module's file under the name is this write's
    EKorvoOUTCOME mFailKind = KORVO_OUTCOME_NONE;
    QString mFailDetail;
    QFile *mpOpened = nullptr; // SetOpenedFile's
};

// Tarvik, Tarvik + Load, Tarvik + Load + Run: asks the module for its type
// (AT I 0) and language hash (AT I 13), runs the matching compiler copy on
// the source, and on request writes the compiled program and starts it.
class KorvoCrossCompileDialogue : public KorvoFileWriteDialogue {
public:
    KorvoCrossCompileDialogue(TWinManager &session, const QString &sourcePath, bool load, bool run);
    const char *KindName() const override { return "cross-compile"; }
    bool Start() override;
    void OnSuccess(const QByteArray &line) override;
    void OnInfo(const QByteArray &line) override;

private:
    void Compile();
    bool RunCompiler();
    // The old compiled file may go (with remove: is gone); otherwise the
    // dialogue ends.
    bool OldCompiledGoes(bool remove);

    QString mSource;
    QString mSourceFolder;
    QString mCompiledPath;
    bool mfLoad;
    bool mfQuerying = true;
    QByteArray mTypeReply;
    std::unique_ptr<QLockFile> mpLock; // this compile's turn
};

// Line downloads: a BASIC source the module compiles itself (AT+CMP), a batch
// of commands, and a key file (AT+SKEYO, AT+SKEYD, AT+SKEYC). One line goes
// out per success answer, read through the download preprocessor.
class KorvoLineDialogue : public KorvoDialogue {
public:
    enum Purpose { LINE_SOURCE, LINE_BATCH, LINE_KEYS };
    KorvoLineDialogue(TWinManager &session, Purpose purpose, const QStringList &paths);
    ~KorvoLineDialogue() override;
    const char *KindName() const override;
    bool Start() override;
    void OnSuccess(const QByteArray &line) override;
    void OnInfo(const QByteArray &line) override;
    void OnOutput(const QByteArray &line) override;
    void OnError(const QByteArray &line) override;
    void OnTimeout() override;
    void OnPortLost(const QString &why) override;
    void OnAnswerBeforeAbort(bool succeeded) override;
    void OnEngineTookPort() override;

    // The preprocessor's include request (a name as written).
    bool OpenIncludeFile(const QByteArray &name);

protected:
    void CloseFiles() override;
    bool Cleaning() const override { return mfCleaning; }
    void Fail(EKorvoOUTCOME kind, const QString &detail) override;

private:
    bool StartSource();
    QString Incomplete() const;
    void ReadNextLine();
    bool PopIncludeFile();
    void EndOfLines();
    void SourceDone();

    Purpose mPurpose;
    QStringList mPaths;
    int mNext = 0;
    QString mPath;
    QString mIncludeFolder;
    QList<QFile *> mIncludeStack; // suspended files, innermost last
    bool mfCompileOpen = false;   // AT+CMP was answered and AT+CMP END not yet
    bool mfCleaning = false;
    EKorvoOUTCOME mFailKind = KORVO_OUTCOME_NONE;
    QString mFailDetail;
};

// Sends a PC file raw, waiting only for room in the port's output buffer;
// no answers are awaited.
class KorvoStreamDialogue : public KorvoDialogue {
public:
    KorvoStreamDialogue(TWinManager &session, const QString &path);
    const char *KindName() const override { return "stream"; }
    bool Start() override;
    void OnSuccess(const QByteArray &) override {}
    void OnPortLost(const QString &why) override;

protected:
    void CloseFiles() override;

private:
    void Pump();

    QString mPath;
    QTimer *mpTimer;
    quint32 mTotal = 0;
    quint32 mMark = 0;
};

// A PC file copied into consecutive user configuration keys through the
// module's string buffer 0 (AT+CLR$, AT+CAT$, AT+NVRSAVE$).
class KorvoUserKeysDialogue : public KorvoDialogue {
public:
    KorvoUserKeysDialogue(TWinManager &session, const TWinManager::UserKeyParameters &parameters);
    const char *KindName() const override { return "user keys"; }
    bool Start() override;
    void OnSuccess(const QByteArray &line) override;
    void OnTimeout() override;

protected:
private:
    void SendKeyCommand(const QByteArray &command);
    void Append(char first);
    void Save();

    TWinManager::UserKeyParameters mKeys;
    qint32 mBytesLeft = 0;
    qint32 mNextKey = 0;
    bool mfMarkerPending = false;
};
