// The Config tab: OK with invalid settings, opening a port from it, the
// return to the tab that was left, and the tab rules.
#include "KorvoUiTestSupport.h"

#include "ui/KorvoPane.h"
#include "ui/KorvoWidgets.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

// Each case sets the transport and all four fields, clicks OK, and expects a panel 1 text plus at
// most one message box. The fifth case passes every range check and fails only when the port is
// opened, so its panel names the device and no box appears.
TEST(KorvoConfig, OkRefusesAValueThatIsNotValidAndNamesItsField)
{
    TestFolder folder;
    // Started with no COM= or IP= option, the window must open on the Config tab, where every case
    // clicks OK.
    KorvoWindow korvo({"ACCEPT", "XYZ"});
    ASSERT_EQ(korvo->CurrentTab(), TfrmMain::TAB_CONFIG);
    struct Case {
        bool socket;
        QString com;
        QString baud;
        QString address;
        QString tcpPort;
        QString panel;   // the Config status bar's message
        QString message; // the box naming the field ("" when none)
    };
    // This panel text is shared by the four serial cases whose values fail a presence or range
    // check.
    const QString serial = "Invalid Serial Port Parameters";
    const Case cases[] = {
        {false, "", "115200", "", "58594", serial, "Config: COM: no port given"},
        {false, "300", "115200", "", "58594", serial,
         "Config: COM: \"300\" is not a number from 1 to 255"},
        {false, "/dev/korvo-no-such-port", "abc", "", "58594", serial,
         "Config: Baudrate: \"abc\" is not a number from 1200 to 921600"},
        {false, "/dev/korvo-no-such-port", "1199", "", "58594", serial,
         "Config: Baudrate: \"1199\" is not a number from 1200 to 921600"},
        {false, "/dev/korvo-no-such-port", "115200", "", "58594",
         "no such device: /dev/korvo-no-such-port", ""},
        {true, "", "115200", "", "58594", "Invalid Tcp Parameters",
         "Config: IP Address: a client needs the address to connect to"},
        {true, "", "115200", "127.0.0.1", "70000", "Invalid Tcp Parameters",
         "Config: TCP Port: \"70000\" is not a number from 0 to 65535"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.panel.toStdString() + " " + c.message.toStdString());
        // Both the message list and panel 1 are cleared first, so a result left by the previous
        // case cannot pass this case's expectations.
        korvo.messages.clear();
        korvo->ConfigPage->ConfigStatus->SetText(1, QString());
        (c.socket ? korvo->ConfigPage->rbTcpSocket : korvo->ConfigPage->rbComport)
            ->setChecked(true);
        // All four fields are set in every case, even those the chosen transport ignores, so no
        // value carries over from the case before.
        korvo->ConfigPage->cbCOM->setCurrentText(c.com);
        korvo->ConfigPage->cbBaud->setCurrentText(c.baud);
        korvo->ConfigPage->edIPAddress->setText(c.address);
        korvo->ConfigPage->edTcpPort->setText(c.tcpPort);
        korvo->ConfigPage->btnCommsOK->click();
        EXPECT_EQ(korvo->ConfigPage->ConfigStatus->Text(1), c.panel);
        EXPECT_EQ(korvo.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_CONFIG);
        EXPECT_FALSE(korvo->Session().IsPortOpen());
        EXPECT_TRUE(korvo->ConfigPage->rgTransport->isEnabled())
            << "the transport stays open to change";
    }
}

