// Output streams: PRINT items go to the standard channel (the host's sink),
// SPRINT items to the string channel, a string variable chosen by SVAR. Each
// item is one integer in a base, one string padded to a width, or one byte.
#include <cstdio>

#include "Run/RunPrivate.h"

// ---------------------------------------------------------------------------
// Channels
// ---------------------------------------------------------------------------

void RunStringChannelClear(SRunCONTEXT *c)
{
    c->msStringChannel = SRunSTRINGCHANNEL{};
}

// The string channel's target, looked up again (its frame may have ended).
static QVRESULTCODE channelString(SRunCONTEXT *c, SStrSTRING **ppString)
{
    const SRunSTRINGCHANNEL &s = c->msStringChannel;
    SQvlREFVAR sRef{UI16(QVLTYPE_STRING | QVLTYPE_REFTYPE_MASK), 0, 0, s.mSpace};
    UQvlComplexVar *pRecord = nullptr;
    if (s.mfSet && s.mIndex <= 0xFFFF) {
        sRef.mVarOffset = UI16(s.mIndex);
        pRecord = RunRefComplex(c, &sRef);
    }
    if (!pRecord) {
        *ppString = nullptr;
        return QVRC_RUN_CANNOT_DEREFERENCE;
    }
    return RunStringOf(c, pRecord, ppString);
}

