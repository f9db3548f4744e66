// Instruction encodings: each case builds one instruction with the writer and
// compares the words it appends; then the room checks, the literal decoding
// and the programming errors the emitters refuse.
#include <functional>
#include <string>
#include <vector>

#include "Qvl/QvlPublic.h"
#include "QvlTestSupport.h"
#include "TksTestSupport.h"

namespace {

// One encoding case: a label, a call that emits a single instruction into an empty file, and the
// exact words expected.
struct SEmitCase {
    const char *mpWhat;
    std::function<QVRESULTCODE(STksFILE *)> mEmit;
    std::vector<UI16> mWords;
};

// Builds a variable definition from address, type, space and array length, with 0 in the first
// field; the brace order must follow the members of STksVARDEF.
STksVARDEF var(UI16 nAddress, UI16 nType, UI16 nSpace, UI16 nArrayLen = 1)
{
    return STksVARDEF{0, nAddress, nType, nArrayLen, nSpace};
}

// Pads odd-length text with a NUL so it fills whole words, then converts the bytes to words; 27
// bytes give 14 words.
std::vector<UI16> textWords(const std::string &sText)
{
    std::string sPadded = sText;
    if (sPadded.size() % 2 != 0) {
        sPadded += '\0';
    }
    return TksTestWordsOfBytes(sPadded);
}

// Appends the tail to a copy of the head, putting the instruction's first words before its text
// words.
std::vector<UI16> concat(std::vector<UI16> aHead, const std::vector<UI16> &aTail)
{
    aHead.insert(aHead.end(), aTail.begin(), aTail.end());
    return aHead;
}

const UI16 SL = QVLTYPE_SINT32;
const UI16 UL = QVLTYPE_UINT32;
const UI16 ST = QVLTYPE_STRING;
const UI16 LOC = QVLVARSPACE_LOCAL;
const UI16 GLO = QVLVARSPACE_GLOBAL;
const UI16 SUP = QVLVARSPACE_SUPER;

// Emits plain text as a STRCONST through a one-segment ring; nullptr asks for no offset back.
QVRESULTCODE text(STksFILE *pFile, const std::string &sText)
{
    SRbfRING sRing = TksTestRing(sText);
    return TksPubEmitStrConstText(pFile, &sRing, nullptr);
}

// The same for a quoted literal token, which the emitter decodes (quotes, doubled quotes and
// backslash escapes) before writing.
QVRESULTCODE literal(STksFILE *pFile, const std::string &sToken)
{
    SRbfRING sRing = TksTestRing(sToken);
    return TksPubEmitStrConstLiteral(pFile, &sRing, nullptr);
}

// Takes sVar by value so each case can build it inline.
QVRESULTCODE access(STksFILE *pFile, ETksACCESS eAccess, STksVARDEF sVar)
{
    return TksPubEmitVarAccess(pFile, eAccess, &sVar);
}

// In these cases the top four bits of the first word give the instruction's word count. 26 bytes
// take 13 text words plus two, 15 in all, so 0xF0FB. 27 bytes would need 16, beyond four bits, so
// the count bits are 0 and a length word of 16 (the words after the first) comes before the byte
// count.
const std::string s26(26, 'q');
const std::string s27(27, 'q');
// In the long form, 15 text words plus three make 18, so the length word reads 0x11 (17) and the
// byte count 0x1E (30).
const std::string s30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";

// clang-format off
const std::vector<SEmitCase> gaEmitCases = {
    {"STATEMENT 0", [](STksFILE *f) { return TksPubEmit1(f, TKS_OP_STATEMENT, 0); }, {0x1001}},
    {"STATEMENT 15", [](STksFILE *f) { return TksPubEmit1(f, TKS_OP_STATEMENT, 15); }, {0x1F01}},
    {"END", [](STksFILE *f) { return TksPubEmit1(f, TKS_OP_END, 0); }, {0x10FD}},
    {"ONERROR EXIT", [](STksFILE *f) { return TksPubEmit1(f, TKS_OP_ONERROR, 2); }, {0x1288}},
    {"ONERROR NEXT", [](STksFILE *f) { return TksPubEmit2(f, TKS_OP_ONERROR, 1, 0x40); }, {0x2188, 0x0040}},
    {"THROWEVENT", [](STksFILE *f) { return TksPubEmit2(f, TKS_OP_THROWEVENT, 15, 3); }, {0x2F8E, 0x0003}},
    {"ONEVENT", [](STksFILE *f) { return TksPubEmit3(f, TKS_OP_ONEVENT, 1, 0, 0x33); }, {0x3187, 0x0000, 0x0033}},
    {"STDSIMPL", [](STksFILE *f) { return TksPubEmit3(f, TKS_OP_STDSIMPL, 4, 0, 1); }, {0x34A3, 0x0000, 0x0001}},
    {"STDCHR tab", [](STksFILE *f) { return TksPubEmit2(f, TKS_OP_STDCHR, 0, 9); }, {0x20A1, 0x0009}},
    {"NEWCOMPLEX", [](STksFILE *f) { return TksPubEmit2(f, TKS_OP_NEWCOMPLEX, 1, ST); }, {0x21CE, 0x0010}},
    {"STRCAT of a STRCONST", [](STksFILE *f) { return TksPubEmit2(f, TKS_OP_STRCAT, 1, 0x20); }, {0x21CC, 0x0020}},
    {"STRCAT of the stack", [](STksFILE *f) { return TksPubEmit1(f, TKS_OP_STRCAT, 0); }, {0x10CC}},
    {"ADD SLONG", [](STksFILE *f) { return TksPubEmit1(f, TKS_OP_ADD, 4); }, {0x14C5}},
    {"SUBTRACT ULONG", [](STksFILE *f) { return TksPubEmit1(f, TKS_OP_SUBTRACT, 3); }, {0x13C4}},
    {"JMPNEVER three words", [](STksFILE *f) { return TksPubEmitN(f, TKS_OP_JMPNEVER, 0, 3, nullptr, 0); },
     {0x40F1, 0xFFFF, 0xFFFF, 0xFFFF}},
    {"JMPEQ of an IF", [](STksFILE *f) { const UI16 t[] = {0x10}; return TksPubEmitTyped(f, TKS_OP_JMPEQ, SL, 2, t, 1); },
     {0x34F6, 0x0010, 0xFFFF}},
    {"PUSHIMM 5", [](STksFILE *f) { return TksPubEmitPushImm(f, SL, 5); }, {0x30D2, 0x0000, 0x0005}},
    {"PUSHIMM -5", [](STksFILE *f) { return TksPubEmitPushImm(f, SL, static_cast<UI32>(-5)); }, {0x30D2, 0xFFFF, 0xFFFB}},
    {"PUSHIMM ULONG", [](STksFILE *f) { return TksPubEmitPushImm(f, UL, 0x12345678); }, {0x30D2, 0x1234, 0x5678}},
    {"JMP placeholder", [](STksFILE *f) { return TksPubEmitJump(f, TKS_OP_JMP, 0, TKS_NONE, nullptr); }, {0x20F8, 0xFFFF}},
    {"JMPEQ SLONG", [](STksFILE *f) { return TksPubEmitJump(f, TKS_OP_JMPEQ, SL, 0x20, nullptr); }, {0x24F6, 0x0020}},
    {"JMPNE after WAITEVENT", [](STksFILE *f) { return TksPubEmitJump(f, TKS_OP_JMPNE, 4, 0x30, nullptr); }, {0x24F7, 0x0030}},
    {"JMPIC", [](STksFILE *f) { return TksPubEmitJump(f, TKS_OP_JMPIC, 0, 0x11, nullptr); }, {0x20AF, 0x0011}},
    {"SELECT", [](STksFILE *f) { return TksPubEmitSelect(f, UL, 0x12); }, {0x23A9, 0x0012}},
    {"CASE one value", [](STksFILE *f) { return TksPubEmitCase(f, SL, 7, nullptr); }, {0x44A8, 0xFFFF, 0x0000, 0x0007}},
    {"CASERANGE", [](STksFILE *f) { return TksPubEmitCaseRange(f, UL, 1, 0x10000, nullptr); },
     {0x63A7, 0xFFFF, 0x0000, 0x0001, 0x0001, 0x0000}},
    {"CASE list", [](STksFILE *f) { const UI32 v[] = {1, 2, 0xFFFFFFFF}; return TksPubEmitCaseList(f, SL, v, 3, nullptr); },
     {0x04A8, 0x0008, 0xFFFF, 0x0000, 0x0001, 0x0000, 0x0002, 0xFFFF, 0xFFFF}},
    {"built-in function 300", [](STksFILE *f) { return TksPubEmitBuiltinCall(f, true, 300, 4, 0); }, {0x30D0, 0x002C, 0x0004}},
    {"built-in function 255", [](STksFILE *f) { return TksPubEmitBuiltinCall(f, true, 255, 0, 1); }, {0x30FA, 0x00FF, 0x0100}},
    {"built-in subroutine 5", [](STksFILE *f) { return TksPubEmitBuiltinCall(f, false, 5, 2, 1); }, {0x30F9, 0x0005, 0x0102}},
    {"built-in subroutine 256", [](STksFILE *f) { return TksPubEmitBuiltinCall(f, false, 256, 255, 255); }, {0x30D1, 0x0000, 0xFFFF}},
    {"built-in function 511", [](STksFILE *f) { return TksPubEmitBuiltinCall(f, true, 511, 0, 0); }, {0x30D0, 0x00FF, 0x0000}},
    {"NEWREFERENCE global string", [](STksFILE *f) { STksVARDEF v = var(3, ST, GLO); return TksPubEmitNewReference(f, &v); },
     {0x30CF, 0x0003, 0x0190}},
    {"NEWREFERENCE super SLONG", [](STksFILE *f) { STksVARDEF v = var(2, SL, SUP); return TksPubEmitNewReference(f, &v); },
     {0x30CF, 0x0002, 0x0284}},
    {"DROP one complex", [](STksFILE *f) { return TksPubEmitDrop(f, true, 1); }, {0x21CA, 0x0001}},
    {"DROP simple units", [](STksFILE *f) { return TksPubEmitDrop(f, false, 4); }, {0x20CA, 0x0004}},
    {"PUSHVARSG", [](STksFILE *f) { return access(f, TKS_ACCESS_PUSH, var(0, SL, GLO)); }, {0x22EF, 0x0000}},
    {"POPVARSG", [](STksFILE *f) { return access(f, TKS_ACCESS_POP, var(0, SL, GLO)); }, {0x22E9, 0x0000}},
    {"PUSHVARSL ULONG", [](STksFILE *f) { return access(f, TKS_ACCESS_PUSH, var(6, UL, LOC)); }, {0x22EE, 0x0006}},
    {"POPVARSS", [](STksFILE *f) { return access(f, TKS_ACCESS_POP, var(8, SL, SUP)); }, {0x22EA, 0x0008}},
    {"POPVARSL argument", [](STksFILE *f) { return access(f, TKS_ACCESS_POP, var(0x8002, SL, LOC)); }, {0x22E8, 0x8002}},
    {"POPVARCL argument", [](STksFILE *f) { return access(f, TKS_ACCESS_POP, var(0x8001, ST, LOC)); }, {0x21E5, 0x8001}},
    {"PUSHVARCG", [](STksFILE *f) { return access(f, TKS_ACCESS_PUSH, var(1, ST, GLO)); }, {0x21EC, 0x0001}},
    {"PUSHVARCS", [](STksFILE *f) { return access(f, TKS_ACCESS_PUSH, var(1, ST, SUP)); }, {0x21ED, 0x0001}},
    {"PUSHVARCL of a reference", [](STksFILE *f) { return access(f, TKS_ACCESS_PUSH, var(2, 0x84, LOC)); }, {0x21EB, 0x0002}},
    {"PUSHVARARRSG", [](STksFILE *f) { return access(f, TKS_ACCESS_PUSH_ELEMENT, var(4, SL, GLO, 10)); }, {0x32E3, 0x0004, 0x000A}},
    {"POPVARARRSL", [](STksFILE *f) { return access(f, TKS_ACCESS_POP_ELEMENT, var(4, UL, LOC, 3)); }, {0x32DC, 0x0004, 0x0003}},
    {"PUSHVARARRCS", [](STksFILE *f) { return access(f, TKS_ACCESS_PUSH_ELEMENT, var(5, ST, SUP, 7)); }, {0x31E1, 0x0005, 0x0007}},
    {"POPVARARRCG", [](STksFILE *f) { return access(f, TKS_ACCESS_POP_ELEMENT, var(0, ST, GLO, 2)); }, {0x31DA, 0x0000, 0x0002}},
    {"IPUSHVARCL of an integer", [](STksFILE *f) { return access(f, TKS_ACCESS_IPUSH, var(1, 0x84, LOC)); }, {0x22D6, 0x0001}},
    {"IPOPVARCL of a string", [](STksFILE *f) { return access(f, TKS_ACCESS_IPOP, var(0, 0x90, LOC)); }, {0x21D3, 0x0000}},
    {"IPOPVARCG of an ULONG", [](STksFILE *f) { return access(f, TKS_ACCESS_IPOP, var(3, 0x83, GLO)); }, {0x22D4, 0x0003}},
    {"IPUSHVARCS of a string", [](STksFILE *f) { return access(f, TKS_ACCESS_IPUSH, var(3, 0x90, SUP)); }, {0x21D8, 0x0003}},
    {"STRCONST ABC", [](STksFILE *f) { return text(f, "ABC"); }, {0x40FB, 0x0003, 0x4241, 0x0043}},
    {"STRCONST upper case", [](STksFILE *f) { return text(f, "ab1"); }, {0x40FB, 0x0003, 0x4241, 0x0031}},
    {"STRCONST empty", [](STksFILE *f) { return text(f, ""); }, {0x20FB, 0x0000}},
    {"STRCONST 26 bytes short", [](STksFILE *f) { return text(f, s26); },
     concat({0xF0FB, 26}, textWords(std::string(26, 'Q')))},
    {"STRCONST 27 bytes long", [](STksFILE *f) { return text(f, s27); },
     concat({0x00FB, 16, 27}, textWords(std::string(27, 'Q')))},
    {"STRCONST 30 bytes long", [](STksFILE *f) { return text(f, s30); }, concat({0x00FB, 0x0011, 0x001E}, textWords(s30))},
    {"literal with escapes", [](STksFILE *f) { return literal(f, "\"a\\tb\"\"c\""); },
     {0x00FB, 0x0005, 0x0005, 0x0961, 0x2262, 0x0063}},
    {"literal keeps case", [](STksFILE *f) { return literal(f, "\"Ab\""); }, {0x00FB, 0x0003, 0x0002, 0x6241}},
    {"literal with a hex escape", [](STksFILE *f) { return literal(f, "\"\\41\\0d\""); }, {0x00FB, 0x0003, 0x0002, 0x0D41}},
    {"empty literal", [](STksFILE *f) { return literal(f, "\"\""); }, {0x00FB, 0x0002, 0x0000}},
};
// clang-format on

} // namespace

