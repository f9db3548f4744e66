// Module dialogues: the session's machinery that runs one dialogue at a time
// (the one way a command goes out, the answer parser, the watchdog), the
// dialogue base with the endings every dialogue shares, the one-shot command
// (AT line, erase, list, run) and the file write (AT+FOW, AT+FWRH or AT+FWR
// chunks, AT+FCL, optionally AT+RUN). Exactly one command is outstanding at
// a time: the next is sent only when the module answered the last one.
#include "session/KorvoDialogue.h"

#include "session/KorvoAnswer.h"
#include "session/KorvoCompiled.h"
#include "session/KorvoCrossCompile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>

#include <cstring>

namespace {

// A line up to its first NUL byte.
QByteArray UpToNul(const QByteArray &line)
{
    qsizetype nul = line.indexOf('\0');
    return nul < 0 ? line : line.left(nul);
}

const char kFileSystemFull[] =
    "The File System in the module may be full, please enter command"
    "\nATZ"
    "\nthen"
    "\nAT&F   1"
    "\nto erase & reformat the file system and then retry"
    "\n\nPlease note: All other files/apps will also get erased and will need reloading too";

// Encodes one file byte of an AT+FWRH or AT+FWR chunk at out; answers the
// characters written (1 to 3).
int Encode(char *out, unsigned char byte, bool hex)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!hex) {
        const char *escape = byte == '\t'   ? "\\t"
                             : byte == '\n' ? "\\n"
                             : byte == '\r' ? "\\r"
                             : byte == '\\' ? "\\\\"
                                            : nullptr;
        if (escape) {
            out[0] = escape[0];
            out[1] = escape[1];
            return 2;
        }
        if (byte >= 0x20 && byte <= 0x7E && byte != '"') {
            out[0] = char(byte);
            return 1;
        }
        *out++ = '\\';
        out[0] = kHex[byte >> 4];
        out[1] = kHex[byte & 15];
        return 3;
    }
    out[0] = kHex[byte >> 4];
    out[1] = kHex[byte & 15];
    return 2;
}

QString FileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The name cut before its first ".".
QString NameBeforeFirstDot(const QString &path)
{
    return FileName(path).section(QLatin1Char('.'), 0, 0);
}

// The chunk limit of the Config tab, read again for every chunk.
int ChunkLimit(const QString &text)
{
    bool ok = false;
    int limit = text.trimmed().toInt(&ok);
    if (!ok)
        limit = 0;
    return qBound(KORVO_CHUNK_MIN, limit, KORVO_CHUNK_MAX);
}

} // namespace

QByteArray KorvoQuoted(const char *command, const QString &name, const char *tail)
{
    return QByteArray(command) + " \"" + name.toUtf8() + "\"" + tail + "\r";
}

QString KorvoBareLine(const QByteArray &line)
{
    QString text = QString::fromUtf8(UpToNul(line));
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

// ---------------------------------------------------------------------------
// The session's side: one dialogue at a time
// ---------------------------------------------------------------------------

bool TWinManager::CanStartDialogue() const
{
    return !mpDialogue && mMode == ACTION_IDLE && IsPortOpen();
}

bool TWinManager::AnswerAwaited() const
{
    return mfOutstanding || mpWatchdog->isActive();
}

qint32 TWinManager::actionState() const
{
    return mpDialogue ? mpDialogue->ActionState() : mMode;
}

bool TWinManager::RunDialogue(KorvoDialogue *dialogue)
{
    if (!CanStartDialogue()) {
        delete dialogue;
        return false;
    }
    mOutcome = KorvoOutcome();
    mpDialogue = dialogue;
    mRxLine.clear();
    logs.events.Write("dialogue", {{QStringLiteral("kind"), QLatin1String(dialogue->KindName())}});
    // A dialogue that ended at once answers whether it ended well.
    dialogue->Start();
    return mpDialogue == dialogue || mOutcome.kind == KORVO_OUTCOME_DONE;
}

bool TWinManager::RunDialogue(KorvoDialogue *dialogue, const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        delete dialogue;
        return false;
    }
    return RunDialogue(dialogue);
}

// Called once by the dialogue as it ends: the session is idle again and
// shows what arrived that no command awaits.
void TWinManager::DialogueFinished(KorvoDialogue *dialogue)
{
    if (dialogue != mpDialogue)
        return;
    mOutcome = dialogue->Outcome();
    LogDialogueEnd(dialogue->KindName());
    mpDialogue = nullptr;
    mfOutstanding = false;
    mpWatchdog->stop();
    dialogue->deleteLater();
    ShowPendingInput();
    emit DialogueEnded();
}

