// The records of a compiled file: HEADER with its patching at close, the
// script name, DIM and routine records with their chains, the closing
// instructions, and the name hashes that key the records.
#include "Msc/MscPublic.h"
#include "Sys/SysAssert.h"
#include "Tks/TksPrivate.h"

// ---------------------------------------------------------------------------
// Name hashes
// ---------------------------------------------------------------------------

UI16 TksPubCrcNameHash(const SRbfRING *pName)
{
    // Each segment of the ring is folded into the same running register, starting at 0xFFFF, so
    // the result depends only on the name's bytes in order and not on how the ring splits them
    // into segments.
    UI16 nRegister = 0xFFFF;
    for (const SRbfSEGMENT &rSeg : pName->mBuffer) {
        nRegister = MscPubCrc16NoCase(nRegister, rSeg.u.mpuData, rSeg.mnLen);
    }
    return MscPubCrc16Finish(nRegister);
}

UI16 TksPubShortNameHash(const SRbfRING *pName)
{
    // The short hash puts the length (at most 255) in the high byte and the first byte, passed
    // through TksUpper, in the low byte; for example, a 4-byte name gives 0x04xx, with xx taken
    // from its first byte.
    UI16 nLen = RbfPubGetDataLen(pName);
    // An empty name hashes to 0, and RbfPubGetByte is then never asked for byte 0.
    if (nLen == 0) {
        return 0;
    }
    // The cap keeps nLen << 8 within 16 bits: a 300-byte name is counted as 255, so every name
    // longer than 255 bytes shares the high byte 0xFF.
    if (nLen > 255) {
        nLen = 255;
    }
    return static_cast<UI16>((nLen << 8) | TksUpper(RbfPubGetByte(pName, 0)));
}

UI16 TksPubNameHash(const SRbfRING *pName)
{
    // When names are stored after their records, the coarse short hash only pre-filters and the
    // reader's chain walk compares the stored text; without stored names the CRC is the whole key.
    return TKS_NAMES_IN_FILE ? TksPubShortNameHash(pName) : TksPubCrcNameHash(pName);
}

// ---------------------------------------------------------------------------
// Header and the fixed instructions
// ---------------------------------------------------------------------------

QVRESULTCODE TksPubWriteHeader(STksFILE *pFile, bool fUsesSuper)
{
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // The header must be the file's first record, because readers take word 0 as HEADER; once
    // anything has been written, the call is refused.
    if (pFile->mSize != 0) {
        return QVRC_TOK_HEADER_POS_NOT_AS_EXPECTED;
    }
    // The field marks super-space use only in a build that has a super space; otherwise it is
    // always 0.
    UI8 nField = (TKS_HAS_SUPER_SPACE && fUsesSuper) ? 1 : 0;
    // Size, block sizes and chain heads start as TKS_NONE until TksPubPatchHeader fills them;
    // TksPubReadHeader rejects a size of TKS_NONE, so an unpatched file does not read as valid.
    const UI16 naHeader[TKS_HDR_WORDS] = {
        TksPubWord0(TKS_OP_HEADER, nField, TKS_HDR_WORDS),
        TKS_LANGUAGE_VERSION,
        TKS_NONE, // size
        TKS_NONE, // simple global block
        TKS_NONE, // complex global block
        TKS_NONE, // first DIM
        TKS_NONE, // first routine
        MscPubLanguageHashWord(0),
        MscPubLanguageHashWord(1),
    };
    return TksPubWriteWords(pFile, naHeader, TKS_HDR_WORDS);
}

// Words of the STRCONST that TksPubEmitStrConstText writes for nBytes bytes.
static UI32 strConstWords(UI16 nBytes)
{
    // Text words round up, plus a head of 2 words, or 3 in the long form; for example, 5 bytes in
    // the short form take 3 + 2 = 5 words.
    return (nBytes + 1UL) / 2 + (nBytes > TKS_SHORT_TEXT_MAX ? 3 : 2);
}

QVRESULTCODE TksPubWriteScriptName(STksFILE *pFile, const SRbfRING *pName)
{
    // Room for the one-word SCRIPTNAME and its whole STRCONST is checked before either is emitted.
    QVRESULTCODE nResult = TksCheckRoom(pFile, 1 + strConstWords(RbfPubGetDataLen(pName)));
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmit1(pFile, TKS_OP_SCRIPTNAME, 0);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubEmitStrConstText(pFile, pName, nullptr);
    }
    return nResult;
}

QVRESULTCODE TksPubWriteEnd(STksFILE *pFile)
{
    // The fixed closing sequence is STATEMENT, END and ENDIMM, each a one-word instruction.
    const UI16 naEnd[3] = {TksPubWord0(TKS_OP_STATEMENT, 0, 1), TksPubWord0(TKS_OP_END, 0, 1),
                           TksPubWord0(TKS_OP_ENDIMM, 0, 1)};
    return TksPubWriteWords(pFile, naEnd, 3);
}

