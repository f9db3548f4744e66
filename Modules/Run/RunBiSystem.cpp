// Built-in routines about the system: the last error, system information,
// the exit code, the record and key stores a module has and the terminal
// lacks, messages a program sends to itself, and the stand-in for a routine
// of the target that this engine does not simulate.
#include <algorithm>
#include <cstdio>

#include "Msc/MscPublic.h"
#include "Run/RunBiPrivate.h"

ERunBUILTIN RunBiGETLASTERROR(SRunCONTEXT *c, const SRunARGS *)
{
    return RunBiDone(c, RunPubLastError(c));
}

ERunBUILTIN RunBiRESETLASTERROR(SRunCONTEXT *c, const SRunARGS *)
{
    RunPubSetLastError(c, 0);
    return RUN_BUILTIN_DONE;
}

// What SYSINFO answers for the ids it knows (the language hash is added at
// run time).
struct SRunBiSYSINFO {
    SI32 mId;
    UI32 mValue;
};

static constexpr SRunBiSYSINFO gaSysInfo[] = {
    {0, 0x5445524D}, {1010, 0x5445524D}, {3, 0x20100000}, {33, 0x0201},   {620, 256},
    {1001, 0},       {1002, 300},        {1003, 460800},  {1004, 0xFF00}, {1005, 3},
};
static constexpr SI32 SYSINFO_LANGUAGE_HASH = 1000;

ERunBUILTIN RunBiSYSINFO(SRunCONTEXT *c, const SRunARGS *a)
{
    SI32 nId = RunBiInt(a, 0);
    if (nId == SYSINFO_LANGUAGE_HASH) {
        UI32 nHash = (UI32(MscPubLanguageHashWord(0)) << 16) | MscPubLanguageHashWord(1);
        return RunBiDone(c, SI32(nHash));
    }
    for (const SRunBiSYSINFO &sInfo : gaSysInfo) {
        if (sInfo.mId == nId) {
            return RunBiDone(c, SI32(sInfo.mValue));
        }
    }
    return RunBiDone(c, 0);
}

ERunBUILTIN RunBiSYSINFOSTR(SRunCONTEXT *c, const SRunARGS *)
{
    RunPubResultString(c);
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiEXITCODE(SRunCONTEXT *c, const SRunARGS *)
{
    const SRunHOST &h = c->msHost;
    return RunBiDone(c, h.mpfExitCode ? h.mpfExitCode(h.mpContext) : 0);
}

// NVRECORDGET, NVRECORDGETEX, NVRECORDSET: the terminal has no record store.
ERunBUILTIN RunBiNVRECORD(SRunCONTEXT *c, const SRunARGS *)
{
    return RunBiDone(c, -1);
}

ERunBUILTIN RunBiNVCFGKEYGET(SRunCONTEXT *c, const SRunARGS *a)
{
    UI16 *pValue = nullptr;
    if (!RunBiIntRef(c, a, 0, &pValue)) {
        return RUN_BUILTIN_DONE;
    }
    RunPubCellsSet(pValue, 0);
    return RunBiDone(c, QVRC_NOT_IMPLEMENTED);
}

// Keys below 100 belong to the system; nothing is stored either way.
ERunBUILTIN RunBiNVCFGKEYSET(SRunCONTEXT *c, const SRunARGS *a)
{
    SI32 nKey = RunBiInt(a, 0);
    return RunBiDone(c, nKey >= 0 && nKey <= 99 ? QVRC_CFG_NO_ACCESS_RIGHTS : QVRC_NOT_IMPLEMENTED);
}

// Posts an EVMSGAPP message to the program itself: message id 0, then the id
// and the value as 32-bit numbers, low word first. The code is the result;
// nothing is raised.
ERunBUILTIN RunBiSENDMSGAPP(SRunCONTEXT *c, const SRunARGS *a)
{
    SI32 nId = RunBiInt(a, 0);
    UI32 nValue = RunPubArgInt(a, 1);
    if (nId < 0 || nId > 0xFFFF) {
        return RunBiDone(c, QVRC_RUN_INV_MSG_ID);
    }
    if ((RunBiAppState(c) & 0xFF00) != RUN_BI_APPSTATE_CLASS_RUN) {
        return RunBiDone(c, QVRC_APP_NOT_RUNNING);
    }
    const UI16 aWords[4] = {UI16(nId), 0, UI16(nValue), UI16(nValue >> 16)};
    return RunBiDone(c, RunPubPostMessage(c, RunPubAppMessageId(), aWords, 4));
}

// The routine's name goes to the standard output as a line of its own
// ("\nNOT SIMULATED: NAME\r"), then RUN_NOT_SIMULATED ends the run (a fatal
// code: ONERROR does not take it, an ONFATALERROR handler does), so a program
// runs up to its first call of such a routine and its end names the routine.
ERunBUILTIN RunBiNOTSIMULATED(SRunCONTEXT *c, const SRunARGS *a)
{
    const char *pName = a->mpEntry && a->mpEntry->mpName ? a->mpEntry->mpName : "?";
    char baText[300];
    int nLen = std::snprintf(baText, sizeof baText, "\nNOT SIMULATED: %s\r", pName);
    if (nLen > 0 && c->msHost.msStdOut.mpWrite) {
        QvlPubWrite(&c->msHost.msStdOut, baText, UI16(std::min<int>(nLen, sizeof baText - 1)));
    }
    return RunBiRaise(c, QVRC_RUN_NOT_SIMULATED);
}
