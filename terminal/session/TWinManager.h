// Korvo's session: the one connection to a module (serial port or TCP
// socket), what happens to received bytes (shown, sent back, parsed by a
// module dialogue, or left for a running Veltra program), sending, typing in
// the panes, the command history, status texts, byte counters, modem lamps,
// port polling, and the embedded engine with the host services its built-in
// routines call. It knows no widget: everything it shows or asks goes through
// KorvoView. It runs on the GUI thread; while the engine runs a program, the
// run-share callback pumps the event loop, so every handler here may be
// entered again from inside another and checks the state first.
#pragma once

#include "session/KorvoComms.h"
#include "session/KorvoLineSender.h"
#include "session/KorvoLogs.h"
#include "session/KorvoPort.h"
#include "session/KorvoSerialPort.h"
#include "session/KorvoSocketPort.h"
#include "session/KorvoText.h"
#include "session/KorvoView.h"

#include "App/AppPublic.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QFile;
class QIODevice;
class QTimer;
struct SPprMANAGER;

// What received bytes are for. The steps of a module dialogue (2..18) are
// read from the running dialogue.
enum EKorvoACTION : qint32 {
    ACTION_IDLE = 0,
    ACTION_LOOPBACK = 1,
    ACTION_SOURCE_DELETING = 2,
    ACTION_SOURCE_SENDING = 3,
    ACTION_SOURCE_ENDING = 4,
    ACTION_FILE_DELETING = 5,
    ACTION_FILE_WRITING = 6,
    ACTION_STREAMING = 7,
    ACTION_FILE_CLOSING = 8,
    ACTION_KEYS_SENDING = 9,
    ACTION_KEYS_CLOSING = 10,
    ACTION_BATCH = 11,
    ACTION_COMPILED_DELETING = 12,
    ACTION_QUERY_TYPE = 13,
    ACTION_QUERY_HASH = 14,
    ACTION_UKEY_CLEARED = 15,
    ACTION_UKEY_APPENDED = 16,
    ACTION_UKEY_SAVED = 17,
    ACTION_COMMAND = 18, // a one-shot command (AT line, Erase, Dir, Run) awaits its answer
    ACTION_ENGINE_OWNS_PORT = 256,
};

// How the last module dialogue ended: what the terminal pane's closing lines
// tell a person, for a program to act on (korvo-cli's exit code).
enum EKorvoOUTCOME {
    KORVO_OUTCOME_NONE,         // a dialogue runs, or none ran yet
    KORVO_OUTCOME_DONE,         // completed (X-Compile + Load + Run: AT+RUN went out)
    KORVO_OUTCOME_MODULE_ERROR, // an error answer, an assertion, answers naming no compiler
    KORVO_OUTCOME_NO_ANSWER,    // the module stopped answering, or the connection was lost
    KORVO_OUTCOME_LOCAL,        // a file of the PC, the compiler copy, the compile, a program
    KORVO_OUTCOME_ABORTED,      // ended by the user or a signal
};

// The outcome's name for programs: "none", "done", "module-error",
// "no-answer", "local", "aborted".
const char *KorvoOutcomeName(EKorvoOUTCOME kind);

// A file a dialogue wrote (or began to write) into the module.
struct KorvoOutcomeFile {
    QString path;       // the PC file
    QString moduleName; // its name in the module
    qint64 bytes = 0;   // bytes of it the module acknowledged
    bool complete = false;
};

struct KorvoOutcome {
    EKorvoOUTCOME kind = KORVO_OUTCOME_NONE;
    QString detail; // one line on what went wrong; empty when it went well
    // What it did.
    QList<KorvoOutcomeFile> files;
    QList<QByteArray> answerLines; // the module's lines of a one-shot command, final included
                                   // (and an unfinished last line where it ended without one)
    QStringList names;             // Dir: the module's file names, as listed
    QString compilerOutput;        // a cross-compile's
    bool compiled = false;         // the cross-compile made its program
    qint32 firstKey = -1;          // user keys saved
    qint32 lastKey = -1;
};

