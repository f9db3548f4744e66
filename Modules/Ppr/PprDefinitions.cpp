// The preprocessor's definition lists: singly linked, one heap block per
// definition holding the record, the name and the value.
#include <cstdlib>
#include <cstring>

#include "Ppr/PprPrivate.h"
#include "Qvg/QvgResultCodes.h"

static bool nameIs(const SPprDEFINITION *pDef, const char *pName, UI16 nNameLen)
{
    // Lengths are compared first, so memcmp never reads past the shorter name; names come in as
    // pointer and length, not zero-terminated.
    return pDef->mNameLen == nNameLen && std::memcmp(PprDefName(pDef), pName, nNameLen) == 0;
}

const SPprDEFINITION *PprFindDefinition(const SPprDEFINITION *pList, const char *pName,
                                        UI16 nNameLen)
{
    // Returns the first match; PprAddDefinition keeps each name unique within a list, so there is
    // at most one.
    for (const SPprDEFINITION *pDef = pList; pDef != nullptr; pDef = pDef->mpNext) {
        if (nameIs(pDef, pName, nNameLen)) {
            return pDef;
        }
    }
    return nullptr;
}

QVRESULTCODE PprAddDefinition(SPprDEFINITION **ppList, const char *pName, UI16 nNameLen,
                              const char *pValue, UI16 nValueLen)
{
    SPprDEFINITION **ppLink = ppList;
    // ppLink ends at the null link of the tail, so a new definition is appended there and a list
    // keeps the order in which names were defined.
    for (; *ppLink != nullptr; ppLink = &(*ppLink)->mpNext) {
        const SPprDEFINITION *pDef = *ppLink;
        if (nameIs(pDef, pName, nNameLen)) {
            bool fSame = pDef->mValueLen == nValueLen &&
                         std::memcmp(PprDefValue(pDef), pValue, nValueLen) == 0;
            return fSame ? QVRC_SUCCESS : QVRC_PPR_DEFINE_VALUE_DIFF;
        }
    }
    // Record, name, zero, value, zero in one block; e.g. name "AB" and value "7" need
    // sizeof(SPprDEFINITION) + 2 + 1 + 1 + 1 bytes.
    size_t nSize = sizeof(SPprDEFINITION) + nNameLen + 1u + nValueLen + 1u;
    auto *pNew = static_cast<SPprDEFINITION *>(std::malloc(nSize));
    if (pNew == nullptr) {
        return QVRC_PPR_MALLOC_FAIL;
    }
    pNew->mpNext = nullptr;
    pNew->mNameLen = nNameLen;
    pNew->mValueLen = nValueLen;
    // The text starts directly after the record, where PprDefName and PprDefValue look for it.
    char *pText = reinterpret_cast<char *>(pNew + 1);
    std::memcpy(pText, pName, nNameLen);
    pText[nNameLen] = 0;
    std::memcpy(pText + nNameLen + 1, pValue, nValueLen);
    pText[nNameLen + 1 + nValueLen] = 0;
    *ppLink = pNew;
    return QVRC_SUCCESS;
}

void PprRemoveDefinition(SPprDEFINITION **ppList, const char *pName, UI16 nNameLen)
{
    for (SPprDEFINITION **ppLink = ppList; *ppLink != nullptr; ppLink = &(*ppLink)->mpNext) {
        SPprDEFINITION *pDef = *ppLink;
        if (nameIs(pDef, pName, nNameLen)) {
            *ppLink = pDef->mpNext;
            std::free(pDef);
            return;
        }
    }
}

void PprFreeList(SPprDEFINITION **ppList)
{
    // Each next pointer is read before its node is freed; the head is set to null at the end so
    // the list reads as empty afterwards.
    SPprDEFINITION *pDef = *ppList;
    while (pDef != nullptr) {
        SPprDEFINITION *pNext = pDef->mpNext;
        std::free(pDef);
        pDef = pNext;
    }
    *ppList = nullptr;
}
