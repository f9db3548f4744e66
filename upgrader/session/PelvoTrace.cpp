// Pelvo's trace log.
#include "session/PelvoTrace.h"

#include <QDir>

static const char kStarLine[] =
    "\n\r***************************************************************************";

// Cuts UTF-8 text to at most limit bytes without splitting a character.
static QByteArray CutUtf8(QByteArray bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return bytes;
    qsizetype end = limit;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) from the first byte that would be cut,
    // then truncates before the lead byte: with limit 3, "ab" followed by C3 A9 and 'c' gives
    // "ab".
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

bool PelvoTraceLog::Open(const QString &folder, const QDateTime &now)
{
    m_file.close();
    m_file.setFileName(QDir(folder).filePath(QStringLiteral("PELVO.LOG")));
    // Append keeps earlier runs in the file, each starting with its own header.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    QByteArray header = kStarLine;
    header += "\n\rSTART UPGRADE APPLICATION";
    header += "\n\rUpgrade App Version ";
    header += PELVO_VERSION;
    header += "\n\r" + now.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + ' ' +
              now.toString(QStringLiteral("HH:mm:ss")).toLatin1();
    header += kStarLine;
    header += "\n\r";
    Write(header);
    if (m_mirror) {
        // Splitting on '\n' and dropping a leading '\r' and empty pieces hands the mirror each
        // header line without line-ending characters.
        for (const QByteArray &line : header.split('\n')) {
            const QByteArray text = line.startsWith('\r') ? line.mid(1) : line;
            if (!text.isEmpty())
                m_mirror(QString::fromUtf8(text));
        }
    }
    return true;
}

void PelvoTraceLog::Trace(const QString &line)
{
    // LINE_LIMIT - 1 leaves one byte for the '\n' added below; the mirror gets the same cut text
    // even when no file is open.
    const QByteArray text = CutUtf8(line.toUtf8(), LINE_LIMIT - 1);
    if (m_file.isOpen())
        Write(text + '\n');
    if (m_mirror)
        m_mirror(QString::fromUtf8(text));
}

void PelvoTraceLog::Write(const QByteArray &bytes)
{
    m_file.write(bytes);
    // Flushed at once so the log holds every line written so far if the program ends abruptly.
    m_file.flush();
}
