// Ring views and wrap buffers. A ring view describes a run of bytes that may be
// split in two pieces (as data in a circular buffer is when it wraps) without
// copying it; a wrap buffer is a circular buffer of bytes or of 32-bit items
// whose content can be handed out as a ring view. Single-threaded; nothing here
// allocates except creating a wrap buffer.
#pragma once

#include "Qvg/QvgTypes.h"

// One piece of a ring view: a pointer and a byte count.
struct SRbfSEGMENT {
    struct {
        const UI8 *mpuData;
    } u;
    UI16 mnLen;
};

// A read-only view of up to two segments; the bytes are segment 0 followed by
// segment 1. Segment 1 is empty whenever segment 0 is. A view owns nothing.
struct SRbfRING {
    SRbfSEGMENT mBuffer[2];
};

// A circular byte buffer. Empty when the indices are equal; one position is kept
// free so that full and empty differ. Item buffers store 32-bit items.
struct SRbfWRAPBUF {
    UI8 *mpBuf;
    UI16 mReadIdx;
    UI16 mWriteIdx;
    UI16 mSize;
};

// Largest capacities of created wrap buffers.
inline constexpr UI16 RBF_MAX_WRAPBUF_BYTES = 32765;
inline constexpr UI16 RBF_MAX_WRAPBUF_ITEMS = 8190;

// Ring views.
UI16 RbfPubGetDataLen(const SRbfRING *pRingBuf);
UI8 RbfPubGetByte(const SRbfRING *pRingBuf, UI16 nIndex);
void RbfPubInitFromBytes(SRbfRING *pRingBuf, const void *pBytes, UI16 nBytes);
// A text longer than 65535 bytes is cut to 65535.
void RbfPubInitFromText(SRbfRING *pRingBuf, const char *pText);
void RbfPubInitSegment(SRbfSEGMENT *pSegment, const void *pBytes = nullptr, UI16 nBytes = 0);
void RbfPubClear(SRbfRING *pRingBuf);
UI16 RbfPubSkip(SRbfRING *pRingBuf, UI16 nBytes);
void RbfPubTruncate(SRbfRING *pRingBuf, UI16 nBytes);
void RbfPubStripQuotes(SRbfRING *pRingBuf);
UI16 RbfPubCopyToText(const SRbfRING *pRingBuf, char *pLinearBuf, UI16 nLinearBufLen);
bool RbfPubEqual(const SRbfRING *pRingBuf1, const SRbfRING *pRingBuf2, bool fCaseSensitive);
bool RbfPubEqualsText(const SRbfRING *pRingBuf, const char *pText);
bool RbfPubEqualsTextNoCase(const SRbfRING *pRingBuf, const char *pText);
bool RbfPubByteIs(const SRbfRING *pRingBuf, UI16 nOffset, UI8 nByte, bool fCaseSensitive);

// Wrap buffers.
void RbfPubWrapBufferInit(SRbfWRAPBUF *pWrapBuf, UI8 *pStorage, UI16 nSize);
QVRESULTCODE RbfPubWrapBufferCreate(SRbfWRAPBUF *pWrapBuf, UI16 nCapacity);
QVRESULTCODE RbfPubWrapBufferCreateItems(SRbfWRAPBUF *pWrapBuf, UI16 nItems);
void RbfPubWrapBufferDestroy(SRbfWRAPBUF *pWrapBuf);
void RbfPubWrapBufferClear(SRbfWRAPBUF *pWrapBuf);
UI16 RbfPubWrapBufferFreeSpace(const SRbfWRAPBUF *pWrapBuffer);
UI16 RbfPubWrapBufferDataLen(const SRbfWRAPBUF *pWrapBuf);
UI16 RbfPubWrapBufferCapacity(const SRbfWRAPBUF *pWrapBuf);
bool RbfPubWrapBufferIsEmpty(const SRbfWRAPBUF *pWrapBuf);
UI16 RbfPubWrapBufferWrite(SRbfWRAPBUF *pWrapBuf, const void *pBytes, UI16 nBytes);
void RbfPubWrapBufferWriteAll(const void *pBytes, UI16 nBytes, SRbfWRAPBUF *pWrapBuffer);
UI16 RbfPubWrapBufferRead(SRbfWRAPBUF *pWrapBuf, void *pDest, UI16 nBytes);
UI16 RbfPubWrapBufferPeek(const SRbfWRAPBUF *pWrapBuf, void *pDest, UI16 nBytes);
UI16 RbfPubWrapBufferSkip(SRbfWRAPBUF *pWrapBuf, UI16 nBytes);
UI16 RbfPubWrapBufferView(const SRbfWRAPBUF *pWrapBuf, SRbfRING *pRingBuf);

// Item wrap buffers (32-bit items).
UI16 RbfPubItemFreeSlots(const SRbfWRAPBUF *pWrapBuf);
UI16 RbfPubItemCount(const SRbfWRAPBUF *pWrapBuf);
QVRESULTCODE RbfPubItemPut(SRbfWRAPBUF *pWrapBuf, UI32 nItem);
QVRESULTCODE RbfPubItemPutOverwrite(SRbfWRAPBUF *pWrapBuf, UI32 nItem);
QVRESULTCODE RbfPubItemGet(SRbfWRAPBUF *pWrapBuf, UI32 *pItem);