QVRESULTCODE TksPubPatchHeader(STksFILE *pFile, UI16 nSimpleGlobals, UI16 nComplexGlobals,
                               UI16 nFirstVar, UI16 nFirstLabel)
{
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // Each pair gives a header word index and its value; the size is the file length at this
    // moment, so the patch must come after TksPubWriteEnd for the closing words to be counted.
    const UI16 naPatch[][2] = {
        {TKS_HDR_SIZE, static_cast<UI16>(pFile->mSize)},
        {TKS_HDR_SIMPLE_GLOBALS, nSimpleGlobals},
        {TKS_HDR_COMPLEX_GLOBALS, nComplexGlobals},
        {TKS_HDR_FIRST_VAR, nFirstVar},
        {TKS_HDR_FIRST_LABEL, nFirstLabel},
    };
    // Patching stops at the first failure; words patched before it keep their new values.
    for (const auto &rPatch : naPatch) {
        nResult = TksPubPatchWord(pFile, rPatch[0], rPatch[1]);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// Chained records
// ---------------------------------------------------------------------------

void TksPubChainInit(STksCHAIN *pChain)
{
    // An empty chain has no first record and no link word that waits to be patched.
    pChain->mFirst = TKS_NONE;
    pChain->mLastLink = TKS_NONE;
}

// Appends a record whose word 1 is its chain's "next" link, followed in the
// terminal engine by its name; the previous record of the chain is linked to
// it first. Nothing is written when it does not fit.
static QVRESULTCODE writeChained(STksFILE *pFile, STksCHAIN *pChain, const UI16 *pRecord,
                                 UI16 nWords, const SRbfRING *pName, UI16 *pOffset)
{
    DEVASSERT(pChain != nullptr && pName != nullptr);
    // In the terminal engine the name's STRCONST follows the record, so its words join the room
    // check, and a record never fails for room after it has been written.
    UI32 nNameWords = TKS_NAMES_IN_FILE ? strConstWords(RbfPubGetDataLen(pName)) : 0;
    QVRESULTCODE nResult = TksCheckRoom(pFile, nWords + nNameWords);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // The record starts at the current end, and this offset becomes the previous record's "next"
    // value, which is always greater than that record's offset, as the reader's forward-link check
    // requires.
    UI16 nAt = static_cast<UI16>(pFile->mSize);
    if (pChain->mLastLink != TKS_NONE) {
        nResult = TksPubPatchWord(pFile, pChain->mLastLink, nAt);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubWriteWords(pFile, pRecord, nWords);
    }
    if (TKS_NAMES_IN_FILE && !QvgIsFailure(nResult)) {
        nResult = TksPubEmitStrConstText(pFile, pName, nullptr);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // The chain state changes only after every write has succeeded.
    if (pChain->mFirst == TKS_NONE) {
        pChain->mFirst = nAt;
    }
    // Word 1 of this record is its "next" slot, which stays TKS_NONE, ending the chain, until a
    // later record is appended.
    pChain->mLastLink = static_cast<UI16>(nAt + 1);
    if (pOffset != nullptr) {
        *pOffset = nAt;
    }
    return QVRC_SUCCESS;
}

QVRESULTCODE TksPubWriteDim(STksFILE *pFile, STksCHAIN *pChain, const SRbfRING *pName,
                            UI16 nAddress, UI16 nType, UI16 nArrayLen, UI16 *pDimOffset)
{
    DEVASSERT(pName != nullptr);
    const UI16 naDim[TKS_DIM_WORDS] = {TksPubWord0(TKS_OP_DIM, 0, TKS_DIM_WORDS),
                                       TKS_NONE,
                                       TksPubNameHash(pName),
                                       nAddress,
                                       nType,
                                       nArrayLen};
    return writeChained(pFile, pChain, naDim, TKS_DIM_WORDS, pName, pDimOffset);
}

QVRESULTCODE TksPubWriteRoutine(STksFILE *pFile, STksCHAIN *pLabels, bool fFunction,
                                const SRbfRING *pName, UI16 *pRecordOffset)
{
    DEVASSERT(pName != nullptr);
    UI16 nWords = fFunction ? TKS_FUNCTION_WORDS : TKS_SUB_WORDS;
    UI8 nOpcode = fFunction ? TKS_OP_FUNCTION : TKS_OP_SUB;
    // The array has room for a FUNCTION; only the first nWords are written, so a SUB leaves out
    // the tail.
    UI16 naRecord[TKS_FUNCTION_WORDS] = {TksPubWord0(nOpcode, 0, static_cast<UI8>(nWords)),
                                         TKS_NONE,
                                         TksPubNameHash(pName),
                                         TKS_NONE,
                                         TKS_NONE,
                                         TKS_NONE,
                                         TKS_NONE,
                                         TKS_NONE};
    // Routines chain through pLabels, whose head TokPubClose patches in as TKS_HDR_FIRST_LABEL.
    return writeChained(pFile, pLabels, naRecord, nWords, pName, pRecordOffset);
}
