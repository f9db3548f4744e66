// Loading, checking and framing: files that never finished, damaged headers,
// a program of the other language definition, the slice length, STOP and
// breakpoints with resume, single steps, the configuration keys a reset
// reads, undefined and missing-channel instructions, and the promotion of
// globals into the super space.
#include <cstdlib>

#include "RunTestSupport.h"

namespace {

// HEADER followed straight by END.
std::string headerThenEnd()
{
    // The assembler emits the header itself, so END is the only instruction added; several tests
    // below damage or re-hash this image one word at a time.
    RunAsm a;
    a.op1(TKS_OP_END);
    return a.finish();
}

// Works on a copy: the bytes are split into 16-bit words, one word is replaced, and the words are
// joined again. at() throws on an index past the end, so naming a header word the image lacks
// fails the test loudly instead of writing outside the vector.
std::string withWord(std::string sBytes, size_t nWord, UI16 nValue)
{
    std::vector<UI16> aWords = RunTestWords(sBytes);
    aWords.at(nWord) = nValue;
    return RunTestBytes(aWords);
}

// The cross-compiler's language hash (another language definition).
void crossCompilerHash(UI16 *pHash)
{
    // Each hash word is a CRC-16 chained over two inputs: it is seeded with its own start value
    // and run over the four name bytes, and that result seeds a second pass over the seven
    // descriptor bytes. The two start values give the two words for the header's two hash slots.
    static const UI8 kaDescriptor[7] = {0x24, 0x04, 0x00, 0x0C, 0x20, 0xFA, 0xF4};
    const UI16 naStart[2] = {0x609E, 0x35FB};
    for (int i = 0; i < 2; ++i) {
        UI16 nWord = MscPubCrc16(naStart[i], reinterpret_cast<const UI8 *>("KX31"), 4);
        pHash[i] = MscPubCrc16(nWord, kaDescriptor, 7);
    }
}

TEST_F(RunTest, HeaderThenEndEndsAfterOneSlice)
{
    ASSERT_EQ(load(headerThenEnd()), QVRC_SUCCESS);
    // A slice runs two instructions, so HEADER and END both fit in the first one and it already
    // reports the end.
    EXPECT_EQ(RunPubRunSlice(mpRun), QVRC_RUN_END);
}

// A slice runs nothing on a context that is null or whose run has ended, and
// answers the same each time.
TEST_F(RunTest, SliceRunsNothingOnNullOrEndedContexts)
{
    // Each entry point checks the context before anything else.
    EXPECT_EQ(RunPubRunSlice(nullptr), QVRC_RUN_INVALID_CONTEXT);
    EXPECT_EQ(RunPubStepSlice(nullptr), QVRC_RUN_INVALID_CONTEXT);
    EXPECT_EQ(RunPubStepOne(nullptr), QVRC_RUN_INVALID_CONTEXT);

    RunAsm a;
    a.stmt();
    a.op1(TKS_OP_STOP);
    a.push(1);
    // STOP comes before the push, so the push never runs.
    ASSERT_EQ(load(a.finish()), QVRC_SUCCESS);
    EXPECT_EQ(slices(), QVRC_RUN_STOP);
    // The counter at the stop is compared below, to show that neither a further slice nor a single
    // step moves it.
    UI16 nStoppedAt = RunPubProgramCounter(mpRun);
    // Two rounds show that the answer repeats and is not reported only once.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(RunPubRunSlice(mpRun), QVRC_RUN_STOP);
        EXPECT_EQ(RunPubStepOne(mpRun), QVRC_RUN_STOP);
        EXPECT_EQ(RunPubProgramCounter(mpRun), nStoppedAt);
    }
}

