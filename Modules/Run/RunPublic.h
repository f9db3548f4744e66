// The p-code runtime: one run context holds a loaded compiled program (its
// image, executed in place), the value stacks, the routine nest stack, the
// variable spaces, the error and event handlers and the message queue; the
// host drives it in short slices and gets its turn between them.
//
// Calling order: RunPubCreate once; then for every program RunPubLoad (or
// RunPubLoadImage), RunPubReset, and RunPubRunSlice / RunPubStepSlice until
// the result is not 0; RunPubResume after STOP or a breakpoint;
// RunPubDestroy at the end.
//
// The image is checked as it runs: an instruction that does not fit in the
// image, a target or record offset outside it, or an operand that makes no
// sense ends the run with RUN_CORRUPT_FILE; variable accesses are checked
// against their space. Nothing a program file holds can make the runtime read
// or write outside the image, the stacks or the variable spaces.
#pragma once

#include <bit>
#include <cstring>

#include "Qvg/QvgResultCodes.h"
#include "Qvg/QvgTypes.h"
#include "Qvl/QvlPublic.h"
#include "Rbf/RbfPublic.h"
#include "Str/StrPublic.h"
#include "Tks/TksPublic.h"

struct SRunCONTEXT;

// ---------------------------------------------------------------------------
// Configuration keys read by RunPubReset and the HEADER instruction
// ---------------------------------------------------------------------------

inline constexpr UI16 RUN_CFGKEY_LOCAL_SIMPLE = 40;  // cells of the local simple area (64)
inline constexpr UI16 RUN_CFGKEY_LOCAL_COMPLEX = 41; // records of the local complex area (64)
inline constexpr UI16 RUN_CFGKEY_NEST_DEPTH = 42;    // routine nest depth (32)
inline constexpr UI16 RUN_CFGKEY_SIMPLE_STACK = 43;  // simple stack cells (16)
inline constexpr UI16 RUN_CFGKEY_COMPLEX_STACK = 44; // complex stack records (8)
inline constexpr UI16 RUN_CFGKEY_MSG_QUEUE = 45;     // message queue words (32, never fewer)
inline constexpr UI16 RUN_MSG_QUEUE_MIN = 32;

// The engine's starting value of a key the runtime reads; CFG_UNKNOWN_KEY for
// any other key. A key store seeds itself from these.
QVRESULTCODE RunPubDefaultConfigKey(UI16 nKey, UI16 *pValue);

// ---------------------------------------------------------------------------
// Host interface: what the runtime and its built-in routines need from the
// program that embeds the engine. The record is copied by RunPubCreate; every
// callback gets mpContext back. A missing callback means "not available":
// the runtime then behaves as the comment says.
// ---------------------------------------------------------------------------

// Modem lines a built-in routine may read or set.
enum ERunPORTLINE : UI8 {
    RUN_LINE_CTS,
    RUN_LINE_DSR,
    RUN_LINE_DCD,
    RUN_LINE_RI,
    RUN_LINE_RTS,
    RUN_LINE_DTR,
};

struct SRunHOST {
    void *mpContext;

    // Standard output channel (PRINT). Without a write function the output is
    // discarded.
    QvlOutSink msStdOut;
    // The configuration-key store (the one AT+CFG reads and writes). A failure
    // code for a key that does not exist. Null: RunPubDefaultConfigKey.
    QVRESULTCODE (*mpfGetConfigKey)(void *pContext, UI16 nKey, UI16 *pValue);
    // The catastrophic-error report (frame overflow on routine entry, nest
    // underflow on return, nest overflow while entering an error handler).
    void (*mpfFatalError)(void *pContext, QVRESULTCODE nCode);

    // The application context behind the program: its exit-code word
    // (EXITCODE) and its state (SLEEP sets SLEEP while it waits, then RUNNING
    // again). Null: exit code 0, and the routines keep the state themselves.
    UI16 (*mpfExitCode)(void *pContext);
    UI16 (*mpfGetAppState)(void *pContext);
    void (*mpfSetAppState)(void *pContext, UI16 nState);

