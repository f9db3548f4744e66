// String comparison, search and small keyword tables kept in a string.
#include <cstring>

#include "Str/StrPrivate.h"
#include "Sys/SysAssert.h"

static constexpr UI16 TABLE_ENTRY_HEADER = 2; // identifier byte, key length byte
// The key length is stored in a single byte, which limits keys to 255 bytes.
static constexpr UI16 TABLE_KEY_MAX = 255;

bool StrPubEqualExact(UI8 nMainByte, UI8 nSubByte)
{
    return nMainByte == nSubByte;
}

static UI8 upper(UI8 nByte)
{
    // Only ASCII a to z are folded; other bytes, including those above 127, compare exactly.
    return (nByte >= 'a' && nByte <= 'z') ? UI8(nByte - 32) : nByte;
}

bool StrPubEqualNoCase(UI8 nMainByte, UI8 nSubByte)
{
    return upper(nMainByte) == upper(nSubByte);
}

int StrPubCompare(const SStrSTRING *pFirst, const SStrSTRING *pSecond)
{
    UI16 nFirst = StrPubLength(pFirst);
    UI16 nSecond = StrPubLength(pSecond);
    if (nFirst != nSecond) {
        // Length decides first: "B" against "AA" answers -1 without the bytes being looked at.
        return nFirst > nSecond ? 1 : -1;
    }
    if (nFirst == 0) {
        return 0;
    }
    int nOrder = std::memcmp(strData(pFirst), strData(pSecond), nFirst);
    // This reduces memcmp's result to exactly -1, 0 or 1.
    return (nOrder > 0) - (nOrder < 0);
}

bool StrPubFind(const SStrSTRING *pMain, const SStrSTRING *pSub, UI16 *pPos, UI16 nTries,
                StrEqualFunc pEqual)
{
    DEVASSERT(pPos);
    DEVASSERT(pEqual);
    UI16 nMainLen = StrPubLength(pMain);
    UI16 nSubLen = StrPubLength(pSub);
    // Fails when no start position is left or the rest from *pPos is shorter than the sought
    // string.
    if (nMainLen == 0 || *pPos >= nMainLen || nMainLen - *pPos < nSubLen) {
        return false;
    }
    if (nSubLen == 0) {
        // An empty sought string matches at *pPos, which stays unchanged.
        return true;
    }
    const UI8 *pMainData = strData(pMain);
    const UI8 *pSubData = strData(pSub);
    // This is the number of start positions at which the sought string still fits: main 10, sub 3
    // and *pPos 2 give 6, starts 2 to 7.
    UI32 nFits = UI32(nMainLen - nSubLen - *pPos) + 1;
    UI32 nLimit = (nTries == 0 || nTries > nFits) ? nFits : nTries;
    if (pEqual == StrPubEqualExact) {
        // Exact search: memchr finds each candidate for the first byte.
        const UI8 *pStart = pMainData + *pPos;
        const UI8 *pEnd = pStart + nLimit; // past the last start tried
        for (const UI8 *pHere = pStart; pHere < pEnd; ++pHere) {
            // memchr is bounded by pEnd, so it only finds allowed starts, and at each of them
            // nSubLen bytes fit in the main string.
            pHere = static_cast<const UI8 *>(std::memchr(pHere, pSubData[0], size_t(pEnd - pHere)));
            if (!pHere) {
                return false;
            }
            // The first byte already matched, so only the remaining nSubLen - 1 bytes are
            // compared.
            if (std::memcmp(pHere + 1, pSubData + 1, nSubLen - 1u) == 0) {
                *pPos = UI16(*pPos + (pHere - pStart));
                return true;
            }
        }
        return false;
    }
    for (UI32 nTry = 0; nTry < nLimit; nTry++) {
        const UI8 *pHere = pMainData + *pPos + nTry;
        UI16 i = 0;
        // The comparer receives the main byte first and the sought byte second.
        while (i < nSubLen && pEqual(pHere[i], pSubData[i])) {
            i++;
        }
        if (i == nSubLen) {
            *pPos = UI16(*pPos + nTry);
            return true;
        }
    }
    return false;
}

int StrPubTableAdd(SStrSTRING *pTable, const SStrSTRING *pKey, UI16 nIdentifier)
{
    UI16 nKeyLen = StrPubLength(pKey);
    // An empty key is reported before its length and the identifier are checked.
    if (nKeyLen == 0) {
        return 4;
    }
    if (nKeyLen > TABLE_KEY_MAX) {
        return 3;
    }
    if (nIdentifier > 0xFF) {
        return 1;
    }
    // A half-written entry would corrupt the table: undo everything on failure.
    UI16 nOldLen = StrPubLength(pTable);
    const UI8 baHeader[TABLE_ENTRY_HEADER] = {UI8(nIdentifier), UI8(nKeyLen)};
    QVRESULTCODE nResult = StrPubAppend(pTable, baHeader, TABLE_ENTRY_HEADER);
    if (nResult == QVRC_SUCCESS) {
        nResult = StrPubAppendString(pTable, pKey);
    }
    if (nResult != QVRC_SUCCESS) {
        // Restoring the old length drops a header or partial key appended before the failure.
        StrPubSetLength(pTable, nOldLen);
        return 2;
    }
    return 0;
}

SI16 StrPubTableFind(const SStrSTRING *pTable, const SStrSTRING *pKey, StrEqualFunc pEqual)
{
    UI16 nKeyLen = StrPubLength(pKey);
    if (nKeyLen == 0 || nKeyLen > TABLE_KEY_MAX) {
        return -3;
    }
    UI16 nTableLen = StrPubLength(pTable);
    // A table shorter than one header plus a one-byte key answers -2, and that includes the empty
    // table.
    if (nTableLen < TABLE_ENTRY_HEADER + 1) {
        return -2;
    }
    const UI8 *pData = strData(pTable);
    for (UI32 nAt = 0; nAt < nTableLen;) {
        // Each entry is bounds-checked before its header or key is read, so a truncated entry
        // answers -2 instead of reading past the length.
        if (nAt + TABLE_ENTRY_HEADER > nTableLen) {
            return -2;
        }
        UI8 nIdentifier = pData[nAt];
        UI16 nEntryLen = pData[nAt + 1];
        UI32 nKeyAt = nAt + TABLE_ENTRY_HEADER;
        if (nKeyAt + nEntryLen > nTableLen) {
            return -2;
        }
        UI16 nPos = UI16(nKeyAt);
        // With equal lengths and one try at the key position, StrPubFind compares the whole entry
        // key. The first matching entry wins over any later duplicates.
        if (nEntryLen == nKeyLen && StrPubFind(pTable, pKey, &nPos, 1, pEqual)) {
            return nIdentifier;
        }
        // The walk steps over the header and key to the next entry.
        nAt = nKeyAt + nEntryLen;
    }
    return -1;
}
