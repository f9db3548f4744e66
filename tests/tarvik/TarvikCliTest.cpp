// Tarvik's command line, run as a child process.
#include <gtest/gtest.h>

#include "support/TestProcess.h"

TEST(TarvikCli, Starts)
{
    TestProcessResult r = TestRunProcess(QV_TARVIK_PATH, {});
    EXPECT_FALSE(r.timedOut);
}
