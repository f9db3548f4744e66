// Value types and variables: the type-code vocabulary of the engine, the three
// variable spaces, the 8-byte complex record (strings and references) with the
// routines that create, copy and release it, the size rules used to lay out
// variable memory, the output sink with its value writers, and the start-up
// self test.
#pragma once

#include <cstddef>

#include "Qvg/QvgResultCodes.h"
#include "Qvg/QvgTypes.h"

// ---------------------------------------------------------------------------
// Type codes (16-bit; mType of complex records, mVarType of definitions)
// ---------------------------------------------------------------------------

inline constexpr UI16 QVLTYPE_EMPTY = 0;
inline constexpr UI16 QVLTYPE_UINT16 = 1; // reserved: refused by the size rules
inline constexpr UI16 QVLTYPE_SINT16 = 2; // reserved: refused by the size rules
inline constexpr UI16 QVLTYPE_UINT32 = 3; // ULONG
inline constexpr UI16 QVLTYPE_SINT32 = 4; // SLONG, the language's INTEGER
inline constexpr UI16 QVLTYPE_NUMOF_SIMPLE = 5;
inline constexpr UI16 QVLTYPE_COMPLEX_TYPE = 16; // first complex code
inline constexpr UI16 QVLTYPE_STRING = 16;
inline constexpr UI16 QVLTYPE_NUMOF_COMPLEX = 17;
inline constexpr UI16 QVLTYPE_ILLEGAL = 255; // type still open or not allowed
// OR-ed into a type: a reference to a variable of that type.
inline constexpr UI16 QVLTYPE_REFTYPE_MASK = 0x80;

static_assert(QVLTYPE_NUMOF_SIMPLE <= 0x0F, "simple type codes must fit below 0x10");
static_assert(QVLTYPE_NUMOF_COMPLEX <= 0x6F, "complex type codes must stay below 0x70");

// The referenced type of a reference code (bit 7 cleared from the whole code).
inline constexpr UI16 QvlPubBaseType(UI16 nType)
{
    return UI16(nType & ~QVLTYPE_REFTYPE_MASK);
}
inline constexpr bool QvlPubIsComplexType(UI16 nType)
{
    return nType >= QVLTYPE_COMPLEX_TYPE;
}
inline constexpr bool QvlPubIsRefType(UI16 nType)
{
    return (nType & QVLTYPE_REFTYPE_MASK) != 0;
}
// A type a variable may have: 1 to 4 or 16.
inline constexpr bool QvlPubIsValidVarType(UI16 nType)
{
    return (nType >= QVLTYPE_UINT16 && nType <= QVLTYPE_SINT32) || nType == QVLTYPE_STRING;
}

// Variable spaces (mMemSpace).
inline constexpr UI16 QVLVARSPACE_LOCAL = 0;
inline constexpr UI16 QVLVARSPACE_GLOBAL = 1;
inline constexpr UI16 QVLVARSPACE_SUPER = 2;
inline constexpr UI16 QVLVARSPACE_NUMOF = 3;

// Listing name of a type code ("ULONG", "POINTER to STRING", "VarType = 85",
// ...) into pBuf of nBufLen bytes (at least 32 holds every name); answers pBuf.
const char *QvlPubTypeName(UI16 nType, char *pBuf, std::size_t nBufLen);

// ---------------------------------------------------------------------------
// Heap-block handles
// ---------------------------------------------------------------------------
// A complex record is four 16-bit units, the unit the compiler and the runtime
// count variable memory and stacks in, and records are moved by copying their
// 8 bytes. A 64-bit pointer does not fit beside the type and length, so a
// record names its heap block by a 32-bit handle into one process-wide table
// instead. Handle 0 means "no block". A handle carries a generation count, so a
// handle used after its block was freed is caught as a programming error
// rather than reading freed memory. The table may be used from several threads.
typedef UI32 QVLBLOCKHANDLE;
inline constexpr QVLBLOCKHANDLE QVL_NO_BLOCK = 0;

