// The language corpus: every tests/programs/NAME.sb is compiled by the
// engine's compiler and run with the engine's default configuration keys and
// built-in routines; what it prints must equal NAME.expected byte for byte.
// A run that does not end normally adds a last line "#END hhhh" with the code
// it ended with (so a corpus program may end on purpose with a run-time
// error). A failing program leaves what it printed in NAME.out beside it.
// Programs are compiled line by line as they stand (no preprocessor).
#include <algorithm>
#include <cstdlib>
#include <dirent.h>

#include "RunTestSupport.h"

namespace {

// The corpus folder; QV_CORPUS_DIR names another one (to try programs out).
std::string corpusDir()
{
    const char *pOther = std::getenv("QV_CORPUS_DIR");
    return pOther && *pOther ? pOther : std::string(QV_TEST_DATA_DIR) + "/programs";
}

// The names (without ".sb") of the corpus programs, in order.
std::vector<std::string> corpusNames()
{
    std::vector<std::string> aNames;
    if (DIR *pDir = opendir(corpusDir().c_str())) {
        while (dirent *pEntry = readdir(pDir)) {
            std::string sName = pEntry->d_name;
            if (sName.size() > 3 && sName.compare(sName.size() - 3, 3, ".sb") == 0) {
                aNames.push_back(sName.substr(0, sName.size() - 3));
            }
        }
        closedir(pDir);
    }
    std::sort(aNames.begin(), aNames.end());
    return aNames;
}

TEST_F(RunTest, CorpusProgramsPrintTheirExpectedOutput)
{
    std::vector<std::string> aNames = corpusNames();
    if (aNames.empty()) {
        GTEST_SKIP() << "no programs in " << corpusDir();
    }
    for (const std::string &sName : aNames) {
        SCOPED_TRACE(sName);
        std::string sBase = corpusDir() + "/" + sName;
        mHost.msOut.clear();
        QVRESULTCODE nEnd = compileAndRun(TestReadFile(sBase + ".sb"));
        std::string sOut = mHost.msOut;
        if (nEnd != QVRC_RUN_END) {
            char baLine[16];
            std::snprintf(baLine, sizeof baLine, "#END %04X\n", nEnd);
            sOut += baLine;
        }
        std::string sExpected = TestReadFile(sBase + ".expected");
        EXPECT_EQ(sOut, sExpected) << "what it printed: " << sBase << ".out";
        if (sOut != sExpected) {
            TestWriteFile(sBase + ".out", sOut);
        } else {
            std::remove((sBase + ".out").c_str());
        }
    }
}

} // namespace
