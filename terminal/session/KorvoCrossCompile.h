// The names of the cross-compile dialogue, built from the module's answers
// to AT I 0 (type) and AT I 13 (language hash): the compiler copy
// "Tarv_TYPE_HASH" (plus the platform's program suffix) and the
// factory-default program "Factory_TYPE_HASH.qvc".
#pragma once

#include <QByteArray>
#include <QString>

// The suffix of a program file on this platform.
#ifdef Q_OS_WIN
inline constexpr char KORVO_PROGRAM_SUFFIX[] = ".exe";
#else
inline constexpr char KORVO_PROGRAM_SUFFIX[] = "";
#endif

// The field of an information line such as "\n10\t13\t1A2B 3C4D\r": of the
// line's first 32 bytes, what follows the second TAB, without the leading and
// trailing bytes below 33 or above 125. Empty when the line has fewer than
// two TABs.
QByteArray KorvoAnswerField(const QByteArray &line);

// Every character other than an ASCII letter, a digit or "_" becomes "_", so
// that a module's answer can never name another folder or file.
QString KorvoSafeNamePart(const QString &text);

// The parts a name is built from: the type (at most 8 characters, made safe)
// and the hash (the field as it came, and made safe). ok is false when a
// field is empty or the safe hash holds anything but hexadecimal digits and
// "_"; type is set as soon as the type field was taken.
struct KorvoModuleNameParts {
    bool ok = false;
    QString type;
    QString hashText;
    QString safeHash;
};
KorvoModuleNameParts KorvoTakeNameParts(const QByteArray &typeReply, const QByteArray &hashReply);
// The module type of an answer line to AT I 0 ("\n10\t0\tKX31\r"): at most 8
// characters, made safe; empty when the line holds none.
QString KorvoModuleTypeOf(const QByteArray &typeReply);

// The lock file that queues compiles of one compiled file (in this process or
// others): in the temporary folder, named after the file's absolute path.
QString KorvoCompileLockPath(const QString &compiledPath);

// The compiler's messages in its output: without the prompt to press a key
// that it writes after a failure (it never waits for one: its standard input
// is closed).
QString KorvoCompilerMessages(const QString &output);

// prefix + "_" + type + "_" + safe hash + extension ("" when !parts.ok).
QString KorvoModuleToolName(const char *prefix, const KorvoModuleNameParts &parts,
                            const char *extension);
