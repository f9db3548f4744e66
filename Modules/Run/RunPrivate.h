// Inside the runtime: the run context record, the stack and frame helpers the
// instruction handlers share, and the handler of every opcode (one per entry of
// the instruction list; the dispatch table is made from the same list).
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "Fsa/FsaPublic.h"
#include "Run/RunPublic.h"
#include "Tks/TksOpcodes.h"

// ---------------------------------------------------------------------------
// The run context
// ---------------------------------------------------------------------------

struct SRunPUBLIC {
    QVRESULTCODE resultCode; // result of the last instruction; 0 while running
};

struct SRunSIMPLESTACK {
    UI16 *mpStack; // base; the stack grows downwards from mpStackEnd
    UI16 mSize;    // cells
    UI16 *mpStackEnd;
    UI16 *mpTos; // empty when equal to mpStackEnd
};

struct SRunCOMPLEXSTACK {
    UQvlComplexVar *mpStack;
    UI16 mSize; // records
    UQvlComplexVar *mpStackEnd;
    UQvlComplexVar *mpTos;
};

struct SRunSTACKS {
    SRunSIMPLESTACK msSimple;
    SRunCOMPLEXSTACK msComplex;
};

// The routine nest stack and the frames of the local area.
struct SRunNEST {
    UI16 mDepth;          // capacity (configuration key 42)
    UI16 *mpReturn;       // return offsets
    UI16 *mpSimpleSizes;  // per frame: the simple size of the frame below it
    UI16 *mpComplexSizes; // per frame: the complex size of the frame below it
    // Per frame: the caller's statement (its STATEMENT's offset and the stack
    // levels at its start), back in force when the routine returns.
    UI16 *mpStatements;
    UI16 **mppSavedSimple;
    UQvlComplexVar **mppSavedComplex;
    int mTop;              // index of the top entry, -1 when empty
    UI16 mStatementOffset; // offset of the last STATEMENT executed
    UI32 mSimpleBase;      // cells of all frames below the current one
    UI32 mSimpleSize;      // cells of the current frame
    UI32 mComplexBase;
    UI32 mComplexSize;
};

// An error handler registration.
struct SRunHANDLER {
    UI16 mOffset; // SUB record, 0 for none
    UI8 mFlags;   // RUN_HANDLER_NEXT
};
inline constexpr UI8 RUN_HANDLER_NEXT = 0x01; // resume at the statement after the failing one

// The message queue: a ring of words; one word always stays free.
struct SRunMSGQUEUE {
    UI16 *mpWords;
    UI16 mSize;
    UI16 mRead;
    UI16 mWrite;        // published write position
    UI16 mPrivateWrite; // write position of the message being written
    UI16 mHandler;      // handler FUNCTION of message id 0, 0 for none
    std::atomic<int> mLock;
};

// Bits of mRunFlags.
inline constexpr UI8 RUN_FLAG_BREAKPOINTS = 0x01;
inline constexpr UI8 RUN_FLAG_IN_ONERROR = 0x02;
inline constexpr UI8 RUN_FLAG_IN_ONFATALERROR = 0x04;
// HEADER has run since the last reset; a file has one, executed once, first.
inline constexpr UI8 RUN_FLAG_STARTED = 0x08;

// Where the string channel (SPRINT) writes: a string variable, kept as its
// space and absolute record index so that it is looked up again, checked, at
// every write.
struct SRunSTRINGCHANNEL {
    bool mfSet;
    UI16 mSpace;
    UI32 mIndex;
};

