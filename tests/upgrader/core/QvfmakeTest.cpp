// qvfmake: description lines to the exact record bytes, images cut by range,
// and errors that leave no file behind.
#include "UpgraderTestSupport.h"

#include "support/TestCommandLine.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace std::string_literals;

TEST(Qvfmake, WritesEveryRecordFromADescription)
{
    TestTempDir dir;
    TestWriteFile(dir.file("image.bin"), "0123456789");
    // '#' starts a comment, also after a line's fields. "write 0x10 image.bin 2 5" takes 5 bytes
    // from offset 2, giving "23456". "write 0x20 image.bin 8" takes everything from offset 8,
    // giving "89". "bank 1 ask" becomes bank byte 0xFF. "raw Z 0102 9" declares length 9 but
    // writes only two payload bytes.
    TestWriteFile(dir.file("fw.txt"), "# a KX31 image\n"
                                      "target 0x000C3031\n"
                                      "flash 1 0x100000 2 0x20000 3\n"
                                      "sectors 4x0x1000 7x0x8000  # two pairs\n"
                                      "bank 1 ask\n"
                                      "bank 1 1\n"
                                      "erase 0x1800 4096\n"
                                      "write 0x10 image.bin 2 5\n"
                                      "write 0x20 image.bin 8\n"
                                      "writehex 0x31 A1B2\n"
                                      "query 1 2 3\n"
                                      "unregister 1\n"
                                      "raw Z 0102 9\n");
    TestProcessResult r =
        TestRunProcess(QV_QVFMAKE_PATH, {dir.file("out.qvf"), dir.file("fw.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected =
        QvfRecord('T', QvfU32(0x000C3031)) +
        QvfRecord('G', "\x01"s + QvfU32(0x100000) + "\x02" + QvfU32(0x20000) + "\x03") +
        QvfRecord('M', QvfU32(4) + QvfU32(0x1000) + QvfU32(7) + QvfU32(0x8000)) +
        QvfRecord('S', "\x01\xFF"s) + QvfRecord('S', "\x01\x01"s) +
        QvfRecord('E', QvfU32(0x1800) + QvfU32(4096)) +
        QvfRecord('W', QvfU32(0x10) + QvfU32(0) + "23456") +
        QvfRecord('W', QvfU32(0x20) + QvfU32(0) + "89") +
        QvfRecord('W', QvfU32(0x31) + QvfU32(0) + "\xA1\xB2") +
        QvfRecord('Q', QvfU32(1) + QvfU32(2) + QvfU32(3)) + QvfRecord('U', "\x01"s) +
        QvfRecordWithLength('Z', "\x01\x02"s, 9);
    EXPECT_TRUE(TestReadFile(dir.file("out.qvf")) == expected);
}

TEST(Qvfmake, LinesOnTheCommandLine)
{
    TestTempDir dir;
    TestProcessResult r =
        TestRunProcess(QV_QVFMAKE_PATH, {dir.file("o.qvf"), "-e", "target 5", "-e", "erase 0 1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TestReadFile(dir.file("o.qvf")),
              QvfRecord('T', QvfU32(5)) + QvfRecord('E', QvfU32(0) + QvfU32(1)));
}

TEST(Qvfmake, BadLinesLeaveNoFile)
{
    TestTempDir dir;
    // Each line breaks one rule: a missing value, a value above 32 bits, too few fields, a wrong
    // pair separator, an unreadable image, an odd number of hex digits, a bank that is neither a
    // number nor ask, an unknown keyword, and a record type longer than one character.
    const char *bad[] = {"target",         "target 0x100000000",  "flash 1 2",
                         "sectors 4-4096", "write 0 missing.bin", "writehex 0 ABC",
                         "bank 0 maybe",   "explode 1",           "raw ZZ 00"};
    for (const char *line : bad) {
        TestProcessResult r =
            TestRunProcess(QV_QVFMAKE_PATH, {dir.file("x.qvf"), "-e", "target 1", "-e", line});
        EXPECT_EQ(r.exitCode, 1) << line;
        EXPECT_NE(r.err.find("line 2"), std::string::npos) << line << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.qvf"))) << line;
        // A failed run must also leave no .tmp file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.qvf.tmp"))) << line;
    }
}

// The forms getopt_long reads: --expression (also with '=') beside -e, in the
// order given with description files; each refusal names the option on
// standard error and writes nothing.
TEST(Qvfmake, CommandLineForms)
{
    TestTempDir dir;
    TestWriteFile(dir.file("erase.txt"), "erase 0 1\n");
    const std::string out = dir.file("o.qvf"), bad = dir.file("bad.qvf");
    const std::string usage = "usage: qvfmake OUTPUT";
    // Each row gives the arguments, the exit code, and the expected standard output and standard
    // error. "--expr" is accepted as an abbreviation, and -h ends the run with exit 0 before
    // --bogus is looked at. Option errors exit with 2, while "--" makes "-e" a file name that
    // cannot be read, which exits with 1.
    TestCommandLines(
        QV_QVFMAKE_PATH,
        {
            {{out, "--expression=target 5", dir.file("erase.txt"), "--expr", "query 1 2 3"},
             0,
             "",
             ""},
            {{"--help"}, 0, usage, ""},
            {{bad, "-h", "--bogus"}, 0, usage, ""},
            {{}, 2, "", "qvfmake: no output file given\n" + usage},
            {{bad, "--bogus"}, 2, "", "qvfmake: unknown option --bogus\n"},
            {{bad, "-x"}, 2, "", "qvfmake: unknown option -x\n"},
            {{bad, "-e"}, 2, "", "qvfmake: missing value for -e\n"},
            {{bad, "--expression"}, 2, "", "qvfmake: missing value for --expression\n"},
            {{bad, "--help=yes"}, 2, "", "qvfmake: --help takes no value\n"},
            {{bad, "--", "-e"}, 1, "", "qvfmake: cannot read -e\n"},
        });
    // The record order follows the argument order: the --expression line, then erase.txt, then the
    // --expr line.
    EXPECT_EQ(TestReadFile(out), QvfRecord('T', QvfU32(5)) + QvfRecord('E', QvfU32(0) + QvfU32(1)) +
                                     QvfRecord('Q', QvfU32(1) + QvfU32(2) + QvfU32(3)));
    EXPECT_FALSE(std::filesystem::exists(bad));
}
