// Value types: size rules, type names, complex records (strings and
// references), block handles, the output sink and every value writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Msc/MscPublic.h"
#include "Qvg/QvgResultCodes.h"
#include "Qvl/QvlPublic.h"
#include "QvlTestSupport.h"
#include "Str/StrPublic.h"

namespace {

// A sink that records what it gets; it takes at most mnPerCall bytes a call
// (0: all) and its wait function answers mnWaitResult after mnWaitsOk waits.
// Its context value is its number in a registry, so the functions find it.
struct TestSink {
    // Every byte the sink accepted, in order. Bytes left over by a partial write are not appended.
    std::string msOut;
    // Byte count offered to each write call. Tests use it to count calls and to see what the
    // writer re-offered after a partial write.
    std::vector<UI16> maOffered;
    // Cap on bytes taken per call. 0 takes everything; 1 forces the writer to loop once per byte.
    UI16 mnPerCall = 0;
    // Number of wait calls so far. It is incremented before being compared with mnWaitsOk.
    int mnWaits = 0;
    // Large enough that the wait never fails unless a test lowers it.
    int mnWaitsOk = 1 << 30;
    // Answer given once the allowed waits are used up; tests set a failure code here.
    QVRESULTCODE mnWaitResult = QVRC_SUCCESS;
    // The context starts at 0 and is replaced in the constructor. write and wait are static so
    // they can serve as plain function pointers; they find the object through the context.
    QvlOutSink msSink = {0, write, wait};

    // Registers the sink and takes its registry index plus 0x1000 as its context. For example, the
    // third sink ever built gets 0x1002.
    TestSink()
    {
        // The index is the registry size before the push, so every sink gets a fresh slot.
        msSink.mContext = UI32(registry().size()) + 0x1000;
        registry().push_back(this);
    }
    // Nulls the slot instead of erasing it, so the indices held by other live sinks stay valid.
    // Slots are never reused.
    ~TestSink() { registry()[msSink.mContext - 0x1000] = nullptr; }
    // Copying is deleted: a copy would carry the same context, and its destructor would clear the
    // slot the original still uses.
    TestSink(const TestSink &) = delete;
    TestSink &operator=(const TestSink &) = delete;

    // A function-local static, so the registry exists on first use.
    static std::vector<TestSink *> &registry()
    {
        static std::vector<TestSink *> aSinks;
        return aSinks;
    }
    // Takes min(nBytes, mnPerCall), or all of nBytes when mnPerCall is 0, and returns that count.
    // For example, offered 5 bytes with mnPerCall 1, it records 5, appends one byte and returns 1;
    // the writer must then offer the other 4.
    static UI16 write(UI32 nContext, const UI8 *pBytes, UI16 nBytes)
    {
        // at() throws on a context outside the registry instead of reading past its end.
        TestSink *p = registry().at(nContext - 0x1000);
        p->maOffered.push_back(nBytes);
        UI16 nTaken = (p->mnPerCall == 0 || nBytes < p->mnPerCall) ? nBytes : p->mnPerCall;
        p->msOut.append(reinterpret_cast<const char *>(pBytes), nTaken);
        return nTaken;
    }
    // Answers success for the first mnWaitsOk calls and mnWaitResult after that. With mnWaitsOk 2,
    // the third call is the first to fail.
    static QVRESULTCODE wait(UI32 nContext)
    {
        TestSink *p = registry().at(nContext - 0x1000);
        return ++p->mnWaits > p->mnWaitsOk ? p->mnWaitResult : QVRC_SUCCESS;
    }
};

// Fixture that checks each test leaves the number of block handles in use as it found it, so every
// string a test creates must be released.
class QvlTest : public ::testing::Test {
protected:
    void SetUp() override { mnHandles = QvlPubBlockHandlesInUse(); }
    // EXPECT rather than ASSERT, so a leak is reported but teardown still completes.
    void TearDown() override { EXPECT_EQ(QvlPubBlockHandlesInUse(), mnHandles); }
    UI32 mnHandles = 0;
};

// Builds a string record holding pText. The record holds a block handle, so a caller under the
// fixture must release it.
UQvlComplexVar stringVar(const char *pText)
{
    UQvlComplexVar u;
    // Clears first so the record is empty before init. A death test below shows that initialising
    // a string over a record of another type ends the program.
    QvlPubClearComplexVar(&u);
    EXPECT_EQ(QvlPubInitComplexVar(&u, QVLTYPE_STRING), QVRC_SUCCESS);
    EXPECT_EQ(StrPubAppend(&u.msString, pText, UI16(std::strlen(pText))), QVRC_SUCCESS);
    return u;
}

// Returns mBlockSize bytes of the first mapped block only; the tests use it only on short texts.
std::string textOf(const UQvlComplexVar &u)
{
    SStrMAPPED sMap;
    StrPubMapFirst(&u.msString, &sMap);
    return std::string(reinterpret_cast<const char *>(sMap.mpAddr), sMap.mBlockSize);
}

} // namespace

