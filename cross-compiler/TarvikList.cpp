// Tarvik's "/list": every word of a compiled file, instruction by instruction,
// with the names of the instructions and of the header and record fields.
//
// The file is untrusted input. It is read into memory (a compiled file is
// below 0x10000 words) and walked with the bounds-checked instruction reader
// of the compiled-file module, so nothing in it can make the listing read
// outside the file or loop. Whatever the file holds is listed to its end, and
// what looks wrong is marked with a warning line where it stands: a file that
// does not start with a header that fits it, one that is incomplete (its word
// 0 cleared after a failed compile, its size never patched, cut short), an
// instruction that runs past the end (a length word of 0 counts as one), half
// a word at the end, a chain link that does not lead forward to a record of
// its chain. Only a language hash of another build, or more than 0xFFFF
// words, stops the listing, with an error line and exit code 1147.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "Msc/MscPublic.h"
#include "Qvl/QvlPublic.h"
#include "TarvikList.h"
#include "Tks/TksPublic.h"
#include "Tok/TokNameTable.h"

// The listing stopped before the end of the file.
static constexpr int EXIT_LIST_STOPPED = TARVIK_EXIT_LIST_HASH_MISMATCH;

// Most words the listing takes from a file: offsets are 16-bit.
static constexpr UI32 MAX_WORDS = 0xFFFF;

// The file being listed.
struct SListing {
    std::vector<UI8> maBytes;   // the file's first 2 * MAX_WORDS bytes at most
    UI16 mWords = 0;            // whole words in maBytes
    std::vector<SI16> maStarts; // per word: opcode of the instruction starting there, else -1
    UI16 mFollowed = 0;         // maStarts is known below this word
    STksFILE *mpFile = nullptr; // maBytes as a compiled-file image
    bool mfCleared = false;     // word 0 was 0: read as a HEADER, shown as it is
};

static UI16 wordAt(const SListing *psList, UI16 nAt)
{
    return static_cast<UI16>(psList->maBytes[2u * nAt] | (psList->maBytes[2u * nAt + 1] << 8));
}

static void printStars(void)
{
    std::printf("%s\n", std::string(62, '*').c_str());
}

static void printError(const char *pText)
{
    std::printf("\nERROR: %s\n", pText);
}

static void printWarning(const char *pText)
{
    std::printf("\nWARNING: %s\n", pText);
}

// --- Names -----------------------------------------------------------------

struct STypeName {
    UI16 mType;
    const char *mpName;
};
static const STypeName gaTypeNames[] = {
    {0, "EMPTY ?????"},
    {1, "UWORD_donotuse"},
    {2, "SWORD_donotuse"},
    {QVLTYPE_UINT32, "ULONG"},
    {QVLTYPE_SINT32, "SLONG"},
    {QVLTYPE_STRING, "STRING"},
    {129, "POINTER to UWORD_donotuse"},
    {130, "POINTER to SWORD_donotuse"},
    {QVLTYPE_REFTYPE_MASK | QVLTYPE_UINT32, "POINTER to ULONG"},
    {QVLTYPE_REFTYPE_MASK | QVLTYPE_SINT32, "POINTER to SLONG"},
    {QVLTYPE_REFTYPE_MASK | QVLTYPE_STRING, "POINTER to STRING"},
};

static std::string typeName(UI16 nType)
{
    for (const STypeName &sName : gaTypeNames)
        if (sName.mType == nType)
            return sName.mpName;
    char baText[40];
    std::snprintf(baText, sizeof baText, "VarType = %s%02X",
                  (nType & QVLTYPE_REFTYPE_MASK) ? "POINTER to " : "", nType);
    return baText;
}

// The value type in the 4-bit field of word 0, for the instructions that
// carry one there.
static bool hasFieldType(UI8 nOpcode)
{
    return nOpcode == TKS_OP_SUB || nOpcode == TKS_OP_STDSIMPL || nOpcode == TKS_OP_JMPEQ ||
           nOpcode == TKS_OP_JMPNE || (nOpcode >= TKS_OP_POSITIVE && nOpcode <= TKS_OP_MUL);
}