TEST_F(RunTest, LongerProgramRunsTwoInstructionsPerSlice)
{
    RunAsm a;
    a.stmt();
    a.push(1);
    a.op2(TKS_OP_DROP, 0, 2);
    std::string sImage = a.finish();
    ASSERT_EQ(load(sImage), QVRC_SUCCESS);
    EXPECT_EQ(RunPubRunSlice(mpRun), 0); // HEADER, STATEMENT
    // The counter is a word offset. The header fills TKS_HDR_WORDS words and STATEMENT one more,
    // so after two instructions it points at the push.
    EXPECT_EQ(RunPubProgramCounter(mpRun), TKS_HDR_WORDS + 1);
    EXPECT_EQ(slices(), QVRC_RUN_END);
}

TEST_F(RunTest, LoadsThroughTheFileAdapter)
{
    RunAsm a;
    a.op1(TKS_OP_END);
    // The returned image is discarded: the load below reads the program back by name, so it relies
    // on finish() having written PROG.QVC.
    a.finish();
    SRbfRING sName = RunAsm::ring("\"PROG.QVC\"");
    ASSERT_EQ(RunPubLoad(1, &sName, mpRun), QVRC_SUCCESS);
    // A load alone leaves the context unrunnable (see RunWithoutResetRunsNothing); the reset is
    // what lets the slices run.
    ASSERT_EQ(RunPubReset(mpRun, false), QVRC_SUCCESS);
    EXPECT_EQ(slices(), QVRC_RUN_END);

    SRbfRING sMissing = RunAsm::ring("NOSUCH.QVC");
    EXPECT_EQ(RunPubLoad(1, &sMissing, mpRun), QVRC_FSA_OPEN_FAIL);
    // A failed load leaves nothing to run, not even the program loaded before it.
    EXPECT_EQ(RunPubRunSlice(mpRun), QVRC_RUN_INVALID_CONTEXT);
}

TEST_F(RunTest, UnfinishedAndDamagedFilesAreRefused)
{
    const std::string sGood = headerThenEnd();
    struct SCase {
        const char *mpWhat;
        std::string mImage;
        QVRESULTCODE mCode;
    };
    // Each case differs from the good image in one way. The first six count as files whose writing
    // never finished; the last two count as damaged: a wrong first word, or an image longer than
    // the loader accepts.
    const SCase aCases[] = {
        {"size word never patched", withWord(sGood, TKS_HDR_SIZE, 0xFFFF), QVRC_RUN_ABORTED_FILE},
        {"size word 0", withWord(sGood, TKS_HDR_SIZE, 0), QVRC_RUN_ABORTED_FILE},
        {"invalidated", withWord(sGood, 0, 0), QVRC_RUN_ABORTED_FILE},
        {"cut short", sGood.substr(0, sGood.size() - 2), QVRC_RUN_ABORTED_FILE},
        {"only two words", sGood.substr(0, 4), QVRC_RUN_ABORTED_FILE},
        {"empty", std::string(), QVRC_RUN_ABORTED_FILE},
        {"no HEADER first", withWord(sGood, 0, 0x10FD), QVRC_RUN_CORRUPT_FILE},
        {"too big", sGood + std::string(0x20000, '\0'), QVRC_RUN_CORRUPT_FILE},
    };
    for (const SCase &c : aCases) {
        SCOPED_TRACE(c.mpWhat);
        EXPECT_EQ(RunPubLoadImage(mpRun, reinterpret_cast<const UI8 *>(c.mImage.data()),
                                  UI32(c.mImage.size())),
                  c.mCode);
        // After every refusal the context holds no program, which the size of 0 shows.
        EXPECT_EQ(RunPubProgramSize(mpRun), 0);
    }
    // A file with bytes after the program runs the program only.
    EXPECT_EQ(run(sGood + std::string(6, '\x01')), QVRC_RUN_END);
}