// All members of UQvlComplexVar overlay one 8-byte record of four UI16 units, with the type field
// at the same place in each member.
TEST(QvlTypes, RecordLayouts)
{
    EXPECT_EQ(sizeof(UQvlComplexVar), 8u);
    EXPECT_EQ(sizeof(UQvlComplexVar), QVL_COMPLEX_UI16_UNITS * sizeof(UI16));
    UQvlComplexVar u;
    QvlPubClearComplexVar(&u);
    // Written through one member and read back through two others, showing the type field is
    // shared.
    u.msRefVar.mType = 0x84;
    EXPECT_EQ(u.msGeneric.mType, 0x84);
    EXPECT_EQ(u.msString.mType, 0x84);
    // Byte offset 6, so mMemSpace is the last UI16 unit of the record.
    EXPECT_EQ(reinterpret_cast<UI8 *>(&u.msRefVar.mMemSpace) - reinterpret_cast<UI8 *>(&u), 6);
}

// Empty needs nothing. The 32-bit types take two UI16 units and count as two base items. Strings,
// any type with the 0x80 bit set, and type 17 take the whole 4-unit record as one item.
TEST(QvlTypes, Sizes)
{
    struct Case {
        UI16 nType;
        UI16 nUnits;
        UI16 nItems;
    };
    const Case aCases[] = {
        {QVLTYPE_EMPTY, 0, 0},  {QVLTYPE_UINT32, 2, 2}, {QVLTYPE_SINT32, 2, 2},
        {QVLTYPE_STRING, 4, 1}, {0x84, 4, 1},           {0x83, 4, 1},
        {0x90, 4, 1},           {0x81, 4, 1},           {17, 4, 1},
    };
    for (const Case &c : aCases) {
        EXPECT_EQ(QvlPubSizeOfInUI16(c.nType), c.nUnits) << c.nType;
        EXPECT_EQ(QvlPubSizeOfInBaseItems(c.nType), c.nItems) << c.nType;
    }
}

// Types 1, 2, 5 and 15 have no size, and asking for one ends the program with a failure report
// naming the routine. The patterns are regexes, hence the escaped parentheses.
TEST(QvlTypesDeathTest, SizesOfRefusedTypesEndTheProgram)
{
    for (UI16 nType : {UI16(1), UI16(2), UI16(5), UI16(15)}) {
        QVL_TEST_DIES(QvlPubSizeOfInUI16(nType),
                      "DEVFAIL>\"Routine QvlPubSizeOfInUI16\\(\\) needs to be updated\"");
        QVL_TEST_DIES(QvlPubSizeOfInBaseItems(nType),
                      "Routine QvlPubSizeOfInBaseItems\\(\\) needs to be updated");
    }
}

// A name follows the type value: the 0x80 bit adds "POINTER to " before the base name, and a value
// with no name is shown in hex after "VarType = ". For an unnamed pointer the whole value is
// shown, so 0x85 gives "POINTER to 85", not the base 05.
TEST(QvlTypes, ListingNames)
{
    struct Case {
        UI16 nType;
        const char *pName;
    };
    const Case aCases[] = {
        {0, "EMPTY ?????"},
        {1, "UWORD_donotuse"},
        {2, "SWORD_donotuse"},
        {3, "ULONG"},
        {4, "SLONG"},
        {16, "STRING"},
        {129, "POINTER to UWORD_donotuse"},
        {130, "POINTER to SWORD_donotuse"},
        {131, "POINTER to ULONG"},
        {132, "POINTER to SLONG"},
        {144, "POINTER to STRING"},
        {5, "VarType = 05"},
        {255, "VarType = POINTER to FF"},
        {128, "VarType = POINTER to 80"},
        {0x85, "VarType = POINTER to 85"},
        {0x123, "VarType = 123"},
    };
    // Buffer supplied by the caller. The result is compared by content, so it may point into
    // baName or at a constant name.
    char baName[40];
    for (const Case &c : aCases) {
        EXPECT_STREQ(QvlPubTypeName(c.nType, baName, sizeof baName), c.pName) << c.nType;
    }
}

