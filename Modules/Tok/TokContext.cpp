// The compile context's life: opening the output with its header, checking the
// end of the source, and closing with the closing instructions and the header
// patches.
#include <cstdlib>

#include "Fsa/FsaPublic.h"
#include "Qvl/QvlPublic.h"
#include "Sys/SysAssert.h"
#include "Tok/TokPrivate.h"

QVRESULTCODE TokCheckContext(const STokCONTEXT *psContext)
{
    if (psContext == nullptr) {
        return QVRC_NULL_POINTER;
    }
    // Only a null pointer is answered with a code; a wrong magic number stops at the assertion.
    DEVASSERT(psContext->mnMagicNumber == QVG_CONTEXT_VALID);
    return QVRC_SUCCESS;
}

static void freeContext(STokCONTEXT *psContext)
{
    // freeContext also runs when mpNest could not be allocated, and std::free of a null pointer
    // does nothing. The factory file is closed without invalidation because it is only read.
    TokNameCacheClear(psContext);
    TokIndexFree(psContext);
    (void)TksPubClose(&psContext->mpSuperFile, false);
    std::free(psContext->mpNest);
    psContext->mnMagicNumber = 0;
    std::free(psContext);
}

static bool isGiven(const SRbfRING *pName)
{
    return pName != nullptr && RbfPubGetDataLen(pName) > 0;
}

// The output's limit: what the host asks for, within what the file adapter
// allows for one file.
static QVRESULTCODE outputLimit(UI16 nAsked, UI16 *pnLimit)
{
    // The limit is counted in words, so the adapter's byte maximum is halved. For example, with a
    // 6000-word request and an 8000-byte adapter maximum, the limit is 4000 words, then capped at
    // TOK_MAX_PCODE_SIZE. A result below TOK_MIN_PCODE_SIZE is reported as disk full.
    UI32 nLimit = nAsked;
    UI32 nAdapterWords = FsaPubMaxFileSize() / 2;
    if (nLimit > nAdapterWords) {
        nLimit = nAdapterWords;
    }
    if (nLimit > TOK_MAX_PCODE_SIZE) {
        nLimit = TOK_MAX_PCODE_SIZE;
    }
    if (nLimit < TOK_MIN_PCODE_SIZE) {
        return QVRC_TOK_DISK_FULL;
    }
    *pnLimit = UI16(nLimit);
    return QVRC_SUCCESS;
}

static void initCounters(STokCONTEXT *psContext)
{
    TksPubChainInit(&psContext->msLabels);
    TksPubChainInit(&psContext->msGlobalVars);
    TksPubChainInit(&psContext->msLocalVars);
    psContext->mpCurrentVars = &psContext->msGlobalVars;
    psContext->msCurrentRoutine.mOffset = 0;
    psContext->msCurrentRoutine.meRetType = QVLTYPE_ILLEGAL;
    // A mTos of -1 means no code block is open; TokPubCheckEnd treats mTos >= 0 as an open block.
    psContext->mpNest->mTos = -1;
    TokSetDefaults(psContext);
}

