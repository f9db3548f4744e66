// Event and error-handler statements (ONEVENT, THROWEVENT, WAITEVENT, ONERROR,
// ONFATALERROR) and the single-instruction statements STOP and BP. Handlers
// are user routines that must already be compiled: a FUNCTION returning
// INTEGER for an event, a SUB without arguments for errors.
#include "Qvl/QvlPublic.h"
#include "Tok/TokStmt.h"

// Field of THROWEVENT.
static constexpr UI8 THROW_FIELD = 15;
// Fields of ONERROR and ONFATALERROR.
static constexpr UI8 ERROR_REDO = 0;
static constexpr UI8 ERROR_NEXT = 1;
static constexpr UI8 ERROR_EXIT = 2;
// Longest letters of a handler checked here (result and arguments).
static constexpr UI16 MAX_LETTERS = 64;

// The event named by the current token, consumed.
static QVRESULTCODE eventName(STokCONTEXT *psContext, UI16 *pnEvent, bool *pfMessage)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (!QvgIsFailure(nResult)) {
        nResult = TokPubFindEvent(TokPubTargetTables(), pLine, pnEvent, pfMessage);
    }
    if (!QvgIsFailure(nResult)) {
        TknPubConsume(pLine);
    }
    return nResult;
}

// The user routine named by the current token (not consumed); nMissing when
// there is no such routine.
static QVRESULTCODE handler(STokCONTEXT *psContext, QVRESULTCODE nMissing, STksROUTINE *psRoutine)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TknPubAtEnd(pLine)) {
        return nMissing;
    }
    nResult = TokFindRoutine(psContext, psRoutine);
    return nResult == QVRC_TOK_LABEL_MISSING ? nMissing : nResult;
}

// An event handler returns INTEGER; a bit event passes no arguments, a
// message event its parameter words, which the handler takes as INTEGER
// values (the tables name no other argument types).
static QVRESULTCODE checkEventHandler(STokCONTEXT *psContext, const STksROUTINE *psRoutine,
                                      bool fMessage)
{
    if (psRoutine->mOpcode != TKS_OP_FUNCTION) {
        return QVRC_TOK_TOKEN_IS_NOT_FUNCTION;
    }
    char baLetters[MAX_LETTERS];
    QVRESULTCODE nResult = TokRoutineLetters(psContext, psRoutine, baLetters, sizeof baLetters);
    if (nResult == QVRC_INVALID_PARAM) {
        return QVRC_TOK_INCOMPATIBLE_ROUTINE;
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (baLetters[0] != 'D' || (!fMessage && baLetters[1] != 0)) {
        return QVRC_TOK_INCOMPATIBLE_ROUTINE;
    }
    for (const char *pArg = baLetters + 1; *pArg != 0; ++pArg) {
        if (*pArg != 'D') {
            return QVRC_TOK_INCOMPATIBLE_ROUTINE;
        }
    }
    return QVRC_SUCCESS;
}

// oneventstat -> ONEVENT event ( CALL function | DISABLE )
//   ONEVENT (1 for a message event, else 0) [event] [FUNCTION record or 0]
QVRESULTCODE TokParseOnEvent(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    UI16 nEvent = 0;
    bool fMessage = false;
    QVRESULTCODE nResult = eventName(psContext, &nEvent, &fMessage);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nHandler = 0;
    if (TokTokenIsWord(psContext, TOK_WORD_CALL)) {
        TknPubConsume(&psContext->msLine);
        STksROUTINE sRoutine;
        nResult = handler(psContext, QVRC_TOK_UNKNOWN_EVENTFUNC, &sRoutine);
        if (!QvgIsFailure(nResult)) {
            nResult = checkEventHandler(psContext, &sRoutine, fMessage);
        }
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        TknPubConsume(&psContext->msLine);
        nHandler = sRoutine.mOffset;
    } else if (TokTokenIsWord(psContext, TOK_WORD_DISABLE)) {
        TknPubConsume(&psContext->msLine);
    } else {
        return QVRC_TOK_SYNTAX_ERROR;
    }
    return TksPubEmit3(psContext->mpFile, TKS_OP_ONEVENT, fMessage ? 1 : 0, nEvent, nHandler);
}

// onerrorstat -> ( ONERROR | ONFATALERROR ) ( REDO sub | NEXT sub | EXIT )
//   ONERROR / ONFATALERROR (0 REDO, 1 NEXT) [SUB record]; (2 EXIT) alone
QVRESULTCODE TokParseOnError(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    UI8 nOpcode = psEntry->meWord == TOK_WORD_ONERROR ? TKS_OP_ONERROR : TKS_OP_ONFATALERROR;
    UI8 nMode = ERROR_EXIT;
    if (TokTokenIsWord(psContext, TOK_WORD_REDO)) {
        nMode = ERROR_REDO;
    } else if (TokTokenIsWord(psContext, TOK_WORD_NEXT)) {
        nMode = ERROR_NEXT;
    } else if (TknPubAtEnd(pLine) || !TknPubTokenEquals(pLine, "EXIT")) {
        return QVRC_TOK_SYNTAX_ERROR;
    }
    TknPubConsume(pLine);
    if (nMode == ERROR_EXIT) {
        return TksPubEmit1(psContext->mpFile, nOpcode, nMode);
    }
    STksROUTINE sRoutine;
    QVRESULTCODE nResult = handler(psContext, QVRC_TOK_UNKNOWN_ERRHANDLER, &sRoutine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (sRoutine.mOpcode != TKS_OP_SUB) {
        return QVRC_TOK_TOKEN_IS_NOT_SUBROUTINE;
    }
    if (sRoutine.mNumArgs != 0) {
        return QVRC_TOK_INCOMPATIBLE_ROUTINE;
    }
    TknPubConsume(pLine);
    return TksPubEmit2(psContext->mpFile, nOpcode, nMode, sRoutine.mOffset);
}

// waiteventstat -> WAITEVENT
//   P: WAITEVENT; JMPNE (SLONG) [P]: a handler's non-zero result waits again
QVRESULTCODE TokParseWaitEvent(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    UI16 nAt = TksPubGetSize(psContext->mpFile);
    QVRESULTCODE nResult = TksPubEmit1(psContext->mpFile, TKS_OP_WAITEVENT, 0);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    return TksPubEmitJump(psContext->mpFile, TKS_OP_JMPNE, UI8(QVLTYPE_SINT32), nAt, nullptr);
}

// throweventstat -> THROWEVENT event
//   THROWEVENT (15) [event]
QVRESULTCODE TokParseThrowEvent(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    UI16 nEvent = 0;
    bool fMessage = false;
    QVRESULTCODE nResult = eventName(psContext, &nEvent, &fMessage);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    return TksPubEmit2(psContext->mpFile, TKS_OP_THROWEVENT, THROW_FIELD, nEvent);
}

// stopstat -> STOP
QVRESULTCODE TokParseStop(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    return TksPubEmit1(psContext->mpFile, TKS_OP_STOP, 0);
}

// bpstat -> BP constant (0..65535)
//   BP [n]
QVRESULTCODE TokParseBp(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    UI16 nAt = TknPubGetPosition(&psContext->msLine);
    SI32 nValue = 0;
    QVRESULTCODE nResult = TokEvalConstExpr(psContext, &nValue);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (nValue < 0 || nValue > 0xFFFF) {
        TokBlameAt(psContext, nAt);
        return QVRC_TOK_VALUE_OUT_OF_BOUND;
    }
    return TksPubEmit2(psContext->mpFile, TKS_OP_BP, 0, UI16(nValue));
}
