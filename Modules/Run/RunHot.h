// The instructions that loops and expressions spend their time in (STATEMENT,
// PUSHIMM, simple integer variables and array elements, the operators and
// the jumps), written as inline functions on the registers: the slice loop
// runs them in place, and their entries in the dispatch table are the same
// functions. Every check of the handlers is here; the error paths leave
// through the out-of-line functions of the context.
#pragma once

#include <type_traits>

#include "Run/RunPrivate.h"

// The hot functions are inlined wherever they are used, also where the
// compiler would judge the slice loop too big for it.
#define RUN_HOT [[gnu::always_inline]] inline

// Every hot function takes the instruction's length in words and its field
// (the value type of an operator or a condition, the cells of a variable) as
// its last two arguments: the slice loop passes the usual values as
// constants (after checking that word 0 holds them), so that the address of
// the next instruction and the new top of the stack do not wait for word 0
// to be read, and the type checks fold away.

// The dispatch table's handler of a hot instruction.
#define RUN_HOT_HANDLER(id, fn)                                                                    \
    SRunREGS RunExc##id(SRunCONTEXT *c, const UI16 *pc, UI16 *tos)                                 \
    {                                                                                              \
        return fn(c, pc, tos, TksPubLengthOf(pc[0]), TksPubFieldOf(pc[0]));                        \
    }

// ---------------------------------------------------------------------------
// STATEMENT and PUSHIMM
// ---------------------------------------------------------------------------

RUN_HOT SRunREGS RunHotStatement(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, UI32 nLength, UI32)
{
    c->msNest.mStatementOffset = RunOffsetOf(c, pc);
    c->mpSavedSimpleTos = tos;
    c->mpSavedComplexTos = c->msStacks.msComplex.mpTos;
    return SRunREGS{pc + nLength, tos};
}

RUN_HOT SRunREGS RunHotPushImm(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, UI32 nLength, UI32)
{
    if (RunRoomAt(c, tos) < 2) {
        return RunRaiseAt(c, pc, tos, QVRC_RUN_SIMPLESTACK_OVERFLOW);
    }
    tos -= 2;
    RunPubCellsSet(tos, (UI32(pc[1]) << 16) | pc[2]);
    return SRunREGS{pc + nLength, tos};
}

// ---------------------------------------------------------------------------
// Simple variables and array elements
// ---------------------------------------------------------------------------

// Cells [nOffset + nExtra, + nCells) of a variable of space Space into
// *ppCells; false with *pnError set when they are not all inside the space.
template <UI16 Space>
RUN_HOT bool RunHotCells(SRunCONTEXT *c, UI16 nOffset, UI32 nExtra, UI32 nCells,
                         QVRESULTCODE nLocalError, UI16 **ppCells, QVRESULTCODE *pnError)
{
    static_assert(Space == QVLVARSPACE_LOCAL || Space == QVLVARSPACE_GLOBAL ||
                  Space == QVLVARSPACE_SUPER);
    const SRunVARSPACE &sSpace = *RunSpace(c, Space);
    UI32 nIndex =
        (Space == QVLVARSPACE_LOCAL ? RunLocalIndex(c, nOffset, false) : nOffset) + nExtra;
    // A field of 0 cells only comes from a damaged file; with an empty space it
    // would answer a null variable without an error.
    if (nCells == 0 || nIndex + nCells > sSpace.mSimpleLen) {
        *pnError = Space == QVLVARSPACE_LOCAL ? nLocalError : QVRC_RUN_MEMACCESS_EXCEPTION;
        return false;
    }
    *ppCells = sSpace.mpSimple + nIndex;
    return true;
}

// Copies nCells cells (almost always the two of a 32-bit value).
RUN_HOT void RunCopyCells(UI16 *pDest, const UI16 *pSrc, UI32 nCells)
{
    if (nCells == 2) {
        RunPubCellsSet(pDest, RunPubCellsGet(pSrc));
        return;
    }
    for (UI32 i = 0; i < nCells; ++i) {
        pDest[i] = pSrc[i];
    }
}

// Pops the 32-bit array index at *pTos and checks it against the length in
// word 2 of the instruction at pc. The caller has checked that the index is
// on the stack.
RUN_HOT QVRESULTCODE RunHotPopIndex(const UI16 *pc, UI16 **pTos, UI32 *pnIndex)
{
    SI32 nIndex = SI32(RunPubCellsGet(*pTos));
    *pTos += 2;
    if (nIndex < 0) {
        return QVRC_RUN_INDEX_NEGATIVE;
    }
    if (UI32(nIndex) >= pc[2]) {
        return QVRC_RUN_INDEX_TOO_LARGE;
    }
    *pnIndex = UI32(nIndex);
    return QVRC_SUCCESS;
}

