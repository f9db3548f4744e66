// Control flow: jumps, SELECT with its case items, calls of user routines
// with their frames and returns, and the registration of error handlers.
// Every target and record offset is checked against the image before the
// program counter moves.
#include "Run/RunHot.h"

// ---------------------------------------------------------------------------
// Nest stack
// ---------------------------------------------------------------------------

bool RunNestPush(SRunCONTEXT *c, UI16 nReturnOffset)
{
    SRunNEST &n = c->msNest;
    if (n.mTop + 1 >= int(n.mDepth)) {
        return false;
    }
    ++n.mTop;
    n.mpReturn[n.mTop] = nReturnOffset;
    n.mpStatements[n.mTop] = n.mStatementOffset;
    n.mppSavedSimple[n.mTop] = c->mpSavedSimpleTos;
    n.mppSavedComplex[n.mTop] = c->mpSavedComplexTos;
    // Until the routine's SUB / FUNCTION opens its frame, the entry keeps the
    // current frame as it is.
    n.mpSimpleSizes[n.mTop] = 0;
    n.mpComplexSizes[n.mTop] = 0;
    return true;
}

void RunUnwindNest(SRunCONTEXT *c)
{
    SRunNEST &n = c->msNest;
    UI32 nLive = n.mComplexBase + n.mComplexSize;
    if (c->msLocals.mpComplex) {
        for (UI32 i = 0; i < nLive && i < c->msLocals.mComplexLen; ++i) {
            QvlPubReleaseComplexVar(&c->msLocals.mpComplex[i]);
        }
    }
    n.mTop = -1;
    n.mSimpleBase = 0;
    n.mSimpleSize = 0;
    n.mComplexBase = 0;
    n.mComplexSize = 0;
}

// ---------------------------------------------------------------------------
// Jumps (RunHot.h)
// ---------------------------------------------------------------------------

RUN_HOT_HANDLER(JMP, RunHotJmp)
RUN_HOT_HANDLER(JMPIC, RunHotJmpIC)
RUN_HOT_HANDLER(JMPEQ, RunHotJmpCond<true>)
RUN_HOT_HANDLER(JMPNE, RunHotJmpCond<false>)
RUN_HOT_HANDLER(JMPNEIC, RunHotJmpNEIC)

SRunREGS RunExcJMPNEVER(SRunCONTEXT *, const UI16 *pc, UI16 *tos)
{
    return RunNext(pc, tos);
}

// ---------------------------------------------------------------------------
// SELECT
// ---------------------------------------------------------------------------

// What the walk of the case items found.
enum ECaseWalk { CASE_MATCH, CASE_NEXT, CASE_CORRUPT };

static bool typedValueOk(UI8 nType)
{
    return nType == QVLTYPE_UINT32 || nType == QVLTYPE_SINT32;
}

static UI32 imm32At(const UI16 *p)
{
    return (UI32(p[0]) << 16) | p[1];
}

static bool inRange(UI32 nLow, UI32 nHigh, UI32 nValue, bool fSigned)
{
    if (fSigned) {
        return SI32(nLow) <= SI32(nValue) && SI32(nValue) <= SI32(nHigh);
    }
    return nLow <= nValue && nValue <= nHigh;
}

// Looks at the case item at nOffset (whose full length is nLength): on a
// match *pnContinue is where execution goes on, else *pnNext is the next item.
static ECaseWalk caseItem(const SRunCONTEXT *c, UI32 nOffset, UI32 nLength, UI32 nSelector,
                          UI32 *pnContinue, UI32 *pnNext)
{
    const UI16 *pItem = c->mpPCodeStart + nOffset;
    UI8 nOpcode = TksPubOpcodeOf(pItem[0]);
    UI8 nType = TksPubFieldOf(pItem[0]);
    *pnContinue = nOffset + nLength;
    if (nOpcode == TKS_OP_CASEELSE) {
        return CASE_MATCH;
    }
    if (nOpcode == TKS_OP_CASE) {
        bool fList = TksPubLengthOf(pItem[0]) == 0;
        UI32 nFirst = fList ? 3 : 2; // word of the first value
        if (!typedValueOk(nType) || nLength < nFirst + 2) {
            return CASE_CORRUPT;
        }
        *pnNext = pItem[fList ? 2 : 1];
        for (UI32 i = nFirst; i + 1 < nLength; i += 2) {
            if (imm32At(pItem + i) == nSelector) {
                return CASE_MATCH;
            }
        }
        return CASE_NEXT;
    }
    if (nOpcode == TKS_OP_CASERANGE) {
        if (!typedValueOk(nType) || nLength < 6) {
            return CASE_CORRUPT;
        }
        *pnNext = pItem[1];
        bool fMatch =
            inRange(imm32At(pItem + 2), imm32At(pItem + 4), nSelector, nType == QVLTYPE_SINT32);
        return fMatch ? CASE_MATCH : CASE_NEXT;
    }
    return CASE_CORRUPT;
}