// Characters a pane keeps unless set otherwise, and the most it may be set
// to; older text goes first.
inline constexpr qint64 KORVO_PANE_MAX_CHARS = 32768;
inline constexpr qint64 KORVO_PANE_LARGEST = 16 * 1024 * 1024;
// Line buffers of the terminal and BASIC panes, and the most a paste adds.
inline constexpr int KORVO_LINE_MAX = 2048;
inline constexpr int KORVO_PASTE_MAX = 1023;
// Bytes drained from the port per block (shown one block at a time), and the
// most a program's read takes.
inline constexpr int KORVO_READ_BLOCK = 1024;
inline constexpr int KORVO_ENGINE_READ_MAX = 4096;
// The module dialogues' line buffer; chunk limits of AT+FWRH and AT+FWR.
inline constexpr int KORVO_RX_LINE_MAX = 1024;
inline constexpr int KORVO_CHUNK_MIN = 16;
inline constexpr int KORVO_CHUNK_MAX = 1008;
// Response times of the dialogues (milliseconds).
inline constexpr int KORVO_CHUNK_TIMEOUT = 2000;
inline constexpr int KORVO_DELETE_TIMEOUT = 10000;
inline constexpr int KORVO_USER_KEY_TIMEOUT = 5000;
// Erase and Dir wait this long for their answer; Run by default this long
// for an answer that says the program could not start (silence: it runs).
inline constexpr int KORVO_COMMAND_TIMEOUT = 10000;
inline constexpr int KORVO_RUN_START_TIMEOUT = 2000;
// Ctrl+C twice within this time stops a program that handles EVCTRLC.
inline constexpr int KORVO_SECOND_CTRL_C_MS = 2000;
// Include files a line download may suspend.
inline constexpr int KORVO_INCLUDE_MAX = 10;
// Key codes the panes hand over.
inline constexpr int KORVO_KEY_CTRL_C = 3;
inline constexpr int KORVO_KEY_BACKSPACE = 8;
inline constexpr int KORVO_KEY_ENTER = 13;
inline constexpr int KORVO_KEY_CTRL_V = 22;

// The millisecond tick count of the built-in routines.
UI32 KorvoTickCount();

// The engine state's text in the BASIC status bar ("???" for an unknown one).
QString KorvoEngineStateText(UI16 state);

class KorvoDialogue;

class TWinManager : public QObject, public KorvoLineSender {
    Q_OBJECT
public:
    explicit TWinManager(KorvoView &view, QObject *parent = nullptr);
    ~TWinManager() override;
    TWinManager(const TWinManager &) = delete;
    TWinManager &operator=(const TWinManager &) = delete;

    // ---- Settings and switches ----------------------------------------
    COMMS_PARAMETERS comms;
    bool localEcho = true;
    bool lineMode = true;
    bool showCrLf = false;
    bool traceBasicTraffic = true;
    // Characters the terminal and BASIC panes keep (the Config tab's "Pane
    // Size"), KORVO_PANE_MAX_CHARS to KORVO_PANE_LARGEST.
    qint64 paneChars = KORVO_PANE_MAX_CHARS;
    void SetLineTerminator(int selector);
    int LineTerminator() const { return mTerminator; }
    // The DTR and RTS boxes: applied to the port now and at every open.
    void SetDtr(bool on);
    void SetRts(bool on);
    void SetBreak(bool on);
    // Port polling: a timer probes the serial device once a second, and a
    // TCP client that is not connected connects again.
    void SetPolling(bool on);
    bool Polling() const { return mfPollEnabled; }
    // The logs: the converted text of every pane, the raw received bytes and
    // the event log. The owner sets and opens them; the session writes them.
    KorvoLogs logs;

