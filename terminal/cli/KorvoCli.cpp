// korvo-cli's commands on Korvo's session.
#include "cli/KorvoCli.h"

#include "cli/KorvoCliEvents.h"
#include "cli/KorvoCliMany.h"

#include "session/KorvoAnswer.h"
#include "session/KorvoCrossCompile.h"
#include "session/KorvoSignalPipe.h"
#include "session/KorvoSourcePlace.h"
#include "session/KorvoUserKeys.h"

#include "Qvg/QvgPublic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// Signals and the terminal's modes: process-wide, as the handlers are
// ---------------------------------------------------------------------------

volatile std::sig_atomic_t gInterrupts = 0; // SIGINT
volatile std::sig_atomic_t gEndSignal = 0;  // SIGTERM or SIGHUP
termios gSavedModes;
termios gRawModes;
// Standard input is in non-canonical mode; lock-free, so that signal handlers
// and every port's thread may read it.
std::atomic<int> gRaw{0};

// Signals that end the process without korvo-cli's own ending (Ctrl+\, a
// crash, an alarm): the terminal gets its modes back first.
const int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                             SIGTRAP, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
struct sigaction gPreviousActions[NSIG];

void OnSignalNumber(int number)
{
    if (number == SIGINT)
        gInterrupts = gInterrupts + 1;
    else
        gEndSignal = number;
    KorvoSignalPipeWake();
}

void RestoreTerminal()
{
    if (gRaw)
        tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
    gRaw = 0;
}

// Restores the terminal, then lets the signal do what it did before: a fault
// repeats when the handler returns, any other signal is raised again.
void OnFatalSignal(int number)
{
    RestoreTerminal(); // tcsetattr is safe in a handler
    sigaction(number, &gPreviousActions[number], nullptr);
    if (number != SIGSEGV && number != SIGBUS && number != SIGFPE && number != SIGILL)
        raise(number);
}

// Keys one at a time, without echo; Ctrl+C still raises SIGINT. Only a
// terminal of which korvo-cli is the foreground process is touched.
void EnterRawMode()
{
    termios modes;
    if (gRaw || !isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp() ||
        tcgetattr(STDIN_FILENO, &modes) != 0)
        return;
    gSavedModes = modes;
    modes.c_lflag &= ~tcflag_t(ICANON | ECHO);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    gRawModes = modes;
    static bool registered = false;
    if (!registered) {
        registered = std::atexit(RestoreTerminal) == 0;
        struct sigaction action {};
        action.sa_handler = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_NODEFER;
        for (int number : kFatalSignals)
            sigaction(number, &action, &gPreviousActions[number]);
    }
    gRaw = tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0;
}

const char *SignalName(int number)
{
    return number == SIGTERM ? "SIGTERM" : number == SIGHUP ? "SIGHUP" : "a signal";
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

QByteArray Local(const QString &text)
{
    return text.toLocal8Bit();
}

// Why the connection settings cannot open a session ("" when they can). A
// value out of range is named as it was given.
QString ConnectionProblem(const KorvoCliRequest &request)
{
    const COMMS_PARAMETERS &c = request.comms;
    auto given = [&](const char *key, qint32 value) {
        return QStringLiteral("%1=%2").arg(
            QLatin1String(key),
            request.connectionGiven.value(QLatin1String(key), QString::number(value)));
    };
    if (request.connectionGiven.contains(QStringLiteral("ENDCHR")) &&
        !QStringList{"0", "1", "2", "3"}.contains(
            request.connectionGiven[QStringLiteral("ENDCHR")]))
        return given("ENDCHR", 0) + QStringLiteral(" is not 0, 1, 2 or 3");
    if (c.transportType == KORVO_TRANSPORT_SOCKET) {
        if (c.isClient && c.ipAddress.isEmpty())
            return QStringLiteral("a TCP client needs IP=HOST (or IPSERVER to listen)");
        const QString tcp =
            request.connectionGiven.value(QStringLiteral("TCP"), QStringLiteral("0"));
        if (c.tcpPort < (c.isClient ? 1 : 0) || c.tcpPort > 65535 || tcp.isEmpty() ||
            std::any_of(tcp.begin(), tcp.end(), [](QChar d) { return !d.isDigit(); }))
            return given("TCP", c.tcpPort) + QStringLiteral(" is no TCP port");
    } else if (c.comPort == 0 && c.comName.isEmpty()) {
        if (request.connectionGiven.contains(QStringLiteral("COM")))
            return given("COM", 0) +
                   QStringLiteral(" is neither a COM number 1..255 nor a device path");
        return QStringLiteral("no connection given: COM=n or COM=DEVICE for a serial port, "
                              "IP=HOST or IPSERVER for a TCP socket");
    }
    if (ValidateParameters(c))
        return QString();
    if (c.transportType != KORVO_TRANSPORT_SERIAL)
        return QStringLiteral("the connection settings are not usable");
    if (c.comName.isEmpty() && (c.comPort < 1 || c.comPort > 255))
        return given("COM", c.comPort) + QStringLiteral(" is outside 1..255");
    if (c.baudRate < 1200 || c.baudRate > 921600)
        return given("BAUD", c.baudRate) + QStringLiteral(" is outside 1200..921600");
    if (c.parity < 0 || c.parity > 2)
        return given("PAR", c.parity) + QStringLiteral(" is not 0, 1 or 2");
    if (c.flowControl < 0 || c.flowControl > 1)
        return given("FLOW", c.flowControl) + QStringLiteral(" is not 0 or 1");
    if (c.dataBits < 7 || c.dataBits > 8)
        return given("DATA", c.dataBits) + QStringLiteral(" is not 7 or 8");
    return given("STOP", c.stopBits) + QStringLiteral(" is not 1 or 2");
}

// The summary a download of several files ends with, as console lines.
QString Summary(const KorvoOutcome &outcome, const char *word)
{
    QString text = QStringLiteral("--------------------------->\n");
    for (const KorvoOutcomeFile &file : outcome.files)
        text += QFileInfo(file.path).completeBaseName() + QLatin1Char('\n');
    text += QStringLiteral("--------------------------->\nTotal %1 %2 downloaded\n")
                .arg(outcome.files.size())
                .arg(QLatin1String(word));
    return text;
}

// The module's answer lines as console lines, without the final one.
QString AnswerLines(const KorvoOutcome &outcome, bool withFinal)
{
    QByteArray text;
    for (qsizetype i = 0; i < outcome.answerLines.size(); ++i)
        if (withFinal || i + 1 < outcome.answerLines.size() ||
            !KorvoAnswerIsFinal(KorvoClassifyAnswer(outcome.answerLines[i])))
            text += outcome.answerLines[i];
    return KorvoCliConsoleLines(QString::fromUtf8(text));
}

// The text between two markers (after the first, before the second).
QString Between(const QString &text, const QString &first, const QString &second)
{
    qsizetype begin = text.indexOf(first);
    if (begin < 0)
        return QString();
    begin += first.size();
    qsizetype end = text.indexOf(second, begin);
    return text.mid(begin, end < 0 ? -1 : end - begin);
}

} // namespace

