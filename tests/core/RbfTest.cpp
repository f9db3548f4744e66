// Ring views and wrap buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Qvg/QvgResultCodes.h"
#include "QvlTestSupport.h"
#include "Rbf/RbfPublic.h"

// Builds a view of two segments over the given texts (kept alive by the caller).
static SRbfRING twoSegments(const std::string &sFirst, const std::string &sSecond)
{
    // Each length is cast to UI16, so a text must stay under 65536 bytes or its length is cut.
    SRbfRING sRing;
    RbfPubInitFromBytes(&sRing, sFirst.data(), UI16(sFirst.size()));
    RbfPubInitSegment(&sRing.mBuffer[1], sSecond.data(), UI16(sSecond.size()));
    return sRing;
}

static std::string segmentText(const SRbfSEGMENT &sSeg)
{
    // Builds the text from the segment's pointer and length alone, so a zero byte inside the
    // segment is kept rather than taken as an end.
    return std::string(reinterpret_cast<const char *>(sSeg.u.mpuData), sSeg.mnLen);
}

// "first|second": the two segments of a view.
static std::string viewText(const SRbfRING &sRing)
{
    // The bar marks where segment 0 ends, so tables can check how an operation shares bytes
    // between the segments: a view of "ABC" and "DE" prints as "ABC|DE", and an empty view as "|".
    return segmentText(sRing.mBuffer[0]) + "|" + segmentText(sRing.mBuffer[1]);
}

TEST(RbfRing, LengthAndBytesAcrossBothSegments)
{
    std::string s1 = "PRI", s2 = "NT";
    SRbfRING sRing = twoSegments(s1, s2);
    // The length is the sum of both segments, 3 + 2 = 5; index 3 is the first byte of the second
    // segment, so the loop reads across the join.
    EXPECT_EQ(RbfPubGetDataLen(&sRing), 5);
    std::string sRead;
    for (UI16 i = 0; i < 5; i++) {
        sRead += char(RbfPubGetByte(&sRing, i));
    }
    EXPECT_EQ(sRead, "PRINT");
    // A null ring counts as an empty view rather than tripping an assertion.
    EXPECT_EQ(RbfPubGetDataLen(nullptr), 0);
}

TEST(RbfRing, InitFromTextAndNulls)
{
    SRbfRING sRing;
    // A text view fills only segment 0, which is why it prints with nothing after the bar.
    RbfPubInitFromText(&sRing, "hello");
    EXPECT_EQ(viewText(sRing), "hello|");
    // A null text gives an empty view whose segment 0 has a null data pointer, and null bytes with
    // length 0 are likewise empty.
    RbfPubInitFromText(&sRing, nullptr);
    EXPECT_EQ(RbfPubGetDataLen(&sRing), 0);
    EXPECT_EQ(sRing.mBuffer[0].u.mpuData, nullptr);
    RbfPubInitFromBytes(&sRing, nullptr, 0);
    EXPECT_EQ(RbfPubGetDataLen(&sRing), 0);
}

TEST(RbfRing, Skip)
{
    struct Case {
        UI16 nSkip;
        UI16 nLeft;
        const char *pView;
    };
    // Skipping all of segment 0 moves segment 1 into its place: skipping 3 of "ABC|DE" leaves
    // "DE|", not "|DE". The answer is the count of bytes left, and a skip beyond the length, 9 of
    // 5, empties the view and answers 0 instead of failing.
    const Case aCases[] = {
        {0, 5, "ABC|DE"}, {2, 3, "C|DE"}, {3, 2, "DE|"}, {4, 1, "E|"}, {5, 0, "|"}, {9, 0, "|"},
    };
    std::string s1 = "ABC", s2 = "DE";
    for (const Case &c : aCases) {
        // A fresh view for each case, since Skip changes the ring it is given.
        SRbfRING sRing = twoSegments(s1, s2);
        EXPECT_EQ(RbfPubSkip(&sRing, c.nSkip), c.nLeft) << c.nSkip;
        EXPECT_EQ(viewText(sRing), c.pView) << c.nSkip;
    }
}

