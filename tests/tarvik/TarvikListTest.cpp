// Tarvik's listing ("/list") and download script ("/loadlist"), run as a child
// process on compiled files that the test writes with the compiled-file writer.
//
// Listings are compared with expected files: data/listing/NAME.list is the
// whole output for NAME.qvc; a listing that differs is left as NAME.out beside
// it, so the difference is one diff away (QV_UPDATE_LISTINGS=1 in the
// environment rewrites the expected files instead). Damaged copies of the
// sample show that a damaged or incomplete file is listed to its end with
// warnings where it looks wrong (exit code 0), and that only a language hash
// of another build stops the listing with exit code 1147. Download scripts
// are decoded here, independently of Tarvik, and must give back the file
// byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qvl/QvlPublic.h"
#include "core/TksTestSupport.h"
#include "support/TestExpected.h"
#include "support/TestProcess.h"
#include "tarvik/TarvikScript.h"

namespace {

const std::string kDataDir = std::string(QV_TEST_DATA_DIR) + "/tarvik/data/listing/";

// The codes a POSIX parent sees for the documented exit codes.
const int kExitListStopped = 1147 & 0xFF;
const int kExitListOpenFail = 1146 & 0xFF;
const int kExitMissingName = 1004 & 0xFF;

const UI16 SL = QVLTYPE_SINT32;
const UI16 ST = QVLTYPE_STRING;

TestProcessResult tarvik(const std::vector<std::string> &aArgs, const std::string &sDir)
{
    TestProcessResult r = TestRunProcess(QV_TARVIK_PATH, aArgs, sDir);
    EXPECT_FALSE(r.timedOut);
    return r;
}

// Offsets inside the sample that the damaged copies change.
struct SSample {
    std::string msBytes;
    UI16 mDimA = 0;     // first global DIM
    UI16 mDimN = 0;     // third global DIM
    UI16 mPushImm = 0;  // a three-word PUSHIMM
    UI16 mLongText = 0; // a long-form STRCONST
};

// Writes a compiled file in the current folder with the writer, one
// instruction of each kind the listing names specially: records and chains,
// both STRCONST forms, a CASE list (length word form), typed operators,
// variable access of every space kind, built-in calls (one unknown), jumps.
class CSampleWriter {
public:
    SSample write(const std::string &sName)
    {
        SRbfRING sFile = TksTestRing(sName);
        EXPECT_EQ(TksPubCreate(1, &sFile, TKS_MAX_WORDS, &mpFile), QVRC_SUCCESS);
        TksPubChainInit(&msGlobals);
        TksPubChainInit(&msLabels);
        ok(TksPubWriteHeader(mpFile, false));
        ok(TksPubWriteScriptName(mpFile, &sFile));
        STksVARDEF sA = dim(&msGlobals, "A", 0, SL, 1, QVLVARSPACE_GLOBAL);
        STksVARDEF sText = dim(&msGlobals, "S$", 0, ST, 1, QVLVARSPACE_GLOBAL);
        STksVARDEF sN = dim(&msGlobals, "N", 2, SL, 10, QVLVARSPACE_GLOBAL);
        msSample.mDimA = sA.mDimOffset;
        msSample.mDimN = sN.mDimOffset;

        // A = 5 : PRINT A, "Hi"
        statement(0);
        msSample.mPushImm = TksPubGetSize(mpFile);
        ok(TksPubEmitPushImm(mpFile, SL, 5));
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_POP, &sA));
        statement(1);
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_PUSH, &sA));
        ok(TksPubEmit3(mpFile, TKS_OP_STDSIMPL, 4, 0, 1));
        ok(TksPubEmit2(mpFile, TKS_OP_STDCHR, 0, 9));
        ok(TksPubEmit2(mpFile, TKS_OP_NEWCOMPLEX, 1, ST));
        const std::string sHiText = "\"Hi\"";
        SRbfRING sHi = TksTestRing(sHiText);
        UI16 nHi = 0;
        ok(TksPubEmitStrConstLiteral(mpFile, &sHi, &nHi));
        ok(TksPubEmit2(mpFile, TKS_OP_STRCAT, 1, nHi));
        ok(TksPubEmit2(mpFile, TKS_OP_STDSTRING, 0, 0));
        ok(TksPubEmitDrop(mpFile, true, 1));

        // N(3) = A - 1 : S$ = S$ + S$
        statement(0);
        ok(TksPubEmitPushImm(mpFile, SL, 3));
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_PUSH, &sA));
        ok(TksPubEmitPushImm(mpFile, SL, 1));
        ok(TksPubEmit1(mpFile, TKS_OP_SUBTRACT, SL));
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_POP_ELEMENT, &sN));
        statement(1);
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_PUSH, &sText));
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_PUSH, &sText));
        ok(TksPubEmit1(mpFile, TKS_OP_STRCAT, 0));
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_POP, &sText));

        // A = STRLEN(S$) + RAND() : FCLOSE(A) : an unknown subroutine
        statement(0);
        ok(TksPubEmitNewReference(mpFile, &sText));
        ok(TksPubEmitBuiltinCall(mpFile, true, 0, 0, 1));
        ok(TksPubEmitBuiltinCall(mpFile, true, 0x101, 0, 0));
        ok(TksPubEmit1(mpFile, TKS_OP_ADD, SL));
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_POP, &sA));
        statement(1);
        ok(TksPubEmitNewReference(mpFile, &sA));
        ok(TksPubEmitBuiltinCall(mpFile, false, 10, 0, 1));
        statement(2);
        ok(TksPubEmitBuiltinCall(mpFile, false, 0x1FF, 0, 0));

        // SUB SHOW(X, BYREF T$) : PRINT X, T$ : ENDSUB
        UI16 nShow = routine(false, "SHOW", 1, [&](STksCHAIN *pLocals) {
            STksVARDEF sX = dim(pLocals, "X", 0, SL, 1, QVLVARSPACE_LOCAL);
            STksVARDEF sT = dim(pLocals, "T$", 0, ST | QVLTYPE_REFTYPE_MASK, 1, QVLVARSPACE_LOCAL);
            statement(0);
            ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_PUSH, &sX));
            ok(TksPubEmit3(mpFile, TKS_OP_STDSIMPL, 4, 0, 2));
            ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_IPUSH, &sT));
            ok(TksPubEmit2(mpFile, TKS_OP_STDSTRING, 0, 0));
            return 2;
        });
        // FUNCTION TWICE(Y) : TWICE = Y * 2 : ENDFUNC
        UI16 nTwice = routine(true, "TWICE", 0, [&](STksCHAIN *pLocals) {
            STksVARDEF sY = dim(pLocals, "Y", 0, SL, 1, QVLVARSPACE_LOCAL);
            statement(0);
            ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_PUSH, &sY));
            ok(TksPubEmitPushImm(mpFile, SL, 2));
            ok(TksPubEmit1(mpFile, TKS_OP_MUL, SL));
            return 1;
        });

        // SHOW A, S$ : A = TWICE(A)
        statement(0);
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_PUSH, &sA));
        ok(TksPubEmitNewReference(mpFile, &sText));
        ok(TksPubEmit2(mpFile, TKS_OP_GOSUB, 0, nShow));
        statement(1);
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_PUSH, &sA));
        ok(TksPubEmit2(mpFile, TKS_OP_GOFUNC, 0, nTwice));
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_POP, &sA));

        // IF A == 5 THEN STOP
        statement(0);
        ok(TksPubEmitVarAccess(mpFile, TKS_ACCESS_PUSH, &sA));
        ok(TksPubEmitPushImm(mpFile, SL, 5));
        ok(TksPubEmit1(mpFile, TKS_OP_EQ, SL));
        UI16 nIf = TksPubGetSize(mpFile);
        ok(TksPubEmitTyped(mpFile, TKS_OP_JMPEQ, SL, 2, nullptr, 0));
        statement(0);
        ok(TksPubEmit1(mpFile, TKS_OP_STOP, 0));
        ok(TksPubPatchWord(mpFile, static_cast<UI16>(nIf + 1), TksPubGetSize(mpFile)));
        ok(TksPubPatchWord(mpFile, static_cast<UI16>(nIf + 2), TksPubGetSize(mpFile)));

        // CASE 1, 2, 3 / CASE 4 TO 9 / CASE ELSE
        const UI32 naValues[] = {1, 2, 3};
        UI16 nLink = 0;
        ok(TksPubEmitCaseList(mpFile, SL, naValues, 3, &nLink));
        ok(TksPubEmitCaseRange(mpFile, SL, 4, 9, &nLink));
        ok(TksPubEmit1(mpFile, TKS_OP_CASEELSE, 0));

        // Events, errors and breakpoints
        statement(0);
        ok(TksPubEmit3(mpFile, TKS_OP_ONEVENT, 0, 3, nTwice));
        ok(TksPubEmit2(mpFile, TKS_OP_THROWEVENT, 15, 3));
        ok(TksPubEmit2(mpFile, TKS_OP_ONERROR, 1, nShow));
        UI16 nWait = TksPubGetSize(mpFile);
        ok(TksPubEmit1(mpFile, TKS_OP_WAITEVENT, 0));
        ok(TksPubEmitJump(mpFile, TKS_OP_JMPNE, 4, nWait, nullptr));
        ok(TksPubEmit2(mpFile, TKS_OP_BP, 0, 7));

        // A name too long for the short STRCONST form
        msSample.mLongText = TksPubGetSize(mpFile);
        const std::string sLongText = "a name longer than 26 bytes";
        SRbfRING sLong = TksTestRing(sLongText);
        ok(TksPubEmitStrConstText(mpFile, &sLong, nullptr));

        ok(TksPubWriteEnd(mpFile));
        ok(TksPubPatchHeader(mpFile, 22, 1, msGlobals.mFirst, msLabels.mFirst));
        ok(TksPubClose(&mpFile, false));
        msSample.msBytes = TestReadFile(sName);
        return msSample;
    }

