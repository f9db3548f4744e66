// Fuzz target: the string routines, escaping and hex at their limits (built
// once per engine variant, whose largest string differs). The input is a
// small script: every step takes an operation byte and its operands from the
// input and works on three string registers, so long strings, strings at the
// size limit and strings that overlap themselves all come up. Round trips
// (escape / de-escape, hexize / dehexize, whole / in pieces) must give back
// what went in.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzTarget.h"
#include "Msc/MscPublic.h"
#include "Str/StrPublic.h"

// Longer inputs are skipped at once.
static constexpr std::size_t MAX_INPUT_BYTES = 8 * 1024;
// An input runs at most 64 operations, whatever its length.
static constexpr unsigned MAX_STEPS = 64;

namespace {

// Takes operands from the front of the input; zeros once it is used up.
class SInput {
public:
    SInput(const std::uint8_t *pData, std::size_t nSize) : mpData(pData), mnLeft(nSize) {}
    bool Empty() const { return mnLeft == 0; }
    UI8 Byte()
    {
        if (mnLeft == 0) {
            return 0;
        }
        --mnLeft;
        return *mpData++;
    }
    UI16 Word() { return UI16(Byte() | Byte() << 8); }
    UI32 Long() { return UI32(Word()) | UI32(Word()) << 16; }
    // A length-prefixed run of bytes (cut to what is left).
    std::vector<UI8> Bytes()
    {
        // A length byte comes first, and the run is cut to what is left: a length of 10 with 4
        // bytes left gives 4 bytes. At the end of the input the length reads as 0, which gives an
        // empty run.
        std::size_t n = std::min<std::size_t>(Byte(), mnLeft);
        std::vector<UI8> a(mpData, mpData + n);
        mpData += n;
        mnLeft -= n;
        return a;
    }

private:
    const std::uint8_t *mpData;
    std::size_t mnLeft;
};

// Three string registers. Pick reduces any byte modulo 3, so every operand byte names a register,
// and two operands can name the same one. That is how overlapping source and destination come up.
// Copying is deleted because the destructor releases the strings.
struct SRegisters {
    SStrSTRING ma[3];
    SRegisters()
    {
        for (SStrSTRING &s : ma) {
            StrPubInitEmpty(&s);
        }
    }
    ~SRegisters()
    {
        for (SStrSTRING &s : ma) {
            StrPubRelease(&s);
        }
    }
    SRegisters(const SRegisters &) = delete;
    SRegisters &operator=(const SRegisters &) = delete;
    SStrSTRING *Pick(UI8 n) { return &ma[n % 3]; }
};

// A fresh string that releases its block at the end of the scope.
struct STemp {
    SStrSTRING ms;
    STemp() { StrPubInitEmpty(&ms); }
    ~STemp() { StrPubRelease(&ms); }
    STemp(const STemp &) = delete;
    STemp &operator=(const STemp &) = delete;
};

} // namespace

static std::vector<UI8> bytesOf(const SStrSTRING *pString)
{
    // Reads a string back through the mapping walk and checks it on the way. It is called after
    // most operations, so these invariant checks run all the time.
    SStrMAPPED sMap;
    StrPubMapFirst(pString, &sMap);
    std::vector<UI8> a;
    // The walk ends at the first block with no address or no size.
    while (sMap.mpAddr != nullptr && sMap.mBlockSize != 0) {
        a.insert(a.end(), sMap.mpAddr, sMap.mpAddr + sMap.mBlockSize);
        StrPubMapNext(pString, &sMap);
    }
    if (a.size() != StrPubLength(pString)) {
        FuzzFail("the mapping walk does not cover the length");
    }
    if (StrPubLength(pString) > StrPubCapacity(pString) ||
        StrPubCapacity(pString) > STR_MAX_STRING_SIZE) {
        FuzzFail("a string exceeds its capacity or the size limit");
    }
    return a;
}

