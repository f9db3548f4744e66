// The configuration dialog with real widgets on the offscreen platform.
#include "ui/TfrmComParm.h"

#include "support/TestProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A dialog whose port test answers what the test sets and counts its calls.
struct DialogFixture {
    // What the fake port test returns. Tests change it between steps, and because the lambda reads
    // it at call time, the next test gets the new outcome.
    int portAnswer = PELVO_CHECK_OK;
    // Counts the port tests the dialog ran, so a test can check that typing or an unchanged field
    // runs none.
    int portCalls = 0;
    TestTempDir dir;
    QString file;
    // The dialog is declared last, so it is destroyed first, while the temporary folder and the
    // fields its port test reads still exist.
    TfrmComParm dialog{[this](const AtConfig &) {
        ++portCalls;
        return portAnswer;
    }};

    DialogFixture()
    {
        // Creates an upgrade file that really exists, so the dialog's file check passes for
        // GoodConfig.
        TestWriteFile(dir.file("fw.qvf"), "T");
        file = QString::fromStdString(dir.file("fw.qvf"));
        // A fixed port list replaces the real listing, so the COM box holds the same items on any
        // machine: an empty entry, then these two.
        dialog.SetPortLister([] { return QStringList{"/dev/ttyS0", "/dev/ttyS6"}; });
    }

    AtConfig GoodConfig() const
    {
        // COM 1, an existing file and the KX31 target. With reason 0 this passes the check, so it
        // is the starting point most tests change one field of.
        AtConfig config;
        config.comPort = "1";
        config.upgradeFile = file;
        config.target = BLTGT_KX31;
        return config;
    }

    QString Message() const
    {
        // A hidden message area reads as "", so an empty result means the check passed and the
        // area was removed, not that it shows blank text.
        return dialog.txtMessage->isHidden() ? QString() : dialog.txtMessage->toPlainText();
    }
};

} // namespace

TEST(TfrmComParm, TitleAndHiddenControls)
{
    DialogFixture f;
    // Reason 0 means nothing to fix, so only platform, port and file are shown. The serial line
    // boxes and the two check boxes stay hidden until a reason needs them.
    f.dialog.Prepare(f.GoodConfig(), 0, false);
    EXPECT_EQ(f.dialog.windowTitle(),
              "Halvern Technologies - Device Firmware Upgrade (v3.30) : Configuration Options");
    EXPECT_FALSE(f.dialog.cmbPlatform->isHidden());
    EXPECT_FALSE(f.dialog.cmbComPort->isHidden());
    EXPECT_FALSE(f.dialog.txtSmuFile->isHidden());
    for (QWidget *hidden :
         {static_cast<QWidget *>(f.dialog.cmbBaudrate), static_cast<QWidget *>(f.dialog.cmbParity),
          static_cast<QWidget *>(f.dialog.cmbStopBits),
          static_cast<QWidget *>(f.dialog.cmbDataBits),
          static_cast<QWidget *>(f.dialog.chkAutoMode),
          static_cast<QWidget *>(f.dialog.chkInLoaderMode)})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    // Four platform entries and twelve baud rates, whether or not the boxes are visible.
    EXPECT_EQ(f.dialog.cmbPlatform->count(), 4);
    EXPECT_EQ(f.dialog.cmbBaudrate->count(), 12);
    EXPECT_EQ(f.dialog.chkAutoMode->text(), "Do not ask for confirmation");
    EXPECT_EQ(f.dialog.chkInLoaderMode->text(), "Already in Loader Mode");
}

