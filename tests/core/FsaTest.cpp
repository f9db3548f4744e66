// The desktop file adapter: name rules, open modes, reading and writing,
// reading lines, comparing ages, mapping, listing, renaming and erasing, each
// test in a fresh folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Fsa/FsaPublic.h"
#include "Qvg/QvgResultCodes.h"
#include "Rbf/RbfPublic.h"
#include "Sys/SysPublic.h"
#include "support/TestProcess.h"

// A view over the whole text (kept alive by the caller).
static SRbfRING view(const std::string &sText)
{
    // The length is narrowed to UI16, so a text must stay under 65536 bytes to be viewed whole.
    SRbfRING sRing;
    RbfPubInitFromBytes(&sRing, sText.data(), static_cast<UI16>(sText.size()));
    return sRing;
}

// A view over a string literal (which lives as long as the program).
static SRbfRING view(const char *pLiteral)
{
    SRbfRING sRing;
    RbfPubInitFromText(&sRing, pLiteral);
    return sRing;
}

// Runs every test inside an empty scratch folder and goes back afterwards.
class FsaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The working folder is saved first so TearDown can return to it; every relative name the
        // adapter opens then lands in this test's own scratch folder, so no test sees another's
        // files.
        m_sWasIn = std::filesystem::current_path();
        std::filesystem::current_path(m_sDir.path());
    }
    void TearDown() override { std::filesystem::current_path(m_sWasIn); }

    // Opens a file, expecting success.
    static SFsaFILE *open(const std::string &sName, UI8 nMode)
    {
        // The view points into sName, which outlives the open call below.
        SRbfRING sName_ = view(sName);
        // Preset to a value no check expects, so an open that never writes the result fails the
        // check.
        QVRESULTCODE nResult = 0xFFFF;
        SFsaFILE *psFile = FsaPubOpen(1, &sName_, nMode, 0, &nResult);
        // EXPECT rather than ASSERT because the helper returns a value; callers assert on the
        // returned pointer themselves.
        EXPECT_EQ(nResult, QVRC_SUCCESS) << sName;
        return psFile;
    }

    static QVRESULTCODE openFailure(const std::string &sName, UI8 nMode)
    {
        SRbfRING sName_ = view(sName);
        QVRESULTCODE nResult = 0;
        SFsaFILE *psFile = FsaPubOpen(1, &sName_, nMode, 0, &nResult);
        EXPECT_EQ(psFile, nullptr);
        // Closing stays harmless on null, as NullRecordsMoveNothing shows, and releases the record
        // should an open succeed here.
        FsaPubClose(&psFile);
        return nResult;
    }

    // The folder to return to in TearDown.
    std::filesystem::path m_sWasIn;
    // m_sDir.file(name) is how the tests reach the same file the adapter opens by its bare name.
    TestTempDir m_sDir;
};

// One name and the result FsaPubCheckFilename must give for it.
struct SNameCase {
    std::string mName;
    QVRESULTCODE mnExpected;
};

