// Variables by name: the look-up shared by ?, = and ! (the loaded program's
// globals, then Korvo.def's globals as super variables), printing a value
// (?) and setting one (=).
#include "Imm/ImmPrivate.h"
#include "Str/StrPublic.h"

// A global of a compiled file by name, in the space given.
static QVRESULTCODE findIn(STksFILE *pFile, const SRbfRING *pName, UI16 nSpace, STksVARDEF *psVar)
{
    // With no program loaded or no Korvo.def there is no file to search, so the look-up fails and
    // the caller can try the other space.
    if (!pFile) {
        return QVRC_TKS_VARIABLE_UNKNOWN;
    }
    QVRESULTCODE nResult = TksPubFindGlobal(pFile, pName, psVar);
    // The space is written even when the search failed. Callers only read psVar after a success,
    // and the space tells RunPubVarAddress which memory the address belongs to.
    psVar->mMemSpace = nSpace;
    return nResult;
}

QVRESULTCODE ImmFindSuper(SImmContext *c, const char *pName, STksVARDEF *psVar)
{
    SRbfRING sName;
    RbfPubInitFromText(&sName, pName);
    return findIn(c->mpDefsFile, &sName, QVLVARSPACE_SUPER, psVar);
}

QVRESULTCODE ImmReadVariable(SImmContext *c, STksVARDEF *psVar, UI16 *pnIndex)
{
    *pnIndex = 0;
    QVRESULTCODE nResult = ImmNextToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // A string literal cannot name a variable, so it is refused like a missing name.
    if (TknPubAtEnd(&c->msLine) || TknPubIsStringLiteral(&c->msLine)) {
        return QVRC_E_VAR_EXPECTED;
    }
    SRbfRING sName = c->msLine.msToken;
    // The loaded program's globals are searched first, so a program global hides a super variable
    // of the same name. The second search only runs, and overwrites psVar, when the first one
    // fails.
    if (QvgIsFailure(findIn(c->mpProgramFile, &sName, QVLVARSPACE_GLOBAL, psVar)) &&
        QvgIsFailure(findIn(c->mpDefsFile, &sName, QVLVARSPACE_SUPER, psVar))) {
        return QVRC_E_VAR_EXPECTED;
    }
    nResult = ImmPeekToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    SI32 nIndex = 0;
    // The bracketed index is optional in the syntax. Whether it is required is decided below from
    // the variable's array length.
    bool fIndexed = TknPubTokenIsChar(&c->msLine, '[');
    if (fIndexed) {
        TknPubConsume(&c->msLine);
        nResult = ImmReadInteger(c, &nIndex);
        if (!QvgIsFailure(nResult)) {
            nResult = ImmNextToken(c);
        }
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        if (!TknPubTokenIsChar(&c->msLine, ']')) {
            return QVRC_E_SYNTAX_ERROR;
        }
        // Records that brackets were given. Callers clear mArgFlags before calling this, so the
        // flag belongs to the current command.
        c->mArgFlags |= IMM_ARG_INDEXED;
    }
    // An array needs an index inside its length. For an array of 10, indexes 0 to 9 are accepted,
    // 10 gives E_INDEX_INVALID and no brackets give E_INDEX_MISSING.
    if (psVar->mArrayLen > 1) {
        if (!fIndexed) {
            return QVRC_E_INDEX_MISSING;
        }
        if (nIndex < 0 || nIndex >= psVar->mArrayLen) {
            return QVRC_E_INDEX_INVALID;
        }
        *pnIndex = UI16(nIndex);
    }
    return QVRC_SUCCESS;
}

