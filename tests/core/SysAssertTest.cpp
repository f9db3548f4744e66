// The assertion channel: report formats per variant and the replaceable handler.
#include <gtest/gtest.h>

#include <string>

#include "Qvg/QvgConfig.h"
#include "Sys/SysAssert.h"

// Holds the text of the last report that captureHandler received, so a test can check it after the
// previous handler is back in place.
static std::string gLastReport;
static void captureHandler(SysAssertKind, const char *pReport) { gLastReport = pReport; }

TEST(SysAssert, MessageIsReportedAndReturns)
{
    // The handler being replaced is kept and restored right after the call, so later tests get the
    // usual assertion behaviour again.
    SysAssertHandler pOld = SysPubSetAssertHandler(captureHandler);
    DevMsg("Unknown var type", "/a/b/c/d/e/Qvl.cpp", 42);
    SysPubSetAssertHandler(pOld);
#if QV_VARIANT_TARVIK
    // In this variant the reported path is shortened, so "/a/b/c/d/e/Qvl.cpp" shows as
    // "/c/d/e/Qvl.cpp"; other builds report the full path.
    EXPECT_EQ(gLastReport, "\nDEVMSG>Unknown var type\nFile: /c/d/e/Qvl.cpp, Line: 42\n");
#else
    EXPECT_EQ(gLastReport, "\nDEVMSG>Unknown var type\nFile: /a/b/c/d/e/Qvl.cpp, Line: 42\n");
#endif
}

TEST(SysAssert, FormatsOfAssertAndFail)
{
    char baBuf[256];
    SysPubFormatAssert(SYS_ASSERT_ASSERT, "p!=0", "x.cpp", 7, baBuf, sizeof baBuf);
    EXPECT_STREQ(baBuf, "\nDEVASSERT>p!=0\nFile: x.cpp, Line: 7\n");
    SysPubFormatAssert(SYS_ASSERT_FAIL, "never", "x.cpp", 8, baBuf, sizeof baBuf);
    // A DEVFAIL report quotes its message, while a DEVASSERT report shows the failed expression
    // bare.
    EXPECT_STREQ(baBuf, "\nDEVFAIL>\"never\"\nFile: x.cpp, Line: 8\n");
}

TEST(SysAssertDeathTest, FailedAssertionEndsTheProgramWithCode1)
{
    int nZero = 0;
    // Each statement runs in a child process; the empty pattern accepts any output, so only exit
    // code 1 is checked.
    EXPECT_EXIT(DEVASSERT(nZero == 1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(DEVFAIL("must not be reached"), ::testing::ExitedWithCode(1), "");
}
