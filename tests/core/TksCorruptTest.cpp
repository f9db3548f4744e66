// Corrupt and truncated compiled files read back: each damage gives a clear
// error code from the reader that meets it, never a crash or an endless walk,
// whether the file is read from disk or from a memory image.
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Qvl/QvlPublic.h"
#include "TksTestSupport.h"

namespace {

// A small finished program and where its records are.
struct SSample {
    // The finished file, 2 bytes per word; each damage edits a copy of it.
    std::string msBytes;
    // Word offsets of the records the damages aim at, and the file size in words.
    UI16 mDimA, mDimB, mSub, mArg, mFunc, mFirstStatement, mSize;
};

// Stores nValue little-endian at word nAt, in bytes 2*nAt and 2*nAt+1; callers keep nAt inside the
// string.
void setWord(std::string &sBytes, UI16 nAt, UI16 nValue)
{
    sBytes[2 * nAt] = static_cast<char>(nValue & 0xFF);
    sBytes[2 * nAt + 1] = static_cast<char>(nValue >> 8);
}

// The operations a damaged file is put through.
enum EOp { OP_CHECK, OP_HEADER, OP_GLOBAL_B, OP_GLOBAL_Z, OP_ROUTINE_F, OP_ARGS_S, OP_WALK };

// Runs one reader path over an open file and returns its first non-success code, so the damage
// table can name the code each path must meet.
QVRESULTCODE runOp(STksFILE *pFile, EOp eOp, const SSample &rSample)
{
    UI16 nFirstVar = 0;
    STksHEADER sHeader;
    STksVARDEF sVar{};
    STksROUTINE sRoutine{};
    STksINSTR sInstr;
    SRbfRING sB = TksTestRing("B"), sZ = TksTestRing("Z"), sF = TksTestRing("F");
    QVRESULTCODE nResult = QVRC_SUCCESS;
    switch (eOp) {
    case OP_CHECK:
        return TksPubCheckFile(pFile, &nFirstVar);
    case OP_HEADER:
        return TksPubReadHeader(pFile, &sHeader);
    case OP_GLOBAL_B:
        return TksPubFindGlobal(pFile, &sB, &sVar);
    case OP_GLOBAL_Z:
        return TksPubFindGlobal(pFile, &sZ, &sVar);
    case OP_ROUTINE_F:
        // The routine search starts from the first-label offset in the header, so header damage
        // reaches it through this read.
        nResult = TksPubReadHeader(pFile, &sHeader);
        if (nResult == QVRC_SUCCESS) {
            nResult = TksPubFindRoutine(pFile, sHeader.mWords[TKS_HDR_FIRST_LABEL], &sF, &sRoutine);
        }
        return nResult;
    case OP_ARGS_S: {
        // Reads routine S, then its arguments as DIM records from mFirstArg; each read advances
        // nAt, and the loop stops at the first failure or after mNumArgs records.
        nResult = TksPubReadRoutine(pFile, rSample.mSub, &sRoutine);
        UI16 nAt = sRoutine.mFirstArg;
        for (UI16 i = 0; nResult == QVRC_SUCCESS && i < sRoutine.mNumArgs; i++) {
            nResult = TksPubReadDim(pFile, &nAt, &sVar);
        }
        return nResult;
    }
    case OP_WALK:
        // Walks the code from word 0 to the file size, one instruction per read; the loop ends
        // only if each successful read advances nAt, which the length-0 damage case checks.
        for (UI16 nAt = 0; nResult == QVRC_SUCCESS && nAt < TksPubGetSize(pFile);) {
            nResult = TksPubReadInstruction(pFile, &nAt, &sInstr);
        }
        return nResult;
    }
    // Reached only for a value outside EOp.
    return QVRC_GENERIC_FAIL;
}

// One damage: a trace label, an edit applied to a copy of the sample bytes, the path to run and
// the code it must return.
struct SDamage {
    const char *mpWhat;
    std::function<void(std::string &, const SSample &)> mDamage;
    EOp meOp;
    QVRESULTCODE mResult;
};

// clang-format off
const std::vector<SDamage> gaDamages = {
    {"intact: check", [](std::string &, const SSample &) {}, OP_CHECK, QVRC_SUCCESS},
    {"intact: global", [](std::string &, const SSample &) {}, OP_GLOBAL_B, QVRC_SUCCESS},
    {"intact: unknown global", [](std::string &, const SSample &) {}, OP_GLOBAL_Z, QVRC_TKS_VARIABLE_UNKNOWN},
    {"intact: routine", [](std::string &, const SSample &) {}, OP_ROUTINE_F, QVRC_SUCCESS},
    {"intact: arguments", [](std::string &, const SSample &) {}, OP_ARGS_S, QVRC_SUCCESS},
    {"intact: walk", [](std::string &, const SSample &) {}, OP_WALK, QVRC_SUCCESS},
    {"empty file", [](std::string &b, const SSample &) { b.clear(); }, OP_CHECK, QVRC_TKS_FILE_READ_ERROR},
    {"one byte", [](std::string &b, const SSample &) { b.resize(1); }, OP_CHECK, QVRC_TKS_FILE_READ_ERROR},
    {"header cut short: check", [](std::string &b, const SSample &) { b.resize(10); }, OP_CHECK, QVRC_TKS_FILE_READ_ERROR},
    {"header cut short: header", [](std::string &b, const SSample &) { b.resize(10); }, OP_HEADER, QVRC_TKS_FILE_READ_ERROR},
    {"not a header", [](std::string &b, const SSample &) { setWord(b, 0, 0x90FD); }, OP_CHECK, QVRC_TKS_PCODEFILE_INVALID},
    {"invalidated", [](std::string &b, const SSample &) { setWord(b, 0, 0); }, OP_GLOBAL_B, QVRC_TKS_PCODEFILE_INVALID},
    {"header of a wrong length", [](std::string &b, const SSample &) { setWord(b, 0, 0x80FE); }, OP_HEADER, QVRC_TKS_PCODEFILE_INVALID},
    {"size still open", [](std::string &b, const SSample &) { setWord(b, TKS_HDR_SIZE, 0xFFFF); }, OP_GLOBAL_B, QVRC_TKS_PCODEFILE_INVALID},
    {"size zero", [](std::string &b, const SSample &) { setWord(b, TKS_HDR_SIZE, 0); }, OP_HEADER, QVRC_TKS_PCODEFILE_INVALID},
    {"size beyond the file", [](std::string &b, const SSample &s) { setWord(b, TKS_HDR_SIZE, UI16(s.mSize + 1)); }, OP_HEADER, QVRC_TKS_PCODEFILE_INVALID},
    {"file cut after the header", [](std::string &b, const SSample &) { b.resize(2 * TKS_HDR_WORDS + 4); }, OP_GLOBAL_B, QVRC_TKS_PCODEFILE_INVALID},
    {"first DIM beyond the file", [](std::string &b, const SSample &s) { setWord(b, TKS_HDR_FIRST_VAR, UI16(s.mSize + 5)); }, OP_GLOBAL_B, QVRC_TKS_PCODEFILE_INVALID},
    {"first DIM inside the header", [](std::string &b, const SSample &) { setWord(b, TKS_HDR_FIRST_VAR, 3); }, OP_GLOBAL_B, QVRC_TKS_PCODEFILE_INVALID},
    {"first DIM at a statement", [](std::string &b, const SSample &s) { setWord(b, TKS_HDR_FIRST_VAR, s.mFirstStatement); }, OP_GLOBAL_B, QVRC_TKS_PCODEFILE_INVALID},
    {"DIM linked to itself", [](std::string &b, const SSample &s) { setWord(b, s.mDimA + 1, s.mDimA); }, OP_GLOBAL_B, QVRC_TKS_PCODEFILE_INVALID},
    {"DIM linked backwards", [](std::string &b, const SSample &s) { setWord(b, s.mDimB + 1, s.mDimA); }, OP_GLOBAL_Z, QVRC_TKS_PCODEFILE_INVALID},
    {"DIM linked to a routine", [](std::string &b, const SSample &s) { setWord(b, s.mDimA + 1, s.mSub); }, OP_GLOBAL_B, QVRC_TKS_PCODEFILE_INVALID},
    {"DIM cut off by the end", [](std::string &b, const SSample &s) { setWord(b, s.mDimA + 1, UI16(s.mSize - 3)); }, OP_GLOBAL_B, QVRC_TKS_PCODEFILE_INVALID},
    {"routine linked to itself", [](std::string &b, const SSample &s) { setWord(b, s.mSub + 1, s.mSub); }, OP_ROUTINE_F, QVRC_TKS_PCODEFILE_INVALID},
    {"routine linked to a DIM", [](std::string &b, const SSample &s) { setWord(b, s.mSub + 1, s.mArg); }, OP_ROUTINE_F, QVRC_TKS_PCODEFILE_INVALID},
    {"first routine is a DIM", [](std::string &b, const SSample &s) { setWord(b, TKS_HDR_FIRST_LABEL, s.mDimA); }, OP_ROUTINE_F, QVRC_TKS_PCODEFILE_INVALID},
    {"routine record of a wrong length", [](std::string &b, const SSample &s) { setWord(b, s.mSub, 0x8081); }, OP_ROUTINE_F, QVRC_TKS_PCODEFILE_INVALID},
    {"argument is not a DIM", [](std::string &b, const SSample &s) { setWord(b, s.mArg, 0x6081); }, OP_ARGS_S, QVRC_TKS_PCODEFILE_INVALID},
    {"more arguments than DIMs", [](std::string &b, const SSample &s) { setWord(b, s.mSub + TKS_RTN_NUMARGS, 5); }, OP_ARGS_S, QVRC_TKS_PCODEFILE_INVALID},
    {"length-0 instruction of no words", [](std::string &b, const SSample &s) {
         // 0x00FB is the first word the emit tests expect for a long STRCONST, whose next word
         // counts the words after the first; here that count is 0.
         setWord(b, s.mFirstStatement, 0x00FB); setWord(b, UI16(s.mFirstStatement + 1), 0); }, OP_WALK, QVRC_TKS_PCODEFILE_INVALID},
    {"instruction running past the end", [](std::string &b, const SSample &s) {
         // With 0x7000 the same instruction claims far more words than the file holds; the reader
         // reports a seek error, not a read error.
         setWord(b, s.mFirstStatement, 0x00FB); setWord(b, UI16(s.mFirstStatement + 1), 0x7000); }, OP_WALK, QVRC_TKS_FILE_SEEK_ERROR},
    {"last instruction cut off", [](std::string &b, const SSample &s) { setWord(b, UI16(s.mSize - 1), 0x30F5); }, OP_WALK, QVRC_TKS_FILE_READ_ERROR},
    {"length word cut off", [](std::string &b, const SSample &s) { setWord(b, UI16(s.mSize - 1), 0x00FB); }, OP_WALK, QVRC_TKS_FILE_READ_ERROR},
};
// clang-format on

} // namespace

