// Escaping, de-escaping and hex conversion of strings, on top of the escape
// machines of the utility module.
#include <cstring>
#include <new>
#include <vector>

#include "Msc/MscPublic.h"
#include "Str/StrPrivate.h"
#include "Sys/SysAssert.h"

static const UI8 QUOTE_SET[] = {'\\', '"'};

// Destination of the escape machine: the string and the first failure.
struct AppendTarget {
    SStrSTRING *mpString;
    QVRESULTCODE mResult;
};

static UI32 appendToTarget(void *pDest, const UI8 *pBytes, UI32 nBytes)
{
    AppendTarget *psTarget = static_cast<AppendTarget *>(pDest);
    UI16 nBefore = psTarget->mpString->mStrLen;
    UI16 nOffered = nBytes > 0xFFFF ? UI16(0xFFFF) : UI16(nBytes);
    QVRESULTCODE nResult = StrPubAppend(psTarget->mpString, pBytes, nOffered);
    if (psTarget->mResult == QVRC_SUCCESS) {
        psTarget->mResult = nResult;
    }
    return UI32(psTarget->mpString->mStrLen - nBefore);
}

QVRESULTCODE StrPubEscape(SStrSTRING *pDestString, const SStrSTRING *pSrcString, const UI8 *pSet,
                          UI16 nSetLen)
{
    strCheck(pDestString);
    UI32 nCount = StrPubLength(pSrcString);
    if (nCount == 0) {
        pDestString->mStrLen = 0;
        return QVRC_SUCCESS;
    }
    const UI8 *pSrc = strData(pSrcString);
    // Appending to the source itself would move the bytes being read.
    std::vector<UI8> aCopy;
    if (pDestString == pSrcString) {
        try {
            aCopy.assign(pSrc, pSrc + nCount);
        } catch (const std::bad_alloc &) {
            return QVRC_MALLOC_FAIL;
        }
        pSrc = aCopy.data();
    }
    AppendTarget sTarget = {pDestString, QVRC_SUCCESS};
    MscPubEscapeBytes(appendToTarget, &sTarget, pSrc, &nCount, pSet, nSetLen);
    return sTarget.mResult;
}

QVRESULTCODE StrPubEscapeQuotes(SStrSTRING *pDestString, const SStrSTRING *pSrcString)
{
    return StrPubEscape(pDestString, pSrcString, QUOTE_SET, sizeof QUOTE_SET);
}

// Output of the de-escape and de-hex machines: bytes written into a buffer.
struct ByteTarget {
    UI8 *mpData;
    UI32 mUsed;
    UI32 mRoom;
};

static int putByte(void *pContext, UI8 nByte)
{
    ByteTarget *psTarget = static_cast<ByteTarget *>(pContext);
    if (psTarget->mUsed >= psTarget->mRoom) {
        return 0;
    }
    psTarget->mpData[psTarget->mUsed++] = nByte;
    return 1;
}

QVRESULTCODE StrPubDeEscape(SStrSTRING *pDestString)
{
    UI32 nCount = StrPubLength(pDestString);
    if (nCount == 0) {
        return QVRC_SUCCESS;
    }
    // The output is never longer than the input and never overtakes it, so
    // the bytes are de-escaped in place.
    UI8 *pData = strData(pDestString);
    ByteTarget sTarget = {pData, 0, nCount};
    UI16 nState = MscPubDeEscapeBytes(putByte, &sTarget, MSC_DEESC_REST, pData, &nCount);
    pDestString->mStrLen = UI16(sTarget.mUsed);
    return MscPubEscState(nState) == MSC_DEESC_REST ? QVRC_SUCCESS : QVRC_MSC_INVALID_STRING;
}

QVRESULTCODE StrPubHexize(SStrSTRING *pDestString, const SStrSTRING *pSrcString)
{
    static const char HEX_DIGITS[] = "0123456789ABCDEF";
    strCheck(pDestString);
    UI32 nCount = StrPubLength(pSrcString);
    if (nCount == 0) {
        pDestString->mStrLen = 0;
        return QVRC_SUCCESS;
    }
    if (2 * nCount > STR_MAX_STRING_SIZE) {
        return QVRC_STR_SIZE_LIMIT;
    }
    StrKeptBlock sKept;
    QVRESULTCODE nResult = strEnsureCapacity(pDestString, 2 * nCount, &sKept);
    if (nResult != QVRC_SUCCESS) {
        return nResult;
    }
    // Back to front, so that a string hexized into itself reads each byte
    // before its place is overwritten.
    const UI8 *pSrc = strData(pSrcString);
    UI8 *pDest = strData(pDestString);
    for (UI32 i = nCount; i-- > 0;) {
        UI8 nByte = pSrc[i];
        pDest[2 * i] = UI8(HEX_DIGITS[nByte >> 4]);
        pDest[2 * i + 1] = UI8(HEX_DIGITS[nByte & 0x0F]);
    }
    pDestString->mStrLen = UI16(2 * nCount);
    return QVRC_SUCCESS;
}

QVRESULTCODE StrPubDehexize(SStrSTRING *pDestString, const SStrSTRING *pSrcString)
{
    strCheck(pDestString);
    UI32 nCount = StrPubLength(pSrcString);
    if (nCount == 0) {
        pDestString->mStrLen = 0;
        return QVRC_SUCCESS;
    }
    // Into itself the output trails the input; elsewhere it needs half the room.
    if (pDestString != pSrcString) {
        QVRESULTCODE nResult = StrPubEnsureCapacity(pDestString, nCount / 2);
        if (nResult != QVRC_SUCCESS) {
            return nResult;
        }
    }
    ByteTarget sTarget = {strData(pDestString), 0, nCount / 2};
    MscPubDeHexBytes(putByte, &sTarget, MSC_DEHEX_HIGH, strData(pSrcString), &nCount);
    pDestString->mStrLen = UI16(sTarget.mUsed);
    return QVRC_SUCCESS;
}
