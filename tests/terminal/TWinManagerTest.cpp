// The session through a recording view: opening on pseudo-terminals and TCP
// (vmodule as a real child process, and pseudo-terminal pairs of the test),
// typing, what the panes and status bars show, loopback, sending limits,
// the pane bound and port polling.
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The status text of a serial session on a device at 115200,N,8,1.
QString SerialStatus(const std::string &device, bool open = true)
{
    // E.g. for device D the open form reads " [D:115200,N,8,1]{cr}" and the closed form "
    // [D:115200,N,8,1: CLOSED]".
    return QStringLiteral(" [%1:115200,N,8,1").arg(QString::fromStdString(device)) +
           (open ? QStringLiteral("]{cr}") : QStringLiteral(": CLOSED]"));
}

// The engine runs its start-up files from the current folder: every session
// test runs in a fresh one.
using SessionTest = SessionFolderTest;

} // namespace

TEST_F(SessionTest, TypedLineReachesVmoduleOnAPtyAndItsAnswerIsShown)
{
    TestTempDir moduleDir;
    VmoduleProcess module({"--pty", "--dir", moduleDir.path()});
    ASSERT_FALSE(module.Announce().empty());
    SessionFixture f;
    // OpenSession opens the settings stored in session.comms; if it fails, the open error is
    // printed with the failure.
    f.session.comms = SerialComms(module.Announce());
    ASSERT_TRUE(f.session.OpenSession()) << f.session.LastOpenError().toStdString();
    EXPECT_EQ(f.view.fields[KORVO_FIELD_CONNECTION], SerialStatus(module.Announce()));
    // A pseudo-terminal has no modem lines: open, all four lamps read inactive.
    EXPECT_FALSE(f.view.lamps.socket);
    EXPECT_EQ(f.view.lamps.cts, KORVO_LAMP_RED);
    EXPECT_EQ(f.view.lamps.ri, KORVO_LAMP_RED);

    TypeLine(f.session, "AT I 0");
    // 7 bytes: the six characters of AT I 0 plus one CR.
    EXPECT_EQ(f.session.TxTotal(), 7u) << "the line and the CR terminator";
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL].contains("\n00\r"); }));
    EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL], QStringLiteral("\n10\t0\tKX31\r\n00\r"));
    // The reply is 11 bytes (newline, 10, tab, 0, tab, KX31, CR) plus 4 for the closing newline,
    // 00 and CR, giving 15.
    EXPECT_EQ(f.session.RxTotal(), 15u);
    EXPECT_EQ(f.view.fields[KORVO_FIELD_TX_COUNT], QStringLiteral("7"));
    EXPECT_EQ(f.view.fields[KORVO_FIELD_RX_COUNT], QStringLiteral("15"));

    f.session.ClosePort();
    EXPECT_EQ(f.view.fields[KORVO_FIELD_CONNECTION], SerialStatus(module.Announce(), false));
    // After the close the CTS lamp turns white, no longer red.
    EXPECT_EQ(f.view.lamps.cts, KORVO_LAMP_WHITE);
}

TEST_F(SessionTest, TcpClientSessionTalksToVmodule)
{
    TestTempDir moduleDir;
    // Port 0 lets vmodule choose a free port; Announce then gives host:port, and section(':', 1)
    // takes the port.
    VmoduleProcess module({"--tcp", "0", "--dir", moduleDir.path()});
    ASSERT_FALSE(module.Announce().empty());
    SessionFixture f;
    f.session.comms = TcpClientComms(module.Announce());
    ASSERT_TRUE(f.session.OpenSession());
    // The TCP connection completes asynchronously, so the status is checked only after waiting for
    // it.
    ASSERT_TRUE(WaitFor([&] { return f.session.TcpConnected(); }));
    EXPECT_TRUE(f.view.lamps.socket);
    EXPECT_EQ(f.view.lamps.connected, KORVO_LAMP_GREEN);
    QString port = QString::fromStdString(module.Announce()).section(':', 1);
    EXPECT_EQ(f.view.fields[KORVO_FIELD_CONNECTION],
              QStringLiteral(" [TCP:%1:127.0.0.1]{cr}").arg(port));

    f.session.SetLineTerminator(2);
    TypeLine(f.session, "AT I 0");
    // 8 bytes: the six characters plus CR LF, the line ending chosen by terminator 2.
    EXPECT_EQ(f.session.TxTotal(), 8u) << "CR LF terminator";
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL].endsWith("\n00\r"); }));
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].startsWith("\n10\t0\tKX31\r"));

    module.Stop();
    // Stopping the module drops the connection, and the connected lamp turns back to red.
    ASSERT_TRUE(WaitFor([&] { return !f.session.TcpConnected(); }));
    EXPECT_EQ(f.view.lamps.connected, KORVO_LAMP_RED);
}