TEST(RbfRing, Truncate)
{
    struct Case {
        UI16 nKeep;
        const char *pView;
    };
    // Truncate keeps the first nKeep bytes wherever they lie: 4 keeps all of segment 0 and one
    // byte of segment 1, and a count above the length, 7 of 5, leaves the view as it is.
    const Case aCases[] = {
        {0, "|"}, {2, "AB|"}, {3, "ABC|"}, {4, "ABC|D"}, {5, "ABC|DE"}, {7, "ABC|DE"},
    };
    std::string s1 = "ABC", s2 = "DE";
    for (const Case &c : aCases) {
        SRbfRING sRing = twoSegments(s1, s2);
        RbfPubTruncate(&sRing, c.nKeep);
        EXPECT_EQ(viewText(sRing), c.pView) << c.nKeep;
    }
}

TEST(RbfRing, StripQuotes)
{
    struct Case {
        const char *pFirst;
        const char *pSecond;
        const char *pView;
    };
    // A leading quote is dropped even when no closing quote follows, and a trailing quote is
    // dropped only when the view opened with one, so "abc\"" and "x\"a|\"" stay whole. When the
    // opening quote was all of segment 0, as in "\"|abc\"", segment 1 moves forward and loses its
    // closing quote, giving "abc|".
    const Case aCases[] = {
        {"\"abc\"", "", "abc|"},   {"\"abc", "", "abc|"},   {"abc\"", "", "abc\"|"},
        {"\"", "", "|"},           {"\"\"", "", "|"},       {"\"ab", "c\"", "ab|c"},
        {"\"", "abc\"", "abc|"},   {"\"abc", "\"", "abc|"}, {"", "", "|"},
        {"x\"a", "\"", "x\"a|\""},
    };
    for (const Case &c : aCases) {
        std::string s1 = c.pFirst, s2 = c.pSecond;
        SRbfRING sRing = twoSegments(s1, s2);
        RbfPubStripQuotes(&sRing);
        EXPECT_EQ(viewText(sRing), c.pView) << c.pFirst << c.pSecond;
    }
}

TEST(RbfRing, CopyToTextCutsAndTerminates)
{
    std::string s1 = "01234", s2 = "56789";
    SRbfRING sRing = twoSegments(s1, s2);
    char baText[16];
    std::memset(baText, 'z', sizeof baText);
    // The size counts the terminator, so 4 bytes of room hold 3 characters and the answer is 3;
    // the 'z' fill shows that the terminator lands right after the last copied byte. With 16 bytes
    // of room all 10 fit, taken from both segments.
    EXPECT_EQ(RbfPubCopyToText(&sRing, baText, 4), 3);
    EXPECT_STREQ(baText, "012");
    EXPECT_EQ(RbfPubCopyToText(&sRing, baText, 8), 7);
    EXPECT_STREQ(baText, "0123456");
    EXPECT_EQ(RbfPubCopyToText(&sRing, baText, sizeof baText), 10);
    EXPECT_STREQ(baText, "0123456789");
}

TEST(RbfRing, EqualsText)
{
    struct Case {
        const char *pText;
        bool fExact;
        bool fNoCase;
    };
    // Lengths must match exactly, so "PRINTX" and "PRIN" fail both ways. Only the no-case
    // comparison folds letters, so "print" matches there alone. An empty text does not match the
    // five-byte view, but it does match an empty one.
    const Case aCases[] = {
        {"PRINT", true, true},   {"PRINTX", false, false}, {"PRIN", false, false},
        {"print", false, true},  {"PRINt", false, true},   {"", false, false},
        {"PRONT", false, false},
    };
    std::string s1 = "PRI", s2 = "NT";
    SRbfRING sRing = twoSegments(s1, s2);
    for (const Case &c : aCases) {
        EXPECT_EQ(RbfPubEqualsText(&sRing, c.pText), c.fExact) << c.pText;
        EXPECT_EQ(RbfPubEqualsTextNoCase(&sRing, c.pText), c.fNoCase) << c.pText;
    }
    SRbfRING sEmpty;
    RbfPubClear(&sEmpty);
    EXPECT_TRUE(RbfPubEqualsText(&sEmpty, ""));
    // A zero byte in the view is a byte like any other: no text ends there.
    const char baZero[] = {'A', 0, 'B'};
    SRbfRING sZero;
    // sZero is 3 bytes long, so the one-byte "A" fails on length in both comparisons.
    RbfPubInitFromBytes(&sZero, baZero, 3);
    EXPECT_FALSE(RbfPubEqualsTextNoCase(&sZero, "A"));
    EXPECT_FALSE(RbfPubEqualsText(&sZero, "A"));
}