TEST(TfrmComParm, PrefillsFieldsAndShowsTheReason)
{
    DialogFixture f;
    AtConfig config = f.GoodConfig();
    config.baud = 57600;
    config.parity = 2;
    config.dataBits = 7;
    config.stopBits = 2;
    // A baud reason shows the serial line rows with the prefilled values. Parity 2 appears as
    // "Even", the same 0/1/2 order AtPortSettings uses.
    f.dialog.Prepare(config, PELVO_CHECK_BAUD, false);
    EXPECT_EQ(f.dialog.cmbPlatform->currentText(), "KX31");
    EXPECT_EQ(f.dialog.cmbComPort->currentText(), "1");
    EXPECT_EQ(f.dialog.cmbBaudrate->currentText(), "57600");
    EXPECT_EQ(f.dialog.cmbParity->currentText(), "Even");
    EXPECT_EQ(f.dialog.cmbDataBits->currentText(), "7");
    EXPECT_EQ(f.dialog.cmbStopBits->currentText(), "2");
    EXPECT_EQ(f.dialog.txtSmuFile->text(), f.file);
    EXPECT_EQ(f.Message(), "Invalid Baudrate, should be in range 1200 to 921600");
    EXPECT_EQ(f.portCalls, 0);                      // prefilling runs no port test
    EXPECT_FALSE(f.dialog.cmbBaudrate->isHidden()); // the reason can be fixed here
    EXPECT_FALSE(f.dialog.cmbStopBits->isHidden());

    // The empty first entry lets the COM box be prefilled with nothing when the configured port is
    // rejected.
    const QStringList ports = {"", "/dev/ttyS0", "/dev/ttyS6"};
    QStringList listed;
    for (int i = 0; i < f.dialog.cmbComPort->count(); ++i)
        listed << f.dialog.cmbComPort->itemText(i);
    EXPECT_EQ(listed, ports);

    // Out-of-range input on a second Prepare: target 42 has no entry and shows "Unknown Platform",
    // baud 100 shows as 115200, and COM "0" leaves the box empty. Reason OK hides the message area
    // and the baud row again.
    config.target = 42;
    config.baud = 100;
    config.comPort = "0";
    f.dialog.Prepare(config, PELVO_CHECK_OK, false);
    EXPECT_EQ(f.dialog.cmbPlatform->currentText(), "Unknown Platform");
    EXPECT_EQ(f.dialog.cmbBaudrate->currentText(), "115200");
    EXPECT_EQ(f.dialog.cmbComPort->currentText(), "");
    EXPECT_EQ(f.Message(), "");
    EXPECT_TRUE(f.dialog.cmbBaudrate->isHidden());
}

TEST(TfrmComParm, LoaderModeShowsOnlyPortAndFile)
{
    DialogFixture f;
    AtConfig config = f.GoodConfig();
    // With the loader-mode flag set, the dialog asks only for port and file, and the platform box
    // is hidden.
    PelvoApplyLoaderMode(config);
    f.dialog.Prepare(config, PELVO_CHECK_LOADER_PROMPT, true);
    EXPECT_TRUE(f.dialog.cmbPlatform->isHidden());
    EXPECT_FALSE(f.dialog.cmbComPort->isHidden());
    EXPECT_FALSE(f.dialog.txtSmuFile->isHidden());
    EXPECT_EQ(f.Message(),
              "Please select ComPort and the upgrade file by clicking the '...' button");
}

TEST(TfrmComParm, CommittedChangesRerunTheCheckWithPortTest)
{
    DialogFixture f;
    f.dialog.Prepare(f.GoodConfig(), 0, false);
    f.portAnswer = PELVO_CHECK_PORT_IN_USE;
    // Setting the index alone does not commit. The activated signal stands for the user picking
    // the item, and only that runs the port test.
    f.dialog.cmbComPort->setCurrentIndex(2); // "/dev/ttyS6" chosen from the list
    emit f.dialog.cmbComPort->activated(2);
    EXPECT_EQ(f.portCalls, 1);
    EXPECT_TRUE(f.Message().startsWith("COM port is already open.\nClose the other application"));

    f.portAnswer = PELVO_CHECK_OK;
    // A parity change counts as committed. It reruns the port test, which now answers OK and
    // clears the message.
    f.dialog.cmbParity->setCurrentText("Odd");
    EXPECT_EQ(f.portCalls, 2);
    EXPECT_EQ(f.Message(), "");

    // A missing file is reported by the quick check without a port test.
    f.dialog.txtSmuFile->setText(f.file + ".missing");
    EXPECT_EQ(f.Message(), "Upgrade File of type specified does not exist");
    // An empty COM box fails the range check before any port test is considered.
    f.dialog.cmbComPort->setCurrentText("");
    EXPECT_EQ(f.Message(), "COM port is invalid, should be between 1 and 255");
    // Committing the empty port still runs no port test, because the range check fails first and
    // the count stays at 2.
    emit f.dialog.cmbComPort->lineEdit()->editingFinished();
    EXPECT_EQ(f.portCalls, 2); // the range check fails first
}

