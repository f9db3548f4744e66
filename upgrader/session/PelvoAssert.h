// The upgrader's channel for programming errors: a line on standard error, a
// "###UI### " line in the trace, the box captioned "ASSERT/FAIL" when the
// windows have installed one (PelvoAssertBox), and for a fatal report the end
// of the program with exit code 1. Code of the upgrader reports through
// qFatal (fatal) or PelvoAssertReport.
#pragma once

#include <QString>

class PelvoTraceLog;

// Routes qFatal to the channel; the trace may be null.
void PelvoInstallAssertHandler(PelvoTraceLog *trace);

void PelvoAssertReport(const QString &text, bool fatal);

// Shows a report to the user (the windows' message box); null for none.
using PelvoAssertBox = void (*)(const QString &text);
void PelvoSetAssertBox(PelvoAssertBox box);
