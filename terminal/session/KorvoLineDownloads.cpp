// Line downloads: a BASIC source that the module compiles itself (AT+CMP), a
// batch of commands, and a key file (AT+SKEYO, AT+SKEYD, AT+SKEYC). All three
// read their file through one line reader that passes every line through the
// download preprocessor (definitions, macros, includes) and skips blank
// lines; one line is sent per success answer. Streaming sends a file raw,
// waiting only for room in the port's output buffer.
#include "session/TWinManager.h"

#include "Ppr/PprPublic.h"
#include "Qvg/QvgResultCodes.h"
#include "Rbf/RbfPublic.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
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
// The line reader
// ---------------------------------------------------------------------------

void TWinManager::ReadNextLine(LinePurpose purpose)
{
    // The include directive's file name as written, without its quotes.
    PprIncludeFunc include = [](void *host, const SRbfRING *token) -> QVRESULTCODE {
        QByteArray name;
        for (UI16 i = 0; i < RbfPubGetDataLen(token); ++i)
            name.append(char(RbfPubGetByte(token, i)));
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
            name = name.mid(1, name.size() - 2);
        return static_cast<TWinManager *>(host)->OpenIncludeFile(name)
                   ? QVRC_PPR_ABSORBED_COMMAND
                   : QVRC_PPR_INCLUDE_FILE_MISSING;
    };
    if (mpDownloadPreprocessor)
        PprPubSetIncludeHandler(mpDownloadPreprocessor, include, this);

    // Stops reading: every file is closed and the module is told to end the
    // compile, whatever the purpose; its answer ends the dialogue, which has
    // failed for the reason given (detail).
    auto stop = [this](const QByteArray &line, const QString &caption, const QString &text,
                       const QString &detail) {
        CloseAllFiles();
        ShowString(line);
        ShowString("\n");
        mView.ShowMessage(caption, text);
        Conclude(KORVO_OUTCOME_LOCAL, detail);
        SendAndShow("AT+CMP END\r");
        mAction = ACTION_SOURCE_ENDING;
        ResetResponseLine();
    };

    char buffer[kLineBufferSize];
    for (;;) {
        if (!mpTransferFile) {
            mAction = ACTION_IDLE;
            return;
        }
        qint64 count = mpTransferFile->readLine(buffer, kLineBufferSize);
        if (count <= 0) {
            if (PopIncludeFile() && mpTransferFile)
                continue;
            break;
        }
        QByteArray line(buffer, count);
        if (!line.endsWith('\n') && !mpTransferFile->atEnd()) {
            // The buffer is full: only a line end may follow. A longer line
            // is never cut into pieces, which the module would take as
            // separate lines.
            QByteArray next = mpTransferFile->peek(2);
            if (next.startsWith('\n') || next == "\r\n") {
                mpTransferFile->skip(next.indexOf('\n') + 1);
            } else {
                const QString why = QStringLiteral("A line of %1 is longer than %2 characters")
                                        .arg(mpTransferFile->fileName())
                                        .arg(kLineBufferSize - 1);
                stop(line, QStringLiteral("Line Too Long"), why, why);
                return;
            }
        }
        if (IsBlank(line))
            continue;

        QByteArray toSend = line;
        // A line with a NUL byte is sent as it is, so that nothing after the
        // NUL is dropped unseen: the module judges it.
        if (mpDownloadPreprocessor && !line.contains('\0')) {
            const char *out = nullptr;
            QVRESULTCODE result = PprPubProcessLine(mpDownloadPreprocessor, line.constData(), &out);
            if (result == QVRC_PPR_ABSORBED_COMMAND) {
                ShowString("<<PRE>> " + TrimEnd(line) + "\r\n");
                continue;
            }
            if (result == QVRC_PPR_INCLUDE_FILE_MISSING) {
                stop(line, QStringLiteral("Missing File"), QStringLiteral("Missing Include File"),
                     QStringLiteral("Missing Include File: ") + QString::fromUtf8(TrimEnd(line)));
                return;
            }
            if (!QvgIsFailure(result) && out)
                toSend = QByteArray(out);
        }
        if (IsBlank(toSend))
            continue;

        toSend = TrimEnd(toSend) + "\r";
        if (purpose == LINE_KEYS) {
            SendText("AT+SKEYD ");
            ResetResponseLine();
            SendText(toSend);
            ResetResponseLine();
            ShowString("AT+SKEYD " + toSend + "\n");
        } else {
            SendText(toSend);
            ResetResponseLine();
            ShowString(toSend + "\n");
        }
        return;
    }

    // End of the download.
    switch (purpose) {
    case LINE_SOURCE:
        SendAndShow("AT+CMP END\r");
        mAction = ACTION_SOURCE_ENDING;
        ResetResponseLine();
        break;
    case LINE_BATCH:
        ShowString("+++ DONE +++\n\r");
        Conclude(KORVO_OUTCOME_DONE);
        CloseTransferFile();
        mAction = ACTION_IDLE;
        break;
    case LINE_KEYS:
        SendAndShow("AT+SKEYC 1\r");
        mAction = ACTION_KEYS_CLOSING;
        ResetResponseLine();
        break;
    }
}