// Typing runs the quick check only: the port test (seconds of waits with
// VIRTUAL) waits until the field is committed by Enter or by leaving it, and
// leaving a field unchanged tests nothing again.
TEST(TfrmComParm, TypingTestsThePortOnlyWhenTheFieldIsCommitted)
{
    DialogFixture f;
    AtConfig config = f.GoodConfig();
    config.comPort.clear();
    f.dialog.Prepare(config, PELVO_CHECK_COM_RANGE, false);
    // Key clicks and focus changes need a shown, active window; otherwise no focus-out would
    // commit the fields.
    f.dialog.show();
    f.dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.dialog));
    // From here any port test reports the port in use, so each call is visible in the message.
    f.portAnswer = PELVO_CHECK_PORT_IN_USE;

    QLineEdit *com = f.dialog.cmbComPort->lineEdit();
    com->setFocus();
    // Each typed character runs only the quick check: no port test, and "/dev/ttyS6" passes the
    // range check.
    QTest::keyClicks(com, "/dev/ttyS6");
    EXPECT_EQ(f.portCalls, 0);
    EXPECT_EQ(f.Message(), ""); // the quick check passes
    // Return commits the field. One port test runs, its in-use answer is shown, and the dialog
    // stays open, so Return does not act as OK.
    QTest::keyClick(com, Qt::Key_Return);
    EXPECT_EQ(f.portCalls, 1);
    EXPECT_TRUE(f.Message().startsWith("COM port is already open."));
    EXPECT_TRUE(f.dialog.isVisible());

    f.portAnswer = PELVO_CHECK_OK;
    f.dialog.txtSmuFile->setFocus();
    // Typing in the file field does not test the port again. The message still shows the in-use
    // answer cached for the unchanged port.
    QTest::keyClicks(f.dialog.txtSmuFile, "x");
    // The quick check keeps the last test's answer for the same port.
    EXPECT_TRUE(f.Message().startsWith("COM port is already open."));
    EXPECT_EQ(f.portCalls, 1);
    // The file field loses focus and is committed. The port test runs a second time, answers OK,
    // and the next reason is the now-missing file.
    com->setFocus(); // leaving the file field commits it
    EXPECT_EQ(f.portCalls, 2);
    EXPECT_EQ(f.Message(), "Upgrade File of type specified does not exist");
    // The COM box lost focus without a change since its last test, so the count stays at 2.
    f.dialog.txtSmuFile->setFocus(); // leaving the COM box unchanged
    EXPECT_EQ(f.portCalls, 2);
}

// OK clicked while the port test waits (the test keeps the window alive) is
// answered by that test once it ends.
TEST(TfrmComParm, OkDuringThePortTestIsAnsweredByIt)
{
    int calls = 0;
    TestTempDir dir;
    TestWriteFile(dir.file("fw.qvf"), "T");
    // The lambda needs the dialog it belongs to, which does not exist yet, so a pointer is
    // captured and set right after construction, before any port test can run.
    TfrmComParm *dialogPtr = nullptr;
    TfrmComParm dialog([&](const AtConfig &) {
        // OK is pressed only during the first port test, while that test is still running. The
        // dialog must answer it with this test's result instead of starting another.
        if (++calls == 1)
            dialogPtr->btnOKClick();
        return int(PELVO_CHECK_OK);
    });
    dialogPtr = &dialog;
    AtConfig config;
    config.upgradeFile = QString::fromStdString(dir.file("fw.qvf"));
    config.target = BLTGT_KX31;
    dialog.Prepare(config, PELVO_CHECK_COM_RANGE, false);
    // A device path is accepted as the port text, as well as a COM number.
    dialog.cmbComPort->setCurrentText("/dev/pts/4");
    emit dialog.cmbComPort->lineEdit()->editingFinished();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Values().comPort, "/dev/pts/4");
}

TEST(TfrmComParm, OkClosesOnlyWhenTheCheckPassesAndSetsTheTarget)
{
    DialogFixture f;
    f.dialog.Prepare(f.GoodConfig(), 0, false);
    f.dialog.show();
    f.portAnswer = PELVO_CHECK_PORT_MISSING;
    // With the port test reporting a missing port, OK keeps the dialog open and shows the reason.
    QTest::mouseClick(f.dialog.btnOK, Qt::LeftButton);
    EXPECT_TRUE(f.dialog.isVisible());
    EXPECT_EQ(f.Message(), "COM port does not exist on this PC");

    f.portAnswer = PELVO_CHECK_OK;
    // The second OK must carry the changed platform, stop bits and the hidden loader check box
    // into Values, while autoMode keeps its default of false.
    f.dialog.cmbPlatform->setCurrentText("kx31(9600)");
    f.dialog.cmbStopBits->setCurrentText("2");
    // click() toggles the box even though it is hidden, so Values reports inLoader true.
    f.dialog.chkInLoaderMode->click();
    QTest::mouseClick(f.dialog.btnOK, Qt::LeftButton);
    EXPECT_FALSE(f.dialog.isVisible());
    EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
    const AtConfig values = f.dialog.Values();
    EXPECT_EQ(values.target, BLTGT_KX31_9K6);
    EXPECT_EQ(values.stopBits, 2);
    EXPECT_EQ(values.comPort, "1");
    EXPECT_TRUE(values.inLoader);
    EXPECT_FALSE(values.autoMode);
}