// An empty file on disk cannot be mapped; files of a few bytes map and are
// refused by what their words say.
TEST_F(RunTest, ShortFilesOnDisk)
{
    const std::string sGood = headerThenEnd();
    const struct {
        std::string mBytes;
        QVRESULTCODE mCode;
    } aCases[] = {
        {"", QVRC_RUN_NOT_DIRECT_ADDRESSABLE},
        {sGood.substr(0, 1), QVRC_RUN_ABORTED_FILE},
        {sGood.substr(0, 2), QVRC_RUN_ABORTED_FILE},
        {sGood.substr(0, 5), QVRC_RUN_ABORTED_FILE},
        {std::string("\x01\x10\xFD\x10", 4), QVRC_RUN_CORRUPT_FILE},
    };
    // The same name is rewritten for each case, so each load sees only that case's bytes.
    SRbfRING sName = RunAsm::ring("SHORT.QVC");
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.mBytes.size());
        TestWriteFile(mDir.file("SHORT.QVC"), c.mBytes);
        EXPECT_EQ(RunPubLoad(1, &sName, mpRun), c.mCode);
        EXPECT_EQ(RunPubProgramSize(mpRun), 0);
        // As in the adapter test, a refused load leaves the context unrunnable.
        EXPECT_EQ(RunPubRunSlice(mpRun), QVRC_RUN_INVALID_CONTEXT);
    }
}

TEST_F(RunTest, OtherLanguageDefinitionIsRefusedAtTheFirstSlice)
{
    UI16 naHash[2];
    crossCompilerHash(naHash);
    // Replacing the hash would prove nothing if the other definition's hash equalled this engine's
    // own, so that is ruled out first.
    ASSERT_TRUE(naHash[0] != MscPubLanguageHashWord(0) || naHash[1] != MscPubLanguageHashWord(1));
    std::string sImage = headerThenEnd();
    // Both hash words are replaced. The load still succeeds because the hash is checked only when
    // the HEADER instruction runs, which is why the counter stays at 0.
    sImage = withWord(withWord(sImage, TKS_HDR_HASH0, naHash[0]), TKS_HDR_HASH1, naHash[1]);
    ASSERT_EQ(load(sImage), QVRC_SUCCESS);
    EXPECT_EQ(RunPubRunSlice(mpRun), QVRC_RUN_VERSION_MISMATCH);
    EXPECT_EQ(RunPubProgramCounter(mpRun), 0); // nothing after the header ran

    // A changed version word in the header is refused in the same way.
    EXPECT_EQ(run(withWord(headerThenEnd(), TKS_HDR_VERSION, 0x0205)), QVRC_RUN_VERSION_MISMATCH);
}

TEST_F(RunTest, SuperVariablesNeedASuperSpace)
{
    // The argument true gives an image that needs a super space; the fixture's context was created
    // without one.
    RunAsm a(true);
    a.op1(TKS_OP_END);
    EXPECT_EQ(run(a.finish()), QVRC_RUN_SUPERSPACE_MISSING);
}

TEST_F(RunTest, RunWithoutResetRunsNothing)
{
    std::string sImage = headerThenEnd();
    ASSERT_EQ(
        RunPubLoadImage(mpRun, reinterpret_cast<const UI8 *>(sImage.data()), UI32(sImage.size())),
        QVRC_SUCCESS);
    // Until a reset the slice refuses to run, and the counter has not left 0.
    EXPECT_EQ(RunPubRunSlice(mpRun), QVRC_RUN_INVALID_CONTEXT);
    EXPECT_EQ(RunPubProgramCounter(mpRun), 0);
    RunPubClose(mpRun);
    // Once closed, the context stays unrunnable.
    EXPECT_EQ(RunPubRunSlice(mpRun), QVRC_RUN_INVALID_CONTEXT);
}

TEST_F(RunTest, EndedRunIsNotRunAgain)
{
    ASSERT_EQ(run(headerThenEnd()), QVRC_RUN_END);
    UI16 nAt = RunPubProgramCounter(mpRun);
    // An ended run answers END again without moving the counter, and it cannot be resumed.
    EXPECT_EQ(RunPubRunSlice(mpRun), QVRC_RUN_END);
    EXPECT_EQ(RunPubProgramCounter(mpRun), nAt);
    EXPECT_EQ(RunPubResume(mpRun), QVRC_RUN_CANNOT_RESUME);
}

