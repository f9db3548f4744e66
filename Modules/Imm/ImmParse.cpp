// Command tables and parse steps: the first-level words, the words after
// "AT", "AT+" and "AT&", the argument rules every parse step shares (file
// names, integers, the end of the line) and the parse steps of the AT family.
#include <cstring>

#include "Imm/ImmPrivate.h"
#include "Msc/MscPublic.h"

// ---------------------------------------------------------------------------
// Tokens and arguments
// ---------------------------------------------------------------------------

QVRESULTCODE ImmNextToken(SImmContext *c)
{
    // Every parse step sees a tokeniser failure as a syntax error.
    return QvgIsFailure(TknPubNext(&c->msLine)) ? QVRC_E_SYNTAX_ERROR : QVRC_SUCCESS;
}

QVRESULTCODE ImmPeekToken(SImmContext *c)
{
    return QvgIsFailure(TknPubPeek(&c->msLine)) ? QVRC_E_SYNTAX_ERROR : QVRC_SUCCESS;
}

// Succeeds only when no token remains; any trailing token gives QVRC_E_UNEXPECTED_PARM. The token
// is only peeked at, not consumed.
QVRESULTCODE ImmExpectEnd(SImmContext *c)
{
    QVRESULTCODE nResult = ImmPeekToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    return TknPubAtEnd(&c->msLine) ? QVRC_SUCCESS : QVRC_E_UNEXPECTED_PARM;
}

// Whether the current token can start an integer constant.
static bool startsInteger(const STknLINEEXTRACT *pExtract)
{
    // An integer may start with a sign, a digit, or a form the tokeniser recognises as a number.
    if (TknPubAtEnd(pExtract)) {
        return false;
    }
    UI8 nFirst = TknPubTokenByte(pExtract, 0);
    return nFirst == '-' || nFirst == '+' || (nFirst >= '0' && nFirst <= '9') ||
           TknPubNumberKind(pExtract) != TKN_NUMKIND_NONE;
}

QVRESULTCODE ImmReadInteger(SImmContext *c, SI32 *pnValue)
{
    *pnValue = 0;
    QVRESULTCODE nResult = ImmPeekToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI32 nValue = 0;
    // A token that cannot start a number and a number the tokeniser fails to read both give
    // QVRC_E_INTEGER_EXPECTED.
    if (!startsInteger(&c->msLine) || QvgIsFailure(TknPubReadSignedNumber(&c->msLine, &nValue))) {
        return QVRC_E_INTEGER_EXPECTED;
    }
    *pnValue = SI32(nValue);
    return QVRC_SUCCESS;
}

// Reads an integer from 0 to 65535 (E_PARM_OUT_OF_RANGE outside).
static QVRESULTCODE readWord(SImmContext *c, SI32 *pnValue)
{
    QVRESULTCODE nResult = ImmReadInteger(c, pnValue);
    // For example, -1 and 70000 give QVRC_E_PARM_OUT_OF_RANGE, while 0 and 65535 pass.
    if (!QvgIsFailure(nResult) && (*pnValue < 0 || *pnValue > 0xFFFF)) {
        nResult = QVRC_E_PARM_OUT_OF_RANGE;
    }
    return nResult;
}

QVRESULTCODE ImmCheckFileName(const SRbfRING *pName)
{
    // The file system's own checks run first, then the folder rule below. For example, "a/b" and
    // ".." are rejected, while "..x" passes.
    QVRESULTCODE nResult = FsaPubCheckFilename(pName);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // A peer names files of the engine's folder only: no folder part, and
    // neither of the names that mean a folder.
    SRbfRING sName = *pName;
    // Quotes are stripped from a copy, so the caller's token keeps them.
    RbfPubStripQuotes(&sName);
    UI16 nLen = RbfPubGetDataLen(&sName);
    for (UI16 i = 0; i < nLen; ++i) {
        UI8 nByte = RbfPubGetByte(&sName, i);
        if (nByte == '/' || nByte == '\\') {
            return QVRC_E_INVALID_FILENAME;
        }
    }
    if (RbfPubEqualsText(&sName, ".") || RbfPubEqualsText(&sName, "..")) {
        return QVRC_E_INVALID_FILENAME;
    }
    return QVRC_SUCCESS;
}

void ImmNameText(const SRbfRING *pName, char *pBuf)
{
    // pBuf must hold IMM_NAME_BUF bytes.
    SRbfRING sName = *pName;
    RbfPubStripQuotes(&sName);
    RbfPubCopyToText(&sName, pBuf, IMM_NAME_BUF);
}