TEST(FsaCheckFilename, Rules)
{
    // 23 characters is the longest accepted name and 24 is refused; enclosing quotes do not count
    // toward the length, as the quoted cases show. Opening takes longer names
    // (LongestNameARecordHolds), so the check and the open keep different limits.
    const std::string s23(23, 'a'), s24(24, 'a');
    // Empty, a bare pair of quotes and a lone quote all count as empty; slashes, backslashes and
    // spaces pass, while ? * : < > |, an inner quote, NUL, control bytes and bytes from 0x80 up
    // are refused.
    const SNameCase aCases[] = {
        {"", QVRC_FSA_FILENAME_EMPTY},
        {"\"\"", QVRC_FSA_FILENAME_EMPTY},
        {"\"", QVRC_FSA_FILENAME_EMPTY},
        {s23, QVRC_SUCCESS},
        {s24, QVRC_FSA_FILENAME_TOO_LONG},
        {"\"" + s23 + "\"", QVRC_SUCCESS},
        {"\"" + s24 + "\"", QVRC_FSA_FILENAME_TOO_LONG},
        {"app.qvc", QVRC_SUCCESS},
        {"dir/sub\\a b.c", QVRC_SUCCESS},
        {"a?b", QVRC_FSA_FILENAME_INVALID_CHR},
        {"a*b", QVRC_FSA_FILENAME_INVALID_CHR},
        {"a:b", QVRC_FSA_FILENAME_INVALID_CHR},
        {"a<b", QVRC_FSA_FILENAME_INVALID_CHR},
        {"a>b", QVRC_FSA_FILENAME_INVALID_CHR},
        {"a|b", QVRC_FSA_FILENAME_INVALID_CHR},
        {"a\"b", QVRC_FSA_FILENAME_INVALID_CHR},
        {std::string("a\0b", 3), QVRC_FSA_FILENAME_INVALID_CHR},
        {"a\x1f", QVRC_FSA_FILENAME_INVALID_CHR},
        {"a\x80", QVRC_FSA_FILENAME_INVALID_CHR},
        {"a\xff", QVRC_FSA_FILENAME_INVALID_CHR},
        {"~!#$%&'()+,-.;=@[]^_`{}", QVRC_SUCCESS},
    };
    for (const SNameCase &sCase : aCases) {
        SRbfRING sName = view(sCase.mName);
        // The name is printed in brackets so an empty or space-ended name stays visible in a
        // failure.
        EXPECT_EQ(FsaPubCheckFilename(&sName), sCase.mnExpected) << "[" << sCase.mName << "]";
    }
    // A null ring is treated like an empty name.
    EXPECT_EQ(FsaPubCheckFilename(nullptr), QVRC_FSA_FILENAME_EMPTY);
}

TEST(FsaCheckFilename, NameSplitOverTwoSegments)
{
    // The opening quote sits in the first segment and the closing one in the second; the check
    // must treat both as one name, APP.QVC, and still find the '?' when it lies in the second.
    std::string sFirst = "\"APP", sGood = ".QVC\"", sBad = ".Q?C\"";
    SRbfRING sName = view(sFirst);
    // mBuffer[1] is the ring's second segment; replacing it leaves the first one as it was.
    RbfPubInitSegment(&sName.mBuffer[1], sGood.data(), static_cast<UI16>(sGood.size()));
    EXPECT_EQ(FsaPubCheckFilename(&sName), QVRC_SUCCESS);
    RbfPubInitSegment(&sName.mBuffer[1], sBad.data(), static_cast<UI16>(sBad.size()));
    EXPECT_EQ(FsaPubCheckFilename(&sName), QVRC_FSA_FILENAME_INVALID_CHR);
}

TEST_F(FsaTest, WriteThenReadBack)
{
    SFsaFILE *psFile = open("data.bin", FSA_OPENMODE_WRITE);
    ASSERT_NE(psFile, nullptr);
    EXPECT_EQ(psFile->mOpenMode, FSA_OPENMODE_WRITE);
    // The record keeps the medium passed to the open, 1 in the helper.
    EXPECT_EQ(psFile->mMediaType, 1);
    // The record keeps the name as a C string.
    EXPECT_STREQ(psFile->sPcScript.baFilename, "data.bin");
    const UI16 naWords[3] = {0x1234, 0xABCD, 0x0001};
    // Sizes are in items: three items of two bytes each, six bytes in all, and the result counts
    // items.
    EXPECT_EQ(FsaPubWrite(psFile, naWords, 3, 2), 3u);
    FsaPubClose(&psFile);
    // Closing clears the caller's pointer, so a later close through it is harmless.
    EXPECT_EQ(psFile, nullptr);

    psFile = open("data.bin", FSA_OPENMODE_READ);
    ASSERT_NE(psFile, nullptr);
    UI16 naRead[4] = {};
    // Four items are asked for but the file holds only six bytes, so three whole items come back.
    EXPECT_EQ(FsaPubRead(psFile, naRead, 4, 2), 3u);
    EXPECT_EQ(0, std::memcmp(naRead, naWords, sizeof naWords));
    EXPECT_EQ(FsaPubWrite(psFile, naWords, 1, 2), 0u) << "a read-only stream takes no writes";
    FsaPubClose(&psFile);
}

