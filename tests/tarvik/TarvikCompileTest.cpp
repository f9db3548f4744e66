// Tarvik's compile run, run as a child process: the empty program's image,
// verbose echo, the compile error report to the byte, include chains and
// their failures, output names, exit codes, what is left on disk after a
// failure, and bad input (binary sources, long lines, stray bytes).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Msc/MscPublic.h"
#include "core/TokTestSupport.h"
#include "support/TestProcess.h"

namespace fs = std::filesystem;

namespace {

// Word dump of the empty program's compiled image, read through TokTestReadDump. The empty-source
// and comments-only tests both compare their outputs with it.
const char *const kEmptyImage = "tarvik/data/empty.qvc.words";

// Same as the CLI helper, except that the working folder must always be given.
TestProcessResult tarvik(const std::vector<std::string> &aArgs, const std::string &sDir)
{
    TestProcessResult r = TestRunProcess(QV_TARVIK_PATH, aArgs, sDir);
    EXPECT_FALSE(r.timedOut);
    return r;
}

std::string hex4(unsigned nValue)
{
    char baText[8];
    std::snprintf(baText, sizeof baText, "%04X", nValue);
    return baText;
}

// Unlike the CLI test, which recomputes the hash, this banner takes the words from
// MscPubLanguageHashWord. It checks only the layout of the verbose output.
std::string banner()
{
    return "Veltra Cross Compiler\n"
           "PLATFORM       : KX31\n"
           "VERSION_ATI3   : 9.1.12.8\n"
           "VERSION_SCRIPT : 2.5\n"
           "LANGUAGE_HASH  : " +
           hex4(MscPubLanguageHashWord(0)) + " " + hex4(MscPubLanguageHashWord(1)) + "\n\n";
}

std::string suffix()
{
    return "_KX31_" + hex4(MscPubLanguageHashWord(0)) + "_" + hex4(MscPubLanguageHashWord(1));
}

// kStars frames the verbose messages. kTildes starts with a newline, so after the "\n" that
// report() puts before it, it leaves a blank line above the rule.
const std::string kStars = std::string(34, '*') + "\n";
const std::string kTildes = "\n" + std::string(70, '~');

// The compile error report: the line, the code with its name, file and line
// number, the line in pieces of 70 with a caret under the error column.
std::string report(const std::string &sLine, const std::string &sFile, int nLine, size_t nColumn,
                   unsigned nCode, const std::string &sName)
{
    // The offending line is echoed first, then a rule, the code in four hex digits with its name,
    // another rule, and the file and line number.
    std::string s = sLine + "\n" + kTildes + "\nCompile Error: (0x" + hex4(nCode) + ") " + sName +
                    kTildes + "\n" + "\nFile   : " + sFile + "\nLine   : " + std::to_string(nLine);
    // The source is shown in 70-byte pieces. The count is rounded up and is at least 1, so an
    // empty line still gets its "Source :" row.
    size_t nPieces = sLine.empty() ? 1 : (sLine.size() + 69) / 70;
    for (size_t i = 0; i < nPieces; ++i) {
        s += (i == 0 ? "\nSource : " : "\n       : ") + sLine.substr(i * 70, 70);
        // The caret goes under the piece that holds the column, and a column past the last piece
        // is clamped to that piece. For example, a 76-byte line with the column at 75 has 2
        // pieces; piece 1 gets 75 - 70 = 5 dashes before the "^".
        if (i == std::min(nColumn / 70, nPieces - 1)) {
            s += "\n       : " + std::string(nColumn - i * 70, '-') + "^";
        }
    }
    return s + "\n" + kTildes + "\n\n";
}

std::vector<std::string> qvcFiles(const std::string &sDir)
{
    std::vector<std::string> aFiles;
    // Finds compiled outputs anywhere below sDir and returns them relative to it. This lets the
    // tests prove that nothing was left beside the source, in a subfolder or in the working
    // folder.
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(sDir)) {
        if (e.path().extension() == ".qvc") {
            aFiles.push_back(e.path().lexically_relative(sDir).string());
        }
    }
    return aFiles;
}

