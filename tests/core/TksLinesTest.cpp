// The line table beside a compiled program: building it, finding the line of
// an offset, the fingerprint that ties it to one program, and its side file
// (text round trip, refusal of anything that is not a whole table, writing and
// reading through the file adapter).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Fsa/FsaPublic.h"
#include "Tks/TksLines.h"
#include "Tks/TksPublic.h"
#include "support/TestProcess.h"

namespace {

// A finished program of nWords words (HEADER with its size, then filler).
std::vector<UI8> program(UI16 nWords, UI8 nFill)
{
    std::vector<UI8> aBytes(2u * nWords, nFill);
    aBytes[0] = 0xFE;
    aBytes[1] = 0x90;
    aBytes[2 * TKS_HDR_SIZE] = UI8(nWords);
    aBytes[2 * TKS_HDR_SIZE + 1] = UI8(nWords >> 8);
    return aBytes;
}

// Two files, a line that compiled to nothing, and the closing words.
STksLINES sampleTable(const std::vector<UI8> &aProgram)
{
    STksLINES sLines;
    TksPubLinesAdd(&sLines, 0x10, "main.sb", 1, "DIM a");
    TksPubLinesAdd(&sLines, 0x17, "main.sb", 2, "' nothing");
    TksPubLinesAdd(&sLines, 0x17, "inc.sb", 1, "a = 1 : a = 2 / a");
    TksPubLinesAdd(&sLines, 0x20, "main.sb", 4, "  STOP\tnow  ");
    TksPubLinesEnd(&sLines, 0x24);
    EXPECT_TRUE(TksPubLinesSeal(&sLines, aProgram.data(), UI32(aProgram.size())));
    return sLines;
}

std::string placeAt(const STksLINES &sLines, UI16 nOffset)
{
    STksPLACE sPlace;
    if (!TksPubLinesFind(sLines, nOffset, &sPlace)) {
        return "-";
    }
    return sPlace.mFile + ":" + std::to_string(sPlace.mLine) + ": " + sPlace.mText;
}

} // namespace

TEST(TksLines, EveryOffsetOfALinesStretchFindsThatLine)
{
    const std::vector<UI8> aProgram = program(0x28, 0x11);
    const STksLINES sLines = sampleTable(aProgram);
    struct Case {
        UI16 mOffset;
        const char *mpPlace;
    };
    const Case aCases[] = {
        {0x00, "-"}, // the header: no line
        {0x0F, "-"},
        {0x10, "main.sb:1: DIM a"},
        {0x16, "main.sb:1: DIM a"},
        {0x17, "inc.sb:1: a = 1 : a = 2 / a"}, // the empty line gave way to it
        {0x1F, "inc.sb:1: a = 1 : a = 2 / a"},
        {0x20, "main.sb:4:   STOP\tnow  "},
        {0x23, "main.sb:4:   STOP\tnow  "},
        {0x24, "-"}, // the closing words
        {0x27, "-"},
        {0x28, "-"}, // beyond the program
        {0xFFFF, "-"},
    };
    for (const Case &c : aCases) {
        EXPECT_EQ(placeAt(sLines, c.mOffset), c.mpPlace) << c.mOffset;
    }
    // An offset below the last one recorded is ignored.
    STksLINES sLater = sLines;
    TksPubLinesAdd(&sLater, 0x12, "main.sb", 9, "late");
    EXPECT_EQ(placeAt(sLater, 0x12), "main.sb:1: DIM a");
}

