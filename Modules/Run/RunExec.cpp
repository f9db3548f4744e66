// The dispatch loop: the 256-entry handler table made from the instruction
// list, the slice functions, the common error path, and the instructions that
// frame execution (HEADER, STATEMENT, END, ENDIMM, STOP, BP, NOP, STRCONST,
// SCRIPTNAME, CACHEFAIL, the channels this engine lacks and undefined codes).
#include <array>
#include <cstdio>
#include <cstring>

#include "Msc/MscPublic.h"
#include "Run/RunHot.h"
#include "Sys/SysAssert.h"

// ---------------------------------------------------------------------------
// Dispatch table
// ---------------------------------------------------------------------------

// The handler of an opcode and the fewest words its length nibble may give
// (0 for the variable-length instructions, whose handlers check their full
// length themselves).
struct SRunDISPATCH {
    RunHandler mpfHandler;
    UI8 mMinWords;
};

static constexpr std::array<SRunDISPATCH, 256> makeDispatchTable()
{
    std::array<SRunDISPATCH, 256> aTable{};
    for (SRunDISPATCH &sEntry : aTable) {
        sEntry = SRunDISPATCH{RunExcUNDEFINED, 0};
    }
#define RUN_X_ENTRY(code, id, name, minw, maxw, flags, meaning)                                    \
    aTable[code] = SRunDISPATCH{                                                                   \
        RunExc##id, UI8(((flags)&TKS_OPF_VARLEN) || (code) == TKS_OP_NOP ? 0 : (minw))};
    TKS_OPCODE_LIST(RUN_X_ENTRY)
#undef RUN_X_ENTRY
    return aTable;
}

static constexpr std::array<SRunDISPATCH, 256> gaDispatch = makeDispatchTable();

// The hot instructions (RunHot.h) run in place when word 0 has their usual
// length and field and they fit in the image; every other instruction goes
// through its handler. RUN_HOT_OPCODES(H, ...) gives H(opcode, tries, ...)
// for each: the tries test word 0 and hand the result of the hot function to
// RUN_TAKE, which the user defines. In scope: c, pc, tos, nHigh (length and
// field of word 0) and nRoom (words from pc to the end of the image).
#define RUN_TRY_ANY(words, fn)                                                                     \
    if ((nHigh >> 4) == (words) && nRoom >= (words)) {                                             \
        RUN_TAKE(fn(c, pc, tos, (words), nHigh & 15));                                             \
    }
#define RUN_TRY_VAR(words, fn) /* two cells: field 2 */                                            \
    if (nHigh == ((words) << 4 | 2) && nRoom >= (words)) {                                         \
        RUN_TAKE(fn(c, pc, tos, (words), 2));                                                      \
    }
#define RUN_TRY_TYPED(words, fn) /* SLONG (4) or ULONG (3) */                                      \
    if (nHigh == ((words) << 4 | QVLTYPE_SINT32) && nRoom >= (words)) {                            \
        RUN_TAKE(fn(c, pc, tos, (words), QVLTYPE_SINT32));                                         \
    }                                                                                              \
    if (nHigh == ((words) << 4 | QVLTYPE_UINT32) && nRoom >= (words)) {                            \
        RUN_TAKE(fn(c, pc, tos, (words), QVLTYPE_UINT32));                                         \
    }
#define RUN_HOT_OPCODES(H, ...)                                                                    \
    H(STATEMENT, RUN_TRY_ANY(1, RunHotStatement), __VA_ARGS__)                                     \
    H(PUSHIMM, RUN_TRY_ANY(3, RunHotPushImm), __VA_ARGS__)                                         \
    H(PUSHVARSL, RUN_TRY_VAR(2, (RunHotPush<QVLVARSPACE_LOCAL, false>)), __VA_ARGS__)              \
    H(PUSHVARSG, RUN_TRY_VAR(2, (RunHotPush<QVLVARSPACE_GLOBAL, false>)), __VA_ARGS__)             \
    H(PUSHVARSS, RUN_TRY_VAR(2, (RunHotPush<QVLVARSPACE_SUPER, false>)), __VA_ARGS__)              \
    H(POPVARSL, RUN_TRY_VAR(2, (RunHotPop<QVLVARSPACE_LOCAL, false>)), __VA_ARGS__)                \
    H(POPVARSG, RUN_TRY_VAR(2, (RunHotPop<QVLVARSPACE_GLOBAL, false>)), __VA_ARGS__)               \
    H(POPVARSS, RUN_TRY_VAR(2, (RunHotPop<QVLVARSPACE_SUPER, false>)), __VA_ARGS__)                \
    H(PUSHVARARRSL, RUN_TRY_VAR(3, (RunHotPush<QVLVARSPACE_LOCAL, true>)), __VA_ARGS__)            \
    H(PUSHVARARRSG, RUN_TRY_VAR(3, (RunHotPush<QVLVARSPACE_GLOBAL, true>)), __VA_ARGS__)           \
    H(PUSHVARARRSS, RUN_TRY_VAR(3, (RunHotPush<QVLVARSPACE_SUPER, true>)), __VA_ARGS__)            \
    H(POPVARARRSL, RUN_TRY_VAR(3, (RunHotPop<QVLVARSPACE_LOCAL, true>)), __VA_ARGS__)              \
    H(POPVARARRSG, RUN_TRY_VAR(3, (RunHotPop<QVLVARSPACE_GLOBAL, true>)), __VA_ARGS__)             \
    H(POPVARARRSS, RUN_TRY_VAR(3, (RunHotPop<QVLVARSPACE_SUPER, true>)), __VA_ARGS__)              \
    H(ADD, RUN_TRY_TYPED(1, RunHotBinary<RunOpAdd>), __VA_ARGS__)                                  \
    H(SUBTRACT, RUN_TRY_TYPED(1, RunHotBinary<RunOpSubtract>), __VA_ARGS__)                        \
    H(MUL, RUN_TRY_TYPED(1, RunHotBinary<RunOpMul>), __VA_ARGS__)                                  \
    H(DIV, RUN_TRY_TYPED(1, RunHotBinary<RunOpDiv>), __VA_ARGS__)                                  \
    H(MOD, RUN_TRY_TYPED(1, RunHotBinary<RunOpMod>), __VA_ARGS__)                                  \
    H(BITSAND, RUN_TRY_TYPED(1, RunHotBinary<RunOpBitsAnd>), __VA_ARGS__)                          \
    H(BITSOR, RUN_TRY_TYPED(1, RunHotBinary<RunOpBitsOr>), __VA_ARGS__)                            \
    H(LT, RUN_TRY_TYPED(1, RunHotBinary<RunOpLt>), __VA_ARGS__)                                    \
    H(LE, RUN_TRY_TYPED(1, RunHotBinary<RunOpLe>), __VA_ARGS__)                                    \
    H(GT, RUN_TRY_TYPED(1, RunHotBinary<RunOpGt>), __VA_ARGS__)                                    \
    H(GE, RUN_TRY_TYPED(1, RunHotBinary<RunOpGe>), __VA_ARGS__)                                    \
    H(EQ, RUN_TRY_TYPED(1, RunHotBinary<RunOpEq>), __VA_ARGS__)                                    \
    H(NOTEQ, RUN_TRY_TYPED(1, RunHotBinary<RunOpNotEq>), __VA_ARGS__)                              \
    H(JMP, RUN_TRY_ANY(2, RunHotJmp), __VA_ARGS__)                                                 \
    H(JMPIC, RUN_TRY_ANY(2, RunHotJmpIC), __VA_ARGS__)                                             \
    H(JMPNE, RUN_TRY_TYPED(2, RunHotJmpCond<false>), __VA_ARGS__)                                  \
    H(JMPNEIC, RUN_TRY_TYPED(2, RunHotJmpNEIC), __VA_ARGS__)                                       \
    H(JMPEQ,                                                                                       \
      RUN_TRY_TYPED(2, RunHotJmpCond<true>) /* three words in an IF */                             \
      RUN_TRY_TYPED(3, RunHotJmpCond<true>),                                                       \
      __VA_ARGS__)

// The instruction at pc through its handler, after checking that its length
// nibble covers its encoding and stays inside the image (nRoom words): an
// instruction that does not ends the run before its handler reads anything.
[[gnu::always_inline]] static inline SRunREGS executeHandler(SRunCONTEXT *c, const UI16 *pc,
                                                             UI16 *tos, UI32 nRoom)
{
    UI32 nLength = TksPubLengthOf(pc[0]);
    const SRunDISPATCH &sEntry = gaDispatch[TksPubOpcodeOf(pc[0])];
    if (nLength < sEntry.mMinWords || nLength > nRoom) {
        return RunCorruptAt(c, pc, tos, nullptr);
    }
    return sEntry.mpfHandler(c, pc, tos);
}

// Executes the instruction at pc through its handler (the step functions).
static SRunREGS executeOne(SRunCONTEXT *c, const UI16 *pc, UI16 *tos)
{
    if (pc >= c->mpPCodeEnd) {
        return RunCorruptAt(c, pc, tos, nullptr);
    }
    return executeHandler(c, pc, tos, UI32(c->mpPCodeEnd - pc));
}

// The run slice jumps through tables of 256 label addresses, one per opcode:
// prefix_OPCODE for a hot opcode, prefix_handler for the others.
#define RUN_X_SELECT(opcode, tries, prefix, n) (n) == TKS_OP_##opcode ? &&prefix##_##opcode:
#define RUN_LABEL(prefix, n) (RUN_HOT_OPCODES(RUN_X_SELECT, prefix, n) && prefix##_handler)
#define RUN_LABELS4(prefix, n)                                                                     \
    RUN_LABEL(prefix, n), RUN_LABEL(prefix, n + 1), RUN_LABEL(prefix, n + 2),                      \
        RUN_LABEL(prefix, n + 3)
#define RUN_LABELS16(prefix, n)                                                                    \
    RUN_LABELS4(prefix, n), RUN_LABELS4(prefix, n + 4), RUN_LABELS4(prefix, n + 8),                \
        RUN_LABELS4(prefix, n + 12)
#define RUN_LABELS64(prefix, n)                                                                    \
    RUN_LABELS16(prefix, n), RUN_LABELS16(prefix, n + 16), RUN_LABELS16(prefix, n + 32),           \
        RUN_LABELS16(prefix, n + 48)
#define RUN_LABELS256(prefix)                                                                      \
    RUN_LABELS64(prefix, 0), RUN_LABELS64(prefix, 64), RUN_LABELS64(prefix, 128),                  \
        RUN_LABELS64(prefix, 192)
// prefix_OPCODE: the tries of a hot opcode, then its handler.
#define RUN_X_LABEL(opcode, tries, prefix) prefix##_##opcode : tries goto prefix##_handler;

// ---------------------------------------------------------------------------
// Slices
// ---------------------------------------------------------------------------

// Whether a program is loaded and reset (closing a program clears mfReady).
static bool ready(const SRunCONTEXT *c)
{
    return c && c->mnMagicNumber == QVG_CONTEXT_VALID && c->mfReady;
}

// Whether the context can run an instruction now: valid, ready and not
// ended, read as one word (SRunSTATE).
static bool canRun(const SRunCONTEXT *c)
{
    if (!c) {
        return false;
    }
    std::uint64_t nState = 0;
    std::memcpy(&nState, c, sizeof nState);
    return nState == RUN_STATE_RUNNABLE;
}

static QVRESULTCODE resultOf(const SRunCONTEXT *c)
{
    return ready(c) ? c->sPublic.resultCode : QVRC_RUN_INVALID_CONTEXT;
}

// Keeps the registers after an instruction that did not stop the run (after
// a stop the context is up to date already).
static bool keep(SRunCONTEXT *c, SRunREGS sRegs)
{
    if (!sRegs.mpPC) {
        return false;
    }
    RunSync(c, sRegs.mpPC, sRegs.mpTos);
    return true;
}

// A slice is two instructions, unless the first one stops the run or waits
// (a waiting instruction sets mSliceCount to the slice length; only a handler
// can).
static_assert(RUN_SLICE_INSTRUCTIONS == 2);

// Labels as values (a GCC and Clang extension): each of the two turns of a
// slice has its own copy of the hot instructions and its own jump through a
// table, with no range test. Slices follow one another inside this function,
// with the registers kept in locals, until the batch is done, an instruction
// waits, or the run stops: between two slices only the run state is looked
// at, which is all a slice boundary can show inside a batch (events and
// messages are taken by the instructions that wait for them, and the host
// gets its turn only between batches). The function starts on a cache line
// (and with GCC so do its jump targets, see Modules/CMakeLists.txt): where
// its hot paths fell relative to the line boundaries moved its speed by a
// tenth when unrelated code moved.
// QV_RUN_LAYOUT_PAD bytes jumped over at the start shift the whole loop
// against the cache lines, for measuring (bench/run).
#if defined(QV_RUN_LAYOUT_PAD) && QV_RUN_LAYOUT_PAD > 0 && defined(__x86_64__)
#define RUN_STR2(x) #x
#define RUN_STR(x) RUN_STR2(x)
#define RUN_LAYOUT_PAD() asm volatile("jmp 1f\n.skip " RUN_STR(QV_RUN_LAYOUT_PAD) ", 0x90\n1:")
#else
#define RUN_LAYOUT_PAD()
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
[[gnu::aligned(64)]] QVRESULTCODE RunPubRunSlices(SRunCONTEXT *psRun, UI32 nSlices, bool *pfWaited)
{
    static const void *const aFirst[256] = {RUN_LABELS256(first)};
    static const void *const aSecond[256] = {RUN_LABELS256(second)};
    RUN_LAYOUT_PAD();
    *pfWaited = false;
    if (!canRun(psRun) || nSlices == 0) [[unlikely]] {
        return resultOf(psRun);
    }
    psRun->mSliceCount = 0;
    SRunCONTEXT *c = psRun;
    const UI16 *pc = c->mpPCodePC;
    UI16 *tos = c->msStacks.msSimple.mpTos;
    SRunREGS sRegs{};
    UI32 nHigh = 0;
    UI32 nRoom = 0;
// Jumps through the table by the opcode at pc; pc outside the image ends the run.
#define RUN_DISPATCH(table)                                                                        \
    if (pc >= c->mpPCodeEnd) {                                                                     \
        sRegs = RunCorruptAt(c, pc, tos, nullptr);                                                 \
        goto done;                                                                                 \
    }                                                                                              \
    nHigh = pc[0] >> 8;                                                                            \
    nRoom = UI32(c->mpPCodeEnd - pc);                                                              \
    goto *table[TksPubOpcodeOf(pc[0])];
// On with the registers in sRegs, unless the instruction stopped the run.
#define RUN_NEXT(table)                                                                            \
    if (!sRegs.mpPC) {                                                                             \
        goto done;                                                                                 \
    }                                                                                              \
    pc = sRegs.mpPC;                                                                               \
    tos = sRegs.mpTos;                                                                             \
    RUN_DISPATCH(table)
    RUN_DISPATCH(aFirst)

#define RUN_TAKE(result)                                                                           \
    {                                                                                              \
        sRegs = result;                                                                            \
        RUN_NEXT(aSecond)                                                                          \
    }
    RUN_HOT_OPCODES(RUN_X_LABEL, first)
#undef RUN_TAKE
first_handler:
    sRegs = executeHandler(c, pc, tos, nRoom);
    if (c->mSliceCount != 0) {
        goto done; // the instruction waits
    }
    RUN_NEXT(aSecond)

#define RUN_TAKE(result)                                                                           \
    {                                                                                              \
        sRegs = result;                                                                            \
        goto boundary;                                                                             \
    }
    RUN_HOT_OPCODES(RUN_X_LABEL, second)
#undef RUN_TAKE
second_handler:
    sRegs = executeHandler(c, pc, tos, nRoom);
    if (c->mSliceCount != 0) {
        goto done; // the instruction waits
    }
boundary:
    // The next slice, unless the batch is done or the run state changed.
    if (--nSlices == 0 || !canRun(c)) {
        goto done;
    }
    RUN_NEXT(aFirst)
done:
    keep(psRun, sRegs);
    *pfWaited = psRun->mSliceCount != 0;
    return psRun->sPublic.resultCode;
#undef RUN_NEXT
#undef RUN_DISPATCH
}
#pragma GCC diagnostic pop

QVRESULTCODE RunPubRunSlice(SRunCONTEXT *psRun)
{
    bool fWaited = false;
    return RunPubRunSlices(psRun, 1, &fWaited);
}

QVRESULTCODE RunPubStepSlice(SRunCONTEXT *psRun)
{
    if (canRun(psRun)) {
        while (keep(psRun, executeOne(psRun, psRun->mpPCodePC, psRun->msStacks.msSimple.mpTos))) {
            const UI16 *pPC = psRun->mpPCodePC;
            if (pPC < psRun->mpPCodeEnd && TksPubOpcodeOf(*pPC) == TKS_OP_STATEMENT) {
                psRun->sPublic.resultCode = QVRC_RUN_BREAKPOINT;
                break;
            }
            if (++psRun->mSliceCount >= RUN_SLICE_INSTRUCTIONS) {
                break;
            }
        }
    }
    return resultOf(psRun);
}

QVRESULTCODE RunPubStepOne(SRunCONTEXT *psRun)
{
    if (canRun(psRun)) {
        keep(psRun, executeOne(psRun, psRun->mpPCodePC, psRun->msStacks.msSimple.mpTos));
    }
    return resultOf(psRun);
}

QVRESULTCODE RunPubSkipInstruction(SRunCONTEXT *psRun)
{
    if (!psRun || psRun->mnMagicNumber != QVG_CONTEXT_VALID || !psRun->mpPCodeStart) {
        return QVRC_RUN_INVALID_CONTEXT;
    }
    UI32 nLength = RunInstrLength(psRun, RunOffsetOf(psRun, psRun->mpPCodePC));
    if (nLength == 0) {
        return QVRC_RUN_CORRUPT_FILE;
    }
    psRun->mpPCodePC += nLength;
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// Moving the program counter
// ---------------------------------------------------------------------------

bool RunJumpTo(SRunCONTEXT *c, UI32 nOffset)
{
    if (nOffset >= c->mPcodeFileSize) {
        return RunCorrupt(c);
    }
    c->mpPCodePC = c->mpPCodeStart + nOffset;
    return true;
}

UI32 RunInstrLength(const SRunCONTEXT *c, UI32 nOffset)
{
    UI32 nSize = c->mPcodeFileSize;
    if (nOffset >= nSize) {
        return 0;
    }
    UI32 nLength = TksPubLengthOf(c->mpPCodeStart[nOffset]);
    if (nLength == 0) {
        if (nOffset + 1 >= nSize) {
            return 0;
        }
        nLength = UI32(c->mpPCodeStart[nOffset + 1]) + 1;
    }
    return nOffset + nLength <= nSize ? nLength : 0;
}

bool RunSkipFull(SRunCONTEXT *c)
{
    UI32 nLength = RunInstrLength(c, RunOffsetOf(c, c->mpPCodePC));
    if (nLength == 0) {
        return RunCorrupt(c);
    }
    c->mpPCodePC += nLength;
    return true;
}

// ---------------------------------------------------------------------------
// Ending a run and the common error path
// ---------------------------------------------------------------------------

void RunPubAbandon(SRunCONTEXT *psRun)
{
    if (!psRun || psRun->mnMagicNumber != QVG_CONTEXT_VALID) {
        return;
    }
    RunEmptyStacks(psRun);
    RunUnwindNest(psRun);
}

bool RunEndRun(SRunCONTEXT *c, QVRESULTCODE nCode)
{
    DEVASSERT(nCode != 0);
    RunPubAbandon(c);
    c->sPublic.resultCode = nCode;
    RunBuiltinsOnEnd(c);
    return false;
}

bool RunCatastrophic(SRunCONTEXT *c, QVRESULTCODE nCode)
{
    if (c->msHost.mpfFatalError) {
        c->msHost.mpfFatalError(c->msHost.mpContext, nCode);
    }
    return RunEndRun(c, nCode);
}

bool RunCorrupt(SRunCONTEXT *c)
{
    return RunEndRun(c, QVRC_RUN_CORRUPT_FILE);
}

bool RunCorruptMsg(SRunCONTEXT *c, const char *pMessage)
{
    DEVMSG(pMessage);
    return RunCorrupt(c);
}

SRunREGS RunRaiseAt(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, QVRESULTCODE nCode)
{
    RunSync(c, pc, tos);
    return RunRegsAfter(c, RunRaise(c, nCode));
}

SRunREGS RunCorruptAt(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, const char *pMessage)
{
    RunSync(c, pc, tos);
    if (pMessage) {
        DEVMSG(pMessage);
    }
    return RunRegsAfter(c, RunCorrupt(c));
}

// The offset of the STATEMENT after the one at nOffset, or nOffset when END
// (or the end of the image) comes first.
static UI16 nextStatement(const SRunCONTEXT *c, UI16 nOffset)
{
    UI32 nAt = nOffset;
    for (;;) {
        UI32 nLength = RunInstrLength(c, nAt);
        if (nLength == 0) {
            return nOffset;
        }
        nAt += nLength;
        if (nAt >= c->mPcodeFileSize) {
            return nOffset;
        }
        UI8 nOpcode = TksPubOpcodeOf(c->mpPCodeStart[nAt]);
        if (nOpcode == TKS_OP_STATEMENT) {
            return UI16(nAt);
        }
        if (nOpcode == TKS_OP_END) {
            return nOffset;
        }
    }
}

bool RunRaise(SRunCONTEXT *c, QVRESULTCODE nCode)
{
    DEVASSERT(nCode != 0);
    c->sPublic.resultCode = nCode;
    c->mLastError = nCode;
    UI16 nReturnOffset = c->msNest.mStatementOffset;

    // Back to the stack levels at the start of the failing statement.
    if (c->msStacks.msSimple.mpTos < c->mpSavedSimpleTos) {
        c->msStacks.msSimple.mpTos = c->mpSavedSimpleTos;
    }
    RunCutComplex(c, c->mpSavedComplexTos);

    bool fFatal = nCode >= QVRC_RUN_FATAL_FIRST && nCode < QVRC_RUN_FATAL_END;
    const SRunHANDLER &sHandler = fFatal ? c->msOnFatalError : c->msOnError;
    if (sHandler.mOffset == 0) {
        return RunEndRun(c, nCode);
    }
    if (sHandler.mFlags & RUN_HANDLER_NEXT) {
        nReturnOffset = nextStatement(c, nReturnOffset);
    }
    if (!RunNestPush(c, nReturnOffset)) {
        return RunCatastrophic(c, QVRC_RUN_USER_RTN_NEST_OVERFLOW);
    }
    c->mRunFlags |= fFatal ? RUN_FLAG_IN_ONFATALERROR : RUN_FLAG_IN_ONERROR;
    c->sPublic.resultCode = 0;
    c->mpPCodePC = c->mpPCodeStart + sHandler.mOffset;
    return true;
}

// ---------------------------------------------------------------------------
// Framing instructions
// ---------------------------------------------------------------------------

RUN_SLOW_HANDLER(HEADER)
{
    const UI16 *pHeader = c->mpPCodePC;
    // A second HEADER (a jump back to the start, or one inside the code) would
    // build the variable spaces again on every pass: a damaged file.
    if (pHeader != c->mpPCodeStart || (c->mRunFlags & RUN_FLAG_STARTED)) {
        return RunCorrupt(c);
    }
    c->mRunFlags |= RUN_FLAG_STARTED;
    if (RunField(c) == 1 && c->mpSuper->mSimpleLen == 0 && c->mpSuper->mComplexLen == 0) {
        return RunEndRun(c, QVRC_RUN_SUPERSPACE_MISSING);
    }
    if (pHeader[TKS_HDR_VERSION] != TKS_LANGUAGE_VERSION ||
        pHeader[TKS_HDR_HASH0] != MscPubLanguageHashWord(0) ||
        pHeader[TKS_HDR_HASH1] != MscPubLanguageHashWord(1)) {
        return RunEndRun(c, QVRC_RUN_VERSION_MISMATCH);
    }
    // New spaces hold no string the channel could still name.
    RunStringChannelClear(c);
    RunPubReleaseVarSpace(&c->msGlobals);
    QVRESULTCODE nResult = RunCreateVarSpace(&c->msGlobals, pHeader[TKS_HDR_SIMPLE_GLOBALS],
                                             pHeader[TKS_HDR_COMPLEX_GLOBALS]);
    UI16 nSimple = 0;
    UI16 nComplex = 0;
    if (!QvgIsFailure(nResult)) {
        nResult = RunConfigKey(c, RUN_CFGKEY_LOCAL_SIMPLE, &nSimple);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = RunConfigKey(c, RUN_CFGKEY_LOCAL_COMPLEX, &nComplex);
    }
    if (!QvgIsFailure(nResult)) {
        // The frames lived in the old local area.
        RunUnwindNest(c);
        RunPubReleaseVarSpace(&c->msLocals);
        nResult = RunCreateVarSpace(&c->msLocals, nSimple, nComplex);
    }
    if (QvgIsFailure(nResult)) {
        return RunEndRun(c, nResult);
    }
    return RunAdvance(c);
}

RUN_HOT_HANDLER(STATEMENT, RunHotStatement)

// END must find both value stacks empty; a program that leaves values behind
// (a damaged file, or a function result left by an interrupted immediate
// call) has them released here so that nothing leaks into the next run.
RUN_SLOW_HANDLER(END)
{
    RunEmptyStacks(c);
    c->sPublic.resultCode = QVRC_RUN_END;
    RunBuiltinsOnEnd(c);
    return false;
}

RUN_SLOW_HANDLER(ENDIMM)
{
    c->sPublic.resultCode = QVRC_RUN_END;
    return false;
}

RUN_SLOW_HANDLER(STOP)
{
    c->sPublic.resultCode = QVRC_RUN_STOP;
    return false;
}

RUN_SLOW_HANDLER(BP)
{
    if (!(c->mRunFlags & RUN_FLAG_BREAKPOINTS)) {
        return RunAdvance(c);
    }
    c->mBreakpointNumber = c->mpPCodePC[1];
    c->sPublic.resultCode = QVRC_RUN_BREAKPOINT;
    return false;
}

RUN_SLOW_BY(BP0, excBP)

RUN_SLOW_BY(NOP, RunSkipFull)

RUN_SLOW_BY(STRCONST, RunSkipFull)

RUN_SLOW_BY(SCRIPTNAME, RunAdvance)

RUN_SLOW_HANDLER(CACHEFAIL)
{
    DEVMSG("Cache Read Fail");
    return RunRaise(c, QVRC_RUN_CACHE_FAIL);
}

RUN_SLOW_HANDLER(UNDEFINED)
{
    char baText[80];
    UI8 nOpcode = TksPubOpcodeOf(RunWord0(c));
    std::snprintf(baText, sizeof baText, "PCODE_UNDEF encountered (%d [0x%02x] at offset %04x)",
                  nOpcode, nOpcode, RunOffsetOf(c, c->mpPCodePC));
    DEVMSG(baText);
    return RunRaise(c, QVRC_RUN_UNDEFINED_PCODE);
}

// The log, printer and web channels do not exist in this engine.
static bool channelMissing(SRunCONTEXT *c)
{
    char baText[80];
    UI8 nOpcode = TksPubOpcodeOf(RunWord0(c));
    std::snprintf(baText, sizeof baText, "  PCODE_%s (%d,0x%02x) to be coded at offset %04x",
                  TksPubOpcodeName(nOpcode), nOpcode, nOpcode, RunOffsetOf(c, c->mpPCodePC));
    DEVMSG(baText);
    return RunRaise(c, QVRC_RUN_TOCODE);
}

RUN_SLOW_BY(LOGCHANNEL, channelMissing)
RUN_SLOW_BY(LOGCHR, channelMissing)
RUN_SLOW_BY(LOGSIMPL, channelMissing)
RUN_SLOW_BY(LOGSTRING, channelMissing)
RUN_SLOW_BY(PRNCHANNEL, channelMissing)
RUN_SLOW_BY(PRNCHR, channelMissing)
RUN_SLOW_BY(PRNSIMPL, channelMissing)
RUN_SLOW_BY(PRNSTRING, channelMissing)
RUN_SLOW_BY(WEBCHR, channelMissing)
RUN_SLOW_BY(WEBSIMPL, channelMissing)
RUN_SLOW_BY(WEBSTRING, channelMissing)