    // Services of the built-in routines.
    UI32 (*mpfTickCount)(void *pContext); // milliseconds; null: 0
    // Port to the module. Configure answers 0, or -1 when there is no port.
    SI16(*mpfPortConfigure)
    (void *pContext, UI32 nBaud, char cParity, UI8 nDataBits, UI8 nStopBits, char cFlow);
    void (*mpfPortClose)(void *pContext);
    bool (*mpfPortIsOpen)(void *pContext);
    UI16 (*mpfPortWrite)(void *pContext, const UI8 *pBytes, UI16 nBytes); // bytes sent
    // The bytes waiting, at most nCapacity; answers how many were read.
    UI16 (*mpfPortRead)(void *pContext, UI8 *pBuf, UI16 nCapacity);
    // Bytes one at a time up to and including nMatch, at most nCapacity.
    UI16(*mpfPortReadUntil)
    (void *pContext, UI8 *pBuf, UI16 nCapacity, UI8 nMatch, bool *pfMatched);
    bool (*mpfPortGetLine)(void *pContext, ERunPORTLINE eLine);
    void (*mpfPortSetLine)(void *pContext, ERunPORTLINE eLine, bool fOn);
    void (*mpfPortBreak)(void *pContext, bool fOn);
    void (*mpfPortFlush)(void *pContext, UI16 nFlags); // bit 0 input, bit 1 output
    // Four timers (index 0..3); their expiry posts EVTMR0..EVTMR3.
    UI16 (*mpfTimerStart)(void *pContext, UI16 nIndex, UI32 nMilliseconds, bool fRecurring);
    void (*mpfTimerCancel)(void *pContext, UI16 nIndex);
    bool (*mpfTimerRunning)(void *pContext, UI16 nIndex);
    UI32 (*mpfTimerRemaining)(void *pContext, UI16 nIndex);
    // The oldest queued key code, -1 when none.
    SI32 (*mpfNextKey)(void *pContext);
    // Shows the prompt, waits for the user and replaces pLine's text with the
    // typed line. Null: the line is "???".
    QVRESULTCODE(*mpfUserInput)
    (void *pContext, const UI8 *pPrompt, UI16 nPrompt, SStrSTRING *pLine);
};

// ---------------------------------------------------------------------------
// Variable spaces
// ---------------------------------------------------------------------------

// One variable space: simple cells and complex records with their counts.
struct SRunVARSPACE {
    UI16 *mpSimple;
    UI16 mSimpleLen;
    UQvlComplexVar *mpComplex;
    UI16 mComplexLen;
};

// Releases every complex record of a space and frees both arrays; the space
// is then empty.
void RunPubReleaseVarSpace(SRunVARSPACE *psSpace);

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

// Allocates a zeroed run context. pAppContext is the application context
// (kept for the built-in routines); pHost is copied; pSuper is the super
// variable space (its arrays stay the caller's), or null for an empty one of
// the context's own. NULL_POINTER without an output pointer, an application
// context or a host; MALLOC_FAIL.
QVRESULTCODE RunPubCreate(SRunCONTEXT **ppContext, void *pAppContext, const SRunHOST *pHost,
                          SRunVARSPACE *pSuper);
// Frees everything; *ppContext becomes null (a null pointer does nothing).
void RunPubDestroy(SRunCONTEXT **ppContext);

// Opens and maps a compiled file (medium 1). The file adapter's open code;
// RUN_NOT_DIRECT_ADDRESSABLE when it cannot be mapped (an empty file cannot);
// RUN_ABORTED_FILE for a file whose writing or download did not finish
// (header word 0 or the size word unset, or fewer words than the size word
// says); RUN_CORRUPT_FILE when it does not start with a HEADER or is too
// big. A failed load leaves no program loaded.
QVRESULTCODE RunPubLoad(UI8 nMedia, const SRbfRING *pFileName, SRunCONTEXT *psRun);
// The same for an image in memory (copied; the caller keeps its bytes).
QVRESULTCODE RunPubLoadImage(SRunCONTEXT *psRun, const UI8 *pBytes, UI32 nBytes);
// (Re)allocates the stacks, nest stack, event table and message queue from the
// configuration keys and clears the handlers; must follow every load. A
// missing key's code; CFG_INV_PARAMETER for a nest depth or stack size of 0;
// MALLOC_FAIL. The result is also the context's result code.
QVRESULTCODE RunPubReset(SRunCONTEXT *psRun, bool fBreakpointsEnabled);
// Closes the program: nothing runs until the next load.
void RunPubClose(SRunCONTEXT *psRun);
// Moves the global space into the super space (closing the program first).
// RUN_NOGLOBALS_TO_PROMOTE when there are no globals.
QVRESULTCODE RunPubPromoteGlobals(SRunCONTEXT *psRun);