// Operand bytes repeated up to a count, so a short input can build a string
// of any size up to a little past the largest string.
static std::vector<UI8> repeated(SInput *psIn)
{
    std::vector<UI8> aUnit = psIn->Bytes();
    // The count reaches up to 63 past the largest string, so the size limit and the path of
    // refusing to grow past it are both covered.
    UI16 nCount = UI16(psIn->Word() % (STR_MAX_STRING_SIZE + 64u));
    std::vector<UI8> a;
    if (aUnit.empty()) {
        // With no unit bytes, the string is count copies of the count's low byte: a count of 300
        // gives 300 bytes of 44.
        a.assign(nCount, UI8(nCount));
        return a;
    }
    while (a.size() < nCount) {
        a.insert(a.end(), aUnit.begin(), aUnit.end());
    }
    // Whole units are added and then cut to the count: unit "ab" with count 5 gives "ababa".
    a.resize(nCount);
    return a;
}

// Appending keeps what was there and adds a prefix of what was offered.
static void checkAppended(const std::vector<UI8> &aBefore, const std::vector<UI8> &aAdded,
                          const SStrSTRING *pString, QVRESULTCODE nResult)
{
    std::vector<UI8> aAfter = bytesOf(pString);
    // The string must start with the old bytes, and the growth must be no longer than what was
    // offered and must match its start. With "xy" before and "abc" offered, "xya" passes, "xyb"
    // fails.
    if (aAfter.size() < aBefore.size() ||
        !std::equal(aBefore.begin(), aBefore.end(), aAfter.begin()) ||
        aAfter.size() - aBefore.size() > aAdded.size() ||
        !std::equal(aAfter.begin() + std::ptrdiff_t(aBefore.size()), aAfter.end(),
                    aAdded.begin())) {
        FuzzFail("an append lost or changed bytes");
    }
    // A partial append is allowed, but only with an answer other than success.
    if (nResult == QVRC_SUCCESS && aAfter.size() - aBefore.size() != aAdded.size()) {
        FuzzFail("an append answered success without appending everything");
    }
}

static void opAppend(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    std::vector<UI8> aAdd = repeated(psIn);
    std::vector<UI8> aBefore = bytesOf(pDest);
    // The length is clamped before the cast to UI16, so a longer vector cannot wrap to a short
    // count.
    UI16 nAdd = UI16(std::min<std::size_t>(aAdd.size(), 0xFFFF));
    QVRESULTCODE nResult = StrPubAppend(pDest, aAdd.data(), nAdd);
    checkAppended(aBefore, aAdd, pDest, nResult);
}

static void opAppendString(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    SStrSTRING *pSrc = psRegs->Pick(psIn->Byte());
    std::vector<UI8> aBefore = bytesOf(pDest);
    // Both snapshots are taken first. When pDest and pSrc are one register, the append is checked
    // against the original bytes, so the result must hold the string twice.
    std::vector<UI8> aSrc = bytesOf(pSrc);
    QVRESULTCODE nResult = StrPubAppendString(pDest, pSrc);
    checkAppended(aBefore, aSrc, pDest, nResult);
}

static void opSet(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    std::vector<UI8> aNew = repeated(psIn);
    QVRESULTCODE nResult = StrPubSetFromBytes(pDest, aNew.data(), UI16(aNew.size()));
    // Setting is checked as an append to an empty string.
    checkAppended({}, aNew, pDest, nResult);
}

static void opFill(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    // The first byte selects how the fill value is read. Below 0xF0 the value is the next byte, 0
    // to 255; otherwise it is a 32-bit value that can be past 255.
    UI32 nByte = psIn->Byte() < 0xF0 ? psIn->Byte() : psIn->Long();
    UI32 nCount = psIn->Long();
    SI16 nAnswer = StrPubFillChecked(pDest, nByte, nCount);
    // A non-negative answer counts as success. It needs a real byte value and no more filled than
    // asked.
    if (nAnswer >= 0 && (nByte > 255 || UI32(nAnswer) > nCount)) {
        FuzzFail("a checked fill took a bad byte or filled more than asked");
    }
    bytesOf(pDest);
}

static void opSetChars(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    UI32 nByte = psIn->Byte();
    // Each selector byte below 0x80 takes a 16-bit operand, otherwise a 32-bit one, so huge
    // positions and counts come up as well.
    UI32 nPos = psIn->Byte() < 0x80 ? psIn->Word() : psIn->Long();
    UI32 nCount = psIn->Byte() < 0x80 ? psIn->Word() : psIn->Long();
    if (StrPubSetChars(pDest, nByte, nPos, nCount) == 0) {
        // The sum is taken in 64 bits so that it cannot wrap. After this check, the 32-bit loop
        // bound below cannot wrap either.
        if (nByte > 255 || std::uint64_t(nPos) + nCount > STR_MAX_STRING_SIZE) {
            FuzzFail("SetChars took a bad byte or a range past the largest string");
        }
        std::vector<UI8> aAfter = bytesOf(pDest);
        for (UI32 i = nPos; i < nPos + nCount; ++i) {
            if (i >= aAfter.size() || aAfter[i] != nByte) {
                FuzzFail("SetChars did not write its range");
            }
        }
    }
}

