// The embedded engine in the session: commands typed in the BASIC pane,
// programs that drive the port (against vmodule and pseudo-terminal pairs),
// timers, the key queue, Ctrl+C, user input, port polling and bad peers.
#include "TerminalPrograms.h"
#include "TerminalTestSupport.h"

#include "KorvoEvents.h"

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTimer>

#include <filesystem>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every test runs in a fresh folder (the engine's start-up files and the
// programs' sources live there) with a session whose engine exists.
class EngineHostTest : public SessionFolderTest {};

// Runs action after ms from inside the event loop (while a command runs).
void After(int ms, std::function<void()> action)
{
    // QTimer::singleShot queues the action on this thread's event loop, so it only fires while
    // something pumps that loop; each test arms its actions before Basic blocks on a running
    // command.
    QTimer::singleShot(ms, std::move(action));
}

} // namespace

TEST_F(EngineHostTest, RunCompilesAndRunsAProgramFromThePcFolder)
{
    // The copy lands in the test's fresh folder, which is where the run command looks for the
    // program.
    fs::copy_file(fs::path(QV_SAMPLES_DIR) / "hello.sb", "hello.sb");
    SessionFixture f;
    OpenServerSession(f);
    // Before any command the engine is in COMMAND; the check after the run shows it comes back
    // there.
    EXPECT_EQ(f.view.fields[KORVO_FIELD_ENGINE_STATE], QStringLiteral("COMMAND"));
    // Basic returns the text the BASIC pane showed for this one command.
    QString shown = Basic(f, "run \"hello\"");
    EXPECT_TRUE(shown.contains("\nHello from Veltra!\n1 x 7 = 7\n2 x 7 = 14\n3 x 7 = 21\n"))
        << shown.toStdString();
    // A successful run ends with the same "00" status line that closes an AT reply.
    EXPECT_TRUE(shown.endsWith("\n00\r")) << shown.toStdString();
    EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
    EXPECT_EQ(f.view.fields[KORVO_FIELD_ENGINE_STATE], QStringLiteral("COMMAND"));

    // An unknown command gets status 01 with a tab-separated error code and name instead of 00.
    EXPECT_EQ(Basic(f, "AT+NOSUCH"), QStringLiteral("\n01\tE007\tUNKNOWN_COMMAND\r"));
    // The command line went into the shared history.
    EXPECT_TRUE(f.session.BasicArrow(true));
    // Recalling the history entry puts the line back at the end of the BASIC pane.
    EXPECT_TRUE(f.view.panes[KORVO_PANE_BASIC].endsWith("AT+NOSUCH"));
}

TEST_F(EngineHostTest, EditingTheBasicCommandLine)
{
    SessionFixture f;
    OpenServerSession(f);
    // Backspace edits; codes of 128 and above are dropped; Ctrl+C is an
    // ordinary character while the engine waits for a command.
    for (int code : {int('A'), int('T'), int('X'), KORVO_KEY_BACKSPACE, 200, int(' '), int('I'),
                     int(' '), int('0')})
        f.session.BasicKey(code);
    // Enter submits the edited line, and its reply ends the pane.
    f.session.BasicKey(KORVO_KEY_ENTER);
    EXPECT_TRUE(f.view.panes[KORVO_PANE_BASIC].endsWith("\n10\t0\tKorvo\r\n00\r"));
    // The trailing Ctrl+C neither cancels the line nor changes the answer.
    EXPECT_EQ(Basic(f, "AT I 0\x03"), QStringLiteral("\n10\t0\tKorvo\r\n00\r"));
    // Nothing was queued as a key, because the engine was waiting for a command, not running a
    // program.
    EXPECT_EQ(f.session.QueuedKeys(), 0);
}

