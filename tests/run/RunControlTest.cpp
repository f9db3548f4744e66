// Control flow: jumps, SELECT with list, range and else items laid out as the
// compiler lays them out, calls with frames and results, recursion up to and
// beyond the nest depth, frame overflow, error handlers that resume, and
// events and messages posted by the program and by the host between slices.
#include "RunTestSupport.h"

namespace {

// ---------------------------------------------------------------------------
// Jumps
// ---------------------------------------------------------------------------

TEST_F(RunTest, ConditionalJumps)
{
    struct SCase {
        UI8 mOpcode;
        UI32 mValue;
        bool mfJumps;
    };
    // JMPEQ jumps on zero and JMPNE on any nonzero value, even one with only the top bit set.
    // JMPNEIC acts like JMPNE but takes its target through a data word.
    const SCase aCases[] = {
        {TKS_OP_JMPEQ, 0, true},           {TKS_OP_JMPEQ, 5, false},   {TKS_OP_JMPNE, 0, false},
        {TKS_OP_JMPNE, 0x80000000u, true}, {TKS_OP_JMPNEIC, 0, false}, {TKS_OP_JMPNEIC, 1, true},
    };
    for (const SCase &c : aCases) {
        SCOPED_TRACE(std::string(TksPubOpcodeName(c.mOpcode)) + " " + std::to_string(c.mValue));
        RunAsm a;
        STksVARDEF sX = a.global(SL);
        a.stmt();
        // A JMPNEVER never jumps; its operand serves as the data word that the indirect form reads
        // its target from.
        UI16 nHolder = a.jump(TKS_OP_JMPNEVER); // data word for the indirect form
        a.push(c.mValue);
        // The jump takes the tested value off the stack in both outcomes, as the depth check after
        // the run shows.
        UI16 nOperand = a.jump(c.mOpcode, SL);
        a.push(1);
        a.store(sX);
        a.op1(TKS_OP_END);
        // A direct jump gets the target in its own operand. The indirect one gets it in the
        // holder, and its operand is set to the holder's position.
        a.patch(c.mOpcode == TKS_OP_JMPNEIC ? nHolder : nOperand, a.here());
        if (c.mOpcode == TKS_OP_JMPNEIC) {
            a.patch(nOperand, nHolder);
        }
        a.push(2);
        a.store(sX);
        ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
        // Falling through stores 1 and reaches END, so 2 means the jump was taken.
        EXPECT_EQ(value(sX), c.mfJumps ? 2u : 1u);
        EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    }
}

TEST_F(RunTest, IndirectJumpFollowsItsDataWord)
{
    RunAsm a;
    STksVARDEF sX = a.global(SL);
    a.stmt();
    UI16 nHolder = a.jump(TKS_OP_JMPNEVER);
    // The operand points at the holder, which is patched to the target below.
    a.jump(TKS_OP_JMPIC, 0, nHolder);
    a.push(1);
    a.store(sX);
    a.patch(nHolder, a.here());
    a.push(2);
    a.binop(TKS_OP_NEGATE);
    a.store(sX);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    // The store of 1 was skipped, and the value is read back unsigned, hence UI32(-2).
    EXPECT_EQ(value(sX), UI32(-2));
}

// ---------------------------------------------------------------------------
// SELECT
// ---------------------------------------------------------------------------

enum EItem { ITEM_VALUE, ITEM_LIST, ITEM_RANGE, ITEM_ELSE };
struct SItem {
    EItem meKind;
    std::vector<UI32> maValues; // the value, the list, or low and high
};

// SELECT on nSelector (of nType) with the items in order; the body of item i
// stores i + 1 into the result; without a match the result stays 0.
std::string selectProgram(RunAsm &a, UI16 nType, UI32 nSelector, const std::vector<SItem> &aItems,
                          STksVARDEF *pResult, STksVARDEF *pAfter = nullptr)
{
    *pResult = a.global(SL);
    // sAfter shows that the instruction after the block ran.
    STksVARDEF sAfter = a.global(SL);
    if (pAfter) {
        *pAfter = sAfter;
    }
    a.stmt();
    UI16 naS[2] = {TKS_NONE, TKS_NONE};
    UI16 nS = a.here();
    // A JMPNEVER with two data words: the one at nS + 1 will hold the end point, the one at nS + 2
    // the first item's address.
    a.raw({TksPubWord0(TKS_OP_JMPNEVER, 0, 3), naS[0], naS[1]});
    // The selector is evaluated behind a jump pair. This forward JMP lands on a JMP back to nE,
    // where the selector is pushed and SELECT is given the data word that holds the first item's
    // address.
    UI16 nJ = a.jump(TKS_OP_JMP);
    UI16 nE = a.here();
    a.push(nSelector, nType);
    a.op2(TKS_OP_SELECT, UI8(nType), UI16(nS + 2));
    a.patch(nJ, a.here());
    a.jump(TKS_OP_JMP, 0, nE);
    UI16 nLastLink = TKS_NONE;
    for (size_t i = 0; i < aItems.size(); ++i) {
        if (i == 0) {
            // The first item's address goes into the data word that SELECT reads.
            a.patch(UI16(nS + 2), a.here());
        } else {
            // The previous body ends with an indirect jump through the end-point word, and the
            // previous item's link is pointed at this item, so the items form a chain.
            a.jump(TKS_OP_JMPIC, 0, UI16(nS + 1));
            a.patch(nLastLink, a.here());
        }
        const SItem &item = aItems[i];
        UI16 nAt = a.here();
        switch (item.meKind) {
        case ITEM_VALUE:
            // A value item splits its 32-bit value high word first, so UI32(-4) is written as
            // 0xFFFF and then 0xFFFC; its link word sits at nAt + 1.
            a.raw({TksPubWord0(TKS_OP_CASE, UI8(nType), 4), TKS_NONE, UI16(item.maValues[0] >> 16),
                   UI16(item.maValues[0])});
            nLastLink = UI16(nAt + 1);
            break;
        case ITEM_LIST: {
            // The count word covers two words per value plus two, so the list {1, 2} gives 6; the
            // link follows it at nAt + 2.
            UI16 nN = UI16(2 * item.maValues.size() + 2);
            a.raw({TksPubWord0(TKS_OP_CASE, UI8(nType), 0), nN, TKS_NONE});
            for (UI32 v : item.maValues) {
                a.raw({UI16(v >> 16), UI16(v)});
            }
            nLastLink = UI16(nAt + 2);
            break;
        }
        case ITEM_RANGE:
            // A range item holds the low and then the high bound, each high word first, with the
            // link at nAt + 1.
            a.raw({TksPubWord0(TKS_OP_CASERANGE, UI8(nType), 6), TKS_NONE,
                   UI16(item.maValues[0] >> 16), UI16(item.maValues[0]),
                   UI16(item.maValues[1] >> 16), UI16(item.maValues[1])});
            nLastLink = UI16(nAt + 1);
            break;
        case ITEM_ELSE:
            // An ELSE item has no link word, so nLastLink keeps the previous item's.
            a.op1(TKS_OP_CASEELSE);
            break;
        }
        a.stmt();
        a.push(UI32(i + 1));
        a.store(*pResult);
    }
    // The end point: the first instruction after the block runs.
    a.patch(UI16(nS + 1), a.here());
    a.push(100);
    a.store(sAfter);
    return a.finish();
}

TEST_F(RunTest, SelectTakesTheMatchingItem)
{
    const std::vector<SItem> aItems = {
        {ITEM_LIST, {1, 2}}, {ITEM_RANGE, {3, 7}}, {ITEM_VALUE, {UI32(-4)}}, {ITEM_ELSE, {}}};
    struct SCase {
        UI32 mSelector;
        UI32 mBranch;
    };
    // Ranges include both bounds, so 3, 5 and 7 take the range. 0 and 8 fall to ELSE, and UI32(-4)
    // matches the single value.
    for (SCase c : {SCase{1, 1}, SCase{2, 1}, SCase{3, 2}, SCase{5, 2}, SCase{7, 2}, SCase{8, 4},
                    SCase{UI32(-4), 3}, SCase{0, 4}}) {
        SCOPED_TRACE(c.mSelector);
        RunAsm a;
        STksVARDEF sResult;
        ASSERT_EQ(run(selectProgram(a, SL, c.mSelector, aItems, &sResult)), QVRC_RUN_END);
        EXPECT_EQ(value(sResult), c.mBranch);
        EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    }
}

TEST_F(RunTest, SelectListMatchesEachValue)
{
    const std::vector<SItem> aItems = {{ITEM_LIST, {10, 20, 0xFFFFFFFFu}}, {ITEM_ELSE, {}}};
    // Each value of the list matches, the top unsigned value included; 15 matches none and takes
    // ELSE.
    for (UI32 nSelector : {10u, 20u, 0xFFFFFFFFu, 15u}) {
        SCOPED_TRACE(nSelector);
        RunAsm a;
        STksVARDEF sResult;
        ASSERT_EQ(run(selectProgram(a, UL, nSelector, aItems, &sResult)), QVRC_RUN_END);
        EXPECT_EQ(value(sResult), nSelector == 15 ? 2u : 1u);
    }
}

TEST_F(RunTest, SelectRangeComparesByType)
{
    const std::vector<SItem> aItems = {{ITEM_RANGE, {0, 0x7FFFFFFF}}, {ITEM_ELSE, {}}};
    struct SCase {
        UI16 mType;
        UI32 mSelector;
        UI32 mBranch;
    };
    // Read as UL, 0xFFFFFFFF is above the high bound; read as SL, it is -1, below the low bound.
    // Both miss, for different reasons.
    for (SCase c : {SCase{UL, 0xFFFFFFFFu, 2}, SCase{SL, 0xFFFFFFFFu, 2}, SCase{UL, 0x7FFFFFFF, 1},
                    SCase{SL, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.mType) + " " + std::to_string(c.mSelector));
        RunAsm a;
        STksVARDEF sResult;
        ASSERT_EQ(run(selectProgram(a, c.mType, c.mSelector, aItems, &sResult)), QVRC_RUN_END);
        EXPECT_EQ(value(sResult), c.mBranch);
    }
    // A signed range across zero.
    const std::vector<SItem> aSigned = {{ITEM_RANGE, {UI32(-5), 5}}, {ITEM_ELSE, {}}};
    RunAsm a;
    STksVARDEF sResult;
    // The signed reading puts -1 between -5 and 5.
    ASSERT_EQ(run(selectProgram(a, SL, UI32(-1), aSigned, &sResult)), QVRC_RUN_END);
    EXPECT_EQ(value(sResult), 1u);
}

TEST_F(RunTest, SelectWithoutMatchContinuesAtTheEnd)
{
    // There is no ELSE item.
    const std::vector<SItem> aItems = {{ITEM_VALUE, {1}}, {ITEM_RANGE, {5, 6}}};
    RunAsm a;
    STksVARDEF sResult;
    STksVARDEF sAfter;
    ASSERT_EQ(run(selectProgram(a, SL, 9, aItems, &sResult, &sAfter)), QVRC_RUN_END);
    // No body ran.
    EXPECT_EQ(value(sResult), 0u);
    EXPECT_EQ(value(sAfter), 100u);
}

TEST_F(RunTest, CaseItemsInSequenceArePassedOver)
{
    RunAsm a;
    STksVARDEF sX = a.global(SL);
    a.stmt();
    // Met in straight-line flow rather than through SELECT, a CASE list (count word 6, values 1
    // and 2), a CASERANGE and a CASEELSE are each stepped over, so the store of 3 runs.
    a.raw({TksPubWord0(TKS_OP_CASE, SL, 0), 6, TKS_NONE, 0, 1, 0, 2});
    a.raw({TksPubWord0(TKS_OP_CASERANGE, SL, 6), TKS_NONE, 0, 1, 0, 2});
    a.op1(TKS_OP_CASEELSE);
    a.push(3);
    a.store(sX);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(value(sX), 3u);
}

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

// FUNCTION fact(n): IF n <= 1 THEN 1 ELSE n * fact(n - 1); the result is
// left on the stack as the compiler leaves it.
TEST_F(RunTest, RecursiveFunction)
{
    // Each level keeps its n on the simple stack until the multiplication after the inner call, so
    // ten levels need room for ten pending values.
    mHost.maKeys[RUN_CFGKEY_SIMPLE_STACK] = 64;
    RunAsm a;
    STksVARDEF sOut = a.global(SL);
    STksVARDEF sN = RunAsm::var(QVLVARSPACE_LOCAL, 0, SL);
    // A function with two simple local cells, no complex ones and one parameter, n in local slot
    // 0.
    RunRoutine f = a.begin(true, 2, 0, 1);
    a.stmt();
    a.load(sN);
    a.push(1);
    a.binop(TKS_OP_LE);
    // The comparison leaves 0 when n > 1, and JMPEQ then jumps to the recursive branch; otherwise
    // the function exits with 1.
    UI16 nElse = a.jump(TKS_OP_JMPEQ, SL);
    a.push(1);
    a.op2(TKS_OP_EXITFUNC, 0, f.mRecord);
    a.patch(nElse, a.here());
    a.load(sN);
    a.load(sN);
    a.push(1);
    a.binop(TKS_OP_SUBTRACT);
    // The store to local 0x8000 just before the call puts the argument where the callee reads it
    // as slot 0.
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8000, SL));
    a.call(f);
    a.binop(TKS_OP_MUL);
    a.end(f);
    a.stmt();
    a.push(10);
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8000, SL));
    a.call(f);
    a.store(sOut);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    // 10! is 3628800.
    EXPECT_EQ(value(sOut), 3628800u);
    EXPECT_EQ(RunPubNestDepth(mpRun), 0);
}

