// Declarations: DIM lists and routine arguments, the layout of the global and
// local variable blocks, the name rules and the name-hash collision rule.
#include "Tok/TokPrivate.h"

QVRESULTCODE TokParseDim(STokCONTEXT *, const STokNAMEENTRY *)
{
    return QVRC_TOK_TO_BE_CODED;
}
