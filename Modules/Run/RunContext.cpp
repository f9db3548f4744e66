// The run context's life: creation and destruction, loading and checking a
// compiled image, reset from the configuration keys, closing, promotion of
// the globals into the super space, and the read-only accessors.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Run/RunPrivate.h"
#include "Sys/SysAssert.h"

// Image words are read straight through const UI16 pointers into the mapped file or the copied
// buffer with no byte swapping, which is right only on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "the image is executed in place: its little-endian words must be native");

// ---------------------------------------------------------------------------
// Configuration keys
// ---------------------------------------------------------------------------

struct SRunKEYDEFAULT {
    UI16 mKey;
    UI16 mValue;
};

// Fallback sizes used when the host gives no configuration callback: locals, nest depth, the two
// stacks and the message queue words.
static constexpr SRunKEYDEFAULT gaKeyDefaults[] = {
    {RUN_CFGKEY_LOCAL_SIMPLE, 64}, {RUN_CFGKEY_LOCAL_COMPLEX, 64}, {RUN_CFGKEY_NEST_DEPTH, 32},
    {RUN_CFGKEY_SIMPLE_STACK, 16}, {RUN_CFGKEY_COMPLEX_STACK, 8},  {RUN_CFGKEY_MSG_QUEUE, 32},
};

// A linear search of the defaults; for an unknown key *pValue is left unwritten and
// QVRC_CFG_UNKNOWN_KEY is returned.
QVRESULTCODE RunPubDefaultConfigKey(UI16 nKey, UI16 *pValue)
{
    for (const SRunKEYDEFAULT &sDefault : gaKeyDefaults) {
        if (sDefault.mKey == nKey) {
            *pValue = sDefault.mValue;
            return QVRC_SUCCESS;
        }
    }
    return QVRC_CFG_UNKNOWN_KEY;
}

// Zeroing first means a key the defaults do not know yields 0 along with the failure code. A host
// callback, when set, replaces the defaults entirely: a key it does not answer gets no fallback.
QVRESULTCODE RunConfigKey(const SRunCONTEXT *c, UI16 nKey, UI16 *pValue)
{
    *pValue = 0;
    if (c->msHost.mpfGetConfigKey) {
        return c->msHost.mpfGetConfigKey(c->msHost.mpContext, nKey, pValue);
    }
    return RunPubDefaultConfigKey(nKey, pValue);
}

// ---------------------------------------------------------------------------
// Variable spaces
// ---------------------------------------------------------------------------

QVRESULTCODE RunCreateVarSpace(SRunVARSPACE *psSpace, UI32 nSimple, UI32 nComplex)
{
    *psSpace = SRunVARSPACE{};
    // At least one element is allocated even for a zero count, so both pointers are non-null on
    // success while the stored length stays 0. The lengths are kept as UI16.
    UI16 *pSimple = static_cast<UI16 *>(std::calloc(nSimple ? nSimple : 1, sizeof(UI16)));
    auto *pComplex =
        static_cast<UQvlComplexVar *>(std::calloc(nComplex ? nComplex : 1, sizeof(UQvlComplexVar)));
    if (!pSimple || !pComplex) {
        std::free(pSimple);
        std::free(pComplex);
        return QVRC_MALLOC_FAIL;
    }
    *psSpace = SRunVARSPACE{pSimple, UI16(nSimple), pComplex, UI16(nComplex)};
    return QVRC_SUCCESS;
}

void RunPubReleaseVarSpace(SRunVARSPACE *psSpace)
{
    if (!psSpace) {
        return;
    }
    if (psSpace->mpComplex) {
        // Each complex variable is released before its array is freed; the space is then reset to
        // empty, so a second release does nothing.
        for (UI32 i = 0; i < psSpace->mComplexLen; ++i) {
            QvlPubReleaseComplexVar(&psSpace->mpComplex[i]);
        }
    }
    std::free(psSpace->mpSimple);
    std::free(psSpace->mpComplex);
    *psSpace = SRunVARSPACE{};
}

