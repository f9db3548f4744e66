// Line downloads: a BASIC source that the module compiles itself (AT+CMP), a
// batch of commands, and a key file (AT+SKEYO, AT+SKEYD, AT+SKEYC). All three
// read their file through one line reader that passes every line through the
// download preprocessor (definitions, macros, includes) and skips blank
// lines; one line is sent per success answer. Streaming sends a file raw,
// waiting only for room in the port's output buffer.
#include "session/KorvoDialogue.h"

#include "session/KorvoAnswer.h"

#include "Ppr/PprPublic.h"
#include "Qvg/QvgResultCodes.h"
#include "Rbf/RbfPublic.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

// The line reader's buffer: lines of at most 1023 characters (a longer one
// stops the download).
constexpr qint64 kLineBufferSize = 1024;
// Most bytes read from a streamed file at once; progress line interval; the
// wait for room in the output buffer.
constexpr qint64 kStreamBlock = 1024;
constexpr quint32 kStreamProgressStep = 100000;
constexpr int kStreamRetryMs = 20;

bool IsBlank(const QByteArray &line)
{
    for (char c : line)
        if (static_cast<unsigned char>(c) > 32)
            return false;
    return true;
}

// The line without its trailing characters of code 0..32.
QByteArray TrimEnd(QByteArray line)
{
    qsizetype end = line.size();
    while (end > 0 && static_cast<unsigned char>(line.at(end - 1)) <= 32)
        --end;
    line.truncate(end);
    return line;
}

// The module's name of a source: the file name without its extension.
QString ModuleName(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

// The folder of a picked file, with its final separator; includes are looked
// for there.
QString FolderOf(const QString &path)
{
    return QFileInfo(path).absolutePath() + QLatin1Char('/');
}

} // namespace

// ---------------------------------------------------------------------------
// The dialogue
// ---------------------------------------------------------------------------

KorvoLineDialogue::KorvoLineDialogue(TWinManager &session, Purpose purpose,
                                     const QStringList &paths)
    : KorvoDialogue(session), mPurpose(purpose), mPaths(paths)
{
}

KorvoLineDialogue::~KorvoLineDialogue()
{
    CloseFiles();
}

void KorvoLineDialogue::CloseFiles()
{
    while (!mIncludeStack.isEmpty())
        delete mIncludeStack.takeLast();
    KorvoDialogue::CloseFiles();
}

// Opens the current file; a file that cannot be read ends the dialogue with
// the purpose's message.
static const char *NotOpenedText(KorvoLineDialogue::Purpose purpose)
{
    switch (purpose) {
    case KorvoLineDialogue::LINE_SOURCE:
        return "\nCould not open script file\n";
    case KorvoLineDialogue::LINE_BATCH:
        return "\nCould not open batch file\n";
    case KorvoLineDialogue::LINE_KEYS:
        break;
    }
    return "\nCould not open config file\n";
}

const char *KorvoLineDialogue::KindName() const
{
    switch (mPurpose) {
    case LINE_SOURCE:
        return "source";
    case LINE_BATCH:
        return "batch";
    case LINE_KEYS:
        return "keys";
    }
    return "source";
}

bool KorvoLineDialogue::Start()
{
    SPprMANAGER *preprocessor = mSession.mpDownloadPreprocessor;
    if (preprocessor && mPurpose != LINE_KEYS)
        PprPubForgetAll(preprocessor);
    if (mPurpose == LINE_SOURCE)
        return StartSource();
    mPath = mPaths.value(0);
    mIncludeFolder = FolderOf(mPath);
    if (!OpenPcFile(mPath, NotOpenedText(mPurpose)))
        return false;
    if (mPurpose == LINE_BATCH) {
        mAction = ACTION_BATCH;
        ReadNextLine();
        return !Ended();
    }
    mAction = ACTION_KEYS_SENDING;
    return Send("AT+SKEYO 0\r", 0, true);
}