TEST(QvlTypes, TypeClasses)
{
    // BaseType strips the 0x80 reference bit: 0x90 gives 0x10, the string type.
    EXPECT_EQ(QvlPubBaseType(0x90), QVLTYPE_STRING);
    EXPECT_TRUE(QvlPubIsRefType(0x84));
    EXPECT_FALSE(QvlPubIsRefType(4));
    EXPECT_TRUE(QvlPubIsComplexType(16));
    EXPECT_FALSE(QvlPubIsComplexType(15));
    for (UI16 n = 0; n < 20; n++) {
        // Valid variable types are 1 to 4 and 16, even though the size routines refuse 1 and 2.
        EXPECT_EQ(QvlPubIsValidVarType(n), (n >= 1 && n <= 4) || n == 16) << n;
        // Sized types in this range are 0, 3, 4 and everything from 16 up; 1, 2 and 5 to 15 are
        // not.
        EXPECT_EQ(QvlPubIsSizedType(n), n == 0 || n == 3 || n == 4 || n >= 16) << n;
    }
}

// Copying a string duplicates its text into a new block, so later edits to either record do not
// show in the other.
TEST_F(QvlTest, CopiedStringsAreIndependent)
{
    UQvlComplexVar src = stringVar("hello");
    UQvlComplexVar dst;
    QvlPubClearComplexVar(&dst);
    // The destination must already carry the source's type; the next test shows that a mismatch
    // copies nothing.
    dst.msString.mType = QVLTYPE_STRING;
    EXPECT_EQ(QvlPubCopyComplexVar(&dst, &src), QVRC_SUCCESS);
    EXPECT_EQ(textOf(dst), "hello");
    // Different block handles show the text was duplicated, not shared.
    EXPECT_NE(dst.msString.mpSStrData, src.msString.mpSStrData);
    // Overwrites one character, at position 0, with 'J'.
    StrPubSetChars(&src.msString, 'J', 0, 1);
    EXPECT_EQ(StrPubAppend(&dst.msString, "!", 1), QVRC_SUCCESS);
    EXPECT_EQ(textOf(src), "Jello");
    EXPECT_EQ(textOf(dst), "hello!");
    EXPECT_EQ(QvlPubReleaseComplexVar(&src), QVRC_SUCCESS);
    EXPECT_EQ(QvlPubReleaseComplexVar(&dst), QVRC_SUCCESS);
    // Releasing leaves the record empty, ready to be initialised again.
    EXPECT_EQ(src.msGeneric.mType, QVLTYPE_EMPTY);
}

// A copy between records of different types returns QVRC_QVL_TYPE_MISMATCH and leaves the
// destination's type and payload as they were. A null on either side returns QVRC_NULL_POINTER
// instead of ending the program.
TEST_F(QvlTest, CopyBetweenDifferentTypesChangesNothing)
{
    UQvlComplexVar src = stringVar("abc");
    UQvlComplexVar dst;
    QvlPubClearComplexVar(&dst);
    // A marker in the payload, showing that the refused copy writes nothing.
    dst.msTemplate2.mLong = 0x12345678;
    EXPECT_EQ(QvlPubCopyComplexVar(&dst, &src), QVRC_QVL_TYPE_MISMATCH);
    EXPECT_EQ(dst.msGeneric.mType, QVLTYPE_EMPTY);
    EXPECT_EQ(dst.msTemplate2.mLong, 0x12345678u);
    EXPECT_EQ(QvlPubCopyComplexVar(nullptr, &src), QVRC_NULL_POINTER);
    EXPECT_EQ(QvlPubCopyComplexVar(&dst, nullptr), QVRC_NULL_POINTER);
    QvlPubReleaseComplexVar(&src);
}

