// The de-escape and de-hex machines (also fed in pieces), escaping, the
// buffer de-escaper and argument substitution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Msc/MscPublic.h"

namespace {

// A sink collecting bytes into a string, refusing beyond mLimit bytes.
struct StringSink {
    std::string mText;
    // Most bytes accepted; the default takes any amount.
    size_t mLimit = SIZE_MAX;
};

int stringSink(void *pContext, UI8 nByte)
{
    StringSink *pSink = static_cast<StringSink *>(pContext);
    // Returning 0 refuses the byte, which the machines report as MSC_ESC_ERR_REFUSED.
    if (pSink->mText.size() >= pSink->mLimit)
        return 0;
    pSink->mText += (char)nByte;
    return 1;
}

const UI8 *bytes(const std::string &s)
{
    return reinterpret_cast<const UI8 *>(s.data());
}

// Sink, its context, state, input bytes and an in-out count; the new state is returned.
typedef UI16 (*Machine)(MscByteSinkFunc, void *, UI16, const UI8 *, UI32 *);

struct MachineRun {
    std::string mOut;
    UI16 mState;
    UI32 mLastCount;
};

// Feeds the pieces one call each, carrying the state.
MachineRun runPieces(Machine pMachine, UI16 nStart, const std::vector<std::string> &pieces,
                     size_t nLimit = SIZE_MAX)
{
    StringSink sSink;
    sSink.mLimit = nLimit;
    UI16 nState = nStart;
    UI32 nCount = 0;
    for (const std::string &piece : pieces) {
        // The count goes in as the piece length and comes back as the bytes this call produced.
        nCount = (UI32)piece.size();
        size_t nBefore = sSink.mText.size();
        // The returned state feeds the next piece, so an escape or hex pair split between pieces
        // can finish there.
        nState = pMachine(stringSink, &sSink, nState, bytes(piece), &nCount);
        EXPECT_EQ(nCount, sSink.mText.size() - nBefore) << "count must be the bytes produced";
    }
    // mLastCount is the count from the last piece only.
    return {sSink.mText, nState, nCount};
}

struct MachineCase {
    std::vector<std::string> mPieces;
    std::string mOut;
    UI16 mState; // without a pending digit
};

template <size_t N> void checkCases(Machine pMachine, UI16 nStart, const MachineCase (&cases)[N])
{
    for (const MachineCase &c : cases) {
        MachineRun r = runPieces(pMachine, nStart, c.mPieces);
        EXPECT_EQ(r.mOut, c.mOut) << c.mPieces.front();
        // MscPubEscState drops any pending hex digit before comparing.
        EXPECT_EQ(MscPubEscState(r.mState), c.mState) << c.mPieces.front();
    }
}

} // namespace

TEST(MscEscape, DeEscapeMachineCases)
{
    const MachineCase cases[] = {
        {{"abc"}, "abc", MSC_DEESC_REST},
        {{""}, "", MSC_DEESC_REST},
        {{"\\r\\n\\t\\\"\\\\"}, "\r\n\t\"\\", MSC_DEESC_REST},
        {{"\\41"}, "A", MSC_DEESC_REST},
        {{"\\4a\\4A"}, "JJ", MSC_DEESC_REST},
        {{std::string("\\00\\ff", 6)}, std::string("\0\xFF", 2), MSC_DEESC_REST},
        {{"\"\""}, "\"", MSC_DEESC_REST},
        {{"ab\\"}, "ab", MSC_DEESC_BACKSLASH},
        {{"\\4"}, "", MSC_DEESC_HEX},
        {{"a\""}, "a", MSC_DEESC_QUOTE},
        {{"\\x"}, "", MSC_ESC_ERR_INVALID},
        {{"ok\\4g"}, "ok", MSC_ESC_ERR_INVALID},
        {{"\"x"}, "", MSC_ESC_ERR_INVALID},
        // Pieces: the state (and a pending hex digit) carries over.
        {{"\\", "4", "1"}, "A", MSC_DEESC_REST},
        {{"x\\4", "1y"}, "xAy", MSC_DEESC_REST},
        {{"\\", "n"}, "\n", MSC_DEESC_REST},
        {{"\"", "\""}, "\"", MSC_DEESC_REST},
        {{"\\4", ""}, "", MSC_DEESC_HEX},
        // An error stays: nothing more is produced.
        {{"\\x", "abc"}, "", MSC_ESC_ERR_INVALID},
    };
    checkCases(MscPubDeEscapeBytes, MSC_DEESC_REST, cases);
}