// Opens the source before AT+DEL goes out, so that a file that cannot be
// read never costs the module its program.
bool KorvoLineDialogue::StartSource()
{
    mPath = mPaths.value(mNext++);
    mIncludeFolder = FolderOf(mPath);
    CloseFiles();
    if (!OpenPcFile(mPath, NotOpenedText(mPurpose)))
        return false;
    mOutcome.files.append({mPath, ModuleName(mPath), 0, false});
    mAction = ACTION_SOURCE_DELETING;
    if (SPprMANAGER *preprocessor = mSession.mpDownloadPreprocessor)
        PprPubForgetAll(preprocessor);
    return Send(KorvoQuoted("AT+DEL", ModuleName(mPath), " +"), 0, true);
}

void KorvoLineDialogue::OnSuccess(const QByteArray &line)
{
    if (mfCleaning) {
        Fail(mFailKind, mFailDetail); // the next step of the clean-up
        return;
    }
    switch (mAction) {
    case ACTION_SOURCE_DELETING:
        mAction = ACTION_SOURCE_SENDING;
        Send(KorvoQuoted("AT+CMP", ModuleName(mPath)), 0, false);
        return;
    case ACTION_SOURCE_SENDING:
        mfCompileOpen = true;
        ReadNextLine();
        return;
    case ACTION_SOURCE_ENDING:
        mfCompileOpen = false;
        SourceDone();
        return;
    case ACTION_BATCH: {
        mOutcome.answerLines.append(line);
        // "\nOK\r" was shown by the parser; every other answer is shown here.
        if (KorvoClassifyAnswer(line) != KORVO_ANSWER_OK_TEXT)
            Show(line);
        QPointer<KorvoDialogue> self(this);
        QCoreApplication::processEvents();
        if (self && !Ended())
            ReadNextLine();
        return;
    }
    case ACTION_KEYS_SENDING:
        ReadNextLine();
        return;
    case ACTION_KEYS_CLOSING:
        Show("+++ DONE +++\n\r");
        End(mFailKind == KORVO_OUTCOME_NONE ? KORVO_OUTCOME_DONE : mFailKind, mFailDetail);
        return;
    default:
        return;
    }
}

// AT+CMP END was answered: this source is done; the next one starts, or the
// summary closes a download of several.
void KorvoLineDialogue::SourceDone()
{
    if (!mOutcome.files.isEmpty())
        mOutcome.files.last().complete = mFailKind == KORVO_OUTCOME_NONE;
    CloseFiles();
    Show("+++ DONE +++\n\r");
    if (mFailKind != KORVO_OUTCOME_NONE) {
        End(mFailKind, mFailDetail);
        return;
    }
    if (mNext < mPaths.size()) {
        StartSource();
        return;
    }
    if (mPaths.size() > 1)
        ShowSummary(mPaths, "scripts");
    End(KORVO_OUTCOME_DONE);
}

// A batch keeps its transcript: each line sent and what answered it.
void KorvoLineDialogue::OnInfo(const QByteArray &line)
{
    if (mPurpose == LINE_BATCH)
        mOutcome.answerLines.append(line);
}

void KorvoLineDialogue::OnOutput(const QByteArray &line)
{
    OnInfo(line);
}

void KorvoLineDialogue::OnError(const QByteArray &line)
{
    if (mPurpose == LINE_BATCH)
        mOutcome.answerLines.append(line);
    KorvoDialogue::OnError(line);
}

void KorvoLineDialogue::OnTimeout()
{
    if (mfCleaning) {
        End(mFailKind, mFailDetail + Incomplete());
        return;
    }
    KorvoDialogue::OnTimeout();
}

void KorvoLineDialogue::OnPortLost(const QString &why)
{
    Show("\n\r??? Connection lost ???\n\r");
    End(KORVO_OUTCOME_NO_ANSWER,
        QStringLiteral("the connection to the module was lost: ") + why + Incomplete());
}

