// Start-up: the command line decides between About, a session and Config;
// the program's name picks the variant and the caption.
#include "KorvoUiTestSupport.h"

#include "terminal/TerminalPrograms.h"
#include "ui/KorvoWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

quint16 FreeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Each argument list gets its own window, so COM=, BAUD= and ACCEPT must work in either order and
// in either letter case to reach the same state.
TEST(KorvoStartup, SerialOptionsOpenThePortAndShowTheTerminal)
{
    TestFolder folder;
    TestPty pty;
    // COM=path BAUD=9600 in either order around ACCEPT.
    for (const QStringList &arguments : {QStringList{"ACCEPT", "COM=" + pty.Path(), "BAUD=9600"},
                                         QStringList{"com=" + pty.Path(), "baud=9600", "accept"}}) {
        KorvoWindow korvo(arguments);
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL) << arguments.join(' ').toStdString();
        EXPECT_TRUE(korvo->Session().IsPortOpen());
        // The status field shows the opened device path and 9600, followed by the framing and
        // terminator that the defaults supply, since the command line gives neither.
        EXPECT_EQ(korvo->TermStatus->Text(0), " [" + pty.Path() + ":9600,N,8,1]{cr}");
        EXPECT_EQ(korvo->ConfigPage->cbCOM->currentText(), pty.Path());
        EXPECT_EQ(korvo->ConfigPage->cbBaud->currentText(), "9600");
        EXPECT_EQ(korvo->Session().comms.flowControl, 1) << "CTS/RTS by default";
        EXPECT_FALSE(korvo->ConfigPage->rgTransport->isEnabled());
        EXPECT_FALSE(korvo.TerminalText().contains("Right-click")) << "no hint from the options";
    }
}

// The parse keeps what came before an unknown option and drops what follows. In the first block
// COM= survives and ACCEPT is lost. In the second block ACCEPT is kept and no port is named.
TEST(KorvoStartup, AnUnknownOptionStopsTheParse)
{
    TestFolder folder;
    TestPty pty;
    {
        KorvoWindow korvo({"COM=" + pty.Path(), "XYZ", "ACCEPT"});
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_ABOUT);
        EXPECT_FALSE(korvo->PageControl->isTabEnabled(TfrmMain::TAB_TERMINAL));
        EXPECT_FALSE(korvo->Session().IsPortOpen());
        // The About tab is left only after Accept.
        korvo->PageControl->setCurrentIndex(TfrmMain::TAB_BASIC);
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_ABOUT);
        // Accepting by the button opens the port from the COM= value that was parsed before XYZ.
        korvo->btnAcceptClick();
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
        EXPECT_TRUE(korvo->Session().IsPortOpen());
        EXPECT_TRUE(korvo.TerminalText().contains("Right-click for pop-up menu for more options."));
    }
    {
        KorvoWindow korvo({"ACCEPT", "XYZ"});
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_CONFIG);
        EXPECT_TRUE(korvo->ConfigPage->rgTransport->isEnabled());
        EXPECT_TRUE(korvo->Accepted());
        EXPECT_EQ(korvo->ConfigPage->cbCOM->itemText(0), QString()) << "the COM list starts empty";
        // Config cannot be left while no port is open.
        korvo->PageControl->setCurrentIndex(TfrmMain::TAB_TERMINAL);
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_CONFIG);
        // Cancelling the comms settings also keeps Config, because there is still no open port to
        // return to.
        korvo->btnCommsCancelClick();
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_CONFIG);
    }
}

TEST(KorvoStartup, SocketOptionsConnectOrListen)
{
    TestFolder folder;
    TcpModule module;
    const std::string announce = module.process.Announce();
    // The port is whatever follows the last colon of the module's announcement; an announcement
    // ending in ":5000" gives "5000".
    const QString port = QString::fromStdString(announce.substr(announce.rfind(':') + 1));
    {
        KorvoWindow korvo({"ACCEPT", "IP=localhost", "TCP=" + port});
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
        EXPECT_EQ(korvo->Session().comms.ipAddress, "localhost") << "values keep their case";
        // The client connects asynchronously, so the event loop is pumped until the session
        // reports the connection.
        ASSERT_TRUE(WaitFor([&] { return korvo->Session().TcpConnected(); }));
        EXPECT_EQ(korvo->TermStatus->Text(0), " [TCP:" + port + ":localhost]{cr}");
        EXPECT_EQ(korvo->ConfigPage->rbTcpSocket->isChecked(), true);
        EXPECT_FALSE(korvo->cbRTS->isVisible()) << "a socket has no modem lines";
        EXPECT_EQ(korvo->TermLamps.lblDsr->text(), "CONNECTED");
    }
    // A port the system just reported unused, so that Korvo can listen on it with IPSERVER.
    const QString listen = QString::number(FreeTcpPort());
    KorvoWindow server({"ACCEPT", "IPSERVER", "TCP=" + listen, "POLL"});
    EXPECT_EQ(server->CurrentTab(), TfrmMain::TAB_TERMINAL);
    EXPECT_EQ(server->TermStatus->Text(0), " [TCP:" + listen + ":SERVER]");
    EXPECT_FALSE(server->ConfigPage->cbClient->isChecked());
    // A plain Qt socket plays the remote peer. Once it connects, status field 1 shows its address,
    // and the bytes it writes must reach the terminal pane.
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, listen.toUShort());
    ASSERT_TRUE(WaitFor([&] { return server->Session().TcpConnected(); }));
    EXPECT_EQ(server->TermStatus->Text(1), "127.0.0.1");
    peer.write("from peer");
    EXPECT_TRUE(WaitFor([&] { return server.TerminalText().contains("from peer"); }));
}

