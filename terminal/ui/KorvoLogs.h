// Korvo's logs: the text log (what the panes show, converted) and the binary
// log (the received bytes). The names come from the program's own name, the
// current folder and the LOG options; the files are opened once, when the
// session first opens, and written through without a buffer of our own, so
// that a Korvo that is killed loses nothing it has shown.
#pragma once

#include <QString>

#include <memory>

class QFile;
class QIODevice;

// The executable's file name without folder and extension.
QString KorvoApplicationName(const QString &programPath);

class KorvoLogs {
public:
    enum Mode { NONE = 0, NEW_FILE = 1, APPEND = 2 };

    KorvoLogs();
    ~KorvoLogs();
    KorvoLogs(const KorvoLogs &) = delete;
    KorvoLogs &operator=(const KorvoLogs &) = delete;

    // Settings (LOG options and the Config tab).
    Mode mode = NONE;
    QString logName;
    bool binaryLog = false;

    // Works out the application name, the work folder (the current one) and
    // the text log's path.
    void WorkOutNames(const QString &programPath);
    const QString &ApplicationName() const { return mApplicationName; }
    const QString &LogPath() const { return mLogPath; }

    // Opens the logs when a mode is set and they are not open yet, and writes
    // the header block (full: the version, date and time; minimal: the name
    // only). A file that cannot be opened is not written.
    void Open(const QString &programPath, bool fullHeader);
    bool Opened() const { return mfOpened; }
    QIODevice *Text() const;
    QIODevice *Binary() const;
    // Writes text to the text log, when it is open.
    void Write(const QByteArray &bytes);
    void Close();

private:
    QString mApplicationName;
    QString mLogPath;
    bool mfOpened = false;
    std::unique_ptr<QFile> mpText;
    std::unique_ptr<QFile> mpBinary;
};