// Builds the reference program and runs a reader path over any byte string, both as a memory image
// and as a file.
class TksCorrupt : public TksFolderTest {
protected:
    // Writes the sample program and reads its bytes.
    SSample buildSample()
    {
        SSample sSample{};
        STksFILE *pFile = create("sample.qvc");
        SRbfRING sName = TksTestRing("sample.qvc"), sA = TksTestRing("A"), sB = TksTestRing("B"),
                 sS = TksTestRing("S"), sX = TksTestRing("X"), sF = TksTestRing("F");
        STksCHAIN sGlobals, sLabels, sLocals;
        TksPubChainInit(&sGlobals);
        TksPubChainInit(&sLabels);
        TksPubChainInit(&sLocals);
        UI16 nJump = 0;
        // Order written: header, script name, a STATEMENT, globals A and B, a jump over subroutine
        // S with one local X, then function F and the end; the offsets of these records go into
        // sSample.
        EXPECT_EQ(TksPubWriteHeader(pFile, false), QVRC_SUCCESS);
        EXPECT_EQ(TksPubWriteScriptName(pFile, &sName), QVRC_SUCCESS);
        sSample.mFirstStatement = TksPubGetSize(pFile);
        EXPECT_EQ(TksPubEmit1(pFile, TKS_OP_STATEMENT, 0), QVRC_SUCCESS);
        EXPECT_EQ(TksPubWriteDim(pFile, &sGlobals, &sA, 0, QVLTYPE_SINT32, 1, &sSample.mDimA),
                  QVRC_SUCCESS);
        EXPECT_EQ(TksPubWriteDim(pFile, &sGlobals, &sB, 2, QVLTYPE_SINT32, 1, &sSample.mDimB),
                  QVRC_SUCCESS);
        // The jump target is unknown until S is written, so nJump receives the placeholder offset;
        // it is patched once the code after S begins.
        EXPECT_EQ(TksPubEmitJump(pFile, TKS_OP_JMP, 0, TKS_NONE, &nJump), QVRC_SUCCESS);
        EXPECT_EQ(TksPubWriteRoutine(pFile, &sLabels, false, &sS, &sSample.mSub), QVRC_SUCCESS);
        EXPECT_EQ(TksPubWriteDim(pFile, &sLocals, &sX, 0, QVLTYPE_SINT32, 1, &sSample.mArg),
                  QVRC_SUCCESS);
        // S gets one argument, the DIM of X just written, and its code starts at the current end;
        // OP_ARGS_S reads exactly this one DIM.
        EXPECT_EQ(TksPubPatchWord(pFile, sSample.mSub + TKS_RTN_NUMARGS, 1), QVRC_SUCCESS);
        EXPECT_EQ(TksPubPatchWord(pFile, sSample.mSub + TKS_RTN_CODESTART, TksPubGetSize(pFile)),
                  QVRC_SUCCESS);
        EXPECT_EQ(TksPubEmit2(pFile, TKS_OP_ENDSUB, 0, sSample.mSub), QVRC_SUCCESS);
        EXPECT_EQ(TksPubPatchWord(pFile, nJump, TksPubGetSize(pFile)), QVRC_SUCCESS);
        EXPECT_EQ(TksPubWriteRoutine(pFile, &sLabels, true, &sF, &sSample.mFunc), QVRC_SUCCESS);
        EXPECT_EQ(TksPubWriteEnd(pFile), QVRC_SUCCESS);
        // Puts the heads of the global and label chains into the header; the readers start their
        // walks for the first DIM and the first routine from these.
        EXPECT_EQ(TksPubPatchHeader(pFile, 4, 0, sGlobals.mFirst, sLabels.mFirst), QVRC_SUCCESS);
        sSample.mSize = TksPubGetSize(pFile);
        EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
        sSample.msBytes = TestReadFile(mDir.file("sample.qvc"));
        // The file must hold exactly mSize words of 2 bytes, so the byte offsets setWord computes
        // match the word offsets in sSample.
        EXPECT_EQ(sSample.msBytes.size(), 2u * sSample.mSize);
        return sSample;
    }