TEST(TfrmComParm, PlatformChoiceUnknownOrSelk)
{
    DialogFixture f;
    f.dialog.Prepare(f.GoodConfig(), 0, false);
    // A platform text that names no known target yields PELVO_TARGET_UNKNOWN.
    f.dialog.cmbPlatform->setCurrentText("Something else");
    f.dialog.btnOKClick();
    EXPECT_EQ(f.dialog.Values().target, PELVO_TARGET_UNKNOWN);

    // A second Prepare resets the dialog before the next case.
    f.dialog.Prepare(f.GoodConfig(), 0, false);
    f.dialog.cmbPlatform->setCurrentText("SelkVehicleUnit");
    f.dialog.btnOKClick();
    EXPECT_EQ(f.dialog.Values().target, BLTGT_SELK_VEH_UNIT);
    // Choosing this platform also sets virtualPort, the option that adds pauses around opening and
    // closing the port.
    EXPECT_TRUE(f.dialog.Values().virtualPort);
}

// pelvo COM=0 BAUD=921601: once the COM box is right the baud rate is the
// reason, and its box must be there to fix it.
TEST(TfrmComParm, AReasonThatAppearsLaterCanBeFixedInTheDialog)
{
    DialogFixture f;
    AtConfig config = f.GoodConfig();
    config.comPort = "0";
    config.baud = 921601;
    // Only the COM reason is shown at first, so the baud row is hidden even though 921601 is also
    // out of range.
    f.dialog.Prepare(config, PELVO_CHECK_COM_RANGE, false);
    EXPECT_TRUE(f.dialog.cmbBaudrate->isHidden());
    // Once COM is valid, the check finds the baud reason next and shows the serial line rows, so
    // it can be fixed here.
    f.dialog.cmbComPort->setCurrentText("/dev/ttyS0");
    EXPECT_EQ(f.Message(), "Invalid Baudrate, should be in range 1200 to 921600");
    EXPECT_FALSE(f.dialog.cmbBaudrate->isHidden());
    EXPECT_FALSE(f.dialog.cmbDataBits->isHidden());
    f.dialog.cmbBaudrate->setCurrentText("57600");
    f.dialog.btnOKClick();
    EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
    EXPECT_EQ(f.dialog.Values().baud, 57600);
}

// The COM box is prefilled with 1 to 254 only, as the original did.
TEST(TfrmComParm, ComBoxPrefillsOneTo254)
{
    DialogFixture f;
    AtConfig config = f.GoodConfig();
    // "1" to "254" and device paths are prefilled as given; "255", "0" and "" leave the box empty.
    for (const char *port : {"1", "254", "/dev/pts/3"}) {
        config.comPort = port;
        f.dialog.Prepare(config, 0, false);
        EXPECT_EQ(f.dialog.cmbComPort->currentText(), port);
    }
    for (const char *port : {"255", "0", ""}) {
        config.comPort = port;
        f.dialog.Prepare(config, 0, false);
        EXPECT_EQ(f.dialog.cmbComPort->currentText(), "") << port;
    }
}

// When the check passes the message area goes, and the dialog closes up.
TEST(TfrmComParm, AHiddenMessageLeavesNoGap)
{
    DialogFixture f;
    AtConfig config = f.GoodConfig();
    config.upgradeFile += ".missing";
    f.dialog.Prepare(config, PELVO_CHECK_NO_FILE, false);
    f.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.dialog));
    // Measured while the missing-file message is shown, to compare against after the message goes
    // away.
    const int withMessage = f.dialog.height();
    const int fileBottom = f.dialog.txtSmuFile->geometry().bottom();
    f.dialog.txtSmuFile->setText(f.file);
    EXPECT_EQ(f.Message(), "");
    // Lets the layout apply the new size before heights are compared.
    QCoreApplication::processEvents();
    EXPECT_LT(f.dialog.height(), withMessage);
    EXPECT_EQ(f.dialog.height(), f.dialog.sizeHint().height());
    // Between the file row and the buttons only the layout's spacing is left.
    const int gap = f.dialog.btnOK->geometry().top() - fileBottom;
    // Allows three layout spacings plus 12 pixels between the file row and the buttons. Any
    // leftover message area would exceed this.
    EXPECT_LT(gap, 3 * f.dialog.layout()->spacing() + 12) << gap;
}

TEST(TfrmComParm, QuitRejects)
{
    DialogFixture f;
    f.dialog.Prepare(f.GoodConfig(), 0, false);
    f.dialog.show();
    // Quit hides the dialog and rejects it, so callers can tell it apart from OK.
    QTest::mouseClick(f.dialog.btnQuit, Qt::LeftButton);
    EXPECT_FALSE(f.dialog.isVisible());
    EXPECT_EQ(f.dialog.result(), QDialog::Rejected);
}