// The variable instructions take the cells of their field as an argument
// too, for the same reason: the slice loop passes the usual two as a
// constant, so that the new top of the stack is known at once.

// The cells a variable instruction at pc names: the simple variable at w1
// (PUSHVARS*, POPVARS*), or (fElement) the element of the array at w1 whose
// index is popped from *pTos and checked against the length in w2
// (PUSHVARARRS*, POPVARARRS*). False with *pnError set when it is outside.
template <UI16 Space, bool fElement>
RUN_HOT bool RunHotTarget(SRunCONTEXT *c, const UI16 *pc, UI16 **pTos, UI32 nCells, UI16 **ppCells,
                          QVRESULTCODE *pnError)
{
    if constexpr (!fElement) {
        return RunHotCells<Space>(c, pc[1], 0, nCells, QVRC_RUN_SIMPLE_LOCALFRAME_OVERFLOW, ppCells,
                                  pnError);
    }
    UI32 nIndex = 0;
    *pnError = RunHotPopIndex(pc, pTos, &nIndex);
    if (QvgIsFailure(*pnError)) {
        return false;
    }
    return RunHotCells<Space>(c, pc[1], nCells * nIndex, nCells, QVRC_RUN_MEMACCESS_EXCEPTION,
                              ppCells, pnError);
}

// Cells of the array index an element instruction pops first.
template <bool fElement> inline constexpr UI32 RUN_INDEX_CELLS = fElement ? 2 : 0;