// A working serial session at 57600 gets OK with a bad baud rate: the box names the field, and
// neither the session's baud rate nor its port object changes.
TEST(KorvoConfig, AnInvalidValueKeepsTheSessionAndCancelShowsTheValuesInEffect)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path(), "BAUD=57600"});
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    // The port object's address is kept so that later comparisons show the same object is still in
    // use.
    KorvoPort *port = korvo->Session().Port();
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    korvo->ConfigPage->cbBaud->setCurrentText("abc");
    korvo->ConfigPage->btnCommsOK->click();
    EXPECT_EQ(korvo.messages,
              QStringList{"Config: Baudrate: \"abc\" is not a number from 1200 to 921600"});
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_CONFIG);
    EXPECT_EQ(korvo->Session().comms.baudRate, 57600);
    EXPECT_EQ(korvo->Session().Port(), port) << "nothing reopened";

    // Cancel shows the settings in effect again; a later OK changes nothing.
    korvo->ConfigPage->cbCOM->setCurrentText("/dev/korvo-elsewhere");
    // The edits cover two combo boxes and a check box, so Cancel is shown to restore each kind of
    // widget from the session.
    korvo->ConfigPage->cbParity->setCurrentText("Even");
    korvo->ConfigPage->cbPoll->setChecked(true);
    korvo->ConfigPage->btnCommsCancel->click();
    // Cancel returns to the Terminal tab, the one the window was on before Config was opened.
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    EXPECT_EQ(korvo->ConfigPage->cbBaud->currentText(), "57600");
    EXPECT_EQ(korvo->ConfigPage->cbCOM->currentText(), pty.Path());
    EXPECT_EQ(korvo->ConfigPage->cbParity->currentText(), "None");
    EXPECT_FALSE(korvo->ConfigPage->cbPoll->isChecked());
    EXPECT_FALSE(korvo->Session().Polling());
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    // With the widgets back at the session's values, this OK keeps the same port object, and the
    // status bar still reads 57600.
    korvo->ConfigPage->btnCommsOK->click();
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    EXPECT_EQ(korvo->Session().Port(), port);
    EXPECT_EQ(korvo->TermStatus->Text(0), " [" + pty.Path() + ":57600,N,8,1]{cr}");
}

// The window begins on the Config tab with no port, so OK both opens the serial port and creates
// the engine. With no BAUD= option, the status text shows the 115200 default.
TEST(KorvoConfig, OkOpensTheSessionAndLaterReturnsToTheTerminal)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "XYZ"});
    korvo->ConfigPage->rbComport->setChecked(true);
    korvo->ConfigPage->cbCOM->setCurrentText(pty.Path());
    korvo->ConfigPage->btnCommsOK->click();
    ASSERT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    EXPECT_TRUE(korvo->Session().IsPortOpen());
    EXPECT_NE(korvo->Session().Engine(), nullptr);
    EXPECT_EQ(korvo->BasicStatus->Text(2), "COMMAND");
    EXPECT_EQ(korvo->ConfigPage->ConfigStatus->Text(0), " [" + pty.Path() + ":115200,N,8,1]{cr}");

    // Terminal -> Config -> Cancel comes back; changing the baud rate and OK
    // reopens the port with it and returns to the Terminal tab.
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    ASSERT_EQ(korvo->CurrentTab(), TfrmMain::TAB_CONFIG);
    korvo->ConfigPage->btnCommsCancel->click();
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    korvo->ConfigPage->cbBaud->setCurrentText("57600");
    // SettingsChanged turns true as soon as the baud box differs from the open session, before OK.
    // It turns false again once OK has applied the change.
    EXPECT_TRUE(korvo->SettingsChanged());
    korvo->ConfigPage->btnCommsOK->click();
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    EXPECT_TRUE(korvo->Session().IsPortOpen());
    EXPECT_EQ(korvo->TermStatus->Text(0), " [" + pty.Path() + ":57600,N,8,1]{cr}");
    EXPECT_FALSE(korvo->SettingsChanged());

    // A terminator click shows in the status bar at once.
    korvo->ConfigPage->rgTerminator->button(3)->click();
    EXPECT_EQ(korvo->TermStatus->Text(0), " [" + pty.Path() + ":57600,N,8,1]{lf cr}");
}

