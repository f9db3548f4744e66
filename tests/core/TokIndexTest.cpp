// Look-ups of globals and routines through the index of their chains: many
// declarations (the index grows several times), names declared between
// look-ups, and locals that hide globals.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/TokTestSupport.h"

namespace {

class TokIndex : public TokFolderTest {
protected:
    void SetUp() override
    {
        TokFolderTest::SetUp();
        open();
        ASSERT_EQ(line("#SET $5, 65535"), QVRC_SUCCESS);
    }

    // The two words a line wrote last (the store of an assignment).
    std::vector<UI16> lastWords()
    {
        UI16 nSize = TksPubGetSize(mpContext->mpFile);
        std::vector<UI16> aWords(2);
        EXPECT_EQ(TksPubReadWords(mpContext->mpFile, UI16(nSize - 2), aWords.data(), 2),
                  QVRC_SUCCESS);
        return aWords;
    }
};

// Names whose hashes differ in the cross-compiler's file (it refuses two names
// with one hash).
std::vector<std::string> distinctNames(const std::string &sPrefix, size_t nCount)
{
    std::vector<std::string> aNames;
    std::set<UI16> aHashes;
    for (int i = 0; aNames.size() < nCount; ++i) {
        std::string sName = sPrefix + std::to_string(i);
        SRbfRING sRing;
        RbfPubInitFromBytes(&sRing, sName.data(), UI16(sName.size()));
        if (aHashes.insert(TksPubCrcNameHash(&sRing)).second) {
            aNames.push_back(sName);
        }
    }
    return aNames;
}

} // namespace

// Each of 700 globals, declared a line at a time between look-ups, is found
// at its own address, the first and the last alike.
TEST_F(TokIndex, EveryGlobalIsFoundAmongHundreds)
{
    std::vector<std::string> aNames = distinctNames("Value", 700);
    for (size_t i = 0; i < aNames.size(); ++i) {
        ASSERT_EQ(line("DIM " + aNames[i]), QVRC_SUCCESS) << aNames[i];
        if (i % 50 == 0) {
            ASSERT_EQ(line(aNames[0] + " = 1"), QVRC_SUCCESS);
        }
    }
    for (size_t i = 0; i < aNames.size(); i += 7) {
        ASSERT_EQ(line(aNames[i] + " = 1"), QVRC_SUCCESS) << aNames[i];
        EXPECT_EQ(lastWords(), (std::vector<UI16>{0x22E9, UI16(2 * i)})) << aNames[i];
    }
    EXPECT_EQ(line("value = 1"), QVRC_TOK_UNKNOWN_KEYWORD);
    EXPECT_EQ(line("DIM " + aNames[350]), QVRC_TOK_NAME_DUPLICATEorCOLLISION);
}

// Routines are found the same way, each by its own record.
TEST_F(TokIndex, EveryRoutineIsFoundAmongHundreds)
{
    std::vector<std::string> aNames = distinctNames("Step", 300);
    std::vector<UI16> aRecords;
    for (const std::string &sName : aNames) {
        aRecords.push_back(UI16(TksPubGetSize(mpContext->mpFile) + 3)); // after STATEMENT, JMP
        ASSERT_EQ(line("SUB " + sName + "()"), QVRC_SUCCESS) << sName;
        ASSERT_EQ(line("ENDSUB"), QVRC_SUCCESS);
    }
    for (size_t i = 0; i < aNames.size(); i += 11) {
        ASSERT_EQ(line(aNames[i] + "()"), QVRC_SUCCESS) << aNames[i];
        EXPECT_EQ(lastWords(), (std::vector<UI16>{0x20C9, aRecords[i]})) << aNames[i];
    }
    EXPECT_EQ(line("DIM " + aNames[100]), QVRC_TOK_NAME_DUPLICATEorCOLLISION);
}

// Inside a routine its locals come first; outside, the global again.
TEST_F(TokIndex, LocalsHideGlobalsOnlyInsideTheirRoutine)
{
    ASSERT_EQ(line("DIM Pad, Count"), QVRC_SUCCESS);
    ASSERT_EQ(line("SUB Work()"), QVRC_SUCCESS);
    ASSERT_EQ(line("DIM Count"), QVRC_SUCCESS);
    ASSERT_EQ(line("Count = 1"), QVRC_SUCCESS);
    EXPECT_EQ(lastWords(), (std::vector<UI16>{0x22E8, 0})) << "POPVARSL of the local";
    ASSERT_EQ(line("ENDSUB"), QVRC_SUCCESS);
    ASSERT_EQ(line("Count = 1"), QVRC_SUCCESS);
    EXPECT_EQ(lastWords(), (std::vector<UI16>{0x22E9, 2})) << "POPVARSG of the global";
}
