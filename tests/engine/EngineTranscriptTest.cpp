// Transcript tests of the command processor: every file
// tests/engine/transcripts/NAME.txt is one test that feeds command lines to a
// fresh engine in an empty folder and compares everything the engine writes,
// byte for byte, with the expected bytes written beside the commands.
//
// Transcript lines (escapes \n \r \t \\ \" \xHH in the texts):
//   > TEXT          send TEXT and a CR
//   >> TEXT         send the bytes of TEXT as they are (no CR added)
//   < TEXT          expected output of the last action (lines concatenate;
//                   \? matches any run of bytes without a CR)
//   @start          open the engine (otherwise the first send opens it and
//                   the start-up must write nothing); output follows as "<"
//   @restart        close and open the engine again
//   @disconnect     the peer goes away
//   @file NAME      the following lines up to @end become file NAME (each
//                   line ends with LF)
//   @age NAME       makes file NAME an hour older
//   @exists NAME, @missing NAME, @content NAME TEXT, @state HHHH   checks
//   # ...           comment
// A failing transcript writes what the engine really wrote, in the same form,
// to engine-transcripts/NAME.out in the folder the test started in, so that
// "diff NAME.txt NAME.out" shows the difference.
#include <chrono>
#include <fstream>
#include <sstream>

#include "EngineTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string transcriptDir()
{
    return std::string(QV_TEST_DATA_DIR) + "/engine/transcripts";
}

std::vector<std::string> transcriptNames()
{
    std::vector<std::string> aNames;
    for (const auto &sEntry : fs::directory_iterator(transcriptDir())) {
        if (sEntry.path().extension() == ".txt") {
            aNames.push_back(sEntry.path().stem().string());
        }
    }
    std::sort(aNames.begin(), aNames.end());
    return aNames;
}

// Whether the output matches an expected text whose wildcards split it into
// pieces (already unescaped).
bool matches(const std::string &sActual, const std::vector<std::string> &aPieces)
{
    if (aPieces.size() == 1) {
        return sActual == aPieces[0];
    }
    const std::string &sFirst = aPieces.front();
    const std::string &sLast = aPieces.back();
    if (sActual.size() < sFirst.size() + sLast.size() ||
        sActual.compare(0, sFirst.size(), sFirst) ||
        sActual.compare(sActual.size() - sLast.size(), sLast.size(), sLast)) {
        return false;
    }
    size_t nAt = sFirst.size();
    size_t nEnd = sActual.size() - sLast.size();
    for (size_t i = 1; i < aPieces.size(); ++i) {
        size_t nFound = i + 1 < aPieces.size() ? sActual.find(aPieces[i], nAt) : nEnd;
        if (nFound == std::string::npos || nFound > nEnd || sActual.find('\r', nAt) < nFound) {
            return false;
        }
        nAt = nFound + (i + 1 < aPieces.size() ? aPieces[i].size() : 0);
    }
    return true;
}

// The escaped lines of output, each as a "<" line.
std::string asExpectLines(const std::string &sOutput)
{
    std::string sEscaped = EngineEscape(sOutput);
    std::istringstream sIn(sEscaped);
    std::string sLine;
    std::string sLines;
    while (std::getline(sIn, sLine)) {
        sLines += "< " + sLine + "\n";
    }
    return sLines;
}

class Transcript {
public:
    Transcript(const std::string &sName, const std::string &sOutDir)
        : mName(sName), mOutDir(sOutDir)
    {
    }

    void run()
    {
        std::ifstream sIn(transcriptDir() + "/" + mName + ".txt");
        ASSERT_TRUE(sIn.good()) << mName;
        std::string sLine;
        while (std::getline(sIn, sLine)) {
            ++mLineNo;
            if (mInFile) {
                fileLine(sLine);
                continue;
            }
            if (sLine.rfind("< ", 0) == 0 || sLine == "<") {
                mExpected += sLine.size() > 2 ? sLine.substr(2) : std::string();
                mOut += sLine + "\n";
                continue;
            }
            check();
            directive(sLine);
        }
        check();
        mHost.close();
        if (mfFailed) {
            fs::create_directories(mOutDir);
            std::ofstream(mOutDir + "/" + mName + ".out") << mOut;
            ADD_FAILURE() << "what the engine wrote: " << mOutDir << "/" << mName << ".out";
        }
    }

private:
    void fileLine(const std::string &sLine)
    {
        if (sLine == "@end") {
            TestWriteFile(mFileName, mFileText);
            mInFile = false;
        } else {
            mFileText += sLine + "\n";
        }
        mOut += sLine + "\n";
    }

    void ensureOpen()
    {
        if (!mHost.isOpen()) {
            mHost.open();
        }
    }