// SUB down(n): depth = depth + 1: IF n THEN down(n - 1). With the default nest
// depth of 32, 32 frames fit; the 33rd call fails.
std::string recursion(UI32 nStart, STksVARDEF *pDepth)
{
    RunAsm a;
    *pDepth = a.global(SL);
    STksVARDEF sN = RunAsm::var(QVLVARSPACE_LOCAL, 0, SL);
    RunRoutine d = a.begin(false, 2, 0, 1);
    a.stmt();
    a.load(*pDepth);
    a.push(1);
    a.binop(TKS_OP_ADD);
    a.store(*pDepth);
    a.stmt();
    a.load(sN);
    // At n == 0 the inner call is skipped, so starting at n calls the routine n + 1 times.
    UI16 nSkip = a.jump(TKS_OP_JMPEQ, SL);
    a.load(sN);
    a.push(1);
    a.binop(TKS_OP_SUBTRACT);
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8000, SL));
    a.call(d);
    a.patch(nSkip, a.here());
    a.end(d);
    a.stmt();
    // A string held on the complex stack across the call; it must be released too when the nest
    // overflows.
    a.pushText("held by the main program");
    a.push(nStart);
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8000, SL));
    a.call(d);
    a.op2(TKS_OP_DROP, 1, 1);
    return a.finish();
}