struct SRunCONTEXT {
    SRunPUBLIC sPublic; // first, so that the context and its public part share an address
    bool mfReady;       // a program is loaded and reset
    UI8 mZero;          // always 0: see SRunSTATE
    UI32 mnMagicNumber;
    UQvlComplexVar msReturnValue; // string result, or integer type with the value below
    UI32 mReturnLong;
    UI16 mBreakpointNumber;
    QVRESULTCODE mPendingError;
    const UI16 *mpPCodeStart; // the image (HEADER at word 0), null without a program
    const UI16 *mpPCodePC;    // program counter
    const UI16 *mpPCodeEnd;   // mpPCodeStart + mPcodeFileSize
    QVRESULTCODE mLastError;
    SFsaFILE *mpPCodeFile; // the mapped file, or null
    UI8 *mpOwnedImage;     // an image loaded from memory, or null
    void *mpAppContext;
    SRunHOST msHost;
    const SRunBUILTINTABLE *mpBuiltins;
    UI16 *mpSavedSimpleTos;
    UQvlComplexVar *mpSavedComplexTos;
    SRunNEST msNest;
    SRunSTACKS msStacks;
    SRunVARSPACE *mpSuper;
    bool mfOwnsSuper;
    SRunVARSPACE msGlobals;
    SRunVARSPACE msLocals;
    UI16 *mpEventHandlers; // RUN_NUM_EVENTS handler offsets, 0 = none
    UI16 mEventEnabled;
    UI16 mEventPending;
    SRunHANDLER msOnError;
    SRunHANDLER msOnFatalError;
    SRunMSGQUEUE msMsgQueue;
    UI8 mRunFlags;
    UI16 mPcodeFileSize;
    SRunSTRINGCHANNEL msStringChannel;
    UI32 mSliceCount;
};

// The first eight bytes of a context: the result code, the ready flag and
// the magic number side by side, so that a slice tests whether it can run
// with one comparison of the whole word against RUN_STATE_RUNNABLE.
struct SRunSTATE {
    QVRESULTCODE resultCode;
    bool mfReady;
    UI8 mZero;
    UI32 mnMagicNumber;
};
static_assert(sizeof(SRunSTATE) == sizeof(std::uint64_t));
static_assert(offsetof(SRunCONTEXT, sPublic.resultCode) == offsetof(SRunSTATE, resultCode) &&
              offsetof(SRunCONTEXT, mfReady) == offsetof(SRunSTATE, mfReady) &&
              offsetof(SRunCONTEXT, mZero) == offsetof(SRunSTATE, mZero) &&
              offsetof(SRunCONTEXT, mnMagicNumber) == offsetof(SRunSTATE, mnMagicNumber));
inline constexpr std::uint64_t RUN_STATE_RUNNABLE =
    std::bit_cast<std::uint64_t>(SRunSTATE{0, true, 0, QVG_CONTEXT_VALID});

// Instructions per run slice.
inline constexpr UI32 RUN_SLICE_INSTRUCTIONS = 2;

// ---------------------------------------------------------------------------
// Reading the image
// ---------------------------------------------------------------------------

inline UI16 RunWord0(const SRunCONTEXT *c)
{
    return c->mpPCodePC[0];
}
inline UI8 RunField(const SRunCONTEXT *c)
{
    return TksPubFieldOf(c->mpPCodePC[0]);
}
[[gnu::always_inline]] inline UI16 RunOffsetOf(const SRunCONTEXT *c, const UI16 *p)
{
    return UI16(p - c->mpPCodeStart);
}
// A 32-bit immediate at word i of the current instruction (high word first).
inline UI32 RunImm32(const SRunCONTEXT *c, int i)
{
    return (UI32(c->mpPCodePC[i]) << 16) | c->mpPCodePC[i + 1];
}
// Moves past the current instruction by its length nibble (the dispatcher has
// checked that it lies inside the image).
inline bool RunAdvance(SRunCONTEXT *c)
{
    c->mpPCodePC += TksPubLengthOf(c->mpPCodePC[0]);
    return true;
}
// Continues at a word offset of the image; a target outside ends the run.
bool RunJumpTo(SRunCONTEXT *c, UI32 nOffset);
// The full length of the instruction at nOffset (length nibble, or word 1 plus
// one); 0 when it does not lie inside the image.
UI32 RunInstrLength(const SRunCONTEXT *c, UI32 nOffset);
// Moves past the current instruction by the full rule.
bool RunSkipFull(SRunCONTEXT *c);

