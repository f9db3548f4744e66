// Look-ups in a target's name and event tables, and the type-letter scheme of
// built-in routines.
#include <algorithm>

#include "Qvg/QvgResultCodes.h"
#include "Qvl/QvlPublic.h"
#include "Sys/SysAssert.h"
#include "Tok/TokNameTable.h"

static UI8 upper(UI8 c)
{
    return (c >= 'a' && c <= 'z') ? UI8(c - 'a' + 'A') : c;
}

static bool equalsNoCase(const char *pA, const char *pB)
{
    for (; *pA != 0 && *pB != 0; ++pA, ++pB) {
        if (upper(UI8(*pA)) != upper(UI8(*pB))) {
            return false;
        }
    }
    return *pA == *pB;
}

// The text form of the token search: skip to the first entry with the name's
// search hash, then compare the run of entries that share it.
template <class TEntry> static const TEntry *findText(const TEntry *pTable, const char *pName)
{
    UI16 nHash = TknPubNameHash(pName);
    if (pTable == nullptr || nHash == 0) {
        return nullptr;
    }
    const TEntry *pEntry = pTable;
    while (pEntry->msKey.mSearchHash != 0 && pEntry->msKey.mSearchHash != nHash) {
        ++pEntry;
    }
    for (; pEntry->msKey.mSearchHash == nHash; ++pEntry) {
        if (equalsNoCase(pEntry->msKey.mpName, pName)) {
            return pEntry;
        }
    }
    return nullptr;
}

QVRESULTCODE TokPubLetterType(char cLetter, UI16 *pnType)
{
    DEVASSERT(pnType != nullptr);
    UI16 nType;
    switch (cLetter) {
    case 'A':
    case 'C':
        nType = QVLTYPE_UINT32;
        break;
    case 'B':
    case 'D':
        nType = QVLTYPE_SINT32;
        break;
    case 'E':
        nType = QVLTYPE_STRING;
        break;
    case 'a':
    case 'c':
        nType = QVLTYPE_UINT32 | QVLTYPE_REFTYPE_MASK;
        break;
    case 'b':
    case 'd':
        nType = QVLTYPE_SINT32 | QVLTYPE_REFTYPE_MASK;
        break;
    case 'e':
        nType = QVLTYPE_STRING | QVLTYPE_REFTYPE_MASK;
        break;
    default:
        // Table letters are checked when the tables are built; an unknown
        // letter comes from elsewhere and is refused with a code, not ended on.
        *pnType = QVLTYPE_ILLEGAL;
        return QVRC_TOK_UNKNOWN_VARTYPE_INBUILTIN;
    }
    *pnType = nType;
    return QVRC_SUCCESS;
}

char TokPubTypeLetter(UI16 nType)
{
    char cLetter;
    switch (nType & ~QVLTYPE_REFTYPE_MASK) {
    case QVLTYPE_UINT32:
        cLetter = 'C';
        break;
    case QVLTYPE_SINT32:
        cLetter = 'D';
        break;
    case QVLTYPE_STRING:
        cLetter = 'E';
        break;
    default:
        return 0;
    }
    return (nType & QVLTYPE_REFTYPE_MASK) != 0 ? char(cLetter - 'A' + 'a') : cLetter;
}

QVRESULTCODE TokPubCountArgs(const char *pArgLetters, UI16 *pnSimpleCells, UI16 *pnComplexRecords)
{
    DEVASSERT(pArgLetters != nullptr && pnSimpleCells != nullptr && pnComplexRecords != nullptr);
    UI16 nSimple = 0;
    UI16 nComplex = 0;
    for (const char *pLetter = pArgLetters; *pLetter != 0; ++pLetter) {
        UI16 nType;
        QVRESULTCODE nResult = TokPubLetterType(*pLetter, &nType);
        if (QvgIsFailure(nResult)) {
            *pnSimpleCells = 0;
            *pnComplexRecords = 0;
            return nResult;
        }
        if (QvlPubIsRefType(nType) || QvlPubIsComplexType(nType)) {
            ++nComplex;
        } else {
            nSimple = UI16(nSimple + 2);
        }
    }
    *pnSimpleCells = nSimple;
    *pnComplexRecords = nComplex;
    return QVRC_SUCCESS;
}