TEST(MscEscape, PendingDigitRidesInTheTopBits)
{
    MachineRun r = runPieces(MscPubDeEscapeBytes, MSC_DEESC_REST, {"\\B"});
    // The first hex digit, 0xB, is kept in the top four bits of the state beside MSC_DEESC_HEX, so
    // 2 in the next piece completes 0xB2.
    EXPECT_EQ(r.mState, MSC_DEESC_HEX | (0xB << 12));
    r = runPieces(MscPubDeEscapeBytes, r.mState, {"2"});
    EXPECT_EQ(r.mOut, "\xB2");
}

TEST(MscEscape, RefusedOutputIsError5AndCountStaysValid)
{
    // With room for two bytes, a and b pass and the decoded A is refused; the count still reports
    // the two bytes produced.
    MachineRun r = runPieces(MscPubDeEscapeBytes, MSC_DEESC_REST, {"ab\\41cd"}, 2);
    EXPECT_EQ(r.mState, MSC_ESC_ERR_REFUSED);
    EXPECT_EQ(r.mOut, "ab");
    EXPECT_EQ(r.mLastCount, 2u);
    // The hex machine refuses the same way: 41 gives A, then B is refused.
    r = runPieces(MscPubDeHexBytes, MSC_DEHEX_HIGH, {"414243"}, 1);
    EXPECT_EQ(r.mState, MSC_ESC_ERR_REFUSED);
    EXPECT_EQ(r.mOut, "A");
    EXPECT_TRUE(MscPubEscIsError(r.mState));
}

TEST(MscEscape, DeHexMachineCases)
{
    // Digits pair high then low, in either case; a lone trailing digit leaves MSC_DEHEX_LOW, a
    // non-hex byte or a space stops with an error, and after an error later pieces produce
    // nothing.
    const MachineCase cases[] = {
        {{"4142"}, "AB", MSC_DEHEX_HIGH},
        {{"aBcD"}, "\xAB\xCD", MSC_DEHEX_HIGH},
        {{""}, "", MSC_DEHEX_HIGH},
        {{"414"}, "A", MSC_DEHEX_LOW},
        {{"4", "1"}, "A", MSC_DEHEX_HIGH},
        {{"41", "4", "2"}, "AB", MSC_DEHEX_HIGH},
        {{"41g2"}, "A", MSC_ESC_ERR_INVALID},
        {{"4 "}, "", MSC_ESC_ERR_INVALID},
        {{"4x", "41"}, "", MSC_ESC_ERR_INVALID},
    };
    checkCases(MscPubDeHexBytes, MSC_DEHEX_HIGH, cases);
}

namespace {

// A destination taking at most mLimit bytes in total, counting the calls.
struct AppendDest {
    std::string mText;
    size_t mLimit = SIZE_MAX;
    // Counts appendTo calls, to see how the escaper batches output.
    int mCalls = 0;
};

UI32 appendTo(void *pDest, const UI8 *pBytes, UI32 n)
{
    AppendDest *pD = static_cast<AppendDest *>(pDest);
    pD->mCalls++;
    // Takes what still fits under mLimit and reports that count, which may be less than offered.
    size_t nTake = std::min<size_t>(n, pD->mLimit - pD->mText.size());
    pD->mText.append(reinterpret_cast<const char *>(pBytes), nTake);
    return (UI32)nTake;
}

std::string escape(const std::string &sIn, const std::string &sSet, AppendDest *pDest,
                   bool *pfAll = nullptr)
{
    // nCount goes in as the input length and comes back as the bytes appended; the check below
    // assumes pDest starts empty.
    UI32 nCount = (UI32)sIn.size();
    bool fAll =
        MscPubEscapeBytes(appendTo, pDest, bytes(sIn), &nCount, bytes(sSet), (UI32)sSet.size());
    EXPECT_EQ(nCount, pDest->mText.size());
    if (pfAll)
        *pfAll = fAll;
    return pDest->mText;
}

} // namespace

