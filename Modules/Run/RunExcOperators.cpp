// Operators: every arithmetic, bitwise, logical and comparison instruction on
// 32-bit values, signed (SLONG, field 4) or unsigned (ULONG, field 3).
// Arithmetic wraps modulo 2^32; shift counts use their low five bits;
// -2147483648 / -1 gives -2147483648 and its remainder 0; division by zero
// raises RUN_DIVIDE_BY_0.
#include <string>

#include "Run/RunPrivate.h"

namespace {

// Operands of a binary operator: the right one was at the top of the stack.
struct SOperands {
    UI32 mLeft;
    UI32 mRight;
    bool mfSigned;
    SI32 left() const { return SI32(mLeft); }
    SI32 right() const { return SI32(mRight); }
};

UI32 flag(bool f)
{
    return f ? 1 : 0;
}

// One structure per operator: the name of its type report and its result.
struct OpAdd {
    static constexpr const char *mpName = "RunExcADD";
    static UI32 apply(const SOperands &o) { return o.mLeft + o.mRight; }
};
struct OpSubtract {
    static constexpr const char *mpName = "RunExcSUBTRACT";
    static UI32 apply(const SOperands &o) { return o.mLeft - o.mRight; }
};
struct OpMul {
    static constexpr const char *mpName = "RunExcMUL";
    static UI32 apply(const SOperands &o) { return o.mLeft * o.mRight; }
};
struct OpShiftLeft {
    static constexpr const char *mpName = "RunExcSHIFTLEFT";
    static UI32 apply(const SOperands &o) { return o.mLeft << (o.mRight & 31); }
};
struct OpShiftRight {
    static constexpr const char *mpName = "RunExcSHIFTRIGHT";
    static UI32 apply(const SOperands &o)
    {
        return o.mfSigned ? UI32(o.left() >> (o.mRight & 31)) : o.mLeft >> (o.mRight & 31);
    }
};
struct OpBitsAnd {
    static constexpr const char *mpName = "RunExcBITSAND";
    static UI32 apply(const SOperands &o) { return o.mLeft & o.mRight; }
};
struct OpBitsOr {
    static constexpr const char *mpName = "RunExcBITSOR";
    static UI32 apply(const SOperands &o) { return o.mLeft | o.mRight; }
};
struct OpBitsXor {
    static constexpr const char *mpName = "RunExcBITSXOR";
    static UI32 apply(const SOperands &o) { return o.mLeft ^ o.mRight; }
};
struct OpLt {
    static constexpr const char *mpName = "RunExcLT";
    static UI32 apply(const SOperands &o)
    {
        return flag(o.mfSigned ? o.left() < o.right() : o.mLeft < o.mRight);
    }
};
struct OpLe {
    static constexpr const char *mpName = "RunExcLE";
    static UI32 apply(const SOperands &o)
    {
        return flag(o.mfSigned ? o.left() <= o.right() : o.mLeft <= o.mRight);
    }
};
struct OpGt {
    static constexpr const char *mpName = "RunExcGT";
    static UI32 apply(const SOperands &o)
    {
        return flag(o.mfSigned ? o.left() > o.right() : o.mLeft > o.mRight);
    }
};
struct OpGe {
    static constexpr const char *mpName = "RunExcGE";
    static UI32 apply(const SOperands &o)
    {
        return flag(o.mfSigned ? o.left() >= o.right() : o.mLeft >= o.mRight);
    }
};
struct OpEq {
    static constexpr const char *mpName = "RunExcEQ";
    static UI32 apply(const SOperands &o) { return flag(o.mLeft == o.mRight); }
};
struct OpNotEq {
    static constexpr const char *mpName = "RunExcEQ";
    static UI32 apply(const SOperands &o) { return flag(o.mLeft != o.mRight); }
};
struct OpLogicalAnd {
    static constexpr const char *mpName = "RunExcLOGICALAND";
    static UI32 apply(const SOperands &o) { return flag(o.mLeft != 0 && o.mRight != 0); }
};
struct OpLogicalOr {
    static constexpr const char *mpName = "RunExcLOGICALOR";
    static UI32 apply(const SOperands &o) { return flag(o.mLeft != 0 || o.mRight != 0); }
};
struct OpLogicalXor {
    static constexpr const char *mpName = "RunExcLOGICALXOR";
    static UI32 apply(const SOperands &o) { return flag((o.mLeft != 0) != (o.mRight != 0)); }
};
// Quotient and remainder truncate toward zero; the one overflowing signed
// case wraps instead of trapping.
struct OpDiv {
    static constexpr const char *mpName = "RunExcDIV";
    static UI32 apply(const SOperands &o)
    {
        if (!o.mfSigned) {
            return o.mLeft / o.mRight;
        }
        return o.right() == -1 ? UI32(0) - o.mLeft : UI32(o.left() / o.right());
    }
};
struct OpMod {
    static constexpr const char *mpName = "RunExcMOD";
    static UI32 apply(const SOperands &o)
    {
        if (!o.mfSigned) {
            return o.mLeft % o.mRight;
        }
        return o.right() == -1 ? 0 : UI32(o.left() % o.right());
    }
};

struct OpNegate {
    static constexpr const char *mpName = "RunExcNEGATE";
    static UI32 apply(UI32 n) { return UI32(0) - n; }
};
struct OpNot {
    static constexpr const char *mpName = "RunExcNOT";
    static UI32 apply(UI32 n) { return flag(n == 0); }
};
struct OpComplement {
    static constexpr const char *mpName = "RunExcCOMPLEMENT";
    static UI32 apply(UI32 n) { return ~n; }
};

// A type nibble other than ULONG or SLONG: only a damaged file has one.
SRunREGS unknownType(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, const char *pName)
{
    std::string sText = std::string(pName) + ": unknown type";
    return RunCorruptAt(c, pc, tos, sText.c_str());
}

bool typeOk(const UI16 *pc)
{
    UI8 nType = TksPubFieldOf(pc[0]);
    return nType == QVLTYPE_UINT32 || nType == QVLTYPE_SINT32;
}

// The right operand is popped; the result replaces the left one.
template <typename Op> SRunREGS binary(SRunCONTEXT *c, const UI16 *pc, UI16 *tos)
{
    if (!typeOk(pc)) {
        return unknownType(c, pc, tos, Op::mpName);
    }
    if (RunDepthAt(c, tos) < 4) {
        return RunRaiseAt(c, pc, tos, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    SOperands sOperands{RunPubCellsGet(tos + 2), RunPubCellsGet(tos),
                        TksPubFieldOf(pc[0]) == QVLTYPE_SINT32};
    tos += 2;
    RunPubCellsSet(tos, Op::apply(sOperands));
    return RunNext(pc, tos);
}

template <typename Op> SRunREGS division(SRunCONTEXT *c, const UI16 *pc, UI16 *tos)
{
    if (!typeOk(pc)) {
        return unknownType(c, pc, tos, Op::mpName);
    }
    if (RunDepthAt(c, tos) < 4) {
        return RunRaiseAt(c, pc, tos, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    if (RunPubCellsGet(tos) == 0) {
        return RunRaiseAt(c, pc, tos + 4, QVRC_RUN_DIVIDE_BY_0);
    }
    return binary<Op>(c, pc, tos);
}

template <typename Op> SRunREGS unary(SRunCONTEXT *c, const UI16 *pc, UI16 *tos)
{
    if (!typeOk(pc)) {
        return unknownType(c, pc, tos, Op::mpName);
    }
    if (RunDepthAt(c, tos) < 2) {
        return RunRaiseAt(c, pc, tos, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    RunPubCellsSet(tos, Op::apply(RunPubCellsGet(tos)));
    return RunNext(pc, tos);
}

} // namespace

SRunREGS RunExcPOSITIVE(SRunCONTEXT *, const UI16 *pc, UI16 *tos)
{
    return RunNext(pc, tos);
}

RUN_HANDLER_BY(NEGATE, unary<OpNegate>)
RUN_HANDLER_BY(NOT, unary<OpNot>)
RUN_HANDLER_BY(COMPLEMENT, unary<OpComplement>)
RUN_HANDLER_BY(ADD, binary<OpAdd>)
RUN_HANDLER_BY(SUBTRACT, binary<OpSubtract>)
RUN_HANDLER_BY(MUL, binary<OpMul>)
RUN_HANDLER_BY(DIV, division<OpDiv>)
RUN_HANDLER_BY(MOD, division<OpMod>)
RUN_HANDLER_BY(SHIFTLEFT, binary<OpShiftLeft>)
RUN_HANDLER_BY(SHIFTRIGHT, binary<OpShiftRight>)
RUN_HANDLER_BY(BITSAND, binary<OpBitsAnd>)
RUN_HANDLER_BY(BITSOR, binary<OpBitsOr>)
RUN_HANDLER_BY(BITSXOR, binary<OpBitsXor>)
RUN_HANDLER_BY(LT, binary<OpLt>)
RUN_HANDLER_BY(LE, binary<OpLe>)
RUN_HANDLER_BY(GT, binary<OpGt>)
RUN_HANDLER_BY(GE, binary<OpGe>)
RUN_HANDLER_BY(EQ, binary<OpEq>)
RUN_HANDLER_BY(NOTEQ, binary<OpNotEq>)
RUN_HANDLER_BY(LOGICALAND, binary<OpLogicalAnd>)
RUN_HANDLER_BY(LOGICALOR, binary<OpLogicalOr>)
RUN_HANDLER_BY(LOGICALXOR, binary<OpLogicalXor>)
