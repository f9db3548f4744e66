// What the built-in routines share: reading string and reference arguments,
// handing back an integer result or an error, and the work a reset and the
// end of a run do for them.
#include "Run/RunBiPrivate.h"

bool RunBiString(SRunCONTEXT *c, const SRunARGS *a, UI16 nIndex, SStrSTRING **ppString)
{
    QVRESULTCODE nResult = RunPubArgString(c, a, nIndex, ppString);
    if (QvgIsFailure(nResult)) {
        RunPubSetPendingError(c, nResult);
        return false;
    }
    return true;
}

bool RunBiIntRef(SRunCONTEXT *c, const SRunARGS *a, UI16 nIndex, UI16 **ppCells)
{
    QVRESULTCODE nResult = RunPubArgIntRef(c, a, nIndex, ppCells);
    if (QvgIsFailure(nResult)) {
        RunPubSetPendingError(c, nResult);
        return false;
    }
    return true;
}

ERunBUILTIN RunBiDone(SRunCONTEXT *c, SI32 nResult)
{
    RunPubSetResultInt(c, UI32(nResult));
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiRaise(SRunCONTEXT *c, QVRESULTCODE nCode)
{
    RunPubSetPendingError(c, nCode);
    return RUN_BUILTIN_DONE;
}

void RunBiOnReset(SRunCONTEXT *c)
{
    RunBiCircBufReset();
    RunBiSleepReset();
    RunBiFilesClose(c);
}

void RunBiOnEnd(SRunCONTEXT *c)
{
    RunBiFilesClose(c);
}
