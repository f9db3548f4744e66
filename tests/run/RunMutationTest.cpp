// Damaged programs: deterministic mutations of real programs, hand-assembled
// and compiled by the engine's compiler (truncations,
// flipped words, wild offsets, random words) are loaded and run for a bounded
// number of slices, with events posted in between. Every one must end in an
// orderly way: a refused load, an error code with empty stacks and no frames
// left, a normal end, or a program still running when the test stops it
// (which the host could go on running). Nothing may read or write outside
// the image, the stacks or the variable spaces; a build with the address and
// undefined-behaviour sanitizers checks that too.
#include "RunTestSupport.h"

namespace {

// Two small built-in routines, so that damaged calls reach the dispatcher.
ERunBUILTIN sum2(SRunCONTEXT *psRun, const SRunARGS *psArgs)
{
    // Adds the first two integer arguments and sets the sum as the result.
    RunPubSetResultInt(psRun, RunPubArgInt(psArgs, 0) + RunPubArgInt(psArgs, 1));
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN upper(SRunCONTEXT *psRun, const SRunARGS *psArgs)
{
    SStrSTRING *pText = nullptr;
    // When the first argument cannot be read as a string, the error is set as pending and the
    // routine still answers DONE.
    if (QvgIsFailure(RunPubArgString(psRun, psArgs, 0, &pText))) {
        RunPubSetPendingError(psRun, RunPubTargetError(98));
        return RUN_BUILTIN_DONE;
    }
    StrPubCopy(RunPubResultString(psRun), pText);
    return RUN_BUILTIN_DONE;
}

const SRunBUILTINENTRY gaFuncs[] = {RunPubBuiltin(true, "DDD", sum2),
                                    RunPubBuiltin(true, "Ee", upper)};
// gaFuncs and its count of 2 are the only non-empty slots in the table.
const SRunBUILTINTABLE gsTable = {
    {nullptr, nullptr}, {0, 0}, {gaFuncs, nullptr}, {2, 0}, nullptr, nullptr};

// ---------------------------------------------------------------------------
// The programs
// ---------------------------------------------------------------------------

// Arithmetic, a loop, arrays, a SELECT and output.
std::string loopProgram()
{
    RunAsm a;
    STksVARDEF sI = a.global(SL);
    STksVARDEF sSum = a.global(SL);
    STksVARDEF sArray = a.global(SL, 8);
    a.stmt();
    a.push(0);
    a.store(sI);
    UI16 nLoop = a.here();
    a.stmt();
    a.load(sI);
    a.push(8);
    a.binop(TKS_OP_LT);
    // Given no target, jump() returns the word to fill in, and patch() writes it once the exit is
    // known.
    UI16 nExit = a.jump(TKS_OP_JMPEQ, SL);
    a.load(sI);
    a.load(sI);
    a.binop(TKS_OP_MUL);
    a.load(sI);
    a.access(TKS_ACCESS_POP_ELEMENT, sArray);
    // S = S + element I, read back with PUSH_ELEMENT.
    a.load(sSum);
    a.load(sI);
    a.access(TKS_ACCESS_PUSH_ELEMENT, sArray);
    a.binop(TKS_OP_ADD);
    a.store(sSum);
    a.load(sI);
    a.push(1);
    a.binop(TKS_OP_ADD);
    a.store(sI);
    a.jump(TKS_OP_JMP, 0, nLoop);
    a.patch(nExit, a.here());
    a.stmt();
    a.load(sSum);
    // Prints the sum 0 + 1 + 4 + ... + 49 = 140 in the form the expected output shows as 0000008C,
    // then a carriage return.
    a.op3(TKS_OP_STDSIMPL, SL, 0, 2);
    a.op2(TKS_OP_STDCHR, 0, 13);
    a.stmt();
    // The SELECT block is built with forward words. nS is a JMPNEVER whose two operand words are
    // patched later: nS + 2 to the first CASE, and nS + 1 to the end of the block, which every
    // case body reaches through JMPIC.
    UI16 nS = a.here();
    a.raw({TksPubWord0(TKS_OP_JMPNEVER, 0, 3), TKS_NONE, TKS_NONE});
    // Control jumps forward past the SELECT and straight back to nE, so the selector 140 is loaded
    // before SELECT reads its case list through nS + 2.
    UI16 nJ = a.jump(TKS_OP_JMP);
    UI16 nE = a.here();
    a.load(sSum);
    a.op2(TKS_OP_SELECT, SL, UI16(nS + 2));
    a.patch(nJ, a.here());
    a.jump(TKS_OP_JMP, 0, nE);
    a.patch(UI16(nS + 2), a.here());
    UI16 nItem = a.here();
    a.raw({TksPubWord0(TKS_OP_CASE, SL, 0), 6, TKS_NONE, 0, 1, 0, 140});
    a.push(1);
    a.op3(TKS_OP_STDSIMPL, SL, 0, 1);
    a.jump(TKS_OP_JMPIC, 0, UI16(nS + 1));
    // Each case item's operand word is patched to the next item, so an item that does not match
    // falls through to the next one.
    a.patch(UI16(nItem + 2), a.here());
    nItem = a.here();
    a.raw({TksPubWord0(TKS_OP_CASERANGE, SL, 6), TKS_NONE, 0, 0, 0, 100});
    a.push(2);
    a.op3(TKS_OP_STDSIMPL, SL, 0, 3);
    a.jump(TKS_OP_JMPIC, 0, UI16(nS + 1));
    a.patch(UI16(nItem + 1), a.here());
    a.op1(TKS_OP_CASEELSE);
    a.push(3);
    a.op3(TKS_OP_STDSIMPL, SL, 0, 4);
    a.patch(UI16(nS + 1), a.here());
    a.stmt();
    a.push(7);
    a.push(35);
    // The built-in call adds 7 and 35. The 42 it prints follows the 1 printed by the CASE that 140
    // selected, giving 142.
    a.op3(TKS_OP_BUILTFNC0, 0, 0, 4);
    a.op3(TKS_OP_STDSIMPL, SL, 0, 1);
    return a.finish();
}

// Routines with frames, recursion, references and strings.
std::string routineProgram()
{
    RunAsm a;
    STksVARDEF sOut = a.global(SL);
    STksVARDEF sText = a.global(ST, 2);
    // sN is local slot 0, the routine's own argument. Each store to local address 0x8000 comes
    // just before a call and carries its argument.
    STksVARDEF sN = RunAsm::var(QVLVARSPACE_LOCAL, 0, SL);
    // f answers n when n < 2 and otherwise f(n - 1) + f(n - 2); the call with 12 stores 144 in
    // sOut.
    RunRoutine f = a.begin(true, 2, 0, 1);
    a.stmt();
    a.load(sN);
    a.push(2);
    a.binop(TKS_OP_LT);
    UI16 nElse = a.jump(TKS_OP_JMPEQ, SL);
    a.load(sN);
    a.op2(TKS_OP_EXITFUNC, 0, f.mRecord);
    a.patch(nElse, a.here());
    a.load(sN);
    a.push(1);
    a.binop(TKS_OP_SUBTRACT);
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8000, SL));
    a.call(f);
    a.load(sN);
    a.push(2);
    a.binop(TKS_OP_SUBTRACT);
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8000, SL));
    a.call(f);
    a.binop(TKS_OP_ADD);
    a.end(f);
    // s takes a string reference, dims a local string, appends "local" to the referenced string,
    // and then formats into the local string and prints it.
    RunRoutine s = a.begin(false, 2, 2, 1);
    STksVARDEF sRef = RunAsm::var(QVLVARSPACE_LOCAL, 0, ST | QVLTYPE_REFTYPE_MASK);
    a.stmt();
    a.dim(a.locals(), 1, ST, 1);
    a.pushText("local");
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 1, ST));
    // Reads the string through the reference, appends the local text and writes the result back
    // through the same reference.
    a.access(TKS_ACCESS_IPUSH, sRef);
    a.load(RunAsm::var(QVLVARSPACE_LOCAL, 1, ST));
    a.op1(TKS_OP_STRCAT, 0);
    a.op2(TKS_OP_DROP, 1, 1);
    a.access(TKS_ACCESS_IPOP, sRef);
    a.stmt();
    // SVAR makes the local string the target of the S-formatting that follows. The width 6 on
    // SSTRING pads xyz to three spaces and xyz, as the expected output shows.
    a.reference(RunAsm::var(QVLVARSPACE_LOCAL, 1, ST));
    a.op1(TKS_OP_SVAR);
    a.push(12345);
    a.op3(TKS_OP_SSIMPL, SL, 0, 1);
    a.op2(TKS_OP_SCHR, 0, ',');
    a.pushText("xyz");
    a.op2(TKS_OP_SSTRING, 0, 6);
    a.load(RunAsm::var(QVLVARSPACE_LOCAL, 1, ST));
    a.op2(TKS_OP_STDSTRING, 0, 0);
    a.end(s);
    a.stmt();
    a.push(12);
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8000, SL));
    a.call(f);
    a.store(sOut);
    a.stmt();
    // Stores "start " into element 1 of the string array, then passes a reference built from the
    // array base and an offset as s's argument.
    a.pushText("start ");
    a.push(1);
    a.access(TKS_ACCESS_POP_ELEMENT, sText);
    a.push(1);
    a.reference(sText);
    a.op2(TKS_OP_REFOFFSETADD, 0, 2);
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8000, ST));
    a.call(s);
    a.stmt();
    a.op2(TKS_OP_NEWCOMPLEX, 1, ST);
    a.reference(sText);
    a.op3(TKS_OP_BUILTFNC0, 0, 1, 0x0100);
    a.op1(TKS_OP_STRCAT, 0);
    a.op2(TKS_OP_DROP, 1, 1);
    a.op2(TKS_OP_STDSTRING, 0, 0);
    return a.finish();
}

