// Operators: a table of cases with the edge values of both integer types
// (wrap-around, the one overflowing division, shift counts of 32 and more,
// signed and unsigned comparisons), division by zero with and without an
// error handler, stack underflow and a damaged type field.
#include "RunTestSupport.h"

namespace {

// Each row holds the opcode, the operand type (SL or UL), both operands and the expected result.
// All of them are raw 32-bit patterns, so signed values are written as UI32(-n).
struct SBinaryCase {
    UI8 mOpcode;
    UI16 mType;
    UI32 mLeft;
    UI32 mRight;
    UI32 mResult;
};

// These are the signed 32-bit extremes. With M1 they give the wrap-around rows: MAX + 1 wraps to
// MIN, MIN - 1 to MAX, and unsigned 0 - 1 to M1.
constexpr UI32 MIN = 0x80000000u;
constexpr UI32 MAX = 0x7FFFFFFFu;
constexpr UI32 M1 = 0xFFFFFFFFu; // -1

// clang-format off
const SBinaryCase gaBinary[] = {
    {TKS_OP_ADD, SL, MAX, 1, MIN},
    {TKS_OP_ADD, UL, M1, 1, 0},
    {TKS_OP_SUBTRACT, SL, MIN, 1, MAX},
    {TKS_OP_SUBTRACT, UL, 0, 1, M1},
    {TKS_OP_MUL, SL, 0x10000, 0x10000, 0},
    {TKS_OP_MUL, SL, MAX, 2, 0xFFFFFFFEu},
    {TKS_OP_MUL, SL, UI32(-3), 7, UI32(-21)},
    {TKS_OP_DIV, SL, 7, UI32(-2), UI32(-3)},
    {TKS_OP_DIV, SL, UI32(-7), 2, UI32(-3)},
    {TKS_OP_DIV, SL, MIN, M1, MIN},
    {TKS_OP_DIV, SL, 5, M1, UI32(-5)},
    {TKS_OP_DIV, UL, M1, 2, MAX},
    {TKS_OP_DIV, UL, 7, M1, 0},
    {TKS_OP_MOD, SL, UI32(-7), 2, M1},
    {TKS_OP_MOD, SL, 7, UI32(-2), 1},
    {TKS_OP_MOD, SL, MIN, M1, 0},
    {TKS_OP_MOD, UL, M1, 10, 5},
    {TKS_OP_SHIFTLEFT, SL, 1, 31, MIN},
    {TKS_OP_SHIFTLEFT, SL, 1, 32, 1},
    {TKS_OP_SHIFTLEFT, SL, 1, 33, 2},
    {TKS_OP_SHIFTLEFT, SL, 1, M1, MIN},
    {TKS_OP_SHIFTLEFT, UL, 3, 40, 0x300},
    {TKS_OP_SHIFTRIGHT, SL, UI32(-8), 1, UI32(-4)},
    {TKS_OP_SHIFTRIGHT, SL, MIN, 31, M1},
    {TKS_OP_SHIFTRIGHT, SL, MIN, 32, MIN},
    {TKS_OP_SHIFTRIGHT, UL, 0xFFFFFFF8u, 1, 0x7FFFFFFCu},
    {TKS_OP_SHIFTRIGHT, UL, MIN, 63, 1},
    {TKS_OP_BITSAND, SL, 0xF0F0F0F0u, 0xFF00FF00u, 0xF000F000u},
    {TKS_OP_BITSOR, UL, 0xF0F0F0F0u, 0x0F000000u, 0xFFF0F0F0u},
    {TKS_OP_BITSXOR, SL, M1, 0x0F0F0F0Fu, 0xF0F0F0F0u},
    {TKS_OP_LT, SL, M1, 0, 1},
    {TKS_OP_LT, UL, M1, 0, 0},
    {TKS_OP_LT, SL, MIN, MAX, 1},
    {TKS_OP_LT, SL, 5, 5, 0},
    {TKS_OP_LE, SL, 5, 5, 1},
    {TKS_OP_LE, UL, MIN, MAX, 0},
    {TKS_OP_GT, SL, 0, M1, 1},
    {TKS_OP_GT, UL, 0, M1, 0},
    {TKS_OP_GE, SL, MIN, MIN, 1},
    {TKS_OP_GE, UL, 0, 1, 0},
    {TKS_OP_EQ, SL, M1, M1, 1},
    {TKS_OP_EQ, UL, 1, 2, 0},
    {TKS_OP_NOTEQ, SL, 1, 2, 1},
    {TKS_OP_NOTEQ, UL, 7, 7, 0},
    {TKS_OP_LOGICALAND, SL, 2, 3, 1},
    {TKS_OP_LOGICALAND, SL, 2, 0, 0},
    {TKS_OP_LOGICALOR, UL, 0, MIN, 1},
    {TKS_OP_LOGICALOR, SL, 0, 0, 0},
    {TKS_OP_LOGICALXOR, SL, 2, 3, 0},
    {TKS_OP_LOGICALXOR, SL, 0, 3, 1},
};
// clang-format on

struct SUnaryCase {
    UI8 mOpcode;
    UI16 mType;
    UI32 mValue;
    UI32 mResult;
};

// Negating MIN gives MIN again because the result wraps. NOT yields only 1 or 0. POSITIVE leaves
// the bits of -1 as they are.
const SUnaryCase gaUnary[] = {
    {TKS_OP_NEGATE, SL, 5, UI32(-5)},
    {TKS_OP_NEGATE, SL, MIN, MIN},
    {TKS_OP_NEGATE, UL, 1, M1},
    {TKS_OP_NOT, SL, 5, 0},
    {TKS_OP_NOT, UL, 0, 1},
    {TKS_OP_COMPLEMENT, SL, 0, M1},
    {TKS_OP_COMPLEMENT, UL, 0x0F0F0F0Fu, 0xF0F0F0F0u},
    {TKS_OP_POSITIVE, SL, M1, M1},
};

// Division rows expect truncation toward zero and a remainder with the dividend's sign: 7 / -2 =
// -3 and -7 % 2 = -1. MIN / -1 wraps back to MIN, and MIN % -1 is 0.
TEST_F(RunTest, BinaryOperators)
{
    // Shift rows expect the count taken modulo 32. So 1 << 32 is 1, 1 << 33 is 2, 3 << 40 is 3 <<
    // 8 = 0x300, and an unsigned MIN >> 63 is MIN >> 31 = 1. The signed right shift keeps the
    // sign: -8 >> 1 = -4.
    for (const SBinaryCase &c : gaBinary) {
        // The trace names the opcode, type and operands, so a failing row can be found in the
        // table.
        SCOPED_TRACE(std::string(TksPubOpcodeName(c.mOpcode)) +
                     (c.mType == SL ? " SLONG " : " ULONG ") + std::to_string(c.mLeft) + ", " +
                     std::to_string(c.mRight));
        // Each row gets a fresh program: one global, both pushes, the operator and a store. The
        // global then holds exactly the result.
        RunAsm a;
        STksVARDEF sX = a.global(c.mType);
        a.stmt();
        a.push(c.mLeft, c.mType);
        a.push(c.mRight, c.mType);
        a.binop(c.mOpcode, c.mType);
        a.store(sX);
        // ASSERT returns from the whole test, so a run that does not reach its end skips the
        // remaining rows.
        ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
        EXPECT_EQ(value(sX), c.mResult);
    }
}

TEST_F(RunTest, UnaryOperators)
{
    for (const SUnaryCase &c : gaUnary) {
        SCOPED_TRACE(std::string(TksPubOpcodeName(c.mOpcode)) + " " + std::to_string(c.mValue));
        RunAsm a;
        STksVARDEF sX = a.global(c.mType);
        a.stmt();
        a.push(c.mValue, c.mType);
        // Unary operators are emitted with binop too, which writes only the opcode and the type
        // field.
        a.binop(c.mOpcode, c.mType);
        a.store(sX);
        ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
        EXPECT_EQ(value(sX), c.mResult);
    }
}

TEST_F(RunTest, DivisionByZeroEndsTheRunWithoutHandler)
{
    for (UI8 nOpcode : {TKS_OP_DIV, TKS_OP_MOD}) {
        RunAsm a;
        a.stmt();
        a.push(5);
        a.push(0);
        a.binop(nOpcode);
        // This DROP of two cells would balance the stack if the division had succeeded. The error
        // ends the run before it.
        a.op2(TKS_OP_DROP, 0, 2);
        EXPECT_EQ(run(a.finish()), QVRC_RUN_DIVIDE_BY_0);
        // Ending on the error empties the simple stack, so neither operand is left behind.
        EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
        EXPECT_EQ(RunPubLastError(mpRun), QVRC_RUN_DIVIDE_BY_0);
    }
}

// ONERROR NEXT: the handler runs with the stacks back at the level of the
// failing statement's start, and the run goes on after that statement.
TEST_F(RunTest, DivisionByZeroReachesTheErrorHandler)
{
    RunAsm a;
    STksVARDEF sCalls = a.global(SL);
    STksVARDEF sDepth = a.global(SL);
    STksVARDEF sAfter = a.global(SL);
    // h is a SUB that adds one to sCalls. begin writes a jump over it, so the main line does not
    // fall into it.
    RunRoutine h = a.begin(false);
    a.stmt();
    a.load(sCalls);
    a.push(1);
    a.binop(TKS_OP_ADD);
    a.store(sCalls);
    a.end(h);
    a.stmt();
    a.op2(TKS_OP_ONERROR, 1, h.mRecord);
    a.stmt();
    // The 11 is pushed before the failing MOD. The handler's stack depth therefore shows whether
    // the stacks were rolled back to the statement's start.
    a.push(11);
    a.push(5);
    a.push(0);
    a.binop(TKS_OP_MOD);
    a.binop(TKS_OP_ADD);
    a.store(sDepth);
    a.stmt();
    a.push(3);
    a.store(sAfter);
    ASSERT_EQ(load(a.finish()), QVRC_SUCCESS);
    QVRESULTCODE nResult = 0;
    int nDepthInHandler = -1; // at the first slice boundary inside the handler
    // Slices run one at a time, instead of through run(), so the state can be looked at while the
    // handler executes.
    while (nResult == 0) {
        nResult = RunPubRunSlice(mpRun);
        // Only the first slice found inside the handler is measured. After it, nDepthInHandler is
        // no longer negative.
        if (RunPubInOnError(mpRun) && nDepthInHandler < 0) {
            EXPECT_EQ(RunPubNestDepth(mpRun), 1);
            nDepthInHandler = RunPubSimpleDepth(mpRun);
        }
    }
    EXPECT_EQ(nResult, QVRC_RUN_END);
    EXPECT_EQ(nDepthInHandler, 0); // the 11 pushed in the failing statement was dropped
    EXPECT_EQ(value(sCalls), 1u);
    // sDepth stays 0 because the failing statement's store never runs. The run resumes with the
    // next statement, which sets sAfter.
    EXPECT_EQ(value(sDepth), 0u);
    EXPECT_EQ(value(sAfter), 3u);
    EXPECT_EQ(RunPubLastError(mpRun), QVRC_RUN_DIVIDE_BY_0);
    EXPECT_TRUE(RunPubInOnError(mpRun));
    EXPECT_FALSE(RunPubInOnFatalError(mpRun));
}

TEST_F(RunTest, OperatorsNeedTheirOperands)
{
    struct SCase {
        UI8 mOpcode;
        int mPushes;
    };
    // Each case pushes one operand fewer than the operator needs: one for ADD and DIV, none for
    // NEGATE and LT.
    for (SCase c : {SCase{TKS_OP_ADD, 1}, SCase{TKS_OP_DIV, 1}, SCase{TKS_OP_NEGATE, 0},
                    SCase{TKS_OP_LT, 0}}) {
        SCOPED_TRACE(TksPubOpcodeName(c.mOpcode));
        RunAsm a;
        STksVARDEF sX = a.global(SL);
        a.stmt();
        for (int i = 0; i < c.mPushes; ++i) {
            a.push(0);
        }
        a.binop(c.mOpcode);
        a.store(sX);
        EXPECT_EQ(run(a.finish()), QVRC_RUN_SIMPLESTACK_UNDERFLOW);
        // The one pushed operand is cleared as well, so the depth is 0 even for ADD and DIV.
        EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    }
}

TEST_F(RunTest, DamagedTypeFieldEndsTheRun)
{
    RunAsm a;
    a.stmt();
    a.push(1);
    a.push(2);
    // raw writes the word as it stands. Its field 2 is a type the ADD handler does not know, which
    // ends the run as a damaged file.
    a.raw({TksPubWord0(TKS_OP_ADD, 2, 1)});
    a.op2(TKS_OP_DROP, 0, 2);
    EXPECT_EQ(run(a.finish()), QVRC_RUN_CORRUPT_FILE);
    EXPECT_TRUE(messaged("RunExcADD: unknown type"));
    EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);