private:
    void ok(QVRESULTCODE nResult) { EXPECT_EQ(nResult, QVRC_SUCCESS); }

    void statement(UI8 nIndex) { ok(TksPubEmit1(mpFile, TKS_OP_STATEMENT, nIndex)); }

    STksVARDEF dim(STksCHAIN *pChain, const std::string &sName, UI16 nAddress, UI16 nType,
                   UI16 nArrayLen, UI16 nSpace)
    {
        SRbfRING sRing = TksTestRing(sName);
        STksVARDEF sVar{0, nAddress, nType, nArrayLen, nSpace};
        ok(TksPubWriteDim(mpFile, pChain, &sRing, nAddress, nType, nArrayLen, &sVar.mDimOffset));
        return sVar;
    }

    // A routine as the compiler lays it out: a JMP over it, the record, the
    // argument DIMs and the body (written by fBody, which answers the number
    // of arguments), the end instruction; then the record's words patched.
    UI16 routine(bool fFunction, const std::string &sName, UI16 nComplexLocals,
                 const std::function<UI16(STksCHAIN *)> &fBody)
    {
        statement(0);
        UI16 nJump = 0;
        ok(TksPubEmitJump(mpFile, TKS_OP_JMP, 0, TKS_NONE, &nJump));
        SRbfRING sRing = TksTestRing(sName);
        UI16 nRecord = 0;
        ok(TksPubWriteRoutine(mpFile, &msLabels, fFunction, &sRing, &nRecord));
        STksCHAIN sLocals;
        TksPubChainInit(&sLocals);
        UI16 nArgs = fBody(&sLocals);
        statement(0);
        ok(TksPubEmit2(mpFile, fFunction ? TKS_OP_ENDFUNC : TKS_OP_ENDSUB, 0, nRecord));
        const UI16 naWords[][2] = {
            {TKS_RTN_NUMARGS, nArgs},
            {TKS_RTN_CODESTART, static_cast<UI16>(nRecord + (fFunction ? 8 : 7) + 6 * nArgs)},
            {TKS_RTN_SIMPLE_LOCALS, 2},
            {TKS_RTN_COMPLEX_LOCALS, nComplexLocals},
        };
        for (const auto &aWord : naWords)
            ok(TksPubPatchWord(mpFile, static_cast<UI16>(nRecord + aWord[0]), aWord[1]));
        if (fFunction)
            ok(TksPubPatchWord(mpFile, static_cast<UI16>(nRecord + TKS_RTN_RETTYPE), SL));
        ok(TksPubPatchWord(mpFile, nJump, TksPubGetSize(mpFile)));
        return nRecord;
    }

    STksFILE *mpFile = nullptr;
    STksCHAIN msGlobals{};
    STksCHAIN msLabels{};
    SSample msSample;
};

