// Reading a compiled file back: instructions by the length rule, the header,
// DIM and routine records, and the chain walks that find a name. The file is
// untrusted: every offset, length and link is checked against the file, and a
// chain must move forward, so a corrupt file ends a walk with an error code.
#include "Qvl/QvlPublic.h"
#include "Sys/SysAssert.h"
#include "Tks/TksPrivate.h"

QVRESULTCODE TksPubReadInstruction(STksFILE *pFile, UI16 *pOffset, STksINSTR *pInstr)
{
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nAt = *pOffset;
    UI16 naHead[2];
    nResult = TksPubReadWords(pFile, nAt, naHead, 1);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI32 nLength = TksPubLengthOf(naHead[0]);
    if (nLength == 0) {
        nResult = TksPubReadWords(pFile, static_cast<UI16>(nAt + 1), &naHead[1], 1);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        if (naHead[1] == 0) {
            return QVRC_TKS_PCODEFILE_INVALID;
        }
        nLength = naHead[1] + 1UL;
    }
    UI16 nStored =
        nLength < TKS_INSTR_MAX_STORED ? static_cast<UI16>(nLength) : TKS_INSTR_MAX_STORED;
    nResult = TksPubReadWords(pFile, nAt, pInstr->mWords, nStored);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (nAt + nLength > pFile->mSize) {
        return QVRC_TKS_FILE_SEEK_ERROR;
    }
    pInstr->mOffset = nAt;
    pInstr->mLength = static_cast<UI16>(nLength);
    pInstr->mStored = nStored;
    *pOffset = static_cast<UI16>(nAt + nLength);
    return QVRC_SUCCESS;
}

QVRESULTCODE TksPubCheckFile(STksFILE *pFile, UI16 *pFirstVar)
{
    UI16 naHeader[TKS_HDR_FIRST_VAR + 1];
    QVRESULTCODE nResult = TksPubReadWords(pFile, 0, naHeader, 1);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TksPubOpcodeOf(naHeader[0]) != TKS_OP_HEADER) {
        return QVRC_TKS_PCODEFILE_INVALID;
    }
    nResult = TksPubReadWords(pFile, 0, naHeader, TKS_HDR_FIRST_VAR + 1);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    *pFirstVar = naHeader[TKS_HDR_FIRST_VAR];
    return QVRC_SUCCESS;
}

// A chain head or link: none, or an offset past the header inside the file.
static bool linkInside(UI16 nLink, UI32 nSize)
{
    return nLink == TKS_NONE || (nLink >= TKS_HDR_WORDS && nLink < nSize);
}

QVRESULTCODE TksPubReadHeader(STksFILE *pFile, STksHEADER *pHeader)
{
    QVRESULTCODE nResult = TksPubReadWords(pFile, 0, pHeader->mWords, TKS_HDR_WORDS);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    const UI16 *pWords = pHeader->mWords;
    UI16 nSize = pWords[TKS_HDR_SIZE];
    bool fValid = TksPubOpcodeOf(pWords[0]) == TKS_OP_HEADER &&
                  TksPubLengthOf(pWords[0]) == TKS_HDR_WORDS && nSize != 0 && nSize != TKS_NONE &&
                  nSize >= TKS_HDR_WORDS && nSize <= pFile->mSize &&
                  linkInside(pWords[TKS_HDR_FIRST_VAR], nSize) &&
                  linkInside(pWords[TKS_HDR_FIRST_LABEL], nSize);
    return fValid ? QVRC_SUCCESS : QVRC_TKS_PCODEFILE_INVALID;
}

// ---------------------------------------------------------------------------
// String constants
// ---------------------------------------------------------------------------

// The STRCONST at *pOffset: where its text starts and how many bytes it holds;
// *pOffset moves past it. TKS_PCODEFILE_INVALID when it is not a STRCONST or
// its byte length does not match its size.
static QVRESULTCODE readStrConstHead(STksFILE *pFile, UI16 *pOffset, UI16 *pTextAt, UI16 *pBytes)
{
    STksINSTR sInstr;
    UI16 nAt = *pOffset;
    QVRESULTCODE nResult = TksPubReadInstruction(pFile, pOffset, &sInstr);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (TksPubOpcodeOf(sInstr.mWords[0]) != TKS_OP_STRCONST || sInstr.mStored < 2) {
        return QVRC_TKS_PCODEFILE_INVALID;
    }
    bool fLong = TksPubLengthOf(sInstr.mWords[0]) == 0;
    UI16 nHead = fLong ? 3 : 2;
    if (sInstr.mLength < nHead) {
        return QVRC_TKS_PCODEFILE_INVALID;
    }
    UI32 nBytes = sInstr.mWords[nHead - 1];
    UI32 nDataWords = sInstr.mLength - nHead;
    if ((nBytes + 1) / 2 != nDataWords) {
        return QVRC_TKS_PCODEFILE_INVALID;
    }
    *pTextAt = static_cast<UI16>(nAt + nHead);
    *pBytes = static_cast<UI16>(nBytes);
    return QVRC_SUCCESS;
}

