// An index over the global DIM chain and the routine chain of the output, so
// that finding a global or a routine costs one probe instead of a walk along
// a chain that grows with the program (and, once the file outgrows the page
// cache, a disk read for every record passed); and buckets for the name cache.
//
// The records stay in the file, which remains the compiler's symbol table;
// the index only remembers, for the CRC hash of each name, the first record of
// the chain that has it. Every record that can match a name has that name's
// CRC hash (the cross-compiler stores exactly that hash; the terminal engine
// stores the name itself), so walking the chain from that record finds the
// same record as a walk from the chain's head. The index catches up with the
// chain lazily: records appended since the last look-up are added before the
// next one, so each record is read once.
#include <cstdlib>

#include "Qvl/QvlPublic.h"
#include "Tok/TokPrivate.h"

// One chain's index: open addressing on the name's CRC hash.
struct STokINDEXTABLE {
    UI16 *mpKeys;    // CRC hash of each slot's name
    UI16 *mpOffsets; // record offset, TKS_NONE for a free slot
    UI16 mCapacity;  // slots, a power of two (0 before the first record)
    UI16 mCount;     // slots in use
    UI16 mLastLink;  // "next" word of the last record indexed, TKS_NONE for none
    bool mfDisabled; // a name could not be read: look-ups walk the chain
};

// Buckets of the name cache (names by the low bits of their hash).
static constexpr UI16 NAME_BUCKETS = 1024;

struct STokINDEX {
    STokINDEXTABLE msGlobals;
    STokINDEXTABLE msLabels;
    STokNAME *maNames[NAME_BUCKETS];
};

static constexpr UI16 FIRST_CAPACITY = 256;
static constexpr UI16 MAX_CAPACITY = 0x8000; // more than twice the records a file holds
static constexpr UI16 MAX_NAME = 255;

static void initTable(STokINDEXTABLE *psTable)
{
    *psTable = {nullptr, nullptr, 0, 0, TKS_NONE, false};
}

static void freeTable(STokINDEXTABLE *psTable)
{
    std::free(psTable->mpKeys);
    initTable(psTable);
}

void TokIndexFree(STokCONTEXT *psContext)
{
    if (psContext->mpIndex != nullptr) {
        freeTable(&psContext->mpIndex->msGlobals);
        freeTable(&psContext->mpIndex->msLabels);
        std::free(psContext->mpIndex);
        psContext->mpIndex = nullptr;
    }
}

static UI16 slotOf(const STokINDEXTABLE *psTable, UI16 nKey)
{
    // Fibonacci hashing spreads the 16-bit keys over the table.
    UI32 nMixed = UI32(nKey) * 40503u;
    UI16 nSlot = UI16(nMixed & (psTable->mCapacity - 1u));
    while (psTable->mpOffsets[nSlot] != TKS_NONE && psTable->mpKeys[nSlot] != nKey) {
        nSlot = UI16((nSlot + 1u) & (psTable->mCapacity - 1u));
    }
    return nSlot;
}

// Keeps the table at most half full.
static QVRESULTCODE makeRoom(STokINDEXTABLE *psTable)
{
    if (psTable->mCapacity != 0 && psTable->mCount < psTable->mCapacity / 2) {
        return QVRC_SUCCESS;
    }
    UI16 nCapacity = psTable->mCapacity == 0 ? FIRST_CAPACITY : UI16(psTable->mCapacity * 2);
    if (psTable->mCapacity >= MAX_CAPACITY) {
        return QVRC_TKS_PCODEFILE_INVALID; // more records than a file can hold
    }
    UI16 *pBlock = static_cast<UI16 *>(std::malloc(2u * nCapacity * sizeof(UI16)));
    if (pBlock == nullptr) {
        return QVRC_MALLOC_FAIL;
    }
    STokINDEXTABLE sNew = *psTable;
    sNew.mpKeys = pBlock;
    sNew.mpOffsets = pBlock + nCapacity;
    sNew.mCapacity = nCapacity;
    for (UI16 i = 0; i < nCapacity; ++i) {
        sNew.mpOffsets[i] = TKS_NONE;
    }
    for (UI16 i = 0; i < psTable->mCapacity; ++i) {
        if (psTable->mpOffsets[i] != TKS_NONE) {
            UI16 nSlot = slotOf(&sNew, psTable->mpKeys[i]);
            sNew.mpKeys[nSlot] = psTable->mpKeys[i];
            sNew.mpOffsets[nSlot] = psTable->mpOffsets[i];
        }
    }
    std::free(psTable->mpKeys);
    *psTable = sNew;
    return QVRC_SUCCESS;
}

