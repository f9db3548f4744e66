// Inside the compiled-file module: the file record with its page cache, shared
// by the sources of Modules/Tks only.
#pragma once

#include "Fsa/FsaPublic.h"
#include "Tks/TksPublic.h"

// The cache: TKS_CACHE_PAGES pages of TKS_PAGE_WORDS words. A file being
// written keeps its newest words here and writes a page back only when the
// slot is needed or at close, so the writer streams with fixed memory and the
// declarations it reads back are usually still in memory.
inline constexpr UI16 TKS_PAGE_WORDS = 256;
inline constexpr UI16 TKS_CACHE_PAGES = 32;
// Pages a file of 16-bit word offsets can have, and the mark of a page that is
// not cached in the page-to-slot map.
inline constexpr UI32 TKS_FILE_PAGES = 0x10000 / TKS_PAGE_WORDS;
inline constexpr UI8 TKS_NO_SLOT = 0xFF;
static_assert(TKS_CACHE_PAGES < TKS_NO_SLOT, "slot numbers fit a byte");

struct STksPAGE {
    UI16 mPageNo;  // page index (word offset / TKS_PAGE_WORDS)
    bool mfValid;  // holds a page
    bool mfDirty;  // differs from the file
    UI32 mLastUse; // for least-recently-used replacement
    UI16 mWords[TKS_PAGE_WORDS];
};

// Last transfer on the stream: C streams need a seek between a write and a read.
enum ETksIO : UI8 { TKS_IO_NONE, TKS_IO_READ, TKS_IO_WRITE };

struct STksFILE {
    UI32 mnMagicNumber; // QVG_CONTEXT_VALID while open
    SFsaFILE *mpFsa;    // the stream; null for a memory image
    const UI8 *mpImage; // memory image (read-only), or null
    bool mfWritable;    // created by TksPubCreate
    bool mfFailed;      // a write-back failed: the file cannot be completed
    UI32 mSize;         // words in the file (written so far)
    UI32 mFileWords;    // words the stream holds (the extent written back)
    UI16 mMaxSize;      // write limit in words (0 read-only)
    UI32 mStreamPos;    // byte position of the stream as last left
    ETksIO meLastIo;    // direction of the last transfer
    UI32 mUseClock;     // counter for mLastUse
    STksPAGE maPages[TKS_CACHE_PAGES];
    STksPAGE *mpLastPage; // the page used last (most transfers hit it), or null
    // The slot that holds each page, TKS_NO_SLOT when it is not cached: a
    // transfer finds its page without searching the slots.
    UI8 maSlotOfPage[TKS_FILE_PAGES];
};

// ASCII upper case, as names and script names are stored and compared.
inline constexpr UI8 TksUpper(UI8 nByte)
{
    return (nByte >= 'a' && nByte <= 'z') ? static_cast<UI8>(nByte - ('a' - 'A')) : nByte;
}

// Checks the handle (null: NULL_POINTER; a bad mark is a programming error).
QVRESULTCODE TksCheckHandle(const STksFILE *pFile);
// The handle's check, then TKS_NOT_VALID for a read-only file and
// TOK_PCODE_WRITE_OVERRUN unless nWords more words fit.
QVRESULTCODE TksCheckRoom(const STksFILE *pFile, UI32 nWords);
