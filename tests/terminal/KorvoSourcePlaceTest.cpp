// Errors at their source line: a table of programs with faults at known
// places (line 1, the last line, the second statement of a line, inside a
// routine, after a function's return, inside an include file, after a macro
// line, a STOP), each run through Korvo's BASIC pane (the session with a
// recording view) and through korvo-cli run (a child process against
// vmodule). The engine's response line stays as it was; the place follows
// it. A compile error shows the cross-compiler's own report for the same
// files.
#include "TerminalTestSupport.h"

#include "Qvg/QvgPublic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SourceFile {
    std::string name;
    std::string text;
};

// A program NAME.sb (the first file) and the files it includes.
struct Program {
    const char *label;
    std::vector<SourceFile> files;
    QVRESULTCODE code; // the run's result
    std::string place; // "FILE:LINE: text"
};

std::string Name(const Program &p)
{
    return p.files[0].name.substr(0, p.files[0].name.size() - 3);
}

// The engine's response line for a run's result.
std::string Response(QVRESULTCODE code)
{
    char text[64];
    std::snprintf(text, sizeof text, "\n01\t%04X\t%s\r", unsigned(code), QvgPubResultName(code));
    return text;
}

const std::vector<Program> &RunFaults()
{
    static const std::vector<Program> programs = {
        {"line 1",
         {{"r1.sb", "TIMERSTART(4, 100, 0)\nPRINT \"never\\n\"\n"}},
         0x06E9,
         "r1.sb:1: TIMERSTART(4, 100, 0)"},
        {"the last line",
         {{"r2.sb", "DIM z\nPRINT \"a\\n\"\nz = 1 / z\n"}},
         QVRC_RUN_DIVIDE_BY_0,
         "r2.sb:3: z = 1 / z"},
        {"the second statement of a line",
         {{"r3.sb", "DIM z\nz = 1 : z = z / (z - 1)\nPRINT \"never\\n\"\n"}},
         QVRC_RUN_DIVIDE_BY_0,
         "r3.sb:2: z = 1 : z = z / (z - 1)"},
        {"inside a routine",
         {{"r4.sb", "DIM z\nSUB Boom()\n  z = 1 / z\nENDSUB\nBoom()\nPRINT \"never\\n\"\n"}},
         QVRC_RUN_DIVIDE_BY_0,
         "r4.sb:3: z = 1 / z"},
        {"after a function returned",
         {{"r5.sb", "DIM z\nFUNCTION F(x)\n  z = 0\nENDFUNC x\nz = F(1) / z\n"}},
         QVRC_RUN_DIVIDE_BY_0,
         "r5.sb:5: z = F(1) / z"},
        {"inside an include file",
         {{"r6.sb", "DIM z\n#INCLUDE \"inc6.sb\"\nPRINT \"never\\n\"\n"},
          {"inc6.sb", "PRINT \"in\\n\"\nz = 1 / z\n"}},
         QVRC_RUN_DIVIDE_BY_0,
         "inc6.sb:2: z = 1 / z"},
        {"after a macro line",
         {{"r7.sb", "DIM z\n#MACRO BOOM z = 1 / z\nPRINT \"a\\n\"\n  BOOM  \n"}},
         QVRC_RUN_DIVIDE_BY_0,
         "r7.sb:4: BOOM"},
        {"at a STOP",
         {{"r8.sb", "PRINT \"one\\n\"\nSTOP\nPRINT \"two\\n\"\n"}},
         QVRC_RUN_STOP,
         "r8.sb:2: STOP"},
    };
    return programs;
}

const std::vector<Program> &CompileFaults()
{
    static const std::vector<Program> programs = {
        {"line 1", {{"c1.sb", "PRINT (\"a\"\nPRINT \"b\"\n"}}, 0, ""},
        {"the last line", {{"c2.sb", "DIM z\nz = 1\nz = = 2\n"}}, 0, ""},
        {"the second statement of a line", {{"c3.sb", "DIM z\nz = 1 : z = = 2\n"}}, 0, ""},
        {"inside a routine", {{"c4.sb", "DIM z\nSUB S()\n  z = = 1\nENDSUB\n"}}, 0, ""},
        {"inside an include file",
         {{"c5.sb", "DIM z\n#INCLUDE \"inc5.sb\"\nz = 3\n"}, {"inc5.sb", "z = 1\nz = = 2\n"}},
         0,
         ""},
        {"a line that a macro expands", {{"c6.sb", "#MACRO SETZ z =\nDIM z\nSETZ = 2\n"}}, 0, ""},
        {"a missing include file", {{"c7.sb", "DIM z\n#INCLUDE \"none.sb\"\n"}}, 0, ""},
    };
    return programs;
}

void WriteFiles(const Program &p, const std::string &folder)
{
    for (const SourceFile &file : p.files)
        TestWriteFile(folder + "/" + file.name, file.text);
}

