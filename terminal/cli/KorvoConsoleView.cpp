// The session's view on a console.
#include "cli/KorvoConsoleView.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {
std::atomic<int> gFirstError[2]; // of standard output and standard error, from any port's thread
} // namespace

void KorvoWriteConsole(FILE *stream, const QString &text)
{
    // The panes hold one character per byte (Latin-1), as the session made them.
    const QByteArray bytes = text.toLatin1();
    errno = 0;
    if ((std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) != size_t(bytes.size()) ||
         std::fflush(stream) != 0) &&
        (stream == stdout || stream == stderr) && gFirstError[stream == stderr] == 0)
        gFirstError[stream == stderr] = errno != 0 ? errno : EIO;
}

int KorvoConsoleError(FILE *stream)
{
    return stream == stdout || stream == stderr ? gFirstError[stream == stderr].load() : 0;
}

void KorvoConsoleView::AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR)
{
    mLength[pane] += text.size();
    switch (pane) {
    case KORVO_PANE_TERMINAL:
        if (mirrorTerminal) {
            // A console takes a lone CR as a return to the line's start: the
            // pane's line ends become LFs, so no line overwrites another.
            QString lines = text;
            lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            lines.replace(QLatin1String("\n\r"), QLatin1String("\n"));
            lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            Mirror(lines);
        }
        break;
    case KORVO_PANE_BASIC:
        if (basicText)
            basicText(text);
        break;
    case KORVO_PANE_PROMPT:
        if (promptText)
            promptText(text);
        break;
    }
}

void KorvoConsoleView::DropFront(EKorvoPANE pane, qint64 count)
{
    mLength[pane] = qMax<qint64>(mLength[pane] - count, 0);
}

void KorvoConsoleView::ShowMessage(const QString &caption, const QString &text)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    messages.append(caption + QStringLiteral(": ") + flat.simplified());
    if (!mirrorTerminal)
        return;
    if (mirrorText) {
        mirrorText(QStringLiteral("\n[%1: %2]\n").arg(caption, flat));
        return;
    }
    std::fprintf(stderr, "\n[%s: %s]\n", caption.toLocal8Bit().constData(),
                 flat.toLocal8Bit().constData());
    std::fflush(stderr);
}

void KorvoConsoleView::Mirror(const QString &text)
{
    if (mirrorText)
        mirrorText(text);
    else
        KorvoWriteConsole(stderr, text);
}

QString KorvoConsoleView::AskUserInput(bool *ctrlC)
{
    *ctrlC = false;
    return askLine ? askLine(ctrlC) : QString();
}