void TWinManager::LogDialogueEnd(const char *kind)
{
    if (!logs.events.IsOpen())
        return;
    QJsonArray files;
    for (const KorvoOutcomeFile &file : mOutcome.files) {
        files.append(QJsonObject{{QStringLiteral("path"), file.path},
                                 {QStringLiteral("name"), file.moduleName},
                                 {QStringLiteral("bytes"), file.bytes},
                                 {QStringLiteral("complete"), file.complete}});
    }
    logs.events.Write("dialogue-end",
                      {{QStringLiteral("kind"), QLatin1String(kind)},
                       {QStringLiteral("outcome"), QLatin1String(KorvoOutcomeName(mOutcome.kind))},
                       {QStringLiteral("detail"), mOutcome.detail},
                       {QStringLiteral("files"), files}});
}

void TWinManager::AbortDialogue(const QString &why)
{
    if (mpDialogue)
        mpDialogue->Abort(why);
}

// Shows what the line buffer and the port hold: bytes that no command
// awaits (a running application's output, a late answer).
void TWinManager::ShowPendingInput()
{
    if (!mRxLine.isEmpty()) {
        ShowString(mRxLine); // the binary log has them since they were read
        mRxLine.clear();
    }
    const bool awaited = mpDialogue && mfOutstanding;
    if (mpPort && mpPort->InCount() > 0 && mMode == ACTION_IDLE && !mfParsing && !awaited) {
        ShowReceived(false);
    }
}

bool TWinManager::Send(const QByteArray &command, int timeoutMs, bool announce, bool fixedTime,
                       bool quiet)
{
    if (!mpDialogue || mfOutstanding)
        return false;
    if (!mfParsing) {
        ShowPendingInput();
    } else if (!mRxLine.isEmpty()) {
        ShowString(mRxLine);
        mRxLine.clear();
    }
    if (announce)
        ShowString("\n");
    const qint64 sent = SendText(command);
    if (!quiet)
        ShowString(command);
    ResetResponseLine();
    if (sent < command.size()) {
        mpDialogue->OnPortLost(
            sent <= 0 ? QStringLiteral("the connection is not usable")
                      : QStringLiteral("the port took only %1 of %2 bytes of a command")
                            .arg(sent)
                            .arg(command.size()));
        return false;
    }
    mfOutstanding = true;
    mfFixedWait = fixedTime;
    const int wait = silenceLimitMs > 0 && !fixedTime ? silenceLimitMs : timeoutMs;
    mpWatchdog->stop();
    if (wait > 0)
        mpWatchdog->start(wait);
    return true;
}

void TWinManager::OnWatchdogExpired()
{
    mpWatchdog->stop();
    if (!mpDialogue || !mfOutstanding)
        return;
    mfOutstanding = false;
    if (mpDialogue->AbortPending())
        mpDialogue->AbortNow();
    else
        mpDialogue->OnTimeout();
}

// A command outstanding at an abort is waited for at most a chunk's time.
void TWinManager::BoundAnswerWait()
{
    if (!mpWatchdog->isActive() || mpWatchdog->remainingTime() > KORVO_CHUNK_TIMEOUT)
        mpWatchdog->start(KORVO_CHUNK_TIMEOUT);
}

