// Helpers of the built-in routine tests: a host whose port, timers, key
// queue, user input and clock are recorded and scripted by the test; a super
// variable space of the test's own whose integers and strings serve as the
// variables that reference arguments name; and a call of a built-in by its
// name with arguments pushed as the compiler would push them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "RunTestSupport.h"
#include "Tok/TokNameTable.h"

// ---------------------------------------------------------------------------
// Recording host services
// ---------------------------------------------------------------------------

struct RunBiPortConfig {
    UI32 mBaud;
    char mParity;
    UI8 mDataBits;
    UI8 mStopBits;
    char mFlow;
};

struct RunBiHostServices {
    // Port
    bool mfPortOpen = false;
    SI16 mConfigureAnswer = 0;
    std::vector<RunBiPortConfig> maConfigured;
    int mCloses = 0;
    std::string msSent;       // bytes written to the port
    UI16 mSendLimit = 0xFFFF; // bytes the port takes per write
    std::string msWaiting;    // bytes waiting in the port
    bool maLines[6] = {};     // modem lines by ERunPORTLINE
    std::vector<std::pair<ERunPORTLINE, bool>> maLineSets;
    std::vector<bool> maBreaks;
    std::vector<UI16> maFlushes;
    // Timers
    struct Start {
        UI16 mIndex;
        UI32 mMilliseconds;
        bool mfRecurring;
    };
    std::vector<Start> maTimerStarts;
    std::vector<UI16> maTimerCancels;
    bool maTimerRunning[4] = {};
    // Keys, user input, clock
    std::deque<SI32> maKeys;
    std::string msPrompt;
    std::string msUserLine = "typed";
    int mInputs = 0;
    UI32 mTick = 1000;
    UI32 mTickStep = 0; // added after every reading of the clock
    // Application context
    UI16 mAppState = 0x0201;
    std::vector<UI16> maStates; // states set
    UI16 mExitCode = 0;

    void fill(SRunHOST *pHost);
};

namespace runbi {

inline RunBiHostServices *self(void *p)
{
    return static_cast<RunBiHostServices *>(p);
}
inline UI32 tick(void *p)
{
    UI32 n = self(p)->mTick;
    self(p)->mTick += self(p)->mTickStep;
    return n;
}
inline SI16 configure(void *p, UI32 nBaud, char cParity, UI8 nData, UI8 nStop, char cFlow)
{
    self(p)->maConfigured.push_back({nBaud, cParity, nData, nStop, cFlow});
    return self(p)->mConfigureAnswer;
}
inline void close(void *p)
{
    ++self(p)->mCloses;
    self(p)->mfPortOpen = false;
}
inline bool isOpen(void *p)
{
    return self(p)->mfPortOpen;
}
inline UI16 write(void *p, const UI8 *pBytes, UI16 nBytes)
{
    UI16 n = nBytes < self(p)->mSendLimit ? nBytes : self(p)->mSendLimit;
    self(p)->msSent.append(reinterpret_cast<const char *>(pBytes), n);
    return n;
}
inline UI16 read(void *p, UI8 *pBuf, UI16 nCapacity)
{
    std::string &s = self(p)->msWaiting;
    UI16 n = UI16(s.size() < nCapacity ? s.size() : nCapacity);
    std::memcpy(pBuf, s.data(), n);
    s.erase(0, n);
    return n;
}
inline UI16 readUntil(void *p, UI8 *pBuf, UI16 nCapacity, UI8 nMatch, bool *pfMatched)
{
    std::string &s = self(p)->msWaiting;
    UI16 n = 0;
    *pfMatched = false;
    while (n < nCapacity && !s.empty() && !*pfMatched) {
        pBuf[n] = UI8(s[0]);
        *pfMatched = pBuf[n++] == nMatch;
        s.erase(0, 1);
    }
    return n;
}
inline bool getLine(void *p, ERunPORTLINE eLine)
{
    return self(p)->maLines[eLine];
}
inline void setLine(void *p, ERunPORTLINE eLine, bool fOn)
{
    self(p)->maLineSets.emplace_back(eLine, fOn);
}
inline void brk(void *p, bool fOn)
{
    self(p)->maBreaks.push_back(fOn);
}
inline void flush(void *p, UI16 nFlags)
{
    self(p)->maFlushes.push_back(nFlags);
}
inline UI16 timerStart(void *p, UI16 nIndex, UI32 nMs, bool fRecurring)
{
    self(p)->maTimerStarts.push_back({nIndex, nMs, fRecurring});
    return 1;
}
inline void timerCancel(void *p, UI16 nIndex)
{
    self(p)->maTimerCancels.push_back(nIndex);
}
inline bool timerRunning(void *p, UI16 nIndex)
{
    return nIndex < 4 && self(p)->maTimerRunning[nIndex];
}
inline SI32 nextKey(void *p)
{
    std::deque<SI32> &q = self(p)->maKeys;
    if (q.empty()) {
        return -1;
    }
    SI32 n = q.front();
    q.pop_front();
    return n;
}
inline UI16 appState(void *p)
{
    return self(p)->mAppState;
}
inline void setAppState(void *p, UI16 nState)
{
    self(p)->maStates.push_back(nState);
    self(p)->mAppState = nState;
}
inline UI16 exitCode(void *p)
{
    return self(p)->mExitCode;
}
inline QVRESULTCODE userInput(void *p, const UI8 *pPrompt, UI16 nPrompt, SStrSTRING *pLine)
{
    ++self(p)->mInputs;
    self(p)->msPrompt.assign(reinterpret_cast<const char *>(pPrompt), nPrompt);
    const std::string &s = self(p)->msUserLine;
    return StrPubSetFromBytes(pLine, s.data(), UI16(s.size()));
}

} // namespace runbi

