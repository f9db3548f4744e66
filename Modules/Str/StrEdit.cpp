// String editing and reading out: characters, substrings, shifting, C-string
// views, copies into buffers and numeric values.
#include <cstring>

#include "Str/StrPrivate.h"
#include "Sys/SysAssert.h"

SI16 StrPubFillChecked(SStrSTRING *pDestString, UI32 nByte, UI32 nCount)
{
    // Checks run in the order of the codes, so a byte above 255 answers -1 before the count is
    // looked at.
    if (nByte > 0xFF) {
        return -1;
    }
    // With bit 15 clear and the count at most the maximum, both the UI16 cast below and the SI16
    // result hold the count unchanged.
    if ((nCount & 0x8000) || nCount > STR_MAX_STRING_SIZE) {
        return -3;
    }
    if (QvgIsFailure(StrPubFill(pDestString, UI8(nByte), UI16(nCount)))) {
        return -2;
    }
    return SI16(nCount);
}

SI16 StrPubSetChars(SStrSTRING *pDestString, UI32 nByte, UI32 nPos, UI32 nCount)
{
    strCheck(pDestString);
    if (nByte > 0xFF) {
        return -1;
    }
    // The sum is done in 64 bits so a large nPos plus nCount cannot wrap below the limit check.
    // For example, length 3, nPos 5 and nCount 2 give an end of 7.
    std::uint64_t nEnd = std::uint64_t(nPos) + nCount;
    if (nEnd > STR_MAX_STRING_SIZE) {
        return -3;
    }
    if (nCount == 0) {
        return 0;
    }
    if (QvgIsFailure(StrPubEnsureCapacity(pDestString, UI32(nEnd)))) {
        return -2;
    }
    // Past the end the fill starts at the old end, so a gap gets the byte too.
    UI32 nFrom = nPos < pDestString->mStrLen ? nPos : pDestString->mStrLen;
    // Continuing that example, the fill starts at 3 and writes 4 bytes (positions 3 to 6), and the
    // length becomes 7.
    std::memset(strData(pDestString) + nFrom, int(nByte), size_t(nEnd - nFrom));
    if (nEnd > pDestString->mStrLen) {
        pDestString->mStrLen = UI16(nEnd);
    }
    return 0;
}

SI16 StrPubGetChar(const SStrSTRING *pDestString, UI32 nPos)
{
    // The byte comes back as 0..255, so -1 cannot be mistaken for a byte value.
    if (nPos >= StrPubLength(pDestString)) {
        return -1;
    }
    return strData(pDestString)[nPos];
}

QVRESULTCODE StrPubAppendSubstring(SStrSTRING *pDestString, const SStrSTRING *pSrcString, UI16 nPos,
                                   UI16 *pCount)
{
    strCheck(pDestString);
    DEVASSERT(pCount);
    UI16 nSrcLen = StrPubLength(pSrcString);
    if (*pCount == 0 || nPos >= nSrcLen) {
        *pCount = 0;
        return QVRC_SUCCESS;
    }
    // The request is clipped to what the source holds from nPos on: source length 10, nPos 7 and
    // *pCount 5 ask for 3 bytes.
    UI16 nWanted = *pCount < nSrcLen - nPos ? *pCount : UI16(nSrcLen - nPos);
    UI16 nBefore = pDestString->mStrLen;
    // The count reported afterwards is the actual growth of the destination, so an append cut
    // short at the size limit reports fewer than nWanted.
    QVRESULTCODE nResult = StrPubAppend(pDestString, strData(pSrcString) + nPos, nWanted);
    *pCount = UI16(pDestString->mStrLen - nBefore);
    return nResult;
}

QVRESULTCODE StrPubMid(SStrSTRING *pDestString, const SStrSTRING *pSrcString, SI32 nStart,
                       SI32 *pLength)
{
    DEVASSERT(pLength);
    SI32 nSrcLen = StrPubLength(pSrcString);
    SI32 nLength = *pLength;
    // A negative start counts from the end: length 5 and start -2 become start 3. Start -7 with
    // length 4 becomes -2, so the part before the string is cut off, leaving length 2 from start
    // 0.
    if (nLength > 0 && nStart < 0) {
        nStart += nSrcLen;
        if (nStart < 0) {
            nLength = nStart + nLength > 0 ? nStart + nLength : 0;
            nStart = 0;
        }
    }
    if (nLength <= 0 || nStart >= nSrcLen) {
        nLength = 0;
        nStart = 0;
    }
    // This keeps the length within the source so the UI16 casts hold; the append clips whatever
    // still runs past the end.
    nLength = nLength < nSrcLen ? nLength : nSrcLen;
    if (pDestString == pSrcString) {
        // In place: drop the bytes before the start, then cut after the length.
        *pLength = nLength < nSrcLen - nStart ? nLength : nSrcLen - nStart;
        StrPubShiftLeft(pDestString, UI16(nStart));
        StrPubSetLength(pDestString, UI16(*pLength));
        return QVRC_SUCCESS;
    }
    DEVASSERT(pDestString);
    // A record that is already a string keeps its block and only has its length reset.
    if (pDestString->mType == QVLTYPE_STRING) {
        pDestString->mStrLen = 0;
    } else {
        StrPubInitEmpty(pDestString);
    }
    UI16 nCount = UI16(nLength);
    QVRESULTCODE nResult = StrPubAppendSubstring(pDestString, pSrcString, UI16(nStart), &nCount);
    *pLength = nCount;
    return nResult;
}

