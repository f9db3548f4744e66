// The output object on real widgets, and the trace log it writes to.
#include "ui/AtUpgradeUI.h"

#include "session/PelvoAssert.h"
#include "session/PelvoTrace.h"
#include "ui/TfrmMain.h"

#include "support/TestProcess.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// Binds the output to the main window's message area, button and two bars. The closing callback
// reads the fixture's flag, so a test can flip it. The trace opens with a fixed time so the header
// text is exact.
struct UiFixture {
    TfrmMain main;
    TestTempDir dir;
    PelvoTraceLog trace;
    AtUpgradeUI ui;
    bool closing = false;

    UiFixture()
    {
        ui.Bind({main.MessageArea, main.btnOK, main.ProgressBar1, main.ProgressBar2},
                [this] { return closing; });
        trace.Open(QString::fromStdString(dir.path()),
                   QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        ui.SetTrace(&trace);
    }

    std::string Log() const { return TestReadFile(dir.file("PELVO.LOG")); }

    // Colour and text of the last line in the message area.
    std::pair<QColor, QString> LastLine() const
    {
        // The colour comes from the first fragment of the last block, so a line is expected to be
        // written in a single colour.
        const QTextBlock block = main.MessageArea->document()->lastBlock();
        return {block.begin().fragment().charFormat().foreground().color(), block.text()};
    }
};

// The banner written when the trace opens; its lines are separated by "\n\r", and the date line is
// the fixture's fixed time.
const char kHeader[] =
    "\n\r***************************************************************************"
    "\n\rSTART UPGRADE APPLICATION"
    "\n\rUpgrade App Version (v3.30)"
    "\n\r2024-05-06 07:08:09"
    "\n\r***************************************************************************"
    "\n\r";

} // namespace

// Message 25 is red and takes the text argument, 62 is blue and takes a number, and 63 is dark red
// with a "DEBUG:" prefix. Each shown message also becomes one "###UI### " line in the log, four in
// all.
TEST(AtUpgradeUI, MessagesGetTheirColourAndATraceLine)
{
    UiFixture f;
    f.ui.ShowMessageText(25, "QVF_NOT_ACK");
    EXPECT_EQ(f.LastLine().first, QColor(Qt::red));
    EXPECT_EQ(f.LastLine().second, "ERROR: Failed to upgrade with resultcode QVF_NOT_ACK");
    f.ui.ShowMessageNumber(62, 7);
    EXPECT_EQ(f.LastLine().first, QColor(Qt::blue));
    EXPECT_EQ(f.LastLine().second, "Attached to comport 7");
    f.ui.ShowMessageText(63, "x");
    EXPECT_EQ(f.LastLine().first, QColor(Qt::darkRed));
    f.ui.ShowMessage(26);
    EXPECT_EQ(f.main.MessageArea->document()->blockCount(), 4);
    EXPECT_EQ(f.Log(), std::string(kHeader) +
                           "###UI### ERROR: Failed to upgrade with resultcode QVF_NOT_ACK\n"
                           "###UI### Attached to comport 7\n"
                           "###UI### DEBUG: x\n"
                           "###UI### Please wait ...\n");
}

// Numbers past the table show and trace nothing, although MessageText still answers "GetText" for
// 81.
TEST(AtUpgradeUI, NumbersAboveTheTableShowAndTraceNothing)
{
    UiFixture f;
    f.ui.ShowMessage(81);
    f.ui.ShowMessageText(200, "x");
    EXPECT_TRUE(f.main.MessageArea->document()->isEmpty());
    EXPECT_EQ(f.Log(), kHeader);
    EXPECT_EQ(AtUpgradeUI::MessageText(81), "GetText");
    EXPECT_EQ(AtUpgradeUI::MessageText(60), "Pelvo: Module Test");
}

// Both bars stay hidden until shown. After StepShow(100, 300) the bar reads 0, and setting 300
// reaches the bar's maximum.
TEST(AtUpgradeUI, BarsShowSetAndHide)
{
    UiFixture f;
    EXPECT_TRUE(f.main.ProgressBar1->isHidden());
    EXPECT_TRUE(f.main.ProgressBar2->isHidden());
    f.ui.StepShow(100, 300);
    EXPECT_FALSE(f.main.ProgressBar1->isHidden());
    EXPECT_EQ(f.main.ProgressBar1->value(), 0);
    f.ui.StepSet(300);
    EXPECT_EQ(f.main.ProgressBar1->value(), f.main.ProgressBar1->maximum());
    f.ui.StepHide();
    EXPECT_TRUE(f.main.ProgressBar1->isHidden());

    // A range beyond an int is scaled down; the end still reaches the end.
    const qint64 big = qint64(1) << 40;
    f.ui.TotalShow(0, big);
    f.ui.TotalSet(big / 2);
    // Half the 2^40 range must land within 0.1% of the bar's middle.
    EXPECT_NEAR(double(f.main.ProgressBar2->value()) / f.main.ProgressBar2->maximum(), 0.5, 0.001);
    f.ui.TotalSet(big);
    EXPECT_EQ(f.main.ProgressBar2->value(), f.main.ProgressBar2->maximum());
    f.ui.TotalHide();
    EXPECT_TRUE(f.main.ProgressBar2->isHidden());
}

