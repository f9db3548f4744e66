// CRC-16, the XOR fold and the language hash of both variants.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Msc/MscPublic.h"
#include "Qvg/QvgConfig.h"

// Views a string literal as bytes for the CRC calls.
static const UI8 *bytes(const char *p)
{
    return reinterpret_cast<const UI8 *>(p);
}

TEST(MscCrc, CheckValueOfX25)
{
    // 0x6E90 is the CRC-16/X-25 check value of 123456789. The no-case call returns the unfinished
    // register, 0x6F91, which MscPubCrc16Finish turns into that same value; 0x6F91 XOR 0xFFFF is
    // 0x906E, the check value with its bytes swapped.
    EXPECT_EQ(MscPubCrc16(0xFFFF, bytes("123456789"), 9), 0x6E90);
    EXPECT_EQ(MscPubCrc16NoCase(0xFFFF, bytes("123456789"), 9), 0x6F91);
    EXPECT_EQ(MscPubCrc16Finish(0x6F91), 0x6E90);
}

TEST(MscCrc, EmptyInput)
{
    // With no bytes, the finished value of the start 0xFFFF is 0, while the unfinished register
    // comes back as given.
    EXPECT_EQ(MscPubCrc16(0xFFFF, nullptr, 0), 0x0000);
    EXPECT_EQ(MscPubCrc16NoCase(0x1234, nullptr, 0), 0x1234);
}

TEST(MscCrc, NoCaseIgnoresLetterCaseOnly)
{
    EXPECT_EQ(MscPubCrc16NoCase(0xFFFF, bytes("abc"), 3),
              MscPubCrc16NoCase(0xFFFF, bytes("ABC"), 3));
    // Lower-case letters fold to upper case: the finished no-case CRC of aBc equals the plain CRC
    // of ABC.
    EXPECT_EQ(MscPubCrc16Finish(MscPubCrc16NoCase(0xFFFF, bytes("aBc"), 3)),
              MscPubCrc16(0xFFFF, bytes("ABC"), 3));
    // Different letters still give different values.
    EXPECT_NE(MscPubCrc16NoCase(0xFFFF, bytes("abc"), 3),
              MscPubCrc16NoCase(0xFFFF, bytes("abd"), 3));
    // Only letters change: '[' and '{' differ by the same bit as 'A' and 'a'.
    EXPECT_NE(MscPubCrc16NoCase(0xFFFF, bytes("{"), 1), MscPubCrc16NoCase(0xFFFF, bytes("["), 1));
}

TEST(MscCrc, XorFold)
{
    // A one-byte source repeats across all four destination bytes.
    UI8 baDest[4] = {0, 0, 0, 0};
    const UI8 baOne[] = {0x01};
    MscPubXorFold(baDest, 4, baOne, 1);
    EXPECT_EQ(std::vector<UI8>(baDest, baDest + 4), (std::vector<UI8>{1, 1, 1, 1}));

    // A longer source wraps over the destination.
    UI8 baDest2[2] = {0, 0};
    const UI8 baSrc[] = {0x01, 0x02, 0x04, 0x08, 0x10};
    MscPubXorFold(baDest2, 2, baSrc, 5);
    // Source bytes 0, 2 and 4 land on destination byte 0, bytes 1 and 3 on byte 1.
    EXPECT_EQ(baDest2[0], 0x01 ^ 0x04 ^ 0x10);
    EXPECT_EQ(baDest2[1], 0x02 ^ 0x08);

    UI8 baKeep[2] = {7, 9};
    // A zero-length source or destination leaves the destination as it was.
    MscPubXorFold(baKeep, 2, baSrc, 0);
    MscPubXorFold(baKeep, 0, baSrc, 5);
    EXPECT_EQ(baKeep[0], 7);
    EXPECT_EQ(baKeep[1], 9);
}

TEST(MscLanguageHash, WordsOfThisBuild)
{
    // Init computes this build's pair; the expected words depend on which variant is built.
    MscPubLanguageHashInit();
#if QV_VARIANT_TARVIK
    EXPECT_EQ(MscPubLanguageHashWord(0), 0xF870);
    EXPECT_EQ(MscPubLanguageHashWord(1), 0x7D2E);
#else
    EXPECT_EQ(MscPubLanguageHashWord(0), 0x29FB);
    EXPECT_EQ(MscPubLanguageHashWord(1), 0x56B5);
#endif
}

TEST(MscLanguageHash, StableAndTiedToTheName)
{
#if QV_VARIANT_TARVIK
    const char *pOwn = "KX31";
    const char *pOthers[] = {"KX32", "kx31", "KX3"};
#else
    const char *pOwn = "Korvo";
    const char *pOthers[] = {"Korva", "korvo", "Korvo2"};
#endif
    UI16 naFirst[2], naSecond[2];
    // The same name computed twice gives the same pair, and Init gives that pair as well.
    MscPubComputeLanguageHash(pOwn, naFirst);
    MscPubComputeLanguageHash(pOwn, naSecond);
    EXPECT_EQ(naFirst[0], naSecond[0]);
    EXPECT_EQ(naFirst[1], naSecond[1]);
    MscPubLanguageHashInit();
    EXPECT_EQ(MscPubLanguageHashWord(0), naFirst[0]);
    EXPECT_EQ(MscPubLanguageHashWord(1), naFirst[1]);
    // A changed last character, a changed letter case, and a shorter or longer name each change at
    // least one word.
    for (const char *pOther : pOthers) {
        UI16 naOther[2];
        MscPubComputeLanguageHash(pOther, naOther);
        EXPECT_TRUE(naOther[0] != naFirst[0] || naOther[1] != naFirst[1]) << pOther;
    }
}

// Either build computes either deliverable's pair (a simulated module answers
// with the cross-compiler's pair from the terminal's engine).
TEST(MscLanguageHash, BothDefinitionsInEitherBuild)
{
    UI16 naTarvik[2], naKorvo[2];
    // Each definition is passed with its own name, so the pairs match the per-variant words above.
    MscPubComputeLanguageHashOf(&MSC_LANGUAGE_TARVIK, MSC_LANGUAGE_TARVIK.mpName, naTarvik);
    MscPubComputeLanguageHashOf(&MSC_LANGUAGE_KORVO, MSC_LANGUAGE_KORVO.mpName, naKorvo);
    EXPECT_EQ(naTarvik[0], 0xF870);
    EXPECT_EQ(naTarvik[1], 0x7D2E);
    EXPECT_EQ(naKorvo[0], 0x29FB);
    EXPECT_EQ(naKorvo[1], 0x56B5);
}

TEST(MscLanguageHashDeathTest, OnlyTwoWords)
{
    // Only indexes 0 and 1 exist; index 2 ends the process with code 1.
    EXPECT_EXIT(MscPubLanguageHashWord(2), ::testing::ExitedWithCode(1), "");
}
