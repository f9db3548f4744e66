// The connection's state as the window shows it: the port button, the lamps
// and their labels, the status bar and the grey notes, after Config -> OK,
// after the module dies, after a TCP peer leaves and comes back, and when
// the Config tab switches the transport of a running Korvo.
#include "KorvoUiTestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

#include <gtest/gtest.h>

namespace {

// A TCP peer of the test's own on 127.0.0.1 that takes Korvo's connections.
struct TestListener {
    // Port 0 lets the system choose a free local port, which Port() reads back for Korvo's TCP=
    // option.
    TestListener() { server.listen(QHostAddress::LocalHost, 0); }
    QString Port() const { return QString::number(server.serverPort()); }
    // Waits for Korvo's next connection and answers it (null when none came).
    QTcpSocket *Take()
    {
        // This waits at most 10 s; if no connection arrived, nextPendingConnection returns null,
        // which the tests turn into a failed assertion. Each call takes one connection, so a
        // reconnect needs a second call.
        WaitFor([this] { return server.hasPendingConnections(); }, 10000);
        return server.nextPendingConnection();
    }
    QTcpServer server;
};

} // namespace

// Config -> OK on a closed port opens it again, so the button must go back from OpenPort to
// ClosePort.
TEST(KorvoConnection, AfterConfigOkTheButtonNamesWhatAClickDoes)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    ASSERT_EQ(korvo->btnClosePort->text(), "ClosePort");
    korvo->btnClosePort->click();
    EXPECT_EQ(korvo->btnClosePort->text(), "OpenPort");
    // OK opens the closed port again: the button must say so.
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    korvo->ConfigPage->btnCommsOK->click();
    ASSERT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    EXPECT_TRUE(korvo->Session().IsPortOpen());
    EXPECT_EQ(korvo->btnClosePort->text(), "ClosePort");
}

TEST(KorvoConnection, AModuleThatDiesShowsAClosedPortAndANote)
{
    TestFolder folder;
    VmodulePty module;
    const QString path = module.Path();
    KorvoWindow korvo({"ACCEPT", "COM=" + path});
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    // Stopping the module's process is what closes the session's port here, with no click from the
    // user.
    module.process.Stop();
    ASSERT_TRUE(WaitFor([&] { return !korvo->Session().IsPortOpen(); }));
    EXPECT_EQ(korvo->btnClosePort->text(), "OpenPort");
    // The status bar is polled rather than read once, since it may catch up only after the port
    // state does.
    EXPECT_TRUE(WaitFor([&] { return korvo->TermStatus->Text(0).endsWith(": CLOSED]"); }))
        << korvo->TermStatus->Text(0).toStdString();
    // White is the closed-port colour, where an open port with an inactive line paints red.
    EXPECT_EQ(korvo->TermLamps.cts->Colour(), QColor(Qt::white)) << "closed: white lamps";
    EXPECT_TRUE(
        korvo.TerminalText().contains("//Connection lost: " + path + " vanished or failed\n"))
        << korvo.TerminalText().toStdString();
}

// With POLL, a client whose peer leaves is shown disconnected and then reconnects by itself to the
// same listener.
TEST(KorvoConnection, ATcpPeerThatLeavesIsNotedAndPollReconnects)
{
    TestFolder folder;
    TestListener listener;
    KorvoWindow korvo({"ACCEPT", "IP=127.0.0.1", "TCP=" + listener.Port(), "POLL"});
    // The peer socket is kept so the test can close the connection from the listener's side.
    QTcpSocket *peer = listener.Take();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitFor([&] { return korvo->Session().TcpConnected(); }));
    EXPECT_EQ(korvo->TermLamps.lblDsr->text(), "CONNECTED");
    EXPECT_EQ(korvo->TermLamps.dcd->Colour(), QColor(Qt::green));
    EXPECT_EQ(korvo->btnClosePort->text(), "ClosePort");

    // The peer leaves: nothing says "CONNECTED" any more.
    peer->close();
    ASSERT_TRUE(WaitFor([&] { return !korvo->Session().TcpConnected(); }));
    EXPECT_NE(korvo->TermLamps.lblDsr->text(), "CONNECTED");
    // After the loss DCD turns red, not the white shown for a closed port.
    EXPECT_EQ(korvo->TermLamps.dcd->Colour(), QColor(Qt::red));
    EXPECT_TRUE(korvo.TerminalText().contains("//Connection lost: the TCP peer went away\n"));
    EXPECT_TRUE(WaitFor([&] { return korvo->TermStatus->Text(0).endsWith(": CLOSED]"); }))
        << korvo->TermStatus->Text(0).toStdString();

    // POLL connects again once a second.
    QTcpSocket *again = listener.Take();
    ASSERT_NE(again, nullptr) << "polling reconnects";
    ASSERT_TRUE(WaitFor([&] { return korvo->Session().TcpConnected(); }, 5000));
    EXPECT_EQ(korvo->TermLamps.lblDsr->text(), "CONNECTED");
    EXPECT_TRUE(korvo.TerminalText().contains(
        "//Connection back: connected to 127.0.0.1:" + listener.Port() + "\n"))
        << korvo.TerminalText().toStdString();
    EXPECT_EQ(korvo->btnClosePort->text(), "ClosePort");
}