std::string ImmStringBytes(const SRbfRING *pToken)
{
    SRbfRING sText = *pToken;
    RbfPubStripQuotes(&sText);
    // The string is sized by the data length and filled byte by byte, so embedded NULs survive.
    std::string sBytes(RbfPubGetDataLen(&sText), '\0');
    for (size_t i = 0; i < sBytes.size(); ++i) {
        sBytes[i] = char(RbfPubGetByte(&sText, UI16(i)));
    }
    return sBytes;
}

// Whether a checked name is the definitions file.
static bool isDefsFile(const SRbfRING *pName)
{
    SRbfRING sName = *pName;
    RbfPubStripQuotes(&sName);
    SRbfRING sDefs;
    RbfPubInitFromText(&sDefs, IMM_DEFS_FILE);
    // Both sides are stripped of quotes, so quoted and unquoted forms compare alike.
    RbfPubStripQuotes(&sDefs);
    return RbfPubEqual(&sName, &sDefs, false);
}

// Reads a file name (a string token that passes the checks) into *pName;
// nMissing is the code for a missing token or one that is not a string.
static QVRESULTCODE readFileName(SImmContext *c, QVRESULTCODE nMissing, SRbfRING *pName)
{
    QVRESULTCODE nResult = ImmNextToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // The end-of-line token is not a string literal, so a missing name also gives nMissing.
    if (!TknPubIsStringLiteral(&c->msLine)) {
        return nMissing;
    }
    *pName = c->msLine.msToken;
    return ImmCheckFileName(pName);
}

// A string token (not a file name) into *pText; nMissing as above.
static QVRESULTCODE readString(SImmContext *c, QVRESULTCODE nMissing, QVRESULTCODE nNotString,
                               SRbfRING *pText)
{
    QVRESULTCODE nResult = ImmNextToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // Unlike readFileName, this tells an absent argument apart from one of the wrong type.
    if (TknPubAtEnd(&c->msLine)) {
        return nMissing;
    }
    if (!TknPubIsStringLiteral(&c->msLine)) {
        return nNotString;
    }
    *pText = c->msLine.msToken;
    return QVRC_SUCCESS;
}

// Sets the command and its action; answers whether the line ends there.
static QVRESULTCODE command(SImmContext *c, UI16 nId, ImmStepFunc pfAction)
{
    c->mCommandId = nId;
    c->mpfAction = pfAction;
    return QVRC_SUCCESS;
}

static QVRESULTCODE commandAtEnd(SImmContext *c, UI16 nId, ImmStepFunc pfAction)
{
    // The command is recorded only when the line ends. Otherwise nothing is set and the
    // trailing-token error is returned.
    QVRESULTCODE nResult = ImmExpectEnd(c);
    return QvgIsFailure(nResult) ? nResult : command(c, nId, pfAction);
}

// ---------------------------------------------------------------------------
// AT+ words
// ---------------------------------------------------------------------------

// AT+CFG key ?  |  AT+CFG key value
static QVRESULTCODE parseCfg(SImmContext *c)
{
    QVRESULTCODE nResult = ImmReadInteger(c, &c->msIArgA);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = ImmPeekToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // For example, "AT+CFG 5 ?" reads key 5, while "AT+CFG 5 3" writes 3 into msIArgB.
    if (TknPubTokenIsChar(&c->msLine, '?')) {
        TknPubConsume(&c->msLine);
        return commandAtEnd(c, IMMCMD_CFG_READ, ImmActCfgRead);
    }
    nResult = ImmReadInteger(c, &c->msIArgB);
    return QvgIsFailure(nResult) ? nResult : commandAtEnd(c, IMMCMD_CFG_WRITE, ImmActCfgWrite);
}

// AT+CMP "file"  |  AT+CMP END
static QVRESULTCODE parseCmp(SImmContext *c)
{
    QVRESULTCODE nResult = ImmNextToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // END is tested before the string check, so an unquoted END closes the compilation.
    if (TknPubTokenEquals(&c->msLine, "END")) {
        return commandAtEnd(c, IMMCMD_CMP_END, ImmActCmpEnd);
    }
    if (!TknPubIsStringLiteral(&c->msLine)) {
        return QVRC_E_UNKNOWN_SUBCOMMAND;
    }
    c->msSArgA = c->msLine.msToken;
    nResult = ImmCheckFileName(&c->msSArgA);
    return QvgIsFailure(nResult) ? nResult : commandAtEnd(c, IMMCMD_CMP_START, ImmActCmpStart);
}

