// Heap strings: growth and the size limit, editing, search, tables, escaping
// and hex conversion. Every test checks that it leaves no heap block behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Qvg/QvgResultCodes.h"
#include "QvlTestSupport.h"
#include "Str/StrPublic.h"

namespace {

// A string record that releases itself.
struct TestStr {
    // The record under test; TestStr owns whatever block this record ends up holding.
    SStrSTRING ms;
    // Starts empty and appends the text, so any block comes from the same growth rules the tests
    // check; an empty text leaves the capacity at 0.
    explicit TestStr(const std::string &sText = "")
    {
        StrPubInitEmpty(&ms);
        EXPECT_EQ(StrPubAppend(&ms, sText.data(), UI16(sText.size())), QVRC_SUCCESS);
    }
    ~TestStr()
    {
        // Release turns a record back to QVLTYPE_EMPTY, so a record that has already been released
        // is not released a second time.
        if (ms.mType == QVLTYPE_STRING) {
            StrPubRelease(&ms);
        }
    }
    TestStr(const TestStr &) = delete;
    TestStr &operator=(const TestStr &) = delete;
    // Reads only the first mapped block, which the tests treat as the whole text; an empty string
    // maps to a null address with size 0 and gives an empty std::string.
    std::string text() const
    {
        SStrMAPPED sMap;
        StrPubMapFirst(&ms, &sMap);
        return std::string(reinterpret_cast<const char *>(sMap.mpAddr), sMap.mBlockSize);
    }
};

// Checks that a test frees every heap block it made.
class StrTest : public ::testing::Test {
protected:
    // Counts block handles before the test and requires the same count after it, so a leaked
    // block, or one released twice, shows up as a failure.
    void SetUp() override { mnHandles = QvlPubBlockHandlesInUse(); }
    void TearDown() override { EXPECT_EQ(QvlPubBlockHandlesInUse(), mnHandles); }
    UI32 mnHandles = 0;
};

// An allocation hook that always fails, used to reach the out-of-memory paths.
void *failingAlloc(std::size_t)
{
    return nullptr;
}

// While alive, every block allocation fails.
struct NoMemory {
    // Installs the failing hook and keeps the old one for the destructor to restore, so the
    // failures last only as long as the object's scope.
    NoMemory() : mpOld(StrPubSetAllocFunc(failingAlloc)) {}
    ~NoMemory() { StrPubSetAllocFunc(mpOld); }
    StrAllocFunc mpOld;
};

// Repeats a to z, so a text cut at any length can be checked by building the expected prefix
// again.
std::string pattern(size_t nLen)
{
    std::string s;
    for (size_t i = 0; i < nLen; i++) {
        s += char('a' + i % 26);
    }
    return s;
}

} // namespace

// The two builds differ in their limits: 65280 bytes with 32-byte steps, or 1024 bytes with
// 16-byte steps. The worked numbers below use the second.
TEST_F(StrTest, LimitsOfTheVariant)
{
#if QV_VARIANT_KORVO
    EXPECT_EQ(STR_MAX_STRING_SIZE, 65280);
    EXPECT_EQ(STR_GROWTH_STEP, 32);
#else
    EXPECT_EQ(STR_MAX_STRING_SIZE, 1024);
    EXPECT_EQ(STR_GROWTH_STEP, 16);
#endif
}

TEST_F(StrTest, CapacityGrowsInSteps)
{
    struct Case {
        UI16 nAppend;
        UI16 nLength;
        UI16 nCapacity;
    };
    // Capacity is the length rounded up to a whole step. With S = 16: 1 byte gives 16; 17 more
    // make 18 in 32; 14 more fill 32 exactly; 1 more needs 48; and 48 more make 81 in 96.
    const UI16 S = STR_GROWTH_STEP;
    // 1 byte takes one step; step + 1 more passes it by 2 and takes a second.
    const Case aCases[] = {
        {1, 1, S},
        {UI16(S + 1), UI16(S + 2), UI16(2 * S)},
        {UI16(S - 2), UI16(2 * S), UI16(2 * S)},
        {1, UI16(2 * S + 1), UI16(3 * S)},
        {UI16(3 * S), UI16(5 * S + 1), UI16(6 * S)},
    };
    TestStr s;
    EXPECT_EQ(StrPubCapacity(&s.ms), 0);
    std::string sExpected;
    for (const Case &c : aCases) {
        std::string sMore = pattern(c.nAppend);
        EXPECT_EQ(StrPubAppend(&s.ms, sMore.data(), c.nAppend), QVRC_SUCCESS);
        sExpected += sMore;
        EXPECT_EQ(StrPubLength(&s.ms), c.nLength);
        EXPECT_EQ(StrPubCapacity(&s.ms), c.nCapacity);
        EXPECT_EQ(StrPubFreeSpace(&s.ms), c.nCapacity - c.nLength);
    }
    EXPECT_EQ(s.text(), sExpected);
}

TEST_F(StrTest, AppendingClipsAtTheLimitAndKeepsWhatFits)
{
    const UI16 M = STR_MAX_STRING_SIZE;
    // One byte over the limit. The append keeps the first M bytes, sets the capacity to M and
    // answers QVRC_STR_SIZE_LIMIT rather than storing nothing.
    std::string sLong = pattern(M + 1u);
    TestStr s;
    EXPECT_EQ(StrPubAppend(&s.ms, sLong.data(), UI16(sLong.size())), QVRC_STR_SIZE_LIMIT);
    EXPECT_EQ(StrPubLength(&s.ms), M);
    EXPECT_EQ(StrPubCapacity(&s.ms), M);
    EXPECT_EQ(s.text(), sLong.substr(0, M));
    // Full: nothing more goes in, nothing is lost.
    EXPECT_EQ(StrPubAppend(&s.ms, "z", 1), QVRC_STR_SIZE_LIMIT);
    EXPECT_EQ(s.text(), sLong.substr(0, M));

    // Part of an append that fits is kept.
    TestStr t(pattern(M - 3u));
    // With 3 bytes free, 10 offered keeps "012" and still answers the limit code, so that code
    // does not mean nothing was written.
    EXPECT_EQ(StrPubAppend(&t.ms, "0123456789", 10), QVRC_STR_SIZE_LIMIT);
    EXPECT_EQ(t.text(), pattern(M - 3u) + "012");
}