// Reference records and empty records are copied whole. The 0xAB fill shows that every destination
// byte is overwritten to match the source.
TEST_F(QvlTest, CopyOfReferencesAndEmptyRecords)
{
    UQvlComplexVar src, dst;
    QvlPubClearComplexVar(&src);
    // Offset 12, element 3, global space, type SINT32. The stored type gains the 0x80 reference
    // bit.
    EXPECT_EQ(QvlPubInitRefVar(&src.msRefVar, 12, 3, QVLVARSPACE_GLOBAL, QVLTYPE_SINT32),
              QVRC_SUCCESS);
    std::memset(static_cast<void *>(&dst), 0xAB, sizeof dst);
    // Only the type has to match for the copy to go ahead.
    dst.msGeneric.mType = src.msGeneric.mType;
    EXPECT_EQ(QvlPubCopyComplexVar(&dst, &src), QVRC_SUCCESS);
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0);

    QvlPubClearComplexVar(&src);
    std::memset(static_cast<void *>(&dst), 0xAB, sizeof dst);
    dst.msGeneric.mType = QVLTYPE_EMPTY;
    // Empty to empty succeeds and writes a cleared string payload (zero length, QVL_NO_BLOCK) over
    // the 0xAB fill.
    EXPECT_EQ(QvlPubCopyComplexVar(&dst, &src), QVRC_SUCCESS);
    EXPECT_EQ(dst.msString.mStrLen, 0);
    EXPECT_EQ(dst.msString.mpSStrData, QVL_NO_BLOCK);
}

// Releasing a reference only sets its type to empty; offset, element and space stay as they were.
// Releasing the now-empty record again succeeds and changes nothing.
TEST_F(QvlTest, ReleasingAReferenceClearsOnlyItsType)
{
    UQvlComplexVar u;
    QvlPubClearComplexVar(&u);
    EXPECT_EQ(QvlPubInitRefVar(&u.msRefVar, 7, 2, QVLVARSPACE_SUPER, QVLTYPE_STRING), QVRC_SUCCESS);
    // 0x90 is the string type 0x10 plus the reference bit 0x80.
    EXPECT_EQ(u.msRefVar.mType, 0x90);
    EXPECT_EQ(QvlPubReleaseComplexVar(&u), QVRC_SUCCESS);
    EXPECT_EQ(u.msRefVar.mType, QVLTYPE_EMPTY);
    EXPECT_EQ(u.msRefVar.mVarOffset, 7);
    EXPECT_EQ(u.msRefVar.mElement, 2);
    EXPECT_EQ(u.msRefVar.mMemSpace, QVLVARSPACE_SUPER);
    // Empty stays empty.
    EXPECT_EQ(QvlPubReleaseComplexVar(&u), QVRC_SUCCESS);
    EXPECT_EQ(u.msRefVar.mVarOffset, 7);
}

// Spaces 0 to 2 and types 1, 3, 4 and 16 are accepted. Anything else returns an error and a DEVMSG
// report, yet the record is still filled with the type plus 0x80, the offset, the element and the
// space in every case.
TEST_F(QvlTest, InitRefVar)
{
    struct Case {
        UI16 nType, nSpace;
        QVRESULTCODE nResult;
        const char *pReport;
    };
    const Case aCases[] = {
        {4, 2, QVRC_SUCCESS, ""},
        {3, 0, QVRC_SUCCESS, ""},
        {16, 1, QVRC_SUCCESS, ""},
        {1, 0, QVRC_SUCCESS, ""},
        {4, 3, QVRC_QVL_UNKNOWN_VAR_SPACE, "DEVMSG>Unknown var space"},
        {4, 0xDE, QVRC_QVL_UNKNOWN_VAR_SPACE, "DEVMSG>Unknown var space"},
        {5, 0, QVRC_QVL_UNKNOWN_VAR_TYPE, "DEVMSG>Unknown var type"},
        {0, 0, QVRC_QVL_UNKNOWN_VAR_TYPE, "DEVMSG>Unknown var type"},
        {0xAD, 9, QVRC_QVL_UNKNOWN_VAR_TYPE, "DEVMSG>Unknown var type"},
    };
    for (const Case &c : aCases) {
        // Constructed inside the loop, so each case runs with its own capture in place.
        QvlTestReportCapture sCapture;
        UQvlComplexVar u;
        QvlPubClearComplexVar(&u);
        EXPECT_EQ(QvlPubInitRefVar(&u.msRefVar, 100, 5, c.nSpace, c.nType), c.nResult) << c.nType;
        // 0xAD already has bit 0x80 set, so its stored type stays 0xAD.
        EXPECT_EQ(u.msRefVar.mType, c.nType | 0x80);
        EXPECT_EQ(u.msRefVar.mVarOffset, 100);
        EXPECT_EQ(u.msRefVar.mElement, 5);
        EXPECT_EQ(u.msRefVar.mMemSpace, c.nSpace);
        // For success rows the pattern is empty and find returns 0, so this check always passes
        // for them; the next line checks that nothing was reported.
        EXPECT_NE(QvlTestReportCapture::reports().find(c.pReport), std::string::npos);
        // Reports appear exactly when the call fails.
        EXPECT_EQ(QvlTestReportCapture::reports().empty(), c.nResult == QVRC_SUCCESS);
    }
}

