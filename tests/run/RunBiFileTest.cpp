// Built-in routines on PC files: writing, reading bytes and lines, the C
// library's modes, names that would leave the working folder, handles that
// were never handed out or are closed or belong to another run context, and
// files a program leaves open.
#include <climits>
#include <filesystem>

#include "RunBiTestSupport.h"

namespace {

class RunBiFileTest : public RunBiTest {
protected:
    SI32 open(const std::string &sName, const std::string &sMode)
    {
        BiOut sOut = call("FOPEN", {T(sName), T(sMode)});
        EXPECT_EQ(sOut.mPending, 0) << sName;
        return sOut.mInt;
    }
    SI32 write(SI32 h, const std::string &sText)
    {
        setStr(3, sText);
        return call("FWRITEST", {I(h), S(3)}).mInt;
    }
    // FREAD or FGETS into string variable 0: the count and the text.
    std::pair<SI32, std::string> read(const char *pRoutine, SI32 h, SI32 n)
    {
        setStr(0, "previous");
        BiOut sOut = call(pRoutine, {I(h), S(0), I(n)});
        EXPECT_EQ(sOut.mPending, 0);
        return {sOut.mInt, str(0)};
    }
    static std::string fileText(const std::string &sName) { return TestReadFile(sName); }
};

using Read = std::pair<SI32, std::string>;

TEST_F(RunBiFileTest, WriteThenReadLinesAndBytes)
{
    SI32 h = open("a.txt", "w");
    ASSERT_GT(h, 0);
    EXPECT_EQ(write(h, "line1\nline2\n"), 12);
    EXPECT_EQ(write(h, std::string("z\0z", 3)), 3);
    EXPECT_EQ(write(h, ""), 0);
    EXPECT_EQ(call("FCLOSE", {I(h)}).mInt, 0);
    EXPECT_EQ(fileText("a.txt"), std::string("line1\nline2\nz\0z", 15));

    h = open("a.txt", "r");
    ASSERT_GT(h, 0);
    EXPECT_EQ(read("FGETS", h, 100), Read(6, "line1\n"));
    EXPECT_EQ(read("FGETS", h, 4), Read(3, "lin"));
    EXPECT_EQ(read("FGETS", h, 1), Read(0, ""));
    EXPECT_EQ(read("FGETS", h, 0), Read(0, ""));
    EXPECT_EQ(read("FGETS", h, -5), Read(0, ""));
    EXPECT_EQ(read("FGETS", h, 100), Read(3, "e2\n"));
    EXPECT_EQ(read("FGETS", h, 100), Read(3, std::string("z\0z", 3))); // no newline at the end
    EXPECT_EQ(read("FGETS", h, 100), Read(0, ""));
    EXPECT_EQ(call("FCLOSE", {I(h)}).mInt, 0);

    h = open("a.txt", "rb");
    EXPECT_EQ(read("FREAD", h, 5), Read(5, "line1"));
    EXPECT_EQ(read("FREAD", h, 0), Read(0, ""));
    EXPECT_EQ(read("FREAD", h, -1), Read(0, ""));
    EXPECT_EQ(read("FREAD", h, 0x10000 + 2), Read(2, "\nl")); // the count is taken as 16 bits
    EXPECT_EQ(read("FREAD", h, 100), Read(8, std::string("ine2\nz\0z", 8)));
    EXPECT_EQ(read("FREAD", h, 100), Read(0, ""));
    EXPECT_EQ(call("FCLOSE", {I(h)}).mInt, 0);
}

// A string holds 65280 bytes at most: longer reads stop there and leave the
// rest in the file.
TEST_F(RunBiFileTest, ReadsStopAtTheStringLimit)
{
    std::string sBig(STR_MAX_STRING_SIZE + 100, 'q');
    sBig[STR_MAX_STRING_SIZE] = 'R';
    TestWriteFile("big.bin", sBig);
    for (const char *pRoutine : {"FREAD", "FGETS"}) {
        SI32 h = open("big.bin", "rb");
        Read sRead = read(pRoutine, h, 0xFFFF);
        EXPECT_EQ(sRead.first, STR_MAX_STRING_SIZE) << pRoutine;
        EXPECT_EQ(sRead.second.size(), STR_MAX_STRING_SIZE);
        EXPECT_EQ(read("FREAD", h, 1), Read(1, "R"));
        call("FCLOSE", {I(h)});
    }
}

TEST_F(RunBiFileTest, ModesOfTheCLibrary)
{
    TestWriteFile("m.txt", "abc");
    SI32 h = open("m.txt", "a");
    EXPECT_EQ(write(h, "de"), 2);
    call("FCLOSE", {I(h)});
    EXPECT_EQ(fileText("m.txt"), "abcde");

    h = open("m.txt", "r+b");
    EXPECT_EQ(write(h, "X"), 1);
    call("FCLOSE", {I(h)});
    EXPECT_EQ(fileText("m.txt"), "Xbcde");

    h = open("m.txt", "a+");
    EXPECT_EQ(read("FREAD", h, 2), Read(2, "Xb"));
    EXPECT_EQ(write(h, "f"), 1);
    call("FCLOSE", {I(h)});
    EXPECT_EQ(fileText("m.txt"), "Xbcdef");

    h = open("m.txt", "wt");
    EXPECT_EQ(read("FREAD", h, 2), Read(0, "")); // write only
    call("FCLOSE", {I(h)});
    EXPECT_EQ(fileText("m.txt"), "");

    EXPECT_GT(open("new1.txt", "w+"), 0);
    EXPECT_GT(open("new2.txt", "wb+"), 0);
    EXPECT_GT(open("new3.txt", "ab+"), 0);
    EXPECT_EQ(open("missing.txt", "r"), 0);
    EXPECT_EQ(open("missing.txt", "r+"), 0);
    EXPECT_FALSE(std::filesystem::exists("missing.txt"));
    for (const char *pMode : {"", "x", "rw", "r++", "rbb", "rb+t+", "R", "b", "+r"}) {
        EXPECT_EQ(open("m.txt", pMode), 0) << pMode;
    }
}

// Names are outside input: one that leaves the working folder is refused
// like any name that cannot be opened (0, nothing raised) and touches
// nothing; names inside it, sub-folders included, are fine.
TEST_F(RunBiFileTest, NamesMustStayInTheFolder)
{
    std::filesystem::create_directory("sub");
    std::filesystem::create_directory("sub/deeper");
    const char *apRefused[] = {
        "/tmp/escape.txt",   "../escape.txt", "sub/../../escape.txt", "..",
        "\"../escape.txt\"", "sub/..",        "..\\escape.txt",       "\\escape.txt",
        "sub//../..",
    };
    for (const char *pName : apRefused) {
        for (const char *pMode : {"w", "r", "a+"}) {
            EXPECT_EQ(open(pName, pMode), 0) << pName << " " << pMode;
        }
    }
    // An existing file beside the working folder is not opened either.
    const std::string sOutside =
        "../" + std::filesystem::current_path().filename().string() + ".outside.txt";
    TestWriteFile(sOutside, "kept out");
    EXPECT_EQ(open(sOutside, "r"), 0);
    std::filesystem::remove(sOutside);
    EXPECT_FALSE(std::filesystem::exists("../escape.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escape.txt"));

    const char *apAccepted[] = {"sub/in.txt", "sub/deeper/in.txt", "..x",
                                "x..",        "sub/./y.txt",       "\"quoted.txt\""};
    for (const char *pName : apAccepted) {
        EXPECT_GT(open(pName, "w"), 0) << pName;
    }
    EXPECT_TRUE(std::filesystem::exists("sub/deeper/in.txt"));
    EXPECT_TRUE(std::filesystem::exists("quoted.txt"));
    EXPECT_EQ(open("", "w"), 0);
    EXPECT_EQ(open(std::string("a\0b", 3), "w"), 0);
    EXPECT_EQ(open("nofolder/x.txt", "w"), 0);
}

// Handles that were never handed out, are closed, or belong to another run
// context are refused without harm.
TEST_F(RunBiFileTest, ForeignHandlesAreRefused)
{
    SI32 h = open("h.txt", "w");
    ASSERT_GT(h, 0);
    SI32 hClosed = open("c.txt", "w");
    EXPECT_EQ(call("FCLOSE", {I(hClosed)}).mInt, 0);
    SI32 hReused = open("r.txt", "w"); // the same slot again
    EXPECT_NE(hReused, hClosed);

    for (SI32 hBad : {0, -1, INT_MIN, INT_MAX, 1, 17, h + 1, h ^ 0x100, hClosed}) {
        SCOPED_TRACE(hBad);
        EXPECT_EQ(write(hBad, "x"), 0);
        EXPECT_EQ(read("FREAD", hBad, 5), Read(0, ""));
        EXPECT_EQ(read("FGETS", hBad, 5), Read(0, ""));
        EXPECT_EQ(call("FCLOSE", {I(hBad)}).mInt, -1);
    }

    // Another run context may not use this one's handles.
    SRunCONTEXT *pMine = mpRun;
    SRunHOST sHost = mHost.host();
    ASSERT_EQ(RunPubCreate(&mpRun, &mAppContext, &sHost, nullptr), QVRC_SUCCESS);
    ASSERT_EQ(RunPubReset(mpRun, false), QVRC_SUCCESS);
    BiOut sOut = call("FCLOSE", {I(h)});
    RunPubDestroy(&mpRun);
    mpRun = pMine;
    EXPECT_EQ(sOut.mInt, -1);
    EXPECT_EQ(write(h, "still mine"), 10);
    EXPECT_EQ(write(hReused, "r"), 1);
}

TEST_F(RunBiFileTest, SixteenFilesAtATime)
{
    std::vector<SI32> aHandles;
    for (int i = 0; i < 16; ++i) {
        aHandles.push_back(open("f" + std::to_string(i), "w"));
        EXPECT_GT(aHandles.back(), 0);
    }
    EXPECT_EQ(open("f16", "w"), 0);
    EXPECT_FALSE(std::filesystem::exists("f16"));
    EXPECT_EQ(call("FCLOSE", {I(aHandles[7])}).mInt, 0);
    EXPECT_GT(open("f16", "w"), 0);
}

// A reset (the next run) closes what the program left open: the data is in
// the file and the handle is no longer valid.
TEST_F(RunBiFileTest, ResetClosesOpenFiles)
{
    SI32 h = open("left.txt", "w");
    EXPECT_EQ(write(h, "kept"), 4);
    ASSERT_EQ(RunPubReset(mpRun, false), QVRC_SUCCESS);
    EXPECT_EQ(fileText("left.txt"), "kept");
    EXPECT_EQ(write(h, "more"), 0);
    EXPECT_EQ(call("FCLOSE", {I(h)}).mInt, -1);
}

} // namespace
