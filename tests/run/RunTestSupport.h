// Helpers of the runtime tests: a small assembler that writes programs with
// the compiled-file writer, a host that captures the standard channel, the
// fatal-error reports and the assertion messages and serves configuration
// keys, and a fixture that loads, resets and runs programs in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "Msc/MscPublic.h"
#include "Qvl/QvlPublic.h"
#include "Run/RunPublic.h"
#include "Sys/SysAssert.h"
#include "Tks/TksPublic.h"
#include "Tok/TokPublic.h"
#include "support/TestProcess.h"

inline constexpr UI16 SL = QVLTYPE_SINT32;
inline constexpr UI16 UL = QVLTYPE_UINT32;
inline constexpr UI16 ST = QVLTYPE_STRING;

// ---------------------------------------------------------------------------
// Assembler
// ---------------------------------------------------------------------------

// A routine being written: its record and the jump over it.
struct RunRoutine {
    UI16 mRecord;
    UI16 mJumpOperand;
    bool mfFunction;
};

class RunAsm {
public:
    explicit RunAsm(bool fUsesSuper = false, const std::string &sName = "PROG.QVC") : msName(sName)
    {
        TksPubChainInit(&msLabels);
        TksPubChainInit(&msGlobals);
        SRbfRING sRing = ring(sName);
        EXPECT_EQ(TksPubCreate(1, &sRing, TKS_MAX_WORDS, &mpFile), QVRC_SUCCESS);
        EXPECT_EQ(TksPubWriteHeader(mpFile, fUsesSuper), QVRC_SUCCESS);
    }
    ~RunAsm() { TksPubClose(&mpFile, true); }
    RunAsm(const RunAsm &) = delete;
    RunAsm &operator=(const RunAsm &) = delete;

    // A ring view of a text that outlives it (a temporary string does not).
    static SRbfRING ring(const std::string &sText)
    {
        SRbfRING sRing;
        RbfPubInitFromBytes(&sRing, sText.data(), UI16(sText.size()));
        return sRing;
    }
    static SRbfRING ring(std::string &&) = delete;
    static SRbfRING ring(const char *pLiteral)
    {
        SRbfRING sRing;
        RbfPubInitFromText(&sRing, pLiteral);
        return sRing;
    }

    UI16 here() const { return TksPubGetSize(mpFile); }
    void op1(UI8 nOpcode, UI8 nField = 0) { check(TksPubEmit1(mpFile, nOpcode, nField)); }
    void op2(UI8 nOpcode, UI8 nField, UI16 nWord1)
    {
        check(TksPubEmit2(mpFile, nOpcode, nField, nWord1));
    }
    void op3(UI8 nOpcode, UI8 nField, UI16 nWord1, UI16 nWord2)
    {
        check(TksPubEmit3(mpFile, nOpcode, nField, nWord1, nWord2));
    }
    // Words as they stand (encodings the writer refuses to make).
    UI16 raw(std::initializer_list<UI16> aWords)
    {
        UI16 nAt = here();
        std::vector<UI16> v(aWords);
        check(TksPubWriteWords(mpFile, v.data(), UI16(v.size())));
        return nAt;
    }
    void patch(UI16 nOffset, UI16 nValue) { check(TksPubPatchWord(mpFile, nOffset, nValue)); }

    void stmt(UI8 nIndex = 0) { op1(TKS_OP_STATEMENT, nIndex); }
    void push(UI32 nValue, UI16 nType = SL) { check(TksPubEmitPushImm(mpFile, nType, nValue)); }
    void binop(UI8 nOpcode, UI16 nType = SL) { op1(nOpcode, UI8(nType)); }
    // A jump; answers the offset of its target word (for patch).
    UI16 jump(UI8 nOpcode, UI8 nField = 0, UI16 nTarget = TKS_NONE)
    {
        UI16 nOperand = 0;
        check(TksPubEmitJump(mpFile, nOpcode, nField, nTarget, &nOperand));
        return nOperand;
    }
    // A string literal's STRCONST (the text without quotes); its offset.
    UI16 text(const std::string &sText)
    {
        std::string sLiteral = "\"" + sText + "\"";
        SRbfRING sRing = ring(sLiteral);
        UI16 nOffset = 0;
        check(TksPubEmitStrConstLiteral(mpFile, &sRing, &nOffset));
        return nOffset;
    }
    // NEWCOMPLEX, then the text appended: a new string on the complex stack.
    void pushText(const std::string &sText)
    {
        UI16 nJump = jump(TKS_OP_JMP);
        UI16 nConst = text(sText);
        patch(nJump, here());
        op2(TKS_OP_NEWCOMPLEX, 1, ST);
        op2(TKS_OP_STRCAT, 1, nConst);
    }