    // Runs one operation on the bytes, from a memory image and from a file.
    void expectBothWays(const std::string &sBytes, EOp eOp, const SSample &rSample,
                        QVRESULTCODE nExpected)
    {
        STksFILE *pFile = nullptr;
        // The same bytes are read first as a memory image, then written out and opened as a file;
        // both must give nExpected, so the two read paths agree on every damage.
        ASSERT_EQ(TksPubOpenImage(reinterpret_cast<const UI8 *>(sBytes.data()),
                                  static_cast<UI32>(sBytes.size()), &pFile),
                  QVRC_SUCCESS);
        EXPECT_EQ(runOp(pFile, eOp, rSample), nExpected) << "image";
        EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);

        TestWriteFile(mDir.file("damaged.qvc"), sBytes);
        SRbfRING sName = TksTestRing("damaged.qvc");
        ASSERT_EQ(TksPubOpen(1, &sName, &pFile), QVRC_SUCCESS);
        EXPECT_EQ(runOp(pFile, eOp, rSample), nExpected) << "file";
        EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
    }
};

TEST_F(TksCorrupt, EachDamageGivesItsErrorCode)
{
    SSample sSample = buildSample();
    for (const SDamage &rDamage : gaDamages) {
        SCOPED_TRACE(rDamage.mpWhat);
        // Each damage edits a fresh copy, so damages never pile up.
        std::string sBytes = sSample.msBytes;
        rDamage.mDamage(sBytes, sSample);
        expectBothWays(sBytes, rDamage.meOp, sSample, rDamage.mResult);
    }
}