// The preprocessor's include request: the include becomes the current file
// and the file that contained the directive waits on the stack.
bool TWinManager::OpenIncludeFile(const QByteArray &name)
{
    if (!mpTransferFile || mIncludeStack.size() >= KORVO_INCLUDE_MAX || name.isEmpty())
        return false;
    QString path = mIncludeFolder + QFile::decodeName(name);
    if (!QFileInfo(path).isFile())
        return false;
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Text)) {
        delete file;
        return false;
    }
    mIncludeStack.append(mpTransferFile);
    mpTransferFile = file;
    return true;
}

// Closes the current include and goes back to the file that contained it.
bool TWinManager::PopIncludeFile()
{
    if (mIncludeStack.isEmpty())
        return false;
    CloseTransferFile();
    mpTransferFile = mIncludeStack.takeLast();
    return true;
}

// ---------------------------------------------------------------------------
// Steps on a success answer
// ---------------------------------------------------------------------------

void TWinManager::AdvanceLineDownload()
{
    switch (mAction) {
    case ACTION_SOURCE_DELETING:
        // The file was opened before AT+DEL went out.
        if (!mpTransferFile) {
            mAction = ACTION_IDLE;
            NotOpened("\nCould not open script file\n", mCurrentPath);
            return;
        }
        SendAndShow(Quoted("AT+CMP", ModuleName(mCurrentPath)));
        mAction = ACTION_SOURCE_SENDING;
        ResetResponseLine();
        return;
    case ACTION_SOURCE_SENDING:
        if (!mpTransferFile)
            mAction = ACTION_IDLE;
        else
            ReadNextLine(LINE_SOURCE);
        return;
    case ACTION_SOURCE_ENDING:
        mAction = ACTION_IDLE;
        CloseAllFiles();
        ShowString("+++ DONE +++\n\r");
        Conclude(KORVO_OUTCOME_DONE);
        if (mfMultiMode) {
            if (mMultiNext < mMultiTotal) {
                StartSourceDownload(mMultiFiles.value(mMultiNext++));
                if (mAction != ACTION_SOURCE_DELETING)
                    mfMultiMode = false; // the rest is not sent
            } else {
                ShowDownloadSummary(QStringLiteral("scripts"));
                mfMultiMode = false;
            }
        }
        return;
    case ACTION_BATCH:
        // The parser has shown "\nOK\r" already; every other answer is shown
        // here.
        if (!mResponseLine.startsWith("\nOK\r"))
            ShowString(mResponseLine);
        QCoreApplication::processEvents();
        if (mAction != ACTION_BATCH)
            return;
        if (!mpTransferFile)
            mAction = ACTION_IDLE;
        else
            ReadNextLine(LINE_BATCH);
        return;
    case ACTION_KEYS_SENDING:
        if (!mpTransferFile)
            mAction = ACTION_IDLE;
        else
            ReadNextLine(LINE_KEYS);
        return;
    case ACTION_KEYS_CLOSING:
        mAction = ACTION_IDLE;
        CloseAllFiles();
        ShowString("+++ DONE +++\n\r");
        Conclude(KORVO_OUTCOME_DONE);
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------

// Opens the source before AT+DEL goes out, so that a file that cannot be read
// never costs the module its program. Leaves the session idle when it fails.
void TWinManager::StartSourceDownload(const QString &path)
{
    mCurrentPath = path;
    mIncludeFolder = FolderOf(path);
    CloseAllFiles();
    if (!OpenTransferFile(path)) {
        mAction = ACTION_IDLE;
        NotOpened("\nCould not open script file\n", path);
        return;
    }
    AnnounceAndSend(Quoted("AT+DEL", ModuleName(path), " +"));
    mAction = ACTION_SOURCE_DELETING;
    ResetResponseLine();
    if (mpDownloadPreprocessor)
        PprPubForgetAll(mpDownloadPreprocessor);
}

bool TWinManager::DownloadSource(const QString &path)
{
    if (!StartDialogue(path))
        return false;
    mfMultiMode = mfLoadAfterCompile = mfRunAfterLoad = false;
    StartSourceDownload(path);
    return mAction == ACTION_SOURCE_DELETING;
}

bool TWinManager::DownloadSources(const QStringList &paths)
{
    if (paths.isEmpty() || !StartDialogue())
        return false;
    for (const QString &path : paths)
        if (!QFileInfo(path).isFile())
            return false;
    BeginMulti(paths);
    StartSourceDownload(paths.first());
    if (mAction != ACTION_SOURCE_DELETING) {
        mfMultiMode = false;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Batches and key files
// ---------------------------------------------------------------------------

bool TWinManager::RunBatch(const QString &path)
{
    if (!StartDialogue(path))
        return false;
    mCurrentPath = path;
    mIncludeFolder = FolderOf(path);
    mfMultiMode = false;
    if (mpDownloadPreprocessor)
        PprPubForgetAll(mpDownloadPreprocessor);
    CloseAllFiles();
    if (!OpenTransferFile(path)) {
        mAction = ACTION_IDLE;
        NotOpened("\nCould not open batch file\n", path);
        return false;
    }
    mAction = ACTION_BATCH;
    ReadNextLine(LINE_BATCH);
    return true;
}

bool TWinManager::DownloadKeyFile(const QString &path)
{
    if (!StartDialogue(path))
        return false;
    mCurrentPath = path;
    mIncludeFolder = FolderOf(path);
    mfMultiMode = false;
    CloseAllFiles();
    if (!OpenTransferFile(path)) {
        mAction = ACTION_IDLE;
        NotOpened("\nCould not open config file\n", path);
        return false;
    }
    AnnounceAndSend("AT+SKEYO 0\r");
    mAction = ACTION_KEYS_SENDING;
    ResetResponseLine();
    return true;
}

// ---------------------------------------------------------------------------
// Streaming
// ---------------------------------------------------------------------------

bool TWinManager::StreamFile(const QString &path)
{
    if (!StartDialogue(path))
        return false;
    mStreamPath = path;
    CloseAllFiles();
    if (!OpenTransferFile(path)) {
        NotOpened("\nCould Not Open File:\n" + path.toUtf8() + "\n", path);
        return false;
    }
    ShowString("\nSending data in file:\n" + path.toUtf8() + "\n\n");
    mAction = ACTION_STREAMING;
    ResetResponseLine();
    mStreamTotal = 0;
    mStreamMark = 0;
    PumpStream();
    return true;
}

// Sends while the output buffer has room; when it is full, looks again in
// 20 ms. Bytes the port did not take are read again next time, so nothing
// is lost or reordered.
void TWinManager::PumpStream()
{
    mpSendFileTimer->stop();
    if (mAction != ACTION_STREAMING || !mpTransferFile)
        return;
    if (!IsPortOpen()) {
        // A closed or vanished port would hold the session in streaming for
        // good: the stream ends, telling how far it came.
        mAction = ACTION_IDLE;
        CloseTransferFile();
        ShowString(QStringLiteral("\n??? Port closed: stream stopped after %1 bytes ???\n\r")
                       .arg(mStreamTotal)
                       .toUtf8());
        Conclude(KORVO_OUTCOME_NO_ANSWER,
                 QStringLiteral("the connection was lost: stream stopped after %1 bytes")
                     .arg(mStreamTotal));
        return;
    }
    char block[kStreamBlock];
    qint64 room;
    while ((room = mpPort->OutFree()) > 0) {
        qint64 count = mpTransferFile->read(block, qMin(room, kStreamBlock));
        if (count < 0) {
            mAction = ACTION_IDLE;
            CloseTransferFile();
            ShowString(QStringLiteral("\n??? Read error: stream stopped after %1 bytes ???\n\r")
                           .arg(mStreamTotal)
                           .toUtf8());
            Conclude(KORVO_OUTCOME_LOCAL,
                     QStringLiteral("Read error on %1: stream stopped after %2 bytes")
                         .arg(mStreamPath)
                         .arg(mStreamTotal));
            return;
        }
        if (count == 0) {
            mAction = ACTION_IDLE;
            CloseTransferFile();
            ShowString(QStringLiteral("\n+++ DONE (%1 bytes were sent)+++\n\r")
                           .arg(mStreamTotal)
                           .toUtf8());
            Conclude(KORVO_OUTCOME_DONE);
            return;
        }
        qint64 sent = qMax<qint64>(SendBytes(block, count), 0);
        if (sent < count)
            mpTransferFile->seek(mpTransferFile->pos() - (count - sent));
        mStreamTotal += quint32(sent);
        if (mStreamTotal / kStreamProgressStep != mStreamMark) {
            mStreamMark = mStreamTotal / kStreamProgressStep;
            ShowString(
                QStringLiteral("\nSent:%1 bytes").arg(mStreamMark * kStreamProgressStep).toUtf8());
        }
        if (sent < count)
            break;
    }
    mpSendFileTimer->start(kStreamRetryMs);
}
