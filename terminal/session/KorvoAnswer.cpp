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
    for (qsizetype at = LeadingLineEnds(bytes); at < bytes.size(); ++at)
        if (IsLineEnd(bytes[at]))
            return at + 1;
    return 0;
}

QByteArray KorvoAnswerText(const QByteArray &line)
{
    qsizetype begin = LeadingLineEnds(line);
    qsizetype end = line.size();
    while (end > begin && IsLineEnd(line[end - 1]))
        --end;
    return line.mid(begin, end - begin);
}

EKorvoANSWER KorvoClassifyAnswer(const QByteArray &line)
{
    const QByteArray text = KorvoAnswerText(line);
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
    return kind != KORVO_ANSWER_INFO && kind != KORVO_ANSWER_OUTPUT;
}
