// The code-emitting expression compiler: integer expressions with constant
// folding, string expressions, operands (variables, array elements, calls of
// built-in and user functions) and references.
#include "Tok/TokPrivate.h"

QVRESULTCODE TokCompileIntExpr(STokCONTEXT *, UI16 *)
{
    return QVRC_TOK_TO_BE_CODED;
}

QVRESULTCODE TokCompileStrExpr(STokCONTEXT *)
{
    return QVRC_TOK_TO_BE_CODED;
}

QVRESULTCODE TokCompileExprOfType(STokCONTEXT *, UI16)
{
    return QVRC_TOK_TO_BE_CODED;
}

QVRESULTCODE TokPeekOperandType(STokCONTEXT *, UI16 *pnType)
{
    *pnType = 0;
    return QVRC_TOK_TO_BE_CODED;
}

UI16 TokPeekTypeWord(STokCONTEXT *)
{
    return 0;
}

QVRESULTCODE TokCompileIndex(STokCONTEXT *, const STksVARDEF *, bool *pfConstant, UI16 *pnIndex)
{
    *pfConstant = false;
    *pnIndex = 0;
    return QVRC_TOK_TO_BE_CODED;
}

STksVARDEF TokElementVar(const STksVARDEF *psVar, UI16 nIndex)
{
    STksVARDEF sElement = *psVar;
    sElement.mAddress = UI16(psVar->mAddress + (psVar->mVarType >= 16 ? nIndex : 2 * nIndex));
    sElement.mArrayLen = 1;
    return sElement;
}

QVRESULTCODE TokCompileReference(STokCONTEXT *, UI16)
{
    return QVRC_TOK_TO_BE_CODED;
}

QVRESULTCODE TokParseBuiltinSub(STokCONTEXT *, const STokNAMEENTRY *)
{
    return QVRC_TOK_TO_BE_CODED;
}
