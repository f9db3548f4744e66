// Number, hex, address, bit and byte helpers.
#include <cstring>

#include "Msc/MscPublic.h"
#include "Sys/SysAssert.h"

static const char kHexDigits[] = "0123456789ABCDEF";

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
static bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void MscPubTwoDigits(UI16 nBinVal, char *pText)
{
    // The report quotes the expression as written.
    // clang-format off
    DEVASSERT(nBinVal<=99);
    // clang-format on
    pText[0] = (char)('0' + nBinVal / 10);
    pText[1] = (char)('0' + nBinVal % 10);
    pText[2] = 0;
}

void MscPubHexByte(UI16 nBinVal, char *pText)
{
    // The report quotes the expression as written.
    // clang-format off
    DEVASSERT(nBinVal<=255);
    // clang-format on
    pText[0] = kHexDigits[nBinVal >> 4];
    pText[1] = kHexDigits[nBinVal & 0x0F];
    pText[2] = 0;
}

void MscPubBytesToHex(const UI8 *pBytes, UI32 n, char *pText)
{
    for (UI32 i = 0; i < n; i++) {
        *pText++ = kHexDigits[pBytes[i] >> 4];
        *pText++ = kHexDigits[pBytes[i] & 0x0F];
    }
}

bool MscPubDecimalDigits(const char *pText, UI32 nLen, UI16 *pValue, UI32 *pCount)
{
    UI16 nValue = 0;
    UI32 nCount = 0;
    while (nCount < nLen && isDigit(pText[nCount]))
        nValue = (UI16)(nValue * 10 + (pText[nCount++] - '0'));
    *pValue = nValue;
    *pCount = nCount;
    return nLen != 0;
}

// The first nLen bytes satisfy the test and the byte after them does not.
static bool exactRun(const char *pText, UI32 nLen, bool (*pTest)(char))
{
    for (UI32 i = 0; i < nLen; i++) {
        if (!pTest(pText[i]))
            return false;
    }
    return !pTest(pText[nLen]);
}

bool MscPubAllDigits(const char *pText, UI32 nLen)
{
    return exactRun(pText, nLen, isDigit);
}

bool MscPubAllHexDigits(const char *pText, UI32 nLen)
{
    return exactRun(pText, nLen, isHexDigit);
}

// Reads one number of the address at *pPos: false when it has more than three
// digits or exceeds 255.
static bool addressNumber(const char *pText, UI32 nLen, UI32 *pPos, UI8 *pValue)
{
    UI32 nValue = 0;
    UI32 nDigits = 0;
    while (*pPos < nLen && isDigit(pText[*pPos])) {
        if (++nDigits > 3)
            return false;
        nValue = nValue * 10 + (UI32)(pText[(*pPos)++] - '0');
    }
    if (nValue > 255)
        return false;
    *pValue = (UI8)nValue;
    return true;
}

bool MscPubParseDottedAddress(const char *pText, UI32 nLen, UI8 *pOut4, bool fReversed)
{
    UI8 baValue[4];
    UI32 nPos = 0;
    bool fOk = true;
    for (int i = 0; i < 4 && fOk; i++) {
        if (i > 0) {
            fOk = nPos < nLen && pText[nPos] == '.';
            nPos++;
            // Some text must remain where the fourth number starts.
            if (i == 3 && nPos >= nLen)
                fOk = false;
        }
        fOk = fOk && addressNumber(pText, nLen, &nPos, &baValue[i]);
    }
    if (!fOk || nPos < nLen) {
        std::memset(pOut4, 0, 4);
        return fOk;
    }
    for (int i = 0; i < 4; i++)
        pOut4[fReversed ? 3 - i : i] = baValue[i];
    return true;
}

// Low when below, high when above, else the value, which then fits TNarrow.
template <typename TNarrow, typename TWide>
static TNarrow clampTo(TWide nValue, TNarrow nLow, TNarrow nHigh)
{
    DEVASSERT(nLow <= nHigh);
    if (nValue < nLow)
        return nLow;
    if (nValue > nHigh)
        return nHigh;
    return (TNarrow)nValue;
}

SI16 MscPubClampSigned(SI32 nValue, SI16 nLow, SI16 nHigh)
{
    return clampTo(nValue, nLow, nHigh);
}

