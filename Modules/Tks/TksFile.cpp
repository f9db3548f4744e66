// Opening and closing compiled files, and word access through the page cache:
// appends, patches and bounds-checked reads.
#include <cstdlib>
#include <cstring>

#include "Sys/SysAssert.h"
#include "Tks/TksPrivate.h"

QVRESULTCODE TksCheckHandle(const STksFILE *pFile)
{
    // Only a null handle returns an error; a non-null handle with the wrong magic number is caught
    // by the assertion alone.
    if (pFile == nullptr) {
        return QVRC_NULL_POINTER;
    }
    DEVASSERT(pFile->mnMagicNumber == QVG_CONTEXT_VALID);
    return QVRC_SUCCESS;
}

static STksFILE *newFile(void)
{
    // calloc zeroes every counter and flag. memset fills bytes, which suits the one-byte entries
    // of maSlotOfPage.
    STksFILE *pFile = static_cast<STksFILE *>(std::calloc(1, sizeof(STksFILE)));
    if (pFile != nullptr) {
        pFile->mnMagicNumber = QVG_CONTEXT_VALID;
        std::memset(pFile->maSlotOfPage, TKS_NO_SLOT, sizeof pFile->maSlotOfPage);
    }
    return pFile;
}

static void freeFile(STksFILE *pFile)
{
    FsaPubClose(&pFile->mpFsa);
    pFile->mnMagicNumber = 0;
    std::free(pFile);
}

// ---------------------------------------------------------------------------
// The stream
// ---------------------------------------------------------------------------

// Positions the stream for a transfer at byte nPos, seeking only when the
// position differs or the direction changes (C streams need a seek then).
static bool positionStream(STksFILE *pFile, UI32 nPos, ETksIO eIo)
{
    if (pFile->meLastIo == eIo && pFile->mStreamPos == nPos) {
        return true;
    }
    // After a failed seek the direction is forgotten, so the next transfer seeks again.
    if (FsaPubSeek(pFile->mpFsa, nPos) == 0) {
        pFile->meLastIo = TKS_IO_NONE;
        return false;
    }
    pFile->mStreamPos = nPos;
    pFile->meLastIo = eIo;
    return true;
}

static bool streamWrite(STksFILE *pFile, UI32 nWordPos, const UI16 *pWords, UI32 nWords)
{
    UI8 baBytes[TKS_PAGE_WORDS * 2];
    DEVASSERT(nWords <= TKS_PAGE_WORDS);
    if (nWords == 0) {
        return true;
    }
    for (UI32 i = 0; i < nWords; i++) {
        // Words are stored little-endian: 0x1234 becomes the bytes 0x34, 0x12.
        baBytes[2 * i] = static_cast<UI8>(pWords[i] & 0xFF);
        baBytes[2 * i + 1] = static_cast<UI8>(pWords[i] >> 8);
    }
    if (!positionStream(pFile, nWordPos * 2, TKS_IO_WRITE)) {
        return false;
    }
    // Any result but 1 counts as failure, and the direction is forgotten so the next transfer
    // seeks afresh.
    if (FsaPubWrite(pFile->mpFsa, baBytes, 1, nWords * 2) != 1) {
        pFile->meLastIo = TKS_IO_NONE;
        return false;
    }
    pFile->mStreamPos += nWords * 2;
    // mFileWords tracks how far the stream holds data; getPage reads only below it.
    UI32 nEnd = nWordPos + nWords;
    if (nEnd > pFile->mFileWords) {
        pFile->mFileWords = nEnd;
    }
    return true;
}

// Pushes the stream's own buffer out (a seek does); false when that fails.
static bool streamFlushed(STksFILE *pFile)
{
    // Clearing meLastIo also makes the next transfer seek, since this seek moved the stream to 0
    // without updating mStreamPos.
    pFile->meLastIo = TKS_IO_NONE;
    return FsaPubSeek(pFile->mpFsa, 0) != 0;
}

static bool streamRead(STksFILE *pFile, UI32 nWordPos, UI16 *pWords, UI32 nWords)
{
    UI8 baBytes[TKS_PAGE_WORDS * 2];
    DEVASSERT(nWords <= TKS_PAGE_WORDS);
    if (!positionStream(pFile, nWordPos * 2, TKS_IO_READ)) {
        return false;
    }
    if (FsaPubRead(pFile->mpFsa, baBytes, 1, nWords * 2) != 1) {
        pFile->meLastIo = TKS_IO_NONE;
        return false;
    }
    pFile->mStreamPos += nWords * 2;
    for (UI32 i = 0; i < nWords; i++) {
        // Reassembles the little-endian byte pairs written by streamWrite.
        pWords[i] = static_cast<UI16>(baBytes[2 * i] | (baBytes[2 * i + 1] << 8));
    }
    return true;
}