// Initialising a held string again resets it to empty with no block. SINT32 is not a complex type
// and is refused with a report. An unknown type 0x21 makes release fail, while copying a record
// onto itself succeeds.
TEST_F(QvlTest, InitComplexVar)
{
    // "held" is never released by name; the fixture's handle-count check expects re-initialising
    // to have freed its block.
    UQvlComplexVar u = stringVar("held");
    EXPECT_EQ(QvlPubInitComplexVar(&u, QVLTYPE_STRING), QVRC_SUCCESS);
    EXPECT_EQ(u.msString.mType, QVLTYPE_STRING);
    EXPECT_EQ(u.msString.mStrLen, 0);
    EXPECT_EQ(u.msString.mpSStrData, QVL_NO_BLOCK);
    {
        QvlTestReportCapture sCapture;
        EXPECT_EQ(QvlPubInitComplexVar(&u, QVLTYPE_SINT32), QVRC_QVL_UNKNOWN_VAR_TYPE);
        EXPECT_NE(QvlTestReportCapture::reports().find("DEVMSG>Unknown complex var type"),
                  std::string::npos);
        u.msGeneric.mType = 0x21;
        EXPECT_EQ(QvlPubReleaseComplexVar(&u), QVRC_QVL_UNKNOWN_VAR_TYPE);
        // Set again so the copy sees 0x21 whatever the failed release left in the type.
        u.msGeneric.mType = 0x21;
        EXPECT_EQ(QvlPubCopyComplexVar(&u, &u), QVRC_SUCCESS);
    }
}

// Each misuse here ends the program with the named assertion: initialising a reference over a
// non-empty record, passing a null complex record, and initialising a string over a record of
// another type.
TEST(QvlDeathTest, ProgrammingErrorsEndTheProgram)
{
    UQvlComplexVar u;
    QvlPubClearComplexVar(&u);
    // A reference type, neither empty nor string, so both inits below hit their assertions.
    u.msGeneric.mType = QVLTYPE_SINT32 | QVLTYPE_REFTYPE_MASK;
    QVL_TEST_DIES(QvlPubInitRefVar(&u.msRefVar, 0, 0, 0, 4), "pRefVar->mType == QVLTYPE_EMPTY");
    QVL_TEST_DIES(QvlPubInitComplexVar(nullptr, QVLTYPE_STRING), "DEVASSERT>pComplexVar");
    QVL_TEST_DIES(QvlPubInitComplexVar(&u, QVLTYPE_STRING), "QVLTYPE_STRING");
}

// Handles map to addresses that can be re-pointed. A freed handle's value is not handed out by the
// next New, so a stale copy cannot reach the new block.
TEST_F(QvlTest, BlockHandlesAreReusedButNeverAliased)
{
    int aBlocks[3];
    UI32 nBefore = QvlPubBlockHandlesInUse();
    QVLBLOCKHANDLE nFirst = QvlPubBlockHandleNew(&aBlocks[0]);
    QVLBLOCKHANDLE nSecond = QvlPubBlockHandleNew(&aBlocks[1]);
    EXPECT_NE(nFirst, QVL_NO_BLOCK);
    EXPECT_NE(nFirst, nSecond);
    EXPECT_EQ(QvlPubBlockHandlesInUse(), nBefore + 2);
    EXPECT_EQ(QvlPubBlockAddress(nFirst), &aBlocks[0]);
    // Re-points an existing handle without changing the handle value.
    QvlPubBlockHandleSet(nFirst, &aBlocks[2]);
    EXPECT_EQ(QvlPubBlockAddress(nFirst), &aBlocks[2]);
    QvlPubBlockHandleFree(nFirst);
    QVLBLOCKHANDLE nThird = QvlPubBlockHandleNew(&aBlocks[0]);
    EXPECT_NE(nThird, nFirst);
    // QVL_NO_BLOCK resolves to null rather than ending the program, unlike a freed handle.
    EXPECT_EQ(QvlPubBlockAddress(QVL_NO_BLOCK), nullptr);
    QvlPubBlockHandleFree(nSecond);
    QvlPubBlockHandleFree(nThird);
    EXPECT_EQ(QvlPubBlockHandlesInUse(), nBefore);
}

