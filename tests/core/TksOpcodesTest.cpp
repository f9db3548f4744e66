// The instruction list: which codes exist, which only the runtime knows, the
// names that messages and listings print, and the family order the variable
// emitters count on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Tks/TksOpcodes.h"

TEST(TksOpcodes, CodesWithoutAnInstructionAreUnknown)
{
    // Each of the 256 byte values is looked up; an entry with mMinWords 0 marks a code that has no
    // instruction, and it must print as UNKNOWN both from the table and by name.
    int nKnown = 0;
    for (int nCode = 0; nCode < 256; nCode++) {
        const STksOPINFO *pInfo = TksPubOpcodeInfo(static_cast<UI8>(nCode));
        if (pInfo->mMinWords == 0) {
            EXPECT_STREQ(pInfo->mpName, "UNKNOWN") << nCode;
            EXPECT_STREQ(TksPubOpcodeName(static_cast<UI8>(nCode)), "UNKNOWN");
        } else {
            nKnown++;
            EXPECT_STRNE(pInfo->mpName, "UNKNOWN") << nCode;
            EXPECT_NE(std::string(pInfo->mpMeaning), "") << nCode;
            EXPECT_LE(pInfo->mMinWords, pInfo->mMaxWords) << nCode;
            // The length sits in the top four bits of word zero, so no instruction can exceed 15
            // words.
            EXPECT_LE(pInfo->mMaxWords, 15) << nCode;
        }
    }
    // Only the entries that have words are counted, so this ties the table to the declared
    // instruction count.
    EXPECT_EQ(nKnown, TKS_OPCODE_COUNT);
    // These are sampled gaps between instructions, which must stay unassigned.
    for (int nCode :
         {0x03, 0x05, 0x7F, 0x8C, 0x8D, 0x8F, 0x93, 0xAA, 0xAD, 0xB0, 0xCB, 0xF2, 0xF4}) {
        EXPECT_STREQ(TksPubOpcodeName(static_cast<UI8>(nCode)), "UNKNOWN") << nCode;
    }
}

TEST(TksOpcodes, RuntimeOnlyCodesAreTheOnesTheCompilerNeverWrites)
{
    std::set<int> aRuntimeOnly;
    for (int nCode = 0; nCode < 256; nCode++) {
        // The flag is read from every code, so the set must match exactly: a missing or extra
        // runtime code fails.
        if (TksPubOpcodeInfo(static_cast<UI8>(nCode))->mFlags & TKS_OPF_RUNTIME) {
            aRuntimeOnly.insert(nCode);
        }
    }
    EXPECT_EQ(aRuntimeOnly, (std::set<int>{0x00, 0x02, 0x04, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D,
                                           0x9E, 0x9F, 0xA0, 0xA2, 0xA4}));
    struct {
        UI8 mCode;
        const char *mpName;
    } aNames[] = {{0x00, "_BP"},       {0x01, "STATEMENT"}, {0x02, "NOP"},
                  {0x04, "CACHEFAIL"}, {0xFB, "STRCONST"},  {0xFE, "HEADER"},
                  {0xB2, "POSITIVE"},  {0xB4, "NOT"},       {0xB6, "LOGICALOR"},
                  {0xC4, "SUBTRACT"},  {0xC8, "MUL"},       {0xCF, "NEWREFERENCE"},
                  {0xF5, "ENDIMM"},    {0xFF, "BP"}};
    for (auto &rName : aNames) {
        EXPECT_STREQ(TksPubOpcodeName(rName.mCode), rName.mpName);
    }
    // Only CASE lists and long strings use the length-0 form.
    for (int nCode = 0; nCode < 256; nCode++) {
        // A length field of 0 says the length comes from a later word, so only these two codes may
        // carry the flag.
        bool fVarLen = TksPubOpcodeInfo(static_cast<UI8>(nCode))->mFlags & TKS_OPF_VARLEN;
        EXPECT_EQ(fVarLen, nCode == TKS_OP_CASE || nCode == TKS_OP_STRCONST) << nCode;
    }
}

TEST(TksOpcodes, VariableFamiliesRunLocalGlobalSuper)
{
    // The bases step by three because each family is three neighbouring codes: local, global, then
    // super.
    for (int nBase = TKS_OP_IPOPVARCL; nBase <= TKS_OP_PUSHVARSL; nBase += 3) {
        std::string sLocal = TksPubOpcodeName(static_cast<UI8>(nBase));
        std::string sStem = sLocal.substr(0, sLocal.size() - 1);
        EXPECT_EQ(sLocal.back(), 'L') << sLocal;
        EXPECT_EQ(TksPubOpcodeName(static_cast<UI8>(nBase + 1)), sStem + "G");
        EXPECT_EQ(TksPubOpcodeName(static_cast<UI8>(nBase + 2)), sStem + "S");
    }
}

TEST(TksOpcodes, WordZeroParts)
{
    // Word 0x34F6 splits into length 3 (bits 12-15), field 4 (bits 8-11) and opcode 0xF6 (low
    // byte).
    UI16 nWord = TksPubWord0(TKS_OP_JMPEQ, 4, 3);
    EXPECT_EQ(nWord, 0x34F6);
    EXPECT_EQ(TksPubOpcodeOf(nWord), TKS_OP_JMPEQ);
    EXPECT_EQ(TksPubFieldOf(nWord), 4);
    EXPECT_EQ(TksPubLengthOf(nWord), 3);
    // Word 0x00FB has length 0: the variable-length form.
    EXPECT_EQ(TksPubLengthOf(0x00FB), 0);
}