TEST_F(RunTest, RecursionUpToAndBeyondTheNestDepth)
{
    // Room for the arguments of a 33rd call, so that the nest is what fails.
    mHost.maKeys[RUN_CFGKEY_LOCAL_SIMPLE] = 128;
    STksVARDEF sDepth;
    // n = 31 makes 32 calls, exactly the nest depth.
    EXPECT_EQ(run(recursion(31, &sDepth)), QVRC_RUN_END);
    EXPECT_EQ(value(sDepth), 32u);
    // The 33rd call fails before its body runs, so the depth stays 32. The held string is
    // released, and nothing is reported as fatal.
    EXPECT_EQ(run(recursion(32, &sDepth)), QVRC_RUN_USER_RTN_NEST_OVERFLOW);
    EXPECT_EQ(value(sDepth), 32u);
    EXPECT_EQ(RunPubNestDepth(mpRun), 0);
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
    EXPECT_TRUE(mHost.maFatal.empty());
}

TEST_F(RunTest, FrameThatDoesNotFitEndsTheRun)
{
    struct SCase {
        UI16 mSimple;
        UI16 mComplex;
        QVRESULTCODE mCode;
    };
    // With the default sizes, a frame of 64 simple or 64 complex cells fits. One more of either
    // kind ends the run with its own code, reported once to the host as fatal.
    for (SCase c : {SCase{64, 64, QVRC_RUN_END}, SCase{65, 0, QVRC_RUN_SIMPLE_LOCALFRAME_OVERFLOW},
                    SCase{0, 65, QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW}}) {
        SCOPED_TRACE(std::to_string(c.mSimple) + " " + std::to_string(c.mComplex));
        mHost.maFatal.clear();
        RunAsm a;
        RunRoutine r = a.begin(false, c.mSimple, c.mComplex);
        a.end(r);
        a.stmt();
        a.call(r);
        EXPECT_EQ(run(a.finish()), c.mCode);
        EXPECT_EQ(RunPubNestDepth(mpRun), 0);
        if (c.mCode == QVRC_RUN_END) {
            EXPECT_TRUE(mHost.maFatal.empty());
        } else {
            EXPECT_EQ(mHost.maFatal, std::vector<QVRESULTCODE>{c.mCode});
        }
    }
}