// Cuts the received bytes into lines and hands each to the running dialogue
// as part of the outstanding command's answer. It pumps the event loop
// between lines, so it can be entered again from inside; the inner call
// leaves the bytes to the outer one, which reads on until the port holds
// nothing more. Once the command is answered, what follows is shown.
void TWinManager::ParseResponses()
{
    if (mfParsing || !mpPort)
        return;
    mfParsing = true;
    bool anyLine = false;
    for (;;) {
        if (!mpDialogue || !mfOutstanding || !mpPort)
            break;
        qint64 room = KORVO_RX_LINE_MAX - mRxLine.size();
        qint64 take = qMin(room, mpPort->InCount());
        if (take > 0) {
            qsizetype old = mRxLine.size();
            mRxLine.resize(old + take);
            qint64 got = ReadPort(mRxLine.data() + old, take);
            mRxLine.resize(old + qMax<qint64>(got, 0));
            if (got > 0)
                logs.WriteBinary(mRxLine.constData() + old, got);
            if (got > 0 && mpWatchdog->isActive() && !mfFixedWait)
                mpWatchdog->start(); // silence is what times a command out
        }
        qsizetype length = KorvoAnswerLineLength(mRxLine);
        if (length == 0) {
            if (mRxLine.size() < KORVO_RX_LINE_MAX)
                break;
            // A full line buffer without a line end: drop it and what waits.
            FlushInput();
            ShowString("\r\n<<Client: FLUSH>>\r\n");
            continue;
        }
        // The window gets its turn between lines that came together.
        if (anyLine)
            QCoreApplication::processEvents();
        anyLine = true;
        if (!mpDialogue || !mfOutstanding)
            break;
        const QByteArray line = mRxLine.left(length);
        mRxLine.remove(0, length);
        mResponseLineLength = int(line.size());
        const EKorvoANSWER kind = KorvoClassifyAnswer(line);
        if (KorvoAnswerIsFinal(kind)) {
            mfOutstanding = false;
            mpWatchdog->stop();
        }
        KorvoDialogue *dialogue = mpDialogue;
        if (KorvoAnswerIsFinal(kind) && dialogue->AbortPending()) {
            // The answer of the command outstanding at the abort: shown, and
            // the abort goes on.
            if (kind != KORVO_ANSWER_OK)
                ShowString(UpToNul(line));
            dialogue->OnAnswerBeforeAbort(kind == KORVO_ANSWER_OK || kind == KORVO_ANSWER_OK_TEXT);
            dialogue->AbortNow();
            continue;
        }
        switch (kind) {
        case KORVO_ANSWER_OK:
            dialogue->OnSuccess(line);
            break;
        case KORVO_ANSWER_OK_TEXT:
            ShowString(line);
            QCoreApplication::processEvents();
            if (mpDialogue == dialogue)
                dialogue->OnSuccess(line);
            break;
        case KORVO_ANSWER_INFO:
            if (KorvoAnswerText(line).startsWith("10\t0\t") && !KorvoModuleTypeOf(line).isEmpty())
                mModuleType = KorvoModuleTypeOf(line);
            ShowString(line);
            dialogue->OnInfo(line);
            break;
        case KORVO_ANSWER_ERROR:
            ShowString(line);
            dialogue->OnError(line);
            break;
        case KORVO_ANSWER_ERROR_TEXT:
            ShowString(line);
            QCoreApplication::processEvents();
            if (mpDialogue == dialogue)
                dialogue->OnError(line);
            break;
        case KORVO_ANSWER_DEVASSERT:
            dialogue->OnDevAssert(line);
            break;
        case KORVO_ANSWER_OUTPUT:
            ShowString(UpToNul(line));
            dialogue->OnOutput(line);
            break;
        }
    }
    mfParsing = false;
    // What no command awaits is shown.
    if (!mpDialogue || !mfOutstanding)
        ShowPendingInput();
}

TWinManager::TransferProgress TWinManager::CurrentTransfer() const
{
    return mpDialogue ? mpDialogue->Progress() : TransferProgress();
}

// ---------------------------------------------------------------------------
// The dialogue base: the endings every dialogue shares
// ---------------------------------------------------------------------------

KorvoDialogue::KorvoDialogue(TWinManager &session) : QObject(&session), mSession(session)
{
}

KorvoDialogue::~KorvoDialogue()
{
    delete mpFile;
}

void KorvoDialogue::CloseFiles()
{
    delete mpFile;
    mpFile = nullptr;
}

bool KorvoDialogue::OpenPcFile(const QString &path, const QByteArray &shown)
{
    CloseFiles();
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        Show(shown);
        End(KORVO_OUTCOME_LOCAL, QStringLiteral("Could not open ") + path);
        return false;
    }
    mpFile = file;
    return true;
}

TWinManager::TransferProgress KorvoDialogue::Progress() const
{
    TWinManager::TransferProgress progress;
    if (mpFile) {
        progress.path = mpFile->fileName();
        progress.position = mpFile->pos();
        progress.size = mpFile->size();
    }
    return progress;
}

bool KorvoDialogue::Send(const QByteArray &command, int timeoutMs, bool announce, bool fixedTime,
                         bool quiet)
{
    return !mfEnded && mSession.Send(command, timeoutMs, announce, fixedTime, quiet);
}

void KorvoDialogue::Show(const QByteArray &text)
{
    mSession.ShowString(text);
}

void KorvoDialogue::Message(const QString &caption, const QString &text)
{
    mSession.mView.ShowMessage(caption, text);
}

bool KorvoDialogue::LinkWorks() const
{
    return mSession.LinkWorks();
}

const QByteArray &KorvoDialogue::HeldLine() const
{
    return mSession.mRxLine;
}

void KorvoDialogue::WaitOn(int timeoutMs)
{
    if (mfEnded)
        return;
    mSession.mfOutstanding = true;
    mSession.mfFixedWait = false;
    if (timeoutMs > 0)
        mSession.mpWatchdog->start(timeoutMs);
}

void KorvoDialogue::End(EKorvoOUTCOME kind, const QString &detail)
{
    if (mfEnded)
        return;
    mfEnded = true;
    CloseFiles();
    mOutcome.kind = kind;
    mOutcome.detail = detail;
    mAction = ACTION_IDLE;
    mSession.DialogueFinished(this);
}

void KorvoDialogue::ShowSummary(const QStringList &paths, const char *word)
{
    Show("\n\n--------------------------->");
    for (const QString &path : paths)
        Show("\n" + QFileInfo(path).completeBaseName().toUtf8());
    Show("\n--------------------------->");
    Show(QStringLiteral("\nTotal %1 %2 downloaded\n")
             .arg(paths.size())
             .arg(QLatin1String(word))
             .toUtf8());
}