// ---------------------------------------------------------------------------
// The page cache
// ---------------------------------------------------------------------------

// Words of page nPageNo below nLimit.
static UI32 wordsInPage(UI32 nLimit, UI32 nPageNo)
{
    // A limit inside the page gives the part below it. A limit at or before the page start gives
    // 0, and a limit past the page end gives a full page.
    UI32 nStart = nPageNo * TKS_PAGE_WORDS;
    if (nLimit <= nStart) {
        return 0;
    }
    UI32 nLeft = nLimit - nStart;
    return nLeft < TKS_PAGE_WORDS ? nLeft : TKS_PAGE_WORDS;
}

static QVRESULTCODE writeBack(STksFILE *pFile, STksPAGE *pPage)
{
    // A clean page matches the stream already.
    if (!pPage->mfDirty) {
        return QVRC_SUCCESS;
    }
    // Only the words below mSize are written, so the 0xFF fill past the end of the code never
    // reaches the file.
    if (!streamWrite(pFile, static_cast<UI32>(pPage->mPageNo) * TKS_PAGE_WORDS, pPage->mWords,
                     wordsInPage(pFile->mSize, pPage->mPageNo))) {
        // mfFailed sticks; TksPubClose then zeroes word 0 and reports a write error.
        pFile->mfFailed = true;
        return QVRC_TOK_PCODE_WRITE_ERROR;
    }
    pPage->mfDirty = false;
    return QVRC_SUCCESS;
}

// The cached page nPageNo, loaded from the file when it is not cached; the
// least recently used slot is reused (written back first when dirty).
static QVRESULTCODE getPage(STksFILE *pFile, UI32 nPageNo, STksPAGE **ppPage)
{
    DEVASSERT(nPageNo < TKS_FILE_PAGES);
    UI8 nSlot = pFile->maSlotOfPage[nPageNo];
    // A hit only refreshes the page's use stamp.
    if (nSlot != TKS_NO_SLOT) {
        STksPAGE *pPage = &pFile->maPages[nSlot];
        pPage->mLastUse = ++pFile->mUseClock;
        *ppPage = pPage;
        pFile->mpLastPage = pPage;
        return QVRC_SUCCESS;
    }
    // Starting from slot 0, an empty slot replaces a valid victim but never another empty one. The
    // first empty slot therefore wins; with none empty, the least recently used valid page is
    // chosen.
    STksPAGE *pVictim = &pFile->maPages[0];
    for (STksPAGE &rPage : pFile->maPages) {
        if (!rPage.mfValid) {
            if (pVictim->mfValid) {
                pVictim = &rPage;
            }
        } else if (pVictim->mfValid && rPage.mLastUse < pVictim->mLastUse) {
            pVictim = &rPage;
        }
    }
    if (pVictim->mfValid) {
        // If the write-back fails, the victim stays cached and dirty, and nothing is loaded.
        QVRESULTCODE nResult = writeBack(pFile, pVictim);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        pVictim->mfValid = false;
        pFile->maSlotOfPage[pVictim->mPageNo] = TKS_NO_SLOT;
    }
    // A page that is not cached was never written or was written back whole,
    // so what the stream holds of it is current.
    UI32 nExisting = wordsInPage(pFile->mFileWords, nPageNo);
    // Only the words the stream already holds are read. The rest of the page is filled with 0xFFFF
    // words.
    if (nExisting > 0 && !streamRead(pFile, nPageNo * TKS_PAGE_WORDS, pVictim->mWords, nExisting)) {
        return QVRC_TKS_FILE_READ_ERROR;
    }
    std::memset(&pVictim->mWords[nExisting], 0xFF, (TKS_PAGE_WORDS - nExisting) * sizeof(UI16));
    pVictim->mPageNo = static_cast<UI16>(nPageNo);
    pVictim->mfValid = true;
    pVictim->mfDirty = false;
    pVictim->mLastUse = ++pFile->mUseClock;
    // The slot index is the victim's position in maPages.
    pFile->maSlotOfPage[nPageNo] = static_cast<UI8>(pVictim - pFile->maPages);
    *ppPage = pVictim;
    pFile->mpLastPage = pVictim;
    return QVRC_SUCCESS;
}