// Without POLL, the button alone ends and restarts the connection. The first click disconnects at
// once, but the second only starts connecting, so the test takes the new connection and then waits
// for it.
TEST(KorvoConnection, TheButtonDisconnectsAndConnectsATcpClient)
{
    TestFolder folder;
    TestListener listener;
    KorvoWindow korvo({"ACCEPT", "IP=127.0.0.1", "TCP=" + listener.Port()});
    ASSERT_NE(listener.Take(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return korvo->Session().TcpConnected(); }));
    korvo->btnClosePort->click();
    EXPECT_FALSE(korvo->Session().TcpConnected());
    EXPECT_EQ(korvo->btnClosePort->text(), "OpenPort");
    EXPECT_EQ(korvo->TermLamps.lblDsr->text(), "DISCONNECTED");
    korvo->btnClosePort->click();
    EXPECT_EQ(korvo->btnClosePort->text(), "ClosePort");
    ASSERT_NE(listener.Take(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return korvo->Session().TcpConnected(); }));
    EXPECT_EQ(korvo->TermLamps.lblDsr->text(), "CONNECTED");
}

// A running serial session is switched to TCP and back through the Config tab. The engine pointer
// is compared after each switch to show the same engine survives both.
TEST(KorvoConnection, TheConfigTabSwitchesTheTransportAndTheEngineStays)
{
    TestFolder folder;
    TestPty pty;
    TestListener listener;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    SAppContext *engine = korvo->Session().Engine();
    ASSERT_NE(engine, nullptr);

    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    ASSERT_TRUE(korvo->ConfigPage->rgTransport->isEnabled());
    korvo->ConfigPage->rbTcpSocket->setChecked(true);
    korvo->ConfigPage->edIPAddress->setText("127.0.0.1");
    korvo->ConfigPage->edTcpPort->setText(listener.Port());
    korvo->ConfigPage->btnCommsOK->click();
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    ASSERT_NE(listener.Take(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return korvo->Session().TcpConnected(); }));
    EXPECT_EQ(korvo->Session().Engine(), engine);
    EXPECT_TRUE(WaitFor([&] {
        // The TCP status text puts the port before the address, unlike the serial form.
        return korvo->TermStatus->Text(0) == " [TCP:" + listener.Port() + ":127.0.0.1]{cr}";
    })) << korvo->TermStatus->Text(0).toStdString();

    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    korvo->ConfigPage->rbComport->setChecked(true);
    korvo->ConfigPage->cbCOM->setCurrentText(pty.Path());
    korvo->ConfigPage->btnCommsOK->click();
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    // The port's tag shows that a serial port object replaced the TCP one.
    EXPECT_EQ(korvo->Session().Port()->Tag(), KORVO_PORT_SERIAL);
    EXPECT_TRUE(korvo->Session().IsPortOpen());
    EXPECT_EQ(korvo->Session().Engine(), engine);
    EXPECT_TRUE(WaitFor([&] {
        return korvo->TermStatus->Text(0) == " [" + pty.Path() + ":115200,N,8,1]{cr}";
    })) << korvo->TermStatus->Text(0).toStdString();
}
