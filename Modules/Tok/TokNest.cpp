// The block nest stack of open IF, WHILE, DO, FOR and SELECT blocks, and the
// cross-compiler's cache of global names.
#include <cstdlib>
#include <cstring>

#include "Sys/SysAssert.h"
#include "Tok/TokPrivate.h"

QVRESULTCODE TokNestPush(STokCONTEXT *psContext, ETokBLOCK eBlock, UI8 nValueType, UI16 nOffset)
{
    DEVASSERT(eBlock >= TOK_BLOCK_IF && eBlock <= TOK_BLOCK_CASE_ELSE);
    STokNEST *psNest = psContext->mpNest;
    // mTos is -1 when empty, so with 16 slots the push is refused once mTos reaches 15 (16 blocks
    // open), before anything is written.
    if (psNest->mTos >= SI16(TOK_NEST_DEPTH - 1)) {
        return QVRC_TOK_IF_NESTING_OVERFLOW;
    }
    ++psNest->mTos;
    // mInfo packs the value type into the high byte and the block into the low bits. Example:
    // value type 2 with SELECT (5) gives 0x0205, and TokNestBlock masks 0x0F back to 5.
    psNest->maEntries[psNest->mTos] = {UI16(nValueType << 8 | eBlock), nOffset};
    return QVRC_SUCCESS;
}

QVRESULTCODE TokNestPop(STokCONTEXT *psContext, ETokBLOCK eExpected, STokNESTENTRY *psEntry)
{
    STokNESTENTRY *psTop = TokNestTop(psContext);
    if (psTop == nullptr) {
        return QVRC_TOK_IF_NESTING_UNDERFLOW;
    }
    // On a mismatch nothing is popped, so the stack stays as it was.
    if (TokNestBlock(psTop) != eExpected) {
        return QVRC_TOK_BLOCK_END_MISMATCH;
    }
    // The entry is copied before mTos drops; a null psEntry just discards it.
    if (psEntry != nullptr) {
        *psEntry = *psTop;
    }
    --psContext->mpNest->mTos;
    return QVRC_SUCCESS;
}

STokNESTENTRY *TokNestTop(STokCONTEXT *psContext)
{
    STokNEST *psNest = psContext->mpNest;
    return psNest->mTos < 0 ? nullptr : &psNest->maEntries[psNest->mTos];
}

STokNESTENTRY *TokNestInnermostNonIf(STokCONTEXT *psContext)
{
    STokNEST *psNest = psContext->mpNest;
    // Walks from the top down, skipping IF entries, so the innermost loop or SELECT entry wins.
    for (SI16 i = psNest->mTos; i >= 0; --i) {
        if (TokNestBlock(&psNest->maEntries[i]) != TOK_BLOCK_IF) {
            return &psNest->maEntries[i];
        }
    }
    return nullptr;
}

QVRESULTCODE TokNameCacheAdd(STokCONTEXT *psContext, const SRbfRING *pName, UI16 nHash)
{
    UI16 nLen = RbfPubGetDataLen(pName);
    // One heap block holds the record, then the name text and its zero byte; TokNameText reads
    // right after the record.
    STokNAME *psName = static_cast<STokNAME *>(std::malloc(sizeof(STokNAME) + nLen + 1u));
    if (psName == nullptr) {
        return QVRC_MALLOC_FAIL;
    }
    psName->mHash = nHash;
    psName->mNameLen = nLen;
    char *pText = reinterpret_cast<char *>(psName + 1);
    for (UI16 i = 0; i < nLen; ++i) {
        pText[i] = char(RbfPubGetByte(pName, i));
    }
    pText[nLen] = 0;
    // The name is linked into the cache list before indexing, so TokNameCacheClear frees it even
    // if TokIndexAddName fails.
    psName->mpNext = psContext->mpNameCache;
    psContext->mpNameCache = psName;
    return TokIndexAddName(psContext, psName);
}

const STokNAME *TokNameCacheFind(const STokCONTEXT *psContext, UI16 nHash)
{
    return TokIndexFindName(psContext, nHash);
}

void TokNameCacheClear(STokCONTEXT *psContext)
{
    // The index drops its pointers first, because the names it points to are freed below.
    TokIndexForgetNames(psContext);
    while (psContext->mpNameCache != nullptr) {
        STokNAME *psNext = psContext->mpNameCache->mpNext;
        std::free(psContext->mpNameCache);
        psContext->mpNameCache = psNext;
    }
}
