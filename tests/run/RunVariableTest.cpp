// Variables: array elements at their bounds in every space, integer
// instructions in an unusual shape, stack overflow and underflow, copies and moves of strings, DIM
// over existing values, references across frames (simple and string), accesses outside a space,
// string concatenation up to the size limit, and the instructions the
// compiler never produces.
#include <cstdlib>

#include "RunTestSupport.h"

namespace {

// A super space of 16 cells and 8 records for the tests of space 2.
struct SSuper {
    // calloc fills both blocks with zeros. 16 cells and 8 records leave room for the 5-element
    // arrays the tests put at address 0.
    SRunVARSPACE msSpace{static_cast<UI16 *>(std::calloc(16, sizeof(UI16))), 16,
                         static_cast<UQvlComplexVar *>(std::calloc(8, sizeof(UQvlComplexVar))), 8};
    ~SSuper() { RunPubReleaseVarSpace(&msSpace); }
};

// These are the four ways an element is reached: a read, an integer store, a string store and a
// reference moved by the index.
enum EArrayOp { ARR_PUSH, ARR_POP, ARR_POP_STRING, ARR_REFERENCE };

// Writes one access of element nIndex of a 5-element array in a space; the
// value read is stored in sOut.
void arrayAccess(RunAsm &a, UI16 nSpace, EArrayOp eOp, SI32 nIndex, const STksVARDEF &sOut)
{
    // Strings use the ST array at record 0 and integers the SL array at cell 0; both have five
    // elements.
    bool fString = eOp == ARR_POP_STRING || eOp == ARR_REFERENCE;
    STksVARDEF sArray = RunAsm::var(nSpace, 0, fString ? ST : SL, 5);
    a.stmt();
    switch (eOp) {
    case ARR_PUSH:
        a.push(UI32(nIndex));
        a.access(TKS_ACCESS_PUSH_ELEMENT, sArray);
        a.store(sOut);
        break;
    case ARR_POP:
        // The value is pushed before the index, so POP_ELEMENT finds the index on top and the
        // value beneath it.
        a.push(42);
        a.push(UI32(nIndex));
        a.access(TKS_ACCESS_POP_ELEMENT, sArray);
        break;
    case ARR_POP_STRING:
        a.pushText("e");
        a.push(UI32(nIndex));
        a.access(TKS_ACCESS_POP_ELEMENT, sArray);
        break;
    case ARR_REFERENCE:
        a.push(UI32(nIndex));
        // A reference to element 0 is moved by the index. The 5 in REFOFFSETADD matches the
        // array's five elements, and the reference is then dropped, since only the bound check
        // matters.
        a.reference(RunAsm::var(nSpace, 0, ST));
        a.op2(TKS_OP_REFOFFSETADD, 0, 5);
        a.op2(TKS_OP_DROP, 1, 1);
        break;
    }
}

TEST_F(RunTest, ArrayElementsAtTheirBounds)
{
    SSuper sSuper;
    create(&sSuper.msSpace);
    struct SCase {
        SI32 mIndex;
        QVRESULTCODE mCode;
    };
    // Indices are read as signed, so 0x80000000 counts as negative, not as too large.
    const SCase aCases[] = {
        {0, QVRC_RUN_END},
        {4, QVRC_RUN_END},
        {5, QVRC_RUN_INDEX_TOO_LARGE},
        {-1, QVRC_RUN_INDEX_NEGATIVE},
        {SI32(0x80000000), QVRC_RUN_INDEX_NEGATIVE},
    };
    // Every space, access kind and index gets its own program and run: 3 × 4 × 5 = 60 runs.
    for (UI16 nSpace : {QVLVARSPACE_LOCAL, QVLVARSPACE_GLOBAL, QVLVARSPACE_SUPER}) {
        for (EArrayOp eOp : {ARR_PUSH, ARR_POP, ARR_POP_STRING, ARR_REFERENCE}) {
            for (const SCase &c : aCases) {
                SCOPED_TRACE("space " + std::to_string(nSpace) + " op " + std::to_string(eOp) +
                             " index " + std::to_string(c.mIndex));
                // The header flag for the super space is set only when that space is under test.
                RunAsm a(nSpace == QVLVARSPACE_SUPER);
                // Globals: the array (cells 0..9, records 0..4) and the result.
                a.global(SL, 5);
                a.global(ST, 5);
                STksVARDEF sOut = a.global(SL);
                if (nSpace == QVLVARSPACE_LOCAL) {
                    // The SUB's frame has 10 cells and 5 records, because the SL array takes two
                    // cells per element, the same count global() uses.
                    RunRoutine r = a.begin(false, 10, 5);
                    arrayAccess(a, nSpace, eOp, c.mIndex, sOut);
                    a.end(r);
                    a.stmt();
                    a.call(r);
                } else {
                    arrayAccess(a, nSpace, eOp, c.mIndex, sOut);
                }
                // Even failing runs must leave both stacks and the call nesting at zero.
                EXPECT_EQ(run(a.finish()), c.mCode);
                EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
                EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
                EXPECT_EQ(RunPubNestDepth(mpRun), 0);
            }
        }
    }
}

TEST_F(RunTest, ArrayElementsAreTheRightCells)
{
    RunAsm a;
    STksVARDEF sArray = a.global(SL, 5);
    STksVARDEF sOut = a.global(SL);
    // Element i gets 100 + i, so a wrong or shared cell shows up as a wrong value. Element 3 read
    // back must be 103.
    for (UI32 i = 0; i < 5; ++i) {
        a.stmt();
        a.push(100 + i);
        a.push(i);
        a.access(TKS_ACCESS_POP_ELEMENT, sArray);
    }
    a.stmt();
    a.push(3);
    a.access(TKS_ACCESS_PUSH_ELEMENT, sArray);
    a.store(sOut);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    for (UI16 i = 0; i < 5; ++i) {
        EXPECT_EQ(value(sArray, i), 100u + i);
    }
    EXPECT_EQ(value(sOut), 103u);
}

// The slice loop runs integer pushes, pops and operators in place only in
// their usual shape; a longer length nibble (a padding word) or a field of
// four cells must still work, through the instructions' handlers.
TEST_F(RunTest, IntegerInstructionsInAnUnusualShape)
{
    RunAsm a;
    STksVARDEF sA = a.global(SL);
    STksVARDEF sB = a.global(SL);
    a.stmt();
    // This PUSHIMM is four words long, its value words followed by a TKS_NONE padding word.
    a.raw({TksPubWord0(TKS_OP_PUSHIMM, 0, 4), 0, 5, TKS_NONE});
    // A pop and then a push of A, each with a two-cell field and a padding word. A becomes 5.
    a.raw({TksPubWord0(TKS_OP_POPVARSG, 2, 3), sA.mAddress, TKS_NONE});
    a.raw({TksPubWord0(TKS_OP_PUSHVARSG, 2, 3), sA.mAddress, TKS_NONE});
    a.push(7);
    // An ADD with a padding word: 5 + 7 = 12 goes to B.
    a.raw({TksPubWord0(TKS_OP_ADD, SL, 2), TKS_NONE});
    a.store(sB);
    // A and B as one block of four cells; popped back two cells at a time
    // they change places.
    a.stmt();
    // One push brings four cells starting at A. The two stores that follow swap them, so A ends as
    // 12 and B as 5.
    a.raw({TksPubWord0(TKS_OP_PUSHVARSG, 4, 2), sA.mAddress});
    a.store(sB);
    a.store(sA);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(value(sA), 12u);
    EXPECT_EQ(value(sB), 5u);
}

TEST_F(RunTest, SimpleStackHoldsEightIntegers)
{
    // Eight integers fill the simple stack exactly, and a ninth overflows.
    for (int nPushes : {8, 9}) {
        SCOPED_TRACE(nPushes);
        RunAsm a;
        a.stmt();
        for (int i = 0; i < nPushes; ++i) {
            a.push(UI32(i));
        }
        // Each integer takes two cells, so the DROP count is twice the pushes.
        a.op2(TKS_OP_DROP, 0, UI16(2 * nPushes));
        EXPECT_EQ(run(a.finish()), nPushes == 8 ? QVRC_RUN_END : QVRC_RUN_SIMPLESTACK_OVERFLOW);
        EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    }
}

TEST_F(RunTest, ComplexStackHoldsItsRecords)
{
    // The host's configuration key limits the complex stack to three records, so a fourth string
    // overflows.
    mHost.maKeys[RUN_CFGKEY_COMPLEX_STACK] = 3;
    for (int nPushes : {3, 4}) {
        SCOPED_TRACE(nPushes);
        RunAsm a;
        a.stmt();
        for (int i = 0; i < nPushes; ++i) {
            a.pushText("held");
        }
        a.op2(TKS_OP_DROP, 1, UI16(nPushes));
        EXPECT_EQ(run(a.finish()), nPushes == 3 ? QVRC_RUN_END : QVRC_RUN_COMPLEXSTACK_OVERFLOW);
        EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
    }
}

TEST_F(RunTest, DropChecksBeforeItMoves)
{
    struct SCase {
        UI8 mField;
        UI16 mCount;
        QVRESULTCODE mCode;
    };
    // The stacks hold two strings and four cells. Dropping three strings or six cells underflows,
    // while dropping no string leaves the two DROPs below to empty both stacks.
    for (SCase c : {SCase{1, 3, QVRC_RUN_COMPLEXSTACK_UNDERFLOW},
                    SCase{0, 6, QVRC_RUN_SIMPLESTACK_UNDERFLOW}, SCase{1, 0, QVRC_RUN_END}}) {
        SCOPED_TRACE(c.mCount);
        RunAsm a;
        a.stmt();
        a.pushText("a");
        a.pushText("b");
        a.push(1);
        a.push(2);
        a.op2(TKS_OP_DROP, c.mField, c.mCount);
        a.op2(TKS_OP_DROP, 1, 2);
        a.op2(TKS_OP_DROP, 0, 4);
        EXPECT_EQ(run(a.finish()), c.mCode);
    }
}

// Copies and moves: pushing a local string pushes a copy; storing moves the
// record and frees what the variable held (the fixture checks that no string
// is left allocated).
TEST_F(RunTest, LocalStringIsPushedAsACopy)
{
    RunAsm a;
    STksVARDEF sChanged = a.global(ST);
    STksVARDEF sOriginal = a.global(ST);
    RunRoutine r = a.begin(false, 0, 1);
    STksVARDEF sLocal = RunAsm::var(QVLVARSPACE_LOCAL, 0, ST);
    a.stmt();
    // The local is DIMmed at run time, before its first use.
    a.dim(a.locals(), 0, ST, 1);
    a.pushText("abc");
    // Each later store frees the string the local held before. The fixture's handle count catches
    // any that is left.
    a.store(sLocal);
    a.pushText("overwritten");
    a.store(sLocal);
    a.pushText("abc");
    a.store(sLocal);
    a.stmt();
    // Loading the local pushes a copy. Appending X to that copy must not change the local, which
    // is loaded again below.
    a.load(sLocal);
    // The jump skips the STRCONST so it serves as data, and STRCAT then appends it by its offset.
    UI16 nJump = a.jump(TKS_OP_JMP);
    UI16 nX = a.text("X");
    a.patch(nJump, a.here());
    a.op2(TKS_OP_STRCAT, 1, nX);
    a.store(sChanged);
    a.load(sLocal);
    a.store(sOriginal);
    a.end(r);
    a.stmt();
    a.call(r);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(text(sChanged), "abcX");
    EXPECT_EQ(text(sOriginal), "abc");
}

TEST_F(RunTest, DimKeepsWhatAStringHolds)
{
    RunAsm a;
    STksVARDEF sText = a.global(ST, 2);
    // This chain is separate from the globals chain that finish() writes into the header.
    STksCHAIN sChain;
    TksPubChainInit(&sChain);
    a.stmt();
    a.pushText("keep");
    a.push(1);
    a.access(TKS_ACCESS_POP_ELEMENT, sText);
    a.stmt();
    // This DIM runs after element 1 was set, over the same address and size. Element 1 keeps
    // "keep" and element 0 stays empty.
    a.dim(&sChain, sText.mAddress, ST, 2);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(text(sText, 1), "keep");
    EXPECT_EQ(text(sText, 0), "");
}

// A reference to a caller's local reaches the same cell from the callee,
// whose own local at the same offset is another cell.
TEST_F(RunTest, ReferenceToACallersLocal)
{
    RunAsm a;
    STksVARDEF sOut = a.global(SL);
    STksVARDEF sStr = a.global(ST);
    // B(BYREF n, BYREF s$): n = n + 1, s$ = s$ + "!", and its own local = 99.
    RunRoutine b = a.begin(false, 2, 2, 2);
    STksVARDEF sRefN = RunAsm::var(QVLVARSPACE_LOCAL, 0, SL | QVLTYPE_REFTYPE_MASK);
    STksVARDEF sRefS = RunAsm::var(QVLVARSPACE_LOCAL, 1, ST | QVLTYPE_REFTYPE_MASK);
    a.stmt();
    a.push(99);
    // B writes 99 to its own cell 0, which is a different cell from the caller's x.
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0, SL));
    // IPUSH and IPOP go through the reference, so x goes from 5 to 6.
    a.access(TKS_ACCESS_IPUSH, sRefN);
    a.push(1);
    a.binop(TKS_OP_ADD);
    a.access(TKS_ACCESS_IPOP, sRefN);
    a.stmt();
    a.access(TKS_ACCESS_IPUSH, sRefS);
    UI16 nJump = a.jump(TKS_OP_JMP);
    UI16 nBang = a.text("!");
    a.patch(nJump, a.here());
    a.op2(TKS_OP_STRCAT, 1, nBang);
    a.access(TKS_ACCESS_IPOP, sRefS);
    a.end(b);
    // A: local x = 5; B(x, s$); out = x.
    RunRoutine r = a.begin(false, 2, 0);
    STksVARDEF sX = RunAsm::var(QVLVARSPACE_LOCAL, 0, SL);
    a.stmt();
    a.push(5);
    a.store(sX);
    a.stmt();
    a.reference(sX);
    a.reference(sStr);
    // The references come off the stack in reverse. The string reference goes to 0x8001 and the
    // integer reference to 0x8000, which B reads as its records 1 and 0.
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8001, ST));
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8000, ST));
    a.call(b);
    a.stmt();
    a.load(sX);
    a.store(sOut);
    a.end(r);
    a.stmt();
    a.pushText("hi");
    a.store(sStr);
    a.stmt();
    a.call(r);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    // The value is 6, not 99 or 100, which shows the reference reached A's cell and not B's.
    EXPECT_EQ(value(sOut), 6u);
    EXPECT_EQ(text(sStr), "hi!");
}

