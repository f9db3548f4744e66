// Number, hex, address, bit and byte helpers of the utilities module.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Msc/MscPublic.h"
#include "Sys/SysAssert.h"

// Checks the number and byte helpers: fixed-width decimal and hex text, digit scanning and
// parsing, dotted addresses, clamps and ranges, integer square root, byte search, filename bytes,
// bit-field copies, reversal and XOR. Most tests compare results against literal tables, while the
// bit-copy and square-root tests also check each result against a reference computed in the test.
// Death tests run each out-of-range call in a child process. The child first installs
// reportToStderr so the assertion report lands on stderr, where EXPECT_EXIT matches it and expects
// exit code 1. Installing the handler inside the child leaves the parent's handler as it was.
static void reportToStderr(SysAssertKind, const char *pReport)
{
    std::fputs(pReport, stderr);
}

TEST(MscNumbers, TwoDigitsAndHexByte)
{
    // Two characters plus the terminator that EXPECT_STREQ relies on.
    char baText[3];
    MscPubTwoDigits(7, baText);
    EXPECT_STREQ(baText, "07");
    MscPubTwoDigits(99, baText);
    EXPECT_STREQ(baText, "99");
    MscPubHexByte(0x0A, baText);
    EXPECT_STREQ(baText, "0A");
    MscPubHexByte(255, baText);
    EXPECT_STREQ(baText, "FF");
}

TEST(MscNumbersDeathTest, ValuesOutOfRangeAreProgrammingErrors)
{
    char baText[8];
    // 0x8000 bytes, one more than the largest length FindByte accepts.
    std::vector<UI8> big(0x8000);
    EXPECT_EXIT(
        {
            SysPubSetAssertHandler(reportToStderr);
            MscPubTwoDigits(100, baText);
        },
        ::testing::ExitedWithCode(1), "DEVASSERT>nBinVal<=99");
    EXPECT_EXIT(
        {
            SysPubSetAssertHandler(reportToStderr);
            MscPubHexByte(256, baText);
        },
        ::testing::ExitedWithCode(1), "DEVASSERT>nBinVal<=255");
    EXPECT_EXIT(
        {
            SysPubSetAssertHandler(reportToStderr);
            MscPubFindByte(big.data(), 0x8000, 1);
        },
        ::testing::ExitedWithCode(1), "DEVASSERT>nBufLen<=0x7FFF");
}

TEST(MscNumbers, BytesToHexWritesNoTerminator)
{
    const UI8 baIn[] = {0x00, 0xAB, 0x7F};
    char baText[8];
    // Filled with 'Z' so any byte the helper leaves alone stays visible: three bytes give six hex
    // characters, and the seventh must still be 'Z'.
    std::memset(baText, 'Z', sizeof baText);
    MscPubBytesToHex(baIn, 3, baText);
    EXPECT_EQ(std::string(baText, 7), "00AB7FZ");
}

TEST(MscNumbers, DecimalDigits)
{
    struct Case {
        const char *mpText;
        UI32 mLen;
        bool mFlag;
        UI16 mValue;
        UI32 mCount;
    };
    // Each case gives text, the length to scan, and the expected return, value and digit count.
    // Scanning stops at the first non-digit ("123x" gives 123 from 3 digits) or at the length
    // ("1234" with 2 gives 12). Text without a leading digit still returns true with a count of 0,
    // while the empty case returns false. "65536" exceeds UI16, so the value is 0 even though all
    // 5 digits are counted.
    const Case cases[] = {
        {"123x", 4, true, 123, 3}, {"", 0, false, 0, 0},         {"abc", 3, true, 0, 0},
        {"1234", 2, true, 12, 2},  {"65535", 5, true, 65535, 5}, {"65536", 5, true, 0, 5},
    };
    for (const Case &c : cases) {
        // Prefilled with values no case expects, so every case must write both outputs.
        UI16 nValue = 0xEEEE;
        UI32 nCount = 99;
        EXPECT_EQ(MscPubDecimalDigits(c.mpText, c.mLen, &nValue, &nCount), c.mFlag) << c.mpText;
        EXPECT_EQ(nValue, c.mValue) << c.mpText;
        EXPECT_EQ(nCount, c.mCount) << c.mpText;
    }
}

TEST(MscNumbers, AllDigitsAndAllHexDigits)
{
    struct Case {
        const char *mpText;
        UI32 mLen;
        bool mDigits;
        bool mHex;
    };
    // Each case gives text, a length, and the expected answers of the decimal and hex checks. ""
    // with length 0 passes both, whereas "5" with length 0 passes neither.
    const Case cases[] = {
        {"123", 3, true, true},   {"1234", 3, false, false}, {"12a", 2, true, false},
        {"1a3", 3, false, true},  {"aF0", 3, false, true},   {"aF0g", 3, false, true},
        {"aFg", 3, false, false}, {"", 0, true, true},       {"5", 0, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MscPubAllDigits(c.mpText, c.mLen), c.mDigits) << c.mpText;
        EXPECT_EQ(MscPubAllHexDigits(c.mpText, c.mLen), c.mHex) << c.mpText;
    }
}

