// The event log's transcript.
#include "cli/KorvoCliEvents.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Bytes on one line: printable ASCII as it is, the rest escaped.
QString Escaped(const QString &latin1)
{
    // Each character is taken as one byte: a backslash is doubled so that an escape in the output
    // stays distinct from a literal backslash, and other unprintable bytes become two hex digits,
    // e.g. byte 27 gives 27>>4 = 1 and 27&15 = 11, so "\x1b".
    static const char kHex[] = "0123456789abcdef";
    QString out;
    out.reserve(latin1.size() + 8);
    for (QChar c : latin1) {
        const ushort byte = c.unicode();
        if (byte == '\\')
            out += QLatin1String("\\\\");
        else if (byte >= 32 && byte < 127)
            out += c;
        else if (byte == '\r')
            out += QLatin1String("\\r");
        else if (byte == '\n')
            out += QLatin1String("\\n");
        else if (byte == '\t')
            out += QLatin1String("\\t");
        else
            out += QLatin1String("\\x") + QLatin1Char(kHex[(byte >> 4) & 15]) +
                   QLatin1Char(kHex[byte & 15]);
    }
    return out;
}

// A field's value as text: strings as they are, the rest as JSON.
QString ValueText(const QJsonValue &value)
{
    // Null and undefined values fall to the default and give "", so a common field holding null
    // shows no value at all.
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double:
        // A whole number converts exactly; otherwise toInteger fails and the fallback truncates,
        // so 2.7 prints as "2".
        return QString::number(value.toInteger(qint64(value.toDouble())));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

QString Seconds(qint64 microseconds)
{
    // Whole seconds are right-aligned to width 6 and the rest is zero-padded to six digits, e.g.
    // 1234567 gives "     1.234567".
    return QStringLiteral("%1.%2")
        .arg(microseconds / 1000000, 6)
        .arg(microseconds % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace

QString KorvoEventLine(const QJsonObject &event)
{
    const QString kind = event.value(QLatin1String("ev")).toString();
    // An event without "t" reads as 0 and shows as "     0.000000".
    const QString time = Seconds(event.value(QLatin1String("t")).toInteger());
    // Sent and received events carry only their text, escaped, after the arrow.
    if (kind == QLatin1String("tx") || kind == QLatin1String("rx")) {
        return time +
               (kind == QLatin1String("tx") ? QLatin1String(" -> ") : QLatin1String(" <- ")) +
               Escaped(event.value(QLatin1String("text")).toString());
    }
    QString line = time + QLatin1String(" ** ") + kind;
    // The fields in a fixed order: the common ones first, then the rest by
    // name (the log's own order).
    static const char *const kFirst[] = {"kind", "outcome", "detail", "why",  "pane",
                                         "text", "port",    "host",   "peer", "wall"};
    // Names are recorded even when their text is empty, so the second loop never repeats a common
    // field as key=value.
    QStringList shown;
    for (const char *name : kFirst) {
        const QJsonValue value = event.value(QLatin1String(name));
        if (value.isUndefined())
            continue;
        shown << QLatin1String(name);
        const QString text = ValueText(value);
        if (!text.isEmpty())
            line += QLatin1Char(' ') + (qstrcmp(name, "text") == 0 ? Escaped(text) : text);
    }
    // QJsonObject iterates its keys in sorted order, so the remaining fields follow
    // alphabetically.
    for (auto it = event.begin(); it != event.end(); ++it) {
        if (it.key() == QLatin1String("t") || it.key() == QLatin1String("ev") ||
            shown.contains(it.key()))
            continue;
        line += QLatin1Char(' ') + it.key() + QLatin1Char('=') + ValueText(it.value());
    }
    return line;
}

int KorvoPrintEvents(const QString &path, qint64 sinceUs, const QString &pattern, FILE *out,
                     FILE *err)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(err, "korvo-cli: events: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return 3;
    }
    const QRegularExpression match(pattern);
    qint64 number = 0;
    while (!file.atEnd()) {
        // The line keeps its line end, and the counter starts at 1 so that messages name lines as
        // an editor numbers them. A blank line fails to parse and is reported as not an event.
        const QByteArray raw = file.readLine();
        ++number;
        QJsonParseError problem;
        const QJsonDocument document = QJsonDocument::fromJson(raw, &problem);
        if (!document.isObject() || !document.object().contains(QLatin1String("ev"))) {
            std::fprintf(err, "korvo-cli: events: %s:%lld: not an event, skipped\n",
                         qPrintable(path), static_cast<long long>(number));
            continue;
        }
        const QJsonObject event = document.object();
        // The filter compares raw microseconds, so an event without "t" counts as 0 and is hidden
        // by any positive since.
        if (event.value(QLatin1String("t")).toInteger() < sinceUs)
            continue;
        const QString line = KorvoEventLine(event);
        // The pattern is matched against the rendered transcript line rather than the JSON, so
        // "<-" selects received bytes.
        if (!pattern.isEmpty() && !match.match(line).hasMatch())
            continue;
        const QByteArray bytes = line.toLocal8Bit() + '\n';
        // A short write ends the loop; the check after it reports the failure.
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) != size_t(bytes.size()))
            break;
    }
    // Output is checked first, so when both writing and reading fail the message names the write.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "korvo-cli: events: cannot write the transcript\n");
        return 3;
    }
    if (file.error() != QFileDevice::NoError) {
        std::fprintf(err, "korvo-cli: events: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return 3;
    }
    return 0;
}
