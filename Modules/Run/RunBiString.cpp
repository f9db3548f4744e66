// Built-in routines on strings and numbers: lengths, substrings, search and
// comparison, escapes and hex, byte access, sums, tokens and key tables, and
// MIN, MAX, ABS. The string work itself is the string module's; these
// routines check and clamp the program's arguments and pass its answers on.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "Run/RunBiPrivate.h"
#include "Tkn/TknPublic.h"

// Largest count or position a string operation is handed.
static constexpr SI32 MAX_UI16 = 0xFFFF;

// Wraps std::clamp, which needs nLow <= nHigh. For example, clampTo(70000, 0, 0xFFFF) gives 65535
// and clampTo(-3, 0, 0xFFFF) gives 0.
static SI32 clampTo(SI32 nValue, SI32 nLow, SI32 nHigh)
{
    return std::clamp(nValue, nLow, nHigh);
}

// The bytes of a string (null and 0 when it is empty).
static SStrMAPPED bytesOf(const SStrSTRING *s)
{
    // Callers read only mpAddr and mBlockSize, and they bound every index they use by mBlockSize.
    SStrMAPPED sMap;
    StrPubMapFirst(s, &sMap);
    return sMap;
}

// ---------------------------------------------------------------------------
// Length, substrings, search, comparison
// ---------------------------------------------------------------------------

ERunBUILTIN RunBiSTRLEN(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    // The byte count of the string goes back as the function's integer result.
    return RunBiDone(c, StrPubLength(s));
}

// The function result becomes nLength bytes of string argument 0 from nStart
// (negative: from the end). A memory shortage leaves what was copied.
static ERunBUILTIN midResult(SRunCONTEXT *c, const SRunARGS *a, SI32 nStart, SI32 nLength)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    // The result string has just been emptied by RunPubResultString. nLength is passed by address,
    // so StrPubMid may change it, but the changed value is not read back here.
    StrPubMid(RunPubResultString(c), s, nStart, &nLength);
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiLEFT(SRunCONTEXT *c, const SRunARGS *a)
{
    // LEFT is MID from position 0 with length n. The count is simple argument 0, while the string
    // is complex argument 0, so both use index 0.
    return midResult(c, a, 0, RunBiInt(a, 0));
}

ERunBUILTIN RunBiRIGHT(SRunCONTEXT *c, const SRunARGS *a)
{
    // The test n > 0 also keeps -n away from INT_MIN. For example, RIGHT of "ABCDE" with n = 2
    // starts at -2 and takes 2 bytes, giving "DE". Zero or a negative n gives an empty result
    // through a length of 0.
    SI32 n = RunBiInt(a, 0);
    return n > 0 ? midResult(c, a, -n, n) : midResult(c, a, 0, 0);
}

ERunBUILTIN RunBiMID(SRunCONTEXT *c, const SRunARGS *a)
{
    // Start and length go to StrPubMid just as the program gave them, with no clamping here.
    return midResult(c, a, RunBiInt(a, 0), RunBiInt(a, 1));
}

ERunBUILTIN RunBiSTRPOS(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    SStrSTRING *pSub = nullptr;
    if (!RunBiString(c, a, 0, &s) || !RunBiString(c, a, 1, &pSub)) {
        return RUN_BUILTIN_DONE;
    }
    // The search start is clamped to 0..65535 so the UI16 cast cannot wrap. For example, -5 starts
    // the search at 0.
    UI16 nPos = UI16(clampTo(RunBiInt(a, 0), 0, MAX_UI16));
    // nPos is handed by address, and its value after a find is the answer. Without a find the
    // answer is -1.
    bool fFound = StrPubFind(s, pSub, &nPos, 0, StrPubEqualExact);
    return RunBiDone(c, fFound ? SI32(nPos) : -1);
}

ERunBUILTIN RunBiSTRCMP(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    SStrSTRING *t = nullptr;
    if (!RunBiString(c, a, 0, &s) || !RunBiString(c, a, 1, &t)) {
        return RUN_BUILTIN_DONE;
    }
    // The comparison answer of the string module is passed on unchanged.
    return RunBiDone(c, StrPubCompare(s, t));
}

ERunBUILTIN RunBiSTRVALDEC(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    return RunBiDone(c, StrPubIntValue(s));
}

// ---------------------------------------------------------------------------
// Escapes and hex
// ---------------------------------------------------------------------------

