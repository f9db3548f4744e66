// Variables: the value-stack and frame helpers, resolving local offsets and
// references, and every variable instruction (push and pop of simple and
// complex variables and array elements, direct and through references,
// NEWCOMPLEX, NEWREFERENCE, REFOFFSETADD, DROP, STRCAT, DIM).
//
// Every access is checked against its space before anything moves: locals
// against the local area, globals and super variables against their space,
// references against the frames in use.
#include "Run/RunHot.h"
#include "Sys/SysAssert.h"

// ---------------------------------------------------------------------------
// Stack helpers
// ---------------------------------------------------------------------------

void RunMoveComplexTop(SRunCONTEXT *c, UQvlComplexVar *pDest)
{
    // Ownership of the top record moves to pDest and the stack slot is cleared, so the value is
    // not released twice. pDest's old contents are overwritten without release, so callers release
    // it first. There is no depth check here; callers check RunComplexDepth before calling.
    UQvlComplexVar *pTop = c->msStacks.msComplex.mpTos;
    *pDest = *pTop;
    QvlPubClearComplexVar(pTop);
    c->msStacks.msComplex.mpTos = pTop + 1;
}

// The complex stack grows downward, so popping raises mpTos. Each record is released, then
// cleared, so a later push or drop of that slot sees no stale storage. The caller must have
// checked that nCount records are present.
void RunDropComplex(SRunCONTEXT *c, UI32 nCount)
{
    for (; nCount > 0; --nCount) {
        UQvlComplexVar *pTop = c->msStacks.msComplex.mpTos;
        QvlPubReleaseComplexVar(pTop);
        QvlPubClearComplexVar(pTop);
        c->msStacks.msComplex.mpTos = pTop + 1;
    }
}

// Pops and releases records until the top is back at pLevel. For example, pLevel - mpTos == 3
// drops three records. A null level, or a top already at or above pLevel, changes nothing.
void RunCutComplex(SRunCONTEXT *c, UQvlComplexVar *pLevel)
{
    if (pLevel && c->msStacks.msComplex.mpTos < pLevel) {
        RunDropComplex(c, UI32(pLevel - c->msStacks.msComplex.mpTos));
    }
}

// The simple cells hold nothing that needs release, so resetting the pointer empties that stack.
// The complex records are released one by one down to the stack end.
void RunEmptyStacks(SRunCONTEXT *c)
{
    c->msStacks.msSimple.mpTos = c->msStacks.msSimple.mpStackEnd;
    RunCutComplex(c, c->msStacks.msComplex.mpStackEnd);
}

// Pushes a copy of pSrc without checking for room, so callers check RunComplexRoom first. The slot
// is taken and cleared before anything is copied into it.
QVRESULTCODE RunPushCopy(SRunCONTEXT *c, const UQvlComplexVar *pSrc)
{
    UQvlComplexVar *pSlot = c->msStacks.msComplex.mpTos - 1;
    QvlPubClearComplexVar(pSlot);
    c->msStacks.msComplex.mpTos = pSlot;
    UI16 nType = pSrc->msGeneric.mType;
    // An empty source becomes an empty string on the stack rather than an empty record.
    if (nType == QVLTYPE_EMPTY) {
        StrPubInitEmpty(&pSlot->msString);
        return QVRC_SUCCESS;
    }
    pSlot->msGeneric.mType = nType;
    return QvlPubCopyComplexVar(pSlot, pSrc);
}

// ---------------------------------------------------------------------------
// Frames and references
// ---------------------------------------------------------------------------

UI16 *RunRefSimple(SRunCONTEXT *c, const SQvlREFVAR *pRef, UI32 nCells)
{
    // Returns the first of nCells cells at element plus offset, or null when the space is unknown
    // or the cells do not all fit.
    SRunVARSPACE *psSpace = RunSpace(c, pRef->mMemSpace);
    if (!psSpace) {
        return nullptr;
    }
    UI32 nIndex = UI32(pRef->mElement) + pRef->mVarOffset;
    // A local is reachable while its frame (or a caller's) is in use.
    UI32 nLimit = pRef->mMemSpace == QVLVARSPACE_LOCAL
                      ? c->msNest.mSimpleBase + c->msNest.mSimpleSize
                      : psSpace->mSimpleLen;
    // The frame end is clamped to the space length, so a frame bookkeeping error cannot reach past
    // the local area.
    if (nLimit > psSpace->mSimpleLen) {
        nLimit = psSpace->mSimpleLen;
    }
    // Example: base 10 and size 4 give a limit of 14. Two cells at index 12 fit (12 + 2 <= 14),
    // but two cells at index 13 do not.
    return nIndex + nCells <= nLimit ? psSpace->mpSimple + nIndex : nullptr;
}

