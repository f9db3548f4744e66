// Token extraction: attaching a line, the scanning rules of the token classes,
// positions and token comparisons.
#include <array>
#include <cstring>

#include "Qvg/QvgResultCodes.h"
#include "Sys/SysAssert.h"
#include "Tkn/TknPrivate.h"

// The characters of a word: letters, digits, '_' and '$' (a table, as every
// character of every name is tested).
static constexpr std::array<bool, 256> gWordChars = [] {
    std::array<bool, 256> aChars{};
    for (unsigned c = 0; c < 256; ++c) {
        aChars[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '$';
    }
    return aChars;
}();

static bool startsWord(UI8 c)
{
    return gWordChars[c];
}
static UI8 upper(UI8 c)
{
    return (c >= 'a' && c <= 'z') ? UI8(c - 'a' + 'A') : c;
}

// Sets the token fields to the run [nStart, nStart + nLen) of the line.
static void setToken(STknLINEEXTRACT *pExtract, UI16 nWhiteSpace, UI16 nStart, UI16 nLen)
{
    pExtract->mWhiteSpace = nWhiteSpace;
    pExtract->mTokenStart = nStart;
    pExtract->mTokenLen = nLen;
    pExtract->mfTokenMemo = false;
    SRbfSEGMENT *pToken = pExtract->msToken.mBuffer;
    if (nLen == 0) {
        pToken[0] = {{nullptr}, 0};
        pToken[1] = {{nullptr}, 0};
        pExtract->mSearchHash = 0;
        return;
    }
    const SRbfSEGMENT &sFirst = pExtract->msLine.mBuffer[0];
    if (UI32(nStart) + nLen <= sFirst.mnLen) {
        // The token lies in the first segment (always so for a line in one piece).
        pToken[0].u.mpuData = sFirst.u.mpuData + nStart;
        pToken[0].mnLen = nLen;
        pToken[1].u.mpuData = nullptr;
        pToken[1].mnLen = 0;
    } else {
        pExtract->msToken = pExtract->msLine;
        RbfPubSkip(&pExtract->msToken, nStart);
        RbfPubTruncate(&pExtract->msToken, nLen);
    }
    pExtract->mSearchHash =
        UI16((nLen > 255 ? 255 : nLen) * 256 + upper(pExtract->msToken.mBuffer[0].u.mpuData[0]));
}

QVRESULTCODE TknPubAttach(STknLINEEXTRACT *pExtract, const SRbfRING *pLine)
{
    DEVASSERT(pExtract);
    std::memset(pExtract, 0, sizeof *pExtract);
    if (pLine == nullptr) {
        return QVRC_SUCCESS;
    }
    UI32 nLen = UI32(pLine->mBuffer[0].mnLen) + pLine->mBuffer[1].mnLen;
    if (nLen > TKN_MAX_LINE_LEN) {
        return QVRC_INVALID_PARAM;
    }
    pExtract->msLine = *pLine;
    if (pLine->mBuffer[0].mnLen == 0) {
        // Keep the invariant of ring views: a lone second segment moves first.
        pExtract->msLine.mBuffer[0] = pLine->mBuffer[1];
        RbfPubInitSegment(&pExtract->msLine.mBuffer[1]);
    }
    pExtract->mLineLen = UI16(nLen);
    return QVRC_SUCCESS;
}

QVRESULTCODE TknPubAttachBytes(STknLINEEXTRACT *pExtract, const void *pBytes, UI32 nBytes)
{
    if (pBytes == nullptr || nBytes > TKN_MAX_LINE_LEN) {
        QVRESULTCODE nResult = TknPubAttach(pExtract, nullptr);
        return pBytes == nullptr ? nResult : QVRC_INVALID_PARAM;
    }
    SRbfRING sLine;
    RbfPubInitFromBytes(&sLine, pBytes, UI16(nBytes));
    return TknPubAttach(pExtract, &sLine);
}

QVRESULTCODE TknPubAttachText(STknLINEEXTRACT *pExtract, const char *pText)
{
    return TknPubAttachBytes(pExtract, pText, pText ? std::strlen(pText) : 0);
}

// The scanning rules below read the line through a byte reader: one for a
// line in one piece (a plain array), one for a line across the seam.
struct SFlatBytes {
    const UI8 *mpBytes;
    UI8 operator()(UI32 nOffset) const { return mpBytes[nOffset]; }
};
struct SSeamBytes {
    const STknLINEEXTRACT *mpExtract;
    UI8 operator()(UI32 nOffset) const { return TknByteAt(mpExtract, nOffset); }
};

// End of a string literal whose opening quote is at nStart: the offset just past
// the first run of an odd number of quotes; 0 when the line ends first.
template <class TBytes> static UI32 stringEnd(TBytes at, UI32 nEnd, UI32 nStart)
{
    UI32 i = nStart + 1;
    while (i < nEnd) {
        if (at(i) != '"') {
            ++i;
            continue;
        }
        UI32 nRun = 0;
        while (i < nEnd && at(i) == '"') {
            ++nRun;
            ++i;
        }
        if (nRun % 2 == 1) {
            return i;
        }
    }
    return 0;
}

// Length of the operator or punctuation token that starts with c at nStart.
template <class TBytes> static UI32 operatorLen(TBytes at, UI32 nEnd, UI32 nStart, UI8 c)
{
    UI32 i = nStart + 1;
    auto takes = [c](UI8 d) {
        switch (c) {
        case ':':
        case '=':
        case '&':
        case '^':
        case '|':
            return d == c;
        case '!':
            return d == '=';
        case '<':
        case '>':
        case '?':
            return d == '<' || d == '>' || d == '?' || d == '=';
        default:
            return false;
        }
    };
    while (i < nEnd && takes(at(i))) {
        ++i;
    }
    return i - nStart;
}

template <class TBytes>
static QVRESULTCODE scanWith(STknLINEEXTRACT *pExtract, bool fComments, TBytes at)
{
    UI32 nPos = pExtract->mPosition;
    UI32 nEnd = pExtract->mLineLen;
    UI32 i = nPos;
    while (i < nEnd && TknPubIsWhiteSpace(at(i))) {
        ++i;
    }
    UI16 nWhiteSpace = UI16(i - nPos);
    if (i == nEnd) {
        setToken(pExtract, nWhiteSpace, UI16(i), 0);
        return QVRC_SUCCESS;
    }
    UI8 c = at(i);
    if (fComments && ((c == '\'' && (i == 0 || nWhiteSpace > 0)) ||
                      (c == '/' && i + 1 < nEnd && at(i + 1) == '/'))) {
        // A comment ends the line: everything up to the end counts as skipped.
        setToken(pExtract, UI16(nEnd - nPos), UI16(nEnd), 0);
        return QVRC_SUCCESS;
    }
    UI32 nLen = 1;
    if (c == '"') {
        UI32 nStop = stringEnd(at, nEnd, i);
        if (nStop == 0) {
            setToken(pExtract, 0, UI16(i), 0);
            return QVRC_TKN_UNTERMINATED_STRING;
        }
        nLen = nStop - i;
    } else if (startsWord(c)) {
        UI32 j = i + 1;
        while (j < nEnd) {
            UI8 d = at(j);
            if (d == '\'') {
                ++j; // an apostrophe ends the word and belongs to it
                break;
            }
            if (!startsWord(d)) {
                break;
            }
            ++j;
        }
        nLen = j - i;
    } else {
        nLen = operatorLen(at, nEnd, i, c);
    }
    setToken(pExtract, nWhiteSpace, UI16(i), UI16(nLen));
    return QVRC_SUCCESS;
}

static QVRESULTCODE scan(STknLINEEXTRACT *pExtract, bool fComments)
{
    const SRbfRING &sLine = pExtract->msLine;
    if (sLine.mBuffer[1].mnLen == 0) {
        return scanWith(pExtract, fComments, SFlatBytes{sLine.mBuffer[0].u.mpuData});
    }
    return scanWith(pExtract, fComments, SSeamBytes{pExtract});
}

QVRESULTCODE TknScan(STknLINEEXTRACT *pExtract, bool fComments)
{
    UI8 nKind = fComments ? 1 : 2;
    if (pExtract->mScanKind == nKind && pExtract->mScanPosition == pExtract->mPosition) {
        return pExtract->mScanResult;
    }
    QVRESULTCODE nResult = scan(pExtract, fComments);
    pExtract->mScanPosition = pExtract->mPosition;
    pExtract->mScanKind = nKind;
    pExtract->mScanResult = nResult;
    return nResult;
}

QVRESULTCODE TknPubPeek(STknLINEEXTRACT *pExtract)
{
    DEVASSERT(pExtract);
    return TknScan(pExtract, true);
}

QVRESULTCODE TknPubNext(STknLINEEXTRACT *pExtract)
{
    DEVASSERT(pExtract);
    QVRESULTCODE nResult = TknScan(pExtract, true);
    TknPubConsume(pExtract);
    return nResult;
}

QVRESULTCODE TknPubNextNoComment(STknLINEEXTRACT *pExtract)
{
    DEVASSERT(pExtract);
    QVRESULTCODE nResult = TknScan(pExtract, false);
    TknPubConsume(pExtract);
    return nResult;
}

void TknPubConsume(STknLINEEXTRACT *pExtract)
{
    DEVASSERT(pExtract);
    // After a failed scan both counts are 0 and nothing moves; consuming twice
    // lands on the same place.
    if (pExtract->mTokenLen != 0 || pExtract->mWhiteSpace != 0) {
        pExtract->mPosition = UI16(pExtract->mTokenStart + pExtract->mTokenLen);
    }
}

UI16 TknPubGetPosition(const STknLINEEXTRACT *pExtract)
{
    DEVASSERT(pExtract);
    return pExtract->mPosition;
}

QVRESULTCODE TknPubSetPosition(STknLINEEXTRACT *pExtract, UI16 nPosition)
{
    DEVASSERT(pExtract);
    if (nPosition > pExtract->mLineLen) {
        return QVRC_TOK_INVALID_LINE_POSITION;
    }
    pExtract->mPosition = nPosition;
    setToken(pExtract, 0, nPosition, 0);
    pExtract->mScanKind = 0;
    return QVRC_SUCCESS;
}

UI16 TknPubErrorColumn(const STknLINEEXTRACT *pExtract)
{
    DEVASSERT(pExtract);
    return pExtract->mTokenStart;
}

bool TknPubTokenEquals(const STknLINEEXTRACT *pExtract, const char *pText)
{
    DEVASSERT(pExtract && pText);
    return RbfPubEqualsTextNoCase(&pExtract->msToken, pText);
}

bool TknPubIsStringLiteral(const STknLINEEXTRACT *pExtract)
{
    DEVASSERT(pExtract);
    return pExtract->mTokenLen != 0 && TknByteAt(pExtract, pExtract->mTokenStart) == '"';
}

UI8 TknPubTokenByte(const STknLINEEXTRACT *pExtract, UI16 nIndex)
{
    DEVASSERT(pExtract && nIndex < pExtract->mTokenLen);
    return TknByteAt(pExtract, UI32(pExtract->mTokenStart) + nIndex);
}

UI16 TknPubCopyToken(const STknLINEEXTRACT *pExtract, char *pBuf, UI16 nSize)
{
    DEVASSERT(pExtract);
    return RbfPubCopyToText(&pExtract->msToken, pBuf, nSize);
}
