// The block statements IF, WHILE, DO and FOR with their ends, BREAK and
// CONTINUE, and the helpers every statement parser shares. Forward jumps are
// written with placeholders whose offsets wait on the nest stack until the
// statement that ends the block patches them; the runtime relies on where the
// data words of these jumps are.
#include "Qvl/QvlPublic.h"
#include "Sys/SysAssert.h"
#include "Tok/TokStmt.h"

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------

bool TokTokenIsWord(STokCONTEXT *psContext, ETokWORD eWord)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    if (QvgIsFailure(TknPubPeek(pLine)) || TknPubAtEnd(pLine)) {
        return false;
    }
    const STokNAMEENTRY *psEntry = TokPubFindName(TokPubTargetTables(), pLine);
    return psEntry != nullptr && psEntry->meWord == eWord;
}

bool TokAtStatementEnd(STokCONTEXT *psContext)
{
    return TokExpectStatementEnd(psContext) == QVRC_SUCCESS;
}

QVRESULTCODE TokCompileCondition(STokCONTEXT *psContext, UI16 *pnType)
{
    UI16 nType = TokPeekTypeWord(psContext);
    if (nType == QVLTYPE_STRING) {
        return QVRC_TOK_TYPE_MISMATCH;
    }
    if (nType != QVLTYPE_EMPTY) {
        TknPubConsume(&psContext->msLine);
    } else {
        nType = TOK_TYPE_ANY;
    }
    QVRESULTCODE nResult = TokCompileIntExpr(psContext, &nType);
    *pnType = nType;
    return nResult;
}

// Emits a jump whose operand holds nTarget.
static QVRESULTCODE jump(STokCONTEXT *psContext, UI8 nOpcode, UI8 nField, UI16 nTarget)
{
    return TksPubEmitJump(psContext->mpFile, nOpcode, nField, nTarget, nullptr);
}

// Writes the current position into the word at nOffset.
static QVRESULTCODE patchHere(STokCONTEXT *psContext, UI16 nOffset)
{
    return TksPubPatchWord(psContext->mpFile, nOffset, TksPubGetSize(psContext->mpFile));
}

// ---------------------------------------------------------------------------
// IF
// ---------------------------------------------------------------------------
// An open IF keeps two entries: below, the operand to patch with the start of
// the next branch (the pending false target); on top, the word that holds the
// end of the whole block. After ELSE both hold the end word.

// Pushes the two entries of an open IF.
static QVRESULTCODE pushIf(STokCONTEXT *psContext, UI16 nFalse, UI16 nEnd)
{
    QVRESULTCODE nResult = TokNestPush(psContext, TOK_BLOCK_IF, 0, nFalse);
    return QvgIsFailure(nResult) ? nResult : TokNestPush(psContext, TOK_BLOCK_IF, 0, nEnd);
}

// cond -> condition THEN
static QVRESULTCODE ifCondition(STokCONTEXT *psContext, UI16 *pnType)
{
    QVRESULTCODE nResult = TokCompileCondition(psContext, pnType);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!TokTokenIsWord(psContext, TOK_WORD_THEN)) {
        return QVRC_TOK_MISSING_THEN;
    }
    TknPubConsume(&psContext->msLine);
    return QVRC_SUCCESS;
}

// ifstat -> IF cond
//   P: JMPEQ (type) [false target] [end of block]
QVRESULTCODE TokParseIf(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    UI16 nType = 0;
    QVRESULTCODE nResult = ifCondition(psContext, &nType);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nAt = TksPubGetSize(psContext->mpFile);
    nResult = TksPubEmitTyped(psContext->mpFile, TKS_OP_JMPEQ, nType, 2, nullptr, 0);
    return QvgIsFailure(nResult) ? nResult : pushIf(psContext, UI16(nAt + 1), UI16(nAt + 2));
}

// Pops the two entries of an open IF. A branch after ELSE has no false target
// any more: another ELSE or ELSEIF would never run, and is refused.
static QVRESULTCODE popIf(STokCONTEXT *psContext, bool fBranch, UI16 *pnEnd, UI16 *pnFalse)
{
    STokNESTENTRY sEnd;
    STokNESTENTRY sFalse;
    QVRESULTCODE nResult = TokNestPop(psContext, TOK_BLOCK_IF, &sEnd);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = TokNestPop(psContext, TOK_BLOCK_IF, &sFalse);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (fBranch && sEnd.mOffset == sFalse.mOffset) {
        return QVRC_TOK_BLOCK_END_MISMATCH;
    }
    *pnEnd = sEnd.mOffset;
    *pnFalse = sFalse.mOffset;
    return QVRC_SUCCESS;
}

