// PRINT and SPRINT: a list of items, each written by one stream instruction
// to the standard output (PRINT) or to a string variable (SPRINT). An item is
// a string or a number; a number is printed in decimal unless its type word
// names another format.
#include "Qvl/QvlPublic.h"
#include "Tok/TokStmt.h"

namespace {

// The stream instructions of one output.
struct SStream {
    UI8 mString; // STDSTRING / SSTRING [width]
    UI8 mSimple; // STDSIMPL / SSIMPL (type) [width] [format]
    UI8 mChar;   // STDCHR / SCHR [character]
};

} // namespace

static constexpr SStream gStandard = {TKS_OP_STDSTRING, TKS_OP_STDSIMPL, TKS_OP_STDCHR};
static constexpr SStream gToString = {TKS_OP_SSTRING, TKS_OP_SSIMPL, TKS_OP_SCHR};

// Formats of a numeric item: the word after "." and the number the stream
// instruction carries.
static constexpr struct {
    const char *mpWord;
    UI16 mFormat;
} gFormats[] = {{"D'", 1}, {"H'", 2}, {"O'", 3}, {"B'", 4}};

static constexpr UI16 FORMAT_DECIMAL = 1;

static bool isNameChar(UI8 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}
static constexpr UI16 TAB = 9;

// format -> "." ( "D'" | "H'" | "O'" | "B'" )
// The extract stands after "."; the expression must not follow the format
// word directly, where it would read as the digits of a number (H'FF).
static QVRESULTCODE format(STokCONTEXT *psContext, UI16 *pnFormat)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    for (const auto &sFormat : gFormats) {
        if (!TknPubTokenEquals(pLine, sFormat.mpWord)) {
            continue;
        }
        TknPubConsume(pLine);
        nResult = TknPubPeek(pLine);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        if (!TknPubAtEnd(pLine) && pLine->mWhiteSpace == 0 &&
            (TknPubNumberKind(pLine) != TKN_NUMKIND_NONE ||
             isNameChar(TknPubTokenByte(pLine, 0)))) {
            return QVRC_TOK_SYNTAX_ERROR;
        }
        *pnFormat = sFormat.mFormat;
        return QVRC_SUCCESS;
    }
    return QVRC_TOK_SYNTAX_ERROR;
}

// item -> string-operand ... | integer-operand ... | typeword [ format ] expression
static QVRESULTCODE item(STokCONTEXT *psContext, const SStream &sStream)
{
    STksFILE *pFile = psContext->mpFile;
    UI16 nType = QVLTYPE_EMPTY;
    UI16 nFormat = FORMAT_DECIMAL;
    QVRESULTCODE nResult = TokPeekOperandType(psContext, &nType);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (nType == QVLTYPE_EMPTY) {
        nType = TokPeekTypeWord(psContext);
        if (nType == QVLTYPE_EMPTY) {
            return QVRC_TOK_UNKNOWN_VARIABLE_TYPE;
        }
        STknLINEEXTRACT *pLine = &psContext->msLine;
        TknPubConsume(pLine);
        nResult = TknPubPeek(pLine);
        if (!QvgIsFailure(nResult) && TknPubTokenIsChar(pLine, '.')) {
            TknPubConsume(pLine);
            nResult = format(psContext, &nFormat);
        }
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    if (nType == QVLTYPE_STRING) {
        nResult = TokCompileStrExpr(psContext);
        return QvgIsFailure(nResult) ? nResult : TksPubEmit2(pFile, sStream.mString, 0, 0);
    }
    nResult = TokCompileIntExpr(psContext, &nType);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    return TksPubEmit3(pFile, sStream.mSimple, UI8(nType), 0, nFormat);
}

// items -> [ item { ( "," | ";" ) [ item ] } ]
// "," writes a tab, ";" nothing.
static QVRESULTCODE items(STokCONTEXT *psContext, const SStream &sStream)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    while (!TokAtStatementEnd(psContext)) {
        QVRESULTCODE nResult = item(psContext, sStream);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        if (TokAtStatementEnd(psContext)) {
            break;
        }
        if (TknPubTokenIsChar(pLine, ',')) {
            nResult = TksPubEmit2(psContext->mpFile, sStream.mChar, 0, TAB);
        } else if (!TknPubTokenIsChar(pLine, ';')) {
            return QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR;
        }
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        TknPubConsume(pLine);
    }
    return QVRC_SUCCESS;
}

// printstat -> PRINT items
// sprintstat -> SPRINT "#" string-variable "," items
//   SPRINT: reference to the string (NEWREFERENCE or PUSHVARC); SVAR
QVRESULTCODE TokParsePrint(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry)
{
    QVRESULTCODE nResult = TokExpectChar(psContext, '#', QVRC_TOK_CHANNEL_MISSING);
    if (psEntry->meWord == TOK_WORD_PRINT) {
        if (nResult == QVRC_SUCCESS) {
            return QVRC_TOK_CHANNEL_NOT_ALLOWED;
        }
        return nResult == QVRC_TOK_CHANNEL_MISSING ? items(psContext, gStandard) : nResult;
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TokCompileReference(psContext, QVLTYPE_STRING);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmit1(psContext->mpFile, TKS_OP_SVAR, 0);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TokExpectChar(psContext, ',', QVRC_TOK_MISSING_COMMA);
    }
    return QvgIsFailure(nResult) ? nResult : items(psContext, gToString);
}
