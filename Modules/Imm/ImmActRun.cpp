// Running and compiling: the run driver and the step driver (with the pacing
// of the host's turns), loading a program, program arguments, AT+RUN,
// AT+DBG, a bare program name, RUN, COMPILE, AT+CMP, AT+CMP END, RESUME, SO,
// ABORT, and the start-up sequence (Korvo.def, autorun.qv, autorunerr.pc).
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Imm/ImmPrivate.h"
#include "Qvg/QvgPublic.h"
#include "Str/StrPublic.h"

// ---------------------------------------------------------------------------
// The host's turns
// ---------------------------------------------------------------------------

// Pacing of funcOnRunShare: a program that computes gives the host its turn
// about every APP_RUN_SHARE_MS of steady clock (the clock is read every
// APP_RUN_SHARE_SLICES slices); a program that waits (SLEEP, WAITEVENT, a
// routine not done yet) gives it after every slice.
struct SImmSHARE {
    UI32 mSlices;
    std::chrono::steady_clock::time_point mLast;
};

static SImmSHARE shareStart(void)
{
    return SImmSHARE{0, std::chrono::steady_clock::now()};
}

static void shareTurn(SImmContext *c, SImmSHARE *psShare, UI32 nSlices, bool fWaiting)
{
    psShare->mSlices += nSlices;
    if (!fWaiting && psShare->mSlices < APP_RUN_SHARE_SLICES) {
        return;
    }
    psShare->mSlices = 0;
    auto now = std::chrono::steady_clock::now();
    if (!fWaiting && now - psShare->mLast < std::chrono::milliseconds(APP_RUN_SHARE_MS)) {
        return;
    }
    psShare->mLast = now;
    c->mpAppContext->mfRunWaits = fWaiting;
    c->mpfRunShare(c->mpAppContext);
}

// Single steps have no wait mark: a program counter that did not move over a
// slice, or the SLEEP state, counts as waiting.
static bool stepWaiting(SImmContext *c, UI16 nPcBefore)
{
    return RunPubProgramCounter(c->mpRunContext) == nPcBefore || ImmState(c) == APP_STATE_SLEEP;
}

// ---------------------------------------------------------------------------
// Drivers
// ---------------------------------------------------------------------------

void ImmCloseProgram(SImmContext *c)
{
    TksPubClose(&c->mpProgramFile, false);
    RunPubClose(c->mpRunContext);
}

static bool isBreakpointOp(UI8 nOpcode)
{
    return nOpcode == TKS_OP_BP || nOpcode == TKS_OP_BP0;
}

// The state after a run ended with nResult. A run the host aborted ends as
// a STOP followed by ABORT: nothing of it stays halted.
static void endRun(SImmContext *c, QVRESULTCODE nResult)
{
    if (c->mfAbortRun) {
        c->mfAbortRun = false;
        RunPubAbandon(c->mpRunContext);
        c->mfHalted = false;
        ImmSetState(c, APP_STATE_IMMEDIATE);
        return;
    }
    if (nResult == QVRC_RUN_STOP) {
        RunPubSkipInstruction(c->mpRunContext);
        c->mfHalted = true;
        ImmSetState(c, APP_STATE_STOPPED);
        return;
    }
    if (nResult == QVRC_RUN_BREAKPOINT) {
        c->mfHalted = true;
        ImmSetState(c, APP_STATE_BREAKPOINT);
        return;
    }
    if (nResult == QVRC_RUN_VERSION_MISMATCH) {
        // Compiled by another engine: nothing of it may run or be called.
        ImmCloseProgram(c);
    }
    ImmSetState(c, APP_STATE_IMMEDIATE);
}

QVRESULTCODE ImmRunDriver(SImmContext *c)
{
    SRunCONTEXT *psRun = c->mpRunContext;
    ImmSetState(c, APP_STATE_RUNNING);
    c->mfHalted = false;
    c->mfAbortRun = false;
    SImmSHARE sShare = shareStart();
    QVRESULTCODE nResult;
    for (;;) {
        // Slices run in batches; a batch ends early at a wait, so a waiting
        // program still gives the host its turn after every slice.
        bool fWaited = false;
        nResult = RunPubRunSlices(psRun, APP_RUN_SHARE_SLICES, &fWaited);
        if (nResult != QVRC_SUCCESS) {
            break;
        }
        shareTurn(c, &sShare, APP_RUN_SHARE_SLICES, fWaited || ImmState(c) == APP_STATE_SLEEP);
        if (c->mfAbortRun) {
            nResult = QVRC_RUN_STOP;
            break;
        }
    }
    ImmNoteStop(c, nResult);
    endRun(c, nResult);
    return nResult;
}