// ? [H' | D' | O' | B'] name [ [index] ]
QVRESULTCODE ImmParsePrint(SImmContext *c)
{
    QVRESULTCODE nResult = ImmPeekToken(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    static constexpr struct {
        const char *mpPrefix;
        UI16 mId;
    } aPrefixes[] = {{"D'", IMMCMD_PRINT_DEC},
                     {"H'", IMMCMD_PRINT_HEX},
                     {"O'", IMMCMD_PRINT_OCT},
                     {"B'", IMMCMD_PRINT_BIN}};
    // With no prefix the notation is decimal. A prefix token is consumed only when it matches, so
    // otherwise the token is left to be read as the variable name.
    UI16 nId = IMMCMD_PRINT_DEC;
    for (const auto &sPrefix : aPrefixes) {
        if (TknPubTokenEquals(&c->msLine, sPrefix.mpPrefix)) {
            nId = sPrefix.mId;
            TknPubConsume(&c->msLine);
            break;
        }
    }
    c->mArgFlags = 0;
    nResult = ImmReadVariable(c, &c->msVar, &c->mVarIndex);
    if (!QvgIsFailure(nResult)) {
        nResult = ImmExpectEnd(c);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // The command id is set only after the whole line has parsed. It carries the chosen notation
    // to writeInteger.
    c->mCommandId = nId;
    return QVRC_SUCCESS;
}

// = name [ [index] ] value
QVRESULTCODE ImmParseAssign(SImmContext *c)
{
    c->mArgFlags = 0;
    QVRESULTCODE nResult = ImmReadVariable(c, &c->msVar, &c->mVarIndex);
    if (!QvgIsFailure(nResult)) {
        nResult = ImmPeekToken(c);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TknPubAtEnd(&c->msLine)) {
        return QVRC_E_VALUE_EXPECTED;
    }
    // The literal keeps its quotes here; ImmActAssign strips them when storing.
    if (TknPubIsStringLiteral(&c->msLine)) {
        c->msSArgB = c->msLine.msToken;
        c->mArgFlags |= IMM_ARG_STRING_VALUE;
        TknPubConsume(&c->msLine);
    } else {
        nResult = ImmReadInteger(c, &c->msIArgB);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    nResult = ImmExpectEnd(c);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    c->mCommandId = IMMCMD_ASSIGN;
    return QVRC_SUCCESS;
}

// Writes an integer in the notation of the ? command.
static QVRESULTCODE writeInteger(SImmContext *c, UI16 nType, UI32 nValue)
{
    const char *pPrefix = "";
    QVRESULTCODE (*pfWrite)(const QvlOutSink *, UI32) = nullptr;
    // Hex, octal and binary print the raw 32 bits after their prefix, so a signed -1 goes out as
    // the pattern 0xFFFFFFFF. Decimal prints signed unless the base type is UINT32.
    switch (c->mCommandId) {
    case IMMCMD_PRINT_HEX:
        pPrefix = "H'";
        pfWrite = QvlPubWriteHex32;
        break;
    case IMMCMD_PRINT_OCT:
        pPrefix = "O'";
        pfWrite = QvlPubWriteOct32;
        break;
    case IMMCMD_PRINT_BIN:
        pPrefix = "B'";
        pfWrite = QvlPubWriteBin32;
        break;
    default:
        if (nType != QVLTYPE_UINT32) {
            return QvlPubWriteSI32(&c->msStdOut, SI32(nValue));
        }
        pfWrite = QvlPubWriteUI32;
        break;
    }
    QVRESULTCODE nResult = ImmWriteText(c, pPrefix);
    return QvgIsFailure(nResult) ? nResult : pfWrite(&c->msStdOut, nValue);
}

// The cells or the record of the variable the command named.
static QVRESULTCODE commandVariable(SImmContext *c, UI16 **ppCells, UQvlComplexVar **ppRecord)
{
    // Exactly one of the outputs is used: cells for an integer variable, or a record for a complex
    // one such as a string.
    return RunPubVarAddress(c->mpRunContext, &c->msVar, c->mVarIndex, ppCells, ppRecord);
}

QVRESULTCODE ImmActPrint(SImmContext *c)
{
    UI16 *pCells = nullptr;
    UQvlComplexVar *pRecord = nullptr;
    QVRESULTCODE nResult = commandVariable(c, &pCells, &pRecord);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = ImmPubInfoLine(c, IMM_INFO_VALUE);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (pRecord) {
        if (pRecord->msGeneric.mType == QVLTYPE_STRING) {
            nResult = QvlPubWriteString(&c->msStdOut, &pRecord->msString, true);
        } else {
            nResult = ImmWriteText(c, "\"\""); // a string never assigned
        }
    } else {
        // The base type decides whether decimal output is signed or unsigned.
        nResult = writeInteger(c, QvlPubBaseType(c->msVar.mVarType), RunPubCellsGet(pCells));
    }
    return QvgIsFailure(nResult) ? nResult : ImmWriteText(c, "\r");
}

QVRESULTCODE ImmActAssign(SImmContext *c)
{
    bool fString = (c->mArgFlags & IMM_ARG_STRING_VALUE) != 0;
    // The value's kind must match the variable before any memory is touched. A quoted value needs
    // a string variable, and a number needs a non-string one.
    if (fString != (QvlPubBaseType(c->msVar.mVarType) == QVLTYPE_STRING)) {
        return QVRC_E_TYPE_MISMATCH;
    }
    UI16 *pCells = nullptr;
    UQvlComplexVar *pRecord = nullptr;
    QVRESULTCODE nResult = commandVariable(c, &pCells, &pRecord);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (!fString) {
        if (!pCells) {
            return QVRC_E_TYPE_MISMATCH;
        }
        // The parsed integer is stored as its 32-bit pattern whatever the variable's signedness,
        // so -1 into a UINT32 reads back as 4294967295.
        RunPubCellsSet(pCells, UI32(c->msIArgB));
        return QVRC_SUCCESS;
    }
    if (!pRecord) {
        return QVRC_E_TYPE_MISMATCH;
    }
    SRbfRING sText = c->msSArgB;
    RbfPubStripQuotes(&sText);
    // The record is re-initialised as a string first, so a record that was never assigned, or that
    // held anything else, is replaced by the new text.
    nResult = QvlPubInitComplexVar(pRecord, QVLTYPE_STRING);
    return QvgIsFailure(nResult) ? nResult : StrPubSetFromRing(&pRecord->msString, &sText);
}