static const char *fieldTypeName(UI8 nField)
{
    static const char *const aNames[] = {" type:empty", " type:uword (donotuse)",
                                         " type:sword (donotuse)", " type:ulong", " type:slong"};
    return nField < std::size(aNames) ? aNames[nField] : " type:unknown ERROR";
}

// The variable instructions come in runs of three (local, global, super),
// complex and simple runs taking turns, from POPVARARRCL to PUSHVARSS.
static_assert(TKS_OP_POPVARARRSL == TKS_OP_POPVARARRCL + 3 &&
                  TKS_OP_PUSHVARSS == TKS_OP_POPVARARRCL + 23,
              "variable instructions moved");

static std::string memoryAnnotation(UI8 nOpcode, UI8 nField)
{
    static const char *const aSpaces[] = {"local", "global", "super"};
    int nIndex = nOpcode - TKS_OP_POPVARARRCL;
    char baText[48];
    std::snprintf(baText, sizeof baText, " mem:%s:%s <%d units>",
                  (nIndex / 3) % 2 == 0 ? "complex" : "simple", aSpaces[nIndex % 3], nField);
    return baText;
}

static std::string wordZeroAnnotation(UI8 nOpcode, UI8 nField)
{
    if (hasFieldType(nOpcode))
        return fieldTypeName(nField);
    if (nOpcode >= TKS_OP_POPVARARRCL && nOpcode <= TKS_OP_PUSHVARSS)
        return memoryAnnotation(nOpcode, nField);
    return "";
}

static std::string spaceName(UI16 nSpace)
{
    static const char *const aNames[] = {"Local", "Global", "Super"};
    static_assert(std::size(aNames) == QVLVARSPACE_NUMOF);
    if (nSpace < std::size(aNames))
        return aNames[nSpace];
    return "Unknown_" + std::to_string(nSpace);
}

static std::string builtinName(UI8 nOpcode, UI16 nIndex)
{
    bool fFunction = nOpcode == TKS_OP_BUILTFNC0 || nOpcode == TKS_OP_BUILTFNC1;
    bool fGroup1 = nOpcode == TKS_OP_BUILTFNC1 || nOpcode == TKS_OP_BUILTSUB1;
    const STokNAMEENTRY *pEntry = nullptr;
    if (nIndex <= 0xFF)
        pEntry = TokPubFindBuiltin(TokPubTargetTables(), fFunction,
                                   static_cast<UI16>((fGroup1 ? 0x100 : 0) | nIndex));
    return pEntry != nullptr ? pEntry->msKey.mpName : "UNKNOWN";
}

// The name of operand word nWord (1 = the first operand) of an instruction,
// with its value where the name shows it; "" for a word without a name.
static std::string operandName(UI8 nOpcode, UI16 nWord, UI16 nValue)
{
    switch (nOpcode) {
    case TKS_OP_HEADER: {
        static const char *const aNames[] = {"Version",
                                             "Pcode File Size",
                                             "Simple Global Block",
                                             "Complex Global Block",
                                             "First Var DECLARE offset",
                                             "First Label offset",
                                             "Language Hash word[0]",
                                             "Language Hash word[1]"};
        static_assert(std::size(aNames) == TKS_HDR_WORDS - 1 && TKS_HDR_VERSION == 1 &&
                      TKS_HDR_HASH1 == 8);
        return nWord <= std::size(aNames) ? aNames[nWord - 1] : "";
    }
    case TKS_OP_DIM:
        switch (nWord) {
        case TKS_DIM_NEXT:
            return "Offset To Next Var";
        case TKS_DIM_HASH:
            return "Search Hash";
        case TKS_DIM_ADDRESS:
            return "Address Offset into memory block";
        case TKS_DIM_TYPE:
            return "Variable type : " + typeName(nValue);
        case TKS_DIM_ARRAYLEN:
            return "Array Length";
        }
        return "";
    case TKS_OP_SUB:
        switch (nWord) {
        case TKS_RTN_NEXT:
            return "Offset To Next Label";
        case TKS_RTN_HASH:
            return "Search Hash";
        case TKS_RTN_NUMARGS:
            return "Num of Args";
        case TKS_RTN_CODESTART:
            return "Code Start Offset";
        case TKS_RTN_SIMPLE_LOCALS:
            return "Simple Local Block";
        case TKS_RTN_COMPLEX_LOCALS:
            return "Complex Local Block";
        }
        return "";
    case TKS_OP_STDSIMPL:
        return nWord == 1 ? "Width Field" : nWord == 2 ? "Format 1=Dec,2=Hex,3=Oct,4=Bin" : "";
    case TKS_OP_STDSTRING:
        return nWord == 1 ? "Width Field" : "";
    case TKS_OP_NEWREFERENCE:
        if (nWord == 1)
            return "Offset";
        if (nWord == 2)
            return "Space=" + spaceName(nValue >> 8) + " Type=" + typeName(nValue & 0x7F);
        return "";
    case TKS_OP_BUILTSUB0:
    case TKS_OP_BUILTSUB1:
    case TKS_OP_BUILTFNC0:
    case TKS_OP_BUILTFNC1:
        return nWord == 1 ? builtinName(nOpcode, nValue) : "";
    }
    return "";
}

