// Built-in routine calls: a table of test routines plugged into a run
// context shows the argument order, integer and string results, routines that
// are not done yet (the host gets its turns meanwhile), pending errors that
// reach ONERROR, and calls the table cannot serve.
#include "RunTestSupport.h"

namespace {

// Counts the calls of wait3 over all slices of a run; SetUp clears it, so each test starts from
// zero.
int gnWaitCalls = 0;

// ADD3(a, b, c): a * 100 + b * 10 + c, which shows the argument order.
ERunBUILTIN add3(SRunCONTEXT *psRun, const SRunARGS *psArgs)
{
    // Integer arguments are indexed in push order from 0, so pushing 1, 2 and 3 gives 123, and
    // pushing 4, 5 and 6 gives 456.
    RunPubSetResultInt(psRun, RunPubArgInt(psArgs, 0) * 100 + RunPubArgInt(psArgs, 1) * 10 +
                                  RunPubArgInt(psArgs, 2));
    return RUN_BUILTIN_DONE;
}

// HEAD$(s$ by reference, n): the first n bytes, with the reference's text
// unchanged.
ERunBUILTIN head(SRunCONTEXT *psRun, const SRunARGS *psArgs)
{
    SStrSTRING *pSource = nullptr;
    // Index 0 is the first string argument, the reference. If it cannot be read, the routine still
    // answers done and leaves the error pending for the run to raise after the call.
    if (QvgIsFailure(RunPubArgString(psRun, psArgs, 0, &pSource))) {
        RunPubSetPendingError(psRun, RunPubTargetError(98));
        return RUN_BUILTIN_DONE;
    }
    // Integer arguments are counted apart from string ones, so index 0 is the length even though
    // it is the second argument; with "HELLO" and 3 the result is "HEL".
    SI32 nLength = SI32(RunPubArgInt(psArgs, 0));
    StrPubMid(RunPubResultString(psRun), pSource, 0, &nLength);
    return RUN_BUILTIN_DONE;
}

// WAIT3(): not done for two calls, then done with the number of calls.
ERunBUILTIN wait3(SRunCONTEXT *psRun, const SRunARGS *)
{
    // Calls one and two answer not done; the third stores 3 and answers done.
    if (++gnWaitCalls < 3) {
        return RUN_BUILTIN_NOT_DONE;
    }
    RunPubSetResultInt(psRun, UI32(gnWaitCalls));
    return RUN_BUILTIN_DONE;
}

// SET77(n by reference).
ERunBUILTIN set77(SRunCONTEXT *psRun, const SRunARGS *psArgs)
{
    UI16 *pCells = nullptr;
    // Nothing is written when the reference cannot be had; the routine answers done either way.
    if (!QvgIsFailure(RunPubArgIntRef(psRun, psArgs, 0, &pCells))) {
        RunPubCellsSet(pCells, 77);
    }
    return RUN_BUILTIN_DONE;
}

// CHECK(n): a negative n is out of range.
ERunBUILTIN check(SRunCONTEXT *psRun, const SRunARGS *psArgs)
{
    // The cells are read as signed, so a pushed UI32(-5) counts as negative and sets the pending
    // error.
    if (SI32(RunPubArgInt(psArgs, 0)) < 0) {
        RunPubSetPendingError(psRun, RunPubTargetError(98));
    }
    return RUN_BUILTIN_DONE;
}

// LEN(s$ by value), in group 1.
ERunBUILTIN len(SRunCONTEXT *psRun, const SRunARGS *psArgs)
{
    SStrSTRING *pText = nullptr;
    // The result code is not checked; "four" gives 4.
    RunPubArgString(psRun, psArgs, 0, &pText);
    RunPubSetResultInt(psRun, StrPubLength(pText));
    return RUN_BUILTIN_DONE;
}

// Function group 0 holds add3, head and wait3 at indexes 0 to 2. Index 3 is an empty entry that
// the table still counts.
const SRunBUILTINENTRY gaFuncs0[] = {
    RunPubBuiltin(true, "DDDD", add3),
    RunPubBuiltin(true, "EeD", head),
    RunPubBuiltin(true, "D", wait3),
    SRunBUILTINENTRY{},
};
// Subroutine group 0 holds set77 at index 0, taking an integer by reference, and check at index 1.
const SRunBUILTINENTRY gaSubs0[] = {
    RunPubBuiltin(false, "d", set77),
    RunPubBuiltin(false, "D", check),
};
// Function group 1 holds only len, reached by the id 0x100.
const SRunBUILTINENTRY gaFuncs1[] = {RunPubBuiltin(true, "DE", len)};

// Counts how often the table's end callback runs.
int gnEnds = 0;
void onEnd(SRunCONTEXT *)
{
    ++gnEnds;
}

// Two subroutine groups with 2 and 0 entries, the second one null, and two function groups with 4
// and 1 entries; onEnd is the end callback that the last test counts.
const SRunBUILTINTABLE gsTable = {
    {gaSubs0, nullptr}, {2, 0}, {gaFuncs0, gaFuncs1}, {4, 1}, nullptr, onEnd,
};

class RunBuiltinTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        // The table is set on the base fixture's fresh context before each test. Both counters are
        // cleared here because they outlive a test.
        RunPubSetBuiltins(mpRun, &gsTable);
        gnWaitCalls = 0;
        gnEnds = 0;
    }
};