// ---------------------------------------------------------------------------
// Stacks and the nest stack
// ---------------------------------------------------------------------------

static void freeStacks(SRunCONTEXT *c)
{
    // The stacks are emptied while their arrays still exist, and the saved top pointers are
    // cleared with the arrays they point into.
    RunEmptyStacks(c);
    std::free(c->msStacks.msSimple.mpStack);
    std::free(c->msStacks.msComplex.mpStack);
    c->msStacks = SRunSTACKS{};
    c->mpSavedSimpleTos = nullptr;
    c->mpSavedComplexTos = nullptr;
}

static void freeNest(SRunCONTEXT *c)
{
    // RunUnwindNest runs before the arrays are freed. Afterwards mTop is -1, which RunPubNestDepth
    // reports as depth 0.
    RunUnwindNest(c);
    std::free(c->msNest.mpReturn);
    std::free(c->msNest.mpSimpleSizes);
    std::free(c->msNest.mpComplexSizes);
    std::free(c->msNest.mpStatements);
    std::free(c->msNest.mppSavedSimple);
    std::free(c->msNest.mppSavedComplex);
    c->msNest = SRunNEST{};
    c->msNest.mTop = -1;
}

// Reads a size key that must not be 0.
static QVRESULTCODE sizeKey(const SRunCONTEXT *c, UI16 nKey, UI16 *pValue)
{
    QVRESULTCODE nResult = RunConfigKey(c, nKey, pValue);
    // A zero size is turned into QVRC_CFG_INV_PARAMETER, so allocStacks and allocNest never make
    // zero-length stacks or nest arrays.
    if (!QvgIsFailure(nResult) && *pValue == 0) {
        nResult = QVRC_CFG_INV_PARAMETER;
    }
    return nResult;
}