// The fixture itself adds nothing; create, diskWords and the folder come from TksFolderTest.
class TksEmit : public TksFolderTest {};

TEST_F(TksEmit, EveryCaseWritesItsWords)
{
    // The expected words follow these patterns. PUSHIMM and CASE values are stored high word
    // first: -5 gives 0xFFFF, 0xFFFB. Built-in numbers from 256 up switch opcode and keep only the
    // low byte: 300 gives 0x30D0 with 0x002C. The two count arguments of a built-in call fill the
    // low and high byte of the third word: 2 and 1 give 0x0102. Literals always take the long form
    // and keep case, while text is upper-cased: "ab1" gives 0x4241, 0x0031.
    for (const SEmitCase &rCase : gaEmitCases) {
        SCOPED_TRACE(rCase.mpWhat);
        // Each case gets a new emit.qvc, so its words are checked from offset 0.
        STksFILE *pFile = create("emit.qvc");
        ASSERT_NE(pFile, nullptr);
        EXPECT_EQ(rCase.mEmit(pFile), QVRC_SUCCESS);
        EXPECT_EQ(TksTestAllWords(pFile), rCase.mWords);
        // Every instruction reads back as one instruction of that length.
        UI16 nAt = 0;
        STksINSTR sInstr;
        // Reading from 0 must advance nAt by exactly the expected word count, so the writer's
        // length fields and the reader's decoding agree, long forms included.
        EXPECT_EQ(TksPubReadInstruction(pFile, &nAt, &sInstr), QVRC_SUCCESS);
        EXPECT_EQ(nAt, rCase.mWords.size());
        EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
        // After close, the file on disk must hold the same words the writer reported.
        EXPECT_EQ(diskWords("emit.qvc"), rCase.mWords);
    }
}