// Compares the STRCONST at *pOffset with a name, without regard to case, and
// moves *pOffset past it.
static QVRESULTCODE strConstEqualsName(STksFILE *pFile, UI16 *pOffset, const SRbfRING *pName,
                                       bool *pfEqual)
{
    UI16 nTextAt = 0;
    UI16 nBytes = 0;
    QVRESULTCODE nResult = readStrConstHead(pFile, pOffset, &nTextAt, &nBytes);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    *pfEqual = false;
    if (nBytes != RbfPubGetDataLen(pName)) {
        return QVRC_SUCCESS;
    }
    for (UI16 i = 0; i < nBytes; i += 2) {
        UI16 nWord = 0;
        nResult = TksPubReadWords(pFile, static_cast<UI16>(nTextAt + i / 2), &nWord, 1);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        if (TksUpper(static_cast<UI8>(nWord & 0xFF)) != TksUpper(RbfPubGetByte(pName, i))) {
            return QVRC_SUCCESS;
        }
        if (i + 1 < nBytes &&
            TksUpper(static_cast<UI8>(nWord >> 8)) != TksUpper(RbfPubGetByte(pName, i + 1))) {
            return QVRC_SUCCESS;
        }
    }
    *pfEqual = true;
    return QVRC_SUCCESS;
}