TEST_F(RunTest, StopThenSkipAndResumeContinues)
{
    RunAsm a;
    STksVARDEF sX = a.global(SL);
    a.stmt();
    a.op1(TKS_OP_STOP);
    // here() is the next free word, so here() - 1 is the offset of the one-word STOP just emitted.
    UI16 nStop = UI16(a.here() - 1);
    a.stmt();
    a.push(7);
    a.store(sX);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_STOP);
    EXPECT_EQ(RunPubProgramCounter(mpRun), nStop);
    EXPECT_EQ(RunPubCurrentOpcode(mpRun), TKS_OP_STOP);
    // At a STOP the breakpoint form of resume is refused; the instruction is skipped and the plain
    // resume is used.
    EXPECT_EQ(RunPubResumeBreakpoint(mpRun), QVRC_E_CANNOT_STEPOVER);
    ASSERT_EQ(RunPubSkipInstruction(mpRun), QVRC_SUCCESS);
    ASSERT_EQ(RunPubResume(mpRun), QVRC_SUCCESS);
    EXPECT_EQ(slices(), QVRC_RUN_END);
    EXPECT_EQ(value(sX), 7u);
}

std::string breakpointProgram(STksVARDEF *pX)
{
    // Shared by the two breakpoint tests. BP carries the number 4321, and the later store of 9
    // shows whether the run went past it. The definition leaves through the pointer because the
    // return value is the image.
    RunAsm a;
    *pX = a.global(SL);
    a.stmt();
    a.op2(TKS_OP_BP, 0, 4321);
    a.stmt();
    a.push(9);
    a.store(*pX);
    return a.finish();
}

TEST_F(RunTest, BreakpointDisabledIsSkipped)
{
    STksVARDEF sX;
    // Loaded without breakpoints enabled, BP is passed over and the store runs.
    EXPECT_EQ(run(breakpointProgram(&sX)), QVRC_RUN_END);
    EXPECT_EQ(value(sX), 9u);
}

TEST_F(RunTest, BreakpointEnabledStopsWithItsNumber)
{
    STksVARDEF sX;
    // The second argument of load enables breakpoints, as the next line confirms.
    ASSERT_EQ(load(breakpointProgram(&sX), true), QVRC_SUCCESS);
    EXPECT_TRUE(RunPubIsBreakpointEnabled(mpRun));
    ASSERT_EQ(slices(), QVRC_RUN_BREAKPOINT);
    EXPECT_EQ(RunPubBreakpointNumber(mpRun), 4321);
    EXPECT_EQ(RunPubCurrentOpcode(mpRun), TKS_OP_BP);
    ASSERT_EQ(RunPubSkipInstruction(mpRun), QVRC_SUCCESS);
    // Unlike a STOP, a breakpoint is left with RunPubResumeBreakpoint after the skip.
    ASSERT_EQ(RunPubResumeBreakpoint(mpRun), QVRC_SUCCESS);
    EXPECT_EQ(slices(), QVRC_RUN_END);
    EXPECT_EQ(value(sX), 9u);
}