std::vector<unsigned> wordsOf(const std::string &sPath)
{
    return TokTestWordsOf(TestReadFile(sPath));
}

} // namespace

// ---------------------------------------------------------------------------
// Programs that compile
// ---------------------------------------------------------------------------

TEST(TarvikCompile, EmptySourceLeavesTheEmptyImageBesideIt)
{
    TestTempDir sDir;
    fs::create_directory(sDir.file("src"));
    TestWriteFile(sDir.file("src/empty.sb"), "");
    // An older compiled program (a HEADER first) is replaced.
    TestWriteFile(sDir.file("src/empty.qvc"), std::string("\xFE\x90\x05\x02") + "an older file");
    TestProcessResult r = tarvik({"src/empty.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    std::string sFirst = TestReadFile(sDir.file("src/empty.qvc"));
    EXPECT_EQ(TokTestDumpText(TokTestWordsOf(sFirst)),
              TokTestDumpText(TokTestReadDump(kEmptyImage)));
    // The only output is the one beside the source in src/; nothing is written to the working
    // folder.
    EXPECT_EQ(qvcFiles(sDir.path()), std::vector<std::string>{"src/empty.qvc"});

    // A second run over an existing output must reproduce the first byte for byte.
    TestProcessResult rAgain = tarvik({"src/empty.sb"}, sDir.path());
    EXPECT_EQ(rAgain.exitCode, 0);
    EXPECT_EQ(TestReadFile(sDir.file("src/empty.qvc")), sFirst) << "byte-identical run to run";
}

TEST(TarvikCompile, CommentsAndDirectivesCompileToTheEmptyProgram)
{
    TestTempDir sDir;
    // The source uses both comment styles, CRLF and LF endings, a line of only white space, high
    // bytes inside a comment, directives that define and undefine names, a #CMPIF line whose PRINT
    // is skipped, and a last line of control bytes. None of it may add code, so the image must
    // equal the empty one.
    TestWriteFile(sDir.file("prog.sb"), "' Comments, blank lines and directives only\r\n"
                                        "\r\n"
                                        "   \t  \r\n"
                                        "// another comment \x80\xfe\xff with high bytes\n"
                                        "#DEFINE LIMIT 900\n"
                                        "#MACRO WHEN 1\n"
                                        "#SET $9, 1000 ' more room for arrays\n"
                                        "#set $cmpif, 2\n"
                                        "#CMPIF WHEN : PRINT \"skipped\"\n"
                                        "#UNDEF LIMIT\n"
                                        "#UNMAC WHEN\n"
                                        "\x01\x02\x1f\n");
    TestProcessResult r = tarvik({"prog.sb", "/O", "empty.qvc"}, sDir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(TokTestDumpText(wordsOf(sDir.file("empty.qvc"))),
              TokTestDumpText(TokTestReadDump(kEmptyImage)));
}

TEST(TarvikCompile, VerboseEchoesEveryLineAndCountsThem)
{
    TestTempDir sDir;
    // The verbose echo shows CRLF endings as plain newlines, prints the defined N as its value 9,
    // and counts all three lines.
    TestWriteFile(sDir.file("three.sb"), "' first\r\n#DEFINE N 9\r\n#CMPIF N : PRINT N\n");
    TestProcessResult r = tarvik({"three.sb", "/V"}, sDir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner() + kStars + "Compiling file <three.sb> ...\n" + kStars + "\n" +
                         "' first\n"
                         "#DEFINE N 9\n"
                         "#CMPIF 9 : PRINT 9\n"
                         "\n" +
                         kStars + "Compile OK: 3 lines\n" + kStars);
}

struct SOutputCase {
    std::vector<std::string> mArgs;
    std::string mOutput;
};

// The output lands in the source's folder under the name the "/O" and "/X"
// rules give.
TEST(TarvikCompile, OutputNames)
{
    TestTempDir sDir;
    fs::create_directory(sDir.file("sub"));
    TestWriteFile(sDir.file("sub/prog.sb"), "' nothing\n");
    TestWriteFile(sDir.file("sub/my.prog.sb"), "");
    const SOutputCase aCases[] = {
        {{"sub/prog.sb"}, "prog.qvc"},
        {{"sub/prog.sb", "/W"}, "prog.qvc"},
        {{"sub/prog.sb", "/X"}, "prog" + suffix() + ".qvc"},
        {{"sub/my.prog.sb"}, "my.prog.qvc"},
        {{"sub/prog.sb", "/O", "out\\x.bin"}, "x.bin"},
        {{"sub/prog.sb", "/X", "/O", "out/x.bin"}, "x" + suffix() + ".bin"},
        {{"sub/prog.sb", "/O", "plain"}, "plain"},
    };
    for (const SOutputCase &sCase : aCases) {
        TestProcessResult r = tarvik(sCase.mArgs, sDir.path());
        EXPECT_EQ(r.exitCode, 0) << sCase.mOutput;
        const std::string sOut = sDir.file("sub/" + sCase.mOutput);
        ASSERT_TRUE(fs::exists(sOut)) << sCase.mOutput;
        std::vector<unsigned> aWords = wordsOf(sOut);
        // Rather than compare content, the test checks that each file is a compiled image: word 0
        // is 0x90FE and word 2 equals the file's word count.
        EXPECT_EQ(aWords.at(0), 0x90FEu);
        EXPECT_EQ(aWords.at(2), aWords.size());
        // Each output is removed after its check, so the final check proves that no case wrote a
        // .qvc anywhere else.
        fs::remove(sOut);
    }
    EXPECT_TRUE(qvcFiles(sDir.path()).empty());
}

// ---------------------------------------------------------------------------
// The error report
// ---------------------------------------------------------------------------

TEST(TarvikCompile, ErrorReportIsExactAndLeavesNoOutput)
{
    TestTempDir sDir;
    TestWriteFile(sDir.file("prog.sb"), "' the first line compiles\n  ENDIF\n' not reached\n");
    TestProcessResult r = tarvik({"prog.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 1);
    const std::string sTildes(70, '~');
    // This one report is written out literally, so report() itself is checked against real output
    // before the other tests rely on it.
    EXPECT_EQ(r.out, "  ENDIF\n"
                     "\n" +
                         sTildes +
                         "\n"
                         "Compile Error: (0x044E) TOK_IF_NESTING_UNDERFLOW\n" +
                         sTildes +
                         "\n"
                         "\n"
                         "File   : prog.sb\n"
                         "Line   : 2\n"
                         "Source :   ENDIF\n"
                         "       : --^\n"
                         "\n" +
                         sTildes + "\n\n");
    EXPECT_TRUE(qvcFiles(sDir.path()).empty());
}

// The report shows at most 64 bytes of the file name, never half a UTF-8
// character; the whole name is still what is compiled.
TEST(TarvikCompile, ReportShowsTheFirst64BytesOfTheFileName)
{
    // Each name starts with 61 bytes. "s61.sb" is 64 bytes and shown whole. "xyz.sb" is cut after
    // "xyz". In "xy" plus a two-byte character the character would straddle byte 64, so the shown
    // name stops at "xy". With a single "x" the character ends at byte 64 and stays.
    const std::string s61(61, 'n');
    const struct {
        std::string mName;
        std::string mShown;
    } aCases[] = {
        {s61 + ".sb", s61 + ".sb"},
        {s61 + "xyz.sb", s61 + "xyz"},
        {s61 + "xy\xC3\xA9.sb", s61 + "xy"},
        {s61 + "x\xC3\xA9.sb", s61 + "x\xC3\xA9"},
    };
    for (const auto &c : aCases) {
        // Each case gets its own folder, so the long names never meet.
        TestTempDir sDir;
        TestWriteFile(sDir.file(c.mName), "  ENDIF\n");
        TestProcessResult r = tarvik({c.mName}, sDir.path());
        EXPECT_EQ(r.exitCode, 1) << c.mName;
        EXPECT_EQ(r.out, report("  ENDIF", c.mShown, 1, 2, 0x044E, "TOK_IF_NESTING_UNDERFLOW"));
    }
}

TEST(TarvikCompile, KeptOutputOfAFailedCompileIsInvalidated)
{
    TestTempDir sDir;
    TestWriteFile(sDir.file("prog.sb"), "PRINT 1\n");
    // With /N the output of the failed compile is kept. Word 0 is cleared, while word 1 and the
    // word count in word 2 remain as written.
    TestProcessResult r = tarvik({"prog.sb", "/N"}, sDir.path());
    EXPECT_EQ(r.exitCode, 1);
    std::vector<unsigned> aWords = wordsOf(sDir.file("prog.qvc"));
    // There must be at least 10 words before the indexed checks below.
    ASSERT_GE(aWords.size(), 10u);
    EXPECT_EQ(aWords[0], 0u) << "no loader takes it";
    EXPECT_EQ(aWords[1], 0x0205u);
    EXPECT_EQ(aWords[2], aWords.size());

    // The listing still shows all of it, and says that it is incomplete.
    r = tarvik({"prog.qvc", "/list"}, sDir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const std::string &sPart :
         {std::string("\nWARNING: Incomplete file: word 0 is 0 (cleared when its compile"),
          std::string("\n0000: 0x0000          [HEADER] (254)\n0001:   0x0205 (  517)"),
          std::string("      ;Language Hash word[1]\n"),
          "File size <" + std::to_string(2 * aWords.size()) + "> bytes\n"}) {
        EXPECT_NE(r.out.find(sPart), std::string::npos) << sPart << "\n" << r.out;
    }
    // The .qvc name is taken as the file to list, not as an unknown option that would print the
    // usage.
    EXPECT_EQ(r.out.find("Usage::"), std::string::npos);
}

TEST(TarvikCompile, FailedCompileRemovesTheOlderOutput)
{
    TestTempDir sDir;
    TestWriteFile(sDir.file("prog.sb"), "PRINT 1\n");
    // The older file has a compiled program's header, so the failed compile deletes it instead of
    // leaving a stale image.
    TestWriteFile(sDir.file("prog.qvc"), std::string("\xFE\x90\x05\x02") + "an older compile");
    TestProcessResult r = tarvik({"prog.sb", "/W", "/V"}, sDir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(sDir.file("prog.qvc")));
    const std::string sEnd = "\nHit any key to exit\n";
    ASSERT_GE(r.out.size(), sEnd.size());
    // The run ends with the /W prompt and returns without waiting for a key.
    EXPECT_EQ(r.out.substr(r.out.size() - sEnd.size()), sEnd) << "/W returns without a terminal";
}

// A file of the output's name that is not a compiled program is the user's:
// the compile refuses it and leaves it as it was.
TEST(TarvikCompile, AFileThatIsNoCompiledProgramIsNotReplaced)
{
    TestTempDir sDir;
    TestWriteFile(sDir.file("prog.sb"), "PRINT 1\n");
    TestWriteFile(sDir.file("prog.qvc"), "the user's notes");
    TestProcessResult r = tarvik({"prog.sb"}, sDir.path());
    // Exit code 12 and the open error name show that the compile is refused before it starts, and
    // the notes stay byte for byte.
    EXPECT_EQ(r.exitCode, 12);
    EXPECT_EQ(r.out, "[ERROR] TokPubOpen() Failed with IMM_OUTPUT_FILE_EXISTS\n\n");
    EXPECT_EQ(TestReadFile(sDir.file("prog.qvc")), "the user's notes");
}

TEST(TarvikCompile, CaretUnderALaterPiece)
{
    TestTempDir sDir;
    // The line has 8 + 67 + 1 = 76 bytes, with the bad value "1" at column 75. Its second piece is
    // five spaces and the "1", with five dashes before the caret.
    const std::string sLine = "#SET $9," + std::string(67, ' ') + "1";
    TestWriteFile(sDir.file("wide.sb"), sLine + "\n");
    TestProcessResult r = tarvik({"wide.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, report(sLine, "wide.sb", 1, 75, 0x044B, "TOK_INVALID_TOKENISER_CMDVAL"));
    EXPECT_NE(r.out.find("\n       :      1\n       : -----^\n"), std::string::npos) << r.out;
}

namespace {
// mnColumn is the zero-based byte offset that the caret marks; mnLine counts from 1.
struct SErrorCase {
    std::string mSource; // the whole source
    std::string mLine;   // the line the report shows
    int mnLine;
    size_t mnColumn;
    unsigned mnCode;
    const char *mpName;
};
} // namespace

// Errors from every stage are reported alike, at the offending token.
TEST(TarvikCompile, ErrorsOfEveryStage)
{
    const std::string sLong(600, 'x');
    // Columns point at the token: the opening quote of an unterminated string, the start of a
    // #DEFINE line, or the first byte after "#" for an unknown command. The embedded NUL stays in
    // the echoed line. The 600-byte line shows only its first 511 bytes, with the caret just past
    // them.
    const SErrorCase aCases[] = {
        {"PRINT \"abc\n", "PRINT \"abc", 1, 6, 0x1500, "TKN_UNTERMINATED_STRING"},
        {"#DEFINE X 1\nPRINT X, \"abc\n", "PRINT X, \"abc", 2, 9, 0x1500,
         "TKN_UNTERMINATED_STRING"},
        {"#DEFINE 9X 1\n", "#DEFINE 9X 1", 1, 0, 0x2D06, "PPR_INVALID_DEFINE_NAME"},
        {"#DEFINE X 1\n#DEFINE X 2\n", "#DEFINE X 2", 2, 0, 0x2D04, "PPR_DEFINE_VALUE_DIFF"},
        {"#FOO\n", "#FOO", 1, 1, 0x0447, "TOK_UNKNOWN_TOKENISER_CMD"},
        {"#SUPERDEF X 1\n", "#SUPERDEF X 1", 1, 1, 0x0447, "TOK_UNKNOWN_TOKENISER_CMD"},
        {"#SET 12, 3\n", "#SET 12, 3", 1, 5, 0x044A, "TOK_UNKNOWN_TOKENISER_CMDID"},
        {"#SET 70000, 3\n", "#SET 70000, 3", 1, 5, 0x0449, "TOK_INVALID_TOKENISER_CMD"},
        {"#SET $9, 1\n", "#SET $9, 1", 1, 9, 0x044B, "TOK_INVALID_TOKENISER_CMDVAL"},
        {"#DEFINE N 9\n#SET $9, N\n", "#SET $9, N", 2, 9, 0x0433, "TOK_UNEXPECTED_TOKEN_IN_EXPR"},
        {"' ok\n\nStrLen(A$)\n", "StrLen(A$)", 3, 0, 0x0444, "TOK_BUILTIN_FNC_LHS_NOTALLOWED"},
        {"Total = 1\n", "Total = 1", 1, 0, 0x0405, "TOK_UNKNOWN_KEYWORD"},
        {"THEN\n", "THEN", 1, 0, 0x0406, "TOK_NOT_PRIMARY_KEYWORD"},
        {"\xA4\xB5\n", "\xA4\xB5", 1, 0, 0x0405, "TOK_UNKNOWN_KEYWORD"},
        {std::string("A\0B\n", 4), std::string("A\0B", 3), 1, 1, 0x0455, "TOK_SYNTAX_ERROR"},
        {"' ok\n" + sLong + "\n", sLong.substr(0, 511), 2, 511, 0x2D08, "PPR_LINE_TOO_BIG"},
    };
    for (const SErrorCase &sCase : aCases) {
        TestTempDir sDir;
        TestWriteFile(sDir.file("bad.sb"), sCase.mSource);
        TestProcessResult r = tarvik({"bad.sb"}, sDir.path());
        EXPECT_EQ(r.exitCode, 1) << sCase.mpName;
        EXPECT_EQ(r.out, report(sCase.mLine, "bad.sb", sCase.mnLine, sCase.mnColumn, sCase.mnCode,
                                sCase.mpName));
        EXPECT_TRUE(qvcFiles(sDir.path()).empty()) << sCase.mpName;
    }
}

TEST(TarvikCompile, LongLineThatEndsInWhiteSpaceIsNotTooLong)
{
    TestTempDir sDir;
    // A comment followed by 600 spaces compiles, while 600 x's hit PPR_LINE_TOO_BIG, so trailing
    // white space is not counted against the limit.
    TestWriteFile(sDir.file("pad.sb"), "' comment" + std::string(600, ' ') + "\n");
    TestProcessResult r = tarvik({"pad.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

// A binary file never crashes the compiler: the first line it cannot take is
// reported and nothing is left behind.
TEST(TarvikCompile, BinarySourceIsReportedByLine)
{
    TestTempDir sDir;
    std::string sBinary;
    unsigned nSeed = 12345;
    for (int i = 0; i < 8192; ++i) {
        // A fixed-seed linear congruential step makes the binary source the same on every run.
        // Each byte is bits 16 to 23 of the state, through truncation to char.
        nSeed = nSeed * 1103515245u + 12345u;
        sBinary += char(nSeed >> 16);
    }
    std::string sAllBytes;
    for (int c = 1; c < 256; ++c) {
        sAllBytes += char(c);
    }
    // The three inputs are random bytes, every byte value from 1 to 255 once, and 5000 zero bytes
    // before an "X". They reuse one file, and each must fail with a report and leave no output.
    for (const std::string &sSource : {sBinary, sAllBytes, std::string(5000, '\0') + "X"}) {
        TestWriteFile(sDir.file("bin.sb"), sSource);
        TestProcessResult r = tarvik({"bin.sb"}, sDir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("\nCompile Error: (0x"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nFile   : bin.sb\nLine   : "), std::string::npos);
        EXPECT_TRUE(qvcFiles(sDir.path()).empty());
    }
}

// ---------------------------------------------------------------------------
// Include files
// ---------------------------------------------------------------------------

TEST(TarvikCompile, IncludeChainThreeDeep)
{
    TestTempDir sDir;
    fs::create_directory(sDir.file("lib"));
    // Include names resolve against the working folder, not the including file: lib/a.sb names
    // "lib/b.sb". The lowercase #include in b.sb works too.
    TestWriteFile(sDir.file("main.sb"),
                  "#SET $cmpif, 1\n#INCLUDE \"lib/a.sb\"\n#CMPIF DEEP : ENDIF\n");
    TestWriteFile(sDir.file("lib/a.sb"), "#INCLUDE \"lib/b.sb\"\n' a\n");
    TestWriteFile(sDir.file("lib/b.sb"), "' b\n#include \"lib/c.sb\"\n");
    TestWriteFile(sDir.file("lib/c.sb"), "#DEFINE DEEP 0\n' c\n");
    TestProcessResult r = tarvik({"main.sb", "/V"}, sDir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("#CMPIF 0 : ENDIF\n"), std::string::npos) << "DEEP came from c.sb";
    // The count is 3 + 2 + 2 + 2 = 9, so the lines of included files count toward the total.
    EXPECT_NE(r.out.find("Compile OK: 9 lines\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(sDir.file("main.qvc")));

    // An error in the deepest file names that file and its own line.
    TestWriteFile(sDir.file("lib/c.sb"), "#DEFINE DEEP 0\nPRINT DEEP\n");
    r = tarvik({"main.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, report("PRINT 0", "lib/c.sb", 2, 6, 0x040D, "TOK_UNKNOWN_VARIABLE_TYPE"));

    // After the include, the outer file's lines count on from the #INCLUDE.
    TestWriteFile(sDir.file("lib/c.sb"), "#DEFINE DEEP 1\n");
    r = tarvik({"main.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              report("#CMPIF 1 : ENDIF", "main.sb", 3, 11, 0x044E, "TOK_IF_NESTING_UNDERFLOW"));
    EXPECT_TRUE(qvcFiles(sDir.path()).empty());
}

// Sources are read ahead in large pieces: an include far into a long file
// still continues right after its own line, and lines that straddle the pieces
// keep their bytes and their numbers.
TEST(TarvikCompile, IncludeAndErrorFarIntoALongFile)
{
    TestTempDir sDir;
    std::string sPadding;
    for (int i = 0; i < 3000; ++i) {
        // Every seventh padding line ends in spaces and CRLF, so the line endings vary across the
        // long file.
        sPadding += "' padding line " + std::to_string(i) + (i % 7 == 0 ? "   \r\n" : "\n");
    }
    TestWriteFile(sDir.file("main.sb"),
                  sPadding + "#INCLUDE \"inc.sb\"\n" + sPadding + "PRINT 0\n");
    // The included file's last line has no newline, yet the outer file must continue on its next
    // line.
    TestWriteFile(sDir.file("inc.sb"), sPadding + "' last line without an end");
    TestProcessResult r = tarvik({"main.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, report("PRINT 0", "main.sb", 6002, 6, 0x040D, "TOK_UNKNOWN_VARIABLE_TYPE"));
    EXPECT_TRUE(qvcFiles(sDir.path()).empty());
}

TEST(TarvikCompile, MissingIncludeFile)
{
    TestTempDir sDir;
    fs::create_directory(sDir.file("folder.sb"));
    // A missing quoted name, an unquoted name, a folder, an empty name and a device all give the
    // same report. The caret is at column 9, the first byte after "#INCLUDE ".
    for (const char *pName : {"\"nope.sb\"", "nope.sb", "\"folder.sb\"", "\"\"", "\"/dev/zero\""}) {
        const std::string sLine = std::string("#INCLUDE ") + pName;
        TestWriteFile(sDir.file("prog.sb"), "' one\n" + sLine + "\n");
        TestProcessResult r = tarvik({"prog.sb"}, sDir.path());
        EXPECT_EQ(r.exitCode, 1) << pName;
        EXPECT_EQ(r.out, "[ERROR] Missing Include File\n" + sLine + "\n" +
                             report(sLine, "prog.sb", 2, 9, 0x2D0B, "PPR_INCLUDE_FILE_MISSING"));
        EXPECT_TRUE(qvcFiles(sDir.path()).empty());
    }
}

TEST(TarvikCompile, IncludeLoopsEndWithAReport)
{
    TestTempDir sDir;
    TestWriteFile(sDir.file("self.sb"), "' me again\n#INCLUDE \"self.sb\"\n");
    TestProcessResult r = tarvik({"self.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 1);
    const std::string sLine = "#INCLUDE \"self.sb\"";
    // A file that includes itself gets an extra loop message before the usual report.
    EXPECT_EQ(r.out, "[ERROR] Missing Include File\n" + sLine +
                         "\n[ERROR] Include loop: <self.sb> is already being read\n" +
                         report(sLine, "self.sb", 2, 9, 0x2D0B, "PPR_INCLUDE_FILE_MISSING"));

    TestWriteFile(sDir.file("main.sb"), "#INCLUDE \"a.sb\"\n");
    TestWriteFile(sDir.file("a.sb"), "#INCLUDE \"b.sb\"\n");
    TestWriteFile(sDir.file("b.sb"), "' b\n#INCLUDE \"./main.sb\"\n");
    r = tarvik({"main.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("[ERROR] Include loop: <./main.sb> is already being read\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nFile   : b.sb\nLine   : 2\n"), std::string::npos) << r.out;
    EXPECT_TRUE(qvcFiles(sDir.path()).empty());

    // The same file twice, one after the other, is no loop.
    TestWriteFile(sDir.file("twice.sb"), "#INCLUDE \"b2.sb\"\n#INCLUDE \"b2.sb\"\n");
    TestWriteFile(sDir.file("b2.sb"), "' plain\n");
    EXPECT_EQ(tarvik({"twice.sb"}, sDir.path()).exitCode, 0);
}

// Writes main.sb including inc1.sb, which includes inc2.sb ... incN.sb.
static void writeChain(const TestTempDir &sDir, int nDepth)
{
    // Writing a shorter chain after a longer one would leave extra files behind. Here the depth
    // only grows, and inc16.sb is rewritten to include inc17.sb.
    TestWriteFile(sDir.file("main.sb"), "#INCLUDE \"inc1.sb\"\n");
    for (int i = 1; i <= nDepth; ++i) {
        std::string sNext =
            i < nDepth ? "#INCLUDE \"inc" + std::to_string(i + 1) + ".sb\"\n" : "' the end\n";
        TestWriteFile(sDir.file("inc" + std::to_string(i) + ".sb"), sNext);
    }
}

TEST(TarvikCompile, IncludesNestSixteenDeep)
{
    TestTempDir sDir;
    writeChain(sDir, 16);
    TestProcessResult r = tarvik({"main.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;

    writeChain(sDir, 17);
    r = tarvik({"main.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 1);
    const std::string sLine = "#INCLUDE \"inc17.sb\"";
    EXPECT_EQ(r.out, "[ERROR] Missing Include File\n" + sLine +
                         "\n[ERROR] Include files nested more than 16 deep\n" +
                         report(sLine, "inc16.sb", 1, 9, 0x2D0B, "PPR_INCLUDE_FILE_MISSING"));
    EXPECT_TRUE(qvcFiles(sDir.path()).empty());
}

TEST(TarvikCompile, IncludeNamesLongerThan63AreRefused)
{
    TestTempDir sDir;
    const std::string sName63 = std::string(60, 'n') + ".sb";
    // A 63-character name is included. A 64-character name is refused although its file exists,
    // and the extra message gives the reason.
    const std::string sName64 = std::string(61, 'n') + ".sb";
    TestWriteFile(sDir.file(sName63), "' fine\n");
    TestWriteFile(sDir.file(sName64), "' never read\n");
    TestWriteFile(sDir.file("ok.sb"), "#INCLUDE \"" + sName63 + "\"\n");
    EXPECT_EQ(tarvik({"ok.sb"}, sDir.path()).exitCode, 0);

    const std::string sLine = "#INCLUDE \"" + sName64 + "\"";
    TestWriteFile(sDir.file("long.sb"), sLine + "\n");
    TestProcessResult r = tarvik({"long.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "[ERROR] Missing Include File\n" + sLine +
                         "\n[ERROR] Include file name longer than 63 characters\n" +
                         report(sLine, "long.sb", 1, 9, 0x2D0B, "PPR_INCLUDE_FILE_MISSING"));
}

// ---------------------------------------------------------------------------
// The output file
// ---------------------------------------------------------------------------

TEST(TarvikCompile, OutputNamedLikeTheSourceIsRefused)
{
    TestTempDir sDir;
    const std::string sSource = "' a source with a compiled file's name\n";
    TestWriteFile(sDir.file("prog.qvc"), sSource);
    // The default output name of prog.qvc would be the source itself. The compile refuses it with
    // 12 and leaves the source as it was, just as it does when /O names the source.
    TestProcessResult r = tarvik({"prog.qvc"}, sDir.path());
    EXPECT_EQ(r.exitCode, 12);
    EXPECT_EQ(r.out, "[ERROR] Output file <prog.qvc> is the source file\n\n");
    EXPECT_EQ(TestReadFile(sDir.file("prog.qvc")), sSource);

    TestWriteFile(sDir.file("prog.sb"), sSource);
    r = tarvik({"prog.sb", "/O", "prog.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 12);
    EXPECT_EQ(TestReadFile(sDir.file("prog.sb")), sSource);
}

// Only regular files are read: a device could feed a line that never ends.
TEST(TarvikCompile, SourceThatIsNoRegularFileIsReported)
{
    TestTempDir sDir;
    // The report names the device by its base name only, and the exit code 11 is the one for the
    // input side.
    TestProcessResult r = tarvik({"/dev/null"}, sDir.path());
    EXPECT_EQ(r.exitCode, 11);
    EXPECT_EQ(r.out, "[ERROR] Failed to open input file <null> for processing\n\n");
}

TEST(TarvikCompile, OutputThatCannotBeCreatedIsReported)
{
    TestTempDir sDir;
    TestWriteFile(sDir.file("prog.sb"), "' fine\n");
    // A folder stands where the output file would go. The error text must start with an FSA_ code
    // and end in a blank line, and the folder stays.
    fs::create_directory(sDir.file("prog.qvc"));
    TestProcessResult r = tarvik({"prog.sb"}, sDir.path());
    EXPECT_EQ(r.exitCode, 12);
    EXPECT_EQ(r.out.rfind("[ERROR] TokPubOpen() Failed with FSA_", 0), 0u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
    EXPECT_TRUE(fs::is_directory(sDir.file("prog.qvc"))) << "what was there stays";
}
