// The user-input dialog, the Pelvo launch, typing in the panes, and the
// lamps as the real widgets paint them.
#include "KorvoUiTestSupport.h"
#include "terminal/TerminalPrograms.h"

#include "ui/KorvoDialogs.h"
#include "ui/KorvoPane.h"
#include "ui/KorvoWidgets.h"
#include "ui/TfrmAutomation.h"
#include "ui/TfrmFilePlay.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The widget is grabbed as painted and its middle pixel is sampled, so a lamp is checked by what
// it draws; a 16x16 grab is read at (8, 8).
QColor CentreColour(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The text is typed key by key and ended with Return, as a user enters a line.
void TypeInto(QWidget *pane, const QString &text)
{
    QTest::keyClicks(pane, text);
    QTest::keyClick(pane, Qt::Key_Return);
}

} // namespace

// The program asks twice. The first dialog is answered with Bob and Enter; the second gets x and
// then Ctrl+C, which must post the event instead of answering.
TEST(KorvoDialogs, UserInputAnswersWithEnterAndCtrlCPostsTheEvent)
{
    TestFolder folder;
    TestPty pty;
    TestWriteFile("ask.sb", kAskProgram);
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path(), "LOG=input.log"});
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_BASIC);
    korvo->btnBasicClear->click();
    QStringList prompts;
    // A handler runs when the next modal opens. The second handler is registered inside the first,
    // before Return, so it is in place when the second question opens.
    OnNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TfrmUserLine *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "User Input");
        // Each prompt is flushed before it is read, so the recorded text is what the dialog shows.
        dialog->Prompt->Flush();
        prompts.append(dialog->Prompt->toPlainText());
        QTest::keyClicks(dialog->edInput, "Bob");
        OnNextModal([&](QWidget *second) {
            auto *again = qobject_cast<TfrmUserLine *>(second);
            ASSERT_NE(again, nullptr);
            again->Prompt->Flush();
            prompts.append(again->Prompt->toPlainText());
            EXPECT_EQ(again->edInput->text(), QString()) << "cleared for each question";
            QTest::keyClicks(again->edInput, "x");
            QTest::keyClick(again->edInput, Qt::Key_C, Qt::ControlModifier);
        });
        QTest::keyClick(dialog->edInput, Qt::Key_Return);
    });
    TypeInto(korvo->Basic, "run \"ask\"");
    // The test takes "] 1\n" in the pane as the sign that both questions are over.
    ASSERT_TRUE(WaitFor([&] { return korvo.BasicText().contains("] 1\n"); }));
    EXPECT_TRUE(korvo.BasicText().contains("[Bob]\n[x] 1\n")) << korvo.BasicText().toStdString();
    EXPECT_TRUE(korvo.BasicText().startsWith("run \"ask\"\n")) << "the pane shows what is typed";
    EXPECT_EQ(prompts, (QStringList{"name?\\01", "again"}));
    // The prompt goes, in the same form the dialog shows, into the file named by the LOG= option.
    EXPECT_NE(TestReadFile(folder.File("input.log")).find("name?\\01"), std::string::npos)
        << "the prompt is logged";
}

// While a program runs, a tab switch must leave the window on the BASIC tab; once the program
// ends, the switch works.
TEST(KorvoDialogs, TheBasicTabIsKeptWhileAProgramRuns)
{
    TestFolder folder;
    TestPty pty;
    TestWriteFile("wait.sb", "FUNCTION OnKey()\n"
                             "ENDFUNC 0\n"
                             "ONEVENT EVKEY CALL OnKey\n"
                             "WAITEVENT\n"
                             "PRINT \"key \"; INKEY(); \"\\n\"\n");
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_BASIC);
    ASSERT_EQ(korvo->CurrentTab(), TfrmMain::TAB_BASIC);
    int tabWhileRunning = -1;
    // The probe polls every 10 ms until the engine reports running. It then stops, schedules its
    // own deletion, tries to switch tabs and records where the window stayed; its key then ends
    // the program's WAITEVENT.
    auto *probe = new QTimer;
    probe->setInterval(10);
    QObject::connect(probe, &QTimer::timeout, [&, probe] {
        if (korvo->Session().EngineState() != APP_STATE_RUNNING)
            return;
        probe->stop();
        probe->deleteLater();
        korvo->PageControl->setCurrentIndex(TfrmMain::TAB_TERMINAL);
        tabWhileRunning = korvo->CurrentTab();
        QTest::keyClicks(korvo->Basic, "k"); // the key ends the wait
    });
    probe->start();
    TypeInto(korvo->Basic, "run \"wait\"");
    // This is checked right after TypeInto returns, so it relies on the probe having fired while
    // the run was in progress.
    EXPECT_EQ(tabWhileRunning, TfrmMain::TAB_BASIC);
    // 107 is the character code of the "k" the probe typed.
    EXPECT_TRUE(WaitFor([&] { return korvo.BasicText().contains("key 107\n"); }))
        << korvo.BasicText().toStdString();
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_TERMINAL);
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
}

