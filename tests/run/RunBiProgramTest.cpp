// Built-in routines inside running programs: the call instructions hand them
// their arguments and push their results, their errors take the common error
// path (ONERROR sees them, GETLASTERROR reads them), SLEEP waits across
// slices, and SENDMSGAPP reaches the program's own message handler.
#include <climits>

#include "RunBiTestSupport.h"

namespace {

class RunBiProgramTest : public RunBiTest {
protected:
    // The call instruction of a built-in, for arguments already pushed.
    static void callBuiltin(RunAsm &a, const char *pName)
    {
        const STokNAMEENTRY &e = entry(pName);
        UI16 nCells = 0;
        UI16 nRecords = 0;
        ASSERT_EQ(TokPubCountArgs(TokPubArgLetters(e), &nCells, &nRecords), QVRC_SUCCESS);
        bool fGroup1 = TokPubBuiltinGroup(e.mId) == 1;
        UI8 nOpcode = TokPubIsFunction(e) ? (fGroup1 ? TKS_OP_BUILTFNC1 : TKS_OP_BUILTFNC0)
                                          : (fGroup1 ? TKS_OP_BUILTSUB1 : TKS_OP_BUILTSUB0);
        a.op3(nOpcode, 0, TokPubBuiltinIndex(e.mId), UI16(nCells + 256 * nRecords));
    }
    // An error handler SUB that stores GETLASTERROR into sOut.
    static RunRoutine lastErrorHandler(RunAsm &a, const STksVARDEF &sOut)
    {
        RunRoutine h = a.begin(false);
        a.stmt();
        callBuiltin(a, "GETLASTERROR");
        a.store(sOut);
        a.end(h);
        return h;
    }
};

// MID$, STRLEN and MAX in one program: references, values and results pass
// through the stacks, which are empty afterwards.
TEST_F(RunBiProgramTest, ResultsComeBackThroughTheStacks)
{
    RunAsm a;
    STksVARDEF sText = a.global(ST);
    STksVARDEF sPart = a.global(ST);
    STksVARDEF sLength = a.global(SL);
    a.stmt();
    a.pushText("HELLO WORLD");
    a.store(sText);
    a.stmt();
    a.reference(sText);
    a.push(UI32(-5));
    a.push(3);
    callBuiltin(a, "MID$");
    a.store(sPart);
    a.stmt();
    a.reference(sPart);
    callBuiltin(a, "STRLEN");
    a.push(UI32(-9));
    callBuiltin(a, "MAX");
    a.store(sLength);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(text(sPart), "WOR");
    EXPECT_EQ(text(sText), "HELLO WORLD");
    EXPECT_EQ(value(sLength), 3u);
    EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

// A routine's error is non-fatal: ONERROR takes it and the program goes on;
// without a handler it ends the run with that code and empty stacks.
TEST_F(RunBiProgramTest, RaisedErrorsReachOnError)
{
    const struct {
        const char *mpName;
        std::vector<SI32> maInts;
        QVRESULTCODE mCode;
    } aCases[] = {
        {"ABS", {INT_MIN}, 0x06E2},
        {"TIMERSTART", {7, 10, 0}, 0x06E9},
        {"TIMERSTART", {1, -10, 0}, 0x06EA},
        {"UARTGETCTS", {}, 0x06EC},
    };
    for (const auto &c : aCases) {
        for (bool fHandler : {true, false}) {
            SCOPED_TRACE(std::string(c.mpName) + (fHandler ? " handled" : " unhandled"));
            RunAsm a;
            STksVARDEF sError = a.global(SL);
            STksVARDEF sAfter = a.global(SL);
            RunRoutine h = lastErrorHandler(a, sError);
            a.stmt();
            if (fHandler) {
                a.op2(TKS_OP_ONERROR, 1, h.mRecord);
            }
            a.stmt();
            a.push(11); // left on the stack by the failing statement
            for (SI32 n : c.maInts) {
                a.push(UI32(n));
            }
            callBuiltin(a, c.mpName);
            a.stmt();
            a.push(1);
            a.store(sAfter);
            ASSERT_EQ(run(a.finish()), fHandler ? QVRC_RUN_END : c.mCode);
            EXPECT_EQ(RunPubLastError(mpRun), c.mCode);
            EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
            if (fHandler) {
                EXPECT_EQ(value(sError), c.mCode);
                EXPECT_EQ(value(sAfter), 1u);
            }
        }
    }
}

// SLEEP keeps the program on its call instruction, slice after slice, until
// the clock has moved on by the time asked for.
TEST_F(RunBiProgramTest, SleepWaitsAcrossSlices)
{
    mServices.mTick = 1000;
    mServices.mTickStep = 10;
    RunAsm a;
    STksVARDEF sDone = a.global(SL);
    a.stmt();
    a.push(100);
    UI16 nSleep = a.here();
    callBuiltin(a, "SLEEP");
    a.stmt();
    a.push(1);
    a.store(sDone);
    ASSERT_EQ(load(a.finish()), QVRC_SUCCESS);
    int nOnSleep = 0;
    QVRESULTCODE nResult = 0;
    while (nResult == 0) {
        nResult = RunPubRunSlice(mpRun);
        nOnSleep += nResult == 0 && RunPubProgramCounter(mpRun) == nSleep;
        ASSERT_LT(nOnSleep, 100);
    }
    EXPECT_EQ(nResult, QVRC_RUN_END);
    EXPECT_EQ(value(sDone), 1u);
    // Started at 1000, done at the first reading of 1100 or later: ten slices
    // ended on the call.
    EXPECT_EQ(nOnSleep, 10);
}

// SENDMSGAPP posts id and value to the program's own EVMSGAPP handler, which
// receives them as its two parameters.
TEST_F(RunBiProgramTest, MessageToItselfReachesItsHandler)
{
    RunAsm a;
    STksVARDEF sResult = a.global(SL);
    STksVARDEF sId = a.global(SL);
    STksVARDEF sValue = a.global(SL);
    RunRoutine f = a.begin(true, 4, 0, 2);
    a.stmt();
    a.load(RunAsm::var(QVLVARSPACE_LOCAL, 0, SL));
    a.store(sId);
    a.load(RunAsm::var(QVLVARSPACE_LOCAL, 2, SL));
    a.store(sValue);
    a.push(0);
    a.end(f);
    a.stmt();
    a.op3(TKS_OP_ONEVENT, 1, 0, f.mRecord);
    a.stmt();
    a.push(0xBEEF);
    a.push(UI32(-70000));
    callBuiltin(a, "SENDMSGAPP");
    a.store(sResult);
    a.stmt();
    UI16 nWait = a.here();
    a.op1(TKS_OP_WAITEVENT);
    a.jump(TKS_OP_JMPNE, SL, nWait);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(value(sResult), 0u);
    EXPECT_EQ(value(sId), 0xBEEFu);
    EXPECT_EQ(SI32(value(sValue)), -70000);
}

// A program's files are closed when its run ends for good (END, an error
// nothing took) and when its run context goes; a STOP keeps them open for the
// resumed run.
TEST_F(RunBiProgramTest, FilesCloseWhenTheRunEnds)
{
    const struct {
        const char *mpEnd;
        QVRESULTCODE mCode;
    } aCases[] = {{"END", QVRC_RUN_END}, {"error", 0x06E2}, {"STOP", QVRC_RUN_STOP}};
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.mpEnd);
        RunAsm a;
        STksVARDEF sHandle = a.global(SL);
        STksVARDEF sText = a.global(ST);
        a.stmt();
        a.pushText("left.txt");
        a.pushText("w");
        callBuiltin(a, "FOPEN");
        a.store(sHandle);
        a.stmt();
        a.pushText("kept");
        a.store(sText);
        a.load(sHandle);
        a.reference(sText);
        callBuiltin(a, "FWRITEST");
        a.op2(TKS_OP_DROP, 0, 2);
        a.stmt();
        if (std::string(c.mpEnd) == "STOP") {
            a.op1(TKS_OP_STOP);
        } else if (std::string(c.mpEnd) == "error") {
            a.push(UI32(INT_MIN));
            callBuiltin(a, "ABS");
        }
        ASSERT_EQ(run(a.finish()), c.mCode);
        SI32 h = SI32(value(sHandle));
        ASSERT_GT(h, 0);
        setStr(0, "more");
        SI32 nMore = call("FWRITEST", {I(h), S(0)}).mInt;
        if (c.mCode == QVRC_RUN_STOP) {
            EXPECT_EQ(nMore, 4);
            EXPECT_EQ(call("FCLOSE", {I(h)}).mInt, 0);
            EXPECT_EQ(TestReadFile("left.txt"), "keptmore");
        } else {
            EXPECT_EQ(nMore, 0);
            EXPECT_EQ(TestReadFile("left.txt"), "kept");
        }
    }
    // Destroying the run context closes what is still open.
    setStr(0, "last");
    SI32 h = call("FOPEN", {T("last.txt"), T("w")}).mInt;
    EXPECT_EQ(call("FWRITEST", {I(h), S(0)}).mInt, 4);
    RunPubDestroy(&mpRun);
    EXPECT_EQ(TestReadFile("last.txt"), "last");
}

} // namespace
