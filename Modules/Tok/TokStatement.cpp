// The per-line statement loop of the compiler: tokeniser commands, statements
// separated by ":", each started by a STATEMENT instruction and handed to the
// parser its first word selects.
#include <cstring>

#include "Tok/TokPrivate.h"

// Highest statement index a STATEMENT instruction holds; later statements of
// a line keep it.
static constexpr UI8 MAX_STATEMENT_INDEX = 15;

QVRESULTCODE TokExpectStatementEnd(STokCONTEXT *psContext)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TknPubAtEnd(pLine) || TknPubTokenIsChar(pLine, ':')) {
        return QVRC_SUCCESS;
    }
    return QVRC_TOK_NOT_END_OF_STATEMENT;
}

QVRESULTCODE TokExpectChar(STokCONTEXT *psContext, char cChar, QVRESULTCODE nMissing)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = TknPubPeek(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!TknPubTokenIsChar(pLine, cChar)) {
        return nMissing;
    }
    TknPubConsume(pLine);
    return QVRC_SUCCESS;
}

void TokBlameAt(STokCONTEXT *psContext, UI16 nPosition)
{
    if (TknPubSetPosition(&psContext->msLine, nPosition) == QVRC_SUCCESS) {
        (void)TknPubPeek(&psContext->msLine);
    }
}

// A statement that starts with a word of the name table.
static QVRESULTCODE compileWordStatement(STokCONTEXT *psContext, const STokNAMEENTRY *psEntry)
{
    TknPubConsume(&psContext->msLine);
    switch (psEntry->meHandler) {
    case TOK_HANDLER_STATEMENT:
        return TokStatementParser(psEntry->meWord)(psContext, psEntry);
    case TOK_HANDLER_BUILTIN_SUB:
        return TokParseBuiltinSub(psContext, psEntry);
    case TOK_HANDLER_BUILTIN_FNC:
        return QVRC_TOK_BUILTIN_FNC_LHS_NOTALLOWED;
    case TOK_HANDLER_NONE:
        break;
    }
    return QVRC_TOK_NOT_PRIMARY_KEYWORD;
}

// statement -> keyword ... | builtinsub "(" args ")" | subname "(" args ")"
//            | variable [ "[" index "]" ] "=" expression
static QVRESULTCODE compileStatement(STokCONTEXT *psContext)
{
    STokNAMEINFO sName;
    QVRESULTCODE nResult = TokClassifyName(psContext, &sName);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    switch (sName.meKind) {
    case TOK_NAME_WORD:
        return compileWordStatement(psContext, sName.mpEntry);
    case TOK_NAME_SUB:
        return TokParseCall(psContext, &sName.msRoutine);
    case TOK_NAME_FUNCTION:
        return QVRC_TOK_TOKEN_IS_NOT_SUBROUTINE;
    case TOK_NAME_VARIABLE:
        return TokParseAssignment(psContext, &sName.msVar);
    case TOK_NAME_UNKNOWN:
        break;
    }
    return QVRC_TOK_UNKNOWN_KEYWORD;
}

// One statement of the line, numbered nIndex by its STATEMENT instruction,
// up to its end.
static QVRESULTCODE compileNumbered(STokCONTEXT *psContext, UI8 nIndex)
{
    QVRESULTCODE nResult = TksPubEmit1(psContext->mpFile, TKS_OP_STATEMENT, nIndex);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = compileStatement(psContext);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    return TokExpectStatementEnd(psContext);
}

// statements -> statement { ":" statement }; empty statements are allowed.
static QVRESULTCODE compileStatements(STokCONTEXT *psContext)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    UI8 nIndex = 0;
    for (;;) {
        QVRESULTCODE nResult = TknPubPeek(pLine);
        if (QvgIsFailure(nResult) || TknPubAtEnd(pLine)) {
            return nResult;
        }
        if (!TknPubTokenIsChar(pLine, ':')) {
            nResult = compileNumbered(psContext, nIndex);
            if (nIndex < MAX_STATEMENT_INDEX) {
                ++nIndex;
            }
            if (QvgIsFailure(nResult) || TknPubAtEnd(pLine)) {
                return nResult;
            }
        }
        TknPubConsume(pLine); // the ":"
    }
}