// ---------------------------------------------------------------------------
// Ending instructions: every failing handler returns one of these.
// ---------------------------------------------------------------------------

// The common error path: cut the stacks back to the last STATEMENT, then enter
// the ONERROR / ONFATALERROR handler or end the run.
bool RunRaise(SRunCONTEXT *c, QVRESULTCODE nCode);
// Ends the run at once with nCode (no handler): stacks emptied, frames unwound.
bool RunEndRun(SRunCONTEXT *c, QVRESULTCODE nCode);
// The same after the host's catastrophic-error report.
bool RunCatastrophic(SRunCONTEXT *c, QVRESULTCODE nCode);
// A damaged image: RunEndRun with RUN_CORRUPT_FILE.
bool RunCorrupt(SRunCONTEXT *c);
// The same after reporting pMessage through the assertion channel (report only).
bool RunCorruptMsg(SRunCONTEXT *c, const char *pMessage);
// Ends the slice after this instruction (a waiting instruction).
inline bool RunYield(SRunCONTEXT *c)
{
    c->mSliceCount = RUN_SLICE_INSTRUCTIONS;
    return true;
}

// ---------------------------------------------------------------------------
// Value stacks
// ---------------------------------------------------------------------------

inline UI32 RunSimpleDepth(const SRunCONTEXT *c)
{
    return UI32(c->msStacks.msSimple.mpStackEnd - c->msStacks.msSimple.mpTos);
}
inline UI32 RunSimpleRoom(const SRunCONTEXT *c)
{
    return UI32(c->msStacks.msSimple.mpTos - c->msStacks.msSimple.mpStack);
}
inline UI32 RunComplexDepth(const SRunCONTEXT *c)
{
    return UI32(c->msStacks.msComplex.mpStackEnd - c->msStacks.msComplex.mpTos);
}
inline UI32 RunComplexRoom(const SRunCONTEXT *c)
{
    return UI32(c->msStacks.msComplex.mpTos - c->msStacks.msComplex.mpStack);
}
// Unchecked 32-bit pop and push: callers check depth and room first.
inline UI32 RunPop32(SRunCONTEXT *c)
{
    UI32 nValue = RunPubCellsGet(c->msStacks.msSimple.mpTos);
    c->msStacks.msSimple.mpTos += 2;
    return nValue;
}
inline void RunPush32(SRunCONTEXT *c, UI32 nValue)
{
    c->msStacks.msSimple.mpTos -= 2;
    RunPubCellsSet(c->msStacks.msSimple.mpTos, nValue);
}
// Pops the top complex record into pDest (which holds nothing); the slot is
// left empty.
void RunMoveComplexTop(SRunCONTEXT *c, UQvlComplexVar *pDest);
// Releases and pops nCount records (checked by the caller).
void RunDropComplex(SRunCONTEXT *c, UI32 nCount);
// Releases the records between the top and pLevel and moves the top there
// (only when the stack is deeper than pLevel).
void RunCutComplex(SRunCONTEXT *c, UQvlComplexVar *pLevel);
// Empties both stacks (records released).
void RunEmptyStacks(SRunCONTEXT *c);
// Pushes a deep copy of a string or reference record (EMPTY pushes an empty
// string); overflow is checked by the caller. The copy's failure code.
QVRESULTCODE RunPushCopy(SRunCONTEXT *c, const UQvlComplexVar *pSrc);

// ---------------------------------------------------------------------------
// Variables, references, frames
// ---------------------------------------------------------------------------