QString KorvoCliPortLabel(const COMMS_PARAMETERS &c)
{
    if (c.transportType == KORVO_TRANSPORT_SERIAL)
        return KorvoComDevice(c);
    if (!c.isClient)
        return QStringLiteral("TCP port %1").arg(c.tcpPort);
    return QStringLiteral("%1:%2").arg(c.ipAddress).arg(c.tcpPort);
}

int KorvoCliSignalFd()
{
    std::signal(SIGPIPE, SIG_IGN);
    return KorvoSignalPipeInstall(OnSignalNumber);
}

void KorvoCliDrainSignals()
{
    KorvoSignalPipeDrain();
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

KorvoCli::KorvoCli(const KorvoCliRequest &request, KorvoCliBoard *board, int seat)
    : mRequest(request), mWhat(request.command), mpBoard(board), mSeat(seat)
{
    if (board) {
        mPortName = KorvoCliPortLabel(request.comms);
        mView.mirrorText = [this](const QString &text) {
            const QString lines = WholeLines(mMirrorLine, text);
            if (!lines.isEmpty())
                Tell(PortLines(lines));
        };
    }
    mClock.start();
    mView.mirrorTerminal = request.verbose;
    mView.basicText = [this](const QString &text) { OnBasicText(text); };
    mView.promptText = [](const QString &text) { KorvoWriteConsole(stderr, text); };
    mView.askLine = [this](bool *ctrlC) { return AskLine(ctrlC); };
    // Load anyway (a language-hash mismatch) only with --force.
    mView.confirm = [this](const QString &, const QString &text) {
        if (!mRequest.force) {
            mfNotForced = true;
            return false;
        }
        Tell(Named(QStringLiteral("%1: %2; written anyway (--force)\n")
                       .arg(mWhat, text.section(QLatin1Char('\n'), 0, 0))));
        return true;
    };
    mpSession = std::make_unique<TWinManager>(mView);
    // Waits wake at least this often to look at their conditions.
    mpTicker = new QTimer(mpSession.get());
    mpTicker->start(50);
    mfProgress = isatty(STDERR_FILENO) && !request.verbose;
    if (!board && KorvoCliSignalFd() >= 0) {
        mpSignals = new QSocketNotifier(KorvoCliSignalFd(), QSocketNotifier::Read, mpSession.get());
        QObject::connect(mpSignals, &QSocketNotifier::activated, mpSession.get(), [this] {
            KorvoCliDrainSignals();
            OnSignal();
        });
    }
}

KorvoCli::~KorvoCli()
{
    RestoreTerminal();
    mpSession.reset();
}

void KorvoCli::Print(const QString &text)
{
    if (mRequest.json) {
        mReport.output += text;
    } else if (mpBoard) {
        const QString lines = WholeLines(mOutLine, text);
        if (!lines.isEmpty())
            KorvoWriteConsole(stdout, PortLines(lines));
    } else if (!text.isEmpty()) {
        KorvoWriteConsole(stdout, text);
    }
}

void KorvoCli::Tell(const QString &text)
{
    if (mpBoard) {
        mpBoard->Message(text);
    } else {
        std::fputs(Local(text).constData(), stderr);
        std::fflush(stderr);
    }
}

// Whole lines only go out, so that no other port's text comes in between:
// adds text to pending and takes from it the lines that are ended.
QString KorvoCli::WholeLines(QString &pending, const QString &text)
{
    pending += text;
    const qsizetype lf = pending.lastIndexOf(QLatin1Char('\n'));
    const QString lines = pending.left(lf + 1);
    pending.remove(0, lf + 1);
    return lines;
}

// A message line as korvo-cli's, with several ports also the port's.
QString KorvoCli::Named(const QString &text) const
{
    return QStringLiteral("korvo-cli: ") +
           (mPortName.isEmpty() ? QString() : mPortName + QStringLiteral(": ")) + text;
}

QString KorvoCli::PortLines(const QString &text) const
{
    QStringList lines = text.split(QLatin1Char('\n'));
    const bool ended = lines.last().isEmpty();
    if (ended)
        lines.removeLast();
    for (QString &line : lines)
        line.prepend(mPortName + QStringLiteral(": "));
    return lines.join(QLatin1Char('\n')) + (ended ? QStringLiteral("\n") : QString());
}

// --json: the command's one line on standard output.
void KorvoCli::EmitReport(int code)
{
    if (!mRequest.json)
        return;
    const QByteArray line = mReport.Line(
        mWhat, mRequest.operands,
        ConnectionProblem(mRequest).isEmpty() ? KorvoCliPortLabel(mRequest.comms) : QString(), code,
        mFailure, mClock.elapsed() / 1000.0);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

int KorvoCli::Fail(int code, const QString &message)
{
    mFailure = message;
    ShowProgress(true);
    Tell(Named(QStringLiteral("%1: %2\n").arg(mWhat, message)));
    return code;
}

int KorvoCli::CheckReadable(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists())
        return Fail(CLI_EXIT_LOCAL, QStringLiteral("no such file: %1").arg(path));
    if (!info.isFile())
        return Fail(CLI_EXIT_LOCAL, QStringLiteral("not a file: %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(CLI_EXIT_LOCAL,
                    QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return CLI_EXIT_DONE;
}

int KorvoCli::Connect(bool withEngine)
{
    const COMMS_PARAMETERS &comms = mRequest.comms;
    // A program needs no port: without a connection option it runs with none.
    const bool portless = withEngine && !KorvoCliConnectionGiven(mRequest);
    QString problem = portless ? QString() : ConnectionProblem(mRequest);
    if (!problem.isEmpty())
        return Fail(CLI_EXIT_USAGE, problem);
    mpSession->logs.timestamps = mRequest.timestamps;
    const QString logProblem = mpSession->logs.OpenFiles(
        mRequest.logPath, mRequest.binlogPath, mRequest.eventsPath, QStringLiteral("korvo-cli"));
    if (!logProblem.isEmpty())
        return Fail(CLI_EXIT_LOCAL, logProblem);
    mpSession->comms = comms;
    mpSession->SetLineTerminator(mRequest.terminator);
    // Every answer a command waits for is bounded by the silence limit.
    mpSession->silenceLimitMs = mRequest.timeoutMs;
    mpSession->runStartWaitMs = mRequest.startWaitMs;
    if (!mRequest.chunkLimit.isEmpty())
        mpSession->chunkLimitText = mRequest.chunkLimit;

    // Only 'run' starts the engine: its start-up runs the folder's autorun
    // program, which no file operation asked for.
    if (portless) {
        if (!mpSession->OpenEngineOnly())
            return Fail(CLI_EXIT_LOCAL, QStringLiteral("the BASIC engine could not be created"));
        return CLI_EXIT_DONE;
    }
    bool opened = withEngine ? mpSession->OpenSession() : mpSession->OpenTransport(comms);
    if (!opened) {
        if (withEngine && mpSession->IsPortOpen())
            return Fail(CLI_EXIT_LOCAL,
                        mView.messages.isEmpty()
                            ? QStringLiteral("the BASIC engine could not be created")
                            : mView.messages.last());
        QString why = mpSession->LastOpenError();
        return Fail(CLI_EXIT_LOCAL,
                    QStringLiteral("cannot open %1%2")
                        .arg(KorvoCliPortLabel(comms), why.isEmpty() ? QString() : ": " + why));
    }
    const bool socket = comms.transportType == KORVO_TRANSPORT_SOCKET;
    // A program may wait for its peer itself (EVTCPCONN); everything else
    // needs the peer before the first byte goes out.
    if (socket && !(withEngine && !comms.isClient)) {
        QString socketError;
        QMetaObject::Connection errors =
            QObject::connect(mpSession->Port(), &KorvoPort::SocketError, mpSession.get(),
                             [&socketError](const QString &message) { socketError = message; });
        if (!comms.isClient && mfProgress) {
            auto *server = qobject_cast<KorvoSocketPort *>(mpSession->Port());
            std::fprintf(stderr, "korvo-cli: waiting for the module to connect to port %u\n",
                         unsigned(server ? server->ListenPort() : comms.tcpPort));
        }
        QElapsedTimer clock;
        clock.start();
        int code = CLI_EXIT_DONE;
        while (!mpSession->TcpConnected() && code == CLI_EXIT_DONE) {
            if (!socketError.isEmpty() || (comms.isClient && !mpSession->IsPortOpen())) {
                code = Fail(CLI_EXIT_LOCAL,
                            QStringLiteral("cannot connect to %1%2")
                                .arg(KorvoCliPortLabel(comms),
                                     socketError.isEmpty() ? QString() : ": " + socketError));
            } else if (mfInterrupted) {
                code = Ended(WAIT_INTERRUPTED);
            } else if (mRequest.waitMs > 0 && clock.elapsed() >= mRequest.waitMs) {
                code =
                    comms.isClient
                        ? Fail(CLI_EXIT_LOCAL, QStringLiteral("no connection to %1 within %2 s")
                                                   .arg(KorvoCliPortLabel(comms))
                                                   .arg(mRequest.waitMs / 1000.0))
                        : Fail(CLI_EXIT_NO_ANSWER, QStringLiteral("no module connected within %1 s")
                                                       .arg(mRequest.waitMs / 1000.0));
            } else {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        }
        QObject::disconnect(errors);
        if (code != CLI_EXIT_DONE)
            return code;
    }
    mfConnected = true;
    return CLI_EXIT_DONE;
}

// ---------------------------------------------------------------------------
// Waiting
// ---------------------------------------------------------------------------

bool KorvoCli::Lost() const
{
    return mfConnected && !mpSession->LinkWorks();
}

// Pumps the event loop until done() holds, the user interrupts or the
// connection is lost. How long an answer may take is the session's rule.
KorvoCli::WaitEnd KorvoCli::Wait(const std::function<bool()> &done)
{
    for (;;) {
        std::optional<WaitEnd> end;
        if (done())
            end = WAIT_DONE;
        else if (mfInterrupted)
            end = WAIT_INTERRUPTED;
        else if (Lost())
            end = WAIT_LOST;
        if (end)
            return *end;
        ShowProgress(false);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

int KorvoCli::Ended(WaitEnd end, const QString &more)
{
    switch (end) {
    case WAIT_LOST:
        return Fail(CLI_EXIT_NO_ANSWER,
                    QStringLiteral("the connection to the module was lost") + more);
    case WAIT_INTERRUPTED:
        if (mEndSignal != 0)
            return Fail(
                128 + mEndSignal,
                QStringLiteral("interrupted by %1").arg(QLatin1String(SignalName(mEndSignal))) +
                    more);
        return Fail(CLI_EXIT_INTERRUPTED, QStringLiteral("interrupted") + more);
    case WAIT_DONE:
        break;
    }
    return CLI_EXIT_DONE;
}

// Waits for the output buffer to empty, so that the last command leaves
// before the port closes: a few seconds, or while it keeps moving when
// patient (a stream's tail at a slow rate).
void KorvoCli::Drain(bool patient)
{
    QElapsedTimer still;
    still.start();
    qint64 free = -1;
    const int limit = patient ? mRequest.timeoutMs : 3000;
    while (mpSession->Port() && !Lost()) {
        qint64 now = mpSession->Port()->OutFree();
        if (now >= KORVO_OUT_SIZE)
            break;
        if (now != free) {
            free = now;
            still.restart();
        } else if (limit > 0 && still.elapsed() >= limit) {
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The progress line of the file the dialogue reads, at most five times a
// second; last clears it.
void KorvoCli::ShowProgress(bool last)
{
    if (!mfProgress)
        return;
    if (last) {
        EndProgress(false);
        return;
    }
    const TWinManager::TransferProgress progress = mpSession->CurrentTransfer();
    if (progress.path.isEmpty())
        return;
    if (progress.path != mProgressPath) {
        EndProgress(true); // the dialogue went on to the next file: this one is written
        mProgressPath = progress.path;
        mProgressStart = progress.position;
        mProgressClock.start();
    } else if (mProgressShown.isValid() && mProgressShown.elapsed() < 200) {
        return;
    }
    mProgressSize = progress.size;
    mProgressShown.start();
    DrawProgress(progress.position);
}

void KorvoCli::DrawProgress(qint64 position)
{
    const double seconds = mProgressClock.elapsed() / 1000.0;
    const double rate = seconds > 0 ? (position - mProgressStart) / seconds : 0;
    const qint64 percent = mProgressSize > 0 ? position * 100 / mProgressSize : 100;
    const QByteArray line = Local(QStringLiteral("%1: %2 of %3 bytes (%4%), %5 KiB/s")
                                      .arg(QFileInfo(mProgressPath).fileName())
                                      .arg(position)
                                      .arg(mProgressSize)
                                      .arg(percent)
                                      .arg(rate / 1024, 0, 'f', 1));
    const int width = int(line.size());
    if (mpBoard)
        mpBoard->Progress(mSeat, QString::fromLocal8Bit(line));
    else
        std::fprintf(stderr, "\r%s%*s", line.constData(), qMax(mProgressWidth - width, 0), "");
    std::fflush(stderr);
    mProgressWidth = qMax(mProgressWidth, width);
}

// Ends the progress line shown: kept at 100 % when its file was written,
// else cleared.
void KorvoCli::EndProgress(bool written)
{
    if (!mfProgress || mProgressWidth == 0)
        return;
    if (written) {
        DrawProgress(mProgressSize);
        if (!mpBoard)
            std::fputc('\n', stderr);
    } else if (mpBoard) {
        mpBoard->Progress(mSeat, QString());
    } else {
        std::fprintf(stderr, "\r%*s\r", mProgressWidth, "");
    }
    std::fflush(stderr);
    mProgressWidth = 0;
}

// ---------------------------------------------------------------------------
// Dialogues and answers
// ---------------------------------------------------------------------------

// The exit code and line of how the session says its last dialogue ended.
int KorvoCli::Concluded()
{
    const KorvoOutcome &outcome = mpSession->LastOutcome();
    // A download of several files names the one it ended in.
    const QString detail =
        (mfSeveralFiles && !outcome.files.isEmpty() && !outcome.files.last().complete
             ? outcome.files.last().path + QStringLiteral(": ") + outcome.detail
             : outcome.detail) +
        (mfNotForced ? QStringLiteral(" (--force writes it anyway)") : QString());
    switch (outcome.kind) {
    case KORVO_OUTCOME_DONE:
        return CLI_EXIT_DONE;
    case KORVO_OUTCOME_MODULE_ERROR:
        return Fail(CLI_EXIT_MODULE_ERROR, detail);
    case KORVO_OUTCOME_NO_ANSWER:
        return Fail(CLI_EXIT_NO_ANSWER, detail);
    case KORVO_OUTCOME_LOCAL:
        return Fail(CLI_EXIT_LOCAL, detail);
    case KORVO_OUTCOME_ABORTED:
        return Fail(mEndSignal != 0 ? 128 + mEndSignal : int(CLI_EXIT_INTERRUPTED), detail);
    case KORVO_OUTCOME_NONE:
        break;
    }
    return Fail(CLI_EXIT_LOCAL, QStringLiteral("the operation ended without completing"));
}

// Starts a dialogue and waits until it has ended. An interrupt aborts it;
// the dialogue then closes and removes what it left incomplete in the
// module before it ends.
int KorvoCli::Dialogue(const std::function<bool()> &start, const std::function<void()> &ended)
{
    mProgressPath.clear();
    if (!start()) {
        mReport.Record(mpSession->LastOutcome());
        if (mpSession->LastOutcome().kind != KORVO_OUTCOME_NONE)
            return Concluded();
        return Fail(CLI_EXIT_LOCAL, QStringLiteral("the operation could not start"));
    }
    // The abort is bounded by the session: the dialogue ends within a few
    // answer times, having cleaned up what it could.
    while (Wait([this] { return !mpSession->DialogueRunning(); }) == WAIT_INTERRUPTED) {
        mpSession->AbortDialogue(QStringLiteral("interrupted"));
        mfInterrupted = false;
    }
    EndProgress(mpSession->LastOutcome().kind == KORVO_OUTCOME_DONE);
    mReport.Record(mpSession->LastOutcome());
    if (ended)
        ended();
    return Concluded();
}

// Waits for the final line of an answer that starts at position start;
// *answer is the text up to and with it, *line the final line itself.
// The files an operation reads must be readable before the connection opens;
// then the dialogue runs. *text is what the session showed meanwhile.
int KorvoCli::FileDialogue(const QStringList &paths, const std::function<bool()> &start)
{
    for (const QString &path : paths) {
        int code = CheckReadable(path);
        if (code != CLI_EXIT_DONE)
            return code;
    }
    int code = Connect(false);
    if (code != CLI_EXIT_DONE)
        return code;
    return Dialogue(start);
}

// One file or several: the session's single and multi-file operations.
int KorvoCli::MultiFileDialogue(bool (TWinManager::*one)(const QString &),
                                bool (TWinManager::*many)(const QStringList &), const char *word)
{
    const QStringList &paths = mRequest.operands;
    mfSeveralFiles = true;
    int code = FileDialogue(paths, [&] {
        TWinManager &session = *mpSession;
        return paths.size() == 1 ? (session.*one)(paths[0]) : (session.*many)(paths);
    });
    if (code == CLI_EXIT_DONE && paths.size() > 1)
        Print(Summary(mpSession->LastOutcome(), word));
    return code;
}

// ---------------------------------------------------------------------------
// The commands
// ---------------------------------------------------------------------------

int KorvoCli::Execute()
{
    static const struct {
        const char *name;
        int (KorvoCli::*run)();
    } kRunners[] = {
        {"run", &KorvoCli::Run},
        {"at", &KorvoCli::At},
        {"put", &KorvoCli::Put},
        {"put+", &KorvoCli::PutPlus},
        {"load", &KorvoCli::Load},
        {"xcompile", &KorvoCli::CrossCompileOnly},
        {"xload", &KorvoCli::CrossLoad},
        {"source", &KorvoCli::Source},
        {"batch", &KorvoCli::Batch},
        {"keys", &KorvoCli::Keys},
        {"ukeys", &KorvoCli::UserKeys},
        {"stream", &KorvoCli::Stream},
        {"del", &KorvoCli::Erase},
        {"dir", &KorvoCli::Directory},
        {"runapp", &KorvoCli::RunApplication},
        {"events", &KorvoCli::Events},
    };
    int code = CLI_EXIT_USAGE;
    for (const auto &runner : kRunners) {
        if (mRequest.command == QLatin1String(runner.name)) {
            code = (this->*runner.run)();
            break;
        }
    }
    if (mfConnected && !Lost())
        Drain(false);
    if (!mOutLine.isEmpty())
        Print(QStringLiteral("\n"));
    if (!mMirrorLine.isEmpty())
        Tell(PortLines(mMirrorLine + QLatin1Char('\n')));
    EmitReport(code);
    return CheckOutput(code);
}

// A standard stream that did not take what was written is a local problem,
// where nothing else failed first.
int KorvoCli::CheckOutput(int code)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    if ((!flushed || std::ferror(stdout) || KorvoConsoleError(stdout) != 0) &&
        code == CLI_EXIT_DONE) {
        const int why = KorvoConsoleError(stdout) != 0 ? KorvoConsoleError(stdout)
                        : !flushed && flushError != 0  ? flushError
                                                       : EIO;
        code = Fail(CLI_EXIT_LOCAL, QStringLiteral("cannot write the standard output: %1")
                                        .arg(QString::fromLocal8Bit(std::strerror(why))));
    }
    if ((std::fflush(stderr) != 0 || std::ferror(stderr)) && code == CLI_EXIT_DONE)
        code = CLI_EXIT_LOCAL;
    return code;
}

int KorvoCli::Events()
{
    return KorvoPrintEvents(mRequest.operands.first(), mRequest.sinceUs, mRequest.grep, stdout,
                            stderr);
}

int KorvoCli::At()
{
    for (const QString &line : mRequest.operands) {
        if (line.toUtf8().size() > KORVO_LINE_MAX)
            return Fail(CLI_EXIT_USAGE,
                        QStringLiteral("a line is longer than %1 bytes").arg(KORVO_LINE_MAX));
        for (QChar c : line)
            if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F)
                return Fail(CLI_EXIT_USAGE,
                            QStringLiteral("a line cannot hold a control character"));
    }
    int code = Connect(false);
    for (qsizetype i = 0; i < mRequest.operands.size() && code == CLI_EXIT_DONE; ++i) {
        const QString &line = mRequest.operands[i];
        code = Dialogue([&] { return mpSession->SendCommand(line.toUtf8()); });
        Print(AnswerLines(mpSession->LastOutcome(), true));
    }
    return code;
}

int KorvoCli::Put()
{
    const QString path = mRequest.operands[0];
    int code = CheckReadable(path);
    if (code != CLI_EXIT_DONE)
        return code;
    const QString name =
        mRequest.operands.size() > 1 ? mRequest.operands[1] : QFileInfo(path).fileName();
    code = CheckName(name);
    if (code != CLI_EXIT_DONE)
        return code;
    // The dialogue names the module's file after the PC's: another name is a
    // link of that name in a folder of korvo-cli's own.
    QTemporaryDir folder;
    QString sent = path;
    if (name != QFileInfo(path).fileName()) {
        sent = folder.filePath(name);
        if (!folder.isValid() || !QFile::link(QFileInfo(path).absoluteFilePath(), sent))
            return Fail(CLI_EXIT_LOCAL, QStringLiteral("cannot name a copy of %1 %2 in %3")
                                            .arg(path, name, QDir::tempPath()));
        mReport.aliases[sent] = path;
    }
    code = Connect(false);
    if (code != CLI_EXIT_DONE)
        return code;
    return Dialogue([&] {
        return mRequest.replace ? mpSession->OverwriteDataFile(sent)
                                : mpSession->WriteDataFile(sent);
    });
}

int KorvoCli::PutPlus()
{
    return MultiFileDialogue(&TWinManager::ReplaceDataFile, &TWinManager::ReplaceDataFiles,
                             "files");
}

// The session checks that the file is a compiled program and compares its
// language hash with the module's before anything is written.
int KorvoCli::Load()
{
    const QString path = mRequest.operands[0];
    return FileDialogue({path}, [&] { return mpSession->LoadPrecompiled(path); });
}

int KorvoCli::CrossCompileOnly()
{
    return CrossCompiled(false);
}

// Korvo's X-Compile + Load (+ Run): the language hashes are compared before
// the download. With --run it ends once the program has started (the
// session's start wait): a module's program may run for ever (runapp waits
// for one).
int KorvoCli::CrossLoad()
{
    return CrossCompiled(true);
}

int KorvoCli::CrossCompiled(bool load)
{
    const QString path = mRequest.operands[0];
    const bool run = load && mRequest.runAfter;
    int code = CheckReadable(path);
    if (code == CLI_EXIT_DONE)
        code = Connect(false);
    if (code != CLI_EXIT_DONE)
        return code;
    // The compiler's messages: on standard output after a compile, before
    // the failure's line on standard error when it failed.
    return Dialogue([&] { return mpSession->CrossCompile(path, load, run); },
                    [this] {
                        const KorvoOutcome &outcome = mpSession->LastOutcome();
                        const QString messages =
                            KorvoCliConsoleLines(KorvoCompilerMessages(outcome.compilerOutput));
                        if (outcome.compiled)
                            Print(messages);
                        else if (!messages.isEmpty() && mpBoard)
                            Tell(PortLines(messages));
                        else if (!messages.isEmpty())
                            KorvoWriteConsole(stderr, messages);
                    });
}

int KorvoCli::Source()
{
    return MultiFileDialogue(&TWinManager::DownloadSource, &TWinManager::DownloadSources,
                             "scripts");
}

int KorvoCli::Batch()
{
    const QString path = mRequest.operands[0];
    int code = FileDialogue({path}, [&] { return mpSession->RunBatch(path); });
    // The transcript: each line sent and its answer.
    Print(AnswerLines(mpSession->LastOutcome(), true));
    return code;
}

int KorvoCli::Keys()
{
    const QString path = mRequest.operands[0];
    return FileDialogue({path}, [&] { return mpSession->DownloadKeyFile(path); });
}

int KorvoCli::UserKeys()
{
    const QString path = mRequest.operands[0];
    const QString start = mRequest.operands[1];
    const QString bytes =
        mRequest.operands.size() > 2 ? mRequest.operands[2] : QString(KORVO_USER_KEY_BYTES_TEXT);
    for (const QString &number : {start, bytes}) {
        bool ok = false;
        number.toInt(&ok);
        if (!ok)
            return Fail(CLI_EXIT_USAGE, QStringLiteral("'%1' is not a number").arg(number));
    }
    TWinManager::UserKeyParameters parameters;
    QString problem =
        KorvoCheckUserKeyParameters(start, bytes, !mRequest.noMarker, path, &parameters);
    if (problem == QLatin1String("Filename does not exist"))
        return CheckReadable(path);
    if (!problem.isEmpty())
        return Fail(CLI_EXIT_USAGE, problem);
    int code = FileDialogue({path}, [&] { return mpSession->DownloadUserKeys(parameters); });
    if (code == CLI_EXIT_DONE)
        Print(QStringLiteral("Copied to User Config Key :: %1 to %2\n")
                  .arg(parameters.startKey)
                  .arg(mpSession->LastOutcome().lastKey));
    return code;
}

int KorvoCli::Stream()
{
    const QString path = mRequest.operands[0];
    int code = FileDialogue({path}, [&] { return mpSession->StreamFile(path); });
    if (code != CLI_EXIT_DONE)
        return code;
    // Done means queued: the tail leaves while the port keeps taking it.
    Drain(true);
    if (Lost())
        return Ended(WAIT_LOST);
    if (mpSession->Port()->OutFree() < KORVO_OUT_SIZE)
        return Fail(CLI_EXIT_NO_ANSWER,
                    QStringLiteral("the port did not take the stream's end within %1 s")
                        .arg(mRequest.timeoutMs / 1000.0));
    const KorvoOutcome &outcome = mpSession->LastOutcome();
    Print(QStringLiteral("%1 bytes sent\n")
              .arg(outcome.files.isEmpty() ? 0 : outcome.files.first().bytes));
    return CLI_EXIT_DONE;
}

// A one-shot command (erase, list, run) on a connection of its own.
int KorvoCli::OneShot(const std::function<bool()> &start)
{
    int code = Connect(false);
    if (code != CLI_EXIT_DONE)
        return code;
    return Dialogue(start);
}

// CLI_EXIT_DONE for a name the module can take, else the usage failure.
int KorvoCli::CheckName(const QString &name)
{
    QString problem = KorvoCliNameProblem(name);
    if (problem.isEmpty())
        return CLI_EXIT_DONE;
    return Fail(CLI_EXIT_USAGE, problem + QStringLiteral(": ") + name);
}

int KorvoCli::Erase()
{
    const QString name = mRequest.operands[0];
    if (int code = CheckName(name); code != CLI_EXIT_DONE)
        return code;
    return OneShot([&] {
        return mRequest.application ? mpSession->EraseApplication(name)
                                    : mpSession->EraseDataFile(name);
    });
}

int KorvoCli::Directory()
{
    int code = OneShot([&] { return mpSession->ListDirectory(); });
    if (code == CLI_EXIT_DONE)
        for (const QString &name : mpSession->LastOutcome().names)
            Print(name + QLatin1Char('\n'));
    return code;
}

int KorvoCli::RunApplication()
{
    const QString name = mRequest.operands[0];
    if (int code = CheckName(name); code != CLI_EXIT_DONE)
        return code;
    int code = OneShot([&] { return mpSession->RunApplication(name); });
    // The program's output (what came, also when no final line did), without
    // the final line.
    Print(AnswerLines(mpSession->LastOutcome(), false));
    return code;
}

// ---------------------------------------------------------------------------
// run: a program on the PC's engine
// ---------------------------------------------------------------------------

// Where a failed compile stopped, from the engine's echo of the source:
// " line N: TEXT" (empty when the compile ended at the end of the source).
static QString CompileStop(const QString &report)
{
    QString echo = Between(report, QStringLiteral("COMPILE START...\r\n\n"),
                           QStringLiteral("\n\rCOMPILE ABORTED::"));
    if (echo.isNull() || !report.contains(QLatin1String("COMPILE ABORTED::")))
        return QString();
    QStringList lines = echo.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QString last = lines.last();
    last.remove(QLatin1Char('\r'));
    return QStringLiteral(" at line %1 (%2)").arg(lines.size()).arg(last.trimmed());
}

int KorvoCli::Run()
{
    QString name = mRequest.operands[0];
    if (name.startsWith(QLatin1String("./")))
        name = name.mid(2);
    if (name.endsWith(QLatin1String(".sb")))
        name.chop(3);
    if (name.contains(QLatin1Char('/')))
        return Fail(CLI_EXIT_USAGE, QStringLiteral("%1 is not in the current folder, where the "
                                                   "engine runs programs (cd there first)")
                                        .arg(mRequest.operands[0]));
    if (int code = CheckName(name); code != CLI_EXIT_DONE)
        return code;
    const QString source = name + QStringLiteral(".sb");
    int code = CheckReadable(source);
    if (code != CLI_EXIT_DONE)
        return code;
    QByteArray command = "AT+RUN \"" + name.toUtf8() + "\"";
    for (qsizetype i = 1; i < mRequest.operands.size(); ++i) {
        QByteArray argument;
        QString why;
        if (!KorvoCliProgramArgument(mRequest.operands[i], &argument, &why))
            return Fail(CLI_EXIT_USAGE, why + QStringLiteral(": ") + mRequest.operands[i]);
        command += ' ' + argument;
    }
    if (command.size() > APP_LINE_MAX)
        return Fail(CLI_EXIT_USAGE, QStringLiteral("the arguments are too long"));

    QObject::connect(mpSession.get(), &TWinManager::EngineStateChanged, mpSession.get(),
                     [this](UI16 state) {
                         mfRunning = (state & APP_STATE_CLASS_MASK) == APP_STATE_CLASS_RUN;
                         FeedKeys();
                     });
    // A lost connection ends a program that does not end by itself within
    // the --timeout.
    auto *lostTimer = new QTimer(mpSession.get());
    lostTimer->setSingleShot(true);
    QObject::connect(lostTimer, &QTimer::timeout, mpSession.get(), [this] {
        if (mpSession->ProgramRunning()) {
            mfLostEnded = true;
            mpSession->AbortProgram();
        }
    });
    QObject::connect(mpSession.get(), &TWinManager::ConnectionLost, mpSession.get(),
                     [this, lostTimer] {
                         if (mfConnected && mRequest.timeoutMs > 0 && !lostTimer->isActive())
                             lostTimer->start(mRequest.timeoutMs);
                     });

    // With several ports, each compiles in its turn (see KorvoCliBoard).
    struct CompileTurn {
        KorvoCliBoard *board;
        int seat;
        ~CompileTurn()
        {
            if (board)
                board->EndCompileTurn(seat, false);
        }
        void Compiled()
        {
            if (board)
                board->EndCompileTurn(seat, true);
            board = nullptr;
        }
    } turn{mpBoard, mSeat};
    if (mpBoard)
        mpBoard->TakeCompileTurn();

    // The engine's start-up (autorun included) shows as the program's would,
    // once the connection is up: a start-up program may use the port.
    mBasicUse = BASIC_OUTPUT;
    code = Connect(true);
    if (code == CLI_EXIT_DONE)
        mpSession->StartEngine();
    EmitOutput(true);
    if (code != CLI_EXIT_DONE)
        return code;
    if (int ended = RunEnded(); ended != CLI_EXIT_DONE)
        return ended;

    // The configuration keys, then the compile, so that a compile error is
    // told apart from the run's.
    mBasicUse = BASIC_KEEP;
    for (const auto &[key, value] : mRequest.configKeys) {
        const QByteArray set =
            "AT+CFG " + QByteArray::number(key) + ' ' + QByteArray::number(value);
        if (QVRESULTCODE refused = mpSession->BasicCommand(set); QvgIsFailure(refused))
            return Fail(CLI_EXIT_LOCAL, QStringLiteral("%1 was refused: %2")
                                            .arg(QString::fromLatin1(set),
                                                 QString::fromLatin1(QvgPubResultName(refused))));
    }
    mBasicKept.clear();
    QVRESULTCODE result = mpSession->BasicCommand("COMPILE \"" + name.toUtf8() + "\"");
    if (mfInterrupted)
        return Ended(WAIT_INTERRUPTED);
    if (QvgIsFailure(result)) {
        mReport.SetProgram(QStringLiteral("compile-error"),
                           QString::fromLatin1(QvgPubResultName(result)));
        // The engine names a file it refuses to replace.
        QString refused =
            Between(mBasicKept, QStringLiteral("COMPILE REFUSED:: "), QStringLiteral("\r"));
        if (!refused.isEmpty())
            refused = QStringLiteral(" (%1; it is not replaced)").arg(refused);
        code = Fail(CLI_EXIT_LOCAL, QStringLiteral("%1 does not compile%2%3: %4")
                                        .arg(source, CompileStop(mBasicKept), refused,
                                             QString::fromLatin1(QvgPubResultName(result))));
        KorvoWriteSourcePlace(stderr, mpSession->Engine());
        return code;
    }

    turn.Compiled();
    mBasicUse = BASIC_OUTPUT;
    mBasicKept.clear();
    mEngineLine.clear();
    // A terminal is read only by its foreground process (reading it from the
    // background would stop korvo-cli).
    mfStdinTerminal = isatty(STDIN_FILENO);
    // Programs on several ports read no keys: no one of them owns the input.
    const bool readable = !mpBoard && fcntl(STDIN_FILENO, F_GETFD) != -1 &&
                          (!mfStdinTerminal || tcgetpgrp(STDIN_FILENO) == getpgrp());
    if (readable) {
        mpStdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, mpSession.get());
        mpStdin->setEnabled(false);
        QObject::connect(mpStdin, &QSocketNotifier::activated, mpSession.get(),
                         [this] { OnStdin(); });
        mpKeyTimer = new QTimer(mpSession.get());
        mpKeyTimer->setSingleShot(true);
        mpKeyTimer->setInterval(5);
        QObject::connect(mpKeyTimer, &QTimer::timeout, mpSession.get(), [this] { FeedKeys(); });
        EnterRawMode();
    } else {
        mfStdinEnded = true;
    }
    result = mpSession->BasicCommand(command);
    mfRunning = false;
    if (mpStdin) {
        mpStdin->setEnabled(false);
        // What the program did not take stays in a file for the next reader.
        TakeBackKeys();
        if (!mfStdinTerminal && !mPendingKeys.isEmpty())
            lseek(STDIN_FILENO, -off_t(mPendingKeys.size()), SEEK_CUR);
    }
    RestoreTerminal();
    EmitOutput(true);

    if (result == QVRC_APP_CONTEXT_BUSY)
        return Fail(CLI_EXIT_LOCAL, QStringLiteral("the engine is busy"));
    if (int ended = RunEnded(); ended != CLI_EXIT_DONE)
        return ended;
    if (!QvgIsFailure(result) || result == QVRC_RUN_END || result == QVRC_RUN_STOP) {
        mReport.SetProgram(result == QVRC_RUN_STOP ? QStringLiteral("stop")
                                                   : QStringLiteral("end"));
        KorvoWriteSourcePlace(stderr, mpSession->Engine()); // at a STOP
        return CLI_EXIT_DONE;
    }
    if (result == QVRC_IMM_UNEXPECTED_ARGS)
        return Fail(CLI_EXIT_USAGE, QStringLiteral("more arguments than the program's argv holds"));
    QString line = mEngineLine;
    if (line.isEmpty())
        line = QStringLiteral("01\t%1\t%2")
                   .arg(result, 4, 16, QLatin1Char('0'))
                   .toUpper()
                   .arg(QString::fromLatin1(QvgPubResultName(result)));
    mReport.SetProgram(KorvoCliIsCompileCode(result) ? QStringLiteral("compile-error")
                                                     : QStringLiteral("error"),
                       line);
    if (KorvoCliIsCompileCode(result))
        code = Fail(CLI_EXIT_LOCAL, QStringLiteral("%1 does not compile: %2").arg(source, line));
    else
        code = Fail(CLI_EXIT_MODULE_ERROR,
                    QStringLiteral("%1 ended in an error: %2").arg(source, line));
    KorvoWriteSourcePlace(stderr, mpSession->Engine());
    return code;
}

// A run stopped from outside: by Ctrl+C (or a signal), or because the
// connection was lost and the program did not end by itself.
int KorvoCli::RunEnded()
{
    if (mfLostEnded || mpSession->ProgramAborted())
        mReport.SetProgram(QStringLiteral("stopped"));
    if (mfLostEnded)
        return Fail(CLI_EXIT_NO_ANSWER,
                    QStringLiteral("the connection to the module was lost and the program did "
                                   "not end within %1 s")
                        .arg(mRequest.timeoutMs / 1000.0));
    if (mpSession->ProgramAborted() && mEndSignal != 0)
        return Fail(128 + mEndSignal, QStringLiteral("interrupted by %1; the program was stopped")
                                          .arg(QLatin1String(SignalName(mEndSignal))));
    if (mpSession->ProgramAborted())
        return Fail(CLI_EXIT_INTERRUPTED, QStringLiteral("the program was stopped (Ctrl+C)"));
    return CLI_EXIT_DONE;
}

// The engine writes a command's final line right after the program ended,
// without a turn of the event loop in between: whatever is still held when
// the loop turns (a program's run share) is the program's own output.
void KorvoCli::OnBasicText(const QString &text)
{
    if (mBasicUse == BASIC_DROP)
        return;
    mBasicKept += text;
    if (mBasicUse != BASIC_OUTPUT)
        return;
    EmitOutput(false);
    if (!mBasicKept.isEmpty() && !mpHeldTimer) {
        mpHeldTimer = new QTimer(mpSession.get());
        mpHeldTimer->setSingleShot(true);
        QObject::connect(mpHeldTimer, &QTimer::timeout, mpSession.get(), [this] {
            if (mBasicUse == BASIC_OUTPUT) {
                Print(mBasicKept);
                mBasicKept.clear();
            }
        });
    }
    if (!mBasicKept.isEmpty())
        mpHeldTimer->start(0);
}

// Writes the program's output, holding back a tail that may be the engine's
// final line; at the end that line is taken off (into mEngineLine).
void KorvoCli::EmitOutput(bool end)
{
    qsizetype keep = 0;
    qsizetype lf = mBasicKept.lastIndexOf(QLatin1Char('\n'));
    if (lf >= 0) {
        const QString tail = mBasicKept.mid(lf);
        if (!end && KorvoCliMayBeFinal(tail)) {
            keep = tail.size();
        } else if (end && KorvoCliLineKind(tail) != CLI_LINE_NONE) {
            mEngineLine = tail.mid(1, tail.size() - 2);
            mBasicKept.truncate(lf);
        }
    }
    Print(mBasicKept.left(mBasicKept.size() - keep));
    mBasicKept.remove(0, mBasicKept.size() - keep);
}

// A terminal is read as keys come; a pipe or a file one byte at a time, so
// that nothing is read that the program does not take (see FeedKeys).
void KorvoCli::OnStdin()
{
    char buffer[512];
    ssize_t count = read(STDIN_FILENO, buffer, mfStdinTerminal ? sizeof buffer : 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        mfStdinEnded = true;
        mpStdin->setEnabled(false);
        return;
    }
    mPendingKeys.append(buffer, count);
    FeedKeys();
}

// Hands waiting keys to the program while its key queue has room (from a
// pipe or a file: while it is empty, one key ahead of the program); reads
// standard input again only when all were taken, so no key is dropped.
void KorvoCli::FeedKeys()
{
    if (mfAsking || !mpStdin)
        return;
    const int ahead = mfStdinTerminal ? 16 : 1;
    while (mfRunning && !mPendingKeys.isEmpty() && mpSession->ProgramRunning() &&
           mpSession->QueuedKeys() < ahead) {
        const auto byte = static_cast<unsigned char>(mPendingKeys.front());
        mPendingKeys.remove(0, 1);
        const bool afterCr = mfLastCr;
        mfLastCr = byte == '\r';
        if (byte == '\n' && afterCr) {
            if (!mFedKeys.isEmpty())
                mFedKeys.last().bytes += '\n'; // CR LF is one Enter
            continue;
        }
        int code = byte;
        if (byte == '\n' || byte == '\r')
            code = KORVO_KEY_ENTER;
        else if (byte == 0x7F && mfStdinTerminal)
            code = KORVO_KEY_BACKSPACE;
        mpSession->BasicKey(code);
        mFedKeys.append({QByteArray(1, char(byte)), afterCr});
        if (mFedKeys.size() > 16)
            mFedKeys.removeFirst();
    }
    mpStdin->setEnabled(mfRunning && mPendingKeys.isEmpty() && !mfStdinEnded);
    if (mfRunning && !mPendingKeys.isEmpty() && !mpKeyTimer->isActive())
        mpKeyTimer->start();
}

// Keys the program has not read go back in front of the bytes still waiting,
// as they came from standard input.
void KorvoCli::TakeBackKeys()
{
    const qsizetype unread = qMin<qsizetype>(mpSession->TakeBackKeys(), mFedKeys.size());
    if (unread == 0)
        return;
    QByteArray bytes;
    for (qsizetype i = mFedKeys.size() - unread; i < mFedKeys.size(); ++i)
        bytes += mFedKeys[i].bytes;
    mfLastCr = mFedKeys[mFedKeys.size() - unread].afterCr;
    mFedKeys.resize(mFedKeys.size() - unread);
    mPendingKeys.prepend(bytes);
}

// The user-input dialog (INLINE): a line from standard input, typed with the
// terminal's own line editing.
QString KorvoCli::AskLine(bool *ctrlC)
{
    mfAsking = true;
    mfAskCtrlC = false;
    TakeBackKeys();
    const bool raw = gRaw;
    if (raw)
        tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
    QByteArray line;
    for (;;) {
        if (mfLastCr && mPendingKeys.startsWith('\n'))
            mPendingKeys.remove(0, 1);
        qsizetype end = -1;
        for (qsizetype i = 0; i < mPendingKeys.size() && end < 0; ++i)
            if (mPendingKeys[i] == '\r' || mPendingKeys[i] == '\n')
                end = i;
        if (end >= 0) {
            line = mPendingKeys.left(end);
            mfLastCr = mPendingKeys[end] == '\r';
            mPendingKeys.remove(0, end + 1);
            break;
        }
        if (mfAskCtrlC) {
            *ctrlC = true;
            break;
        }
        if (mEndSignal != 0)
            break; // the program is being stopped
        if (mfStdinEnded || !mpStdin) {
            line = mPendingKeys;
            mPendingKeys.clear();
            break;
        }
        mpStdin->setEnabled(true);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (raw)
        tcsetattr(STDIN_FILENO, TCSANOW, &gRawModes);
    mfAsking = false;
    FeedKeys();
    return QString::fromUtf8(line);
}

// Ends the process at once, from wherever the event loop was entered (a
// running program or an abort's clean-up cannot be unwound): the terminal
// gets its modes back, the logs are written through already.
void KorvoCli::Quit(int code, const QString &message)
{
    RestoreTerminal();
    std::fflush(stdout);
    if (isatty(STDERR_FILENO))
        std::fputc('\n', stderr); // past the echoed ^C or a partial line
    EmitReport(Fail(code, message));
    std::_Exit(code);
}

void KorvoCli::OnSignal()
{
    if (gEndSignal != 0) {
        const QString by =
            QStringLiteral("interrupted by %1").arg(QLatin1String(SignalName(gEndSignal)));
        // A dialogue ends as an abort first, so that the module keeps no file
        // open for writing and no incomplete one; a program is stopped. A
        // second signal, or one with neither, ends at once.
        if (mEndSignal == 0 && (mpSession->DialogueRunning() || mfRunning)) {
            mEndSignal = gEndSignal;
            mEndSignalClock.start();
            if (mfRunning)
                mpSession->AbortProgram();
            else
                mpSession->AbortDialogue(by);
            return;
        }
        // `timeout` sends its signal to the command and then to its process
        // group: a repeat within a moment is the same request.
        if (mEndSignal != 0 && mEndSignalClock.elapsed() < 500)
            return;
        // One port of several ends its command as an interrupt, not the
        // process: the others clean their modules up meanwhile.
        if (mEndSignal == 0 && mpBoard) {
            mEndSignal = gEndSignal;
            mEndSignalClock.start();
            mfInterrupted = true;
            return;
        }
        const QString path = mpSession->CurrentTransfer().path;
        Quit(128 + gEndSignal,
             mEndSignal == 0 ? by
             : path.isEmpty()
                 ? by + QStringLiteral(" again")
                 : by + QStringLiteral(" again while writing %1; the module may keep it incomplete")
                            .arg(QFileInfo(path).fileName()));
    }
    // Ctrl+C follows the session's rule for a program (EVCTRLC to a program
    // that handles it, a second one within 2 s stops it); a program that
    // still does not stop is left at the third.
    while (mInterrupts < gInterrupts) {
        ++mInterrupts;
        if (mfRunning && mInterrupts >= 3)
            Quit(CLI_EXIT_INTERRUPTED, QStringLiteral("ended by a third Ctrl+C"));
        if (mfAsking) {
            mfAskCtrlC = true;
        } else if (mfRunning) {
            mpSession->InterruptProgram();
            if (!mpSession->ProgramAborted())
                Tell(QStringLiteral("\n") +
                     Named(QStringLiteral("Ctrl+C went to the program (EVCTRLC); a second "
                                          "Ctrl+C within 2 s stops it\n")));
        } else if (mInterrupts >= 2 && !mpSession->DialogueRunning()) {
            Quit(CLI_EXIT_INTERRUPTED, QStringLiteral("ended by a second Ctrl+C"));
        } else {
            mfInterrupted = true;
        }
    }
}