void KorvoDialogue::OnInfo(const QByteArray &)
{
}

void KorvoDialogue::OnOutput(const QByteArray &)
{
}

void KorvoDialogue::OnError(const QByteArray &line)
{
    Show("\n\r??? ERROR ???\n\r");
    Fail(KORVO_OUTCOME_MODULE_ERROR,
         QStringLiteral("the module answered an error: ") + KorvoBareLine(line));
}

void KorvoDialogue::OnDevAssert(const QByteArray &line)
{
    Show("\n\r??? DEVASSERT ???\n\r");
    Show(UpToNul(line));
    Fail(KORVO_OUTCOME_MODULE_ERROR,
         QStringLiteral("the module reported an assertion: ") + KorvoBareLine(line));
}

void KorvoDialogue::OnTimeout()
{
    Show("\n\r??? Module Not Responding ???\n\r");
    Fail(KORVO_OUTCOME_NO_ANSWER, NoAnswer());
}

QString KorvoDialogue::NoAnswer() const
{
    if (mSession.silenceLimitMs > 0)
        return QStringLiteral("the module did not answer for %1 s")
            .arg(mSession.silenceLimitMs / 1000.0);
    return QStringLiteral("the module did not answer");
}

void KorvoDialogue::OnPortLost(const QString &why)
{
    Show("\n\r??? Connection lost ???\n\r");
    End(KORVO_OUTCOME_NO_ANSWER, QStringLiteral("the connection to the module was lost: ") + why);
}

void KorvoDialogue::Abort(const QString &why)
{
    if (mfEnded || mfAbortPending || Cleaning())
        return;
    mAbortWhy = why;
    if (mSession.mfOutstanding) {
        mfAbortPending = true;
        mSession.BoundAnswerWait();
        return;
    }
    AbortNow();
}

void KorvoDialogue::AbortNow()
{
    mfAbortPending = false;
    OnAbort(mAbortWhy);
}

void KorvoDialogue::OnAbort(const QString &why)
{
    Show("\n\r??? Aborted ???\n\r");
    Fail(KORVO_OUTCOME_ABORTED, why);
}

void KorvoDialogue::OnEngineTookPort()
{
    End(KORVO_OUTCOME_LOCAL, QStringLiteral("a BASIC program took the port"));
}

// ---------------------------------------------------------------------------
// One-shot commands
// ---------------------------------------------------------------------------

KorvoCommandDialogue::KorvoCommandDialogue(TWinManager &session, Kind kind,
                                           const QByteArray &command, int timeoutMs)
    : KorvoDialogue(session), mKind(kind), mCommand(command), mTimeoutMs(timeoutMs)
{
    mAction = ACTION_COMMAND;
}

const char *KorvoCommandDialogue::KindName() const
{
    switch (mKind) {
    case COMMAND_LINE:
        return "command";
    case COMMAND_ERASE:
        return "erase";
    case COMMAND_DIR:
        return "dir";
    case COMMAND_RUN:
        return "run";
    }
    return "command";
}

// A line of the caller's goes out as typed: the pane does not repeat it.
bool KorvoCommandDialogue::Start()
{
    if (mKind == COMMAND_RUN)
        return Send(mCommand, mSession.runStartWaitMs, true, true);
    return mKind == COMMAND_LINE ? Send(mCommand, mTimeoutMs, false, false, true)
                                 : Send(mCommand, mTimeoutMs, true);
}

// The answer shows as the module's output (the parser shows no "\n00\r").
void KorvoCommandDialogue::OnSuccess(const QByteArray &line)
{
    if (KorvoClassifyAnswer(line) == KORVO_ANSWER_OK)
        Show(line);
    mOutcome.answerLines.append(line);
    End(KORVO_OUTCOME_DONE);
}

void KorvoCommandDialogue::OnInfo(const QByteArray &line)
{
    mOutcome.answerLines.append(line);
}

// Dir: each entry is an information line 06 with the name; "." and ".."
// are no files.
void KorvoCommandDialogue::OnOutput(const QByteArray &line)
{
    mOutcome.answerLines.append(line);
    const QByteArray text = KorvoAnswerText(line);
    if (mKind == COMMAND_DIR && text.startsWith("06\t") && text != "06\t." && text != "06\t..")
        mOutcome.names.append(QString::fromUtf8(text.mid(3)));
}

void KorvoCommandDialogue::KeepHeldLine()
{
    if (!HeldLine().isEmpty())
        mOutcome.answerLines.append(HeldLine());
}

void KorvoCommandDialogue::OnPortLost(const QString &why)
{
    KeepHeldLine();
    KorvoDialogue::OnPortLost(why);
}

void KorvoCommandDialogue::OnAbort(const QString &why)
{
    KeepHeldLine();
    KorvoDialogue::OnAbort(why);
}