TEST_F(StrTest, GrowRoundsUpAndClips)
{
    const UI16 S = STR_GROWTH_STEP, M = STR_MAX_STRING_SIZE;
    // Grow adds to the capacity, not the length, and rounds up: "abc" sits in 16 bytes, and 16 + 1
    // = 17 rounds to 32. Growing by M clips at M and answers the limit code, as does any growth
    // once the capacity is M, and the text is left untouched.
    TestStr s("abc");
    EXPECT_EQ(StrPubGrow(&s.ms, 1), QVRC_SUCCESS);
    EXPECT_EQ(StrPubCapacity(&s.ms), 2 * S);
    EXPECT_EQ(StrPubGrow(&s.ms, M), QVRC_STR_SIZE_LIMIT);
    EXPECT_EQ(StrPubCapacity(&s.ms), M);
    EXPECT_EQ(StrPubGrow(&s.ms, 1), QVRC_STR_SIZE_LIMIT);
    EXPECT_EQ(StrPubCapacity(&s.ms), M);
    EXPECT_EQ(s.text(), "abc");
    // EnsureCapacity and EnsureFree grow only when needed. Free space is counted from the length,
    // so with 3 bytes used, M - 3 free fits and M - 2 goes over the limit.
    EXPECT_EQ(StrPubEnsureCapacity(&s.ms, 5), QVRC_SUCCESS);
    EXPECT_EQ(StrPubEnsureFree(&s.ms, M - 3u), QVRC_SUCCESS);
    EXPECT_EQ(StrPubEnsureFree(&s.ms, M - 2u), QVRC_STR_SIZE_LIMIT);
}

TEST_F(StrTest, GrowByAnAmountNearTwoToThe32ClipsInsteadOfWrapping)
{
    const UI16 S = STR_GROWTH_STEP, M = STR_MAX_STRING_SIZE;
    // With 160 bytes in a capacity of 160, adding an amount this large in 32 bits would wrap: 160
    // + 0xFFFFFFF0 leaves 144. Each case must still clip to M and keep the text.
    for (UI32 nExtra : {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFF1u}) {
        TestStr s(pattern(10u * S));
        EXPECT_EQ(StrPubGrow(&s.ms, nExtra), QVRC_STR_SIZE_LIMIT) << nExtra;
        EXPECT_EQ(StrPubCapacity(&s.ms), M) << nExtra;
        EXPECT_EQ(s.text(), pattern(10u * S)) << nExtra;
    }
    TestStr t(pattern(10u * S));
    // EnsureCapacity gets the same kind of huge value and must also clip to M.
    EXPECT_EQ(StrPubEnsureCapacity(&t.ms, 0xFFFFFFF8u), QVRC_STR_SIZE_LIMIT);
    EXPECT_EQ(StrPubCapacity(&t.ms), M);
    EXPECT_EQ(t.text(), pattern(10u * S));
}

TEST_F(StrTest, NoMemoryLeavesTheStringUnchanged)
{
    // A full step of bytes fills its block exactly, so every call below needs a new block and must
    // fail without changing the string. The C string needs one byte past the text, while SetChars
    // at the step position and FillChecked of a step plus one both lengthen it. They answer
    // QVRC_MALLOC_FAIL, nullptr or -2.
    TestStr s(pattern(STR_GROWTH_STEP));
    TestStr fresh;
    {
        NoMemory sNoMemory;
        EXPECT_EQ(StrPubAppend(&s.ms, "x", 1), QVRC_MALLOC_FAIL);
        EXPECT_EQ(StrPubSetFromBytes(&s.ms, "0123456789012345678901234567890123", 34),
                  QVRC_MALLOC_FAIL);
        EXPECT_EQ(StrPubFill(&s.ms, 'q', UI16(STR_GROWTH_STEP + 1)), QVRC_MALLOC_FAIL);
        EXPECT_EQ(StrPubAppend(&fresh.ms, "x", 1), QVRC_MALLOC_FAIL);
        EXPECT_EQ(StrPubAsCString(&s.ms), nullptr);
        EXPECT_EQ(StrPubSetChars(&s.ms, 'x', STR_GROWTH_STEP, 1), -2);
        EXPECT_EQ(StrPubFillChecked(&s.ms, 'x', STR_GROWTH_STEP + 1u), -2);
    }
    EXPECT_EQ(s.text(), pattern(STR_GROWTH_STEP));
    EXPECT_EQ(StrPubCapacity(&s.ms), STR_GROWTH_STEP);
    EXPECT_EQ(fresh.text(), "");
    // The fresh string never got a block and still has none.
    EXPECT_EQ(fresh.ms.mpSStrData, QVL_NO_BLOCK);
}

TEST_F(StrTest, AppendingAStringToItselfSurvivesGrowth)
{
    // Each pass appends the string to itself, taking 16 bytes to 32, 64 and then 128 with 16-byte
    // steps. The capacity grows on every pass while source and destination are one record, and the
    // result must still match the text taken before the call.
    TestStr s(pattern(STR_GROWTH_STEP));
    for (int i = 0; i < 3; i++) {
        std::string sBefore = s.text();
        EXPECT_EQ(StrPubAppendString(&s.ms, &s.ms), QVRC_SUCCESS);
        EXPECT_EQ(s.text(), sBefore + sBefore);
    }
}

