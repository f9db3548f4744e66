// Operations of the command processor on a run context: pushing and dropping
// values, storing the arguments of a routine it is about to call, finding a
// variable by its symbol record, and taking a function's result. Every one
// checks stacks, spaces and the local area before anything moves.
#include "Run/RunPrivate.h"

QVRESULTCODE RunPubPushInt(SRunCONTEXT *psRun, UI32 nValue)
{
    // A 32-bit value takes two cells of the simple stack; the room is checked first, so an
    // overflow leaves the stack untouched.
    if (RunSimpleRoom(psRun) < 2) {
        return QVRC_RUN_SIMPLESTACK_OVERFLOW;
    }
    RunPush32(psRun, nValue);
    return QVRC_SUCCESS;
}

QVRESULTCODE RunPubPushText(SRunCONTEXT *psRun, const void *pBytes, UI16 nBytes)
{
    if (RunComplexRoom(psRun) < 1) {
        return QVRC_RUN_COMPLEXSTACK_OVERFLOW;
    }
    // The text is built in the free slot just below the complex top, and mpTos only moves once the
    // string exists. A failing init releases and clears that slot, so the stack looks as it did
    // before the call.
    UQvlComplexVar *pSlot = psRun->msStacks.msComplex.mpTos - 1;
    QvlPubClearComplexVar(pSlot);
    QVRESULTCODE nResult = StrPubInitFromBytes(&pSlot->msString, pBytes, nBytes);
    if (QvgIsFailure(nResult)) {
        QvlPubReleaseComplexVar(pSlot);
        QvlPubClearComplexVar(pSlot);
        return nResult;
    }
    psRun->msStacks.msComplex.mpTos = pSlot;
    return QVRC_SUCCESS;
}

QVRESULTCODE RunPubPushComplexCopy(SRunCONTEXT *psRun, const UQvlComplexVar *pValue)
{
    if (RunComplexRoom(psRun) < 1) {
        return QVRC_RUN_COMPLEXSTACK_OVERFLOW;
    }
    // When the copy fails, one complex record is dropped again before the error is returned.
    QVRESULTCODE nResult = RunPushCopy(psRun, pValue);
    if (QvgIsFailure(nResult)) {
        RunDropComplex(psRun, 1);
    }
    return nResult;
}

// A reference record to element nIndex of a global or super variable.
static QVRESULTCODE referenceTo(SRunCONTEXT *c, const STksVARDEF *psVar, UI16 nIndex,
                                UQvlComplexVar *pRecord)
{
    UI16 *pCells = nullptr;
    UQvlComplexVar *pTarget = nullptr;
    QVRESULTCODE nResult = RunPubVarAddress(c, psVar, nIndex, &pCells, &pTarget);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nType = QvlPubBaseType(psVar->mVarType);
    // Simple elements take two cells and complex ones a single record. For example, address 10 and
    // index 3 give offset 16 for a simple variable and 13 for a complex one.
    UI32 nOffset = psVar->mAddress + UI32(nIndex) * (QvlPubIsComplexType(nType) ? 1 : 2);
    QvlPubClearComplexVar(pRecord);
    return QvlPubInitRefVar(&pRecord->msRefVar, UI16(nOffset), 0, psVar->mMemSpace, nType);
}

QVRESULTCODE RunPubPushReference(SRunCONTEXT *psRun, const STksVARDEF *psVar, UI16 nIndex)
{
    if (RunComplexRoom(psRun) < 1) {
        return QVRC_RUN_COMPLEXSTACK_OVERFLOW;
    }
    // The reference is built in a local record and stored only on success, so a failing lookup
    // leaves the complex stack unchanged.
    UQvlComplexVar sRef;
    QVRESULTCODE nResult = referenceTo(psRun, psVar, nIndex, &sRef);
    if (!QvgIsFailure(nResult)) {
        *--psRun->msStacks.msComplex.mpTos = sRef;
    }
    return nResult;
}