TEST_F(RunTest, StepSliceStopsInFrontOfEachStatement)
{
    RunAsm a;
    STksVARDEF sX = a.global(SL);
    a.stmt();
    // The offset of each STATEMENT is taken as here() - 1 straight after its stmt().
    UI16 nFirst = UI16(a.here() - 1);
    a.push(1);
    a.store(sX);
    a.stmt(1);
    UI16 nSecond = UI16(a.here() - 1);
    a.push(2);
    a.store(sX);
    ASSERT_EQ(load(a.finish(), true), QVRC_SUCCESS);
    // The header and the declaration run up to the first statement.
    QVRESULTCODE nFirstStop = 0;
    // A step slice answers 0 while it has not yet stopped, so it is called until it does.
    while (nFirstStop == 0) {
        nFirstStop = RunPubStepSlice(mpRun);
    }
    EXPECT_EQ(nFirstStop, QVRC_RUN_BREAKPOINT);
    EXPECT_EQ(RunPubProgramCounter(mpRun), nFirst);
    std::vector<UI32> aSeen;
    std::vector<UI16> aStops;
    for (int i = 0; i < 2; ++i) {
        // Each round leaves the breakpoint state, steps over the STATEMENT it stopped at, and then
        // step-slices to the next stop.
        ASSERT_EQ(RunPubResumeBreakpoint(mpRun), QVRC_SUCCESS);
        ASSERT_EQ(RunPubStepOne(mpRun), 0); // the STATEMENT the step starts at
        QVRESULTCODE nResult = 0;
        while (nResult == 0) {
            nResult = RunPubStepSlice(mpRun);
        }
        EXPECT_EQ(nResult, QVRC_RUN_BREAKPOINT);
        aStops.push_back(RunPubProgramCounter(mpRun));
        aSeen.push_back(value(sX));
    }
    EXPECT_EQ(aStops[0], nSecond);
    // The values show that each statement's store ran before the next stop: 1 after the first
    // round and 2 after the second. Only the first stop's position is checked.
    EXPECT_EQ(aSeen, (std::vector<UI32>{1, 2}));
}

TEST_F(RunTest, ResetReadsItsKeys)
{
    std::string sImage = headerThenEnd();
    // Without the nesting-depth key the reset fails, and the code is kept as the context's result
    // code.
    mHost.maKeys.erase(RUN_CFGKEY_NEST_DEPTH);
    EXPECT_EQ(load(sImage), QVRC_CFG_UNKNOWN_KEY);
    EXPECT_EQ(RunPubResultCode(mpRun), QVRC_CFG_UNKNOWN_KEY);
    EXPECT_EQ(RunPubRunSlice(mpRun), QVRC_RUN_INVALID_CONTEXT);

    mHost.maKeys[RUN_CFGKEY_NEST_DEPTH] = 32;
    // Each of the three sizing keys is set to zero in turn and refused as an invalid parameter,
    // then put back before the next one.
    for (UI16 nKey : {RUN_CFGKEY_NEST_DEPTH, RUN_CFGKEY_SIMPLE_STACK, RUN_CFGKEY_COMPLEX_STACK}) {
        SCOPED_TRACE(nKey);
        UI16 nOld = mHost.maKeys[nKey];
        mHost.maKeys[nKey] = 0;
        EXPECT_EQ(load(sImage), QVRC_CFG_INV_PARAMETER);
        mHost.maKeys[nKey] = nOld;
    }
    // With every key back, the same image loads.
    EXPECT_EQ(load(sImage), QVRC_SUCCESS);

    // The local area comes from keys 40 and 41 when the HEADER runs.
    mHost.maKeys.erase(RUN_CFGKEY_LOCAL_COMPLEX);
    EXPECT_EQ(run(sImage), QVRC_CFG_UNKNOWN_KEY);
}

TEST_F(RunTest, SmallMessageQueueIsRaisedTo32Words)
{
    RunAsm a;
    RunRoutine r = a.begin(true);
    a.push(0);
    a.end(r);
    a.stmt();
    a.op3(TKS_OP_ONEVENT, 1, 0, r.mRecord);
    a.stmt();
    a.op1(TKS_OP_STOP);
    std::string sImage = a.finish();
    // Worked values: 10 words is raised to 32, leaving 31 free once a message is begun; 32 leaves
    // 31; and 40 leaves 39. The begun message takes one word, hence the - 1.
    for (UI16 nWords : {UI16(10), UI16(32), UI16(40)}) {
        SCOPED_TRACE(nWords);
        mHost.maKeys[RUN_CFGKEY_MSG_QUEUE] = nWords;
        ASSERT_EQ(run(sImage), QVRC_RUN_STOP);
        ASSERT_EQ(RunPubMsgBegin(mpRun, 0), QVRC_SUCCESS);
        EXPECT_EQ(RunPubMsgFree(mpRun), (nWords < 32 ? 32 : nWords) - 1);
        // Abort drops the begun message before the next round reloads.
        RunPubMsgAbort(mpRun);
    }
    // With the key absent, the queue also gets 32 words, so 31 are free.
    mHost.maKeys.erase(RUN_CFGKEY_MSG_QUEUE);
    ASSERT_EQ(run(sImage), QVRC_RUN_STOP);
    ASSERT_EQ(RunPubMsgBegin(mpRun, 0), QVRC_SUCCESS);
    EXPECT_EQ(RunPubMsgFree(mpRun), 31);
    RunPubMsgAbort(mpRun);
}

