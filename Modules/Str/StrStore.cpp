// String storage: the heap block, growth up to the size limit, the mapped
// block walk, and appending, setting and filling content.
//
// A heap block is the capacity (UI16) followed by that many data bytes and one
// spare byte, so that a string at the size limit can still be handed out with
// a terminating 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Str/StrPrivate.h"
#include "Sys/SysAssert.h"

// Every heap block starts with this many bytes holding its capacity, read back by blockCapacity;
// strData skips them to reach the first content byte.
static constexpr std::size_t BLOCK_HEADER = sizeof(UI16);
static constexpr std::size_t BLOCK_SPARE = 1;

// Allocator for new blocks, used only by strGrow; blocks are always released through strFreeBlock
// with std::free, so whatever is installed here must hand out memory that std::free can release.
static StrAllocFunc gpAlloc = std::malloc;

StrAllocFunc StrPubSetAllocFunc(StrAllocFunc pAlloc)
{
    StrAllocFunc pOld = gpAlloc;
    // A null pAlloc restores std::malloc, so gpAlloc is never null; the previous function is
    // returned so a caller can put it back.
    gpAlloc = pAlloc ? pAlloc : std::malloc;
    return pOld;
}

void strFreeBlock(void *pBlock)
{
    std::free(pBlock);
}

void strCheck(const SStrSTRING *pDestString)
{
    DEVASSERT(pDestString);
    // clang-format off
    DEVASSERT(pDestString->mType==QVLTYPE_STRING);
    // clang-format on
}

static UI8 *blockOf(const SStrSTRING *pDestString)
{
    return static_cast<UI8 *>(QvlPubBlockAddress(pDestString->mpSStrData));
}

// A null block (a string that has none yet) reports capacity 0; memcpy reads the header without
// assuming anything about the address's alignment.
static UI16 blockCapacity(const UI8 *pBlock)
{
    UI16 nCapacity = 0;
    if (pBlock) {
        std::memcpy(&nCapacity, pBlock, sizeof nCapacity);
    }
    return nCapacity;
}

UI8 *strData(const SStrSTRING *pDestString)
{
    UI8 *pBlock = blockOf(pDestString);
    // Content starts right after the capacity header; a string without a block gives null, which
    // callers pair with a length or capacity of 0.
    return pBlock ? pBlock + BLOCK_HEADER : nullptr;
}

QVRESULTCODE strGrow(SStrSTRING *pDestString, UI32 nExtra, StrKeptBlock *psKept)
{
    strCheck(pDestString);
    DEVASSERT(nExtra != 0);
    UI8 *pOld = blockOf(pDestString);
    // Working in UI32 and UInt64 here means the capacity sum below cannot wrap before the limit
    // test.
    UI32 nCapacity = blockCapacity(pOld);
    // 64 bits: an extra near 2^32 must clip at the maximum, not wrap around.
    std::uint64_t nIncrease =
        (std::uint64_t(nExtra) + STR_GROWTH_STEP - 1) / STR_GROWTH_STEP * STR_GROWTH_STEP;
    // The increase is nExtra rounded up to whole growth steps: an nExtra of 1 gives one step, and
    // one byte more than a step gives two steps.
    QVRESULTCODE nResult = QVRC_SUCCESS;
    // Past the limit the increase is clipped to what is left and the code becomes
    // QVRC_STR_SIZE_LIMIT: at STR_MAX_STRING_SIZE - 10 the block still grows by 10, and at the
    // maximum itself nothing is allocated.
    if (nCapacity + nIncrease > STR_MAX_STRING_SIZE) {
        nIncrease = STR_MAX_STRING_SIZE - nCapacity;
        nResult = QVRC_STR_SIZE_LIMIT;
        if (nIncrease == 0) {
            return nResult;
        }
    }
    // The clip above bounds the new capacity by STR_MAX_STRING_SIZE.
    UI16 nNewCapacity = UI16(nCapacity + nIncrease);
    // One header, the capacity, and one spare byte for a terminating 0 at full size.
    UI8 *pNew = static_cast<UI8 *>(gpAlloc(BLOCK_HEADER + nNewCapacity + BLOCK_SPARE));
    if (!pNew) {
        return QVRC_MALLOC_FAIL;
    }
    std::memcpy(pNew, &nNewCapacity, sizeof nNewCapacity);
    if (pOld) {
        // Only the mStrLen content bytes are carried over; any bytes past the length are not kept.
        std::memcpy(pNew + BLOCK_HEADER, pOld + BLOCK_HEADER, pDestString->mStrLen);
        QvlPubBlockHandleSet(pDestString->mpSStrData, pNew);
        // The old block is not freed here but handed to psKept, which in every caller shown is a
        // local of the calling routine, so source bytes that point into the old block can still be
        // read for the copy that follows the growth.
        psKept->keep(pOld);
    } else {
        // First block: a new handle is needed; if none can be had, the fresh block is freed and
        // the string is left without a block.
        QVLBLOCKHANDLE nHandle = QvlPubBlockHandleNew(pNew);
        if (nHandle == QVL_NO_BLOCK) {
            strFreeBlock(pNew);
            return QVRC_MALLOC_FAIL;
        }
        pDestString->mpSStrData = nHandle;
    }
    return nResult;
}

