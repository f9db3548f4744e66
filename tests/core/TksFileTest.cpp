// The compiled file: header words of this variant, the empty program, name
// hashes, DIM and routine chains read back, patching through the page cache,
// invalidation and write failures.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Msc/MscPublic.h"
#include "Qvl/QvlPublic.h"
#include "TksTestSupport.h"

namespace {

// Words a name adds after its record in this variant's files.
UI16 nameWords(const std::string &sName)
{
    // Without names in the file, a DIM or routine record stands alone, so the name adds nothing
    // after it.
    if (!TKS_NAMES_IN_FILE) {
        return 0;
    }
    // Otherwise the name is stored as a STRCONST: one word per two characters, rounded up, plus
    // two prefix words, or three once the name is longer than 26 characters. For example, "B$"
    // gives (2+1)/2 + 2 = 3 words, and a 27-character name gives 28/2 + 3 = 17.
    return static_cast<UI16>((sName.size() + 1) / 2 + (sName.size() > 26 ? 3 : 2));
}

// Type codes used as DIM types below; SL, UL and ST stand for QVLTYPE_SINT32, QVLTYPE_UINT32 and
// QVLTYPE_STRING.
const UI16 SL = QVLTYPE_SINT32;
const UI16 UL = QVLTYPE_UINT32;
const UI16 ST = QVLTYPE_STRING;

} // namespace

// Fixture whose helpers take names as std::string and turn each into a ring with TksTestRing
// before calling the matching TksPub function. Each ring lives only for that one call.
class TksFile : public TksFolderTest {
protected:
    // Appends a DIM record for sName and links it into pChain. nArrayLen defaults to 1 for a
    // scalar, and pOffset, when given, receives the word offset of the new record.
    QVRESULTCODE dim(STksFILE *pFile, STksCHAIN *pChain, const std::string &sName, UI16 nAddress,
                     UI16 nType, UI16 nArrayLen = 1, UI16 *pOffset = nullptr)
    {
        SRbfRING sRing = TksTestRing(sName);
        return TksPubWriteDim(pFile, pChain, &sRing, nAddress, nType, nArrayLen, pOffset);
    }
    // Appends a SUB or a FUNCTION record, chosen by fFunction, and links it into pLabels; *pOffset
    // receives the word where the record starts.
    QVRESULTCODE routine(STksFILE *pFile, STksCHAIN *pLabels, bool fFunction,
                         const std::string &sName, UI16 *pOffset)
    {
        SRbfRING sRing = TksTestRing(sName);
        return TksPubWriteRoutine(pFile, pLabels, fFunction, &sRing, pOffset);
    }
    // Walks the DIM chain starting at word nStart and fills pVar from a record whose name matches.
    // An nStart of TKS_NONE is an empty chain.
    QVRESULTCODE findVar(STksFILE *pFile, UI16 nStart, const std::string &sName, STksVARDEF *pVar)
    {
        SRbfRING sRing = TksTestRing(sName);
        return TksPubFindVar(pFile, nStart, &sRing, pVar);
    }
    // The same walk over a routine chain starting at nStart, filling pRoutine.
    QVRESULTCODE findRoutine(STksFILE *pFile, UI16 nStart, const std::string &sName,
                             STksROUTINE *pRoutine)
    {
        SRbfRING sRing = TksTestRing(sName);
        return TksPubFindRoutine(pFile, nStart, &sRing, pRoutine);
    }
    // HEADER and the script name, as a compile starts.
    STksFILE *startProgram(const std::string &sName)
    {
        // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
        // returning void, so callers check the returned pointer themselves.
        STksFILE *pFile = create(sName);
        SRbfRING sRing = TksTestRing(sName);
        // The header comes first, because the writer refuses a header anywhere but word 0, as
        // HeaderWordsOfThisVariant shows.
        EXPECT_EQ(TksPubWriteHeader(pFile, false), QVRC_SUCCESS);
        EXPECT_EQ(TksPubWriteScriptName(pFile, &sRing), QVRC_SUCCESS);
        return pFile;
    }
};

// ---------------------------------------------------------------------------
// Header and the empty program
// ---------------------------------------------------------------------------

TEST_F(TksFile, HeaderWordsOfThisVariant)
{
#if QV_VARIANT_KORVO
    // The two variants differ in the language version and in word 0 when fSuper is set; with
    // fSuper false, word 0 is 0x90FE in both.
    const UI16 nVersion = 0x0201;
    const UI16 nWord0WithSuper = 0x91FE;
#else
    const UI16 nVersion = 0x0205;
    const UI16 nWord0WithSuper = 0x90FE; // the cross-compiler has no super space
#endif
    // Each pass creates hdr.qvc again, so each setting of fSuper is checked on a file of its own.
    for (bool fSuper : {false, true}) {
        SCOPED_TRACE(fSuper);
        STksFILE *pFile = create("hdr.qvc");
        ASSERT_NE(pFile, nullptr);
        ASSERT_EQ(TksPubWriteHeader(pFile, fSuper), QVRC_SUCCESS);
        // Word 0 and the version come first, then five words left at 0xFFFF for the closing patch
        // to fill, then the two language hash words: nine words in all.
        const std::vector<UI16> aExpected = {fSuper ? nWord0WithSuper : UI16(0x90FE),
                                             nVersion,
                                             0xFFFF,
                                             0xFFFF,
                                             0xFFFF,
                                             0xFFFF,
                                             0xFFFF,
                                             MscPubLanguageHashWord(0),
                                             MscPubLanguageHashWord(1)};
        EXPECT_EQ(TksTestAllWords(pFile), aExpected);
        // A second header is not at word 0.
        EXPECT_EQ(TksPubWriteHeader(pFile, false), QVRC_TOK_HEADER_POS_NOT_AS_EXPECTED);
        // The refused call appended nothing, so the file is still just the header.
        EXPECT_EQ(TksPubGetSize(pFile), TKS_HDR_WORDS);
        // Passing false closes without invalidating; InvalidatedFileIsRefusedByEveryReader shows
        // that true zeroes word 0.
        EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
    }
}

