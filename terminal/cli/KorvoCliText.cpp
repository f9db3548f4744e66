// korvo-cli's readings of texts.
#include "cli/KorvoCliText.h"

#include "session/KorvoAnswer.h"
#include "session/KorvoText.h"

#include "Qvg/QvgResultCodes.h"
#include "Tkn/TknPublic.h"

#include <QStringList>

// The session's own classifier judges the line; a breakpoint line is the
// engine's only other final line.
EKorvoCliLINE KorvoCliLineKind(const QString &line)
{
    // A line is final only once its CR has arrived; text still waiting for it reads as none.
    if (!line.endsWith(QLatin1Char('\r')))
        return CLI_LINE_NONE;
    // Latin-1 turns each character back into the one byte the pane holds.
    const QByteArray bytes = line.toLatin1();
    switch (KorvoClassifyAnswer(bytes)) {
    case KORVO_ANSWER_OK:
    case KORVO_ANSWER_OK_TEXT:
        return CLI_LINE_OK;
    case KORVO_ANSWER_ERROR:
    case KORVO_ANSWER_ERROR_TEXT:
        return CLI_LINE_ERROR;
    default:
        break;
    }
    // A line that is neither success nor failure is a breakpoint only when its text starts with
    // "21" and a tab, so a DEVASSERT line reads as none.
    return KorvoAnswerText(bytes).startsWith("21\t") ? CLI_LINE_BREAK : CLI_LINE_NONE;
}

QString KorvoCliConsoleLines(const QString &text)
{
    QString out;
    QString line;
    // Example: "a\r\n\r\nb" gives "a\n" at the first CR, the empty lines before the other ends are
    // dropped, and the end of the text adds "b\n".
    for (QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (!line.isEmpty())
                out += line + QLatin1Char('\n');
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        out += line + QLatin1Char('\n');
    return out;
}

// Checks run in order and the first problem found is the answer; characters above 0x7F pass.
QString KorvoCliNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("a name cannot be a folder's");
    for (QChar c : name) {
        if (c == QLatin1Char('"'))
            return QStringLiteral("a name cannot hold a quote");
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("a module name has no folder");
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("a name cannot hold a control character");
    }
    return QString();
}

bool KorvoCliProgramArgument(const QString &argument, QByteArray *out, QString *why)
{
    const QByteArray bytes = argument.toUtf8();
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '"') {
            *why = QStringLiteral("a program argument cannot hold a quote");
            return false;
        }
        if (byte < 0x20 || byte == 0x7F) {
            *why = QStringLiteral("a program argument cannot hold a control character");
            return false;
        }
    }
    STknLINEEXTRACT extract;
    // One token only when the tokenizer takes the whole text with no white space; an empty
    // argument skips the tokenizer and becomes two quotes, and a b becomes "a b".
    bool oneToken =
        !bytes.isEmpty() &&
        !QvgIsFailure(TknPubAttachBytes(&extract, bytes.constData(), UI32(bytes.size()))) &&
        !QvgIsFailure(TknPubNext(&extract)) && extract.mWhiteSpace == 0 &&
        extract.mTokenLen == bytes.size();
    *out = oneToken ? bytes : '"' + bytes + '"';
    return true;
}

bool KorvoCliIsCompileCode(QVRESULTCODE code)
{
    // The bits above the low byte give a code's module; three modules count whole, plus two single
    // codes.
    const unsigned module = unsigned(code) >> 8;
    return module == (QVRC_TOK_SYNTAX_ERROR >> 8) || module == (QVRC_TKN_END_OF_LINE >> 8) ||
           module == (QVRC_PPR_NOT_OPEN >> 8) || code == QVRC_IMM_SOURCE_FILE_MISSING ||
           code == QVRC_E_TOKENISE_FAIL;
}

bool KorvoCliMayBeFinal(const QString &tail)
{
    // The pattern, one character at a time: H a hex digit, T the rest of a
    // name up to an optional final CR.
    static const char *const kForms[] = {"\n00\r", "\n01\tHHHH\tT", "\n21\tT"};
    for (const char *form : kForms) {
        qsizetype at = 0;
        bool fits = true;
        // The loop stops when the tail runs out, so a prefix fits: "\n0" matches the first form
        // with at equal to 2, the tail's size.
        for (const char *p = form; *p && fits && at < tail.size(); ++p) {
            if (*p == 'T') {
                qsizetype cr = tail.indexOf(QLatin1Char('\r'), at);
                // The rest of the name may hold a CR only as the tail's last character.
                fits = cr < 0 || cr == tail.size() - 1;
                at = tail.size();
            } else if (*p == 'H') {
                fits = KorvoIsHexDigit(tail[at++]);
            } else {
                fits = tail[at++] == QLatin1Char(*p);
            }
        }
        // Leftover text fails: "\n00\rx" matches four characters of the first form, leaving at 4
        // against a size of 5.
        if (fits && at == tail.size())
            return true;
    }
    return false;
}
