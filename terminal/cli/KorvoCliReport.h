// korvo-cli's --json report: one JSON object a command, gathered from the
// outcomes of the dialogues it ran (files, the module's answer lines, names,
// keys, the compiler's messages) and, for run, how the program ended.
#pragma once

#include "session/TWinManager.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class KorvoCliReport {
public:
    // What a dialogue did. Paths found in aliases are reported as the PC
    // file they stand for.
    void Record(const KorvoOutcome &outcome);
    QHash<QString, QString> aliases;
    // run: how the program ended ("end", "stop", "error", "stopped",
    // "compile-error") and its error line.
    void SetProgram(const QString &end, const QString &error = QString());
    // The text the command prints without --json.
    QString output;

    // The report as one compact line: command, port, outcome, exit code,
    // seconds, the failure's line, and what was done.
    QByteArray Line(const QString &command, const QStringList &operands, const QString &port,
                    int exitCode, const QString &failure, double seconds) const;

private:
    QJsonArray mFiles;
    QJsonArray mAnswers;
    QJsonArray mNames;
    QJsonArray mCompiler;
    QJsonObject mKeys;
    QJsonObject mProgram;
};

// The outcome's word for an exit code: "done", "module-error", "no-answer",
// "local", "usage", "interrupted".
QString KorvoCliOutcomeWord(int exitCode);