TEST_F(TksFile, LanguageHashWordsAreThisBuildsOwn)
{
    // Both words differ between the two engines, so a file of one is never
    // accepted by the other.
    UI16 naOther[2];
#if QV_VARIANT_KORVO
    // naOther receives the two hash words computed from the other variant's language name, to
    // compare with words 7 and 8 of this build's header.
    MscPubComputeLanguageHash("KX31", naOther);
#else
    MscPubComputeLanguageHash("Korvo", naOther);
#endif
    STksFILE *pFile = create("hash.qvc");
    ASSERT_EQ(TksPubWriteHeader(pFile, false), QVRC_SUCCESS);
    std::vector<UI16> aWords = TksTestAllWords(pFile);
    // Words 7 and 8 are the hash pair TksPubWriteHeader wrote from MscPubLanguageHashWord.
    EXPECT_FALSE(aWords[7] == naOther[0] && aWords[8] == naOther[1]);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

TEST_F(TksFile, EmptyProgramHasTheFixedRecordSequence)
{
    // The same program is built twice, to show the output bytes depend only on the calls made.
    std::vector<std::string> aRuns;
    for (int nRun = 0; nRun < 2; nRun++) {
        STksFILE *pFile = startProgram("empty.qvc");
        ASSERT_NE(pFile, nullptr);
        ASSERT_EQ(TksPubWriteEnd(pFile), QVRC_SUCCESS);
        // The closing patch writes the file size into word 2 and its four arguments into words 3
        // to 6, which is why the expected words read 20, 0, 0, 0xFFFF, 0xFFFF.
        ASSERT_EQ(TksPubPatchHeader(pFile, 0, 0, TKS_NONE, TKS_NONE), QVRC_SUCCESS);
        EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
        aRuns.push_back(TestReadFile(mDir.file("empty.qvc")));
    }
    EXPECT_EQ(aRuns[0], aRuns[1]); // byte for byte from run to run

    // 20 words: 9 for the header, 1 for SCRIPTNAME, 7 for the name as a STRCONST (two prefix words
    // plus five for nine characters) and the 3 written by TksPubWriteEnd.
    std::vector<UI16> aWords = TksTestWordsOfBytes(aRuns[0]);
    const std::vector<UI16> aExpected = {0x90FE,
                                         TKS_LANGUAGE_VERSION,
                                         20,
                                         0,
                                         0,
                                         0xFFFF,
                                         0xFFFF,
                                         MscPubLanguageHashWord(0),
                                         MscPubLanguageHashWord(1),
                                         0x10FC, // SCRIPTNAME
                                         0x70FB,
                                         9,
                                         0x4D45,
                                         0x5450,
                                         0x2E59,
                                         0x5651,
                                         0x0043, // "EMPTY.QVC"
                                         0x1001,
                                         0x10FD,
                                         0x10F5}; // STATEMENT, END, ENDIMM
    EXPECT_EQ(aWords, aExpected);

    // Read back instruction by instruction.
    SRbfRING sName = TksTestRing("empty.qvc");
    STksFILE *pFile = nullptr;
    // Reopening by name gives a handle that only reads, as ReadOnlyHandlesRefuseWrites… shows.
    ASSERT_EQ(TksPubOpen(1, &sName, &pFile), QVRC_SUCCESS);
    std::vector<UI8> aOpcodes;
    STksINSTR sInstr;
    // TksPubReadInstruction advances nAt past each instruction, so the loop visits each
    // instruction once and stops exactly at the file size. The name's STRCONST counts as its own
    // instruction after SCRIPTNAME.
    for (UI16 nAt = 0; nAt < TksPubGetSize(pFile);) {
        ASSERT_EQ(TksPubReadInstruction(pFile, &nAt, &sInstr), QVRC_SUCCESS);
        aOpcodes.push_back(TksPubOpcodeOf(sInstr.mWords[0]));
    }
    EXPECT_EQ(aOpcodes, (std::vector<UI8>{TKS_OP_HEADER, TKS_OP_SCRIPTNAME, TKS_OP_STRCONST,
                                          TKS_OP_STATEMENT, TKS_OP_END, TKS_OP_ENDIMM}));
    STksHEADER sHeader;
    EXPECT_EQ(TksPubReadHeader(pFile, &sHeader), QVRC_SUCCESS);
    UI16 nFirstVar = 0;
    // TksPubCheckFile hands back the first-global offset the closing patch stored, here TKS_NONE.
    EXPECT_EQ(TksPubCheckFile(pFile, &nFirstVar), QVRC_SUCCESS);
    EXPECT_EQ(nFirstVar, TKS_NONE);
    STksVARDEF sVar{};
    SRbfRING sA = TksTestRing("A");
    // With no globals the lookup reports the variable as unknown, not the file as invalid.
    EXPECT_EQ(TksPubFindGlobal(pFile, &sA, &sVar), QVRC_TKS_VARIABLE_UNKNOWN);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

TEST_F(TksFile, ScriptNameUsesTheLongFormWhenLong)
{
    // 27 characters is one past the 26 at which the short STRCONST form ends (see nameWords).
    std::string sName(27, 'x');
    STksFILE *pFile = startProgram(sName);
    ASSERT_NE(pFile, nullptr);
    std::vector<UI16> aWords = TksTestAllWords(pFile);
    // 9 header words, SCRIPTNAME, the three prefix words of the long form, and 14 words for 27
    // characters rounded up.
    ASSERT_EQ(aWords.size(), 9u + 1 + 3 + 14);
    // The long form's three prefix words end with the character count 27; the characters follow
    // two per word, upper-cased, as the 0x58 bytes of word 13 show for 'x'.
    EXPECT_EQ(aWords[10], 0x00FB);
    EXPECT_EQ(aWords[11], 16);
    EXPECT_EQ(aWords[12], 27);
    EXPECT_EQ(aWords[13], 0x5858);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

// ---------------------------------------------------------------------------
// Name hashes
// ---------------------------------------------------------------------------

TEST(TksNameHash, CrcHashIsCaseBlindX25ByteSwapped)
{
    // Fixed inputs with known hashes; the empty name hashes to 0.
    struct {
        const char *mpName;
        UI16 mHash;
    } aCases[] = {
        {"123456789", 0x6E90}, // CRC-16/X-25 check value 0x906E, bytes swapped
        {"", 0x0000},
    };
    for (auto &rCase : aCases) {
        std::string sName = rCase.mpName;
        SRbfRING sRing = TksTestRing(sName);
        EXPECT_EQ(TksPubCrcNameHash(&sRing), rCase.mHash) << sName;
    }
    // For mixed-case names the hash must ignore case and equal MscPubCrc16 seeded with 0xFFFF over
    // the upper-cased bytes, so the CRC runs on the upper-cased name.
    for (const char *pName : {"A", "count_2", "Index$"}) {
        std::string sLower = pName, sUpper = pName;
        for (char &c : sLower) {
            c = static_cast<char>(std::tolower(c));
        }
        for (char &c : sUpper) {
            c = static_cast<char>(std::toupper(c));
        }
        SRbfRING sL = TksTestRing(sLower), sU = TksTestRing(sUpper);
        EXPECT_EQ(TksPubCrcNameHash(&sL), TksPubCrcNameHash(&sU)) << pName;
        EXPECT_EQ(TksPubCrcNameHash(&sU),
                  MscPubCrc16(0xFFFF, reinterpret_cast<const UI8 *>(sUpper.data()),
                              static_cast<UI32>(sUpper.size())));
    }
    SRbfRING sA = TksTestRing("A"), sB = TksTestRing("B");
    // Checks that the hash depends on the characters themselves.
    EXPECT_NE(TksPubCrcNameHash(&sA), TksPubCrcNameHash(&sB));
}

TEST(TksNameHash, ShortHashIsLengthAndFirstLetter)
{
    // The high byte is the name length and the low byte the upper-cased first character: "Print"
    // gives 0x05 and 0x50, and "a" gives 0x0141. The 300-character name shows the length capped at
    // 0xFF rather than wrapping, and "" gives 0.
    struct {
        std::string mName;
        UI16 mHash;
    } aCases[] = {
        {"Print", 0x0550},
        {"a", 0x0141},
        {"ab$", 0x0341},
        {"_x", 0x025F},
        {std::string(300, 'z'), 0xFF5A},
        {"", 0x0000},
    };
    for (auto &rCase : aCases) {
        SRbfRING sRing = TksTestRing(rCase.mName);
        EXPECT_EQ(TksPubShortNameHash(&sRing), rCase.mHash) << rCase.mName;
    }
}

TEST(TksNameHash, VariantPicksItsHashAndSegmentsDoNotMatter)
{
    // sSplit holds the name in two segments, "cou" and then "Nter" set into the second buffer
    // slot. This checks that both hashes read across segments and ignore case.
    std::string s1 = "cou", s2 = "Nter";
    SRbfRING sSplit = TksTestRing(s1);
    RbfPubInitSegment(&sSplit.mBuffer[1], s2.data(), static_cast<UI16>(s2.size()));
    SRbfRING sWhole = TksTestRing("COUNTER");
    EXPECT_EQ(TksPubCrcNameHash(&sSplit), TksPubCrcNameHash(&sWhole));
    EXPECT_EQ(TksPubShortNameHash(&sSplit), TksPubShortNameHash(&sWhole));
#if QV_VARIANT_KORVO
    EXPECT_EQ(TksPubNameHash(&sWhole), TksPubShortNameHash(&sWhole));
#else
    EXPECT_EQ(TksPubNameHash(&sWhole), TksPubCrcNameHash(&sWhole));
#endif
}

// ---------------------------------------------------------------------------
// Chains
// ---------------------------------------------------------------------------

TEST_F(TksFile, GlobalsFormAChainThatLookUpsWalk)
{
    STksFILE *pFile = startProgram("g.qvc");
    ASSERT_NE(pFile, nullptr);
    STksCHAIN sGlobals;
    TksPubChainInit(&sGlobals);
    UI16 nA = 0, nB = 0, nC = 0;
    // A STATEMENT with one operand of 0 takes one word, as the +1 in Counter's offset below
    // confirms.
    ASSERT_EQ(TksPubEmit1(pFile, TKS_OP_STATEMENT, 0), QVRC_SUCCESS);
    ASSERT_EQ(dim(pFile, &sGlobals, "A", 0, SL, 1, &nA), QVRC_SUCCESS);
    ASSERT_EQ(dim(pFile, &sGlobals, "B$", 0, ST, 1, &nB), QVRC_SUCCESS);
    ASSERT_EQ(TksPubEmit1(pFile, TKS_OP_STATEMENT, 0), QVRC_SUCCESS);
    // An array length of TKS_NONE leaves the length open for a later patch; Counter is at address
    // 2.
    ASSERT_EQ(dim(pFile, &sGlobals, "Counter", 2, UL, TKS_NONE, &nC), QVRC_SUCCESS);
    // A DIM record is six words, followed by its name's words when names are stored.
    EXPECT_EQ(nB, nA + 6 + nameWords("A"));
    // The +1 is the STATEMENT emitted before Counter.
    EXPECT_EQ(nC, nB + 6 + nameWords("B$") + 1);
    EXPECT_EQ(sGlobals.mFirst, nA);
    // mLastLink holds the offset of Counter's next-link word, one word into its record, the same
    // place TKS_DIM_NEXT reads below.
    EXPECT_EQ(sGlobals.mLastLink, nC + 1);
    // The array length was left open and is patched now.
    ASSERT_EQ(TksPubPatchWord(pFile, nC + TKS_DIM_ARRAYLEN, 10), QVRC_SUCCESS);

    std::vector<UI16> aWords = TksTestAllWords(pFile);
    // The next links run from A to B$ to Counter, and Counter ends the chain with TKS_NONE.
    EXPECT_EQ(aWords[nA + TKS_DIM_NEXT], nB);
    EXPECT_EQ(aWords[nB + TKS_DIM_NEXT], nC);
    EXPECT_EQ(aWords[nC + TKS_DIM_NEXT], TKS_NONE);
    SRbfRING sB = TksTestRing("B$");
    // B$'s record word by word: opcode word, next link (Counter), name hash, address 0, type, and
    // array length 1.
    EXPECT_EQ((std::vector<UI16>(aWords.begin() + nB, aWords.begin() + nB + 6)),
              (std::vector<UI16>{0x6080, nC, TksPubNameHash(&sB), 0, ST, 1}));
    if (TKS_NAMES_IN_FILE) {
        // The name follows its record as a short STRCONST in upper case.
        EXPECT_EQ((std::vector<UI16>(aWords.begin() + nB + 6, aWords.begin() + nB + 9)),
                  (std::vector<UI16>{0x30FB, 2, 0x2442}));
    }

    // Lookups ignore case and need the whole name, so the prefix "counte" fails; Counter reports
    // its patched length of 10.
    struct {
        const char *mpName;
        QVRESULTCODE mResult;
        UI16 mDim, mAddress, mType, mArrayLen;
    } aLookups[] = {
        {"A", QVRC_SUCCESS, nA, 0, SL, 1},
        {"b$", QVRC_SUCCESS, nB, 0, ST, 1},
        {"COUNTER", QVRC_SUCCESS, nC, 2, UL, 10},
        {"counte", QVRC_TKS_VARIABLE_UNKNOWN, 0, 0, 0, 0},
        {"C", QVRC_TKS_VARIABLE_UNKNOWN, 0, 0, 0, 0},
    };
    for (auto &rLookup : aLookups) {
        SCOPED_TRACE(rLookup.mpName);
        // mMemSpace starts at 7 so the test can see that findVar leaves it alone; the other fields
        // are checked after each successful lookup.
        STksVARDEF sVar{0, 0, 0, 0, 7};
        ASSERT_EQ(findVar(pFile, sGlobals.mFirst, rLookup.mpName, &sVar), rLookup.mResult);
        if (rLookup.mResult == QVRC_SUCCESS) {
            EXPECT_EQ(sVar.mDimOffset, rLookup.mDim);
            EXPECT_EQ(sVar.mAddress, rLookup.mAddress);
            EXPECT_EQ(sVar.mVarType, rLookup.mType);
            EXPECT_EQ(sVar.mArrayLen, rLookup.mArrayLen);
            EXPECT_EQ(sVar.mMemSpace, 7); // left to the caller
        }
    }
    // An empty chain knows nothing.
    STksVARDEF sVar{};
    EXPECT_EQ(findVar(pFile, TKS_NONE, "A", &sVar), QVRC_TKS_VARIABLE_UNKNOWN);

    // Closed and patched, the globals are found by name.
    ASSERT_EQ(TksPubWriteEnd(pFile), QVRC_SUCCESS);
    // The fourth argument is the global chain's start, which lands in word 5 and is where
    // TksPubFindGlobal later starts its walk.
    ASSERT_EQ(TksPubPatchHeader(pFile, 22, 1, sGlobals.mFirst, TKS_NONE), QVRC_SUCCESS);
    UI16 nSize = TksPubGetSize(pFile);
    ASSERT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
    // Words 2 to 6 on disk: the size the patch wrote, then its four arguments in order.
    std::vector<UI16> aDisk = diskWords("g.qvc");
    EXPECT_EQ((std::vector<UI16>(aDisk.begin() + 2, aDisk.begin() + 7)),
              (std::vector<UI16>{nSize, 22, 1, nA, TKS_NONE}));
    SRbfRING sName = TksTestRing("g.qvc");
    ASSERT_EQ(TksPubOpen(1, &sName, &pFile), QVRC_SUCCESS);
    SRbfRING sCounter = TksTestRing("counter");
    // A global lookup in the reopened file also sets the memory space to global, which findVar
    // left untouched.
    ASSERT_EQ(TksPubFindGlobal(pFile, &sCounter, &sVar), QVRC_SUCCESS);
    EXPECT_EQ(sVar.mAddress, 2);
    EXPECT_EQ(sVar.mMemSpace, QVLVARSPACE_GLOBAL);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

TEST_F(TksFile, NamesWithTheSameShortHashStayApart)
{
    // "AB" and "AC" share the short hash; the terminal engine tells them apart
    // by the stored name, the cross-compiler by their CRC hashes.
    STksFILE *pFile = startProgram("h.qvc");
    STksCHAIN sGlobals;
    TksPubChainInit(&sGlobals);
    ASSERT_EQ(dim(pFile, &sGlobals, "AB", 0, SL), QVRC_SUCCESS);
    ASSERT_EQ(dim(pFile, &sGlobals, "AC", 2, SL), QVRC_SUCCESS);
    STksVARDEF sVar{};
    ASSERT_EQ(findVar(pFile, sGlobals.mFirst, "ac", &sVar), QVRC_SUCCESS);
    EXPECT_EQ(sVar.mAddress, 2);
    // "AD" has the same short hash as well, but no record, so both variants must reject it.
    EXPECT_EQ(findVar(pFile, sGlobals.mFirst, "AD", &sVar), QVRC_TKS_VARIABLE_UNKNOWN);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

TEST_F(TksFile, RoutinesChainAndTheirArgumentsFollowTheRecord)
{
    STksFILE *pFile = startProgram("r.qvc");
    ASSERT_NE(pFile, nullptr);
    STksCHAIN sLabels, sGlobals;
    TksPubChainInit(&sLabels);
    TksPubChainInit(&sGlobals);
    ASSERT_EQ(dim(pFile, &sGlobals, "G", 0, SL), QVRC_SUCCESS);

    struct {
        const char *mpName;
        bool mfFunction;
        UI16 mRecordWords;
        UI16 mOffset;
        STksCHAIN msLocals;
    } aRoutines[] = {{"Show", false, 7, 0, {}}, {"Twice$", true, 8, 0, {}}};
    for (auto &rRoutine : aRoutines) {
        UI16 nJump = 0;
        TksPubChainInit(&rRoutine.msLocals);
        // Before each routine a JMP with an open target is emitted so that straight-line code
        // skips the routine. nJump is the offset of its target word, and the routine record starts
        // right after it.
        ASSERT_EQ(TksPubEmitJump(pFile, TKS_OP_JMP, 0, TKS_NONE, &nJump), QVRC_SUCCESS);
        ASSERT_EQ(routine(pFile, &sLabels, rRoutine.mfFunction, rRoutine.mpName, &rRoutine.mOffset),
                  QVRC_SUCCESS);
        EXPECT_EQ(rRoutine.mOffset, nJump + 1);
        // The two arguments are the first DIMs in the routine's own local chain, written right
        // after the record and its name.
        ASSERT_EQ(dim(pFile, &rRoutine.msLocals, "X", 0, SL), QVRC_SUCCESS);
        ASSERT_EQ(dim(pFile, &rRoutine.msLocals, "Y$", 0, 0x90), QVRC_SUCCESS);
        // The body starts where the arguments end.
        UI16 nBody = TksPubGetSize(pFile);
        // The argument count and code start are patched in once the arguments are written.
        ASSERT_EQ(TksPubPatchWord(pFile, rRoutine.mOffset + TKS_RTN_NUMARGS, 2), QVRC_SUCCESS);
        ASSERT_EQ(TksPubPatchWord(pFile, rRoutine.mOffset + TKS_RTN_CODESTART, nBody),
                  QVRC_SUCCESS);
        if (!TKS_NAMES_IN_FILE) {
            // Without names, the body starts after the record plus two 6-word DIMs; for a SUB that
            // is 7 + 12 = 19 words past its offset.
            EXPECT_EQ(nBody, rRoutine.mOffset + rRoutine.mRecordWords + 12);
        }
        if (rRoutine.mfFunction) {
            ASSERT_EQ(TksPubPatchWord(pFile, rRoutine.mOffset + TKS_RTN_RETTYPE, ST), QVRC_SUCCESS);
        }
        // A DIM inside the body joins the same chain as the arguments.
        ASSERT_EQ(dim(pFile, &rRoutine.msLocals, "L", 2, SL), QVRC_SUCCESS);
        // ENDSUB or ENDFUNC carries the offset of its routine's record.
        ASSERT_EQ(TksPubEmit2(pFile, rRoutine.mfFunction ? TKS_OP_ENDFUNC : TKS_OP_ENDSUB, 0,
                              rRoutine.mOffset),
                  QVRC_SUCCESS);
        // The local counts are patched after the routine's end instruction is written.
        ASSERT_EQ(TksPubPatchWord(pFile, rRoutine.mOffset + TKS_RTN_SIMPLE_LOCALS, 4),
                  QVRC_SUCCESS);
        ASSERT_EQ(TksPubPatchWord(pFile, rRoutine.mOffset + TKS_RTN_COMPLEX_LOCALS, 1),
                  QVRC_SUCCESS);
        // The JMP before the routine now targets the word after ENDSUB or ENDFUNC, so it skips the
        // whole routine.
        ASSERT_EQ(TksPubPatchWord(pFile, nJump, TksPubGetSize(pFile)), QVRC_SUCCESS);
    }
    // The label chain starts with the first routine written.
    EXPECT_EQ(sLabels.mFirst, aRoutines[0].mOffset);

    for (auto &rRoutine : aRoutines) {
        SCOPED_TRACE(rRoutine.mpName);
        STksROUTINE sRoutine;
        // Each routine is found by name, and every field patched above is read back.
        ASSERT_EQ(findRoutine(pFile, sLabels.mFirst, rRoutine.mpName, &sRoutine), QVRC_SUCCESS);
        EXPECT_EQ(sRoutine.mOffset, rRoutine.mOffset);
        EXPECT_EQ(sRoutine.mOpcode, rRoutine.mfFunction ? TKS_OP_FUNCTION : TKS_OP_SUB);
        EXPECT_EQ(sRoutine.mNumArgs, 2);
        EXPECT_EQ(sRoutine.mSimpleLocals, 4);
        EXPECT_EQ(sRoutine.mComplexLocals, 1);
        EXPECT_EQ(sRoutine.mRetType, rRoutine.mfFunction ? ST : 0);
        // The first argument sits right after the record and its stored name, at the same offset
        // where the local chain starts.
        EXPECT_EQ(sRoutine.mFirstArg,
                  rRoutine.mOffset + rRoutine.mRecordWords + nameWords(rRoutine.mpName));
        EXPECT_EQ(sRoutine.mFirstArg, rRoutine.msLocals.mFirst);
        // The arguments, one after the other, then the body.
        UI16 nAt = sRoutine.mFirstArg;
        STksVARDEF sArg{};
        ASSERT_EQ(TksPubReadDim(pFile, &nAt, &sArg), QVRC_SUCCESS);
        EXPECT_EQ(sArg.mVarType, SL);
        ASSERT_EQ(TksPubReadDim(pFile, &nAt, &sArg), QVRC_SUCCESS);
        EXPECT_EQ(sArg.mVarType, 0x90);
        // Reading two DIMs from mFirstArg lands exactly on mCodeStart, so the arguments are
        // contiguous and nothing lies between them and the body.
        EXPECT_EQ(nAt, sRoutine.mCodeStart);
        // Locals: arguments and the later DIM share one chain.
        ASSERT_EQ(findVar(pFile, rRoutine.msLocals.mFirst, "l", &sArg), QVRC_SUCCESS);
        EXPECT_EQ(sArg.mAddress, 2);
        ASSERT_EQ(findVar(pFile, rRoutine.msLocals.mFirst, "Y$", &sArg), QVRC_SUCCESS);
        // The local chain holds no globals.
        EXPECT_EQ(findVar(pFile, rRoutine.msLocals.mFirst, "G", &sArg), QVRC_TKS_VARIABLE_UNKNOWN);
        STksROUTINE sAgain;
        // Reading the record directly at its offset gives the same code start as finding it by
        // name.
        ASSERT_EQ(TksPubReadRoutine(pFile, rRoutine.mOffset, &sAgain), QVRC_SUCCESS);
        EXPECT_EQ(sAgain.mCodeStart, sRoutine.mCodeStart);
    }
    STksROUTINE sRoutine;
    // Both a name that matches no label and an empty chain give QVRC_TOK_LABEL_MISSING.
    EXPECT_EQ(findRoutine(pFile, sLabels.mFirst, "Shows", &sRoutine), QVRC_TOK_LABEL_MISSING);
    EXPECT_EQ(findRoutine(pFile, TKS_NONE, "Show", &sRoutine), QVRC_TOK_LABEL_MISSING);
    // A routine is not a variable and a variable not a routine.
    EXPECT_EQ(TksPubReadRoutine(pFile, sGlobals.mFirst, &sRoutine), QVRC_TKS_PCODEFILE_INVALID);
    STksVARDEF sVar{};
    UI16 nAt = aRoutines[0].mOffset;
    EXPECT_EQ(TksPubReadDim(pFile, &nAt, &sVar), QVRC_TKS_PCODEFILE_INVALID);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

// ---------------------------------------------------------------------------
// Streaming through the page cache
// ---------------------------------------------------------------------------

TEST_F(TksFile, LargestFileStreamsPatchesAndReadsBackEveryWhere)
{
    STksFILE *pFile = create("big.qvc");
    ASSERT_NE(pFile, nullptr);
    // Each word's value is derived from its index, so any word read back can be checked; for
    // example, word 4000 holds 4000*7+3 = 28003.
    auto pattern = [](UI32 i) { return static_cast<UI16>(i * 7 + 3); };
    std::vector<UI16> aChunk(100);
    // Fills the file to exactly TKS_MAX_WORDS in 100-word chunks, cutting the last chunk short
    // when the maximum is not a multiple of 100.
    for (UI32 nAt = 0; nAt < TKS_MAX_WORDS; nAt += static_cast<UI32>(aChunk.size())) {
        UI16 nCount = static_cast<UI16>(std::min<UI32>(aChunk.size(), TKS_MAX_WORDS - nAt));
        for (UI16 i = 0; i < nCount; i++) {
            aChunk[i] = pattern(nAt + i);
        }
        ASSERT_EQ(TksPubWriteWords(pFile, aChunk.data(), nCount), QVRC_SUCCESS);
        // Now and then read an early word back while writing goes on.
        if (nAt % 5000 == 0) {
            UI16 nWord = 0;
            UI16 nBack = static_cast<UI16>(nAt / 3);
            ASSERT_EQ(TksPubReadWords(pFile, nBack, &nWord, 1), QVRC_SUCCESS);
            ASSERT_EQ(nWord, pattern(nBack));
        }
    }
    EXPECT_EQ(TksPubGetSize(pFile), TKS_MAX_WORDS);
    UI16 nWord = 0;
    // A full file refuses even one more word.
    EXPECT_EQ(TksPubWriteWords(pFile, &nWord, 1), QVRC_TOK_PCODE_WRITE_OVERRUN);
    // Patches land in pages written back long ago and in cached ones.
    const UI16 naPatchAt[] = {0, 255, 256, 4000, 0x8000, TKS_MAX_WORDS - 1};
    for (UI16 nAt : naPatchAt) {
        ASSERT_EQ(TksPubPatchWord(pFile, nAt, static_cast<UI16>(~pattern(nAt))), QVRC_SUCCESS);
    }
    // Reads across page edges, from everywhere.
    for (UI32 nAt = 0; nAt + 300 < TKS_MAX_WORDS; nAt += 4099) {
        std::vector<UI16> aRead(300);
        ASSERT_EQ(TksPubReadWords(pFile, static_cast<UI16>(nAt), aRead.data(), 300), QVRC_SUCCESS);
        for (UI32 i = 0; i < 300; i++) {
            bool fPatched = std::find(std::begin(naPatchAt), std::end(naPatchAt), nAt + i) !=
                            std::end(naPatchAt);
            ASSERT_EQ(aRead[i], fPatched ? UI16(~pattern(nAt + i)) : pattern(nAt + i)) << nAt + i;
        }
    }
    // Two words starting at the last word reach past the end, so the read fails.
    EXPECT_EQ(TksPubReadWords(pFile, TKS_MAX_WORDS - 1, aChunk.data(), 2),
              QVRC_TKS_FILE_READ_ERROR);
    ASSERT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);

    // After close the disk holds exactly TKS_MAX_WORDS words: the pattern plus the patches.
    std::vector<UI16> aDisk = diskWords("big.qvc");
    ASSERT_EQ(aDisk.size(), TKS_MAX_WORDS);
    for (UI32 i = 0; i < TKS_MAX_WORDS; i++) {
        bool fPatched =
            std::find(std::begin(naPatchAt), std::end(naPatchAt), i) != std::end(naPatchAt);
        ASSERT_EQ(aDisk[i], fPatched ? UI16(~pattern(i)) : pattern(i)) << i;
    }
}

// ---------------------------------------------------------------------------
// Invalidation and failures
// ---------------------------------------------------------------------------

TEST_F(TksFile, InvalidatedFileIsRefusedByEveryReader)
{
    STksFILE *pFile = startProgram("bad.qvc");
    ASSERT_NE(pFile, nullptr);
    STksCHAIN sGlobals;
    TksPubChainInit(&sGlobals);
    ASSERT_EQ(dim(pFile, &sGlobals, "A", 0, SL), QVRC_SUCCESS);
    ASSERT_EQ(TksPubWriteEnd(pFile), QVRC_SUCCESS);
    ASSERT_EQ(TksPubPatchHeader(pFile, 2, 0, sGlobals.mFirst, TKS_NONE), QVRC_SUCCESS);
    std::vector<UI16> aBefore = TksTestAllWords(pFile);
    // Passing true invalidates the file as it closes.
    ASSERT_EQ(TksPubClose(&pFile, true), QVRC_SUCCESS);

    std::vector<UI16> aDisk = diskWords("bad.qvc");
    ASSERT_EQ(aDisk.size(), aBefore.size());
    // Invalidation zeroes word 0 only; every later word matches what the open file held.
    EXPECT_EQ(aDisk[0], 0);
    EXPECT_TRUE(std::equal(aDisk.begin() + 1, aDisk.end(), aBefore.begin() + 1));

    SRbfRING sName = TksTestRing("bad.qvc"), sA = TksTestRing("A");
    ASSERT_EQ(TksPubOpen(1, &sName, &pFile), QVRC_SUCCESS);
    UI16 nFirstVar = 0;
    STksHEADER sHeader;
    STksVARDEF sVar{};
    // Opening still succeeds, but each reader of the contents refuses the file.
    EXPECT_EQ(TksPubCheckFile(pFile, &nFirstVar), QVRC_TKS_PCODEFILE_INVALID);
    EXPECT_EQ(TksPubReadHeader(pFile, &sHeader), QVRC_TKS_PCODEFILE_INVALID);
    EXPECT_EQ(TksPubFindGlobal(pFile, &sA, &sVar), QVRC_TKS_PCODEFILE_INVALID);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

TEST_F(TksFile, UnfinishedFileIsNotAFinishedOne)
{
    // Closed without the closing patch: word 2 still 0xFFFF.
    STksFILE *pFile = startProgram("part.qvc");
    ASSERT_NE(pFile, nullptr);
    ASSERT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
    SRbfRING sName = TksTestRing("part.qvc");
    ASSERT_EQ(TksPubOpen(1, &sName, &pFile), QVRC_SUCCESS);
    STksHEADER sHeader;
    // The refused header is still copied into sHeader, so its size word can be checked.
    EXPECT_EQ(TksPubReadHeader(pFile, &sHeader), QVRC_TKS_PCODEFILE_INVALID);
    EXPECT_EQ(sHeader.mWords[TKS_HDR_SIZE], TKS_NONE);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

TEST_F(TksFile, FailedWritesAreReported)
{
    // Every write to the output fails as on a full disk.
    ASSERT_EQ(symlink("/dev/full", mDir.file("full.qvc").c_str()), 0);
    // startProgram writes through the page cache, so the target's failing writes may only show
    // when pages are written back.
    STksFILE *pFile = startProgram("full.qvc");
    ASSERT_NE(pFile, nullptr);
    std::vector<UI16> aWords(200, 0x1001);
    QVRESULTCODE nResult = QVRC_SUCCESS;
    // Writes up to 20000 words and stops at the first call that fails.
    for (int i = 0; i < 100 && nResult == QVRC_SUCCESS; i++) {
        nResult = TksPubWriteWords(pFile, aWords.data(), 200);
    }
    // Either a write-back already failed or closing finds out.
    EXPECT_TRUE(nResult == QVRC_SUCCESS || nResult == QVRC_TOK_PCODE_WRITE_ERROR) << nResult;
    // Close reports the failed write-back and still clears the handle.
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_TOK_PCODE_WRITE_ERROR);
    EXPECT_EQ(pFile, nullptr);
}

TEST_F(TksFile, ReadOnlyHandlesRefuseWritesAndNullHandlesAreRefused)
{
    STksFILE *pFile = startProgram("ro.qvc");
    ASSERT_EQ(TksPubWriteEnd(pFile), QVRC_SUCCESS);
    ASSERT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
    SRbfRING sName = TksTestRing("ro.qvc");
    ASSERT_EQ(TksPubOpen(1, &sName, &pFile), QVRC_SUCCESS);
    UI16 nWord = 0;
    // A handle from TksPubOpen only reads: each writing call returns QVRC_TKS_NOT_VALID, and its
    // maximum size is 0.
    EXPECT_EQ(TksPubWriteWords(pFile, &nWord, 1), QVRC_TKS_NOT_VALID);
    EXPECT_EQ(TksPubPatchWord(pFile, 0, 1), QVRC_TKS_NOT_VALID);
    EXPECT_EQ(TksPubReserve(pFile, 1, nullptr), QVRC_TKS_NOT_VALID);
    EXPECT_EQ(TksPubEmit1(pFile, TKS_OP_END, 0), QVRC_TKS_NOT_VALID);
    EXPECT_EQ(TksPubGetMaxSize(pFile), 0);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
    // 18 words: 9 for the header, SCRIPTNAME, 5 for the six-character name (two prefix words plus
    // three), and the three from TksPubWriteEnd. The refused writes added nothing.
    EXPECT_EQ(diskWords("ro.qvc").size(), 9u + 1 + 5 + 3);

    EXPECT_EQ(TksPubWriteWords(nullptr, &nWord, 1), QVRC_NULL_POINTER);
    EXPECT_EQ(TksPubReadWords(nullptr, 0, &nWord, 1), QVRC_NULL_POINTER);
    // Closing through a null pointer, or through a handle that is already null, succeeds and does
    // nothing.
    EXPECT_EQ(TksPubClose(nullptr, false), QVRC_SUCCESS);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

TEST_F(TksFile, OpenReportsTheAdaptersCodeAndRefusesOversizedFiles)
{
    SRbfRING sMissing = TksTestRing("missing.qvc");
    // pFile starts non-null so the test can see that a failed open resets it.
    STksFILE *pFile = reinterpret_cast<STksFILE *>(1);
    // The file adapter's open failure is passed back unchanged.
    EXPECT_EQ(TksPubOpen(1, &sMissing, &pFile), QVRC_FSA_OPEN_FAIL);
    EXPECT_EQ(pFile, nullptr);
    // 0x20000 bytes is 0x10000 words, one more than a UI16 size can express, so the file is
    // refused as invalid.
    TestWriteFile(mDir.file("huge.qvc"), std::string(0x20000, '\x01'));
    SRbfRING sHuge = TksTestRing("huge.qvc");
    EXPECT_EQ(TksPubOpen(1, &sHuge, &pFile), QVRC_TKS_PCODEFILE_INVALID);
    EXPECT_EQ(pFile, nullptr);
    // One word less is a file the reader takes.
    TestWriteFile(mDir.file("max.qvc"), std::string(0x1FFFE, '\x01'));
    SRbfRING sMax = TksTestRing("max.qvc");
    ASSERT_EQ(TksPubOpen(1, &sMax, &pFile), QVRC_SUCCESS);
    EXPECT_EQ(TksPubGetSize(pFile), 0xFFFF);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

// What a compile may replace: nothing, or the start of a compiled program
// (finished, being written, invalidated); any other bytes are the user's.
TEST(TksReplace, OnlyCompiledProgramsAndEmptyFilesMayBeReplaced)
{
    // Each case pairs a file's leading bytes with whether a compile may overwrite that file.
    struct Case {
        std::vector<UI8> bytes;
        bool replaceable;
    };
    // Words are stored low byte first (word 0x90FE is the bytes 0xFE, 0x90), so the version's high
    // byte is the fourth byte.
    const UI8 nVersion = TKS_LANGUAGE_VERSION >> 8;
    const Case cases[] = {
        {{}, true},
        {{0xFE, 0x90, 0x05, nVersion}, true},             // a HEADER
        {{0xFE, 0x91, 0x01, nVersion, 0xFF, 0xFF}, true}, // against a factory program
        {{0x00, 0x00, 0x05, nVersion}, true},             // invalidated at close
        {{0x00, 0x00, 0x05, 0x07}, false},                // zeros, then no language version
        {{0xFE, 0x80, 0x05, nVersion}, false},            // 0xFE of another length
        {{0xFE, 0x90}, false},                            // too short for a header
        {{'m', 'y', ' ', 'n', 'o', 't', 'e', 's'}, false},
    };
    // TksPubIsCompiledStart decides from the leading bytes alone: no bytes at all is accepted,
    // while two bytes are too short.
    for (const Case &c : cases) {
        EXPECT_EQ(TksPubIsCompiledStart(c.bytes.data(), UI32(c.bytes.size())), c.replaceable)
            << testing::PrintToString(c.bytes);
    }
}
