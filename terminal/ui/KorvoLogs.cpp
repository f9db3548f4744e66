// Log names, opening, header and writing.
#include "ui/KorvoLogs.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTime>

namespace {

const char kVersion[] = "v7.20";

// Opens a log for writing through: every write goes to the system at once.
std::unique_ptr<QFile> OpenLogFile(const QString &path, bool append)
{
    // Each write goes past QFile's own buffer straight to the system. Append keeps an earlier log
    // and Truncate starts it empty. A file that cannot be opened gives nullptr, and its log then
    // stays unwritten.
    auto file = std::make_unique<QFile>(path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    mode |= append ? QIODevice::Append : QIODevice::Truncate;
    if (!file->open(mode))
        return nullptr;
    return file;
}

} // namespace

QString KorvoApplicationName(const QString &programPath)
{
    return QFileInfo(programPath).completeBaseName();
}

KorvoLogs::KorvoLogs() = default;

KorvoLogs::~KorvoLogs()
{
    Close();
}

void KorvoLogs::WorkOutNames(const QString &programPath)
{
    mApplicationName = KorvoApplicationName(programPath);
    // The work folder is whatever the current directory is at the time of the call.
    const QString workFolder = QDir::currentPath() + QLatin1Char('/');
    // An empty LOG name gives the program's name plus ".log" in the work folder. A name holding
    // either slash, or an absolute one, is used exactly as given. Any other name is put in the
    // work folder, so "run.log" becomes the current path + "/run.log".
    if (logName.isEmpty()) {
        mLogPath = workFolder + mApplicationName + QStringLiteral(".log");
    } else if (logName.contains(QLatin1Char('/')) || logName.contains(QLatin1Char('\\')) ||
               QDir::isAbsolutePath(logName)) {
        mLogPath = logName;
    } else {
        mLogPath = workFolder + logName;
    }
}

void KorvoLogs::Open(const QString &programPath, bool fullHeader)
{
    // Mode NONE never opens anything. mfOpened is set before the files are tried, so a failed open
    // is not retried, and a later Open does nothing even after Close.
    if (mfOpened || (mode != NEW_FILE && mode != APPEND))
        return;
    mfOpened = true;
    WorkOutNames(programPath);
    const bool append = mode == APPEND;
    mpText = OpenLogFile(mLogPath, append);
    // The binary log is named after the text log plus ".bin". It is opened even when the text log
    // failed, but it never gets the header.
    if (binaryLog)
        mpBinary = OpenLogFile(mLogPath + QStringLiteral(".bin"), append);
    if (!mpText)
        return;
    // The header lines are separated by "\n\r", and the block is framed by two rows of 75 stars.
    const QByteArray stars(75, '*');
    QByteArray header = "\n\r" + stars;
    if (fullHeader) {
        QLocale locale = QLocale::system();
        header +=
            QStringLiteral("\n\rApplication %1 (%2)").arg(mApplicationName, kVersion).toLocal8Bit();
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

QIODevice *KorvoLogs::Text() const
{
    return mpText.get();
}

QIODevice *KorvoLogs::Binary() const
{
    return mpBinary.get();
}

void KorvoLogs::Write(const QByteArray &bytes)
{
    if (mpText)
        mpText->write(bytes);
}

void KorvoLogs::Close()
{
    // Releasing the files closes them, but mfOpened stays set.
    mpText.reset();
    mpBinary.reset();
}
