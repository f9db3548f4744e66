// Byte strings of the language: the string record that lives in a complex
// record, its heap block, the growth rule and the hard size limit, the mapped
// block walk through which other code reads and writes string bytes, and the
// string operations of the compiler, the runtime and the command processor.
// Strings hold any byte 0..255, including 0.
#pragma once

#include <cstddef>

#include "Qvg/QvgConfig.h"
#include "Qvl/QvlPublic.h"
#include "Rbf/RbfPublic.h"

// The string record is the string layout of the complex record.
typedef SQvlComplexSTRING SStrSTRING;
static_assert(sizeof(SQvlComplexSTRING) == sizeof(SStrSTRING));

// Largest capacity of a string, and the step its capacity grows by.
#if QV_VARIANT_KORVO
inline constexpr UI16 STR_MAX_STRING_SIZE = 0xFF00;
inline constexpr UI16 STR_GROWTH_STEP = 32;
#else
inline constexpr UI16 STR_MAX_STRING_SIZE = 1024;
inline constexpr UI16 STR_GROWTH_STEP = 16;
#endif
static_assert(STR_MAX_STRING_SIZE % STR_GROWTH_STEP == 0);

// One block of string bytes handed out by the mapping walk. A string is always
// one block (or none when empty), so the next block is always null and 0;
// callers still walk until then.
struct SStrMAPPED {
    UI8 *mpAddr;
    UI16 mBlockSize;
};

// Allocation of heap blocks. The default is malloc; a replacement must return
// memory that free() releases, or null. Answers the previous function.
typedef void *(*StrAllocFunc)(std::size_t nBytes);
StrAllocFunc StrPubSetAllocFunc(StrAllocFunc pAlloc);

// ---------------------------------------------------------------------------
// Storage
// ---------------------------------------------------------------------------

// mType 16, length 0, no block; a block the record held is not freed.
void StrPubInitEmpty(SStrSTRING *pDestString);
// The record must be EMPTY or an empty string without a block.
QVRESULTCODE StrPubInitFromBytes(SStrSTRING *pDestString, const void *pBytes, UI16 nBytes);
QVRESULTCODE StrPubInitFromCString(SStrSTRING *pDestString, const char *pText);
// Up to nCount bytes of the view from nOffset on.
QVRESULTCODE StrPubInitFromRing(SStrSTRING *pDestString, const SRbfRING *pRingBuf, UI16 nOffset,
                                UI16 nCount);
// Enlarges the capacity by nExtra (not 0) rounded up to the growth step,
// clipped at the maximum (STR_SIZE_LIMIT; nothing changes when no room is
// left). MALLOC_FAIL leaves the string unchanged.
QVRESULTCODE StrPubGrow(SStrSTRING *pDestString, UI32 nExtra);
// At least nFree (not 0) bytes free beyond the length.
QVRESULTCODE StrPubEnsureFree(SStrSTRING *pDestString, UI32 nFree);
// A capacity of at least nCapacity.
QVRESULTCODE StrPubEnsureCapacity(SStrSTRING *pDestString, UI32 nCapacity);
UI16 StrPubFreeSpace(const SStrSTRING *pDestString);
UI16 StrPubCapacity(const SStrSTRING *pDestString);
UI16 StrPubLength(const SStrSTRING *pDestString);
// nLength must not exceed the capacity.
void StrPubSetLength(SStrSTRING *pDestString, UI16 nLength);
// Frees the block; length 0, mType stays 16.
void StrPubFree(SStrSTRING *pDestString);
// StrPubFree, then mType 0.
void StrPubRelease(SStrSTRING *pDestString);
// The bytes in use (null and 0 when empty); the next block is null and 0.
void StrPubMapFirst(const SStrSTRING *pDestString, SStrMAPPED *psMap);
void StrPubMapNext(const SStrSTRING *pDestString, SStrMAPPED *psMap);
// The whole capacity, for writers that fill the buffer, then set the length.
void StrPubMapBufferFirst(const SStrSTRING *pDestString, SStrMAPPED *psMap);
void StrPubMapBufferNext(const SStrSTRING *pDestString, SStrMAPPED *psMap);

// ---------------------------------------------------------------------------
// Building and copying. Appending never loses what the string holds: either
// as much as fits is appended (STR_SIZE_LIMIT when that is not all) or nothing
// changes (MALLOC_FAIL). Sources may lie inside the destination itself.
// ---------------------------------------------------------------------------

