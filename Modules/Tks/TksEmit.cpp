// Instruction emitters: every instruction the compiler writes is assembled
// here, checked against the instruction list, and appended in one piece.
#include "Msc/MscPublic.h"
#include "Qvl/QvlPublic.h"
#include "Sys/SysAssert.h"
#include "Tks/TksPrivate.h"

// ---------------------------------------------------------------------------
// Shape checks (programming errors, not source errors)
// ---------------------------------------------------------------------------

// An instruction of nLength words (0: the length-0 form) must be one the
// compiler writes, with a field of 4 bits and a length the list allows.
static void checkShape(UI8 nOpcode, UI8 nField, UI16 nLength)
{
    // A list entry whose minimum length is 0 marks an opcode the compiler never writes, and
    // runtime-only opcodes are refused as well. The field must fit the 4 bits that word 0 gives
    // it.
    const STksOPINFO *pInfo = TksPubOpcodeInfo(nOpcode);
    DEVASSERT(pInfo->mMinWords != 0);
    DEVASSERT((pInfo->mFlags & TKS_OPF_RUNTIME) == 0);
    DEVASSERT(nField <= 0x0F);
    // Length 0 selects the variable-length form, whose real length follows in word 1, as
    // TksPubEmitCaseList and the long STRCONST write it. Only opcodes flagged TKS_OPF_VARLEN may
    // use it.
    if (nLength == 0) {
        DEVASSERT((pInfo->mFlags & TKS_OPF_VARLEN) != 0);
    } else {
        DEVASSERT(nLength >= pInfo->mMinWords && nLength <= pInfo->mMaxWords);
    }
}

// The value types an instruction's field or immediate may carry.
static void checkSimpleType(UI16 nType)
{
    DEVASSERT(nType == QVLTYPE_UINT32 || nType == QVLTYPE_SINT32);
}

// Builds word 0 from the opcode, the field and the length (operands + 1) in a stack buffer. The
// whole instruction then goes out in a single TksPubWriteWords, which checks room before writing
// anything.
static QVRESULTCODE emitWords(STksFILE *pFile, UI8 nOpcode, UI8 nField, const UI16 *pOperands,
                              UI16 nOperands)
{
    UI16 naWords[TKS_INSTR_MAX_STORED];
    // Strictly less: word 0 plus the operands must fit the TKS_INSTR_MAX_STORED words of naWords.
    DEVASSERT(nOperands < TKS_INSTR_MAX_STORED);
    UI16 nLength = static_cast<UI16>(nOperands + 1);
    checkShape(nOpcode, nField, nLength);
    naWords[0] = TksPubWord0(nOpcode, nField, static_cast<UI8>(nLength));
    for (UI16 i = 0; i < nOperands; i++) {
        naWords[i + 1] = pOperands[i];
    }
    return TksPubWriteWords(pFile, naWords, nLength);
}

// ---------------------------------------------------------------------------
// Generic forms
// ---------------------------------------------------------------------------

QVRESULTCODE TksPubEmit1(STksFILE *pFile, UI8 nOpcode, UI8 nField)
{
    return emitWords(pFile, nOpcode, nField, nullptr, 0);
}

QVRESULTCODE TksPubEmit2(STksFILE *pFile, UI8 nOpcode, UI8 nField, UI16 nOperand)
{
    return emitWords(pFile, nOpcode, nField, &nOperand, 1);
}

QVRESULTCODE TksPubEmit3(STksFILE *pFile, UI8 nOpcode, UI8 nField, UI16 nOperand1, UI16 nOperand2)
{
    const UI16 naOperands[2] = {nOperand1, nOperand2};
    return emitWords(pFile, nOpcode, nField, naOperands, 2);
}

// Operands past nGiven are filled with TKS_NONE, so a caller can emit the full operand count while
// supplying only the leading ones. For example, nOperands 3 and nGiven 1 give {pOperands[0],
// TKS_NONE, TKS_NONE}.
QVRESULTCODE TksPubEmitN(STksFILE *pFile, UI8 nOpcode, UI8 nField, UI16 nOperands,
                         const UI16 *pOperands, UI16 nGiven)
{
    UI16 naOperands[TKS_INSTR_MAX_STORED - 1];
    DEVASSERT(nOperands <= TKS_INSTR_MAX_STORED - 1 && nGiven <= nOperands);
    for (UI16 i = 0; i < nOperands; i++) {
        naOperands[i] = i < nGiven ? pOperands[i] : TKS_NONE;
    }
    return emitWords(pFile, nOpcode, nField, naOperands, nOperands);
}

