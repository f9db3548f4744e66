// The statement parsers of the control, output and event statements, and the
// small helpers they share. Each parser is called by the statement loop with
// the extract standing after its statement word and leaves the extract at the
// first token after the statement, unconsumed.
#pragma once

#include "Tok/TokPrivate.h"

// Assignment (TokStmtAssign.cpp). Compiles "name [ "[" index "]" ] = value"
// with the extract at the name. *psTarget receives the scalar that was
// assigned: the variable itself, or for a constant index the element. With
// fConstantIndex a variable index is QVRC_TOK_VARINDEX_NOT_ALLOWED (the loop
// variable of FOR).
QVRESULTCODE TokCompileAssignment(STokCONTEXT *psContext, const STksVARDEF *psVar,
                                  bool fConstantIndex, STksVARDEF *psTarget);

// Blocks (TokStmtBlocks.cpp).
QVRESULTCODE TokParseIf(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseElseIf(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseElse(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseEndIf(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseWhile(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseEndWhile(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseDo(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
// UNTIL and DOWHILE (psEntry tells which).
QVRESULTCODE TokParseLoopEnd(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseFor(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseNext(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
// BREAK and CONTINUE (psEntry tells which).
QVRESULTCODE TokParseLoopJump(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);

// SELECT blocks (TokStmtSelect.cpp).
QVRESULTCODE TokParseSelect(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseCase(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseEndSelect(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);

// PRINT and SPRINT (TokStmtPrint.cpp; psEntry tells which).
QVRESULTCODE TokParsePrint(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);

// Events, error handlers and the single-instruction statements
// (TokStmtEvents.cpp).
QVRESULTCODE TokParseOnEvent(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
// ONERROR and ONFATALERROR (psEntry tells which).
QVRESULTCODE TokParseOnError(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseWaitEvent(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseThrowEvent(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseStop(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);
QVRESULTCODE TokParseBp(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry);

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------

// Peeks the current token and tells whether it is the reserved word eWord.
bool TokTokenIsWord(STokCONTEXT *psContext, ETokWORD eWord);
// Peeks the current token and tells whether it ends the statement (the end of
// the line or ":").
bool TokAtStatementEnd(STokCONTEXT *psContext);
// condition -> [ INTEGER | LONG | ULONG ] expression
// The condition of IF, ELSEIF, WHILE, UNTIL, DOWHILE and SELECT: *pnType
// receives the type that decides the comparison and jump fields. STRING as
// the type word is QVRC_TOK_TYPE_MISMATCH.
QVRESULTCODE TokCompileCondition(STokCONTEXT *psContext, UI16 *pnType);
