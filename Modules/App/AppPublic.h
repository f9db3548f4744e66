// The application context: the engine's face to its host. It holds the
// engine's state, the host's four callbacks (output, output-full, run share,
// state change) and the link to the immediate-command context, which owns the
// run context. There is one application context, index 0.
//
// Two layers:
//  - the context operations (AppPubInit, AppPubOpen, AppPubSetState, ...)
//    that the command processor and the built-in routines use;
//  - the host layer (AppPubEngine*): one call creates the whole engine from a
//    host record (callbacks with a context pointer of the host's own, the
//    built-in routines' services, an extra-command hook, identity overrides),
//    then the host feeds it received bytes or whole command lines; the engine
//    answers every line with its response line through the host's output.
#pragma once

#include "Qvg/QvgResultCodes.h"
#include "Qvg/QvgTypes.h"
#include "Qvl/QvlPublic.h"
#include "Run/RunPublic.h"

struct SImmContext;
struct SAppContext;

// ---------------------------------------------------------------------------
// States. The high byte is the class: 0x01 the engine accepts commands, 0x02 a
// program is running.
// ---------------------------------------------------------------------------

inline constexpr UI16 APP_STATE_PRE_INIT = 0x0001;   // table initialised, no engine yet
inline constexpr UI16 APP_STATE_IMMEDIATE = 0x0101;  // waiting for commands
inline constexpr UI16 APP_STATE_STOPPED = 0x0102;    // a program ended at STOP, can be resumed
inline constexpr UI16 APP_STATE_COMPILING = 0x0103;  // AT+CMP open: other lines are compiled
inline constexpr UI16 APP_STATE_FILEWRITE = 0x0104;  // AT+FOW has a file open
inline constexpr UI16 APP_STATE_BREAKPOINT = 0x0105; // halted at a breakpoint or after a step
inline constexpr UI16 APP_STATE_CFGTABLE = 0x0106;   // defined; never entered
inline constexpr UI16 APP_STATE_RUNNING = 0x0201;    // a program runs
inline constexpr UI16 APP_STATE_SLEEP = 0x0202;      // a program waits in SLEEP
inline constexpr UI16 APP_STATE_UNSLEEP = 0x0203;    // defined; never entered
inline constexpr UI16 APP_STATE_LIMBO = 0x7F01;      // while the table is being initialised

inline constexpr UI16 APP_STATE_CLASS_MASK = 0xFF00;
inline constexpr UI16 APP_STATE_CLASS_COMMAND = 0x0100;
inline constexpr UI16 APP_STATE_CLASS_RUN = 0x0200;

// The state's name ("IMMEDIATE", ...); "?UPDATECODE_APPSTATE?" for any other value.
const char *AppPubStateName(UI16 nState);

// ---------------------------------------------------------------------------
// Context operations
// ---------------------------------------------------------------------------

// funcOnRunShare: the host's turn while a program runs.
typedef void (*AppRunShareFunc)(SAppContext *pAppContext);
// funcOnStateChange: called with the new state before it is stored.
typedef void (*AppStateChangeFunc)(SAppContext *pAppContext, UI16 nNewState);

struct SAppContext {
    UI32 mnMagicNumber; // QVG_CONTEXT_VALID while open
    UI16 mAppState;
    UI16 mAppId;         // 0
    UI16 mExitCode;      // read by EXITCODE; AT+RUN and AT+DBG clear it
    QvlOutSink msStdOut; // context 0, funcStdOutSendData, funcStdOutFull
    AppRunShareFunc funcOnRunShare;
    AppStateChangeFunc funcOnStateChange;
    SImmContext *mpImmContext; // the command context, or null
    void *mpEngine;            // the host layer's record (AppPubEngineOpen), or null
    bool mfRunWaits;           // at the last run share the program waited (SLEEP, WAITEVENT)
};