TEST_F(StrTest, InitFreeAndRelease)
{
    // The record starts as QVLTYPE_EMPTY, and InitFromCString makes it a string.
    SStrSTRING s = {QVLTYPE_EMPTY, 0, QVL_NO_BLOCK};
    EXPECT_EQ(StrPubInitFromCString(&s, "hello"), QVRC_SUCCESS);
    EXPECT_EQ(s.mType, QVLTYPE_STRING);
    EXPECT_EQ(StrPubLength(&s), 5);
    // Free drops the block but keeps the string type, which leaves an empty string; Release, by
    // contrast, returns the record to QVLTYPE_EMPTY.
    StrPubFree(&s);
    EXPECT_EQ(s.mType, QVLTYPE_STRING);
    EXPECT_EQ(s.mpSStrData, QVL_NO_BLOCK);
    EXPECT_EQ(StrPubLength(&s), 0);
    EXPECT_EQ(StrPubCapacity(&s), 0);
    // A null source with a nonzero length gives an empty string with no block. An explicit length
    // keeps embedded zeros, as GetChar at index 1 shows, and an index past the end answers -1.
    EXPECT_EQ(StrPubInitFromBytes(&s, nullptr, 4), QVRC_SUCCESS);
    EXPECT_EQ(s.mpSStrData, QVL_NO_BLOCK);
    EXPECT_EQ(StrPubInitFromBytes(&s, "a\0b", 3), QVRC_SUCCESS);
    EXPECT_EQ(StrPubGetChar(&s, 1), 0);
    EXPECT_EQ(StrPubGetChar(&s, 2), 'b');
    EXPECT_EQ(StrPubGetChar(&s, 3), -1);
    StrPubRelease(&s);
    EXPECT_EQ(s.mType, QVLTYPE_EMPTY);
}

TEST_F(StrTest, MappedWalks)
{
    TestStr s("abc");
    SStrMAPPED sMapStr;
    // MapFirst maps the text bytes, 3 here, and MapNext after the last block answers a null
    // address and size 0. MapBufferFirst maps the whole capacity, one growth step, so bytes can be
    // written in directly and then made part of the text with SetLength.
    StrPubMapFirst(&s.ms, &sMapStr);
    EXPECT_EQ(sMapStr.mBlockSize, 3);
    EXPECT_EQ(std::memcmp(sMapStr.mpAddr, "abc", 3), 0);
    StrPubMapNext(&s.ms, &sMapStr);
    EXPECT_EQ(sMapStr.mpAddr, nullptr);
    EXPECT_EQ(sMapStr.mBlockSize, 0);
    StrPubMapBufferFirst(&s.ms, &sMapStr);
    EXPECT_EQ(sMapStr.mBlockSize, STR_GROWTH_STEP);
    std::memcpy(sMapStr.mpAddr, "wxyz", 4);
    StrPubSetLength(&s.ms, 4);
    EXPECT_EQ(s.text(), "wxyz");
    TestStr empty;
    StrPubMapFirst(&empty.ms, &sMapStr);
    EXPECT_EQ(sMapStr.mpAddr, nullptr);
    EXPECT_EQ(sMapStr.mBlockSize, 0);
}

TEST_F(StrTest, InitFromRing)
{
    struct Case {
        UI16 nOffset;
        UI16 nCount;
        const char *pText;
    };
    // The view is "abc|def", 6 bytes. The offset and count are clipped to it: offset 4 with count
    // 9 gives "ef", and an offset at or past 6 gives an empty string rather than an error.
    const Case aCases[] = {
        {0, 99, "abcdef"}, {1, 3, "bcd"}, {3, 2, "de"}, {4, 9, "ef"},
        {2, 0, ""},        {6, 1, ""},    {9, 1, ""},   {0, 1, "a"},
    };
    std::string s1 = "abc", s2 = "def";
    SRbfRING sRing;
    RbfPubInitFromBytes(&sRing, s1.data(), 3);
    RbfPubInitSegment(&sRing.mBuffer[1], s2.data(), 3);
    for (const Case &c : aCases) {
        // Each case starts from a record that is not yet a string, which InitFromRing turns into
        // one; it is released here because no TestStr owns it.
        SStrSTRING s = {QVLTYPE_EMPTY, 0, QVL_NO_BLOCK};
        EXPECT_EQ(StrPubInitFromRing(&s, &sRing, c.nOffset, c.nCount), QVRC_SUCCESS);
        SStrMAPPED sMap;
        StrPubMapFirst(&s, &sMap);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(sMap.mpAddr), sMap.mBlockSize), c.pText)
            << c.nOffset << "," << c.nCount;
        StrPubRelease(&s);
    }
}

TEST_F(StrTest, SetFromBytesAndRing)
{
    const UI16 M = STR_MAX_STRING_SIZE;
    TestStr s("old content");
    EXPECT_EQ(StrPubSetFromBytes(&s.ms, "new", 3), QVRC_SUCCESS);
    EXPECT_EQ(s.text(), "new");
    // SetFromBytes replaces the old text and clips at the limit like Append, keeping the first M
    // bytes and answering the limit code.
    std::string sLong = pattern(M + 5u);
    EXPECT_EQ(StrPubSetFromBytes(&s.ms, sLong.data(), UI16(sLong.size())), QVRC_STR_SIZE_LIMIT);
    EXPECT_EQ(s.text(), sLong.substr(0, M));

    std::string s1 = "PRI", s2 = "NT";
    SRbfRING sRing;
    RbfPubInitFromBytes(&sRing, s1.data(), 3);
    RbfPubInitSegment(&sRing.mBuffer[1], s2.data(), 2);
    EXPECT_EQ(StrPubSetFromRing(&s.ms, &sRing), QVRC_SUCCESS);
    EXPECT_EQ(s.text(), "PRINT");

    // A view of the string's own bytes in swapped order.
    TestStr t("abcdef");
    SStrMAPPED sMap;
    StrPubMapFirst(&t.ms, &sMap);
    // The view points into t's own block, "def" and then "abc". The expected "defabc" requires the
    // overlap between source and destination to be handled.
    RbfPubInitFromBytes(&sRing, sMap.mpAddr + 3, 3);
    RbfPubInitSegment(&sRing.mBuffer[1], sMap.mpAddr, 3);
    EXPECT_EQ(StrPubSetFromRing(&t.ms, &sRing), QVRC_SUCCESS);
    EXPECT_EQ(t.text(), "defabc");
}