TEST_F(EngineHostTest, AProgramAsksVmoduleForItsTypeWithTracing)
{
    TestTempDir moduleDir;
    // The module runs on a pseudo-terminal in its own temporary folder; the session opens the
    // serial path it announces.
    VmoduleProcess module({"--pty", "--dir", moduleDir.path()});
    SessionFixture f;
    f.session.comms = SerialComms(module.Announce());
    ASSERT_TRUE(f.session.OpenSession());
    WriteProgram("ask.sb", kTypeQueryProgram);
    QString shown = Basic(f, "run \"ask\"");
    // The program prints "type:" followed by the module's reply line to the query.
    EXPECT_TRUE(shown.contains("type:\n10\t0\tKX31\r\n")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("\n00\r"));
    // With tracing on, the program's traffic also shows in the terminal pane.
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].startsWith("AT I 0\r\n10\t0\tKX31\r"))
        << f.view.panes[KORVO_PANE_TERMINAL].toStdString();
    // Once the program ends, the port belongs to the terminal again.
    EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
    // What the program left unread ("\n00\r") shows once the terminal is idle.
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL].endsWith("\n00\r"); }));

    f.view.panes[KORVO_PANE_TERMINAL].clear();
    // With tracing off, the program's own exchange no longer appears in the terminal pane; only
    // the unread tail does.
    f.session.traceBasicTraffic = false;
    shown = Basic(f, "run \"ask\"");
    EXPECT_TRUE(shown.contains("type:\n10\t0\tKX31\r\n"));
    // The pause lets the tail arrive, so the equality checks the whole pane rather than part of
    // it.
    Pump(200);
    EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL], QStringLiteral("\n00\r"));
}

TEST_F(EngineHostTest, BytesGoToTheRunningProgramNotToTheScreen)
{
    TestPty pty;
    SessionFixture f;
    f.session.comms = SerialComms(pty.path);
    // Tracing is off, so the terminal pane must stay empty while the program consumes the bytes.
    f.session.traceBasicTraffic = false;
    ASSERT_TRUE(f.session.OpenSession());
    WriteProgram("eat.sb", "DIM s$, n, bang$\n"
                           "FUNCTION OnRx()\n"
                           "  n = UARTREAD(s$)\n"
                           "  IF STRPOS(s$, bang$, 0) >= 0 THEN\n"
                           "    EXITFUNC 0\n"
                           "  ENDIF\n"
                           "ENDFUNC 1\n"
                           "bang$ = \"!\"\n"
                           "ONEVENT EVUARTRX CALL OnRx\n"
                           "WAITEVENT\n"
                           "PRINT \"got \"; STRLEN(s$); \"\\n\"\n");
    // By 200 ms the program sits in WAITEVENT and the engine owns the port.
    After(200, [&] {
        EXPECT_EQ(f.session.actionState(), ACTION_ENGINE_OWNS_PORT);
        EXPECT_EQ(f.view.fields[KORVO_FIELD_ENGINE_STATE], QStringLiteral("RUN"));
        // Judging by these programs, a handler returning 1 keeps WAITEVENT waiting and one
        // returning 0 ends it, so OnRx stops the wait once "!" has arrived.
        pty.Write(std::string(5000, 'x') + "!");
    });
    QString shown = Basic(f, "run \"eat\"");
    // 5000 x's plus "!" is 5001 characters: every byte reached s$, however many EVUARTRX events it
    // took.
    EXPECT_TRUE(shown.contains("got 5001\n")) << shown.toStdString();
    EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL], QString());
    // The receive counter includes bytes that the program consumed.
    EXPECT_EQ(f.session.RxTotal(), 5001u);
    EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
    pty.Write("after");
    // After the program ends, incoming bytes go to the screen again.
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL] == "after"; }));
}