// The services need their own context; the standard channel and the keys keep
// the base host's.
inline void RunBiHostServices::fill(SRunHOST *pHost)
{
    pHost->mpContext = this;
    pHost->mpfGetConfigKey = nullptr; // the defaults
    pHost->mpfFatalError = nullptr;
    pHost->mpfGetAppState = runbi::appState;
    pHost->mpfSetAppState = runbi::setAppState;
    pHost->mpfExitCode = runbi::exitCode;
    pHost->mpfTickCount = runbi::tick;
    pHost->mpfPortConfigure = runbi::configure;
    pHost->mpfPortClose = runbi::close;
    pHost->mpfPortIsOpen = runbi::isOpen;
    pHost->mpfPortWrite = runbi::write;
    pHost->mpfPortRead = runbi::read;
    pHost->mpfPortReadUntil = runbi::readUntil;
    pHost->mpfPortGetLine = runbi::getLine;
    pHost->mpfPortSetLine = runbi::setLine;
    pHost->mpfPortBreak = runbi::brk;
    pHost->mpfPortFlush = runbi::flush;
    pHost->mpfTimerStart = runbi::timerStart;
    pHost->mpfTimerCancel = runbi::timerCancel;
    pHost->mpfTimerRunning = runbi::timerRunning;
    pHost->mpfNextKey = runbi::nextKey;
    pHost->mpfUserInput = runbi::userInput;
}

// ---------------------------------------------------------------------------
// Arguments and outcomes of a call
// ---------------------------------------------------------------------------

struct BiArg {
    char mKind; // 'I' integer, 'T' string value, 'S' string variable, 'N' integer variable
    SI32 mInt;
    std::string mText;
};
inline BiArg I(SI32 n)
{
    return BiArg{'I', n, {}};
}
inline BiArg T(const std::string &s)
{
    return BiArg{'T', 0, s};
}
// A reference to string variable nSlot / integer variable nSlot.
inline BiArg S(UI16 nSlot)
{
    return BiArg{'S', nSlot, {}};
}
inline BiArg N(UI16 nSlot)
{
    return BiArg{'N', nSlot, {}};
}

struct BiOut {
    QVRESULTCODE mCall = 0; // RunPubCallBuiltin's code
    ERunBUILTIN meAnswer = RUN_BUILTIN_DONE;
    QVRESULTCODE mPending = 0;
    SI32 mInt = 0;      // an integer result
    std::string msText; // a string result
};

// ---------------------------------------------------------------------------
// Fixture
// ---------------------------------------------------------------------------

class RunBiTest : public RunTest {
protected:
    static constexpr UI16 SUPER_INTS = 8;
    static constexpr UI16 SUPER_STRINGS = 4;

    void SetUp() override
    {
        RunTest::SetUp();
        RunPubDestroy(&mpRun);
        mSuper.mpSimple = static_cast<UI16 *>(std::calloc(2 * SUPER_INTS, sizeof(UI16)));
        mSuper.mSimpleLen = 2 * SUPER_INTS;
        mSuper.mpComplex =
            static_cast<UQvlComplexVar *>(std::calloc(SUPER_STRINGS, sizeof(UQvlComplexVar)));
        mSuper.mComplexLen = SUPER_STRINGS;
        recreate();
    }
    void TearDown() override
    {
        RunPubDestroy(&mpRun);
        RunPubReleaseVarSpace(&mSuper);
        RunTest::TearDown();
    }