// Whether the line holds a double quote: only a string literal can make the
// tokeniser fail.
static bool hasQuote(const STknLINEEXTRACT *pLine)
{
    for (const SRbfSEGMENT &rSeg : pLine->msLine.mBuffer) {
        if (rSeg.mnLen > 0 && std::memchr(rSeg.u.mpuData, '"', rSeg.mnLen) != nullptr) {
            return true;
        }
    }
    return false;
}

// Scans the whole line once, so that a token the tokeniser refuses (an
// unterminated string) is reported where it stands, whatever comes before it.
static QVRESULTCODE checkTokens(STknLINEEXTRACT *pLine)
{
    if (!hasQuote(pLine)) {
        return QVRC_SUCCESS;
    }
    QVRESULTCODE nResult;
    do {
        nResult = TknPubNext(pLine);
    } while (!QvgIsFailure(nResult) && !TknPubAtEnd(pLine));
    return QvgIsFailure(nResult) ? nResult : TknPubSetPosition(pLine, 0);
}

// line -> [ "#" "SET" ... | "#" "CMPIF" ... [ ":" statements ] | statements ]
static QVRESULTCODE compileLine(STokCONTEXT *psContext)
{
    STknLINEEXTRACT *pLine = &psContext->msLine;
    QVRESULTCODE nResult = checkTokens(pLine);
    if (!QvgIsFailure(nResult)) {
        nResult = TknPubPeek(pLine);
    }
    if (QvgIsFailure(nResult) || TknPubAtEnd(pLine)) {
        return nResult;
    }
    if (TknPubTokenIsChar(pLine, '#')) {
        TknPubConsume(pLine);
        nResult = TknPubNext(pLine);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        if (TknPubTokenEquals(pLine, "SET")) {
            return TokDirectiveSet(psContext);
        }
        if (!TknPubTokenEquals(pLine, "CMPIF")) {
            return QVRC_TOK_UNKNOWN_TOKENISER_CMD;
        }
        bool fCompileRest = false;
        nResult = TokDirectiveCmpIf(psContext, &fCompileRest);
        if (QvgIsFailure(nResult) || !fCompileRest) {
            return nResult;
        }
    }
    return compileStatements(psContext);
}

QVRESULTCODE TokPubCompileLine(STokCONTEXT *psContext, const SRbfRING *pLine)
{
    QVRESULTCODE nResult = TokCheckContext(psContext);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (pLine == nullptr) {
        return QVRC_NULL_POINTER;
    }
    UI16 nSizeBefore = TksPubGetSize(psContext->mpFile);
    nResult = TknPubAttach(&psContext->msLine, pLine);
    if (!QvgIsFailure(nResult)) {
        nResult = compileLine(psContext);
    }
    // A line that writes must leave room for the closing instructions.
    UI16 nSize = TksPubGetSize(psContext->mpFile);
    if (!QvgIsFailure(nResult) && nSize > nSizeBefore &&
        nSize + TOK_CLOSING_WORDS > psContext->mMaxPCodeSize) {
        nResult = QVRC_TOK_PCODE_WRITE_OVERRUN;
    }
    return nResult;
}

QVRESULTCODE TokPubCompileText(STokCONTEXT *psContext, const char *pLine)
{
    if (pLine == nullptr) {
        return QVRC_NULL_POINTER;
    }
    size_t nLen = std::strlen(pLine);
    if (nLen > TKN_MAX_LINE_LEN) {
        return QVRC_INVALID_PARAM;
    }
    SRbfRING sLine;
    RbfPubInitFromBytes(&sLine, pLine, UI16(nLen));
    return TokPubCompileLine(psContext, &sLine);
}
