// CRC-16 (reflected polynomial 0x8408), the XOR fold and the language hash:
// the two words that tie compiled programs, compilers and runtimes together.
#include <cstring>

#include "Msc/MscPublic.h"
#include "Sys/SysAssert.h"

// The register after feeding one byte, bit by bit.
static constexpr UI16 crcByteBits(UI16 nRegister, UI8 nByte)
{
    for (int nBit = 0; nBit < 8; nBit++) {
        bool fMix = ((nRegister ^ nByte) & 1) != 0;
        nRegister >>= 1;
        nByte >>= 1;
        if (fMix)
            nRegister ^= 0x8408;
    }
    return nRegister;
}

// The same a byte at a time: the compiler hashes every name it looks up.
struct SCrcTable {
    UI16 maEntries[256];
};
static constexpr SCrcTable gCrcTable = [] {
    SCrcTable sTable{};
    for (int i = 0; i < 256; i++)
        sTable.maEntries[i] = crcByteBits(0, static_cast<UI8>(i));
    return sTable;
}();

static UI16 crcByte(UI16 nRegister, UI8 nByte)
{
    return static_cast<UI16>((nRegister >> 8) ^ gCrcTable.maEntries[(nRegister ^ nByte) & 0xFF]);
}

static UI8 upperCase(UI8 nByte)
{
    return nByte >= 'a' && nByte <= 'z' ? nByte - 'a' + 'A' : nByte;
}

UI16 MscPubCrc16Finish(UI16 nRegister)
{
    nRegister = (UI16)~nRegister;
    return (UI16)((nRegister << 8) | (nRegister >> 8));
}

UI16 MscPubCrc16(UI16 nStart, const UI8 *pBytes, UI32 n)
{
    for (UI32 i = 0; i < n; i++)
        nStart = crcByte(nStart, pBytes[i]);
    return MscPubCrc16Finish(nStart);
}

UI16 MscPubCrc16NoCase(UI16 nStart, const UI8 *pBytes, UI32 n)
{
    for (UI32 i = 0; i < n; i++)
        nStart = crcByte(nStart, upperCase(pBytes[i]));
    return nStart;
}

void MscPubXorFold(UI8 *pDest, UI32 nDestLen, const UI8 *pSrc, UI32 nSrcLen)
{
    if (nDestLen == 0 || nSrcLen == 0)
        return;
    UI32 nSteps = nDestLen > nSrcLen ? nDestLen : nSrcLen;
    for (UI32 i = 0; i < nSteps; i++)
        pDest[i % nDestLen] ^= pSrc[i % nSrcLen];
}

// The language definition of this build.
#if QV_VARIANT_TARVIK
static constexpr const SMscLANGUAGEDEF &kLanguage = MSC_LANGUAGE_TARVIK;
#else
static constexpr const SMscLANGUAGEDEF &kLanguage = MSC_LANGUAGE_KORVO;
#endif

void MscPubComputeLanguageHashOf(const SMscLANGUAGEDEF *psDef, const char *pName, UI16 *pOut2)
{
    DEVASSERT(psDef != nullptr && pName != nullptr && pOut2 != nullptr);
    const UI8 *pNameBytes = reinterpret_cast<const UI8 *>(pName);
    UI32 nNameLen = (UI32)std::strlen(pName);
    if (psDef->mRule == MSC_LANGUAGE_RULE_CRC) {
        // Each word: CRC over the name, then over the descriptor.
        for (int i = 0; i < 2; i++) {
            UI16 nWord = MscPubCrc16(psDef->mStart[i], pNameBytes, nNameLen);
            pOut2[i] = MscPubCrc16(nWord, psDef->mDescriptor, sizeof psDef->mDescriptor);
        }
        return;
    }
    // The two words as 4 bytes, little-endian: fold in the name, then the
    // descriptor.
    UI8 baHash[4];
    for (int i = 0; i < 2; i++) {
        baHash[2 * i] = (UI8)(psDef->mStart[i] & 0xFF);
        baHash[2 * i + 1] = (UI8)(psDef->mStart[i] >> 8);
    }
    MscPubXorFold(baHash, sizeof baHash, pNameBytes, nNameLen);
    MscPubXorFold(baHash, sizeof baHash, psDef->mDescriptor, sizeof psDef->mDescriptor);
    for (int i = 0; i < 2; i++)
        pOut2[i] = (UI16)(baHash[2 * i] | (baHash[2 * i + 1] << 8));
}

void MscPubComputeLanguageHash(const char *pName, UI16 *pOut2)
{
    MscPubComputeLanguageHashOf(&kLanguage, pName, pOut2);
}

static UI16 gLanguageHash[2];
static bool gfLanguageHashSet = false;

void MscPubLanguageHashInit(void)
{
    MscPubComputeLanguageHash(kLanguage.mpName, gLanguageHash);
    gfLanguageHashSet = true;
}

UI16 MscPubLanguageHashWord(UI16 nWord)
{
    DEVASSERT(nWord < 2);
    if (!gfLanguageHashSet)
        MscPubLanguageHashInit();
    return gLanguageHash[nWord];
}