// A fresh folder for each test, with the sample written into it.
class TarvikListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char baOld[4096];
        ASSERT_NE(getcwd(baOld, sizeof baOld), nullptr);
        ASSERT_EQ(chdir(mDir.path().c_str()), 0);
        msSample = CSampleWriter().write("sample.qvc");
        ASSERT_EQ(chdir(baOld), 0);
    }

    std::string write(const std::string &sName, const std::string &sBytes)
    {
        TestWriteFile(mDir.file(sName), sBytes);
        return sName;
    }

    // The sample with some words changed.
    std::string patched(std::initializer_list<std::pair<UI16, UI16>> aPatches)
    {
        std::vector<UI16> aWords = TksTestWordsOfBytes(msSample.msBytes);
        for (const auto &[nAt, nValue] : aPatches)
            aWords.at(nAt) = nValue;
        return TksTestBytesOfWords(aWords);
    }

    UI16 sampleWord(UI16 nAt) { return TksTestWordsOfBytes(msSample.msBytes).at(nAt); }

    TestTempDir mDir;
    SSample msSample;
};

// --- Listings against their expected files ---------------------------------

struct SListCase {
    const char *mpName; // NAME.qvc listed, compared with data/NAME.list
    int mExit;
};

void expectListing(const TestTempDir &sDir, const SListCase &sCase)
{
    std::string sName = sCase.mpName;
    TestProcessResult r = tarvik({sName + ".qvc", "/list"}, sDir.path());
    EXPECT_EQ(r.exitCode, sCase.mExit) << sName;
    TestExpectFile(kDataDir + sName + ".list", kDataDir + sName + ".out", r.out);
}