TEST_F(FsaTest, ReadWriteModeTruncatesAndReadsBack)
{
    // Eleven bytes of old content: without truncation, writing six bytes over them would leave
    // abcdefntent, so the final check proves the file was cut.
    TestWriteFile(m_sDir.file("rw.bin"), "old content");
    SFsaFILE *psFile = open("rw.bin", FSA_OPENMODE_READWRITE);
    ASSERT_NE(psFile, nullptr);
    // Preset so a Tell that reports success without writing the position shows up.
    UI32 nPos = 99;
    // FsaPubTell returns 1 on success.
    ASSERT_EQ(FsaPubTell(psFile, &nPos), 1);
    EXPECT_EQ(nPos, 0u);
    EXPECT_EQ(FsaPubWrite(psFile, "abcdef", 6, 1), 6u);
    ASSERT_EQ(FsaPubSeek(psFile, 2), 1);
    char baRead[8] = {};
    // One item of four bytes from position 2 gives cdef; the zeroed eight-byte buffer keeps a
    // terminator after it for STREQ.
    EXPECT_EQ(FsaPubRead(psFile, baRead, 1, 4), 1u);
    EXPECT_STREQ(baRead, "cdef");
    ASSERT_EQ(FsaPubTell(psFile, &nPos), 1);
    // Reading the four bytes moved the position from 2 to 6.
    EXPECT_EQ(nPos, 6u);
    FsaPubClose(&psFile);
    EXPECT_EQ(TestReadFile(m_sDir.file("rw.bin")), "abcdef");
}

TEST_F(FsaTest, QuotedNameOpensTheBareName)
{
    // The quotes are stripped before the name is stored and opened.
    SFsaFILE *psFile = open("\"quoted.txt\"", FSA_OPENMODE_WRITE);
    ASSERT_NE(psFile, nullptr);
    EXPECT_STREQ(psFile->sPcScript.baFilename, "quoted.txt");
    FsaPubClose(&psFile);
    EXPECT_TRUE(std::filesystem::exists(m_sDir.file("quoted.txt")));
}

TEST_F(FsaTest, NameSplitOverTwoSegmentsOpensOneFile)
{
    std::string sFirst = "\"sp", sSecond = "lit.txt\"";
    SRbfRING sName = view(sFirst);
    RbfPubInitSegment(&sName.mBuffer[1], sSecond.data(), static_cast<UI16>(sSecond.size()));
    QVRESULTCODE nResult = 0xFFFF;
    // sp and lit.txt join into split.txt across the two segments; medium 3 is stored in the record
    // unchanged.
    SFsaFILE *psFile = FsaPubOpen(3, &sName, FSA_OPENMODE_WRITE, 0, &nResult);
    ASSERT_NE(psFile, nullptr);
    EXPECT_EQ(nResult, QVRC_SUCCESS);
    EXPECT_EQ(psFile->mMediaType, 3);
    FsaPubClose(&psFile);
    EXPECT_TRUE(std::filesystem::exists(m_sDir.file("split.txt")));
}

TEST_F(FsaTest, OpenFailures)
{
    EXPECT_EQ(openFailure("", FSA_OPENMODE_WRITE), QVRC_FSA_FILENAME_EMPTY);
    EXPECT_EQ(openFailure("\"\"", FSA_OPENMODE_WRITE), QVRC_FSA_FILENAME_EMPTY);
    // Read and update both need an existing file; modes 0 and 7 are refused before any file is
    // touched.
    EXPECT_EQ(openFailure("missing.bin", FSA_OPENMODE_READ), QVRC_FSA_OPEN_FAIL);
    EXPECT_EQ(openFailure("new.bin", 0), QVRC_FSA_OPENMODE_NOTALLOWED);
    EXPECT_EQ(openFailure("new.bin", 7), QVRC_FSA_OPENMODE_NOTALLOWED);
    EXPECT_EQ(openFailure("missing.bin", FSA_OPENMODE_UPDATE), QVRC_FSA_OPEN_FAIL);
    // Write creates the file but not a missing folder.
    EXPECT_EQ(openFailure("nofolder/new.bin", FSA_OPENMODE_WRITE), QVRC_FSA_OPEN_FAIL);
    // Names a record cannot hold are refused, not cut.
    EXPECT_EQ(openFailure(std::string(255, 'n'), FSA_OPENMODE_WRITE), QVRC_FSA_FILENAME_TOO_LONG);
    EXPECT_EQ(openFailure(std::string("a\0b", 3), FSA_OPENMODE_WRITE),
              QVRC_FSA_FILENAME_INVALID_CHR);
    // None of the refused opens left a file; a would exist only if the name had been cut at its
    // NUL byte.
    EXPECT_FALSE(std::filesystem::exists(m_sDir.file("new.bin")));
    EXPECT_FALSE(std::filesystem::exists(m_sDir.file("a")));
}

