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
bool unknownType(SRunCONTEXT *c, const char *pName)
{
    std::string sText = std::string(pName) + ": unknown type";
    return RunCorruptMsg(c, sText.c_str());
}

bool typeOk(SRunCONTEXT *c)
{
    UI8 nType = RunField(c);
    return nType == QVLTYPE_UINT32 || nType == QVLTYPE_SINT32;
}

template <typename Op> bool binary(SRunCONTEXT *c)
{
    if (!typeOk(c)) {
        return unknownType(c, Op::mpName);
    }
    if (RunSimpleDepth(c) < 4) {
        return RunRaise(c, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    SOperands sOperands{0, RunPop32(c), RunField(c) == QVLTYPE_SINT32};
    UI16 *pLeft = c->msStacks.msSimple.mpTos;
    sOperands.mLeft = RunPubCellsGet(pLeft);
    RunPubCellsSet(pLeft, Op::apply(sOperands));
    return RunAdvance(c);
}

template <typename Op> bool division(SRunCONTEXT *c)
{
    if (!typeOk(c)) {
        return unknownType(c, Op::mpName);
    }
    if (RunSimpleDepth(c) < 4) {
        return RunRaise(c, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    if (RunPubCellsGet(c->msStacks.msSimple.mpTos) == 0) {
        c->msStacks.msSimple.mpTos += 4;
        return RunRaise(c, QVRC_RUN_DIVIDE_BY_0);
    }
    return binary<Op>(c);
}

template <typename Op> bool unary(SRunCONTEXT *c)
{
    if (!typeOk(c)) {
        return unknownType(c, Op::mpName);
    }
    if (RunSimpleDepth(c) < 2) {
        return RunRaise(c, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    UI16 *pTos = c->msStacks.msSimple.mpTos;
    RunPubCellsSet(pTos, Op::apply(RunPubCellsGet(pTos)));
    return RunAdvance(c);
}

} // namespace

bool RunExcPOSITIVE(SRunCONTEXT *c)
{
    return RunAdvance(c);
}
bool RunExcNEGATE(SRunCONTEXT *c)
{
    return unary<OpNegate>(c);
}
bool RunExcNOT(SRunCONTEXT *c)
{
    return unary<OpNot>(c);
}
bool RunExcCOMPLEMENT(SRunCONTEXT *c)
{
    return unary<OpComplement>(c);
}
bool RunExcADD(SRunCONTEXT *c)
{
    return binary<OpAdd>(c);
}
bool RunExcSUBTRACT(SRunCONTEXT *c)
{
    return binary<OpSubtract>(c);
}
bool RunExcMUL(SRunCONTEXT *c)
{
    return binary<OpMul>(c);
}
bool RunExcDIV(SRunCONTEXT *c)
{
    return division<OpDiv>(c);
}
bool RunExcMOD(SRunCONTEXT *c)
{
    return division<OpMod>(c);
}
bool RunExcSHIFTLEFT(SRunCONTEXT *c)
{
    return binary<OpShiftLeft>(c);
}
bool RunExcSHIFTRIGHT(SRunCONTEXT *c)
{
    return binary<OpShiftRight>(c);
}
bool RunExcBITSAND(SRunCONTEXT *c)
{
    return binary<OpBitsAnd>(c);
}
bool RunExcBITSOR(SRunCONTEXT *c)
{
    return binary<OpBitsOr>(c);
}
bool RunExcBITSXOR(SRunCONTEXT *c)
{
    return binary<OpBitsXor>(c);
}
bool RunExcLT(SRunCONTEXT *c)
{
    return binary<OpLt>(c);
}
bool RunExcLE(SRunCONTEXT *c)
{
    return binary<OpLe>(c);
}
bool RunExcGT(SRunCONTEXT *c)
{
    return binary<OpGt>(c);
}
bool RunExcGE(SRunCONTEXT *c)
{
    return binary<OpGe>(c);
}
bool RunExcEQ(SRunCONTEXT *c)
{
    return binary<OpEq>(c);
}
bool RunExcNOTEQ(SRunCONTEXT *c)
{
    return binary<OpNotEq>(c);
}
bool RunExcLOGICALAND(SRunCONTEXT *c)
{
    return binary<OpLogicalAnd>(c);
}
bool RunExcLOGICALOR(SRunCONTEXT *c)
{
    return binary<OpLogicalOr>(c);
}
bool RunExcLOGICALXOR(SRunCONTEXT *c)
{
    return binary<OpLogicalXor>(c);
}