// The start of a new branch: JMPIC [end word] ends the previous one, whose
// false target is here.
static QVRESULTCODE newBranch(STokCONTEXT *psContext, UI16 *pnEnd)
{
    UI16 nFalse = 0;
    QVRESULTCODE nResult = popIf(psContext, true, pnEnd, &nFalse);
    if (!QvgIsFailure(nResult)) {
        nResult = jump(psContext, TKS_OP_JMPIC, 0, *pnEnd);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = patchHere(psContext, nFalse);
    }
    return nResult;
}

// elseifstat -> ELSEIF cond
//   JMPIC [end word]; (false target:) cond; JMPEQ (type) [false target]
QVRESULTCODE TokParseElseIf(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    UI16 nEnd = 0;
    UI16 nType = 0;
    UI16 nFalse = 0;
    QVRESULTCODE nResult = newBranch(psContext, &nEnd);
    if (!QvgIsFailure(nResult)) {
        nResult = ifCondition(psContext, &nType);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmitJump(psContext->mpFile, TKS_OP_JMPEQ, UI8(nType), TKS_NONE, &nFalse);
    }
    return QvgIsFailure(nResult) ? nResult : pushIf(psContext, nFalse, nEnd);
}

// elsestat -> ELSE
//   JMPIC [end word]; (false target:)
QVRESULTCODE TokParseElse(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    UI16 nEnd = 0;
    QVRESULTCODE nResult = newBranch(psContext, &nEnd);
    return QvgIsFailure(nResult) ? nResult : pushIf(psContext, nEnd, nEnd);
}