// 10000 handles live at once must each resolve to their own block. The array is static, so it is
// not on the test's stack.
TEST_F(QvlTest, ManyHandlesAtOnce)
{
    static int aBlocks[10000];
    std::vector<QVLBLOCKHANDLE> aHandles;
    for (int &nBlock : aBlocks) {
        aHandles.push_back(QvlPubBlockHandleNew(&nBlock));
    }
    for (size_t i = 0; i < aHandles.size(); i++) {
        ASSERT_EQ(QvlPubBlockAddress(aHandles[i]), &aBlocks[i]);
    }
    for (QVLBLOCKHANDLE nHandle : aHandles) {
        QvlPubBlockHandleFree(nHandle);
    }
}

// Resolving or freeing a handle after it was freed, or resolving a value never issued, hits the
// pLiveSlot assertion.
TEST(QvlDeathTest, StaleAndInventedHandlesAreCaught)
{
    int nBlock = 0;
    QVLBLOCKHANDLE nHandle = QvlPubBlockHandleNew(&nBlock);
    QvlPubBlockHandleFree(nHandle);
    QVL_TEST_DIES(QvlPubBlockAddress(nHandle), "pLiveSlot");
    QVL_TEST_DIES(QvlPubBlockHandleFree(nHandle), "pLiveSlot");
    QVL_TEST_DIES(QvlPubBlockAddress(0x000FFFFF), "pLiveSlot");
}

// Checks each writer's exact text. Hex, octal and binary are zero-padded to the full width of the
// type: Oct16 of 8 is "000010" because six octal digits cover 16 bits, and Oct32 always has eleven
// digits. HexDec32 adds the signed decimal and a carriage return, so 0xFFFFFFFE shows (-2).
TEST(QvlWriters, TextOfEveryWriter)
{
    struct Case {
        const char *pName;
        QVRESULTCODE (*pWrite)(const QvlOutSink *);
        const char *pText;
    };
    const Case aCases[] = {
        {"SI16", [](const QvlOutSink *p) { return QvlPubWriteSI16(p, -32768); }, "-32768"},
        {"SI32", [](const QvlOutSink *p) { return QvlPubWriteSI32(p, -2147483647 - 1); },
         "-2147483648"},
        {"UI16", [](const QvlOutSink *p) { return QvlPubWriteUI16(p, 65535); }, "65535"},
        {"UI32", [](const QvlOutSink *p) { return QvlPubWriteUI32(p, 4294967295u); }, "4294967295"},
        {"Hex16", [](const QvlOutSink *p) { return QvlPubWriteHex16(p, 0xA); }, "000A"},
        {"Hex32", [](const QvlOutSink *p) { return QvlPubWriteHex32(p, 0xBEEF); }, "0000BEEF"},
        {"HexDec32", [](const QvlOutSink *p) { return QvlPubWriteHexDec32(p, 0xFFFFFFFE); },
         "0xFFFFFFFE (-2)\r"},
        {"HexDec32 small", [](const QvlOutSink *p) { return QvlPubWriteHexDec32(p, 26); },
         "0x0000001A (26)\r"},
        {"Oct16", [](const QvlOutSink *p) { return QvlPubWriteOct16(p, 8); }, "000010"},
        {"Oct32", [](const QvlOutSink *p) { return QvlPubWriteOct32(p, 0xFFFFFFFF); },
         "37777777777"},
        {"Oct32 zero", [](const QvlOutSink *p) { return QvlPubWriteOct32(p, 0); }, "00000000000"},
        {"Bin16", [](const QvlOutSink *p) { return QvlPubWriteBin16(p, 0x8001); },
         "1000000000000001"},
        {"Bin32", [](const QvlOutSink *p) { return QvlPubWriteBin32(p, 1); },
         "00000000000000000000000000000001"},
        {"Bin32 high", [](const QvlOutSink *p) { return QvlPubWriteBin32(p, 0x80000000); },
         "10000000000000000000000000000000"},
        {"Char", [](const QvlOutSink *p) { return QvlPubWriteChar(p, 0); }, "\0"},
        {"HexBytes",
         [](const QvlOutSink *p) {
             // HexBytes writes two upper-case digits per byte with no separator.
             const UI8 baBytes[] = {0x00, 0xAB, 0x7F};
             return QvlPubWriteHexBytes(p, baBytes, 3);
         },
         "00AB7F"},
    };
    for (const Case &c : aCases) {
        // Both with a sink that takes everything and one that takes a byte a call.
        for (UI16 nPerCall : {UI16(0), UI16(1)}) {
            TestSink sSink;
            sSink.mnPerCall = nPerCall;
            EXPECT_EQ(c.pWrite(&sSink.msSink), QVRC_SUCCESS) << c.pName;
            // The Char row's text is "\0", whose first character ends the C string, so the
            // expectation is rebuilt as one NUL byte; std::string(c.pText) would be empty.
            std::string sExpected = c.pText[0] ? std::string(c.pText) : std::string(1, '\0');
            EXPECT_EQ(sSink.msOut, sExpected) << c.pName;
            if (nPerCall == 1) {
                // With one byte taken per call, the call count equals the text length, so no call
                // offers zero bytes.
                EXPECT_EQ(sSink.maOffered.size(), sExpected.size()) << c.pName;
            }
        }
    }
}