// The module's error answer is the command's answer: shown as it came.
void KorvoCommandDialogue::OnError(const QByteArray &line)
{
    mOutcome.answerLines.append(line);
    if (mKind == COMMAND_LINE)
        End(KORVO_OUTCOME_MODULE_ERROR, QStringLiteral("the module answered %1 with an error: %2")
                                            .arg(KorvoBareLine(mCommand), KorvoBareLine(line)));
    else if (mKind == COMMAND_RUN)
        End(KORVO_OUTCOME_MODULE_ERROR,
            (mfStarted ? QStringLiteral("the program ended in an error: ")
                       : QStringLiteral("the module could not start the program: ")) +
                KorvoBareLine(line));
    else
        End(KORVO_OUTCOME_MODULE_ERROR,
            QStringLiteral("the module answered an error: ") + KorvoBareLine(line));
}

// A program that runs has nothing to answer until it ends.
void KorvoCommandDialogue::OnTimeout()
{
    if (mKind == COMMAND_RUN && !mfStarted) {
        mfStarted = true;
        if (mSession.silenceLimitMs <= 0) {
            KeepHeldLine();
            End(KORVO_OUTCOME_DONE);
        } else {
            WaitOn(mSession.silenceLimitMs);
        }
        return;
    }
    KeepHeldLine();
    KorvoDialogue::OnTimeout();
}

bool TWinManager::EraseApplication(const QString &path)
{
    return RunDialogue(new KorvoCommandDialogue(
        *this, KorvoCommandDialogue::COMMAND_ERASE,
        KorvoQuoted("AT+DEL", QFileInfo(path).completeBaseName(), " +"), KORVO_COMMAND_TIMEOUT));
}

bool TWinManager::EraseDataFile(const QString &path)
{
    return RunDialogue(new KorvoCommandDialogue(*this, KorvoCommandDialogue::COMMAND_ERASE,
                                                KorvoQuoted("AT+DEL", FileName(path)),
                                                KORVO_COMMAND_TIMEOUT));
}

bool TWinManager::ListDirectory()
{
    return RunDialogue(new KorvoCommandDialogue(*this, KorvoCommandDialogue::COMMAND_DIR,
                                                "AT+DIR\r", KORVO_COMMAND_TIMEOUT));
}

bool TWinManager::RunApplication(const QString &path)
{
    return RunDialogue(new KorvoCommandDialogue(
        *this, KorvoCommandDialogue::COMMAND_RUN,
        KorvoQuoted("AT+RUN", QFileInfo(path).completeBaseName()), runStartWaitMs));
}

bool TWinManager::SendCommand(const QByteArray &line)
{
    if (line.contains('\r') || line.contains('\n'))
        return false;
    return RunDialogue(new KorvoCommandDialogue(*this, KorvoCommandDialogue::COMMAND_LINE,
                                                line + KorvoTerminatorBytes(mTerminator),
                                                KORVO_COMMAND_TIMEOUT));
}

// ---------------------------------------------------------------------------
// Writing files into the module
// ---------------------------------------------------------------------------

KorvoFileWriteDialogue::KorvoFileWriteDialogue(TWinManager &session, Mode mode,
                                               const QStringList &paths)
    : KorvoDialogue(session), mPaths(paths), mMode(mode)
{
}

KorvoFileWriteDialogue::~KorvoFileWriteDialogue()
{
    delete mpOpened;
}

void KorvoFileWriteDialogue::SetOpenedFile(QFile *file)
{
    delete mpOpened;
    mpOpened = file;
}

void KorvoFileWriteDialogue::SetCompiled(const QString &moduleName, int deleteTimeoutMs)
{
    mCompiledName = moduleName;
    mDeleteTimeoutMs = deleteTimeoutMs;
}

QString KorvoFileWriteDialogue::Incomplete() const
{
    return QStringLiteral("; the module may keep an incomplete \"%1\"").arg(mModuleName);
}

const char *KorvoFileWriteDialogue::KindName() const
{
    switch (mMode) {
    case WRITE_DATA:
        return "write";
    case WRITE_REPLACE:
        return "replace";
    case WRITE_DATA_REPLACE:
        return "overwrite";
    case WRITE_COMPILED:
        return "load";
    }
    return "write";
}

// A compiled program is checked before anything is written: it must be one,
// and the module tells its language hash.
bool KorvoFileWriteDialogue::Start()
{
    if (mMode != WRITE_COMPILED)
        return StartFile();
    quint16 words[2];
    QString why;
    const QString &path = mPaths.value(0);
    if (KorvoCompiledHash(path, words, &why) != KORVO_COMPILED_OK)
        return HashAccepted(path, QByteArray());
    mStep = STEP_HASH;
    mAction = ACTION_QUERY_HASH;
    return Send("AT I 13\r", KORVO_CHUNK_TIMEOUT, true);
}