// Update keeps the content and writes over it; append writes at the end
// whatever the position; append-read reads from the start.
TEST_F(FsaTest, UpdateAndAppendModes)
{
    // The file goes abcdef, then XYcdef after update writes over its start, then XYcdefgh after
    // append, whose seek to 0 does not move where it writes.
    SFsaFILE *psFile = open("m.txt", FSA_OPENMODE_WRITE);
    ASSERT_NE(psFile, nullptr);
    EXPECT_EQ(FsaPubWrite(psFile, "abcdef", 6, 1), 6u);
    FsaPubClose(&psFile);

    psFile = open("m.txt", FSA_OPENMODE_UPDATE);
    ASSERT_NE(psFile, nullptr);
    EXPECT_EQ(FsaPubWrite(psFile, "XY", 2, 1), 2u);
    FsaPubClose(&psFile);

    psFile = open("m.txt", FSA_OPENMODE_APPEND);
    ASSERT_NE(psFile, nullptr);
    EXPECT_EQ(FsaPubSeek(psFile, 0), 1);
    EXPECT_EQ(FsaPubWrite(psFile, "gh", 2, 1), 2u);
    FsaPubClose(&psFile);

    psFile = open("m.txt", FSA_OPENMODE_APPENDREAD);
    ASSERT_NE(psFile, nullptr);
    char baBuf[16] = {};
    EXPECT_EQ(FsaPubRead(psFile, baBuf, 1, 15), 0u); // one item of 15 bytes: not there
    EXPECT_EQ(FsaPubSeek(psFile, 0), 1);
    // After seeking to the start, all eight bytes read as single-byte items; the 16-byte buffer
    // was zeroed, so the string ends right after them.
    EXPECT_EQ(FsaPubRead(psFile, baBuf, 8, 1), 8u);
    EXPECT_EQ(std::string(baBuf), "XYcdefgh");
    FsaPubClose(&psFile);
}

TEST_F(FsaTest, LongestNameARecordHolds)
{
    // 200 characters opens with the name kept whole, while 255 is refused in OpenFailures.
    std::string sName(200, 'n');
    SFsaFILE *psFile = open(sName, FSA_OPENMODE_WRITE);
    ASSERT_NE(psFile, nullptr);
    EXPECT_EQ(std::string(psFile->sPcScript.baFilename), sName);
    FsaPubClose(&psFile);
}

TEST_F(FsaTest, UnknownMediumIsAProgrammingError)
{
    SRbfRING sName = view("x.bin");
    QVRESULTCODE nResult = 0;
    // EXPECT_EXIT runs the call in a child process, which must end with code 1 for medium 4.
    EXPECT_EXIT(FsaPubOpen(4, &sName, FSA_OPENMODE_WRITE, 0, &nResult),
                ::testing::ExitedWithCode(1), "");
}

TEST_F(FsaTest, NullRecordsMoveNothing)
{
    char baBuf[4] = {};
    // A null record moves zero items either way; closing through a pointer to null or through a
    // null address is harmless.
    EXPECT_EQ(FsaPubRead(nullptr, baBuf, 1, 4), 0u);
    EXPECT_EQ(FsaPubWrite(nullptr, baBuf, 1, 4), 0u);
    SFsaFILE *psFile = nullptr;
    FsaPubClose(&psFile);
    FsaPubClose(nullptr);
}

TEST_F(FsaTest, WriteBlankWritesErasedBytes)
{
    SFsaFILE *psFile = open("blank.bin", FSA_OPENMODE_WRITE);
    ASSERT_NE(psFile, nullptr);
    EXPECT_EQ(FsaPubWrite(psFile, "A", 1, 1), 1u);
    // Three items of two bytes put six 0xFF bytes between A and Z, eight bytes in all; the result
    // counts items.
    EXPECT_EQ(FsaPubWriteBlank(psFile, 3, 2), 3);
    EXPECT_EQ(FsaPubWrite(psFile, "Z", 1, 1), 1u);
    FsaPubClose(&psFile);
    EXPECT_EQ(TestReadFile(m_sDir.file("blank.bin")), "A" + std::string(6, '\xFF') + "Z");
}

