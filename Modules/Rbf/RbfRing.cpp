// Ring views: up to two segments of bytes read as one run, without copying.
#include <cstring>

#include "Rbf/RbfPublic.h"
#include "Sys/SysAssert.h"

// Only ASCII a to z are folded to upper case. Every other byte compares as it is.
static UI8 upper(UI8 nByte)
{
    return (nByte >= 'a' && nByte <= 'z') ? UI8(nByte - 32) : nByte;
}

static void checkRing(const SRbfRING *pRingBuf)
{
    // Segment 1 may hold bytes only when segment 0 does. Skip and Truncate keep this by moving
    // segment 1 down or clearing it.
    DEVASSERT(pRingBuf);
    // clang-format off
    DEVASSERT(!((pRingBuf->mBuffer[1].mnLen!=0)&&(pRingBuf->mBuffer[0].mnLen==0)));
    // clang-format on
}

UI16 RbfPubGetDataLen(const SRbfRING *pRingBuf)
{
    // A null view counts as empty.
    if (!pRingBuf) {
        return 0;
    }
    return UI16(pRingBuf->mBuffer[0].mnLen + pRingBuf->mBuffer[1].mnLen);
}

UI8 RbfPubGetByte(const SRbfRING *pRingBuf, UI16 nIndex)
{
    DEVASSERT(pRingBuf);
    DEVASSERT(nIndex < RbfPubGetDataLen(pRingBuf));
    const SRbfSEGMENT &sFirst = pRingBuf->mBuffer[0];
    // Indices below segment 0's length read segment 0; the rest continue in segment 1. With
    // lengths 3 and 4, index 5 reads byte 2 of segment 1.
    if (nIndex < sFirst.mnLen) {
        return sFirst.u.mpuData[nIndex];
    }
    return pRingBuf->mBuffer[1].u.mpuData[nIndex - sFirst.mnLen];
}

void RbfPubInitSegment(SRbfSEGMENT *pSegment, const void *pBytes, UI16 nBytes)
{
    DEVASSERT(pSegment);
    DEVASSERT(pBytes || nBytes == 0);
    pSegment->u.mpuData = static_cast<const UI8 *>(pBytes);
    // A null pointer always gives length 0, whatever nBytes says.
    pSegment->mnLen = pBytes ? nBytes : 0;
}

void RbfPubClear(SRbfRING *pRingBuf)
{
    DEVASSERT(pRingBuf);
    RbfPubInitSegment(&pRingBuf->mBuffer[0]);
    RbfPubInitSegment(&pRingBuf->mBuffer[1]);
}

void RbfPubInitFromBytes(SRbfRING *pRingBuf, const void *pBytes, UI16 nBytes)
{
    DEVASSERT(pRingBuf);
    RbfPubInitSegment(&pRingBuf->mBuffer[0], pBytes, nBytes);
    RbfPubInitSegment(&pRingBuf->mBuffer[1]);
}

void RbfPubInitFromText(SRbfRING *pRingBuf, const char *pText)
{
    // A null text is treated as empty.
    size_t nLen = pText ? std::strlen(pText) : 0;
    RbfPubInitFromBytes(pRingBuf, pText, nLen > 0xFFFF ? UI16(0xFFFF) : UI16(nLen));
}

UI16 RbfPubSkip(SRbfRING *pRingBuf, UI16 nBytes)
{
    checkRing(pRingBuf);
    SRbfSEGMENT &sFirst = pRingBuf->mBuffer[0];
    SRbfSEGMENT &sSecond = pRingBuf->mBuffer[1];
    // Skipping the whole view or more empties it and returns 0.
    if (nBytes >= RbfPubGetDataLen(pRingBuf)) {
        RbfPubClear(pRingBuf);
        return 0;
    }
    // The strict < sends a skip of exactly segment 0's length to the else branch. There segment 1
    // moves into slot 0, so segment 0 is never left empty beside a full segment 1. With lengths 3
    // and 4, skipping 5 leaves segment 1 from byte 2, length 2.
    if (nBytes < sFirst.mnLen) {
        sFirst.u.mpuData += nBytes;
        sFirst.mnLen = UI16(sFirst.mnLen - nBytes);
    } else {
        UI16 nInto = UI16(nBytes - sFirst.mnLen);
        RbfPubInitSegment(&sFirst, sSecond.u.mpuData + nInto, UI16(sSecond.mnLen - nInto));
        RbfPubInitSegment(&sSecond);
    }
    return RbfPubGetDataLen(pRingBuf);
}

void RbfPubTruncate(SRbfRING *pRingBuf, UI16 nBytes)
{
    checkRing(pRingBuf);
    SRbfSEGMENT &sFirst = pRingBuf->mBuffer[0];
    SRbfSEGMENT &sSecond = pRingBuf->mBuffer[1];
    // Truncating to 0 empties the view. A length within segment 0 drops segment 1. A length inside
    // segment 1 shortens segment 1. A length at or above the total leaves the view unchanged.
    if (nBytes == 0) {
        RbfPubClear(pRingBuf);
    } else if (nBytes <= sFirst.mnLen) {
        sFirst.mnLen = nBytes;
        RbfPubInitSegment(&sSecond);
    } else if (nBytes < RbfPubGetDataLen(pRingBuf)) {
        sSecond.mnLen = UI16(nBytes - sFirst.mnLen);
    }
}