// In line mode, keys build a line that Enter sends with \r and the box echoes. ReadUntil returns
// all bytes received so far, so each expectation includes the earlier lines.
TEST(KorvoDialogs, TypingInTheTerminalSendsLinesAndEchoesByTheBox)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    ASSERT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    korvo->btnClear->click();
    TypeInto(korvo->Terminal, "AT I 0");
    EXPECT_EQ(pty.ReadUntil("AT I 0\r"), "AT I 0\r");
    EXPECT_EQ(korvo.TerminalText(), "AT I 0\n");
    // Backspace edits the line buffer and the echo alike.
    QTest::keyClicks(korvo->Terminal, "ATX");
    QTest::keyClick(korvo->Terminal, Qt::Key_Backspace);
    QTest::keyClick(korvo->Terminal, Qt::Key_Return);
    EXPECT_EQ(pty.ReadUntil("AT\r"), "AT I 0\rAT\r");
    EXPECT_EQ(korvo.TerminalText(), "AT I 0\nAT\n");
    // Up recalls the last command into the line.
    QTest::keyClick(korvo->Terminal, Qt::Key_Up);
    QTest::keyClick(korvo->Terminal, Qt::Key_Return);
    EXPECT_EQ(pty.ReadUntil("AT\rAT\r"), "AT I 0\rAT\rAT\r");

    // With echo and line mode off, each key goes to the port at once and the pane is left
    // unchanged.
    korvo->cbLocalEcho->setChecked(false);
    korvo->cbLineMode->setChecked(false);
    const QString before = korvo.TerminalText();
    QTest::keyClicks(korvo->Terminal, "zq");
    EXPECT_EQ(pty.ReadUntil("zq"), "AT I 0\rAT\rAT\rzq") << "sent at once without line mode";
    EXPECT_EQ(korvo.TerminalText(), before) << "no echo";

    // In loopback mode the typed key leaves a note in the pane but never reaches the port, so
    // Received still ends at "zq".
    korvo->mnuLoopback->trigger();
    QTest::keyClicks(korvo->Terminal, "k");
    EXPECT_TRUE(korvo.TerminalText().endsWith("//In Loopback Mode\n"));
    EXPECT_EQ(pty.Received(), "AT I 0\rAT\rAT\rzq");
}

