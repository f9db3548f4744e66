// The table behind the 32-bit block handles of complex records. A handle holds
// a slot index (low 20 bits, from 1) and the slot's generation (high 12 bits);
// freeing a slot advances its generation, so an old handle no longer matches.
// Slots live in chunks that never move, so a lookup reads without locking;
// taking and returning slots is serialised.
#include <cstdlib>
#include <mutex>

#include "Qvl/QvlPublic.h"
#include "Sys/SysAssert.h"

static constexpr UI32 INDEX_BITS = 20;
static constexpr UI32 INDEX_MASK = (1u << INDEX_BITS) - 1;
static constexpr UI32 GENERATION_MASK = 0xFFF;
static constexpr UI32 CHUNK_SLOTS = 4096;
static constexpr UI32 CHUNK_COUNT = (INDEX_MASK + 1) / CHUNK_SLOTS;

struct Slot {
    void *mpBlock;  // null while the slot is free
    UI32 mNextFree; // next free slot index, 0 for none
    UI16 mGeneration;
};

static Slot *gapChunk[CHUNK_COUNT];
static UI32 gnSlotsMade; // slots 1..gnSlotsMade exist
static UI32 gnFirstFree; // head of the free-slot chain, 0 for none
static UI32 gnInUse;
static std::mutex gMutex;

static Slot *slotAt(UI32 nIndex)
{
    return &gapChunk[nIndex / CHUNK_SLOTS][nIndex % CHUNK_SLOTS];
}

// The live slot a handle names, or null when the handle is stale or invalid.
static Slot *liveSlot(QVLBLOCKHANDLE nHandle)
{
    UI32 nIndex = nHandle & INDEX_MASK;
    if (nIndex == 0 || nIndex >= CHUNK_COUNT * CHUNK_SLOTS || !gapChunk[nIndex / CHUNK_SLOTS]) {
        return nullptr;
    }
    Slot *pSlot = slotAt(nIndex);
    if (!pSlot->mpBlock || pSlot->mGeneration != (nHandle >> INDEX_BITS)) {
        return nullptr;
    }
    return pSlot;
}

static Slot *checkedSlot(QVLBLOCKHANDLE nHandle)
{
    Slot *pLiveSlot = liveSlot(nHandle);
    DEVASSERT(pLiveSlot);
    return pLiveSlot;
}

// A free slot index, making a new one when none is free; 0 when out of room.
static UI32 takeSlot()
{
    if (gnFirstFree != 0) {
        UI32 nIndex = gnFirstFree;
        gnFirstFree = slotAt(nIndex)->mNextFree;
        return nIndex;
    }
    UI32 nIndex = gnSlotsMade + 1;
    if (nIndex >= CHUNK_COUNT * CHUNK_SLOTS) {
        return 0;
    }
    Slot *&pChunk = gapChunk[nIndex / CHUNK_SLOTS];
    if (!pChunk) {
        pChunk = static_cast<Slot *>(std::calloc(CHUNK_SLOTS, sizeof(Slot)));
        if (!pChunk) {
            return 0;
        }
    }
    gnSlotsMade = nIndex;
    return nIndex;
}

QVLBLOCKHANDLE QvlPubBlockHandleNew(void *pBlock)
{
    DEVASSERT(pBlock);
    std::lock_guard<std::mutex> sLock(gMutex);
    UI32 nIndex = takeSlot();
    if (nIndex == 0) {
        return QVL_NO_BLOCK;
    }
    Slot *pSlot = slotAt(nIndex);
    pSlot->mpBlock = pBlock;
    pSlot->mNextFree = 0;
    gnInUse++;
    return (UI32(pSlot->mGeneration) << INDEX_BITS) | nIndex;
}

void *QvlPubBlockAddress(QVLBLOCKHANDLE nHandle)
{
    if (nHandle == QVL_NO_BLOCK) {
        return nullptr;
    }
    return checkedSlot(nHandle)->mpBlock;
}

void QvlPubBlockHandleSet(QVLBLOCKHANDLE nHandle, void *pBlock)
{
    DEVASSERT(pBlock);
    checkedSlot(nHandle)->mpBlock = pBlock;
}

void QvlPubBlockHandleFree(QVLBLOCKHANDLE nHandle)
{
    std::lock_guard<std::mutex> sLock(gMutex);
    Slot *pSlot = checkedSlot(nHandle);
    pSlot->mpBlock = nullptr;
    pSlot->mGeneration = UI16((pSlot->mGeneration + 1) & GENERATION_MASK);
    pSlot->mNextFree = gnFirstFree;
    gnFirstFree = nHandle & INDEX_MASK;
    gnInUse--;
}

UI32 QvlPubBlockHandlesInUse(void)
{
    std::lock_guard<std::mutex> sLock(gMutex);
    return gnInUse;
}
