// Wrap buffers: circular byte buffers with a read and a write index, and the
// item form that stores 32-bit items. One position is always kept free so that
// a full buffer and an empty one can be told apart.
#include <cstdlib>
#include <cstring>

#include "Qvg/QvgResultCodes.h"
#include "Rbf/RbfPublic.h"
#include "Sys/SysAssert.h"

// An item buffer counts as full when fewer than this many item slots are free.
static constexpr UI16 ITEM_SLOTS_KEPT = 4;
// Every item takes this many bytes, so item indices always move in steps of it.
static constexpr UI16 ITEM_BYTES = 4;

// Moves an index forward by nBytes and wraps once at mSize. This needs nIdx < mSize and nBytes <=
// mSize, which the callers' clamped counts keep. Example: size 24, index 20 and 8 bytes give 28,
// which is stored as 4.
static UI16 advance(const SRbfWRAPBUF *pWrapBuf, UI16 nIdx, UI16 nBytes)
{
    UI32 nNext = UI32(nIdx) + nBytes;
    return UI16(nNext >= pWrapBuf->mSize ? nNext - pWrapBuf->mSize : nNext);
}

static UI16 minOf(UI16 nA, UI16 nB)
{
    return nA < nB ? nA : nB;
}

// Copies nBytes out of the storage from nIdx on, wrapping at the end.
static void copyOut(const SRbfWRAPBUF *pWrapBuf, UI16 nIdx, UI8 *pDest, UI16 nBytes)
{
    // nFirst is the part that fits before the end of storage; the rest, possibly none, comes from
    // the start. Example: size 9, index 7 and 4 bytes copy 2 bytes, then 2 more from position 0.
    UI16 nFirst = minOf(nBytes, UI16(pWrapBuf->mSize - nIdx));
    std::memcpy(pDest, pWrapBuf->mpBuf + nIdx, nFirst);
    std::memcpy(pDest + nFirst, pWrapBuf->mpBuf, size_t(nBytes - nFirst));
}

// Copies nBytes into the storage from nIdx on, wrapping at the end.
static void copyIn(SRbfWRAPBUF *pWrapBuf, UI16 nIdx, const UI8 *pSrc, UI16 nBytes)
{
    UI16 nFirst = minOf(nBytes, UI16(pWrapBuf->mSize - nIdx));
    std::memcpy(pWrapBuf->mpBuf + nIdx, pSrc, nFirst);
    std::memcpy(pWrapBuf->mpBuf, pSrc + nFirst, size_t(nBytes - nFirst));
}

// Null storage gives size 0, so length, free space and capacity all read 0 and every byte write
// moves nothing.
void RbfPubWrapBufferInit(SRbfWRAPBUF *pWrapBuf, UI8 *pStorage, UI16 nSize)
{
    DEVASSERT(pWrapBuf);
    pWrapBuf->mpBuf = pStorage;
    pWrapBuf->mReadIdx = 0;
    pWrapBuf->mWriteIdx = 0;
    pWrapBuf->mSize = pStorage ? nSize : 0;
}

// On a malloc failure the buffer is left as it was.
static QVRESULTCODE createStorage(SRbfWRAPBUF *pWrapBuf, UI16 nSize)
{
    DEVASSERT(pWrapBuf);
    UI8 *pStorage = static_cast<UI8 *>(std::malloc(nSize));
    if (!pStorage) {
        return QVRC_MALLOC_FAIL;
    }
    RbfPubWrapBufferInit(pWrapBuf, pStorage, nSize);
    return QVRC_SUCCESS;
}

QVRESULTCODE RbfPubWrapBufferCreate(SRbfWRAPBUF *pWrapBuf, UI16 nCapacity)
{
    if (nCapacity > RBF_MAX_WRAPBUF_BYTES) {
        return QVRC_RBF_INVALID_LEN;
    }
    // One byte more than asked for, to hold the position that is always free.
    return createStorage(pWrapBuf, UI16(nCapacity + 1));
}

QVRESULTCODE RbfPubWrapBufferCreateItems(SRbfWRAPBUF *pWrapBuf, UI16 nItems)
{
    if (nItems > RBF_MAX_WRAPBUF_ITEMS) {
        return QVRC_RBF_INVALID_LEN;
    }
    // Sized so that ItemPut accepts exactly nItems items. With 2 items the size is 24; after two
    // puts 8 bytes are held, so free slots are (24-8)/4-1 = 3, below ITEM_SLOTS_KEPT, and a third
    // put is refused. With 0 items nothing fits.
    return createStorage(pWrapBuf, UI16(ITEM_BYTES * nItems + ITEM_BYTES * ITEM_SLOTS_KEPT));
}