TEST_F(EngineHostTest, TimersFireOnceOrRecurAndReportWhatIsLeft)
{
    SessionFixture f;
    OpenServerSession(f);
    EXPECT_FALSE(f.session.StartUserTimer(4, 100, false)) << "index 4 is refused";
    // A refused start leaves timer 4 neither running nor holding any remaining time.
    EXPECT_FALSE(f.session.UserTimerRunning(4));
    EXPECT_EQ(f.session.UserTimerRemaining(4), 0u);

    WriteProgram("tmr.sb", "DIM fired, ticks\n"
                           "FUNCTION OnT2()\n"
                           "  fired = fired + 1\n"
                           "ENDFUNC 1\n"
                           "FUNCTION OnT0()\n"
                           "  ticks = ticks + 1\n"
                           "  IF ticks == 5 THEN\n"
                           "    EXITFUNC 0\n"
                           "  ENDIF\n"
                           "ENDFUNC 1\n"
                           "ONEVENT EVTMR2 CALL OnT2\n"
                           "ONEVENT EVTMR0 CALL OnT0\n"
                           "TIMERSTART(2, 150, 0)\n"
                           "TIMERSTART(0, 100, 1)\n"
                           "PRINT TIMERRUNNING(2); TIMERRUNNING(0); \"\\n\"\n"
                           "WAITEVENT\n"
                           "TIMERCANCEL(0)\n"
                           "PRINT \"fired \"; fired; \" ticks \"; ticks; \" \"; TIMERRUNNING(2); "
                           "TIMERRUNNING(0); \"\\n\"\n");
    // After counts from before the run starts, so at 30 ms the 150 ms one-shot must still have
    // between 1 and 150 ms left.
    UI32 leftEarly = 0;
    After(30, [&] { leftEarly = f.session.UserTimerRemaining(2); });
    // Starting at 1 makes the check fail if the 250 ms callback never ran.
    UI32 leftRecurring = 1;
    After(250, [&] { leftRecurring = f.session.UserTimerRemaining(0); });
    QString shown = Basic(f, "run \"tmr\"");
    // "11" is TIMERRUNNING(2) and TIMERRUNNING(0), both 1, printed with no separator.
    EXPECT_TRUE(shown.contains("11\n")) << shown.toStdString();
    // The one-shot fired once, the recurring timer ticked 5 times before OnT0 ended the wait, and
    // after the cancel both report 0, which prints as "00".
    EXPECT_TRUE(shown.contains("fired 1 ticks 5 00\n")) << shown.toStdString();
    EXPECT_GT(leftEarly, 0u);
    EXPECT_LE(leftEarly, 150u);
    EXPECT_EQ(leftRecurring, 0u) << "the start is not renewed when a recurring timer fires";
}

TEST_F(EngineHostTest, KeysQueueUpToSixteenAndCtrlCPostsItsEvent)
{
    SessionFixture f;
    OpenServerSession(f);
    WriteProgram("keys.sb", "DIM n, k\n"
                            "FUNCTION OnC()\n"
                            "ENDFUNC 0\n"
                            "ONEVENT EVCTRLC CALL OnC\n"
                            "WAITEVENT\n"
                            "k = INKEY()\n"
                            "WHILE k >= 0\n"
                            "  n = n + 1\n"
                            "  PRINT k; \" \"\n"
                            "  k = INKEY()\n"
                            "ENDWHILE\n"
                            "PRINT \"keys \"; n; \"\\n\"\n");
    After(200, [&] {
        // The 17 keys are 'a' through 'q'; the queue holds 16, so 'q' is dropped.
        for (int i = 0; i < 17; ++i)
            f.session.BasicKey('a' + i);
        EXPECT_EQ(f.session.QueuedKeys(), 16);
        f.session.BasicKey(KORVO_KEY_CTRL_C); // posts EVCTRLC, queues nothing
        EXPECT_EQ(f.session.QueuedKeys(), 16);
    });
    QString shown = Basic(f, "run \"keys\"");
    // 97 is 'a', the first key queued; INKEY returns the keys in the order they were typed.
    EXPECT_TRUE(shown.contains("97 98 99 ")) << shown.toStdString();
    // The last key kept is 'p', 112, followed by the count of 16.
    EXPECT_TRUE(shown.contains("112 keys 16\n")) << shown.toStdString();
}