// After a partial write the writer offers the rest again (5, 4, 3, 2, 1) and waits between calls
// but not after the last, hence 4 waits for 5 bytes. An empty write makes no call at all.
TEST(QvlWriters, OneBytePerCallSinkGetsEverythingInOrder)
{
    TestSink sSink;
    sSink.mnPerCall = 1;
    EXPECT_EQ(QvlPubWrite(&sSink.msSink, "hello", 5), QVRC_SUCCESS);
    EXPECT_EQ(sSink.msOut, "hello");
    EXPECT_EQ(sSink.mnWaits, 4);
    EXPECT_EQ(sSink.maOffered, (std::vector<UI16>{5, 4, 3, 2, 1}));
    EXPECT_EQ(QvlPubWrite(&sSink.msSink, "", 0), QVRC_SUCCESS);
    EXPECT_EQ(sSink.maOffered.size(), 5u);
}

// Once the wait answers a failure the writer stops. In the plain row, with one byte per call: 'a',
// wait, 'b', wait, 'c', then the third wait fails, leaving "abc".
TEST(QvlWriters, FailingWaitStopsTheWriter)
{
    struct Case {
        const char *pName;
        QVRESULTCODE (*pWrite)(const QvlOutSink *);
        int nWaitsOk;
        const char *pWritten;
    };
    const Case aCases[] = {
        {"plain", [](const QvlOutSink *p) { return QvlPubWrite(p, "abcdef", 6); }, 2, "abc"},
        {"HexDec32 in its first piece",
         [](const QvlOutSink *p) { return QvlPubWriteHexDec32(p, 5); }, 0, "0"},
        {"HexDec32 in its third piece",
         [](const QvlOutSink *p) { return QvlPubWriteHexDec32(p, 5); }, 8, "0x00000005 "},
        {"Bin32 in its upper half", [](const QvlOutSink *p) { return QvlPubWriteBin32(p, 1); }, 3,
         "0000"},
        {"HexBytes in its second chunk",
         [](const QvlOutSink *p) {
             static const UI8 baBytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
             return QvlPubWriteHexBytes(p, baBytes, 12);
         },
         15, "01020304050607080"},
    };
    // No wait falls between a writer's pieces. In the HexDec32 third-piece row, the eight allowed
    // waits are used up inside the first ten characters and the ninth fails after the space. In
    // the HexBytes row, 15 waits cover the first 16-character chunk and the sixteenth fails after
    // the next chunk's first digit.
    for (const Case &c : aCases) {
        TestSink sSink;
        sSink.mnPerCall = 1;
        sSink.mnWaitsOk = c.nWaitsOk;
        sSink.mnWaitResult = QVRC_RESOURCE_FULL;
        // The writer returns the wait's failure code unchanged.
        EXPECT_EQ(c.pWrite(&sSink.msSink), 0x0205) << c.pName;
        EXPECT_EQ(sSink.msOut, c.pWritten) << c.pName;
    }
    // A wait answering a success code below 0x100 lets the writer go on.
    TestSink sSink;
    sSink.mnPerCall = 2;
    sSink.mnWaitsOk = 0;
    sSink.mnWaitResult = 0x00FF;
    // At two bytes a call, the 8 digits go in 4 calls with 3 waits, each answering 0x00FF.
    EXPECT_EQ(QvlPubWriteHex32(&sSink.msSink, 0x1234), QVRC_SUCCESS);
    EXPECT_EQ(sSink.msOut, "00001234");
}