// The factory-default program: opened read-only; the terminal engine keeps
// the head of its global chain.
static QVRESULTCODE openFactory(STokCONTEXT *psContext, UI8 nMedia, const SRbfRING *pName)
{
    QVRESULTCODE nResult = TksPubOpen(nMedia, pName, &psContext->mpSuperFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nFirstVar = TKS_NONE;
    // When the check fails, mpSuperFile stays set, and the caller's freeContext closes it.
    nResult = TksPubCheckFile(psContext->mpSuperFile, &nFirstVar);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // With a super space the file stays open and its first DIM offset is kept for super-variable
    // look-ups; without one it is only checked and then closed, so mpSuperFile is left null for
    // openOutput.
    if (TKS_HAS_SUPER_SPACE) {
        psContext->mSuperVars = nFirstVar;
    } else {
        (void)TksPubClose(&psContext->mpSuperFile, false);
    }
    return QVRC_SUCCESS;
}

// A file of that name that is not a compiled program is the user's: the
// compile does not replace it.
static QVRESULTCODE openOutput(STokCONTEXT *psContext, UI8 nMedia, const SRbfRING *pOutputName)
{
    if (!TksPubMayReplace(nMedia, pOutputName)) {
        return QVRC_IMM_OUTPUT_FILE_EXISTS;
    }
    QVRESULTCODE nResult =
        TksPubCreate(nMedia, pOutputName, psContext->mMaxPCodeSize, &psContext->mpFile);
    if (!QvgIsFailure(nResult)) {
        // The header is written straight after the create, so it lands at offset 0 as
        // TksPubWriteHeader requires.
        nResult = TksPubWriteHeader(psContext->mpFile, psContext->mpSuperFile != nullptr);
    }
    if (!QvgIsFailure(nResult) && isGiven(pOutputName)) {
        nResult = TksPubWriteScriptName(psContext->mpFile, pOutputName);
    }
    return nResult;
}

QVRESULTCODE TokPubOpen(UI8 nMedia, const SRbfRING *pOutputName, const SRbfRING *pFactoryName,
                        UI16 nMaxPCodeSize, const STknKEYWORD *pReservedNames,
                        STokCONTEXT **ppContext)
{
    if (ppContext == nullptr || pOutputName == nullptr) {
        return QVRC_NULL_POINTER;
    }
    *ppContext = nullptr;
    // calloc zeroes the context, so the file pointers start null and the block sizes start at 0.
    STokCONTEXT *psContext = static_cast<STokCONTEXT *>(std::calloc(1, sizeof(STokCONTEXT)));
    if (psContext == nullptr) {
        return QVRC_MALLOC_FAIL;
    }
    psContext->mnMagicNumber = QVG_CONTEXT_VALID;
    psContext->mpNest = static_cast<STokNEST *>(std::calloc(1, sizeof(STokNEST)));
    if (psContext->mpNest == nullptr) {
        freeContext(psContext);
        return QVRC_MALLOC_FAIL;
    }
    psContext->mpReservedNames = pReservedNames;
    // initCounters writes mpNest->mTos, so it must run after mpNest has been allocated.
    initCounters(psContext);
    QVRESULTCODE nResult = QVRC_SUCCESS;
    if (isGiven(pFactoryName)) {
        nResult = openFactory(psContext, nMedia, pFactoryName);
    }
    if (!QvgIsFailure(nResult)) {
        // The limit must be known before openOutput, because TksPubCreate takes mMaxPCodeSize.
        nResult = outputLimit(nMaxPCodeSize, &psContext->mMaxPCodeSize);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = openOutput(psContext, nMedia, pOutputName);
    }
    // On any failure the output is closed with invalidation, so a partly written file is not taken
    // as a program.
    if (QvgIsFailure(nResult)) {
        (void)TksPubClose(&psContext->mpFile, true);
        freeContext(psContext);
        return nResult;
    }
    *ppContext = psContext;
    return QVRC_SUCCESS;
}

UI16 TokPubErrorColumn(const STokCONTEXT *psContext)
{
    // An invalid context reports column 0 instead of a code.
    if (TokCheckContext(psContext) != QVRC_SUCCESS) {
        return 0;
    }
    return TknPubErrorColumn(&psContext->msLine);
}

QVRESULTCODE TokPubCheckEnd(const STokCONTEXT *psContext)
{
    QVRESULTCODE nResult = TokCheckContext(psContext);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // A nonzero routine offset means the source ended inside a SUB or FUNCTION.
    if (psContext->msCurrentRoutine.mOffset != 0) {
        return QVRC_TOK_CANNOT_END_IN_ROUTINE_BLOCK;
    }
    if (psContext->mpNest->mTos >= 0) {
        return QVRC_TOK_OPEN_CODE_BLOCK;
    }
    return QVRC_SUCCESS;
}

QVRESULTCODE TokPubClose(STokCONTEXT **ppContext, bool fInvalidate)
{
    if (ppContext == nullptr) {
        return QVRC_NULL_POINTER;
    }
    STokCONTEXT *psContext = *ppContext;
    QVRESULTCODE nResult = TokCheckContext(psContext);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // A file that cannot be ended or patched is incomplete: it is invalidated
    // as well, so no loader takes it.
    QVRESULTCODE nWrite = TksPubWriteEnd(psContext->mpFile);
    // The header is patched only after the closing instructions are in, so the patched size
    // includes them.
    if (!QvgIsFailure(nWrite)) {
        nWrite = TksPubPatchHeader(psContext->mpFile, psContext->mSimpleGlobalSize,
                                   psContext->mComplexGlobalSize, psContext->msGlobalVars.mFirst,
                                   psContext->msLabels.mFirst);
    }
    QVRESULTCODE nClose = TksPubClose(&psContext->mpFile, fInvalidate || QvgIsFailure(nWrite));
    // The end check reads the context, so it runs before freeContext; its result is returned only
    // when writing and closing both succeeded.
    QVRESULTCODE nEnd = TokPubCheckEnd(psContext);
    freeContext(psContext);
    *ppContext = nullptr;
    if (QvgIsFailure(nWrite)) {
        return nWrite;
    }
    if (QvgIsFailure(nClose)) {
        return nClose;
    }
    return nEnd;
}
