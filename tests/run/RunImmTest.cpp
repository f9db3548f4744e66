// What the command processor does with a run context: calling a user SUB or
// FUNCTION of a loaded program with arguments stored into its future frame
// (returning to END or ENDIMM), taking the result, pushing and dropping
// values, and finding variables by their symbol records.
#include "RunTestSupport.h"

namespace {

// A program with FUNCTION inc(x) = x + 1, FUNCTION greet$(BYVAL s$, BYREF
// n) = "hi " + s$ with n = n * 2, and SUB put(BYREF t$) storing "put".
struct SProgram {
    // The image that RunAsm::finish returns, which run() loads and runs before each test calls
    // into it.
    std::string mImage;
    // The routine handles that a.begin returns; their mRecord is the symbol record that
    // RunPubPrepareCall takes to find the routine.
    RunRoutine mInc;
    RunRoutine mGreet;
    RunRoutine mPut;
    // Global variable definitions, also passed as symbol records to RunPubStoreArgReference and
    // RunPubVarAddress; mArray has three elements, so index 3 is rejected.
    STksVARDEF mNumber;
    STksVARDEF mText;
    STksVARDEF mArray;
};

// Declares the globals first, then assembles each routine between a.begin and a.end, and last the
// main statement; the main statement is what run() executes, so after run() mNumber holds 21.
SProgram program()
{
    SProgram p;
    RunAsm a;
    p.mNumber = a.global(SL);
    p.mText = a.global(ST);
    p.mArray = a.global(SL, 3);
    // The first argument is true for both FUNCTIONs and false for the SUB put.
    p.mInc = a.begin(true, 2, 0, 1);
    a.stmt();
    // Reads argument x from local slot 0 and adds 1, leaving the sum as the result; with 41 stored
    // as the argument this gives 42.
    a.load(RunAsm::var(QVLVARSPACE_LOCAL, 0, SL));
    a.push(1);
    a.binop(TKS_OP_ADD);
    a.end(p.mInc);
    p.mGreet = a.begin(true, 0, 2, 2, ST);
    // Local 1 carries the reference mask, so IPUSH and IPOP go through it to the caller's
    // variable: 21 from mNumber becomes 42.
    STksVARDEF sRefN = RunAsm::var(QVLVARSPACE_LOCAL, 1, SL | QVLTYPE_REFTYPE_MASK);
    a.stmt();
    a.access(TKS_ACCESS_IPUSH, sRefN);
    a.push(2);
    a.binop(TKS_OP_MUL);
    a.access(TKS_ACCESS_IPOP, sRefN);
    // Concatenates "hi " with the BYVAL string in complex local 0, so the argument "you" gives "hi
    // you".
    a.pushText("hi ");
    a.load(RunAsm::var(QVLVARSPACE_LOCAL, 0, ST));
    a.op1(TKS_OP_STRCAT, 0);
    a.op2(TKS_OP_DROP, 1, 1);
    a.end(p.mGreet);
    p.mPut = a.begin(false, 0, 1, 1);
    a.stmt();
    a.pushText("put");
    // IPOP through the reference in complex local 0 writes "put" into whatever string variable the
    // caller passed.
    a.access(TKS_ACCESS_IPOP, RunAsm::var(QVLVARSPACE_LOCAL, 0, ST | QVLTYPE_REFTYPE_MASK));
    a.end(p.mPut);
    // The main body, run by run(), which gives mNumber the starting value 21 that greet later
    // doubles.
    a.stmt();
    a.push(21);
    a.store(p.mNumber);
    p.mImage = a.finish();
    return p;
}

// Runs slices until the call ends.
QVRESULTCODE finishCall(SRunCONTEXT *pRun)
{
    // RunPubRunSlice returns 0 while the call is still running, so the loop ends on the first
    // nonzero code, such as QVRC_RUN_END.
    QVRESULTCODE nResult = 0;
    while (nResult == 0) {
        nResult = RunPubRunSlice(pRun);
    }
    return nResult;
}

TEST_F(RunTest, CallFunctionReturningToEndImm)
{
    SProgram p = program();
    ASSERT_EQ(run(p.mImage), QVRC_RUN_END);
    // The return addresses derive from the program size: nSize - 1 is used where a call comes back
    // to ENDIMM, nSize - 2 where it comes back to END.
    UI16 nSize = RunPubProgramSize(mpRun);
    // Arguments are stored into the future frame before RunPubPrepareCall; 41 in slot 0 becomes x.
    ASSERT_EQ(RunPubStoreArgInt(mpRun, 0, 41), QVRC_SUCCESS);
    ASSERT_EQ(RunPubPrepareCall(mpRun, p.mInc.mRecord, UI16(nSize - 1)), QVRC_SUCCESS);
    ASSERT_EQ(finishCall(mpRun), QVRC_RUN_END);
    // After the popped result is taken, both stacks and the nest are empty again.
    ASSERT_EQ(RunPubPopReturnValue(mpRun, SL), QVRC_SUCCESS);
    EXPECT_EQ(RunPubReturnType(mpRun), SL);
    EXPECT_EQ(RunPubReturnInt(mpRun), 42u);
    EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    EXPECT_EQ(RunPubNestDepth(mpRun), 0);
    // Nothing more to take.
    EXPECT_EQ(RunPubPopReturnValue(mpRun, SL), QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    EXPECT_EQ(RunPubPopReturnValue(mpRun, ST), QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
}

TEST_F(RunTest, CallFunctionWithStringAndReferenceArguments)
{
    SProgram p = program();
    ASSERT_EQ(run(p.mImage), QVRC_RUN_END);
    UI16 nSize = RunPubProgramSize(mpRun);
    ASSERT_EQ(RunPubStoreArgText(mpRun, 0, "old", 3), QVRC_SUCCESS);
    ASSERT_EQ(RunPubStoreArgText(mpRun, 0, "you", 3), QVRC_SUCCESS); // replaces the first
    // Passes global mNumber (21) as BYREF n, which is why value(p.mNumber) reads 42 afterwards.
    ASSERT_EQ(RunPubStoreArgReference(mpRun, 1, &p.mNumber, 0), QVRC_SUCCESS);
    ASSERT_EQ(RunPubPrepareCall(mpRun, p.mGreet.mRecord, UI16(nSize - 1)), QVRC_SUCCESS);
    ASSERT_EQ(finishCall(mpRun), QVRC_RUN_END);
    ASSERT_EQ(RunPubPopReturnValue(mpRun, ST), QVRC_SUCCESS);
    const SStrSTRING *pText = RunPubReturnString(mpRun);
    ASSERT_NE(pText, nullptr);
    // Sizes the buffer to the string's length before copying, so sText holds exactly "hi you".
    std::string sText(StrPubLength(pText), '\0');
    StrPubCopyToBuffer(pText, sText.data(), UI16(sText.size()));
    EXPECT_EQ(sText, "hi you");
    EXPECT_EQ(value(p.mNumber), 42u);
    // After release, RunPubReturnType reads 0.
    RunPubReleaseReturnValue(mpRun);
    EXPECT_EQ(RunPubReturnType(mpRun), 0);
}

TEST_F(RunTest, CallSubReturningToEnd)
{
    SProgram p = program();
    ASSERT_EQ(run(p.mImage), QVRC_RUN_END);
    UI16 nSize = RunPubProgramSize(mpRun);
    ASSERT_EQ(RunPubStoreArgReference(mpRun, 0, &p.mText, 0), QVRC_SUCCESS);
    ASSERT_EQ(RunPubPrepareCall(mpRun, p.mPut.mRecord, UI16(nSize - 2)), QVRC_SUCCESS);
    EXPECT_EQ(finishCall(mpRun), QVRC_RUN_END);
    EXPECT_EQ(text(p.mText), "put");
}

TEST_F(RunTest, CallsThatCannotStart)
{
    SProgram p = program();
    // With no program loaded yet, the context is rejected outright.
    EXPECT_EQ(RunPubPrepareCall(mpRun, p.mInc.mRecord, 0), QVRC_RUN_INVALID_CONTEXT);
    ASSERT_EQ(run(p.mImage), QVRC_RUN_END);
    UI16 nSize = RunPubProgramSize(mpRun);
    // Record 0 and a return address equal to nSize are both reported as a corrupt file.
    EXPECT_EQ(RunPubPrepareCall(mpRun, 0, UI16(nSize - 1)), QVRC_RUN_CORRUPT_FILE);
    EXPECT_EQ(RunPubPrepareCall(mpRun, p.mInc.mRecord, nSize), QVRC_RUN_CORRUPT_FILE);
    // With a nest depth of 1, a second call prepared before the first one finishes overflows the
    // nest.
    mHost.maKeys[RUN_CFGKEY_NEST_DEPTH] = 1;
    ASSERT_EQ(run(p.mImage), QVRC_RUN_END);
    ASSERT_EQ(RunPubPrepareCall(mpRun, p.mInc.mRecord, UI16(nSize - 1)), QVRC_SUCCESS);
    EXPECT_EQ(RunPubPrepareCall(mpRun, p.mInc.mRecord, UI16(nSize - 1)),
              QVRC_RUN_USER_RTN_NEST_OVERFLOW);
    // After RunPubClose the context is invalid again.
    RunPubClose(mpRun);
    EXPECT_EQ(RunPubPrepareCall(mpRun, p.mInc.mRecord, UI16(nSize - 1)), QVRC_RUN_INVALID_CONTEXT);
}

TEST_F(RunTest, ArgumentSlotsStayInsideTheLocalArea)
{
    SProgram p = program();
    ASSERT_EQ(run(p.mImage), QVRC_RUN_END);
    // Simple argument slots accept 62 but not 63, and 0x8000 is rejected the same way; complex
    // slots accept 63 but not 64.
    EXPECT_EQ(RunPubStoreArgInt(mpRun, 62, 1), QVRC_SUCCESS);
    EXPECT_EQ(RunPubStoreArgInt(mpRun, 63, 1), QVRC_RUN_SIMPLE_LOCALFRAME_OVERFLOW);
    EXPECT_EQ(RunPubStoreArgInt(mpRun, 0x8000, 1), QVRC_RUN_SIMPLE_LOCALFRAME_OVERFLOW);
    EXPECT_EQ(RunPubStoreArgText(mpRun, 63, "x", 1), QVRC_SUCCESS);
    EXPECT_EQ(RunPubStoreArgText(mpRun, 64, "x", 1), QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW);
    EXPECT_EQ(RunPubStoreArgReference(mpRun, 64, &p.mNumber, 0),
              QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW);
    UQvlComplexVar sValue{};
    StrPubInitEmpty(&sValue.msString);
    // RunPubStoreArgComplex checks the same complex bound as text and reference arguments.
    EXPECT_EQ(RunPubStoreArgComplex(mpRun, 64, &sValue), QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW);
    EXPECT_EQ(RunPubStoreArgComplex(mpRun, 62, &sValue), QVRC_SUCCESS);
}

TEST_F(RunTest, VariablesBySymbolRecord)
{
    SProgram p = program();
    ASSERT_EQ(run(p.mImage), QVRC_RUN_END);
    UI16 *pCells = nullptr;
    UQvlComplexVar *pRecord = nullptr;
    // Element 2 of the numeric array yields a cells pointer and no complex record.
    EXPECT_EQ(RunPubVarAddress(mpRun, &p.mArray, 2, &pCells, &pRecord), QVRC_SUCCESS);
    EXPECT_NE(pCells, nullptr);
    EXPECT_EQ(pRecord, nullptr);
    // On failure pCells is reset to null.
    EXPECT_EQ(RunPubVarAddress(mpRun, &p.mArray, 3, &pCells, &pRecord), QVRC_RUN_INDEX_TOO_LARGE);
    EXPECT_EQ(pCells, nullptr);
    STksVARDEF sBeyond = p.mArray;
    // Address 100 lies outside the global area, so lookups and pushes fail with a memory-access
    // code.
    sBeyond.mAddress = 100;
    EXPECT_EQ(RunPubVarAddress(mpRun, &sBeyond, 0, &pCells, &pRecord),
              QVRC_RUN_MEMACCESS_EXCEPTION);
    STksVARDEF sLocal = RunAsm::var(QVLVARSPACE_LOCAL, 0, SL);
    // In this test, once run() has ended, a local-space record is refused as an unknown variable
    // space.
    EXPECT_EQ(RunPubVarAddress(mpRun, &sLocal, 0, &pCells, &pRecord), QVRC_RUN_UNKNOWN_VAR_SPACE);
    STksVARDEF sSuper = RunAsm::var(QVLVARSPACE_SUPER, 0, ST);
    EXPECT_EQ(RunPubVarAddress(mpRun, &sSuper, 0, &pCells, &pRecord), QVRC_RUN_MEMACCESS_EXCEPTION);
    EXPECT_EQ(RunPubVarAddress(mpRun, &p.mText, 0, &pCells, &pRecord), QVRC_SUCCESS);
    EXPECT_NE(pRecord, nullptr);
    // The failed push leaves the complex stack empty.
    EXPECT_EQ(RunPubPushReference(mpRun, &sBeyond, 0), QVRC_RUN_MEMACCESS_EXCEPTION);
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

TEST_F(RunTest, PushesAndDrops)
{
    SProgram p = program();
    ASSERT_EQ(run(p.mImage), QVRC_RUN_END);
    // The simple stack takes eight integers here, and the ninth overflows; the complex stack takes
    // eight values, one copy and seven texts.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(RunPubPushInt(mpRun, UI32(i)), QVRC_SUCCESS);
    }
    EXPECT_EQ(RunPubPushInt(mpRun, 9), QVRC_RUN_SIMPLESTACK_OVERFLOW);
    UQvlComplexVar *pRecord = nullptr;
    UI16 *pCells = nullptr;
    ASSERT_EQ(RunPubVarAddress(mpRun, &p.mText, 0, &pCells, &pRecord), QVRC_SUCCESS);
    ASSERT_EQ(RunPubPushComplexCopy(mpRun, pRecord), QVRC_SUCCESS);
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(RunPubPushText(mpRun, "t", 1), QVRC_SUCCESS);
    }
    EXPECT_EQ(RunPubPushText(mpRun, "t", 1), QVRC_RUN_COMPLEXSTACK_OVERFLOW);
    EXPECT_EQ(RunPubPushComplexCopy(mpRun, pRecord), QVRC_RUN_COMPLEXSTACK_OVERFLOW);
    EXPECT_EQ(RunPubPushReference(mpRun, &p.mNumber, 0), QVRC_RUN_COMPLEXSTACK_OVERFLOW);
    // Dropping 16 simple units removes all eight integers (two per integer), so 18 underflows; 9
    // complex values underflow against 8.
    EXPECT_EQ(RunPubDrop(mpRun, 18, 0), QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    EXPECT_EQ(RunPubDrop(mpRun, 0, 9), QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
    EXPECT_EQ(RunPubDrop(mpRun, 16, 8), QVRC_SUCCESS);
    EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

// A function whose result is left on a stack (an interrupted call) does not
// spoil the next run: END releases what it finds.
TEST_F(RunTest, LeftoverValuesAreReleasedAtEnd)
{
    SProgram p = program();
    ASSERT_EQ(run(p.mImage), QVRC_RUN_END);
    UI16 nSize = RunPubProgramSize(mpRun);
    // These values are pushed before the call and still sit on the stacks when put reaches END,
    // which releases them.
    ASSERT_EQ(RunPubPushText(mpRun, "left over", 9), QVRC_SUCCESS);
    ASSERT_EQ(RunPubPushInt(mpRun, 5), QVRC_SUCCESS);
    ASSERT_EQ(RunPubStoreArgReference(mpRun, 0, &p.mText, 0), QVRC_SUCCESS);
    ASSERT_EQ(RunPubPrepareCall(mpRun, p.mPut.mRecord, UI16(nSize - 2)), QVRC_SUCCESS);
    EXPECT_EQ(finishCall(mpRun), QVRC_RUN_END);
    EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

// ABORT of a halted call: its frame (with a string local) and the values on
// the stacks are released, the globals stay, and the nest is free again.
TEST_F(RunTest, AbandonedCallLeavesNothingBehind)
{
    SProgram p = program();
    // With a nest depth of 1, the later call to inc succeeds only if abandoning the call freed the
    // nest.
    mHost.maKeys[RUN_CFGKEY_NEST_DEPTH] = 1;
    ASSERT_EQ(run(p.mImage), QVRC_RUN_END);
    UI16 nSize = RunPubProgramSize(mpRun);
    ASSERT_EQ(RunPubStoreArgText(mpRun, 0, "you", 3), QVRC_SUCCESS);
    ASSERT_EQ(RunPubStoreArgReference(mpRun, 1, &p.mNumber, 0), QVRC_SUCCESS);
    ASSERT_EQ(RunPubPrepareCall(mpRun, p.mGreet.mRecord, UI16(nSize - 1)), QVRC_SUCCESS);
    // A single slice returns 0 while execution is still inside greet.
    ASSERT_EQ(RunPubRunSlice(mpRun), 0); // inside the routine
    ASSERT_EQ(RunPubPushText(mpRun, "pending", 7), QVRC_SUCCESS);
    ASSERT_EQ(RunPubPushInt(mpRun, 5), QVRC_SUCCESS);
    ASSERT_EQ(RunPubNestDepth(mpRun), 1);

    RunPubAbandon(mpRun);
    EXPECT_EQ(RunPubNestDepth(mpRun), 0);
    EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
    // mNumber still reads 21, so the abandoned call's doubling did not reach it.
    EXPECT_EQ(value(p.mNumber), 21u);

    ASSERT_EQ(RunPubStoreArgInt(mpRun, 0, 1), QVRC_SUCCESS);
    // The freed nest takes a new call: inc with argument 1 returns 2.
    ASSERT_EQ(RunPubPrepareCall(mpRun, p.mInc.mRecord, UI16(nSize - 1)), QVRC_SUCCESS);
    ASSERT_EQ(finishCall(mpRun), QVRC_RUN_END);
    ASSERT_EQ(RunPubPopReturnValue(mpRun, SL), QVRC_SUCCESS);
    EXPECT_EQ(RunPubReturnInt(mpRun), 2u);
    // A null context is accepted and ignored.
    RunPubAbandon(nullptr); // nothing to do
}

} // namespace