// ---------------------------------------------------------------------------
// Running
// ---------------------------------------------------------------------------

// Executes up to two instructions; answers the result code: 0 while the
// program runs (give the host its turn, then call again), RUN_END, RUN_STOP,
// RUN_BREAKPOINT or the error that ended the run. A context that has ended,
// or has no program loaded and reset, answers its code (RUN_INVALID_CONTEXT
// when nothing can run) without executing anything.
QVRESULTCODE RunPubRunSlice(SRunCONTEXT *psRun);
// Runs up to nSlices slices, one after the other in one call, and stops
// early when one ends the run (its code is answered) or ends in a wait: an
// instruction that waits for an event or for the host (WAITEVENT, SLEEP, a
// routine not done) ends its slice, and *pfWaited is then true. What a host
// can observe is the same as after as many RunPubRunSlice calls: it gets its
// turn only between. The terminal's run driver takes batches of
// APP_RUN_SHARE_SLICES slices.
QVRESULTCODE RunPubRunSlices(SRunCONTEXT *psRun, UI32 nSlices, bool *pfWaited);
// Like RunPubRunSlice, but stops with RUN_BREAKPOINT in front of the next
// STATEMENT (single-stepping).
QVRESULTCODE RunPubStepSlice(SRunCONTEXT *psRun);
// Executes the one instruction at the program counter.
QVRESULTCODE RunPubStepOne(SRunCONTEXT *psRun);
// Moves past the instruction at the program counter (after STOP or a BP).
QVRESULTCODE RunPubSkipInstruction(SRunCONTEXT *psRun);
// From RUN_STOP or RUN_BREAKPOINT: clears the pending error and the
// handler-entered flags and sets the result to 0. RUN_CANNOT_RESUME otherwise.
QVRESULTCODE RunPubResume(SRunCONTEXT *psRun);
// The same, from RUN_BREAKPOINT only; E_CANNOT_STEPOVER otherwise.
QVRESULTCODE RunPubResumeBreakpoint(SRunCONTEXT *psRun);

QVRESULTCODE RunPubResultCode(const SRunCONTEXT *psRun);
// The low byte of the instruction at the program counter (0 without one).
UI8 RunPubCurrentOpcode(const SRunCONTEXT *psRun);
// Word offset of the program counter.
UI16 RunPubProgramCounter(const SRunCONTEXT *psRun);
// Size of the loaded program in words (HEADER word 2), 0 without one.
UI16 RunPubProgramSize(const SRunCONTEXT *psRun);
// The loaded program's bytes as in its file (RunPubProgramSize words of them),
// null without one.
const UI8 *RunPubProgramImage(const SRunCONTEXT *psRun);
// The number of the breakpoint that stopped the run last.
UI16 RunPubBreakpointNumber(const SRunCONTEXT *psRun);
bool RunPubIsBreakpointEnabled(const SRunCONTEXT *psRun);
bool RunPubInOnError(const SRunCONTEXT *psRun);
bool RunPubInOnFatalError(const SRunCONTEXT *psRun);
// Clears both (done after they were reported, and by a resume).
void RunPubClearHandlerFlags(SRunCONTEXT *psRun);
// The last run-time error raised (GETLASTERROR), and setting it (0 clears).
QVRESULTCODE RunPubLastError(const SRunCONTEXT *psRun);
void RunPubSetLastError(SRunCONTEXT *psRun, QVRESULTCODE nCode);
void *RunPubAppContext(const SRunCONTEXT *psRun);
const SRunHOST *RunPubHost(const SRunCONTEXT *psRun);
// Depths of the value stacks (simple cells, complex records) and of the nest
// stack (frames).
UI16 RunPubSimpleDepth(const SRunCONTEXT *psRun);
UI16 RunPubComplexDepth(const SRunCONTEXT *psRun);
UI16 RunPubNestDepth(const SRunCONTEXT *psRun);