namespace {
// One file content, the largest piece FsaPubReadLine may return, and the pieces expected in order.
struct SLineCase {
    std::string mContent;
    UI32 mnMax;
    std::vector<std::string> maLines; // the pieces read, in order
};
} // namespace

TEST_F(FsaTest, ReadLineKeepsTheLineEndAndCutsLongLines)
{
    // Line ends, \r\n included, stay in the piece; with a limit of 3, abcdefg\n splits into abc,
    // def and g\n, and with 4, abc\n fits whole, so the limit counts returned bytes with no room
    // kept for a terminator. A NUL byte is kept, and an empty file yields nothing.
    const SLineCase aCases[] = {
        {"one\r\ntwo\n\nlast", 16, {"one\r\n", "two\n", "\n", "last"}},
        {"abcdefg\n", 3, {"abc", "def", "g\n"}},
        {"abc\n", 4, {"abc\n"}},
        {std::string("a\0b\n", 4), 16, {std::string("a\0b\n", 4)}},
        {"", 16, {}},
    };
    for (const SLineCase &sCase : aCases) {
        TestWriteFile(m_sDir.file("lines.txt"), sCase.mContent);
        SFsaFILE *psFile = open("lines.txt", FSA_OPENMODE_READ);
        ASSERT_NE(psFile, nullptr);
        std::vector<std::string> aRead;
        // Every mnMax in the cases is at most 16, the size of this buffer.
        char baLine[16];
        // A zero return ends the loop; a blank line still returns its one \n byte, so zero only
        // ever means the end.
        for (UI32 nLen; (nLen = FsaPubReadLine(psFile, baLine, sCase.mnMax)) != 0;)
            aRead.emplace_back(baLine, nLen);
        EXPECT_EQ(aRead, sCase.maLines) << sCase.mContent;
        EXPECT_EQ(FsaPubReadLine(psFile, baLine, sCase.mnMax), 0u) << "the end stays the end";
        FsaPubClose(&psFile);
    }
}

TEST_F(FsaTest, ReadLineWithoutAReadableStreamReadsNothing)
{
    char baLine[8] = {};
    // A null record and a write-only stream both read as nothing.
    EXPECT_EQ(FsaPubReadLine(nullptr, baLine, sizeof baLine), 0u);
    SFsaFILE *psFile = open("written.txt", FSA_OPENMODE_WRITE);
    ASSERT_NE(psFile, nullptr);
    EXPECT_EQ(FsaPubWrite(psFile, "line\n", 5, 1), 5u);
    EXPECT_EQ(FsaPubReadLine(psFile, baLine, sizeof baLine), 0u) << "a write-only stream";
    FsaPubClose(&psFile);
}

TEST_F(FsaTest, IsOutdatedComparesTheAgesOfAMadeFileAndItsSource)
{
    // One source time for all cases; the made file is set 10 seconds before it, at it, or 10
    // seconds after it.
    const auto tSource = std::filesystem::file_time_type::clock::now();
    const std::chrono::seconds aAge[] = {std::chrono::seconds(-10), std::chrono::seconds(0),
                                         std::chrono::seconds(10)};
    // The result is 1 when the made file is older than or as old as the source, or missing while
    // the source exists; a missing source gives 0 whatever the made file; quotes are stripped; an
    // empty made name gives 1 even beside a newer app, and an empty source name gives 0.
    struct {
        const char *mpMade;   // null: the made file does not exist
        const char *mpSource; // null: the source does not exist
        int mnMadeAge;        // index into aAge: older, as old, newer than the source
        // 1 when the made file must be made again.
        UI8 mnExpected;
    } aCases[] = {
        {"app", "app.sb", 0, 1},
        {"app", "app.sb", 1, 1},
        {"app", "app.sb", 2, 0},
        {nullptr, "app.sb", 0, 1},
        {"app", nullptr, 2, 0},
        {nullptr, nullptr, 0, 0},
        {"\"app\"", "\"app.sb\"", 0, 1},
        {"\"app\"", "\"app.sb\"", 2, 0},
        {"", "app.sb", 2, 1},
        {"app", "", 0, 0},
    };
    for (const auto &sCase : aCases) {
        // Both files are removed first so no case inherits the files of the one before; removing a
        // missing file is not an error here.
        std::filesystem::remove(m_sDir.file("app"));
        std::filesystem::remove(m_sDir.file("app.sb"));
        if (sCase.mpSource != nullptr) {
            TestWriteFile(m_sDir.file("app.sb"), "PRINT 1\n");
            // Times are set explicitly so the cases do not depend on how quickly the files were
            // written.
            std::filesystem::last_write_time(m_sDir.file("app.sb"), tSource);
        }
        if (sCase.mpMade != nullptr) {
            TestWriteFile(m_sDir.file("app"), "made");
            std::filesystem::last_write_time(m_sDir.file("app"), tSource + aAge[sCase.mnMadeAge]);
        }
        // A missing file is still passed by its plain name.
        SRbfRING sMade = view(sCase.mpMade != nullptr ? sCase.mpMade : "app");
        SRbfRING sSource = view(sCase.mpSource != nullptr ? sCase.mpSource : "app.sb");
        EXPECT_EQ(FsaPubIsOutdated(1, &sMade, &sSource), sCase.mnExpected)
            << (sCase.mpMade ? sCase.mpMade : "(none)") << " from "
            << (sCase.mpSource ? sCase.mpSource : "(none)") << ", age " << sCase.mnMadeAge;
    }
}