// Error handlers, events, messages and a wait loop.
std::string eventProgram()
{
    RunAsm a;
    STksVARDEF sCount = a.global(SL);
    STksVARDEF sDivisor = a.global(SL);
    RunRoutine h = a.storeSub(sDivisor, 3);
    RunRoutine fatal = a.begin(false);
    a.stmt();
    a.op1(TKS_OP_STOP);
    a.end(fatal);
    // e counts its calls in sCount and answers whether the count is below 2.
    RunRoutine e = a.begin(true, 4, 0);
    a.stmt();
    a.load(sCount);
    a.push(1);
    a.binop(TKS_OP_ADD);
    a.store(sCount);
    a.load(sCount);
    a.push(2);
    a.binop(TKS_OP_LT);
    a.end(e);
    a.stmt();
    // h handles errors, fatal (a STOP) handles fatal errors, and e is registered for three events.
    a.op2(TKS_OP_ONERROR, 1, h.mRecord);
    a.op2(TKS_OP_ONFATALERROR, 0, fatal.mRecord);
    a.op3(TKS_OP_ONEVENT, 0, 2, e.mRecord);
    a.op3(TKS_OP_ONEVENT, 0, 8, e.mRecord);
    a.op3(TKS_OP_ONEVENT, 1, 0, e.mRecord);
    a.stmt();
    // sDivisor is still 0 here, so this division is where h is first reached.
    a.push(30);
    a.load(sDivisor);
    a.binop(TKS_OP_DIV);
    a.op3(TKS_OP_STDSIMPL, SL, 0, 1);
    a.stmt();
    a.op2(TKS_OP_THROWEVENT, 15, 8);
    a.op2(TKS_OP_THROWEVENT, 15, 2);
    UI16 nWait = a.here();
    a.op1(TKS_OP_WAITEVENT);
    a.jump(TKS_OP_JMPNE, SL, nWait);
    a.stmt();
    // load() does not enable breakpoints, so the intact program passes BP 7 and ends at this STOP.
    // The mutants are reset with breakpoints enabled, so there BP 7 stops.
    a.op2(TKS_OP_BP, 0, 7);
    a.op1(TKS_OP_STOP);
    return a.finish();
}

