// Module dialogues: the answer parser shared by every dialogue, the response
// watchdog, the failure paths, and the file operations (write a PC file into
// the module with AT+FOW, AT+FWRH or AT+FWR chunks and AT+FCL; erase, list,
// run). Exactly one command is outstanding at a time: the next is sent only
// when the module answered the last one with success.
#include "session/TWinManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstring>

namespace {

// Answers of the module, classified in this order.
enum Answer {
    ANSWER_OK,
    ANSWER_OK_TEXT,
    ANSWER_INFO,
    ANSWER_ERROR,
    ANSWER_ERROR_TEXT,
    ANSWER_DEVASSERT,
    ANSWER_OUTPUT
};

Answer Classify(const QByteArray &line)
{
    if (line.startsWith("\n00\r"))
        return ANSWER_OK;
    if (line.startsWith("\nOK\r"))
        return ANSWER_OK_TEXT;
    if (line.startsWith("\n10\t"))
        return ANSWER_INFO;
    if (line.startsWith("\n01\t"))
        return ANSWER_ERROR;
    if (line.size() >= 8 && line.startsWith("\nERROR "))
        return ANSWER_ERROR_TEXT;
    if (line.contains("\nDEVASSERT"))
        return ANSWER_DEVASSERT;
    return ANSWER_OUTPUT;
}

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
// characters written (2 or 3).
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

// The name of a file with its extension, and cut before its first ".".
QString FileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString NameBeforeFirstDot(const QString &path)
{
    return FileName(path).section(QLatin1Char('.'), 0, 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Sending and showing commands
// ---------------------------------------------------------------------------

void TWinManager::ShowString(const QByteArray &text)
{
    ShowText(KORVO_PANE_TERMINAL, text.constData(), text.size());
}

qint64 TWinManager::SendTextWithTimeout(const QByteArray &text, int milliseconds)
{
    StartWatchdog(milliseconds);
    return SendText(text);
}

void TWinManager::AnnounceAndSend(const QByteArray &command, int milliseconds)
{
    ShowString("\n");
    SendAndShow(command, milliseconds);
}

void TWinManager::SendAndShow(const QByteArray &command, int milliseconds)
{
    SendTextWithTimeout(command, milliseconds);
    ShowString(command);
}

void TWinManager::StartWatchdog(int milliseconds)
{
    mpWatchdog->stop();
    if (milliseconds > 0)
        mpWatchdog->start(milliseconds);
}

void TWinManager::StopWatchdog()
{
    mpWatchdog->stop();
}

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------

// Cuts the received bytes into lines at CR and takes each as the answer of
// the outstanding command. It pumps the event loop before each line, so it
// can be entered again from inside; the inner call leaves the bytes to the
// outer one, which reads on until the port holds nothing more.
void TWinManager::ParseResponses(qint64)
{
    if (mfParsing || !mpPort)
        return;
    mfParsing = true;
    for (;;) {
        qint64 room = KORVO_RX_LINE_MAX - mRxLine.size();
        qint64 waiting = mpPort ? mpPort->InCount() : 0;
        qint64 take = qMin(room, waiting);
        if (take > 0) {
            qsizetype old = mRxLine.size();
            mRxLine.resize(old + take);
            qint64 got = mpPort->Read(mRxLine.data() + old, take);
            mRxLine.resize(old + qMax<qint64>(got, 0));
            NoteInputTaken();
        } else if (room == 0) {
            // A full line buffer without CR: drop it and what waits.
            FlushInput();
            ShowString("\r\n<<Client: FLUSH>>\r\n");
        }
        bool anyLine = false;
        qsizetype cr;
        while ((cr = mRxLine.indexOf('\r')) >= 0) {
            // The window gets its turn between lines that came together; the
            // first line needs none, the event loop ran just before it.
            if (anyLine)
                QCoreApplication::processEvents();
            anyLine = true;
            mResponseLine = mRxLine.left(cr + 1);
            mResponseLineLength = int(mResponseLine.size());
            mRxLine.remove(0, cr + 1);
            switch (Classify(mResponseLine)) {
            case ANSWER_OK:
                AdvanceTransfer();
                break;
            case ANSWER_OK_TEXT:
                ShowString(mResponseLine);
                QCoreApplication::processEvents();
                AdvanceTransfer();
                break;
            case ANSWER_INFO:
                ShowString(mResponseLine);
                if (mAction == ACTION_QUERY_TYPE || mAction == ACTION_QUERY_HASH) {
                    (mAction == ACTION_QUERY_TYPE ? mTypeReply : mHashReply) = mResponseLine;
                    ResetResponseLine();
                }
                break;
            case ANSWER_ERROR:
                ShowString(mResponseLine);
                FailTransfer();
                break;
            case ANSWER_ERROR_TEXT:
                ShowString(mResponseLine);
                QCoreApplication::processEvents();
                FailTransfer();
                break;
            case ANSWER_DEVASSERT:
                AbortOnDevAssert();
                break;
            case ANSWER_OUTPUT:
                ShowString(UpToNul(mResponseLine));
                break;
            }
        }
        // Go on while the port holds more and the buffer took something.
        if (!mpPort || mpPort->InCount() == 0 || (take <= 0 && !anyLine && room > 0))
            break;
    }
    mfParsing = false;
}

void TWinManager::AdvanceTransfer()
{
    switch (mAction) {
    case ACTION_FILE_DELETING:
    case ACTION_COMPILED_DELETING:
    case ACTION_FILE_WRITING:
    case ACTION_FILE_CLOSING:
        AdvanceFileTransfer();
        break;
    case ACTION_QUERY_TYPE:
    case ACTION_QUERY_HASH:
        AdvanceCrossCompile();
        break;
    case ACTION_SOURCE_DELETING:
    case ACTION_SOURCE_SENDING:
    case ACTION_SOURCE_ENDING:
    case ACTION_KEYS_SENDING:
    case ACTION_KEYS_CLOSING:
    case ACTION_BATCH:
        AdvanceLineDownload();
        break;
    case ACTION_UKEY_CLEARED:
    case ACTION_UKEY_APPENDED:
    case ACTION_UKEY_SAVED:
        AdvanceUserKeys();
        break;
    default:
        break;
    }
}

// A module's line as one line of text: line ends become spaces.
static QString Bare(const QByteArray &line)
{
    QString text = QString::fromUtf8(line);
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

bool TWinManager::StartDialogue()
{
    if (!CanStartDialogue())
        return false;
    mOutcome = KorvoOutcome();
    return true;
}

bool TWinManager::StartDialogue(const QString &path)
{
    return QFileInfo(path).isFile() && StartDialogue();
}

void TWinManager::Conclude(EKorvoOUTCOME kind, const QString &detail)
{
    if (mOutcome.kind == KORVO_OUTCOME_NONE || mOutcome.kind == KORVO_OUTCOME_DONE)
        mOutcome = {kind, detail};
}

void TWinManager::NotOpened(const QByteArray &shown, const QString &path)
{
    ShowString(shown);
    Conclude(KORVO_OUTCOME_LOCAL, QStringLiteral("Could not open ") + path);
}

void TWinManager::FailTransfer()
{
    if (mAction == ACTION_FILE_WRITING || mAction == ACTION_COMPILED_DELETING)
        mView.ShowMessage(QStringLiteral("File System May be full"),
                          QString::fromLatin1(kFileSystemFull));
    mAction = ACTION_IDLE;
    mpUserKeyTimer->stop();
    StopWatchdog();
    CloseAllFiles();
    ShowString("\n\r??? ERROR ???\n\r");
    Conclude(KORVO_OUTCOME_MODULE_ERROR,
             QStringLiteral("the module answered an error: ") + Bare(mResponseLine));
}

void TWinManager::AbortOnDevAssert()
{
    mAction = ACTION_IDLE;
    mpUserKeyTimer->stop();
    StopWatchdog();
    CloseAllFiles();
    ShowString("\n\r??? DEVASSERT ???\n\r");
    ShowString(UpToNul(mResponseLine));
    Conclude(KORVO_OUTCOME_MODULE_ERROR,
             QStringLiteral("the module reported an assertion: ") + Bare(UpToNul(mResponseLine)));
}

void TWinManager::OnWatchdogExpired()
{
    StopWatchdog();
    bool fileOpenInModule = mAction == ACTION_FILE_WRITING || mAction == ACTION_FILE_CLOSING;
    mAction = ACTION_IDLE;
    CloseTransferFile();
    ShowString("\n\r??? Module Not Responding ???\n\r");
    Conclude(KORVO_OUTCOME_NO_ANSWER, QStringLiteral("the module did not answer"));
    // A module that answers again would otherwise keep the file open for
    // writing and refuse the next download; its answer shows as output.
    if (fileOpenInModule)
        SendAndShow("AT+FCL\r");
}

// ---------------------------------------------------------------------------
// Files of a transfer
// ---------------------------------------------------------------------------

void TWinManager::CloseTransferFile()
{
    delete mpTransferFile;
    mpTransferFile = nullptr;
}

void TWinManager::CloseAllFiles()
{
    while (!mIncludeStack.isEmpty())
        delete mIncludeStack.takeLast();
    CloseTransferFile();
}

bool TWinManager::OpenTransferFile(const QString &path)
{
    CloseTransferFile();
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return false;
    }
    mpTransferFile = file;
    return true;
}

// ---------------------------------------------------------------------------
// Writing a file into the module
// ---------------------------------------------------------------------------

void TWinManager::AdvanceFileTransfer()
{
    switch (mAction) {
    case ACTION_FILE_DELETING:
    case ACTION_COMPILED_DELETING: {
        bool compiled = mAction == ACTION_COMPILED_DELETING;
        if (compiled)
            StopWatchdog();
        if (!OpenTransferFile(mFileToSend)) {
            mAction = ACTION_IDLE;
            NotOpened("\nCould not open " + mFileToSend.toUtf8() + "\n", mFileToSend);
            return;
        }
        AnnounceAndSend(Quoted("AT+FOW", mModuleFileName), compiled ? KORVO_CHUNK_TIMEOUT : 0);
        mAction = ACTION_FILE_WRITING;
        ResetResponseLine();
        return;
    }
    case ACTION_FILE_WRITING:
        WriteNextChunk();
        return;
    case ACTION_FILE_CLOSING:
        StopWatchdog();
        mAction = ACTION_IDLE;
        CloseTransferFile();
        if (mfMultiMode)
            ContinueMulti();
        if (mfRunAfterLoad) {
            AnnounceAndSend(Quoted("AT+RUN", mModuleFileName));
            ResetResponseLine();
        } else {
            ShowString("+++ DONE +++\n\r");
        }
        Conclude(KORVO_OUTCOME_DONE);
        return;
    default:
        return;
    }
}

// The chunk limit of the Config tab, read again for every chunk.
static int ChunkLimit(const QString &text)
{
    bool ok = false;
    int limit = text.trimmed().toInt(&ok);
    if (!ok)
        limit = 0;
    return qBound(KORVO_CHUNK_MIN, limit, KORVO_CHUNK_MAX);
}

void TWinManager::WriteNextChunk()
{
    StopWatchdog();
    if (!mpTransferFile) {
        mAction = ACTION_IDLE;
        return;
    }
    // Every byte takes at least one character, so the limit's worth of bytes
    // is always enough for one chunk; what the chunk does not use stays.
    bool hex = useFwrh;
    int limit = ChunkLimit(chunkLimitText);
    QByteArray data = mpTransferFile->peek(limit);
    if (data.isEmpty() && mpTransferFile->error() != QFileDevice::NoError) {
        // A file that cannot be read to its end is not reported as written.
        mAction = ACTION_IDLE;
        ShowString("\n\r??? Could not read " + mFileToSend.toUtf8() + ": " +
                   mpTransferFile->errorString().toUtf8() + " ???\n\r");
        Conclude(KORVO_OUTCOME_LOCAL,
                 QStringLiteral("Could not read %1: %2; the module keeps an incomplete \"%3\"")
                     .arg(mFileToSend, mpTransferFile->errorString(), mModuleFileName));
        CloseTransferFile();
        SendAndShow("AT+FCL\r"); // the module's file is not left open for writing
        return;
    }
    if (data.isEmpty()) {
        SendAndShow("AT+FCL\r", KORVO_CHUNK_TIMEOUT);
        mAction = ACTION_FILE_CLOSING;
        ResetResponseLine();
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
    mpTransferFile->skip(used);
    out[length++] = '"';
    out[length++] = '\r';
    command.truncate(length);
    SendAndShow(command, KORVO_CHUNK_TIMEOUT);
    ResetResponseLine();
}

void TWinManager::StartReplace(const QString &path)
{
    // The module's copy is deleted only when the PC file can be read.
    if (!QFile(path).open(QIODevice::ReadOnly)) {
        NotOpened("\nCould not open " + path.toUtf8() + "\n", path);
        mfMultiMode = false;
        mAction = ACTION_IDLE;
        return;
    }
    mModuleFileName = NameBeforeFirstDot(path);
    AnnounceAndSend(Quoted("AT+DEL", mModuleFileName));
    mFileToSend = path;
    mAction = ACTION_FILE_DELETING;
    ResetResponseLine();
}

void TWinManager::ContinueMulti()
{
    if (mMultiNext < mMultiTotal) {
        StartReplace(mMultiFiles.value(mMultiNext++));
    } else {
        ShowDownloadSummary(QStringLiteral("files"));
        mfMultiMode = false;
    }
}

void TWinManager::ShowDownloadSummary(const QString &word)
{
    ShowString("\n\n--------------------------->");
    for (const QString &file : mMultiFiles)
        ShowString("\n" + QFileInfo(file).completeBaseName().toUtf8());
    ShowString("\n--------------------------->");
    ShowString(QStringLiteral("\nTotal %1 %2 downloaded\n").arg(mMultiTotal).arg(word).toUtf8());
}

// ---------------------------------------------------------------------------
// Menu operations
// ---------------------------------------------------------------------------

bool TWinManager::WriteDataFile(const QString &path)
{
    if (!StartDialogue(path))
        return false;
    // The file is opened before anything is sent, so that an unreadable file
    // never leaves the module with a file open for writing.
    if (!OpenTransferFile(path)) {
        NotOpened("\nCould not open " + path.toUtf8() + "\n", path);
        return false;
    }
    mModuleFileName = FileName(path);
    mFileToSend = path;
    AnnounceAndSend(Quoted("AT+FOW", mModuleFileName));
    mfMultiMode = mfLoadAfterCompile = mfRunAfterLoad = false;
    mAction = ACTION_FILE_WRITING;
    ResetResponseLine();
    return true;
}

bool TWinManager::ReplaceDataFile(const QString &path)
{
    if (!StartDialogue(path))
        return false;
    mfMultiMode = mfLoadAfterCompile = mfRunAfterLoad = false;
    StartReplace(path);
    return true;
}

void TWinManager::BeginMulti(const QStringList &paths)
{
    mMultiFiles = paths;
    mMultiTotal = int(paths.size());
    mMultiNext = 1;
    mfMultiMode = true;
    mfLoadAfterCompile = mfRunAfterLoad = false;
}

QByteArray TWinManager::Quoted(const char *command, const QString &name, const char *tail)
{
    return QByteArray(command) + " \"" + name.toUtf8() + "\"" + tail + "\r";
}

bool TWinManager::ReplaceDataFiles(const QStringList &paths)
{
    if (paths.isEmpty() || !StartDialogue())
        return false;
    BeginMulti(paths);
    StartReplace(paths.first());
    return true;
}

bool TWinManager::LoadPrecompiled(const QString &path)
{
    if (!StartDialogue(path))
        return false;
    mfMultiMode = mfLoadAfterCompile = mfRunAfterLoad = false;
    mModuleFileName = NameBeforeFirstDot(path);
    AnnounceAndSend(Quoted("AT+DEL", mModuleFileName, " +"));
    mFileToSend = path;
    mAction = ACTION_COMPILED_DELETING;
    ResetResponseLine();
    return true;
}

bool TWinManager::DownloadCompiled(const QString &compiledFile, const QString &moduleName)
{
    // Inside a cross-compile the dialogue goes on; else one starts.
    if (mAction != ACTION_QUERY_HASH && !StartDialogue())
        return false;
    mModuleFileName = moduleName.section(QLatin1Char('.'), 0, 0);
    AnnounceAndSend(Quoted("AT+DEL", mModuleFileName, " +"), KORVO_DELETE_TIMEOUT);
    mFileToSend = compiledFile;
    mAction = ACTION_COMPILED_DELETING;
    ResetResponseLine();
    return true;
}

bool TWinManager::EraseApplication(const QString &path)
{
    if (!StartDialogue())
        return false;
    AnnounceAndSend(Quoted("AT+DEL", QFileInfo(path).completeBaseName(), " +"));
    ResetResponseLine();
    return true;
}

bool TWinManager::EraseDataFile(const QString &path)
{
    if (!StartDialogue())
        return false;
    AnnounceAndSend(Quoted("AT+DEL", FileName(path)));
    ResetResponseLine();
    return true;
}

bool TWinManager::ListDirectory()
{
    if (!StartDialogue())
        return false;
    AnnounceAndSend("AT+DIR\r");
    ResetResponseLine();
    return true;
}

bool TWinManager::RunApplication(const QString &path)
{
    if (!StartDialogue())
        return false;
    AnnounceAndSend(Quoted("AT+RUN", QFileInfo(path).completeBaseName()));
    ResetResponseLine();
    return true;
}