TEST(RbfRing, EqualViewsAndHighBytes)
{
    // The same four bytes are split 2 + 2 in one view and held whole in the other, and the split
    // makes no difference. With the last argument true the case must match, so "ab" against "Ab"
    // fails; with false it passes.
    std::string s1 = "ab", s2 = "C\xE9", sWhole = "AbC\xE9", sOther = "abc\xC9";
    SRbfRING sSplit = twoSegments(s1, s2);
    SRbfRING sOne;
    RbfPubInitFromBytes(&sOne, sWhole.data(), UI16(sWhole.size()));
    EXPECT_FALSE(RbfPubEqual(&sSplit, &sOne, true));
    EXPECT_TRUE(RbfPubEqual(&sSplit, &sOne, false));
    // Only ASCII letters are folded.
    RbfPubInitFromBytes(&sOne, sOther.data(), UI16(sOther.size()));
    // 0xE9 and 0xC9 are not folded to each other, so these views differ even when case is ignored.
    EXPECT_FALSE(RbfPubEqual(&sSplit, &sOne, false));
    // Cut to 3 bytes, the lengths differ, 4 against 3, so the answer stays false.
    RbfPubTruncate(&sOne, 3);
    EXPECT_FALSE(RbfPubEqual(&sSplit, &sOne, false));
}

TEST(RbfRing, ByteIs)
{
    std::string s1 = "ab", s2 = "C";
    SRbfRING sRing = twoSegments(s1, s2);
    // Index 2 is the single byte of segment 1. With the last argument true the byte must match
    // exactly; with false, 'c' matches 'C' and 'A' matches 'a'. Index 3 is past the 3-byte view
    // and answers false rather than tripping an assertion as RbfPubGetByte does.
    EXPECT_TRUE(RbfPubByteIs(&sRing, 2, 'C', true));
    EXPECT_FALSE(RbfPubByteIs(&sRing, 2, 'c', true));
    EXPECT_TRUE(RbfPubByteIs(&sRing, 2, 'c', false));
    EXPECT_TRUE(RbfPubByteIs(&sRing, 0, 'A', false));
    EXPECT_FALSE(RbfPubByteIs(&sRing, 3, 'C', false));
}

TEST(RbfRingDeathTest, ProgrammingErrorsEndTheProgram)
{
    std::string s1 = "ab";
    SRbfRING sRing = twoSegments(s1, "");
    char baText[4];
    // Each statement runs in a child process. Reading index 2 of a 2-byte view, or copying into a
    // single byte that leaves no room for any text, trips an assertion whose report must match the
    // pattern.
    QVL_TEST_DIES(RbfPubGetByte(&sRing, 2), "DEVASSERT>nIndex < RbfPubGetDataLen\\(pRingBuf\\)");
    QVL_TEST_DIES(RbfPubCopyToText(&sRing, baText, 1), "DEVASSERT>nLinearBufLen>1");
    // A view whose segment 0 is empty while segment 1 holds bytes is refused by Skip, which
    // expects the data to begin in segment 0.
    SRbfRING sBad = twoSegments("", s1);
    QVL_TEST_DIES(RbfPubSkip(&sBad, 1), "mBuffer\\[0\\].mnLen==0");
}

