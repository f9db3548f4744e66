// The system module: the assertion channel and the shutdown list, a function
// list whose entries are called once when the engine shuts down.
#pragma once

#include "Msc/MscPublic.h"
#include "Sys/SysAssert.h"

// The shutdown list; null before SysPubInit and after SysPubShutdown.
extern SMscFUNCLIST *gpShutdownFuncList;

// Creates the shutdown list (keeps the present one when called again).
// MALLOC_FAIL when memory is short.
QVRESULTCODE SysPubInit(void);

// Adds a function to the shutdown list at a priority (0 high, 1 low).
// SYS_NO_SHUTDOWN_LIST when there is no list.
QVRESULTCODE SysPubRegisterShutdown(MscFuncListFunc pFunc, MSCCOOKIE nCookie, UI16 nPriority);

// Calls every registered function (high priority first, the latest added first
// within a priority) and destroys the list. SYS_NO_SHUTDOWN_LIST when there
// is none.
QVRESULTCODE SysPubShutdown(void);
