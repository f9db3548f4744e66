// The immediate-command processor: takes one command line at a time, runs it
// through the preprocessor, finds the command in its tables (AT, AT I, AT+,
// AT&, and the bare words !, =, ?, ER, SO, RUN, ABORT, RESUME, COMPILE), parses
// its arguments, executes it and writes one response line through the
// application's output sink:
//   "\n00\r"                     success
//   "\n01\tXXXX\tNAME\r"         failure, code in hex and its name
//   "\n21\tBREAKPOINT\tn[\tErr0|\tErr1]\r"   a program halted at a breakpoint
// preceded by information lines "\nNN\t...\r" for commands that report data.
#pragma once

#include <string>

#include "App/AppPublic.h"
#include "Qvg/QvgResultCodes.h"
#include "Qvg/QvgTypes.h"
#include "Run/RunPublic.h"
#include "Tks/TksLines.h"

struct SImmContext;

// Command ids (mCommandId).
enum EImmCOMMAND : UI16 {
    IMMCMD_NONE = 0,
    IMMCMD_CMP_START = 1,
    IMMCMD_CMP_END = 2,
    IMMCMD_DEL = 3,
    IMMCMD_RUN = 4,
    IMMCMD_DIR = 5,
    IMMCMD_DIR_FILTER = 6,
    IMMCMD_GET = 7,
    IMMCMD_SET = 8,
    IMMCMD_PRINT_DEC = 9,
    IMMCMD_PRINT_HEX = 10,
    IMMCMD_PRINT_OCT = 11,
    IMMCMD_PRINT_BIN = 12,
    IMMCMD_ASSIGN = 13,
    IMMCMD_RESUME = 14,
    IMMCMD_CALL = 15,
    IMMCMD_FOW = 16,
    IMMCMD_FCL = 17,
    IMMCMD_FWR = 18,
    IMMCMD_STEPOVER = 19,
    IMMCMD_DBG = 20,
    IMMCMD_REN = 21,
    IMMCMD_ABORT = 22,
    IMMCMD_AT = 43,
    IMMCMD_ATI = 44,
    IMMCMD_FACTORY = 46,
    IMMCMD_ER = 50,
    IMMCMD_CFG_WRITE = 53,
    IMMCMD_CFG_READ = 54,
    IMMCMD_RUN_NAME = 300,
    IMMCMD_COMPILE = 301,
};

// Information line numbers.
inline constexpr UI16 IMM_INFO_DIR = 6;
inline constexpr UI16 IMM_INFO_GET = 7;
inline constexpr UI16 IMM_INFO_VALUE = 8;
inline constexpr UI16 IMM_INFO_ATI = 10;
inline constexpr UI16 IMM_INFO_ER = 11;
inline constexpr UI16 IMM_INFO_RETURN = 20;
inline constexpr UI16 IMM_INFO_BREAKPOINT = 21;
inline constexpr UI16 IMM_INFO_CFG = 27;

// The answer of ImmPubProcess when it must be called again for the same line.
inline constexpr SI32 IMM_PROCESS_AGAIN = -1;

// Files the engine uses by name.
inline constexpr const char *IMM_DEFS_FILE = "\"Korvo.def\"";
inline constexpr const char *IMM_AUTORUN_FILE = "\"autorun.qv\"";
inline constexpr const char *IMM_AUTORUN_ERR_FILE = "\"autorunerr.pc\"";

// Configuration-key store limits.
inline constexpr UI16 IMM_CFG_MAX_KEYS = 4095;
inline constexpr UI16 IMM_CFG_MAX_VALUES = 31;

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

// Creates the command context of an application context: state IMMEDIATE,
// the output sink and run-share callback copied, a run context created with
// the host's services (pHost; null: none), the command preprocessor opened,
// then the start-up sequence run. Answers the context (also when the start-up
// failed: *pResult holds its code) or null with NULL_POINTER,
// IMM_RUNCONTEXT_FAIL or MALLOC_FAIL.
// With fStartUp false the start-up sequence is left to ImmPubStartUp.
SImmContext *ImmPubOpen(SAppContext *pAppContext, const SRunHOST *pHost, QVRESULTCODE *pResult,
                        bool fStartUp = true);
