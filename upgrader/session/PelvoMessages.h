// Pelvo's numbered user messages (texts and colours). Pure data and lookups:
// no widget is touched here.
#pragma once

#include <QString>

enum class PelvoColour { Red, Blue, Black, DarkRed };

// Messages are numbered 0 to PELVO_MESSAGE_COUNT - 1.
inline constexpr int PELVO_MESSAGE_COUNT = 81;

// Text of message n (a printf-style format where it holds %s, %d or %u), or
// "GetText" for a number outside the table.
const char *PelvoMessageText(int n);

// Colour of message n; black for a number outside the table.
PelvoColour PelvoMessageColour(int n);

// Message n with its single argument put in place of the first %s, %d or %u
// (texts without a conversion are returned unchanged).
QString PelvoMessageFormat(int n, const QString &argument);