// A string function whose result is made from string argument 0 by pfMake;
// a result clipped at the size limit is returned as it is.
static ERunBUILTIN madeFrom(SRunCONTEXT *c, const SRunARGS *a,
                            QVRESULTCODE (*pfMake)(SStrSTRING *, const SStrSTRING *))
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    // pfMake writes into the freshly emptied result string, and its result code is not looked at.
    pfMake(RunPubResultString(c), s);
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiSTRESCAPE(SRunCONTEXT *c, const SRunARGS *a)
{
    return madeFrom(c, a, StrPubEscapeQuotes);
}

ERunBUILTIN RunBiSTRHEXIZE(SRunCONTEXT *c, const SRunARGS *a)
{
    return madeFrom(c, a, StrPubHexize);
}

ERunBUILTIN RunBiSTRDEHEXIZE(SRunCONTEXT *c, const SRunARGS *a)
{
    return madeFrom(c, a, StrPubDehexize);
}

ERunBUILTIN RunBiSTRESCAPEEX(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    SStrSTRING *pSet = nullptr;
    if (!RunBiString(c, a, 0, &s) || !RunBiString(c, a, 1, &pSet)) {
        return RUN_BUILTIN_DONE;
    }
    // The escape set from argument 1 is handed over as a raw address and byte count, not as a
    // string.
    SStrMAPPED sSet = bytesOf(pSet);
    StrPubEscape(RunPubResultString(c), s, sSet.mpAddr, sSet.mBlockSize);
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiSTRDEESCAPE(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    // The de-escaping happens in place on argument 0, not in the result. A failure raises
    // RUN_BI_DEESCAPE_FAILED.
    if (QvgIsFailure(StrPubDeEscape(s))) {
        return RunBiRaise(c, RUN_BI_DEESCAPE_FAILED);
    }
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiSTRHEX2BIN(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    SI32 nPos = RunBiInt(a, 0);
    // The position must lie inside the string, and the MAX_UI16 test keeps the UI16 cast exact.
    // For example, nPos 10 on an 8-byte string answers 0 without reading.
    if (nPos < 0 || nPos > MAX_UI16 || nPos >= StrPubLength(s)) {
        return RunBiDone(c, 0);
    }
    // The value StrPubHexValue gives for a width of 2 at nPos is returned as a signed integer.
    return RunBiDone(c, SI32(StrPubHexValue(s, UI16(nPos), 2)));
}

// ---------------------------------------------------------------------------
// Byte access
// ---------------------------------------------------------------------------

ERunBUILTIN RunBiSTRGETCHR(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    SI32 nPos = RunBiInt(a, 0);
    // A negative position answers -1 without calling the string module. Any other position is
    // passed on as UI32.
    return RunBiDone(c, nPos < 0 ? -1 : StrPubGetChar(s, UI32(nPos)));
}

ERunBUILTIN RunBiSTRSETCHR(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    SI32 nByte = RunBiInt(a, 0);
    SI32 nPos = RunBiInt(a, 1);
    // Only a negative byte is turned away here. Any other value goes to StrPubSetChars together
    // with a count of 1.
    if (nByte < 0) {
        return RunBiDone(c, -1);
    }
    // A negative position lies beyond every string the module can hold.
    return RunBiDone(c, StrPubSetChars(s, UI32(nByte), UI32(nPos), 1));
}

ERunBUILTIN RunBiSTRSETBLOCK(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    SI32 nByte = RunBiInt(a, 0);
    // Position and count are widened to 64 bits so nPos + nCount cannot overflow, even when both
    // lie near INT_MAX.
    std::int64_t nPos = RunBiInt(a, 1);
    std::int64_t nCount = RunBiInt(a, 2);
    // The error answers are -4 for a byte outside 0..255, -5 for a count below 1, and -1 for a
    // block that ends at or before position 0.
    if (nByte < 0 || nByte > 0xFF) {
        return RunBiDone(c, -4);
    }
    if (nCount <= 0) {
        return RunBiDone(c, -5);
    }
    if (nPos + nCount <= 0) {
        return RunBiDone(c, -1);
    }
    // A block that starts before 0 keeps only its part from 0 on. For example, nPos -3 with nCount
    // 10 becomes nPos 0 with nCount 7.
    if (nPos < 0) {
        nCount += nPos;
        nPos = 0;
    }
    // Only the count is capped at 65535. The position can already be at most INT_MAX, and it is
    // passed as is.
    nCount = std::min<std::int64_t>(nCount, MAX_UI16);
    return RunBiDone(c, StrPubSetChars(s, UI32(nByte), UI32(nPos), UI32(nCount)));
}

ERunBUILTIN RunBiSTRFILL(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    SI32 nByte = RunBiInt(a, 0);
    SI32 nCount = RunBiInt(a, 1);
    // The answer is -1 for a byte outside 0..255 and -3 for a count outside
    // 0..STR_MAX_STRING_SIZE. A count of 0 is accepted.
    if (nByte < 0 || nByte > 0xFF) {
        return RunBiDone(c, -1);
    }
    if (nCount < 0 || nCount > STR_MAX_STRING_SIZE) {
        return RunBiDone(c, -3);
    }
    return RunBiDone(c, StrPubFillChecked(s, UI32(nByte), UI32(nCount)));
}

// STRSUM and STRXOR: init combined with at most count bytes from start on.
static ERunBUILTIN combineBytes(SRunCONTEXT *c, const SRunARGS *a, bool fXor)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    SI32 nStart = RunBiInt(a, 0);
    SI32 nCount = RunBiInt(a, 1);
    // The initial value is held as UI32, so a sum wraps modulo 2^32 instead of overflowing a
    // signed value.
    UI32 nValue = UI32(RunBiInt(a, 2));
    SStrMAPPED sBytes = bytesOf(s);
    // A negative start or a count below 1 leaves the initial value unchanged. Otherwise the end is
    // the smaller of start + count and the mapped size. For example, start 2 and count 10 on a
    // 5-byte string combine bytes 2 to 4, and a start past the end combines nothing.
    if (nStart >= 0 && nCount > 0) {
        std::int64_t nEnd =
            std::min<std::int64_t>(std::int64_t(nStart) + nCount, sBytes.mBlockSize);
        for (std::int64_t i = nStart; i < nEnd; ++i) {
            nValue = fXor ? (nValue ^ sBytes.mpAddr[i]) : (nValue + sBytes.mpAddr[i]);
        }
    }
    // The 32-bit value goes back reinterpreted as signed.
    return RunBiDone(c, SI32(nValue));
}

ERunBUILTIN RunBiSTRSUM(SRunCONTEXT *c, const SRunARGS *a)
{
    return combineBytes(c, a, false);
}

ERunBUILTIN RunBiSTRXOR(SRunCONTEXT *c, const SRunARGS *a)
{
    return combineBytes(c, a, true);
}

// ---------------------------------------------------------------------------
// Cutting
// ---------------------------------------------------------------------------

ERunBUILTIN RunBiSTRSHIFTLEFT(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    SI32 n = RunBiInt(a, 0);
    // A count of 0 or less leaves the string alone. Larger counts are capped at 65535 to fit the
    // UI16.
    if (n > 0) {
        StrPubShiftLeft(s, UI16(std::min(n, MAX_UI16)));
    }
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiSTRSPLITLEFT(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    SI32 n = RunBiInt(a, 0);
    // StrPubMid takes a copy of n by address, so the shift below still uses the count that was
    // asked for.
    SI32 nLength = n;
    // The first n bytes must be copied into the result before they are shifted out of the source,
    // so these two steps cannot swap.
    StrPubMid(RunPubResultString(c), s, 0, &nLength);
    if (n > 0) {
        StrPubShiftLeft(s, UI16(std::min(n, MAX_UI16)));
    }
    return RUN_BUILTIN_DONE;
}

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

// Points a line extract at the bytes of a string.
static void attach(STknLINEEXTRACT *pExtract, const SStrSTRING *s)
{
    // The extract reads the string's bytes in place rather than a copy of them.
    SStrMAPPED sBytes = bytesOf(s);
    TknPubAttachBytes(pExtract, sBytes.mpAddr, sBytes.mBlockSize);
}

ERunBUILTIN RunBiEXTRACTSTRTOKEN(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    SStrSTRING *pToken = nullptr;
    if (!RunBiString(c, a, 0, &s) || !RunBiString(c, a, 1, &pToken)) {
        return RUN_BUILTIN_DONE;
    }
    // Emptied first: when both name the same variable there is no token.
    StrPubSetLength(pToken, 0);
    // sExtract is left uninitialised here and is set up by attach before any use.
    STknLINEEXTRACT sExtract;
    attach(&sExtract, s);
    // A tokenizer failure, or no token left, answers 0. The token stays empty and the source is
    // not shifted.
    if (QvgIsFailure(TknPubNext(&sExtract)) || TknPubAtEnd(&sExtract)) {
        return RunBiDone(c, 0);
    }
    UI16 nLength = sExtract.mTokenLen;
    // The bytes of s are mapped again here; the token's start and length index into this block.
    SStrMAPPED sBytes = bytesOf(s);
    if (QvgIsFailure(StrPubAppend(pToken, sBytes.mpAddr + sExtract.mTokenStart, nLength))) {
        // The token could not be kept: the source stays as it was.
        StrPubSetLength(pToken, 0);
        return RunBiRaise(c, RUN_BI_OUT_OF_MEMORY);
    }
    // The source is shifted left by the extract's position after reading the token, and the answer
    // is the token's length, not the number of bytes removed.
    StrPubShiftLeft(s, TknPubGetPosition(&sExtract));
    return RunBiDone(c, nLength);
}

ERunBUILTIN RunBiEXTRACTINTTOKEN(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    UI16 *pValue = nullptr;
    if (!RunBiString(c, a, 0, &s) || !RunBiIntRef(c, a, 1, &pValue)) {
        return RUN_BUILTIN_DONE;
    }
    // The variable is set to 0 before anything else, so every early answer leaves it at 0.
    RunPubCellsSet(pValue, 0);
    STknLINEEXTRACT sExtract;
    attach(&sExtract, s);
    UI32 nNumber = 0;
    // Peek, number-kind check and read run in that order and stop at the first that fails. Any
    // failure answers 0 and leaves the source unshifted.
    if (QvgIsFailure(TknPubPeek(&sExtract)) || TknPubNumberKind(&sExtract) == TKN_NUMKIND_NONE ||
        QvgIsFailure(TknPubReadNumber(&sExtract, &nNumber))) {
        return RunBiDone(c, 0);
    }
    // The position is taken once and serves both as the shift and as the answer.
    UI16 nRead = TknPubGetPosition(&sExtract);
    RunPubCellsSet(pValue, nNumber);
    StrPubShiftLeft(s, nRead);
    return RunBiDone(c, nRead);
}

// ---------------------------------------------------------------------------
// Key tables
// ---------------------------------------------------------------------------

ERunBUILTIN RunBiTABLEINIT(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *t = nullptr;
    if (!RunBiString(c, a, 0, &t)) {
        return RUN_BUILTIN_DONE;
    }
    // Initialising a table frees what the string held, and the answer is always 0.
    StrPubFree(t);
    return RunBiDone(c, 0);
}

ERunBUILTIN RunBiTABLEADD(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *t = nullptr;
    SStrSTRING *pKey = nullptr;
    if (!RunBiString(c, a, 0, &t) || !RunBiString(c, a, 1, &pKey)) {
        return RUN_BUILTIN_DONE;
    }
    SI32 nId = RunBiInt(a, 0);
    // A negative id answers 1 without touching the table. Ids above 65535 are capped at 65535.
    if (nId < 0) {
        return RunBiDone(c, 1);
    }
    return RunBiDone(c, StrPubTableAdd(t, pKey, UI16(std::min(nId, MAX_UI16))));
}

ERunBUILTIN RunBiTABLELOOKUP(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *t = nullptr;
    SStrSTRING *pKey = nullptr;
    if (!RunBiString(c, a, 0, &t) || !RunBiString(c, a, 1, &pKey)) {
        return RUN_BUILTIN_DONE;
    }
    // The lookup answer of StrPubTableFind is passed on unchanged, using exact matching.
    return RunBiDone(c, StrPubTableFind(t, pKey, StrPubEqualExact));
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

ERunBUILTIN RunBiMIN(SRunCONTEXT *c, const SRunARGS *a)
{
    return RunBiDone(c, std::min(RunBiInt(a, 0), RunBiInt(a, 1)));
}

ERunBUILTIN RunBiMAX(SRunCONTEXT *c, const SRunARGS *a)
{
    return RunBiDone(c, std::max(RunBiInt(a, 0), RunBiInt(a, 1)));
}

ERunBUILTIN RunBiABS(SRunCONTEXT *c, const SRunARGS *a)
{
    SI32 n = RunBiInt(a, 0);
    // INT_MIN has no positive counterpart in 32 bits, so negating it would overflow; it raises
    // RUN_BI_OUT_OF_RANGE instead.
    if (n == INT_MIN) {
        return RunBiRaise(c, RUN_BI_OUT_OF_RANGE);
    }
    return RunBiDone(c, n < 0 ? -n : n);
}