QVRESULTCODE strEnsureCapacity(SStrSTRING *pDestString, UI32 nCapacity, StrKeptBlock *psKept)
{
    UI16 nHave = StrPubCapacity(pDestString);
    // A shortfall is grown by exactly the missing bytes (before rounding): capacity 40 and a
    // request of 100 asks strGrow for 60.
    return nHave >= nCapacity ? QVRC_SUCCESS : strGrow(pDestString, nCapacity - nHave, psKept);
}

QVRESULTCODE StrPubGrow(SStrSTRING *pDestString, UI32 nExtra)
{
    StrKeptBlock sKept;
    return strGrow(pDestString, nExtra, &sKept);
}

QVRESULTCODE StrPubEnsureFree(SStrSTRING *pDestString, UI32 nFree)
{
    DEVASSERT(nFree != 0);
    UI16 nHave = StrPubFreeSpace(pDestString);
    return nHave >= nFree ? QVRC_SUCCESS : StrPubGrow(pDestString, nFree - nHave);
}

QVRESULTCODE StrPubEnsureCapacity(SStrSTRING *pDestString, UI32 nCapacity)
{
    StrKeptBlock sKept;
    return strEnsureCapacity(pDestString, nCapacity, &sKept);
}

UI16 StrPubCapacity(const SStrSTRING *pDestString)
{
    strCheck(pDestString);
    return blockCapacity(blockOf(pDestString));
}

UI16 StrPubLength(const SStrSTRING *pDestString)
{
    strCheck(pDestString);
    return pDestString->mStrLen;
}

UI16 StrPubFreeSpace(const SStrSTRING *pDestString)
{
    // Length never exceeds capacity (StrPubSetLength asserts it, the writers clip to it), so this
    // 16-bit difference does not wrap.
    return UI16(StrPubCapacity(pDestString) - StrPubLength(pDestString));
}

void StrPubSetLength(SStrSTRING *pDestString, UI16 nLength)
{
    // Only the length changes; the bytes up to it are whatever the buffer already holds.
    DEVASSERT(nLength <= StrPubCapacity(pDestString));
    pDestString->mStrLen = nLength;
}

// Any existing block is not released here; use it on records that have none, or after StrPubFree.
void StrPubInitEmpty(SStrSTRING *pDestString)
{
    DEVASSERT(pDestString);
    pDestString->mType = QVLTYPE_STRING;
    pDestString->mStrLen = 0;
    pDestString->mpSStrData = QVL_NO_BLOCK;
}