TEST_F(TarvikListTest, SampleListsEveryWordWithItsNames)
{
    write("sample.qvc", msSample.msBytes);
    expectListing(mDir, {"sample", 0});
}

// A file made of one STRCONST holding "AB" is listed: its text is shown with
// the bytes of the length word first, and a warning says that without a
// header it is not a compiled file.
TEST_F(TarvikListTest, StrConstFileIsListedWithItsText)
{
    write("strconst_ab.qvc", TksTestBytesOfWords({TksPubWord0(TKS_OP_STRCONST, 0, 3), 2, 0x4241}));
    expectListing(mDir, {"strconst_ab", 0});
}

// A header of another build's language hash stops the listing after the
// mismatching word.
TEST_F(TarvikListTest, HashMismatchStopsTheListing)
{
    write("hash_first.qvc", patched({{TKS_HDR_HASH0, sampleWord(TKS_HDR_HASH0) ^ 1}}));
    write("hash_second.qvc", patched({{TKS_HDR_HASH1, sampleWord(TKS_HDR_HASH1) ^ 0x8000}}));
    for (const char *pName : {"hash_first", "hash_second"})
        expectListing(mDir, {pName, kExitListStopped});
}

// Damaged and incomplete copies of the sample: each is listed to its end,
// with a warning where it looks wrong, and the listing succeeds.
TEST_F(TarvikListTest, DamagedFilesAreListedToTheEndWithWarnings)
{
    const SSample &s = msSample;
    // As kept after a failed compile: word 0 cleared.
    write("cleared.qvc", patched({{0, 0}}));
    // Cut inside the long STRCONST; a length word pointing past the end.
    write("truncated.qvc", s.msBytes.substr(0, 2 * (s.mLongText + 5)));
    write("length_past_end.qvc", patched({{static_cast<UI16>(s.mLongText + 1), 0xFFF0}}));
    // A length-word instruction whose length word is 0.
    write("length_zero.qvc", patched({{s.mPushImm, TksPubWord0(TKS_OP_PUSHIMM, 0, 0)},
                                      {static_cast<UI16>(s.mPushImm + 1), 0}}));
    // Links outside the file, backwards, and to an instruction of another kind.
    write("bad_links.qvc", patched({{static_cast<UI16>(s.mDimA + TKS_DIM_NEXT), 0x7000},
                                    {static_cast<UI16>(s.mDimN + TKS_DIM_NEXT), s.mDimA},
                                    {TKS_HDR_FIRST_LABEL, s.mPushImm}}));
    // A header never patched at close: size and chain heads still 0xFFFF.
    write("unfinished.qvc", patched({{TKS_HDR_SIZE, TKS_NONE}}));
    write("half_word.qvc", s.msBytes + '\x01');
    write("empty.qvc", "");
    for (const char *pName : {"cleared", "truncated", "length_past_end", "length_zero", "bad_links",
                              "unfinished", "half_word", "empty"})
        expectListing(mDir, {pName, 0});
}