// The cross-compiler's report for the same files (without the lines it
// prints before the report for a missing include).
std::string TarvikReport(const Program &p)
{
    TestTempDir dir;
    WriteFiles(p, dir.path());
    TestProcessResult r = TestRunProcess(QV_TARVIK_PATH, {p.files[0].name}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::string missing = "[ERROR] Missing Include File\n";
    if (r.out.rfind(missing, 0) == 0)
        return r.out.substr(r.out.find('\n', missing.size()) + 1);
    return r.out;
}

class SourcePlaceTest : public SessionFolderTest {
protected:
    std::string BasicText(SessionFixture &f, const std::string &line)
    {
        return Basic(f, line).toStdString();
    }
};

bool EndsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

TEST_F(SourcePlaceTest, TheBasicPaneShowsTheLineARunStoppedIn)
{
    SessionFixture f;
    OpenServerSession(f);
    for (const Program &p : RunFaults()) {
        SCOPED_TRACE(p.label);
        WriteFiles(p, ".");
        const std::string shown = BasicText(f, "run \"" + Name(p) + "\"");
        EXPECT_TRUE(EndsWith(shown, Response(p.code) + "\n" + p.place + "\n")) << shown;
        EXPECT_EQ(shown.find("never\n"), std::string::npos) << shown; // the program output
    }
    // The next command has no place of its own.
    EXPECT_EQ(BasicText(f, "AT"), "\n00\r");
}

TEST_F(SourcePlaceTest, TheBasicPaneShowsWhereABreakpointAndAStepStopped)
{
    SessionFixture f;
    OpenServerSession(f);
    WriteProgram("bp.sb", "DIM z\nz = 1\nBP 7\nz = 2 : z = 3\nz = 4\n");
    std::string shown = BasicText(f, "COMPILE \"bp\"");
    EXPECT_TRUE(EndsWith(shown, "\n00\r")) << shown;
    shown = BasicText(f, "AT+DBG \"bp\"");
    EXPECT_TRUE(EndsWith(shown, "\n21\tBREAKPOINT\t7\r\nbp.sb:3: BP 7\n")) << shown;
    // A step stops in front of the next statement: that is where it stands
    // (the second statement of line 4, then line 5).
    shown = BasicText(f, "SO");
    EXPECT_TRUE(EndsWith(shown, "\r\nbp.sb:4: z = 2 : z = 3\n")) << shown;
    shown = BasicText(f, "SO");
    EXPECT_TRUE(EndsWith(shown, "\r\nbp.sb:5: z = 4\n")) << shown;
    EXPECT_EQ(BasicText(f, "RESUME"), "\n00\r");
}

TEST_F(SourcePlaceTest, TheBasicPaneShowsTheCrossCompilersReportForACompileError)
{
    SessionFixture f;
    OpenServerSession(f);
    for (const Program &p : CompileFaults()) {
        SCOPED_TRACE(p.label);
        WriteFiles(p, ".");
        const std::string shown = BasicText(f, "run \"" + Name(p) + "\"");
        const std::string report = TarvikReport(p);
        ASSERT_FALSE(report.empty());
        EXPECT_NE(shown.find("\n\rCOMPILE ABORTED:: "), std::string::npos) << shown;
        // The response line, then the report.
        const std::size_t at = shown.rfind("\n01\t");
        ASSERT_NE(at, std::string::npos) << shown;
        EXPECT_EQ(shown.substr(shown.find('\r', at) + 1), "\n" + report) << shown;
    }
}

TEST(KorvoCliSourcePlace, RunTellsWhereTheProgramStoppedOrFailedToCompile)
{
    TestTempDir moduleDir;
    VmoduleProcess module({"--tcp", "0", "--dir", moduleDir.path()});
    const std::string &at = module.Announce();
    const std::vector<std::string> connection = {"IP=" + at.substr(0, at.rfind(':')),
                                                 "TCP=" + at.substr(at.rfind(':') + 1)};
    TestTempDir work;
    auto run = [&](const Program &p) {
        WriteFiles(p, work.path());
        std::vector<std::string> args = connection;
        args.insert(args.end(), {"run", p.files[0].name});
        TestProcessResult r = TestRunProcess(QV_KORVO_CLI_PATH, args, work.path(), "", 60000);
        EXPECT_FALSE(r.timedOut);
        return r;
    };
    for (const Program &p : RunFaults()) {
        SCOPED_TRACE(p.label);
        TestProcessResult r = run(p);
        EXPECT_EQ(r.out.find("never\n"), std::string::npos) << r.out;
        if (p.code == QVRC_RUN_STOP) {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.err, p.place + "\n");
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "korvo-cli: run: " + p.files[0].name + " ended in an error: " +
                             Response(p.code).substr(1, Response(p.code).size() - 2) + "\n" +
                             p.place + "\n");
    }
    for (const Program &p : CompileFaults()) {
        SCOPED_TRACE(p.label);
        TestProcessResult r = run(p);
        EXPECT_EQ(r.exitCode, 3);
        const std::string failure = "korvo-cli: run: " + p.files[0].name + " does not compile";
        EXPECT_EQ(r.err.rfind(failure, 0), 0u) << r.err;
        EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), TarvikReport(p)) << r.err;
    }
}