TEST_F(SessionTest, TcpServerShowsThePeersAddress)
{
    SessionFixture f;
    f.session.comms.transportType = KORVO_TRANSPORT_SOCKET;
    f.session.comms.isClient = false;
    // Port 0 binds any free port; ListenPort reports the port actually bound, and the peer's
    // address is shown only while it is connected.
    f.session.comms.tcpPort = 0; // any free port
    ASSERT_TRUE(f.session.OpenSession());
    auto *server = qobject_cast<KorvoSocketPort *>(f.session.Port());
    ASSERT_NE(server, nullptr);
    quint16 port = server->ListenPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(f.view.fields[KORVO_FIELD_CONNECTION], QStringLiteral(" [TCP:%1:SERVER]").arg(port));
    EXPECT_EQ(f.view.fields[KORVO_FIELD_PEER], QString());

    QTcpSocket peer;
    peer.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(WaitFor([&] { return f.session.TcpConnected(); }));
    EXPECT_EQ(f.view.fields[KORVO_FIELD_PEER], QStringLiteral("127.0.0.1"));
    peer.write("hi\x01");
    // Printable bytes are shown as they are, and the byte 0x01 is shown as \01.
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL] == "hi\\01"; }));
    TypeLine(f.session, "yo");
    ASSERT_TRUE(WaitFor([&] { return peer.bytesAvailable() >= 3; }));
    EXPECT_EQ(peer.readAll(), QByteArray("yo\r"));

    peer.disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return !f.session.TcpConnected(); }));
    EXPECT_EQ(f.view.fields[KORVO_FIELD_PEER], QString());
    // When the peer leaves, the peer field is cleared but the server stays open and keeps
    // listening.
    EXPECT_TRUE(f.session.IsPortOpen()) << "the server listens on";
}

TEST_F(SessionTest, ASendTakesOnlyWhatTheOutputBufferHolds)
{
    TestPty pty;
    ASSERT_FALSE(pty.path.empty());
    SessionFixture f;
    f.session.comms = SerialComms(pty.path);
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
    std::string big(40000, 'x');
    // Of the 40000 bytes offered, 32768 are accepted, and TxTotal counts only the accepted bytes.
    EXPECT_EQ(f.session.SendBytes(big.data(), qint64(big.size())), 32768);
    EXPECT_EQ(f.session.TxTotal(), 32768u);
    f.session.ClosePort();
    EXPECT_EQ(f.session.SendBytes("a", 1), 0) << "a closed port sends nothing";
    EXPECT_EQ(f.session.TxTotal(), 32768u);
}