// Frames stack up: a routine's frame starts where its caller's ends.
TEST_F(RunTest, NestedFramesFillTheLocalArea)
{
    // The outer frame takes 32 cells, so an inner frame of 32 fills the area exactly and one of 33
    // overflows.
    for (UI16 nInner : {UI16(32), UI16(33)}) {
        SCOPED_TRACE(nInner);
        RunAsm a;
        RunRoutine inner = a.begin(false, nInner);
        a.end(inner);
        RunRoutine outer = a.begin(false, 31); // rounded up to 32 below the inner frame
        a.stmt();
        a.call(inner);
        a.end(outer);
        a.stmt();
        a.call(outer);
        EXPECT_EQ(run(a.finish()),
                  nInner == 32 ? QVRC_RUN_END : QVRC_RUN_SIMPLE_LOCALFRAME_OVERFLOW);
    }
}

TEST_F(RunTest, ReturnWithoutCallEndsTheRun)
{
    RunAsm a;
    a.stmt();
    a.pushText("released");
    // ENDSUB with no frame to return to underflows the nest. The underflow is reported as fatal,
    // and the pushed string is still released.
    a.op2(TKS_OP_ENDSUB, 0, 0);
    EXPECT_EQ(run(a.finish()), QVRC_RUN_USER_RTN_NEST_UNDERFLOW);
    EXPECT_EQ(mHost.maFatal, std::vector<QVRESULTCODE>{QVRC_RUN_USER_RTN_NEST_UNDERFLOW});
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

TEST_F(RunTest, StringLocalsAreReleasedOnReturn)
{
    RunAsm a;
    STksVARDEF sOut = a.global(ST);
    // A string function with two complex locals and no parameters.
    RunRoutine r = a.begin(true, 0, 2, 0, ST);
    a.stmt();
    a.dim(a.locals(), 0, ST, 2);
    a.pushText("local one");
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0, ST));
    a.pushText("local two");
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 1, ST));
    // The result is loaded from the second local and must survive the release of the locals on
    // return.
    a.load(RunAsm::var(QVLVARSPACE_LOCAL, 1, ST));
    a.end(r);
    a.stmt();
    a.call(r);
    a.store(sOut);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(text(sOut), "local two");
}

