// The compiler's test corpus: small programs kept beside their expected
// output, one table-driven test over every tests/compiler/NAME.sb.
//
// - NAME.list: Tarvik compiles NAME.sb (exit code 0) and lists the result;
//   the expected text is the compile run's output followed by
//   "tarvik NAME.qvc /list". The file's download script
//   ("/loadlist /ll NAME.qvc") must decode back to the identical bytes.
//   Compiled with "/L" the file is the same, and its line table puts every
//   statement in its source line.
// - NAME.err: the compile fails; the expected text is "exit code: N" and the
//   compile run's output (the error report with its caret); no compiled file
//   and no line table is left.
// - NAME.korvo (optional): the same source compiled by the terminal engine's
//   compiler through the compiler interface (names after records, short name
//   hash), as one instruction per line; with NAME.factory.sb beside it that
//   program is compiled first and used as the factory-default program (super
//   variables). A compile error is shown as its line, code and column.
//
// A difference fails the test and leaves NAME.out (NAME.korvo.out) beside
// the expected file; QV_UPDATE_LISTINGS=1 rewrites the expected files. To add
// a program, write NAME.sb and an empty NAME.list, NAME.err or NAME.korvo,
// run the test with QV_UPDATE_LISTINGS=1 and review what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Ppr/PprPublic.h"
#include "Qvg/QvgPublic.h"
#include "Tks/TksLines.h"
#include "Tks/TksOpcodes.h"
#include "Tok/TokPublic.h"
#include "support/TestExpected.h"
#include "support/TestProcess.h"
#include "tarvik/TarvikScript.h"

namespace fs = std::filesystem;