TEST_F(RunTest, ReferencesThatCannotBeResolved)
{
    struct SCase {
        const char *mpWhat;
        UI16 mSpaceType; // NEWREFERENCE word 2
        UI16 mOffset;
        QVRESULTCODE mCode;
    };
    // Each case gives the NEWREFERENCE word and offset raw; its label tells which check rejects
    // it.
    const SCase aCases[] = {
        {"global beyond its space", 0x0184, 40, QVRC_RUN_CANNOT_DEREFERENCE},
        {"unknown type", 0x0185, 0, QVRC_QVL_UNKNOWN_VAR_TYPE},
        {"unknown space", 0x0384, 0, QVRC_QVL_UNKNOWN_VAR_SPACE},
        {"local above the frames", 0x0084, 30, QVRC_RUN_CANNOT_DEREFERENCE},
    };
    for (const SCase &c : aCases) {
        SCOPED_TRACE(c.mpWhat);
        RunAsm a;
        a.global(SL);
        // The callee reads only through its first argument, so the bad reference is found on that
        // dereference.
        RunRoutine b = a.begin(false, 0, 1, 1);
        a.stmt();
        a.access(TKS_ACCESS_IPUSH, RunAsm::var(QVLVARSPACE_LOCAL, 0, SL | QVLTYPE_REFTYPE_MASK));
        a.op2(TKS_OP_DROP, 0, 2);
        a.end(b);
        a.stmt();
        a.op3(TKS_OP_NEWREFERENCE, 0, c.mOffset, c.mSpaceType);
        a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8000, ST));
        a.call(b);
        EXPECT_EQ(run(a.finish()), c.mCode);
        // The frame of the failed call is unwound.
        EXPECT_EQ(RunPubNestDepth(mpRun), 0);
    }
    // A local record that holds no reference.
    RunAsm a;
    RunRoutine b = a.begin(false, 0, 1, 1);
    a.stmt();
    a.access(TKS_ACCESS_IPUSH, RunAsm::var(QVLVARSPACE_LOCAL, 0, ST | QVLTYPE_REFTYPE_MASK));
    a.op2(TKS_OP_DROP, 1, 1);
    a.end(b);
    a.stmt();
    // A plain string sits in the argument record where B expects a reference.
    a.pushText("not a reference");
    a.store(RunAsm::var(QVLVARSPACE_LOCAL, 0x8000, ST));
    a.call(b);
    EXPECT_EQ(run(a.finish()), QVRC_RUN_CANNOT_DEREFERENCE);
}