// Offsets are 16-bit: a file of 0x10000 words or more is listed up to word
// 0xfffe and then refused, instead of wrapping round to word 0 for ever.
TEST_F(TarvikListTest, FileBeyond0xFFFFWordsStopsAtTheLimit)
{
    std::vector<UI16> aWords(0x10000, TksPubWord0(TKS_OP_ENDIMM, 0, 1));
    write("huge.qvc", TksTestBytesOfWords(aWords));
    TestProcessResult r = tarvik({"huge.qvc", "/list"}, mDir.path());
    EXPECT_EQ(r.exitCode, kExitListStopped);
    EXPECT_NE(r.out.find("fffe: 0x10f5          [ENDIMM] (245)\n"
                         "\nERROR: The file is longer than 0xFFFF words: not a compiled file\n"),
              std::string::npos);
    EXPECT_EQ(r.out.find("ffff: "), std::string::npos);
    EXPECT_EQ(r.out.find("File size"), std::string::npos);
}

// A file that opens but cannot be read (the process's own memory, unmapped at
// offset 0) fails with 1146 in both modes, without a listing or a script.
TEST_F(TarvikListTest, UnreadableFileFailsWith1146)
{
    for (const char *pMode : {"/list", "/loadlist"}) {
        TestProcessResult r = tarvik({"/proc/self/mem", pMode}, mDir.path());
        EXPECT_EQ(r.exitCode, kExitListOpenFail) << pMode;
        EXPECT_NE(
            r.out.find("\n[ERROR] Compiled Script file <mem> could not be read\n\n\nUsage::\n"),
            std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("AT+FWRH \""), std::string::npos);
        EXPECT_EQ(r.out.find("Compiled file <"), std::string::npos);
    }
}

// --- Download script ---------------------------------------------------------

// The script's AT+FWRH lines, decoded here, give back the file byte for byte,
// in lines of the chosen size (values outside 2..64 are kept within it).
TEST_F(TarvikListTest, DownloadScriptDecodesToTheIdenticalFile)
{
    write("sample.qvc", msSample.msBytes);
    const struct {
        std::vector<std::string> mArgs;
        size_t mPerLine;
    } aCases[] = {
        {{}, 24},
        {{"/llbytes", "16"}, 16},
        {{"/llbytes", "7"}, 7},
        {{"/llbytes", "1"}, 2},
        {{"/llbytes", "xyz"}, 2},
        {{"/llbytes", "100"}, 64},
        {{"/llbytes", "64", "/ll", "test.qvc"}, 64},
    };
    for (const auto &sCase : aCases) {
        std::vector<std::string> aArgs = {"sample.qvc", "/loadlist"};
        aArgs.insert(aArgs.end(), sCase.mArgs.begin(), sCase.mArgs.end());
        TestProcessResult r = tarvik(aArgs, mDir.path());
        EXPECT_EQ(r.exitCode, 0);
        std::string sTarget = sCase.mArgs.size() == 4 ? sCase.mArgs[3] : "";
        std::string sDecoded;
        std::vector<std::string> aBody =
            scriptBody(r.out, "sample.qvc", sTarget, msSample.msBytes.size());
        for (size_t i = 0; i < aBody.size(); ++i) {
            std::string sBytes = decodeHexLine(aBody[i]);
            if (i + 1 < aBody.size())
                EXPECT_EQ(sBytes.size(), sCase.mPerLine) << aBody[i];
            else
                EXPECT_TRUE(!sBytes.empty() && sBytes.size() <= sCase.mPerLine) << aBody[i];
            sDecoded += sBytes;
        }
        EXPECT_EQ(sDecoded, msSample.msBytes) << r.out;
    }
}