// An AT+CMP accepted opened a compile; an error ended it.
void KorvoLineDialogue::OnAnswerBeforeAbort(bool succeeded)
{
    if (mfCleaning)
        return;
    if (!succeeded)
        mfCompileOpen = false;
    else if (mAction == ACTION_SOURCE_SENDING)
        mfCompileOpen = true;
    else if (mAction == ACTION_SOURCE_ENDING)
        mfCompileOpen = false;
}

void KorvoLineDialogue::OnEngineTookPort()
{
    End(KORVO_OUTCOME_LOCAL, QStringLiteral("a BASIC program took the port") + Incomplete());
}

// A source whose compile the module still has open may leave a truncated
// program behind.
QString KorvoLineDialogue::Incomplete() const
{
    if (!mfCompileOpen && !mfCleaning)
        return QString();
    return QStringLiteral("; the module may keep an incomplete \"%1\"").arg(ModuleName(mPath));
}

// A source whose compile in the module is open is ended and its program
// removed, so that no truncated program stays looking complete; the other
// purposes end at once.
void KorvoLineDialogue::Fail(EKorvoOUTCOME kind, const QString &detail)
{
    CloseFiles();
    const QString name = ModuleName(mPath);
    if (!mfCleaning) {
        // An error answer or an assertion ended the compile in the module.
        if (mPurpose != LINE_SOURCE || !mfCompileOpen || kind == KORVO_OUTCOME_MODULE_ERROR ||
            !LinkWorks()) {
            End(kind, detail);
            return;
        }
        mFailKind = kind;
        mFailDetail = detail;
        mfCleaning = true;
        mfCompileOpen = false;
        mAction = ACTION_SOURCE_ENDING;
        Send("AT+CMP END\r", KORVO_CHUNK_TIMEOUT, false);
        return;
    }
    if (mAction == ACTION_SOURCE_ENDING) {
        mAction = ACTION_SOURCE_DELETING;
        Send(KorvoQuoted("AT+DEL", name, " +"), KORVO_CHUNK_TIMEOUT, true);
        return;
    }
    Show("\n//incomplete " + name.toUtf8() + " removed from the module\n");
    End(mFailKind,
        mFailDetail + QStringLiteral("; incomplete %1 removed from the module").arg(name));
}

// ---------------------------------------------------------------------------
// The line reader
// ---------------------------------------------------------------------------

