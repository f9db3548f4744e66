// Korvo's logs, written by the session for the window and korvo-cli alike:
// the text log (what the panes show, converted; with TIMESTAMPS each line
// starts with the time), the binary log (the received bytes) and the event
// log (one JSON object a line: bytes either way, port, modem-line, dialogue,
// engine and typing events, each timed in microseconds). Every log is written
// through without a buffer of our own, so that a Korvo that is killed loses
// nothing it has shown.
#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

class QFile;
class QIODevice;

// The executable's file name without folder and extension.
QString KorvoApplicationName(const QString &programPath);

// The event log. The first line holds the wall time at which the clock
// started ("wall") and the program; every line holds "t", the microseconds
// since then, and "ev", what happened.
class KorvoEventLog {
public:
    KorvoEventLog();
    ~KorvoEventLog();
    KorvoEventLog(const KorvoEventLog &) = delete;
    KorvoEventLog &operator=(const KorvoEventLog &) = delete;

    // Starts a new file; false with the system's reason when it cannot.
    bool Open(const QString &path, const QString &program, QString *error);
    bool IsOpen() const { return mpFile != nullptr; }
    void Close();
    // One event with its fields ("t" and "ev" are added).
    void Write(const char *event, QJsonObject fields = QJsonObject());
    // Bytes sent ("tx") or received ("rx"): their count, their text (each
    // byte one character, so that the JSON escapes show control bytes) and
    // their hex.
    void Bytes(const char *event, const char *bytes, qint64 count);
    // Called once when a write fails; the log is closed then.
    std::function<void(const QString &why)> onFailure;

private:
    std::unique_ptr<QFile> mpFile;
    QElapsedTimer mClock;
};

class KorvoLogs {
public:
    enum Mode { NONE = 0, NEW_FILE = 1, APPEND = 2 };

    KorvoLogs();
    ~KorvoLogs();
    KorvoLogs(const KorvoLogs &) = delete;
    KorvoLogs &operator=(const KorvoLogs &) = delete;

    // Settings (LOG, BINLOG, TIMESTAMPS and EVENTS options, the Config tab).
    Mode mode = NONE;
    QString logName;
    bool binaryLog = false;
    bool timestamps = false; // each text log line starts with "[hh:mm:ss.zzz] "
    QString eventsName;      // the event log's file ("": none)

    // Works out the application name, the work folder (the current one) and
    // the text log's path.
    void WorkOutNames(const QString &programPath);
    const QString &ApplicationName() const { return mApplicationName; }
    const QString &LogPath() const { return mLogPath; }

    // Opens the logs the settings ask for that are not open yet (each is
    // opened once) and writes the text log's header block (full: the
    // version, date and time; minimal: the name only). A log that cannot be
    // opened is not written; the answer names each problem ("": none).
    QString Open(const QString &programPath, bool fullHeader);
    // The event log alone, once, so that it sees the port open.
    QString OpenEvents(const QString &programPath);
    // korvo-cli's logs: the files given ("" for none), new, without header.
    QString OpenFiles(const QString &textPath, const QString &binaryPath, const QString &eventsPath,
                      const QString &program);
    bool Opened() const { return mfOpened; }
    // Text for the text log (time stamps inserted when asked for).
    void Write(const QByteArray &bytes);
    // Received bytes for the binary log.
    void WriteBinary(const char *bytes, qint64 count);
    void Close();

    KorvoEventLog events;

private:
    QString mApplicationName;
    QString mLogPath;
    bool mfOpened = false;
    bool mfEventsTried = false;
    bool mfBinaryWarned = false;
    bool mfLineEnded = true; // the text log's last byte ended a line
    std::unique_ptr<QFile> mpText;
    std::unique_ptr<QFile> mpBinary;
};