TEST_F(TksCorrupt, StoredNamesAreCheckedWhereTheFileHasThem)
{
    // Names are checked only when DIM records carry them; otherwise the test is skipped.
    if (!TKS_NAMES_IN_FILE) {
        GTEST_SKIP() << "this variant stores no names";
    }
    SSample sSample = buildSample();
    struct {
        const char *mpWhat;
        UI16 mWord; // offset from the DIM record of B
        UI16 mValue;
        QVRESULTCODE mResult;
    } aCases[] = {
        {"name byte length beyond its words", TKS_DIM_WORDS + 1, 9, QVRC_TKS_PCODEFILE_INVALID},
        {"no STRCONST after the DIM", TKS_DIM_WORDS, 0x1001, QVRC_TKS_PCODEFILE_INVALID},
        {"another name of the same hash", TKS_DIM_WORDS + 2, 'C', QVRC_TKS_VARIABLE_UNKNOWN},
    };
    // Offsets follow the STRCONST layout in the emit tests: TKS_DIM_WORDS is the instruction word
    // after the DIM, +1 its byte count and +2 its first text word. 0x1001 is the STATEMENT 0 word
    // there. Writing 'C' over the stored "B" must make the look-up of B fail with an unknown
    // variable, not an invalid file.
    for (auto &rCase : aCases) {
        SCOPED_TRACE(rCase.mpWhat);
        std::string sBytes = sSample.msBytes;
        setWord(sBytes, UI16(sSample.mDimB + rCase.mWord), rCase.mValue);
        expectBothWays(sBytes, OP_GLOBAL_B, sSample, rCase.mResult);
    }
}

