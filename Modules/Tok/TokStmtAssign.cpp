// Assignment statements: a scalar takes its value directly; an array element
// is laid out so that the value is computed before the index (the store is
// written first, where the source names the index, and jumped to after the
// value).
#include "Qvl/QvlPublic.h"
#include "Tok/TokStmt.h"

// scalar -> name "=" expression
static QVRESULTCODE assignScalar(STokCONTEXT *psContext, const STksVARDEF *psVar)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TknPubTokenIsChar(pLine, '[') || TknPubTokenIsChar(pLine, '(')) {
        return QVRC_TOK_VARIABLE_NOT_AN_ARRAY;
    }
    nResult = TokExpectChar(psContext, '=', QVRC_TOK_MISSING_EQUAL);
    if (!QvgIsFailure(nResult)) {
        nResult = TokCompileExprOfType(psContext, psVar->mVarType);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    ETksACCESS eStore = QvlPubIsRefType(psVar->mVarType) ? TKS_ACCESS_IPOP : TKS_ACCESS_POP;
    return TksPubEmitVarAccess(psContext->mpFile, eStore, psVar);
}

// element -> name ( "[" | "(" ) index ( "]" | ")" ) "=" expression
//   P:   JMP Q
//   P+2: the store (constant index: POPVAR* of the element; else the index
//        and POPVARARR*)
//        JMP end
//   Q:   the value
//        JMP P+2
//   end:
static QVRESULTCODE assignElement(STokCONTEXT *psContext, const STksVARDEF *psVar,
                                  bool fConstantIndex, STksVARDEF *psTarget)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    STksFILE *pFile = psContext->mpFile;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!TknPubTokenIsChar(pLine, '[') && !TknPubTokenIsChar(pLine, '(')) {
        return QVRC_TOK_MISSING_OPEN_SQUARE_BRACKET;
    }
    UI16 nToValue = 0;
    nResult = TksPubEmitJump(pFile, TKS_OP_JMP, 0, TKS_NONE, &nToValue);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nStore = TksPubGetSize(pFile);
    UI16 nIndexAt = TknPubGetPosition(pLine);
    bool fConstant = false;
    UI16 nIndex = 0;
    nResult = TokCompileIndex(psContext, psVar, &fConstant, &nIndex);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (fConstant) {
        *psTarget = TokElementVar(psVar, nIndex);
        nResult = TksPubEmitVarAccess(pFile, TKS_ACCESS_POP, psTarget);
    } else if (fConstantIndex) {
        TokBlameAt(psContext, nIndexAt);
        TknPubConsume(pLine); // the caret goes under the index, after the bracket
        (void)TknPubPeek(pLine);
        return QVRC_TOK_VARINDEX_NOT_ALLOWED;
    } else {
        nResult = TksPubEmitVarAccess(pFile, TKS_ACCESS_POP_ELEMENT, psVar);
    }
    UI16 nToEnd = 0;
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmitJump(pFile, TKS_OP_JMP, 0, TKS_NONE, &nToEnd);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubPatchWord(pFile, nToValue, TksPubGetSize(pFile));
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TokExpectChar(psContext, '=', QVRC_TOK_MISSING_EQUAL);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TokCompileExprOfType(psContext, psVar->mVarType);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmitJump(pFile, TKS_OP_JMP, 0, nStore, nullptr);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubPatchWord(pFile, nToEnd, TksPubGetSize(pFile));
    }
    return nResult;
}

QVRESULTCODE TokCompileAssignment(STokCONTEXT *psContext, const STksVARDEF *psVar,
                                  bool fConstantIndex, STksVARDEF *psTarget)
{
    TknPubConsume(&psContext->msLine); // the name
    *psTarget = *psVar;
    if (psVar->mArrayLen > 1) {
        return assignElement(psContext, psVar, fConstantIndex, psTarget);
    }
    return assignScalar(psContext, psVar);
}

// assignment -> name [ "[" index "]" ] "=" expression
QVRESULTCODE TokParseAssignment(STokCONTEXT *psContext, const STksVARDEF *psVar)
{
    STksVARDEF sTarget;
    return TokCompileAssignment(psContext, psVar, false, &sTarget);
}