// Clears the application table: the state passes LIMBO and becomes PRE_INIT.
void AppPubInit(void);
// Opens context nIndex (only 0 exists) with the host's callbacks: stores them,
// sets the application number and the sink context to 0 and clears the link
// to the command context; the state is not changed. Null for another index or
// a missing callback (reported through the assertion channel by its name).
SAppContext *AppPubOpen(UI16 nIndex, QvlSinkWriteFunc funcStdOutSendData,
                        QvlSinkWaitFunc funcStdOutFull, AppRunShareFunc funcOnRunShare,
                        AppStateChangeFunc funcOnStateChange);
// Context 0 when it is open, else null.
SAppContext *AppPubContext(UI16 nIndex);
// Index 0: closes the command context (ImmPubClose) and answers success; any
// other index is answered unchanged.
UI16 AppPubClose(UI16 nIndex);

// Calls the state-change callback when the state differs, then stores it.
void AppPubSetState(SAppContext *pAppContext, UI16 nState);
UI16 AppPubGetState(const SAppContext *pAppContext);
UI16 AppPubGetStateClass(const SAppContext *pAppContext); // state AND 0xFF00
bool AppPubIsRunning(UI16 nIndex);                        // index 0 and class 0x0200

// Posts an event to the running program when index is 0, a command context
// exists, a program runs and it has a handler for the event; answers whether
// it did.
bool AppPubPostEvent(UI16 nIndex, UI16 nEvent);
// Starts a message to the running program (RunPubMsgBegin). APP_INVALID_APPID,
// APPCONTEXT_CORRUPT without a command context, APP_NOT_RUNNING, or the
// queue's own codes; null with the code on failure.
SRunCONTEXT *AppPubBeginMessage(UI16 nIndex, UI16 nMessageId, QVRESULTCODE *pResult);
// APP_INVALID_APPID for an index other than 0, else the exit code.
UI16 AppPubExitCode(UI16 nIndex);
void AppPubSetExitCode(UI16 nIndex, UI16 nCode);

// ---------------------------------------------------------------------------
// Host layer
// ---------------------------------------------------------------------------

// Longest command line the engine takes (bytes, without the line end). The
// bytes of a longer line are dropped and the line is answered with
// E_CMDBUF_OVERFLOW when its end arrives.
inline constexpr UI16 APP_LINE_MAX = 2047;

// What the host gives the engine. Every callback gets mpContext back.
struct SAppHOST {
    void *mpContext;

    // The four callbacks (all required).
    // Output: answers how many bytes it accepted.
    UI16 (*mpfStdOutSendData)(void *pContext, const UI8 *pBytes, UI16 nBytes);
    // Output not fully accepted: wait a little; a failure code (0x0100 or
    // more) abandons the output.
    QVRESULTCODE (*mpfStdOutFull)(void *pContext);
    // The host's turn while a program runs (see AppPubEngineOpen for how often).
    void (*mpfOnRunShare)(void *pContext);
    // Every state change, before the state is stored.
    void (*mpfOnStateChange)(void *pContext, UI16 nNewState);

    // Optional: a command line the engine answers UNKNOWN_COMMAND for is
    // offered here first (bytes without the line end). Answer true when the
    // host took it, with *pResult its result code; the engine then writes the
    // response line for that code (information lines go first, with
    // AppPubEngineInfoLine). False: the engine answers UNKNOWN_COMMAND.
    bool (*mpfExtraCommand)(void *pContext, const UI8 *pLine, UI16 nLen, QVRESULTCODE *pResult);

    // Optional identity overrides: the text of "AT I 0" (null: the engine's
    // own) and the two words of "AT I 13" (used when mfLanguageHash).
    const char *mpModuleType;
    bool mfLanguageHash;
    UI16 maLanguageHash[2];

    // Optional: leave the start-up sequence to AppPubEngineStartUp, so that
    // the host knows its engine before a start-up program runs.
    bool mfDeferStartUp;

    // Services of the built-in routines (port, timers, keys, user input, tick
    // count, fatal-error report), called with msServices.mpContext. The
    // engine sets msStdOut and mpfGetConfigKey itself.
    SRunHOST msServices;
};

