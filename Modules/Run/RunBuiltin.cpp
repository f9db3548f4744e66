// Built-in routine calls: the four call instructions, the call by id of the
// command processor, and what routines use to read their arguments, return
// their result and leave an error.
#include "Run/RunPrivate.h"
#include "Sys/SysAssert.h"

// ---------------------------------------------------------------------------
// The return-value slot
// ---------------------------------------------------------------------------

void RunClearReturnValue(SRunCONTEXT *c)
{
    // Only a string result is released before the slot is cleared. The integer part mReturnLong is
    // reset as well.
    if (c->msReturnValue.msGeneric.mType == QVLTYPE_STRING) {
        QvlPubReleaseComplexVar(&c->msReturnValue);
    }
    QvlPubClearComplexVar(&c->msReturnValue);
    c->mReturnLong = 0;
}

void RunPubSetResultInt(SRunCONTEXT *psRun, UI32 nValue)
{
    // The previous result, a string included, is dropped first. The value then lives in
    // mReturnLong, not in the complex slot.
    RunClearReturnValue(psRun);
    psRun->msReturnValue.msGeneric.mType = QVLTYPE_SINT32;
    psRun->mReturnLong = nValue;
}

SStrSTRING *RunPubResultString(SRunCONTEXT *psRun)
{
    RunClearReturnValue(psRun);
    // The slot starts as an empty string, so a string function that writes nothing still returns
    // "". The pointer points into the context itself.
    StrPubInitEmpty(&psRun->msReturnValue.msString);
    return &psRun->msReturnValue.msString;
}

UI16 RunPubReturnType(const SRunCONTEXT *psRun)
{
    return psRun->msReturnValue.msGeneric.mType;
}

UI32 RunPubReturnInt(const SRunCONTEXT *psRun)
{
    return psRun->mReturnLong;
}

const SStrSTRING *RunPubReturnString(const SRunCONTEXT *psRun)
{
    // This is null unless the current result is a string.
    return psRun->msReturnValue.msGeneric.mType == QVLTYPE_STRING ? &psRun->msReturnValue.msString
                                                                  : nullptr;
}

void RunPubReleaseReturnValue(SRunCONTEXT *psRun)
{
    RunClearReturnValue(psRun);
}

void RunPubSetPendingError(SRunCONTEXT *psRun, QVRESULTCODE nCode)
{
    // A later code overwrites an earlier one. builtinCall reads and resets this value after each
    // completed routine.
    psRun->mPendingError = nCode;
}

QVRESULTCODE RunPubPendingError(const SRunCONTEXT *psRun)
{
    return psRun->mPendingError;
}

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

UI32 RunPubArgInt(const SRunARGS *psArgs, UI16 nIndex)
{
    // Each simple argument takes two cells, and argument 0 is the deepest. For example, with 6
    // cells argument 0 is at mpSimpleTop + 4 and argument 2 is at mpSimpleTop.
    UI32 nCount = psArgs->mSimpleCells / 2;
    DEVASSERT(nIndex < nCount);
    return RunPubCellsGet(psArgs->mpSimpleTop + 2 * (nCount - 1 - nIndex));
}

UQvlComplexVar *RunPubArgComplex(const SRunARGS *psArgs, UI16 nIndex)
{
    DEVASSERT(nIndex < psArgs->mComplexCount);
    // Complex arguments count the same way: argument 0 is furthest from the top.
    return psArgs->mpComplexTop + (psArgs->mComplexCount - 1 - nIndex);
}

QVRESULTCODE RunPubArgString(SRunCONTEXT *psRun, const SRunARGS *psArgs, UI16 nIndex,
                             SStrSTRING **ppString)
{
    return RunStringOf(psRun, RunPubArgComplex(psArgs, nIndex), ppString);
}