    // ---- Connection ---------------------------------------------------
    // Opens the port and creates the engine; its start-up sequence (the
    // autorun program) runs later, with StartEngine, once the owner has set
    // up what it shows and logs.
    bool OpenSession();
    // Creates the engine with no port at all (a program that uses none):
    // the UART routines answer as on a closed port. False when the engine
    // exists already or cannot be created.
    bool OpenEngineOnly();
    bool OpenTransport(const COMMS_PARAMETERS &settings);
    bool OpenSerial(const COMMS_PARAMETERS &settings);
    bool OpenSocket(const COMMS_PARAMETERS &settings);
    void ClosePort();
    void ClosePortAndWait(int milliseconds);
    // Opens the port anew with other settings, which become the session's: an
    // open port is closed first and, when a serial device is to be opened,
    // given a second to settle (a USB adapter's driver needs it).
    bool ReopenWith(const COMMS_PARAMETERS &settings);
    // Gives the serial port up to another program (the upgrader): polling
    // stops, the port closes and settles. Answers that program's arguments:
    // COM= naming the port handed over, and TGT= with the module's type when
    // it answered AT I 0. A socket session, or a serial one that names no
    // port yet, hands nothing over (the arguments are TGT= alone).
    QStringList HandOverPort();
    bool PortHandedOver() const { return mfPortHandedOver; }
    // Takes a port handed over back: opens it again (a failure is shown in a
    // message) and polls again as before. False when it could not be opened.
    bool TakeBackPort();
    // Changes the open serial port's line settings; settings the device
    // refuses are not stored (the port keeps the ones that worked).
    bool ReconfigureSerial(qint32 baud, qint32 parity, qint32 dataBits, qint32 stopBits,
                           qint32 flow);
    bool IsPortOpen() const;
    // The connection carries bytes: the port is open and, for a socket,
    // connected.
    bool LinkWorks() const;
    // The "ClosePort"/"OpenPort" button: closes an open port (a TCP client
    // that connects or is connected included), or opens it again (a failure
    // is shown in a message box). Answers the next caption.
    QString TogglePort();
    // The button's caption for the port's state now.
    QString PortToggleCaption() const;
    // Why the last open failed ("" when it did not).
    const QString &LastOpenError() const { return mLastOpenError; }
    KorvoPort *Port() const { return mpPort; }
    // Makes a port of the caller's own (a test peer, another transport) the
    // session's port; the session owns it from now on.
    void UsePort(KorvoPort *port);

    // ---- Sending and showing ------------------------------------------
    qint64 SendBytes(const char *bytes, qint64 count);
    qint64 SendText(const QByteArray &text) { return SendBytes(text.constData(), text.size()); }
    void ShowText(EKorvoPANE pane, const char *bytes, qint64 count);
    void ShowString(const QByteArray &text); // ShowText in the terminal pane
    void ShowNote(const QString &text) override;
    bool SendLine(const QString &text, bool deEscape) override;
    void FlushInput();
    void FlushOutput();
    void ClearCounters();
    void ToggleLoopback();
    // Milliseconds until the next poll, 0 to stop polling.
    int PollPort();
    void RefreshStatus();
    void RefreshLamps();

    // What received bytes are for: idle, loopback, the engine's program, or
    // the step of the running dialogue.
    qint32 actionState() const;
    quint32 RxTotal() const { return mRxTotal; }
    quint32 TxTotal() const { return mTxTotal; }
    bool TcpConnected() const { return mfTcpConnected; }
    const QString &RemoteAddress() const { return mRemoteAddress; }

    // ---- Typing ---------------------------------------------------------
    // A key typed in the terminal pane; answers whether the pane shows it.
    // Ctrl+C while a dialogue runs aborts the dialogue instead of being sent.
    bool TerminalKey(int code);
    // Up or Down in the terminal pane; answers whether the key was consumed.
    bool TerminalArrow(bool older);
    // A key typed in the BASIC pane (the pane always shows it itself).
    void BasicKey(int code);
    // A paste into the BASIC pane's command line; answers whether the pane
    // shows it. A paste, in either pane, that does not fit the line whole
    // (KORVO_PASTE_MAX, and the line buffer's room) is refused with a
    // message naming the limit.
    bool BasicPaste();
    bool BasicArrow(bool older);
    // Submits a command to the engine as if typed in the BASIC pane; returns
    // when the command (a program run included) has ended. Answers its result
    // code, or APP_CONTEXT_BUSY while another command runs.
    QVRESULTCODE BasicCommand(const QByteArray &line);
    KorvoHistory &History() { return mHistory; }