// Writes every dirty page back, in file order.
static QVRESULTCODE flushPages(STksFILE *pFile)
{
    QVRESULTCODE nFirst = QVRC_SUCCESS;
    for (;;) {
        STksPAGE *pLowest = nullptr;
        for (STksPAGE &rPage : pFile->maPages) {
            if (rPage.mfValid && rPage.mfDirty &&
                (pLowest == nullptr || rPage.mPageNo < pLowest->mPageNo)) {
                pLowest = &rPage;
            }
        }
        // Each round writes back or clears one dirty page, so the loop ends. The first failure is
        // what gets returned.
        if (pLowest == nullptr) {
            return nFirst;
        }
        QVRESULTCODE nResult = writeBack(pFile, pLowest);
        if (QvgIsFailure(nResult)) {
            pLowest->mfDirty = false; // do not try again; the file is marked failed
            if (nFirst == QVRC_SUCCESS) {
                nFirst = nResult;
            }
        }
    }
}

// Copies nWords words from pIn into the cache at nOffset, or (pIn null) from
// the cache into pOut. Inlined: each caller's direction and count are known
// where it stands, and most calls copy a few words.
[[gnu::always_inline]] static inline QVRESULTCODE transfer(STksFILE *pFile, UI32 nOffset,
                                                           const UI16 *pIn, UI16 *pOut, UI32 nWords)
{
    // Splits the copy at page boundaries. For example, 5 words starting 2 words before a page end
    // copy 2 words, then 3 from the next page.
    while (nWords > 0) {
        UI32 nPageNo = nOffset / TKS_PAGE_WORDS;
        UI32 nIndex = nOffset % TKS_PAGE_WORDS;
        UI32 nChunk = TKS_PAGE_WORDS - nIndex;
        if (nChunk > nWords) {
            nChunk = nWords;
        }
        // Most transfers are a few words in the page used last (its use stamp
        // is already the newest).
        STksPAGE *pPage = pFile->mpLastPage;
        // The fast path skips getPage and its use-clock update.
        if (pPage == nullptr || !pPage->mfValid || pPage->mPageNo != nPageNo) {
            QVRESULTCODE nResult = getPage(pFile, nPageNo, &pPage);
            if (QvgIsFailure(nResult)) {
                return nResult;
            }
        }
        if (pIn != nullptr) {
            std::memcpy(&pPage->mWords[nIndex], pIn, nChunk * sizeof(UI16));
            // Only writes mark the page dirty; reads leave it clean.
            pPage->mfDirty = true;
            pIn += nChunk;
        } else {
            std::memcpy(pOut, &pPage->mWords[nIndex], nChunk * sizeof(UI16));
            pOut += nChunk;
        }
        nOffset += nChunk;
        nWords -= nChunk;
    }
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

QVRESULTCODE TksPubCreate(UI8 nMedia, const SRbfRING *pName, UI16 nMaxWords, STksFILE **ppFile)
{
    // Both pointers are checked before *ppFile is touched, and *ppFile stays null on every failure
    // below.
    if (ppFile == nullptr || pName == nullptr) {
        return QVRC_NULL_POINTER;
    }
    *ppFile = nullptr;
    DEVASSERT(nMaxWords >= TKS_MIN_WORDS && nMaxWords <= TKS_MAX_WORDS);
    STksFILE *pFile = newFile();
    if (pFile == nullptr) {
        return QVRC_MALLOC_FAIL;
    }
    QVRESULTCODE nResult = QVRC_SUCCESS;
    // The file's capacity is given in bytes, two per word.
    pFile->mpFsa = FsaPubOpen(nMedia, pName, FSA_OPENMODE_READWRITE, nMaxWords * 2UL, &nResult);
    if (pFile->mpFsa == nullptr) {
        freeFile(pFile);
        // An open that fails without a failure code still reports one.
        return QvgIsFailure(nResult) ? nResult : QVRC_FSA_OPEN_FAIL;
    }
    // Only created files are writable. mSize and mFileWords start at 0 from calloc.
    pFile->mfWritable = true;
    pFile->mMaxSize = nMaxWords;
    pFile->meLastIo = TKS_IO_NONE;
    *ppFile = pFile;
    return QVRC_SUCCESS;
}

QVRESULTCODE TksPubOpen(UI8 nMedia, const SRbfRING *pName, STksFILE **ppFile)
{
    if (ppFile == nullptr || pName == nullptr) {
        return QVRC_NULL_POINTER;
    }
    *ppFile = nullptr;
    STksFILE *pFile = newFile();
    if (pFile == nullptr) {
        return QVRC_MALLOC_FAIL;
    }
    QVRESULTCODE nResult = QVRC_SUCCESS;
    pFile->mpFsa = FsaPubOpen(nMedia, pName, FSA_OPENMODE_READ, 0, &nResult);
    if (pFile->mpFsa == nullptr) {
        freeFile(pFile);
        return QvgIsFailure(nResult) ? nResult : QVRC_FSA_OPEN_FAIL;
    }
    // The size is in bytes, so an odd trailing byte is dropped. Word offsets are UI16, so files of
    // 0x10000 words or more are refused.
    UI32 nWords = FsaPubGetFileSize(pFile->mpFsa) / 2;
    if (nWords >= 0x10000) {
        freeFile(pFile);
        return QVRC_TKS_PCODEFILE_INVALID;
    }
    pFile->mSize = nWords;
    pFile->mFileWords = nWords;
    pFile->meLastIo = TKS_IO_NONE;
    *ppFile = pFile;
    return QVRC_SUCCESS;
}

bool TksPubIsCompiledStart(const UI8 *pBytes, UI32 nBytes)
{
    // An empty file counts as a valid start, so it may be replaced.
    if (nBytes == 0) {
        return true;
    }
    if (pBytes == nullptr || nBytes < 4) {
        return false;
    }
    UI16 nWord0 = UI16(pBytes[0] | (pBytes[1] << 8));
    UI16 nVersion = UI16(pBytes[2] | (pBytes[3] << 8));
    // Word 0 equal to 0 means a file zeroed at close. Only the high byte of the version must
    // match.
    if (nWord0 == 0) {
        // Invalidated at close: the language version of either variant follows.
        return (nVersion >> 8) == (TKS_LANGUAGE_VERSION >> 8);
    }
    return TksPubOpcodeOf(nWord0) == TKS_OP_HEADER && TksPubLengthOf(nWord0) == TKS_HDR_WORDS;
}

bool TksPubMayReplace(UI8 nMedia, const SRbfRING *pName)
{
    // A missing file may always be created. One that exists but cannot be opened may not be
    // replaced.
    if (!FsaPubFileExists(nMedia, pName)) {
        return true;
    }
    QVRESULTCODE nResult = QVRC_SUCCESS;
    SFsaFILE *pFsa = FsaPubOpen(nMedia, pName, FSA_OPENMODE_READ, 0, &nResult);
    if (pFsa == nullptr) {
        return false;
    }
    UI8 baStart[4];
    UI32 nRead = FsaPubRead(pFsa, baStart, sizeof baStart, 1);
    UI32 nSize = FsaPubGetFileSize(pFsa);
    FsaPubClose(&pFsa);
    // A zero-size file takes the empty path of TksPubIsCompiledStart, which allows replacement.
    return TksPubIsCompiledStart(baStart, nSize == 0 ? 0 : nRead);
}

QVRESULTCODE TksPubOpenImage(const UI8 *pBytes, UI32 nBytes, STksFILE **ppFile)
{
    // A null byte pointer is accepted only for an empty image.
    if (ppFile == nullptr || (pBytes == nullptr && nBytes > 0)) {
        return QVRC_NULL_POINTER;
    }
    *ppFile = nullptr;
    if (nBytes / 2 >= 0x10000) {
        return QVRC_TKS_PCODEFILE_INVALID;
    }
    STksFILE *pFile = newFile();
    if (pFile == nullptr) {
        return QVRC_MALLOC_FAIL;
    }
    // Only the pointer is kept: freeFile does not free the bytes, so they must outlive the handle.
    // mfWritable stays false, so every write is refused, and TksPubReadWords decodes words
    // straight from the image.
    pFile->mpImage = pBytes;
    pFile->mSize = nBytes / 2;
    *ppFile = pFile;
    return QVRC_SUCCESS;
}

QVRESULTCODE TksPubClose(STksFILE **ppFile, bool fInvalidate)
{
    // Closing a null handle, or one already closed through this pointer, succeeds and does
    // nothing.
    if (ppFile == nullptr || *ppFile == nullptr) {
        return QVRC_SUCCESS;
    }
    STksFILE *pFile = *ppFile;
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (pFile->mfWritable) {
        // Dirty pages go out first, then the stream's own buffer. Either failure leaves mfFailed
        // set.
        nResult = flushPages(pFile);
        if (!streamFlushed(pFile)) {
            pFile->mfFailed = true;
        }
        // An empty file has no word 0 to zero.
        if ((fInvalidate || pFile->mfFailed) && pFile->mSize > 0) {
            // Word 0 written last and on its own: even after a failed
            // write-back the file does not start with a HEADER instruction.
            static const UI16 nZero = 0;
            if (!streamWrite(pFile, 0, &nZero, 1) || !streamFlushed(pFile)) {
                pFile->mfFailed = true;
            }
        }
        // A flush error takes precedence; a failure without one is reported as a generic write
        // error.
        if (pFile->mfFailed && !QvgIsFailure(nResult)) {
            nResult = QVRC_TOK_PCODE_WRITE_ERROR;
        }
    }
    freeFile(pFile);
    *ppFile = nullptr;
    return nResult;
}

UI16 TksPubGetSize(const STksFILE *pFile)
{
    // A null handle gives 0, the same as an empty file.
    return TksCheckHandle(pFile) == QVRC_SUCCESS ? static_cast<UI16>(pFile->mSize) : 0;
}

UI16 TksPubGetMaxSize(const STksFILE *pFile)
{
    return TksCheckHandle(pFile) == QVRC_SUCCESS ? pFile->mMaxSize : 0;
}

// ---------------------------------------------------------------------------
// Words
// ---------------------------------------------------------------------------

QVRESULTCODE TksCheckRoom(const STksFILE *pFile, UI32 nWords)
{
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!pFile->mfWritable) {
        return QVRC_TKS_NOT_VALID;
    }
    // The sum is computed in 32 bits, so a large nWords cannot wrap.
    return pFile->mSize + nWords > pFile->mMaxSize ? QVRC_TOK_PCODE_WRITE_OVERRUN : QVRC_SUCCESS;
}