    // A fresh run context on the super space with the recording host, reset.
    void recreate()
    {
        RunPubDestroy(&mpRun);
        SRunHOST sHost = mHost.host();
        mServices.fill(&sHost);
        ASSERT_EQ(RunPubCreate(&mpRun, &mAppContext, &sHost, &mSuper), QVRC_SUCCESS);
        ASSERT_EQ(RunPubReset(mpRun, false), QVRC_SUCCESS);
    }

    // The name table's entry of a built-in.
    static const STokNAMEENTRY &entry(const std::string &sName)
    {
        const STokTARGETTABLES *pTables = TokPubTargetTables();
        for (UI16 i = 0; i < pTables->mNameCount; ++i) {
            const STokNAMEENTRY &sEntry = pTables->mpNames[i];
            if (TokPubIsBuiltin(sEntry) && sName == sEntry.msKey.mpName) {
                return sEntry;
            }
        }
        ADD_FAILURE() << "no built-in " << sName;
        return pTables->mpNames[0];
    }

    // Pushes the arguments, calls the routine as the command processor does,
    // takes its result and removes the arguments again.
    BiOut call(const std::string &sName, const std::vector<BiArg> &aArgs)
    {
        const STokNAMEENTRY &sEntry = entry(sName);
        const char *pLetters = TokPubArgLetters(sEntry);
        EXPECT_EQ(std::strlen(pLetters), aArgs.size()) << sName;
        for (size_t i = 0; i < aArgs.size(); ++i) {
            push(aArgs[i]);
        }
        return callPushed(sName);
    }
    // The same with the arguments pushed by the caller.
    BiOut callPushed(const std::string &sName)
    {
        const STokNAMEENTRY &sEntry = entry(sName);
        BiOut sOut;
        RunPubSetPendingError(mpRun, 0);
        sOut.mCall = RunPubCallBuiltin(mpRun, TokPubIsFunction(sEntry), sEntry.mId, &sOut.meAnswer);
        sOut.mPending = RunPubPendingError(mpRun);
        RunPubSetPendingError(mpRun, 0);
        if (RunPubReturnType(mpRun) == ST) {
            sOut.msText = textOf(RunPubReturnString(mpRun));
        } else {
            sOut.mInt = SI32(RunPubReturnInt(mpRun));
        }
        RunPubReleaseReturnValue(mpRun);
        EXPECT_EQ(RunPubDrop(mpRun, RunPubSimpleDepth(mpRun), RunPubComplexDepth(mpRun)),
                  QVRC_SUCCESS);
        return sOut;
    }

    void push(const BiArg &sArg)
    {
        switch (sArg.mKind) {
        case 'I':
            ASSERT_EQ(RunPubPushInt(mpRun, UI32(sArg.mInt)), QVRC_SUCCESS);
            break;
        case 'T':
            ASSERT_EQ(RunPubPushText(mpRun, sArg.mText.data(), UI16(sArg.mText.size())),
                      QVRC_SUCCESS);
            break;
        default: {
            STksVARDEF sVar =
                RunAsm::var(QVLVARSPACE_SUPER, UI16(sArg.mKind == 'S' ? sArg.mInt : 2 * sArg.mInt),
                            sArg.mKind == 'S' ? ST : SL);
            ASSERT_EQ(RunPubPushReference(mpRun, &sVar, 0), QVRC_SUCCESS);
        }
        }
    }

    // The super variables that references name.
    SI32 intVar(UI16 nSlot) const { return SI32(RunPubCellsGet(mSuper.mpSimple + 2 * nSlot)); }
    void setInt(UI16 nSlot, SI32 nValue)
    {
        RunPubCellsSet(mSuper.mpSimple + 2 * nSlot, UI32(nValue));
    }
    SStrSTRING *strVar(UI16 nSlot)
    {
        UQvlComplexVar *pRecord = mSuper.mpComplex + nSlot;
        if (pRecord->msGeneric.mType != ST) {
            StrPubInitEmpty(&pRecord->msString);
        }
        return &pRecord->msString;
    }
    std::string str(UI16 nSlot) { return textOf(strVar(nSlot)); }
    void setStr(UI16 nSlot, const std::string &sText)
    {
        ASSERT_EQ(StrPubSetFromBytes(strVar(nSlot), sText.data(), UI16(sText.size())),
                  QVRC_SUCCESS);
    }

    static std::string textOf(const SStrSTRING *s)
    {
        if (!s) {
            return "<none>";
        }
        std::string sText(StrPubLength(s), '\0');
        StrPubCopyToBuffer(s, sText.data(), UI16(sText.size()));
        return sText;
    }

    SRunVARSPACE mSuper{};
    RunBiHostServices mServices;
};