// AT+RUN "file" [arguments]  |  AT+DBG "file" [arguments]
static QVRESULTCODE parseRunArgs(SImmContext *c, UI16 nId)
{
    QVRESULTCODE nResult = readFileName(c, QVRC_E_UNKNOWN_SUBCOMMAND, &c->msSArgA);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // The argument text is not parsed here. Its position is kept for ImmActRun, so the line need
    // not end after the name.
    c->mArgsPosition = TknPubGetPosition(&c->msLine);
    return command(c, nId, ImmActRun);
}

static QVRESULTCODE parseRun(SImmContext *c)
{
    return parseRunArgs(c, IMMCMD_RUN);
}

static QVRESULTCODE parseDbg(SImmContext *c)
{
    return parseRunArgs(c, IMMCMD_DBG);
}

// AT+DEL "file" [+]
static QVRESULTCODE parseDel(SImmContext *c)
{
    QVRESULTCODE nResult = readFileName(c, QVRC_E_INVALID_FILENAME, &c->msSArgA);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // The definitions file is refused at parse time with QVRC_E_ERASE_FAIL. A trailing '+' sets
    // msIArgA to 1.
    if (isDefsFile(&c->msSArgA)) {
        return QVRC_E_ERASE_FAIL;
    }
    c->msIArgA = 0;
    nResult = ImmPeekToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!TknPubAtEnd(&c->msLine)) {
        if (!TknPubTokenIsChar(&c->msLine, '+')) {
            return QVRC_E_UNKNOWN_PARM;
        }
        TknPubConsume(&c->msLine);
        c->msIArgA = 1;
    }
    return commandAtEnd(c, IMMCMD_DEL, ImmActDel);
}

// AT+DIR [ "filter" ]
static QVRESULTCODE parseDir(SImmContext *c)
{
    QVRESULTCODE nResult = ImmPeekToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // With no argument this is a plain listing; a string argument becomes the filter.
    if (TknPubAtEnd(&c->msLine)) {
        return command(c, IMMCMD_DIR, ImmActDir);
    }
    nResult = readString(c, QVRC_IMM_INCOMPLETE_COMMAND, QVRC_IMM_PARM_NOT_STRING, &c->msSArgA);
    return QvgIsFailure(nResult) ? nResult : commandAtEnd(c, IMMCMD_DIR_FILTER, ImmActDir);
}

static QVRESULTCODE parseFcl(SImmContext *c)
{
    return commandAtEnd(c, IMMCMD_FCL, ImmActFcl);
}

// AT+FOW "file"
static QVRESULTCODE parseFow(SImmContext *c)
{
    QVRESULTCODE nResult = readFileName(c, QVRC_E_UNKNOWN_SUBCOMMAND, &c->msSArgA);
    return QvgIsFailure(nResult) ? nResult : commandAtEnd(c, IMMCMD_FOW, ImmActFow);
}

// AT+FWR "text"  |  AT+FWRH "hex digits" (msIArgA 1)
static QVRESULTCODE parseWrite(SImmContext *c, SI32 nHex)
{
    QVRESULTCODE nResult =
        readString(c, QVRC_E_UNKNOWN_SUBCOMMAND, QVRC_E_UNKNOWN_SUBCOMMAND, &c->msSArgA);
    // msIArgA tells ImmActFwr whether the string is text (0) or hex digits (1). Both words share
    // IMMCMD_FWR.
    c->msIArgA = nHex;
    return QvgIsFailure(nResult) ? nResult : commandAtEnd(c, IMMCMD_FWR, ImmActFwr);
}

static QVRESULTCODE parseFwr(SImmContext *c)
{
    return parseWrite(c, 0);
}

static QVRESULTCODE parseFwrh(SImmContext *c)
{
    return parseWrite(c, 1);
}

// AT+GET key
static QVRESULTCODE parseGet(SImmContext *c)
{
    QVRESULTCODE nResult = ImmReadInteger(c, &c->msIArgA);
    return QvgIsFailure(nResult) ? nResult : commandAtEnd(c, IMMCMD_GET, ImmActGet);
}