TEST_F(SessionTest, TypingInLineModeAndCharacterMode)
{
    TestPty pty;
    SessionFixture f;
    f.session.comms = SerialComms(pty.path);
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));

    // Line mode: nothing leaves until Enter; Backspace edits; Enter alone
    // sends only the terminator.
    for (char c : std::string("ATX"))
        EXPECT_TRUE(f.session.TerminalKey(c)) << "local echo shows the key";
    // Backspace removes the X, so Enter sends AT and the CR.
    f.session.TerminalKey(KORVO_KEY_BACKSPACE);
    EXPECT_EQ(pty.Read(100), "");
    f.session.TerminalKey(KORVO_KEY_ENTER);
    EXPECT_EQ(pty.Read(300, 3), "AT\r");
    f.session.TerminalKey(KORVO_KEY_ENTER);
    EXPECT_EQ(pty.Read(300, 1), "\r");

    // A paste of up to 1023 characters is taken whole; a longer one is
    // refused, not cut.
    f.view.clipboard = QString(1024, QLatin1Char('x'));
    // The paste is refused whole and reported in a message; the 1023-character paste below is the
    // largest that is taken.
    EXPECT_FALSE(f.session.TerminalKey(KORVO_KEY_CTRL_V));
    EXPECT_EQ(f.view.messages, QStringList{"Paste: The paste of 1024 characters was refused: the "
                                           "line limit is 1023 characters."});
    f.view.clipboard = QString(1023, QLatin1Char('p'));
    EXPECT_TRUE(f.session.TerminalKey(KORVO_KEY_CTRL_V));
    f.session.TerminalKey(KORVO_KEY_ENTER);
    EXPECT_EQ(pty.Read(1000, 1024), std::string(1023, 'p') + "\r");

    // Character mode: every key leaves at once; Enter sends the terminator.
    f.session.lineMode = false;
    f.session.localEcho = false;
    f.session.SetLineTerminator(3);
    // With local echo off, TerminalKey returns false. Terminator 3 sends LF then CR, so the pty
    // reads Q followed by LF and CR.
    EXPECT_FALSE(f.session.TerminalKey('Q')) << "no local echo";
    f.session.TerminalKey(KORVO_KEY_ENTER);
    EXPECT_EQ(pty.Read(300, 3), "Q\n\r");
    EXPECT_FALSE(f.session.TerminalArrow(true)) << "arrows recall only in line mode";
}

TEST_F(SessionTest, HistoryRecallReplacesTheLastLineAndIsSentByEnter)
{
    TestPty pty;
    SessionFixture f;
    f.session.comms = SerialComms(pty.path);
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
    TypeLine(f.session, "first");
    TypeLine(f.session, "second");
    EXPECT_EQ(pty.Read(300, 13), "first\rsecond\r");
    // The pane is set by hand so that recall can be seen replacing only the text after the last
    // newline.
    f.view.panes[KORVO_PANE_TERMINAL] = "old\npartial";
    EXPECT_TRUE(f.session.TerminalArrow(true));
    EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL], QStringLiteral("old\nsecond"));
    // Each up arrow goes one line further back: second first, then first, and Enter sends the line
    // recalled last.
    EXPECT_TRUE(f.session.TerminalArrow(true));
    EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL], QStringLiteral("old\nfirst"));
    f.session.TerminalKey(KORVO_KEY_ENTER);
    EXPECT_EQ(pty.Read(300, 6), "first\r");
}

TEST_F(SessionTest, LoopbackSendsBackBeforeShowingAndIgnoresTyping)
{
    TestPty pty;
    SessionFixture f;
    f.session.comms = SerialComms(pty.path);
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
    EXPECT_EQ(f.view.loopbackCaption, QStringLiteral("Loopback (Rx->Tx)"));
    f.session.ToggleLoopback();
    EXPECT_EQ(f.session.actionState(), ACTION_LOOPBACK);
    EXPECT_EQ(f.view.loopbackCaption, QStringLiteral("Loopback (Cancel)"));

    pty.Write(std::string("ab\x00\xFF", 4));
    // Received bytes, NUL and 0xFF included, are sent back unchanged; the pane shows the
    // non-printing bytes as hex escapes, and TxTotal counts the 4 bytes sent back.
    EXPECT_EQ(pty.Read(1000, 4), std::string("ab\x00\xFF", 4));
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL].contains("ab\\00\\FF"); }));
    EXPECT_EQ(f.session.TxTotal(), 4u);

    // In loopback, typed keys and Enter send nothing, and a note records the refusal.
    EXPECT_FALSE(f.session.TerminalKey('z'));
    f.session.TerminalKey(KORVO_KEY_ENTER);
    EXPECT_EQ(pty.Read(200), "");
    EXPECT_TRUE(f.view.notes.contains("//In Loopback Mode"));

    f.session.ToggleLoopback();
    EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
    // During a module dialogue the item does nothing.
    ASSERT_TRUE(f.session.SendCommand("AT"));
    // Once a command dialogue is running, the toggle leaves the state and the caption unchanged.
    f.session.ToggleLoopback();
    EXPECT_EQ(f.session.actionState(), ACTION_COMMAND);
    EXPECT_EQ(f.view.loopbackCaption, QStringLiteral("Loopback (Rx->Tx)"));
}

