// Finding declared names again: variables along the DIM chains and routines
// along the routine chain, read back from the output file (the terminal
// engine also reads the factory-default program's globals).
#include "Qvl/QvlPublic.h"
#include "Tok/TokPrivate.h"

// Keeps the current token's CRC name hash in the tokenizer's memo, so repeated lookups of the same
// token compute it only once.
UI16 TokTokenCrc(STokCONTEXT *psContext)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    UI16 nCrc = 0;
    if (!TknPubTokenMemo(pLine, &nCrc)) {
        nCrc = TksPubCrcNameHash(&pLine->msToken);
        TknPubSetTokenMemo(pLine, nCrc);
    }
    return nCrc;
}

// The hash that records are compared with: a separate name hash when names are stored in the file,
// otherwise the CRC hash.
UI16 TokTokenNameHash(STokCONTEXT *psContext)
{
    return TKS_NAMES_IN_FILE ? TksPubNameHash(&psContext->msLine.msToken) : TokTokenCrc(psContext);
}

// An empty chain means an unknown variable; a variable that is found gets tagged with the space it
// was found in.
QVRESULTCODE TokFindInChain(STokCONTEXT *psContext, STksFILE *pFile, UI16 nFirst, UI16 nSpace,
                            STksVARDEF *psVar)
{
    if (nFirst == TKS_NONE) {
        return QVRC_TKS_VARIABLE_UNKNOWN;
    }
    QVRESULTCODE nResult = TksPubFindVarHashed(pFile, nFirst, &psContext->msLine.msToken,
                                               TokTokenNameHash(psContext), psVar);
    if (nResult == QVRC_SUCCESS) {
        psVar->mMemSpace = nSpace;
    }
    return nResult;
}

// Searches the super file's variables where they exist, then locals only inside a routine, then
// globals; any error other than unknown stops the search.
QVRESULTCODE TokFindVariable(STokCONTEXT *psContext, STksVARDEF *psVar)
{
    QVRESULTCODE nResult = QVRC_TKS_VARIABLE_UNKNOWN;
    if (TKS_HAS_SUPER_SPACE && psContext->mpSuperFile != nullptr) {
        nResult = TokFindInChain(psContext, psContext->mpSuperFile, psContext->mSuperVars,
                                 QVLVARSPACE_SUPER, psVar);
    }
    if (nResult == QVRC_TKS_VARIABLE_UNKNOWN && psContext->msCurrentRoutine.mOffset != 0) {
        nResult = TokFindInChain(psContext, psContext->mpFile, psContext->msLocalVars.mFirst,
                                 QVLVARSPACE_LOCAL, psVar);
    }
    if (nResult == QVRC_TKS_VARIABLE_UNKNOWN) {
        nResult = TokFindGlobal(psContext, psVar);
    }
    return nResult;
}

// Built-in words take precedence over routines, and routines over variables. A name found nowhere
// still succeeds, with the kind left as cleared at the start; other errors are passed on.
QVRESULTCODE TokClassifyName(STokCONTEXT *psContext, STokNAMEINFO *psInfo)
{
    *psInfo = {};
    psInfo->mpEntry = TokPubFindName(TokPubTargetTables(), &psContext->msLine);
    if (psInfo->mpEntry != nullptr) {
        psInfo->meKind = TOK_NAME_WORD;
        return QVRC_SUCCESS;
    }
    QVRESULTCODE nResult = TokFindRoutine(psContext, &psInfo->msRoutine);
    if (nResult == QVRC_SUCCESS) {
        psInfo->meKind = psInfo->msRoutine.mOpcode == TKS_OP_SUB ? TOK_NAME_SUB : TOK_NAME_FUNCTION;
        return QVRC_SUCCESS;
    }
    if (nResult != QVRC_TOK_LABEL_MISSING) {
        return nResult;
    }
    nResult = TokFindVariable(psContext, &psInfo->msVar);
    if (nResult == QVRC_SUCCESS) {
        psInfo->meKind = TOK_NAME_VARIABLE;
    }
    return nResult == QVRC_TKS_VARIABLE_UNKNOWN ? QVRC_SUCCESS : nResult;
}
