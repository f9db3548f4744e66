// The preprocessor manager: opening and closing, "#" command lines
// (DEFINE/UNDEF, SUPERDEF/UNSUP, MACRO/UNMAC, INCLUDE) and the expansion passes
// that replace definition names by their values.
#include <cstdlib>
#include <cstring>

#include "Ppr/PprPrivate.h"
#include "Qvg/QvgResultCodes.h"
#include "Sys/SysAssert.h"

// CMD_INCLUDE ignores the list field of its table entry; only CMD_ADD and CMD_REMOVE use it.
enum ECmdAction : UI8 { CMD_ADD, CMD_REMOVE, CMD_INCLUDE };

struct SCommand {
    // Bit of the manager's command mask that must be set for the word to be recognised.
    UI16 mMaskBit;
    const char *mpWord; // matched case-blind
    ECmdAction meAction;
    // List that CMD_ADD and CMD_REMOVE work on.
    EPprLIST meList;
};

// Tried in this order; the first enabled command whose word matches wins.
static const SCommand kCommands[] = {
    {PPR_CMD_DEFINE, "DEFINE", CMD_ADD, PPR_LIST_DEFINE},
    {PPR_CMD_DEFINE, "UNDEF", CMD_REMOVE, PPR_LIST_DEFINE},
    {PPR_CMD_SUPERDEF, "SUPERDEF", CMD_ADD, PPR_LIST_SUPERDEF},
    {PPR_CMD_SUPERDEF, "UNSUP", CMD_REMOVE, PPR_LIST_SUPERDEF},
    {PPR_CMD_MACRO, "MACRO", CMD_ADD, PPR_LIST_MACRO},
    {PPR_CMD_MACRO, "UNMAC", CMD_REMOVE, PPR_LIST_MACRO},
    {PPR_CMD_INCLUDE, "INCLUDE", CMD_INCLUDE, PPR_LIST_DEFINE},
};

// Asserts the magic that PprPubOpen sets and PprPubClose clears.
static void checkManager(const SPprMANAGER *pManager)
{
    DEVASSERT(pManager->mnMagic == QVG_CONTEXT_VALID);
}