TEST_F(SessionTest, ShowTextConvertsAndThePaneKeepsTheNewest32768Characters)
{
    SessionFixture f;
    // NUL, DEL and 0xC8 are shown as \00, \7F and \C8, while CR and LF pass through; with showCrLf
    // each of CR, LF and tab is also shown as an escape before the character itself.
    f.session.ShowText(KORVO_PANE_TERMINAL, "A\x00\r\n\x7F\xC8", 6);
    EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL], QStringLiteral("A\\00\r\n\\7F\\C8"));
    f.session.showCrLf = true;
    f.session.ShowText(KORVO_PANE_BASIC, "\r\n\t", 3);
    EXPECT_EQ(f.view.panes[KORVO_PANE_BASIC], QStringLiteral("\\r\r\\n\n\\t\t"));

    std::string block(1000, '.');
    // 40 blocks of 1000 characters make 40000, past the bound; the pane keeps the newest text,
    // ending with block 39, whose first character is 'A' + 39 % 26 = 'N'.
    for (int i = 0; i < 40; ++i) {
        block[0] = char('A' + i % 26);
        f.session.ShowText(KORVO_PANE_TERMINAL, block.data(), qint64(block.size()));
        ASSERT_LE(f.view.PaneLength(KORVO_PANE_TERMINAL), KORVO_PANE_MAX_CHARS);
    }
    EXPECT_EQ(f.view.PaneLength(KORVO_PANE_TERMINAL), KORVO_PANE_MAX_CHARS);
    EXPECT_TRUE(
        f.view.panes[KORVO_PANE_TERMINAL].endsWith(QChar('A' + 39 % 26) + QString(999, '.')));
    // One text longer than the bound keeps its end.
    std::string huge(40000, 'h');
    huge.back() = 'Z';
    // A single text longer than the bound is cut from the front, so its last characters remain.
    f.session.ShowText(KORVO_PANE_TERMINAL, huge.data(), qint64(huge.size()));
    EXPECT_EQ(f.view.PaneLength(KORVO_PANE_TERMINAL), KORVO_PANE_MAX_CHARS);
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].endsWith("hZ"));
}

TEST_F(SessionTest, InvalidOrMissingPortsFailToOpen)
{
    SessionFixture f;
    // Port number 0 with no device name cannot open; a missing device fails too and leaves an
    // error text, no engine and a send that returns 0.
    f.session.comms.comPort = 0; // neither a number nor a path
    EXPECT_FALSE(f.session.OpenSession());
    f.session.comms = SerialComms("/dev/korvo-no-such-device");
    EXPECT_FALSE(f.session.OpenSession());
    EXPECT_FALSE(f.session.LastOpenError().isEmpty());
    EXPECT_FALSE(f.session.IsPortOpen());
    EXPECT_EQ(f.session.Engine(), nullptr) << "the engine comes with the first open only";
    EXPECT_EQ(f.session.SendText("AT\r"), 0);
}

