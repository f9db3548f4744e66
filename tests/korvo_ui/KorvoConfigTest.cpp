// The Config tab: OK with invalid settings, opening a port from it, the
// return to the tab that was left, and the tab rules.
#include "KorvoUiTestSupport.h"

#include "ui/KorvoWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

TEST(KorvoConfig, OkShowsTheTransportsMessageForInvalidSettings)
{
    TestFolder folder;
    KorvoWindow korvo({"ACCEPT", "XYZ"});
    ASSERT_EQ(korvo->CurrentTab(), TfrmMain::TAB_CONFIG);
    struct Case {
        bool socket;
        QString com;
        QString baud;
        QString address;
        bool client;
        QString message;
    };
    const Case cases[] = {
        {false, "", "115200", "", true, "Invalid Serial Port Parameters"},
        {false, "/dev/korvo-no-such-port", "115200", "", true, "Invalid Serial Port Parameters"},
        {false, "/dev/korvo-no-such-port", "abc", "", true, "Invalid Serial Port Parameters"},
        {true, "", "115200", "", true, "Invalid Tcp Parameters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString() + " " + c.com.toStdString());
        korvo->ConfigStatus->SetText(1, QString());
        (c.socket ? korvo->rbTcpSocket : korvo->rbComport)->setChecked(true);
        korvo->cbCOM->setCurrentText(c.com);
        korvo->cbBaud->setCurrentText(c.baud);
        korvo->edIPAddress->setText(c.address);
        korvo->cbClient->setChecked(c.client);
        korvo->btnCommsOK->click();
        EXPECT_EQ(korvo->ConfigStatus->Text(1), c.message);
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_CONFIG);
        EXPECT_TRUE(korvo->rgTransport->isEnabled()) << "the transport stays open to change";
    }
}

TEST(KorvoConfig, OkOpensTheSessionAndLaterReturnsToTheTerminal)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "XYZ"});
    korvo->rbComport->setChecked(true);
    korvo->cbCOM->setCurrentText(pty.Path());
    korvo->btnCommsOK->click();
    ASSERT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    EXPECT_TRUE(korvo->Session().IsPortOpen());
    EXPECT_NE(korvo->Session().Engine(), nullptr);
    EXPECT_EQ(korvo->BasicStatus->Text(2), "COMMAND");
    EXPECT_EQ(korvo->ConfigStatus->Text(0), " [" + pty.Path() + ":115200,N,8,1]{cr}");

    // Terminal -> Config -> Cancel comes back; changing the baud rate and OK
    // reopens the port with it and returns to the Terminal tab.
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    ASSERT_EQ(korvo->CurrentTab(), TfrmMain::TAB_CONFIG);
    korvo->btnCommsCancel->click();
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    korvo->cbBaud->setCurrentText("57600");
    EXPECT_TRUE(korvo->SettingsChanged());
    korvo->btnCommsOK->click();
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    EXPECT_TRUE(korvo->Session().IsPortOpen());
    EXPECT_EQ(korvo->TermStatus->Text(0), " [" + pty.Path() + ":57600,N,8,1]{cr}");
    EXPECT_FALSE(korvo->SettingsChanged());

    // A terminator click shows in the status bar at once.
    korvo->rgTerminator->button(3)->click();
    EXPECT_EQ(korvo->TermStatus->Text(0), " [" + pty.Path() + ":57600,N,8,1]{lf cr}");
}

TEST(KorvoConfig, ASocketSessionAdoptsANewTcpPortWithoutReopening)
{
    TestFolder folder;
    TcpModule module;
    const std::string announce = module.process.Announce();
    const QString port = QString::fromStdString(announce.substr(announce.rfind(':') + 1));
    KorvoWindow korvo({"ACCEPT", "IP=127.0.0.1", "TCP=" + port});
    ASSERT_TRUE(WaitFor([&] { return korvo->Session().TcpConnected(); }));
    KorvoPort *before = korvo->Session().Port();
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    korvo->edTcpPort->setText("2001");
    EXPECT_FALSE(korvo->SettingsChanged()) << "the TCP port is not a change";
    korvo->btnCommsOK->click();
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    EXPECT_EQ(korvo->Session().comms.tcpPort, 2001);
    EXPECT_EQ(korvo->Session().Port(), before);
    EXPECT_TRUE(korvo->Session().TcpConnected());
}

TEST(KorvoConfig, ClosePortButtonTogglesTheSerialPort)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    korvo->btnClosePort->click();
    EXPECT_FALSE(korvo->Session().IsPortOpen());
    EXPECT_EQ(korvo->btnClosePort->text(), "OpenPort");
    EXPECT_EQ(korvo->TermStatus->Text(0), " [" + pty.Path() + ":115200,N,8,1: CLOSED]");
    korvo->btnClosePort->click();
    EXPECT_TRUE(korvo->Session().IsPortOpen());
    EXPECT_EQ(korvo->btnClosePort->text(), "ClosePort");
}
