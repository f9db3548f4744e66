// Prioritised function lists: ordered callbacks such as the shutdown list.
#include <cstdlib>
#include <cstring>

#include "Msc/MscPublic.h"
#include "Sys/SysAssert.h"

// Slots of an entry's first arrays; full arrays grow by MSC_FUNCLIST_GROWTH.
#if QV_VARIANT_KORVO
static constexpr UI16 MSC_FUNCLIST_FIRST_SLOTS = 4;
#else
static constexpr UI16 MSC_FUNCLIST_FIRST_SLOTS = 2;
#endif
static constexpr UI16 MSC_FUNCLIST_GROWTH = 2;

SMscFUNCLIST *MscPubFuncListCreate(void)
{
    return static_cast<SMscFUNCLIST *>(std::calloc(1, sizeof(SMscFUNCLIST)));
}

// Gives the entry zeroed arrays of nNumofItems slots (both in one block),
// keeping the filled slots. False when memory is short.
static bool resizeEntry(SMscFUNCLISTENTRY *pEntry, UI16 nNumofItems)
{
    // The report quotes the expression as written.
    // clang-format off
    DEVASSERT(nNumofItems<1000);
    // clang-format on
    void *pBlock = std::calloc(nNumofItems, sizeof(MscFuncListFunc) + sizeof(MSCCOOKIE));
    if (pBlock == nullptr)
        return false;
    // Cookies first: they have the stricter alignment of the two.
    MSCCOOKIE *pCookies = static_cast<MSCCOOKIE *>(pBlock);
    MscFuncListFunc *pFuncs = reinterpret_cast<MscFuncListFunc *>(pCookies + nNumofItems);
    if (pEntry->mListUsed != 0) {
        std::memcpy(pFuncs, pEntry->mpFunc, pEntry->mListUsed * sizeof(MscFuncListFunc));
        std::memcpy(pCookies, pEntry->mppCookie, pEntry->mListUsed * sizeof(MSCCOOKIE));
    }
    std::free(pEntry->mppCookie);
    pEntry->mppCookie = pCookies;
    pEntry->mpFunc = pFuncs;
    pEntry->mListLen = nNumofItems;
    return true;
}

QVRESULTCODE MscPubFuncListAdd(SMscFUNCLIST *pList, MscFuncListFunc pFunc, MSCCOOKIE nCookie,
                               UI16 nPriority)
{
    if (pList == nullptr)
        return QVRC_NULL_POINTER;
    if (nPriority >= MSC_FUNCLIST_PRIORITY_NUMOF)
        return QVRC_MSC_INVALID_PRIORITY;
    DEVASSERT(pFunc != nullptr);
    SMscFUNCLISTENTRY *pEntry = &pList->mFuncArr[nPriority];
    if (pEntry->mListUsed == pEntry->mListLen) {
        UI16 nSlots = pEntry->mListLen == 0 ? MSC_FUNCLIST_FIRST_SLOTS
                                            : (UI16)(pEntry->mListLen + MSC_FUNCLIST_GROWTH);
        if (!resizeEntry(pEntry, nSlots))
            return QVRC_MALLOC_FAIL;
    }
    pEntry->mpFunc[pEntry->mListUsed] = pFunc;
    pEntry->mppCookie[pEntry->mListUsed] = nCookie;
    pEntry->mListUsed++;
    return QVRC_SUCCESS;
}

void MscPubFuncListCallAll(SMscFUNCLIST *pList, MscFuncListWait pWait)
{
    DEVASSERT(pList != nullptr);
    for (SMscFUNCLISTENTRY &sEntry : pList->mFuncArr) {
        for (UI16 nSlot = sEntry.mListLen; nSlot-- > 0;) {
            MscFuncListFunc pFunc = sEntry.mpFunc[nSlot];
            if (pFunc == nullptr)
                continue;
            while (pFunc(sEntry.mppCookie[nSlot]) == 0) {
                if (pWait != nullptr)
                    pWait();
            }
        }
    }
}

void MscPubFuncListDestroy(SMscFUNCLIST **ppList)
{
    DEVASSERT(ppList != nullptr);
    if (*ppList == nullptr)
        return;
    for (SMscFUNCLISTENTRY &sEntry : (*ppList)->mFuncArr)
        std::free(sEntry.mppCookie);
    std::free(*ppList);
    *ppList = nullptr;
}