TEST(KorvoStartup, SwitchesFlipAndVariantsFollowTheProgramName)
{
    TestFolder folder;
    struct Case {
        QString program;
        QStringList arguments;
        QString caption;
        QString baud;
        QString handshaking;
        bool localEcho;
        bool lineMode;
        bool showCrLf;
    };
    // The caption is the program's base name as typed, with ".exe" dropped, followed by " v7.20".
    // The defaults differ by variant: korvo has 115200 with echo and line mode on; BexoTerminal
    // has 9600 with both off; selkterminal and PravoTerminal use no handshaking. LOCALECHO and
    // LINEMODE flip the variant's default, so a repeat in any case flips back. SHOWCRLF followed
    // by SHOWLFCR leaves CR/LF display off. No case gives ACCEPT, so every window stays on About.
    const Case cases[] = {
        {"/opt/k/korvo", {}, "korvo v7.20", "115200", "CTS/RTS", true, true, false},
        {"/opt/k/korvo", {"LOCALECHO"}, "korvo v7.20", "115200", "CTS/RTS", false, true, false},
        {"/opt/k/korvo",
         {"localecho", "LOCALECHO"},
         "korvo v7.20",
         "115200",
         "CTS/RTS",
         true,
         true,
         false},
        {"/opt/k/korvo",
         {"LINEMODE", "SHOWCRLF"},
         "korvo v7.20",
         "115200",
         "CTS/RTS",
         true,
         false,
         true},
        {"/opt/k/korvo",
         {"SHOWCRLF", "SHOWLFCR"},
         "korvo v7.20",
         "115200",
         "CTS/RTS",
         true,
         true,
         false},
        {"/opt/k/BexoTerminal", {}, "BexoTerminal v7.20", "9600", "CTS/RTS", false, false, false},
        {"/opt/k/BEXOTERMINAL.exe",
         {"LOCALECHO"},
         "BEXOTERMINAL v7.20",
         "9600",
         "CTS/RTS",
         true,
         false,
         false},
        {"/opt/k/selkterminal", {}, "selkterminal v7.20", "115200", "None", true, true, false},
        {"/opt/k/PravoTerminal",
         {"BAUD=57600"},
         "PravoTerminal v7.20",
         "57600",
         "None",
         true,
         true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.program + " " + c.arguments.join(' ')).toStdString());
        KorvoWindow korvo(c.arguments, c.program);
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_ABOUT);
        EXPECT_EQ(korvo->windowTitle(), c.caption);
        EXPECT_EQ(korvo->ConfigPage->cbBaud->currentText(), c.baud);
        EXPECT_EQ(korvo->ConfigPage->cbHandshaking->currentText(), c.handshaking);
        EXPECT_EQ(korvo->Session().comms.baudRate, c.baud.toInt()) << "the session uses what shows";
        EXPECT_EQ(korvo->Session().localEcho, c.localEcho);
        EXPECT_EQ(korvo->cbLocalEcho->isChecked(), c.localEcho);
        EXPECT_EQ(korvo->Session().lineMode, c.lineMode);
        EXPECT_EQ(korvo->cbLineMode->isChecked(), c.lineMode);
        EXPECT_EQ(korvo->Session().showCrLf, c.showCrLf);
        // Values taken from the program name or the options do not count as user changes.
        EXPECT_FALSE(korvo->SettingsChanged());
    }
}

TEST(KorvoStartup, OptionsFillTheConfigTab)
{
    TestFolder folder;
    // Numeric codes become list text: PAR=2 shows Even and FLOW=0 shows None. ENDCHR=2 checks the
    // terminator button whose group id is 2. LOG+= sets both the name and append mode. No ACCEPT
    // is given, so nothing opens and only the Config widgets are checked.
    KorvoWindow korvo({"COM=7", "PAR=2", "STOP=2", "DATA=7", "FLOW=0", "ENDCHR=2", "POLL",
                       "LOG+=Trace.Log", "REGR", "TCP=2000", "IP=Host.Example"});
    EXPECT_EQ(korvo->ConfigPage->cbCOM->currentText(), "7");
    EXPECT_EQ(korvo->ConfigPage->cbParity->currentText(), "Even");
    EXPECT_EQ(korvo->ConfigPage->cbStopBits->currentText(), "2");
    EXPECT_EQ(korvo->ConfigPage->cbDataBits->currentText(), "7");
    EXPECT_EQ(korvo->ConfigPage->cbHandshaking->currentText(), "None");
    EXPECT_EQ(korvo->Session().LineTerminator(), 2);
    EXPECT_TRUE(korvo->ConfigPage->rgTerminator->button(2)->isChecked());
    EXPECT_TRUE(korvo->ConfigPage->cbPoll->isChecked());
    EXPECT_EQ(korvo->ConfigPage->edLogName->text(), "Trace.Log");
    EXPECT_TRUE(korvo->ConfigPage->cbAppend->isChecked());
    EXPECT_TRUE(korvo->MinimalLogHeader());
    EXPECT_EQ(korvo->ConfigPage->edTcpPort->text(), "2000");
    EXPECT_EQ(korvo->ConfigPage->edIPAddress->text(), "Host.Example");
    EXPECT_TRUE(korvo->ConfigPage->rbTcpSocket->isChecked()) << "the last transport option wins";
    EXPECT_EQ(korvo->Logs().mode, KorvoLogs::APPEND);
}

