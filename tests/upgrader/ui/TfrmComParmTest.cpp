// The configuration dialog with real widgets on the offscreen platform.
#include "ui/TfrmComParm.h"

#include "support/TestProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A dialog whose port test answers what the test sets and counts its calls.
struct DialogFixture {
    int portAnswer = PELVO_CHECK_OK;
    int portCalls = 0;
    TestTempDir dir;
    QString file;
    TfrmComParm dialog{[this](const AtConfig &) {
        ++portCalls;
        return portAnswer;
    }};

    DialogFixture()
    {
        TestWriteFile(dir.file("fw.qvf"), "T");
        file = QString::fromStdString(dir.file("fw.qvf"));
        dialog.SetPortLister([] { return QStringList{"/dev/ttyS0", "/dev/ttyS6"}; });
    }

    AtConfig GoodConfig() const
    {
        AtConfig config;
        config.comPort = "1";
        config.upgradeFile = file;
        config.target = BLTGT_KX31;
        return config;
    }

    QString Message() const
    {
        return dialog.txtMessage->isHidden() ? QString() : dialog.txtMessage->toPlainText();
    }
};

} // namespace

TEST(TfrmComParm, TitleAndHiddenControls)
{
    DialogFixture f;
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

    const QStringList ports = {"", "/dev/ttyS0", "/dev/ttyS6"};
    QStringList listed;
    for (int i = 0; i < f.dialog.cmbComPort->count(); ++i)
        listed << f.dialog.cmbComPort->itemText(i);
    EXPECT_EQ(listed, ports);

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
    PelvoApplyLoaderMode(config);
    f.dialog.Prepare(config, PELVO_CHECK_LOADER_PROMPT, true);
    EXPECT_TRUE(f.dialog.cmbPlatform->isHidden());
    EXPECT_FALSE(f.dialog.cmbComPort->isHidden());
    EXPECT_FALSE(f.dialog.txtSmuFile->isHidden());
    EXPECT_EQ(f.Message(),
              "Please select ComPort and the upgrade file by clicking the '...' button");
}

TEST(TfrmComParm, ChangesRerunTheCheckWithPortTest)
{
    DialogFixture f;
    f.dialog.Prepare(f.GoodConfig(), 0, false);
    f.portAnswer = PELVO_CHECK_PORT_IN_USE;
    f.dialog.cmbComPort->setCurrentText("/dev/ttyS6");
    EXPECT_EQ(f.portCalls, 1);
    EXPECT_TRUE(f.Message().startsWith("COM port is already open.\nClose the other application"));

    f.portAnswer = PELVO_CHECK_OK;
    f.dialog.cmbParity->setCurrentText("Odd");
    EXPECT_EQ(f.portCalls, 2);
    EXPECT_EQ(f.Message(), "");

    f.dialog.txtSmuFile->setText(f.file + ".missing");
    EXPECT_EQ(f.Message(), "Upgrade File of type specified does not exist");
    f.dialog.cmbComPort->setCurrentText("");
    EXPECT_EQ(f.Message(), "COM port is invalid, should be between 1 and 255");
    EXPECT_EQ(f.portCalls, 3); // the range check fails first
}

TEST(TfrmComParm, OkClosesOnlyWhenTheCheckPassesAndSetsTheTarget)
{
    DialogFixture f;
    f.dialog.Prepare(f.GoodConfig(), 0, false);
    f.dialog.show();
    f.portAnswer = PELVO_CHECK_PORT_MISSING;
    QTest::mouseClick(f.dialog.btnOK, Qt::LeftButton);
    EXPECT_TRUE(f.dialog.isVisible());
    EXPECT_EQ(f.Message(), "COM port does not exist on this PC");

    f.portAnswer = PELVO_CHECK_OK;
    f.dialog.cmbPlatform->setCurrentText("kx31(9600)");
    f.dialog.cmbStopBits->setCurrentText("2");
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
    f.dialog.cmbPlatform->setCurrentText("Something else");
    f.dialog.btnOKClick();
    EXPECT_EQ(f.dialog.Values().target, PELVO_TARGET_UNKNOWN);

    f.dialog.Prepare(f.GoodConfig(), 0, false);
    f.dialog.cmbPlatform->setCurrentText("SelkVehicleUnit");
    f.dialog.btnOKClick();
    EXPECT_EQ(f.dialog.Values().target, BLTGT_SELK_VEH_UNIT);
    EXPECT_TRUE(f.dialog.Values().virtualPort);
}

TEST(TfrmComParm, QuitRejects)
{
    DialogFixture f;
    f.dialog.Prepare(f.GoodConfig(), 0, false);
    f.dialog.show();
    QTest::mouseClick(f.dialog.btnQuit, Qt::LeftButton);
    EXPECT_FALSE(f.dialog.isVisible());
    EXPECT_EQ(f.dialog.result(), QDialog::Rejected);
}