TEST_F(FsaTest, FileSizeCountsUnflushedWrites)
{
    SFsaFILE *psFile = open("size.bin", FSA_OPENMODE_WRITE);
    ASSERT_NE(psFile, nullptr);
    // A new file has size 0; after five bytes the size is 5 while the stream is still open.
    EXPECT_EQ(FsaPubGetFileSize(psFile), 0u);
    EXPECT_EQ(FsaPubWrite(psFile, "12345", 5, 1), 5u);
    EXPECT_EQ(FsaPubGetFileSize(psFile), 5u);
    FsaPubClose(&psFile);
}

TEST_F(FsaTest, FileExists)
{
    TestWriteFile(m_sDir.file("here.txt"), "x");
    SRbfRING sHere = view("here.txt"), sQuoted = view("\"here.txt\""), sGone = view("gone.txt"),
             sEmpty = view("");
    EXPECT_EQ(FsaPubFileExists(1, &sHere), 1);
    // The quoted name is found under medium 2 as well; a missing or empty name gives 0.
    EXPECT_EQ(FsaPubFileExists(2, &sQuoted), 1);
    EXPECT_EQ(FsaPubFileExists(1, &sGone), 0);
    EXPECT_EQ(FsaPubFileExists(1, &sEmpty), 0);
}

TEST_F(FsaTest, Erase)
{
    TestWriteFile(m_sDir.file("old.txt"), "x");
    std::filesystem::create_directory(m_sDir.file("folder"));
    SRbfRING sOld = view("\"old.txt\""), sMissing = view("missing.txt"), sEmpty = view(""),
             sFolder = view("folder");
    // The quotes are stripped; erasing a missing file still counts as success, while an empty name
    // and a folder are refused and the folder stays.
    EXPECT_EQ(FsaPubEraseFile(1, &sOld), QVRC_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(m_sDir.file("old.txt")));
    EXPECT_EQ(FsaPubEraseFile(1, &sMissing), QVRC_SUCCESS);
    EXPECT_EQ(FsaPubEraseFile(1, &sEmpty), QVRC_FSA_FILENAME_EMPTY);
    EXPECT_EQ(FsaPubEraseFile(1, &sFolder), QVRC_FSA_ERASE_FAIL);
    EXPECT_TRUE(std::filesystem::is_directory(m_sDir.file("folder")));
}

TEST_F(FsaTest, Rename)
{
    TestWriteFile(m_sDir.file("a.txt"), "content");
    SRbfRING sA = view("a.txt"), sB = view("\"b.txt\""), sMissing = view("missing.txt"),
             sC = view("c.txt");
    // The new name may be quoted and the content moves with the file; a missing source gives
    // QVRC_FSA_RENAME_ERROR and creates no c.txt.
    EXPECT_EQ(FsaPubRenameFile(1, &sA, &sB), QVRC_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(m_sDir.file("a.txt")));
    EXPECT_EQ(TestReadFile(m_sDir.file("b.txt")), "content");
    EXPECT_EQ(FsaPubRenameFile(1, &sMissing, &sC), QVRC_FSA_RENAME_ERROR);
    EXPECT_FALSE(std::filesystem::exists(m_sDir.file("c.txt")));
}

