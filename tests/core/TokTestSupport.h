// Helpers of the compiler tests: a fixture that compiles in a fresh folder, and
// compiled-file images kept as readable word dumps beside the tests, so that a
// change in the output shows as a small diff.
//
// A dump holds the file's 16-bit words as four hexadecimal digits each, in file
// order (stored little-endian in the file). On every line the words come
// first; the rest of the line, and every line starting with "#", is comment.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Tok/TokPrivate.h"
#include "support/TestProcess.h"

inline bool TokTestIsWord(const std::string &sToken)
{
    if (sToken.size() != 4) {
        return false;
    }
    for (char c : sToken) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// The words of a dump file (relative to the tests folder).
inline std::vector<unsigned> TokTestReadDump(const std::string &sRelative)
{
    std::istringstream sIn(TestReadFile(std::string(QV_TEST_DATA_DIR) + "/" + sRelative));
    std::vector<unsigned> aWords;
    std::string sLine;
    while (std::getline(sIn, sLine)) {
        std::istringstream sWords(sLine);
        std::string sToken;
        while (sWords >> sToken && TokTestIsWord(sToken)) {
            aWords.push_back(static_cast<unsigned>(std::stoul(sToken, nullptr, 16)));
        }
    }
    return aWords;
}

// The words of a file's bytes (an odd last byte is dropped).
inline std::vector<unsigned> TokTestWordsOf(const std::string &sBytes)
{
    std::vector<unsigned> aWords;
    for (size_t i = 0; i + 1 < sBytes.size(); i += 2) {
        aWords.push_back(static_cast<unsigned char>(sBytes[i]) |
                         static_cast<unsigned>(static_cast<unsigned char>(sBytes[i + 1]) << 8));
    }
    return aWords;
}

// Words as a dump text (eight per line), for readable failure messages.
inline std::string TokTestDumpText(const std::vector<unsigned> &aWords)
{
    std::string sText;
    char baWord[8];
    for (size_t i = 0; i < aWords.size(); ++i) {
        std::snprintf(baWord, sizeof baWord, "%04x", aWords[i] & 0xFFFF);
        sText += baWord;
        sText += (i % 8 == 7 || i + 1 == aWords.size()) ? "\n" : " ";
    }
    return sText;
}

// Compiles in a fresh folder that is the current folder meanwhile (the file
// adapter names files in the current folder).
class TokFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char baOld[4096];
        ASSERT_NE(getcwd(baOld, sizeof baOld), nullptr);
        msOldDir = baOld;
        ASSERT_EQ(chdir(mDir.path().c_str()), 0);
    }
    void TearDown() override
    {
        if (mpContext != nullptr) {
            (void)TokPubClose(&mpContext, true);
        }
        EXPECT_EQ(chdir(msOldDir.c_str()), 0);
    }

    // Opens a compile of sOutput; the test fails when that does not work.
    void open(const std::string &sOutput = "empty.qvc", UI16 nMaxWords = TOK_TARVIK_PCODE_SIZE)
    {
        SRbfRING sName;
        RbfPubInitFromBytes(&sName, sOutput.data(), static_cast<UI16>(sOutput.size()));
        ASSERT_EQ(TokPubOpen(1, &sName, nullptr, nMaxWords, nullptr, &mpContext), QVRC_SUCCESS);
        ASSERT_NE(mpContext, nullptr);
    }
    QVRESULTCODE line(const std::string &sLine)
    {
        SRbfRING sRing;
        RbfPubInitFromBytes(&sRing, sLine.data(), static_cast<UI16>(sLine.size()));
        return TokPubCompileLine(mpContext, &sRing);
    }
    QVRESULTCODE close(bool fInvalidate = false) { return TokPubClose(&mpContext, fInvalidate); }
    std::vector<unsigned> words(const std::string &sFile = "empty.qvc")
    {
        return TokTestWordsOf(TestReadFile(mDir.file(sFile)));
    }

    TestTempDir mDir;
    std::string msOldDir;
    STokCONTEXT *mpContext = nullptr;
};