TEST(MscEscape, EscapeCases)
{
    struct Case {
        std::string mIn, mSet, mOut;
    };
    // Tab, newline and return become letter escapes, other bytes below 0x20 and 0x7F become a
    // backslash with two upper-case hex digits, bytes from 0x80 up pass unchanged, and bytes in
    // the set get a backslash in front.
    const Case cases[] = {
        {"", "", ""},
        {"plain", "", "plain"},
        {"a\tb\nc\rd", "", "a\\tb\\nc\\rd"},
        {std::string("\x00\x01\x1F\x7F", 4), "", "\\00\\01\\1F\\7F"},
        {"\x80\xFF ~", "", "\x80\xFF ~"},
        {"say \"hi\" \\", "\\\"", "say \\\"hi\\\" \\\\"},
        {"abc", "b", "a\\bc"},
        // A control byte follows the control rule even when it is in the set.
        {"\t", "\t", "\\t"},
    };
    for (const Case &c : cases) {
        AppendDest sDest;
        bool fAll = false;
        EXPECT_EQ(escape(c.mIn, c.mSet, &sDest, &fAll), c.mOut) << c.mIn;
        EXPECT_TRUE(fAll);
    }
}

TEST(MscEscape, EscapeAppendsRunsInOneCall)
{
    AppendDest sDest;
    EXPECT_EQ(escape("abc\tdef", "", &sDest), "abc\\tdef");
    // abc, the \t escape and def go as three appends, so plain runs are not split byte by byte.
    EXPECT_EQ(sDest.mCalls, 3);
}

TEST(MscEscape, EscapeStopsWhenTheDestinationIsFull)
{
    AppendDest sDest;
    sDest.mLimit = 5;
    bool fAll = true;
    // abcd fills four of five bytes; only the backslash of \t fits, the short append ends the
    // escaping and fAll turns false.
    EXPECT_EQ(escape("abcd\tefgh", "", &sDest, &fAll), "abcd\\");
    EXPECT_FALSE(fAll);
    EXPECT_EQ(sDest.mCalls, 2) << "nothing is appended after a short append";
}

TEST(MscEscape, EscapeThenDeEscapeGivesEveryByteBack)
{
    std::string sAll;
    for (int i = 0; i < 256; i++)
        sAll += (char)i;
    AppendDest sDest;
    // With backslash and quote in the set, every byte from 0 to 255 is escaped in a form the
    // de-escaper reads back; the 256-byte output ends exactly full.
    std::string sEscaped = escape(sAll, "\\\"", &sDest);
    std::vector<UI8> out(256);
    UI32 nLen = (UI32)out.size();
    EXPECT_EQ(MscPubDeEscape(bytes(sEscaped), (UI32)sEscaped.size(), out.data(), &nLen),
              QVRC_SUCCESS);
    EXPECT_EQ(std::string(out.begin(), out.begin() + nLen), sAll);
}

TEST(MscEscape, DeEscapeIntoBuffer)
{
    struct Case {
        std::string mIn;
        UI32 mCapacity;
        QVRESULTCODE mResult;
        std::string mOut;
    };
    // nLen goes in as the capacity and comes back as the length written. Input that does not fit
    // gives QVRC_MSC_INVALID_STRING with what fitted, as does an unfinished or unknown escape;
    // non-empty input with no capacity gives QVRC_MSC_DEESC_ERROR, whose output is not checked.
    const Case cases[] = {
        {"", 0, QVRC_SUCCESS, ""},
        {"", 8, QVRC_SUCCESS, ""},
        {"a", 0, QVRC_MSC_DEESC_ERROR, ""},
        {"\\41", 4, QVRC_SUCCESS, "A"},
        {"abc", 3, QVRC_SUCCESS, "abc"},
        {"abc", 2, QVRC_MSC_INVALID_STRING, "ab"},
        {"\\4", 4, QVRC_MSC_INVALID_STRING, ""},
        {"ab\\", 4, QVRC_MSC_INVALID_STRING, "ab"},
        {"x\\q", 4, QVRC_MSC_INVALID_STRING, "x"},
        {"a\"\"b", 4, QVRC_SUCCESS, "a\"b"},
    };
    for (const Case &c : cases) {
        UI8 baOut[8] = {};
        UI32 nLen = c.mCapacity;
        QVRESULTCODE nResult = MscPubDeEscape(bytes(c.mIn), (UI32)c.mIn.size(), baOut, &nLen);
        EXPECT_EQ(nResult, c.mResult) << c.mIn;
        if (nResult != QVRC_MSC_DEESC_ERROR) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(baOut), nLen), c.mOut) << c.mIn;
        }
    }
}