QVRESULTCODE TksPubReadStrConst(STksFILE *pFile, UI16 *pOffset, UI8 *pBuf, UI16 nCapacity,
                                UI16 *pBytes)
{
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nTextAt = 0;
    nResult = readStrConstHead(pFile, pOffset, &nTextAt, pBytes);
    for (UI16 i = 0; !QvgIsFailure(nResult) && i < *pBytes && i < nCapacity; i += 2) {
        UI16 nWord = 0;
        nResult = TksPubReadWords(pFile, static_cast<UI16>(nTextAt + i / 2), &nWord, 1);
        pBuf[i] = static_cast<UI8>(nWord & 0xFF);
        if (i + 1 < *pBytes && i + 1 < nCapacity) {
            pBuf[i + 1] = static_cast<UI8>(nWord >> 8);
        }
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Moves *pOffset past the name STRCONST that follows a record in the terminal
// engine's files.
static QVRESULTCODE skipName(STksFILE *pFile, UI16 *pOffset)
{
    if (!TKS_NAMES_IN_FILE) {
        return QVRC_SUCCESS;
    }
    UI16 nTextAt = 0;
    UI16 nBytes = 0;
    return readStrConstHead(pFile, pOffset, &nTextAt, &nBytes);
}

// The DIM record at nAt; its "next" link goes to *pNext, its hash to *pHash.
static QVRESULTCODE readDimRecord(STksFILE *pFile, UI16 nAt, STksVARDEF *pVar, UI16 *pHash,
                                  UI16 *pNext)
{
    UI16 naDim[TKS_DIM_WORDS];
    if (QvgIsFailure(TksPubReadWords(pFile, nAt, naDim, TKS_DIM_WORDS)) ||
        naDim[0] != TksPubWord0(TKS_OP_DIM, 0, TKS_DIM_WORDS)) {
        return QVRC_TKS_PCODEFILE_INVALID;
    }
    *pHash = naDim[TKS_DIM_HASH];
    *pNext = naDim[TKS_DIM_NEXT];
    pVar->mDimOffset = nAt;
    pVar->mAddress = naDim[TKS_DIM_ADDRESS];
    pVar->mVarType = naDim[TKS_DIM_TYPE];
    pVar->mArrayLen = naDim[TKS_DIM_ARRAYLEN];
    return QVRC_SUCCESS;
}

QVRESULTCODE TksPubReadDim(STksFILE *pFile, UI16 *pOffset, STksVARDEF *pVar)
{
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nHash = 0;
    UI16 nNext = 0;
    nResult = readDimRecord(pFile, *pOffset, pVar, &nHash, &nNext);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nAfter = static_cast<UI16>(*pOffset + TKS_DIM_WORDS);
    nResult = skipName(pFile, &nAfter);
    if (!QvgIsFailure(nResult)) {
        *pOffset = nAfter;
    }
    return nResult;
}

// Words of a routine record.
static UI16 routineWords(UI8 nOpcode)
{
    return nOpcode == TKS_OP_FUNCTION ? TKS_FUNCTION_WORDS : TKS_SUB_WORDS;
}

// The routine record at nAt (and, past its name, where its arguments start).
static QVRESULTCODE readRoutineRecord(STksFILE *pFile, UI16 nAt, STksROUTINE *pRoutine, UI16 *pHash)
{
    UI16 naRecord[TKS_FUNCTION_WORDS];
    if (QvgIsFailure(TksPubReadWords(pFile, nAt, naRecord, 1))) {
        return QVRC_TKS_PCODEFILE_INVALID;
    }
    UI8 nOpcode = TksPubOpcodeOf(naRecord[0]);
    if ((nOpcode != TKS_OP_SUB && nOpcode != TKS_OP_FUNCTION) ||
        naRecord[0] != TksPubWord0(nOpcode, 0, static_cast<UI8>(routineWords(nOpcode))) ||
        QvgIsFailure(TksPubReadWords(pFile, nAt, naRecord, routineWords(nOpcode)))) {
        return QVRC_TKS_PCODEFILE_INVALID;
    }
    pRoutine->mOffset = nAt;
    pRoutine->mOpcode = nOpcode;
    pRoutine->mNext = naRecord[TKS_RTN_NEXT];
    pRoutine->mNumArgs = naRecord[TKS_RTN_NUMARGS];
    pRoutine->mCodeStart = naRecord[TKS_RTN_CODESTART];
    pRoutine->mSimpleLocals = naRecord[TKS_RTN_SIMPLE_LOCALS];
    pRoutine->mComplexLocals = naRecord[TKS_RTN_COMPLEX_LOCALS];
    pRoutine->mRetType = nOpcode == TKS_OP_FUNCTION ? naRecord[TKS_RTN_RETTYPE] : 0;
    *pHash = naRecord[TKS_RTN_HASH];
    pRoutine->mFirstArg = static_cast<UI16>(nAt + routineWords(nOpcode));
    return skipName(pFile, &pRoutine->mFirstArg);
}

QVRESULTCODE TksPubReadRoutine(STksFILE *pFile, UI16 nOffset, STksROUTINE *pRoutine)
{
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nHash = 0;
    return readRoutineRecord(pFile, nOffset, pRoutine, &nHash);
}

// ---------------------------------------------------------------------------
// Chain walks
// ---------------------------------------------------------------------------

// The next link of a chain must lie inside the file and after the record it
// leaves, so every walk ends.
static bool nextLinkValid(UI16 nNext, UI16 nFrom, UI32 nSize)
{
    return nNext == TKS_NONE || (nNext > nFrom && nNext < nSize);
}

// A record of the wanted hash matches; in the terminal engine its stored name
// (at nNameAt) must be the name too.
static QVRESULTCODE nameMatches(STksFILE *pFile, UI16 nHash, UI16 nWanted, UI16 nNameAt,
                                const SRbfRING *pName, bool *pfMatch)
{
    *pfMatch = nHash == nWanted;
    if (!*pfMatch || !TKS_NAMES_IN_FILE) {
        return QVRC_SUCCESS;
    }
    return strConstEqualsName(pFile, &nNameAt, pName, pfMatch);
}

// Reads the chain record at nAt into pRecord; answers its hash, its "next"
// link and where its stored name would be.
typedef QVRESULTCODE (*ChainReader)(STksFILE *pFile, UI16 nAt, void *pRecord, UI16 *pHash,
                                    UI16 *pNext, UI16 *pNameAt);

// Walks a chain from nStart until a record matches the name; nNotFound at the
// chain's end. The record read last is left in pRecord.
static QVRESULTCODE walkChain(STksFILE *pFile, UI16 nStart, const SRbfRING *pName, UI16 nWanted,
                              ChainReader pRead, void *pRecord, QVRESULTCODE nNotFound)
{
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    DEVASSERT(pName != nullptr && pRecord != nullptr);
    if (!linkInside(nStart, pFile->mSize)) {
        return QVRC_TKS_PCODEFILE_INVALID;
    }
    for (UI16 nAt = nStart; nAt != TKS_NONE;) {
        UI16 nHash = 0;
        UI16 nNext = 0;
        UI16 nNameAt = 0;
        bool fMatch = false;
        nResult = pRead(pFile, nAt, pRecord, &nHash, &nNext, &nNameAt);
        if (!QvgIsFailure(nResult)) {
            nResult = nameMatches(pFile, nHash, nWanted, nNameAt, pName, &fMatch);
        }
        if (QvgIsFailure(nResult) || fMatch) {
            return nResult;
        }
        if (!nextLinkValid(nNext, nAt, pFile->mSize)) {
            return QVRC_TKS_PCODEFILE_INVALID;
        }
        nAt = nNext;
    }
    return nNotFound;
}

static QVRESULTCODE readDimLink(STksFILE *pFile, UI16 nAt, void *pRecord, UI16 *pHash, UI16 *pNext,
                                UI16 *pNameAt)
{
    *pNameAt = static_cast<UI16>(nAt + TKS_DIM_WORDS);
    return readDimRecord(pFile, nAt, static_cast<STksVARDEF *>(pRecord), pHash, pNext);
}

static QVRESULTCODE readRoutineLink(STksFILE *pFile, UI16 nAt, void *pRecord, UI16 *pHash,
                                    UI16 *pNext, UI16 *pNameAt)
{
    STksROUTINE *pRoutine = static_cast<STksROUTINE *>(pRecord);
    QVRESULTCODE nResult = readRoutineRecord(pFile, nAt, pRoutine, pHash);
    *pNext = pRoutine->mNext;
    *pNameAt = static_cast<UI16>(nAt + routineWords(pRoutine->mOpcode));
    return nResult;
}

QVRESULTCODE TksPubFindVarHashed(STksFILE *pFile, UI16 nStart, const SRbfRING *pName, UI16 nHash,
                                 STksVARDEF *pVar)
{
    DEVASSERT(pVar != nullptr);
    STksVARDEF sVar = *pVar;
    QVRESULTCODE nResult =
        walkChain(pFile, nStart, pName, nHash, readDimLink, &sVar, QVRC_TKS_VARIABLE_UNKNOWN);
    if (nResult == QVRC_SUCCESS) {
        *pVar = sVar;
    }
    return nResult;
}

QVRESULTCODE TksPubFindVar(STksFILE *pFile, UI16 nStart, const SRbfRING *pName, STksVARDEF *pVar)
{
    DEVASSERT(pName != nullptr);
    return TksPubFindVarHashed(pFile, nStart, pName, TksPubNameHash(pName), pVar);
}

QVRESULTCODE TksPubFindRoutineHashed(STksFILE *pFile, UI16 nStart, const SRbfRING *pName,
                                     UI16 nHash, STksROUTINE *pRoutine)
{
    DEVASSERT(pRoutine != nullptr);
    STksROUTINE sRoutine{};
    QVRESULTCODE nResult =
        walkChain(pFile, nStart, pName, nHash, readRoutineLink, &sRoutine, QVRC_TOK_LABEL_MISSING);
    if (nResult == QVRC_SUCCESS) {
        *pRoutine = sRoutine;
    }
    return nResult;
}

QVRESULTCODE TksPubFindRoutine(STksFILE *pFile, UI16 nStart, const SRbfRING *pName,
                               STksROUTINE *pRoutine)
{
    DEVASSERT(pName != nullptr);
    return TksPubFindRoutineHashed(pFile, nStart, pName, TksPubNameHash(pName), pRoutine);
}

QVRESULTCODE TksPubFindGlobal(STksFILE *pFile, const SRbfRING *pName, STksVARDEF *pVar)
{
    QVRESULTCODE nResult = TksCheckHandle(pFile);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    STksHEADER sHeader;
    nResult = TksPubReadHeader(pFile, &sHeader);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    nResult = TksPubFindVar(pFile, sHeader.mWords[TKS_HDR_FIRST_VAR], pName, pVar);
    if (!QvgIsFailure(nResult)) {
        pVar->mMemSpace = QVLVARSPACE_GLOBAL;
    }
    return nResult;
}