TEST_F(RunTest, AccessesOutsideTheirSpace)
{
    struct SCase {
        const char *mpWhat;
        std::vector<UI16> mWords;
        QVRESULTCODE mCode;
    };
    // The instruction words are raw, and each label names what they touch. The program's globals
    // are one integer (two cells) and one string record.
    const SCase aCases[] = {
        {"global cell", {0x22EF, 2}, QVRC_RUN_MEMACCESS_EXCEPTION},
        {"global cell store", {0x30D2, 0, 1, 0x22E9, 1}, QVRC_RUN_MEMACCESS_EXCEPTION},
        {"global record", {0x21CE, ST, 0x21E6, 1}, QVRC_RUN_MEMACCESS_EXCEPTION},
        {"super cell", {0x22F0, 0}, QVRC_RUN_MEMACCESS_EXCEPTION},
        {"local cell", {0x22EE, 63}, QVRC_RUN_SIMPLE_LOCALFRAME_OVERFLOW},
        {"local record", {0x21CE, ST, 0x21E5, 64}, QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW},
        {"global array element", {0x30D2, 0, 1, 0x32E3, 0, 5}, QVRC_RUN_MEMACCESS_EXCEPTION},
    };
    for (const SCase &c : aCases) {
        SCOPED_TRACE(c.mpWhat);
        RunAsm a;
        a.global(SL);
        a.global(ST);
        a.stmt();
        for (UI16 nWord : c.mWords) {
            a.raw({nWord});
        }
        EXPECT_EQ(run(a.finish()), c.mCode);
        EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
    }
}