    // ---- Engine ---------------------------------------------------------
    // Runs the engine's start-up sequence (definitions, the autorun
    // program) once; the port's bytes reach a program that runs in it. The
    // first BasicCommand runs it when the owner has not.
    QVRESULTCODE StartEngine();
    SAppContext *Engine() const { return mpApp; }
    UI16 EngineState() const { return mEngineState; }
    bool ProgramRunning() const;
    // Posts an event to the running program (ignored when none runs).
    void PostEvent(UI16 event);
    // Ctrl+C for the running program: a program with an EVCTRLC handler gets
    // the event, and a second Ctrl+C within 2 seconds stops it; a program
    // without one is stopped at once (the engine's ABORT).
    void InterruptProgram();
    // Stops the running program (the engine's ABORT); the run ends as soon
    // as the program's current step returns.
    void AbortProgram();
    // The last run ended by AbortProgram (cleared when a command starts).
    bool ProgramAborted() const { return mfProgramAborted; }
    // The four user timers (index 0..3; their expiry posts EVTMR0..EVTMR3) and
    // the key queue, as the built-in routines use them.
    bool StartUserTimer(int index, UI32 milliseconds, bool recurring);
    void CancelUserTimer(int index);
    bool UserTimerRunning(int index) const;
    UI32 UserTimerRemaining(int index) const;
    SI32 NextKey();
    int QueuedKeys() const { return mKeyCount; }
    // Takes the keys the program has not read out of the queue (korvo-cli
    // hands such type-ahead to INLINE instead); answers how many there were.
    int TakeBackKeys();
    // The user-input dialog's answer of the last INLINE.
    const QString &UserLine() const { return mUserLine; }

    // Resets the response line length (the dialogues' last answer line).
    void ResetResponseLine();
    int ResponseLineLength() const { return mResponseLineLength; }

    // ---- Module dialogues ---------------------------------------------
    // Each operation answers false (and does nothing) unless no dialogue
    // runs and the session is idle with an open port, or when its file is
    // missing; a dialogue that ends at once (a PC file that cannot be
    // opened) answers false with its outcome set.
    //
    // Settings read for every chunk: AT+FWRH (true) or AT+FWR, and the limit
    // text (a text that is not a number counts as 0; kept within 16..1008).
    bool useFwrh = true;
    QString chunkLimitText = QStringLiteral("70");
    // The folder Korvo started in, where compiler copies are also looked for.
    QString workFolder;
    // When above 0, the most any command of a dialogue waits in silence for
    // its answer (korvo-cli's --timeout); 0: each command's own time, and no
    // limit where it has none.
    int silenceLimitMs = 0;
    // How long Run and Tarvik + Load + Run wait after AT+RUN for an error
    // answer, which says the program could not start; a program still
    // running then has started (korvo-cli's --wait; 0: until it answers).
    // With a silence limit set, Run then waits on for the program's end.
    int runStartWaitMs = KORVO_RUN_START_TIMEOUT;