// A shell script named pelvo in the test folder is what the button launches. The click must
// suspend the session, show the modal box, and reopen the port when the script exits.
TEST(KorvoDialogs, PelvoSuspendsTheSessionUntilItEnds)
{
    TestFolder folder;
    // A stand-in upgrader: records its arguments, then waits for a file.
    TestWriteFile("pelvo", "#!/bin/sh\n"
                           "echo \"$@\" > args.txt\n"
                           "while [ ! -e release ]; do sleep 0.05; done\n");
    // The script needs its owner execute bit before Korvo can start it.
    QFile::setPermissions("pelvo", QFile::permissions("pelvo") | QFileDevice::ExeOwner);
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    EXPECT_FALSE(korvo->btnPelvo->isHidden());
    EXPECT_EQ(korvo->pelvoPath, QDir::current().absoluteFilePath("pelvo"));
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    // The module answered AT I 0: the upgrader is started for its type.
    ASSERT_TRUE(korvo->Session().SendCommand("AT I 0"));
    pty.ReadUntil("AT I 0\r");
    pty.Write("\n10\t0\tKX31\r\n00\r");
    ASSERT_TRUE(WaitFor([&] { return !korvo->Session().DialogueRunning(); }));
    EXPECT_EQ(korvo->Session().ModuleType(), "KX31");
    bool sawBox = false;
    // The box is modal while the script runs, so these checks see the suspended state: port
    // closed, title marked Suspended, arguments written. Creating the release file ends the
    // script's loop, which lets the box close and the click return.
    OnNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<TfrmModalBox *>(modal);
        ASSERT_NE(box, nullptr);
        sawBox = true;
        EXPECT_EQ(box->windowTitle(), "Korvo v7.20  (" + pty.Path() + ": Suspended)");
        EXPECT_EQ(box->lblMessage->text(), "Close Pelvo to resume Korvo");
        EXPECT_FALSE(korvo->Session().IsPortOpen());
        EXPECT_TRUE(WaitFor([&] { return QFile::exists("args.txt"); }));
        EXPECT_EQ(TestReadFile(folder.File("args.txt")),
                  "COM=" + pty.Path().toStdString() + " TGT=KX31\n");
        TestWriteFile("release", "");
    });
    korvo->btnPelvo->click();
    EXPECT_TRUE(sawBox);
    EXPECT_TRUE(korvo->Session().IsPortOpen()) << "reopened after the upgrader ended";
    EXPECT_EQ(korvo->btnClosePort->text(), "ClosePort");
    EXPECT_TRUE(korvo.messages.isEmpty()) << korvo.messages.join('\n').toStdString();
}

// The port is opened through a symbolic link that the launched script deletes, so reopening after
// it ends fails. The failure must produce one message starting "Korvo: ", and the button must
// offer OpenPort.
TEST(KorvoDialogs, APortThatCannotBeReopenedAfterPelvoIsReported)
{
    TestFolder folder;
    TestPty pty;
    // The port is reached through a link that the stand-in removes.
    std::filesystem::create_symlink(pty.Path().toStdString(), folder.File("ttyKorvo"));
    TestWriteFile("pelvo", "#!/bin/sh\n"
                           "rm -f ttyKorvo\n");
    QFile::setPermissions("pelvo", QFile::permissions("pelvo") | QFileDevice::ExeOwner);
    const QString link = QString::fromStdString(folder.File("ttyKorvo"));
    KorvoWindow korvo({"ACCEPT", "COM=" + link});
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    korvo->btnPelvo->click();
    EXPECT_FALSE(std::filesystem::exists(folder.File("ttyKorvo")));
    EXPECT_FALSE(korvo->Session().IsPortOpen());
    ASSERT_EQ(korvo.messages.size(), 1);
    EXPECT_TRUE(korvo.messages[0].startsWith("Korvo: ")) << korvo.messages[0].toStdString();
    EXPECT_EQ(korvo->btnClosePort->text(), "OpenPort");
}

TEST(KorvoDialogs, WithoutPelvoTheButtonIsHidden)
{
    TestFolder folder;
    KorvoWindow korvo({});
    // This is checked only when no pelvo sits beside the test binary; with one present, the test
    // asserts nothing.
    if (!QFile::exists(QCoreApplication::applicationDirPath() + "/pelvo")) {
        EXPECT_TRUE(korvo->btnPelvo->isHidden());
        EXPECT_TRUE(korvo->pelvoPath.isEmpty());
    }
}

// Lamp colours as painted: red for an open port whose line is inactive, and white once closed. A
// connected TCP client shows a green DCD that turns red after the module stops, and a socket
// session hides its CTS lamp.
TEST(KorvoDialogs, LampsPaintTheLineStates)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    const QColor open = CentreColour(korvo->TermLamps.cts);
    EXPECT_EQ(open, QColor(Qt::red)) << "open port, inactive line (a pseudo-terminal has none)";
    EXPECT_EQ(CentreColour(korvo->BasicLamps.ri), QColor(Qt::red));
    korvo->btnClosePort->click();
    EXPECT_EQ(CentreColour(korvo->TermLamps.dsr), QColor(Qt::white)) << "closed port";

    TcpModule module;
    const std::string announce = module.process.Announce();
    KorvoWindow socket({"ACCEPT", "IP=127.0.0.1",
                        "TCP=" + QString::fromStdString(announce.substr(announce.rfind(':') + 1))});
    ASSERT_TRUE(WaitFor([&] { return socket->Session().TcpConnected(); }));
    EXPECT_EQ(CentreColour(socket->TermLamps.dcd), QColor(Qt::green));
    EXPECT_TRUE(socket->TermLamps.cts->isHidden());
    module.process.Stop();
    ASSERT_TRUE(WaitFor([&] { return !socket->Session().TcpConnected(); }));
    EXPECT_EQ(CentreColour(socket->TermLamps.dcd), QColor(Qt::red));
}