static void opMid(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    SStrSTRING *pSrc = psRegs->Pick(psIn->Byte());
    SI32 nStart = SI32(psIn->Long());
    SI32 nLength = SI32(psIn->Long());
    std::vector<UI8> aSrc = bytesOf(pSrc);
    // Where the bytes come from: a negative start counts from the end and is
    // cut to the string's start; no length, or a start past the end, gives
    // nothing. (A search for the result anywhere in the source would cost
    // length times length on long repetitive strings.)
    const std::int64_t nWanted = nLength;
    // With a 10-byte source, start -3 gives 7 and start -20 is cut to 0. Start 12 is past the end,
    // so nothing is taken.
    std::int64_t nFrom =
        nStart < 0 ? std::max<std::int64_t>(std::int64_t(nStart) + std::int64_t(aSrc.size()), 0)
                   : nStart;
    const bool fNothing = nWanted <= 0 || nFrom >= std::int64_t(aSrc.size());
    // nLength goes in as the length wanted and comes back as the length given, so the result is
    // checked against both values.
    if (!QvgIsFailure(StrPubMid(pDest, pSrc, nStart, &nLength))) {
        std::vector<UI8> aDest = bytesOf(pDest);
        if (nLength < 0 || aDest.size() != std::size_t(nLength) ||
            std::int64_t(aDest.size()) > std::max<std::int64_t>(nWanted, 0) ||
            (fNothing && !aDest.empty()) ||
            (!aDest.empty() &&
             (std::size_t(nFrom) + aDest.size() > aSrc.size() ||
              !std::equal(aDest.begin(), aDest.end(), aSrc.begin() + std::ptrdiff_t(nFrom))))) {
            FuzzFail("Mid answered bytes that are not the part of the source asked for");
        }
    }
}

static void opAppendSubstring(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    SStrSTRING *pSrc = psRegs->Pick(psIn->Byte());
    UI16 nPos = psIn->Word();
    UI16 nCount = psIn->Word();
    std::vector<UI8> aBefore = bytesOf(pDest);
    std::vector<UI8> aSrc = bytesOf(pSrc);
    // nCount comes back as the number of bytes appended. The check holds the routine to its answer
    // and compares against the source taken before the call.
    StrPubAppendSubstring(pDest, pSrc, nPos, &nCount);
    std::vector<UI8> aAfter = bytesOf(pDest);
    if (aAfter.size() != aBefore.size() + nCount ||
        (nCount != 0 && !std::equal(aAfter.begin() + std::ptrdiff_t(aBefore.size()), aAfter.end(),
                                    aSrc.begin() + nPos))) {
        FuzzFail("AppendSubstring appended other bytes than it says");
    }
}

static void opShift(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    UI16 nCount = psIn->Word();
    std::vector<UI8> aBefore = bytesOf(pDest);
    StrPubShiftLeft(pDest, nCount);
    std::vector<UI8> aAfter = bytesOf(pDest);
    // A shift longer than the string leaves it empty. "abcde" shifted by 2 must become exactly
    // "cde", because the four-iterator form of equal also compares lengths.
    std::size_t nGone = std::min<std::size_t>(nCount, aBefore.size());
    if (!std::equal(aAfter.begin(), aAfter.end(), aBefore.begin() + std::ptrdiff_t(nGone),
                    aBefore.end())) {
        FuzzFail("ShiftLeft kept other bytes than the tail");
    }
}