static bool isNameStart(UI8 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
static bool isNameChar(UI8 c)
{
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// A name is a letter or underscore followed by letters, digits and underscores only; "_A1" passes,
// "1A" and the empty name fail.
static bool isValidName(const char *pName, UI16 nLen)
{
    if (nLen == 0 || !isNameStart(UI8(pName[0]))) {
        return false;
    }
    for (UI16 i = 1; i < nLen; ++i) {
        if (!isNameChar(UI8(pName[i]))) {
            return false;
        }
    }
    return true;
}

SPprMANAGER *PprPubOpen(UI16 nCommandMask)
{
    DEVASSERT(nCommandMask >= 1 && nCommandMask <= PPR_CMD_ALL);
    // calloc zeroes the three list heads, the include handler, its host and mIncludeColumn, so a
    // fresh manager has empty lists and no handler.
    auto *pManager = static_cast<SPprMANAGER *>(std::calloc(1, sizeof(SPprMANAGER)));
    if (pManager == nullptr) {
        return nullptr;
    }
    pManager->mnMagic = QVG_CONTEXT_VALID;
    pManager->mCommandMask = nCommandMask;
    pManager->mBufferSize = PPR_BUFFER_SIZE;
    return pManager;
}

void PprPubSetCommands(SPprMANAGER *pManager, UI16 nCommandMask)
{
    checkManager(pManager);
    DEVASSERT(nCommandMask >= 1 && nCommandMask <= PPR_CMD_ALL);
    pManager->mCommandMask = nCommandMask;
}

QVRESULTCODE PprPubSetIncludeHandler(SPprMANAGER *pManager, PprIncludeFunc pFunc, void *pHost)
{
    if (pManager == nullptr) {
        return QVRC_PPR_NOT_OPEN;
    }
    checkManager(pManager);
    pManager->mpIncludeFunc = pFunc;
    pManager->mpIncludeHost = pHost;
    return QVRC_SUCCESS;
}

QVRESULTCODE PprPubForgetDefines(SPprMANAGER *pManager)
{
    if (pManager == nullptr) {
        return QVRC_PPR_NOT_OPEN;
    }
    checkManager(pManager);
    // Only the DEFINE head is freed and set to null; the SUPERDEF and MACRO heads are untouched.
    PprFreeList(&pManager->mpLists[PPR_LIST_DEFINE]);
    return QVRC_SUCCESS;
}

QVRESULTCODE PprPubForgetAll(SPprMANAGER *pManager)
{
    if (pManager == nullptr) {
        return QVRC_PPR_NOT_OPEN;
    }
    checkManager(pManager);
    // Taken by reference so that PprFreeList sets each head inside the manager to null.
    for (SPprDEFINITION *&pList : pManager->mpLists) {
        PprFreeList(&pList);
    }
    return QVRC_SUCCESS;
}

void PprPubClose(SPprMANAGER *pManager)
{
    if (pManager == nullptr) {
        return;
    }
    // Frees every definition block before the manager itself; the magic is cleared before the
    // block is freed, so checkManager no longer accepts it.
    PprPubForgetAll(pManager);
    pManager->mnMagic = 0;
    std::free(pManager);
}

// Reads the name token of a definition or removal command from the line.
static QVRESULTCODE readName(STknLINEEXTRACT *pLine, const char *pText)
{
    // The extract already stands past "#" and the command word; this takes the next token as the
    // name.
    QVRESULTCODE nResult = TknPubNext(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (pLine->mTokenLen == 0) {
        return QVRC_PPR_MISSING_NAME;
    }
    // The name is checked in place in the line text; it is copied only when PprAddDefinition
    // stores it.
    if (!isValidName(pText + pLine->mTokenStart, pLine->mTokenLen)) {
        return QVRC_PPR_INVALID_DEFINE_NAME;
    }
    return QVRC_SUCCESS;
}

// DEFINE, SUPERDEF, MACRO: the value is the rest of the line up to the end of
// its last token (a trailing comment is not part of it), trimmed of characters
// 0..32 at both ends; when the rest cannot be tokenised it runs to the line end.
static QVRESULTCODE addDefinition(SPprMANAGER *pManager, EPprLIST eList, const char *pText)
{
    STknLINEEXTRACT *pLine = &pManager->msLine;
    QVRESULTCODE nResult = readName(pLine, pText);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    const char *pName = pText + pLine->mTokenStart;
    UI16 nNameLen = pLine->mTokenLen;
    // mPosition now stands just after the name; the value starts there, before any white space
    // that the trim below removes.
    UI16 nStart = pLine->mPosition;
    UI16 nEnd = nStart;
    // Each token that is not the end moves nEnd to just past it, so nEnd stops at the close of the
    // last token; a tokeniser failure takes the rest of the line instead. Example: "#DEFINE N  42
    // " gives "  42", trimmed below to "42".
    for (;;) {
        if (QvgIsFailure(TknPubNext(pLine))) {
            nEnd = pLine->mLineLen;
            break;
        }
        if (TknPubAtEnd(pLine)) {
            break;
        }
        nEnd = pLine->mPosition;
    }
    // Both loops stop when nStart meets nEnd, so a value made only of white space becomes empty,
    // length 0.
    while (nStart < nEnd && UI8(pText[nStart]) <= 32) {
        ++nStart;
    }
    while (nEnd > nStart && UI8(pText[nEnd - 1]) <= 32) {
        --nEnd;
    }
    nResult = PprAddDefinition(&pManager->mpLists[eList], pName, nNameLen, pText + nStart,
                               UI16(nEnd - nStart));
    // A stored definition, or an identical one already present, turns into
    // QVRC_PPR_ABSORBED_COMMAND, so the host compiles nothing for the line.
    return QvgIsFailure(nResult) ? nResult : QVRC_PPR_ABSORBED_COMMAND;
}

// UNDEF, UNSUP, UNMAC: a name that is not defined is no error.
static QVRESULTCODE removeDefinition(SPprMANAGER *pManager, EPprLIST eList, const char *pText)
{
    STknLINEEXTRACT *pLine = &pManager->msLine;
    QVRESULTCODE nResult = readName(pLine, pText);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // Removal matches the exact bytes of the name in the chosen list only; the same name in
    // another list stays.
    PprRemoveDefinition(&pManager->mpLists[eList], pText + pLine->mTokenStart, pLine->mTokenLen);
    return QVRC_PPR_ABSORBED_COMMAND;
}

static QVRESULTCODE includeFile(SPprMANAGER *pManager)
{
    STknLINEEXTRACT *pLine = &pManager->msLine;
    QVRESULTCODE nResult = TknPubNext(pLine);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // "#INCLUDE" with nothing after it is missing its name.
    if (TknPubAtEnd(pLine)) {
        return QVRC_PPR_MISSING_NAME;
    }
    // Stored before the handler check, so PprPubIncludeColumn has the column even when no handler
    // is set.
    pManager->mIncludeColumn = pLine->mTokenStart;
    if (pManager->mpIncludeFunc == nullptr) {
        return QVRC_PPR_INCLUDE_FILE_MISSING;
    }
    // The handler gets the token's ring record from the line extract; any success it answers
    // becomes QVRC_PPR_ABSORBED_COMMAND.
    nResult = pManager->mpIncludeFunc(pManager->mpIncludeHost, &pLine->msToken);
    return QvgIsFailure(nResult) ? nResult : QVRC_PPR_ABSORBED_COMMAND;
}

static QVRESULTCODE runCommand(SPprMANAGER *pManager, const SCommand &sCommand, const char *pText)
{
    switch (sCommand.meAction) {
    case CMD_ADD:
        return addDefinition(pManager, sCommand.meList, pText);
    case CMD_REMOVE:
        return removeDefinition(pManager, sCommand.meList, pText);
    case CMD_INCLUDE:
        return includeFile(pManager);
    }
    DEVFAIL("Unknown preprocessor command");
}

// The definition a token names: define list first, then superdef, then macro.
static const SPprDEFINITION *findDefinition(const SPprMANAGER *pManager, const char *pToken,
                                            UI16 nLen)
{
    // Only the first byte is tested here; PprFindDefinition compares the whole token as exact
    // bytes.
    if (!isNameStart(UI8(pToken[0]))) {
        return nullptr; // literals, numbers and operators never name a definition
    }
    // The enum order is the search order, so a name in DEFINE hides the same name in SUPERDEF and
    // MACRO.
    for (const SPprDEFINITION *pList : pManager->mpLists) {
        const SPprDEFINITION *pDef = PprFindDefinition(pList, pToken, nLen);
        if (pDef != nullptr) {
            return pDef;
        }
    }
    return nullptr;
}

// One pass: copies the tokens of pSrc into pDst, one space where white space
// stood, definition names replaced by their values.
static QVRESULTCODE expandPass(SPprMANAGER *pManager, const char *pSrc, UI16 nSrcLen, char *pDst,
                               UI16 *pnUsed, bool *pfReplaced)
{
    STknLINEEXTRACT *pLine = &pManager->msLine;
    // The manager's single line extract is reattached to this pass's source, which drops the
    // position of any earlier line.
    TknPubAttachBytes(pLine, pSrc, nSrcLen);
    UI16 nUsed = 0;
    *pfReplaced = false;
    for (;;) {
        QVRESULTCODE nResult = TknPubNext(pLine);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        if (TknPubAtEnd(pLine)) {
            break;
        }
        // nRoom counts what is left of mBufferSize; the terminator byte lies in the spare bytes
        // beyond PPR_BUFFER_SIZE.
        UI16 nRoom = UI16(pManager->mBufferSize - nUsed);
        if (nRoom == 0) {
            return QVRC_PPR_EXPANSION_OVERRUN;
        }
        // Any run of white space before a token becomes one space; a token with none before it is
        // joined on directly.
        if (pLine->mWhiteSpace != 0) {
            pDst[nUsed++] = ' ';
            --nRoom;
        }
        const char *pPiece = pSrc + pLine->mTokenStart;
        UI16 nPiece = pLine->mTokenLen;
        // The lookup sees the source token, never a value already copied, so a value is scanned
        // again only in the next pass.
        const SPprDEFINITION *pDef = findDefinition(pManager, pPiece, nPiece);
        if (pDef != nullptr) {
            pPiece = PprDefValue(pDef);
            nPiece = pDef->mValueLen;
            *pfReplaced = true;
        }
        // Example: with 1024 bytes, 1020 used and a space written, nRoom is 3, and a 4-byte value
        // fails here.
        if (nRoom < nPiece) {
            return QVRC_PPR_EXPANSION_OVERRUN;
        }
        std::memcpy(pDst + nUsed, pPiece, nPiece);
        nUsed = UI16(nUsed + nPiece);
    }
    // nUsed is at most mBufferSize, so the terminator fits in the buffer's spare bytes.
    pDst[nUsed] = 0;
    *pnUsed = nUsed;
    return QVRC_SUCCESS;
}

// Repeats passes until one replaces nothing; its output is the result.
static QVRESULTCODE expandLine(SPprMANAGER *pManager, const char *pLine, UI16 nLen,
                               const char **ppOut)
{
    // With all three lists empty the line stays as it is, and *ppOut keeps the input pointer set
    // by PprPubProcessLine.
    bool fNoDefinitions = true;
    for (const SPprDEFINITION *pList : pManager->mpLists) {
        fNoDefinitions = fNoDefinitions && pList == nullptr;
    }
    if (nLen == 0 || fNoDefinitions) {
        return QVRC_SUCCESS;
    }
    // The first pass writes into an expansion buffer, so the input must fit mBufferSize, which is
    // checked here in addition to TKN_MAX_LINE_LEN.
    if (nLen > pManager->mBufferSize) {
        return QVRC_PPR_LINE_TOO_BIG;
    }
    const char *pSrc = pLine;
    UI16 nSrcLen = nLen;
    for (UI16 nPass = 0; nPass < PPR_MAX_PASSES; ++nPass) {
        // Pass 0 reads the input line and writes buffer 0; pass 1 reads buffer 0 and writes buffer
        // 1; pass 2 writes buffer 0 again, so a pass never writes the buffer it reads.
        char *pDst = pManager->mBuffers[nPass % 2];
        bool fReplaced = false;
        QVRESULTCODE nResult = expandPass(pManager, pSrc, nSrcLen, pDst, &nSrcLen, &fReplaced);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        // The pass that replaces nothing yields the result; even when pass 0 replaces nothing, the
        // caller gets the buffer copy with its white space collapsed, not the input.
        if (!fReplaced) {
            *ppOut = pDst;
            return QVRC_SUCCESS;
        }
        pSrc = pDst;
    }
    return QVRC_PPR_EXPANSION_OVERRUN;
}

QVRESULTCODE PprPubProcessLine(SPprMANAGER *pManager, const char *pLine, const char **ppOut)
{
    DEVASSERT(pLine && ppOut);
    *ppOut = pLine;
    if (pManager == nullptr) {
        return QVRC_PPR_NOT_OPEN;
    }
    checkManager(pManager);
    // The length must fit TKN_MAX_LINE_LEN before it is narrowed to UI16 for the expansion.
    size_t nLen = std::strlen(pLine);
    if (nLen > TKN_MAX_LINE_LEN) {
        return QVRC_PPR_LINE_TOO_BIG;
    }
    // The first character after white space decides: only "#" starts a
    // command, and only a string literal there can fail to scan, so any other
    // line goes straight to the expansion.
    size_t nFirst = 0;
    while (nFirst < nLen && TknPubIsWhiteSpace(UI8(pLine[nFirst]))) {
        ++nFirst;
    }
    // A blank line, or one whose first character is neither "#" nor a quote, is expanded without
    // being tokenised here first.
    if (nFirst == nLen || (pLine[nFirst] != '#' && pLine[nFirst] != '"')) {
        return expandLine(pManager, pLine, UI16(nLen), ppOut);
    }
    STknLINEEXTRACT *pExtract = &pManager->msLine;
    // The command handlers continue on this same extract, starting from the token after the
    // command word.
    TknPubAttachBytes(pExtract, pLine, UI32(nLen));
    QVRESULTCODE nResult = TknPubNext(pExtract);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // A first token that is not "#", such as a quoted string, goes to the expansion below.
    if (TknPubTokenIsChar(pExtract, '#')) {
        nResult = TknPubNext(pExtract);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        // The first enabled word that matches wins; a word whose mask bit is clear counts as
        // unknown, so "#INCLUDE" with PPR_CMD_INCLUDE off returns QVRC_SUCCESS with the line
        // unchanged.
        for (const SCommand &sCommand : kCommands) {
            if ((pManager->mCommandMask & sCommand.mMaskBit) != 0 &&
                TknPubTokenEquals(pExtract, sCommand.mpWord)) {
                return runCommand(pManager, sCommand, pLine);
            }
        }
        // CMPIF is the one "#" directive whose line still goes through the expansion, so
        // definition names in it are replaced.
        if (!TknPubTokenEquals(pExtract, "CMPIF")) {
            return QVRC_SUCCESS; // another directive: the compiler's business
        }
    }
    return expandLine(pManager, pLine, UI16(nLen), ppOut);
}

UI16 PprPubIncludeColumn(const SPprMANAGER *pManager)
{
    checkManager(pManager);
    return pManager->mIncludeColumn;
}

// Uses a local extract, so it needs no manager and leaves the manager's line state alone.
UI16 PprPubErrorColumn(const char *pLine, UI32 nLen)
{
    STknLINEEXTRACT sExtract;
    if (QvgIsFailure(TknPubAttachBytes(&sExtract, pLine, nLen))) {
        return 0;
    }
    QVRESULTCODE nResult;
    do {
        nResult = TknPubNext(&sExtract);
    } while (!QvgIsFailure(nResult) && !TknPubAtEnd(&sExtract));
    // Column 0 when attaching fails or the whole line tokenises without error.
    return QvgIsFailure(nResult) ? TknPubErrorColumn(&sExtract) : 0;
}
