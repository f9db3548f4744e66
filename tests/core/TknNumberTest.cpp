// Token extraction: number kinds, the four notations, their limits and errors,
// signed numbers, and scanning of binary garbage.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Qvg/QvgResultCodes.h"
#include "Tkn/TknPublic.h"

TEST(TknNumber, Kinds)
{
    // Any token that starts with a digit counts as DIGITS even when it is malformed, as "9abc" is;
    // a letter prefix needs both a known letter and its apostrophe; signs, strings and an empty
    // line are not numbers.
    struct {
        const char *mpLine;
        ETknNUMKIND meKind;
    } kCases[] = {
        {"123", TKN_NUMKIND_DIGITS}, {"0x1F", TKN_NUMKIND_DIGITS}, {"9abc", TKN_NUMKIND_DIGITS},
        {"D'", TKN_NUMKIND_DEC},     {"h'FF", TKN_NUMKIND_HEX},    {"O'7", TKN_NUMKIND_OCT},
        {"b'1", TKN_NUMKIND_BIN},    {"X'", TKN_NUMKIND_NONE},     {"DX", TKN_NUMKIND_NONE},
        {"D", TKN_NUMKIND_NONE},     {"ABC", TKN_NUMKIND_NONE},    {"\"1\"", TKN_NUMKIND_NONE},
        {"-1", TKN_NUMKIND_NONE},    {"", TKN_NUMKIND_NONE},
    };
    for (const auto &sCase : kCases) {
        STknLINEEXTRACT sExtract;
        TknPubAttachText(&sExtract, sCase.mpLine);
        TknPubNext(&sExtract);
        EXPECT_EQ(TknPubNumberKind(&sExtract), sCase.meKind) << sCase.mpLine;
    }
}

struct SNumberCase {
    std::string mLine;
    QVRESULTCODE mResult;
    UI32 mValue;
};

// fSigned picks the signed or unsigned reader, and fPeekFirst leaves the first token peeked
// instead of made current, so one table checks that both entry states give the same results.
static void readCases(const std::vector<SNumberCase> &aCases, bool fSigned, bool fPeekFirst)
{
    for (const SNumberCase &sCase : aCases) {
        STknLINEEXTRACT sExtract;
        TknPubAttachText(&sExtract, sCase.mLine.c_str());
        if (fPeekFirst) {
            TknPubPeek(&sExtract);
        } else {
            TknPubNext(&sExtract);
        }
        // A sentinel start value proves that the reader writes its output on every path, since the
        // failing cases expect 0 rather than 12345.
        UI32 nValue = 12345;
        QVRESULTCODE nResult = fSigned ? TknPubReadSignedNumber(&sExtract, &nValue)
                                       : TknPubReadNumber(&sExtract, &nValue);
        EXPECT_EQ(nResult, sCase.mResult) << sCase.mLine;
        EXPECT_EQ(nValue, sCase.mValue) << sCase.mLine;
        if (nResult == QVRC_SUCCESS) {
            // The whole number is consumed; what follows is the marker.
            TknPubNext(&sExtract);
            EXPECT_TRUE(TknPubAtEnd(&sExtract) || TknPubTokenEquals(&sExtract, "Z")) << sCase.mLine;
        }
    }
}