    RunAsm b;
    b.stmt();
    // NOTEQ runs with nothing pushed. The result is CORRUPT_FILE rather than an underflow, and the
    // message shows NOTEQ goes through the EQ handler.
    b.raw({TksPubWord0(TKS_OP_NOTEQ, 0, 1)});
    EXPECT_EQ(run(b.finish()), QVRC_RUN_CORRUPT_FILE);
    EXPECT_TRUE(messaged("RunExcEQ: unknown type"));
}

// A fatal error does not reach ONERROR: ONFATALERROR takes it.
TEST_F(RunTest, FatalErrorsGoToTheirOwnHandler)
{
    RunAsm a;
    STksVARDEF sWhich = a.global(SL);
    // Two handler SUBs store 1 and 2 into sWhich, so its value tells which handler ran.
    RunRoutine hError = a.storeSub(sWhich, 1);
    RunRoutine hFatal = a.storeSub(sWhich, 2);
    a.stmt();
    a.op2(TKS_OP_ONERROR, 1, hError.mRecord);
    a.op2(TKS_OP_ONFATALERROR, 1, hFatal.mRecord);
    a.stmt();
    // An ADD on an empty stack underflows. The expected 2 shows this reaches ONFATALERROR even
    // though ONERROR was set as well.
    a.binop(TKS_OP_ADD); // nothing on the stack
    a.op2(TKS_OP_DROP, 0, 2);
    // The run still reaches its end after the fatal handler returns.
    EXPECT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(value(sWhich), 2u);
    EXPECT_TRUE(RunPubInOnFatalError(mpRun));
    EXPECT_FALSE(RunPubInOnError(mpRun));
}

} // namespace