TEST_F(EngineHostTest, UserInputShowsThePromptAndAnswersTheLine)
{
    SessionFixture f;
    OpenServerSession(f);
    // The fake view answers the program's prompts in order: first "Bob", then "^C".
    f.view.inputAnswers = QStringList{"Bob", "^C"};
    WriteProgram("ask.sb", kAskProgram);
    QString shown = Basic(f, "run \"ask\"");
    EXPECT_TRUE(shown.contains("[Bob]\n[] 1\n")) << shown.toStdString();
    // The prompts are recorded as the program gave them, with the backslash sequence left as text.
    EXPECT_EQ(f.view.promptsSeen, (QStringList{"name?\\01", "again"}));
    // No user line is left pending after the program ends.
    EXPECT_EQ(f.session.UserLine(), QString());
}

TEST_F(EngineHostTest, PollingReportsAVanishedDeviceAndReopensIt)
{
    TestPty pty;
    // A symlink stands for the device, so the test can remove and restore the path while the pty
    // stays open.
    fs::path link = fs::path(mDir.path()) / "ttyKorvoTest";
    fs::create_symlink(pty.path, link);
    SessionFixture f;
    f.session.comms = SerialComms(link.string());
    f.session.traceBasicTraffic = false;
    ASSERT_TRUE(f.session.OpenSession());
    f.session.SetPolling(true);
    WriteProgram("poll.sb", "DIM gone\n"
                            "FUNCTION OnDis()\n"
                            "  gone = gone + 1\n"
                            "  PRINT \"dis \"; UARTINFO(0); \"\\n\"\n"
                            "ENDFUNC 1\n"
                            "FUNCTION OnApp()\n"
                            "  PRINT \"app \"; UARTINFO(0); \"\\n\"\n"
                            "ENDFUNC 0\n"
                            "ONEVENT EVPORTDIS CALL OnDis\n"
                            "ONEVENT EVPORTAPP CALL OnApp\n"
                            "WAITEVENT\n"
                            "PRINT \"gone \"; gone; \"\\n\"\n");
    // The path is missing from 300 ms to 2700 ms, which is long enough for more than one poll to
    // see it gone.
    After(300, [&] { fs::remove(link); });
    After(2700, [&] { fs::create_symlink(pty.path, link); });
    QString shown = Basic(f, "run \"poll\"");
    // OnDis runs at least twice while the path is missing, and each time UARTINFO(0) reports 0.
    EXPECT_TRUE(shown.contains("dis 0\ndis 0\n")) << shown.toStdString();
    // When the path is back, OnApp sees 1; it returns 0, which ends the wait, so "gone" is printed
    // next.
    EXPECT_TRUE(shown.contains("app 1\ngone ")) << shown.toStdString();
    EXPECT_TRUE(f.session.IsPortOpen());
    pty.Write("back");
    // The reopened port delivers bytes to the terminal again.
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL].endsWith("back"); }));
}

TEST_F(EngineHostTest, ClosePortIsUndoneByTheNextPoll)
{
    TestPty pty;
    SessionFixture f;
    f.session.comms = SerialComms(pty.path);
    ASSERT_TRUE(f.session.OpenSession());
    f.session.SetPolling(true);
    // Toggling an open port closes it and returns "OpenPort".
    EXPECT_EQ(f.session.TogglePort(), QStringLiteral("OpenPort"));
    EXPECT_FALSE(f.session.IsPortOpen());
    // With polling on, the closed port is reopened within 3 s.
    ASSERT_TRUE(WaitFor([&] { return f.session.IsPortOpen(); }, 3000));
    f.session.SetPolling(false);
    // PollPort does nothing and returns 0 while polling is off.
    EXPECT_EQ(f.session.PollPort(), 0) << "polling off";
}