void StrPubShiftLeft(SStrSTRING *pDestString, UI16 nCount)
{
    UI16 nLen = StrPubLength(pDestString);
    if (nCount == 0) {
        return;
    }
    if (nCount >= nLen) {
        pDestString->mStrLen = 0;
        return;
    }
    UI8 *pData = strData(pDestString);
    // memmove is used because the kept bytes and their new place overlap.
    std::memmove(pData, pData + nCount, size_t(nLen - nCount));
    pDestString->mStrLen = UI16(nLen - nCount);
}

char *StrPubAsCString(SStrSTRING *pDestString)
{
    // A string at the size limit has no free byte but its block keeps a spare
    // one past the capacity for the terminator.
    QVRESULTCODE nResult = StrPubEnsureFree(pDestString, 1);
    // The size limit is accepted only when a block exists to hold the terminator.
    if (nResult != QVRC_SUCCESS && (nResult != QVRC_STR_SIZE_LIMIT || !strData(pDestString))) {
        return nullptr;
    }
    UI8 *pData = strData(pDestString);
    // The 0 lies past the length and is not counted in it.
    pData[pDestString->mStrLen] = 0;
    return reinterpret_cast<char *>(pData);
}

QVRESULTCODE StrPubMapAsCString(SStrSTRING *pDestString, SStrMAPPED *psMap)
{
    DEVASSERT(psMap);
    char *pText = StrPubAsCString(pDestString);
    psMap->mpAddr = reinterpret_cast<UI8 *>(pText);
    // The mapped size is the length without the terminator.
    psMap->mBlockSize = pText ? pDestString->mStrLen : 0;
    return pText ? QVRC_SUCCESS : QVRC_MALLOC_FAIL;
}

UI16 StrPubCopyToBuffer(const SStrSTRING *pDestString, void *pBuf, UI16 nSize)
{
    UI16 nLen = StrPubLength(pDestString);
    // At most nSize bytes are copied, and no terminator is written.
    UI16 nCopied = nLen < nSize ? nLen : nSize;
    if (nCopied > 0) {
        DEVASSERT(pBuf);
        std::memcpy(pBuf, strData(pDestString), nCopied);
    }
    return nCopied;
}

UI16 StrPubCopyToZeroedBuffer(const SStrSTRING *pDestString, void *pBuf, UI16 nSize)
{
    if (nSize > 0) {
        DEVASSERT(pBuf);
        // Zeroing the whole buffer first leaves every byte after a shorter string at 0.
        std::memset(pBuf, 0, nSize);
    }
    return StrPubCopyToBuffer(pDestString, pBuf, nSize);
}

bool StrPubCopyToCString(const SStrSTRING *pDestString, char *pBuf, UI16 *pSize)
{
    if (!pDestString || !pBuf || !pSize || *pSize == 0) {
        if (pSize) {
            *pSize = 0;
        }
        return false;
    }
    // One byte is held back for the 0: *pSize 4 with a 5-byte string copies 3 bytes and answers
    // false.
    UI16 nCopied = StrPubCopyToBuffer(pDestString, pBuf, UI16(*pSize - 1));
    pBuf[nCopied] = 0;
    *pSize = nCopied;
    return nCopied == pDestString->mStrLen;
}

static int hexDigitValue(UI8 nByte)
{
    if (nByte >= '0' && nByte <= '9') {
        return nByte - '0';
    }
    if (nByte >= 'A' && nByte <= 'F') {
        return nByte - 'A' + 10;
    }
    if (nByte >= 'a' && nByte <= 'f') {
        return nByte - 'a' + 10;
    }
    return -1;
}

UI32 StrPubHexValue(const SStrSTRING *pDestString, UI16 nPos, UI16 nDigits)
{
    UI32 nValue = 0;
    UI16 nLen = StrPubLength(pDestString);
    const UI8 *pData = strData(pDestString);
    for (UI32 i = nPos; i < nLen && i < UI32(nPos) + nDigits; i++) {
        // The first non-hex byte ends the value: "1aZ" with nDigits 3 gives 0x1A, which is 26.
        int nDigit = hexDigitValue(pData[i]);
        if (nDigit < 0) {
            break;
        }
        // Each digit shifts the value left by 4 bits, so after more than eight digits only the
        // last eight remain.
        nValue = (nValue << 4) | UI32(nDigit);
    }
    return nValue;
}

SI32 StrPubIntValue(const SStrSTRING *pDestString)
{
    static constexpr std::int64_t LARGEST = 2147483647;
    UI16 nLen = StrPubLength(pDestString);
    const UI8 *pData = strData(pDestString);
    UI16 i = 0;
    // Bytes below '!' are skipped, which covers the space and the control bytes.
    while (i < nLen && pData[i] < '!') {
        i++;
    }
    bool fNegative = false;
    if (i < nLen && (pData[i] == '+' || pData[i] == '-')) {
        fNegative = pData[i] == '-';
        i++;
    }
    std::int64_t nMagnitude = 0;
    for (; i < nLen && pData[i] >= '0' && pData[i] <= '9'; i++) {
        nMagnitude = nMagnitude * 10 + (pData[i] - '0');
        // Capping the magnitude at 2147483647 keeps its negation within SI32. For example, "
        // -12x" gives -12.
        if (nMagnitude > LARGEST) {
            nMagnitude = LARGEST;
            break;
        }
    }
    return SI32(fNegative ? -nMagnitude : nMagnitude);
}
