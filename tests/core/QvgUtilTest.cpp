// The first-failure rule and the two 16-bit helpers of the Qvg module.
#include <gtest/gtest.h>

#include <cstdio>

#include "Qvg/QvgPublic.h"
#include "Sys/SysAssert.h"

TEST(QvgFirstError, KeepsTheFirstFailureOfASequence)
{
    // each step: the new code and the stored code afterwards
    const struct {
        QVRESULTCODE mNew;
        QVRESULTCODE mStored;
    } kSteps[] = {
        {0x0000, 0x0000}, {0x00FF, 0x0000}, // successes are never stored
        {0x0100, 0x0100},                   // the lowest failure is one
        {0x0201, 0x0100}, {0x1600, 0x0100}, {0x0000, 0x0100},
    };
    QVRESULTCODE nStored = QVRC_SUCCESS;
    for (const auto &s : kSteps) {
        EXPECT_EQ(QvgPubFirstError(&nStored, s.mNew), s.mStored) << s.mNew;
        EXPECT_EQ(nStored, s.mStored);
    }
}

TEST(QvgFirstError, StoredCodeOtherThanZeroStays)
{
    QVRESULTCODE nStored = 0x0201;
    EXPECT_EQ(QvgPubFirstError(&nStored, 0x1600), 0x0201);
    // a stored success code other than 0 also blocks the store
    nStored = 0x0005;
    EXPECT_EQ(QvgPubFirstError(&nStored, 0x1600), 0x0005);
    nStored = 0;
    EXPECT_EQ(QvgPubFirstError(&nStored, 0xFFFF), 0xFFFF);
}

TEST(QvgSwapUI16Array, SwapsOnlyTheCountedElements)
{
    UI16 naData[] = {0x1234, 0x00FF, 0xFF00, 0x0000, 0xABCD, 0x5678};
    SQvgUI16ARRAY sArray = {5, naData};
    EXPECT_EQ(QvgPubSwapUI16Array(&sArray), 5);
    const UI16 naExpected[] = {0x3412, 0xFF00, 0x00FF, 0x0000, 0xCDAB, 0x5678};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(naData[i], naExpected[i]) << i;
    }
    // swapping twice restores the data
    QvgPubSwapUI16Array(&sArray);
    EXPECT_EQ(naData[0], 0x1234);
    EXPECT_EQ(naData[4], 0xABCD);
}

TEST(QvgSwapUI16Array, EmptyArrayNeedsNoElements)
{
    SQvgUI16ARRAY sArray = {0, nullptr};
    EXPECT_EQ(QvgPubSwapUI16Array(&sArray), 0);
}

TEST(QvgSumLeadingUI16, AddsOnlyTheLeadingFieldOfEachRecord)
{
    // 8-byte records; the other fields are filled to show they are not added
    UI16 naRecords[][4] = {
        {1, 0xFFFF, 0xFFFF, 0xFFFF}, {2, 0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFC, 0xFFFF, 0xFFFF, 0xFFFF}};
    EXPECT_EQ(QvgPubSumLeadingUI16(naRecords, 3), 0xFFFF);
    EXPECT_EQ(QvgPubSumLeadingUI16(naRecords, 2), 3);
    EXPECT_EQ(QvgPubSumLeadingUI16(naRecords, 0), 0);
    EXPECT_EQ(QvgPubSumLeadingUI16(nullptr, 0), 0);
}

TEST(QvgSumLeadingUI16, OtherRecordSizes)
{
    UI16 naRecords[][8] = {{7, 9, 9, 9, 9, 9, 9, 9}, {8, 9, 9, 9, 9, 9, 9, 9}};
    EXPECT_EQ(QvgPubSumLeadingUI16(naRecords, 2, sizeof naRecords[0]), 15);
}

static void reportToStderr(SysAssertKind, const char *pReport)
{
    std::fputs(pReport, stderr);
}

TEST(QvgSumLeadingUI16DeathTest, SumOf0x10000IsAProgrammingError)
{
    UI16 naRecords[][4] = {{0xFFFF, 0, 0, 0}, {1, 0, 0, 0}};
    EXPECT_EXIT(
        {
            SysPubSetAssertHandler(reportToStderr);
            QvgPubSumLeadingUI16(naRecords, 2);
        },
        ::testing::ExitedWithCode(1), "DEVASSERT>nCount<0x10000");
}