// The record stays a string with no block, ready to be filled again; StrPubRelease additionally
// marks it empty.
void StrPubFree(SStrSTRING *pDestString)
{
    strCheck(pDestString);
    if (pDestString->mpSStrData != QVL_NO_BLOCK) {
        strFreeBlock(blockOf(pDestString));
        QvlPubBlockHandleFree(pDestString->mpSStrData);
    }
    pDestString->mpSStrData = QVL_NO_BLOCK;
    pDestString->mStrLen = 0;
}

void StrPubRelease(SStrSTRING *pDestString)
{
    StrPubFree(pDestString);
    pDestString->mType = QVLTYPE_EMPTY;
}

static void mapBlock(SStrMAPPED *psMap, UI8 *pAddr, UI16 nSize)
{
    DEVASSERT(psMap);
    // A size of 0 gives a null address and a null address gives size 0, so an empty string with a
    // block maps as {null, 0}.
    psMap->mpAddr = nSize ? pAddr : nullptr;
    psMap->mBlockSize = pAddr ? nSize : 0;
}

void StrPubMapFirst(const SStrSTRING *pDestString, SStrMAPPED *psMap)
{
    mapBlock(psMap, strData(pDestString), StrPubLength(pDestString));
}

// Content lives in a single block, so the next step always ends the walk with an empty mapping.
void StrPubMapNext(const SStrSTRING *pDestString, SStrMAPPED *psMap)
{
    strCheck(pDestString);
    mapBlock(psMap, nullptr, 0);
}

void StrPubMapBufferFirst(const SStrSTRING *pDestString, SStrMAPPED *psMap)
{
    // Maps the whole capacity rather than the length (the spare byte is not included), for callers
    // that write into the buffer directly.
    mapBlock(psMap, strData(pDestString), StrPubCapacity(pDestString));
}

void StrPubMapBufferNext(const SStrSTRING *pDestString, SStrMAPPED *psMap)
{
    StrPubMapNext(pDestString, psMap);
}

QVRESULTCODE StrPubAppend(SStrSTRING *pDestString, const void *pBytes, UI16 nBytes)
{
    strCheck(pDestString);
    // A null source or zero count succeeds with nothing appended.
    if (!pBytes || nBytes == 0) {
        return QVRC_SUCCESS;
    }
    StrKeptBlock sKept;
    UI16 nFree = StrPubFreeSpace(pDestString);
    if (nFree < nBytes) {
        // Grows only by the shortfall; a size-limit result still leaves room worth filling, so
        // only other failures stop the append.
        QVRESULTCODE nGrow = strGrow(pDestString, UI32(nBytes - nFree), &sKept);
        if (nGrow != QVRC_SUCCESS && nGrow != QVRC_STR_SIZE_LIMIT) {
            return nGrow;
        }
        nFree = StrPubFreeSpace(pDestString);
    }
    // Takes what fits: with 3 bytes free at the maximum capacity and 10 to append, 3 are copied
    // and QVRC_STR_SIZE_LIMIT is returned.
    UI16 nTaken = nBytes < nFree ? nBytes : nFree;
    if (nTaken > 0) {
        // memmove because pBytes may point into this string's own content.
        std::memmove(strData(pDestString) + pDestString->mStrLen, pBytes, nTaken);
        pDestString->mStrLen = UI16(pDestString->mStrLen + nTaken);
    }
    return nTaken < nBytes ? QVRC_STR_SIZE_LIMIT : QVRC_SUCCESS;
}

QVRESULTCODE StrPubAppendString(SStrSTRING *pDestString, const SStrSTRING *pSrcString)
{
    return StrPubAppend(pDestString, strData(pSrcString), StrPubLength(pSrcString));
}