// Random damage: every reader ends with success or one of its error codes.
TEST_F(TksCorrupt, RandomDamageNeverCrashesOrHangs)
{
    SSample sSample = buildSample();
    // The codes a reader may return on damaged input; any other code fails the round.
    const std::set<QVRESULTCODE> aAllowed = {QVRC_SUCCESS,
                                             QVRC_TKS_FILE_READ_ERROR,
                                             QVRC_TKS_FILE_SEEK_ERROR,
                                             QVRC_TKS_PCODEFILE_INVALID,
                                             QVRC_TKS_VARIABLE_UNKNOWN,
                                             QVRC_TOK_LABEL_MISSING};
    // A fixed seed makes every round reproducible from the round number printed on failure.
    std::mt19937 sRandom(12345);
    for (int nRound = 0; nRound < 3000; nRound++) {
        std::string sBytes = sSample.msBytes;
        // One to four words are overwritten per round. Half the values are kept below mSize+4 so
        // they look like offsets and send the readers along links inside or just past the file.
        int nHits = 1 + static_cast<int>(sRandom() % 4);
        for (int i = 0; i < nHits; i++) {
            UI16 nAt = static_cast<UI16>(sRandom() % sSample.mSize);
            UI16 nValue = static_cast<UI16>(sRandom());
            if (sRandom() % 2 == 0) {
                nValue = static_cast<UI16>(sRandom() % (sSample.mSize + 4)); // a plausible offset
            }
            setWord(sBytes, nAt, nValue);
        }
        // One round in eight is cut to a random shorter length, possibly zero; the overwrites come
        // first, so setWord only writes inside the full-length copy.
        if (sRandom() % 8 == 0) {
            sBytes.resize(sRandom() % sBytes.size());
        }
        STksFILE *pFile = nullptr;
        ASSERT_EQ(TksPubOpenImage(reinterpret_cast<const UI8 *>(sBytes.data()),
                                  static_cast<UI32>(sBytes.size()), &pFile),
                  QVRC_SUCCESS);
        // All seven paths run on the same open image, one after another.
        for (EOp eOp :
             {OP_CHECK, OP_HEADER, OP_GLOBAL_B, OP_GLOBAL_Z, OP_ROUTINE_F, OP_ARGS_S, OP_WALK}) {
            QVRESULTCODE nResult = runOp(pFile, eOp, sSample);
            ASSERT_TRUE(aAllowed.count(nResult) == 1) << nRound << " op " << eOp << " " << nResult;
        }
        EXPECT_EQ(TksPubClose(&pFile, false), QVRC_SUCCESS);
    }
}