    // Global variables: a DIM record each, addresses counted here.
    STksVARDEF global(UI16 nType, UI16 nElements = 1)
    {
        STksVARDEF sVar{0, 0, nType, nElements, QVLVARSPACE_GLOBAL};
        if (QvlPubIsComplexType(nType)) {
            sVar.mAddress = mComplexGlobals;
            mComplexGlobals = UI16(mComplexGlobals + nElements);
        } else {
            sVar.mAddress = mSimpleGlobals;
            mSimpleGlobals = UI16(mSimpleGlobals + 2 * nElements);
        }
        std::string sName = "G" + std::to_string(++mNames);
        SRbfRING sRing = ring(sName);
        check(TksPubWriteDim(mpFile, &msGlobals, &sRing, sVar.mAddress, nType, nElements,
                             &sVar.mDimOffset));
        return sVar;
    }
    // A variable of another space at a given address (no record written).
    static STksVARDEF var(UI16 nSpace, UI16 nAddress, UI16 nType, UI16 nElements = 1)
    {
        return STksVARDEF{0, nAddress, nType, nElements, nSpace};
    }
    void access(ETksACCESS eAccess, const STksVARDEF &sVar)
    {
        check(TksPubEmitVarAccess(mpFile, eAccess, &sVar));
    }
    void load(const STksVARDEF &sVar) { access(TKS_ACCESS_PUSH, sVar); }
    void store(const STksVARDEF &sVar) { access(TKS_ACCESS_POP, sVar); }
    void reference(const STksVARDEF &sVar) { check(TksPubEmitNewReference(mpFile, &sVar)); }
    // A DIM record executed at run time (a local when inside a routine).
    void dim(STksCHAIN *pChain, UI16 nAddress, UI16 nType, UI16 nElements)
    {
        std::string sName = "D" + std::to_string(++mNames);
        SRbfRING sRing = ring(sName);
        check(TksPubWriteDim(mpFile, pChain, &sRing, nAddress, nType, nElements, nullptr));
    }

    // SUB or FUNCTION with its frame sizes; the body follows.
    RunRoutine begin(bool fFunction, UI16 nSimpleLocals = 0, UI16 nComplexLocals = 0,
                     UI16 nArgs = 0, UI16 nRetType = SL)
    {
        RunRoutine sRoutine{0, jump(TKS_OP_JMP), fFunction};
        std::string sName = "R" + std::to_string(++mNames);
        SRbfRING sRing = ring(sName);
        check(TksPubWriteRoutine(mpFile, &msLabels, fFunction, &sRing, &sRoutine.mRecord));
        patch(UI16(sRoutine.mRecord + TKS_RTN_NUMARGS), nArgs);
        patch(UI16(sRoutine.mRecord + TKS_RTN_CODESTART), here());
        patch(UI16(sRoutine.mRecord + TKS_RTN_SIMPLE_LOCALS), nSimpleLocals);
        patch(UI16(sRoutine.mRecord + TKS_RTN_COMPLEX_LOCALS), nComplexLocals);
        if (fFunction) {
            patch(UI16(sRoutine.mRecord + TKS_RTN_RETTYPE), nRetType);
        }
        TksPubChainInit(&msLocals);
        return sRoutine;
    }
    void end(const RunRoutine &sRoutine)
    {
        op2(sRoutine.mfFunction ? TKS_OP_ENDFUNC : TKS_OP_ENDSUB, 0, sRoutine.mRecord);
        patch(sRoutine.mJumpOperand, here());
    }
    // A statement body that divides by zero (RUN_DIVIDE_BY_0).
    void divideByZero()
    {
        push(1);
        push(0);
        binop(TKS_OP_DIV);
        op2(TKS_OP_DROP, 0, 2);
    }
    // SUB that stores nValue into a global (an error handler, mostly).
    RunRoutine storeSub(const STksVARDEF &sVar, UI32 nValue)
    {
        RunRoutine sRoutine = begin(false);
        stmt();
        push(nValue);
        store(sVar);
        end(sRoutine);
        return sRoutine;
    }
    void call(const RunRoutine &sRoutine)
    {
        op2(sRoutine.mfFunction ? TKS_OP_GOFUNC : TKS_OP_GOSUB, 0, sRoutine.mRecord);
    }
    STksCHAIN *locals() { return &msLocals; }

    // STATEMENT, END, ENDIMM, the header words, close; answers the file's bytes.
    std::string finish()
    {
        check(TksPubWriteEnd(mpFile));
        check(TksPubPatchHeader(mpFile, mSimpleGlobals, mComplexGlobals, msGlobals.mFirst,
                                msLabels.mFirst));
        check(TksPubClose(&mpFile, false));
        return TestReadFile(msName);
    }
    const std::string &name() const { return msName; }

private:
    static void check(QVRESULTCODE nResult) { ASSERT_EQ(nResult, QVRC_SUCCESS); }

