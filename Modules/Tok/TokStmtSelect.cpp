// SELECT blocks: the selector is computed once, then the SELECT instruction
// walks a chain of case items (CASE, CASERANGE, CASEELSE) written among the
// code, each linked to the next as the next one is compiled. Every value of a
// SELECT may match one item only; the earlier items are read back from the
// output to check that.
//
//   S:   JMPNEVER [end] [first item]
//   S+3: JMP [after the SELECT instruction]
//   E:   selector; SELECT (type) [S+2]
//        first CASE: JMP E; item; body
//        later CASE: JMPIC [S+1]; item; body
//        CASE ELSE:  JMPIC [S+1]; CASEELSE; body
//   end:
#include "Qvl/QvlPublic.h"
#include "Sys/SysAssert.h"
#include "Tok/TokStmt.h"

// selectstat -> SELECT condition
QVRESULTCODE TokParseSelect(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    STksFILE *pFile = psContext->mpFile;
    UI16 nSelect = TksPubGetSize(pFile);
    QVRESULTCODE nResult = TksPubEmitN(pFile, TKS_OP_JMPNEVER, 0, 2, nullptr, 0);
    if (!QvgIsFailure(nResult)) {
        nResult = TokNestPush(psContext, TOK_BLOCK_SELECT, 0, nSelect);
    }
    UI16 nToSelector = 0;
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmitJump(pFile, TKS_OP_JMP, 0, TKS_NONE, &nToSelector);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TokNestPush(psContext, TOK_BLOCK_SELECT_START, 0, TksPubGetSize(pFile));
    }
    UI16 nType = 0;
    if (!QvgIsFailure(nResult)) {
        nResult = TokCompileCondition(psContext, &nType);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    STokNESTENTRY *psStart = TokNestTop(psContext);
    psStart->mInfo = UI16(nType << 8 | TOK_BLOCK_SELECT_START);
    psStart[-1].mInfo = UI16(nType << 8 | TOK_BLOCK_SELECT);
    nResult = TksPubEmitSelect(pFile, nType, UI16(nSelect + 2));
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubPatchWord(pFile, nToSelector, TksPubGetSize(pFile));
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// Case items
// ---------------------------------------------------------------------------

namespace {

// The values one item matches, as closed ranges (a single value is a range of
// one). Bounds are kept as keys that order like the SELECT's type: signed
// values with their sign bit flipped, so that one unsigned comparison serves
// both types.
struct SRanges {
    std::vector<UI32> maLow;
    std::vector<UI32> maHigh;
};

} // namespace

// Most values one CASE list can hold (its words must stay below the largest
// output).
static constexpr UI16 MAX_LIST_VALUES = 0x7FE0;

static UI32 keyOf(UI16 nType, UI32 nValue)
{
    return nType == QVLTYPE_SINT32 ? nValue ^ 0x80000000u : nValue;
}

static QVRESULTCODE addRange(SRanges *psRanges, UI32 nLow, UI32 nHigh)
{
    if (psRanges->maLow.size() >= MAX_LIST_VALUES) {
        return QVRC_TOK_PCODE_WRITE_OVERRUN; // the item could not fit in any output
    }
    QVRESULTCODE nResult = TokAppend(&psRanges->maLow, nLow);
    return QvgIsFailure(nResult) ? nResult : TokAppend(&psRanges->maHigh, nHigh);
}

// Whether the keys nLow..nHigh meet any range of psRanges.
static bool overlaps(const SRanges *psRanges, UI32 nLow, UI32 nHigh)
{
    for (size_t i = 0; i < psRanges->maLow.size(); ++i) {
        if (nLow <= psRanges->maHigh[i] && psRanges->maLow[i] <= nHigh) {
            return true;
        }
    }
    return false;
}

// Reads a value (two words, high first) at nOffset as a key.
static QVRESULTCODE readKey(STksFILE *pFile, UI16 nType, UI16 nOffset, UI32 *pnKey)
{
    UI16 naWords[2] = {0, 0};
    QVRESULTCODE nResult = TksPubReadWords(pFile, nOffset, naWords, 2);
    *pnKey = keyOf(nType, UI32(naWords[0]) << 16 | naWords[1]);
    return nResult;
}

// Whether one earlier item (at nItem) meets the new item's ranges; *pnNext
// receives its link to the next item.
static QVRESULTCODE itemOverlaps(STksFILE *pFile, UI16 nType, UI16 nItem, const SRanges *psNew,
                                 bool *pfOverlap, UI16 *pnNext)
{
    UI16 naHead[3] = {0, 0, 0};
    QVRESULTCODE nResult = TksPubReadWords(pFile, nItem, naHead, 3);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI32 nLow = 0;
    UI32 nHigh = 0;
    if (UI8(naHead[0]) == TKS_OP_CASERANGE) {
        *pnNext = naHead[1];
        nResult = readKey(pFile, nType, UI16(nItem + 2), &nLow);
        if (!QvgIsFailure(nResult)) {
            nResult = readKey(pFile, nType, UI16(nItem + 4), &nHigh);
        }
        *pfOverlap = overlaps(psNew, nLow, nHigh);
        return nResult;
    }
    if (UI8(naHead[0]) != TKS_OP_CASE) {
        return QVRC_TKS_PCODEFILE_INVALID; // only after an earlier failed line
    }
    bool fList = (naHead[0] >> 12) == 0;
    *pnNext = fList ? naHead[2] : naHead[1];
    UI16 nValues = fList ? UI16((naHead[1] - 2) / 2) : 1;
    UI16 nFirst = UI16(nItem + (fList ? 3 : 2));
    *pfOverlap = false;
    for (UI16 i = 0; i < nValues && !*pfOverlap && !QvgIsFailure(nResult); ++i) {
        nResult = readKey(pFile, nType, UI16(nFirst + 2 * i), &nLow);
        *pfOverlap = overlaps(psNew, nLow, nLow);
    }
    return nResult;
}

// QVRC_TOK_CASE_DUPLICATE when the new item meets an item of the SELECT at
// nSelect compiled before (their chain starts at word nSelect + 2).
static QVRESULTCODE checkEarlierItems(STokCONTEXT *psContext, UI16 nSelect, UI16 nType,
                                      const SRanges *psNew)
{
    STksFILE *pFile = psContext->mpFile;
    UI16 nItem = TKS_NONE;
    QVRESULTCODE nResult = TksPubReadWords(pFile, UI16(nSelect + 2), &nItem, 1);
    while (!QvgIsFailure(nResult) && nItem != TKS_NONE) {
        bool fOverlap = false;
        UI16 nNext = TKS_NONE;
        nResult = itemOverlaps(pFile, nType, nItem, psNew, &fOverlap, &nNext);
        if (fOverlap) {
            return QVRC_TOK_CASE_DUPLICATE;
        }
        if (!QvgIsFailure(nResult) && nNext <= nItem) {
            return QVRC_TKS_PCODEFILE_INVALID; // links always lead forward
        }
        nItem = nNext;
    }
    return nResult;
}

// One constant value of the item, as a key; the caret stays at it for the
// errors found later.
static QVRESULTCODE caseValue(STokCONTEXT *psContext, UI16 nType, UI32 *pnValue, UI16 *pnAt)
{
    *pnAt = TknPubGetPosition(&psContext->msLine);
    SI32 nValue = 0;
    QVRESULTCODE nResult = TokEvalConstExpr(psContext, &nValue);
    *pnValue = keyOf(nType, UI32(nValue));
    return nResult;
}

// A value of a list after its ",": a value met before is QVRC_TOK_CASE_DUPLICATE.
static QVRESULTCODE listValue(STokCONTEXT *psContext, UI16 nType, SRanges *psRanges)
{
    UI32 nValue = 0;
    UI16 nAt = 0;
    QVRESULTCODE nResult = caseValue(psContext, nType, &nValue, &nAt);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (overlaps(psRanges, nValue, nValue)) {
        TokBlameAt(psContext, nAt);
        return QVRC_TOK_CASE_DUPLICATE;
    }
    return addRange(psRanges, nValue, nValue);
}

// items -> value [ TO value | { "," value } ]
// Reads the values into psRanges; *pfRange for "a TO b".
static QVRESULTCODE caseItems(STokCONTEXT *psContext, UI16 nType, SRanges *psRanges, bool *pfRange)
{
    UI32 nLow = 0;
    UI16 nAt = 0;
    QVRESULTCODE nResult = caseValue(psContext, nType, &nLow, &nAt);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    *pfRange = TokTokenIsWord(psContext, TOK_WORD_TO);
    if (*pfRange) {
        TknPubConsume(&psContext->msLine);
        UI32 nHigh = 0;
        nResult = caseValue(psContext, nType, &nHigh, &nAt);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        if (nHigh <= nLow) {
            TokBlameAt(psContext, nAt);
            return QVRC_TOK_ILLEGAL_CASE_RANGE;
        }
        nResult = addRange(psRanges, nLow, nHigh);
    } else {
        nResult = addRange(psRanges, nLow, nLow);
        while (!QvgIsFailure(nResult) &&
               TokExpectChar(psContext, ',', QVRC_TOK_SYNTAX_ERROR) == QVRC_SUCCESS) {
            nResult = listValue(psContext, nType, psRanges);
        }
    }
    if (!QvgIsFailure(nResult) && !TokAtStatementEnd(psContext)) {
        return QVRC_TOK_UNEXPECTED_TOKEN_IN_CMD;
    }
    return nResult;
}

// The jump that ends what comes before a new item: the first item is preceded
// by the jump back to the selector, a later one ends the previous case body.
static QVRESULTCODE itemPreamble(STokCONTEXT *psContext, const STokNESTENTRY *psSelect,
                                 const STokNESTENTRY *psCase)
{
    if (TokNestBlock(psCase) == TOK_BLOCK_SELECT_START) {
        return TksPubEmitJump(psContext->mpFile, TKS_OP_JMP, 0, psCase->mOffset, nullptr);
    }
    return TksPubEmitJump(psContext->mpFile, TKS_OP_JMPIC, 0, UI16(psSelect->mOffset + 1), nullptr);
}

// Links a new item, once it is written at nItem: the first from the SELECT's
// table (word S+2), a later one from the previous item.
static QVRESULTCODE linkItem(STokCONTEXT *psContext, const STokNESTENTRY *psSelect,
                             const STokNESTENTRY *psCase, UI16 nItem)
{
    bool fFirst = TokNestBlock(psCase) == TOK_BLOCK_SELECT_START;
    return TksPubPatchWord(psContext->mpFile,
                           fFirst ? UI16(psSelect->mOffset + 2) : psCase->mOffset, nItem);
}

// Writes the item: CASE (one value), CASERANGE or CASE with a list. Keys are
// turned back into values.
static QVRESULTCODE emitItem(STokCONTEXT *psContext, UI16 nType, SRanges *psRanges, bool fRange,
                             UI16 *pnLink)
{
    STksFILE *pFile = psContext->mpFile;
    UI32 nFlip = keyOf(nType, 0);
    std::vector<UI32> &aLow = psRanges->maLow;
    if (fRange) {
        return TksPubEmitCaseRange(pFile, nType, aLow[0] ^ nFlip, psRanges->maHigh[0] ^ nFlip,
                                   pnLink);
    }
    if (aLow.size() == 1) {
        return TksPubEmitCase(pFile, nType, aLow[0] ^ nFlip, pnLink);
    }
    for (UI32 &nLow : aLow) {
        nLow ^= nFlip;
    }
    return TksPubEmitCaseList(pFile, nType, aLow.data(), UI16(aLow.size()), pnLink);
}

// CASE ELSE, the last item: its body ends the SELECT.
static QVRESULTCODE caseElse(STokCONTEXT *psContext, const STokNESTENTRY *psSelect,
                             STokNESTENTRY *psCase, UI16 nType)
{
    QVRESULTCODE nResult = itemPreamble(psContext, psSelect, psCase);
    UI16 nItem = TksPubGetSize(psContext->mpFile);
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmit1(psContext->mpFile, TKS_OP_CASEELSE, 0);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = linkItem(psContext, psSelect, psCase, nItem);
    psCase->mInfo = UI16(nType << 8 | TOK_BLOCK_CASE_ELSE);
    return nResult;
}

// Writes the item of the values read and links it in; the case entry then
// holds the item's link word.
static QVRESULTCODE writeItem(STokCONTEXT *psContext, const STokNESTENTRY *psSelect,
                              STokNESTENTRY *psCase, UI16 nType, SRanges *psRanges, bool fRange)
{
    QVRESULTCODE nResult = itemPreamble(psContext, psSelect, psCase);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nItem = TksPubGetSize(psContext->mpFile);
    UI16 nLink = 0;
    nResult = emitItem(psContext, nType, psRanges, fRange, &nLink);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = linkItem(psContext, psSelect, psCase, nItem);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    *psCase = {UI16(nType << 8 | TOK_BLOCK_CASE), nLink};
    return QVRC_SUCCESS;
}

// CASE items: a value met by an earlier item of the SELECT puts the caret at
// the start of the items.
static QVRESULTCODE caseWithValues(STokCONTEXT *psContext, const STokNESTENTRY *psSelect,
                                   STokNESTENTRY *psCase, UI16 nType)
{
    SRanges sRanges;
    bool fRange = false;
    UI16 nItemAt = TknPubGetPosition(&psContext->msLine);
    QVRESULTCODE nResult = caseItems(psContext, nType, &sRanges, &fRange);
    if (!QvgIsFailure(nResult) && TokNestBlock(psCase) == TOK_BLOCK_CASE) {
        nResult = checkEarlierItems(psContext, psSelect->mOffset, nType, &sRanges);
        if (nResult == QVRC_TOK_CASE_DUPLICATE) {
            TokBlameAt(psContext, nItemAt);
        }
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    return writeItem(psContext, psSelect, psCase, nType, &sRanges, fRange);
}

// casestat -> CASE ELSE | CASE items
QVRESULTCODE TokParseCase(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    STokNESTENTRY *psCase = TokNestInnermostNonIf(psContext);
    ETokBLOCK eBlock = psCase == nullptr ? TOK_BLOCK_NONE : TokNestBlock(psCase);
    if (eBlock != TOK_BLOCK_SELECT_START && eBlock != TOK_BLOCK_CASE) {
        return QVRC_TOK_UNEXPECTED_CASE; // outside a SELECT, or after its CASE ELSE
    }
    const STokNESTENTRY *psSelect = psCase - 1;
    DEVASSERT(TokNestBlock(psSelect) == TOK_BLOCK_SELECT);
    UI16 nType = TokNestValueType(psCase);
    if (nType != QVLTYPE_UINT32 && nType != QVLTYPE_SINT32) {
        return QVRC_TOK_CONSTANT_OUTOF_RANGE; // the selector did not compile
    }
    if (TokAtStatementEnd(psContext)) {
        return QVRC_TOK_INCOMPLETE_STATEMENT;
    }
    if (TokTokenIsWord(psContext, TOK_WORD_ELSE)) {
        if (eBlock == TOK_BLOCK_SELECT_START) {
            return QVRC_TOK_MISSING_CASE_XX;
        }
        TknPubConsume(&psContext->msLine);
        return caseElse(psContext, psSelect, psCase, nType);
    }
    return caseWithValues(psContext, psSelect, psCase, nType);
}

// endselectstat -> ENDSELECT
// Every SELECT ends with a CASE ELSE; its end (word S+1) becomes this position.
QVRESULTCODE TokParseEndSelect(STokCONTEXT *psContext, const STokNAMEENTRY *)
{
    const STokNESTENTRY *psTop = TokNestTop(psContext);
    if (psTop != nullptr &&
        (TokNestBlock(psTop) == TOK_BLOCK_SELECT_START || TokNestBlock(psTop) == TOK_BLOCK_CASE)) {
        return QVRC_TOK_MISSING_CASE_ELSE;
    }
    STokNESTENTRY sSelect;
    QVRESULTCODE nResult = TokNestPop(psContext, TOK_BLOCK_CASE_ELSE, nullptr);
    if (!QvgIsFailure(nResult)) {
        nResult = TokNestPop(psContext, TOK_BLOCK_SELECT, &sSelect);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubPatchWord(psContext->mpFile, UI16(sSelect.mOffset + 1),
                                  TksPubGetSize(psContext->mpFile));
    }
    return nResult;
}