void KorvoLineDialogue::ReadNextLine()
{
    // The include directive's file name as written, without its quotes.
    PprIncludeFunc include = [](void *host, const SRbfRING *token) -> QVRESULTCODE {
        QByteArray name;
        for (UI16 i = 0; i < RbfPubGetDataLen(token); ++i)
            name.append(char(RbfPubGetByte(token, i)));
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
            name = name.mid(1, name.size() - 2);
        return static_cast<KorvoLineDialogue *>(host)->OpenIncludeFile(name)
                   ? QVRC_PPR_ABSORBED_COMMAND
                   : QVRC_PPR_INCLUDE_FILE_MISSING;
    };
    SPprMANAGER *preprocessor = mSession.mpDownloadPreprocessor;
    if (preprocessor)
        PprPubSetIncludeHandler(preprocessor, include, this);

    char buffer[kLineBufferSize];
    for (;;) {
        if (!mpFile) {
            End(KORVO_OUTCOME_LOCAL, QStringLiteral("the file was closed"));
            return;
        }
        qint64 count = mpFile->readLine(buffer, kLineBufferSize);
        if (count <= 0) {
            if (PopIncludeFile())
                continue;
            break;
        }
        QByteArray line(buffer, count);
        if (!line.endsWith('\n') && !mpFile->atEnd()) {
            // The buffer is full: only a line end may follow. A longer line
            // is never cut into pieces, which the module would take as
            // separate lines; the download ends and nothing more is sent.
            QByteArray next = mpFile->peek(2);
            if (next.startsWith('\n') || next == "\r\n") {
                mpFile->skip(next.indexOf('\n') + 1);
            } else {
                const QString why = QStringLiteral("A line of %1 is longer than %2 characters")
                                        .arg(mpFile->fileName())
                                        .arg(kLineBufferSize - 1);
                Show(line);
                Show("\n");
                Message(QStringLiteral("Line Too Long"), why);
                Fail(KORVO_OUTCOME_LOCAL, why);
                return;
            }
        }
        if (IsBlank(line))
            continue;

        QByteArray toSend = line;
        // A line with a NUL byte is sent as it is, so that nothing after the
        // NUL is dropped unseen: the module judges it.
        if (preprocessor && !line.contains('\0')) {
            const char *out = nullptr;
            QVRESULTCODE result = PprPubProcessLine(preprocessor, line.constData(), &out);
            if (result == QVRC_PPR_ABSORBED_COMMAND) {
                Show("<<PRE>> " + TrimEnd(line) + "\r\n");
                continue;
            }
            if (result == QVRC_PPR_INCLUDE_FILE_MISSING) {
                // Every file is closed and the module is told to end the
                // compile, whatever the purpose; its answer ends the
                // dialogue, which has failed all the same.
                const QString directive = QString::fromUtf8(TrimEnd(line));
                CloseFiles();
                Show(line);
                Show("\n");
                Message(QStringLiteral("Missing File"),
                        QStringLiteral("Missing Include File: ") + directive);
                mFailKind = KORVO_OUTCOME_LOCAL;
                mFailDetail = QStringLiteral("Missing Include File: ") + directive;
                mAction = ACTION_SOURCE_ENDING;
                mfCompileOpen = false;
                Send("AT+CMP END\r", 0, false);
                return;
            }
            if (!QvgIsFailure(result) && out)
                toSend = QByteArray(out);
        }
        if (IsBlank(toSend))
            continue;

        toSend = TrimEnd(toSend) + "\r";
        if (mPurpose == LINE_KEYS) {
            // The key line goes as one command: its head and the line.
            Send("AT+SKEYD " + toSend, 0, false);
            Show("\n");
        } else {
            if (mPurpose == LINE_BATCH)
                mOutcome.answerLines.append(toSend); // the transcript: line, answer
            Send(toSend, 0, false);
            Show("\n");
        }
        return;
    }
    EndOfLines();
}

void KorvoLineDialogue::EndOfLines()
{
    switch (mPurpose) {
    case LINE_SOURCE:
        mAction = ACTION_SOURCE_ENDING;
        Send("AT+CMP END\r", 0, false);
        break;
    case LINE_BATCH:
        Show("+++ DONE +++\n\r");
        End(KORVO_OUTCOME_DONE);
        break;
    case LINE_KEYS:
        mAction = ACTION_KEYS_CLOSING;
        Send("AT+SKEYC 1\r", 0, false);
        break;
    }
}

// The preprocessor's include request: the include becomes the current file
// and the file that contained the directive waits on the stack.
bool KorvoLineDialogue::OpenIncludeFile(const QByteArray &name)
{
    if (!mpFile || mIncludeStack.size() >= KORVO_INCLUDE_MAX || name.isEmpty())
        return false;
    QString path = mIncludeFolder + QFile::decodeName(name);
    if (!QFileInfo(path).isFile())
        return false;
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Text)) {
        delete file;
        return false;
    }
    mIncludeStack.append(mpFile);
    mpFile = file;
    return true;
}

