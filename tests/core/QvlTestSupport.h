// Helpers shared by the tests of the value, string and buffer modules: capture
// of assertion reports and a switch that sends reports to standard error, where
// death tests look for them.
#pragma once

#include <cstdio>
#include <string>

#include "Sys/SysAssert.h"

// While alive, assertion reports are collected instead of printed.
class QvlTestReportCapture {
public:
    QvlTestReportCapture() : mpOld(SysPubSetAssertHandler(capture)) { reports().clear(); }
    ~QvlTestReportCapture() { SysPubSetAssertHandler(mpOld); }
    QvlTestReportCapture(const QvlTestReportCapture &) = delete;
    QvlTestReportCapture &operator=(const QvlTestReportCapture &) = delete;
    static std::string &reports()
    {
        static std::string sReports;
        return sReports;
    }

private:
    static void capture(SysAssertKind, const char *pReport) { reports() += pReport; }
    SysAssertHandler mpOld;
};

// For death tests: the report goes to standard error before the program ends.
inline void QvlTestReportToStderr()
{
    SysPubSetAssertHandler([](SysAssertKind, const char *pReport) {
        std::fputs(pReport, stderr);
        std::fflush(stderr);
    });
}

// Runs a statement with reports on standard error; for EXPECT_EXIT.
#define QVL_TEST_DIES(stmt, text)                                                                  \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            QvlTestReportToStderr();                                                               \
            stmt;                                                                                  \
        },                                                                                         \
        ::testing::ExitedWithCode(1), text)
