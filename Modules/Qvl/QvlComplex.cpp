// Type codes and complex records: listing names, the size rules, and creating,
// copying and releasing strings and references.
#include <cstdio>
#include <cstring>

#include "Msc/MscPublic.h"
#include "Qvl/QvlPublic.h"
#include "Str/StrPublic.h"
#include "Sys/SysAssert.h"

// Gives a name only for codes 0 to 4 and 16. Every other code gets null, and QvlPubTypeName then
// falls back to printing the code in hex.
static const char *listedTypeName(UI16 nType)
{
    switch (nType) {
    case QVLTYPE_EMPTY:
        return "EMPTY ?????";
    case QVLTYPE_UINT16:
        return "UWORD_donotuse";
    case QVLTYPE_SINT16:
        return "SWORD_donotuse";
    case QVLTYPE_UINT32:
        return "ULONG";
    case QVLTYPE_SINT32:
        return "SLONG";
    case QVLTYPE_STRING:
        return "STRING";
    default:
        return nullptr;
    }
}

const char *QvlPubTypeName(UI16 nType, char *pBuf, std::size_t nBufLen)
{
    DEVASSERT(pBuf && nBufLen > 0);
    UI16 nBase = QvlPubBaseType(nType);
    const char *pBaseName = listedTypeName(nBase);
    // Four outcomes: 0x03 gives "ULONG", 0x90 gives "POINTER to STRING", 0x80 (reference to EMPTY)
    // gives "VarType = POINTER to 80", and the unlisted 0x05 gives "VarType = 05".
    if (!QvlPubIsRefType(nType) && pBaseName) {
        std::snprintf(pBuf, nBufLen, "%s", pBaseName);
    } else if (QvlPubIsRefType(nType) && nBase != QVLTYPE_EMPTY && pBaseName) {
        std::snprintf(pBuf, nBufLen, "POINTER to %s", pBaseName);
    } else if (QvlPubIsRefType(nType)) {
        std::snprintf(pBuf, nBufLen, "VarType = POINTER to %02X", unsigned(nType));
    } else {
        std::snprintf(pBuf, nBufLen, "VarType = %02X", unsigned(nType));
    }
    return pBuf;
}

// Both size rules: nothing for EMPTY, two 16-bit words for ULONG and SLONG,
// nComplex for any complex code (references included); other codes are
// refused with pUnknown.
static UI16 sizeOf(UI16 nType, UI16 nComplex, const char *pUnknown)
{
    // A code outside 0, 3, 4 and 16 or more is reported through DEVFAIL with the caller's message.
    if (!QvlPubIsSizedType(nType)) {
        DEVFAIL(pUnknown);
    }
    if (nType == QVLTYPE_EMPTY) {
        return 0;
    }
    // A reference code always has bit 0x80 set, so it is 16 or more and counts as a complex
    // record. For example, 0x83 (reference to ULONG) takes nComplex, not 2.
    return QvlPubIsComplexType(nType) ? nComplex : 2;
}

UI16 QvlPubSizeOfInUI16(UI16 nType)
{
    return sizeOf(nType, QVL_COMPLEX_UI16_UNITS,
                  "Routine QvlPubSizeOfInUI16() needs to be updated");
}

UI16 QvlPubSizeOfInBaseItems(UI16 nType)
{
    // In its own space a complex value is one record, while ULONG and SLONG are still two 16-bit
    // words.
    return sizeOf(nType, 1, "Routine QvlPubSizeOfInBaseItems() needs to be updated");
}

void QvlPubClearComplexVar(UQvlComplexVar *pComplexVar)
{
    DEVASSERT(pComplexVar);
    // Zero bytes make mType EMPTY and the handle QVL_NO_BLOCK, so a cleared record refers to no
    // block.
    std::memset(static_cast<void *>(pComplexVar), 0, sizeof *pComplexVar);
}

QVRESULTCODE QvlPubInitComplexVar(UQvlComplexVar *pComplexVar, UI16 nType)
{
    DEVASSERT(pComplexVar);
    if (!pComplexVar) {
        return QVRC_NULL_POINTER;
    }
    // Whatever the record held is released before nType is checked. An unsupported nType therefore
    // still leaves the old string freed.
    if (pComplexVar->msGeneric.mType != QVLTYPE_EMPTY) {
        DEVASSERT(QvlPubBaseType(pComplexVar->msGeneric.mType) == QVLTYPE_STRING);
        QvlPubReleaseComplexVar(pComplexVar);
    }
    if (nType != QVLTYPE_STRING) {
        DEVMSG("Unknown complex var type");
        return QVRC_QVL_UNKNOWN_VAR_TYPE;
    }
    // Only a string is set up here. Every other type returns early, after the release above.
    StrPubInitEmpty(&pComplexVar->msString);
    return QVRC_SUCCESS;
}