TEST(RbfWrapBuffer, FourByteBufferTakesExactlyFour)
{
    SRbfWRAPBUF sBuf;
    // Asking for 4 bytes gives a capacity of exactly 4. A write of 6 stores only the 4 that fit
    // and answers 4, and a write into the full buffer answers 0.
    ASSERT_EQ(RbfPubWrapBufferCreate(&sBuf, 4), QVRC_SUCCESS);
    EXPECT_EQ(RbfPubWrapBufferCapacity(&sBuf), 4);
    EXPECT_TRUE(RbfPubWrapBufferIsEmpty(&sBuf));
    EXPECT_EQ(RbfPubWrapBufferWrite(&sBuf, "abcdef", 6), 4);
    EXPECT_EQ(RbfPubWrapBufferFreeSpace(&sBuf), 0);
    EXPECT_EQ(RbfPubWrapBufferWrite(&sBuf, "e", 1), 0);
    EXPECT_EQ(RbfPubWrapBufferDataLen(&sBuf), 4);
    char baOut[8] = {};
    EXPECT_EQ(RbfPubWrapBufferRead(&sBuf, baOut, 8), 4);
    EXPECT_STREQ(baOut, "abcd");
    EXPECT_TRUE(RbfPubWrapBufferIsEmpty(&sBuf));
    EXPECT_EQ(RbfPubWrapBufferRead(&sBuf, baOut, 8), 0);
    RbfPubWrapBufferDestroy(&sBuf);
    // Destroy leaves mSize at 0, after which the capacity reads 0.
    EXPECT_EQ(sBuf.mSize, 0);
    EXPECT_EQ(RbfPubWrapBufferCapacity(&sBuf), 0);
}

TEST(RbfWrapBuffer, WrappedDataIsAViewOfTwoSegments)
{
    SRbfWRAPBUF sBuf;
    // Positions trace the wrap: "abc" fills 0 to 2, reading 2 moves the start to 2, and "def"
    // fills 3 and 4 and then wraps to 0. The view therefore starts at mpBuf + 2 with "cde" and
    // puts "f" in segment 1, which shows the storage holds 5 bytes for a capacity of 4.
    ASSERT_EQ(RbfPubWrapBufferCreate(&sBuf, 4), QVRC_SUCCESS);
    char baOut[8] = {};
    EXPECT_EQ(RbfPubWrapBufferWrite(&sBuf, "abc", 3), 3);
    EXPECT_EQ(RbfPubWrapBufferRead(&sBuf, baOut, 2), 2);
    EXPECT_EQ(RbfPubWrapBufferWrite(&sBuf, "def", 3), 3);
    SRbfRING sRing;
    EXPECT_EQ(RbfPubWrapBufferView(&sBuf, &sRing), 4);
    EXPECT_EQ(sRing.mBuffer[0].u.mpuData, sBuf.mpBuf + 2);
    EXPECT_EQ(viewText(sRing), "cde|f");
    EXPECT_TRUE(RbfPubEqualsText(&sRing, "cdef"));
    // Peek leaves the data, skip drops it across the wrap.
    std::memset(baOut, 0, sizeof baOut);
    EXPECT_EQ(RbfPubWrapBufferPeek(&sBuf, baOut, 8), 4);
    EXPECT_STREQ(baOut, "cdef");
    // Skip drops 'c', 'd' and 'e', crossing the end of the storage; the later skip of 9 drops only
    // the 1 byte left and answers 1.
    EXPECT_EQ(RbfPubWrapBufferSkip(&sBuf, 3), 3);
    EXPECT_EQ(RbfPubWrapBufferView(&sBuf, &sRing), 1);
    EXPECT_EQ(viewText(sRing), "f|");
    EXPECT_EQ(RbfPubWrapBufferSkip(&sBuf, 9), 1);
    EXPECT_EQ(RbfPubWrapBufferView(&sBuf, &sRing), 0);
    EXPECT_EQ(viewText(sRing), "|");
    RbfPubWrapBufferDestroy(&sBuf);
}