// The first record with a key stays: it is where a walk would meet it first.
static QVRESULTCODE insert(STokINDEXTABLE *psTable, UI16 nKey, UI16 nOffset)
{
    QVRESULTCODE nResult = makeRoom(psTable);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nSlot = slotOf(psTable, nKey);
    if (psTable->mpOffsets[nSlot] == TKS_NONE) {
        psTable->mpKeys[nSlot] = nKey;
        psTable->mpOffsets[nSlot] = nOffset;
        ++psTable->mCount;
    }
    return QVRC_SUCCESS;
}

// The key of the record at nAt (nWords long): the stored hash where that is
// the CRC hash, else the CRC hash of the name stored after the record.
static QVRESULTCODE recordKey(STksFILE *pFile, UI16 nAt, UI16 nWords, bool *pfReadable, UI16 *pnKey)
{
    *pfReadable = true;
    if (!TKS_NAMES_IN_FILE) {
        return TksPubReadWords(pFile, UI16(nAt + TKS_DIM_HASH), pnKey, 1);
    }
    static_assert(TKS_DIM_HASH == TKS_RTN_HASH, "both records keep their hash in word 2");
    UI8 baName[MAX_NAME];
    UI16 nBytes = 0;
    UI16 nNameAt = UI16(nAt + nWords);
    QVRESULTCODE nResult = TksPubReadStrConst(pFile, &nNameAt, baName, MAX_NAME, &nBytes);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    *pfReadable = nBytes <= MAX_NAME;
    SRbfRING sName;
    RbfPubInitFromBytes(&sName, baName, *pfReadable ? nBytes : 0);
    *pnKey = TksPubCrcNameHash(&sName);
    return QVRC_SUCCESS;
}

// The words of the record at nAt (its opcode decides for routine records).
static QVRESULTCODE recordWords(STksFILE *pFile, UI16 nAt, UI16 *pnWords)
{
    UI16 nWord0 = 0;
    QVRESULTCODE nResult = TksPubReadWords(pFile, nAt, &nWord0, 1);
    *pnWords = TksPubLengthOf(nWord0);
    if (!QvgIsFailure(nResult) && *pnWords < TKS_DIM_WORDS) {
        nResult = QVRC_TKS_PCODEFILE_INVALID;
    }
    return nResult;
}

// Adds the records appended to the chain since the last call.
static QVRESULTCODE catchUp(STksFILE *pFile, STokINDEXTABLE *psTable, const STksCHAIN *psChain)
{
    if (psTable->mfDisabled || psChain->mFirst == TKS_NONE ||
        psTable->mLastLink == psChain->mLastLink) {
        return QVRC_SUCCESS;
    }
    UI16 nAt = psChain->mFirst;
    QVRESULTCODE nResult = QVRC_SUCCESS;
    if (psTable->mLastLink != TKS_NONE) {
        nResult = TksPubReadWords(pFile, psTable->mLastLink, &nAt, 1);
    }
    while (!QvgIsFailure(nResult) && nAt != TKS_NONE) {
        if (psTable->mLastLink != TKS_NONE && nAt <= psTable->mLastLink) {
            return QVRC_TKS_PCODEFILE_INVALID; // links always lead forward
        }
        UI16 nWords = 0;
        UI16 nKey = 0;
        bool fReadable = true;
        nResult = recordWords(pFile, nAt, &nWords);
        if (!QvgIsFailure(nResult)) {
            nResult = recordKey(pFile, nAt, nWords, &fReadable, &nKey);
        }
        if (!QvgIsFailure(nResult) && !fReadable) {
            psTable->mfDisabled = true;
            return QVRC_SUCCESS;
        }
        if (!QvgIsFailure(nResult)) {
            nResult = insert(psTable, nKey, nAt);
        }
        psTable->mLastLink = UI16(nAt + TKS_DIM_NEXT);
        if (!QvgIsFailure(nResult)) {
            nResult = TksPubReadWords(pFile, psTable->mLastLink, &nAt, 1);
        }
    }
    return nResult;
}