    bool WriteDataFile(const QString &path);
    // A Data File under its whole name whose module file of that name is
    // erased first (AT+DEL): korvo-cli's put --replace.
    bool OverwriteDataFile(const QString &path);
    bool ReplaceDataFile(const QString &path);
    bool ReplaceDataFiles(const QStringList &paths);
    bool LoadPrecompiled(const QString &path);
    bool DownloadCompiled(const QString &compiledFile, const QString &moduleName);
    bool EraseApplication(const QString &path);
    bool EraseDataFile(const QString &path);
    bool ListDirectory();
    bool RunApplication(const QString &path);
    // An AT command line of the caller's (without its CR) as a one-shot
    // dialogue.
    bool SendCommand(const QByteArray &line);
    bool CrossCompile(const QString &sourcePath, bool load, bool run);
    bool DownloadSource(const QString &path);
    bool DownloadSources(const QStringList &paths);
    bool RunBatch(const QString &path);
    bool DownloadKeyFile(const QString &path);
    bool StreamFile(const QString &path);
    struct UserKeyParameters {
        qint32 startKey = -1;
        qint32 maxBytesPerKey = 1024;
        bool emptyMarker = true;
        QString keyFilePath;
    };
    bool DownloadUserKeys(const UserKeyParameters &parameters);

    // True when a menu operation may start now.
    bool CanStartDialogue() const;
    bool DialogueRunning() const override { return mpDialogue != nullptr; }
    // A command awaits its answer, or its watchdog is armed.
    bool AnswerAwaited() const;
    // Ends the running dialogue (menu, Ctrl+C, window closed, signal): a
    // write in progress closes and removes its incomplete module file first,
    // so the dialogue may take a moment to end.
    void AbortDialogue(const QString &why);
    // How the last dialogue ended; cleared when an operation starts.
    const KorvoOutcome &LastOutcome() const { return mOutcome; }
    // The last compiler copy name a cross-compile built.
    const QString &CompilerName() const { return mCompilerName; }
    // The module's type from its last answer to AT I 0 in a dialogue (""
    // until one came), for the upgrader's target.
    const QString &ModuleType() const { return mModuleType; }

    // ---- Progress of a running dialogue (korvo-cli's progress line) ------
    // The file the dialogue reads now: its path, the bytes taken from it so
    // far and its size; an empty path while no file is open.
    struct TransferProgress {
        QString path;
        qint64 position = 0;
        qint64 size = 0;
    };
    TransferProgress CurrentTransfer() const;

signals:
    // The engine's state changed (its text is also in the BASIC status bar).
    void EngineStateChanged(UI16 state);
    void PortOpened();
    void PortClosed();
    // The connection stopped carrying bytes: the device vanished or failed,
    // the TCP peer left, or the port was closed.
    void ConnectionLost();
    // The port was opened or closed, or a TCP peer came or left: whatever
    // shows the connection's state reads it again.
    void ConnectionChanged();
    // A module dialogue ended; LastOutcome() tells how.
    void DialogueEnded();

private:
    friend struct KorvoHostAccess;
    friend class KorvoDialogue;
    friend class KorvoFileWriteDialogue;
    friend class KorvoCrossCompileDialogue;
    friend class KorvoLineDialogue;
    friend class KorvoStreamDialogue;
    friend class KorvoUserKeysDialogue;

    struct UserTimer {
        QTimer *timer = nullptr;
        bool recurring = false;
        quint32 start = 0; // tick count with bit 31 cleared
    };

    void ReplacePort(KorvoPort *port);
    void DropPort();
    void AttachPort(KorvoPort *port);
    void OnDataAvailable(qint64 count);
    void ShowReceived(bool loopback);
    void ShowBlock(const char *bytes, qint64 count);
    // Bytes in the port now are known (read, kept for a program or flushed).
    bool NoteArrivals();
    // Reads from the port, counting what arrived first.
    qint64 ReadPort(char *buffer, qint64 max);
    void OnConnected();
    void OnAccepted(quint32 ipv4, const QString &address);
    void OnDisconnected();
    void LoseConnection(const QString &why);
    // Grey notes in the terminal pane when a working connection is lost and,
    // after such a loss, when it works again.
    void NoteLoss(const QString &why);
    void NoteBack(const QString &how);
    void LogPortUp(const COMMS_PARAMETERS &settings);
    void LogTyped(const char *pane, const QByteArray &line);
    void LogDialogueEnd(const char *kind);
    void OnModemLines();
    void ShowCounter(EKorvoFIELD field, quint32 value);
    void Append(EKorvoPANE pane, const QString &text, EKorvoCOLOUR colour);
    void RecallInto(EKorvoPANE pane, bool older, QByteArray &lineBuffer);
    bool TakePaste(int lineUsed, QByteArray *paste);
    void SubmitBasicLine();
    void OnPollTimer();
    KorvoSerialSettings SerialSettingsOf(const COMMS_PARAMETERS &settings) const;
    void ApplyOutputLines();
    // Idle, loopback or the engine's: the caption of loopback follows.
    void SetMode(qint32 mode);

