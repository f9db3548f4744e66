// The shutdown list: functions registered by the modules, called once at the
// end.
#include "Sys/SysPublic.h"

SMscFUNCLIST *gpShutdownFuncList = nullptr;

QVRESULTCODE SysPubInit(void)
{
    if (gpShutdownFuncList == nullptr)
        gpShutdownFuncList = MscPubFuncListCreate();
    return gpShutdownFuncList != nullptr ? QVRC_SUCCESS : QVRC_MALLOC_FAIL;
}

QVRESULTCODE SysPubRegisterShutdown(MscFuncListFunc pFunc, MSCCOOKIE nCookie, UI16 nPriority)
{
    if (gpShutdownFuncList == nullptr)
        return QVRC_SYS_NO_SHUTDOWN_LIST;
    return MscPubFuncListAdd(gpShutdownFuncList, pFunc, nCookie, nPriority);
}

QVRESULTCODE SysPubShutdown(void)
{
    if (gpShutdownFuncList == nullptr)
        return QVRC_SYS_NO_SHUTDOWN_LIST;
    MscPubFuncListCallAll(gpShutdownFuncList, nullptr);
    MscPubFuncListDestroy(&gpShutdownFuncList);
    // The report quotes the expression as written.
    // clang-format off
    DEVASSERT(gpShutdownFuncList==((void*) 0));
    // clang-format on
    return QVRC_SUCCESS;
}