static QVRESULTCODE openIndex(STokCONTEXT *psContext)
{
    if (psContext->mpIndex != nullptr) {
        return QVRC_SUCCESS;
    }
    psContext->mpIndex = static_cast<STokINDEX *>(std::malloc(sizeof(STokINDEX)));
    if (psContext->mpIndex == nullptr) {
        return QVRC_MALLOC_FAIL;
    }
    initTable(&psContext->mpIndex->msGlobals);
    initTable(&psContext->mpIndex->msLabels);
    TokIndexForgetNames(psContext);
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// The name cache's buckets
// ---------------------------------------------------------------------------

QVRESULTCODE TokIndexAddName(STokCONTEXT *psContext, STokNAME *psName)
{
    psName->mpSameBucket = nullptr;
    QVRESULTCODE nResult = openIndex(psContext);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    STokNAME *&psBucket = psContext->mpIndex->maNames[psName->mHash % NAME_BUCKETS];
    psName->mpSameBucket = psBucket;
    psBucket = psName;
    return QVRC_SUCCESS;
}

// The name added last with the hash, as a walk of the cache's list finds it.
const STokNAME *TokIndexFindName(const STokCONTEXT *psContext, UI16 nHash)
{
    if (psContext->mpIndex == nullptr) {
        return nullptr;
    }
    const STokNAME *psName = psContext->mpIndex->maNames[nHash % NAME_BUCKETS];
    while (psName != nullptr && psName->mHash != nHash) {
        psName = psName->mpSameBucket;
    }
    return psName;
}

void TokIndexForgetNames(STokCONTEXT *psContext)
{
    if (psContext->mpIndex != nullptr) {
        for (STokNAME *&psBucket : psContext->mpIndex->maNames) {
            psBucket = nullptr;
        }
    }
}

// Where a walk along the chain for the current token may start: the indexed
// record of its key, TKS_NONE when no record has it, or the chain's head when
// the index cannot tell.
static QVRESULTCODE walkStart(STokCONTEXT *psContext, bool fLabels, UI16 *pnStart)
{
    const STksCHAIN *psChain = fLabels ? &psContext->msLabels : &psContext->msGlobalVars;
    *pnStart = psChain->mFirst;
    if (*pnStart == TKS_NONE) {
        return QVRC_SUCCESS;
    }
    QVRESULTCODE nResult = openIndex(psContext);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    STokINDEXTABLE *psTable =
        fLabels ? &psContext->mpIndex->msLabels : &psContext->mpIndex->msGlobals;
    nResult = catchUp(psContext->mpFile, psTable, psChain);
    if (QvgIsFailure(nResult) || psTable->mfDisabled) {
        return nResult;
    }
    UI16 nKey = TokTokenCrc(psContext);
    *pnStart = psTable->mCount == 0 ? TKS_NONE : psTable->mpOffsets[slotOf(psTable, nKey)];
    return QVRC_SUCCESS;
}

QVRESULTCODE TokFindGlobal(STokCONTEXT *psContext, STksVARDEF *psVar)
{
    UI16 nStart = TKS_NONE;
    QVRESULTCODE nResult = walkStart(psContext, false, &nStart);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    return TokFindInChain(psContext, psContext->mpFile, nStart, QVLVARSPACE_GLOBAL, psVar);
}

QVRESULTCODE TokFindRoutine(STokCONTEXT *psContext, STksROUTINE *psRoutine)
{
    UI16 nStart = TKS_NONE;
    QVRESULTCODE nResult = walkStart(psContext, true, &nStart);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (nStart == TKS_NONE) {
        return QVRC_TOK_LABEL_MISSING;
    }
    return TksPubFindRoutineHashed(psContext->mpFile, nStart, &psContext->msLine.msToken,
                                   TokTokenNameHash(psContext), psRoutine);
}