// Where the run of entries of each search hash starts in the target's name
// table: open addressing on the hash, built once on first use (the table is
// constant), so a look-up costs a probe instead of a bisection.
namespace {
constexpr UI16 INDEX_SLOTS = 1024; // a power of two, over twice a table's distinct hashes
struct SNameIndex {
    UI16 maHash[INDEX_SLOTS];  // search hash of the slot's run, 0 for a free slot
    UI16 maFirst[INDEX_SLOTS]; // its first entry
};
} // namespace

static UI16 indexSlot(UI16 nHash)
{
    return UI16((UI32(nHash) * 2654435761u) >> 22); // Fibonacci hashing to 10 bits
}

static UI16 probe(const SNameIndex &sIndex, UI16 nHash)
{
    UI16 nSlot = indexSlot(nHash);
    while (sIndex.maHash[nSlot] != 0 && sIndex.maHash[nSlot] != nHash) {
        nSlot = UI16((nSlot + 1u) & (INDEX_SLOTS - 1u));
    }
    return nSlot;
}

// The index of a table; null when the table has too many distinct hashes.
static const SNameIndex *buildIndex(const STokTARGETTABLES *pTables)
{
    static SNameIndex sIndex;
    UI16 nRuns = 0;
    for (UI16 i = 0; i < pTables->mNameCount; ++i) {
        UI16 nHash = pTables->mpNames[i].msKey.mSearchHash;
        if (i > 0 && pTables->mpNames[i - 1].msKey.mSearchHash == nHash) {
            continue;
        }
        if (++nRuns > INDEX_SLOTS / 2) {
            return nullptr;
        }
        UI16 nSlot = probe(sIndex, nHash);
        sIndex.maHash[nSlot] = nHash;
        sIndex.maFirst[nSlot] = i;
    }
    return &sIndex;
}

// The index of the target's tables (other tables are searched by bisection).
static const SNameIndex *nameIndex(const STokTARGETTABLES *pTables)
{
    static const STokTARGETTABLES *const pTarget = TokPubTargetTables();
    static const SNameIndex *const psIndex = buildIndex(pTarget);
    return pTables == pTarget ? psIndex : nullptr;
}

const STokNAMEENTRY *TokPubFindName(const STokTARGETTABLES *pTables,
                                    const STknLINEEXTRACT *pExtract)
{
    if (pTables == nullptr || pExtract == nullptr || pExtract->mSearchHash == 0) {
        return nullptr;
    }
    // Every name of the program is looked up here: the entries with the
    // token's hash are adjacent (the table's order, by length then name, keeps
    // the search hashes ascending); the index or a bisection finds the run.
    UI16 nHash = pExtract->mSearchHash;
    const STokNAMEENTRY *pEnd = pTables->mpNames + pTables->mNameCount;
    const STokNAMEENTRY *pEntry = nullptr;
    if (const SNameIndex *psIndex = nameIndex(pTables)) {
        UI16 nSlot = probe(*psIndex, nHash);
        if (psIndex->maHash[nSlot] == 0) {
            return nullptr;
        }
        pEntry = pTables->mpNames + psIndex->maFirst[nSlot];
    } else {
        pEntry = std::lower_bound(
            pTables->mpNames, pEnd, nHash,
            [](const STokNAMEENTRY &sEntry, UI16 nKey) { return sEntry.msKey.mSearchHash < nKey; });
    }
    for (; pEntry != pEnd && pEntry->msKey.mSearchHash == nHash; ++pEntry) {
        if (TknPubTokenEquals(pExtract, pEntry->msKey.mpName)) {
            return pEntry;
        }
    }
    return nullptr;
}

const STokNAMEENTRY *TokPubFindNameText(const STokTARGETTABLES *pTables, const char *pName)
{
    if (pTables == nullptr || pName == nullptr) {
        return nullptr;
    }
    return findText(pTables->mpNames, pName);
}