QVRESULTCODE StrPubCopy(SStrSTRING *pDestString, const SStrSTRING *pSrcString)
{
    // Copying a string onto itself leaves it unchanged.
    if (pDestString == pSrcString) {
        strCheck(pDestString);
        return QVRC_SUCCESS;
    }
    // An empty source turns the destination into an empty string without a block.
    if (StrPubLength(pSrcString) == 0) {
        strCheck(pDestString);
        StrPubInitEmpty(pDestString);
        return QVRC_SUCCESS;
    }
    // Otherwise the source bytes are appended after whatever the destination already holds.
    return StrPubAppendString(pDestString, pSrcString);
}

QVRESULTCODE strSetBytes(SStrSTRING *pDestString, const UI8 *pBytes, UI32 nBytes)
{
    StrKeptBlock sKept;
    // nBytes is 32-bit so a joined ring of more than 0xFFFF bytes can arrive; it is clipped to the
    // capacity reached below.
    QVRESULTCODE nResult = strEnsureCapacity(pDestString, nBytes, &sKept);
    if (nResult != QVRC_SUCCESS && nResult != QVRC_STR_SIZE_LIMIT) {
        return nResult;
    }
    UI16 nCapacity = StrPubCapacity(pDestString);
    UI16 nTaken = nBytes < nCapacity ? UI16(nBytes) : nCapacity;
    if (nTaken > 0) {
        // memmove because the source may overlap the destination's own data.
        std::memmove(strData(pDestString), pBytes, nTaken);
    }
    // Set even when nothing was copied, so a zero-byte set empties the string.
    pDestString->mStrLen = nTaken;
    return nTaken < nBytes ? QVRC_STR_SIZE_LIMIT : QVRC_SUCCESS;
}

QVRESULTCODE StrPubSetFromBytes(SStrSTRING *pDestString, const void *pBytes, UI16 nBytes)
{
    strCheck(pDestString);
    DEVASSERT(pBytes || nBytes == 0);
    return strSetBytes(pDestString, static_cast<const UI8 *>(pBytes), nBytes);
}

// True when a segment lies (partly) inside the string's block.
static bool segmentInString(const SRbfSEGMENT &sSeg, const SStrSTRING *pDestString)
{
    const UI8 *pBlock = blockOf(pDestString);
    if (!pBlock || sSeg.mnLen == 0) {
        return false;
    }
    // The range covers the header and spare byte too, and the test is an overlap of half-open
    // ranges, so a view touching any byte of the block counts.
    const UI8 *pEnd = pBlock + BLOCK_HEADER + blockCapacity(pBlock) + BLOCK_SPARE;
    return sSeg.u.mpuData < pEnd && sSeg.u.mpuData + sSeg.mnLen > pBlock;
}

QVRESULTCODE StrPubSetFromRing(SStrSTRING *pDestString, const SRbfRING *pRingBuf)
{
    strCheck(pDestString);
    DEVASSERT(pRingBuf);
    const SRbfSEGMENT &sFirst = pRingBuf->mBuffer[0];
    const SRbfSEGMENT &sSecond = pRingBuf->mBuffer[1];
    // One segment goes straight to strSetBytes, whose memmove copes with a source inside the
    // string.
    if (sSecond.mnLen == 0) {
        return strSetBytes(pDestString, sFirst.u.mpuData, sFirst.mnLen);
    }
    if (segmentInString(sFirst, pDestString) || segmentInString(sSecond, pDestString)) {
        // Join a view of the string's own bytes in a copy before replacing them.
        std::vector<UI8> aJoined;
        try {
            aJoined.assign(sFirst.u.mpuData, sFirst.u.mpuData + sFirst.mnLen);
            aJoined.insert(aJoined.end(), sSecond.u.mpuData, sSecond.u.mpuData + sSecond.mnLen);
        } catch (const std::bad_alloc &) {
            return QVRC_MALLOC_FAIL;
        }
        return strSetBytes(pDestString, aJoined.data(), UI32(aJoined.size()));
    }
    StrKeptBlock sKept;
    // Capacity for the whole ring is reserved first, so the two appends do not grow the block
    // under way.
    QVRESULTCODE nResult = strEnsureCapacity(pDestString, RbfPubGetDataLen(pRingBuf), &sKept);
    if (nResult != QVRC_SUCCESS && nResult != QVRC_STR_SIZE_LIMIT) {
        return nResult;
    }
    // Writing restarts at offset 0.
    pDestString->mStrLen = 0;
    QVRESULTCODE nFirst = StrPubAppend(pDestString, sFirst.u.mpuData, sFirst.mnLen);
    QVRESULTCODE nSecond = StrPubAppend(pDestString, sSecond.u.mpuData, sSecond.mnLen);
    // The first append's failure or size-limit code wins; otherwise the second's is returned.
    return nFirst != QVRC_SUCCESS ? nFirst : nSecond;
}