TEST(MscSubstitute, Cases)
{
    const char *const abArgs[] = {"a", "b"};
    // A null argument substitutes as nothing.
    const char *const nullArgs[] = {nullptr};
    // Ten arguments, so %9, the highest one-digit index, is reachable.
    const char *const tenArgs[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "nine"};
    const char *const longArgs[] = {"long"};
    struct Case {
        std::string mIn;
        QVRESULTCODE mState;
        UI16 mArgc;
        const char *const *mpArgv;
        UI32 mCapacity;
        QVRESULTCODE mResult;
        std::string mOut;
    };
    // %N puts argument N, one digit, and %% gives %; an index at or past argc, or another byte
    // after %, is an error. A trailing % returns QVRC_MSC_CONTINUE, and that state passed with the
    // next piece pairs it with the piece's first byte: 0 gives a, and % gives %, so %x gives %x.
    const Case cases[] = {
        {"%1-%0%%", 0, 2, abArgs, 16, QVRC_SUCCESS, "b-a%"},
        {"no args used", 0, 2, abArgs, 16, QVRC_SUCCESS, "no args used"},
        {"%2", 0, 2, abArgs, 16, QVRC_MSC_SUBST_INV_INDEX, ""},
        {"x%y", 0, 2, abArgs, 16, QVRC_MSC_SUBST_INV_CHAR, "x"},
        {"abc%", 0, 2, abArgs, 16, QVRC_MSC_CONTINUE, "abc"},
        {"%%%", 0, 2, abArgs, 16, QVRC_MSC_CONTINUE, "%"},
        {"0", QVRC_MSC_CONTINUE, 2, abArgs, 16, QVRC_SUCCESS, "a"},
        {"%x", QVRC_MSC_CONTINUE, 2, abArgs, 16, QVRC_SUCCESS, "%x"},
        {"", 0, 2, abArgs, 16, QVRC_SUCCESS, ""},
        // A '%' carried over an empty piece still waits for its partner.
        {"", QVRC_MSC_CONTINUE, 2, abArgs, 16, QVRC_MSC_CONTINUE, ""},
        {"[%0]", 0, 1, nullArgs, 16, QVRC_SUCCESS, "[]"},
        {"%9%0", 0, 10, tenArgs, 16, QVRC_SUCCESS, "nine0"},
        {"abc", 0, 0, abArgs, 16, QVRC_MSC_SUBST_NOARGC, ""},
        {"abc", 0, 2, abArgs, 0, QVRC_MSC_SUBST_OVERFLOW, ""},
        {"abcd", 0, 2, abArgs, 3, QVRC_MSC_SUBST_OVERFLOW, "abc"},
        {"x%0", 0, 1, longArgs, 3, QVRC_MSC_SUBST_OVERFLOW, "x"},
        {"%%", 0, 1, longArgs, 1, QVRC_SUCCESS, "%"},
    };
    for (const Case &c : cases) {
        UI8 baOut[16] = {};
        // Preset so the check sees the length the call wrote.
        UI32 nLen = 99;
        // On overflow what fitted is kept, but an argument that does not fit whole is left out:
        // x%0 with long and room for 3 gives just x.
        QVRESULTCODE nResult = MscPubSubstitute(bytes(c.mIn), (UI32)c.mIn.size(), c.mState, baOut,
                                                c.mCapacity, &nLen, c.mArgc, c.mpArgv);
        EXPECT_EQ(nResult, c.mResult) << c.mIn;
        // With no arguments or no capacity the output is not checked.
        if (nResult != QVRC_MSC_SUBST_NOARGC && c.mCapacity != 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(baOut), nLen), c.mOut) << c.mIn;
        }
    }
}

TEST(MscSubstitute, NullDestination)
{
    const char *const args[] = {"a"};
    UI32 nLen = 0;
    // A null destination is refused with QVRC_NULL_POINTER.
    EXPECT_EQ(MscPubSubstitute(bytes("x"), 1, 0, nullptr, 16, &nLen, 1, args), QVRC_NULL_POINTER);
}

TEST(MscSubstitute, PairSplitAcrossPieces)
{
    const char *const args[] = {"first", "second"};
    std::string sOut;
    QVRESULTCODE nState = 0;
    // Each literal is copied into the loop string, which bytes() then points into. Traced: <%
    // gives < and waits, 1>% gives second> and waits, %<% pairs the waiting % into %, adds < and
    // waits, and 0> gives first>.
    for (const std::string piece : {"<%", "1>%", "%<%", "0>"}) {
        UI8 baOut[16];
        UI32 nLen = 0;
        nState = MscPubSubstitute(bytes(piece), (UI32)piece.size(), nState, baOut, sizeof baOut,
                                  &nLen, 2, args);
        sOut.append(reinterpret_cast<char *>(baOut), nLen);
    }
    EXPECT_EQ(nState, QVRC_SUCCESS);
    EXPECT_EQ(sOut, "<second>%<first>");
}