// RunPubBuiltin works in constant expressions. For a function the first letter is the result and
// the rest are arguments, each D taking two simple cells and each e or E one complex entry. For a
// subroutine every letter is an argument, so "DDD" needs 6 cells.
static_assert(RunPubBuiltin(true, "DeDE", nullptr).mSimpleCells == 2);
static_assert(RunPubBuiltin(true, "DeDE", nullptr).mComplexCount == 2);
static_assert(RunPubBuiltin(true, "DeDE", nullptr).mResult == 'D');
static_assert(RunPubBuiltin(false, "DDD", nullptr).mSimpleCells == 6);

TEST_F(RunBuiltinTest, IntegerFunctionSeesItsArgumentsInOrder)
{
    RunAsm a;
    STksVARDEF sOut = a.global(SL);
    a.stmt();
    a.push(1);
    a.push(2);
    a.push(3);
    // Index 0 is add3; the last operand gives the argument cells, 6 for three integers.
    a.op3(TKS_OP_BUILTFNC0, 0, 0, 6);
    a.store(sOut);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(value(sOut), 123u);
    EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
}

TEST_F(RunBuiltinTest, StringFunctionResultGoesOnTheComplexStack)
{
    RunAsm a;
    STksVARDEF sSource = a.global(ST);
    STksVARDEF sOut = a.global(ST);
    STksVARDEF sLength = a.global(SL);
    a.stmt();
    a.pushText("HELLO");
    a.store(sSource);
    a.stmt();
    a.op2(TKS_OP_NEWCOMPLEX, 1, ST);
    a.reference(sSource);
    a.push(3);
    // Index 1 is head; 0x0102 announces one complex entry, the reference, and two simple cells,
    // the length.
    a.op3(TKS_OP_BUILTFNC0, 0, 1, 0x0102);
    a.op1(TKS_OP_STRCAT, 0);
    a.op2(TKS_OP_DROP, 1, 1);
    a.store(sOut);
    a.stmt();
    a.pushText("four");
    // len in group 1, with one complex entry for the pushed text.
    a.op3(TKS_OP_BUILTFNC1, 0, 0, 0x0100);
    a.store(sLength);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(text(sOut), "HEL");
    EXPECT_EQ(text(sSource), "HELLO");
    EXPECT_EQ(value(sLength), 4u);
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

TEST_F(RunBuiltinTest, SubroutineWritesThroughAReference)
{
    RunAsm a;
    STksVARDEF sN = a.global(SL);
    a.stmt();
    a.reference(sN);
    // For set77 the integer reference takes one complex entry and no simple cells.
    a.op3(TKS_OP_BUILTSUB0, 0, 0, 0x0100);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(value(sN), 77u);
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

// A routine that is not done ends the slice with the program counter on the
// call; it is called again in the next slice.
TEST_F(RunBuiltinTest, RoutineThatIsNotDoneIsCalledAgain)
{
    RunAsm a;
    STksVARDEF sOut = a.global(SL);
    a.stmt();
    UI16 nCall = a.here();
    // wait3 takes no arguments.
    a.op3(TKS_OP_BUILTFNC0, 0, 2, 0);
    a.store(sOut);
    ASSERT_EQ(load(a.finish()), QVRC_SUCCESS);
    QVRESULTCODE nResult = 0;
    std::vector<UI16> aCounters;
    while (nResult == 0) {
        nResult = RunPubRunSlice(mpRun);
        // The counter is recorded only after the first and second call, when wait3 has answered
        // not done; both readings must still point at the call.
        if (gnWaitCalls >= 1 && gnWaitCalls < 3) {
            aCounters.push_back(RunPubProgramCounter(mpRun));
        }
    }
    EXPECT_EQ(nResult, QVRC_RUN_END);
    EXPECT_EQ(aCounters, (std::vector<UI16>{nCall, nCall}));
    // The result is the count of calls, 3.
    EXPECT_EQ(value(sOut), 3u);
}

TEST_F(RunBuiltinTest, PendingErrorIsRaised)
{
    RunAsm a;
    STksVARDEF sHandled = a.global(SL);
    STksVARDEF sAfter = a.global(SL);
    RunRoutine h = a.storeSub(sHandled, 1);
    a.stmt();
    // Mode 1: after the handler the run goes on with the next statement, which is why sAfter still
    // gets 2.
    a.op2(TKS_OP_ONERROR, 1, h.mRecord);
    a.stmt();
    // A negative argument for check, which makes it set the pending error.
    a.push(UI32(-5));
    a.op3(TKS_OP_BUILTSUB0, 0, 1, 2);
    a.stmt();
    a.push(2);
    a.store(sAfter);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(value(sHandled), 1u);
    EXPECT_EQ(value(sAfter), 2u);
    // This is the error the run raised from check's pending code; the pending error itself is
    // cleared once it has been raised.
    EXPECT_EQ(RunPubLastError(mpRun), 0x06E2);
    EXPECT_EQ(RunPubPendingError(mpRun), 0);
}

TEST_F(RunBuiltinTest, CallsTheTableCannotServe)
{
    struct SCase {
        const char *mpWhat;
        std::vector<UI16> mWords;
        const char *mpMessage;
    };
    const SCase aCases[] = {
        {"unused function", {0x30FA, 3, 0}, "Run Code for RunExcNOPFNC_$ should never be accessed"},
        {"function beyond the table", {0x30FA, 200, 0}, "RunExcNOPFNC_$"},
        {"unused subroutine",
         {0x30F9, 5, 0},
         "Run Code for RunExcNOPSUB_$ should never be accessed"},
        {"empty group", {0x30D1, 0, 0}, "RunExcNOPSUB_$"},
        {"wrong argument counts", {0x30FA, 0, 4}, nullptr},
    };
    for (const SCase &c : aCases) {
        // Each case writes its words raw after pushing two integers. Every case must end the run
        // as a corrupt file, give the expected message when one is named, and leave the simple
        // stack empty.
        SCOPED_TRACE(c.mpWhat);
        gaRunTestMessages.clear();
        RunAsm a;
        a.stmt();
        a.push(1);
        a.push(2);
        for (UI16 nWord : c.mWords) {
            a.raw({nWord});
        }
        EXPECT_EQ(run(a.finish()), QVRC_RUN_CORRUPT_FILE);
        EXPECT_TRUE(!c.mpMessage || messaged(c.mpMessage));
        EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    }
}

TEST_F(RunBuiltinTest, CallWithoutItsArgumentsOnTheStack)
{
    RunAsm a;
    a.stmt();
    a.push(1);
    // add3 announces 6 cells, but only the 2 of one integer are on the stack.
    a.op3(TKS_OP_BUILTFNC0, 0, 0, 6);
    a.op2(TKS_OP_DROP, 0, 2);
    EXPECT_EQ(run(a.finish()), QVRC_RUN_SIMPLESTACK_UNDERFLOW);
}

TEST_F(RunBuiltinTest, CallByIdForTheCommandProcessor)
{
    RunAsm a;
    STksVARDEF sN = a.global(SL);
    a.stmt();
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);

    ERunBUILTIN eAnswer = RUN_BUILTIN_NOT_DONE;
    ASSERT_EQ(RunPubPushInt(mpRun, 4), QVRC_SUCCESS);
    ASSERT_EQ(RunPubPushInt(mpRun, 5), QVRC_SUCCESS);
    ASSERT_EQ(RunPubPushInt(mpRun, 6), QVRC_SUCCESS);
    // Ids carry the group in the high byte and the index in the low byte: 0x000 is add3, 0x100 is
    // len, and for subroutines 0x000 is set77.
    EXPECT_EQ(RunPubCallBuiltin(mpRun, true, 0x000, &eAnswer), QVRC_SUCCESS);
    EXPECT_EQ(eAnswer, RUN_BUILTIN_DONE);
    EXPECT_EQ(RunPubReturnInt(mpRun), 456u);
    // The call leaves its arguments on the stack, so the caller drops them, here 6 simple cells
    // for three integers.
    EXPECT_EQ(RunPubDrop(mpRun, 6, 0), QVRC_SUCCESS);

    ASSERT_EQ(RunPubPushText(mpRun, "abcdef", 6), QVRC_SUCCESS);
    EXPECT_EQ(RunPubCallBuiltin(mpRun, true, 0x100, &eAnswer), QVRC_SUCCESS);
    EXPECT_EQ(RunPubReturnInt(mpRun), 6u);
    EXPECT_EQ(RunPubDrop(mpRun, 0, 1), QVRC_SUCCESS);

    ASSERT_EQ(RunPubPushReference(mpRun, &sN, 0), QVRC_SUCCESS);
    EXPECT_EQ(RunPubCallBuiltin(mpRun, false, 0x000, &eAnswer), QVRC_SUCCESS);
    EXPECT_EQ(RunPubDrop(mpRun, 0, 1), QVRC_SUCCESS);
    EXPECT_EQ(value(sN), 77u);

    // With nothing pushed, the arguments are missing. 0x003 names the empty entry, and subroutine
    // group 2 does not exist; both count as unknown operations.
    EXPECT_EQ(RunPubCallBuiltin(mpRun, true, 0x000, &eAnswer), QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    EXPECT_EQ(RunPubCallBuiltin(mpRun, true, 0x003, &eAnswer), QVRC_RUN_UNKNOWN_OPERATION);
    EXPECT_EQ(RunPubCallBuiltin(mpRun, false, 0x200, &eAnswer), QVRC_RUN_UNKNOWN_OPERATION);
}

// The routines hear of a run's end for good (END, an error nothing took, the
// context's destruction), not of a STOP or breakpoint it may go on after.
TEST_F(RunBuiltinTest, RoutinesHearOfTheEndOfARun)
{
    RunAsm a;
    a.stmt();
    a.op1(TKS_OP_STOP);
    a.stmt();
    a.op2(TKS_OP_BP, 0, 1);
    a.stmt();
    a.divideByZero();
    std::string sImage = a.finish();
    ASSERT_EQ(load(sImage, true), QVRC_SUCCESS);
    ASSERT_EQ(slices(), QVRC_RUN_STOP);
    // Skipping the STOP before resuming, as is done again after the breakpoint, lets the run go
    // past it.
    ASSERT_EQ(RunPubSkipInstruction(mpRun), QVRC_SUCCESS);
    ASSERT_EQ(RunPubResume(mpRun), QVRC_SUCCESS);
    ASSERT_EQ(slices(), QVRC_RUN_BREAKPOINT);
    // Neither the STOP nor the breakpoint has called the end callback.
    EXPECT_EQ(gnEnds, 0);
    ASSERT_EQ(RunPubSkipInstruction(mpRun), QVRC_SUCCESS);
    ASSERT_EQ(RunPubResume(mpRun), QVRC_SUCCESS);
    ASSERT_EQ(slices(), QVRC_RUN_DIVIDE_BY_0);
    // An unhandled division by zero ends the run for good.
    EXPECT_EQ(gnEnds, 1);

    RunAsm b;
    b.stmt();
    ASSERT_EQ(run(b.finish()), QVRC_RUN_END);
    EXPECT_EQ(gnEnds, 2);
    RunPubDestroy(&mpRun);
    // Destroying the context counts once more, even though its run had already ended.
    EXPECT_EQ(gnEnds, 3);
}

} // namespace