TEST(MscNumbers, ParseDottedAddress)
{
    typedef std::array<UI8, 4> Quad;
    struct Case {
        const char *mpText;
        bool mOk;
        Quad mBytes; // in reading order; zero when the output is zeroed
    };
    const Case cases[] = {
        {"10.0.0.1", true, {10, 0, 0, 1}},
        {"192.168.1.254", true, {192, 168, 1, 254}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"...5", true, {0, 0, 0, 5}},
        {"1..3.x", true, {0, 0, 0, 0}},
        {"1.2.3.4x", true, {0, 0, 0, 0}},
        {"1.2.3.4.5", true, {0, 0, 0, 0}},
        {"10.0.0.256", false, {0, 0, 0, 0}},
        {"1.2.3", false, {0, 0, 0, 0}},
        {"1.2.3.", false, {0, 0, 0, 0}},
        {"1000.0.0.1", false, {0, 0, 0, 0}},
        {"0001.2.3.4", false, {0, 0, 0, 0}},
        {"1,2.3.4", false, {0, 0, 0, 0}},
        {"", false, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        for (bool fReversed : {false, true}) {
            // Prefilled with 0xEE so the check sees that all four bytes are written in every case.
            Quad out = {0xEE, 0xEE, 0xEE, 0xEE};
            EXPECT_EQ(MscPubParseDottedAddress(c.mpText, (UI32)std::strlen(c.mpText), out.data(),
                                               fReversed),
                      c.mOk)
                << c.mpText;
            Quad expected = c.mBytes;
            if (fReversed)
                expected = {c.mBytes[3], c.mBytes[2], c.mBytes[1], c.mBytes[0]};
            EXPECT_EQ(out, expected) << c.mpText << (fReversed ? " reversed" : "");
        }
    }
}

TEST(MscNumbers, ClampsAndRange)
{
    EXPECT_EQ(MscPubClampSigned(-100000, -5, 5), -5);
    EXPECT_EQ(MscPubClampSigned(100000, -5, 5), 5);
    EXPECT_EQ(MscPubClampSigned(-3, -5, 5), -3);
    EXPECT_EQ(MscPubClampUnsigned(0, 10, 20), 10);
    // 0xFFFFFFFF is compared as unsigned and so clamps to the upper bound 20.
    EXPECT_EQ(MscPubClampUnsigned(0xFFFFFFFF, 10, 20), 20);
    EXPECT_EQ(MscPubClampUnsigned(15, 10, 20), 15);
    // Both bounds count as inside the range.
    EXPECT_TRUE(MscPubInRange(10, 10, 20));
    EXPECT_TRUE(MscPubInRange(20, 10, 20));
    EXPECT_FALSE(MscPubInRange(9, 10, 20));
    EXPECT_FALSE(MscPubInRange(21, 10, 20));
}

TEST(MscNumbers, IntSqrt)
{
    // Each pair is a value and its floor square root. 0xFFFE0001 is 65535 squared, so one less
    // gives 65534. 0xFFFFFFFF still gives 65535 because 65536 squared needs 33 bits.
    const std::pair<UI32, UI16> cases[] = {
        {0, 0},
        {1, 1},
        {3, 1},
        {4, 2},
        {15, 3},
        {16, 4},
        {0xFFFFFFFF, 65535},
        {0xFFFE0001, 65535},
        {0xFFFE0000, 65534},
        {1000000, 1000},
        {999999, 999},
    };
    for (auto [nValue, nRoot] : cases)
        EXPECT_EQ(MscPubIntSqrt(nValue), nRoot) << nValue;
    // The floor property over a spread of values.
    for (UI32 nValue = 0; nValue < 0xFFF00000; nValue += 0x10001 * 7) {
        UI32 nRoot = MscPubIntSqrt(nValue);
        ASSERT_LE((std::uint64_t)nRoot * nRoot, nValue);
        ASSERT_GT((std::uint64_t)(nRoot + 1) * (nRoot + 1), nValue);
    }
}

TEST(MscNumbers, FindByte)
{
    const UI8 baBuf[] = {5, 7, 9, 7};
    // 7 sits at indices 1 and 3, and the first index is returned; an absent byte or a zero length
    // gives -1.
    EXPECT_EQ(MscPubFindByte(baBuf, 4, 7), 1);
    EXPECT_EQ(MscPubFindByte(baBuf, 4, 5), 0);
    EXPECT_EQ(MscPubFindByte(baBuf, 4, 8), -1);
    EXPECT_EQ(MscPubFindByte(baBuf, 0, 5), -1);
    std::vector<UI8> big(0x7FFF, 0);
    big.back() = 1;
    // 0x7FFF is the largest length accepted, so the last index searched is 0x7FFE.
    EXPECT_EQ(MscPubFindByte(big.data(), 0x7FFF, 1), 0x7FFE);
}

TEST(MscNumbers, IsFilenameByte)
{
    const std::string sRefused = "\"*:<>?|";
    for (int n = 0; n < 256; n++) {
        // A byte counts as a filename byte when it lies in 32 to 127 and is none of the seven
        // refused characters; control bytes and bytes from 128 up are refused.
        bool fExpected = n >= 32 && n < 128 && sRefused.find((char)n) == std::string::npos;
        EXPECT_EQ(MscPubIsFilenameByte((UI8)n), fExpected) << n;
    }
}

static bool bitAt(const UI8 *p, UI32 n)
{
    // Bit n counts from the least significant bit of byte 0, at byte n >> 3 and bit n & 7, so n =
    // 11 is bit 3 of byte 1.
    return (p[n >> 3] >> (n & 7)) & 1;
}

TEST(MscNumbers, CopyBitsExample)
{
    // Bits 2..5 of the source (1, 1, 1, 1) into bits 3..6 of a zero byte.
    const UI8 baSrc[] = {0x3C};
    // 0x3C has bits 2..5 set, and moved one place up they give 0x78. The second byte must stay
    // 0xFF, showing that nothing past the field is written.
    UI8 baDest[] = {0x00, 0xFF};
    MscPubCopyBits(baDest, 3, baSrc, 2, 4);
    EXPECT_EQ(baDest[0], 0x78);
    EXPECT_EQ(baDest[1], 0xFF);
    // Across a byte border, keeping the bits around the field.
    const UI8 baSrc2[] = {0x00, 0x00};
    UI8 baDest2[] = {0xFF, 0xFF, 0xFF};
    MscPubCopyBits(baDest2, 6, baSrc2, 0, 12);
    // The field covers bits 6..17: bits 6 and 7 of byte 0 clear (0xFF to 0x3F), byte 1 clears
    // fully, and bits 0 and 1 of byte 2 clear (0xFC).
    EXPECT_EQ(baDest2[0], 0x3F);
    EXPECT_EQ(baDest2[1], 0x00);
    EXPECT_EQ(baDest2[2], 0xFC);
}

TEST(MscNumbers, CopyBitsMatchesBitByBitCopy)
{
    UI8 baSrc[6];
    for (int i = 0; i < 6; i++)
        baSrc[i] = (UI8)(0x5A ^ (i * 37));
    // Offsets 0 to 8 cover every bit position plus one byte further. With at most 30 bits, every
    // field ends by bit 38, inside the 48 bits of both buffers.
    for (UI32 nSrcBit = 0; nSrcBit < 9; nSrcBit++) {
        for (UI32 nDestBit = 0; nDestBit < 9; nDestBit++) {
            for (UI32 nBits = 0; nBits <= 30; nBits++) {
                UI8 baDest[6];
                // 0xC3 marks the bits outside the field, which must survive unchanged.
                std::memset(baDest, 0xC3, sizeof baDest);
                MscPubCopyBits(baDest, nDestBit, baSrc, nSrcBit, nBits);
                for (UI32 n = 0; n < 48; n++) {
                    bool fInField = n >= nDestBit && n < nDestBit + nBits;
                    bool fExpected = fInField ? bitAt(baSrc, nSrcBit + n - nDestBit)
                                              : bitAt((const UI8 *)"\xC3\xC3\xC3\xC3\xC3\xC3", n);
                    ASSERT_EQ(bitAt(baDest, n), fExpected)
                        << "src " << nSrcBit << " dest " << nDestBit << " bits " << nBits << " at "
                        << n;
                }
            }
        }
    }
}

TEST(MscNumbers, ReverseCopy)
{
    const UI8 baSrc[] = {1, 2, 3, 4, 5};
    UI8 baDest[5] = {};
    MscPubReverseCopy(baDest, baSrc, 5);
    EXPECT_EQ(std::vector<UI8>(baDest, baDest + 5), (std::vector<UI8>{5, 4, 3, 2, 1}));
    UI8 baInPlace[] = {1, 2, 3, 4};
    // Source and destination may be the same buffer.
    MscPubReverseCopy(baInPlace, baInPlace, 4);
    EXPECT_EQ(std::vector<UI8>(baInPlace, baInPlace + 4), (std::vector<UI8>{4, 3, 2, 1}));
}

TEST(MscNumbers, XorHelpers)
{
    const UI8 baA[] = {0x01, 0x02, 0x03};
    const UI8 baB[] = {0xFF};
    UI8 baOut[3] = {};
    MscPubXorBytes(baA, (const UI8 *)"\x10\x20\x30", baOut, 3);
    EXPECT_EQ(std::vector<UI8>(baOut, baOut + 3), (std::vector<UI8>{0x11, 0x22, 0x33}));
    // With unequal lengths the short input is XORed over the start of the long one and the long
    // one's other bytes come through: 0x01 ^ 0xFF = 0xFE, then 0x02 and 0x03.
    MscPubXorUnequal(baA, 3, baB, 1, baOut);
    EXPECT_EQ(std::vector<UI8>(baOut, baOut + 3), (std::vector<UI8>{0xFE, 0x02, 0x03}));
    std::memset(baOut, 0, sizeof baOut);
    // Swapping the inputs gives the same three bytes, so the order of the two does not matter
    // here.
    MscPubXorUnequal(baB, 1, baA, 3, baOut);
    EXPECT_EQ(std::vector<UI8>(baOut, baOut + 3), (std::vector<UI8>{0xFE, 0x02, 0x03}));
}