TEST(RbfWrapBuffer, LongRunThroughSmallBufferKeepsOrder)
{
    SRbfWRAPBUF sBuf;
    // A capacity of 7, with writes of 1 to 5 bytes and reads of at most 3, forces many wraps and
    // many partial writes.
    ASSERT_EQ(RbfPubWrapBufferCreate(&sBuf, 7), QVRC_SUCCESS);
    std::string sIn, sOut;
    for (int i = 0; i < 500; i++) {
        sIn += char('A' + i % 26);
    }
    size_t nPos = 0;
    while (sOut.size() < sIn.size()) {
        UI16 nChunk = UI16(std::min<size_t>(1 + nPos % 5, sIn.size() - nPos));
        // A write may take fewer bytes than offered, so nPos advances by the count taken and the
        // rest is offered again on the next pass.
        nPos += RbfPubWrapBufferWrite(&sBuf, sIn.data() + nPos, nChunk);
        char baOut[3];
        UI16 nRead = RbfPubWrapBufferRead(&sBuf, baOut, 3);
        sOut.append(baOut, nRead);
        // Data and free space must add up to the capacity of 7 wherever the data wraps.
        EXPECT_EQ(RbfPubWrapBufferDataLen(&sBuf) + RbfPubWrapBufferFreeSpace(&sBuf), 7);
    }
    EXPECT_EQ(sOut, sIn);
    RbfPubWrapBufferClear(&sBuf);
    EXPECT_TRUE(RbfPubWrapBufferIsEmpty(&sBuf));
    RbfPubWrapBufferDestroy(&sBuf);
}

TEST(RbfWrapBuffer, CallerStorage)
{
    UI8 baStorage[6];
    SRbfWRAPBUF sBuf;
    // Storage of 6 bytes gives a capacity of 5, one less, as with the created buffers; the
    // caller's array is not passed to Destroy.
    RbfPubWrapBufferInit(&sBuf, baStorage, sizeof baStorage);
    EXPECT_EQ(RbfPubWrapBufferCapacity(&sBuf), 5);
    RbfPubWrapBufferWriteAll("hello", 5, &sBuf);
    EXPECT_EQ(RbfPubWrapBufferFreeSpace(&sBuf), 0);
    // Written into an empty buffer, the bytes land at the start of the caller's array.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(baStorage), 5), "hello");
}

TEST(RbfWrapBuffer, CreateLimits)
{
    struct Case {
        bool fItems;
        UI16 n;
        QVRESULTCODE nResult;
        UI16 nSize;
    };
    // A plain buffer gets one byte more than asked, so 32765 gives 32766 and 0 gives 1, and 32766
    // is refused. An item buffer grows by 4 bytes per item: 2 items take 24 bytes and 8190 take
    // 32776, 8191 is refused, and the free slot count reads n + 3.
    const Case aCases[] = {
        {false, 32765, QVRC_SUCCESS, 32766},   {false, 32766, QVRC_RBF_INVALID_LEN, 0},
        {false, 0, QVRC_SUCCESS, 1},           {true, 8190, QVRC_SUCCESS, 32776},
        {true, 8191, QVRC_RBF_INVALID_LEN, 0}, {true, 2, QVRC_SUCCESS, 24},
    };
    for (const Case &c : aCases) {
        // Zeroed first, so that Destroy after a refused create, which leaves mSize at 0, works on
        // a defined record.
        SRbfWRAPBUF sBuf = {nullptr, 0, 0, 0};
        QVRESULTCODE nResult =
            c.fItems ? RbfPubWrapBufferCreateItems(&sBuf, c.n) : RbfPubWrapBufferCreate(&sBuf, c.n);
        EXPECT_EQ(nResult, c.nResult) << c.n;
        EXPECT_EQ(sBuf.mSize, c.nSize) << c.n;
        if (c.fItems && nResult == QVRC_SUCCESS) {
            EXPECT_EQ(RbfPubItemFreeSlots(&sBuf), c.n + 3);
        }
        RbfPubWrapBufferDestroy(&sBuf);
    }
}

TEST(RbfWrapBufferDeathTest, WriteAllBeyondFreeSpaceEndsTheProgram)
{
    UI8 baStorage[4];
    SRbfWRAPBUF sBuf;
    RbfPubWrapBufferInit(&sBuf, baStorage, sizeof baStorage);
    // Caller storage of 4 bytes holds at most 3, so WriteAll of 4 trips the free-space assertion.
    QVL_TEST_DIES(RbfPubWrapBufferWriteAll("abcd", 4, &sBuf),
                  "RbfPubWrapBufferFreeSpace\\(pWrapBuffer\\)>=nBytes");
}

