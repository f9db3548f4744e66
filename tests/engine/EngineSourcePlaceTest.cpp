// Where the last command left off in the program's source, as a host asks the
// engine for it: the engine writes nothing of it itself (its answers are the
// module's), a later command forgets it, a line table follows the program and
// not its name, a side file beside a compiled file maps it unless it belongs
// to another program or is damaged, and the include rules of a compile from
// source.
#include "EngineTestSupport.h"
#include "Fsa/FsaPublic.h"
#include "Tks/TksLines.h"
#include "Tks/TksOpcodes.h"
#include "Tks/TksPublic.h"

namespace {

class EngineSourcePlaceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mHost.open(), QVRC_SUCCESS); }

    std::string command(const std::string &sLine)
    {
        mHost.send(sLine);
        return mHost.take();
    }
    SImmContext *imm() const { return mHost.app()->mpImmContext; }
    // "FILE:LINE: text" of the stop place, "-" without one.
    std::string place() const
    {
        STksPLACE sPlace;
        if (!ImmPubStopPlace(imm(), &sPlace)) {
            return "-";
        }
        return sPlace.mFile + ":" + std::to_string(sPlace.mLine) + ": " + sPlace.mText;
    }
    std::string fault() const
    {
        SImmCOMPILEFAULT sFault;
        if (!ImmPubCompileFault(imm(), &sFault)) {
            return "-";
        }
        return sFault.mFile + ":" + std::to_string(sFault.mLine) + ":" +
               std::to_string(sFault.mColumn) + ": " + sFault.mText;
    }

    EngineFolder mFolder;
    EngineHost mHost;
};

// Word offsets of the STATEMENT instructions of a compiled file.
std::vector<UI16> statements(const std::string &sBytes)
{
    std::vector<UI16> aOffsets;
    for (size_t nAt = 0; 2 * nAt + 1 < sBytes.size();) {
        auto word = [&](size_t n) {
            return UI16(UI8(sBytes[2 * n]) | UI8(sBytes[2 * n + 1]) << 8);
        };
        UI16 nWord0 = word(nAt);
        size_t nLength = TksPubLengthOf(nWord0);
        if (nLength == 0) {
            nLength = word(nAt + 1) + 1u;
        }
        if (TksPubOpcodeOf(nWord0) == TKS_OP_STATEMENT) {
            aOffsets.push_back(UI16(nAt));
        }
        nAt += nLength;
    }
    return aOffsets;
}

} // namespace

TEST_F(EngineSourcePlaceTest, TheEngineWritesOnlyItsAnswerAndForgetsThePlaceAtTheNextCommand)
{
    TestWriteFile("p.sb", "DIM z\nz = 1 / z\n");
    std::string sOut = command("RUN \"p\"");
    const std::string sAnswer = "\n\rCOMPILE END...\r\n\n01\t0602\tRUN_DIVIDE_BY_0\r";
    EXPECT_TRUE(sOut.size() > sAnswer.size() &&
                sOut.substr(sOut.size() - sAnswer.size()) == sAnswer)
        << EngineEscape(sOut);
    EXPECT_EQ(sOut.find("p.sb:"), std::string::npos);
    EXPECT_EQ(place(), "p.sb:2: z = 1 / z");
    EXPECT_EQ(fault(), "-");
    EXPECT_EQ(command("AT"), "\n00\r");
    EXPECT_EQ(place(), "-");

    TestWriteFile("q.sb", "DIM z\nz = 1 +\n");
    sOut = command("RUN \"q\"");
    EXPECT_NE(sOut.find("\n\rCOMPILE ABORTED:: "), std::string::npos);
    EXPECT_EQ(sOut.find("File   :"), std::string::npos);
    EXPECT_EQ(fault(), "q.sb:2:7: z = 1 +");
    EXPECT_EQ(place(), "-");
    command("AT");
    EXPECT_EQ(fault(), "-");
}

TEST_F(EngineSourcePlaceTest, ALineTableFollowsTheProgramNotItsName)
{
    TestWriteFile("a.sb", "PRINT \"a\"\nSTOP\n");
    TestWriteFile("b.sb", "PRINT \"b\"\nPRINT \"b\"\nSTOP\n");
    command("COMPILE \"a\"");
    command("COMPILE \"b\"");
    command("AT+RUN \"a\"");
    EXPECT_EQ(place(), "a.sb:2: STOP");
    command("ABORT");
    // The file a now holds b's program.
    EXPECT_EQ(command("AT+DEL \"a\" +"), "\n00\r");
    EXPECT_EQ(command("AT+REN \"b\" \"a\""), "\n00\r");
    command("AT+RUN \"a\"");
    EXPECT_EQ(place(), "b.sb:3: STOP");
}