QVRESULTCODE StrPubFill(SStrSTRING *pDestString, UI8 nByte, UI16 nCount)
{
    strCheck(pDestString);
    QVRESULTCODE nResult = StrPubEnsureCapacity(pDestString, nCount);
    if (nResult != QVRC_SUCCESS && nResult != QVRC_STR_SIZE_LIMIT) {
        return nResult;
    }
    UI16 nCapacity = StrPubCapacity(pDestString);
    // A count of 0 leaves an empty string and succeeds.
    UI16 nTaken = nCount < nCapacity ? nCount : nCapacity;
    if (nTaken > 0) {
        std::memset(strData(pDestString), nByte, nTaken);
    }
    pDestString->mStrLen = nTaken;
    return nTaken < nCount ? QVRC_STR_SIZE_LIMIT : QVRC_SUCCESS;
}

// The record must be EMPTY, or an empty string without a block.
static void initCheck(SStrSTRING *pDestString)
{
    DEVASSERT(pDestString);
    DEVASSERT(pDestString->mType == QVLTYPE_EMPTY ||
              (pDestString->mType == QVLTYPE_STRING && pDestString->mStrLen == 0 &&
               pDestString->mpSStrData == QVL_NO_BLOCK));
    // The record starts as an empty string with no block.
    StrPubInitEmpty(pDestString);
}

QVRESULTCODE StrPubInitFromBytes(SStrSTRING *pDestString, const void *pBytes, UI16 nBytes)
{
    initCheck(pDestString);
    return StrPubAppend(pDestString, pBytes, nBytes);
}

QVRESULTCODE StrPubInitFromCString(SStrSTRING *pDestString, const char *pText)
{
    std::size_t nLen = pText ? std::strlen(pText) : 0;
    // Lengths above 0xFFFF are clipped before the append, which clips again to the string size
    // limit.
    return StrPubInitFromBytes(pDestString, pText, nLen > 0xFFFF ? UI16(0xFFFF) : UI16(nLen));
}

QVRESULTCODE StrPubInitFromRing(SStrSTRING *pDestString, const SRbfRING *pRingBuf, UI16 nOffset,
                                UI16 nCount)
{
    initCheck(pDestString);
    DEVASSERT(pRingBuf);
    // An offset at or past the data, or a zero count, leaves an empty string and succeeds.
    if (nOffset >= RbfPubGetDataLen(pRingBuf) || nCount == 0) {
        return QVRC_SUCCESS;
    }
    // Skip and truncate act on a copy, so the caller's ring is left as it was.
    SRbfRING sPart = *pRingBuf;
    RbfPubSkip(&sPart, nOffset);
    RbfPubTruncate(&sPart, nCount);
    QVRESULTCODE nFirst =
        StrPubAppend(pDestString, sPart.mBuffer[0].u.mpuData, sPart.mBuffer[0].mnLen);
    if (QvgIsFailure(nFirst)) {
        return nFirst;
    }
    return StrPubAppend(pDestString, sPart.mBuffer[1].u.mpuData, sPart.mBuffer[1].mnLen);
}