// Two sources for the engine's compiler: what it writes for loops, SELECT,
// arrays, strings, calls with BYREF and BYVAL arguments, error handlers and
// events.
const char *const gpCompiledLoops = "DIM A[6], I, S, T$\n"
                                    "SUB Fix()\n"
                                    "  S = S + 1000\n"
                                    "ENDSUB\n"
                                    "ONERROR NEXT Fix\n"
                                    "FOR I = 0 TO 5\n"
                                    "  A[I] = I * I\n"
                                    "  SELECT A[I]\n"
                                    "  CASE 0, 1\n"
                                    "    S = S + 1\n"
                                    "  CASE 2 TO 10\n"
                                    "    S = S + 10\n"
                                    "  CASE ELSE\n"
                                    "    S = S + 100\n"
                                    "  ENDSELECT\n"
                                    "NEXT\n"
                                    "I = 0\n"
                                    "WHILE I < 6\n"
                                    "  SPRINT #T$, T$; INTEGER A[I]; \",\"\n"
                                    "  I = I + 1\n"
                                    "ENDWHILE\n"
                                    "S = S / (I - 6)\n"
                                    "PRINT T$; INTEGER S; \"\\n\"\n";
// Expected "ab-ab-ab-ab- 15 1". Each of four calls appends "ab-", and C grows by 1 + Fib(C): 0+1+0
// = 1, 1+1+1 = 3, 3+1+2 = 6, 6+1+8 = 15. OnTimer runs once, for the one thrown event.
const char *const gpCompiledCalls = "DIM R$, N, K, E\n"
                                    "FUNCTION Fib(X)\n"
                                    "  IF X < 2 THEN\n"
                                    "    EXITFUNC X\n"
                                    "  ENDIF\n"
                                    "ENDFUNC Fib(X - 1) + Fib(X - 2)\n"
                                    "SUB AddTo(BYREF S$, BYVAL T$, BYREF C)\n"
                                    "  S$ = S$ + T$ + \"-\"\n"
                                    "  C = C + 1 + Fib(C)\n"
                                    "ENDSUB\n"
                                    "FUNCTION OnTimer()\n"
                                    "  E = E + 1\n"
                                    "ENDFUNC 0\n"
                                    "ONEVENT EVTMR0 CALL OnTimer\n"
                                    "FOR K = 1 TO 4\n"
                                    "  AddTo(R$, \"ab\", N)\n"
                                    "NEXT\n"
                                    "THROWEVENT EVTMR0\n"
                                    "WAITEVENT\n"
                                    "PRINT R$; \" \"; INTEGER N; \" \"; INTEGER E; \"\\n\"\n";