// Absolute index of a local offset (bit 15: the area above the current frame,
// where a caller builds the arguments of the routine it is about to call).
[[gnu::always_inline]] inline UI32 RunLocalIndex(const SRunCONTEXT *c, UI16 nOffset, bool fComplex)
{
    const SRunNEST &n = c->msNest;
    UI32 nBase = fComplex ? n.mComplexBase : n.mSimpleBase;
    if (nOffset & 0x8000) {
        nBase += fComplex ? n.mComplexSize : (n.mSimpleSize + 1) & ~UI32(1);
        nOffset &= 0x7FFF;
    }
    return nBase + nOffset;
}
// The space record of a space number (null for an unknown space).
[[gnu::always_inline]] inline SRunVARSPACE *RunSpace(SRunCONTEXT *c, UI16 nSpace)
{
    switch (nSpace) {
    case QVLVARSPACE_LOCAL:
        return &c->msLocals;
    case QVLVARSPACE_GLOBAL:
        return &c->msGlobals;
    case QVLVARSPACE_SUPER:
        return c->mpSuper;
    default:
        return nullptr;
    }
}
// nCells cells of a simple reference, or null when it cannot be resolved.
UI16 *RunRefSimple(SRunCONTEXT *c, const SQvlREFVAR *pRef, UI32 nCells);
// The record of a complex reference, or null.
UQvlComplexVar *RunRefComplex(SRunCONTEXT *c, const SQvlREFVAR *pRef);
// The string a record holds, or the string variable it refers to. An EMPTY
// record (a string variable whose DIM has not run) becomes an empty string.
// RUN_CANNOT_DEREFERENCE, RUN_TYPE_MISMATCH.
QVRESULTCODE RunStringOf(SRunCONTEXT *c, UQvlComplexVar *pRecord, SStrSTRING **ppString);
// The record whose string member pString is.
inline UQvlComplexVar *RunRecordOf(SStrSTRING *pString)
{
    return reinterpret_cast<UQvlComplexVar *>(pString);
}
// Pushes a frame entry (return offset); false when the nest is full.
bool RunNestPush(SRunCONTEXT *c, UI16 nReturnOffset);
// Releases every frame (their complex locals) and empties the nest stack.
void RunUnwindNest(SRunCONTEXT *c);
// Builds a space of nSimple cells and nComplex records (one of each at
// least), zeroed; MALLOC_FAIL leaves it empty.
QVRESULTCODE RunCreateVarSpace(SRunVARSPACE *psSpace, UI32 nSimple, UI32 nComplex);
// A configuration key through the host's store.
QVRESULTCODE RunConfigKey(const SRunCONTEXT *c, UI16 nKey, UI16 *pValue);
// Tells the built-in routines that the run has ended for good.
void RunBuiltinsOnEnd(SRunCONTEXT *c);
// The return-value slot made empty (a string released).
void RunClearReturnValue(SRunCONTEXT *c);

// ---------------------------------------------------------------------------
// Events (RunEvents.cpp)
// ---------------------------------------------------------------------------

void RunEventLockTake(void);
void RunEventLockGive(void);
// Allocates the event table (once) and the message queue of nWords words.
QVRESULTCODE RunEventsReset(SRunCONTEXT *c, UI16 nWords);
void RunEventsFree(SRunCONTEXT *c);

// Output channels (RunExcStream.cpp): forgets the string channel's target.
void RunStringChannelClear(SRunCONTEXT *c);

// ---------------------------------------------------------------------------
// Instruction handlers. While a slice runs, the program counter and the top
// of the simple stack live in registers: every handler gets them and answers
// them for the next instruction, or a null program counter when the run
// stops (the context is then up to date). The hot handlers (simple values,
// operators, jumps) work on the registers alone; the others are written as
// bool functions on the context and reached through RunSlow, which stores
// the registers into the context first and reads them back afterwards.
// ---------------------------------------------------------------------------

struct SRunREGS {
    const UI16 *mpPC; // next instruction, null when the run stops
    UI16 *mpTos;      // top of the simple stack
};

typedef SRunREGS (*RunHandler)(SRunCONTEXT *c, const UI16 *pc, UI16 *tos);

#define RUN_X_DECLARE(code, id, name, minw, maxw, flags, meaning)                                  \
    SRunREGS RunExc##id(SRunCONTEXT *c, const UI16 *pc, UI16 *tos);