// HexBytes hands the sink 8 input bytes (16 characters) at a time: 20 bytes give 16, 16 and 8, and
// exactly 16 bytes give two chunks and no empty third.
TEST(QvlWriters, HexBytesGoInChunksOfEightBytes)
{
    std::vector<UI8> aBytes(20);
    for (size_t i = 0; i < aBytes.size(); i++) {
        // Each byte is i * 17 modulo 256, so bytes 0 to 3 print "00112233" and byte 19 (323 - 256
        // = 67 = 0x43) prints "43".
        aBytes[i] = UI8(i * 17);
    }
    TestSink sSink;
    EXPECT_EQ(QvlPubWriteHexBytes(&sSink.msSink, aBytes.data(), 20), QVRC_SUCCESS);
    EXPECT_EQ(sSink.maOffered, (std::vector<UI16>{16, 16, 8}));
    EXPECT_EQ(sSink.msOut.substr(0, 8), "00112233");
    EXPECT_EQ(sSink.msOut.size(), 40u);
    EXPECT_EQ(sSink.msOut.substr(38), "43");
    sSink.maOffered.clear();
    EXPECT_EQ(QvlPubWriteHexBytes(&sSink.msSink, aBytes.data(), 16), QVRC_SUCCESS);
    EXPECT_EQ(sSink.maOffered, (std::vector<UI16>{16, 16}));
    sSink.maOffered.clear();
    // A null pointer with zero bytes makes no sink call and succeeds.
    EXPECT_EQ(QvlPubWriteHexBytes(&sSink.msSink, nullptr, 0), QVRC_SUCCESS);
    EXPECT_TRUE(sSink.maOffered.empty());
}

// Quoting only adds a double quote at each end; a quote inside the text is written as it stands.
TEST_F(QvlTest, StringWriter)
{
    UQvlComplexVar u = stringVar("a\"b");
    struct Case {
        bool fQuoted;
        UI16 nPerCall;
        const char *pText;
    };
    const Case aCases[] = {{false, 0, "a\"b"}, {true, 0, "\"a\"b\""}, {true, 1, "\"a\"b\""}};
    for (const Case &c : aCases) {
        TestSink sSink;
        sSink.mnPerCall = c.nPerCall;
        EXPECT_EQ(QvlPubWriteString(&sSink.msSink, &u.msString, c.fQuoted), QVRC_SUCCESS);
        EXPECT_EQ(sSink.msOut, c.pText);
    }
    QvlPubReleaseComplexVar(&u);
    UQvlComplexVar empty = stringVar("");
    TestSink sSink;
    EXPECT_EQ(QvlPubWriteString(&sSink.msSink, &empty.msString, true), QVRC_SUCCESS);
    EXPECT_EQ(sSink.msOut, "\"\"");
    sSink.mnPerCall = 1;
    // With no successful waits allowed, the first wait inside a partial write fails.
    sSink.mnWaitsOk = 0;
    sSink.mnWaitResult = QVRC_RESOURCE_FULL;
    UQvlComplexVar two = stringVar("xy");
    sSink.msOut.clear();
    // The closing quote is not written after a failure.
    EXPECT_EQ(QvlPubWriteString(&sSink.msSink, &two.msString, true), QVRC_RESOURCE_FULL);
    EXPECT_EQ(sSink.msOut, "\"x");
    QvlPubReleaseComplexVar(&two);
}

// After the self test, the language hash words equal the hash computed for this build's engine
// name, "Korvo" or "KX31"; running the self test a second time gives the same words.
TEST(QvlSelfTest, RunsAndComputesTheLanguageHash)
{
    QvlPubSelfTest();
#if QV_VARIANT_KORVO
    const char *pName = "Korvo";
#else
    const char *pName = "KX31";
#endif
    // Two UI16 words, read back one at a time through MscPubLanguageHashWord.
    UI16 aHash[2];
    MscPubComputeLanguageHash(pName, aHash);
    EXPECT_EQ(MscPubLanguageHashWord(0), aHash[0]);
    EXPECT_EQ(MscPubLanguageHashWord(1), aHash[1]);
    QvlPubSelfTest();
    EXPECT_EQ(MscPubLanguageHashWord(0), aHash[0]);
}
