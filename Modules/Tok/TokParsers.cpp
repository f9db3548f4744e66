// The statement parsers: one per statement word, plus the statements that start
// with a built-in subroutine, a user SUB or a variable. Every statement this
// compiler cannot compile yet is refused with QVRC_TOK_TO_BE_CODED, reported
// like any other source error.
#include <array>

#include "Tok/TokPrivate.h"
#include "Tok/TokStmt.h"

static QVRESULTCODE notYetCompiled(STokCONTEXT *, const STokNAMEENTRY *)
{
    return QVRC_TOK_TO_BE_CODED;
}

// The parser of each statement word (secondary words have none).
static constexpr std::array<TokParseFunc, TOK_WORD_NUMOF> gParsers = [] {
    std::array<TokParseFunc, TOK_WORD_NUMOF> aParsers{};
    // Declarations and routines (TokDecl.cpp, TokRoutine.cpp).
    aParsers[TOK_WORD_DIM] = TokParseDim;
    aParsers[TOK_WORD_SUB] = TokParseRoutine;
    aParsers[TOK_WORD_FUNCTION] = TokParseRoutine;
    aParsers[TOK_WORD_ENDSUB] = TokParseRoutineExit;
    aParsers[TOK_WORD_ENDFUNC] = TokParseRoutineExit;
    aParsers[TOK_WORD_EXITSUB] = TokParseRoutineExit;
    aParsers[TOK_WORD_EXITFUNC] = TokParseRoutineExit;
    // Blocks (TokStmtBlocks.cpp, TokStmtSelect.cpp).
    aParsers[TOK_WORD_IF] = TokParseIf;
    aParsers[TOK_WORD_ELSEIF] = TokParseElseIf;
    aParsers[TOK_WORD_ELSE] = TokParseElse;
    aParsers[TOK_WORD_ENDIF] = TokParseEndIf;
    aParsers[TOK_WORD_WHILE] = TokParseWhile;
    aParsers[TOK_WORD_ENDWHILE] = TokParseEndWhile;
    aParsers[TOK_WORD_DO] = TokParseDo;
    aParsers[TOK_WORD_UNTIL] = TokParseLoopEnd;
    aParsers[TOK_WORD_DOWHILE] = TokParseLoopEnd;
    aParsers[TOK_WORD_FOR] = TokParseFor;
    aParsers[TOK_WORD_NEXT] = TokParseNext;
    aParsers[TOK_WORD_BREAK] = TokParseLoopJump;
    aParsers[TOK_WORD_CONTINUE] = TokParseLoopJump;
    aParsers[TOK_WORD_SELECT] = TokParseSelect;
    aParsers[TOK_WORD_CASE] = TokParseCase;
    aParsers[TOK_WORD_ENDSELECT] = TokParseEndSelect;
    // Output, events and the rest (TokStmtPrint.cpp, TokStmtEvents.cpp).
    aParsers[TOK_WORD_PRINT] = TokParsePrint;
    aParsers[TOK_WORD_SPRINT] = TokParsePrint;
    aParsers[TOK_WORD_ONEVENT] = TokParseOnEvent;
    aParsers[TOK_WORD_ONERROR] = TokParseOnError;
    aParsers[TOK_WORD_ONFATALERROR] = TokParseOnError;
    aParsers[TOK_WORD_WAITEVENT] = TokParseWaitEvent;
    aParsers[TOK_WORD_THROWEVENT] = TokParseThrowEvent;
    aParsers[TOK_WORD_STOP] = TokParseStop;
    aParsers[TOK_WORD_BP] = TokParseBp;
    return aParsers;
}();

TokParseFunc TokStatementParser(ETokWORD eWord)
{
    TokParseFunc pParse = eWord < TOK_WORD_NUMOF ? gParsers[eWord] : nullptr;
    return pParse != nullptr ? pParse : notYetCompiled;
}