TEST_F(RunTest, ConcatenationStopsAtTheSizeLimit)
{
    RunAsm a;
    STksVARDEF sText = a.global(ST);
    STksVARDEF sDoublings = a.global(SL);
    a.stmt();
    // The 256 characters double on each pass: 512, 1024 and so on, reaching 32768 after the
    // seventh pass.
    a.pushText(std::string(256, 'x'));
    a.store(sText);
    UI16 nLoop = a.here();
    a.stmt();
    // Each pass builds a new string from two copies of sText and stores it back.
    a.op2(TKS_OP_NEWCOMPLEX, 1, ST);
    for (int i = 0; i < 2; ++i) {
        a.reference(sText);
        a.op1(TKS_OP_STRCAT, 0);
        a.op2(TKS_OP_DROP, 1, 1);
    }
    a.store(sText);
    a.load(sDoublings);
    a.push(1);
    a.binop(TKS_OP_ADD);
    a.store(sDoublings);
    // The jump back never ends on its own. The run stops only when the eighth doubling, to 65536
    // characters, fails.
    a.jump(TKS_OP_JMP, 0, nLoop);
    EXPECT_EQ(run(a.finish()), QVRC_STR_SIZE_LIMIT);
    EXPECT_EQ(value(sDoublings), 7u);
    // The failing pass never reaches its store, so sText keeps its 32768 characters.
    EXPECT_EQ(text(sText).size(), 32768u);
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

TEST_F(RunTest, InstructionsTheCompilerNeverWrites)
{
    // Each of these stops the run as an untested instruction and reports the assertion message.
    for (UI8 nOpcode : {TKS_OP_PUSHVARCG, TKS_OP_PUSHVARCS, TKS_OP_IPUSHVARCG, TKS_OP_IPUSHVARCS,
                        TKS_OP_IPOPVARCG, TKS_OP_IPOPVARCS}) {
        SCOPED_TRACE(TksPubOpcodeName(nOpcode));
        // The messages are cleared per opcode, so messaged() sees only this run's.
        gaRunTestMessages.clear();
        RunAsm a;
        a.stmt();
        a.raw({TksPubWord0(nOpcode, 1, 2), 0});
        EXPECT_EQ(run(a.finish()), QVRC_RUN_UNTESTED_PCODE);
        EXPECT_TRUE(messaged("This has not been tested"));
    }
    // The array forms stop with the same code; no message is checked for them.
    for (UI8 nOpcode : {TKS_OP_PUSHVARARRCL, TKS_OP_PUSHVARARRCG, TKS_OP_PUSHVARARRCS}) {
        SCOPED_TRACE(TksPubOpcodeName(nOpcode));
        RunAsm a;
        a.stmt();
        a.raw({TksPubWord0(nOpcode, 1, 3), 0, 5});
        EXPECT_EQ(run(a.finish()), QVRC_RUN_UNTESTED_PCODE);
    }
}

TEST_F(RunTest, ComplexAccessNeedsFieldOne)
{
    RunAsm a;
    a.global(ST);
    a.stmt();
    a.pushText("x");
    // POPVARCG with field 2 instead of 1 is refused as a damaged file, and the pushed string is
    // still released.
    a.raw({TksPubWord0(TKS_OP_POPVARCG, 2, 2), 0});
    EXPECT_EQ(run(a.finish()), QVRC_RUN_CORRUPT_FILE);
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

TEST_F(RunTest, NewComplexMakesOnlyStrings)
{
    RunAsm a;
    a.stmt();
    // This NEWCOMPLEX has type word 17 where pushText uses ST, and it fails as an unknown type.
    a.raw({TksPubWord0(TKS_OP_NEWCOMPLEX, 1, 2), 17});
    EXPECT_EQ(run(a.finish()), QVRC_QVL_UNKNOWN_VAR_TYPE);
    EXPECT_TRUE(messaged("Unknown complex var type"));
}

} // namespace