// Writes bytes to the standard channel (fString false) or the string channel.
static QVRESULTCODE writeBytes(SRunCONTEXT *c, bool fString, const void *pBytes, UI16 nBytes)
{
    if (!fString) {
        if (!c->msHost.msStdOut.mpWrite) {
            return QVRC_SUCCESS;
        }
        return QvlPubWrite(&c->msHost.msStdOut, pBytes, nBytes);
    }
    if (nBytes == 0) {
        return QVRC_SUCCESS;
    }
    SStrSTRING *pString = nullptr;
    QVRESULTCODE nResult = channelString(c, &pString);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // What fits is kept; a string at its limit ends the item.
    nResult = StrPubAppend(pString, pBytes, nBytes);
    return QvgIsFailure(nResult) ? QVRC_RUN_STRING_TOOLONG : QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------

// The text of an integer item in format 1 (decimal), 2 (8 hex digits),
// 3 (11 octal digits) or 4 (32 binary digits); 0 for an unknown format.
static int formatValue(UI32 nValue, bool fSigned, UI16 nFormat, char *pText, int nSize)
{
    switch (nFormat) {
    case 1:
        return fSigned ? std::snprintf(pText, std::size_t(nSize), "%ld", long(SI32(nValue)))
                       : std::snprintf(pText, std::size_t(nSize), "%lu",
                                       static_cast<unsigned long>(nValue));
    case 2:
        return std::snprintf(pText, std::size_t(nSize), "%08lX",
                             static_cast<unsigned long>(nValue));
    case 3:
        return std::snprintf(pText, std::size_t(nSize), "%011lo",
                             static_cast<unsigned long>(nValue));
    case 4:
        for (int i = 0; i < 32; ++i) {
            pText[i] = (nValue & (0x80000000u >> i)) ? '1' : '0';
        }
        pText[32] = 0;
        return 32;
    default:
        return 0;
    }
}

static bool simpleItem(SRunCONTEXT *c, bool fString)
{
    UI8 nType = RunField(c);
    if (nType != QVLTYPE_UINT32 && nType != QVLTYPE_SINT32) {
        return RunCorruptMsg(c, "RunExcStreamOutSIMPL: unknown type");
    }
    if (c->mpPCodePC[1] != 0) {
        return RunCorruptMsg(c, "nDigits==0");
    }
    if (RunSimpleDepth(c) < 2) {
        return RunRaise(c, QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    }
    char baText[40];
    int nLength = formatValue(RunPubCellsGet(c->msStacks.msSimple.mpTos), nType == QVLTYPE_SINT32,
                              c->mpPCodePC[2], baText, sizeof baText);
    if (nLength <= 0) {
        return RunCorruptMsg(c, "Unknown format");
    }
    QVRESULTCODE nResult = writeBytes(c, fString, baText, UI16(nLength));
    if (QvgIsFailure(nResult)) {
        return RunRaise(c, nResult);
    }
    c->msStacks.msSimple.mpTos += 2;
    return RunAdvance(c);
}

static bool stringItem(SRunCONTEXT *c, bool fString)
{
    if (RunComplexDepth(c) < 1) {
        return RunRaise(c, QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
    }
    SStrSTRING *pItem = nullptr;
    QVRESULTCODE nResult = RunStringOf(c, c->msStacks.msComplex.mpTos, &pItem);
    if (QvgIsFailure(nResult)) {
        return RunRaise(c, nResult);
    }
    UI16 nLength = StrPubLength(pItem);
    static const char gaSpaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    for (UI32 nPad = nLength < c->mpPCodePC[1] ? c->mpPCodePC[1] - nLength : 0; nPad > 0;) {
        UI16 nChunk = UI16(nPad < sizeof gaSpaces ? nPad : sizeof gaSpaces);
        nResult = writeBytes(c, fString, gaSpaces, nChunk);
        if (QvgIsFailure(nResult)) {
            return RunRaise(c, nResult);
        }
        nPad -= nChunk;
    }
    // The item may be the channel's own string: write from the mapped block
    // as it is now, block by block.
    SStrMAPPED sMap;
    for (StrPubMapFirst(pItem, &sMap); sMap.mpAddr; StrPubMapNext(pItem, &sMap)) {
        nResult = writeBytes(c, fString, sMap.mpAddr, sMap.mBlockSize);
        if (QvgIsFailure(nResult)) {
            return RunRaise(c, nResult);
        }
    }
    RunDropComplex(c, 1);
    return RunAdvance(c);
}

static bool byteItem(SRunCONTEXT *c, bool fString)
{
    UI8 nByte = UI8(c->mpPCodePC[1] & 0xFF);
    QVRESULTCODE nResult = writeBytes(c, fString, &nByte, 1);
    return QvgIsFailure(nResult) ? RunRaise(c, nResult) : RunAdvance(c);
}

RUN_SLOW_HANDLER(STDSIMPL)
{
    return simpleItem(c, false);
}
RUN_SLOW_HANDLER(SSIMPL)
{
    return simpleItem(c, true);
}
RUN_SLOW_HANDLER(STDSTRING)
{
    return stringItem(c, false);
}
RUN_SLOW_HANDLER(SSTRING)
{
    return stringItem(c, true);
}
RUN_SLOW_HANDLER(STDCHR)
{
    return byteItem(c, false);
}
RUN_SLOW_HANDLER(SCHR)
{
    return byteItem(c, true);
}

// SVAR: the reference at the top names the string variable SPRINT writes to;
// the variable is emptied and the reference dropped.
RUN_SLOW_HANDLER(SVAR)
{
    if (RunComplexDepth(c) < 1) {
        return RunRaise(c, QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
    }
    const SQvlREFVAR *pRef = &c->msStacks.msComplex.mpTos->msRefVar;
    if (!QvlPubIsRefType(pRef->mType)) {
        return RunRaise(c, QVRC_RUN_REFTYPE_EXPECTED);
    }
    if (QvlPubBaseType(pRef->mType) != QVLTYPE_STRING) {
        return RunRaise(c, QVRC_RUN_TYPE_MISMATCH);
    }
    UQvlComplexVar *pTarget = RunRefComplex(c, pRef);
    SStrSTRING *pString = nullptr;
    QVRESULTCODE nResult =
        pTarget ? RunStringOf(c, pTarget, &pString) : QVRC_RUN_CANNOT_DEREFERENCE;
    if (QvgIsFailure(nResult)) {
        return RunRaise(c, nResult);
    }
    StrPubSetLength(pString, 0);
    c->msStringChannel =
        SRunSTRINGCHANNEL{true, pRef->mMemSpace, UI32(pRef->mElement) + pRef->mVarOffset};
    RunDropComplex(c, 1);
    return RunAdvance(c);
}
