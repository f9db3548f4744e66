// Pelvo's trace log "PELVO.LOG": a header on opening, then one line per
// trace, optionally mirrored into the trace window.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>

// The program's version as shown in titles and the trace header.
inline constexpr char PELVO_VERSION[] = "(v3.30)";

class PelvoTraceLog {
public:
    static constexpr int LINE_LIMIT = 1024; // bytes per line, terminator included

    // Opens <folder>/PELVO.LOG for appending and writes the header stamped
    // with the given time (also to the mirror, one line each); false when the
    // file cannot be opened.
    bool Open(const QString &folder, const QDateTime &now = QDateTime::currentDateTime());
    bool IsOpen() const { return m_file.isOpen(); }
    void Close() { m_file.close(); }

    // Appends one line (cut to LINE_LIMIT - 1 bytes) and hands it to the
    // mirror, when one is set.
    void Trace(const QString &line);

    void SetMirror(std::function<void(const QString &)> mirror) { m_mirror = std::move(mirror); }

private:
    void Write(const QByteArray &bytes);

    QFile m_file;
    std::function<void(const QString &)> m_mirror;
};