    // Starts an action: its output is compared at the next action.
    void action(const std::string &sWhat)
    {
        mAction = sWhat;
        mActionLine = mLineNo;
        mfPending = true;
    }

    void directive(const std::string &sLine)
    {
        std::string sWord = sLine.substr(0, sLine.find(' '));
        std::string sArg = sLine.size() > sWord.size() ? sLine.substr(sWord.size() + 1) : "";
        bool fEcho = true;
        if (sLine.empty() || sLine[0] == '#') {
        } else if (sWord == ">" || sWord == ">>") {
            if (!mHost.isOpen()) {
                mHost.open();
                EXPECT_EQ(EngineEscape(mHost.take()), "") << mName << ": start-up wrote";
            }
            action(sLine);
            std::string sBytes = EngineUnescape(sArg);
            mHost.feed(sWord == ">" ? sBytes + "\r" : sBytes);
        } else if (sWord == "@start") {
            action(sLine);
            mHost.open();
        } else if (sWord == "@restart") {
            action(sLine);
            mHost.close();
            mHost.open();
        } else if (sWord == "@disconnect") {
            ensureOpen();
            action(sLine);
            AppPubEngineDisconnect(mHost.app());
        } else if (sWord == "@file") {
            mInFile = true;
            mFileName = sArg;
            mFileText.clear();
        } else if (sWord == "@age") {
            fs::last_write_time(sArg, fs::last_write_time(sArg) - std::chrono::hours(1));
        } else if (sWord == "@exists" || sWord == "@missing") {
            EXPECT_EQ(fs::exists(sArg), sWord == "@exists") << where() << sLine;
        } else if (sWord == "@content") {
            std::string sFile = sArg.substr(0, sArg.find(' '));
            std::string sText = sArg.size() > sFile.size() ? sArg.substr(sFile.size() + 1) : "";
            EXPECT_EQ(EngineEscape(TestReadFile(sFile)), EngineEscape(EngineUnescape(sText)))
                << where() << sLine;
        } else if (sWord == "@state") {
            ensureOpen();
            EXPECT_EQ(mHost.state(), UI16(std::stoul(sArg, nullptr, 16))) << where() << sLine;
        } else {
            ADD_FAILURE() << where() << "unknown transcript line: " << sLine;
        }
        if (fEcho) {
            mOut += sLine + "\n";
        }
    }

    std::string where() const { return mName + ".txt:" + std::to_string(mLineNo) + ": "; }

    // Compares the output of the last action with its expected lines.
    void check()
    {
        if (!mfPending) {
            return;
        }
        mfPending = false;
        std::string sActual = mHost.take();
        std::vector<std::string> aPieces;
        std::string sDisplay;
        size_t nFrom = 0;
        for (;;) {
            size_t nWild = mExpected.find("\\?", nFrom);
            std::string sPiece = EngineUnescape(mExpected.substr(nFrom, nWild - nFrom));
            aPieces.push_back(sPiece);
            sDisplay += EngineEscape(sPiece);
            if (nWild == std::string::npos) {
                break;
            }
            sDisplay += "\\?";
            nFrom = nWild + 2;
        }
        mExpected.clear();
        // The file shows the real output in place of the expected lines.
        std::string sReal = asExpectLines(sActual);
        size_t nLast = mOut.rfind(mAction + "\n");
        if (nLast != std::string::npos) {
            mOut.erase(nLast + mAction.size() + 1);
            mOut += sReal;
        }
        if (!matches(sActual, aPieces)) {
            mfFailed = true;
            ADD_FAILURE_AT((transcriptDir() + "/" + mName + ".txt").c_str(), mActionLine)
                << "output of: " << mAction << "\n"
                << "expected:\n"
                << sDisplay << "\nactual:\n"
                << EngineEscape(sActual);
        }
    }

    std::string mName;
    std::string mOutDir;
    EngineHost mHost;
    int mLineNo = 0;
    int mActionLine = 0;
    bool mInFile = false;
    std::string mFileName;
    std::string mFileText;
    std::string mAction;
    std::string mExpected;
    bool mfPending = false;
    bool mfFailed = false;
    std::string mOut;
};

class EngineTranscript : public testing::TestWithParam<std::string> {};

TEST_P(EngineTranscript, OutputIsByteExact)
{
    std::string sOutDir = (fs::current_path() / "engine-transcripts").string();
    EngineFolder sFolder;
    Transcript(GetParam(), sOutDir).run();
}

INSTANTIATE_TEST_SUITE_P(Transcripts, EngineTranscript, testing::ValuesIn(transcriptNames()),
                         [](const testing::TestParamInfo<std::string> &sInfo) {
                             std::string sName = sInfo.param;
                             for (char &c : sName) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return sName;
                         });

} // namespace