QVRESULTCODE TksPubWriteWords(STksFILE *pFile, const UI16 *pWords, UI16 nWords)
{
    QVRESULTCODE nResult = TksCheckRoom(pFile, nWords);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI32 nOffset = pFile->mSize;
    // The size is advanced before the transfer and restored if it fails, so a failed append leaves
    // the size unchanged.
    pFile->mSize += nWords;
    nResult = transfer(pFile, nOffset, pWords, nullptr, nWords);
    if (QvgIsFailure(nResult)) {
        pFile->mSize = nOffset;
    }
    return nResult;
}

QVRESULTCODE TksPubReserve(STksFILE *pFile, UI16 nWords, UI16 *pOffset)
{
    UI16 naFill[TKS_PAGE_WORDS];
    // Reserved words read as 0xFFFF, the same fill that getPage uses past the data.
    std::memset(naFill, 0xFF, sizeof(naFill));
    QVRESULTCODE nResult = TksCheckRoom(pFile, nWords);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nStart = static_cast<UI16>(pFile->mSize);
    // Appends in chunks of at most a page. A failure ends the loop, leaving the words already
    // appended in place.
    while (nWords > 0 && !QvgIsFailure(nResult)) {
        UI16 nChunk = nWords < TKS_PAGE_WORDS ? nWords : TKS_PAGE_WORDS;
        nResult = TksPubWriteWords(pFile, naFill, nChunk);
        nWords -= nChunk;
    }
    if (pOffset != nullptr) {
        *pOffset = nStart;
    }
    return nResult;
}