// ---------------------------------------------------------------------------
// Events and messages
// ---------------------------------------------------------------------------

inline constexpr UI16 RUN_NUM_EVENTS = 16;

// Marks event nEventId (0..15; larger ids are ignored) as posted.
void RunPubPostEvent(SRunCONTEXT *psRun, UI16 nEventId);
// True when the program has a handler for the event.
bool RunPubHasEventHandler(const SRunCONTEXT *psRun, UI16 nEventId);

// The target's events by name (its name table, TokPubTargetTables): the
// message of EVMSGAPP, the only message a program can handle (0 in the
// terminal engine, 40 on the KX31); the timers, EVTMR0, EVTMR1, ... in a row
// (4 in the terminal engine, 8 on the KX31), and timer n's event.
UI16 RunPubAppMessageId(void);
UI16 RunPubTimerCount(void);
UI16 RunPubTimerEvent(UI16 nTimer);
// A bit event by name: true with its number when the target has it.
bool RunPubBitEvent(const char *pName, UI16 *pnEvent);

// Writing a message: begin (RUN_INV_MSG_QUEUE without a queue,
// RUN_NO_MSG_HANDLER when the message id has no handler; only the id of
// EVMSGAPP can have one), append words, then commit (the message becomes visible at once and
// whole) or abort. The queue stays locked from begin to commit or abort.
QVRESULTCODE RunPubMsgBegin(SRunCONTEXT *psRun, UI16 nMessageId);
UI16 RunPubMsgFree(const SRunCONTEXT *psRun);                 // words that can still be appended
QVRESULTCODE RunPubMsgAppend(SRunCONTEXT *psRun, UI16 nWord); // RUN_MSGQUEUE_FULL
void RunPubMsgCommit(SRunCONTEXT *psRun);
void RunPubMsgAbort(SRunCONTEXT *psRun);
// The whole sequence for one message: id, count, then the words.
// RUN_MSGQUEUE_FULL (nothing written) when it does not fit.
QVRESULTCODE RunPubPostMessage(SRunCONTEXT *psRun, UI16 nMessageId, const UI16 *pWords,
                               UI16 nWords);

// ---------------------------------------------------------------------------
// Built-in routines. The call instructions select a routine by group (0, 1),
// kind (subroutine, function) and index. The caller leaves the arguments on
// the value stacks in order (integers on the simple stack, strings and
// references on the complex stack); the routine reads them in place, leaves a
// function's result in the return-value slot and may leave a code in the
// pending error; the runtime then removes the arguments, raises the pending
// error (0x0100 or more) and pushes the result.
// ---------------------------------------------------------------------------

enum ERunBUILTIN : UI8 { RUN_BUILTIN_DONE, RUN_BUILTIN_NOT_DONE };

struct SRunBUILTINENTRY;

// The arguments of one call, in place on the stacks.
struct SRunARGS {
    UI16 *mpSimpleTop;                         // top of the simple stack (last integer argument)
    UQvlComplexVar *mpComplexTop;              // top of the complex stack (last complex argument)
    UI8 mSimpleCells;                          // cells the integer arguments take (2 each)
    UI8 mComplexCount;                         // strings and references
    const SRunBUILTINENTRY *mpEntry = nullptr; // the routine's table entry (null: called directly)
};

typedef ERunBUILTIN (*RunBuiltinRoutine)(SRunCONTEXT *psRun, const SRunARGS *psArgs);

// One table entry. mpLetters are the type letters of the name table (a
// function's first letter is its result: D or C an integer, E a string).
struct SRunBUILTINENTRY {
    RunBuiltinRoutine mpfRoutine; // null: an unused entry
    const char *mpLetters;
    UI8 mSimpleCells; // what the arguments take, from the letters
    UI8 mComplexCount;
    char mResult;       // 0 for a subroutine
    const char *mpName; // the routine's name in the name table, or null
};