UI16 MscPubClampUnsigned(UI32 nValue, UI16 nLow, UI16 nHigh)
{
    return clampTo(nValue, nLow, nHigh);
}

bool MscPubInRange(SI32 nValue, SI32 nLow, SI32 nHigh)
{
    return nLow <= nValue && nValue <= nHigh;
}

// Two bits of the value per step, most significant first: the remainder takes
// the next two bits and the root one bit.
UI16 MscPubIntSqrt(UI32 nValue)
{
    UI32 nRoot = 0;
    UI32 nRemainder = 0;
    for (int nStep = 0; nStep < 16; nStep++) {
        nRemainder = (nRemainder << 2) | (nValue >> 30);
        nValue <<= 2;
        nRoot <<= 1;
        UI32 nTrial = (nRoot << 1) + 1;
        if (nRemainder >= nTrial) {
            nRemainder -= nTrial;
            nRoot++;
        }
    }
    return (UI16)nRoot;
}

SI16 MscPubFindByte(const UI8 *pBuf, UI16 nBufLen, UI8 nByte)
{
    // The report quotes the expression as written.
    // clang-format off
    DEVASSERT(nBufLen<=0x7FFF);
    // clang-format on
    for (UI16 i = 0; i < nBufLen; i++) {
        if (pBuf[i] == nByte)
            return (SI16)i;
    }
    return -1;
}

bool MscPubIsFilenameByte(UI8 nByte)
{
    return nByte >= 32 && nByte < 128 && std::strchr("\"*:<>?|", nByte) == nullptr;
}

// nBits (at most 8) bits of pSrc starting at bit nBit, in the low bits.
static UI8 readBits(const UI8 *pSrc, UI32 nBit, UI32 nBits)
{
    UI32 nShift = nBit & 7;
    UI32 nWord = pSrc[nBit >> 3];
    if (nShift + nBits > 8)
        nWord |= (UI32)pSrc[(nBit >> 3) + 1] << 8;
    return (UI8)((nWord >> nShift) & ((1u << nBits) - 1));
}

// A partial first destination byte, whole bytes, then a partial last byte.
void MscPubCopyBits(UI8 *pDest, UI32 nDestBit, const UI8 *pSrc, UI32 nSrcBit, UI32 nBits)
{
    while (nBits > 0) {
        UI32 nShift = nDestBit & 7;
        UI32 nTake = 8 - nShift < nBits ? 8 - nShift : nBits;
        UI8 nMask = (UI8)(((1u << nTake) - 1) << nShift);
        UI8 *pByte = pDest + (nDestBit >> 3);
        *pByte = (UI8)((*pByte & ~nMask) | (readBits(pSrc, nSrcBit, nTake) << nShift));
        nDestBit += nTake;
        nSrcBit += nTake;
        nBits -= nTake;
    }
}

void MscPubReverseCopy(UI8 *pDest, const UI8 *pSrc, UI32 n)
{
    if (pDest == pSrc) {
        for (UI32 i = 0; i < n / 2; i++) {
            UI8 nSwap = pDest[i];
            pDest[i] = pDest[n - 1 - i];
            pDest[n - 1 - i] = nSwap;
        }
        return;
    }
    DEVASSERT(pDest + n <= pSrc || pSrc + n <= pDest);
    for (UI32 i = 0; i < n; i++)
        pDest[i] = pSrc[n - 1 - i];
}

void MscPubXorBytes(const UI8 *pA, const UI8 *pB, UI8 *pOut, UI32 n)
{
    for (UI32 i = 0; i < n; i++)
        pOut[i] = (UI8)(pA[i] ^ pB[i]);
}

void MscPubXorUnequal(const UI8 *pA, UI32 nA, const UI8 *pB, UI32 nB, UI8 *pOut)
{
    UI32 nShort = nA < nB ? nA : nB;
    MscPubXorBytes(pA, pB, pOut, nShort);
    const UI8 *pLonger = nA > nB ? pA : pB;
    UI32 nLong = nA > nB ? nA : nB;
    std::memmove(pOut + nShort, pLonger + nShort, nLong - nShort);
}
