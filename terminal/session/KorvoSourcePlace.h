// Where the BASIC engine's last command left off in the program's source, as
// the text Korvo's BASIC pane and korvo-cli show below the engine's response
// line (which the engine writes unchanged, as a module would).
#pragma once

#include <QByteArray>

#include <cstdio>

struct SAppContext;

// After a command: for a compile from source that failed on a line, the
// compile error report (the cross-compiler's); for a run that ended at a
// STOP, a breakpoint or an error no handler took, "FILE:LINE: the source
// line" of the line the program stands in. Each line ends with "\n". Empty
// when there is nothing to point at (no engine, no such end, no line table).
QByteArray KorvoSourcePlace(const SAppContext *app);

// Writes that text to a stream (nothing when it is empty).
void KorvoWriteSourcePlace(std::FILE *stream, const SAppContext *app);