// --- Checks ----------------------------------------------------------------

enum EChain { CHAIN_NONE, CHAIN_VARS, CHAIN_LABELS };

// The chain an operand word links, if it is a link.
static EChain linkChain(UI8 nOpcode, UI16 nWord)
{
    if (nOpcode == TKS_OP_HEADER)
        return nWord == TKS_HDR_FIRST_VAR     ? CHAIN_VARS
               : nWord == TKS_HDR_FIRST_LABEL ? CHAIN_LABELS
                                              : CHAIN_NONE;
    if (nOpcode == TKS_OP_DIM && nWord == TKS_DIM_NEXT)
        return CHAIN_VARS;
    if ((nOpcode == TKS_OP_SUB || nOpcode == TKS_OP_FUNCTION) && nWord == TKS_RTN_NEXT)
        return CHAIN_LABELS;
    return CHAIN_NONE;
}

// A link is "none" or leads forward from the record at nFrom to the start of
// a record of its chain, as the readers of the compiled file require. A
// target inside the file beyond where the instructions can be followed is not
// judged.
static void checkLink(SListing *psList, EChain eChain, UI16 nFrom, UI16 nTarget)
{
    if (eChain == CHAIN_NONE || nTarget == TKS_NONE ||
        (nTarget >= psList->mFollowed && nTarget < psList->mWords))
        return;
    SI16 nOpcode = nTarget < psList->mWords ? psList->maStarts[nTarget] : -1;
    bool fVars = eChain == CHAIN_VARS;
    bool fFits = nTarget > nFrom && (fVars ? nOpcode == TKS_OP_DIM
                                           : nOpcode == TKS_OP_SUB || nOpcode == TKS_OP_FUNCTION);
    if (fFits)
        return;
    char baText[96];
    std::snprintf(baText, sizeof baText, "Link 0x%04x does not lead forward to a %s record",
                  nTarget, fVars ? "DIM" : "SUB or FUNCTION");
    printWarning(baText);
}

// Header words 7 and 8 must be this build's language hash.
static const char *hashMismatch(UI8 nOpcode, UI16 nWord, UI16 nValue)
{
    if (nOpcode != TKS_OP_HEADER)
        return nullptr;
    if (nWord == TKS_HDR_HASH0 && nValue != MscPubLanguageHashWord(0))
        return "First Hash Word Mismatch";
    if (nWord == TKS_HDR_HASH1 && nValue != MscPubLanguageHashWord(1))
        return "Second Hash Word Mismatch";
    return nullptr;
}