static QVRESULTCODE allocStacks(SRunCONTEXT *c)
{
    UI16 nSimple = 0;
    UI16 nComplex = 0;
    QVRESULTCODE nResult = sizeKey(c, RUN_CFGKEY_SIMPLE_STACK, &nSimple);
    if (!QvgIsFailure(nResult)) {
        nResult = sizeKey(c, RUN_CFGKEY_COMPLEX_STACK, &nComplex);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 *pSimple = static_cast<UI16 *>(std::calloc(nSimple, sizeof(UI16)));
    auto *pComplex = static_cast<UQvlComplexVar *>(std::calloc(nComplex, sizeof(UQvlComplexVar)));
    if (!pSimple || !pComplex) {
        std::free(pSimple);
        std::free(pComplex);
        return QVRC_MALLOC_FAIL;
    }
    SRunSTACKS &s = c->msStacks;
    // Both top pointers start one past the last slot, the empty position, and the saved copies
    // start equal to them.
    s.msSimple = SRunSIMPLESTACK{pSimple, nSimple, pSimple + nSimple, pSimple + nSimple};
    s.msComplex = SRunCOMPLEXSTACK{pComplex, nComplex, pComplex + nComplex, pComplex + nComplex};
    c->mpSavedSimpleTos = s.msSimple.mpTos;
    c->mpSavedComplexTos = s.msComplex.mpTos;
    return QVRC_SUCCESS;
}

static QVRESULTCODE allocNest(SRunCONTEXT *c)
{
    UI16 nDepth = 0;
    QVRESULTCODE nResult = sizeKey(c, RUN_CFGKEY_NEST_DEPTH, &nDepth);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    SRunNEST &n = c->msNest;
    n.mpReturn = static_cast<UI16 *>(std::calloc(nDepth, sizeof(UI16)));
    n.mpSimpleSizes = static_cast<UI16 *>(std::calloc(nDepth, sizeof(UI16)));
    n.mpComplexSizes = static_cast<UI16 *>(std::calloc(nDepth, sizeof(UI16)));
    n.mpStatements = static_cast<UI16 *>(std::calloc(nDepth, sizeof(UI16)));
    n.mppSavedSimple = static_cast<UI16 **>(std::calloc(nDepth, sizeof(UI16 *)));
    n.mppSavedComplex =
        static_cast<UQvlComplexVar **>(std::calloc(nDepth, sizeof(UQvlComplexVar *)));
    // If any of the six parallel arrays failed, freeNest frees those that succeeded and resets the
    // nest, so mDepth stays 0.
    if (!n.mpReturn || !n.mpSimpleSizes || !n.mpComplexSizes || !n.mpStatements ||
        !n.mppSavedSimple || !n.mppSavedComplex) {
        freeNest(c);
        return QVRC_MALLOC_FAIL;
    }
    n.mDepth = nDepth;
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

QVRESULTCODE RunPubCreate(SRunCONTEXT **ppContext, void *pAppContext, const SRunHOST *pHost,
                          SRunVARSPACE *pSuper)
{
    if (!ppContext) {
        return QVRC_NULL_POINTER;
    }
    *ppContext = nullptr;
    // *ppContext is already null here, so every failure below leaves the caller holding null.
    if (!pAppContext || !pHost) {
        return QVRC_NULL_POINTER;
    }
    auto *c = new (std::nothrow) SRunCONTEXT();
    if (!c) {
        return QVRC_MALLOC_FAIL;
    }
    c->mpAppContext = pAppContext;
    c->msHost = *pHost;
    // The context starts with the default built-in table, an empty nest (mTop -1) and a
    // message-queue lock count of 1, so the first lockTake on the queue succeeds.
    c->mpBuiltins = RunPubDefaultBuiltins();
    c->msNest.mTop = -1;
    c->msMsgQueue.mLock = 1;
    // A supplied super space is borrowed, and RunPubDestroy never releases it; otherwise an empty
    // one is allocated and owned, and destroy frees it.
    if (pSuper) {
        c->mpSuper = pSuper;
    } else {
        c->mpSuper = new (std::nothrow) SRunVARSPACE();
        c->mfOwnsSuper = true;
        if (!c->mpSuper) {
            delete c;
            return QVRC_MALLOC_FAIL;
        }
    }
    // The magic number is set only after every allocation has succeeded; the DEVASSERTs elsewhere
    // check it.
    c->mnMagicNumber = QVG_CONTEXT_VALID;
    *ppContext = c;
    return QVRC_SUCCESS;
}

static void closeProgram(SRunCONTEXT *c)
{
    // Serves both load paths: it closes the mapped file of RunPubLoad and frees the copy of
    // RunPubLoadImage, then clears the program pointers and readiness so no stale image is run.
    FsaPubClose(&c->mpPCodeFile);
    std::free(c->mpOwnedImage);
    c->mpOwnedImage = nullptr;
    c->mpPCodeStart = nullptr;
    c->mpPCodePC = nullptr;
    c->mpPCodeEnd = nullptr;
    c->mPcodeFileSize = 0;
    c->mfReady = false;
}

void RunPubDestroy(SRunCONTEXT **ppContext)
{
    if (!ppContext || !*ppContext) {
        return;
    }
    SRunCONTEXT *c = *ppContext;
    DEVASSERT(c->mnMagicNumber == QVG_CONTEXT_VALID);
    // The built-ins end first, while the program and stacks still exist; the nest is unwound
    // before the stacks are freed, and the magic number is cleared before delete.
    RunBuiltinsOnEnd(c);
    closeProgram(c);
    freeNest(c);
    freeStacks(c);
    RunPubReleaseVarSpace(&c->msGlobals);
    RunPubReleaseVarSpace(&c->msLocals);
    if (c->mfOwnsSuper) {
        RunPubReleaseVarSpace(c->mpSuper);
        delete c->mpSuper;
    }
    RunEventsFree(c);
    RunClearReturnValue(c);
    c->mnMagicNumber = 0;
    delete c;
    *ppContext = nullptr;
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

// Checks an image of nWords words and makes it the program.
static QVRESULTCODE takeImage(SRunCONTEXT *c, const UI16 *pImage, UI32 nWords)
{
    // Offsets and sizes are UI16, so an image of 65536 words or more cannot be addressed.
    if (nWords >= 0x10000) {
        return QVRC_RUN_CORRUPT_FILE;
    }
    // An empty image reads word 0 as 0 and a too-short one reads the size as 0; both give
    // QVRC_RUN_ABORTED_FILE rather than a read out of range.
    UI16 nWord0 = nWords > 0 ? pImage[0] : 0;
    UI16 nSize = nWords > TKS_HDR_SIZE ? pImage[TKS_HDR_SIZE] : 0;
    // Word 0 must be the header instruction; any other nonzero opcode means the data is not a
    // program.
    if (nWord0 != 0 && TksPubOpcodeOf(nWord0) != TKS_OP_HEADER) {
        return QVRC_RUN_CORRUPT_FILE;
    }
    // Unfinished: never closed, invalidated, or cut short on the way.
    if (nWord0 == 0 || nSize == 0 || nSize == TKS_NONE || nSize > nWords) {
        return QVRC_RUN_ABORTED_FILE;
    }
    // The size word, not the file length, bounds the program: a 100-word file whose size word is
    // 80 runs words 0 to 79, while a size word of 120 was rejected above.
    c->mpPCodeStart = pImage;
    c->mpPCodePC = pImage;
    c->mPcodeFileSize = nSize;
    c->mpPCodeEnd = pImage + nSize;
    c->sPublic.resultCode = 0;
    return QVRC_SUCCESS;
}

QVRESULTCODE RunPubLoad(UI8 nMedia, const SRbfRING *pFileName, SRunCONTEXT *psRun)
{
    if (!psRun || !pFileName) {
        return QVRC_NULL_POINTER;
    }
    DEVASSERT(psRun->mnMagicNumber == QVG_CONTEXT_VALID);
    closeProgram(psRun);
    // Only FSA_MEDIA_FIRST is accepted because the image runs in place from its mapped address;
    // the file stays open until closeProgram.
    if (nMedia != FSA_MEDIA_FIRST) {
        return QVRC_RUN_NOT_DIRECT_ADDRESSABLE;
    }
    QVRESULTCODE nResult = QVRC_SUCCESS;
    psRun->mpPCodeFile = FsaPubOpen(nMedia, pFileName, FSA_OPENMODE_READ, 0, &nResult);
    if (!psRun->mpPCodeFile) {
        return nResult;
    }
    UI32 nBytes = 0;
    const UI8 *pBytes = FsaPubMapToPhysicalAddress(psRun->mpPCodeFile, 0, &nBytes);
    if (!pBytes) {
        // An empty file maps to nothing, like one that cannot be mapped.
        nResult = QVRC_RUN_NOT_DIRECT_ADDRESSABLE;
    } else {
        // An odd trailing byte is dropped by the division.
        nResult = takeImage(psRun, reinterpret_cast<const UI16 *>(pBytes), nBytes / 2);
    }
    if (QvgIsFailure(nResult)) {
        closeProgram(psRun);
    }
    return nResult;
}

QVRESULTCODE RunPubLoadImage(SRunCONTEXT *psRun, const UI8 *pBytes, UI32 nBytes)
{
    if (!psRun || (!pBytes && nBytes != 0)) {
        return QVRC_NULL_POINTER;
    }
    DEVASSERT(psRun->mnMagicNumber == QVG_CONTEXT_VALID);
    closeProgram(psRun);
    UI32 nWords = nBytes / 2;
    if (nWords >= 0x10000) {
        return QVRC_RUN_CORRUPT_FILE;
    }
    // The copy means the caller's buffer need not outlive the call. At least 2 bytes are
    // allocated, so an empty image still gets a buffer and takeImage reports it as aborted.
    psRun->mpOwnedImage = static_cast<UI8 *>(std::malloc(nWords ? nWords * 2 : 2));
    if (!psRun->mpOwnedImage) {
        return QVRC_MALLOC_FAIL;
    }
    if (nWords) {
        std::memcpy(psRun->mpOwnedImage, pBytes, nWords * 2);
    }
    QVRESULTCODE nResult =
        takeImage(psRun, reinterpret_cast<const UI16 *>(psRun->mpOwnedImage), nWords);
    if (QvgIsFailure(nResult)) {
        closeProgram(psRun);
    }
    return nResult;
}

void RunPubClose(SRunCONTEXT *psRun)
{
    if (psRun) {
        DEVASSERT(psRun->mnMagicNumber == QVG_CONTEXT_VALID);
        closeProgram(psRun);
    }
}

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

QVRESULTCODE RunPubReset(SRunCONTEXT *psRun, bool fBreakpointsEnabled)
{
    if (!psRun) {
        return QVRC_NULL_POINTER;
    }
    SRunCONTEXT *c = psRun;
    DEVASSERT(c->mnMagicNumber == QVG_CONTEXT_VALID);
    // The stacks and the nest are rebuilt from the current keys on each reset, so changed sizes
    // take effect here.
    freeStacks(c);
    freeNest(c);
    QVRESULTCODE nResult = allocStacks(c);
    if (!QvgIsFailure(nResult)) {
        nResult = allocNest(c);
    }
    UI16 nQueueWords = 0;
    if (!QvgIsFailure(nResult)) {
        // A failed or too-small queue key falls back to RUN_MSG_QUEUE_MIN words rather than
        // failing the reset.
        if (QvgIsFailure(RunConfigKey(c, RUN_CFGKEY_MSG_QUEUE, &nQueueWords)) ||
            nQueueWords < RUN_MSG_QUEUE_MIN) {
            nQueueWords = RUN_MSG_QUEUE_MIN;
        }
        nResult = RunEventsReset(c, nQueueWords);
    }
    // On any failure all three are freed, but the steps below still run, so the handlers, the
    // return value and the built-ins are reset either way.
    if (QvgIsFailure(nResult)) {
        RunEventsFree(c);
        freeNest(c);
        freeStacks(c);
    }
    c->msOnError = SRunHANDLER{};
    c->msOnFatalError = SRunHANDLER{};
    RunStringChannelClear(c);
    RunClearReturnValue(c);
    if (c->mpBuiltins && c->mpBuiltins->mpfOnReset) {
        c->mpBuiltins->mpfOnReset(c);
    }
    c->mRunFlags = fBreakpointsEnabled ? RUN_FLAG_BREAKPOINTS : 0;
    c->mPendingError = 0;
    c->mSliceCount = 0;
    // The context is ready only if the reset succeeded and a program is loaded; the result is also
    // kept for RunPubResultCode.
    c->mfReady = !QvgIsFailure(nResult) && c->mpPCodeStart != nullptr;
    c->sPublic.resultCode = nResult;
    return nResult;
}

// ---------------------------------------------------------------------------
// Promotion of the globals
// ---------------------------------------------------------------------------

QVRESULTCODE RunPubPromoteGlobals(SRunCONTEXT *psRun)
{
    if (!psRun) {
        return QVRC_NULL_POINTER;
    }
    DEVASSERT(psRun->mnMagicNumber == QVG_CONTEXT_VALID);
    closeProgram(psRun);
    SRunVARSPACE &sGlobals = psRun->msGlobals;
    // With nothing to promote, the super space is left as it was.
    if (sGlobals.mSimpleLen == 0 && sGlobals.mComplexLen == 0) {
        return QVRC_RUN_NOGLOBALS_TO_PROMOTE;
    }
    if (psRun->mpSuper->mSimpleLen != 0 || psRun->mpSuper->mComplexLen != 0) {
        DEVFAIL("Untested Code");
    }
    // The super space's old contents are released, the globals are moved in by struct copy, and
    // then the globals are emptied, so the arrays have exactly one owner.
    RunPubReleaseVarSpace(psRun->mpSuper);
    *psRun->mpSuper = sGlobals;
    sGlobals = SRunVARSPACE{};
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------

QVRESULTCODE RunPubResultCode(const SRunCONTEXT *psRun)
{
    return psRun ? psRun->sPublic.resultCode : QVRC_NULL_POINTER;
}

UI8 RunPubCurrentOpcode(const SRunCONTEXT *psRun)
{
    // Returns 0 when no program is loaded or the PC has reached the end.
    if (!psRun || !psRun->mpPCodeStart || psRun->mpPCodePC >= psRun->mpPCodeEnd) {
        return 0;
    }
    return TksPubOpcodeOf(*psRun->mpPCodePC);
}

UI16 RunPubProgramCounter(const SRunCONTEXT *psRun)
{
    // The offset is in words from the start of the image.
    return psRun && psRun->mpPCodeStart ? RunOffsetOf(psRun, psRun->mpPCodePC) : 0;
}

UI16 RunPubProgramSize(const SRunCONTEXT *psRun)
{
    return psRun ? psRun->mPcodeFileSize : 0;
}

const UI8 *RunPubProgramImage(const SRunCONTEXT *psRun)
{
    return psRun ? reinterpret_cast<const UI8 *>(psRun->mpPCodeStart) : nullptr;
}

UI16 RunPubBreakpointNumber(const SRunCONTEXT *psRun)
{
    return psRun->mBreakpointNumber;
}

bool RunPubIsBreakpointEnabled(const SRunCONTEXT *psRun)
{
    return (psRun->mRunFlags & RUN_FLAG_BREAKPOINTS) != 0;
}

bool RunPubInOnError(const SRunCONTEXT *psRun)
{
    return (psRun->mRunFlags & RUN_FLAG_IN_ONERROR) != 0;
}

bool RunPubInOnFatalError(const SRunCONTEXT *psRun)
{
    return (psRun->mRunFlags & RUN_FLAG_IN_ONFATALERROR) != 0;
}

void RunPubClearHandlerFlags(SRunCONTEXT *psRun)
{
    // Clears only the two handler flags; the breakpoint flag survives.
    psRun->mRunFlags &= UI8(~(RUN_FLAG_IN_ONERROR | RUN_FLAG_IN_ONFATALERROR));
}

QVRESULTCODE RunPubLastError(const SRunCONTEXT *psRun)
{
    return psRun->mLastError;
}

void RunPubSetLastError(SRunCONTEXT *psRun, QVRESULTCODE nCode)
{
    psRun->mLastError = nCode;
}

void *RunPubAppContext(const SRunCONTEXT *psRun)
{
    return psRun->mpAppContext;
}

const SRunHOST *RunPubHost(const SRunCONTEXT *psRun)
{
    return &psRun->msHost;
}

UI16 RunPubSimpleDepth(const SRunCONTEXT *psRun)
{
    return UI16(RunSimpleDepth(psRun));
}

UI16 RunPubComplexDepth(const SRunCONTEXT *psRun)
{
    return UI16(RunComplexDepth(psRun));
}

UI16 RunPubNestDepth(const SRunCONTEXT *psRun)
{
    // mTop is -1 for an empty nest, which gives 0.
    return UI16(psRun->msNest.mTop + 1);
}

QVRESULTCODE RunPubResume(SRunCONTEXT *psRun)
{
    QVRESULTCODE nCode = psRun->sPublic.resultCode;
    // Only a stop or a breakpoint can be resumed; setting resultCode back to 0 lets the run
    // continue.
    if (nCode != QVRC_RUN_STOP && nCode != QVRC_RUN_BREAKPOINT) {
        return QVRC_RUN_CANNOT_RESUME;
    }
    psRun->mPendingError = 0;
    RunPubClearHandlerFlags(psRun);
    psRun->sPublic.resultCode = 0;
    return QVRC_SUCCESS;
}

QVRESULTCODE RunPubResumeBreakpoint(SRunCONTEXT *psRun)
{
    if (psRun->sPublic.resultCode != QVRC_RUN_BREAKPOINT) {
        return QVRC_E_CANNOT_STEPOVER;
    }
    return RunPubResume(psRun);
}