namespace {

const std::string kDir = std::string(QV_TEST_DATA_DIR) + "/compiler/";
const std::string kFactorySuffix = ".factory";

bool exists(const std::string &sPath)
{
    return fs::exists(sPath);
}

// The programs of the corpus (NAME of every NAME.sb that is not a factory
// program); in the terminal engine's build only those with a NAME.korvo.
std::vector<std::string> programs()
{
    std::vector<std::string> aNames;
    for (const fs::directory_entry &e : fs::directory_iterator(kDir)) {
        std::string sStem = e.path().stem().string();
        if (e.path().extension() != ".sb" || fs::path(sStem).extension() == kFactorySuffix) {
            continue;
        }
        if (QV_VARIANT_KORVO && !exists(kDir + sStem + ".korvo")) {
            continue;
        }
        aNames.push_back(sStem);
    }
    std::sort(aNames.begin(), aNames.end());
    return aNames;
}

std::string testName(const ::testing::TestParamInfo<std::string> &sInfo)
{
    std::string sName = sInfo.param;
    std::replace_if(
        sName.begin(), sName.end(), [](char c) { return !std::isalnum(static_cast<UI8>(c)); }, '_');
    return sName;
}

class CompilerCorpus : public ::testing::TestWithParam<std::string> {
protected:
    std::string source(const std::string &sName) { return kDir + sName + ".sb"; }
    void expectLineTable(const std::string &sName, const std::string &sBytes);
    TestTempDir mDir;
};

#if QV_VARIANT_TARVIK

TestProcessResult tarvik(const std::vector<std::string> &aArgs, const std::string &sDir)
{
    TestProcessResult r = TestRunProcess(QV_TARVIK_PATH, aArgs, sDir);
    EXPECT_FALSE(r.timedOut);
    return r;
}

TEST_P(CompilerCorpus, Tarvik)
{
    const std::string sName = GetParam();
    const std::string sQvc = sName + ".qvc";
    TestWriteFile(mDir.file(sName + ".sb"), TestReadFile(source(sName)));
    TestProcessResult r = tarvik({sName + ".sb"}, mDir.path());
    if (exists(kDir + sName + ".err")) {
        TestExpectFile(kDir + sName + ".err", kDir + sName + ".out",
                       "exit code: " + std::to_string(r.exitCode) + "\n" + r.out);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(exists(mDir.file(sQvc))) << "a failed compile leaves no file";
        // Nor a line table, not even one left from an earlier compile.
        TestWriteFile(mDir.file(sQvc + ".lines"), "old");
        EXPECT_EQ(tarvik({sName + ".sb", "/L"}, mDir.path()).exitCode, r.exitCode);
        EXPECT_FALSE(exists(mDir.file(sQvc + ".lines")));
        return;
    }
    ASSERT_TRUE(exists(kDir + sName + ".list")) << "no " << sName << ".list or .err";
    EXPECT_EQ(r.exitCode, 0) << r.out;
    TestProcessResult rList = tarvik({sQvc, "/list"}, mDir.path());
    TestExpectFile(kDir + sName + ".list", kDir + sName + ".out", r.out + rList.out);
    EXPECT_EQ(rList.exitCode, 0);

    // The download script writes the same bytes back.
    std::string sBytes = TestReadFile(mDir.file(sQvc));
    TestProcessResult rScript = tarvik({sQvc, "/loadlist", "/ll", sQvc}, mDir.path());
    EXPECT_EQ(rScript.exitCode, 0);
    EXPECT_EQ(decodeScript(rScript.out, sQvc, sQvc, sBytes.size()), sBytes);

    expectLineTable(sName, sBytes);
}

// With "/L" the compiled file is the same, and beside it lies its line table:
// every STATEMENT but the closing one is in a line of the source.
void CompilerCorpus::expectLineTable(const std::string &sName, const std::string &sBytes)
{
    TestTempDir sLinesDir;
    TestWriteFile(sLinesDir.file(sName + ".sb"), TestReadFile(source(sName)));
    TestProcessResult r = tarvik({sName + ".sb", "/L"}, sLinesDir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(TestReadFile(sLinesDir.file(sName + ".qvc")), sBytes);
    STksLINES sLines;
    ASSERT_TRUE(TksPubLinesParse(TestReadFile(sLinesDir.file(sName + ".qvc.lines")), &sLines));
    const UI8 *pBytes = reinterpret_cast<const UI8 *>(sBytes.data());
    EXPECT_TRUE(TksPubLinesMatch(sLines, pBytes, UI32(sBytes.size())));
    std::istringstream sIn(TestReadFile(source(sName)));
    std::vector<std::string> aSource;
    for (std::string sLine; std::getline(sIn, sLine);) {
        aSource.push_back(sLine);
    }
    std::vector<UI16> aStatements;
    for (size_t nAt = 0; 2 * nAt < sBytes.size();) {
        UI16 nWord0 = UI16(pBytes[2 * nAt] | pBytes[2 * nAt + 1] << 8);
        size_t nLength = TksPubLengthOf(nWord0);
        if (nLength == 0) {
            nLength = UI16(pBytes[2 * nAt + 2] | pBytes[2 * nAt + 3] << 8) + 1u;
        }
        if (TksPubOpcodeOf(nWord0) == TKS_OP_STATEMENT) {
            aStatements.push_back(UI16(nAt));
        }
        nAt += nLength;
    }
    ASSERT_FALSE(aStatements.empty());
    STksPLACE sPlace;
    for (size_t i = 0; i + 1 < aStatements.size(); ++i) {
        ASSERT_TRUE(TksPubLinesFind(sLines, aStatements[i], &sPlace)) << aStatements[i];
        EXPECT_EQ(sPlace.mFile, sName + ".sb");
        ASSERT_TRUE(sPlace.mLine >= 1 && sPlace.mLine <= aSource.size());
        std::string sLine = aSource[sPlace.mLine - 1];
        while (!sLine.empty() && static_cast<UI8>(sLine.back()) <= ' ') {
            sLine.pop_back();
        }
        EXPECT_EQ(sPlace.mText, sLine);
    }
    EXPECT_FALSE(TksPubLinesFind(sLines, aStatements.back(), &sPlace));
}

#else

// One instruction per line: offset, mnemonic, its words; a STRCONST also
// shows its text.
std::string instructionLines(const std::string &sBytes)
{
    std::vector<UI16> aWords;
    for (size_t i = 0; i + 1 < sBytes.size(); i += 2) {
        aWords.push_back(
            static_cast<UI16>(static_cast<UI8>(sBytes[i]) | static_cast<UI8>(sBytes[i + 1]) << 8));
    }
    std::string sText;
    char baText[32];
    for (size_t nAt = 0; nAt < aWords.size();) {
        UI16 nWord0 = aWords[nAt];
        size_t nLength = TksPubLengthOf(nWord0);
        if (nLength == 0) {
            nLength = nAt + 1 < aWords.size() ? aWords[nAt + 1] + 1u : 1u;
        }
        nLength = std::min(nLength, aWords.size() - nAt);
        std::snprintf(baText, sizeof baText, "%04zx  %-12s", nAt,
                      TksPubOpcodeName(TksPubOpcodeOf(nWord0)));
        sText += baText;
        for (size_t i = nAt; i < nAt + nLength; ++i) {
            std::snprintf(baText, sizeof baText, " %04x", aWords[i]);
            sText += baText;
        }
        if (TksPubOpcodeOf(nWord0) == TKS_OP_STRCONST && nLength >= 2) {
            size_t nFirst = TksPubLengthOf(nWord0) == 0 ? nAt + 2 : nAt + 1;
            std::string sChars = sBytes.substr(2 * (nFirst + 1), aWords[nFirst]);
            sText += "  \"" + sChars + "\"";
        }
        sText += "\n";
        nAt += nLength;
    }
    return sText;
}

// Compiles a source file through the compiler interface in the current
// folder; answers what the test compares: the instruction lines, or the
// error with its line and caret column.
std::string compile(const std::string &sSource, const std::string &sOutput,
                    const std::string &sFactory)
{
    SRbfRING sOut;
    RbfPubInitFromBytes(&sOut, sOutput.data(), static_cast<UI16>(sOutput.size()));
    SRbfRING sFactoryName;
    RbfPubInitFromBytes(&sFactoryName, sFactory.data(), static_cast<UI16>(sFactory.size()));
    STokCONTEXT *psContext = nullptr;
    EXPECT_EQ(TokPubOpen(1, &sOut, &sFactoryName, TOK_TARVIK_PCODE_SIZE, nullptr, &psContext),
              QVRC_SUCCESS);
    if (psContext == nullptr) {
        return "";
    }
    SPprMANAGER *pPpr = PprPubOpen(1 | 4); // DEFINE/UNDEF and MACRO/UNMAC
    std::istringstream sIn(TestReadFile(sSource));
    std::string sLine;
    std::string sError;
    for (int nLine = 1; sError.empty() && std::getline(sIn, sLine); ++nLine) {
        while (!sLine.empty() && static_cast<UI8>(sLine.back()) <= ' ') {
            sLine.pop_back();
        }
        const char *pExpanded = nullptr;
        QVRESULTCODE nResult = PprPubProcessLine(pPpr, sLine.c_str(), &pExpanded);
        if (nResult == QVRC_SUCCESS && *pExpanded != 0) {
            nResult = TokPubCompileText(psContext, pExpanded);
        }
        if (QvgIsFailure(nResult)) {
            char baError[96];
            std::snprintf(baError, sizeof baError, "line %d: (0x%04X) %s at column %u\n", nLine,
                          nResult, QvgPubResultName(nResult), TokPubErrorColumn(psContext));
            sError = baError;
        }
    }
    if (sError.empty() && QvgIsFailure(TokPubCheckEnd(psContext))) {
        sError = std::string("end: ") + QvgPubResultName(TokPubCheckEnd(psContext)) + "\n";
    }
    PprPubClose(pPpr);
    EXPECT_EQ(TokPubClose(&psContext, !sError.empty()) == QVRC_SUCCESS, sError.empty());
    return sError.empty() ? instructionLines(TestReadFile(sOutput)) : sError;
}

TEST_P(CompilerCorpus, TerminalEngine)
{
    const std::string sName = GetParam();
    fs::path sOldDir = fs::current_path();
    fs::current_path(mDir.path());
    std::string sFactory;
    std::string sText;
    if (exists(kDir + sName + kFactorySuffix + ".sb")) {
        sFactory = "factory.qvc";
        std::string sFactoryText = compile(kDir + sName + kFactorySuffix + ".sb", sFactory, "");
        sText = "; factory-default program\n" + sFactoryText + "; program\n";
    }
    sText += compile(source(sName), sName + ".qvc", sFactory);
    fs::current_path(sOldDir);
    TestExpectFile(kDir + sName + ".korvo", kDir + sName + ".korvo.out", sText);
}

#endif

INSTANTIATE_TEST_SUITE_P(Programs, CompilerCorpus, ::testing::ValuesIn(programs()), testName);

} // namespace
