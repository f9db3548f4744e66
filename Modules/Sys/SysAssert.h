// The assertion channel: DEVASSERT (failed expression), DEVFAIL (code that must
// not be reached) and DEVMSG (report only). Every report goes through one
// replaceable handler, so a console program prints it, a windowed program shows
// a box and a test captures it. DEVASSERT and DEVFAIL never return: after the
// handler (unless it throws or jumps away) the program ends with exit code 1.
#pragma once

enum SysAssertKind { SYS_ASSERT_ASSERT, SYS_ASSERT_FAIL, SYS_ASSERT_MSG };

// Called with the report text already formatted by the rules of the variant.
typedef void (*SysAssertHandler)(SysAssertKind eKind, const char *pReport);

// Installs a handler (null restores the default) and answers the previous one.
SysAssertHandler SysPubSetAssertHandler(SysAssertHandler pHandler);

// Formats a report exactly as the channel does, into a buffer of nSize bytes.
void SysPubFormatAssert(SysAssertKind eKind, const char *pText, const char *pFile, int nLine,
                        char *pBuf, unsigned nSize);

[[noreturn]] void DevAssert(const char *pExpr, const char *pFile, int nLine);
[[noreturn]] void DevFail(const char *pMsg, const char *pFile, int nLine);
void DevMsg(const char *pMsg, const char *pFile, int nLine);
void DevPrint(const char *pFormat, ...) __attribute__((format(printf, 1, 2)));

// Free-form trace output of DevPrint; the default writes to standard output.
typedef void (*SysPrintHandler)(const char *pText);
SysPrintHandler SysPubSetPrintHandler(SysPrintHandler pHandler);

#define DEVASSERT(expr) ((expr) ? (void)0 : DevAssert(#expr, __FILE__, __LINE__))
#define DEVFAIL(msg) DevFail((msg), __FILE__, __LINE__)
#define DEVMSG(msg) DevMsg((msg), __FILE__, __LINE__)