TEST(RbfItems, TwoItemBufferFullAndOverwrite)
{
    SRbfWRAPBUF sBuf;
    // Item calls answer result codes instead of counts. A third Put into a 2-item buffer is
    // refused with FULL. PutOverwrite instead drops the oldest item, 0x11111111, stores the new
    // one and answers WAS_FULL, and the Gets then return what is left, oldest first.
    ASSERT_EQ(RbfPubWrapBufferCreateItems(&sBuf, 2), QVRC_SUCCESS);
    UI32 nItem = 0;
    EXPECT_EQ(RbfPubItemGet(&sBuf, &nItem), QVRC_RBF_WRAP_BUF_EMPTY);
    EXPECT_EQ(RbfPubItemPut(&sBuf, 0x11111111), QVRC_SUCCESS);
    EXPECT_EQ(RbfPubItemPut(&sBuf, 0x22222222), QVRC_SUCCESS);
    EXPECT_EQ(RbfPubItemCount(&sBuf), 2);
    EXPECT_EQ(RbfPubItemPut(&sBuf, 0x33333333), QVRC_RBF_WRAP_BUF_FULL);
    EXPECT_EQ(RbfPubItemPutOverwrite(&sBuf, 0x33333333), QVRC_RBF_WRAP_BUF_WAS_FULL);
    EXPECT_EQ(RbfPubItemCount(&sBuf), 2);
    EXPECT_EQ(RbfPubItemGet(&sBuf, &nItem), QVRC_SUCCESS);
    EXPECT_EQ(nItem, 0x22222222u);
    EXPECT_EQ(RbfPubItemGet(&sBuf, &nItem), QVRC_SUCCESS);
    EXPECT_EQ(nItem, 0x33333333u);
    EXPECT_EQ(RbfPubItemGet(&sBuf, &nItem), QVRC_RBF_WRAP_BUF_EMPTY);
    // On a buffer with room, PutOverwrite acts like Put and answers SUCCESS.
    EXPECT_EQ(RbfPubItemPutOverwrite(&sBuf, 0x44444444), QVRC_SUCCESS);
    RbfPubWrapBufferDestroy(&sBuf);
}

TEST(RbfItems, ItemsKeepOrderAcrossManyWraps)
{
    SRbfWRAPBUF sBuf;
    ASSERT_EQ(RbfPubWrapBufferCreateItems(&sBuf, 3), QVRC_SUCCESS);
    std::vector<UI32> aOut;
    // The queue is drained after every third Put, so it never holds more than 3. The 100th item, i
    // = 99, comes after the last drain at i = 98 and stays in the buffer, which is why only 99
    // come out.
    for (UI32 i = 0; i < 100; i++) {
        ASSERT_EQ(RbfPubItemPut(&sBuf, i * 7919u), QVRC_SUCCESS);
        if (i % 3 == 2) {
            UI32 nItem;
            while (RbfPubItemGet(&sBuf, &nItem) == QVRC_SUCCESS) {
                aOut.push_back(nItem);
            }
        }
    }
    ASSERT_EQ(aOut.size(), 99u);
    for (UI32 i = 0; i < 99; i++) {
        EXPECT_EQ(aOut[i], i * 7919u);
    }
    RbfPubWrapBufferDestroy(&sBuf);
}

TEST(RbfItems, OverwriteOnBufferWithoutRoomDoesNotCorruptIt)
{
    SRbfWRAPBUF sBuf;
    // A zero-item buffer has no room at all, so PutOverwrite has nothing to drop; it answers FULL
    // and stores nothing.
    ASSERT_EQ(RbfPubWrapBufferCreateItems(&sBuf, 0), QVRC_SUCCESS);
    EXPECT_EQ(RbfPubItemPutOverwrite(&sBuf, 1), QVRC_RBF_WRAP_BUF_FULL);
    EXPECT_TRUE(RbfPubWrapBufferIsEmpty(&sBuf));
    EXPECT_EQ(RbfPubItemCount(&sBuf), 0);
    RbfPubWrapBufferDestroy(&sBuf);
}
