// Compiled programs on the PC: hashes and the replace rule.
#include "session/KorvoCompiled.h"
#include "session/KorvoText.h"

#include "Tks/TksPublic.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

bool KorvoHashWords(const QString &text, quint16 words[2])
{
    QStringList groups;
    QString group;
    // Appending a space ends the last run of hex digits, so that run is pushed like the others;
    // any other character only separates runs.
    for (QChar c : text + QLatin1Char(' ')) {
        if (KorvoIsHexDigit(c)) {
            group += c;
        } else if (!group.isEmpty()) {
            groups << group;
            group.clear();
        }
    }
    if (groups.size() != 2)
        return false;
    for (int i = 0; i < 2; ++i) {
        // A group of more than four digits cannot fit one 16-bit word, so "12345 0" is refused.
        if (groups[i].size() > 4)
            return false;
        words[i] = quint16(groups[i].toUInt(nullptr, 16));
    }
    return true;
}

// Each word is zero-padded to four upper-case hex digits: 0x7D2E and 0x000F give "7D2E 000F".
QString KorvoHashText(const quint16 words[2])
{
    return QStringLiteral("%1 %2")
        .arg(words[0], 4, 16, QLatin1Char('0'))
        .arg(words[1], 4, 16, QLatin1Char('0'))
        .toUpper();
}

EKorvoCOMPILED KorvoCompiledHash(const QString &path, quint16 words[2], QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return KORVO_COMPILED_UNREADABLE;
    }
    return KorvoCompiledHashOf(file, words, why);
}

EKorvoCOMPILED KorvoCompiledHashOf(QIODevice &device, quint16 words[2], QString *why)
{
    // The header: TKS_HDR_WORDS little-endian words, the first naming itself.
    const QByteArray bytes = device.peek(TKS_HDR_WORDS * 2);
    // peek leaves the device's position unchanged, so the caller can still read the file from its
    // start.
    if (bytes.size() < TKS_HDR_WORDS * 2) {
        *why = QStringLiteral("too short for a compiled program");
        return KORVO_COMPILED_INVALID;
    }
    auto word = [&bytes](int index) {
        // Little-endian: bytes 0x2E then 0x7D give 0x7D2E.
        return quint16(quint8(bytes[2 * index]) | (quint8(bytes[2 * index + 1]) << 8));
    };
    const UI16 first = word(0);
    if (TksPubOpcodeOf(first) != TKS_OP_HEADER || TksPubLengthOf(first) != TKS_HDR_WORDS) {
        *why = QStringLiteral("no compiled program header");
        return KORVO_COMPILED_INVALID;
    }
    words[0] = word(TKS_HDR_HASH0);
    words[1] = word(TKS_HDR_HASH1);
    return KORVO_COMPILED_OK;
}

bool KorvoMayReplaceCompiled(const QString &path)
{
    QFileInfo info(path);
    // A dangling symbolic link is not taken as "no file", so it is never replaced.
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(path);
    // A folder or an unreadable file is the user's and stays.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(4);
    // The count passed is the bytes actually read, fewer than four for a short file and 0 for an
    // empty one.
    return TksPubIsCompiledStart(reinterpret_cast<const UI8 *>(start.constData()),
                                 info.size() == 0 ? 0 : UI32(start.size()));
}