void KorvoFileWriteDialogue::OnInfo(const QByteArray &line)
{
    if (mStep == STEP_HASH)
        mHashReply = line;
}

bool KorvoFileWriteDialogue::HashAccepted(const QString &path, const QByteArray &hashReply)
{
    const QString caption = QStringLiteral("Load Precompiled BASIC");
    quint16 program[2] = {};
    QString why;
    const EKorvoCOMPILED read = mpOpened ? KorvoCompiledHashOf(*mpOpened, program, &why)
                                         : KorvoCompiledHash(path, program, &why);
    if (read != KORVO_COMPILED_OK) {
        const QString problem = QStringLiteral("%1 is not a compiled program: %2").arg(path, why);
        Message(caption, problem);
        Show("\n??? " + problem.toUtf8() + " ???\n");
        End(KORVO_OUTCOME_LOCAL, problem);
        return false;
    }
    quint16 module[2] = {};
    const bool known = KorvoHashWords(QString::fromLatin1(KorvoAnswerField(hashReply)), module);
    if (known && module[0] == program[0] && module[1] == program[1])
        return true;
    const QString mismatch =
        known ? QStringLiteral("language hash mismatch: %1 has %2, the module answers %3")
                    .arg(FileName(path), KorvoHashText(program), KorvoHashText(module))
              : QStringLiteral("the module's answer to AT I 13 holds no language hash");
    if (mSession.mView.Confirm(QStringLiteral("Language Hash Mismatch"),
                               mismatch + QStringLiteral("\n\nLoad it anyway?"))) {
        Show("\n//" + mismatch.toUtf8() + "; loaded anyway\n");
        return true;
    }
    Show("\n??? " + mismatch.toUtf8() + " ???\n");
    End(known ? KORVO_OUTCOME_LOCAL : KORVO_OUTCOME_MODULE_ERROR, mismatch);
    return false;
}

// The PC file is opened before anything is sent, so that an unreadable file
// never costs the module its copy nor leaves a file open for writing.
bool KorvoFileWriteDialogue::StartFile()
{
    mPath = mPaths.value(mNext++);
    if (mpOpened) {
        CloseFiles();
        mpFile = mpOpened;
        mpOpened = nullptr;
    } else if (!OpenPcFile(mPath, "\nCould not open " + mPath.toUtf8() + "\n")) {
        return false;
    }
    mWritten = 0;
    mfModuleFileOpen = false;
    mfModuleFileOurs = false;
    mOutcome.files.append({mPath, QString(), 0, false});
    switch (mMode) {
    case WRITE_DATA:
        mModuleName = FileName(mPath);
        mOutcome.files.last().moduleName = mModuleName;
        mStep = STEP_OPEN;
        mAction = ACTION_FILE_WRITING;
        mfModuleFileOpen = true;
        return Send(KorvoQuoted("AT+FOW", mModuleName), 0, true);
    case WRITE_REPLACE:
    case WRITE_DATA_REPLACE:
        mModuleName = mMode == WRITE_REPLACE ? NameBeforeFirstDot(mPath) : FileName(mPath);
        mOutcome.files.last().moduleName = mModuleName;
        mStep = STEP_DELETE;
        mAction = ACTION_FILE_DELETING;
        return Send(KorvoQuoted("AT+DEL", mModuleName), 0, true);
    case WRITE_COMPILED:
        mModuleName = mCompiledName.isEmpty() ? NameBeforeFirstDot(mPath)
                                              : mCompiledName.section(QLatin1Char('.'), 0, 0);
        mOutcome.files.last().moduleName = mModuleName;
        mStep = STEP_DELETE;
        mAction = ACTION_COMPILED_DELETING;
        return Send(KorvoQuoted("AT+DEL", mModuleName, " +"), mDeleteTimeoutMs, true);
    }
    return false;
}

void KorvoFileWriteDialogue::OnSuccess(const QByteArray &)
{
    switch (mStep) {
    case STEP_HASH:
        if (HashAccepted(mPaths.value(0), mHashReply))
            StartFile();
        return;
    case STEP_DELETE:
        // What the module now holds under the name is this write's.
        mfModuleFileOurs = true;
        mfModuleFileOpen = true;
        mStep = STEP_OPEN;
        mAction = ACTION_FILE_WRITING;
        Send(KorvoQuoted("AT+FOW", mModuleName), mMode == WRITE_COMPILED ? KORVO_CHUNK_TIMEOUT : 0,
             true);
        return;
    case STEP_OPEN:
        OpeningAnswered(true);
        mStep = STEP_CHUNK;
        WriteNextChunk();
        return;
    case STEP_CHUNK:
        WriteNextChunk();
        return;
    case STEP_CLOSE:
        FileWritten();
        return;
    case STEP_RUN:
        End(KORVO_OUTCOME_DONE);
        return;
    case STEP_CLEAN_CLOSE:
    case STEP_CLEAN_DELETE:
        CleanNext(true);
        return;
    }
}