// This is the single-record counterpart of RunRefSimple. A local record is reachable only below
// the end of the current frame.
UQvlComplexVar *RunRefComplex(SRunCONTEXT *c, const SQvlREFVAR *pRef)
{
    SRunVARSPACE *psSpace = RunSpace(c, pRef->mMemSpace);
    if (!psSpace) {
        return nullptr;
    }
    UI32 nIndex = UI32(pRef->mElement) + pRef->mVarOffset;
    UI32 nLimit = pRef->mMemSpace == QVLVARSPACE_LOCAL
                      ? c->msNest.mComplexBase + c->msNest.mComplexSize
                      : psSpace->mComplexLen;
    if (nLimit > psSpace->mComplexLen) {
        nLimit = psSpace->mComplexLen;
    }
    return nIndex < nLimit ? psSpace->mpComplex + nIndex : nullptr;
}

// Resolves a record to its string, following one level of reference. Only a string-based reference
// is accepted.
QVRESULTCODE RunStringOf(SRunCONTEXT *c, UQvlComplexVar *pRecord, SStrSTRING **ppString)
{
    *ppString = nullptr;
    UI16 nType = pRecord->msGeneric.mType;
    if (QvlPubIsRefType(nType)) {
        if (QvlPubBaseType(nType) != QVLTYPE_STRING) {
            return QVRC_RUN_TYPE_MISMATCH;
        }
        pRecord = RunRefComplex(c, &pRecord->msRefVar);
        if (!pRecord) {
            return QVRC_RUN_CANNOT_DEREFERENCE;
        }
        nType = pRecord->msGeneric.mType;
    }
    // An empty record is turned into an empty string in place, so a variable that was never
    // assigned reads as "".
    if (nType == QVLTYPE_EMPTY) {
        StrPubInitEmpty(&pRecord->msString);
    } else if (nType != QVLTYPE_STRING) {
        return QVRC_RUN_TYPE_MISMATCH;
    }
    *ppString = &pRecord->msString;
    return QVRC_SUCCESS;
}

// The local complex record at a direct offset, or null outside the local area.
static UQvlComplexVar *localRecord(SRunCONTEXT *c, UI16 nOffset)
{
    // The bound is the whole local area, not the current frame.
    UI32 nIndex = RunLocalIndex(c, nOffset, true);
    return nIndex < c->msLocals.mComplexLen ? c->msLocals.mpComplex + nIndex : nullptr;
}

// ---------------------------------------------------------------------------
// Direct access: the cells or the record an instruction's operand names
// ---------------------------------------------------------------------------

// Record nOffset + nExtra of a variable of space Space; null with *pnError
// set when it is outside the space.
template <UI16 Space>
static UQvlComplexVar *complexRecord(SRunCONTEXT *c, UI16 nOffset, UI32 nExtra,
                                     QVRESULTCODE *pnError)
{
    // Offsets in the local space go through RunLocalIndex. Global and super offsets are used as
    // they stand. nExtra is an array element index added after that mapping.
    SRunVARSPACE *psSpace = RunSpace(c, Space);
    UI32 nIndex = (Space == QVLVARSPACE_LOCAL ? RunLocalIndex(c, nOffset, true) : nOffset) + nExtra;
    // The check is against the whole space length. A local overrun reports a frame overflow, and
    // other spaces report a memory access fault.
    if (nIndex >= psSpace->mComplexLen) {
        *pnError = Space == QVLVARSPACE_LOCAL ? QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW
                                              : QVRC_RUN_MEMACCESS_EXCEPTION;
        return nullptr;
    }
    return psSpace->mpComplex + nIndex;
}

// ---------------------------------------------------------------------------
// Simple variables and array elements (RunHot.h)
// ---------------------------------------------------------------------------