// EscapeQuotes, then DeEscape, gives the source back.
static void opEscapeRoundTrip(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pSrc = psRegs->Pick(psIn->Byte());
    std::vector<UI8> aSrc = bytesOf(pSrc);
    STemp sEscaped;
    // A refused escape, for example one that runs out of room, ends the step without a check.
    if (StrPubEscapeQuotes(&sEscaped.ms, pSrc) != QVRC_SUCCESS) {
        return;
    }
    if (StrPubDeEscape(&sEscaped.ms) != QVRC_SUCCESS || bytesOf(&sEscaped.ms) != aSrc) {
        FuzzFail("de-escaping an escaped string did not give it back");
    }
}

static void opEscapeSet(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    SStrSTRING *pSrc = psRegs->Pick(psIn->Byte());
    std::vector<UI8> aSet = psIn->Bytes();
    // When destination and source are the same register, the escape goes into a temporary, so the
    // routine never writes into its own source.
    if (pDest == pSrc) {
        STemp sOut;
        StrPubEscape(&sOut.ms, pSrc, aSet.data(), UI16(aSet.size()));
        bytesOf(&sOut.ms);
        return;
    }
    StrPubEscape(pDest, pSrc, aSet.data(), UI16(aSet.size()));
    bytesOf(pDest);
}

static void opDeEscape(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    std::size_t nBefore = StrPubLength(pDest);
    StrPubDeEscape(pDest);
    // De-escaping only removes bytes, so the string never grows.
    if (bytesOf(pDest).size() > nBefore) {
        FuzzFail("de-escaping made a string longer");
    }
}

// Hexize, then Dehexize, gives the source back.
static void opHexRoundTrip(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pSrc = psRegs->Pick(psIn->Byte());
    std::vector<UI8> aSrc = bytesOf(pSrc);
    STemp sHex;
    STemp sBack;
    if (StrPubHexize(&sHex.ms, pSrc) != QVRC_SUCCESS) {
        return;
    }
    // Three bytes must give exactly six digits.
    if (bytesOf(&sHex.ms).size() != 2 * aSrc.size()) {
        FuzzFail("Hexize did not make two digits per byte");
    }
    if (StrPubDehexize(&sBack.ms, &sHex.ms) != QVRC_SUCCESS || bytesOf(&sBack.ms) != aSrc) {
        FuzzFail("dehexizing a hexized string did not give it back");
    }
}

static void opDehexize(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    SStrSTRING *pSrc = psRegs->Pick(psIn->Byte());
    std::size_t nSrc = StrPubLength(pSrc);
    std::size_t nBefore = StrPubLength(pDest);
    StrPubDehexize(pDest, pSrc);
    std::size_t nAfter = bytesOf(pDest).size();
    // The bound holds only for two registers: a 4-byte destination and a 9-digit source allow at
    // most 4 + 4 = 8 bytes. When they are the same register, the length before the call is the
    // source.
    if (pDest != pSrc && nAfter > nBefore + nSrc / 2) {
        FuzzFail("Dehexize made more than one byte per two digits");
    }
}

static void opFind(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pMain = psRegs->Pick(psIn->Byte());
    SStrSTRING *pSub = psRegs->Pick(psIn->Byte());
    UI16 nPos = psIn->Word();
    UI16 nTries = psIn->Word();
    bool fNoCase = psIn->Byte() & 1;
    StrEqualFunc pEqual = fNoCase ? StrPubEqualNoCase : StrPubEqualExact;
    // nPos goes in as the start and comes back as the match position, with nTries bounding the
    // search. Only a reported match is checked.
    if (!StrPubFind(pMain, pSub, &nPos, nTries, pEqual)) {
        return;
    }
    std::vector<UI8> aMain = bytesOf(pMain);
    std::vector<UI8> aSub = bytesOf(pSub);
    if (std::size_t(nPos) + aSub.size() > aMain.size()) {
        FuzzFail("Find answered a match past the end");
    }
    for (std::size_t i = 0; i < aSub.size(); ++i) {
        if (!pEqual(aMain[nPos + i], aSub[i])) {
            FuzzFail("Find answered a place that does not match");
        }
    }
}

// A table whose entries end exactly at its end.
static bool tableValid(const std::vector<UI8> &aTable)
{
    // Each entry is two bytes followed by as many more as its second byte says. {7, 2, 'a', 'b'}
    // ends at 4, its size, so it is valid; {7, 5, 'a'} would end at 7 and is not. An empty table
    // is valid, and a single trailing byte makes a table invalid.
    std::size_t nAt = 0;
    while (nAt + 2 <= aTable.size()) {
        nAt += 2 + std::size_t(aTable[nAt + 1]);
    }
    return nAt == aTable.size();
}

