// The upgrader's channel for programming errors: a message box captioned
// "ASSERT/FAIL", a "###UI### " line in the trace, and for a fatal report the
// end of the program with exit code 1. Code of the upgrader reports through
// qFatal (fatal) or PelvoAssertReport.
#pragma once

#include <QString>

class PelvoTraceLog;

// Routes qFatal to the channel; the trace may be null.
void PelvoInstallAssertHandler(PelvoTraceLog *trace);

void PelvoAssertReport(const QString &text, bool fatal);