// The port handed over to another program and taken back: closed while the
// other has it, polling off meanwhile and on again after, reopened with the
// same settings; a socket session hands nothing over.
TEST_F(SessionTest, APortHandedOverIsClosedUntilTakenBack)
{
    TestPty pty;
    SessionFixture f;
    f.session.comms = SerialComms(pty.path);
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
    // Polling is switched on first so the test can see the hand-over turn it off and the take-back
    // turn it on again.
    f.session.SetPolling(true);
    // The hand-over returns the arguments for the other program: COM= followed by the device path.
    EXPECT_EQ(f.session.HandOverPort(), QStringList{QString::fromStdString("COM=" + pty.path)});
    EXPECT_TRUE(f.session.PortHandedOver());
    EXPECT_FALSE(f.session.IsPortOpen());
    EXPECT_FALSE(f.session.Polling());
    EXPECT_TRUE(f.session.TakeBackPort());
    EXPECT_FALSE(f.session.PortHandedOver());
    EXPECT_TRUE(f.session.IsPortOpen());
    EXPECT_TRUE(f.session.Polling());
    TypeLine(f.session, "AT");
    EXPECT_EQ(pty.Read(300, 3), "AT\r") << "the port taken back carries bytes";
    EXPECT_TRUE(f.view.messages.isEmpty());

    SessionFixture socket;
    socket.session.comms = TcpClientComms("127.0.0.1:1");
    // A socket session returns an empty list and is never marked as handed over, even though it
    // was never opened.
    EXPECT_TRUE(socket.session.HandOverPort().isEmpty());
    EXPECT_FALSE(socket.session.PortHandedOver());
}

// Reopening with other settings: the old port closes, the new one opens with
// settings that become the session's; one that cannot open is reported.
TEST_F(SessionTest, ReopenWithOpensTheNewSettings)
{
    TestPty first, second;
    SessionFixture f;
    f.session.comms = SerialComms(first.path);
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
    // A successful reopen stores the new settings in session.comms, and bytes then reach only the
    // second pty.
    ASSERT_TRUE(f.session.ReopenWith(SerialComms(second.path)));
    EXPECT_EQ(f.session.comms.comName, QString::fromStdString(second.path));
    TypeLine(f.session, "AT");
    EXPECT_EQ(second.Read(300, 3), "AT\r");
    EXPECT_EQ(first.Read(100), "");
    // A failed reopen leaves no port open, with an error text that names the device.
    EXPECT_FALSE(f.session.ReopenWith(SerialComms("/dev/no-such-tty")));
    EXPECT_FALSE(f.session.IsPortOpen());
    EXPECT_EQ(f.session.LastOpenError(), QStringLiteral("no such device: /dev/no-such-tty"));
}

// A line sent as the automation window and the file player send it: echoed
// (local echo) with CR LF, then the line terminator; de-escaped bytes go
// alone; a malformed escape sends nothing.
TEST_F(SessionTest, SendLineSendsALineAsTyped)
{
    TestPty pty;
    SessionFixture f;
    f.session.comms = SerialComms(pty.path);
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
    // Terminator 2 ends each line with CR LF; with local echo on, the line and CR LF are also
    // written to the pane.
    f.session.SetLineTerminator(2);
    KorvoLineSender &sender = f.session;
    EXPECT_TRUE(sender.SendLine(QStringLiteral("AT I 0"), false));
    EXPECT_EQ(pty.Read(300, 8), "AT I 0\r\n");
    EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL], QStringLiteral("AT I 0\r\n"));
    f.session.localEcho = false;
    // With de-escaping, \r becomes CR and \01 becomes the byte 0x01, and the 4 bytes go out with
    // no terminator.
    EXPECT_TRUE(sender.SendLine(QStringLiteral("A\\r\\01B"), true));
    EXPECT_EQ(pty.Read(300, 4), std::string("A\r\x01"
                                            "B",
                                            4));
    // A trailing lone backslash is a malformed escape: the call still returns true but sends
    // nothing, and the pane is unchanged because echo is off.
    EXPECT_TRUE(sender.SendLine(QStringLiteral("bad\\"), true));
    EXPECT_EQ(pty.Read(100), "");
    EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL], QStringLiteral("AT I 0\r\n")) << "no echo";
}