// Every tab as the window paints it, saved when KORVO_UI_SHOTS names a folder
// (for looking at them under Xvfb); the panes and bars must show the session.
TEST(KorvoDialogs, TabsShowTheSession)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    // The \x07 byte appears escaped as \07 in the terminal pane.
    pty.Write("\n00\rHello from the module\x07\r\n");
    ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().contains("Hello"); }));
    EXPECT_TRUE(korvo.TerminalText().contains("Hello from the module\\07"));
    EXPECT_EQ(korvo->BasicStatus->Text(2), "COMMAND");
    EXPECT_EQ(korvo->TermStatus->Text(4), "0");
    EXPECT_EQ(korvo->TermStatus->Text(6), "28");
    const QString shots = qEnvironmentVariable("KORVO_UI_SHOTS");
    const char *names[] = {"terminal", "basic", "config", "about"};
    // The status bars take changing texts every 40 ms: let the last ones land.
    WaitFor([] { return false; }, 100);
    // Tabs are shown by index 0 to 3, matching the order of names; an image is saved only when
    // KORVO_UI_SHOTS is set.
    for (int tab = 0; tab < 4; ++tab) {
        korvo->ShowTab(tab);
        QCoreApplication::processEvents();
        const QImage image = korvo->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!shots.isEmpty())
            image.save(shots + "/korvo-" + names[tab] + ".png");
    }
    // The other windows, as they first show.
    const QList<QPair<QWidget *, QString>> windows = {
        {&korvo->Automation(), "automation"}, {&korvo->FilePlayer(), "fileplayer"},
        {&korvo->UserConfig(), "userkeys"},   {&korvo->UserLine(), "userinput"},
        {&korvo->ModalBox(), "pelvobox"},
    };
    // Each extra window is shown, painted and hidden again, so none stays open for the next.
    for (const auto &window : windows) {
        window.first->show();
        QCoreApplication::processEvents();
        const QImage image = window.first->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!shots.isEmpty())
            image.save(shots + "/korvo-" + window.second + ".png");
        window.first->hide();
    }
}

// The BASIC tab's first-use text works as written on a case-sensitive file
// system: the file it names is found, also by the name typed in another case.
TEST(KorvoDialogs, TheBasicTabsFirstUseTextWorksAsWritten)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_BASIC);
    const QString text = korvo.BasicText();
    ASSERT_TRUE(text.contains("\"hello.sb\" with the following content")) << text.toStdString();
    ASSERT_TRUE(text.contains("run \"hello\"")) << text.toStdString();
    // The program as the text gives it, saved under the name it gives.
    QString program;
    // The program lines are those indented by 13 spaces that are not the run command; trimmed,
    // they make hello.sb as the text gives it.
    for (const QString &line : text.split('\n'))
        if (line.startsWith("             ") && !line.contains("run "))
            program += line.trimmed() + '\n';
    TestWriteFile("hello.sb", program.toStdString());
    korvo->btnBasicClear->click();
    // The program runs twice, once by the exact name and once as Hello, so the lookup must ignore
    // case. The pane is cleared between runs so each check sees only its own output.
    for (const char *command : {"run \"hello\"", "run \"Hello\""}) {
        SCOPED_TRACE(command);
        TypeInto(korvo->Basic, command);
        // A pane ending in "00\n" is taken as the end of a run.
        ASSERT_TRUE(WaitFor([&] { return korvo.BasicText().endsWith("00\n"); }))
            << korvo.BasicText().toStdString();
        EXPECT_TRUE(korvo.BasicText().contains("Hello World 4")) << korvo.BasicText().toStdString();
        korvo->btnBasicClear->click();
    }
}