QVRESULTCODE ImmStepDriver(SImmContext *c)
{
    SRunCONTEXT *psRun = c->mpRunContext;
    ImmSetState(c, APP_STATE_RUNNING);
    c->mfHalted = false;
    QVRESULTCODE nResult = QVRC_SUCCESS;
    if (isBreakpointOp(RunPubCurrentOpcode(psRun))) {
        RunPubSkipInstruction(psRun);
    }
    if (RunPubCurrentOpcode(psRun) == TKS_OP_STATEMENT) {
        nResult = RunPubStepOne(psRun);
    }
    c->mfAbortRun = false;
    SImmSHARE sShare = shareStart();
    while (nResult == QVRC_SUCCESS) {
        UI16 nPc = RunPubProgramCounter(psRun);
        nResult = RunPubStepSlice(psRun);
        if (nResult == QVRC_SUCCESS) {
            shareTurn(c, &sShare, 1, stepWaiting(c, nPc));
            if (c->mfAbortRun) {
                nResult = QVRC_RUN_STOP;
            }
        }
    }
    ImmNoteStop(c, nResult);
    if (nResult == QVRC_RUN_STOP || nResult == QVRC_RUN_END ||
        nResult == QVRC_RUN_VERSION_MISMATCH) {
        endRun(c, nResult);
    } else {
        // The breakpoint that ends the step, or an error met on the way.
        c->mfHalted = true;
        ImmSetState(c, APP_STATE_BREAKPOINT);
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

QVRESULTCODE ImmLoadProgram(SImmContext *c, const SRbfRING *pName, bool fBreakpoints, bool fDefs)
{
    if (!FsaPubFileExists(c->mFileSystem, pName)) {
        return QVRC_E_FILE_MISSING;
    }
    STksFILE **ppFile = fDefs ? &c->mpDefsFile : &c->mpProgramFile;
    TksPubClose(ppFile, false);
    QVRESULTCODE nResult = RunPubLoad(c->mFileSystem, pName, c->mpRunContext);
    if (!QvgIsFailure(nResult)) {
        nResult = RunPubReset(c->mpRunContext, fBreakpoints);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubOpen(c->mFileSystem, pName, ppFile);
    }
    if (QvgIsFailure(nResult)) {
        RunPubClose(c->mpRunContext);
        TksPubClose(ppFile, false);
        return nResult;
    }
    if (!fDefs) {
        char baName[IMM_NAME_BUF];
        ImmNameText(pName, baName);
        c->mProgramName = baName;
    }
    c->mLastError = 0;
    return QVRC_SUCCESS;
}

// Makes element nIndex of a string variable hold the bytes of a view.
static QVRESULTCODE setStringElement(SImmContext *c, const STksVARDEF *psVar, UI16 nIndex,
                                     const SRbfRING *pText)
{
    UI16 *pCells = nullptr;
    UQvlComplexVar *pRecord = nullptr;
    QVRESULTCODE nResult = RunPubVarAddress(c->mpRunContext, psVar, nIndex, &pCells, &pRecord);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!pRecord) {
        return QVRC_E_TYPE_MISMATCH;
    }
    nResult = QvlPubInitComplexVar(pRecord, QVLTYPE_STRING);
    if (!QvgIsFailure(nResult) && pText) {
        nResult = StrPubSetFromRing(&pRecord->msString, pText);
    }
    return nResult;
}

// argv[0] = the program's name, argv[1..] = the tokens after it, argc = the
// count, when Korvo.def defines a super integer argc and a super string array
// argv; otherwise the arguments are ignored.
static QVRESULTCODE setArguments(SImmContext *c)
{
    STksVARDEF sArgc;
    STksVARDEF sArgv;
    if (QvgIsFailure(ImmFindSuper(c, "ARGC", &sArgc)) ||
        QvgIsFailure(ImmFindSuper(c, "ARGV", &sArgv)) || sArgv.mVarType != QVLTYPE_STRING ||
        (sArgc.mVarType != QVLTYPE_SINT32 && sArgc.mVarType != QVLTYPE_UINT32)) {
        return QVRC_SUCCESS;
    }
    QVRESULTCODE nResult = QVRC_SUCCESS;
    for (UI16 i = 0; i < sArgv.mArrayLen && !QvgIsFailure(nResult); ++i) {
        nResult = setStringElement(c, &sArgv, i, nullptr);
    }
    SRbfRING sName = c->msSArgA;
    RbfPubStripQuotes(&sName);
    if (!QvgIsFailure(nResult)) {
        nResult = setStringElement(c, &sArgv, 0, &sName);
    }
    UI16 nCount = 1;
    TknPubSetPosition(&c->msLine, c->mArgsPosition);
    while (!QvgIsFailure(nResult)) {
        nResult = ImmNextToken(c);
        if (QvgIsFailure(nResult) || TknPubAtEnd(&c->msLine)) {
            break;
        }
        if (nCount >= sArgv.mArrayLen) {
            nResult = QVRC_IMM_UNEXPECTED_ARGS;
            break;
        }
        nResult = setStringElement(c, &sArgv, nCount++, &c->msLine.msToken);
    }
    UI16 *pCells = nullptr;
    UQvlComplexVar *pRecord = nullptr;
    if (!QvgIsFailure(nResult)) {
        nResult = RunPubVarAddress(c->mpRunContext, &sArgc, 0, &pCells, &pRecord);
    }
    if (!QvgIsFailure(nResult) && pCells) {
        RunPubCellsSet(pCells, nCount);
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// AT+RUN, AT+DBG, a bare program name
// ---------------------------------------------------------------------------

QVRESULTCODE ImmActRun(SImmContext *c)
{
    if (ImmState(c) != APP_STATE_IMMEDIATE) {
        return QVRC_E_INCORRECT_MODE;
    }
    // No run can start while a program is halted (the state would not be
    // IMMEDIATE), so there is never a halted program to restore here.
    QVRESULTCODE nResult = ImmLoadProgram(c, &c->msSArgA, c->mCommandId == IMMCMD_DBG, false);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    AppPubSetExitCode(c->mpAppContext->mAppId, 0);
    nResult = setArguments(c);
    return QvgIsFailure(nResult) ? nResult : ImmRunDriver(c);
}

QVRESULTCODE ImmRunBareName(SImmContext *c)
{
    c->msSArgA = c->msLine.msToken;
    if (QvgIsFailure(ImmCheckFileName(&c->msSArgA))) {
        return QVRC_E_UNKNOWN_COMMAND;
    }
    c->mArgsPosition = TknPubGetPosition(&c->msLine);
    c->mCommandId = IMMCMD_RUN;
    QVRESULTCODE nResult = ImmActRun(c);
    return nResult == QVRC_E_FILE_MISSING ? QVRC_E_UNKNOWN_COMMAND : nResult;
}

// ---------------------------------------------------------------------------
// Compiling
// ---------------------------------------------------------------------------

bool ImmFileExists(SImmContext *c, const char *pName)
{
    SRbfRING sName;
    RbfPubInitFromText(&sName, pName);
    return FsaPubFileExists(c->mFileSystem, &sName) != 0;
}

void ImmEraseCompiled(SImmContext *c, const char *pName)
{
    SRbfRING sName;
    RbfPubInitFromText(&sName, pName);
    if (TksPubMayReplace(c->mFileSystem, &sName)) {
        FsaPubEraseFile(c->mFileSystem, &sName);
    }
}

void ImmDiscardCompile(SImmContext *c)
{
    if (c->mpTokContext) {
        TokPubClose(&c->mpTokContext, true);
        ImmEraseCompiled(c, c->maCmpName);
    }
}

// Opens a compilation into pName with Korvo.def (when present and the format
// has super variables) as the factory-default program, and the target's
// reserved names (the command words); the state becomes COMPILING. The
// program's name record holds the name without the quotes of AT+CMP, as
// COMPILE, RUN and the cross-compiler write it; the KX31 engine thus compiles
// exactly as the cross-compiler does.
QVRESULTCODE ImmOpenCompile(SImmContext *c, const SRbfRING *pQuotedName)
{
    SRbfRING sName = *pQuotedName;
    RbfPubStripQuotes(&sName);
    ImmNameText(&sName, c->maCmpName);
    SRbfRING sDefs;
    RbfPubInitFromText(&sDefs, IMM_DEFS_FILE);
    bool fDefs = TKS_HAS_SUPER_SPACE && FsaPubFileExists(c->mFileSystem, &sDefs) != 0;
    const STknKEYWORD *pReserved = TokPubTargetTables()->mpReservedNames;
    QVRESULTCODE nResult =
        TokPubOpen(c->mFileSystem, &sName, fDefs ? &sDefs : nullptr, IMM_MAX_PCODE_SIZE,
                   pReserved ? pReserved : ImmReservedNames(), &c->mpTokContext);
    if (QvgIsFailure(nResult)) {
        ImmEraseCompiled(c, c->maCmpName);
        return nResult;
    }
    ImmSetState(c, APP_STATE_COMPILING);
    return QVRC_SUCCESS;
}

QVRESULTCODE ImmFinishCompile(SImmContext *c, bool fFailed)
{
    QVRESULTCODE nResult = fFailed ? QVRC_SUCCESS : TokPubCheckEnd(c->mpTokContext);
    if (fFailed || QvgIsFailure(nResult)) {
        ImmDiscardCompile(c);
        return nResult;
    }
    nResult = TokPubClose(&c->mpTokContext, false);
    if (QvgIsFailure(nResult)) {
        ImmEraseCompiled(c, c->maCmpName);
    }
    return nResult;
}

QVRESULTCODE ImmActCmpStart(SImmContext *c)
{
    switch (ImmState(c)) {
    case APP_STATE_IMMEDIATE:
        break;
    case APP_STATE_STOPPED:
        return QVRC_E_STOPPED;
    case APP_STATE_COMPILING:
        return QVRC_E_ALREADY_COMPILING;
    case APP_STATE_BREAKPOINT:
        return QVRC_E_BREAKPOINTED;
    default:
        return QVRC_E_INCORRECT_MODE;
    }
    if (FsaPubFileExists(c->mFileSystem, &c->msSArgA)) {
        return QVRC_E_FILE_EXISTS;
    }
    return ImmOpenCompile(c, &c->msSArgA);
}

QVRESULTCODE ImmActCmpEnd(SImmContext *c)
{
    if (ImmState(c) != APP_STATE_COMPILING || !c->mpTokContext) {
        return QVRC_E_NOT_COMPILING;
    }
    ImmSetState(c, APP_STATE_IMMEDIATE);
    return ImmFinishCompile(c, false);
}

// Whether the compiled file is missing or not newer than its source.
static bool needsCompile(SImmContext *c, const char *pSource, const char *pCompiled)
{
    SRbfRING sSource;
    SRbfRING sCompiled;
    RbfPubInitFromText(&sSource, pSource);
    RbfPubInitFromText(&sCompiled, pCompiled);
    return FsaPubIsOutdated(c->mFileSystem, &sCompiled, &sSource) != 0;
}

QVRESULTCODE ImmActRunName(SImmContext *c)
{
    if (ImmState(c) != APP_STATE_IMMEDIATE) {
        return QVRC_E_INCORRECT_MODE;
    }
    char baName[IMM_NAME_BUF];
    char baSource[IMM_NAME_BUF + 4];
    ImmNameText(&c->msSArgA, baName);
    std::snprintf(baSource, sizeof baSource, "%s.sb", baName);
    if (ImmFileExists(c, baSource) && needsCompile(c, baSource, baName)) {
        ImmCloseProgram(c);
        ImmEraseCompiled(c, baName);
        QVRESULTCODE nResult = ImmCompileSource(c, baName);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    SRbfRING sCompiled;
    RbfPubInitFromText(&sCompiled, baName);
    QVRESULTCODE nResult = ImmLoadProgram(c, &sCompiled, false, false);
    return QvgIsFailure(nResult) ? nResult : ImmRunDriver(c);
}

QVRESULTCODE ImmActCompile(SImmContext *c)
{
    if (ImmState(c) != APP_STATE_IMMEDIATE) {
        return QVRC_E_INCORRECT_MODE;
    }
    char baName[IMM_NAME_BUF];
    ImmNameText(&c->msSArgA, baName);
    ImmCloseProgram(c);
    ImmEraseCompiled(c, baName);
    QVRESULTCODE nResult = ImmCompileSource(c, baName);
    if (!QvgIsFailure(nResult) && !ImmFileExists(c, baName)) {
        nResult = QVRC_E_TOKENISE_FAIL;
    }
    c->mLastError = 0;
    return nResult;
}

// ---------------------------------------------------------------------------
// RESUME, SO, ABORT
// ---------------------------------------------------------------------------

QVRESULTCODE ImmActResume(SImmContext *c)
{
    if (!c->mfHalted) {
        return QVRC_E_CANNOT_RESUME;
    }
    if (ImmState(c) == APP_STATE_BREAKPOINT &&
        isBreakpointOp(RunPubCurrentOpcode(c->mpRunContext))) {
        RunPubSkipInstruction(c->mpRunContext);
    }
    QVRESULTCODE nResult = RunPubResume(c->mpRunContext);
    return QvgIsFailure(nResult) ? nResult : ImmRunDriver(c);
}

QVRESULTCODE ImmActStepOver(SImmContext *c)
{
    if (ImmState(c) != APP_STATE_BREAKPOINT) {
        return QVRC_E_CANNOT_STEPOVER;
    }
    QVRESULTCODE nResult = RunPubResumeBreakpoint(c->mpRunContext);
    return QvgIsFailure(nResult) ? nResult : ImmStepDriver(c);
}

QVRESULTCODE ImmActAbort(SImmContext *c)
{
    if (c->mfHalted) {
        // Nothing returns into the halted routines: their frames would stay
        // until the next run and fill the nest for the ! command.
        RunPubAbandon(c->mpRunContext);
        c->mfHalted = false;
        ImmSetState(c, APP_STATE_IMMEDIATE);
    }
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

static void noRunShare(SAppContext *)
{
}

// The factory-default program when the file is missing.
static constexpr const char *gapDefsLines[] = {
    "at+cmp \"Korvo.def\"", "DIM fiTemp AS INTEGER", "DIM fsTemp AS STRING",
    "fiTemp  = 0",          "fsTemp  = \"Korvo\"",   "at+cmp end ",
};

static QVRESULTCODE buildDefs(SImmContext *c)
{
    ImmEraseCompiled(c, IMM_DEFS_FILE);
    for (const char *pLine : gapDefsLines) {
        QVRESULTCODE nResult = ImmProcessText(c, pLine);
        if (QvgIsFailure(nResult)) {
            ImmPubRespond(c, nResult);
            return nResult;
        }
    }
    return QVRC_SUCCESS;
}

// Runs Korvo.def without giving the host turns and makes its globals the
// super variables.
static QVRESULTCODE runDefs(SImmContext *c)
{
    SRbfRING sDefs;
    RbfPubInitFromText(&sDefs, IMM_DEFS_FILE);
    QVRESULTCODE nResult = ImmLoadProgram(c, &sDefs, false, true);
    if (!QvgIsFailure(nResult)) {
        AppRunShareFunc pfShare = c->mpfRunShare;
        c->mpfRunShare = noRunShare;
        nResult = ImmRunDriver(c);
        c->mpfRunShare = pfShare;
    }
    if (nResult == QVRC_RUN_END) {
        nResult = RunPubPromoteGlobals(c->mpRunContext);
    } else {
        TksPubClose(&c->mpDefsFile, false);
        RunPubClose(c->mpRunContext);
    }
    c->mfHalted = false;
    ImmSetState(c, APP_STATE_IMMEDIATE);
    return nResult;
}

// Runs a start-up program; FSA_FILE_MISSING when there is none.
static QVRESULTCODE runStartProgram(SImmContext *c, const char *pName)
{
    if (!ImmFileExists(c, pName)) {
        return QVRC_FSA_FILE_MISSING;
    }
    SRbfRING sName;
    RbfPubInitFromText(&sName, pName);
    QVRESULTCODE nResult = ImmLoadProgram(c, &sName, false, false);
    if (!QvgIsFailure(nResult)) {
        nResult = ImmRunDriver(c);
    }
    return nResult == QVRC_RUN_END ? QVRC_SUCCESS : nResult;
}

// Without super variables (the KX31 format) there is no factory-default
// program: only the autorun programs run.
static QVRESULTCODE runAutorun(SImmContext *c)
{
    QVRESULTCODE nResult = runStartProgram(c, IMM_AUTORUN_FILE);
    if (nResult == QVRC_SUCCESS || nResult == QVRC_FSA_FILE_MISSING) {
        return QVRC_SUCCESS;
    }
    ImmCloseProgram(c);
    c->mfHalted = false;
    ImmSetState(c, APP_STATE_IMMEDIATE);
    nResult = runStartProgram(c, IMM_AUTORUN_ERR_FILE);
    return nResult == QVRC_SUCCESS ? QVRC_SUCCESS : QVRC_RUN_AUTORUN_ERROR;
}

QVRESULTCODE ImmStartUp(SImmContext *c)
{
    if (!TKS_HAS_SUPER_SPACE) {
        return runAutorun(c);
    }
    if (!ImmFileExists(c, IMM_DEFS_FILE)) {
        QVRESULTCODE nResult = buildDefs(c);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    QVRESULTCODE nResult = runDefs(c);
    if (nResult == QVRC_RUN_VERSION_MISMATCH) {
        if (QvgIsFailure(buildDefs(c))) {
            return QVRC_GENERIC_FAIL;
        }
        nResult = runDefs(c);
    }
    return QvgIsFailure(nResult) ? nResult : runAutorun(c);
}