// Every entry the listing yields for a filter (null for none), index 1 upward.
static std::multiset<std::string> listAll(const SRbfRING *pFilter)
{
    // A multiset, so an entry yielded twice would show as a mismatch.
    std::multiset<std::string> names;
    // Indexes start at 1; the cap of 99 stops a listing that never reports its end.
    for (UI16 nIndex = 1; nIndex < 100; ++nIndex) {
        char baName[64];
        // nLen goes in as the most characters to write, 63, keeping one byte of baName for the
        // terminator, and comes back as the length written.
        UI16 nLen = sizeof baName - 1;
        // A zero return means there is no entry at this index.
        if (!FsaPubListFile(1, nIndex, pFilter, baName, &nLen))
            break;
        // The returned length must match the terminated name.
        EXPECT_EQ(nLen, std::strlen(baName));
        names.insert(baName);
    }
    return names;
}

TEST_F(FsaTest, ListWithCaseBlindFilter)
{
    TestWriteFile(m_sDir.file("APP.QVC"), "x");
    TestWriteFile(m_sDir.file("other.qvc"), "x");
    TestWriteFile(m_sDir.file("notes.txt"), "x");
    SRbfRING sQvc = view("qvc"), sQuoted = view("\"QvC\""), sEmpty = view(""), sNone = view("zz");
    // The filter matches any part of the name without regard to case: qvc takes APP.QVC and
    // other.qvc but not notes.txt, and quotes around it are stripped.
    EXPECT_EQ(listAll(&sQvc), (std::multiset<std::string>{"APP.QVC", "other.qvc"}));
    EXPECT_EQ(listAll(&sQuoted), (std::multiset<std::string>{"APP.QVC", "other.qvc"}));
    EXPECT_EQ(listAll(&sNone), std::multiset<std::string>{});
    // Without a filter, or with an empty one, every entry shows, . and .. included.
    const std::multiset<std::string> all{".", "..", "APP.QVC", "notes.txt", "other.qvc"};
    EXPECT_EQ(listAll(nullptr), all);
    EXPECT_EQ(listAll(&sEmpty), all);

    SRbfRING sApp = view("app");
    char baName[16];
    // nLen is set again before each call because each call overwrites it.
    UI16 nLen = sizeof baName - 1;
    ASSERT_EQ(FsaPubListFile(1, 1, &sApp, baName, &nLen), 1);
    EXPECT_STREQ(baName, "APP.QVC");
    EXPECT_EQ(nLen, 7);
    // Indexes count only entries that pass the filter, so app has no second one.
    EXPECT_EQ(FsaPubListFile(1, 2, &sApp, baName, &nLen), 0);
    // Index 0 never names an entry.
    EXPECT_EQ(FsaPubListFile(1, 0, nullptr, baName, &nLen), 0);
}

TEST_F(FsaTest, ListCutsTheNameToTheGivenLength)
{
    TestWriteFile(m_sDir.file("LONGNAME.QVC"), "x");
    SRbfRING sFilter = view("longname");
    char baName[8];
    std::memset(baName, '#', sizeof baName);
    // nLen 4 allows four characters: the name is cut to LONG, a terminator goes at baName[4], and
    // baName[5] keeps its # filler, so nothing is written past the terminator.
    UI16 nLen = 4;
    ASSERT_EQ(FsaPubListFile(1, 1, &sFilter, baName, &nLen), 1);
    EXPECT_EQ(nLen, 4);
    EXPECT_STREQ(baName, "LONG");
    EXPECT_EQ(baName[5], '#');
}

// An offset and whether mapping it must give a pointer.
struct SMapCase {
    UI32 mnOffset;
    bool mfMapped;
};

