// Routines: SUB and FUNCTION definitions with their argument lists, their ends
// and early exits, and calls of user routines with argument passing.
#include "Tok/TokPrivate.h"

QVRESULTCODE TokParseRoutine(STokCONTEXT *, const STokNAMEENTRY *)
{
    return QVRC_TOK_TO_BE_CODED;
}

QVRESULTCODE TokParseRoutineExit(STokCONTEXT *, const STokNAMEENTRY *)
{
    return QVRC_TOK_TO_BE_CODED;
}

QVRESULTCODE TokParseCall(STokCONTEXT *, const STksROUTINE *)
{
    return QVRC_TOK_TO_BE_CODED;
}

QVRESULTCODE TokRoutineLetters(STokCONTEXT *, const STksROUTINE *, char *pLetters, UI16 nSize)
{
    if (nSize > 0) {
        pLetters[0] = 0;
    }
    return QVRC_TOK_TO_BE_CODED;
}