// ---------------------------------------------------------------------------
// Error handlers
// ---------------------------------------------------------------------------

// ONERROR REDO: the handler repairs the divisor and the failing statement
// runs again.
TEST_F(RunTest, ErrorHandlerWithRedoRunsTheStatementAgain)
{
    RunAsm a;
    STksVARDEF sDivisor = a.global(SL);
    STksVARDEF sOut = a.global(SL);
    // The handler stores 4 into the divisor.
    RunRoutine h = a.storeSub(sDivisor, 4);
    a.stmt();
    // Mode 0 runs the failing statement again after the handler, so 100 / 4 gives 25.
    a.op2(TKS_OP_ONERROR, 0, h.mRecord);
    a.stmt();
    a.push(100);
    a.load(sDivisor);
    a.binop(TKS_OP_DIV);
    a.store(sOut);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(value(sOut), 25u);
    // The last error stays that of the first, failing division.
    EXPECT_EQ(RunPubLastError(mpRun), QVRC_RUN_DIVIDE_BY_0);
}

TEST_F(RunTest, ErrorHandlerRemoved)
{
    // Mode 2 removes the handler, and so does mode 0 with record 0; either way the division error
    // then ends the run.
    for (UI8 nMode : {UI8(2), UI8(0)}) {
        SCOPED_TRACE(nMode);
        RunAsm a;
        RunRoutine h = a.begin(false);
        a.end(h);
        a.stmt();
        a.op2(TKS_OP_ONERROR, 1, h.mRecord);
        if (nMode == 2) {
            a.op1(TKS_OP_ONERROR, 2);
        } else {
            a.op2(TKS_OP_ONERROR, 0, 0);
        }
        a.stmt();
        a.divideByZero();
        EXPECT_EQ(run(a.finish()), QVRC_RUN_DIVIDE_BY_0);
    }
}