// The value type travels in the 4-bit field. checkSimpleType admits only the signed and unsigned
// 32-bit types, which fit there.
QVRESULTCODE TksPubEmitTyped(STksFILE *pFile, UI8 nOpcode, UI16 nType, UI16 nOperands,
                             const UI16 *pOperands, UI16 nGiven)
{
    checkSimpleType(nType);
    return TksPubEmitN(pFile, nOpcode, static_cast<UI8>(nType), nOperands, pOperands, nGiven);
}

// ---------------------------------------------------------------------------
// Values and jumps
// ---------------------------------------------------------------------------

static UI16 highWord(UI32 nValue)
{
    return static_cast<UI16>(nValue >> 16);
}

static UI16 lowWord(UI32 nValue)
{
    return static_cast<UI16>(nValue & 0xFFFF);
}

// The value is split high word first, so 0x12345678 becomes the operands 0x1234, 0x5678. The type
// is checked but not stored: the field is always 0.
QVRESULTCODE TksPubEmitPushImm(STksFILE *pFile, UI16 nType, UI32 nValue)
{
    checkSimpleType(nType);
    return TksPubEmit3(pFile, TKS_OP_PUSHIMM, 0, highWord(nValue), lowWord(nValue));
}

// Appends a one-operand jump and, on success, reports the offset of its target word, which
// TksPubPatchWord can overwrite once the target is known.
QVRESULTCODE TksPubEmitJump(STksFILE *pFile, UI8 nOpcode, UI8 nField, UI16 nTarget,
                            UI16 *pOperandOffset)
{
    DEVASSERT(nOpcode == TKS_OP_JMP || nOpcode == TKS_OP_JMPIC || nOpcode == TKS_OP_JMPNE ||
              nOpcode == TKS_OP_JMPEQ || nOpcode == TKS_OP_JMPNEIC || nOpcode == TKS_OP_JMPNEVER);
    // The size before the emit is the offset of this jump's word 0, so its operand lies at nAt +
    // 1.
    UI16 nAt = TksPubGetSize(pFile);
    QVRESULTCODE nResult = TksPubEmit2(pFile, nOpcode, nField, nTarget);
    if (pOperandOffset != nullptr && !QvgIsFailure(nResult)) {
        *pOperandOffset = static_cast<UI16>(nAt + 1);
    }
    return nResult;
}

QVRESULTCODE TksPubEmitSelect(STksFILE *pFile, UI16 nType, UI16 nTableWord)
{
    checkSimpleType(nType);
    return TksPubEmit2(pFile, TKS_OP_SELECT, static_cast<UI8>(nType), nTableWord);
}

// ---------------------------------------------------------------------------
// CASE items (the next-item word is left as a placeholder)
// ---------------------------------------------------------------------------

static QVRESULTCODE emitCaseWords(STksFILE *pFile, UI8 nOpcode, UI16 nType, const UI32 *pValues,
                                  UI16 nValues, UI16 *pLinkOffset)
{
    // Operand 0 is the next-item link, left as TKS_NONE. Each value follows as a high/low pair, so
    // one value gives 3 operands and a range gives 5.
    UI16 naOperands[TKS_INSTR_MAX_STORED - 1];
    checkSimpleType(nType);
    naOperands[0] = TKS_NONE;
    for (UI16 i = 0; i < nValues; i++) {
        naOperands[1 + 2 * i] = highWord(pValues[i]);
        naOperands[2 + 2 * i] = lowWord(pValues[i]);
    }
    UI16 nAt = TksPubGetSize(pFile);
    QVRESULTCODE nResult =
        emitWords(pFile, nOpcode, static_cast<UI8>(nType), naOperands, 1 + 2 * nValues);
    // The link word directly follows word 0 in these fixed-length forms.
    if (pLinkOffset != nullptr && !QvgIsFailure(nResult)) {
        *pLinkOffset = static_cast<UI16>(nAt + 1);
    }
    return nResult;
}