QVRESULTCODE RunPubArgIntRef(SRunCONTEXT *psRun, const SRunARGS *psArgs, UI16 nIndex,
                             UI16 **ppCells)
{
    // *ppCells is nulled before the checks, so a mismatch leaves no stale pointer. Only a
    // reference to a non-complex base type is accepted, and 2 cells are dereferenced.
    const UQvlComplexVar *pArg = RunPubArgComplex(psArgs, nIndex);
    *ppCells = nullptr;
    UI16 nType = pArg->msGeneric.mType;
    if (!QvlPubIsRefType(nType) || QvlPubIsComplexType(QvlPubBaseType(nType))) {
        return QVRC_RUN_TYPE_MISMATCH;
    }
    *ppCells = RunRefSimple(psRun, &pArg->msRefVar, 2);
    return *ppCells ? QVRC_SUCCESS : QVRC_RUN_CANNOT_DEREFERENCE;
}

// ---------------------------------------------------------------------------
// Calling
// ---------------------------------------------------------------------------

// The entry of a routine, or null when the table has none there.
static const SRunBUILTINENTRY *entryOf(const SRunCONTEXT *c, bool fFunction, UI16 nGroup,
                                       UI16 nIndex)
{
    const SRunBUILTINTABLE *psTable = c->mpBuiltins;
    // Only groups 0 and 1 exist. A missing table, a missing array, an index past the count or an
    // empty routine slot all give null.
    if (!psTable || nGroup > 1) {
        return nullptr;
    }
    const SRunBUILTINENTRY *pEntries =
        fFunction ? psTable->mpFuncs[nGroup] : psTable->mpSubs[nGroup];
    UI16 nCount = fFunction ? psTable->mNumFuncs[nGroup] : psTable->mNumSubs[nGroup];
    if (!pEntries || nIndex >= nCount || !pEntries[nIndex].mpfRoutine) {
        return nullptr;
    }
    return &pEntries[nIndex];
}

// Calls the routine with its arguments at the tops of the stacks (checked).
static QVRESULTCODE callEntry(SRunCONTEXT *c, const SRunBUILTINENTRY *pEntry, ERunBUILTIN *peAnswer)
{
    // Both depths are checked before the routine runs, so arguments read within the entry's counts
    // stay on the stacks.
    if (RunSimpleDepth(c) < pEntry->mSimpleCells) {
        return QVRC_RUN_SIMPLESTACK_UNDERFLOW;
    }
    if (RunComplexDepth(c) < pEntry->mComplexCount) {
        return QVRC_RUN_COMPLEXSTACK_UNDERFLOW;
    }
    // The arguments point at the current tops; nothing has been popped yet.
    SRunARGS sArgs{c->msStacks.msSimple.mpTos, c->msStacks.msComplex.mpTos, pEntry->mSimpleCells,
                   pEntry->mComplexCount, pEntry};
    *peAnswer = pEntry->mpfRoutine(c, &sArgs);
    return QVRC_SUCCESS;
}

