// Compiled programs as the session meets them on the PC: the language hash in
// a compiled file's header, the module's answer to AT I 13 read as a hash,
// and whether a file may be replaced by a compile (the engine's rule).
#pragma once

#include <QString>

class QIODevice;

// The two words of a language hash written as two groups of one to four hex
// digits ("F870 7D2E"); false for any other text.
bool KorvoHashWords(const QString &text, quint16 words[2]);
QString KorvoHashText(const quint16 words[2]); // "F870 7D2E"

// The language hash in a compiled file's header.
enum EKorvoCOMPILED { KORVO_COMPILED_OK, KORVO_COMPILED_UNREADABLE, KORVO_COMPILED_INVALID };
EKorvoCOMPILED KorvoCompiledHash(const QString &path, quint16 words[2], QString *why);
// The same for a file open for reading (its position does not move).
EKorvoCOMPILED KorvoCompiledHashOf(QIODevice &device, quint16 words[2], QString *why);

// Whether a compile may replace the file at path: there is none, or it is a
// compiled program (TksPubIsCompiledStart). Any other file is the user's.
bool KorvoMayReplaceCompiled(const QString &path);
