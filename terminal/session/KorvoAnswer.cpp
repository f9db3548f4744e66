// The module's answer lines: cutting and classifying.
#include "session/KorvoAnswer.h"

namespace {

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

qsizetype LeadingLineEnds(const QByteArray &bytes)
{
    qsizetype at = 0;
    while (at < bytes.size() && IsLineEnd(bytes[at]))
        ++at;
    return at;
}

} // namespace

qsizetype KorvoAnswerLineLength(const QByteArray &bytes)
{
    // The scan starts after the leading line ends, so they belong to this line, and the first CR
    // or LF after the text ends it: "\r\nOK\r" gives 5, "\r\n" alone gives 0.
    for (qsizetype at = LeadingLineEnds(bytes); at < bytes.size(); ++at)
        if (IsLineEnd(bytes[at]))
            return at + 1;
    return 0;
}

// The text of a line as a view into it (no copy: every answer is classified).
static QByteArrayView TextOf(const QByteArray &line)
{
    qsizetype begin = LeadingLineEnds(line);
    qsizetype end = line.size();
    // Trailing ends are dropped too, so "00\r\n" and "\n00\r" both give "00".
    while (end > begin && IsLineEnd(line[end - 1]))
        --end;
    return QByteArrayView(line).sliced(begin, end - begin);
}

QByteArray KorvoAnswerText(const QByteArray &line)
{
    return TextOf(line).toByteArray();
}

EKorvoANSWER KorvoClassifyAnswer(const QByteArray &line)
{
    const QByteArrayView text = TextOf(line);
    // "00" and "OK" must be the whole text, while the others only need to start it, so "00x" is
    // output.
    if (text == "00")
        return KORVO_ANSWER_OK;
    if (text == "OK")
        return KORVO_ANSWER_OK_TEXT;
    if (text.startsWith("10\t"))
        return KORVO_ANSWER_INFO;
    if (text.startsWith("01\t"))
        return KORVO_ANSWER_ERROR;
    if (text.startsWith("ERROR "))
        return KORVO_ANSWER_ERROR_TEXT;
    if (text.startsWith("DEVASSERT"))
        return KORVO_ANSWER_DEVASSERT;
    return KORVO_ANSWER_OUTPUT;
}

bool KorvoAnswerIsFinal(EKorvoANSWER kind)
{
    // A DEVASSERT line ends a command just as success and failure do.
    return kind != KORVO_ANSWER_INFO && kind != KORVO_ANSWER_OUTPUT;
}