QVRESULTCODE QvlPubCopyComplexVar(UQvlComplexVar *pComplexDst, const UQvlComplexVar *pComplexSrc)
{
    if (!pComplexDst || !pComplexSrc) {
        return QVRC_NULL_POINTER;
    }
    UI16 nType = pComplexSrc->msGeneric.mType;
    // A type mismatch returns before any write, so the destination stays as it was.
    if (pComplexDst->msGeneric.mType != nType) {
        return QVRC_QVL_TYPE_MISMATCH;
    }
    // Copying onto itself returns at once. Otherwise StrPubInitEmpty would empty the source before
    // the append reads from it.
    if (pComplexDst == pComplexSrc) {
        return QVRC_SUCCESS;
    }
    // A reference owns no block, so a bitwise copy is enough and no handle is shared.
    if (QvlPubIsRefType(nType)) {
        *pComplexDst = *pComplexSrc;
        return QVRC_SUCCESS;
    }
    if (nType == QVLTYPE_EMPTY) {
        pComplexDst->msString.mStrLen = 0;
        pComplexDst->msString.mpSStrData = QVL_NO_BLOCK;
        return QVRC_SUCCESS;
    }
    if (nType == QVLTYPE_STRING) {
        // The destination's old handle is overwritten without being released, so the destination
        // must be fresh. The append makes a block of its own, and its code is the result.
        StrPubInitEmpty(&pComplexDst->msString);
        return StrPubAppendString(&pComplexDst->msString, &pComplexSrc->msString);
    }
    DEVMSG("Unknown complex var type");
    return QVRC_QVL_UNKNOWN_VAR_TYPE;
}

QVRESULTCODE QvlPubReleaseComplexVar(UQvlComplexVar *pComplexVar)
{
    DEVASSERT(pComplexVar);
    UI16 nType = pComplexVar->msGeneric.mType;
    if (QvlPubIsRefType(nType)) {
        // Only mType is cleared. Offset, element and space stay in the record.
        pComplexVar->msRefVar.mType = QVLTYPE_EMPTY;
    } else if (nType == QVLTYPE_STRING) {
        StrPubRelease(&pComplexVar->msString);
    } else if (nType != QVLTYPE_EMPTY) {
        DEVMSG("Unknown complex var type");
        return QVRC_QVL_UNKNOWN_VAR_TYPE;
    }
    return QVRC_SUCCESS;
}

QVRESULTCODE QvlPubInitRefVar(SQvlREFVAR *pRefVar, UI16 nVarOffset, UI16 nElement, UI16 nMemSpace,
                              UI16 nType)
{
    DEVASSERT(pRefVar);
    DEVASSERT(pRefVar->mType == QVLTYPE_EMPTY);
    pRefVar->mVarOffset = nVarOffset;
    pRefVar->mElement = nElement;
    // The reference bit is OR-ed in, so a type such as 3 becomes 0x83, and a type that already has
    // the bit keeps it.
    pRefVar->mType = UI16(nType | QVLTYPE_REFTYPE_MASK);
    pRefVar->mMemSpace = nMemSpace;
    // Type and space may come from a program file, so they are answered with a
    // code rather than asserted.
    if (!QvlPubIsValidVarType(QvlPubBaseType(nType))) {
        DEVMSG("Unknown var type");
        return QVRC_QVL_UNKNOWN_VAR_TYPE;
    }
    if (nMemSpace >= QVLVARSPACE_NUMOF) {
        DEVMSG("Unknown var space");
        return QVRC_QVL_UNKNOWN_VAR_SPACE;
    }
    return QVRC_SUCCESS;
}

void QvlPubSelfTest(void)
{
    // A string's size in units must equal the four-unit template record.
    DEVASSERT(QvlPubSizeOfInUI16(QVLTYPE_STRING) == sizeof(SQvlComplexTEMPLATE1) / sizeof(UI16));
    DEVASSERT(QvlPubSizeOfInUI16(QVLTYPE_EMPTY) == 0);
    DEVASSERT(QvlPubSizeOfInBaseItems(QVLTYPE_EMPTY) == 0);
    // The fixed-width formats the listings and writers rely on.
    char baText[16];
    // Each format must yield exactly its field width for zero, because the writers and listings
    // depend on these widths.
    DEVASSERT(std::snprintf(baText, sizeof baText, "%02X", 0) == 2);
    DEVASSERT(std::snprintf(baText, sizeof baText, "%04X", 0) == 4);
    DEVASSERT(std::snprintf(baText, sizeof baText, "%02d", 0) == 2);
    DEVASSERT(std::snprintf(baText, sizeof baText, "%05d", 0) == 5);
    DEVASSERT(std::snprintf(baText, sizeof baText, "%02o", 0) == 2);
    DEVASSERT(std::snprintf(baText, sizeof baText, "%05o", 0) == 5);
    MscPubLanguageHashInit();
}
