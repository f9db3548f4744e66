// Log names, opening, headers, time stamps and the event log's lines.
#include "session/KorvoLogs.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QTime>

namespace {

// The version shown in the full text log header.
const char kVersion[] = "v7.20";

// Opens a log for writing through: every write goes to the system at once.
std::unique_ptr<QFile> OpenLogFile(const QString &path, bool append, QString *error = nullptr)
{
    auto file = std::make_unique<QFile>(path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    // Append keeps what the file held and adds at its end, while Truncate empties it first, so LOG
    // starts the file afresh and LOG+ continues it.
    mode |= append ? QIODevice::Append : QIODevice::Truncate;
    if (!file->open(mode)) {
        if (error)
            *error = file->errorString();
        return nullptr;
    }
    return file;
}

QString CannotOpen(const QString &path, const QString &why)
{
    return QStringLiteral("cannot write %1: %2").arg(path, why);
}

} // namespace

QString KorvoApplicationName(const QString &programPath)
{
    // completeBaseName drops the folder and only the last extension: "/opt/x/Korvo.exe" gives
    // "Korvo", and "a.b.exe" gives "a.b".
    return QFileInfo(programPath).completeBaseName();
}

// ---------------------------------------------------------------------------
// The event log
// ---------------------------------------------------------------------------

KorvoEventLog::KorvoEventLog() = default;

KorvoEventLog::~KorvoEventLog() = default;

bool KorvoEventLog::Open(const QString &path, const QString &program, QString *error)
{
    // An open log is closed first, so a second Open starts a new file and a new clock.
    Close();
    mpFile = OpenLogFile(path, false, error);
    if (!mpFile)
        return false;
    // The clock starts before the first line, so every "t" counts from the wall time that the
    // start line records.
    mClock.start();
    Write("start",
          {{QStringLiteral("wall"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
           {QStringLiteral("program"), program}});
    // The answer is not simply true: if the start line could not be written, Write has already
    // closed the file and called onFailure.
    return IsOpen();
}

void KorvoEventLog::Close()
{
    mpFile.reset();
}

void KorvoEventLog::Write(const char *event, QJsonObject fields)
{
    if (!mpFile)
        return;
    // These are inserted after the caller's fields, so they replace any "t" or "ev" the caller
    // passed; 2500000 ns elapsed is written as 2500.
    fields.insert(QStringLiteral("t"), mClock.nsecsElapsed() / 1000);
    fields.insert(QStringLiteral("ev"), QLatin1String(event));
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    if (mpFile->write(line) == line.size())
        return;
    // The reason and the name are read before Close destroys the file that holds them. After
    // Close, each later Write returns at once, so onFailure runs once for this file.
    const QString why = mpFile->errorString();
    const QString path = mpFile->fileName();
    Close();
    if (onFailure)
        onFailure(QStringLiteral("the event log %1 could not be written: %2").arg(path, why));
}

void KorvoEventLog::Bytes(const char *event, const char *bytes, qint64 count)
{
    if (!mpFile || count <= 0)
        return;
    // fromRawData wraps the caller's bytes without copying them. fromLatin1 then gives each byte
    // its own character, so control bytes show as JSON escapes.
    const QByteArray data = QByteArray::fromRawData(bytes, count);
    Write(event, {{QStringLiteral("n"), count},
                  {QStringLiteral("text"), QString::fromLatin1(data)},
                  {QStringLiteral("hex"), QString::fromLatin1(data.toHex())}});
}

// ---------------------------------------------------------------------------
// The text and binary logs
// ---------------------------------------------------------------------------

KorvoLogs::KorvoLogs() = default;

KorvoLogs::~KorvoLogs()
{
    Close();
}

void KorvoLogs::WorkOutNames(const QString &programPath)
{
    mApplicationName = KorvoApplicationName(programPath);
    const QString workFolder = QDir::currentPath() + QLatin1Char('/');
    // With current folder /w and application Korvo: no name gives /w/Korvo.log, "sub/x.log" or an
    // absolute path is used as given, and "x.log" gives /w/x.log.
    if (logName.isEmpty()) {
        mLogPath = workFolder + mApplicationName + QStringLiteral(".log");
    } else if (logName.contains(QLatin1Char('/')) || logName.contains(QLatin1Char('\\')) ||
               QDir::isAbsolutePath(logName)) {
        mLogPath = logName;
    } else {
        mLogPath = workFolder + logName;
    }
}

QString KorvoLogs::OpenEvents(const QString &programPath)
{
    // The event log is tried once whether or not it opens, so a failure is reported once and never
    // retried.
    if (eventsName.isEmpty() || mfEventsTried)
        return QString();
    mfEventsTried = true;
    QString why;
    if (!events.Open(eventsName, KorvoApplicationName(programPath), &why))
        return CannotOpen(eventsName, why);
    return QString();
}

QString KorvoLogs::Open(const QString &programPath, bool fullHeader)
{
    QStringList problems;
    if (const QString problem = OpenEvents(programPath); !problem.isEmpty())
        problems << problem;
    QString why;
    // With no text log asked for, mfOpened stays false, so a later Open after LOG is set can still
    // open the logs.
    if (mode != NEW_FILE && mode != APPEND) {
        if (binaryLog && !mfBinaryWarned) {
            mfBinaryWarned = true;
            problems << QStringLiteral("BINLOG needs LOG: no binary log is written");
        }
        return problems.join(QStringLiteral("; "));
    }
    // mfOpened is set before opening is tried, so a log that failed to open is not tried again.
    if (mfOpened)
        return problems.join(QStringLiteral("; "));
    mfOpened = true;
    WorkOutNames(programPath);
    const bool append = mode == APPEND;
    mpText = OpenLogFile(mLogPath, append, &why);
    if (!mpText)
        problems << CannotOpen(mLogPath, why);
    if (binaryLog) {
        // The binary log's path is the text log's with .bin added: /w/Korvo.log becomes
        // /w/Korvo.log.bin.
        const QString binaryPath = mLogPath + QStringLiteral(".bin");
        mpBinary = OpenLogFile(binaryPath, append, &why);
        if (!mpBinary)
            problems << CannotOpen(binaryPath, why);
    }
    if (mpText) {
        const QByteArray stars(75, '*');
        // The header goes through Write, so with time stamps the leading "\n\r" gets no stamp and
        // the star line after it gets one.
        QByteArray header = "\n\r" + stars;
        if (fullHeader) {
            QLocale locale = QLocale::system();
            header += QStringLiteral("\n\rApplication %1 (%2)")
                          .arg(mApplicationName, kVersion)
                          .toLocal8Bit();
            header += QStringLiteral("\n\r%1 %2")
                          .arg(locale.toString(QDate::currentDate(), QLocale::ShortFormat),
                               locale.toString(QTime::currentTime(), QLocale::LongFormat))
                          .toLocal8Bit();
        } else {
            header += QStringLiteral("\n\rApplication %1").arg(mApplicationName).toLocal8Bit();
        }
        header += "\n\r" + stars + "\n\r";
        Write(header);
    }
    return problems.join(QStringLiteral("; "));
}

QString KorvoLogs::OpenFiles(const QString &textPath, const QString &binaryPath,
                             const QString &eventsPath, const QString &program)
{
    // This is marked opened first, so a later Open does not reopen over these files. The first
    // file that fails ends the call, and the files after it stay unopened.
    mfOpened = true;
    QString why;
    if (!textPath.isEmpty() && !(mpText = OpenLogFile(textPath, false, &why)))
        return CannotOpen(textPath, why);
    if (!binaryPath.isEmpty() && !(mpBinary = OpenLogFile(binaryPath, false, &why)))
        return CannotOpen(binaryPath, why);
    if (!eventsPath.isEmpty() && !events.Open(eventsPath, program, &why))
        return CannotOpen(eventsPath, why);
    return QString();
}

// With time stamps, a line's stamp goes before its first byte, so that it
// tells when the line began; a line ends with CR, LF or both.
void KorvoLogs::Write(const QByteArray &bytes)
{
    if (!mpText)
        return;
    if (!timestamps) {
        mpText->write(bytes);
        return;
    }
    QByteArray out;
    out.reserve(bytes.size() + 64);
    // The stamp is made once per call and only when a line starts, so each line begun in one call
    // carries the same time.
    QByteArray stamp;
    for (char byte : bytes) {
        const bool lineEnd = byte == '\r' || byte == '\n';
        // Starting from a fresh line, "ab\r\ncd" gets a stamp before a and another before c,
        // because \n after \r is still a line end.
        if (mfLineEnded && !lineEnd) {
            if (stamp.isEmpty())
                stamp = QTime::currentTime().toString(QStringLiteral("[hh:mm:ss.zzz] ")).toLatin1();
            out += stamp;
        }
        out += byte;
        // This flag is kept across calls, so a line split over two writes gets only one stamp.
        mfLineEnded = lineEnd;
    }
    mpText->write(out);
}

void KorvoLogs::WriteBinary(const char *bytes, qint64 count)
{
    if (mpBinary)
        mpBinary->write(bytes, count);
}

void KorvoLogs::Close()
{
    mpText.reset();
    mpBinary.reset();
    events.Close();
}
