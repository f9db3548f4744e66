// korvo-cli events: an event log (one JSON object a line, as the session
// writes it) printed as a transcript a person reads: the seconds since the
// log began, the direction ("->" sent, "<-" received, "**" anything else) and
// the bytes as text with their control bytes escaped, or what happened.
#pragma once

#include <QString>

#include <cstdio>

class QJsonObject;

// One event as its transcript line (without line end).
QString KorvoEventLine(const QJsonObject &event);

// Prints the events of the log at path from sinceUs on whose lines match
// pattern ("": all) to out; lines that are no event are named on err and
// skipped. Answers korvo-cli's exit code: 0, or 3 when the log cannot be
// read or out cannot be written.
int KorvoPrintEvents(const QString &path, qint64 sinceUs, const QString &pattern, FILE *out,
                     FILE *err);