// The korvo program itself, started through links of other names: the name
// (any case) picks the variant, as the log's header and name show.
TEST(KorvoStartup, TheProgramIsNamedByTheNameItWasStartedBy)
{
    // The built binary is started under links of other names, so the variant is picked from
    // argv[0] in a separate process rather than by SetCommandLine.
    TestFolder folder;
    TestPty pty;
    for (const QString &name : {QStringLiteral("bexoTERMINAL"), QStringLiteral("korvo")}) {
        const QString program = QDir::current().absoluteFilePath(name);
        // Each name differs from the other, so the link cannot already exist in the fresh folder.
        ASSERT_TRUE(QFile::link(QStringLiteral(QV_KORVO_PATH), program));
        QProcess korvo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child needs no display; the offscreen platform is added to an otherwise inherited
        // environment.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        korvo.setProcessEnvironment(environment);
        korvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        korvo.start(program, {"ACCEPT", "COM=" + pty.Path(), "LOG"});
        ASSERT_TRUE(korvo.waitForStarted(20000));
        // LOG with no name writes a log named after the program as started, mixed case kept, which
        // is where the header is looked for.
        const std::string log = folder.File(name.toStdString() + ".log");
        const std::string header = "Application " + name.toStdString() + " (v7.20)";
        // A separate process may be slow to start and open the port, hence the longer 60 s wait.
        EXPECT_TRUE(
            WaitFor([&] { return TestReadFile(log).find(header) != std::string::npos; }, 60000))
            << TestReadFile(log);
        // The child never quits by itself, so it is terminated before the next name's link is
        // made.
        korvo.terminate();
        korvo.waitForFinished(20000);
    }
}

TEST(KorvoStartup, PollKeepsPollingOnForASerialPortOnly)
{
    TestFolder folder;
    TestPty pty;
    struct Case {
        QStringList arguments;
        bool polling;
    };
    const QString listen = QString::number(FreeTcpPort());
    const Case cases[] = {
        {{"ACCEPT", "COM=" + pty.Path(), "POLL"}, true},
        {{"POLL", "ACCEPT", "COM=" + pty.Path()}, true},
        {{"ACCEPT", "COM=" + pty.Path()}, false},
        // IPSERVER unticks the box; a socket is never polled.
        {{"ACCEPT", "POLL", "IPSERVER", "TCP=" + listen}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        KorvoWindow korvo(c.arguments);
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
        // Polling counts only when the session polls and also has a non-zero port to poll.
        EXPECT_EQ(korvo->Session().Polling() && korvo->Session().PollPort() != 0, c.polling);
    }
}

// The start-up program runs once the window and its log are up: it talks to
// the module through the port (EVUARTRX) and its output is logged.
TEST(KorvoStartup, AnAutorunProgramTalksToTheModuleAndIsLogged)
{
    TestFolder folder;
    VmodulePty module;
    {
        // This window exists only to compile autorun.qv through a session with the module's port
        // open. Its scope ends before the second window starts, so only the second window's
        // start-up runs the program.
        KorvoWindow korvo({"ACCEPT", "COM=" + module.Path()});
        ASSERT_TRUE(korvo->Session().IsPortOpen());
        ASSERT_TRUE(CompileLines(korvo->Session(), "autorun.qv", kAutorunProgram));
    }
    KorvoWindow korvo({"ACCEPT", "COM=" + module.Path(), "LOG=run.log"});
    EXPECT_TRUE(korvo->Session().IsPortOpen());
    // The module logs each command it receives prefixed with "< "; the program's "AT I 3" shows it
    // reached the module through the port.
    EXPECT_TRUE(WaitFor([&] { return module.Log().find("< AT I 3") != std::string::npos; }))
        << module.Log();
    EXPECT_NE(module.Log().find("< AT I 0"), std::string::npos);
    EXPECT_TRUE(korvo.BasicText().contains("type:"));
    EXPECT_NE(TestReadFile(folder.File("run.log")).find("type:"), std::string::npos);
    // After the start-up program finishes, the engine must be back in immediate mode.
    EXPECT_EQ(korvo->Session().EngineState(), APP_STATE_IMMEDIATE);
}