TEST_F(StrTest, FillAndFillChecked)
{
    const UI32 M = STR_MAX_STRING_SIZE;
    // The answer is a signed 16-bit count, so counts with bit 15 set are refused
    // even where the size limit is higher.
    const UI32 nLargest = M < 0x8000 ? M : 0x7FFF;
    struct Case {
        UI32 nByte;
        UI32 nCount;
        SI16 nAnswer;
        size_t nLength; // of the string afterwards
    };
    // A successful fill replaces the whole text, so 'x' with 5 gives "xxxxx", not "abc" plus more,
    // and a count of 0 empties it. A value over 255 answers -1 and a count that is too large
    // answers -3, both leaving "abc". 0x10005 is refused even though its low 16 bits are only 5.
    const Case aCases[] = {
        {'x', 5, 5, 5},        {'y', 0, 0, 0},      {256, 5, -1, 3},
        {'x', 0x8000, -3, 3},  {'x', M + 1, -3, 3}, {'x', nLargest, SI16(nLargest), nLargest},
        {'x', 0x10005, -3, 3},
    };
    for (const Case &c : aCases) {
        TestStr s("abc");
        EXPECT_EQ(StrPubFillChecked(&s.ms, c.nByte, c.nCount), c.nAnswer) << c.nCount;
        EXPECT_EQ(s.text().size(), c.nLength) << c.nCount;
        if (c.nAnswer > 0) {
            EXPECT_EQ(s.text(), std::string(c.nLength, char(c.nByte)));
        }
    }
    TestStr s;
    // Fill, unlike FillChecked, clips instead of refusing: M + 1 copies leave exactly M.
    EXPECT_EQ(StrPubFill(&s.ms, 'q', UI16(M + 1)), QVRC_STR_SIZE_LIMIT);
    EXPECT_EQ(s.text(), std::string(M, 'q'));
}

TEST_F(StrTest, SetChars)
{
    const UI32 M = STR_MAX_STRING_SIZE;
    struct Case {
        UI32 nByte, nPos, nCount;
        SI16 nAnswer;
        const char *pText;
    };
    // Positions past the end are reached by padding with the same byte: "abc" with position 5 and
    // count 2 becomes "abcxxxx", 7 bytes. A write may run past the end, so 4 plus 4 on "abcdef"
    // gives 8 bytes. A count of 0 changes nothing, even at position 9. A value of 256 answers -1
    // and a write ending past M answers -3, and both keep the text.
    const Case aCases[] = {
        {'x', 5, 2, 0, "abcxxxx"},     {'x', 1, 2, 0, "axxdef"}, {'x', 4, 4, 0, "abcdxxxx"},
        {'x', 0, 0, 0, "abcdef"},      {'x', 9, 0, 0, "abcdef"}, {256, 0, 1, -1, "abcdef"},
        {'x', M - 1, 2, -3, "abcdef"},
    };
    for (const Case &c : aCases) {
        // Only the first case starts from "abc"; the rest start from "abcdef".
        TestStr s(c.nPos == 5 ? "abc" : "abcdef");
        EXPECT_EQ(StrPubSetChars(&s.ms, c.nByte, c.nPos, c.nCount), c.nAnswer) << c.pText;
        EXPECT_EQ(s.text(), c.pText);
    }
    TestStr s;
    // On an empty string, position M - 1 with count 1 pads the string up to exactly M bytes.
    EXPECT_EQ(StrPubSetChars(&s.ms, 'z', M - 1, 1), 0);
    EXPECT_EQ(s.text(), std::string(M, 'z'));
}

TEST_F(StrTest, MidWithNegativeStarts)
{
    struct Case {
        SI32 nStart, nLength;
        const char *pText;
    };
    // A negative start counts back from the end of the 5-byte source, and any part before position
    // 0 is cut from the length. So -7 with 3 covers -2 to 0 and gives "a", while -10 with 3 lies
    // wholly before the start and gives nothing. A negative length, or a start at or past the end,
    // gives an empty result, and nLength comes back as the length actually taken.
    const Case aCases[] = {
        {-2, 10, "de"},    {-7, 3, "a"}, {-6, 2, "a"}, {-5, 2, "ab"}, {-10, 3, ""},
        {0, 0, ""},        {1, -1, ""},  {5, 1, ""},   {9, 1, ""},    {2, 2, "cd"},
        {0, 100, "abcde"}, {4, 1, "e"},  {-1, 1, "e"}, {-3, 0, ""},
    };
    for (const Case &c : aCases) {
        // dest starts with text to show that Mid replaces rather than appends.
        TestStr src("abcde"), dest("previous");
        SI32 nLength = c.nLength;
        EXPECT_EQ(StrPubMid(&dest.ms, &src.ms, c.nStart, &nLength), QVRC_SUCCESS);
        EXPECT_EQ(dest.text(), c.pText) << c.nStart << "," << c.nLength;
        EXPECT_EQ(nLength, SI32(std::strlen(c.pText)));
        EXPECT_EQ(src.text(), "abcde");
        // The same into the source itself.
        nLength = c.nLength;
        // Using one record as both source and destination must give the same result.
        EXPECT_EQ(StrPubMid(&src.ms, &src.ms, c.nStart, &nLength), QVRC_SUCCESS);
        EXPECT_EQ(src.text(), c.pText) << "in place " << c.nStart << "," << c.nLength;
        EXPECT_EQ(nLength, SI32(std::strlen(c.pText)));
    }
    // Into a record that was never a string.
    TestStr src("abcde");
    // A destination that was never a string is accepted and becomes one, so it needs its own
    // Release.
    SStrSTRING s = {QVLTYPE_EMPTY, 0, QVL_NO_BLOCK};
    SI32 nLength = 3;
    EXPECT_EQ(StrPubMid(&s, &src.ms, 1, &nLength), QVRC_SUCCESS);
    EXPECT_EQ(nLength, 3);
    StrPubRelease(&s);
}

