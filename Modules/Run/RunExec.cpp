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

// Executes the instruction at pc: the hot instructions (RunHot.h) in place
// when they have their usual length and field and fit in the image, every
// other one through its handler. An instruction whose length nibble is
// shorter than its encoding or runs past the image ends the run before its
// handler reads anything.
// *pfHandler (when given) is set when the instruction went through its
// handler: only a handler can make an instruction wait.
[[gnu::always_inline]] static inline SRunREGS executeOne(SRunCONTEXT *c, const UI16 *pc, UI16 *tos,
                                                         bool *pfHandler = nullptr)
{
    if (pc >= c->mpPCodeEnd) {
        return RunCorruptAt(c, pc, tos, nullptr);
    }
    UI16 nWord0 = *pc;
    UI32 nHigh = nWord0 >> 8;              // length and field
    UI32 nRoom = UI32(c->mpPCodeEnd - pc); // words from pc to the end of the image
// Runs fn in place when word 0's length and field are `high` and the
// instruction fits in the image, with the field's meaning as a constant.
#define RUN_HOT_IF(high, words, field, fn)                                                         \
    if (nHigh == (high) && nRoom >= (words)) {                                                     \
        return fn(c, pc, tos, (words), (field));                                                   \
    }
// A hot instruction of `words` words with any field.
#define RUN_HOT_CASE(opcode, words, fn)                                                            \
    case TKS_OP_##opcode:                                                                          \
        if ((nHigh >> 4) == (words) && nRoom >= (words)) {                                         \
            return fn(c, pc, tos, (words), nHigh & 15);                                            \
        }                                                                                          \
        break;
// A variable instruction of `words` words and two cells (field 2).
#define RUN_HOT_VAR_CASE(opcode, words, fn)                                                        \
    case TKS_OP_##opcode:                                                                          \
        RUN_HOT_IF((words) << 4 | 2, words, 2, fn)                                                 \
        break;
// An operator or condition of `words` words on SLONG (4) or ULONG (3).
#define RUN_HOT_TYPED(words, fn)                                                                   \
    RUN_HOT_IF((words) << 4 | QVLTYPE_SINT32, words, QVLTYPE_SINT32, fn)                           \
    RUN_HOT_IF((words) << 4 | QVLTYPE_UINT32, words, QVLTYPE_UINT32, fn)
#define RUN_HOT_TYPED_CASE(opcode, words, fn)                                                      \
    case TKS_OP_##opcode:                                                                          \
        RUN_HOT_TYPED(words, fn)                                                                   \
        break;
    switch (TksPubOpcodeOf(nWord0)) {
        RUN_HOT_CASE(STATEMENT, 1, RunHotStatement)
        RUN_HOT_CASE(PUSHIMM, 3, RunHotPushImm)
        RUN_HOT_VAR_CASE(PUSHVARSL, 2, (RunHotPush<QVLVARSPACE_LOCAL, false>))
        RUN_HOT_VAR_CASE(PUSHVARSG, 2, (RunHotPush<QVLVARSPACE_GLOBAL, false>))
        RUN_HOT_VAR_CASE(PUSHVARSS, 2, (RunHotPush<QVLVARSPACE_SUPER, false>))
        RUN_HOT_VAR_CASE(POPVARSL, 2, (RunHotPop<QVLVARSPACE_LOCAL, false>))
        RUN_HOT_VAR_CASE(POPVARSG, 2, (RunHotPop<QVLVARSPACE_GLOBAL, false>))
        RUN_HOT_VAR_CASE(POPVARSS, 2, (RunHotPop<QVLVARSPACE_SUPER, false>))
        RUN_HOT_VAR_CASE(PUSHVARARRSL, 3, (RunHotPush<QVLVARSPACE_LOCAL, true>))
        RUN_HOT_VAR_CASE(PUSHVARARRSG, 3, (RunHotPush<QVLVARSPACE_GLOBAL, true>))
        RUN_HOT_VAR_CASE(PUSHVARARRSS, 3, (RunHotPush<QVLVARSPACE_SUPER, true>))
        RUN_HOT_VAR_CASE(POPVARARRSL, 3, (RunHotPop<QVLVARSPACE_LOCAL, true>))
        RUN_HOT_VAR_CASE(POPVARARRSG, 3, (RunHotPop<QVLVARSPACE_GLOBAL, true>))
        RUN_HOT_VAR_CASE(POPVARARRSS, 3, (RunHotPop<QVLVARSPACE_SUPER, true>))
        RUN_HOT_TYPED_CASE(ADD, 1, RunHotBinary<RunOpAdd>)
        RUN_HOT_TYPED_CASE(SUBTRACT, 1, RunHotBinary<RunOpSubtract>)
        RUN_HOT_TYPED_CASE(MUL, 1, RunHotBinary<RunOpMul>)
        RUN_HOT_TYPED_CASE(DIV, 1, RunHotBinary<RunOpDiv>)
        RUN_HOT_TYPED_CASE(MOD, 1, RunHotBinary<RunOpMod>)
        RUN_HOT_TYPED_CASE(BITSAND, 1, RunHotBinary<RunOpBitsAnd>)
        RUN_HOT_TYPED_CASE(BITSOR, 1, RunHotBinary<RunOpBitsOr>)
        RUN_HOT_TYPED_CASE(LT, 1, RunHotBinary<RunOpLt>)
        RUN_HOT_TYPED_CASE(LE, 1, RunHotBinary<RunOpLe>)
        RUN_HOT_TYPED_CASE(GT, 1, RunHotBinary<RunOpGt>)
        RUN_HOT_TYPED_CASE(GE, 1, RunHotBinary<RunOpGe>)
        RUN_HOT_TYPED_CASE(EQ, 1, RunHotBinary<RunOpEq>)
        RUN_HOT_TYPED_CASE(NOTEQ, 1, RunHotBinary<RunOpNotEq>)
        RUN_HOT_CASE(JMP, 2, RunHotJmp)
        RUN_HOT_CASE(JMPIC, 2, RunHotJmpIC)
        RUN_HOT_TYPED_CASE(JMPNE, 2, RunHotJmpCond<false>)
        RUN_HOT_TYPED_CASE(JMPNEIC, 2, RunHotJmpNEIC)
    case TKS_OP_JMPEQ: // two words, or three in an IF
        RUN_HOT_TYPED(2, RunHotJmpCond<true>)
        RUN_HOT_TYPED(3, RunHotJmpCond<true>)
        break;
    default:
        break;
    }
#undef RUN_HOT_IF
#undef RUN_HOT_CASE
#undef RUN_HOT_VAR_CASE
#undef RUN_HOT_TYPED_CASE
#undef RUN_HOT_TYPED
    UI32 nLength = TksPubLengthOf(nWord0);
    const SRunDISPATCH &sEntry = gaDispatch[TksPubOpcodeOf(nWord0)];
    if (nLength < sEntry.mMinWords || nLength > nRoom) {
        return RunCorruptAt(c, pc, tos, nullptr);
    }
    if (pfHandler) {
        *pfHandler = true;
    }
    return sEntry.mpfHandler(c, pc, tos);
}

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

// Two instructions, unless the first one stops the run or waits (a waiting
// instruction sets mSliceCount to the slice length).
static_assert(RUN_SLICE_INSTRUCTIONS == 2);

// The slice starts on a cache line: where its hot paths fall relative to the
// line boundaries moved its speed by a tenth when unrelated code moved it.
[[gnu::aligned(64)]] QVRESULTCODE RunPubRunSlice(SRunCONTEXT *psRun)
{
    if (!canRun(psRun)) [[unlikely]] {
        return resultOf(psRun);
    }
    psRun->mSliceCount = 0;
    bool fHandler = false;
    SRunREGS sRegs = executeOne(psRun, psRun->mpPCodePC, psRun->msStacks.msSimple.mpTos, &fHandler);
    if (sRegs.mpPC && (!fHandler || psRun->mSliceCount == 0)) {
        sRegs = executeOne(psRun, sRegs.mpPC, sRegs.mpTos, &fHandler);
    }
    keep(psRun, sRegs);
    return psRun->sPublic.resultCode;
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

bool RunEndRun(SRunCONTEXT *c, QVRESULTCODE nCode)
{
    DEVASSERT(nCode != 0);
    RunEmptyStacks(c);
    RunUnwindNest(c);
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
