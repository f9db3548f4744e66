// Inside the terminal engine's built-in routines (declared in RunBuiltins.h):
// the argument helpers they share and the state they keep between calls
// (circular buffers, open files, the start of a SLEEP).
#pragma once

#include "Run/RunBuiltins.h"
#include "Run/RunPrivate.h"

// ---------------------------------------------------------------------------
// Argument and result helpers. A helper that fails leaves the code in the
// pending error (the dispatcher raises it) and answers false; the routine then
// answers done at once.
// ---------------------------------------------------------------------------

inline SI32 RunBiInt(const SRunARGS *a, UI16 nIndex)
{
    return SI32(RunPubArgInt(a, nIndex));
}
// The string of complex argument nIndex (a value or a referenced variable).
bool RunBiString(SRunCONTEXT *c, const SRunARGS *a, UI16 nIndex, SStrSTRING **ppString);
// The cells of the integer variable that complex argument nIndex refers to.
bool RunBiIntRef(SRunCONTEXT *c, const SRunARGS *a, UI16 nIndex, UI16 **ppCells);
// A function's integer result; answers done.
ERunBUILTIN RunBiDone(SRunCONTEXT *c, SI32 nResult);
// Leaves nCode for the dispatcher to raise; answers done.
ERunBUILTIN RunBiRaise(SRunCONTEXT *c, QVRESULTCODE nCode);

// Target-specific failures the routines raise (0x0680 + n).
inline constexpr QVRESULTCODE RUN_BI_DEESCAPE_FAILED = RunPubTargetError(97);   // 0x06E1
inline constexpr QVRESULTCODE RUN_BI_OUT_OF_RANGE = RunPubTargetError(98);      // 0x06E2
inline constexpr QVRESULTCODE RUN_BI_OUT_OF_MEMORY = RunPubTargetError(100);    // 0x06E4
inline constexpr QVRESULTCODE RUN_BI_INVALID_TIMER = RunPubTargetError(105);    // 0x06E9
inline constexpr QVRESULTCODE RUN_BI_INVALID_INTERVAL = RunPubTargetError(106); // 0x06EA
inline constexpr QVRESULTCODE RUN_BI_UART_NOT_OPEN = RunPubTargetError(108);    // 0x06EC
inline constexpr QVRESULTCODE RUN_BI_FAILURE = RunPubTargetError(128);          // 0x06FF

// Application states the routines read and set.
inline constexpr UI16 RUN_BI_APPSTATE_RUNNING = 0x0201;
inline constexpr UI16 RUN_BI_APPSTATE_SLEEP = 0x0202;
inline constexpr UI16 RUN_BI_APPSTATE_CLASS_RUN = 0x0200;
// The application state through the host (without one the routines keep
// their own RUNNING or SLEEP).
UI16 RunBiAppState(const SRunCONTEXT *c);
void RunBiSetAppState(SRunCONTEXT *c, UI16 nState);

// The parts of RunBiOnReset and RunBiOnEnd: free the circular buffers'
// slots, close the files the program left open, forget a SLEEP.
void RunBiCircBufReset(void);
void RunBiFilesClose(const SRunCONTEXT *c);
void RunBiSleepReset(void);
