// The engine's start-up sequence: Korvo.def created from its built-in lines
// when missing and rebuilt when another engine compiled it, autorun.qv and
// autorunerr.pc, and the program arguments a Korvo.def with argc and argv
// receives.
#include <fstream>

#include "EngineTestSupport.h"
#include "Sys/SysAssert.h"

namespace {

namespace fs = std::filesystem;

// Members are built in declaration order and destroyed in reverse, so mFolder makes the fresh
// folder current before mHost exists, and the host is closed by its destructor before the folder
// is restored.
class EngineStartup : public testing::Test {
protected:
    EngineFolder mFolder;
    EngineHost mHost;
};

TEST_F(EngineStartup, DefsAreCreatedFromTheBuiltInLinesWhenMissing)
{
    // The first open runs in an empty folder, so Korvo.def must come from the built-in lines, and
    // the start-up is expected to write no output.
    EXPECT_EQ(mHost.open(), QVRC_SUCCESS);
    EXPECT_EQ(mHost.take(), "");
    ASSERT_TRUE(fs::exists("Korvo.def"));
    // The created bytes are kept so that the rebuild after deletion can be compared byte for byte.
    std::string sFirst = TestReadFile("Korvo.def");
    mHost.send("? fsTemp");
    EXPECT_EQ(mHost.take(), "\n08\t\"Korvo\"\r\n00\r");
    // The start-up passes IMMEDIATE, COMPILING, IMMEDIATE, RUNNING, IMMEDIATE.
    EXPECT_EQ(mHost.maStates,
              (std::vector<UI16>{APP_STATE_IMMEDIATE, APP_STATE_COMPILING, APP_STATE_IMMEDIATE,
                                 APP_STATE_RUNNING, APP_STATE_IMMEDIATE}));
    mHost.close();

    // Present: used as it is.
    fs::last_write_time("Korvo.def", fs::last_write_time("Korvo.def") - std::chrono::hours(1));
    // Moving the time back an hour makes a rewrite visible, because a rewritten file would get a
    // newer time than tBefore.
    auto tBefore = fs::last_write_time("Korvo.def");
    EXPECT_EQ(mHost.open(), QVRC_SUCCESS);
    EXPECT_EQ(fs::last_write_time("Korvo.def"), tBefore);
    mHost.close();

    // Deleted: made again, the same bytes.
    fs::remove("Korvo.def");
    EXPECT_EQ(mHost.open(), QVRC_SUCCESS);
    // Equal bytes show that creating the file from the built-in lines gives the same result each
    // time.
    EXPECT_EQ(TestReadFile("Korvo.def"), sFirst);
    mHost.send("? fiTemp");
    // The integer variable from the built-in lines is also defined after the rebuild and reads 0.
    EXPECT_EQ(mHost.take(), "\n08\t0\r\n00\r");
}

TEST_F(EngineStartup, DefsFromAnotherEngineAreRebuilt)
{
    ASSERT_EQ(mHost.open(), QVRC_SUCCESS);
    mHost.close();
    // sGood holds this engine's own build of the file and serves as the reference for both
    // mismatch cases.
    std::string sGood = TestReadFile("Korvo.def");

    // The same program compiled by the cross-compiler (another language version).
    fs::create_directory("pc");
    TestWriteFile("pc/defs.sb", "DIM fiTemp AS INTEGER\nDIM fsTemp AS STRING\nfiTemp  = 0\n"
                                "fsTemp  = \"Korvo\"\n");
    // The cross-compiler runs with "pc" as its working folder, so its output lands in pc/defs.qvc,
    // which is then copied over Korvo.def.
    TestProcessResult sRun = TestRunProcess(QV_TARVIK_PATH, {"defs.sb"}, fs::absolute("pc"));
    ASSERT_EQ(sRun.exitCode, 0) << sRun.out << sRun.err;
    fs::copy_file("pc/defs.qvc", "Korvo.def", fs::copy_options::overwrite_existing);
    // The two files must differ; otherwise the equality check after the next open would not prove
    // a rebuild.
    ASSERT_NE(TestReadFile("Korvo.def"), sGood);

    EXPECT_EQ(mHost.open(), QVRC_SUCCESS);
    EXPECT_EQ(mHost.take(), "");
    // The foreign file is replaced by this engine's build without any output, and its variables
    // answer as before.
    EXPECT_EQ(TestReadFile("Korvo.def"), sGood);
    mHost.send("? fsTemp");
    EXPECT_EQ(mHost.take(), "\n08\t\"Korvo\"\r\n00\r");
    mHost.close();

    // A version word changed in place is a mismatch too.
    std::string sPatched = sGood;
    // Only the byte at index 2 changes, so the rest of the file still matches sGood.
    sPatched[2] = char(sPatched[2] + 1);
    TestWriteFile("Korvo.def", sPatched);
    EXPECT_EQ(mHost.open(), QVRC_SUCCESS);
    EXPECT_EQ(TestReadFile("Korvo.def"), sGood);
}

TEST_F(EngineStartup, AutorunFailuresAreReported)
{
    ASSERT_EQ(mHost.open(), QVRC_SUCCESS);
    // Both autorun.qv and bad.pc are expected to fail when run, while good.pc prints a line, as
    // the cases below expect.
    EngineCompile(mHost, "autorun.qv", {"DIM z", "z = 1 / z"});
    EngineCompile(mHost, "bad.pc", {"DIM z", "z = 2 / z"});
    EngineCompile(mHost, "good.pc", {"PRINT \"recovered\\n\""});
    // Closing here makes every case below a full start-up that finds autorun.qv in the folder.
    mHost.close();

    struct {
        const char *mpErrProgram; // copied to autorunerr.pc, or none
        QVRESULTCODE mResult;
        const char *mpOutput;
    } aCases[] = {
        {nullptr, QVRC_RUN_AUTORUN_ERROR, ""},
        {"bad.pc", QVRC_RUN_AUTORUN_ERROR, ""},
        {"good.pc", QVRC_SUCCESS, "recovered\n"},
    };
    for (const auto &sCase : aCases) {
        // Removing the file first means each case starts without autorunerr.pc; removing a missing
        // file returns false and does not throw.
        fs::remove("autorunerr.pc");
        if (sCase.mpErrProgram) {
            fs::copy_file(sCase.mpErrProgram, "autorunerr.pc");
        }
        // The streamed text names the case on failure, with "-" for the case without
        // autorunerr.pc.
        EXPECT_EQ(mHost.open(), sCase.mResult) << (sCase.mpErrProgram ? sCase.mpErrProgram : "-");
        EXPECT_EQ(mHost.take(), sCase.mpOutput);
        // In every case, including a failed autorun, the engine ends in the immediate state and
        // still answers AT with the success line.
        EXPECT_EQ(mHost.state(), APP_STATE_IMMEDIATE);
        mHost.send("AT");
        EXPECT_EQ(mHost.take(), "\n00\r");
        mHost.close();
    }
}

TEST_F(EngineStartup, ProgramArgumentsFillArgcAndArgv)
{
    ASSERT_EQ(mHost.open(), QVRC_SUCCESS);
    // Compiled without a factory-default program, then made Korvo.def.
    fs::remove("Korvo.def");
    // argv has three elements, so a run can pass at most two arguments after the program name.
    EngineCompile(mHost, "mydefs", {"DIM argc", "DIM argv[3] AS STRING", "DIM fsTemp AS STRING"});
    mHost.close();
    fs::rename("mydefs", "Korvo.def");
    // This open uses the renamed file as its Korvo.def, so programs compiled from now on see argc
    // and argv.
    ASSERT_EQ(mHost.open(), QVRC_SUCCESS);
    EngineCompile(mHost, "show",
                  {"PRINT argc; \":\"; argv[0]; \",\"; argv[1]; \",\"; "
                   "argv[2]; \"\\n\""});

    mHost.send("AT+RUN \"show\" one \"two\"");
    // argv[0] is the program name and argc counts it, so two arguments give 3; the quoted argument
    // keeps its quotes.
    EXPECT_EQ(mHost.take(), "3:show,one,\"two\"\n\n00\r");
    mHost.send("show");
    // A bare program name runs with no arguments: argc is 1 and the unused argv elements print as
    // empty.
    EXPECT_EQ(mHost.take(), "1:show,,\n\n00\r");
    mHost.send("AT+RUN \"show\" a b c");
    // Three arguments plus the name would need four elements, so the run is refused with an error
    // line and prints nothing.
    EXPECT_EQ(mHost.take(), "\n01\t1702\tIMM_UNEXPECTED_ARGS\r");
    mHost.send("AT+DBG \"show\" x");
    // AT+DBG passes arguments the same way, giving argc 2.
    EXPECT_EQ(mHost.take(), "2:show,x,\n\n00\r");
}

} // namespace