TEST_F(EngineSourcePlaceTest, ASideFileMapsACompiledFileItBelongsTo)
{
    TestWriteFile("p.sb", "PRINT \"one\"\nSTOP\n");
    TestWriteFile("other.sb", "PRINT \"two\"\nSTOP\n");
    command("COMPILE \"p\"");
    command("COMPILE \"other\"");
    const std::string sProgram = TestReadFile("p");
    const std::vector<UI16> aStatements = statements(sProgram);
    ASSERT_EQ(aStatements.size(), 3u); // two lines and the closing words
    STksLINES sLines;
    TksPubLinesAdd(&sLines, aStatements[0], "p.sb", 1, "PRINT \"one\"");
    TksPubLinesAdd(&sLines, aStatements[1], "p.sb", 2, "STOP");
    TksPubLinesEnd(&sLines, aStatements[2]);
    // A new engine knows nothing of the programs the last one compiled.
    mHost.close();
    ASSERT_EQ(mHost.open(), QVRC_SUCCESS);
    command("AT+RUN \"p\"");
    EXPECT_EQ(place(), "-");
    command("ABORT");

    ASSERT_EQ(TksPubSealLinesFromFile(FSA_MEDIA_FIRST, "p", &sLines), QVRC_SUCCESS);
    ASSERT_EQ(TksPubSaveLines(FSA_MEDIA_FIRST, "p", sLines), QVRC_SUCCESS);
    command("AT+RUN \"p\"");
    EXPECT_EQ(place(), "p.sb:2: STOP");
    command("ABORT");
    // Beside another program it maps nothing; damaged it maps nothing.
    TestWriteFile("other.lines", TestReadFile("p.lines"));
    command("AT+RUN \"other\"");
    EXPECT_EQ(place(), "-");
    command("ABORT");
    const std::string sText = TestReadFile("p.lines");
    for (const std::string &sDamaged :
         {sText.substr(0, sText.size() / 2), std::string("garbage\n"), std::string()}) {
        TestWriteFile("p.lines", sDamaged);
        command("AT+RUN \"p\"");
        EXPECT_EQ(place(), "-");
        command("ABORT");
    }
}

TEST_F(EngineSourcePlaceTest, IncludesFollowTheEnginesFileRules)
{
    struct Case {
        const char *mpLabel;
        std::vector<std::pair<std::string, std::string>> maFiles; // the first is compiled
        std::string mFault;                                       // "-": it compiles
    };
    const Case aCases[] = {
        {"nested files",
         {{"n.sb", "#INCLUDE \"n1.sb\"\nSTOP\n"},
          {"n1.sb", "#INCLUDE \"n2.sb\"\n"},
          {"n2.sb", "DIM z\n"}},
         "-"},
        {"a file that includes itself",
         {{"l.sb", "#INCLUDE \"l1.sb\"\n"}, {"l1.sb", "DIM z\n#INCLUDE \"l.sb\"\n"}},
         "l1.sb:2:9: #INCLUDE \"l.sb\""},
        {"a name with a folder",
         {{"f.sb", "DIM z\n#INCLUDE \"../f1.sb\"\n"}, {"f1.sb", "DIM y\n"}},
         "f.sb:2:9: #INCLUDE \"../f1.sb\""},
    };
    for (const Case &c : aCases) {
        SCOPED_TRACE(c.mpLabel);
        for (const auto &[sName, sText] : c.maFiles) {
            TestWriteFile(sName, sText);
        }
        std::string sName = c.maFiles[0].first.substr(0, c.maFiles[0].first.size() - 3);
        std::string sOut = command("COMPILE \"" + sName + "\"");
        EXPECT_EQ(fault(), c.mFault) << EngineEscape(sOut);
        if (c.mFault == "-") {
            EXPECT_TRUE(sOut.size() >= 4 && sOut.substr(sOut.size() - 4) == "\n00\r");
            // Only the compiled file's own lines are echoed.
            EXPECT_EQ(sOut.find("DIM z"), std::string::npos) << EngineEscape(sOut);
            command("AT+RUN \"" + sName + "\"");
            EXPECT_EQ(place(), "n.sb:2: STOP");
            command("ABORT");
        }
    }
    // Seventeen files deep: the seventeenth is refused.
    for (int i = 1; i <= 17; ++i) {
        TestWriteFile("d" + std::to_string(i) + ".sb",
                      i < 17 ? "#INCLUDE \"d" + std::to_string(i + 1) + ".sb\"\n" : "DIM z\n");
    }
    TestWriteFile("deep.sb", "#INCLUDE \"d1.sb\"\n");
    command("COMPILE \"deep\"");
    EXPECT_EQ(fault(), "d16.sb:1:9: #INCLUDE \"d17.sb\"");
    // A command line never includes a file.
    TestWriteFile("x.sb", "DIM z\n");
    EXPECT_EQ(command("#INCLUDE \"x.sb\""), "\n01\tE007\tUNKNOWN_COMMAND\r");
}