TEST_F(EngineHostTest, FloodsAndBrokenPeersLeaveTheSessionWorking)
{
    SessionFixture f;
    OpenServerSession(f);
    // A server session's port is a socket port; the test peers connect to the port it listens on.
    quint16 port = static_cast<KorvoSocketPort *>(f.session.Port())->ListenPort();

    // A peer that floods binary garbage, then leaves in the middle of a line.
    {
        QTcpSocket peer;
        peer.connectToHost(QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(WaitFor([&] { return f.session.TcpConnected(); }));
        // The fixed seed makes the 1 MiB of garbage the same on every run.
        std::mt19937 random(7);
        QByteArray garbage(1 << 20, '\0');
        for (char &c : garbage)
            c = char(random());
        peer.write(garbage);
        peer.write("a line without end");
        ASSERT_TRUE(
            WaitFor([&] { return f.session.RxTotal() == quint32(garbage.size() + 18); }, 20000));
        peer.disconnectFromHost();
        ASSERT_TRUE(WaitFor([&] { return !f.session.TcpConnected(); }));
    }
    // Even a 1 MiB flood leaves the terminal pane within its character limit.
    EXPECT_LE(f.view.PaneLength(KORVO_PANE_TERMINAL), KORVO_PANE_MAX_CHARS);
    // The unfinished line is still shown, followed by a newline and the connection-lost note.
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].endsWith(
        "a line without end\n//Connection lost: the TCP peer went away\n"));

    // A program reading lines sees the peer leave mid-line and goes on.
    WriteProgram("lines.sb", "DIM s$, n\n"
                             "FUNCTION OnRx()\n"
                             "  n = UARTREADMATCH(s$, 13)\n"
                             "ENDFUNC 1\n"
                             "FUNCTION OnDiscon()\n"
                             "  PRINT \"left with [\"; s$; \"]\\n\"\n"
                             "ENDFUNC 0\n"
                             "ONEVENT EVUARTRX CALL OnRx\n"
                             "ONEVENT EVTCPDISCON CALL OnDiscon\n"
                             "WAITEVENT\n");
    // The peer is declared outside the lambdas, so it outlives the timers that use it.
    QTcpSocket peer;
    After(200, [&] { peer.connectToHost(QStringLiteral("127.0.0.1"), port); });
    After(600, [&] { peer.write("half a li"); });
    After(1000, [&] { peer.disconnectFromHost(); });
    QString shown = Basic(f, "run \"lines\"");
    // No CR (13) ever arrives, yet the unterminated "half a li" is in s$ when EVTCPDISCON runs.
    EXPECT_TRUE(shown.contains("left with [half a li]\n")) << shown.toStdString();
    // The engine still answers commands after the program ends.
    EXPECT_EQ(Basic(f, "AT I 0"), QStringLiteral("\n10\t0\tKorvo\r\n00\r"));
}

TEST_F(EngineHostTest, ADeviceThatVanishesWhileAProgramReadsIsReported)
{
    // Holding the pty in a unique_ptr lets the test destroy the device in the middle of the run.
    auto pty = std::make_unique<TestPty>();
    fs::path link = fs::path(mDir.path()) / "ttyGone";
    fs::create_symlink(pty->path, link);
    SessionFixture f;
    f.session.comms = SerialComms(link.string());
    ASSERT_TRUE(f.session.OpenSession());
    f.session.SetPolling(true);
    WriteProgram("read.sb", "DIM s$, n, x$\n"
                            "FUNCTION OnRx()\n"
                            "  n = UARTREAD(s$)\n"
                            "ENDFUNC 1\n"
                            "FUNCTION OnDis()\n"
                            "  PRINT \"gone after \"; STRLEN(s$); \"\\n\"\n"
                            "ENDFUNC 0\n"
                            "ONEVENT EVUARTRX CALL OnRx\n"
                            "ONEVENT EVPORTDIS CALL OnDis\n"
                            "WAITEVENT\n"
                            "x$ = \"x\"\n"
                            "n = UARTWRITE(x$)\n");
    After(200, [&] { pty->Write("12345"); });
    After(500, [&] {
        fs::remove(link);
        pty.reset(); // the device itself is gone
    });
    QString shown = Basic(f, "run \"read\"");
    // The five bytes written at 200 ms were all read before the device vanished.
    EXPECT_TRUE(shown.contains("gone after 5\n")) << shown.toStdString();
    // Writing to the closed port raises its error, which ends the program.
    EXPECT_TRUE(shown.contains("\n01\t")) << shown.toStdString();
    // The port stays closed after the program ends, and the terminal is idle.
    EXPECT_FALSE(f.session.IsPortOpen());
    EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
}