// ---------------------------------------------------------------------------
// Mutations
// ---------------------------------------------------------------------------

// A fixed pseudo-random sequence (xorshift32), so every run tries the same
// mutants.
class Prng {
public:
    // A zero seed is replaced by 1, since xorshift maps 0 to itself forever.
    explicit Prng(UI32 nSeed) : mState(nSeed ? nSeed : 1) {}
    UI32 next()
    {
        // Three shift-xor steps; from a non-zero state they never produce 0.
        mState ^= mState << 13;
        mState ^= mState >> 17;
        mState ^= mState << 5;
        return mState;
    }
    // Takes a remainder, so n must be non-zero; each caller passes the image size less the header,
    // or the table length.
    UI32 below(UI32 n) { return next() % n; }

private:
    UI32 mState;
};

// A label for SCOPED_TRACE, and the damaged words.
struct SMutant {
    std::string mWhat;
    std::vector<UI16> mWords;
};

std::vector<SMutant> mutants(const std::string &sImage, UI32 nSeed)
{
    const std::vector<UI16> aOriginal = RunTestWords(sImage);
    const UI32 nSize = UI32(aOriginal.size());
    std::vector<SMutant> aMutants;
    Prng sRandom(nSeed);
    // Truncations, with the size word left as it was (refused) and patched
    // to the new size (run up to the cut).
    for (UI32 nCut = 1; nCut < nSize; nCut += 1 + nSize / 40) {
        std::vector<UI16> aWords(aOriginal.begin(), aOriginal.begin() + nCut);
        aMutants.push_back({"cut at " + std::to_string(nCut), aWords});
        // Only a cut that still contains the size word can have it patched.
        if (nCut > TKS_HDR_SIZE) {
            aWords[TKS_HDR_SIZE] = UI16(nCut);
            aMutants.push_back({"cut and resized at " + std::to_string(nCut), aWords});
        }
    }
    // Single bits flipped, whole words replaced, and wild offsets written
    // into the words after the header.
    const UI16 naWild[] = {0,      1,      UI16(nSize - 1), UI16(nSize), UI16(nSize + 1),
                           0x7FFF, 0x8000, 0xFFFE,          0xFFFF,      TKS_HDR_WORDS};
    for (int i = 0; i < 120; ++i) {
        std::vector<UI16> aWords = aOriginal;
        // Positions are drawn after the header only, so this damage is met by the running code
        // rather than by the load checks.
        UI32 nAt = TKS_HDR_WORDS + sRandom.below(nSize - TKS_HDR_WORDS);
        UI16 nBit = UI16(1u << sRandom.below(16));
        aWords[nAt] ^= nBit;
        aMutants.push_back(
            {"bit " + std::to_string(nBit) + " of word " + std::to_string(nAt), aWords});
    }
    for (int i = 0; i < 60; ++i) {
        std::vector<UI16> aWords = aOriginal;
        UI32 nAt = TKS_HDR_WORDS + sRandom.below(nSize - TKS_HDR_WORDS);
        aWords[nAt] = UI16(sRandom.next());
        aMutants.push_back({"random word " + std::to_string(nAt), aWords});
    }
    for (int i = 0; i < 80; ++i) {
        std::vector<UI16> aWords = aOriginal;
        UI32 nAt = TKS_HDR_WORDS + sRandom.below(nSize - TKS_HDR_WORDS);
        aWords[nAt] = naWild[sRandom.below(sizeof naWild / sizeof naWild[0])];
        aMutants.push_back({"wild offset at " + std::to_string(nAt), aWords});
    }
    // Several words at once, and the header's block sizes.
    for (int i = 0; i < 40; ++i) {
        std::vector<UI16> aWords = aOriginal;
        for (int k = 0; k < 4; ++k) {
            aWords[TKS_HDR_WORDS + sRandom.below(nSize - TKS_HDR_WORDS)] = UI16(sRandom.next());
        }
        // Every fourth round also shrinks the global block sizes to 0-5 simple and 0-2 complex,
        // which may no longer match what the code addresses.
        if (i % 4 == 0) {
            aWords[TKS_HDR_SIMPLE_GLOBALS] = UI16(sRandom.below(6));
            aWords[TKS_HDR_COMPLEX_GLOBALS] = UI16(sRandom.below(3));
        }
        aMutants.push_back({"four words, round " + std::to_string(i), aWords});
    }
    return aMutants;
}

