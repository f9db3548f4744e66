// Built-in circular buffers: two slots shared by the engine, each a ring of
// 32-bit items or free; a program names one by its slot number. A reset of a
// run context frees both.
#include "Run/RunBiPrivate.h"

static constexpr UI16 NUM_CIRCBUFS = 2;

struct SRunBiCIRCBUF {
    // True while msRing owns storage from RbfPubWrapBufferCreateItems.
    bool mfUsed;
    SRbfWRAPBUF msRing;
};

static thread_local SRunBiCIRCBUF gaCircBufs[NUM_CIRCBUFS]; // the engine of this thread

void RunBiCircBufReset(void)
{
    for (SRunBiCIRCBUF &sBuf : gaCircBufs) {
        if (sBuf.mfUsed) {
            RbfPubWrapBufferDestroy(&sBuf.msRing);
        }
        // Resets the slot to unused with a zeroed ring, also for slots that were never used.
        sBuf = SRunBiCIRCBUF{};
    }
}

// The ring of a handle in use, or null.
static SRbfWRAPBUF *ringOf(SI32 nHandle)
{
    // Refuses out-of-range numbers and free slots, so a destroyed handle is rejected.
    if (nHandle < 0 || nHandle >= NUM_CIRCBUFS || !gaCircBufs[nHandle].mfUsed) {
        return nullptr;
    }
    return &gaCircBufs[nHandle].msRing;
}

ERunBUILTIN RunBiCIRCBUFCREATE(SRunCONTEXT *c, const SRunARGS *a)
{
    UI16 *pHandle = nullptr;
    if (!RunBiIntRef(c, a, 0, &pHandle)) {
        return RUN_BUILTIN_DONE;
    }
    // The handle variable stays -1 unless a buffer is made, so every failure leaves it invalid.
    RunPubCellsSet(pHandle, UI32(-1));
    SI32 nSize = RunBiInt(a, 0);
    UI16 nSlot = 0;
    // Takes the lowest free slot; its number becomes the handle.
    while (nSlot < NUM_CIRCBUFS && gaCircBufs[nSlot].mfUsed) {
        ++nSlot;
    }
    if (nSlot == NUM_CIRCBUFS) {
        return RunBiDone(c, QVRC_RUN_NO_FREE_HANDLES);
    }
    // Checked here because the UI16 cast below would turn a negative size into a large one.
    if (nSize < 0 || nSize > RBF_MAX_WRAPBUF_ITEMS) {
        return RunBiDone(c, QVRC_RBF_INVALID_LEN);
    }
    QVRESULTCODE nResult = RbfPubWrapBufferCreateItems(&gaCircBufs[nSlot].msRing, UI16(nSize));
    if (!QvgIsFailure(nResult)) {
        // Marked used only once storage exists, so Reset and Destroy free only what was allocated.
        gaCircBufs[nSlot].mfUsed = true;
        RunPubCellsSet(pHandle, nSlot);
    }
    return RunBiDone(c, nResult);
}

// CIRCBUFWRITE and CIRCBUFOVERWRITE.
static ERunBUILTIN put(SRunCONTEXT *c, const SRunARGS *a, bool fOverwrite)
{
    SRbfWRAPBUF *pRing = ringOf(RunBiInt(a, 0));
    if (!pRing) {
        return RunBiDone(c, QVRC_RUN_INV_CIRCBUF_HANDLE);
    }
    UI32 nValue = RunPubArgInt(a, 1);
    // The buffer's code becomes the routine's result: FULL from a plain write, and WAS_FULL from
    // an overwrite that dropped the oldest item.
    return RunBiDone(c, fOverwrite ? RbfPubItemPutOverwrite(pRing, nValue)
                                   : RbfPubItemPut(pRing, nValue));
}

ERunBUILTIN RunBiCIRCBUFWRITE(SRunCONTEXT *c, const SRunARGS *a)
{
    return put(c, a, false);
}

ERunBUILTIN RunBiCIRCBUFOVERWRITE(SRunCONTEXT *c, const SRunARGS *a)
{
    return put(c, a, true);
}

ERunBUILTIN RunBiCIRCBUFREAD(SRunCONTEXT *c, const SRunARGS *a)
{
    UI16 *pValue = nullptr;
    if (!RunBiIntRef(c, a, 0, &pValue)) {
        return RUN_BUILTIN_DONE;
    }
    // The variable reads 0 on a bad handle, and also on an empty buffer because RbfPubItemGet
    // leaves nItem untouched. Only the result code tells a stored 0 from no item.
    RunPubCellsSet(pValue, 0);
    SRbfWRAPBUF *pRing = ringOf(RunBiInt(a, 0));
    if (!pRing) {
        return RunBiDone(c, QVRC_RUN_INV_CIRCBUF_HANDLE);
    }
    UI32 nItem = 0;
    QVRESULTCODE nResult = RbfPubItemGet(pRing, &nItem);
    RunPubCellsSet(pValue, nItem);
    return RunBiDone(c, nResult);
}

// The count; the result is 0 whatever the handle (a bad one counts 0 items).
ERunBUILTIN RunBiCIRCBUFITEMS(SRunCONTEXT *c, const SRunARGS *a)
{
    UI16 *pCount = nullptr;
    if (!RunBiIntRef(c, a, 0, &pCount)) {
        return RUN_BUILTIN_DONE;
    }
    SRbfWRAPBUF *pRing = ringOf(RunBiInt(a, 0));
    RunPubCellsSet(pCount, pRing ? RbfPubItemCount(pRing) : 0);
    return RunBiDone(c, 0);
}

ERunBUILTIN RunBiCIRCBUFDESTROY(SRunCONTEXT *c, const SRunARGS *a)
{
    UI16 *pHandle = nullptr;
    if (!RunBiIntRef(c, a, 0, &pHandle)) {
        return RUN_BUILTIN_DONE;
    }
    // A handle that is not in use is left alone, and the variable is set to -1 either way.
    SI32 nHandle = SI32(RunPubCellsGet(pHandle));
    if (ringOf(nHandle)) {
        RbfPubWrapBufferDestroy(&gaCircBufs[nHandle].msRing);
        gaCircBufs[nHandle].mfUsed = false;
    }
    RunPubCellsSet(pHandle, UI32(-1));
    return RUN_BUILTIN_DONE;
}