void RbfPubStripQuotes(SRbfRING *pRingBuf)
{
    checkRing(pRingBuf);
    // Only a leading quote starts stripping. The closing quote is removed only if there is one:
    // "ab" in quotes gives ab, a quote then ab gives ab, and a lone quote gives an empty view.
    if (RbfPubGetDataLen(pRingBuf) == 0 || RbfPubGetByte(pRingBuf, 0) != '"') {
        return;
    }
    UI16 nLeft = RbfPubSkip(pRingBuf, 1);
    if (nLeft > 0 && RbfPubGetByte(pRingBuf, UI16(nLeft - 1)) == '"') {
        RbfPubTruncate(pRingBuf, UI16(nLeft - 1));
    }
}

UI16 RbfPubCopyToText(const SRbfRING *pRingBuf, char *pLinearBuf, UI16 nLinearBufLen)
{
    checkRing(pRingBuf);
    DEVASSERT(pLinearBuf);
    // clang-format off
    DEVASSERT(nLinearBufLen>1);
    // clang-format on
    UI16 nCopied = 0;
    // One byte is kept back for the terminating zero, which is why the buffer must be longer than
    // 1 byte.
    UI16 nRoom = UI16(nLinearBufLen - 1);
    for (const SRbfSEGMENT &sSeg : pRingBuf->mBuffer) {
        // Copying stops when the room is used up: a 5-byte buffer with segments of 3 and 4
        // receives 3 and then 1 byte, and the call returns 4.
        UI16 nPart = sSeg.mnLen < nRoom - nCopied ? sSeg.mnLen : UI16(nRoom - nCopied);
        if (nPart > 0) {
            std::memcpy(pLinearBuf + nCopied, sSeg.u.mpuData, nPart);
            nCopied = UI16(nCopied + nPart);
        }
    }
    pLinearBuf[nCopied] = 0;
    return nCopied;
}

// Compares the view with nLen bytes produced by a function of the index.
template <typename ByteAt>
static bool viewEquals(const SRbfRING *pRingBuf, size_t nLen, bool fCaseSensitive, ByteAt byteAt)
{
    checkRing(pRingBuf);
    // Views of different lengths are unequal without comparing any byte.
    if (nLen != RbfPubGetDataLen(pRingBuf)) {
        return false;
    }
    for (UI16 i = 0; i < nLen; i++) {
        UI8 nMine = RbfPubGetByte(pRingBuf, i);
        UI8 nOther = byteAt(i);
        if (fCaseSensitive ? nMine != nOther : upper(nMine) != upper(nOther)) {
            return false;
        }
    }
    return true;
}

bool RbfPubEqual(const SRbfRING *pRingBuf1, const SRbfRING *pRingBuf2, bool fCaseSensitive)
{
    // The second view is checked here, and viewEquals checks the first.
    checkRing(pRingBuf2);
    return viewEquals(pRingBuf1, RbfPubGetDataLen(pRingBuf2), fCaseSensitive,
                      [&](UI16 i) { return RbfPubGetByte(pRingBuf2, i); });
}

// One pass over both: the text ends where its zero byte is, and a difference
// or a zero byte inside the view ends the comparison early.
static bool equalsText(const SRbfRING *pRingBuf, const char *pText, bool fCaseSensitive)
{
    checkRing(pRingBuf);
    DEVASSERT(pText);
    const UI8 *pBytes = reinterpret_cast<const UI8 *>(pText);
    for (const SRbfSEGMENT &sSeg : pRingBuf->mBuffer) {
        const UI8 *pMine = sSeg.u.mpuData;
        for (UI16 i = 0; i < sSeg.mnLen; i++, pBytes++) {
            UI8 nOther = *pBytes;
            // A text that ends before the view does fails here. A zero byte inside the view also
            // never matches: either the text has 0 there, which stops the compare, or it has a
            // nonzero byte that differs.
            if (nOther == 0 ||
                (fCaseSensitive ? pMine[i] != nOther : upper(pMine[i]) != upper(nOther))) {
                return false;
            }
        }
    }
    // After the last byte of the view, the text must end too, so a longer text is unequal.
    return *pBytes == 0;
}

bool RbfPubEqualsText(const SRbfRING *pRingBuf, const char *pText)
{
    return equalsText(pRingBuf, pText, true);
}

bool RbfPubEqualsTextNoCase(const SRbfRING *pRingBuf, const char *pText)
{
    return equalsText(pRingBuf, pText, false);
}

bool RbfPubByteIs(const SRbfRING *pRingBuf, UI16 nOffset, UI8 nByte, bool fCaseSensitive)
{
    checkRing(pRingBuf);
    // An offset past the end answers false; it is not an error.
    if (nOffset >= RbfPubGetDataLen(pRingBuf)) {
        return false;
    }
    UI8 nHere = RbfPubGetByte(pRingBuf, nOffset);
    return fCaseSensitive ? nHere == nByte : upper(nHere) == upper(nByte);
}