void KorvoFileWriteDialogue::WriteNextChunk()
{
    // The chunk before was acknowledged.
    mOutcome.files.last().bytes = mWritten = mpFile ? mpFile->pos() : mWritten;
    // Every byte takes at least one character, so the limit's worth of bytes
    // is always enough for one chunk; what the chunk does not use stays.
    const bool hex = mSession.useFwrh;
    const int limit = ChunkLimit(mSession.chunkLimitText);
    QByteArray data = mpFile->peek(limit);
    if (data.isEmpty() && mpFile->error() != QFileDevice::NoError) {
        // A file that cannot be read to its end is not reported as written.
        const QString why = mpFile->errorString();
        Show("\n\r??? Could not read " + mPath.toUtf8() + ": " + why.toUtf8() + " ???\n\r");
        Fail(KORVO_OUTCOME_LOCAL, QStringLiteral("Could not read %1: %2").arg(mPath, why));
        return;
    }
    if (data.isEmpty()) {
        mStep = STEP_CLOSE;
        mAction = ACTION_FILE_CLOSING;
        Send("AT+FCL\r", KORVO_CHUNK_TIMEOUT, false);
        return;
    }
    static const char kHead[2][10] = {"AT+FWR \"", "AT+FWRH \""};
    const char *head = kHead[hex];
    QByteArray command(limit + 8, Qt::Uninitialized);
    char *out = command.data();
    int length = int(std::strlen(head));
    std::memcpy(out, head, size_t(length));
    qsizetype used = 0;
    bool endsLine = false;
    do {
        unsigned char byte = static_cast<unsigned char>(data[used++]);
        length += Encode(out + length, byte, hex);
        endsLine = !hex && byte == '\r'; // AT+FWR: a CR ends the chunk
    } while (length < limit && used < data.size() && !endsLine);
    mpFile->skip(used);
    out[length++] = '"';
    out[length++] = '\r';
    command.truncate(length);
    Send(command, KORVO_CHUNK_TIMEOUT, false);
}

// AT+FCL was answered: the file is complete in the module.
void KorvoFileWriteDialogue::FileWritten()
{
    mfModuleFileOpen = false;
    KorvoOutcomeFile &file = mOutcome.files.last();
    file.bytes = mWritten = mpFile ? mpFile->size() : mWritten;
    file.complete = true;
    CloseFiles();
    if (mNext < mPaths.size()) {
        // "+++ DONE +++" of this file comes after the next file's AT+DEL.
        const bool started = StartFile();
        Show("+++ DONE +++\n\r");
        (void)started;
        return;
    }
    if (mPaths.size() > 1)
        ShowSummary(mPaths, "files");
    if (mfRunAfterLoad) {
        mStep = STEP_RUN;
        mAction = ACTION_COMMAND;
        // The program's output comes as ordinary output; an error answer
        // within the start time says it could not start.
        Send(KorvoQuoted("AT+RUN", mModuleName), mSession.runStartWaitMs, true, true);
        return;
    }
    Show("+++ DONE +++\n\r");
    End(KORVO_OUTCOME_DONE);
}

void KorvoFileWriteDialogue::OnError(const QByteArray &line)
{
    if (mStep == STEP_CLEAN_CLOSE || mStep == STEP_CLEAN_DELETE) {
        CleanNext(false);
        return;
    }
    if (mStep == STEP_RUN) {
        Show("\n\r??? ERROR ???\n\r");
        End(KORVO_OUTCOME_MODULE_ERROR,
            QStringLiteral("the module could not start the program: ") + KorvoBareLine(line));
        return;
    }
    if (mStep == STEP_OPEN || mStep == STEP_CHUNK || mAction == ACTION_COMPILED_DELETING)
        Message(QStringLiteral("File System May be full"), QString::fromLatin1(kFileSystemFull));
    if (mStep == STEP_OPEN)
        OpeningAnswered(false);
    KorvoDialogue::OnError(line);
}

void KorvoFileWriteDialogue::OnTimeout()
{
    if (mStep == STEP_CLEAN_CLOSE || mStep == STEP_CLEAN_DELETE) {
        End(mFailKind, mFailDetail + Incomplete());
        return;
    }
    if (mStep == STEP_RUN) {
        End(KORVO_OUTCOME_DONE); // no answer yet: the program runs
        return;
    }
    KorvoDialogue::OnTimeout();
}

void KorvoFileWriteDialogue::OnPortLost(const QString &why)
{
    if (mStep == STEP_CLEAN_CLOSE || mStep == STEP_CLEAN_DELETE) {
        End(mFailKind, mFailDetail + Incomplete());
        return;
    }
    const bool open = mfModuleFileOpen || mfModuleFileOurs;
    Show("\n\r??? Connection lost ???\n\r");
    End(KORVO_OUTCOME_NO_ANSWER, QStringLiteral("the connection to the module was lost: ") + why +
                                     (open && mStep != STEP_RUN ? Incomplete() : QString()));
}