void RbfPubWrapBufferDestroy(SRbfWRAPBUF *pWrapBuf)
{
    DEVASSERT(pWrapBuf);
    std::free(pWrapBuf->mpBuf);
    // After this the buffer reads as having no storage and can be created again.
    RbfPubWrapBufferInit(pWrapBuf, nullptr, 0);
}

// Drops all data but keeps the storage; both indices go back to 0, which keeps item indices on
// 4-byte steps.
void RbfPubWrapBufferClear(SRbfWRAPBUF *pWrapBuf)
{
    DEVASSERT(pWrapBuf);
    pWrapBuf->mReadIdx = 0;
    pWrapBuf->mWriteIdx = 0;
}

UI16 RbfPubWrapBufferDataLen(const SRbfWRAPBUF *pWrapBuf)
{
    DEVASSERT(pWrapBuf);
    if (pWrapBuf->mSize == 0) {
        return 0;
    }
    // Adding mSize before subtracting keeps the sum positive when the write index has wrapped
    // behind the read index: size 24, read 20, write 4 gives 8.
    UI32 nLen = UI32(pWrapBuf->mWriteIdx) + pWrapBuf->mSize - pWrapBuf->mReadIdx;
    return UI16(nLen % pWrapBuf->mSize);
}

UI16 RbfPubWrapBufferFreeSpace(const SRbfWRAPBUF *pWrapBuffer)
{
    DEVASSERT(pWrapBuffer);
    if (pWrapBuffer->mSize == 0) {
        return 0;
    }
    // One less than the unused bytes, so write never catches up with read; if it did, a full
    // buffer would look empty.
    return UI16(pWrapBuffer->mSize - RbfPubWrapBufferDataLen(pWrapBuffer) - 1);
}

UI16 RbfPubWrapBufferCapacity(const SRbfWRAPBUF *pWrapBuf)
{
    DEVASSERT(pWrapBuf);
    return pWrapBuf->mSize == 0 ? 0 : UI16(pWrapBuf->mSize - 1);
}

bool RbfPubWrapBufferIsEmpty(const SRbfWRAPBUF *pWrapBuf)
{
    DEVASSERT(pWrapBuf);
    // Also true for a buffer without storage, whose indices stay 0.
    return pWrapBuf->mReadIdx == pWrapBuf->mWriteIdx;
}

UI16 RbfPubWrapBufferWrite(SRbfWRAPBUF *pWrapBuf, const void *pBytes, UI16 nBytes)
{
    // Writes as much as fits and returns that count, so the caller must handle a short write.
    // pBytes is checked only when something is copied.
    UI16 nDone = minOf(nBytes, RbfPubWrapBufferFreeSpace(pWrapBuf));
    if (nDone > 0) {
        DEVASSERT(pBytes);
        copyIn(pWrapBuf, pWrapBuf->mWriteIdx, static_cast<const UI8 *>(pBytes), nDone);
        pWrapBuf->mWriteIdx = advance(pWrapBuf, pWrapBuf->mWriteIdx, nDone);
    }
    return nDone;
}

// Room is asserted first, so the count that Write returns is dropped.
void RbfPubWrapBufferWriteAll(const void *pBytes, UI16 nBytes, SRbfWRAPBUF *pWrapBuffer)
{
    // clang-format off
    DEVASSERT(RbfPubWrapBufferFreeSpace(pWrapBuffer)>=nBytes);
    // clang-format on
    RbfPubWrapBufferWrite(pWrapBuffer, pBytes, nBytes);
}

UI16 RbfPubWrapBufferPeek(const SRbfWRAPBUF *pWrapBuf, void *pDest, UI16 nBytes)
{
    // Copies without moving the read index, so the same bytes can be read again.
    UI16 nDone = minOf(nBytes, RbfPubWrapBufferDataLen(pWrapBuf));
    if (nDone > 0) {
        DEVASSERT(pDest);
        copyOut(pWrapBuf, pWrapBuf->mReadIdx, static_cast<UI8 *>(pDest), nDone);
    }
    return nDone;
}

UI16 RbfPubWrapBufferSkip(SRbfWRAPBUF *pWrapBuf, UI16 nBytes)
{
    // Drops bytes from the front, never more than are held.
    UI16 nDone = minOf(nBytes, RbfPubWrapBufferDataLen(pWrapBuf));
    pWrapBuf->mReadIdx = advance(pWrapBuf, pWrapBuf->mReadIdx, nDone);
    return nDone;
}

UI16 RbfPubWrapBufferRead(SRbfWRAPBUF *pWrapBuf, void *pDest, UI16 nBytes)
{
    // Skips exactly the count that Peek copied, so bytes are consumed only once they are in pDest.
    return RbfPubWrapBufferSkip(pWrapBuf, RbfPubWrapBufferPeek(pWrapBuf, pDest, nBytes));
}