RUN_HOT_HANDLER(PUSHVARSL, (RunHotPush<QVLVARSPACE_LOCAL, false>))
RUN_HOT_HANDLER(PUSHVARSG, (RunHotPush<QVLVARSPACE_GLOBAL, false>))
RUN_HOT_HANDLER(PUSHVARSS, (RunHotPush<QVLVARSPACE_SUPER, false>))
RUN_HOT_HANDLER(POPVARSL, (RunHotPop<QVLVARSPACE_LOCAL, false>))
RUN_HOT_HANDLER(POPVARSG, (RunHotPop<QVLVARSPACE_GLOBAL, false>))
RUN_HOT_HANDLER(POPVARSS, (RunHotPop<QVLVARSPACE_SUPER, false>))
RUN_HOT_HANDLER(PUSHVARARRSL, (RunHotPush<QVLVARSPACE_LOCAL, true>))
RUN_HOT_HANDLER(PUSHVARARRSG, (RunHotPush<QVLVARSPACE_GLOBAL, true>))
RUN_HOT_HANDLER(PUSHVARARRSS, (RunHotPush<QVLVARSPACE_SUPER, true>))
RUN_HOT_HANDLER(POPVARARRSL, (RunHotPop<QVLVARSPACE_LOCAL, true>))
RUN_HOT_HANDLER(POPVARARRSG, (RunHotPop<QVLVARSPACE_GLOBAL, true>))
RUN_HOT_HANDLER(POPVARARRSS, (RunHotPop<QVLVARSPACE_SUPER, true>))

// ---------------------------------------------------------------------------
// Complex variables (field 1)
// ---------------------------------------------------------------------------

static bool complexFieldOk(SRunCONTEXT *c)
{
    // Complex variable instructions carry field 1. Any other value is treated as a damaged file
    // rather than a runtime error.
    return RunField(c) == 1;
}

static const char *const gpFieldNotOne =
    "((UI16)(((psRunContext->mpPCodePC[(0)]) >> 8 ) & 0xF ))==1";

RUN_SLOW_HANDLER(PUSHVARCL)
{
    if (!complexFieldOk(c)) {
        return RunCorruptMsg(c, gpFieldNotOne);
    }
    // RunPushCopy does not check for room, so the check is made here, before the record is looked
    // up.
    if (RunComplexRoom(c) < 1) {
        return RunRaise(c, QVRC_RUN_COMPLEXSTACK_OVERFLOW);
    }
    QVRESULTCODE nError = 0;
    const UQvlComplexVar *pVar = complexRecord<QVLVARSPACE_LOCAL>(c, c->mpPCodePC[1], 0, &nError);
    if (!pVar) {
        return RunRaise(c, nError);
    }
    nError = RunPushCopy(c, pVar);
    if (QvgIsFailure(nError)) {
        return RunRaise(c, nError);
    }
    return RunAdvance(c);
}