// AT+FOW was answered. A file opened is this write's; one refused opened
// nothing, and a name this write deleted first holds nothing now.
void KorvoFileWriteDialogue::OpeningAnswered(bool succeeded)
{
    mfModuleFileOpen = succeeded;
    mfModuleFileOurs = succeeded;
}

void KorvoFileWriteDialogue::OnAnswerBeforeAbort(bool succeeded)
{
    if (mStep == STEP_OPEN)
        OpeningAnswered(succeeded);
    else if (mStep == STEP_CLOSE && succeeded)
        mfModuleFileOpen = false; // complete, but the abort removes it
}

// The engine takes the port at once: no more answers can be awaited. The
// module is still told to close its file.
void KorvoFileWriteDialogue::OnEngineTookPort()
{
    const bool open = mfModuleFileOpen && mStep != STEP_RUN;
    if (open)
        mSession.SendText("AT+FCL\r");
    End(KORVO_OUTCOME_LOCAL, QStringLiteral("a BASIC program took the port") +
                                 (open || mfModuleFileOurs ? Incomplete() : QString()));
}

// A failure with the module's file open for writing or incomplete: while
// the link works, AT+FCL and AT+DEL of that file go out first; then the
// dialogue ends with the failure.
void KorvoFileWriteDialogue::Fail(EKorvoOUTCOME kind, const QString &detail)
{
    CloseFiles();
    if (mStep == STEP_RUN || (!mfModuleFileOpen && !mfModuleFileOurs) || !LinkWorks()) {
        End(kind, detail + (mfModuleFileOurs && mStep != STEP_RUN ? Incomplete() : QString()));
        return;
    }
    mFailKind = kind;
    mFailDetail = detail;
    mOutcome.files.last().complete = false;
    if (mfModuleFileOpen) {
        mStep = STEP_CLEAN_CLOSE;
        mAction = ACTION_FILE_CLOSING;
        Send("AT+FCL\r", KORVO_CHUNK_TIMEOUT, false);
        return;
    }
    mStep = STEP_CLEAN_CLOSE; // nothing to close: on to AT+DEL
    CleanNext(false);
}

void KorvoFileWriteDialogue::CleanNext(bool succeeded)
{
    if (mStep == STEP_CLEAN_CLOSE && mfModuleFileOurs) {
        mfModuleFileOpen = false;
        mStep = STEP_CLEAN_DELETE;
        mAction = ACTION_FILE_DELETING;
        Send(KorvoQuoted("AT+DEL", mModuleName, mMode == WRITE_COMPILED ? " +" : ""),
             KORVO_CHUNK_TIMEOUT, true);
        return;
    }
    const bool removed = mStep == STEP_CLEAN_DELETE && succeeded;
    if (removed)
        Show("\n//incomplete " + mModuleName.toUtf8() + " removed from the module\n");
    End(mFailKind,
        mFailDetail +
            (removed ? QStringLiteral("; incomplete %1 removed from the module").arg(mModuleName)
                     : Incomplete()));
}

// ---------------------------------------------------------------------------
// Menu operations
// ---------------------------------------------------------------------------

bool TWinManager::WriteDataFile(const QString &path)
{
    return RunDialogue(
        new KorvoFileWriteDialogue(*this, KorvoFileWriteDialogue::WRITE_DATA, {path}), path);
}

bool TWinManager::OverwriteDataFile(const QString &path)
{
    return RunDialogue(
        new KorvoFileWriteDialogue(*this, KorvoFileWriteDialogue::WRITE_DATA_REPLACE, {path}),
        path);
}

bool TWinManager::ReplaceDataFile(const QString &path)
{
    return RunDialogue(
        new KorvoFileWriteDialogue(*this, KorvoFileWriteDialogue::WRITE_REPLACE, {path}), path);
}

bool TWinManager::ReplaceDataFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return false;
    return RunDialogue(
        new KorvoFileWriteDialogue(*this, KorvoFileWriteDialogue::WRITE_REPLACE, paths));
}

bool TWinManager::LoadPrecompiled(const QString &path)
{
    return RunDialogue(
        new KorvoFileWriteDialogue(*this, KorvoFileWriteDialogue::WRITE_COMPILED, {path}), path);
}

bool TWinManager::DownloadCompiled(const QString &compiledFile, const QString &moduleName)
{
    auto *dialogue =
        new KorvoFileWriteDialogue(*this, KorvoFileWriteDialogue::WRITE_COMPILED, {compiledFile});
    dialogue->SetCompiled(moduleName, KORVO_DELETE_TIMEOUT);
    return RunDialogue(dialogue, compiledFile);
}
