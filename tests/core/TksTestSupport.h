// Helpers of the compiled-file tests: a fixture that works in a fresh folder
// (the file adapter names files in the current folder), ring views of texts,
// and the words of a file read from disk or through a handle.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "Rbf/RbfPublic.h"
#include "Tks/TksPublic.h"
#include "support/TestProcess.h"

// A ring view of a text (the text must outlive it).
inline SRbfRING TksTestRing(const std::string &sText)
{
    SRbfRING sRing;
    RbfPubInitFromBytes(&sRing, sText.data(), static_cast<UI16>(sText.size()));
    return sRing;
}
// A view of a temporary would dangle once the statement ends.
SRbfRING TksTestRing(std::string &&sText) = delete;
// A literal lives for the whole program.
inline SRbfRING TksTestRing(const char *pText)
{
    SRbfRING sRing;
    RbfPubInitFromText(&sRing, pText);
    return sRing;
}

// Little-endian words of a byte string (an odd last byte is dropped).
inline std::vector<UI16> TksTestWordsOfBytes(const std::string &sBytes)
{
    std::vector<UI16> aWords;
    for (size_t i = 0; i + 1 < sBytes.size(); i += 2) {
        aWords.push_back(static_cast<UI16>(static_cast<UI8>(sBytes[i]) |
                                           (static_cast<UI8>(sBytes[i + 1]) << 8)));
    }
    return aWords;
}

inline std::string TksTestBytesOfWords(const std::vector<UI16> &aWords)
{
    std::string sBytes;
    for (UI16 nWord : aWords) {
        sBytes += static_cast<char>(nWord & 0xFF);
        sBytes += static_cast<char>(nWord >> 8);
    }
    return sBytes;
}

// Every word of an open file, read through the handle.
inline std::vector<UI16> TksTestAllWords(STksFILE *pFile)
{
    std::vector<UI16> aWords(TksPubGetSize(pFile));
    if (!aWords.empty()) {
        EXPECT_EQ(TksPubReadWords(pFile, 0, aWords.data(), static_cast<UI16>(aWords.size())),
                  QVRC_SUCCESS);
    }
    return aWords;
}

// Runs each test in a fresh folder that is the current folder meanwhile.
class TksFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char baOld[4096];
        ASSERT_NE(getcwd(baOld, sizeof(baOld)), nullptr);
        msOldDir = baOld;
        ASSERT_EQ(chdir(mDir.path().c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(msOldDir.c_str()), 0); }

    // Creates a file for writing; the test fails when that does not work.
    STksFILE *create(const std::string &sName, UI16 nMaxWords = TKS_MAX_WORDS)
    {
        SRbfRING sName1 = TksTestRing(sName);
        STksFILE *pFile = nullptr;
        EXPECT_EQ(TksPubCreate(1, &sName1, nMaxWords, &pFile), QVRC_SUCCESS);
        return pFile;
    }
    // Words of a file on disk.
    std::vector<UI16> diskWords(const std::string &sName)
    {
        return TksTestWordsOfBytes(TestReadFile(mDir.file(sName)));
    }

    TestTempDir mDir;
    std::string msOldDir;
};