    // Engine creation and its callbacks (KorvoHost.cpp).
    bool CreateEngine();
    void CloseEngine();
    void OnEngineState(UI16 state);
    void EngineTurn(bool mayWait);
    void OnUserTimer(int index);

    // The dialogue machinery (KorvoTransfer.cpp).
    bool RunDialogue(KorvoDialogue *dialogue);
    bool RunDialogue(KorvoDialogue *dialogue, const QString &path);
    void DialogueFinished(KorvoDialogue *dialogue);
    // The one way a dialogue's command goes out: refused while another is
    // outstanding. Bytes that came before it are shown, never taken as its
    // answer.
    bool Send(const QByteArray &command, int timeoutMs, bool announce, bool fixedTime, bool quiet);
    // Shows what the line buffer and the port hold while no command awaits
    // it (a running application's output, a late answer).
    void ShowPendingInput();
    void ParseResponses();
    void OnWatchdogExpired();
    void BoundAnswerWait();

    KorvoView &mView;
    KorvoPort *mpPort = nullptr;
    qint32 mMode = ACTION_IDLE; // idle, loopback or the engine's
    quint32 mRxTotal = 0;
    quint32 mTxTotal = 0;
    qint64 mTakenTotal = 0;   // bytes read or flushed from the port
    qint64 mArrivedTotal = 0; // bytes seen arriving (counted and logged)
    bool mfTcpConnected = false;
    QString mRemoteAddress;
    char mReadBlock[KORVO_READ_BLOCK];
    int mTerminator = 0;
    bool mfDtr = true;
    bool mfRts = true;
    bool mfPollEnabled = false;
    bool mfPortHandedOver = false;
    bool mfPollBeforeHandOver = false;
    QTimer *mpPollTimer;
    QString mLastOpenError;
    KorvoLamps mLamps;
    bool mfLampsShown = false;
    bool mfLossNoted = false; // a loss was noted and the connection is not back

    KorvoHistory mHistory;
    QByteArray mTerminalLine; // the terminal pane's line buffer (line mode)
    QByteArray mBasicLine;    // the BASIC pane's command line

    int mResponseLineLength = 0;

    // Module dialogues.
    KorvoDialogue *mpDialogue = nullptr; // the running one
    KorvoOutcome mOutcome;
    QByteArray mRxLine;         // answer line assembly, at most KORVO_RX_LINE_MAX bytes
    bool mfOutstanding = false; // a command awaits its final answer
    bool mfFixedWait = false;   // its time is a deadline, not a silence
    bool mfParsing = false;     // ParseResponses is on the stack
    QTimer *mpWatchdog;
    SPprMANAGER *mpDownloadPreprocessor = nullptr;
    qint32 mLastKey = 0; // the last user key saved
    QString mCompilerName;
    QString mModuleType;

    // Engine.
    SAppContext *mpApp = nullptr;
    bool mfEngineStarted = false;
    UI16 mEngineState = APP_STATE_PRE_INIT;
    UI16 mKeyQueue[16] = {};
    int mKeyRead = 0;
    int mKeyWrite = 0;
    int mKeyCount = 0;
    UserTimer mTimers[4];
    QString mUserLine;
    QTimer *mpWaitTimer; // bounds a wait for events inside a run share
    QElapsedTimer mClock;
    qint64 mLastCtrlC = -1; // mClock time of the last Ctrl+C posted to a program
    bool mfProgramAborted = false;
    bool mfInDestructor = false;
};
