// korvo-cli's --json report.
#include "cli/KorvoCliReport.h"

#include "cli/KorvoCliText.h"
#include "session/KorvoAnswer.h"
#include "session/KorvoCrossCompile.h"

#include <QJsonDocument>

QString KorvoCliOutcomeWord(int exitCode)
{
    switch (exitCode) {
    case 0:
        return QStringLiteral("done");
    case 1:
        return QStringLiteral("module-error");
    case 2:
        return QStringLiteral("no-answer");
    case 3:
        return QStringLiteral("local");
    case 4:
        return QStringLiteral("usage");
    // Every code other than 0 to 4 lands here, so 129, 130 and 143 all read "interrupted", as
    // would any other unlisted code.
    default:
        return QStringLiteral("interrupted"); // Ctrl+C or a signal
    }
}

// Each call appends to the arrays, so a command that ran several dialogues reports all their
// files, answers, names and compiler lines in call order.
void KorvoCliReport::Record(const KorvoOutcome &outcome)
{
    // A path found in aliases is reported as its value; any other path is reported as it stands.
    for (const KorvoOutcomeFile &file : outcome.files)
        mFiles.append(QJsonObject{{"path", aliases.value(file.path, file.path)},
                                  {"name", file.moduleName},
                                  {"bytes", file.bytes},
                                  {"complete", file.complete}});
    // One character per byte, as the terminal pane shows them.
    for (const QByteArray &line : outcome.answerLines)
        mAnswers.append(QString::fromLatin1(KorvoAnswerText(line)));
    for (const QString &name : outcome.names)
        mNames.append(name);
    // A negative lastKey means the outcome has no keys; a later outcome with keys replaces the
    // earlier pair.
    if (outcome.lastKey >= 0)
        mKeys = QJsonObject{{"first", outcome.firstKey}, {"last", outcome.lastKey}};
    const QString messages = KorvoCliConsoleLines(KorvoCompilerMessages(outcome.compilerOutput));
    // KorvoCliConsoleLines ends every line with LF, so this split gives one entry per non-blank
    // compiler line.
    for (const QString &line : messages.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        mCompiler.append(line);
}

void KorvoCliReport::SetProgram(const QString &end, const QString &error)
{
    // Replaces any earlier program object, and the error is added only when it is non-empty.
    mProgram = QJsonObject{{"exit", end}};
    if (!error.isEmpty())
        mProgram.insert(QStringLiteral("error"), error);
}

QByteArray KorvoCliReport::Line(const QString &command, const QStringList &operands,
                                const QString &port, int exitCode, const QString &failure,
                                double seconds) const
{
    QJsonObject report{{"command", command},    {"operands", QJsonArray::fromStringList(operands)},
                       {"port", port},          {"outcome", KorvoCliOutcomeWord(exitCode)},
                       {"exit", exitCode},      {"seconds", seconds},
                       {"files", mFiles},       {"answers", mAnswers},
                       {"compiler", mCompiler}, {"output", output}};
    if (!failure.isEmpty())
        report.insert(QStringLiteral("error"), failure);
    // Names appear only for dir, even as an empty array.
    if (command == QLatin1String("dir"))
        report.insert(QStringLiteral("names"), mNames);
    if (!mKeys.isEmpty())
        report.insert(QStringLiteral("keys"), mKeys);
    if (!mProgram.isEmpty())
        report.insert(QStringLiteral("program"), mProgram);
    // Compact JSON plus one LF keeps each command's report on a single line.
    return QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n';
}
