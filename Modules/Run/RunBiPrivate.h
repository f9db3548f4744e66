// The terminal engine's built-in routines: one function per routine (the
// routine tables in RunBuiltinTable.cpp point at them), the argument helpers
// they share, and the state they keep between calls (circular buffers, open
// files, the start of a SLEEP).
#pragma once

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

// What a reset and the end of a run do for the routines: both free the
// circular buffers' slots (reset only) and close the files the program left
// open.
void RunBiOnReset(SRunCONTEXT *c);
void RunBiOnEnd(SRunCONTEXT *c);
void RunBiCircBufReset(void);
void RunBiFilesClose(const SRunCONTEXT *c);
void RunBiSleepReset(void);

// ---------------------------------------------------------------------------
// The routines, by name.
// ---------------------------------------------------------------------------

#define RUN_BI_DECLARE(name) ERunBUILTIN RunBi##name(SRunCONTEXT *c, const SRunARGS *a);

// Strings and numbers (RunBiString.cpp)
RUN_BI_DECLARE(STRLEN)
RUN_BI_DECLARE(LEFT)
RUN_BI_DECLARE(RIGHT)
RUN_BI_DECLARE(MID)
RUN_BI_DECLARE(STRPOS)
RUN_BI_DECLARE(MIN)
RUN_BI_DECLARE(MAX)
RUN_BI_DECLARE(ABS)
RUN_BI_DECLARE(STRCMP)
RUN_BI_DECLARE(STRVALDEC)
RUN_BI_DECLARE(STRESCAPE)
RUN_BI_DECLARE(STRESCAPEEX)
RUN_BI_DECLARE(STRDEESCAPE)
RUN_BI_DECLARE(STRGETCHR)
RUN_BI_DECLARE(STRSETCHR)
RUN_BI_DECLARE(STRSETBLOCK)
RUN_BI_DECLARE(STRFILL)
RUN_BI_DECLARE(STRHEX2BIN)
RUN_BI_DECLARE(STRSUM)
RUN_BI_DECLARE(STRXOR)
RUN_BI_DECLARE(STRHEXIZE)
RUN_BI_DECLARE(STRDEHEXIZE)
RUN_BI_DECLARE(STRSHIFTLEFT)
RUN_BI_DECLARE(STRSPLITLEFT)
RUN_BI_DECLARE(EXTRACTSTRTOKEN)
RUN_BI_DECLARE(EXTRACTINTTOKEN)
RUN_BI_DECLARE(TABLEINIT)
RUN_BI_DECLARE(TABLEADD)
RUN_BI_DECLARE(TABLELOOKUP)

// System, errors, configuration, messages (RunBiSystem.cpp)
RUN_BI_DECLARE(GETLASTERROR)
RUN_BI_DECLARE(RESETLASTERROR)
RUN_BI_DECLARE(SYSINFO)
RUN_BI_DECLARE(SYSINFOSTR)
RUN_BI_DECLARE(EXITCODE)
RUN_BI_DECLARE(NVRECORD)
RUN_BI_DECLARE(NVCFGKEYGET)
RUN_BI_DECLARE(NVCFGKEYSET)
RUN_BI_DECLARE(SENDMSGAPP)

// Circular buffers (RunBiCircBuf.cpp)
RUN_BI_DECLARE(CIRCBUFCREATE)
RUN_BI_DECLARE(CIRCBUFWRITE)
RUN_BI_DECLARE(CIRCBUFOVERWRITE)
RUN_BI_DECLARE(CIRCBUFREAD)
RUN_BI_DECLARE(CIRCBUFITEMS)
RUN_BI_DECLARE(CIRCBUFDESTROY)

// PC files (RunBiFile.cpp)
RUN_BI_DECLARE(FOPEN)
RUN_BI_DECLARE(FCLOSE)
RUN_BI_DECLARE(FWRITEST)
RUN_BI_DECLARE(FREAD)
RUN_BI_DECLARE(FGETS)

// The port to the module (RunBiUart.cpp)
RUN_BI_DECLARE(UARTOPEN)
RUN_BI_DECLARE(UARTINFO)
RUN_BI_DECLARE(UARTWRITE)
RUN_BI_DECLARE(UARTREAD)
RUN_BI_DECLARE(UARTREADMATCH)
RUN_BI_DECLARE(UARTGETCTS)
RUN_BI_DECLARE(UARTGETDSR)
RUN_BI_DECLARE(UARTGETDCD)
RUN_BI_DECLARE(UARTGETRI)
RUN_BI_DECLARE(UARTSETRTS)
RUN_BI_DECLARE(UARTSETDTR)
RUN_BI_DECLARE(UARTSETDCD)
RUN_BI_DECLARE(UARTSETRI)
RUN_BI_DECLARE(UARTBREAK)
RUN_BI_DECLARE(UARTFLUSH)
RUN_BI_DECLARE(UARTCLOSE)
RUN_BI_DECLARE(UARTCLOSEEX)

// Time, timers, keys, user input (RunBiHost.cpp)
RUN_BI_DECLARE(GETTICKCOUNT)
RUN_BI_DECLARE(TIMEELAPSED)
RUN_BI_DECLARE(SLEEP)
RUN_BI_DECLARE(TIMERSTART)
RUN_BI_DECLARE(TIMERCANCEL)
RUN_BI_DECLARE(TIMERRUNNING)
RUN_BI_DECLARE(TIMERIOCTL)
RUN_BI_DECLARE(INKEY)
RUN_BI_DECLARE(INLINE)

#undef RUN_BI_DECLARE