// A new handle for pBlock (not null); QVL_NO_BLOCK when the table is full or
// memory is short.
QVLBLOCKHANDLE QvlPubBlockHandleNew(void *pBlock);
// The block of a handle; null for QVL_NO_BLOCK. A stale or invalid handle is a
// programming error.
void *QvlPubBlockAddress(QVLBLOCKHANDLE nHandle);
// Points a live handle at another block (a block that moved when it grew).
void QvlPubBlockHandleSet(QVLBLOCKHANDLE nHandle, void *pBlock);
// Retires a live handle (the caller frees the block itself).
void QvlPubBlockHandleFree(QVLBLOCKHANDLE nHandle);
// Number of live handles (for leak checks).
UI32 QvlPubBlockHandlesInUse(void);

// ---------------------------------------------------------------------------
// The complex record: exactly four 16-bit units, every layout type first
// ---------------------------------------------------------------------------

struct SQvlComplexTEMPLATE1 {
    UI16 mType;
    UI16 maWord[3];
};

struct SQvlComplexTEMPLATE2 {
    UI16 mType;
    UI16 mWord;
    UI32 mLong;
};

// A 16-bit array held on the heap.
struct SQvlComplexUI16ARRAY {
    UI16 mType;
    UI16 mNumofItems;
    QVLBLOCKHANDLE mpArray;
};

// A string (the record of the string module, SStrSTRING, is this type). The
// heap block is mMaxStrSize (UI16) followed by that many data bytes.
struct SQvlComplexSTRING {
    UI16 mType;                // QVLTYPE_STRING; 0 once released
    UI16 mStrLen;              // bytes in use
    QVLBLOCKHANDLE mpSStrData; // the heap block, QVL_NO_BLOCK while never used
};

// A reference to a variable; owns nothing.
struct SQvlREFVAR {
    UI16 mType;      // referenced type OR QVLTYPE_REFTYPE_MASK
    UI16 mVarOffset; // offset in its space, in base items of the space
    UI16 mElement;   // element index of an array variable, 0 for a scalar
    UI16 mMemSpace;  // QVLVARSPACE_*
};

union UQvlComplexVar {
    SQvlComplexTEMPLATE1 msGeneric;
    SQvlComplexTEMPLATE2 msTemplate2;
    SQvlComplexUI16ARRAY msUI16Array;
    SQvlComplexSTRING msString;
    SQvlREFVAR msRefVar;
};

// One complex item is four UI16 units in every size computation.
inline constexpr UI16 QVL_COMPLEX_UI16_UNITS = 4;
static_assert(sizeof(SQvlComplexTEMPLATE1) == QVL_COMPLEX_UI16_UNITS * sizeof(UI16));
static_assert(sizeof(SQvlComplexTEMPLATE2) == sizeof(SQvlComplexTEMPLATE1));
static_assert(sizeof(SQvlComplexUI16ARRAY) == sizeof(SQvlComplexTEMPLATE1));
static_assert(sizeof(SQvlComplexSTRING) == sizeof(SQvlComplexTEMPLATE1));
static_assert(sizeof(SQvlREFVAR) == sizeof(SQvlComplexTEMPLATE1));
static_assert(sizeof(UQvlComplexVar) == 8, "a complex record is exactly 8 bytes");
static_assert(offsetof(SQvlComplexSTRING, mpSStrData) == 4);

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------

// True for the codes the size rules accept (0, 3, 4 and 16 or more). Callers
// holding a type from a program file check it first: the size rules treat any
// other code as a programming error.
inline constexpr bool QvlPubIsSizedType(UI16 nType)
{
    return nType == QVLTYPE_EMPTY || nType == QVLTYPE_UINT32 || nType == QVLTYPE_SINT32 ||
           QvlPubIsComplexType(nType);
}

// Room of a value on the simple stack and in simple memory: 0 for EMPTY, 2 for
// ULONG and SLONG, 4 for any code of 16 or more (a complex record). Any other
// code is a programming error.
UI16 QvlPubSizeOfInUI16(UI16 nType);
// Items of the space that holds the type: 0, 2 (16-bit words) or 1 (record).
UI16 QvlPubSizeOfInBaseItems(UI16 nType);

// ---------------------------------------------------------------------------
// Complex records
// ---------------------------------------------------------------------------