TEST_F(StrTest, SubstringsAndShifting)
{
    TestStr src("hello world"), dest(">");
    UI16 nCount = 5;
    // AppendSubstring adds to the existing text and clips the count to what the source holds from
    // the start. So 50 from position 9 of 11 bytes gives 2, and a start at the end gives 0 and
    // adds nothing.
    EXPECT_EQ(StrPubAppendSubstring(&dest.ms, &src.ms, 6, &nCount), QVRC_SUCCESS);
    EXPECT_EQ(nCount, 5);
    EXPECT_EQ(dest.text(), ">world");
    nCount = 50;
    EXPECT_EQ(StrPubAppendSubstring(&dest.ms, &src.ms, 9, &nCount), QVRC_SUCCESS);
    EXPECT_EQ(nCount, 2);
    EXPECT_EQ(dest.text(), ">world"
                           "ld");
    nCount = 3;
    EXPECT_EQ(StrPubAppendSubstring(&dest.ms, &src.ms, 11, &nCount), QVRC_SUCCESS);
    EXPECT_EQ(nCount, 0);

    struct Case {
        UI16 nShift;
        const char *pText;
    };
    // ShiftLeft drops that many bytes from the front, and a shift at or beyond the length empties
    // the string.
    const Case aCases[] = {{0, "hello world"}, {6, "world"}, {11, ""}, {20, ""}};
    for (const Case &c : aCases) {
        TestStr s("hello world");
        StrPubShiftLeft(&s.ms, c.nShift);
        EXPECT_EQ(s.text(), c.pText);
    }
}

TEST_F(StrTest, CopyMakesAnIndependentString)
{
    TestStr src("abc");
    // dst is a string with no block. Copy gives it a block of its own, which is checked by
    // changing src afterwards and still reading 'a' from dst.
    SStrSTRING dst = {QVLTYPE_STRING, 0, QVL_NO_BLOCK};
    EXPECT_EQ(StrPubCopy(&dst, &src.ms), QVRC_SUCCESS);
    EXPECT_NE(dst.mpSStrData, src.ms.mpSStrData);
    StrPubSetChars(&src.ms, 'X', 0, 1);
    EXPECT_EQ(StrPubGetChar(&dst, 0), 'a');
    StrPubRelease(&dst);
    TestStr empty;
    dst = {QVLTYPE_STRING, 0, QVL_NO_BLOCK};
    // Copying an empty string leaves the destination a string with no block.
    EXPECT_EQ(StrPubCopy(&dst, &empty.ms), QVRC_SUCCESS);
    EXPECT_EQ(dst.mType, QVLTYPE_STRING);
    EXPECT_EQ(dst.mpSStrData, QVL_NO_BLOCK);
}

TEST_F(StrTest, CStringsAndBuffers)
{
    TestStr s("abc");
    // The C string is the text followed by a zero byte; an empty string still gives a valid empty
    // C string.
    char *pText = StrPubAsCString(&s.ms);
    ASSERT_NE(pText, nullptr);
    EXPECT_STREQ(pText, "abc");
    TestStr empty;
    EXPECT_STREQ(StrPubAsCString(&empty.ms), "");

    // At the limit the terminator still fits and the capacity stays.
    TestStr full(pattern(STR_MAX_STRING_SIZE));
    SStrMAPPED sMap;
    // A string of exactly M bytes still maps as a C string: the mapped size is M, strlen finds the
    // zero right after it, and the reported capacity stays M.
    EXPECT_EQ(StrPubMapAsCString(&full.ms, &sMap), QVRC_SUCCESS);
    ASSERT_NE(sMap.mpAddr, nullptr);
    EXPECT_EQ(sMap.mBlockSize, STR_MAX_STRING_SIZE);
    EXPECT_EQ(std::strlen(reinterpret_cast<char *>(sMap.mpAddr)), STR_MAX_STRING_SIZE);
    EXPECT_EQ(StrPubCapacity(&full.ms), STR_MAX_STRING_SIZE);

    char baBuf[8];
    std::memset(baBuf, '#', sizeof baBuf);
    // CopyToBuffer copies only the requested bytes and writes no terminator, so the third '#'
    // survives. CopyToZeroedBuffer copies the 3 text bytes, zeroes the rest of the 6, and leaves
    // byte 6 alone.
    EXPECT_EQ(StrPubCopyToBuffer(&s.ms, baBuf, 2), 2);
    EXPECT_EQ(std::string(baBuf, 3), "ab#");
    EXPECT_EQ(StrPubCopyToZeroedBuffer(&s.ms, baBuf, 6), 3);
    EXPECT_EQ(std::string(baBuf, 7), std::string("abc\0\0\0#", 7));

    struct Case {
        UI16 nSize;
        bool fAll;
        UI16 nCopied;
        const char *pText;
    };
    // nSize goes in as the buffer size, terminator included, and comes back as the count of
    // characters copied; the answer says whether the whole text fit. "abc" needs 4 bytes, so 3
    // bytes give "ab" and false, and 1 byte gives an empty C string.
    const Case aCases[] = {
        {8, true, 3, "abc"}, {4, true, 3, "abc"}, {3, false, 2, "ab"}, {1, false, 0, ""}};
    for (const Case &c : aCases) {
        UI16 nSize = c.nSize;
        std::memset(baBuf, '#', sizeof baBuf);
        EXPECT_EQ(StrPubCopyToCString(&s.ms, baBuf, &nSize), c.fAll) << c.nSize;
        EXPECT_EQ(nSize, c.nCopied);
        EXPECT_STREQ(baBuf, c.pText);
    }
    // A size of 0 answers false, and a null buffer answers false with nSize set to 0.
    UI16 nSize = 0;
    EXPECT_FALSE(StrPubCopyToCString(&s.ms, baBuf, &nSize));
    nSize = 5;
    EXPECT_FALSE(StrPubCopyToCString(&s.ms, nullptr, &nSize));
    EXPECT_EQ(nSize, 0);
}