// Word 0 must start a header that the loaders accept for this file.
static void checkHeader(SListing *psList)
{
    STksHEADER sHeader;
    UI16 nSize = psList->mWords > TKS_HDR_SIZE ? wordAt(psList, TKS_HDR_SIZE) : TKS_NONE;
    if (psList->mWords == 0 || TksPubOpcodeOf(wordAt(psList, 0)) != TKS_OP_HEADER) {
        printWarning("The file does not start with a HEADER: not a compiled file");
    } else if (nSize == 0 || nSize == TKS_NONE) {
        printWarning("Incomplete file: its Pcode File Size was never set (the compile or the "
                     "download did not finish)");
    } else if (nSize > psList->mWords) {
        char baText[96];
        std::snprintf(baText, sizeof baText,
                      "Incomplete file: it holds %u of the %u words its HEADER gives",
                      unsigned(psList->mWords), unsigned(nSize));
        printWarning(baText);
    } else if (QvgIsFailure(TksPubReadHeader(psList->mpFile, &sHeader))) {
        printWarning("The HEADER does not fit the file (its length, Pcode File Size or first "
                     "offsets)");
    }
}

// --- Listing ---------------------------------------------------------------

// Bytes 32..126 are shown as they are; others as a space beside the value
// and as "." in the text collected for a STRCONST.
static char shown(UI8 nByte, char cOther)
{
    return (nByte >= 32 && nByte <= 126) ? static_cast<char>(nByte) : cOther;
}

// Lists nCount words of the instruction at nAt (fewer than its length when
// the file ends inside it). False when a hash mismatch stops the listing.
static bool listInstruction(SListing *psList, UI16 nAt, UI32 nCount)
{
    UI16 nWord0 = wordAt(psList, nAt);
    UI8 nOpcode = TksPubOpcodeOf(nWord0);
    if (nOpcode == TKS_OP_STATEMENT)
        std::printf("\n");
    UI16 nShown = nAt == 0 && psList->mfCleared ? 0 : nWord0;
    std::printf("%04x: 0x%04x          [%s] (%3d)%s\n", nAt, nShown, TksPubOpcodeName(nOpcode),
                nOpcode, wordZeroAnnotation(nOpcode, TksPubFieldOf(nWord0)).c_str());
    UI32 nFirst = 1;
    if (TksPubLengthOf(nWord0) == 0 && nCount > 1) {
        UI16 nN = wordAt(psList, static_cast<UI16>(nAt + 1));
        std::printf("%04x: 0x%04x   (%5d)\n", nAt + 1, nN, nN);
        nFirst = 2;
    }
    std::string sText; // the operands' bytes, shown after a STRCONST
    for (UI32 i = nFirst; i < nCount; ++i) {
        UI16 nOffset = static_cast<UI16>(nAt + i);
        UI16 nValue = wordAt(psList, nOffset);
        UI16 nWord = static_cast<UI16>(i - nFirst + 1);
        UI8 nLow = static_cast<UI8>(nValue & 0xFF);
        UI8 nHigh = static_cast<UI8>(nValue >> 8);
        std::printf("%04x:   0x%04x (%5u) %c%c", nOffset, nValue, nValue, shown(nHigh, ' '),
                    shown(nLow, ' '));
        std::string sName = operandName(nOpcode, nWord, nValue);
        if (!sName.empty())
            std::printf("      ;%s", sName.c_str());
        for (UI8 nByte : {nLow, nHigh})
            sText += shown(nByte, '.');
        if (nOpcode == TKS_OP_STRCONST && i + 1 == nCount)
            std::printf("      [%s]", sText.c_str());
        std::printf("\n");
        if (const char *pMismatch = hashMismatch(nOpcode, nWord, nValue)) {
            printError(pMismatch);
            return false;
        }
        checkLink(psList, linkChain(nOpcode, nWord), nAt, nValue);
    }
    return true;
}

// Notes where each instruction starts, for the link checks, as far as the
// instructions can be followed.
static void findStarts(SListing *psList)
{
    psList->maStarts.assign(psList->mWords, -1);
    UI16 nAt = 0;
    STksINSTR sInstr;
    while (nAt < psList->mWords) {
        UI16 nNext = nAt;
        if (QvgIsFailure(TksPubReadInstruction(psList->mpFile, &nNext, &sInstr)))
            return;
        psList->maStarts[nAt] = TksPubOpcodeOf(sInstr.mWords[0]);
        nAt = nNext;
        psList->mFollowed = nAt;
    }
}

