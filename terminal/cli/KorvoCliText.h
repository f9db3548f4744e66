// korvo-cli's readings of texts: the module's final response lines in what
// the terminal pane shows, answers made into console lines, and the names and
// program arguments korvo-cli puts into command lines.
#pragma once

#include "Qvg/QvgTypes.h"

#include <QByteArray>
#include <QString>

// The line that ends a command: success ("\n00\r", "\nOK\r"), error
// ("\n01\t...\r", "\nERROR ...\r") or a breakpoint ("\n21\t...\r").
enum EKorvoCliLINE { CLI_LINE_NONE, CLI_LINE_OK, CLI_LINE_ERROR, CLI_LINE_BREAK };

// The kind of one line given with its LF and CR.
EKorvoCliLINE KorvoCliLineKind(const QString &line);

// Text as console lines: CR, LF and their pairs end a line, blank lines go,
// every line ends with "\n".
QString KorvoCliConsoleLines(const QString &text);

// Why a name cannot be a module file name in a quoted command ("" when it
// can): empty, or holding a quote, a folder separator or a control character.
QString KorvoCliNameProblem(const QString &name);

// A program argument as it goes after AT+RUN "name": as it is when the engine
// reads it as one token, else as a string literal (the program then sees the
// quotes). False (with why) for text no command line can carry: a quote or a
// control character.
bool KorvoCliProgramArgument(const QString &argument, QByteArray *out, QString *why);

// A result code of compiling (compiler, tokens, preprocessor, a missing
// source) rather than of running.
bool KorvoCliIsCompileCode(QVRESULTCODE code);

// Whether tail (text from an LF to the end) could be the engine's final line
// or the start of one ("\n00\r", "\n01\tHHHH\tNAME\r", "\n21\t...\r").
bool KorvoCliMayBeFinal(const QString &tail);