// An error inside a routine with strings on the stack and in its frame, and
// no handler: everything is released and every frame unwound.
TEST_F(RunTest, UnhandledErrorUnwindsEverything)
{
    RunAsm a;
    // A sub with two simple local cells and one complex.
    RunRoutine r = a.begin(false, 2, 1);
    a.stmt();
    a.dim(a.locals(), 0, ST, 1);
    a.pushText("in the frame");
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0, ST));
    a.pushText("on the stack");
    a.push(1);
    a.push(0);
    a.binop(TKS_OP_DIV);
    a.end(r);
    a.stmt();
    a.pushText("caller's");
    a.call(r);
    // Never reached: the error ends the run inside the routine.
    a.op2(TKS_OP_DROP, 1, 1);
    // The frame's string, the stacked string and the caller's string are all released.
    EXPECT_EQ(run(a.finish()), QVRC_RUN_DIVIDE_BY_0);
    EXPECT_EQ(RunPubNestDepth(mpRun), 0);
    EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

// A handler that fails itself is entered again and again until the nest is
// full; the run then ends with the catastrophic report.
TEST_F(RunTest, FailingHandlerEndsWithNestOverflow)
{
    RunAsm a;
    RunRoutine h = a.begin(false);
    a.stmt();
    // The handler divides by zero itself, so each entry of the handler fails and nests another
    // entry.
    a.divideByZero();
    a.end(h);
    a.stmt();
    a.op2(TKS_OP_ONERROR, 0, h.mRecord);
    a.stmt();
    a.divideByZero();
    EXPECT_EQ(run(a.finish()), QVRC_RUN_USER_RTN_NEST_OVERFLOW);
    // The overflow is reported once as fatal, and the nest is emptied.
    EXPECT_EQ(mHost.maFatal, std::vector<QVRESULTCODE>{QVRC_RUN_USER_RTN_NEST_OVERFLOW});
    EXPECT_EQ(RunPubNestDepth(mpRun), 0);
}

TEST_F(RunTest, ErrorHandlerMustBeASub)
{
    RunAsm a;
    RunRoutine f = a.begin(true);
    a.push(0);
    a.end(f);
    a.stmt();
    // A FUNCTION as handler is refused as a corrupt file.
    a.op2(TKS_OP_ONERROR, 0, f.mRecord);
    EXPECT_EQ(run(a.finish()), QVRC_RUN_CORRUPT_FILE);
}

// ---------------------------------------------------------------------------
// Events and messages
// ---------------------------------------------------------------------------

// An event handler FUNCTION that appends nDigit to the global trace and
// answers 0 (so the WAITEVENT loop does not wait again).
RunRoutine traceHandler(RunAsm &a, const STksVARDEF &sTrace, UI32 nDigit)
{
    RunRoutine f = a.begin(true);
    a.stmt();
    // trace = trace * 10 + digit, so the order of handlers can be read from the decimal digits: 2
    // then 6 gives 26.
    a.load(sTrace);
    a.push(10);
    a.binop(TKS_OP_MUL);
    a.push(nDigit);
    a.binop(TKS_OP_ADD);
    a.store(sTrace);
    a.push(0);
    a.end(f);
    return f;
}

void waitEvent(RunAsm &a)
{
    a.stmt();
    UI16 nAt = a.here();
    // JMPNE goes back to the WAITEVENT as long as the value it leaves is nonzero.
    a.op1(TKS_OP_WAITEVENT);
    a.jump(TKS_OP_JMPNE, SL, nAt);
}