// ShowStartButton shows the button with the text of message 18 and leaves it disabled when asked.
TEST(AtUpgradeUI, StartButtonAndClosingFlag)
{
    UiFixture f;
    f.main.btnOK->hide();
    f.ui.ShowStartButton(18, false);
    EXPECT_EQ(f.main.btnOK->text(), "Start Upgrade");
    EXPECT_FALSE(f.main.btnOK->isHidden());
    EXPECT_FALSE(f.main.btnOK->isEnabled());
    f.ui.SetStartButtonVisible(false);
    EXPECT_TRUE(f.main.btnOK->isHidden());

    EXPECT_FALSE(f.ui.IsClosing());
    EXPECT_EQ(f.ui.DelayWithProgress(30, true), RC_SUCCESS);
    f.closing = true;
    EXPECT_TRUE(f.ui.IsClosing());
    // With closing set, even a 600000 ms delay is expected to return QVF_USER_CLOSE.
    EXPECT_EQ(f.ui.DelayWithProgress(600000, false), QVF_USER_CLOSE);
}

// The existing "old" line stays, so the log is appended. Lines are cut to 1023 bytes: 2000 x's
// keep 1023. Here 1022 y's plus é make 1024 bytes, and é would end past byte 1023, so the whole
// character goes and 1022 bytes remain.
TEST(PelvoTraceLog, LongLinesAreCutAndTheFileIsAppended)
{
    TestTempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    TestWriteFile(dir.file("PELVO.LOG"), "old\n");
    PelvoTraceLog trace;
    QStringList mirrored;
    trace.SetMirror([&mirrored](const QString &line) { mirrored << line; });
    ASSERT_TRUE(trace.Open(folder, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))));
    trace.Trace(QString(2000, u'x'));
    trace.Trace(QString(1022, u'y') + QString::fromUtf8("\xc3\xa9")); // 1024 bytes in UTF-8
    trace.Close();
    EXPECT_EQ(TestReadFile(dir.file("PELVO.LOG")), "old\n" + std::string(kHeader) +
                                                       std::string(1023, 'x') + "\n" +
                                                       std::string(1022, 'y') + "\n");
    // The mirror gets the header too, one line each, then the trace lines.
    const QString stars(75, u'*');
    // Five header lines plus two trace lines; the mirror gets the cut text too.
    ASSERT_EQ(mirrored.size(), 7);
    EXPECT_EQ(mirrored.mid(0, 5),
              QStringList({stars, "START UPGRADE APPLICATION", "Upgrade App Version (v3.30)",
                           "2024-05-06 07:08:09", stars}));
    EXPECT_EQ(mirrored[5].size(), 1023);
}

// Opening in a missing folder returns false, and later Trace calls must simply do nothing.
TEST(PelvoTraceLog, UnwritableFolderFailsCleanly)
{
    PelvoTraceLog trace;
    EXPECT_FALSE(trace.Open("/nonexistent/folder/for/pelvo"));
    EXPECT_FALSE(trace.IsOpen());
    trace.Trace("dropped"); // no file, no crash
}

// EXPECT_EXIT runs the body in a child process. After qFatal it must exit with 1 and print
// "ASSERT/FAIL:" on standard error, and the log read afterwards shows the child wrote the line
// before ending.
TEST(PelvoAssert, FatalReportsEndTheProgramWithOneAndReachTheTrace)
{
    TestTempDir dir;
    EXPECT_EXIT(
        {
            PelvoTraceLog trace;
            trace.Open(QString::fromStdString(dir.path()));
            PelvoInstallAssertHandler(&trace);
            qFatal("Unexpected FRM state");
        },
        testing::ExitedWithCode(1), "ASSERT/FAIL: Unexpected FRM state");
    EXPECT_NE(TestReadFile(dir.file("PELVO.LOG")).find("\r###UI### Unexpected FRM state"),
              std::string::npos);
}

// An ordinary warning is left alone and never traced. A report passed false does not end the
// program and is still traced. Installing nullptr removes the handler.
TEST(PelvoAssert, OtherReportsContinue)
{
    TestTempDir dir;
    PelvoTraceLog trace;
    trace.Open(QString::fromStdString(dir.path()));
    PelvoInstallAssertHandler(&trace);
    qWarning("an ordinary warning"); // not a report: passes through
    PelvoAssertReport("Unexpected sub state", false);
    PelvoInstallAssertHandler(nullptr);
    const std::string log = TestReadFile(dir.file("PELVO.LOG"));
    EXPECT_NE(log.find("\r###UI### Unexpected sub state\n"), std::string::npos);
    EXPECT_EQ(log.find("ordinary"), std::string::npos);
}