QVRESULTCODE RunPubDrop(SRunCONTEXT *psRun, UI16 nSimpleCells, UI16 nComplexCount)
{
    // Both depths are checked before either stack moves, so an underflow of one never drops values
    // from the other.
    if (RunSimpleDepth(psRun) < nSimpleCells) {
        return QVRC_RUN_SIMPLESTACK_UNDERFLOW;
    }
    if (RunComplexDepth(psRun) < nComplexCount) {
        return QVRC_RUN_COMPLEXSTACK_UNDERFLOW;
    }
    psRun->msStacks.msSimple.mpTos += nSimpleCells;
    RunDropComplex(psRun, nComplexCount);
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// Argument slots above the current frame
// ---------------------------------------------------------------------------

static UI16 *argCells(SRunCONTEXT *c, UI16 nSlot)
{
    // The slot is handed to RunLocalIndex with its top bit set. A slot of 0x8000 or more is
    // refused below, as is an index whose two cells would not both lie inside the local simple
    // area; either case answers null.
    UI32 nIndex = RunLocalIndex(c, UI16(0x8000 | (nSlot & 0x7FFF)), false);
    return nSlot < 0x8000 && nIndex + 2 <= c->msLocals.mSimpleLen ? c->msLocals.mpSimple + nIndex
                                                                  : nullptr;
}

static UQvlComplexVar *argRecord(SRunCONTEXT *c, UI16 nSlot)
{
    // Works like argCells, but one record per slot, checked against the local complex length.
    UI32 nIndex = RunLocalIndex(c, UI16(0x8000 | (nSlot & 0x7FFF)), true);
    return nSlot < 0x8000 && nIndex < c->msLocals.mComplexLen ? c->msLocals.mpComplex + nIndex
                                                              : nullptr;
}

QVRESULTCODE RunPubStoreArgInt(SRunCONTEXT *psRun, UI16 nSlot, UI32 nValue)
{
    UI16 *pCells = argCells(psRun, nSlot);
    if (!pCells) {
        return QVRC_RUN_SIMPLE_LOCALFRAME_OVERFLOW;
    }
    RunPubCellsSet(pCells, nValue);
    return QVRC_SUCCESS;
}

QVRESULTCODE RunPubStoreArgText(SRunCONTEXT *psRun, UI16 nSlot, const void *pBytes, UI16 nBytes)
{
    UQvlComplexVar *pRecord = argRecord(psRun, nSlot);
    if (!pRecord) {
        return QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW;
    }
    // The slot's previous value is released and cleared before the new string goes in.
    QvlPubReleaseComplexVar(pRecord);
    QvlPubClearComplexVar(pRecord);
    return StrPubInitFromBytes(&pRecord->msString, pBytes, nBytes);
}

QVRESULTCODE RunPubStoreArgComplex(SRunCONTEXT *psRun, UI16 nSlot, const UQvlComplexVar *pValue)
{
    UQvlComplexVar *pRecord = argRecord(psRun, nSlot);
    if (!pRecord) {
        return QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW;
    }
    // Storing a record into itself does nothing; releasing first would destroy the value about to
    // be copied.
    if (pRecord == pValue) {
        return QVRC_SUCCESS;
    }
    QvlPubReleaseComplexVar(pRecord);
    QvlPubClearComplexVar(pRecord);
    // An empty value is stored as an empty string rather than copied.
    if (pValue->msGeneric.mType == QVLTYPE_EMPTY) {
        StrPubInitEmpty(&pRecord->msString);
        return QVRC_SUCCESS;
    }
    pRecord->msGeneric.mType = pValue->msGeneric.mType;
    return QvlPubCopyComplexVar(pRecord, pValue);
}

QVRESULTCODE RunPubStoreArgReference(SRunCONTEXT *psRun, UI16 nSlot, const STksVARDEF *psVar,
                                     UI16 nIndex)
{
    UQvlComplexVar *pRecord = argRecord(psRun, nSlot);
    if (!pRecord) {
        return QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW;
    }
    UQvlComplexVar sRef;
    // The old argument is released only after the reference has been built, so a failure leaves
    // the slot as it was.
    QVRESULTCODE nResult = referenceTo(psRun, psVar, nIndex, &sRef);
    if (!QvgIsFailure(nResult)) {
        QvlPubReleaseComplexVar(pRecord);
        *pRecord = sRef;
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// Variables by symbol record, and results
// ---------------------------------------------------------------------------

QVRESULTCODE RunPubVarAddress(SRunCONTEXT *psRun, const STksVARDEF *psVar, UI16 nIndex,
                              UI16 **ppCells, UQvlComplexVar **ppRecord)
{
    *ppCells = nullptr;
    *ppRecord = nullptr;
    // Both out pointers are nulled first, so any failure leaves them null. Only global and super
    // variables are found here; any other space is refused.
    if (psVar->mMemSpace != QVLVARSPACE_GLOBAL && psVar->mMemSpace != QVLVARSPACE_SUPER) {
        return QVRC_RUN_UNKNOWN_VAR_SPACE;
    }
    if (nIndex >= psVar->mArrayLen) {
        return QVRC_RUN_INDEX_TOO_LARGE;
    }
    const SRunVARSPACE *psSpace = RunSpace(psRun, psVar->mMemSpace);
    UI16 nType = psVar->mVarType;
    if (QvlPubIsComplexType(nType)) {
        // Complex arrays hold one record per element, so address 5 and index 2 give record 7,
        // which must be below mComplexLen.
        UI32 nRecord = UI32(psVar->mAddress) + nIndex;
        if (nRecord >= psSpace->mComplexLen) {
            return QVRC_RUN_MEMACCESS_EXCEPTION;
        }
        *ppRecord = psSpace->mpComplex + nRecord;
        return QVRC_SUCCESS;
    }
    if (!QvlPubIsValidVarType(nType)) {
        return QVRC_RUN_UNKNOWN_VAR_TYPE;
    }
    // Simple elements take two cells each: address 4 and index 2 give cell 8, and cells 8 and 9
    // must fit, so mSimpleLen must be at least 10.
    UI32 nCell = UI32(psVar->mAddress) + 2 * UI32(nIndex);
    if (nCell + 2 > psSpace->mSimpleLen) {
        return QVRC_RUN_MEMACCESS_EXCEPTION;
    }
    *ppCells = psSpace->mpSimple + nCell;
    return QVRC_SUCCESS;
}

QVRESULTCODE RunPubPopReturnValue(SRunCONTEXT *psRun, UI16 nType)
{
    if (nType == QVLTYPE_STRING) {
        if (RunComplexDepth(psRun) < 1) {
            return QVRC_RUN_COMPLEXSTACK_UNDERFLOW;
        }
        // The old result is cleared before the top record is moved off the stack into its place.
        RunClearReturnValue(psRun);
        UQvlComplexVar sTop;
        RunMoveComplexTop(psRun, &sTop);
        // A top record of any type other than string is released and replaced by an empty string,
        // so a string result always holds a string.
        if (sTop.msGeneric.mType == QVLTYPE_STRING) {
            psRun->msReturnValue = sTop;
        } else {
            QvlPubReleaseComplexVar(&sTop);
            StrPubInitEmpty(&psRun->msReturnValue.msString);
        }
        return QVRC_SUCCESS;
    }
    if (RunSimpleDepth(psRun) < 2) {
        return QVRC_RUN_SIMPLESTACK_UNDERFLOW;
    }
    // Any other type pops two cells as a 32-bit value and then stamps nType on the result.
    RunPubSetResultInt(psRun, RunPop32(psRun));
    psRun->msReturnValue.msGeneric.mType = nType;
    return QVRC_SUCCESS;
}