QVRESULTCODE StrPubAppend(SStrSTRING *pDestString, const void *pBytes, UI16 nBytes);
QVRESULTCODE StrPubAppendString(SStrSTRING *pDestString, const SStrSTRING *pSrcString);
// Appends a non-empty source to a fresh destination; an empty source makes the
// destination an empty string without a block.
QVRESULTCODE StrPubCopy(SStrSTRING *pDestString, const SStrSTRING *pSrcString);
// Replaces the content (as much as fits: STR_SIZE_LIMIT when not all).
QVRESULTCODE StrPubSetFromBytes(SStrSTRING *pDestString, const void *pBytes, UI16 nBytes);
QVRESULTCODE StrPubSetFromRing(SStrSTRING *pDestString, const SRbfRING *pRingBuf);
// nCount bytes nByte (as many as fit: STR_SIZE_LIMIT when not all).
QVRESULTCODE StrPubFill(SStrSTRING *pDestString, UI8 nByte, UI16 nCount);
// -1 byte above 255; -3 count with bit 15 set or above the maximum; -2 no
// memory; else the count.
SI16 StrPubFillChecked(SStrSTRING *pDestString, UI32 nByte, UI32 nCount);
// Writes nByte into positions nPos to nPos + nCount - 1, lengthening the string
// (a gap before nPos is filled with the same byte). -1 byte above 255; -3 end
// beyond the maximum; -2 no memory; 0 done.
SI16 StrPubSetChars(SStrSTRING *pDestString, UI32 nByte, UI32 nPos, UI32 nCount);
// The byte at nPos, or -1 at or past the end.
SI16 StrPubGetChar(const SStrSTRING *pDestString, UI32 nPos);
// Appends up to *pCount bytes of the source from nPos on; *pCount becomes the
// number appended.
QVRESULTCODE StrPubAppendSubstring(SStrSTRING *pDestString, const SStrSTRING *pSrcString, UI16 nPos,
                                   UI16 *pCount);
// The destination becomes the substring of *pLength bytes from nStart (a
// negative start counts from the end); *pLength becomes the bytes copied.
QVRESULTCODE StrPubMid(SStrSTRING *pDestString, const SStrSTRING *pSrcString, SI32 nStart,
                       SI32 *pLength);
// Removes the first nCount bytes.
void StrPubShiftLeft(SStrSTRING *pDestString, UI16 nCount);

// ---------------------------------------------------------------------------
// Reading out
// ---------------------------------------------------------------------------

// The bytes followed by a 0; null only when memory is short.
char *StrPubAsCString(SStrSTRING *pDestString);
// The same as a mapped block (address and length).
QVRESULTCODE StrPubMapAsCString(SStrSTRING *pDestString, SStrMAPPED *psMap);
UI16 StrPubCopyToBuffer(const SStrSTRING *pDestString, void *pBuf, UI16 nSize);
UI16 StrPubCopyToZeroedBuffer(const SStrSTRING *pDestString, void *pBuf, UI16 nSize);
// At most *pSize - 1 bytes and a 0; *pSize becomes the bytes copied. True when
// everything fitted.
bool StrPubCopyToCString(const SStrSTRING *pDestString, char *pBuf, UI16 *pSize);
// Up to nDigits hex digits from nPos on.
UI32 StrPubHexValue(const SStrSTRING *pDestString, UI16 nPos, UI16 nDigits);
// Decimal value after leading blanks and an optional sign; 2147483647 (or its
// negation) when it does not fit.
SI32 StrPubIntValue(const SStrSTRING *pDestString);

// ---------------------------------------------------------------------------
// Comparison, search and keyword tables
// ---------------------------------------------------------------------------

// Compares a byte of the main string with a byte of the searched one.
typedef bool (*StrEqualFunc)(UI8 nMainByte, UI8 nSubByte);
bool StrPubEqualExact(UI8 nMainByte, UI8 nSubByte);
bool StrPubEqualNoCase(UI8 nMainByte, UI8 nSubByte);

// -1, 0 or 1: a longer string is the greater; equal lengths compare bytes.
int StrPubCompare(const SStrSTRING *pFirst, const SStrSTRING *pSecond);
// Searches pSub in pMain from *pPos on, trying at most nTries start positions
// (0: all that fit); on a match answers true with *pPos at its start.
bool StrPubFind(const SStrSTRING *pMain, const SStrSTRING *pSub, UI16 *pPos, UI16 nTries,
                StrEqualFunc pEqual);
// Table entries: identifier byte, key length byte (1..255), key bytes.
// Answers 0 added, 1 identifier above 255, 2 no room (table unchanged), 3 key of
// 256 bytes or more, 4 empty key.
int StrPubTableAdd(SStrSTRING *pTable, const SStrSTRING *pKey, UI16 nIdentifier);
// The identifier of the first entry whose key matches; -1 none, -2 a corrupt
// table, -3 an empty key or one longer than 255 bytes.
SI16 StrPubTableFind(const SStrSTRING *pTable, const SStrSTRING *pKey, StrEqualFunc pEqual);

// ---------------------------------------------------------------------------
// Escaping and hex
// ---------------------------------------------------------------------------

// Appends an escaped copy of the source: control bytes as "\t", "\n", "\r" or
// "\hh", bytes of the set as a backslash and the byte. An empty source makes
// the destination empty.
QVRESULTCODE StrPubEscape(SStrSTRING *pDestString, const SStrSTRING *pSrcString, const UI8 *pSet,
                          UI16 nSetLen);
// StrPubEscape with the set backslash and double quote.
QVRESULTCODE StrPubEscapeQuotes(SStrSTRING *pDestString, const SStrSTRING *pSrcString);
// Undoes escapes in place; MSC_INVALID_STRING for a malformed or cut-off one.
QVRESULTCODE StrPubDeEscape(SStrSTRING *pDestString);
// Two upper-case hex digits per source byte; STR_SIZE_LIMIT (destination
// unchanged) when that would not fit.
QVRESULTCODE StrPubHexize(SStrSTRING *pDestString, const SStrSTRING *pSrcString);
// One byte per pair of hex digits, up to the first non-hex byte; an odd last
// digit is ignored.
QVRESULTCODE StrPubDehexize(SStrSTRING *pDestString, const SStrSTRING *pSrcString);