// endifstat -> ENDIF
//   nothing; the end word and the pending false target become this position
QVRESULTCODE TokParseEndIf(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    UI16 nEnd = 0;
    UI16 nFalse = 0;
    QVRESULTCODE nResult = popIf(psContext, false, &nEnd, &nFalse);
    if (!QvgIsFailure(nResult)) {
        nResult = patchHere(psContext, nEnd);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = patchHere(psContext, nFalse);
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// WHILE and DO
// ---------------------------------------------------------------------------

// whilestat -> WHILE condition
//   L: condition
//   W: JMPEQ (type) [exit] [L]
QVRESULTCODE TokParseWhile(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    UI16 nType = 0;
    UI16 nStart = TksPubGetSize(psContext->mpFile);
    QVRESULTCODE nResult = TokCompileCondition(psContext, &nType);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nAt = TksPubGetSize(psContext->mpFile);
    const UI16 naOperands[2] = {TKS_NONE, nStart};
    nResult = TksPubEmitTyped(psContext->mpFile, TKS_OP_JMPEQ, nType, 2, naOperands, 2);
    if (!QvgIsFailure(nResult)) {
        nResult = TokNestPush(psContext, TOK_BLOCK_WHILE, 0, nAt);
    }
    return nResult;
}

// endwhilestat -> ENDWHILE
//   JMP L; (exit:)
QVRESULTCODE TokParseEndWhile(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    STokNESTENTRY sWhile;
    QVRESULTCODE nResult = TokNestPop(psContext, TOK_BLOCK_WHILE, &sWhile);
    UI16 nStart = 0;
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubReadWords(psContext->mpFile, UI16(sWhile.mOffset + 2), &nStart, 1);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = jump(psContext, TKS_OP_JMP, 0, nStart);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = patchHere(psContext, UI16(sWhile.mOffset + 1));
    }
    return nResult;
}

// dostat -> DO
//   JMPNEVER [exit]; L:
QVRESULTCODE TokParseDo(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    QVRESULTCODE nResult = jump(psContext, TKS_OP_JMPNEVER, 0, TKS_NONE);
    if (!QvgIsFailure(nResult)) {
        nResult = TokNestPush(psContext, TOK_BLOCK_DO, 0, TksPubGetSize(psContext->mpFile));
    }
    return nResult;
}

// untilstat -> UNTIL condition      (JMPEQ (type) [L]; exit:)
// dowhilestat -> DOWHILE condition  (JMPNE (type) [L]; exit:)
QVRESULTCODE TokParseLoopEnd(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry)
{
    STokNESTENTRY sDo;
    QVRESULTCODE nResult = TokNestPop(psContext, TOK_BLOCK_DO, &sDo);
    UI16 nType = 0;
    if (!QvgIsFailure(nResult)) {
        nResult = TokCompileCondition(psContext, &nType);
    }
    UI8 nOpcode = psEntry->meWord == TOK_WORD_UNTIL ? TKS_OP_JMPEQ : TKS_OP_JMPNE;
    if (!QvgIsFailure(nResult)) {
        nResult = jump(psContext, nOpcode, UI8(nType), sDo.mOffset);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = patchHere(psContext, UI16(sDo.mOffset - 1));
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// FOR
// ---------------------------------------------------------------------------

// The loop variable: a variable name (an array element with a constant index).
static QVRESULTCODE loopVariable(STokCONTEXT *psContext, STksVARDEF *psVar)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    STokNAMEINFO sName;
    nResult = TknPubAtEnd(pLine) ? QVRC_SUCCESS : TokClassifyName(psContext, &sName);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TknPubAtEnd(pLine) || sName.meKind != TOK_NAME_VARIABLE) {
        return QVRC_TOK_VARIABLE_EXPECTED;
    }
    *psVar = sName.msVar;
    return QVRC_SUCCESS;
}

// Push or store the loop variable (through the reference for a reference).
static QVRESULTCODE accessVariable(STokCONTEXT *psContext, const STksVARDEF *psVar, bool fStore)
{
    ETksACCESS eAccess = fStore ? TKS_ACCESS_POP : TKS_ACCESS_PUSH;
    if (QvlPubIsRefType(psVar->mVarType)) {
        eAccess = fStore ? TKS_ACCESS_IPOP : TKS_ACCESS_IPUSH;
    }
    return TksPubEmitVarAccess(psContext->mpFile, eAccess, psVar);
}

// The limit test at T and the step code; the extract stands after TO/DOWNTO.
//   T:  push var; limit; LE (TO) or GE (DOWNTO); JMPNEIC [P0+2]; JMPIC [P0+3]
//   step (P0+1 holds this): push var; step or PUSHIMM 1; ADD or SUBTRACT;
//       store var; JMP T
static QVRESULTCODE limitAndStep(STokCONTEXT *psContext, const STksVARDEF *psVar, bool fDown,
                                 UI16 nJumps)
{
    STksFILE *pFile = psContext->mpFile;
    UI16 nType = QvlPubBaseType(psVar->mVarType);
    UI16 nTest = TksPubGetSize(pFile);
    QVRESULTCODE nResult = accessVariable(psContext, psVar, false);
    if (!QvgIsFailure(nResult)) {
        nResult = TokCompileIntExpr(psContext, &nType);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmit1(pFile, fDown ? TKS_OP_GE : TKS_OP_LE, UI8(nType));
    }
    if (!QvgIsFailure(nResult)) {
        nResult = jump(psContext, TKS_OP_JMPNEIC, UI8(nType), UI16(nJumps + 2));
    }
    if (!QvgIsFailure(nResult)) {
        nResult = jump(psContext, TKS_OP_JMPIC, 0, UI16(nJumps + 3));
    }
    if (!QvgIsFailure(nResult)) {
        nResult = patchHere(psContext, UI16(nJumps + 1));
    }
    if (!QvgIsFailure(nResult)) {
        nResult = accessVariable(psContext, psVar, false);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TokAtStatementEnd(psContext)) {
        nResult = TksPubEmitPushImm(pFile, nType, 1);
    } else if (TokTokenIsWord(psContext, TOK_WORD_STEP)) {
        TknPubConsume(&psContext->msLine);
        nResult = TokCompileIntExpr(psContext, &nType);
    } else {
        return QVRC_TOK_EXPECTING_STEP;
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmit1(pFile, fDown ? TKS_OP_SUBTRACT : TKS_OP_ADD, UI8(nType));
    }
    if (!QvgIsFailure(nResult)) {
        nResult = accessVariable(psContext, psVar, true);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = jump(psContext, TKS_OP_JMP, 0, nTest);
    }
    return nResult;
}

// forstat -> FOR variable "=" start ( TO | DOWNTO ) limit [ STEP step ]
//   P0: JMPNEVER [step code] [body] [exit]
//       the assignment of start; T: the test; the step code; (body:)
QVRESULTCODE TokParseFor(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    UI16 nJumps = TksPubGetSize(psContext->mpFile);
    QVRESULTCODE nResult = TksPubEmitN(psContext->mpFile, TKS_OP_JMPNEVER, 0, 3, nullptr, 0);
    if (!QvgIsFailure(nResult)) {
        nResult = TokNestPush(psContext, TOK_BLOCK_FOR, 0, nJumps);
    }
    STksVARDEF sVar;
    if (!QvgIsFailure(nResult)) {
        nResult = loopVariable(psContext, &sVar);
    }
    UI16 nNameAt = TknPubGetPosition(pLine);
    STksVARDEF sTarget;
    if (!QvgIsFailure(nResult)) {
        nResult = TokCompileAssignment(psContext, &sVar, true, &sTarget);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    bool fDown = TokTokenIsWord(psContext, TOK_WORD_DOWNTO);
    if (!fDown && !TokTokenIsWord(psContext, TOK_WORD_TO)) {
        return QVRC_TOK_EXPECTED_TO_OR_DOWNTO;
    }
    if (QvlPubIsComplexType(QvlPubBaseType(sTarget.mVarType))) {
        TokBlameAt(psContext, nNameAt);
        return QVRC_TOK_TYPE_MISMATCH;
    }
    TknPubConsume(pLine);
    nResult = limitAndStep(psContext, &sTarget, fDown, nJumps);
    if (!QvgIsFailure(nResult)) {
        nResult = patchHere(psContext, UI16(nJumps + 2));
    }
    return nResult;
}

// nextstat -> NEXT
//   JMPIC [P0+1]; (exit:)
QVRESULTCODE TokParseNext(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    STokNESTENTRY sFor;
    QVRESULTCODE nResult = TokNestPop(psContext, TOK_BLOCK_FOR, &sFor);
    if (!QvgIsFailure(nResult)) {
        nResult = jump(psContext, TKS_OP_JMPIC, 0, UI16(sFor.mOffset + 1));
    }
    if (!QvgIsFailure(nResult)) {
        nResult = patchHere(psContext, UI16(sFor.mOffset + 3));
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// BREAK and CONTINUE
// ---------------------------------------------------------------------------

// breakstat -> BREAK; continuestat -> CONTINUE
// They leave or restart the innermost block that is not an IF:
//   WHILE (W)   BREAK: JMPIC [W+1]    CONTINUE: JMPIC [W+2]
//   DO (L)      BREAK: JMPIC [L-1]    CONTINUE: JMP L
//   FOR (P0)    BREAK: JMPIC [P0+3]   CONTINUE: JMPIC [P0+1]
//   SELECT (S)  BREAK: JMPIC [S+1]    CONTINUE: refused
QVRESULTCODE TokParseLoopJump(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry)
{
    bool fBreak = psEntry->meWord == TOK_WORD_BREAK;
    QVRESULTCODE nNone = fBreak ? QVRC_TOK_UNEXPECTED_BREAK : QVRC_TOK_UNEXPECTED_CONTINUE;
    const STokNESTENTRY *psBlock = TokNestInnermostNonIf(psContext);
    if (psBlock == nullptr) {
        return nNone;
    }
    UI16 nOffset = psBlock->mOffset;
    switch (TokNestBlock(psBlock)) {
    case TOK_BLOCK_WHILE:
        return jump(psContext, TKS_OP_JMPIC, 0, UI16(nOffset + (fBreak ? 1 : 2)));
    case TOK_BLOCK_DO:
        return fBreak ? jump(psContext, TKS_OP_JMPIC, 0, UI16(nOffset - 1))
                      : jump(psContext, TKS_OP_JMP, 0, nOffset);
    case TOK_BLOCK_FOR:
        return jump(psContext, TKS_OP_JMPIC, 0, UI16(nOffset + (fBreak ? 3 : 1)));
    case TOK_BLOCK_SELECT_START:
    case TOK_BLOCK_CASE:
    case TOK_BLOCK_CASE_ELSE:
        if (!fBreak) {
            return nNone;
        }
        // The SELECT's own entry lies directly below its case entry.
        DEVASSERT(TokNestBlock(psBlock - 1) == TOK_BLOCK_SELECT);
        return jump(psContext, TKS_OP_JMPIC, 0, UI16((psBlock - 1)->mOffset + 1));
    default:
        break;
    }
    return nNone;
}