// Stores the top complex record into the variable named by word 1 and pops it.
template <UI16 Space> static bool popVarC(SRunCONTEXT *c)
{
    if (!complexFieldOk(c)) {
        return RunCorruptMsg(c, gpFieldNotOne);
    }
    if (RunComplexDepth(c) < 1) {
        return RunRaise(c, QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
    }
    QVRESULTCODE nError = 0;
    UQvlComplexVar *pVar = complexRecord<Space>(c, c->mpPCodePC[1], 0, &nError);
    if (!pVar) {
        return RunRaise(c, nError);
    }
    // The variable's old value is released before the move. Otherwise its storage would be lost
    // when RunMoveComplexTop overwrites the record.
    QvlPubReleaseComplexVar(pVar);
    RunMoveComplexTop(c, pVar);
    return RunAdvance(c);
}

RUN_SLOW_BY(POPVARCL, popVarC<QVLVARSPACE_LOCAL>)
RUN_SLOW_BY(POPVARCG, popVarC<QVLVARSPACE_GLOBAL>)
RUN_SLOW_BY(POPVARCS, popVarC<QVLVARSPACE_SUPER>)

template <UI16 Space> static bool popVarArrC(SRunCONTEXT *c)
{
    if (!complexFieldOk(c)) {
        return RunCorruptMsg(c, gpFieldNotOne);
    }
    // The element index is a 32-bit value, which takes two cells on the simple stack. The value to
    // store is one complex record.
    if (RunSimpleDepth(c) < 2) {
        return RunRaise(c, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    if (RunComplexDepth(c) < 1) {
        return RunRaise(c, QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
    }
    QVRESULTCODE nError = 0;
    // The local array itself must start inside the local area.
    if (Space == QVLVARSPACE_LOCAL && !localRecord(c, c->mpPCodePC[1])) {
        return RunRaise(c, QVRC_RUN_MEMACCESS_EXCEPTION);
    }
    UI32 nIndex = 0;
    // The index is popped here, before its record is bounds-checked. A failure after this point
    // leaves the index already consumed.
    nError = RunHotPopIndex(c->mpPCodePC, &c->msStacks.msSimple.mpTos, &nIndex);
    UQvlComplexVar *pVar = nullptr;
    if (!QvgIsFailure(nError)) {
        pVar = complexRecord<Space>(c, c->mpPCodePC[1], nIndex, &nError);
    }
    if (!pVar) {
        return RunRaise(c, nError);
    }
    QvlPubReleaseComplexVar(pVar);
    RunMoveComplexTop(c, pVar);
    return RunAdvance(c);
}

RUN_SLOW_BY(POPVARARRCL, popVarArrC<QVLVARSPACE_LOCAL>)
RUN_SLOW_BY(POPVARARRCG, popVarArrC<QVLVARSPACE_GLOBAL>)
RUN_SLOW_BY(POPVARARRCS, popVarArrC<QVLVARSPACE_SUPER>)

// Instructions the compiler does not produce: programs reach global and super
// strings through references.
static bool untested(SRunCONTEXT *c)
{
    // These opcodes do not run. Each one raises QVRC_RUN_UNTESTED_PCODE.
    DEVMSG("This has not been tested");
    return RunRaise(c, QVRC_RUN_UNTESTED_PCODE);
}

RUN_SLOW_BY(PUSHVARCG, untested)
RUN_SLOW_BY(PUSHVARCS, untested)
RUN_SLOW_BY(PUSHVARARRCL, untested)
RUN_SLOW_BY(PUSHVARARRCG, untested)
RUN_SLOW_BY(PUSHVARARRCS, untested)
RUN_SLOW_BY(IPUSHVARCG, untested)
RUN_SLOW_BY(IPUSHVARCS, untested)
RUN_SLOW_BY(IPOPVARCG, untested)
RUN_SLOW_BY(IPOPVARCS, untested)

// ---------------------------------------------------------------------------
// Through a reference held in a local record
// ---------------------------------------------------------------------------

// The reference in the local record at word 1, or null with *pnError set.
static const SQvlREFVAR *localReference(SRunCONTEXT *c, QVRESULTCODE *pnError)
{
    // Word 1 names a local record that must hold a reference. A plain value, or a reference with
    // base type 0, cannot be dereferenced.
    const UQvlComplexVar *pVar = localRecord(c, c->mpPCodePC[1]);
    if (!pVar) {
        *pnError = QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW;
        return nullptr;
    }
    if (!QvlPubIsRefType(pVar->msGeneric.mType) || QvlPubBaseType(pVar->msGeneric.mType) == 0) {
        *pnError = QVRC_RUN_CANNOT_DEREFERENCE;
        return nullptr;
    }
    return &pVar->msRefVar;
}

RUN_SLOW_HANDLER(IPUSHVARCL)
{
    QVRESULTCODE nError = 0;
    const SQvlREFVAR *pRef = localReference(c, &nError);
    if (!pRef) {
        return RunRaise(c, nError);
    }
    // A complex target is resolved to its string and a copy is pushed. The record on the stack is
    // then independent of the variable.
    if (QvlPubIsComplexType(QvlPubBaseType(pRef->mType))) {
        if (RunComplexRoom(c) < 1) {
            return RunRaise(c, QVRC_RUN_COMPLEXSTACK_OVERFLOW);
        }
        UQvlComplexVar *pTarget = RunRefComplex(c, pRef);
        SStrSTRING *pString = nullptr;
        nError = pTarget ? RunStringOf(c, pTarget, &pString) : QVRC_RUN_CANNOT_DEREFERENCE;
        if (!QvgIsFailure(nError)) {
            nError = RunPushCopy(c, RunRecordOf(pString));
        }
        return QvgIsFailure(nError) ? RunRaise(c, nError) : RunAdvance(c);
    }
    // For a simple target, the field gives the number of cells to copy, for example 2 for one
    // 32-bit value.
    UI32 nCells = RunField(c);
    if (nCells == 0) {
        return RunCorruptMsg(c, "nItems>0");
    }
    if (RunSimpleRoom(c) < nCells) {
        return RunRaise(c, QVRC_RUN_SIMPLESTACK_OVERFLOW);
    }
    const UI16 *pCells = RunRefSimple(c, pRef, nCells);
    if (!pCells) {
        return RunRaise(c, QVRC_RUN_CANNOT_DEREFERENCE);
    }
    // The cells are pushed in their stored order, so the pushed cells are laid out as the variable
    // holds them.
    c->msStacks.msSimple.mpTos -= nCells;
    RunCopyCells(c->msStacks.msSimple.mpTos, pCells, nCells);
    return RunAdvance(c);
}

RUN_SLOW_HANDLER(IPOPVARCL)
{
    QVRESULTCODE nError = 0;
    const SQvlREFVAR *pRef = localReference(c, &nError);
    if (!pRef) {
        return RunRaise(c, nError);
    }
    // A complex target gets the top record's ownership after its old value has been released.
    if (QvlPubIsComplexType(QvlPubBaseType(pRef->mType))) {
        if (RunComplexDepth(c) < 1) {
            return RunRaise(c, QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
        }
        UQvlComplexVar *pTarget = RunRefComplex(c, pRef);
        if (!pTarget) {
            return RunRaise(c, QVRC_RUN_CANNOT_DEREFERENCE);
        }
        QvlPubReleaseComplexVar(pTarget);
        RunMoveComplexTop(c, pTarget);
        return RunAdvance(c);
    }
    UI32 nCells = RunField(c);
    if (nCells == 0) {
        return RunCorruptMsg(c, "nItems>0");
    }
    if (RunSimpleDepth(c) < nCells) {
        return RunRaise(c, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    UI16 *pCells = RunRefSimple(c, pRef, nCells);
    if (!pCells) {
        return RunRaise(c, QVRC_RUN_CANNOT_DEREFERENCE);
    }
    // Copies the cells from the top into the target and then pops them. The depth check above
    // guarantees that nCells cells are present.
    RunCopyCells(pCells, c->msStacks.msSimple.mpTos, nCells);
    c->msStacks.msSimple.mpTos += nCells;
    return RunAdvance(c);
}

// ---------------------------------------------------------------------------
// Creating values
// ---------------------------------------------------------------------------

RUN_HOT_HANDLER(PUSHIMM, RunHotPushImm)

RUN_SLOW_HANDLER(NEWCOMPLEX)
{
    if (RunComplexRoom(c) < 1) {
        return RunRaise(c, QVRC_RUN_COMPLEXSTACK_OVERFLOW);
    }
    // Only strings are created here. The new record is an empty string pushed onto the complex
    // stack.
    if (c->mpPCodePC[1] != QVLTYPE_STRING) {
        DEVMSG("Unknown complex var type");
        return RunRaise(c, QVRC_QVL_UNKNOWN_VAR_TYPE);
    }
    UQvlComplexVar *pSlot = c->msStacks.msComplex.mpTos - 1;
    QvlPubClearComplexVar(pSlot);
    StrPubInitEmpty(&pSlot->msString);
    c->msStacks.msComplex.mpTos = pSlot;
    return RunAdvance(c);
}

// A reference record to a variable; the base word is the frame base for
// locals. The value-type codes for a type or space that does not exist.
static QVRESULTCODE makeReference(const SRunCONTEXT *c, UI16 nOffset, UI16 nSpace, UI16 nType,
                                  UQvlComplexVar *pRecord)
{
    // The reference is built in a caller-supplied record. When initialisation fails it is cleared
    // again, so it never holds a half-built reference.
    QvlPubClearComplexVar(pRecord);
    UI16 nBase = 0;
    // The local frame base is recorded at creation, for the complex or the simple area depending
    // on the type. This pins the reference to the frame that made it.
    if (nSpace == QVLVARSPACE_LOCAL) {
        nBase = UI16(QvlPubIsComplexType(QvlPubBaseType(nType)) ? c->msNest.mComplexBase
                                                                : c->msNest.mSimpleBase);
    }
    QVRESULTCODE nResult = QvlPubInitRefVar(&pRecord->msRefVar, nOffset, nBase, nSpace, nType);
    if (QvgIsFailure(nResult)) {
        QvlPubClearComplexVar(pRecord);
    }
    return nResult;
}

RUN_SLOW_HANDLER(NEWREFERENCE)
{
    if (RunComplexRoom(c) < 1) {
        return RunRaise(c, QVRC_RUN_COMPLEXSTACK_OVERFLOW);
    }
    // The high byte of word 2 is the space and the low byte is the type. For example, 0x0203 gives
    // space 2 and type 3.
    UI16 nSpaceType = c->mpPCodePC[2];
    // The reference is built aside and pushed only on success, so a failure leaves the stack
    // unchanged.
    UQvlComplexVar sRef;
    QVRESULTCODE nResult =
        makeReference(c, c->mpPCodePC[1], UI16(nSpaceType >> 8), UI16(nSpaceType & 0xFF), &sRef);
    if (QvgIsFailure(nResult)) {
        return RunRaise(c, nResult);
    }
    *--c->msStacks.msComplex.mpTos = sRef;
    return RunAdvance(c);
}

RUN_SLOW_HANDLER(REFOFFSETADD)
{
    if (RunSimpleDepth(c) < 2) {
        return RunRaise(c, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    if (RunComplexDepth(c) < 1) {
        return RunRaise(c, QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
    }
    SQvlREFVAR *pRef = &c->msStacks.msComplex.mpTos->msRefVar;
    UI16 nBaseType = QvlPubBaseType(pRef->mType);
    if (!QvlPubIsRefType(pRef->mType) || !QvlPubIsValidVarType(nBaseType)) {
        return RunRaise(c, QVRC_RUN_REFTYPE_EXPECTED);
    }
    // The index is popped before it is range-checked, so a raised error still consumes it.
    SI32 nIndex = SI32(RunPop32(c));
    if (nIndex < 0) {
        return RunRaise(c, QVRC_RUN_INDEX_NEGATIVE);
    }
    // Word 1 is the array length. Valid indexes run from 0 to length - 1.
    if (UI32(nIndex) >= c->mpPCodePC[1]) {
        return RunRaise(c, QVRC_RUN_INDEX_TOO_LARGE);
    }
    // A simple element takes two cells and a complex one takes one record. Example: offset 10 and
    // index 3 on a simple array give 10 + 2*3 = 16.
    UI32 nItems = QvlPubIsComplexType(nBaseType) ? 1 : 2;
    UI32 nOffset = pRef->mVarOffset + nItems * UI32(nIndex);
    // The offset field is 16 bits, so a sum above 0xFFFF is refused rather than truncated.
    if (nOffset > 0xFFFF) {
        return RunRaise(c, QVRC_RUN_MEMACCESS_EXCEPTION);
    }
    // The reference stays on the stack and is moved in place to the element.
    pRef->mVarOffset = UI16(nOffset);
    return RunAdvance(c);
}

RUN_SLOW_HANDLER(DROP)
{
    // With a nonzero field, word 1 counts complex records, which are released. With field 0 it
    // counts simple cells, so one 32-bit value is 2.
    UI32 nCount = c->mpPCodePC[1];
    if (RunField(c) != 0) {
        if (RunComplexDepth(c) < nCount) {
            return RunRaise(c, QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
        }
        RunDropComplex(c, nCount);
    } else {
        if (RunSimpleDepth(c) < nCount) {
            return RunRaise(c, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
        }
        c->msStacks.msSimple.mpTos += nCount;
    }
    return RunAdvance(c);
}

// The bytes of the STRCONST at nOffset; false when there is no well-formed
// one inside the image.
static bool strConst(const SRunCONTEXT *c, UI32 nOffset, const UI8 **ppBytes, UI16 *pnBytes)
{
    // Checks that the target lies in the image and is a STRCONST of at least two words before
    // reading its header.
    UI32 nLength = RunInstrLength(c, nOffset);
    if (nLength < 2 || TksPubOpcodeOf(c->mpPCodeStart[nOffset]) != TKS_OP_STRCONST) {
        return false;
    }
    const UI16 *pInstr = c->mpPCodeStart + nOffset;
    // A nonzero length field means the short form, with the byte count in word 1. A zero field
    // means the long form, with the count in word 2.
    UI32 nHead = TksPubLengthOf(pInstr[0]) != 0 ? 2 : 3; // words before the text
    if (nLength < nHead) {
        return false;
    }
    UI16 nBytes = pInstr[nHead - 1];
    // Each text word holds two bytes. Example: nLength 5 with a 2-word head leaves room for at
    // most 6 bytes.
    if (nBytes > 2 * (nLength - nHead)) {
        return false;
    }
    *ppBytes = reinterpret_cast<const UI8 *>(pInstr + nHead);
    *pnBytes = nBytes;
    return true;
}

RUN_SLOW_HANDLER(STRCAT)
{
    // A nonzero field appends the constant named by word 1 to the top string in place. The string
    // stays on the stack.
    if (RunField(c) != 0) {
        const UI8 *pBytes = nullptr;
        UI16 nBytes = 0;
        if (TksPubLengthOf(RunWord0(c)) < 2 || !strConst(c, c->mpPCodePC[1], &pBytes, &nBytes)) {
            return RunCorrupt(c);
        }
        if (RunComplexDepth(c) < 1) {
            return RunRaise(c, QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
        }
        UQvlComplexVar *pDest = c->msStacks.msComplex.mpTos;
        if (pDest->msGeneric.mType != QVLTYPE_STRING) {
            return RunCorruptMsg(c, "pDestString->mType==QVLTYPE_STRING");
        }
        QVRESULTCODE nResult = StrPubAppend(&pDest->msString, pBytes, nBytes);
        return QvgIsFailure(nResult) ? RunRaise(c, nResult) : RunAdvance(c);
    }
    if (RunComplexDepth(c) < 2) {
        return RunRaise(c, QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
    }
    // The top is the source, which may be a string reference. The record below it is the
    // destination, which must be a plain string. Neither record is popped here.
    UQvlComplexVar *pTop = c->msStacks.msComplex.mpTos;
    SStrSTRING *pSrc = nullptr;
    SStrSTRING *pDest = nullptr;
    QVRESULTCODE nResult = RunStringOf(c, pTop, &pSrc);
    if (!QvgIsFailure(nResult)) {
        nResult = pTop[1].msGeneric.mType == QVLTYPE_STRING ? QVRC_SUCCESS : QVRC_RUN_TYPE_MISMATCH;
        pDest = &pTop[1].msString;
    }
    if (!QvgIsFailure(nResult)) {
        nResult = StrPubAppendString(pDest, pSrc);
    }
    return QvgIsFailure(nResult) ? RunRaise(c, nResult) : RunAdvance(c);
}

RUN_SLOW_HANDLER(DIM)
{
    const UI16 *pDim = c->mpPCodePC;
    UI16 nType = pDim[TKS_DIM_TYPE];
    // Simple variables need no setup, so DIM passes over them.
    if (!QvlPubIsComplexType(nType)) {
        return RunAdvance(c);
    }
    if (nType != QVLTYPE_STRING &&
        !(QvlPubIsRefType(nType) && QvlPubIsValidVarType(QvlPubBaseType(nType)))) {
        DEVMSG("Unknown complex var type");
        return RunRaise(c, QVRC_QVL_UNKNOWN_VAR_TYPE);
    }
    UI32 nFirst = pDim[TKS_DIM_ADDRESS];
    UI32 nCount = pDim[TKS_DIM_ARRAYLEN];
    UQvlComplexVar *pRecords = nullptr;
    // With no routine active the records are globals. Inside a routine, nFirst is relative to the
    // current frame's complex base.
    if (c->msNest.mTop < 0) {
        if (nFirst + nCount > c->msGlobals.mComplexLen) {
            return RunRaise(c, QVRC_RUN_MEMACCESS_EXCEPTION);
        }
        pRecords = c->msGlobals.mpComplex + nFirst;
    } else {
        if (nFirst + nCount > c->msNest.mComplexSize) {
            return RunRaise(c, QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW);
        }
        pRecords = c->msLocals.mpComplex + c->msNest.mComplexBase + nFirst;
    }
    for (UI32 i = 0; i < nCount; ++i) {
        UQvlComplexVar *pRecord = &pRecords[i];
        // Records already holding a value are kept, so running DIM again leaves existing strings
        // as they are.
        if (pRecord->msGeneric.mType != QVLTYPE_EMPTY) {
            continue;
        }
        if (nType == QVLTYPE_STRING) {
            StrPubInitEmpty(&pRecord->msString);
        } else {
            // A reference is cleared and given only its type. It names no target until it is
            // assigned.
            QvlPubClearComplexVar(pRecord);
            pRecord->msRefVar.mType = nType;
        }
    }
    return RunAdvance(c);
}