TKS_OPCODE_LIST(RUN_X_DECLARE)
#undef RUN_X_DECLARE
// Every code without an instruction.
SRunREGS RunExcUNDEFINED(SRunCONTEXT *c, const UI16 *pc, UI16 *tos);

// The registers written into the context.
inline void RunSync(SRunCONTEXT *c, const UI16 *pc, UI16 *tos)
{
    c->mpPCodePC = pc;
    c->msStacks.msSimple.mpTos = tos;
}
// The registers of the context, or a stop when pfHandler answered false.
inline SRunREGS RunRegsAfter(const SRunCONTEXT *c, bool fContinue)
{
    return fContinue ? SRunREGS{c->mpPCodePC, c->msStacks.msSimple.mpTos}
                     : SRunREGS{nullptr, nullptr};
}
// Runs a handler written on the context.
inline SRunREGS RunSlow(bool (*pfHandler)(SRunCONTEXT *c), SRunCONTEXT *c, const UI16 *pc,
                        UI16 *tos)
{
    RunSync(c, pc, tos);
    return RunRegsAfter(c, pfHandler(c));
}
// Defines the handler of opcode id as a bool function on the context:
//   RUN_SLOW_HANDLER(STOP) { ...; return false; }
#define RUN_SLOW_HANDLER(id)                                                                       \
    static bool exc##id(SRunCONTEXT *c);                                                           \
    SRunREGS RunExc##id(SRunCONTEXT *c, const UI16 *pc, UI16 *tos)                                 \
    {                                                                                              \
        return RunSlow(exc##id, c, pc, tos);                                                       \
    }                                                                                              \
    static bool exc##id(SRunCONTEXT *c)

// A handler that is one call: of a register function, or of a bool function
// on the context.
#define RUN_HANDLER_BY(id, fn)                                                                     \
    SRunREGS RunExc##id(SRunCONTEXT *c, const UI16 *pc, UI16 *tos)                                 \
    {                                                                                              \
        return fn(c, pc, tos);                                                                     \
    }
#define RUN_SLOW_BY(id, fn)                                                                        \
    SRunREGS RunExc##id(SRunCONTEXT *c, const UI16 *pc, UI16 *tos)                                 \
    {                                                                                              \
        return RunSlow(fn, c, pc, tos);                                                            \
    }

// For the register handlers: the next instruction by the length nibble, the
// stack depth and room at tos, and the ends that leave through the context.
[[gnu::always_inline]] inline SRunREGS RunNext(const UI16 *pc, UI16 *tos)
{
    return SRunREGS{pc + TksPubLengthOf(pc[0]), tos};
}
// (Full-width differences: a test against a constant compares the addresses.)
[[gnu::always_inline]] inline std::ptrdiff_t RunDepthAt(const SRunCONTEXT *c, const UI16 *tos)
{
    return c->msStacks.msSimple.mpStackEnd - tos;
}
[[gnu::always_inline]] inline std::ptrdiff_t RunRoomAt(const SRunCONTEXT *c, const UI16 *tos)
{
    return tos - c->msStacks.msSimple.mpStack;
}
// RunRaise with the registers stored first.
[[gnu::cold]] SRunREGS RunRaiseAt(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, QVRESULTCODE nCode);
// RunCorruptMsg (pMessage may be null: RunCorrupt) with the registers stored.
[[gnu::cold]] SRunREGS RunCorruptAt(SRunCONTEXT *c, const UI16 *pc, UI16 *tos,
                                    const char *pMessage);
// Continues at a word offset of the image; a target outside ends the run.
[[gnu::always_inline]] inline SRunREGS RunJumpAt(SRunCONTEXT *c, const UI16 *pc, UI16 *tos,
                                                 UI32 nOffset)
{
    if (nOffset >= c->mPcodeFileSize) {
        return RunCorruptAt(c, pc, tos, nullptr);
    }
    return SRunREGS{c->mpPCodeStart + nOffset, tos};
}