// Creates the engine: initialises the core modules and the application table,
// opens context 0 with the host's callbacks, opens the command context and
// runs the start-up sequence ("Korvo.def", "autorun.qv", "autorunerr.pc" in
// the current folder). Answers the application context and the start-up's
// code in *pResult (a failing autorun gives RUN_AUTORUN_ERROR but the engine
// is usable); null when the engine could not be created (a callback missing,
// an engine already open, no memory).
//
// Run share: while a program runs, the run driver gives the host its turn
// (mpfOnRunShare) at most about every APP_RUN_SHARE_MS milliseconds of steady
// clock, checking the clock every APP_RUN_SHARE_SLICES slices, and after every
// slice while the program waits (SLEEP state), so a compute-bound program
// does not pay a host round trip every two instructions and a waiting one
// does not spin without giving the host its turn. The host may post events
// and feed bytes from there, but a line fed while a command runs is processed
// only after that command has ended.
SAppContext *AppPubEngineOpen(const SAppHOST *psHost, QVRESULTCODE *pResult);
inline constexpr UI32 APP_RUN_SHARE_MS = 2;
inline constexpr UI32 APP_RUN_SHARE_SLICES = 1024;

// Closes the command context and the application context; *ppAppContext
// becomes null.
void AppPubEngineClose(SAppContext **ppAppContext);

// Bytes received from the wire or the keyboard. A line ends at CR or LF (an LF
// right after a CR is part of that line end); each complete line is
// processed and answered (AppPubEngineCommand) before the call returns. When
// called while a command runs (from the run-share or output callbacks) the
// bytes are only collected and their lines processed after that command.
void AppPubEngineFeed(SAppContext *pAppContext, const UI8 *pBytes, UI32 nBytes);

// Processes one complete command line (without its line end) and writes its
// response line; answers the line's result code (0 for success). While
// another command runs nothing is done and the answer is APP_CONTEXT_BUSY. A
// line holding a NUL byte is answered with E_SYNTAX_ERROR, a line longer than
// APP_LINE_MAX with E_CMDBUF_OVERFLOW.
QVRESULTCODE AppPubEngineCommand(SAppContext *pAppContext, const UI8 *pLine, UI32 nLen);

// The peer went away: a partly received line is dropped; a file that AT+FOW
// opened is closed and removed (it is incomplete) and a compilation that
// AT+CMP opened is discarded; the state becomes IMMEDIATE. A halted program
// stays halted.
void AppPubEngineDisconnect(SAppContext *pAppContext);

// From the run-share callback: true when the program waits (SLEEP,
// WAITEVENT, a routine not done yet), so the host may block for
// its events; false when it computes and the host should return at once.
bool AppPubEngineRunWaits(const SAppContext *pAppContext);

// True while a command is being processed (the host is inside a callback).
bool AppPubEngineBusy(const SAppContext *pAppContext);

// Output through the engine's sink, for the extra-command hook: raw bytes,
// and a whole information line "\nNN\t" + text + "\r".
QVRESULTCODE AppPubEngineWrite(SAppContext *pAppContext, const void *pBytes, UI16 nBytes);
QVRESULTCODE AppPubEngineInfoLine(SAppContext *pAppContext, UI16 nNumber, const void *pText,
                                  UI16 nLen);

// Posts an event (0..15) into the run context whether or not the program has
// a handler (as ImmPubPostEvent); ignored while no program runs.
void AppPubEnginePostEvent(SAppContext *pAppContext, UI16 nEvent);

// The start-up sequence of an engine opened with mfDeferStartUp; its code as
// AppPubEngineOpen gives it.
QVRESULTCODE AppPubEngineStartUp(SAppContext *pAppContext);
// Stops the running program (from the host's turn): its run ends as soon as
// the current slice returns, as ABORT ends a halted one. No effect while no
// program runs.
void AppPubEngineAbortRun(SAppContext *pAppContext);
// True when the loaded program has a handler for the event.
bool AppPubEngineHasEventHandler(const SAppContext *pAppContext, UI16 nEvent);