TEST_F(RunTest, LowestPendingEventIsHandledFirst)
{
    RunAsm a;
    STksVARDEF sTrace = a.global(SL);
    RunRoutine f2 = traceHandler(a, sTrace, 2);
    RunRoutine f6 = traceHandler(a, sTrace, 6);
    a.stmt();
    a.op3(TKS_OP_ONEVENT, 0, 6, f6.mRecord);
    a.op3(TKS_OP_ONEVENT, 0, 2, f2.mRecord);
    // Events 6 and 2 are both pending before the first wait; the first wait handles 2, the second
    // 6.
    a.op2(TKS_OP_THROWEVENT, 15, 6);
    a.op2(TKS_OP_THROWEVENT, 15, 20); // no such event: nothing happens
    a.op2(TKS_OP_THROWEVENT, 15, 2);
    // One wait per handled event.
    waitEvent(a);
    waitEvent(a);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(value(sTrace), 26u);
}

TEST_F(RunTest, EventsPostedBetweenSlices)
{
    RunAsm a;
    STksVARDEF sTrace = a.global(SL);
    RunRoutine f8 = traceHandler(a, sTrace, 8);
    RunRoutine f1 = traceHandler(a, sTrace, 1);
    a.stmt();
    a.op3(TKS_OP_ONEVENT, 0, 8, f8.mRecord);
    a.op3(TKS_OP_ONEVENT, 0, 1, f1.mRecord);
    a.op3(TKS_OP_ONEVENT, 0, 1, 0); // disabled again
    waitEvent(a);
    // The address the program counter rests on while the program waits.
    UI16 nWait = UI16(a.here() - 3);
    a.stmt();
    a.op1(TKS_OP_STOP);
    ASSERT_EQ(load(a.finish()), QVRC_SUCCESS);
    // After 50 slices the run has not ended, so the answer is 0.
    EXPECT_EQ(slices(50), 0); // waits while nothing is posted
    EXPECT_EQ(RunPubProgramCounter(mpRun), nWait);
    EXPECT_FALSE(RunPubHasEventHandler(mpRun, 1));
    EXPECT_TRUE(RunPubHasEventHandler(mpRun, 8));
    RunPubPostEvent(mpRun, 1); // no handler: stays pending, nothing runs
    // Event 99 has no handler either.
    RunPubPostEvent(mpRun, 99);
    EXPECT_EQ(slices(50), 0);
    EXPECT_EQ(value(sTrace), 0u);
    // Event 8 has its handler; it runs and answers 0, and the program goes on to STOP.
    RunPubPostEvent(mpRun, 8);
    EXPECT_EQ(slices(), QVRC_RUN_STOP);
    EXPECT_EQ(value(sTrace), 8u);
}

// A message handler FUNCTION(a, b): its two integer parameters arrive as its
// first locals; it stores a - b.
RunRoutine messageHandler(RunAsm &a, const STksVARDEF &sOut)
{
    // A function with four simple local cells and two parameters; each integer takes two cells, so
    // a is at slot 0 and b at slot 2.
    RunRoutine f = a.begin(true, 4, 0, 2);
    a.stmt();
    a.load(RunAsm::var(QVLVARSPACE_LOCAL, 0, SL));
    a.load(RunAsm::var(QVLVARSPACE_LOCAL, 2, SL));
    a.binop(TKS_OP_SUBTRACT);
    a.store(sOut);
    a.push(0);
    a.end(f);
    return f;
}

TEST_F(RunTest, MessageParametersBecomeTheHandlersLocals)
{
    RunAsm a;
    STksVARDEF sOut = a.global(SL);
    RunRoutine f = messageHandler(a, sOut);
    a.stmt();
    // Mode 1 registers a message handler for message id 0.
    a.op3(TKS_OP_ONEVENT, 1, 0, f.mRecord);
    // The STOP lets the host post a message before the program waits.
    a.op1(TKS_OP_STOP);
    waitEvent(a);
    ASSERT_EQ(load(a.finish()), QVRC_SUCCESS);
    ASSERT_EQ(slices(), QVRC_RUN_STOP);
    // Messages other than id 0 have no handler.
    EXPECT_EQ(RunPubPostMessage(mpRun, 3, nullptr, 0), QVRC_RUN_NO_MSG_HANDLER);
    const UI16 naWords[4] = {50, 0, 8, 0}; // 50 and 8, low word first
    ASSERT_EQ(RunPubPostMessage(mpRun, 0, naWords, 4), QVRC_SUCCESS);
    // Skip the STOP and resume; the wait then delivers the message, and 50 - 8 gives 42.
    ASSERT_EQ(RunPubSkipInstruction(mpRun), QVRC_SUCCESS);
    ASSERT_EQ(RunPubResume(mpRun), QVRC_SUCCESS);
    EXPECT_EQ(slices(), QVRC_RUN_END);
    EXPECT_EQ(value(sOut), 42u);
}

