// The Usage window with real widgets on the offscreen platform.
#include "ui/TfrmWarning.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

// The whole option list is readable without scrolling either way.
TEST(TfrmWarning, UsageTextFitsWithoutScrolling)
{
    TfrmWarning usage;
    usage.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&usage));
    QCoreApplication::processEvents();
    EXPECT_EQ(usage.txtUsage->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(usage.txtUsage->verticalScrollBar()->maximum(), 0);
}