TEST_F(StrTest, IntValue)
{
    struct Case {
        const char *pText;
        SI32 nValue;
    };
    // Leading spaces and tabs are skipped, one sign may follow, and the digits stop at the first
    // other byte; a sign with no digit right after it gives 0. Values clip to plus or minus
    // 2147483647, so "-2147483648" also gives -2147483647.
    const Case aCases[] = {
        {"", 0},
        {"42", 42},
        {"  \t42abc", 42},
        {"+7", 7},
        {"-13x", -13},
        {"-", 0},
        {"- 5", 0},
        {"abc", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483647", -2147483647},
        {"-2147483648", -2147483647},
        {"-99999999999", -2147483647},
        {"007", 7},
    };
    for (const Case &c : aCases) {
        TestStr s(c.pText);
        EXPECT_EQ(StrPubIntValue(&s.ms), c.nValue) << c.pText;
    }
}

TEST_F(StrTest, HexValue)
{
    struct Case {
        const char *pText;
        UI16 nPos, nDigits;
        UI32 nValue;
    };
    // nDigits caps how many hex digits, in either case, are read from nPos, and reading stops
    // early at a non-hex byte, so "x1aFg" read from 1 with 9 gives 0x1AF. A start at or past the
    // end, or a first byte that is not a hex digit, gives 0, and eight digits fill all 32 bits.
    const Case aCases[] = {
        {"1aF", 0, 3, 0x1AF}, {"1aF", 0, 2, 0x1A}, {"x1aFg", 1, 9, 0x1AF},
        {"1aF", 3, 2, 0},     {"1aF", 9, 2, 0},    {"FFFFFFFF", 0, 8, 0xFFFFFFFF},
        {"g12", 0, 3, 0},
    };
    for (const Case &c : aCases) {
        TestStr s(c.pText);
        EXPECT_EQ(StrPubHexValue(&s.ms, c.nPos, c.nDigits), c.nValue) << c.pText;
    }
}

TEST_F(StrTest, Compare)
{
    struct Case {
        const char *pFirst, *pSecond;
        int nOrder;
    };
    // Length decides first: "b" comes before "aa" because 1 byte is fewer than 2. Strings of equal
    // length compare byte by byte as unsigned values, so "\xFF" is above "a". The answer is -1, 0
    // or 1.
    const Case aCases[] = {
        {"", "", 0},       {"b", "aa", -1},  {"ab", "aa", 1}, {"aa", "ab", -1},
        {"abc", "abc", 0}, {"\xFF", "a", 1}, {"a", "", 1},    {"", "a", -1},
    };
    for (const Case &c : aCases) {
        TestStr a(c.pFirst), b(c.pSecond);
        EXPECT_EQ(StrPubCompare(&a.ms, &b.ms), c.nOrder) << c.pFirst << " vs " << c.pSecond;
    }
}

TEST_F(StrTest, Find)
{
    struct Case {
        const char *pMain, *pSub;
        UI16 nPos, nTries;
        bool fNoCase;
        bool fFound;
        UI16 nFoundAt;
    };
    // nPos is the first start tried and, on success, where the match was found. nTries caps how
    // many start positions are tried, with 0 meaning no cap: "world" is at 6, so 6 tries from 0
    // miss it and 7 find it. After a partial match the search moves to the next start, so "aab" is
    // found at 3 in "aaaaab". An empty pattern matches at the start position, but not inside an
    // empty string.
    const Case aCases[] = {
        {"hello world", "o", 0, 0, false, true, 4},
        {"hello world", "o", 5, 0, false, true, 7},
        {"hello world", "WORLD", 0, 0, false, false, 0},
        {"hello world", "WORLD", 0, 0, true, true, 6},
        {"hello world", "world", 0, 6, false, false, 0},
        {"hello world", "world", 0, 7, false, true, 6},
        {"hello world", "world", 6, 1, false, true, 6},
        {"hello world", "", 3, 0, false, true, 3},
        {"", "", 0, 0, false, false, 0},
        {"abc", "a", 3, 0, false, false, 0},
        {"abc", "bcd", 1, 0, false, false, 0},
        {"abc", "abcd", 0, 0, false, false, 0},
        {"aab", "ab", 0, 0, false, true, 1},
        {"aaaaab", "aab", 0, 0, false, true, 3},
        {"xyzab", "ab", 1, 0, false, true, 3},
        {"xyzab", "ab", 0, 3, false, false, 0},
        {"xyzab", "ab", 0, 4, false, true, 3},
        {"abca", "ab", 1, 0, false, false, 0},
        {"a-b-A-B", "a-B", 0, 0, true, true, 0},
        {"a-b-A-B", "A-B", 1, 0, false, true, 4},
    };
    for (const Case &c : aCases) {
        TestStr m(c.pMain), s(c.pSub);
        UI16 nPos = c.nPos;
        bool fFound = StrPubFind(&m.ms, &s.ms, &nPos, c.nTries,
                                 c.fNoCase ? StrPubEqualNoCase : StrPubEqualExact);
        EXPECT_EQ(fFound, c.fFound) << c.pMain << "/" << c.pSub;
        if (c.fFound) {
            EXPECT_EQ(nPos, c.nFoundAt) << c.pMain << "/" << c.pSub;
        }
    }
}

TEST_F(StrTest, KeywordTables)
{
    TestStr table, on("ON"), off("OFF");
    EXPECT_EQ(StrPubTableAdd(&table.ms, &on.ms, 7), 0);
    EXPECT_EQ(StrPubTableAdd(&table.ms, &off.ms, 9), 0);
    // Each entry is a value byte, a length byte and the key, so ON with value 7 is stored as 7, 2,
    // 'O', 'N'.
    EXPECT_EQ(table.text(), std::string("\x07\x02ON\x09\x03OFF"));

    struct Case {
        const char *pKey;
        bool fNoCase;
        SI16 nAnswer;
    };
    // Find answers the stored value, -1 when no entry matches, and -3 for an empty key. Keys must
    // match in full, so "OF" and "OFFX" miss.
    const Case aCases[] = {
        {"OFF", false, 9}, {"ON", false, 7}, {"OF", false, -1},   {"off", false, -1},
        {"off", true, 9},  {"", false, -3},  {"OFFX", false, -1}, {"N", false, -1},
    };
    for (const Case &c : aCases) {
        TestStr key(c.pKey);
        EXPECT_EQ(
            StrPubTableFind(&table.ms, &key.ms, c.fNoCase ? StrPubEqualNoCase : StrPubEqualExact),
            c.nAnswer)
            << c.pKey;
    }
    TestStr empty, longKey(std::string(256, 'k')), maxKey(std::string(255, 'k'));
    // Add answers 0 on success and a nonzero code when it refuses: 4 for an empty key, 3 for a key
    // over 255 bytes, and 1 for a value over 255. A refused add leaves the 9-byte table unchanged,
    // and a 255-byte key, the most a length byte can hold, is accepted.
    EXPECT_EQ(StrPubTableAdd(&table.ms, &empty.ms, 1), 4);
    EXPECT_EQ(StrPubTableAdd(&table.ms, &longKey.ms, 1), 3);
    EXPECT_EQ(StrPubTableAdd(&table.ms, &on.ms, 256), 1);
    // Find refuses a 256-byte key with -3, just as it refuses an empty one.
    EXPECT_EQ(StrPubTableFind(&table.ms, &longKey.ms, StrPubEqualExact), -3);
    EXPECT_EQ(table.text().size(), 9u);
    EXPECT_EQ(StrPubTableAdd(&table.ms, &maxKey.ms, 200), 0);
    EXPECT_EQ(StrPubTableFind(&table.ms, &maxKey.ms, StrPubEqualExact), 200);
}

TEST_F(StrTest, CorruptTablesAnswerMinusTwo)
{
    struct Case {
        std::string sTable;
        SI16 nAnswer;
    };
    // Each damaged table answers -2. Either a length byte promises more key bytes than remain, as
    // 5 with only "ON" left, or a value byte has no length after it. The intact table at the end
    // answers 9.
    const Case aCases[] = {
        {std::string("\x07\x02"), -2},
        {std::string("\x07\x05ON"), -2},
        {std::string("\x07\x02ON\x09"), -2},
        {std::string("\x07\x02ON\x09\x04OFF"), -2},
        {std::string("\x07\x02ON\x09\x03OFF"), 9},
    };
    TestStr key("OFF");
    for (const Case &c : aCases) {
        TestStr table(c.sTable);
        EXPECT_EQ(StrPubTableFind(&table.ms, &key.ms, StrPubEqualExact), c.nAnswer)
            << c.sTable.size();
    }
}

TEST_F(StrTest, TableAddWithoutRoomLeavesTheTableUnchanged)
{
    // The table has 3 bytes free, but the entry for "ABC" needs 5 counting its value and length.
    // Add answers 2 and writes none of it, unlike Append, which keeps what fits.
    TestStr table(pattern(STR_MAX_STRING_SIZE - 3u)), key("ABC");
    EXPECT_EQ(StrPubTableAdd(&table.ms, &key.ms, 1), 2);
    EXPECT_EQ(table.text(), pattern(STR_MAX_STRING_SIZE - 3u));
}

TEST_F(StrTest, EscapeAndDeEscape)
{
    struct Case {
        std::string sPlain;
        const char *pEscaped;
    };
    // Tab, newline and return become letter escapes. Control bytes such as 0x01 and 0x00, and also
    // 0x7F, become a backslash and two upper-case hex digits. Quotes and backslashes get a
    // backslash, and 0xE9 passes unchanged. The escaped text is appended after dest's ">", and
    // DeEscape must give back the plain bytes.
    const Case aCases[] = {
        {"abc", "abc"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {std::string("\x01\x7F\x00", 3), "\\01\\7F\\00"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\slash"},
        {"\xE9t\xE9", "\xE9t\xE9"},
    };
    for (const Case &c : aCases) {
        TestStr plain(c.sPlain), dest(">");
        EXPECT_EQ(StrPubEscapeQuotes(&dest.ms, &plain.ms), QVRC_SUCCESS);
        EXPECT_EQ(dest.text(), std::string(">") + c.pEscaped);
        TestStr round(c.pEscaped);
        EXPECT_EQ(StrPubDeEscape(&round.ms), QVRC_SUCCESS) << c.pEscaped;
        EXPECT_EQ(round.text(), c.sPlain);
    }
    // A set of the caller's choice.
    TestStr plain("a-b"), dest;
    const UI8 baSet[] = {'-'};
    // StrPubEscape takes the set of bytes to prefix, which here is only '-'.
    EXPECT_EQ(StrPubEscape(&dest.ms, &plain.ms, baSet, 1), QVRC_SUCCESS);
    EXPECT_EQ(dest.text(), "a\\-b");
    // An empty source empties the destination.
    TestStr empty;
    EXPECT_EQ(StrPubEscapeQuotes(&dest.ms, &empty.ms), QVRC_SUCCESS);
    EXPECT_EQ(dest.text(), "");
    // Escaping a string into itself appends its escaped copy.
    TestStr self("q\"");
    EXPECT_EQ(StrPubEscapeQuotes(&self.ms, &self.ms), QVRC_SUCCESS);
    EXPECT_EQ(self.text(), "q\"q\\\"");
}

TEST_F(StrTest, DeEscapeResults)
{
    struct Case {
        const char *pText;
        QVRESULTCODE nResult;
        const char *pOut;
    };
    // DeEscape stops at the first bad sequence and keeps what it decoded before it. A trailing
    // backslash, a hex escape with one digit, an unknown letter after a backslash, or a lone quote
    // each answer QVRC_MSC_INVALID_STRING. A doubled quote stands for one quote.
    const Case aCases[] = {
        {"\\41", QVRC_SUCCESS, "A"},
        {"a\"\"b", QVRC_SUCCESS, "a\"b"},
        {"ab\\", QVRC_MSC_INVALID_STRING, "ab"},
        {"\\4", QVRC_MSC_INVALID_STRING, ""},
        {"x\\qy", QVRC_MSC_INVALID_STRING, "x"},
        {"a\"b", QVRC_MSC_INVALID_STRING, "a"},
        {"", QVRC_SUCCESS, ""},
    };
    for (const Case &c : aCases) {
        TestStr s(c.pText);
        EXPECT_EQ(StrPubDeEscape(&s.ms), c.nResult) << c.pText;
        EXPECT_EQ(s.text(), c.pOut) << c.pText;
    }
}

TEST_F(StrTest, EscapeClipsAtTheLimit)
{
    // Each 0x01 escapes to 3 bytes, so M bytes would need 3 M; the result clips to M and answers
    // the limit code.
    TestStr plain(std::string(STR_MAX_STRING_SIZE, '\x01')), dest;
    EXPECT_EQ(StrPubEscapeQuotes(&dest.ms, &plain.ms), QVRC_STR_SIZE_LIMIT);
    EXPECT_EQ(StrPubLength(&dest.ms), STR_MAX_STRING_SIZE);
}

TEST_F(StrTest, HexizeAndDehexize)
{
    struct Case {
        std::string sBytes;
        const char *pHex;
    };
    // Hexize writes two upper-case digits per byte and Dehexize reverses it. Each also works with
    // one record as both source and destination, and an empty source gives an empty result over
    // the old "junk".
    const Case aCases[] = {
        {"A", "41"},
        {std::string("\x00\xFF\x10", 3), "00FF10"},
        {"", ""},
    };
    for (const Case &c : aCases) {
        TestStr bytes(c.sBytes), hex("junk");
        EXPECT_EQ(StrPubHexize(&hex.ms, &bytes.ms), QVRC_SUCCESS);
        EXPECT_EQ(hex.text(), c.pHex);
        TestStr back("junk");
        EXPECT_EQ(StrPubDehexize(&back.ms, &hex.ms), QVRC_SUCCESS);
        EXPECT_EQ(back.text(), c.sBytes);
        // In place both ways.
        EXPECT_EQ(StrPubHexize(&bytes.ms, &bytes.ms), QVRC_SUCCESS);
        EXPECT_EQ(bytes.text(), c.pHex);
        EXPECT_EQ(StrPubDehexize(&bytes.ms, &bytes.ms), QVRC_SUCCESS);
        EXPECT_EQ(bytes.text(), c.sBytes);
    }
    struct DehexCase {
        const char *pHex;
        std::string sBytes;
    };
    // Dehexize accepts either case. It stops at the first pair that is not two hex digits and
    // drops a lone last digit, so "41g2" gives "A", "4142f" gives "AB", and "g1" or "4" give
    // nothing, all still answering success.
    const DehexCase aDehex[] = {
        {"41g2", "A"}, {"4142f", "AB"}, {"aBcD", "\xAB\xCD"}, {"g1", ""}, {"4", ""},
    };
    for (const DehexCase &c : aDehex) {
        TestStr hex(c.pHex), out;
        EXPECT_EQ(StrPubDehexize(&out.ms, &hex.ms), QVRC_SUCCESS);
        EXPECT_EQ(out.text(), c.sBytes) << c.pHex;
    }
}

TEST_F(StrTest, HexizeRefusesWhatWouldNotFit)
{
    // Half the limit in bytes makes exactly M hex digits. One byte more would need M + 2, so
    // Hexize refuses the whole job and leaves "keep", where Append would have kept a part.
    const UI16 nHalf = STR_MAX_STRING_SIZE / 2;
    TestStr fits(pattern(nHalf)), tooLong(pattern(nHalf + 1u)), dest("keep");
    EXPECT_EQ(StrPubHexize(&dest.ms, &tooLong.ms), QVRC_STR_SIZE_LIMIT);
    EXPECT_EQ(dest.text(), "keep");
    EXPECT_EQ(StrPubHexize(&dest.ms, &fits.ms), QVRC_SUCCESS);
    EXPECT_EQ(StrPubLength(&dest.ms), STR_MAX_STRING_SIZE);
}

TEST(StrDeathTest, ProgrammingErrorsEndTheProgram)
{
    // Length on a record that is not a string trips the type assertion. Grow or EnsureFree by 0,
    // and SetLength beyond a capacity of 0, are caught as well.
    SStrSTRING sEmpty = {QVLTYPE_EMPTY, 0, QVL_NO_BLOCK};
    QVL_TEST_DIES(StrPubLength(&sEmpty), "DEVASSERT>pDestString->mType==QVLTYPE_STRING");
    SStrSTRING s;
    StrPubInitEmpty(&s);
    QVL_TEST_DIES(StrPubGrow(&s, 0), "nExtra != 0");
    QVL_TEST_DIES(StrPubEnsureFree(&s, 0), "nFree != 0");
    QVL_TEST_DIES(StrPubSetLength(&s, 1), "nLength <= StrPubCapacity");
}

TEST(StrDeathTest, AStaleBlockHandleIsCaught)
{
    SStrSTRING s;
    StrPubInitEmpty(&s);
    StrPubAppend(&s, "abc", 3);
    // The copy holds the same handle, so after Release it names a block that is gone, and its next
    // use is caught with a report naming pLiveSlot.
    SStrSTRING sCopy = s; // bits copied, block shared
    StrPubRelease(&s);
    QVL_TEST_DIES(StrPubAppend(&sCopy, "d", 1), "pLiveSlot");
}