TEST_F(RunTest, MessageQueueRefusesWhatItCannotTake)
{
    RunAsm a;
    STksVARDEF sOut = a.global(SL);
    RunRoutine f = messageHandler(a, sOut);
    a.stmt();
    a.op1(TKS_OP_STOP);
    a.stmt();
    a.op3(TKS_OP_ONEVENT, 1, 0, f.mRecord);
    a.op1(TKS_OP_STOP);
    a.stmt();
    a.op3(TKS_OP_ONEVENT, 1, 0, 0);
    waitEvent(a);
    ASSERT_EQ(load(a.finish()), QVRC_SUCCESS);
    ASSERT_EQ(slices(), QVRC_RUN_STOP);
    const UI16 naWords[4] = {1, 0, 2, 0};
    // At the first STOP no handler is registered yet.
    EXPECT_EQ(RunPubPostMessage(mpRun, 0, naWords, 4), QVRC_RUN_NO_MSG_HANDLER);

    ASSERT_EQ(RunPubSkipInstruction(mpRun), QVRC_SUCCESS);
    ASSERT_EQ(RunPubResume(mpRun), QVRC_SUCCESS);
    ASSERT_EQ(slices(), QVRC_RUN_STOP); // the handler is registered now
    // 32 words hold five six-word messages (one word always stays free).
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(RunPubPostMessage(mpRun, 0, naWords, 4), QVRC_SUCCESS);
    }
    // A sixth message does not fit.
    EXPECT_EQ(RunPubPostMessage(mpRun, 0, naWords, 4), QVRC_RUN_MSGQUEUE_FULL);
    ASSERT_EQ(RunPubMsgBegin(mpRun, 0), QVRC_SUCCESS);
    // After MsgBegin one word is free, so one appended word fits and the next is refused; MsgAbort
    // drops the unfinished message.
    EXPECT_EQ(RunPubMsgFree(mpRun), 1);
    EXPECT_EQ(RunPubMsgAppend(mpRun, 7), QVRC_SUCCESS);
    EXPECT_EQ(RunPubMsgAppend(mpRun, 7), QVRC_RUN_MSGQUEUE_FULL);
    RunPubMsgAbort(mpRun);

    // The handler is removed: the queued messages are skipped and the
    // program goes on waiting.
    ASSERT_EQ(RunPubSkipInstruction(mpRun), QVRC_SUCCESS);
    // The third part of the program removes the handler before it waits.
    ASSERT_EQ(RunPubResume(mpRun), QVRC_SUCCESS);
    // After 100 slices the program is still waiting, and the handler never ran.
    EXPECT_EQ(slices(100), 0);
    EXPECT_EQ(value(sOut), 0u);
    // Without a handler, a message cannot even be begun.
    EXPECT_EQ(RunPubMsgBegin(mpRun, 0), QVRC_RUN_NO_MSG_HANDLER);
}

TEST_F(RunTest, WaitEventWithFullNestTakesTheErrorPath)
{
    // A nest of one frame, which the call of r takes.
    mHost.maKeys[RUN_CFGKEY_NEST_DEPTH] = 1;
    RunAsm a;
    STksVARDEF sTrace = a.global(SL);
    RunRoutine f = traceHandler(a, sTrace, 1);
    RunRoutine r = a.begin(false);
    waitEvent(a);
    a.end(r);
    a.stmt();
    a.op3(TKS_OP_ONEVENT, 0, 3, f.mRecord);
    a.op2(TKS_OP_THROWEVENT, 15, 3);
    a.call(r);
    // Inside r, the pending event 3 needs a frame for its handler that the nest cannot give. The
    // run ends with nest overflow, and the handler never runs.
    EXPECT_EQ(run(a.finish()), QVRC_RUN_USER_RTN_NEST_OVERFLOW);
    EXPECT_EQ(value(sTrace), 0u);
}

} // namespace