// An entry from the name table's letters (fFunction: the first letter is the
// result).
constexpr SRunBUILTINENTRY RunPubBuiltin(bool fFunction, const char *pLetters,
                                         RunBuiltinRoutine pfRoutine, const char *pName = nullptr)
{
    SRunBUILTINENTRY sEntry{pfRoutine, pLetters, 0, 0, 0, pName};
    const char *p = pLetters;
    if (fFunction) {
        sEntry.mResult = *p++;
    }
    for (; *p != 0; ++p) {
        if (*p >= 'A' && *p <= 'D') {
            sEntry.mSimpleCells = UI8(sEntry.mSimpleCells + 2);
        } else {
            sEntry.mComplexCount = UI8(sEntry.mComplexCount + 1);
        }
    }
    return sEntry;
}

// The four routine tables, what a reset of the run context must do for the
// routines (close circular buffers and the like), and what the end of a run
// for good must do (END, an error no handler took, destruction; not STOP, a
// breakpoint or ENDIMM, after which the program may go on). Both may be null.
struct SRunBUILTINTABLE {
    const SRunBUILTINENTRY *mpSubs[2];
    UI16 mNumSubs[2];
    const SRunBUILTINENTRY *mpFuncs[2];
    UI16 mNumFuncs[2];
    void (*mpfOnReset)(SRunCONTEXT *psRun);
    void (*mpfOnEnd)(SRunCONTEXT *psRun);
};

// The terminal engine's built-in routines; every new run context uses them.
const SRunBUILTINTABLE *RunPubDefaultBuiltins(void);
// Replaces the table of one run context (tests, other hosts).
void RunPubSetBuiltins(SRunCONTEXT *psRun, const SRunBUILTINTABLE *psTable);

// Argument access for routines. Integer arguments are numbered from 0 in
// their order among the integer letters, complex ones among the others.
UI32 RunPubArgInt(const SRunARGS *psArgs, UI16 nIndex);
UQvlComplexVar *RunPubArgComplex(const SRunARGS *psArgs, UI16 nIndex);
// A string argument: the string itself (E) or the string variable a
// reference (e) names. RUN_CANNOT_DEREFERENCE, RUN_TYPE_MISMATCH.
QVRESULTCODE RunPubArgString(SRunCONTEXT *psRun, const SRunARGS *psArgs, UI16 nIndex,
                             SStrSTRING **ppString);
// The two cells of the integer variable a reference argument (c, d) names.
QVRESULTCODE RunPubArgIntRef(SRunCONTEXT *psRun, const SRunARGS *psArgs, UI16 nIndex,
                             UI16 **ppCells);

// 32-bit values in two cells, low cell first: on a little-endian host the
// native layout, read and written as one 32-bit access (a value stored as
// two halves and read whole, or the other way round, stalls the processor).
static_assert(std::endian::native == std::endian::little,
              "cells hold 32-bit values in host order, low cell first");
inline UI32 RunPubCellsGet(const UI16 *pCells)
{
    UI32 nValue;
    std::memcpy(&nValue, pCells, sizeof nValue);
    return nValue;
}
inline void RunPubCellsSet(UI16 *pCells, UI32 nValue)
{
    std::memcpy(pCells, &nValue, sizeof nValue);
}

// A function's integer result.
void RunPubSetResultInt(SRunCONTEXT *psRun, UI32 nValue);
// A function's string result: the return-value slot made an empty string,
// for the routine to fill.
SStrSTRING *RunPubResultString(SRunCONTEXT *psRun);
// Leaves a code for the dispatcher to raise.
void RunPubSetPendingError(SRunCONTEXT *psRun, QVRESULTCODE nCode);
QVRESULTCODE RunPubPendingError(const SRunCONTEXT *psRun);
// The code of target-specific failure n: 0x0680 + n, or 0x06FF from 128 on.
inline constexpr QVRESULTCODE RunPubTargetError(UI16 n)
{
    return n < 128 ? QVRESULTCODE(QVRC_RUN_NONFATAL_TARGET_FIRST + n) : QVRESULTCODE(0x06FF);
}