static void opTable(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pTable = psRegs->Pick(psIn->Byte());
    SStrSTRING *pKey = psRegs->Pick(psIn->Byte());
    UI16 nId = psIn->Word();
    // With the table as its own key, only a lookup is made and nothing is added.
    if (pTable == pKey) {
        StrPubTableFind(pTable, pKey, StrPubEqualNoCase);
        return;
    }
    // Validity is judged before the add. A key that was just added only has to be found in a table
    // that was well formed to begin with.
    bool fValid = tableValid(bytesOf(pTable));
    std::vector<UI8> aBefore = bytesOf(pTable);
    int nAnswer = StrPubTableAdd(pTable, pKey, nId);
    SI16 nFound = StrPubTableFind(pTable, pKey, StrPubEqualExact);
    // A refused add must leave the table byte for byte as it was.
    if (nAnswer != 0 && bytesOf(pTable) != aBefore) {
        FuzzFail("a refused table entry changed the table");
    }
    if (nAnswer == 0 && fValid && nFound < 0) {
        FuzzFail("a key just added is not found");
    }
    bytesOf(pTable);
}

static void opReadOut(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pString = psRegs->Pick(psIn->Byte());
    SStrSTRING *pOther = psRegs->Pick(psIn->Byte());
    // Sizes from 0 to 39 sit in a 48-byte buffer filled with 0x5A, so a byte written at
    // aBuf[nSize] shows as a change there.
    UI16 nSize = UI16(psIn->Byte() % 40);
    std::vector<UI8> aBytes = bytesOf(pString);
    char aBuf[48];
    std::memset(aBuf, 0x5A, sizeof aBuf);
    UI16 nCopied = nSize;
    bool fAll = StrPubCopyToCString(pString, aBuf, &nCopied);
    // nCopied goes in as the room and comes back as the number of bytes copied. With room 5 and
    // "abcdefg", at most 4 bytes plus the terminator may be written.
    if (nSize > 0 && (nCopied >= nSize || aBuf[nCopied] != 0 || aBuf[nSize] != 0x5A)) {
        FuzzFail("CopyToCString wrote outside its buffer or left no terminator");
    }
    if (fAll && nCopied != aBytes.size()) {
        FuzzFail("CopyToCString says it copied everything but did not");
    }
    if (StrPubCopyToBuffer(pString, aBuf, nSize) > nSize ||
        StrPubCopyToZeroedBuffer(pString, aBuf, nSize) > nSize) {
        FuzzFail("a copy to a buffer answered more than fits");
    }
    // These answers are not checked; the calls run only to reach their code.
    StrPubHexValue(pString, psIn->Word(), UI16(psIn->Byte() % 12));
    StrPubIntValue(pString);
    StrPubGetChar(pString, psIn->Long());
    int nCompare = StrPubCompare(pString, pOther);
    // The two comparison answers must be exact negatives of each other, not just of opposite sign.
    if (nCompare != -StrPubCompare(pOther, pString)) {
        FuzzFail("Compare is not antisymmetric");
    }
    char *pText = StrPubAsCString(pString);
    if (pText != nullptr && !aBytes.empty() &&
        std::memcmp(pText, aBytes.data(), aBytes.size()) != 0) {
        FuzzFail("AsCString changed the bytes");
    }
}

static void opCapacity(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    UI32 nAmount = psIn->Long() | 1; // the routines take no 0
    switch (psIn->Byte() % 4) {
    case 0:
        StrPubGrow(pDest, nAmount);
        break;
    case 1:
        StrPubEnsureFree(pDest, nAmount);
        break;
    case 2:
        StrPubEnsureCapacity(pDest, nAmount);
        break;
    default:
        // The new length is never more than the capacity.
        StrPubSetLength(pDest, std::min(psIn->Word(), StrPubCapacity(pDest)));
        break;
    }
    bytesOf(pDest);
}

static void opRelease(SInput *psIn, SRegisters *psRegs)
{
    SStrSTRING *pDest = psRegs->Pick(psIn->Byte());
    // The register is made empty again, so later steps and the destructor always find a string to
    // work on.
    StrPubRelease(pDest);
    StrPubInitEmpty(pDest);
}