// AT+REN "old" "new"
static QVRESULTCODE parseRen(SImmContext *c)
{
    QVRESULTCODE nResult = readFileName(c, QVRC_E_INVALID_FILENAME, &c->msSArgA);
    if (!QvgIsFailure(nResult)) {
        nResult = readFileName(c, QVRC_E_INVALID_FILENAME, &c->msSArgB);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // The definitions file may be neither the source nor the target of a rename.
    if (isDefsFile(&c->msSArgA) || isDefsFile(&c->msSArgB)) {
        return QVRC_E_INVALID_FILENAME;
    }
    return commandAtEnd(c, IMMCMD_REN, ImmActRen);
}

// AT+SET key = "values"
static QVRESULTCODE parseSet(SImmContext *c)
{
    QVRESULTCODE nResult = ImmReadInteger(c, &c->msIArgA);
    if (!QvgIsFailure(nResult)) {
        nResult = ImmNextToken(c);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // A missing '=' and a wrong token in its place give different codes.
    if (TknPubAtEnd(&c->msLine)) {
        return QVRC_IMM_INCOMPLETE_COMMAND;
    }
    if (!TknPubTokenIsChar(&c->msLine, '=')) {
        return QVRC_IMM_UNEXPECTED_TOKEN;
    }
    nResult = readString(c, QVRC_IMM_INCOMPLETE_COMMAND, QVRC_IMM_PARM_NOT_STRING, &c->msSArgA);
    return QvgIsFailure(nResult) ? nResult : commandAtEnd(c, IMMCMD_SET, ImmActSet);
}

// The table ends with an empty keyword and a null parse step. Each action is null because every
// parse step records its own action through command.
static constexpr SImmCOMMAND gaAtPlus[] = {
    {TknPubKeyword("CFG"), parseCfg, nullptr},   {TknPubKeyword("CMP"), parseCmp, nullptr},
    {TknPubKeyword("DBG"), parseDbg, nullptr},   {TknPubKeyword("DEL"), parseDel, nullptr},
    {TknPubKeyword("DIR"), parseDir, nullptr},   {TknPubKeyword("FCL"), parseFcl, nullptr},
    {TknPubKeyword("FOW"), parseFow, nullptr},   {TknPubKeyword("FWR"), parseFwr, nullptr},
    {TknPubKeyword("GET"), parseGet, nullptr},   {TknPubKeyword("REN"), parseRen, nullptr},
    {TknPubKeyword("RUN"), parseRun, nullptr},   {TknPubKeyword("SET"), parseSet, nullptr},
    {TknPubKeyword("FWRH"), parseFwrh, nullptr}, {TknPubKeyword(""), nullptr, nullptr},
};

// AT&F *  |  AT&F number
static QVRESULTCODE parseFactory(SImmContext *c)
{
    QVRESULTCODE nResult = ImmPeekToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    c->msIArgA = 0;
    // '*' sets msIArgA to 1. Otherwise msIArgA stays 0 and the number goes into msIArgB.
    if (TknPubTokenIsChar(&c->msLine, '*')) {
        TknPubConsume(&c->msLine);
        c->msIArgA = 1;
    } else {
        nResult = ImmReadInteger(c, &c->msIArgB);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    return commandAtEnd(c, IMMCMD_FACTORY, ImmActFactory);
}

static constexpr SImmCOMMAND gaAtAmp[] = {
    {TknPubKeyword("F"), parseFactory, nullptr},
    {TknPubKeyword(""), nullptr, nullptr},
};

// The word after "+" or "&" in its table.
static QVRESULTCODE parseSubTable(SImmContext *c, const SImmCOMMAND *pTable)
{
    QVRESULTCODE nResult = ImmNextToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // A word not in the table gives QVRC_E_UNKNOWN_COMMAND.
    const SImmCOMMAND *pEntry = TknPubFindKeyword(&c->msLine, pTable);
    return pEntry ? pEntry->mpfParse(c) : QVRC_E_UNKNOWN_COMMAND;
}

// AT  |  AT I number  |  AT+word ...  |  AT&word ...
QVRESULTCODE ImmParseAt(SImmContext *c)
{
    QVRESULTCODE nResult = ImmNextToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // A bare "AT" is a command of its own. "AT I" needs a number from 0 to 65535.
    if (TknPubAtEnd(&c->msLine)) {
        return command(c, IMMCMD_AT, ImmActAt);
    }
    if (TknPubTokenEquals(&c->msLine, "I")) {
        nResult = readWord(c, &c->msIArgA);
        return QvgIsFailure(nResult) ? nResult : commandAtEnd(c, IMMCMD_ATI, ImmActAtI);
    }
    if (TknPubTokenIsChar(&c->msLine, '+')) {
        return parseSubTable(c, gaAtPlus);
    }
    if (TknPubTokenIsChar(&c->msLine, '&')) {
        return parseSubTable(c, gaAtAmp);
    }
    return QVRC_E_UNKNOWN_COMMAND;
}

// ER code
QVRESULTCODE ImmParseEr(SImmContext *c)
{
    // The code must fit in 0 to 65535.
    QVRESULTCODE nResult = readWord(c, &c->msIArgA);
    return QvgIsFailure(nResult) ? nResult : commandAtEnd(c, IMMCMD_ER, ImmActEr);
}

QVRESULTCODE ImmParseSo(SImmContext *c)
{
    return commandAtEnd(c, IMMCMD_STEPOVER, ImmActStepOver);
}

QVRESULTCODE ImmParseResume(SImmContext *c)
{
    return commandAtEnd(c, IMMCMD_RESUME, ImmActResume);
}

QVRESULTCODE ImmParseAbort(SImmContext *c)
{
    return commandAtEnd(c, IMMCMD_ABORT, ImmActAbort);
}

// RUN "name" and COMPILE "name": a plain name, without folder or extension.
static QVRESULTCODE parsePlainName(SImmContext *c, UI16 nId, ImmStepFunc pfAction)
{
    QVRESULTCODE nResult = readFileName(c, QVRC_E_SYNTAX_ERROR, &c->msSArgA);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    char baName[IMM_NAME_BUF];
    ImmNameText(&c->msSArgA, baName);
    // Any dot is refused, which rules out extensions. For example, "prog" passes and "prog.x"
    // gives QVRC_E_INVALID_FILENAME.
    if (std::strchr(baName, '.') != nullptr) {
        return QVRC_E_INVALID_FILENAME;
    }
    return commandAtEnd(c, nId, pfAction);
}

QVRESULTCODE ImmParseRunName(SImmContext *c)
{
    return parsePlainName(c, IMMCMD_RUN_NAME, ImmActRunName);
}

QVRESULTCODE ImmParseCompile(SImmContext *c)
{
    return parsePlainName(c, IMMCMD_COMPILE, ImmActCompile);
}

// ---------------------------------------------------------------------------
// The first level
// ---------------------------------------------------------------------------

// Sorted by length, then name, so that equal search hashes are adjacent.
static constexpr SImmCOMMAND gaFirstLevel[] = {
    {TknPubKeyword("!"), ImmParseCall, ImmActCall},
    {TknPubKeyword("="), ImmParseAssign, ImmActAssign},
    {TknPubKeyword("?"), ImmParsePrint, ImmActPrint},
    {TknPubKeyword("AT"), ImmParseAt, nullptr},
    {TknPubKeyword("ER"), ImmParseEr, nullptr},
    {TknPubKeyword("SO"), ImmParseSo, nullptr},
    {TknPubKeyword("RUN"), ImmParseRunName, nullptr},
    {TknPubKeyword("ABORT"), ImmParseAbort, nullptr},
    {TknPubKeyword("RESUME"), ImmParseResume, nullptr},
    {TknPubKeyword("COMPILE"), ImmParseCompile, nullptr},
    {TknPubKeyword(""), nullptr, nullptr},
};

// Holds the same words as gaFirstLevel, in the same order and with the terminator. The
// static_assert checks only the counts, so a new first-level word must be added to both tables.
static constexpr STknKEYWORD gaReservedNames[] = {
    TknPubKeyword("!"),      TknPubKeyword("="),       TknPubKeyword("?"),   TknPubKeyword("AT"),
    TknPubKeyword("ER"),     TknPubKeyword("SO"),      TknPubKeyword("RUN"), TknPubKeyword("ABORT"),
    TknPubKeyword("RESUME"), TknPubKeyword("COMPILE"), TknPubKeyword(""),
};
static_assert(std::size(gaReservedNames) == std::size(gaFirstLevel));

const SImmCOMMAND *ImmFindFirstLevel(const STknLINEEXTRACT *pExtract)
{
    // Returns null when the current token is not a first-level word.
    return TknPubFindKeyword(pExtract, gaFirstLevel);
}

const STknKEYWORD *ImmReservedNames(void)
{
    // The list ends with the empty keyword.
    return gaReservedNames;
}
