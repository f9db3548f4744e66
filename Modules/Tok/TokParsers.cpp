// The statement parsers: one per statement word, plus the statements that start
// with a built-in subroutine, a user SUB or a variable. Every statement this
// compiler cannot compile yet is refused with QVRC_TOK_TO_BE_CODED, reported
// like any other source error.
#include <array>

#include "Tok/TokPrivate.h"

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
    return aParsers;
}();

TokParseFunc TokStatementParser(ETokWORD eWord)
{
    TokParseFunc pParse = eWord < TOK_WORD_NUMOF ? gParsers[eWord] : nullptr;
    return pParse != nullptr ? pParse : notYetCompiled;
}

QVRESULTCODE TokParseAssignment(STokCONTEXT *, const STksVARDEF *)
{
    return QVRC_TOK_TO_BE_CODED;
}