    std::string msName;
    STksFILE *mpFile = nullptr;
    STksCHAIN msLabels;
    STksCHAIN msGlobals;
    STksCHAIN msLocals;
    UI16 mSimpleGlobals = 0;
    UI16 mComplexGlobals = 0;
    int mNames = 0;
};

// Words of a byte image and back.
inline std::vector<UI16> RunTestWords(const std::string &sBytes)
{
    std::vector<UI16> aWords(sBytes.size() / 2);
    for (size_t i = 0; i < aWords.size(); ++i) {
        aWords[i] = UI16(UI8(sBytes[2 * i]) | (UI8(sBytes[2 * i + 1]) << 8));
    }
    return aWords;
}
inline std::string RunTestBytes(const std::vector<UI16> &aWords)
{
    std::string sBytes;
    for (UI16 nWord : aWords) {
        sBytes += char(nWord & 0xFF);
        sBytes += char(nWord >> 8);
    }
    return sBytes;
}

// ---------------------------------------------------------------------------
// Host
// ---------------------------------------------------------------------------

struct RunTestHost {
    std::string msOut;                 // what the standard channel received
    std::vector<QVRESULTCODE> maFatal; // catastrophic-error reports
    std::map<UI16, UI16> maKeys;       // configuration keys
    UI16 mAcceptPerWrite = 0xFFFF;     // bytes the write function takes per call
    QVRESULTCODE mWaitResult = 0;      // what the wait function answers
    int mWaits = 0;

    RunTestHost()
    {
        for (UI16 nKey = RUN_CFGKEY_LOCAL_SIMPLE; nKey <= RUN_CFGKEY_MSG_QUEUE; ++nKey) {
            UI16 nValue = 0;
            RunPubDefaultConfigKey(nKey, &nValue);
            maKeys[nKey] = nValue;
        }
    }
    SRunHOST host();
};

// The host whose standard channel is being captured (the sink's context is a
// 32-bit number, so the test host is found through this pointer).
inline RunTestHost *gpRunTestHost = nullptr;

inline UI16 runTestWrite(UI32, const UI8 *pBytes, UI16 nBytes)
{
    UI16 nTake = nBytes < gpRunTestHost->mAcceptPerWrite ? nBytes : gpRunTestHost->mAcceptPerWrite;
    gpRunTestHost->msOut.append(reinterpret_cast<const char *>(pBytes), nTake);
    return nTake;
}
inline QVRESULTCODE runTestWait(UI32)
{
    ++gpRunTestHost->mWaits;
    return gpRunTestHost->mWaitResult;
}
inline QVRESULTCODE runTestKey(void *pContext, UI16 nKey, UI16 *pValue)
{
    auto *pHost = static_cast<RunTestHost *>(pContext);
    auto it = pHost->maKeys.find(nKey);
    if (it == pHost->maKeys.end()) {
        return QVRC_CFG_UNKNOWN_KEY;
    }
    *pValue = it->second;
    return QVRC_SUCCESS;
}
inline void runTestFatal(void *pContext, QVRESULTCODE nCode)
{
    static_cast<RunTestHost *>(pContext)->maFatal.push_back(nCode);
}

inline SRunHOST RunTestHost::host()
{
    SRunHOST sHost{};
    sHost.mpContext = this;
    sHost.msStdOut = QvlOutSink{0, runTestWrite, runTestWait};
    sHost.mpfGetConfigKey = runTestKey;
    sHost.mpfFatalError = runTestFatal;
    return sHost;
}

// Assertion messages (DEVMSG) reported meanwhile.
inline std::vector<std::string> gaRunTestMessages;
inline void runTestAssertHandler(SysAssertKind eKind, const char *pReport)
{
    if (eKind == SYS_ASSERT_MSG) {
        gaRunTestMessages.emplace_back(pReport);
    } else {
        std::fprintf(stderr, "%s\n", pReport);
    }
}

// ---------------------------------------------------------------------------
// Fixture
// ---------------------------------------------------------------------------

class RunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char baOld[4096];
        ASSERT_NE(getcwd(baOld, sizeof(baOld)), nullptr);
        msOldDir = baOld;
        ASSERT_EQ(chdir(mDir.path().c_str()), 0);
        gpRunTestHost = &mHost;
        gaRunTestMessages.clear();
        mpOldHandler = SysPubSetAssertHandler(runTestAssertHandler);
        mnHandles = QvlPubBlockHandlesInUse();
        create();
    }
    void TearDown() override
    {
        RunPubDestroy(&mpRun);
        // Every string the runs made was released.
        EXPECT_EQ(QvlPubBlockHandlesInUse(), mnHandles);
        SysPubSetAssertHandler(mpOldHandler);
        gpRunTestHost = nullptr;
        EXPECT_EQ(chdir(msOldDir.c_str()), 0);
    }

    void create(SRunVARSPACE *pSuper = nullptr)
    {
        RunPubDestroy(&mpRun);
        SRunHOST sHost = mHost.host();
        ASSERT_EQ(RunPubCreate(&mpRun, &mAppContext, &sHost, pSuper), QVRC_SUCCESS);
    }
    // Loads an image and resets the context (the failing code, or 0).
    QVRESULTCODE load(const std::string &sBytes, bool fBreakpoints = false)
    {
        QVRESULTCODE nResult = RunPubLoadImage(mpRun, reinterpret_cast<const UI8 *>(sBytes.data()),
                                               UI32(sBytes.size()));
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        return RunPubReset(mpRun, fBreakpoints);
    }
    // Runs slices until the run ends or nMaxSlices have run (then 0); the
    // number of slices is left in mSlices.
    QVRESULTCODE slices(long nMaxSlices = 1000000)
    {
        QVRESULTCODE nResult = 0;
        for (mSlices = 0; mSlices < nMaxSlices && nResult == 0; ++mSlices) {
            nResult = RunPubRunSlice(mpRun);
        }
        return nResult;
    }
    // Loads, resets and runs a program to its end.
    QVRESULTCODE run(const std::string &sBytes)
    {
        QVRESULTCODE nResult = load(sBytes);
        return QvgIsFailure(nResult) ? nResult : slices();
    }
    // Compiles a source (lines separated by '\n') with the engine's compiler
    // into PROG.QVC in the current folder; the first failing line's code.
    QVRESULTCODE compile(const std::string &sSource)
    {
        SRbfRING sName = RunAsm::ring("PROG.QVC");
        unlink("PROG.QVC");
        STokCONTEXT *psContext = nullptr;
        QVRESULTCODE nResult = TokPubOpen(1, &sName, nullptr, 0xFF00, nullptr, &psContext);
        size_t nStart = 0;
        while (!QvgIsFailure(nResult) && nStart < sSource.size()) {
            size_t nEnd = sSource.find('\n', nStart);
            std::string sLine = sSource.substr(nStart, nEnd - nStart);
            nResult = TokPubCompileText(psContext, sLine.c_str());
            EXPECT_FALSE(QvgIsFailure(nResult)) << sLine;
            nStart = nEnd == std::string::npos ? sSource.size() : nEnd + 1;
        }
        QVRESULTCODE nClose = psContext ? TokPubClose(&psContext, QvgIsFailure(nResult)) : nResult;
        return QvgIsFailure(nResult) ? nResult : nClose;
    }
    // Compiles a source and runs it through the file adapter to its end.
    QVRESULTCODE compileAndRun(const std::string &sSource)
    {
        QVRESULTCODE nResult = compile(sSource);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        SRbfRING sName = RunAsm::ring("PROG.QVC");
        nResult = RunPubLoad(1, &sName, mpRun);
        if (!QvgIsFailure(nResult)) {
            nResult = RunPubReset(mpRun, false);
        }
        return QvgIsFailure(nResult) ? nResult : slices();
    }

    // The 32-bit value of a global (or super) integer, element nIndex.
    UI32 value(const STksVARDEF &sVar, UI16 nIndex = 0)
    {
        UI16 *pCells = nullptr;
        UQvlComplexVar *pRecord = nullptr;
        EXPECT_EQ(RunPubVarAddress(mpRun, &sVar, nIndex, &pCells, &pRecord), QVRC_SUCCESS);
        return pCells ? RunPubCellsGet(pCells) : 0xDEADBEEF;
    }
    // The text of a global (or super) string, element nIndex.
    std::string text(const STksVARDEF &sVar, UI16 nIndex = 0)
    {
        UI16 *pCells = nullptr;
        UQvlComplexVar *pRecord = nullptr;
        EXPECT_EQ(RunPubVarAddress(mpRun, &sVar, nIndex, &pCells, &pRecord), QVRC_SUCCESS);
        if (!pRecord || pRecord->msGeneric.mType != ST) {
            return "<not a string>";
        }
        std::string sText(StrPubLength(&pRecord->msString), '\0');
        StrPubCopyToBuffer(&pRecord->msString, sText.data(), UI16(sText.size()));
        return sText;
    }
    bool messaged(const std::string &sText) const
    {
        for (const std::string &s : gaRunTestMessages) {
            if (s.find(sText) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TestTempDir mDir;
    std::string msOldDir;
    RunTestHost mHost;
    SRunCONTEXT *mpRun = nullptr;
    int mAppContext = 0;
    long mSlices = 0;
    UI32 mnHandles = 0;
    SysAssertHandler mpOldHandler = nullptr;
};