// Calls built-in nId (bits 8-15 the group, 0-7 the index) with the arguments
// the caller has pushed, as the command processor does; the arguments stay
// on the stacks. RUN_UNKNOWN_OPERATION for an id without a routine;
// RUN_SIMPLESTACK_UNDERFLOW / RUN_COMPLEXSTACK_UNDERFLOW when its arguments
// are not there. *peAnswer receives the routine's answer.
QVRESULTCODE RunPubCallBuiltin(SRunCONTEXT *psRun, bool fFunction, UI16 nId, ERunBUILTIN *peAnswer);

// ---------------------------------------------------------------------------
// Operations of the command processor (immediate routine calls, ? and =)
// ---------------------------------------------------------------------------

// Pushes: RUN_SIMPLESTACK_OVERFLOW / RUN_COMPLEXSTACK_OVERFLOW when full.
QVRESULTCODE RunPubPushInt(SRunCONTEXT *psRun, UI32 nValue);
QVRESULTCODE RunPubPushText(SRunCONTEXT *psRun, const void *pBytes, UI16 nBytes);
QVRESULTCODE RunPubPushComplexCopy(SRunCONTEXT *psRun, const UQvlComplexVar *pValue);
// A reference to element nIndex of a variable (global or super).
QVRESULTCODE RunPubPushReference(SRunCONTEXT *psRun, const STksVARDEF *psVar, UI16 nIndex);
// Removes simple cells and complex records (releasing them); underflow codes.
QVRESULTCODE RunPubDrop(SRunCONTEXT *psRun, UI16 nSimpleCells, UI16 nComplexCount);
// Argument slots of a routine about to be called (the area above the current
// frame; nSlot is the DIM record's address). RUN_SIMPLE_LOCALFRAME_OVERFLOW /
// RUN_COMPLEX_LOCALFRAME_OVERFLOW when the slot lies outside the local area.
QVRESULTCODE RunPubStoreArgInt(SRunCONTEXT *psRun, UI16 nSlot, UI32 nValue);
QVRESULTCODE RunPubStoreArgText(SRunCONTEXT *psRun, UI16 nSlot, const void *pBytes, UI16 nBytes);
QVRESULTCODE RunPubStoreArgComplex(SRunCONTEXT *psRun, UI16 nSlot, const UQvlComplexVar *pValue);
QVRESULTCODE RunPubStoreArgReference(SRunCONTEXT *psRun, UI16 nSlot, const STksVARDEF *psVar,
                                     UI16 nIndex);
// The cells (simple type) or the record (string, reference) of element nIndex
// of a global or super variable; the other pointer is null.
// RUN_INDEX_TOO_LARGE, RUN_MEMACCESS_EXCEPTION, RUN_UNKNOWN_VAR_SPACE.
QVRESULTCODE RunPubVarAddress(SRunCONTEXT *psRun, const STksVARDEF *psVar, UI16 nIndex,
                              UI16 **ppCells, UQvlComplexVar **ppRecord);
// Starts a user routine: pushes nReturnOffset on the nest stack and puts the
// program counter on the SUB / FUNCTION record at nRecordOffset; the result
// becomes 0. RUN_INVALID_CONTEXT without a program; RUN_CORRUPT_FILE when no
// routine record is there; RUN_USER_RTN_NEST_OVERFLOW when the nest is full.
QVRESULTCODE RunPubPrepareCall(SRunCONTEXT *psRun, UI16 nRecordOffset, UI16 nReturnOffset);
// Abandons a halted execution: its routine frames and the values on both
// stacks are released; the program and its global variables stay.
void RunPubAbandon(SRunCONTEXT *psRun);
// Pops a value of type nType (ULONG, SLONG: the simple stack; STRING: the
// complex stack) into the return-value slot. Underflow codes.
QVRESULTCODE RunPubPopReturnValue(SRunCONTEXT *psRun, UI16 nType);
// The return-value slot: its type (ULONG, SLONG, STRING, or 0), its integer,
// its string; and releasing it.
UI16 RunPubReturnType(const SRunCONTEXT *psRun);
UI32 RunPubReturnInt(const SRunCONTEXT *psRun);
const SStrSTRING *RunPubReturnString(const SRunCONTEXT *psRun);
void RunPubReleaseReturnValue(SRunCONTEXT *psRun);