QVRESULTCODE TksPubPatchWord(STksFILE *pFile, UI16 nOffset, UI16 nValue)
{
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!pFile->mfWritable) {
        return QVRC_TKS_NOT_VALID;
    }
    // Patches only words already written. The change goes through the cache and marks the page
    // dirty.
    DEVASSERT(nOffset < pFile->mSize);
    return transfer(pFile, nOffset, &nValue, nullptr, 1);
}

QVRESULTCODE TksPubReadWords(STksFILE *pFile, UI16 nOffset, UI16 *pWords, UI16 nWords)
{
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // The bound is computed in 32 bits, so the offset plus the count cannot wrap past mSize.
    if (static_cast<UI32>(nOffset) + nWords > pFile->mSize) {
        return QVRC_TKS_FILE_READ_ERROR;
    }
    if (pFile->mpImage != nullptr) {
        // The image is decoded little-endian, the same as the stream.
        const UI8 *pSrc = pFile->mpImage + 2 * static_cast<UI32>(nOffset);
        for (UI16 i = 0; i < nWords; i++) {
            pWords[i] = static_cast<UI16>(pSrc[2 * i] | (pSrc[2 * i + 1] << 8));
        }
        return QVRC_SUCCESS;
    }
    return transfer(pFile, nOffset, nullptr, pWords, nWords);
}