// --- The byte machines of the utilities ---

static int sinkAppend(void *pContext, UI8 nByte)
{
    // Collects each byte and answers 1 for every one.
    static_cast<std::vector<UI8> *>(pContext)->push_back(nByte);
    return 1;
}

// The same machine run over the whole text and over two pieces of it ends in
// the same state with the same bytes.
static void opMachinePieces(SInput *psIn, bool fHex)
{
    std::vector<UI8> aText = psIn->Bytes();
    // The cut lies anywhere from 0 to the full size, so either piece can be empty.
    std::size_t nCut = aText.empty() ? 0 : psIn->Byte() % (aText.size() + 1);
    auto pMachine = fHex ? MscPubDeHexBytes : MscPubDeEscapeBytes;
    UI16 nStart = fHex ? MSC_DEHEX_HIGH : MSC_DEESC_REST;
    std::vector<UI8> aWhole;
    UI32 nCount = UI32(aText.size());
    UI16 nWhole = pMachine(sinkAppend, &aWhole, nStart, aText.data(), &nCount);
    std::vector<UI8> aPieces;
    UI32 nFirst = UI32(nCut);
    // The state that the first piece ends in is where the second piece starts.
    UI16 nState = pMachine(sinkAppend, &aPieces, nStart, aText.data(), &nFirst);
    UI32 nSecond = UI32(aText.size() - nCut);
    nState = pMachine(sinkAppend, &aPieces, nState, aText.data() + nCut, &nSecond);
    // When the whole run fails, only the failure itself has to agree; the bytes written may
    // differ.
    if (!MscPubEscIsError(nWhole) && (nState != nWhole || aPieces != aWhole)) {
        FuzzFail("a byte machine gives another result in pieces");
    }
    if (MscPubEscIsError(nWhole) != MscPubEscIsError(nState)) {
        FuzzFail("a byte machine fails only in pieces or only whole");
    }
}

static UI32 appendLimited(void *pDest, const UI8 *pBytes, UI32 nBytes)
{
    auto *pOut = static_cast<std::vector<UI8> *>(pDest);
    // The room is whatever capacity the vector has beyond its size. The reservation, which may be
    // exceeded, decides how far the escape machine gets.
    UI32 nRoom = UI32(pOut->capacity() - pOut->size());
    UI32 n = std::min(nRoom, nBytes);
    pOut->insert(pOut->end(), pBytes, pBytes + n);
    return n;
}

// With the set backslash and double quote, de-escaping what the escape
// machine made gives the text back.
static void opMscEscape(SInput *psIn)
{
    static const UI8 aQuotes[] = {'\\', '"'};
    std::vector<UI8> aText = psIn->Bytes();
    bool fQuotes = psIn->Byte() & 1;
    std::vector<UI8> aSet = fQuotes ? std::vector<UI8>(aQuotes, aQuotes + 2) : psIn->Bytes();
    std::vector<UI8> aOut;
    // A reservation of 0 to 1023 bytes, so escaping often stops early and fAll comes back false.
    aOut.reserve(psIn->Word() % 1024);
    UI32 nCount = UI32(aText.size());
    bool fAll = MscPubEscapeBytes(appendLimited, &aOut, aText.data(), &nCount, aSet.data(),
                                  UI32(aSet.size()));
    // nCount comes back as the number of bytes written, which must equal what the sink took.
    if (nCount != aOut.size() || (fAll && aOut.size() < aText.size())) {
        FuzzFail("the escape machine miscounted");
    }
    // The round trip is checked only for the quote set and only when everything was escaped.
    if (!fAll || !fQuotes) {
        return;
    }
    // One spare byte, so that output longer than the text is still caught by the length check.
    std::vector<UI8> aBack(aText.size() + 1);
    UI32 nBack = UI32(aBack.size());
    if (MscPubDeEscape(aOut.data(), UI32(aOut.size()), aBack.data(), &nBack) != QVRC_SUCCESS ||
        nBack != aText.size() || !std::equal(aText.begin(), aText.end(), aBack.begin())) {
        FuzzFail("de-escaping escaped bytes did not give them back");
    }
}

