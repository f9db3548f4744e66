// The BASIC pane's own controls while a program runs: "Stop program" in its
// pop-up menu and Ctrl+C typed in the pane.
#include "KorvoUiTestSupport.h"

#include "ui/KorvoPane.h"

#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The loop condition is always 1, so the program runs until something stops it.
const char kBusyProgram[] = "DIM n\n"
                            "DO\n"
                            "  n = n + 1\n"
                            "DOWHILE 1\n";
// Counts Ctrl+C events and prints each.
const char kHandlerProgram[] = "DIM c\n"
                               "FUNCTION OnC()\n"
                               "  c = c + 1\n"
                               "  PRINT \"ctrl-c \"; c; \"\\n\"\n"
                               "ENDFUNC 0\n"
                               "ONEVENT EVCTRLC CALL OnC\n"
                               "DO\n"
                               "  WAITEVENT\n"
                               "DOWHILE 1\n";

// Runs a program typed into the BASIC pane; step is called every 10 ms while
// it runs, with the number of calls so far. Answers when the run has ended.
void RunWhile(KorvoWindow &korvo, const QString &name, const std::function<void(int)> &step)
{
    int calls = 0;
    QTimer probe;
    probe.setInterval(10);
    // step runs only while a program runs, so probe ticks before or after the run neither call it
    // nor advance calls.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (korvo->Session().ProgramRunning())
            step(calls++);
    });
    probe.start();
    // The run is started by typing the command into the BASIC pane and pressing Return.
    QTest::keyClicks(korvo->Basic, "run \"" + name + "\"");
    QTest::keyClick(korvo->Basic, Qt::Key_Return);
}

} // namespace

TEST(KorvoBasicPane, StopProgramInTheMenuEndsTheRun)
{
    TestFolder folder;
    TestPty pty;
    TestWriteFile("busy.sb", kBusyProgram);
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_BASIC);
    // Emitting aboutToShow runs the menu's refresh without opening the menu, so isEnabled reflects
    // the current run state.
    emit korvo->mnuBasicPopup->aboutToShow();
    EXPECT_FALSE(korvo->mnuStopProgram->isEnabled()) << "no program runs";
    bool enabledWhileRunning = false;
    RunWhile(korvo, "busy", [&](int calls) {
        // At the fifth tick during the run, the item is refreshed, its state is recorded and it is
        // triggered.
        if (calls == 5) {
            emit korvo->mnuBasicPopup->aboutToShow();
            enabledWhileRunning = korvo->mnuStopProgram->isEnabled();
            korvo->mnuStopProgram->trigger();
        }
    });
    EXPECT_TRUE(enabledWhileRunning);
    EXPECT_FALSE(korvo->Session().ProgramRunning());
    EXPECT_TRUE(korvo->Session().ProgramAborted());
    EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_BASIC);
    // Stopping the program leaves the BASIC tab selected and the port open.
    EXPECT_TRUE(korvo->Session().IsPortOpen()) << "the session goes on";
}

TEST(KorvoBasicPane, CtrlCStopsAProgramOrGivesItsHandlerTheEventThenStops)
{
    TestFolder folder;
    TestPty pty;
    TestWriteFile("busy.sb", kBusyProgram);
    TestWriteFile("handler.sb", kHandlerProgram);
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_BASIC);
    auto ctrlC = [&] { QTest::keyClick(korvo->Basic, Qt::Key_C, Qt::ControlModifier); };

    RunWhile(korvo, "busy", [&](int calls) {
        // Without a handler, Ctrl+C in the pane aborts the busy program.
        if (calls == 5)
            ctrlC();
    });
    EXPECT_FALSE(korvo->Session().ProgramRunning());
    EXPECT_TRUE(korvo->Session().ProgramAborted()) << "no handler: stopped at once";

    int pressed = 0;
    RunWhile(korvo, "handler", [&](int calls) {
        // The first Ctrl+C goes at the fifth tick; the second waits until the handler has printed
        // "ctrl-c 1", so it arrives only after the first event was handled.
        if (calls == 5 && pressed == 0) {
            ctrlC();
            pressed = 1;
        } else if (pressed == 1 && korvo.BasicText().contains("ctrl-c 1\n")) {
            ctrlC();
            pressed = 2;
        }
    });
    EXPECT_EQ(pressed, 2);
    EXPECT_TRUE(korvo.BasicText().contains("ctrl-c 1\n")) << "the handler had the first";
    // The second Ctrl+C ends the run instead of reaching the handler, so no second count is
    // printed.
    EXPECT_FALSE(korvo.BasicText().contains("ctrl-c 2\n")) << "the second stopped it";
    EXPECT_TRUE(korvo->Session().ProgramAborted());
}
