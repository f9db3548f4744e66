// The assertion channel and the trace output. Tarvik shortens the file name to
// its last four path components; Korvo reports the full path.
#include "Sys/SysAssert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Qvg/QvgConfig.h"

static void defaultAssertHandler(SysAssertKind, const char *pReport)
{
    // The Tarvik variant sends reports to standard output, the others to standard error; fflush
    // with null flushes every output stream, so earlier trace text appears before the report.
    std::fputs(pReport, QV_VARIANT_TARVIK ? stdout : stderr);
    std::fflush(nullptr);
}

static void defaultPrintHandler(const char *pText)
{
    std::fputs(pText, stdout);
    std::fflush(stdout);
}

static SysAssertHandler gpAssertHandler = defaultAssertHandler;
static SysPrintHandler gpPrintHandler = defaultPrintHandler;

SysAssertHandler SysPubSetAssertHandler(SysAssertHandler pHandler)
{
    SysAssertHandler pOld = gpAssertHandler;
    // Null restores the default, so the handler is never null; the previous one is returned so a
    // test can restore it.
    gpAssertHandler = pHandler ? pHandler : defaultAssertHandler;
    return pOld;
}

SysPrintHandler SysPubSetPrintHandler(SysPrintHandler pHandler)
{
    SysPrintHandler pOld = gpPrintHandler;
    gpPrintHandler = pHandler ? pHandler : defaultPrintHandler;
    return pOld;
}

// The text from the fourth separator counted from the end (that separator
// included); the whole path when it has fewer.
static const char *shortFileName(const char *pFile)
{
    int nSeen = 0;
    // Scans backwards: for "a/b/c/d/e.c" the fourth separator from the end is the one after "a",
    // giving "/b/c/d/e.c"; both slash kinds count.
    for (const char *p = pFile + std::strlen(pFile); p > pFile;) {
        --p;
        if (*p == '/' || *p == '\\') {
            if (++nSeen == 4)
                return p;
        }
    }
    return pFile;
}

void SysPubFormatAssert(SysAssertKind eKind, const char *pText, const char *pFile, int nLine,
                        char *pBuf, unsigned nSize)
{
    const char *pName = QV_VARIANT_TARVIK ? shortFileName(pFile) : pFile;
    if (eKind == SYS_ASSERT_ASSERT)
        std::snprintf(pBuf, nSize, "\nDEVASSERT>%s\nFile: %s, Line: %d\n", pText, pName, nLine);
    else if (eKind == SYS_ASSERT_FAIL)
        std::snprintf(pBuf, nSize, "\nDEVFAIL>\"%s\"\nFile: %s, Line: %d\n", pText, pName, nLine);
    else
        std::snprintf(pBuf, nSize, "\nDEVMSG>%s\nFile: %s, Line: %d\n", pText, pName, nLine);
}

static void report(SysAssertKind eKind, const char *pText, const char *pFile, int nLine)
{
    // Reports longer than the buffer are cut by snprintf and stay zero-terminated.
    char baReport[4100];
    SysPubFormatAssert(eKind, pText, pFile, nLine, baReport, sizeof baReport);
    gpAssertHandler(eKind, baReport);
}

void DevAssert(const char *pExpr, const char *pFile, int nLine)
{
    report(SYS_ASSERT_ASSERT, pExpr, pFile, nLine);
    // Reached only when the handler returns; the program then ends with exit code 1.
    std::exit(1);
}

void DevFail(const char *pMsg, const char *pFile, int nLine)
{
    report(SYS_ASSERT_FAIL, pMsg, pFile, nLine);
    std::exit(1);
}

void DevMsg(const char *pMsg, const char *pFile, int nLine)
{
    // Report only: the program goes on after the handler returns.
    report(SYS_ASSERT_MSG, pMsg, pFile, nLine);
}

void DevPrint(const char *pFormat, ...)
{
    char baText[4100];
    va_list args;
    va_start(args, pFormat);
    // Text longer than the buffer is cut and stays zero-terminated.
    std::vsnprintf(baText, sizeof baText, pFormat, args);
    va_end(args);
    gpPrintHandler(baText);
}