static void opMscDeEscape(SInput *psIn)
{
    std::vector<UI8> aText = psIn->Bytes();
    // An output buffer of 0 to 63 bytes.
    std::vector<UI8> aOut(psIn->Byte() % 64);
    UI32 nOut = UI32(aOut.size());
    MscPubDeEscape(aText.data(), UI32(aText.size()), aOut.data(), &nOut);
    if (nOut > aOut.size()) {
        FuzzFail("MscPubDeEscape answered more bytes than fit");
    }
}

static void opSubstitute(SInput *psIn)
{
    std::vector<UI8> aText = psIn->Bytes();
    std::vector<UI8> aArg = psIn->Bytes();
    aArg.push_back(0);
    const char *apArgv[10] = {};
    UI16 nArgc = UI16(psIn->Byte() % 11);
    for (UI16 i = 0; i < nArgc; ++i) {
        // The argument array is filled up to nArgc, which is at most 10. Slots 2, 5 and 8 are
        // null; the others share one terminated argument.
        apArgv[i] = i % 3 == 2 ? nullptr : reinterpret_cast<const char *>(aArg.data());
    }
    // An output buffer of 1 to 80 bytes.
    std::vector<UI8> aOut(psIn->Byte() % 80 + 1);
    UI32 nOut = 0;
    QVRESULTCODE nState = psIn->Byte() & 1 ? QVRC_MSC_CONTINUE : QVRC_SUCCESS;
    MscPubSubstitute(aText.data(), UI32(aText.size()), nState, aOut.data(), UI32(aOut.size()),
                     &nOut, nArgc, apArgv);
    if (nOut > aOut.size()) {
        FuzzFail("MscPubSubstitute answered more bytes than fit");
    }
}

static void opNumbers(SInput *psIn)
{
    std::vector<UI8> aText = psIn->Bytes();
    aText.push_back(0); // the routines may look one byte past the length
    const char *pText = reinterpret_cast<const char *>(aText.data());
    UI32 nLen = UI32(aText.size() - 1);
    UI8 aAddress[4];
    MscPubParseDottedAddress(pText, nLen, aAddress, psIn->Byte() & 1);
    UI16 nValue = 0;
    UI32 nDigits = 0;
    // The digits counted must lie within the length.
    if (MscPubDecimalDigits(pText, nLen, &nValue, &nDigits) && nDigits > nLen) {
        FuzzFail("DecimalDigits read past the length");
    }
    MscPubAllDigits(pText, nLen);
    MscPubAllHexDigits(pText, nLen);
    MscPubFindByte(aText.data(), UI16(nLen), psIn->Byte());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t nSize)
{
    if (nSize > MAX_INPUT_BYTES) {
        return 0;
    }
    FuzzInstallHandlers();
    // Operands read past the end of the input come back as zeros; the registers start empty and
    // are released on return.
    SInput sIn(pData, nSize);
    SRegisters sRegs;
    using StrOp = void (*)(SInput *, SRegisters *);
    static const StrOp aStrOps[] = {
        opAppend,
        opAppendString,
        opSet,
        opFill,
        opSetChars,
        opMid,
        opAppendSubstring,
        opShift,
        opEscapeRoundTrip,
        opEscapeSet,
        opDeEscape,
        opHexRoundTrip,
        opDehexize,
        opFind,
        opTable,
        opReadOut,
        opCapacity,
        opRelease,
    };
    constexpr unsigned nStrOps = sizeof aStrOps / sizeof aStrOps[0];
    // The loop stops after 64 steps or once the input is used up.
    for (unsigned nStep = 0; nStep < MAX_STEPS && !sIn.Empty(); ++nStep) {
        // 18 string operations plus 6 utility ones: 0 to 17 pick a table entry, 18 to 23 one of
        // the cases below.
        unsigned nOp = sIn.Byte() % (nStrOps + 6);
        if (nOp < nStrOps) {
            aStrOps[nOp](&sIn, &sRegs);
            continue;
        }
        switch (nOp - nStrOps) {
        case 0:
            opMachinePieces(&sIn, false);
            break;
        case 1:
            opMachinePieces(&sIn, true);
            break;
        case 2:
            opMscEscape(&sIn);
            break;
        case 3:
            opMscDeEscape(&sIn);
            break;
        case 4:
            opSubstitute(&sIn);
            break;
        default:
            opNumbers(&sIn);
            break;
        }
    }
    return 0;
}