// PUSHVARS* / PUSHVARARRS*: field = cells (of an element), w1 = address,
// w2 = array length. The variable's cells are pushed (after the index is
// popped).
template <UI16 Space, bool fElement>
RUN_HOT SRunREGS RunHotPush(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, UI32 nLength, UI32 nCells)
{
    constexpr UI32 nIndexCells = RUN_INDEX_CELLS<fElement>;
    if (fElement && RunDepthAt(c, tos) < std::ptrdiff_t(nIndexCells)) {
        return RunRaiseAt(c, pc, tos, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    if (RunRoomAt(c, tos) + std::ptrdiff_t(nIndexCells) < std::ptrdiff_t(nCells)) {
        return RunRaiseAt(c, pc, tos, QVRC_RUN_SIMPLESTACK_OVERFLOW);
    }
    QVRESULTCODE nError = 0;
    UI16 *pVar = nullptr;
    if (!RunHotTarget<Space, fElement>(c, pc, &tos, nCells, &pVar, &nError)) {
        return RunRaiseAt(c, pc, tos, nError);
    }
    tos -= nCells;
    RunCopyCells(tos, pVar, nCells);
    return SRunREGS{pc + nLength, tos};
}

// POPVARS* / POPVARARRS*: as the pushes; the value is below the index.
template <UI16 Space, bool fElement>
RUN_HOT SRunREGS RunHotPop(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, UI32 nLength, UI32 nCells)
{
    if (RunDepthAt(c, tos) < std::ptrdiff_t(nCells + RUN_INDEX_CELLS<fElement>)) {
        return RunRaiseAt(c, pc, tos, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    QVRESULTCODE nError = 0;
    UI16 *pVar = nullptr;
    if (!RunHotTarget<Space, fElement>(c, pc, &tos, nCells, &pVar, &nError)) {
        return RunRaiseAt(c, pc, tos, nError);
    }
    RunCopyCells(pVar, tos, nCells);
    return SRunREGS{pc + nLength, tos + nCells};
}

// ---------------------------------------------------------------------------
// Operators: field = value type, ULONG (3) or SLONG (4). Arithmetic wraps
// modulo 2^32; shift counts use their low five bits; -2147483648 / -1 gives
// -2147483648 and its remainder 0; division by zero raises RUN_DIVIDE_BY_0.
// ---------------------------------------------------------------------------

// Operands of a binary operator: the right one was at the top of the stack.
struct SRunOPERANDS {
    UI32 mLeft;
    UI32 mRight;
    bool mfSigned;
    SI32 left() const { return SI32(mLeft); }
    SI32 right() const { return SI32(mRight); }
};

RUN_HOT UI32 RunFlag(bool f)
{
    return f ? 1 : 0;
}

// One structure per operator: the name of its type report and its result.
struct RunOpAdd {
    static constexpr const char *mpName = "RunExcADD";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o) { return o.mLeft + o.mRight; }
};
struct RunOpSubtract {
    static constexpr const char *mpName = "RunExcSUBTRACT";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o) { return o.mLeft - o.mRight; }
};
struct RunOpMul {
    static constexpr const char *mpName = "RunExcMUL";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o) { return o.mLeft * o.mRight; }
};
struct RunOpShiftLeft {
    static constexpr const char *mpName = "RunExcSHIFTLEFT";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o) { return o.mLeft << (o.mRight & 31); }
};
struct RunOpShiftRight {
    static constexpr const char *mpName = "RunExcSHIFTRIGHT";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o)
    {
        return o.mfSigned ? UI32(o.left() >> (o.mRight & 31)) : o.mLeft >> (o.mRight & 31);
    }
};
struct RunOpBitsAnd {
    static constexpr const char *mpName = "RunExcBITSAND";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o) { return o.mLeft & o.mRight; }
};
struct RunOpBitsOr {
    static constexpr const char *mpName = "RunExcBITSOR";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o) { return o.mLeft | o.mRight; }
};
struct RunOpBitsXor {
    static constexpr const char *mpName = "RunExcBITSXOR";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o) { return o.mLeft ^ o.mRight; }
};
struct RunOpLt {
    static constexpr const char *mpName = "RunExcLT";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o)
    {
        return RunFlag(o.mfSigned ? o.left() < o.right() : o.mLeft < o.mRight);
    }
};
struct RunOpLe {
    static constexpr const char *mpName = "RunExcLE";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o)
    {
        return RunFlag(o.mfSigned ? o.left() <= o.right() : o.mLeft <= o.mRight);
    }
};
struct RunOpGt {
    static constexpr const char *mpName = "RunExcGT";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o)
    {
        return RunFlag(o.mfSigned ? o.left() > o.right() : o.mLeft > o.mRight);
    }
};
struct RunOpGe {
    static constexpr const char *mpName = "RunExcGE";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o)
    {
        return RunFlag(o.mfSigned ? o.left() >= o.right() : o.mLeft >= o.mRight);
    }
};
struct RunOpEq {
    static constexpr const char *mpName = "RunExcEQ";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o) { return RunFlag(o.mLeft == o.mRight); }
};
struct RunOpNotEq {
    static constexpr const char *mpName = "RunExcEQ";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o) { return RunFlag(o.mLeft != o.mRight); }
};
struct RunOpLogicalAnd {
    static constexpr const char *mpName = "RunExcLOGICALAND";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o)
    {
        return RunFlag(o.mLeft != 0 && o.mRight != 0);
    }
};
struct RunOpLogicalOr {
    static constexpr const char *mpName = "RunExcLOGICALOR";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o)
    {
        return RunFlag(o.mLeft != 0 || o.mRight != 0);
    }
};
struct RunOpLogicalXor {
    static constexpr const char *mpName = "RunExcLOGICALXOR";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o)
    {
        return RunFlag((o.mLeft != 0) != (o.mRight != 0));
    }
};
// Quotient and remainder truncate toward zero; the one overflowing signed
// case wraps instead of trapping.
struct RunOpDiv {
    static constexpr const char *mpName = "RunExcDIV";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o)
    {
        if (!o.mfSigned) {
            return o.mLeft / o.mRight;
        }
        return o.right() == -1 ? UI32(0) - o.mLeft : UI32(o.left() / o.right());
    }
};
struct RunOpMod {
    static constexpr const char *mpName = "RunExcMOD";
    RUN_HOT static UI32 apply(const SRunOPERANDS &o)
    {
        if (!o.mfSigned) {
            return o.mLeft % o.mRight;
        }
        return o.right() == -1 ? 0 : UI32(o.left() % o.right());
    }
};

struct RunOpNegate {
    static constexpr const char *mpName = "RunExcNEGATE";
    RUN_HOT static UI32 apply(UI32 n) { return UI32(0) - n; }
};
struct RunOpNot {
    static constexpr const char *mpName = "RunExcNOT";
    RUN_HOT static UI32 apply(UI32 n) { return RunFlag(n == 0); }
};
struct RunOpComplement {
    static constexpr const char *mpName = "RunExcCOMPLEMENT";
    RUN_HOT static UI32 apply(UI32 n) { return ~n; }
};

// A type nibble other than ULONG or SLONG: only a damaged file has one.
[[gnu::cold]] SRunREGS RunOperatorTypeError(SRunCONTEXT *c, const UI16 *pc, UI16 *tos,
                                            const char *pName);