bool orderlyCode(QVRESULTCODE nCode)
{
    // 0 means the slice is still running; END, STOP and BREAKPOINT are the ends an intact program
    // reaches. Every other code is an error, after which the stacks and frames must be empty.
    return nCode == 0 || nCode == QVRC_RUN_END || nCode == QVRC_RUN_STOP ||
           nCode == QVRC_RUN_BREAKPOINT;
}

class RunMutationTest : public RunTest {
protected:
    // Loads and runs one mutant; answers false (with a failure recorded) when
    // it did not end in an orderly way.
    void runMutant(const SMutant &sMutant, std::map<QVRESULTCODE, int> *pCodes)
    {
        SCOPED_TRACE(sMutant.mWhat);
        std::string sBytes = RunTestBytes(sMutant.mWords);
        QVRESULTCODE nResult = RunPubLoadImage(mpRun, reinterpret_cast<const UI8 *>(sBytes.data()),
                                               UI32(sBytes.size()));
        // A refused load is tallied with its code, and nothing is run.
        if (!QvgIsFailure(nResult)) {
            // Reset with breakpoints enabled, so BP instructions in the image stop the run.
            nResult = RunPubReset(mpRun, true);
            ASSERT_EQ(nResult, QVRC_SUCCESS);
            nResult = 0;
            // At most 3000 slices; a mutant still running then is tallied as code 0.
            for (int nSlice = 0; nSlice < 3000 && nResult == 0; ++nSlice) {
                // Slices 50, 147, 244 and so on each post an event, numbered by the slice modulo
                // 16, and a two-word message on channel 0.
                if (nSlice % 97 == 50) {
                    RunPubPostEvent(mpRun, UI16(nSlice % 16));
                    const UI16 naWords[2] = {UI16(nSlice), 1};
                    RunPubPostMessage(mpRun, 0, naWords, 2);
                }
                nResult = RunPubRunSlice(mpRun);
                // A stop or a breakpoint is resumed once, as a user might.
                if ((nResult == QVRC_RUN_STOP || nResult == QVRC_RUN_BREAKPOINT) && nSlice < 1500 &&
                    RunPubSkipInstruction(mpRun) == QVRC_SUCCESS) {
                    nResult = RunPubResume(mpRun);
                }
            }
            if (!orderlyCode(nResult)) {
                EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
                EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
                EXPECT_EQ(RunPubNestDepth(mpRun), 0);
            }
        }
        (*pCodes)[nResult]++;
        // The message log is cleared so that the next mutant starts with an empty one.
        gaRunTestMessages.clear();
    }
};

