// The post-upgrade tests on real ports. A pseudo-terminal has no DSR or CTS,
// so the module-ready wait is ended by closing the window.
#include "session/PelvoPostTest.h"

#include "ui/AtUpgradeUI.h"
#include "ui/TfrmMain.h"

#include "PelvoUiTestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A pseudo-terminal serves as the port, and the output object is bound to the real main window's
// message area, OK button and both progress bars. The default config selects target Pravo 4B, test
// 0 and data "1.2.3" on that terminal.
struct PostFixture {
    Pty pty;
    TfrmMain main;
    AtUpgradeUI ui;
    AtConfig config;

    PostFixture()
    {
        // The callback lets waits inside the output object see that the main window is closing.
        // The last test depends on this to end the module-ready wait.
        ui.Bind({main.MessageArea, main.btnOK, main.ProgressBar1, main.ProgressBar2},
                [this] { return main.IsClosing(); });
        config.comPort = QString::fromStdString(pty.Path());
        config.target = BLTGT_PRAVO_4B;
        config.testNumber = 0;
        config.testData = "1.2.3";
    }

    QString Messages() const { return main.MessageArea->toPlainText(); }
};

} // namespace

TEST(PelvoPostTest, TestObjectByTarget)
{
    PostFixture f;
    // Only target Pravo 4B gets a real test object. The other targets and PELVO_TARGET_UNKNOWN get
    // a test that succeeds at once without touching the port.
    EXPECT_NE(dynamic_cast<TTestPravo4B *>(PelvoCreateTest(f.config, f.ui).get()), nullptr);
    for (int target :
         {int(BLTGT_KX11), int(BLTGT_KX31), int(BLTGT_PRAVO_2B), PELVO_TARGET_UNKNOWN}) {
        f.config.target = target;
        const std::unique_ptr<TTestBase> test = PelvoCreateTest(f.config, f.ui);
        EXPECT_NE(dynamic_cast<TTestNone *>(test.get()), nullptr) << target;
        EXPECT_EQ(test->Run(), RC_SUCCESS);
    }
}

TEST(PelvoPostTest, PortThatCannotBeOpened)
{
    PostFixture f;
    // A path that does not exist makes the open fail before any prompt is shown.
    f.config.comPort = "/dev/no-such-port-for-pelvo";
    EXPECT_EQ(TTestPravo4B(f.config, f.ui).Run(), QVF_COMPORT_OPENFAIL);
}

TEST(PelvoPostTest, CancelInTheResetPromptAborts)
{
    PostFixture f;
    QString text, caption;
    // Without AUTOMODE, Run first shows a modal reset prompt. The handler records its text and
    // caption, then presses Cancel, which makes Run return QVF_USER_ABORT.
    OnNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        caption = box->windowTitle();
        box->button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(TTestPravo4B(f.config, f.ui).Run(), QVF_USER_ABORT);
    EXPECT_EQ(text, "Please reset the module by pressing the switch on the motherboard");
    EXPECT_EQ(caption, "Pelvo: Module Test");
}

TEST(PelvoPostTest, UnknownTestNumberAfterTheReset)
{
    PostFixture f;
    // AUTOMODE skips the reset prompt. Test number 2 is unknown to the Pravo 4B test, so Run
    // returns QVF_TEST_UNKNOWN and writes no message.
    f.config.autoMode = true;
    f.config.testNumber = 2;
    EXPECT_EQ(TTestPravo4B(f.config, f.ui).Run(), QVF_TEST_UNKNOWN);
    EXPECT_EQ(f.Messages(), "");
}

TEST(PelvoPostTest, WaitForTheModuleEndsWhenTheWindowCloses)
{
    PostFixture f;
    f.config.autoMode = true;
    f.main.show();
    // The window closes 1.5 s into the wait. The wait sees this through the Bind callback and
    // returns QVF_USER_CLOSE, leaving only its own message in the window.
    QTimer::singleShot(1500, &f.main, [&] { f.main.close(); });
    EXPECT_EQ(TTestPravo4B(f.config, f.ui).Run(), QVF_USER_CLOSE);
    EXPECT_EQ(f.Messages(), "Wait for modules' DTR line to be asserted");
}