RUN_HOT bool RunValueTypeOk(UI32 nType)
{
    return nType == QVLTYPE_UINT32 || nType == QVLTYPE_SINT32;
}

// Division and remainder: a right operand of 0 raises RUN_DIVIDE_BY_0, both
// operands dropped.
template <typename Op>
inline constexpr bool RUN_DIVIDES = std::is_same_v<Op, RunOpDiv> || std::is_same_v<Op, RunOpMod>;

// The right operand is popped; the result replaces the left one.
template <typename Op>
RUN_HOT SRunREGS RunHotBinary(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, UI32 nLength, UI32 nType)
{
    if (!RunValueTypeOk(nType)) {
        return RunOperatorTypeError(c, pc, tos, Op::mpName);
    }
    if (RunDepthAt(c, tos) < 4) {
        return RunRaiseAt(c, pc, tos, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    if (RUN_DIVIDES<Op> && RunPubCellsGet(tos) == 0) {
        return RunRaiseAt(c, pc, tos + 4, QVRC_RUN_DIVIDE_BY_0);
    }
    SRunOPERANDS sOperands{RunPubCellsGet(tos + 2), RunPubCellsGet(tos), nType == QVLTYPE_SINT32};
    tos += 2;
    RunPubCellsSet(tos, Op::apply(sOperands));
    return SRunREGS{pc + nLength, tos};
}

template <typename Op>
RUN_HOT SRunREGS RunHotUnary(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, UI32 nLength, UI32 nType)
{
    if (!RunValueTypeOk(nType)) {
        return RunOperatorTypeError(c, pc, tos, Op::mpName);
    }
    if (RunDepthAt(c, tos) < 2) {
        return RunRaiseAt(c, pc, tos, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    RunPubCellsSet(tos, Op::apply(RunPubCellsGet(tos)));
    return SRunREGS{pc + nLength, tos};
}

// ---------------------------------------------------------------------------
// Jumps: JMP w1 = target; JMPIC w1 = offset of a word holding the target;
// JMPEQ / JMPNE / JMPNEIC field = value type of the popped condition.
// ---------------------------------------------------------------------------

// The target held in the image word whose offset is nWordOffset.
RUN_HOT SRunREGS RunHotJumpIndirect(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, UI32 nWordOffset)
{
    if (nWordOffset >= c->mPcodeFileSize) {
        return RunCorruptAt(c, pc, tos, nullptr);
    }
    return RunJumpAt(c, pc, tos, c->mpPCodeStart[nWordOffset]);
}

// Pops the tested value of a conditional jump into *pnValue; false with
// *psEnd set when the instruction has ended already (bad type, underflow).
RUN_HOT bool RunHotPopCondition(SRunCONTEXT *c, const UI16 *pc, UI16 **pTos, UI32 nType,
                                UI32 *pnValue, SRunREGS *psEnd)
{
    if (!RunValueTypeOk(nType)) {
        *psEnd = RunCorruptAt(c, pc, *pTos, "RunExcJMPEQ: unknown type");
        return false;
    }
    if (RunDepthAt(c, *pTos) < 2) {
        *psEnd = RunRaiseAt(c, pc, *pTos, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
        return false;
    }
    *pnValue = RunPubCellsGet(*pTos);
    *pTos += 2;
    return true;
}

RUN_HOT SRunREGS RunHotJmp(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, UI32, UI32)
{
    return RunJumpAt(c, pc, tos, pc[1]);
}

RUN_HOT SRunREGS RunHotJmpIC(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, UI32, UI32)
{
    return RunHotJumpIndirect(c, pc, tos, pc[1]);
}

// JMPEQ (fJumpIfZero) and JMPNE.
template <bool fJumpIfZero>
RUN_HOT SRunREGS RunHotJmpCond(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, UI32 nLength, UI32 nType)
{
    UI32 nValue = 0;
    SRunREGS sEnd;
    if (!RunHotPopCondition(c, pc, &tos, nType, &nValue, &sEnd)) {
        return sEnd;
    }
    return (nValue == 0) == fJumpIfZero ? RunJumpAt(c, pc, tos, pc[1])
                                        : SRunREGS{pc + nLength, tos};
}

RUN_HOT SRunREGS RunHotJmpNEIC(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, UI32 nLength, UI32 nType)
{
    UI32 nValue = 0;
    SRunREGS sEnd;
    if (!RunHotPopCondition(c, pc, &tos, nType, &nValue, &sEnd)) {
        return sEnd;
    }
    return nValue != 0 ? RunHotJumpIndirect(c, pc, tos, pc[1]) : SRunREGS{pc + nLength, tos};
}