// Closes the current include and goes back to the file that contained it.
bool KorvoLineDialogue::PopIncludeFile()
{
    if (mIncludeStack.isEmpty())
        return false;
    delete mpFile;
    mpFile = mIncludeStack.takeLast();
    return true;
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

bool TWinManager::DownloadSource(const QString &path)
{
    return RunDialogue(new KorvoLineDialogue(*this, KorvoLineDialogue::LINE_SOURCE, {path}), path);
}

bool TWinManager::DownloadSources(const QStringList &paths)
{
    if (paths.isEmpty())
        return false;
    for (const QString &path : paths)
        if (!QFileInfo(path).isFile())
            return false;
    return RunDialogue(new KorvoLineDialogue(*this, KorvoLineDialogue::LINE_SOURCE, paths));
}

bool TWinManager::RunBatch(const QString &path)
{
    return RunDialogue(new KorvoLineDialogue(*this, KorvoLineDialogue::LINE_BATCH, {path}), path);
}

bool TWinManager::DownloadKeyFile(const QString &path)
{
    return RunDialogue(new KorvoLineDialogue(*this, KorvoLineDialogue::LINE_KEYS, {path}), path);
}

// ---------------------------------------------------------------------------
// Streaming
// ---------------------------------------------------------------------------

KorvoStreamDialogue::KorvoStreamDialogue(TWinManager &session, const QString &path)
    : KorvoDialogue(session), mPath(path), mpTimer(new QTimer(this))
{
    mAction = ACTION_STREAMING;
    mpTimer->setSingleShot(true);
    connect(mpTimer, &QTimer::timeout, this, &KorvoStreamDialogue::Pump);
}

void KorvoStreamDialogue::CloseFiles()
{
    mpTimer->stop();
    KorvoDialogue::CloseFiles();
}

bool KorvoStreamDialogue::Start()
{
    if (!OpenPcFile(mPath, "\nCould Not Open File:\n" + mPath.toUtf8() + "\n"))
        return false;
    Show("\nSending data in file:\n" + mPath.toUtf8() + "\n\n");
    mSession.ResetResponseLine();
    mOutcome.files.append({mPath, QString(), 0, false});
    Pump();
    return !Ended();
}

// Sends while the output buffer has room; when it is full, looks again in
// 20 ms. Bytes the port did not take are read again next time, so nothing
// is lost or reordered.
void KorvoStreamDialogue::Pump()
{
    if (Ended() || !mpFile)
        return;
    if (!mSession.IsPortOpen()) {
        OnPortLost(QStringLiteral("the port was closed"));
        return;
    }
    char block[kStreamBlock];
    qint64 room;
    while ((room = mSession.mpPort->OutFree()) > 0) {
        qint64 count = mpFile->read(block, qMin(room, kStreamBlock));
        if (count < 0) {
            Show(QStringLiteral("\n??? Read error: stream stopped after %1 bytes ???\n\r")
                     .arg(mTotal)
                     .toUtf8());
            End(KORVO_OUTCOME_LOCAL,
                QStringLiteral("Read error on %1: stream stopped after %2 bytes")
                    .arg(mPath)
                    .arg(mTotal));
            return;
        }
        if (count == 0) {
            mOutcome.files.last().bytes = mTotal;
            mOutcome.files.last().complete = true;
            Show(QStringLiteral("\n+++ DONE (%1 bytes were sent)+++\n\r").arg(mTotal).toUtf8());
            End(KORVO_OUTCOME_DONE);
            return;
        }
        qint64 sent = qMax<qint64>(mSession.SendBytes(block, count), 0);
        if (sent < count)
            mpFile->seek(mpFile->pos() - (count - sent));
        mTotal += quint32(sent);
        mOutcome.files.last().bytes = mTotal;
        if (mTotal / kStreamProgressStep != mMark) {
            mMark = mTotal / kStreamProgressStep;
            Show(QStringLiteral("\nSent:%1 bytes").arg(mMark * kStreamProgressStep).toUtf8());
        }
        if (sent < count)
            break;
    }
    mpTimer->start(kStreamRetryMs);
}

// The stream ends, telling how far it came.
void KorvoStreamDialogue::OnPortLost(const QString &why)
{
    Show(QStringLiteral("\n??? Port closed: stream stopped after %1 bytes ???\n\r")
             .arg(mTotal)
             .toUtf8());
    End(KORVO_OUTCOME_NO_ANSWER,
        QStringLiteral("the connection was lost (%1): stream stopped after %2 bytes")
            .arg(why)
            .arg(mTotal));
}

bool TWinManager::StreamFile(const QString &path)
{
    return RunDialogue(new KorvoStreamDialogue(*this, path), path);
}