TEST(TksLines, TheFingerprintTiesATableToOneProgram)
{
    const std::vector<UI8> aProgram = program(0x28, 0x11);
    const STksLINES sLines = sampleTable(aProgram);
    EXPECT_TRUE(TksPubLinesMatch(sLines, aProgram.data(), UI32(aProgram.size())));
    // Bytes after the program's words do not count.
    std::vector<UI8> aLonger = aProgram;
    aLonger.push_back(0x55);
    aLonger.push_back(0x66);
    EXPECT_TRUE(TksPubLinesMatch(sLines, aLonger.data(), UI32(aLonger.size())));
    // One byte changed, another size, too short, no header: another program.
    std::vector<UI8> aChanged = aProgram;
    aChanged[40] ^= 1;
    EXPECT_FALSE(TksPubLinesMatch(sLines, aChanged.data(), UI32(aChanged.size())));
    const std::vector<UI8> aOther = program(0x29, 0x11);
    EXPECT_FALSE(TksPubLinesMatch(sLines, aOther.data(), UI32(aOther.size())));
    EXPECT_FALSE(TksPubLinesMatch(sLines, aProgram.data(), UI32(aProgram.size() - 2)));
    EXPECT_FALSE(TksPubLinesMatch(sLines, aProgram.data(), 6));
    EXPECT_FALSE(TksPubLinesMatch(sLines, nullptr, 0));
}

TEST(TksLines, TheSideFileTextReadsBackAsTheSameTable)
{
    const std::vector<UI8> aProgram = program(0x28, 0x11);
    const STksLINES sLines = sampleTable(aProgram);
    const std::string sText = TksPubLinesText(sLines);
    char baCrc[8];
    std::snprintf(baCrc, sizeof baCrc, "%04X", unsigned(sLines.mCrc));
    EXPECT_EQ(sText, "Veltra line table 1\n"
                     "program 0028 " +
                         std::string(baCrc) +
                         "\n"
                         "file main.sb\n"
                         "file inc.sb\n"
                         "line 0010 0 1 DIM a\n"
                         "line 0017 1 1 a = 1 : a = 2 / a\n"
                         "line 0020 0 4   STOP\tnow  \n"
                         "end 0024\n");
    STksLINES sRead;
    ASSERT_TRUE(TksPubLinesParse(sText, &sRead));
    EXPECT_TRUE(TksPubLinesMatch(sRead, aProgram.data(), UI32(aProgram.size())));
    EXPECT_EQ(TksPubLinesText(sRead), sText);
    for (UI16 nOffset = 0; nOffset < 0x30; ++nOffset) {
        EXPECT_EQ(placeAt(sRead, nOffset), placeAt(sLines, nOffset)) << nOffset;
    }
}

TEST(TksLines, ATextThatIsNotAWholeTableIsRefused)
{
    const std::string sGood = TksPubLinesText(sampleTable(program(0x28, 0x11)));
    const std::string aBad[] = {
        "",
        sGood.substr(0, sGood.size() - 1),                           // cut in its last record
        sGood.substr(0, sGood.find("line 0017")),                    // cut after a record
        "Veltra line table 2\nprogram 0028 0000\nend 0010\n",        // another version
        "Veltra line table 1\nprogram 28\n",                         // fingerprint incomplete
        "Veltra line table 1\nprogram 0028 0000\nline 0010 0 1 x\n", // no such file
        "Veltra line table 1\nprogram 0028 0000\nfile a\nline 0010 0 0 x\n", // line 0
        "Veltra line table 1\nprogram 0028 0000\nfile a\nline 0010 0 1 x\nline 0010 0 2 y\n",
        "Veltra line table 1\nprogram 0028 0000\nfile a\nline 0010 0 1 x\nfile b\n",
        "Veltra line table 1\nprogram 0028 0000\nfile a\nline 1G 0 1 x\n",
        "Veltra line table 1\nprogram 0028 0000\nfile a\nline 10000 0 1 x\n",
        "Veltra line table 1\nprogram 0028 0000\nend 0010 x\n",
        "Veltra line table 1\nprogram 0028 0000\nend 0010\nfile a\n",
        "Veltra line table 1\nprogram 0028 0000\nfile a\nend 0010\nline 0012 0 1 x\n",
        "Veltra line table 1\nprogram 0028 0000\nnonsense\n",
        std::string("Veltra line table 1\nprogram 0028 0000\n\0\n", 40),
    };
    for (const std::string &sText : aBad) {
        STksLINES sRead;
        sRead.maFiles.push_back("stale");
        EXPECT_FALSE(TksPubLinesParse(sText, &sRead)) << sText;
        EXPECT_TRUE(sRead.maFiles.empty() && sRead.maLines.empty()) << sText;
    }
}

class TksLinesFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mOld = std::filesystem::current_path();
        std::filesystem::current_path(mDir.path());
    }
    void TearDown() override { std::filesystem::current_path(mOld); }
    TestTempDir mDir;
    std::filesystem::path mOld;
};

TEST_F(TksLinesFileTest, WrittenBesideTheCompiledFileAndReadBack)
{
    const std::vector<UI8> aProgram = program(0x28, 0x22);
    TestWriteFile("prog.qvc", std::string(aProgram.begin(), aProgram.end()));
    STksLINES sLines = sampleTable(program(0x28, 0x11));
    ASSERT_EQ(TksPubSealLinesFromFile(FSA_MEDIA_FIRST, "prog.qvc", &sLines), QVRC_SUCCESS);
    EXPECT_TRUE(TksPubLinesMatch(sLines, aProgram.data(), UI32(aProgram.size())));
    ASSERT_EQ(TksPubSaveLines(FSA_MEDIA_FIRST, "prog.qvc", sLines), QVRC_SUCCESS);
    EXPECT_EQ(TestReadFile("prog.qvc.lines"), TksPubLinesText(sLines));
    STksLINES sRead;
    ASSERT_EQ(TksPubLoadLines(FSA_MEDIA_FIRST, "prog.qvc", &sRead), QVRC_SUCCESS);
    EXPECT_EQ(TksPubLinesText(sRead), TksPubLinesText(sLines));

    // No side file, a damaged one, no compiled file, an unfinished one.
    EXPECT_EQ(TksPubLoadLines(FSA_MEDIA_FIRST, "other", &sRead), QVRC_FSA_FILE_MISSING);
    TestWriteFile("prog.qvc.lines", TksPubLinesText(sLines).substr(0, 50));
    EXPECT_EQ(TksPubLoadLines(FSA_MEDIA_FIRST, "prog.qvc", &sRead), QVRC_TKS_PCODEFILE_INVALID);
    EXPECT_TRUE(sRead.maLines.empty());
    EXPECT_TRUE(QvgIsFailure(TksPubSealLinesFromFile(FSA_MEDIA_FIRST, "none.qvc", &sLines)));
    std::vector<UI8> aUnfinished = program(0x28, 0x22);
    aUnfinished[2 * TKS_HDR_SIZE] = 0xFF;
    aUnfinished[2 * TKS_HDR_SIZE + 1] = 0xFF;
    TestWriteFile("cut.qvc", std::string(aUnfinished.begin(), aUnfinished.end()));
    EXPECT_EQ(TksPubSealLinesFromFile(FSA_MEDIA_FIRST, "cut.qvc", &sLines),
              QVRC_TKS_PCODEFILE_INVALID);
}

TEST_F(TksLinesFileTest, ASideFileThatCannotBeWrittenIsNotLeftBehind)
{
    STksLINES sLines = sampleTable(program(0x28, 0x11));
    // The side file's name is taken by a folder: nothing can be written.
    std::filesystem::create_directory("x.qvc.lines");
    EXPECT_TRUE(QvgIsFailure(TksPubSaveLines(FSA_MEDIA_FIRST, "x.qvc", sLines)));
    EXPECT_TRUE(std::filesystem::is_directory("x.qvc.lines"));
    // A full disk: the short file is removed again.
    if (std::filesystem::exists("/dev/full")) {
        std::filesystem::create_symlink("/dev/full", "full.qvc.lines");
        EXPECT_EQ(TksPubSaveLines(FSA_MEDIA_FIRST, "full.qvc", sLines),
                  QVRC_TKS_FILEWRITE_TRUNCATED);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("full.qvc.lines")));
    }
}