TEST_F(RunTest, UndefinedInstructionReportsAndEndsTheRun)
{
    RunAsm a;
    a.stmt();
    // raw() writes the word as given and returns its offset, which the message must show in four
    // hex digits.
    UI16 nAt = a.raw({0x1003});
    EXPECT_EQ(run(a.finish()), QVRC_RUN_UNDEFINED_PCODE);
    char baText[80];
    std::snprintf(baText, sizeof baText, "PCODE_UNDEF encountered (3 [0x03] at offset %04x)", nAt);
    EXPECT_TRUE(messaged(baText));
    // The error can still be read after the run as the last error.
    EXPECT_EQ(RunPubLastError(mpRun), QVRC_RUN_UNDEFINED_PCODE);
}

TEST_F(RunTest, ChannelsThisEngineLacksAreReported)
{
    RunAsm a;
    a.stmt();
    UI16 nAt = a.raw({0x109A});
    // The engine reports this instruction rather than carrying it out, naming it and its offset.
    EXPECT_EQ(run(a.finish()), QVRC_RUN_TOCODE);
    char baText[80];
    std::snprintf(baText, sizeof baText, "  PCODE_LOGSIMPL (154,0x9a) to be coded at offset %04x",
                  nAt);
    EXPECT_TRUE(messaged(baText));
}

TEST_F(RunTest, CacheFailRaisesItsCode)
{
    RunAsm a;
    a.stmt();
    a.raw({0x1004});
    // The run ends with the cache-fail code and logs that fixed text.
    EXPECT_EQ(run(a.finish()), QVRC_RUN_CACHE_FAIL);
    EXPECT_TRUE(messaged("Cache Read Fail"));
}