// A connected TCP client is given a new TCP port on the Config tab. The session stores 2001 but
// keeps its port object and its live connection to the module's port.
TEST(KorvoConfig, ASocketSessionAdoptsANewTcpPortWithoutReopening)
{
    TestFolder folder;
    TcpModule module;
    const std::string announce = module.process.Announce();
    // The module's announce text ends in its port after the last colon; an announce ending in
    // ":41234" yields "41234".
    const QString port = QString::fromStdString(announce.substr(announce.rfind(':') + 1));
    KorvoWindow korvo({"ACCEPT", "IP=127.0.0.1", "TCP=" + port});
    ASSERT_TRUE(WaitFor([&] { return korvo->Session().TcpConnected(); }));
    KorvoPort *before = korvo->Session().Port();
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    korvo->ConfigPage->edTcpPort->setText("2001");
    // Unlike a baud rate edit on a serial session, the TCP port edit does not count as a change,
    // so OK does not reconnect.
    EXPECT_FALSE(korvo->SettingsChanged()) << "the TCP port is not a change";
    korvo->ConfigPage->btnCommsOK->click();
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    EXPECT_EQ(korvo->Session().comms.tcpPort, 2001);
    EXPECT_EQ(korvo->Session().Port(), before);
    EXPECT_TRUE(korvo->Session().TcpConnected());
}

// The button's text names what the next click will do. After closing, it reads OpenPort, and the
// status bar ends in ": CLOSED]" with no terminator part.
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

// The Config tab's settings, the terminal font and the last connection come
// back after a restart; start-up options win over them. (The test process
// keeps its settings in a folder of its own.)
TEST(KorvoConfig, SettingsComeBackAfterARestartAndOptionsWin)
{
    // Three windows run in turn, each closed before the next starts, as in a restart. The first
    // changes settings, the second starts with no connection option, and the third gives COM= and
    // BAUD= options that must override what was remembered.
    TestFolder folder;
    TestPty pty;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(17);
    {
        // The extra "korvo", true arguments are what the last window lacks, and that window is the
        // one expected to keep the defaults.
        KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path(), "BAUD=9600", "ENDCHR=2"}, "korvo", true);
        ASSERT_TRUE(korvo->Session().IsPortOpen());
        korvo->ConfigPage->edMaxFwrh->setText("300");
        korvo->ConfigPage->cbTraceBasic->setChecked(false);
        // askFont is replaced so the font menu returns the 17-point fixed font at once instead of
        // asking.
        korvo->askFont = [&](const QFont &) { return font; };
        korvo->mnuFont->trigger();
        korvo->close();
    }
    {
        // No connection option: the last connection opens again.
        KorvoWindow korvo({"ACCEPT"}, "korvo", true);
        EXPECT_TRUE(korvo->Session().IsPortOpen());
        EXPECT_EQ(korvo->Session().comms.comName, pty.Path());
        EXPECT_EQ(korvo->Session().comms.baudRate, 9600);
        EXPECT_EQ(korvo->ConfigPage->cbBaud->currentText(), "9600");
        EXPECT_EQ(korvo->Session().LineTerminator(), 2);
        EXPECT_EQ(korvo->ConfigPage->edMaxFwrh->text(), "300");
        EXPECT_FALSE(korvo->ConfigPage->cbTraceBasic->isChecked());
        EXPECT_FALSE(korvo->Session().traceBasicTraffic);
        EXPECT_EQ(korvo->Terminal->font().pointSize(), 17);
        korvo->close();
    }
    {
        KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path(), "BAUD=19200"}, "korvo", true);
        // BAUD=19200 wins over the 9600 stored by the first window, both in the session and in the
        // Config box.
        EXPECT_EQ(korvo->Session().comms.baudRate, 19200);
        EXPECT_EQ(korvo->ConfigPage->cbBaud->currentText(), "19200");
        korvo->close();
    }
    // A window that does not remember leaves the defaults.
    KorvoWindow plain({"ACCEPT", "COM=" + pty.Path()});
    EXPECT_EQ(plain->Session().comms.baudRate, 115200);
    // The plain window gets none of the remembered values: it has the default 115200 and a font
    // size other than 17.
    EXPECT_NE(plain->Terminal->font().pointSize(), 17);
}