QVRESULTCODE TksPubEmitCase(STksFILE *pFile, UI16 nType, UI32 nValue, UI16 *pLinkOffset)
{
    return emitCaseWords(pFile, TKS_OP_CASE, nType, &nValue, 1, pLinkOffset);
}

QVRESULTCODE TksPubEmitCaseRange(STksFILE *pFile, UI16 nType, UI32 nLow, UI32 nHigh,
                                 UI16 *pLinkOffset)
{
    const UI32 naBounds[2] = {nLow, nHigh};
    return emitCaseWords(pFile, TKS_OP_CASERANGE, nType, naBounds, 2, pLinkOffset);
}

// Uses the length-0 CASE form: word 0, word 1 holding the count of words after word 0, word 2 the
// link, then two words per value. For 3 values nTotal is 9 and word 1 holds 8.
QVRESULTCODE TksPubEmitCaseList(STksFILE *pFile, UI16 nType, const UI32 *pValues, UI16 nValues,
                                UI16 *pLinkOffset)
{
    checkShape(TKS_OP_CASE, static_cast<UI8>(nType), 0);
    checkSimpleType(nType);
    // The bound keeps 3 + 2 * nValues below 0x10000 (at most 0xFFE1), so the length fits in word
    // 1.
    DEVASSERT(nValues >= 1 && nValues < 0x7FF0);
    UI32 nTotal = 3 + 2UL * nValues;
    // Room for the whole instruction is checked before the first of the several appends, so a list
    // that does not fit writes nothing.
    QVRESULTCODE nResult = TksCheckRoom(pFile, nTotal);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nAt = TksPubGetSize(pFile);
    const UI16 naHead[3] = {TksPubWord0(TKS_OP_CASE, static_cast<UI8>(nType), 0),
                            static_cast<UI16>(nTotal - 1), TKS_NONE};
    nResult = TksPubWriteWords(pFile, naHead, 3);
    // The loop stops at the first failed append and keeps that result.
    for (UI16 i = 0; i < nValues && !QvgIsFailure(nResult); i++) {
        const UI16 naValue[2] = {highWord(pValues[i]), lowWord(pValues[i])};
        nResult = TksPubWriteWords(pFile, naValue, 2);
    }
    // Here the link sits at nAt + 2, because word 1 holds the length.
    if (pLinkOffset != nullptr && !QvgIsFailure(nResult)) {
        *pLinkOffset = static_cast<UI16>(nAt + 2);
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// Calls, references and the stacks
// ---------------------------------------------------------------------------

QVRESULTCODE TksPubEmitBuiltinCall(STksFILE *pFile, bool fFunction, UI16 nNumber, UI16 nSimpleUnits,
                                   UI16 nComplexCount)
{
    // Numbers 0 to 511 are split over two opcode pairs. The opcode picks the block of 256 and the
    // operand holds the low byte; 300, for example, gives the ...1 opcode with operand 44.
    if (nNumber >= 512) {
        DEVFAIL("Unknown Built In Mask");
    }
    DEVASSERT(nSimpleUnits <= 0xFF && nComplexCount <= 0xFF);
    UI8 nOpcode;
    if (nNumber < 256) {
        nOpcode = fFunction ? TKS_OP_BUILTFNC0 : TKS_OP_BUILTSUB0;
    } else {
        nOpcode = fFunction ? TKS_OP_BUILTFNC1 : TKS_OP_BUILTSUB1;
    }
    // Simple units go in the low byte and the complex count in the high byte, so 3 and 2 give
    // 0x0203. The assertion above keeps both within a byte.
    return TksPubEmit3(pFile, nOpcode, 0, static_cast<UI16>(nNumber & 0xFF),
                       static_cast<UI16>(nSimpleUnits | (nComplexCount << 8)));
}

QVRESULTCODE TksPubEmitNewReference(STksFILE *pFile, const STksVARDEF *pVar)
{
    DEVASSERT(pVar != nullptr);
    DEVASSERT(pVar->mMemSpace < QVLVARSPACE_NUMOF);
    DEVASSERT(QvlPubIsValidVarType(pVar->mVarType));
    // Second operand: the memory space in the high byte, ORed with the reference-type mask and the
    // variable type below it.
    return TksPubEmit3(
        pFile, TKS_OP_NEWREFERENCE, 0, pVar->mAddress,
        static_cast<UI16>((pVar->mMemSpace << 8) | QVLTYPE_REFTYPE_MASK | pVar->mVarType));
}

QVRESULTCODE TksPubEmitDrop(STksFILE *pFile, bool fComplex, UI16 nCount)
{
    // A simple count must be even, since each simple value takes 2 base items (see accessField). A
    // complex count is in slots.
    DEVASSERT(fComplex || nCount % 2 == 0);
    return TksPubEmit2(pFile, TKS_OP_DROP, fComplex ? 1 : 0, nCount);
}

// Opcode of the local-space member of each access family; global and super
// follow it (+1, +2).
struct SAccessFamily {
    UI8 mSimple;
    UI8 mComplex;
};

// Indexed by ETksACCESS. The indirect rows repeat the complex opcode because indirect access
// always uses it.
static const SAccessFamily gaAccessFamily[] = {
    /* TKS_ACCESS_PUSH */ {TKS_OP_PUSHVARSL, TKS_OP_PUSHVARCL},
    /* TKS_ACCESS_POP */ {TKS_OP_POPVARSL, TKS_OP_POPVARCL},
    /* TKS_ACCESS_PUSH_ELEMENT */ {TKS_OP_PUSHVARARRSL, TKS_OP_PUSHVARARRCL},
    /* TKS_ACCESS_POP_ELEMENT */ {TKS_OP_POPVARARRSL, TKS_OP_POPVARARRCL},
    /* TKS_ACCESS_IPUSH */ {TKS_OP_IPUSHVARCL, TKS_OP_IPUSHVARCL},
    /* TKS_ACCESS_IPOP */ {TKS_OP_IPOPVARCL, TKS_OP_IPOPVARCL},
};
// The build fails if the table's row count and the last ETksACCESS value drift apart.
static_assert(sizeof(gaAccessFamily) / sizeof(gaAccessFamily[0]) == TKS_ACCESS_IPOP + 1);

// Simple values take 2 base items per element, complex ones (and references) 1 slot.
static UI8 accessField(UI16 nType)
{
    // The result serves both as the instruction field and, in TksPubEmitVarAccess, as the choice
    // between the simple and complex opcode.
    return QvlPubIsComplexType(nType) ? 1 : 2;
}

QVRESULTCODE TksPubEmitVarAccess(STksFILE *pFile, ETksACCESS eAccess, const STksVARDEF *pVar)
{
    DEVASSERT(pVar != nullptr);
    DEVASSERT(eAccess <= TKS_ACCESS_IPOP);
    DEVASSERT(pVar->mMemSpace < QVLVARSPACE_NUMOF);
    const SAccessFamily &rFamily = gaAccessFamily[eAccess];
    bool fIndirect = eAccess == TKS_ACCESS_IPUSH || eAccess == TKS_ACCESS_IPOP;
    UI8 nField;
    UI8 nOpcode;
    // Indirect access goes through a reference, so the field follows the referenced base type
    // while the opcode is the complex one.
    if (fIndirect) {
        DEVASSERT(QvlPubIsRefType(pVar->mVarType));
        nField = accessField(QvlPubBaseType(pVar->mVarType));
        nOpcode = rFamily.mComplex;
    } else {
        nField = accessField(pVar->mVarType);
        nOpcode = nField == 1 ? rFamily.mComplex : rFamily.mSimple;
    }
    // Adding the memory space steps from the local member to the global or super member, as the
    // table's comment describes.
    nOpcode = static_cast<UI8>(nOpcode + pVar->mMemSpace);
    // Element access carries the array length as a second operand, which the bounds of the element
    // access need.
    if (eAccess == TKS_ACCESS_PUSH_ELEMENT || eAccess == TKS_ACCESS_POP_ELEMENT) {
        return TksPubEmit3(pFile, nOpcode, nField, pVar->mAddress, pVar->mArrayLen);
    }
    return TksPubEmit2(pFile, nOpcode, nField, pVar->mAddress);
}

// ---------------------------------------------------------------------------
// String constants
// ---------------------------------------------------------------------------

// Packs text bytes into words (first byte in the low half) and appends them
// in runs; the first failure sticks.
struct STksPACKER {
    STksFILE *mpFile;
    // Holds 64 complete words; packerPut writes a full buffer out as one run.
    UI16 maWords[64];
    UI16 mnWords; // complete words held
    UI32 mnBytes; // bytes put so far
    QVRESULTCODE mResult;
};

static void packerInit(STksPACKER *pPacker, STksFILE *pFile)
{
    pPacker->mpFile = pFile;
    pPacker->mnWords = 0;
    pPacker->mnBytes = 0;
    pPacker->mResult = QVRC_SUCCESS;
}

// After a failure the words are dropped, but the count still resets. Later puts keep filling the
// buffer without writing, and the first result is kept.
static void packerFlush(STksPACKER *pPacker, UI16 nWords)
{
    if (nWords > 0 && !QvgIsFailure(pPacker->mResult)) {
        pPacker->mResult = TksPubWriteWords(pPacker->mpFile, pPacker->maWords, nWords);
    }
    pPacker->mnWords = 0;
}

static void packerPut(STksPACKER *pPacker, UI8 nByte)
{
    // An even byte count starts a new word with the byte in the low half; an odd one ORs the byte
    // into the high half. For example, 'A' then 'B' give 0x4241.
    if (pPacker->mnBytes % 2 == 0) {
        pPacker->maWords[pPacker->mnWords] = nByte;
    } else {
        pPacker->maWords[pPacker->mnWords] |= static_cast<UI16>(nByte << 8);
        // mnWords counts complete words only, so after an odd byte the half-filled word sits at
        // maWords[mnWords].
        if (++pPacker->mnWords == sizeof(pPacker->maWords) / sizeof(pPacker->maWords[0])) {
            packerFlush(pPacker, pPacker->mnWords);
        }
    }
    pPacker->mnBytes++;
}

// Appends what is left, an odd last byte padded with a zero byte.
static QVRESULTCODE packerFinish(STksPACKER *pPacker)
{
    // An odd byte count adds the half-filled word, whose high byte is still 0 from the assignment
    // in packerPut. For example, 5 bytes with 2 complete words held flush 3 words.
    packerFlush(pPacker, static_cast<UI16>(pPacker->mnWords + pPacker->mnBytes % 2));
    return pPacker->mResult;
}

// Writes a STRCONST of nBytes bytes whose data the producer pushes into the
// packer; the room for the whole instruction is checked first.
static QVRESULTCODE emitStrConst(STksFILE *pFile, bool fLong, UI16 nBytes,
                                 QVRESULTCODE (*pProduce)(STksPACKER *, const SRbfRING *),
                                 const SRbfRING *pSource, UI16 *pOffset)
{
    // The data takes the byte count rounded up to words (5 bytes need 3). The header is 2 words in
    // the short form (word 0, byte count) and 3 in the long length-0 form (word 0, length, byte
    // count).
    UI32 nData = (nBytes + 1UL) / 2;
    QVRESULTCODE nResult = TksCheckRoom(pFile, nData + (fLong ? 3 : 2));
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    UI16 nAt = TksPubGetSize(pFile);
    UI16 naHead[3];
    UI16 nHead;
    if (fLong) {
        naHead[0] = TksPubWord0(TKS_OP_STRCONST, 0, 0);
        // The length word counts the words after word 0: itself, the byte count and the data.
        naHead[1] = static_cast<UI16>(nData + 2);
        naHead[2] = nBytes;
        nHead = 3;
    } else {
        DEVASSERT(nBytes <= TKS_SHORT_TEXT_MAX);
        // In the short form the length in word 0 counts word 0, the byte count and the data, which
        // again comes to nData + 2.
        naHead[0] = TksPubWord0(TKS_OP_STRCONST, 0, static_cast<UI8>(nData + 2));
        naHead[1] = nBytes;
        nHead = 2;
    }
    nResult = TksPubWriteWords(pFile, naHead, nHead);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    STksPACKER sPacker;
    packerInit(&sPacker, pFile);
    nResult = pProduce(&sPacker, pSource);
    if (!QvgIsFailure(nResult)) {
        nResult = packerFinish(&sPacker);
    }
    // The byte count already written in the header must equal what the producer actually put.
    DEVASSERT(QvgIsFailure(nResult) || sPacker.mnBytes == nBytes);
    // Unlike the jump and CASE emitters, the offset reported here is that of word 0.
    if (pOffset != nullptr && !QvgIsFailure(nResult)) {
        *pOffset = nAt;
    }
    return nResult;
}

static QVRESULTCODE produceUpper(STksPACKER *pPacker, const SRbfRING *pText)
{
    // Both ring segments are upper-cased byte by byte, in order.
    for (const SRbfSEGMENT &rSeg : pText->mBuffer) {
        for (UI16 i = 0; i < rSeg.mnLen; i++) {
            packerPut(pPacker, TksUpper(rSeg.u.mpuData[i]));
        }
    }
    return pPacker->mResult;
}

QVRESULTCODE TksPubEmitStrConstText(STksFILE *pFile, const SRbfRING *pText, UI16 *pOffset)
{
    DEVASSERT(pText != nullptr);
    UI16 nBytes = RbfPubGetDataLen(pText);
    return emitStrConst(pFile, nBytes > TKS_SHORT_TEXT_MAX, nBytes, produceUpper, pText, pOffset);
}

// Runs the de-escape machine over the literal's text (without its quotes)
// into the sink; MSC_INVALID_STRING unless it ends at rest.
static QVRESULTCODE deEscape(const SRbfRING *pInner, MscByteSinkFunc pSink, void *pContext)
{
    UI16 nState = MSC_DEESC_REST;
    // nState carries over from the first segment to the second, so an escape split across the
    // ring's seam decodes as one sequence.
    for (const SRbfSEGMENT &rSeg : pInner->mBuffer) {
        UI32 nCount = rSeg.mnLen;
        if (nCount > 0) {
            nState = MscPubDeEscapeBytes(pSink, pContext, nState, rSeg.u.mpuData, &nCount);
        }
    }
    // A literal that ends in the middle of an escape sequence fails here.
    return MscPubEscState(nState) == MSC_DEESC_REST ? QVRC_SUCCESS : QVRC_MSC_INVALID_STRING;
}

static int countSink(void *pContext, UI8)
{
    // The counting pass only measures: it counts every byte and returns 1 for each.
    UI32 *pCount = static_cast<UI32 *>(pContext);
    (*pCount)++;
    return 1;
}

static int packSink(void *pContext, UI8 nByte)
{
    STksPACKER *pPacker = static_cast<STksPACKER *>(pContext);
    packerPut(pPacker, nByte);
    // Returns 0 once the packer holds a failure, so the de-escape machine is told to stop.
    return QvgIsFailure(pPacker->mResult) ? 0 : 1;
}

static QVRESULTCODE produceDeEscaped(STksPACKER *pPacker, const SRbfRING *pInner)
{
    QVRESULTCODE nResult = deEscape(pInner, packSink, pPacker);
    // A write failure takes precedence. Any other de-escape failure here, after the counting pass
    // passed on the same text, is reported as a truncated write, because the header has already
    // gone out.
    if (QvgIsFailure(pPacker->mResult)) {
        return pPacker->mResult;
    }
    return QvgIsFailure(nResult) ? QVRC_TKS_FILEWRITE_TRUNCATED : nResult;
}

QVRESULTCODE TksPubEmitStrConstLiteral(STksFILE *pFile, const SRbfRING *pLiteral, UI16 *pOffset)
{
    DEVASSERT(pLiteral != nullptr);
    UI16 nLen = RbfPubGetDataLen(pLiteral);
    // The literal must have quotes at both ends; "" (2 bytes) is the empty string.
    if (nLen < 2 || RbfPubGetByte(pLiteral, 0) != '"' || RbfPubGetByte(pLiteral, nLen - 1) != '"') {
        return QVRC_MSC_INVALID_STRING;
    }
    // A view without the quotes: for a 5-byte literal, skip 1 and keep 3.
    SRbfRING sInner = *pLiteral;
    RbfPubSkip(&sInner, 1);
    RbfPubTruncate(&sInner, static_cast<UI16>(nLen - 2));
    // A first pass validates the escapes and measures the text, so that a bad
    // literal or one that does not fit writes nothing.
    UI32 nBytes = 0;
    QVRESULTCODE nResult = deEscape(&sInner, countSink, &nBytes);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // Literals always use the long form, whatever their length.
    return emitStrConst(pFile, true, static_cast<UI16>(nBytes), produceDeEscaped, &sInner, pOffset);
}