// Lists the words of the file; false when a hash mismatch stopped it.
static bool listWords(SListing *psList)
{
    if (psList->mfCleared)
        printWarning("Incomplete file: word 0 is 0 (cleared when its compile or its writing "
                     "failed), so it does not run; word 0 is listed as a HEADER");
    UI16 nAt = 0;
    STksINSTR sInstr;
    while (nAt < psList->mWords) {
        UI16 nNext = nAt;
        QVRESULTCODE nRead = TksPubReadInstruction(psList->mpFile, &nNext, &sInstr);
        // An instruction that runs past the end, or whose length word is 0
        // (TKS_PCODEFILE_INVALID: 0xFFFF words after it): the words that are
        // there.
        UI32 nCount = QvgIsFailure(nRead) ? psList->mWords - nAt : sInstr.mLength;
        if (!listInstruction(psList, nAt, nCount))
            return false;
        if (nAt == 0)
            checkHeader(psList);
        if (QvgIsFailure(nRead)) {
            char baText[96];
            std::snprintf(baText, sizeof baText,
                          nRead == QVRC_TKS_PCODEFILE_INVALID
                              ? "Instruction at 0x%04x has a length of 0: the rest of the file "
                                "is listed as its operands"
                              : "Instruction at 0x%04x runs past the end of the file",
                          nAt);
            printWarning(baText);
            return true;
        }
        nAt = nNext;
    }
    if (psList->mWords == 0)
        checkHeader(psList);
    return true;
}

// Reads at most nLimit bytes of the file. False on a read error.
static bool readFile(std::FILE *fp, size_t nLimit, std::vector<UI8> *paBytes)
{
    paBytes->resize(nLimit);
    size_t nGot = std::fread(paBytes->data(), 1, nLimit, fp);
    paBytes->resize(nGot);
    return std::ferror(fp) == 0;
}

int TarvikListRun(const STarvikSettings *psSettings)
{
    TarvikPrintBanner();
    int nExit = TARVIK_EXIT_OK;
    std::FILE *fp = TarvikListOpenFile(psSettings, &nExit);
    if (fp == nullptr)
        return nExit;
    SListing sList;
    // One byte more than the listing takes tells a file that is too long.
    bool fRead = readFile(fp, 2 * MAX_WORDS + 1, &sList.maBytes);
    std::fclose(fp);
    if (!fRead)
        return TarvikListReadFailed(psSettings);
    bool fTooLong = sList.maBytes.size() > 2 * MAX_WORDS;
    bool fHalfWord = !fTooLong && sList.maBytes.size() % 2 != 0;
    sList.mWords = static_cast<UI16>(sList.maBytes.size() / 2);
    // A file kept after a failed compile has word 0 cleared; the rest is
    // read as what it was written as.
    sList.mfCleared = sList.mWords > 0 && wordAt(&sList, 0) == 0;
    if (sList.mfCleared) {
        UI16 nHeader = TksPubWord0(TKS_OP_HEADER, 0, TKS_HDR_WORDS);
        sList.maBytes[0] = static_cast<UI8>(nHeader & 0xFF);
        sList.maBytes[1] = static_cast<UI8>(nHeader >> 8);
    }
    if (QvgIsFailure(TksPubOpenImage(sList.maBytes.data(), 2u * sList.mWords, &sList.mpFile)))
        return TarvikListReadFailed(psSettings);
    findStarts(&sList);

    printStars();
    std::printf("Compiled file <%s> ...\n", psSettings->mSourceName.c_str());
    printStars();
    bool fListed = listWords(&sList);
    (void)TksPubClose(&sList.mpFile, false);
    if (!fListed)
        return EXIT_LIST_STOPPED;
    if (fTooLong) {
        printError("The file is longer than 0xFFFF words: not a compiled file");
        return EXIT_LIST_STOPPED;
    }
    if (fHalfWord)
        printWarning("The file ends in half a word");
    printStars();
    std::printf("File size <%d> bytes\n", 2 * sList.mWords);
    printStars();
    std::printf("\n");
    return TARVIK_EXIT_OK;
}