TEST_F(RunMutationTest, DamagedProgramsEndInAnOrderlyWay)
{
    struct SProgram {
        const char *mpName;
        std::string mImage;
        QVRESULTCODE mIntact; // how the intact program ends
        const char *mpOutput; // and what it prints
    };
    // Expected "25,1222". The squares 0, 1, 4, 9, 16, 25 add 1+1, 10+10 and 100+100, so S = 222.
    // The division by I - 6 = 0 then reaches Fix, which adds 1000.
    ASSERT_EQ(compile(gpCompiledLoops), QVRC_SUCCESS);
    std::string sCompiledLoops = TestReadFile("PROG.QVC");
    ASSERT_EQ(compile(gpCompiledCalls), QVRC_SUCCESS);
    std::string sCompiledCalls = TestReadFile("PROG.QVC");
    // "0000008C\r142" is the sum 140 in eight hex digits, a carriage return, the 1 from the CASE
    // that matched, and 42 from sum2.
    const SProgram aPrograms[] = {
        {"loop", loopProgram(), QVRC_RUN_END, "0000008C\r142"},
        {"routines", routineProgram(), QVRC_RUN_END, "12345,   xyz"},
        {"events", eventProgram(), QVRC_RUN_STOP, ""},
        {"compiled loops", sCompiledLoops, QVRC_RUN_END, "25,1222\n"},
        {"compiled calls", sCompiledCalls, QVRC_RUN_END, "ab-ab-ab-ab- 15 1\n"},
    };
    mHost.maKeys[RUN_CFGKEY_SIMPLE_STACK] = 64; // the recursion keeps a value per level
    std::map<QVRESULTCODE, int> aCodes;
    size_t nMutants = 0;
    // Each program gets its own seed, one more than the last, so the mutant sets differ between
    // programs but repeat from run to run.
    UI32 nSeed = 0x2545F491;
    for (const SProgram &p : aPrograms) {
        SCOPED_TRACE(p.mpName);
        // The built-in table is set before each load, so the intact programs can reach sum2 and
        // upper.
        RunPubSetBuiltins(mpRun, &gsTable);
        // The intact program runs as written.
        ASSERT_EQ(load(p.mImage), QVRC_SUCCESS);
        mHost.msOut.clear();
        // The intact run is given up to 100000 slices before it must reach its expected end.
        EXPECT_EQ(slices(100000), p.mIntact);
        EXPECT_EQ(mHost.msOut, p.mpOutput);
        for (const SMutant &sMutant : mutants(p.mImage, nSeed++)) {
            runMutant(sMutant, &aCodes);
            ++nMutants;
        }
        mHost.msOut.clear();
    }
    // Each program yields about 40 plain cuts, about as many resized ones, and 120 + 60 + 80 + 40
    // = 300 other mutants, so five programs exceed 1500.
    EXPECT_GT(nMutants, 1500u);
    // The mutants reach many different ends, not one early refusal.
    EXPECT_GT(aCodes.size(), 8u);
    EXPECT_GT(aCodes[QVRC_RUN_CORRUPT_FILE], 50);
    EXPECT_GT(aCodes[QVRC_RUN_ABORTED_FILE], 20);
}

} // namespace