// Describes the data in place instead of copying it. Segment 0 runs from the read index toward the
// end of storage; segment 1 is set only when the data wraps and continues from the start. An empty
// buffer leaves the ring cleared.
UI16 RbfPubWrapBufferView(const SRbfWRAPBUF *pWrapBuf, SRbfRING *pRingBuf)
{
    DEVASSERT(pWrapBuf);
    DEVASSERT(pRingBuf);
    RbfPubClear(pRingBuf);
    UI16 nLen = RbfPubWrapBufferDataLen(pWrapBuf);
    if (nLen == 0) {
        return 0;
    }
    UI16 nFirst = minOf(nLen, UI16(pWrapBuf->mSize - pWrapBuf->mReadIdx));
    RbfPubInitSegment(&pRingBuf->mBuffer[0], pWrapBuf->mpBuf + pWrapBuf->mReadIdx, nFirst);
    if (nFirst < nLen) {
        RbfPubInitSegment(&pRingBuf->mBuffer[1], pWrapBuf->mpBuf, UI16(nLen - nFirst));
    }
    return nLen;
}

UI16 RbfPubItemFreeSlots(const SRbfWRAPBUF *pWrapBuf)
{
    DEVASSERT(pWrapBuf);
    // Counts the whole 4-byte slots that hold no data, less one kept so that write never reaches
    // read.
    UI16 nSlots = UI16((pWrapBuf->mSize - RbfPubWrapBufferDataLen(pWrapBuf)) / ITEM_BYTES);
    return nSlots == 0 ? 0 : UI16(nSlots - 1);
}

UI16 RbfPubItemCount(const SRbfWRAPBUF *pWrapBuf)
{
    return UI16(RbfPubWrapBufferDataLen(pWrapBuf) / ITEM_BYTES);
}

// Item storage is a whole number of items, so an item never wraps.
static void checkItemBuffer(const SRbfWRAPBUF *pWrapBuf)
{
    DEVASSERT(pWrapBuf);
    // Sizes from CreateItems are multiples of 4, and item indices start at 0 and move in steps of
    // 4. So an item's 4 bytes always end before the storage does, and the memcpy in put and get
    // needs no wrap.
    DEVASSERT(pWrapBuf->mSize % ITEM_BYTES == 0);
}

QVRESULTCODE RbfPubItemPut(SRbfWRAPBUF *pWrapBuf, UI32 nItem)
{
    checkItemBuffer(pWrapBuf);
    // Refused while fewer than ITEM_SLOTS_KEPT slots are free, not only when none are.
    if (RbfPubItemFreeSlots(pWrapBuf) < ITEM_SLOTS_KEPT) {
        return QVRC_RBF_WRAP_BUF_FULL;
    }
    // Stored in the host's byte order; ItemGet copies it back the same way.
    std::memcpy(pWrapBuf->mpBuf + pWrapBuf->mWriteIdx, &nItem, ITEM_BYTES);
    pWrapBuf->mWriteIdx = advance(pWrapBuf, pWrapBuf->mWriteIdx, ITEM_BYTES);
    return QVRC_SUCCESS;
}

QVRESULTCODE RbfPubItemPutOverwrite(SRbfWRAPBUF *pWrapBuf, UI32 nItem)
{
    QVRESULTCODE nResult = QVRC_SUCCESS;
    // Drops the oldest item to make room and reports WAS_FULL. An empty buffer that still counts
    // as full, such as one made for 0 items, drops nothing, and the put's FULL is returned.
    if (RbfPubItemFreeSlots(pWrapBuf) < ITEM_SLOTS_KEPT && !RbfPubWrapBufferIsEmpty(pWrapBuf)) {
        pWrapBuf->mReadIdx = advance(pWrapBuf, pWrapBuf->mReadIdx, ITEM_BYTES);
        nResult = QVRC_RBF_WRAP_BUF_WAS_FULL;
    }
    QVRESULTCODE nPut = RbfPubItemPut(pWrapBuf, nItem);
    // A failed put takes precedence over WAS_FULL.
    return QvgIsFailure(nPut) ? nPut : nResult;
}

QVRESULTCODE RbfPubItemGet(SRbfWRAPBUF *pWrapBuf, UI32 *pItem)
{
    checkItemBuffer(pWrapBuf);
    DEVASSERT(pItem);
    // On empty, *pItem is left as it was.
    if (RbfPubWrapBufferIsEmpty(pWrapBuf)) {
        return QVRC_RBF_WRAP_BUF_EMPTY;
    }
    std::memcpy(pItem, pWrapBuf->mpBuf + pWrapBuf->mReadIdx, ITEM_BYTES);
    pWrapBuf->mReadIdx = advance(pWrapBuf, pWrapBuf->mReadIdx, ITEM_BYTES);
    return QVRC_SUCCESS;
}