TEST_F(FsaTest, MapGivesTheCopyAtEvenOffsetsInside)
{
    TestWriteFile(m_sDir.file("prog.bin"), "0123456789");
    SFsaFILE *psFile = open("prog.bin", FSA_OPENMODE_READ);
    ASSERT_NE(psFile, nullptr);
    // The position is moved to 3 first, to check that mapping leaves it there.
    ASSERT_EQ(FsaPubSeek(psFile, 3), 1);
    // Each of the ten bytes is the digit of its own offset; even offsets inside the file map,
    // while odd offsets and 10 or beyond are refused.
    const SMapCase aCases[] = {{0, true},  {1, false},  {2, true},  {8, true},
                               {9, false}, {10, false}, {12, false}};
    for (const SMapCase &sCase : aCases) {
        UI32 nSize = 0;
        const UI8 *pAt = FsaPubMapToPhysicalAddress(psFile, sCase.mnOffset, &nSize);
        if (sCase.mfMapped) {
            ASSERT_NE(pAt, nullptr) << sCase.mnOffset;
            // The size is that of the whole file, 10 bytes, whatever the offset.
            EXPECT_EQ(nSize, 10u);
            // The pointer lands on the byte at the offset, so offset 8 gives '8'.
            EXPECT_EQ(*pAt, '0' + sCase.mnOffset);
        } else {
            EXPECT_EQ(pAt, nullptr) << sCase.mnOffset;
            EXPECT_EQ(nSize, FSA_MAP_NO_SIZE);
        }
    }
    UI32 nPos = 0;
    ASSERT_EQ(FsaPubTell(psFile, &nPos), 1);
    EXPECT_EQ(nPos, 3u) << "mapping puts the stream back where it was";
    char cNext = 0;
    EXPECT_EQ(FsaPubRead(psFile, &cNext, 1, 1), 1u);
    EXPECT_EQ(cNext, '3');
    FsaPubClose(&psFile);
}

TEST_F(FsaTest, MapRefusesWritableEmptyAndOversizedFiles)
{
    TestWriteFile(m_sDir.file("empty.bin"), "");
    // One file exactly FSA_MAX_FILE_SIZE long, which maps, and one a byte longer, which does not.
    TestWriteFile(m_sDir.file("max.bin"), std::string(FSA_MAX_FILE_SIZE, 'm'));
    TestWriteFile(m_sDir.file("big.bin"), std::string(FSA_MAX_FILE_SIZE + 1, 'b'));
    struct {
        const char *mpName;
        UI8 mnMode;
        UI32 mnSize; // FSA_MAP_NO_SIZE when it must be refused
    } aCases[] = {
        {"empty.bin", FSA_OPENMODE_READ, FSA_MAP_NO_SIZE},
        {"max.bin", FSA_OPENMODE_READ, FSA_MAX_FILE_SIZE},
        {"big.bin", FSA_OPENMODE_READ, FSA_MAP_NO_SIZE},
        {"new.bin", FSA_OPENMODE_WRITE, FSA_MAP_NO_SIZE},
    };
    // An empty file and a write-mode stream are refused as well.
    for (const auto &sCase : aCases) {
        SFsaFILE *psFile = open(sCase.mpName, sCase.mnMode);
        ASSERT_NE(psFile, nullptr);
        UI32 nSize = 0;
        const UI8 *pAt = FsaPubMapToPhysicalAddress(psFile, 0, &nSize);
        EXPECT_EQ(nSize, sCase.mnSize) << sCase.mpName;
        EXPECT_EQ(pAt == nullptr, sCase.mnSize == FSA_MAP_NO_SIZE) << sCase.mpName;
        FsaPubClose(&psFile);
    }
    // 0x20000 is 131072 bytes.
    EXPECT_EQ(FsaPubMaxFileSize(), 0x20000u);
}

TEST_F(FsaTest, LockCountsDown)
{
    FsaPubLock();
    FsaPubUnlock();
    FsaPubLock();
    // A second lock while one is held ends the process with code 1; EXPECT_EXIT runs it in a
    // child, so this process still holds the earlier lock and releases it next.
    EXPECT_EXIT(FsaPubLock(), ::testing::ExitedWithCode(1), "");
    FsaPubUnlock();
}

TEST(FsaInit, RegistersItsShutdownHookWhenThereIsAList)
{
    FsaPubInit(); // without a list: nothing happens
    ASSERT_EQ(SysPubInit(), QVRC_SUCCESS);
    // The count of high-priority shutdown hooks before the init, compared after it.
    UI16 nBefore = gpShutdownFuncList->mFuncArr[MSC_FUNCLIST_PRIORITY_HIGH].mListUsed;
    FsaPubInit();
    EXPECT_EQ(gpShutdownFuncList->mFuncArr[MSC_FUNCLIST_PRIORITY_HIGH].mListUsed, nBefore + 1);
    // Shutdown must still succeed once the hook was added.
    EXPECT_EQ(SysPubShutdown(), QVRC_SUCCESS);
}