TEST_F(TksEmit, PatchOffsetsNameTheOperandWords)
{
    STksFILE *pFile = create("emit.qvc");
    ASSERT_NE(pFile, nullptr);
    ASSERT_EQ(TksPubEmit1(pFile, TKS_OP_STATEMENT, 0), QVRC_SUCCESS);
    UI16 nJump = 0, nCase = 0, nRange = 0, nList = 0, nText = 0, nLiteral = 0, nReserved = 0;
    const UI32 naValues[] = {4, 5};
    SRbfRING sText = TksTestRing("NAME");
    SRbfRING sLiteral = TksTestRing("\"x\"");
    ASSERT_EQ(TksPubEmitJump(pFile, TKS_OP_JMP, 0, TKS_NONE, &nJump), QVRC_SUCCESS); // 1..2
    ASSERT_EQ(TksPubEmitCase(pFile, SL, 1, &nCase), QVRC_SUCCESS);                   // 3..6
    ASSERT_EQ(TksPubEmitCaseRange(pFile, SL, 2, 3, &nRange), QVRC_SUCCESS);          // 7..12
    ASSERT_EQ(TksPubEmitCaseList(pFile, SL, naValues, 2, &nList), QVRC_SUCCESS);     // 13..19
    ASSERT_EQ(TksPubEmitStrConstText(pFile, &sText, &nText), QVRC_SUCCESS);          // 20..23
    ASSERT_EQ(TksPubEmitStrConstLiteral(pFile, &sLiteral, &nLiteral), QVRC_SUCCESS); // 24..27
    ASSERT_EQ(TksPubReserve(pFile, 3, &nReserved), QVRC_SUCCESS);                    // 28..30
    // Each returned offset names the word to patch: 2 for the jump target, 4 and 8 for the CASE
    // and range placeholders, and 15 for the list, past its first word and its count word 14.
    // Text, literal and reservation report their first word.
    EXPECT_EQ(nJump, 2);
    EXPECT_EQ(nCase, 4);
    EXPECT_EQ(nRange, 8);
    EXPECT_EQ(nList, 15);
    EXPECT_EQ(nText, 20);
    EXPECT_EQ(nLiteral, 24);
    EXPECT_EQ(nReserved, 28);
    EXPECT_EQ(TksPubGetSize(pFile), 31);

    // Patching a placeholder changes that word only and leaves the end alone.
    ASSERT_EQ(TksPubPatchWord(pFile, nJump, 0x1234), QVRC_SUCCESS);
    ASSERT_EQ(TksPubPatchWord(pFile, nList, 0x0007), QVRC_SUCCESS);
    // Patching inside the reservation changes word 29 alone; its other words keep their 0xFFFF
    // filler.
    ASSERT_EQ(TksPubPatchWord(pFile, 29, 0xBEEF), QVRC_SUCCESS);
    EXPECT_EQ(TksPubGetSize(pFile), 31);
    ASSERT_EQ(TksPubEmit1(pFile, TKS_OP_END, 0), QVRC_SUCCESS);
    std::vector<UI16> aWords = TksTestAllWords(pFile);
    EXPECT_EQ(aWords[1], 0x20F8);
    EXPECT_EQ(aWords[2], 0x1234);
    EXPECT_EQ(aWords[14], 0x0006); // N of the list
    EXPECT_EQ(aWords[15], 0x0007);
    EXPECT_EQ((std::vector<UI16>{aWords[28], aWords[29], aWords[30]}),
              (std::vector<UI16>{0xFFFF, 0xBEEF, 0xFFFF}));
    // END lands at 31, right after the last reserved word, so the patches did not move the end.
    EXPECT_EQ(aWords[31], 0x10FD);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

TEST_F(TksEmit, AnInstructionThatDoesNotFitWritesNothing)
{
    // A file limited to TKS_MIN_WORDS words, filled to two words short of the limit, so every emit
    // below needs more room than is left.
    STksFILE *pFile = create("small.qvc", TKS_MIN_WORDS);
    ASSERT_NE(pFile, nullptr);
    ASSERT_EQ(TksPubReserve(pFile, TKS_MIN_WORDS - 2, nullptr), QVRC_SUCCESS);
    SRbfRING sLong = TksTestRing("\"abcdef\"");
    SRbfRING sName = TksTestRing("N");
    STksCHAIN sChain;
    TksPubChainInit(&sChain);
    struct {
        const char *mpWhat;
        std::function<QVRESULTCODE()> mEmit;
    } aCases[] = {
        {"PUSHIMM", [&] { return TksPubEmitPushImm(pFile, SL, 1); }},
        {"literal", [&] { return TksPubEmitStrConstLiteral(pFile, &sLong, nullptr); }},
        {"text", [&] { return TksPubEmitStrConstText(pFile, &sName, nullptr); }},
        {"DIM", [&] { return TksPubWriteDim(pFile, &sChain, &sName, 0, SL, 1, nullptr); }},
        {"CASE list",
         [&] {
             const UI32 v[] = {1};
             return TksPubEmitCaseList(pFile, SL, v, 1, nullptr);
         }},
        {"end", [&] { return TksPubWriteEnd(pFile); }},
        {"reserve", [&] { return TksPubReserve(pFile, 3, nullptr); }},
    };
    for (auto &rCase : aCases) {
        SCOPED_TRACE(rCase.mpWhat);
        // A refused emit returns the overrun code and leaves the size where it was, so no partial
        // instruction remains.
        EXPECT_EQ(rCase.mEmit(), QVRC_TOK_PCODE_WRITE_OVERRUN);
        EXPECT_EQ(TksPubGetSize(pFile), TKS_MIN_WORDS - 2);
    }
    // The refused DIM also leaves its chain untouched.
    EXPECT_EQ(sChain.mFirst, TKS_NONE);
    // What fits still goes in, up to the last word.
    EXPECT_EQ(TksPubEmit2(pFile, TKS_OP_JMP, 0, 0), QVRC_SUCCESS);
    EXPECT_EQ(TksPubEmit1(pFile, TKS_OP_END, 0), QVRC_TOK_PCODE_WRITE_OVERRUN);
    EXPECT_EQ(TksPubGetSize(pFile), TKS_MIN_WORDS);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

TEST_F(TksEmit, MalformedLiteralsAreRefusedAndWriteNothing)
{
    STksFILE *pFile = create("lit.qvc");
    ASSERT_NE(pFile, nullptr);
    const char *apBad[] = {
        "\"\\x\"",  // unknown escape
        "\"ab\\\"", // a backslash cut off by the closing quote
        "\"a\\4\"", // half a hex escape
        "\"a\"b\"", // a lone quote inside
        "abc",      // not a literal
        "\"",       // a lone quote
        "\"abc",    // no closing quote
    };
    // Each refused literal leaves the file empty, so nothing is appended before the token is
    // rejected.
    for (const char *pBad : apBad) {
        SCOPED_TRACE(pBad);
        EXPECT_EQ(literal(pFile, pBad), QVRC_MSC_INVALID_STRING);
        EXPECT_EQ(TksPubGetSize(pFile), 0);
    }
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

TEST_F(TksEmit, TextOverTwoSegmentsIsOneString)
{
    STksFILE *pFile = create("seg.qvc");
    ASSERT_NE(pFile, nullptr);
    // The literal token is split as "\"ab" and "c\\n\"". Decoded across the split it gives a, b, c
    // and a newline, 4 bytes, stored as 0x6261, 0x0A63.
    std::string s1 = "\"ab", s2 = "c\\n\"";
    SRbfRING sRing = TksTestRing(s1);
    RbfPubInitSegment(&sRing.mBuffer[1], s2.data(), static_cast<UI16>(s2.size()));
    ASSERT_EQ(TksPubEmitStrConstLiteral(pFile, &sRing, nullptr), QVRC_SUCCESS);
    std::string t1 = "ab", t2 = "c";
    SRbfRING sText = TksTestRing(t1);
    // "ab" plus "c" gives the same words as the one-segment "ABC" case.
    RbfPubInitSegment(&sText.mBuffer[1], t2.data(), static_cast<UI16>(t2.size()));
    ASSERT_EQ(TksPubEmitStrConstText(pFile, &sText, nullptr), QVRC_SUCCESS);
    EXPECT_EQ(TksTestAllWords(pFile), (std::vector<UI16>{0x00FB, 0x0004, 0x0004, 0x6261, 0x0A63,
                                                         0x40FB, 0x0003, 0x4241, 0x0043}));
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

TEST_F(TksEmit, LongLiteralSpansCachePages)
{
    STksFILE *pFile = create("long.qvc");
    ASSERT_NE(pFile, nullptr);
    std::string sBody;
    // 1000 letters make 500 text words; with three more words that is 503, so the length word
    // reads 502.
    for (int i = 0; i < 1000; i++) {
        sBody += static_cast<char>('a' + i % 26);
    }
    ASSERT_EQ(TksPubEmit1(pFile, TKS_OP_STATEMENT, 0), QVRC_SUCCESS);
    ASSERT_EQ(literal(pFile, "\"" + sBody + "\""), QVRC_SUCCESS);
    EXPECT_EQ(TksTestAllWords(pFile), concat({0x1001, 0x00FB, 502, 1000}, textWords(sBody)));
    UI16 nAt = 1;
    UI8 baText[1000];
    UI16 nBytes = 0;
    // Reading the STRCONST back from offset 1 returns all 1000 bytes and leaves nAt just past it,
    // at 504.
    ASSERT_EQ(TksPubReadStrConst(pFile, &nAt, baText, sizeof(baText), &nBytes), QVRC_SUCCESS);
    EXPECT_EQ(nBytes, 1000);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(baText), nBytes), sBody);
    EXPECT_EQ(nAt, 1 + 503);
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}

// Programming errors: operands that do not fit their fields, instructions the
// compiler never writes, lengths the list does not allow.
TEST_F(TksEmit, EmittersRefuseWhatDoesNotFit)
{
    // Each call below must stop the program with a development assertion whose text contains the
    // given part.
    STksFILE *pFile = create("bad.qvc");
    ASSERT_NE(pFile, nullptr);
    STksVARDEF sBadSpace = var(0, SL, 3);
    STksVARDEF sPlain = var(0, SL, GLO);
    STksVARDEF sRef = var(0, 0x84, GLO);
    // Limits seen against the accepted cases: STATEMENT takes fields up to 15 but not 16, DROP of
    // simple units takes 4 but not 3, and built-in 511 is accepted but 512 is not.
    QVL_TEST_DIES(TksPubEmit1(pFile, TKS_OP_STATEMENT, 16), "DEVASSERT>nField <= 0x0F");
    QVL_TEST_DIES(TksPubEmit2(pFile, TKS_OP_STATEMENT, 0, 1), "DEVASSERT>nLength >= ");
    QVL_TEST_DIES(TksPubEmit1(pFile, TKS_OP_NOP, 0), "TKS_OPF_RUNTIME");
    QVL_TEST_DIES(TksPubEmit1(pFile, 0x03, 0), "mMinWords != 0");
    QVL_TEST_DIES(TksPubEmitBuiltinCall(pFile, true, 512, 0, 0), "Unknown Built In Mask");
    QVL_TEST_DIES(TksPubEmitBuiltinCall(pFile, false, 1, 256, 0), "nSimpleUnits <= 0xFF");
    QVL_TEST_DIES(TksPubEmitDrop(pFile, false, 3), "nCount % 2 == 0");
    QVL_TEST_DIES(TksPubEmitPushImm(pFile, ST, 1), "QVLTYPE_UINT32");
    QVL_TEST_DIES(TksPubEmitTyped(pFile, TKS_OP_JMPEQ, 2, 1, nullptr, 0), "QVLTYPE_UINT32");
    QVL_TEST_DIES(TksPubEmitVarAccess(pFile, TKS_ACCESS_PUSH, &sBadSpace), "QVLVARSPACE_NUMOF");
    QVL_TEST_DIES(TksPubEmitVarAccess(pFile, TKS_ACCESS_IPUSH, &sPlain), "QvlPubIsRefType");
    QVL_TEST_DIES(TksPubEmitNewReference(pFile, &sRef), "QvlPubIsValidVarType");
    QVL_TEST_DIES(TksPubEmitJump(pFile, TKS_OP_GOSUB, 0, 1, nullptr), "nOpcode == TKS_OP_JMP");
    // Nothing has been written, so even offset 0 is not below the size and cannot be patched.
    QVL_TEST_DIES(TksPubPatchWord(pFile, 0, 1), "nOffset < pFile->mSize");
    EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
}