// A file has one HEADER, run once: meeting it again (a jump back to the start,
// or a HEADER word inside the code) would rebuild the variable spaces on every
// pass and is a damaged file.
TEST_F(RunTest, HeaderMetAgainIsADamagedFile)
{
    RunAsm aBack;
    aBack.stmt();
    // A jump to offset 0 leads back to the HEADER.
    aBack.op2(TKS_OP_JMP, 0, 0);
    EXPECT_EQ(run(aBack.finish()), QVRC_RUN_CORRUPT_FILE);

    RunAsm aInside;
    aInside.stmt();
    aInside.raw({0x90FE, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(run(aInside.finish()), QVRC_RUN_CORRUPT_FILE);

    // After a reset the same program starts again.
    RunAsm aOnce;
    aOnce.stmt();
    std::string sImage = aOnce.finish();
    EXPECT_EQ(run(sImage), QVRC_RUN_END);
    // Running the same image twice shows that the HEADER runs once per reset, not once per
    // context.
    EXPECT_EQ(run(sImage), QVRC_RUN_END);
}

TEST_F(RunTest, NopAndConstantsAreSkippedWithTheFullLength)
{
    RunAsm a;
    STksVARDEF sX = a.global(SL);
    a.stmt();
    a.raw({0x0002, 0x0003, 0xFFFF, 0xFFFF}); // NOP in the N form: four words
    // The raw word and the 40-character text after it must be skipped as one instruction. If that
    // length were misread, SCRIPTNAME, the push and the store would be decoded from the wrong
    // words, and X would not end as 5.
    a.raw({0x1002});
    a.text(std::string(40, 'x'));
    a.op1(TKS_OP_SCRIPTNAME);
    a.push(5);
    a.store(sX);
    EXPECT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(value(sX), 5u);
}

TEST_F(RunTest, PromotedGlobalsBecomeSuperVariables)
{
    // The first program is assembled under a second file name, sets its two globals and ends;
    // promotion then leaves no program loaded.
    RunAsm d(false, "DEFS.QVC");
    STksVARDEF sNumber = d.global(SL);
    STksVARDEF sText = d.global(ST);
    d.stmt();
    d.push(1234);
    d.store(sNumber);
    d.pushText("Korvo");
    d.store(sText);
    ASSERT_EQ(run(d.finish()), QVRC_RUN_END);
    ASSERT_EQ(RunPubPromoteGlobals(mpRun), QVRC_SUCCESS);
    EXPECT_EQ(RunPubProgramSize(mpRun), 0);

    RunAsm a(true);
    STksVARDEF sY = a.global(SL);
    a.stmt();
    // The promoted number is read through the super space at the address it had as a global: 1234
    // + 1 = 1235. It is then overwritten with 77.
    a.load(RunAsm::var(QVLVARSPACE_SUPER, sNumber.mAddress, SL));
    a.push(1);
    a.binop(TKS_OP_ADD);
    a.store(sY);
    a.stmt();
    a.push(77);
    a.store(RunAsm::var(QVLVARSPACE_SUPER, sNumber.mAddress, SL));
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(value(sY), 1235u);
    EXPECT_EQ(value(RunAsm::var(QVLVARSPACE_SUPER, sNumber.mAddress, SL)), 77u);
    // The string global keeps its text through the promotion as well.
    EXPECT_EQ(text(RunAsm::var(QVLVARSPACE_SUPER, sText.mAddress, ST)), "Korvo");

    // A program without globals has nothing to promote.
    EXPECT_EQ(run(headerThenEnd()), QVRC_RUN_END);
    // headerThenEnd declares no globals, so promotion is refused with its own code.
    EXPECT_EQ(RunPubPromoteGlobals(mpRun), QVRC_RUN_NOGLOBALS_TO_PROMOTE);
}

TEST_F(RunTest, CreateNeedsItsArguments)
{
    SRunCONTEXT *pRun = nullptr;
    SRunHOST sHost = mHost.host();
    EXPECT_EQ(RunPubCreate(nullptr, &mAppContext, &sHost, nullptr), QVRC_NULL_POINTER);
    EXPECT_EQ(RunPubCreate(&pRun, nullptr, &sHost, nullptr), QVRC_NULL_POINTER);
    // After the failed create, the output pointer is still null.
    EXPECT_EQ(pRun, nullptr);
    EXPECT_EQ(RunPubCreate(&pRun, &mAppContext, nullptr, nullptr), QVRC_NULL_POINTER);
    RunPubDestroy(&pRun); // a null context does nothing
}

TEST_F(RunTest, GivenSuperSpaceStaysTheCallers)
{
    // A four-word simple area from calloc and no complex area; words 2 and 3 hold 4 and 5.
    SRunVARSPACE sSuper{static_cast<UI16 *>(std::calloc(4, sizeof(UI16))), 4, nullptr, 0};
    ASSERT_NE(sSuper.mpSimple, nullptr);
    sSuper.mpSimple[2] = 4;
    sSuper.mpSimple[3] = 5;
    create(&sSuper);
    RunAsm a(true);
    STksVARDEF sY = a.global(SL);
    a.stmt();
    a.load(RunAsm::var(QVLVARSPACE_SUPER, 2, SL));
    a.store(sY);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    // An SL read at address 2 joins words 2 and 3, with the lower address as the low half: 4 | 5
    // << 16 = 0x00050004.
    EXPECT_EQ(value(sY), 0x00050004u);
    RunPubDestroy(&mpRun);
    // Destroying the context leaves the caller's pointer in place; the caller then releases the
    // space itself.
    EXPECT_NE(sSuper.mpSimple, nullptr);
    RunPubReleaseVarSpace(&sSuper);
}

} // namespace