// Runs the start-up sequence ("Korvo.def", "autorun.qv", "autorunerr.pc").
QVRESULTCODE ImmPubStartUp(SImmContext *psContext);
// Asks the running program to stop as the ABORT command stops a halted one:
// the run ends after its current slice with RUN_STOP and nothing of it stays
// halted. No effect while no program runs.
void ImmPubAbortRun(SImmContext *psContext);
// Closes everything the context holds and frees it; *ppContext becomes null.
void ImmPubClose(SImmContext **ppContext);

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

// Hands over the next command line (copied; bytes without the line end).
// E_CMDBUF_OVERFLOW for a line longer than APP_LINE_MAX (nothing kept).
QVRESULTCODE ImmPubSetInput(SImmContext *psContext, const UI8 *pLine, UI32 nLen);
// Processes the pending line: its result code (0 when nothing was pending),
// or IMM_PROCESS_AGAIN when it must be called again (no command of this
// engine needs that).
SI32 ImmPubProcess(SImmContext *psContext);
// Writes the response line of a result code.
QVRESULTCODE ImmPubRespond(SImmContext *psContext, QVRESULTCODE nResult);
// Writes the prefix "\nNN\t" of an information line.
QVRESULTCODE ImmPubInfoLine(SImmContext *psContext, UI16 nNumber);

// Posts event nEvent (0..15) into the run context.
void ImmPubPostEvent(SImmContext *psContext, UI16 nEvent);
// True when the loaded program has a handler for the event.
bool ImmPubHasEventHandler(const SImmContext *psContext, UI16 nEvent);

// The run context, the last non-zero command result (AT I 12), and whether a
// program is halted (STOPPED or BREAKPOINT).
SRunCONTEXT *ImmPubRunContext(SImmContext *psContext);
QVRESULTCODE ImmPubLastError(const SImmContext *psContext);
bool ImmPubIsHalted(const SImmContext *psContext);

// Identity overrides for "AT I 0" (null: "Korvo") and "AT I 13" (null: the
// engine's language hash).
void ImmPubSetIdentity(SImmContext *psContext, const char *pModuleType, const UI16 *pHash);

// Ends what the peer left open (see AppPubEngineDisconnect).
void ImmPubDisconnect(SImmContext *psContext);

// Configuration keys (AT+CFG, AT+GET, AT+SET and the runtime's reads): the
// first value of a key, and replacing a key's values (the key is created when
// new). CFG_UNKNOWN_KEY; CFG_RECORD_TOO_BIG for more than 31 values.
QVRESULTCODE ImmPubGetConfigKey(const SImmContext *psContext, UI16 nKey, UI16 *pValue);
QVRESULTCODE ImmPubSetConfigKey(SImmContext *psContext, UI16 nKey, const UI16 *pValues,
                                UI16 nValues);

// ---------------------------------------------------------------------------
// Where the last command left off in the program's source. The engine never
// writes this itself (its answers stay those of the module); a host asks
// after a command and shows it beside the response line.
// ---------------------------------------------------------------------------

// A source line that failed to compile (RUN, COMPILE).
struct SImmCOMPILEFAULT {
    std::string mFile;  // the source file, or the include file the line stands in
    UI32 mLine = 0;     // its line number in that file
    std::string mText;  // what the report shows (as expanded when the compiler failed)
    size_t mColumn = 0; // where the report puts its caret
    QVRESULTCODE mCode = 0;
};
// True after a command whose compile from source failed on a line, with where.
bool ImmPubCompileFault(const SImmContext *psContext, SImmCOMPILEFAULT *psFault);
// True after a command whose run ended at a STOP, a breakpoint (a step's end
// included) or an error no handler took, with the source line the program
// stands in, when its line table is known: the engine compiled it from source,
// or a side file (Tks/TksLines.h) lies beside the compiled file.
bool ImmPubStopPlace(const SImmContext *psContext, STksPLACE *psPlace);
