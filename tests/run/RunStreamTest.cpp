// Output streams: the number formats, string padding and single bytes on the
// standard channel, a host that takes bytes slowly or gives up, SPRINT into a
// string variable (emptied first, up to the size limit), and the string
// channel's target checked at every write.
#include "RunTestSupport.h"

namespace {

// mFormat is the STDSIMPL format word. The table expects 1 for decimal, 2 for eight hex digits, 3
// for eleven octal digits and 4 for thirty-two binary digits.
struct SFormatCase {
    UI16 mType;
    UI16 mFormat;
    UI32 mValue;
    const char *mpText;
};

// Only decimal depends on the type: 0xFFFFFFFF is -1 as SL and 4294967295 as UL. Hex and octal
// show the raw bits either way.
const SFormatCase gaFormats[] = {
    {SL, 1, 255, "255"},
    {SL, 2, 255, "000000FF"},
    {SL, 3, 255, "00000000377"},
    {SL, 4, 255, "00000000000000000000000011111111"},
    {SL, 1, 0xFFFFFFFFu, "-1"},
    {UL, 1, 0xFFFFFFFFu, "4294967295"},
    {SL, 2, 0xFFFFFFFFu, "FFFFFFFF"},
    {UL, 3, 0xFFFFFFFFu, "37777777777"},
    {SL, 1, 0x80000000u, "-2147483648"},
    {SL, 4, 0x80000001u, "10000000000000000000000000000001"},
};

TEST_F(RunTest, PrintFormatsNumbers)
{
    for (const SFormatCase &c : gaFormats) {
        SCOPED_TRACE(c.mpText);
        // The host keeps appending across runs, so its output is cleared for each row.
        mHost.msOut.clear();
        RunAsm a;
        a.stmt();
        a.push(c.mValue, c.mType);
        // Word 1 is the digit count, left 0 here; DamagedNumberItems shows that a nonzero count is
        // refused.
        a.op3(TKS_OP_STDSIMPL, UI8(c.mType), 0, c.mFormat);
        // The CR after each number checks that nothing else was written after the digits.
        a.op2(TKS_OP_STDCHR, 0, '\r');
        ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
        EXPECT_EQ(mHost.msOut, std::string(c.mpText) + "\r");
        EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
    }
}

TEST_F(RunTest, PrintPadsStringsToTheirWidth)
{
    RunAsm a;
    a.stmt();
    // Strings are right-aligned in their width: 6 gives three spaces and 40 gives 37. Widths 2 and
    // 0 are no wider than "abc", so the text prints as it is.
    for (UI16 nWidth : {UI16(6), UI16(2), UI16(0), UI16(40)}) {
        a.pushText("abc");
        a.op2(TKS_OP_STDSTRING, 0, nWidth);
        a.op2(TKS_OP_STDCHR, 0, 9);
    }
    // An empty string at width 0 prints nothing, so only the 0xFF byte follows the last tab.
    a.pushText("");
    a.op2(TKS_OP_STDSTRING, 0, 0);
    a.op2(TKS_OP_STDCHR, 0, 0x1FF); // the low byte only
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(mHost.msOut, "   abc\tabc\tabc\t" + std::string(37, ' ') + "abc\t\xFF");
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

// This program prints "hello", five bytes, for the host tests below.
std::string printHello()
{
    RunAsm a;
    a.stmt();
    a.pushText("hello");
    a.op2(TKS_OP_STDSTRING, 0, 0);
    return a.finish();
}

TEST_F(RunTest, SlowHostGetsEveryByte)
{
    // With one byte taken per write, the test expects four waits for five bytes, one fewer than
    // the bytes.
    mHost.mAcceptPerWrite = 1;
    ASSERT_EQ(run(printHello()), QVRC_RUN_END);
    EXPECT_EQ(mHost.msOut, "hello");
    EXPECT_EQ(mHost.mWaits, 4);
}

TEST_F(RunTest, HostThatGivesUpEndsTheItem)
{
    mHost.mAcceptPerWrite = 2;
    // A failing wait ends the run with the wait's own code, after the two bytes the first write
    // took.
    mHost.mWaitResult = QVRC_NOT_IMPLEMENTED;
    EXPECT_EQ(run(printHello()), QVRC_NOT_IMPLEMENTED);
    EXPECT_EQ(mHost.msOut, "he");
    // The string being printed is released from the complex stack on this path too.
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

// SPRINT #s$, n, t$; "," : the target is emptied, then the items appended.
TEST_F(RunTest, SprintWritesIntoAString)
{
    RunAsm a;
    STksVARDEF sTarget = a.global(ST);
    a.stmt();
    // "old text" must vanish, because SVAR empties the target before anything is appended.
    a.pushText("old text");
    a.store(sTarget);
    a.stmt();
    // SVAR takes the reference to the target from the complex stack. The S* items after it then
    // write into that string, and the standard channel stays empty.
    a.reference(sTarget);
    a.op1(TKS_OP_SVAR);
    a.push(0xFFFFFFFFu, SL);
    a.op3(TKS_OP_SSIMPL, SL, 0, 1);
    a.op2(TKS_OP_SCHR, 0, 9);
    a.pushText("xy");
    // Width 4 pads "xy" with two spaces, and format 2 turns 10 into 0000000A.
    a.op2(TKS_OP_SSTRING, 0, 4);
    a.push(10, UL);
    a.op3(TKS_OP_SSIMPL, UL, 0, 2);
    ASSERT_EQ(run(a.finish()), QVRC_RUN_END);
    EXPECT_EQ(text(sTarget), "-1\t  xy0000000A");
    EXPECT_EQ(mHost.msOut, "");
}

TEST_F(RunTest, SprintStopsAtTheSizeLimit)
{
    RunAsm a;
    STksVARDEF sTarget = a.global(ST);
    STksVARDEF sPart = a.global(ST);
    a.stmt();
    // Appending a 40000-character part twice goes past STR_MAX_STRING_SIZE. The second item
    // therefore fills the target only up to the limit before the run fails.
    a.pushText(std::string(40000, 'y'));
    a.store(sPart);
    a.stmt();
    a.reference(sTarget);
    a.op1(TKS_OP_SVAR);
    for (int i = 0; i < 2; ++i) {
        // Each pass copies sPart into a new string, drops the reference STRCAT used, and sends the
        // copy to the string channel.
        a.op2(TKS_OP_NEWCOMPLEX, 1, ST);
        a.reference(sPart);
        a.op1(TKS_OP_STRCAT, 0);
        a.op2(TKS_OP_DROP, 1, 1);
        a.op2(TKS_OP_SSTRING, 0, 0);
    }
    EXPECT_EQ(run(a.finish()), QVRC_RUN_STRING_TOOLONG);
    EXPECT_EQ(text(sTarget).size(), size_t(STR_MAX_STRING_SIZE));
    EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
}

TEST_F(RunTest, SvarNeedsAReferenceToAString)
{
    struct SCase {
        const char *mpWhat;
        bool mfText;
        UI16 mSpaceType;
        QVRESULTCODE mCode;
    };
    // The labels tell what each case pushes: a plain string, a reference to an integer, or a
    // reference outside the space. Each ends with its own code, and the complex stack is left
    // empty.
    for (SCase c :
         {SCase{"a string", true, 0, QVRC_RUN_REFTYPE_EXPECTED},
          SCase{"a reference to an integer", false, 0x0184, QVRC_RUN_TYPE_MISMATCH},
          SCase{"a reference out of the space", false, 0x0190, QVRC_RUN_CANNOT_DEREFERENCE}}) {
        SCOPED_TRACE(c.mpWhat);
        RunAsm a;
        a.global(SL);
        a.stmt();
        if (c.mfText) {
            a.pushText("not a reference");
        } else {
            a.op3(TKS_OP_NEWREFERENCE, 0, 5, c.mSpaceType);
        }
        a.op1(TKS_OP_SVAR);
        EXPECT_EQ(run(a.finish()), c.mCode);
        EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
    }
    // SVAR with an empty complex stack underflows.
    RunAsm a;
    a.stmt();
    a.op1(TKS_OP_SVAR);
    EXPECT_EQ(run(a.finish()), QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
}

// The string channel remembers where its target lives, not a pointer: a
// local target whose frame has ended cannot be written any more, and a new
// program starts without a target.
TEST_F(RunTest, StringChannelTargetIsCheckedAtEveryWrite)
{
    RunAsm a;
    STksVARDEF sOut = a.global(ST);
    // The SUB has one complex local, the string that becomes the channel's target.
    RunRoutine r = a.begin(false, 0, 1);
    a.stmt();
    a.dim(a.locals(), 0, ST, 1);
    a.reference(RunAsm::var(QVLVARSPACE_LOCAL, 0, ST));
    a.op1(TKS_OP_SVAR);
    a.op2(TKS_OP_SCHR, 0, 'L');
    a.load(RunAsm::var(QVLVARSPACE_LOCAL, 0, ST));
    a.store(sOut);
    a.end(r);
    a.stmt();
    // After the call returns, the local's frame is gone, so the next SCHR finds nothing to write
    // into.
    a.call(r);
    a.stmt();
    a.op2(TKS_OP_SCHR, 0, 'X');
    EXPECT_EQ(run(a.finish()), QVRC_RUN_CANNOT_DEREFERENCE);
    EXPECT_EQ(text(sOut), "L");

    // A newly loaded program starts without a target, so its first SCHR fails the same way.
    RunAsm b;
    b.stmt();
    b.op2(TKS_OP_SCHR, 0, 'X');
    EXPECT_EQ(run(b.finish()), QVRC_RUN_CANNOT_DEREFERENCE);
}

TEST_F(RunTest, DamagedNumberItems)
{
    struct SCase {
        UI8 mType;
        UI16 mDigits;
        UI16 mFormat;
        const char *mpMessage;
    };
    for (SCase c :
         {SCase{SL, 0, 5, "Unknown format"}, SCase{SL, 0, 0, "Unknown format"},
          SCase{SL, 3, 1, "nDigits==0"}, SCase{2, 0, 1, "RunExcStreamOutSIMPL: unknown type"}}) {
        SCOPED_TRACE(c.mpMessage);
        gaRunTestMessages.clear();
        RunAsm a;
        a.stmt();
        a.push(1);
        // Word 1 is the digit count and word 2 the format. Each case breaks one of them or the
        // type field.
        a.raw({TksPubWord0(TKS_OP_STDSIMPL, c.mType, 3), c.mDigits, c.mFormat});
        EXPECT_EQ(run(a.finish()), QVRC_RUN_CORRUPT_FILE);
        EXPECT_TRUE(messaged(c.mpMessage));
        // Nothing is printed before the item is refused.
        EXPECT_EQ(mHost.msOut, "");
    }
}

} // namespace
