// Finding declared names again: variables along the DIM chains and routines
// along the routine chain, read back from the output file (the terminal
// engine also reads the factory-default program's globals).
#include "Qvl/QvlPublic.h"
#include "Tok/TokPrivate.h"

static QVRESULTCODE findInChain(STksFILE *pFile, UI16 nFirst, const SRbfRING *pName, UI16 nSpace,
                                STksVARDEF *psVar)
{
    if (nFirst == TKS_NONE) {
        return QVRC_TKS_VARIABLE_UNKNOWN;
    }
    QVRESULTCODE nResult = TksPubFindVar(pFile, nFirst, pName, psVar);
    if (nResult == QVRC_SUCCESS) {
        psVar->mMemSpace = nSpace;
    }
    return nResult;
}

QVRESULTCODE TokFindVariable(STokCONTEXT *psContext, STksVARDEF *psVar)
{
    const SRbfRING *pName = &psContext->msLine.msToken;
    QVRESULTCODE nResult = QVRC_TKS_VARIABLE_UNKNOWN;
    if (TKS_HAS_SUPER_SPACE && psContext->mpSuperFile != nullptr) {
        nResult = findInChain(psContext->mpSuperFile, psContext->mSuperVars, pName,
                              QVLVARSPACE_SUPER, psVar);
    }
    if (nResult == QVRC_TKS_VARIABLE_UNKNOWN && psContext->msCurrentRoutine.mOffset != 0) {
        nResult = findInChain(psContext->mpFile, psContext->msLocalVars.mFirst, pName,
                              QVLVARSPACE_LOCAL, psVar);
    }
    if (nResult == QVRC_TKS_VARIABLE_UNKNOWN) {
        nResult = findInChain(psContext->mpFile, psContext->msGlobalVars.mFirst, pName,
                              QVLVARSPACE_GLOBAL, psVar);
    }
    return nResult;
}

QVRESULTCODE TokFindRoutine(STokCONTEXT *psContext, STksROUTINE *psRoutine)
{
    if (psContext->msLabels.mFirst == TKS_NONE) {
        return QVRC_TOK_LABEL_MISSING;
    }
    return TksPubFindRoutine(psContext->mpFile, psContext->msLabels.mFirst,
                             &psContext->msLine.msToken, psRoutine);
}