// BUILTSUB0/1, BUILTFNC0/1: word 1 the index, word 2 the simple cells (low
// byte) and complex records (high byte) of the arguments.
static bool builtinCall(SRunCONTEXT *c, bool fFunction, UI16 nGroup)
{
    const SRunBUILTINENTRY *pEntry = entryOf(c, fFunction, nGroup, c->mpPCodePC[1]);
    if (!pEntry) {
        // An index with no routine is treated as corrupt code.
        return RunCorruptMsg(c, fFunction ? "Run Code for RunExcNOPFNC_$ should never be accessed"
                                          : "Run Code for RunExcNOPSUB_$ should never be accessed");
    }
    // For example, 0x0104 means 4 simple cells (two integers) and 1 complex record. Both must
    // match the table entry exactly.
    UI16 nCounts = c->mpPCodePC[2];
    if ((nCounts & 0xFF) != pEntry->mSimpleCells || (nCounts >> 8) != pEntry->mComplexCount) {
        // The call does not pass what the routine takes.
        return RunCorrupt(c);
    }
    ERunBUILTIN eAnswer = RUN_BUILTIN_DONE;
    QVRESULTCODE nResult = callEntry(c, pEntry, &eAnswer);
    if (QvgIsFailure(nResult)) {
        return RunRaise(c, nResult);
    }
    if (eAnswer == RUN_BUILTIN_NOT_DONE) {
        // A routine that is not done yields before its arguments are popped and before the code
        // position advances.
        return RunYield(c);
    }
    // The simple stack grows downward, so adding the cell count pops the arguments.
    c->msStacks.msSimple.mpTos += pEntry->mSimpleCells;
    RunDropComplex(c, pEntry->mComplexCount);
    // The pending error is read and reset so that it is raised only once. Raising it also discards
    // any result the routine set.
    QVRESULTCODE nPending = c->mPendingError;
    c->mPendingError = 0;
    if (QvgIsFailure(nPending)) {
        RunClearReturnValue(c);
        return RunRaise(c, nPending);
    }
    if (fFunction) {
        // Results of type 'E' go to the complex stack. A string is moved into the new slot, and
        // the return slot is then cleared without release, so the stack owns it. Any other result
        // becomes an empty string.
        if (pEntry->mResult == 'E') {
            if (RunComplexRoom(c) < 1) {
                RunClearReturnValue(c);
                return RunRaise(c, QVRC_RUN_COMPLEXSTACK_OVERFLOW);
            }
            UQvlComplexVar *pSlot = --c->msStacks.msComplex.mpTos;
            if (c->msReturnValue.msGeneric.mType == QVLTYPE_STRING) {
                *pSlot = c->msReturnValue;
                QvlPubClearComplexVar(&c->msReturnValue);
            } else {
                QvlPubClearComplexVar(pSlot);
                StrPubInitEmpty(&pSlot->msString);
            }
        } else {
            // All other functions push mReturnLong as one 32-bit value, which needs two free
            // cells.
            if (RunSimpleRoom(c) < 2) {
                return RunRaise(c, QVRC_RUN_SIMPLESTACK_OVERFLOW);
            }
            RunPush32(c, c->mReturnLong);
        }
    }
    // A subroutine pushes nothing; the code position then moves past the instruction.
    return RunAdvance(c);
}

RUN_SLOW_HANDLER(BUILTSUB0)
{
    return builtinCall(c, false, 0);
}
RUN_SLOW_HANDLER(BUILTSUB1)
{
    return builtinCall(c, false, 1);
}
RUN_SLOW_HANDLER(BUILTFNC0)
{
    return builtinCall(c, true, 0);
}
RUN_SLOW_HANDLER(BUILTFNC1)
{
    return builtinCall(c, true, 1);
}

QVRESULTCODE RunPubCallBuiltin(SRunCONTEXT *psRun, bool fFunction, UI16 nId, ERunBUILTIN *peAnswer)
{
    *peAnswer = RUN_BUILTIN_DONE;
    // nId holds the group in its high byte and the index in its low byte. For example, 0x0105 is
    // group 1, index 5.
    const SRunBUILTINENTRY *pEntry = entryOf(psRun, fFunction, UI16(nId >> 8), UI16(nId & 0xFF));
    if (!pEntry) {
        return QVRC_RUN_UNKNOWN_OPERATION;
    }
    // This path neither pops the arguments nor takes the pending error, nor pushes the result.
    return callEntry(psRun, pEntry, peAnswer);
}

void RunBuiltinsOnEnd(SRunCONTEXT *c)
{
    if (c->mpBuiltins && c->mpBuiltins->mpfOnEnd) {
        c->mpBuiltins->mpfOnEnd(c);
    }
}

void RunPubSetBuiltins(SRunCONTEXT *psRun, const SRunBUILTINTABLE *psTable)
{
    // The table is kept by pointer and not copied, so it has to stay valid while the context uses
    // it.
    psRun->mpBuiltins = psTable;
}