// The whole script of a small file, word for word.
TEST_F(TarvikListTest, DownloadScriptOfAFiftyByteFile)
{
    std::string sBytes;
    for (int i = 0; i < 50; ++i)
        sBytes += static_cast<char>(i * 5 + 1);
    write("fifty.bin", sBytes);
    TestProcessResult r = tarvik({"fifty.bin", "/loadlist", "/ll", "test.qvc"}, mDir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              kFrame + "\r\n// Compiled file <fifty.bin> \r\n" + kFrame +
                  "\r\n"
                  "AT+DEL \"test.qvc\" +\r\n"
                  "AT+FOW \"test.qvc\"\r\n"
                  "AT+FWRH \"" +
                  hexOf(sBytes.substr(0, 24)) + "\"\r\nAT+FWRH \"" + hexOf(sBytes.substr(24, 24)) +
                  "\"\r\nAT+FWRH \"" + hexOf(sBytes.substr(48)) +
                  "\"\r\n"
                  "AT+FCL\r\n" +
                  kFrame + "\r\n// File <fifty.bin> size <50> bytes\r\n" + kFrame + "\r\n\r\n");
    // Without "/ll": no AT+DEL, AT+FOW or AT+FCL.
    r = tarvik({"fifty.bin", "/loadlist"}, mDir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(scriptBody(r.out, "fifty.bin", "", 50).size(), 3u);
    EXPECT_EQ(r.out.find("AT+DEL"), std::string::npos);
    EXPECT_EQ(r.out.find("AT+FOW"), std::string::npos);
    EXPECT_EQ(r.out.find("AT+FCL"), std::string::npos);
}

TEST_F(TarvikListTest, EmptyFileGivesAnEmptyScript)
{
    write("empty.qvc", "");
    TestProcessResult r = tarvik({"empty.qvc", "/loadlist", "/ll", "e.qvc"}, mDir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(scriptBody(r.out, "empty.qvc", "e.qvc", 0).empty());
}

// The "/ll" name goes into quoted AT command strings: a name the module would
// refuse (a quote or line break could end the string and smuggle in another
// command) is refused before any of the script is printed.
TEST_F(TarvikListTest, ModuleNameThatTheModuleWouldRefuseIsRefused)
{
    write("sample.qvc", msSample.msBytes);
    const char *const aNames[] = {
        "a\"b",
        "x\" +\r\nAT+DEL \"other",
        "star*.qvc",
        "a_name_of_24_characters_",
    };
    for (const char *pName : aNames) {
        TestProcessResult r = tarvik({"sample.qvc", "/loadlist", "/ll", pName}, mDir.path());
        EXPECT_EQ(r.exitCode, kExitMissingName) << pName;
        EXPECT_NE(
            r.out.find(std::string("\n[ERROR] Module file name <") + pName + "> cannot be used: "),
            std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("// Compiled file <"), std::string::npos) << pName;
        EXPECT_EQ(r.out.find("AT+FWRH \""), std::string::npos) << pName;
        EXPECT_NE(r.out.find("Usage::\n"), std::string::npos) << pName;
    }
    // 23 bytes, the longest name a module takes, is accepted.
    TestProcessResult r =
        tarvik({"sample.qvc", "/loadlist", "/ll", "a_name_of_23_characters"}, mDir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("AT+FOW \"a_name_of_23_characters\"\r\n"), std::string::npos);
}

} // namespace