const STokNAMEENTRY *TokPubFindKeywordNumber(const STokTARGETTABLES *pTables, UI16 nNumber)
{
    if (pTables == nullptr) {
        return nullptr;
    }
    // Numbers ascend in table order: binary search.
    const STokNAMEENTRY *pFirst = pTables->mpNames;
    const STokNAMEENTRY *pLast = pFirst + pTables->mNameCount;
    const STokNAMEENTRY *pFound =
        std::lower_bound(pFirst, pLast, nNumber, [](const STokNAMEENTRY &sEntry, UI16 nKey) {
            return sEntry.mKeywordNumber < nKey;
        });
    return (pFound != pLast && pFound->mKeywordNumber == nNumber) ? pFound : nullptr;
}

const STokNAMEENTRY *TokPubFindBuiltin(const STokTARGETTABLES *pTables, bool fFunction, UI16 nId)
{
    if (pTables == nullptr) {
        return nullptr;
    }
    ETokHANDLER eKind = fFunction ? TOK_HANDLER_BUILTIN_FNC : TOK_HANDLER_BUILTIN_SUB;
    for (const STokNAMEENTRY *pEntry = pTables->mpNames; pEntry->msKey.mSearchHash != 0; ++pEntry) {
        if (pEntry->meHandler == eKind && pEntry->mId == nId) {
            return pEntry;
        }
    }
    return nullptr;
}

// Reports a match (or its absence) of the two-table event search.
static QVRESULTCODE eventResult(const STokEVENTENTRY *pBit, const STokEVENTENTRY *pMessage,
                                UI16 *pnEvent, bool *pfMessage)
{
    DEVASSERT(pnEvent != nullptr && pfMessage != nullptr);
    const STokEVENTENTRY *pFound = pBit != nullptr ? pBit : pMessage;
    *pnEvent = pFound != nullptr ? pFound->mEvent : 0;
    *pfMessage = pFound != nullptr && pBit == nullptr;
    return pFound != nullptr ? QVRC_SUCCESS : QVRC_TOK_UNKNOWN_SYMBOL;
}

QVRESULTCODE TokPubFindEvent(const STokTARGETTABLES *pTables, const STknLINEEXTRACT *pExtract,
                             UI16 *pnEvent, bool *pfMessage)
{
    const STokEVENTENTRY *pBit = nullptr;
    const STokEVENTENTRY *pMessage = nullptr;
    if (pTables != nullptr && pExtract != nullptr) {
        pBit = TknPubFindKeyword(pExtract, pTables->mpBitEvents);
        if (pBit == nullptr) {
            pMessage = TknPubFindKeyword(pExtract, pTables->mpMessageEvents);
        }
    }
    return eventResult(pBit, pMessage, pnEvent, pfMessage);
}

QVRESULTCODE TokPubFindEventText(const STokTARGETTABLES *pTables, const char *pName, UI16 *pnEvent,
                                 bool *pfMessage)
{
    const STokEVENTENTRY *pBit = nullptr;
    const STokEVENTENTRY *pMessage = nullptr;
    if (pTables != nullptr && pName != nullptr) {
        pBit = findText(pTables->mpBitEvents, pName);
        if (pBit == nullptr) {
            pMessage = findText(pTables->mpMessageEvents, pName);
        }
    }
    return eventResult(pBit, pMessage, pnEvent, pfMessage);
}

const STokEVENTENTRY *TokPubFindEventNumber(const STokTARGETTABLES *pTables, bool fMessage,
                                            UI16 nEvent)
{
    if (pTables == nullptr) {
        return nullptr;
    }
    for (const STokEVENTENTRY *pEntry = fMessage ? pTables->mpMessageEvents : pTables->mpBitEvents;
         pEntry->msKey.mSearchHash != 0; ++pEntry) {
        if (pEntry->mEvent == nEvent) {
            return pEntry;
        }
    }
    return nullptr;
}