// A function-local static builds the table once and shares it between the consume and peek tests.
static const std::vector<SNumberCase> &numberCases()
{
    // Plain decimal stops at 0x7FFFFFFF (2147483648 is too big), while the 0x, H', O' and B' forms
    // reach 0xFFFFFFFF. Leading zeros never count toward a limit, D' still accepts a 0x number,
    // and a prefix with nothing after it gives END_OF_LINE.
    static const std::vector<SNumberCase> kCases = {
        {"0", QVRC_SUCCESS, 0},
        {"42 Z", QVRC_SUCCESS, 42},
        {"000000000000000000042", QVRC_SUCCESS, 42},
        {"2147483647", QVRC_SUCCESS, 0x7FFFFFFF},
        {"2147483648", QVRC_TKN_CONSTANT_TOO_BIG, 0},
        {"99999999999999999999999", QVRC_TKN_CONSTANT_TOO_BIG, 0},
        {"99999999999x", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"0xFFFFFFFF", QVRC_SUCCESS, 0xFFFFFFFF},
        {"0X1f Z", QVRC_SUCCESS, 0x1F},
        {"0x0000000000FF", QVRC_SUCCESS, 0xFF},
        {"0x100000000", QVRC_TKN_CONSTANT_TOO_BIG, 0},
        {"0x1G", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"0x", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"12AB", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"5'", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"H'FFFFFFFF", QVRC_SUCCESS, 0xFFFFFFFF},
        {"h'ff Z", QVRC_SUCCESS, 0xFF},
        {"H'100000000", QVRC_TKN_CONSTANT_TOO_BIG, 0},
        {"H'0x10", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"H' FF", QVRC_TKN_UNEXPECTED_WHITESPACE_IN_CONST, 0},
        {"H'", QVRC_TKN_END_OF_LINE, 0},
        {"H'(", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"H'\"a\"", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"H'\"a", QVRC_TKN_UNTERMINATED_STRING, 0},
        {"B'101", QVRC_SUCCESS, 5},
        {"B' 101", QVRC_TKN_UNEXPECTED_WHITESPACE_IN_CONST, 0},
        {"B'102", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"B'" + std::string(32, '1'), QVRC_SUCCESS, 0xFFFFFFFF},
        {"B'" + std::string(33, '1'), QVRC_TKN_CONSTANT_TOO_BIG, 0},
        {"O'17", QVRC_SUCCESS, 15},
        {"o'37777777777", QVRC_SUCCESS, 0xFFFFFFFF},
        {"O'40000000000", QVRC_TKN_CONSTANT_TOO_BIG, 0},
        {"O'8", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"D'123 Z", QVRC_SUCCESS, 123},
        {"d'0x1F", QVRC_SUCCESS, 0x1F},
        {"D'2147483648", QVRC_TKN_CONSTANT_TOO_BIG, 0},
        {"D'1F", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"X", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
        {"", QVRC_TKN_END_OF_LINE, 0},
    };
    return kCases;
}

TEST(TknNumber, NotationsAndLimitsAfterConsume)
{
    readCases(numberCases(), false, false);
}

TEST(TknNumber, NotationsAndLimitsAfterPeek)
{
    readCases(numberCases(), false, true);
}

TEST(TknNumber, SignedNumbers)
{
    // A negative result is the two's-complement bit pattern in a UI32, so -5 gives 0xFFFFFFFB. The
    // limit on the magnitude stays 2147483647, which rejects -2147483648. A space after the sign
    // is a plain UNEXPECTED_WHITESPACE error, not the in-constant one.
    readCases(
        {
            {"7", QVRC_SUCCESS, 7},
            {"-5 Z", QVRC_SUCCESS, 0xFFFFFFFB},
            {"+5", QVRC_SUCCESS, 5},
            {"-H'10", QVRC_SUCCESS, 0xFFFFFFF0},
            {"-2147483647", QVRC_SUCCESS, 0x80000001},
            {"-2147483648", QVRC_TKN_CONSTANT_TOO_BIG, 0},
            {"- 5", QVRC_TKN_UNEXPECTED_WHITESPACE, 0},
            {"-", QVRC_TKN_END_OF_LINE, 0},
            {"+ 'c", QVRC_TKN_UNEXPECTED_WHITESPACE, 0},
            {"--5", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
            {"-x", QVRC_TKN_INVALID_CONSTANT_CHAR, 0},
            {"-B' 1", QVRC_TKN_UNEXPECTED_WHITESPACE_IN_CONST, 0},
        },
        true, false);
}

// After a failure the offending token is the current one, not consumed, so a
// caret can point at it and the caller can still read it.
TEST(TknNumber, FailureLeavesTheOffendingTokenPeeked)
{
    // mColumn is the 0-based column of the token after any prefix and whitespace, not of the
    // whitespace. In "X = H'  FF", H is at 4, the apostrophe at 5, the spaces at 6 and 7, so the
    // column is 8. mpToken is what Next must return afterwards.
    struct {
        const char *mpLine;
        UI16 mColumn;
        const char *mpToken;
    } kCases[] = {
        {"X = B'102 : Y", 6, "102"},
        {"X = 0x1G : Y", 4, "0x1G"},
        {"X = H'  FF", 8, "FF"},
        {"X = -  5", 7, "5"},
    };
    for (const auto &sCase : kCases) {
        STknLINEEXTRACT sExtract;
        TknPubAttachText(&sExtract, sCase.mpLine);
        // The three calls make "X", then "=", then the start of the number current, so the read
        // begins at the number.
        TknPubNext(&sExtract);
        TknPubNext(&sExtract);
        TknPubNext(&sExtract);
        UI32 nValue = 0;
        EXPECT_TRUE(QvgIsFailure(TknPubReadSignedNumber(&sExtract, &nValue))) << sCase.mpLine;
        EXPECT_EQ(TknPubErrorColumn(&sExtract), sCase.mColumn) << sCase.mpLine;
        // Getting the offending token from Next shows that the failed read did not consume it.
        ASSERT_EQ(TknPubNext(&sExtract), QVRC_SUCCESS);
        EXPECT_TRUE(TknPubTokenEquals(&sExtract, sCase.mpToken)) << sCase.mpLine;
    }
}

// Random bytes of every value, in both scanning modes: the scan always ends,
// every token lies inside the line and positions only move forward.
TEST(TknScan, BinaryGarbageNeverEscapesTheLine)
{
    // A fixed seed makes every run see the same garbage, so a failure can be reproduced.
    std::mt19937 gen(1234);
    std::uniform_int_distribution<int> byteDist(0, 255);
    std::uniform_int_distribution<int> lenDist(0, 300);
    // Byte values below 96 (96 of the 256) map onto these characters, which start strings,
    // comments, prefixes, hex digits and operators. This makes the scanner meet its special cases
    // far more often than uniform bytes would.
    const char kBiased[] = "\"'/ H'B0x9AZ_$=<>!&|^?:";
    for (int nLine = 0; nLine < 3000; ++nLine) {
        // Lengths run from 0 to 300, and the buffer may hold NUL bytes, because TknPubAttachBytes
        // takes an explicit length.
        std::string sLine(size_t(lenDist(gen)), '\0');
        for (char &c : sLine) {
            int n = byteDist(gen);
            // For example, n = 2 selects '/', while n = 200 is kept as the raw byte 200.
            c = n < 96 ? kBiased[n % (sizeof kBiased - 1)] : char(n);
        }
        for (int nMode = 0; nMode < 2; ++nMode) {
            STknLINEEXTRACT sExtract;
            ASSERT_EQ(TknPubAttachBytes(&sExtract, sLine.data(), UI32(sLine.size())), QVRC_SUCCESS);
            UI16 nLast = 0;
            for (size_t nSteps = 0;; ++nSteps) {
                // Each step has to move forward at least one byte, so more than length + 1 steps
                // means the scanner is stuck.
                ASSERT_LE(nSteps, sLine.size() + 1);
                QVRESULTCODE nResult =
                    nMode == 0 ? TknPubNext(&sExtract) : TknPubNextNoComment(&sExtract);
                if (QvgIsFailure(nResult)) {
                    // The only failure that garbage may cause is an unterminated string, and the
                    // position must stay where the previous token ended.
                    EXPECT_EQ(nResult, QVRC_TKN_UNTERMINATED_STRING);
                    EXPECT_EQ(TknPubGetPosition(&sExtract), nLast);
                    break;
                }
                if (TknPubAtEnd(&sExtract)) {
                    // Reaching the end must leave the position exactly at the line length, never
                    // past it.
                    EXPECT_EQ(TknPubGetPosition(&sExtract), sLine.size());
                    break;
                }
                EXPECT_LE(size_t(sExtract.mTokenStart) + sExtract.mTokenLen, sLine.size());
                EXPECT_GT(TknPubGetPosition(&sExtract), nLast);
                nLast = TknPubGetPosition(&sExtract);
                UI32 nValue = 0;
                if (TknPubNumberKind(&sExtract) != TKN_NUMKIND_NONE) {
                    // A failed read leaves the token current, so it has to be consumed before the
                    // loop's next step.
                    if (QvgIsFailure(TknPubReadNumber(&sExtract, &nValue))) {
                        TknPubConsume(&sExtract); // skip the offending token
                    }
                    // A read or a skip can move past more than the prefix token, so the forward
                    // check compares against the new position.
                    nLast = TknPubGetPosition(&sExtract);
                }
            }
        }
    }
}