// All 8 bytes zero; the record is then EMPTY.
void QvlPubClearComplexVar(UQvlComplexVar *pComplexVar);
// Releases a string (or reference) it holds, then makes it an empty string for
// QVLTYPE_STRING; any other type: QVL_UNKNOWN_VAR_TYPE.
QVRESULTCODE QvlPubInitComplexVar(UQvlComplexVar *pComplexVar, UI16 nType);
// Copies into a fresh destination of the same mType (its pointer is not
// looked at): a reference bit for bit, a string into a new block of its own.
// NULL_POINTER, QVL_TYPE_MISMATCH (destination unchanged), the string codes,
// QVL_UNKNOWN_VAR_TYPE.
QVRESULTCODE QvlPubCopyComplexVar(UQvlComplexVar *pComplexDst, const UQvlComplexVar *pComplexSrc);
// A reference: only mType becomes 0. A string: block freed, mType 0. Empty:
// nothing. Another type: DEVMSG and QVL_UNKNOWN_VAR_TYPE.
QVRESULTCODE QvlPubReleaseComplexVar(UQvlComplexVar *pComplexVar);
// Makes an empty record a reference. The record keeps what was stored even when
// the answer is QVL_UNKNOWN_VAR_TYPE (type not 1..4 or 16) or
// QVL_UNKNOWN_VAR_SPACE (space not 0..2).
QVRESULTCODE QvlPubInitRefVar(SQvlREFVAR *pRefVar, UI16 nVarOffset, UI16 nElement, UI16 nMemSpace,
                              UI16 nType);

// ---------------------------------------------------------------------------
// Output sink and value writers
// ---------------------------------------------------------------------------

// Takes up to nBytes bytes and answers how many it took.
typedef UI16 (*QvlSinkWriteFunc)(UI32 nContext, const UI8 *pBytes, UI16 nBytes);
// Called when the write function took fewer bytes than offered; a failure code
// abandons the write.
typedef QVRESULTCODE (*QvlSinkWaitFunc)(UI32 nContext);

struct QvlOutSink {
    UI32 mContext;
    QvlSinkWriteFunc mpWrite;
    QvlSinkWaitFunc mpWait;
};

// Offers the bytes until all are taken, calling the wait function in between;
// answers success or the first failure of the wait function.
QVRESULTCODE QvlPubWrite(const QvlOutSink *psSink, const void *pBytes, UI16 nBytes);

QVRESULTCODE QvlPubWriteSI16(const QvlOutSink *psSink, SI16 nValue);  // "%d"
QVRESULTCODE QvlPubWriteSI32(const QvlOutSink *psSink, SI32 nValue);  // "%ld"
QVRESULTCODE QvlPubWriteUI16(const QvlOutSink *psSink, UI16 nValue);  // "%u"
QVRESULTCODE QvlPubWriteUI32(const QvlOutSink *psSink, UI32 nValue);  // "%lu"
QVRESULTCODE QvlPubWriteHex16(const QvlOutSink *psSink, UI16 nValue); // "%04X"
QVRESULTCODE QvlPubWriteHex32(const QvlOutSink *psSink, UI32 nValue); // "%08lX"
// "0x%08lX (%ld)\r" in five pieces.
QVRESULTCODE QvlPubWriteHexDec32(const QvlOutSink *psSink, UI32 nValue);
QVRESULTCODE QvlPubWriteOct16(const QvlOutSink *psSink, UI16 nValue); // "%06o"
QVRESULTCODE QvlPubWriteOct32(const QvlOutSink *psSink, UI32 nValue); // "%011lo"
QVRESULTCODE QvlPubWriteBin16(const QvlOutSink *psSink, UI16 nValue); // 16 of '0'/'1'
QVRESULTCODE QvlPubWriteBin32(const QvlOutSink *psSink, UI32 nValue); // 32 of '0'/'1'
// Two upper-case hex digits per byte, at most 8 bytes per write.
QVRESULTCODE QvlPubWriteHexBytes(const QvlOutSink *psSink, const UI8 *pBytes, UI16 nBytes);
QVRESULTCODE QvlPubWriteChar(const QvlOutSink *psSink, UI8 nByte);
// The string's bytes, between double quotes when fQuoted.
QVRESULTCODE QvlPubWriteString(const QvlOutSink *psSink, const SQvlComplexSTRING *pString,
                               bool fQuoted);

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// Checks the size rules and the number formats, then computes the language
// hash. Run once when the engine starts.
void QvlPubSelfTest(void);