RUN_SLOW_HANDLER(SELECT)
{
    if (!typedValueOk(RunField(c))) {
        return RunCorruptMsg(c, "RunExcSELECT: unknown type");
    }
    if (RunSimpleDepth(c) < 2) {
        return RunRaise(c, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    UI32 nSelector = RunPop32(c);
    UI32 nTable = c->mpPCodePC[1];
    if (nTable == 0 || nTable >= c->mPcodeFileSize) {
        return RunCorrupt(c);
    }
    UI32 nEnd = c->mpPCodeStart[nTable - 1];
    UI32 nItem = c->mpPCodeStart[nTable];
    // Items follow one another forward, so the walk ends.
    UI32 nPrevious = 0;
    bool fFirst = true;
    while (nItem != TKS_NONE) {
        if (!fFirst && nItem <= nPrevious) {
            return RunCorrupt(c);
        }
        UI32 nLength = RunInstrLength(c, nItem);
        if (nLength == 0) {
            return RunCorrupt(c);
        }
        UI32 nContinue = 0;
        UI32 nNext = TKS_NONE;
        switch (caseItem(c, nItem, nLength, nSelector, &nContinue, &nNext)) {
        case CASE_MATCH:
            return RunJumpTo(c, nContinue);
        case CASE_NEXT:
            break;
        case CASE_CORRUPT:
            return RunCorruptMsg(c, "RunExcSELECT: unknown type");
        }
        nPrevious = nItem;
        fFirst = false;
        nItem = nNext;
    }
    // No item matched: on after the block, where its last case body ends.
    return RunJumpTo(c, nEnd);
}

// Met in sequence (not through SELECT), a case item is passed over.
RUN_SLOW_BY(CASE, RunSkipFull)
RUN_SLOW_BY(CASERANGE, RunSkipFull)
RUN_SLOW_BY(CASEELSE, RunSkipFull)

// ---------------------------------------------------------------------------
// Calls and frames
// ---------------------------------------------------------------------------

static bool isRoutineRecord(const SRunCONTEXT *c, UI32 nOffset)
{
    if (nOffset >= c->mPcodeFileSize) {
        return false;
    }
    UI8 nOpcode = TksPubOpcodeOf(c->mpPCodeStart[nOffset]);
    return nOpcode == TKS_OP_SUB || nOpcode == TKS_OP_FUNCTION;
}

static bool call(SRunCONTEXT *c)
{
    UI32 nRecord = c->mpPCodePC[1];
    if (!isRoutineRecord(c, nRecord)) {
        return RunCorrupt(c);
    }
    UI16 nReturn = UI16(RunOffsetOf(c, c->mpPCodePC) + TksPubLengthOf(RunWord0(c)));
    if (!RunNestPush(c, nReturn)) {
        return RunRaise(c, QVRC_RUN_USER_RTN_NEST_OVERFLOW);
    }
    c->mpPCodePC = c->mpPCodeStart + nRecord;
    return true;
}

RUN_SLOW_BY(GOSUB, call)

RUN_SLOW_BY(GOFUNC, call)

static UI32 roundEven(UI32 n)
{
    return (n + 1) & ~UI32(1);
}

// Opens the routine's frame above the current one and continues at its body.
static bool enterRoutine(SRunCONTEXT *c)
{
    SRunNEST &n = c->msNest;
    if (n.mTop < 0) {
        // Reached without a call: only a damaged file runs into a record.
        return RunCorrupt(c);
    }
    const UI16 *pRecord = c->mpPCodePC;
    UI32 nSimpleBelow = roundEven(n.mSimpleSize);
    UI32 nSimpleBase = n.mSimpleBase + nSimpleBelow;
    UI32 nSimpleSize = pRecord[TKS_RTN_SIMPLE_LOCALS];
    UI32 nComplexBase = n.mComplexBase + n.mComplexSize;
    UI32 nComplexSize = pRecord[TKS_RTN_COMPLEX_LOCALS];
    if (nSimpleBase + nSimpleSize > c->msLocals.mSimpleLen) {
        return RunCatastrophic(c, QVRC_RUN_SIMPLE_LOCALFRAME_OVERFLOW);
    }
    if (nComplexBase + nComplexSize > c->msLocals.mComplexLen) {
        return RunCatastrophic(c, QVRC_RUN_COMPLEX_LOCALFRAME_OVERFLOW);
    }
    UI32 nBody = pRecord[TKS_RTN_CODESTART];
    if (nBody >= c->mPcodeFileSize) {
        return RunCorrupt(c);
    }
    n.mpSimpleSizes[n.mTop] = UI16(nSimpleBelow);
    n.mpComplexSizes[n.mTop] = UI16(n.mComplexSize);
    n.mSimpleBase = nSimpleBase;
    n.mSimpleSize = nSimpleSize;
    n.mComplexBase = nComplexBase;
    n.mComplexSize = nComplexSize;
    c->mpPCodePC = c->mpPCodeStart + nBody;
    return true;
}

RUN_SLOW_BY(SUB, enterRoutine)

RUN_SLOW_BY(FUNCTION, enterRoutine)

// Leaves the current frame (its complex locals released) and returns.
static bool leaveRoutine(SRunCONTEXT *c)
{
    SRunNEST &n = c->msNest;
    if (n.mTop < 0) {
        return RunCatastrophic(c, QVRC_RUN_USER_RTN_NEST_UNDERFLOW);
    }
    for (UI32 i = 0; i < n.mComplexSize; ++i) {
        QvlPubReleaseComplexVar(&c->msLocals.mpComplex[n.mComplexBase + i]);
    }
    UI32 nSimpleBelow = n.mpSimpleSizes[n.mTop];
    UI32 nComplexBelow = n.mpComplexSizes[n.mTop];
    UI16 nReturn = n.mpReturn[n.mTop];
    // The caller's statement goes on: an error in the rest of it is its own,
    // and goes back to its start, not to the routine's last statement.
    n.mStatementOffset = n.mpStatements[n.mTop];
    c->mpSavedSimpleTos = n.mppSavedSimple[n.mTop];
    c->mpSavedComplexTos = n.mppSavedComplex[n.mTop];
    --n.mTop;
    n.mSimpleSize = nSimpleBelow;
    n.mSimpleBase -= nSimpleBelow;
    n.mComplexSize = nComplexBelow;
    n.mComplexBase -= nComplexBelow;
    return RunJumpTo(c, nReturn);
}

RUN_SLOW_BY(ENDSUB, leaveRoutine)
RUN_SLOW_BY(EXITSUB, leaveRoutine)
RUN_SLOW_BY(ENDFUNC, leaveRoutine)
RUN_SLOW_BY(EXITFUNC, leaveRoutine)

// ---------------------------------------------------------------------------
// Error handlers
// ---------------------------------------------------------------------------

// ONERROR / ONFATALERROR: field 2 removes the handler; otherwise word 1 is the
// handler SUB (0 removes it) and field bit 0 says "resume at the next
// statement".
static bool setErrorHandler(SRunCONTEXT *c, SRunHANDLER *psHandler)
{
    UI8 nMode = RunField(c);
    if (nMode == 2) {
        *psHandler = SRunHANDLER{};
        return RunAdvance(c);
    }
    if (TksPubLengthOf(RunWord0(c)) < 2) {
        return RunCorrupt(c);
    }
    UI16 nOffset = c->mpPCodePC[1];
    if (nOffset != 0 &&
        (nOffset >= c->mPcodeFileSize || TksPubOpcodeOf(c->mpPCodeStart[nOffset]) != TKS_OP_SUB)) {
        return RunCorruptMsg(c, "((UI16)( (psRunContext->mpPCodeStart[(psRunContext->mpPCodePC["
                                "(1)])]) & 0xFF ))==129");
    }
    psHandler->mOffset = nOffset;
    psHandler->mFlags = nOffset != 0 && (nMode & 1) ? RUN_HANDLER_NEXT : 0;
    return RunAdvance(c);
}

RUN_SLOW_HANDLER(ONERROR)
{
    return setErrorHandler(c, &c->msOnError);
}

RUN_SLOW_HANDLER(ONFATALERROR)
{
    return setErrorHandler(c, &c->msOnFatalError);
}

// ---------------------------------------------------------------------------
// Immediate calls of the command processor
// ---------------------------------------------------------------------------

QVRESULTCODE RunPubPrepareCall(SRunCONTEXT *psRun, UI16 nRecordOffset, UI16 nReturnOffset)
{
    if (!psRun || !psRun->mpPCodeStart || !psRun->mfReady) {
        return QVRC_RUN_INVALID_CONTEXT;
    }
    if (!isRoutineRecord(psRun, nRecordOffset) || nReturnOffset >= psRun->mPcodeFileSize) {
        return QVRC_RUN_CORRUPT_FILE;
    }
    if (!RunNestPush(psRun, nReturnOffset)) {
        return QVRC_RUN_USER_RTN_NEST_OVERFLOW;
    }
    psRun->mpPCodePC = psRun->mpPCodeStart + nRecordOffset;
    psRun->sPublic.resultCode = 0;
    return QVRC_SUCCESS;
}
