// Pelvo's start-up sequence and runs inside the test process: the real window
// set, output object and session, with modal windows answered as a user
// would, and the boot-loader simulator as the module.
#include "../core/UpgraderTestSupport.h"

#include "session/PelvoSession.h"
#include "session/PelvoTrace.h"
#include "ui/AtUpgradeUI.h"
#include "ui/PelvoWindows.h"
#include "ui/TfrmComParm.h"
#include "ui/TfrmTrace.h"
#include "ui/TfrmWarning.h"

#include "PelvoUiTestSupport.h"
#include "support/TestProcess.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A folder of its own, current while the test runs, holding fw.qvf.
struct Folder {
    // dir is declared before current, so the folder exists when InFolder makes it current. Because
    // members are destroyed in reverse order, InFolder is also destroyed before the folder is
    // removed.
    TestTempDir dir;
    InFolder current{dir.path()};
    // The single byte "T" is enough for the existence checks these tests make. None of the tests
    // that use Folder runs an upgrade from this file.
    Folder() { TestWriteFile(dir.file("fw.qvf"), "T"); }
};

// The program's objects as main creates them.
struct Program {
    // Declaration order matters: the trace and the output object are built first, because the
    // windows and the session take references to them. Reordering the members would hand over
    // references to objects not yet constructed.
    PelvoTraceLog trace;
    AtUpgradeUI ui;
    PelvoWindows windows{ui, trace};
    PelvoSession session{ui, windows, trace};

    // Once the output object has the trace log, its messages appear in PELVO.LOG and the trace
    // window with the "###UI### " prefix, as the trace tests check.
    Program() { ui.SetTrace(&trace); }

    TfrmMain &Main() { return windows.Main(); }
    QString Messages() { return Main().MessageArea->toPlainText(); }
};

// Converts std::string items into a QStringList, so arguments built with pty or loader paths can
// be handed to Startup and Wire.
QStringList Args(std::initializer_list<std::string> items)
{
    QStringList list;
    for (const std::string &item : items)
        list << QString::fromStdString(item);
    return list;
}

// Answers the configuration dialog: records its message, then quits.
void QuitDialog(QString &message, bool &mainHidden, Program &program)
{
    // The handler captures by reference, so message, mainHidden and program must outlive the
    // dialog. Callers use locals that are still alive when Startup returns.
    OnNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TfrmComParm *>(modal);
        ASSERT_NE(dialog, nullptr);
        // When the message box is hidden, the result is a null QString. That lets a caller tell
        // "no message shown" apart from an empty message.
        message = dialog->txtMessage->isHidden() ? QString() : dialog->txtMessage->toPlainText();
        mainHidden = program.Main().isHidden();
        // As the first test shows, Quit leaves the main window closing and hidden, with exit code
        // 1.
        dialog->btnQuit->click();
    });
}

// fw.qvf in dir: bytes of the test pattern written at 0 after erasing
// [0, erase) of a 64 KiB flash of sixteen 4 KiB sectors.
void WriteUpgradeFile(const TestTempDir &dir, size_t bytes, const char *erase)
{
    TestWriteFile(dir.file("img.bin"), TestPattern(bytes));
    TestWriteFile(dir.file("fw.txt"), std::string("target 0x42345650\nflash 0 0 1 0x10000\n"
                                                  "sectors 16x0x1000\nerase 0 ") +
                                          erase + "\nwrite 0 img.bin\n");
    // ASSERT_EQ in a void helper returns only from the helper. The calling test carries on, but it
    // is marked failed.
    ASSERT_EQ(TestRunProcess(QV_QVFMAKE_PATH, {dir.file("fw.qvf"), dir.file("fw.txt")}).exitCode,
              0);
}

// A boot loader with the flash WriteUpgradeFile describes, started in its
// loader, and extra options.
std::vector<std::string> LoaderArguments(std::vector<std::string> extra = {})
{
    // The platform matches the target written by WriteUpgradeFile. "--start loader" has the
    // simulator begin in its loader, to pair with the INLOADER option.
    std::vector<std::string> arguments{"--size",     "0x10000",    "--sectors", "16x0x1000",
                                       "--platform", "0x42345650", "--start",   "loader"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

} // namespace

// With no arguments, the COM setting is invalid. The program therefore shows the usage window
// first, then the configuration dialog.
TEST(PelvoStartup, NoArgumentsShowsUsageThenTheDialogAndQuitCloses)
{
    TestTempDir dir;
    InFolder folder(dir.path());
    Program program;
    program.Main().show();
    QString usageTitle, usageText, dialogMessage;
    bool hiddenDuringUsage = false, hiddenDuringDialog = false;
    // The usage handler registers the dialog's handler before it clicks Accept. That way the
    // handler is already waiting when the configuration dialog opens next.
    OnNextModal([&](QWidget *modal) {
        auto *usage = qobject_cast<TfrmWarning *>(modal);
        ASSERT_NE(usage, nullptr);
        usageTitle = usage->windowTitle();
        usageText = usage->txtUsage->toPlainText();
        hiddenDuringUsage = program.Main().isHidden();
        QuitDialog(dialogMessage, hiddenDuringDialog, program);
        usage->btnAccept->click();
    });
    // Startup runs both modal windows before it returns, so every value recorded by the handlers
    // can be checked right after it.
    program.session.Startup("/usr/bin/pelvo", {});

    EXPECT_EQ(usageTitle, "Halvern Technologies - Device Firmware Upgrade (v3.30) : Usage");
    EXPECT_TRUE(usageText.startsWith("This application is used to upgrade the firmware of a "
                                     "Halvern Module.\n\nCommand line options are:-\n"));
    EXPECT_TRUE(usageText.contains("\n  QVF=Filename    Filename of module upgrade file (with "
                                   ".qvf extension)\n"));
    EXPECT_TRUE(hiddenDuringUsage);
    EXPECT_TRUE(hiddenDuringDialog);
    EXPECT_EQ(dialogMessage, "COM port is invalid, should be between 1 and 255");
    // Quitting the dialog ends start-up: the window is closing and hidden, the upgrade file was
    // never announced, and the exit code is 1.
    EXPECT_TRUE(program.Main().IsClosing());
    EXPECT_FALSE(program.Main().isVisible());
    EXPECT_FALSE(program.Messages().contains("Upgrade file is"));
    EXPECT_EQ(program.session.ExitCode(), 1);
}

TEST(PelvoStartup, UpgradeFileIsTakenOnlyWhenItIsTheOnlyOneInTheFolder)
{
    TestTempDir dir;
    InFolder folder(dir.path());
    // With two .qvf files in the folder, neither is chosen, and the dialog's file box stays empty.
    TestWriteFile(dir.file("a.qvf"), "T");
    TestWriteFile(dir.file("b.qvf"), "T");
    {
        Program program;
        QString message;
        QString file = "unset";
        bool hidden = false;
        OnNextModal([&](QWidget *modal) {
            file = qobject_cast<TfrmComParm *>(modal)->txtSmuFile->text();
            QuitDialog(message, hidden, program);
        });
        program.session.Startup("pelvo", {"COM=3", "ACCEPT"});
        // The first handler saw the dialog first; the second one quit it.
        EXPECT_EQ(file, "");
        EXPECT_EQ(message, "Upgrade File of type specified does not exist");
    }
    ::unlink(dir.file("b.qvf").c_str());
    {
        Program program;
        QString file;
        OnNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<TfrmComParm *>(modal);
            file = dialog->txtSmuFile->text();
            EXPECT_EQ(dialog->txtMessage->toPlainText(),
                      "Upgrade File of type specified does not exist");
            dialog->btnQuit->click();
        });
        program.session.Startup("pelvo", {"COM=3", "ACCEPT"});
        EXPECT_EQ(file, "a.qvf");
    }
}

TEST(PelvoStartup, ValidSettingsSkipTheDialogAndShowTheStartMessages)
{
    Folder folder;
    Program program;
    // The program name passed here, "KX31UartFwUpgrade", is enough to select target KX31, as
    // asserted below. BAUD=1200 sits at the bottom of the accepted range.
    program.windows.Wire(program.session, "KX31UartFwUpgrade",
                         Args({"BAUD=1200", "COM=3", "QVF=fw.qvf"}));
    program.session.ShowSystem();
    // Nothing blocks here, so the test must spin the event loop until the start-up timer has
    // written its last message.
    program.windows.Show(); // the start-up timer does the rest
    // qWaitFor processes events while it polls, for up to 5 s. It stops at the final start
    // message, "Attached to comport".
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return program.Messages().contains("Attached to comport"); }, 5000));
    // Valid settings never open the configuration dialog, so no modal window is active.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const QString messages = program.Messages();
    EXPECT_TRUE(messages.startsWith("Running on OS: "));
    EXPECT_TRUE(messages.contains("\nThis application upgrades firmware in the device"));
    // With COM=3, the messages show "comport 3", while the log line at 755 calls the same port
    // "COM3".
    EXPECT_TRUE(messages.endsWith("\nUpgrade file is: fw.qvf\nAttached to comport 3"));
    EXPECT_EQ(program.Main().btnOK->text(), "Start Upgrade");
    EXPECT_TRUE(program.Main().btnOK->isVisible());
    EXPECT_EQ(program.session.Config().target, BLTGT_KX31);
    EXPECT_EQ(program.session.Config().baud, 1200);
    // Without TRACE, no PELVO.LOG is created in the folder.
    EXPECT_FALSE(
        QFileInfo::exists(QString::fromStdString(folder.dir.file("PELVO.LOG")))); // no TRACE
}

TEST(PelvoStartup, DialogFixesAWrongBaudRate)
{
    Folder folder;
    Pty pty;
    Program program;
    QString message;
    OnNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TfrmComParm *>(modal);
        message = dialog->txtMessage->toPlainText();
        EXPECT_FALSE(dialog->cmbBaudrate->isHidden());
        // The first OK click, with 921601 still set, fails the check and leaves the dialog open.
        // Only the click after choosing 9600 accepts it.
        dialog->btnOK->click(); // still wrong: stays open
        EXPECT_TRUE(dialog->isVisible());
        dialog->cmbBaudrate->setCurrentText("9600");
        dialog->btnOK->click();
    });
    program.session.Startup("pelvo", Args({"BAUD=921601", "COM=" + pty.Path(), "QVF=fw.qvf"}));
    EXPECT_EQ(message, "Invalid Baudrate, should be in range 1200 to 921600");
    EXPECT_EQ(program.session.Config().baud, 9600);
    // A device path works as the COM value, and the attach message repeats that path.
    EXPECT_TRUE(
        program.Messages().contains("Attached to comport " + QString::fromStdString(pty.Path())));
}

TEST(PelvoStartup, LoaderModeAsksForPortAndFile)
{
    Folder folder;
    Pty pty;
    Program program;
    QString message;
    bool platformHidden = false;
    OnNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TfrmComParm *>(modal);
        message = dialog->txtMessage->toPlainText();
        platformHidden = dialog->cmbPlatform->isHidden();
        dialog->cmbComPort->setCurrentText(QString::fromStdString(pty.Path()));
        dialog->btnOK->click();
    });
    // Options are ignored in loader mode.
    program.session.Startup("/opt/tools/QVLOAD", {"BAUD=9600", "TGT=KX31"});
    EXPECT_EQ(message, "Please select ComPort and the upgrade file by clicking the '...' button");
    // Loader mode hides the platform choice, because it fixes the target to BLTGT_LEGACY_PRAVO.
    EXPECT_TRUE(platformHidden);
    EXPECT_EQ(program.session.Config().target, BLTGT_LEGACY_PRAVO);
    EXPECT_EQ(program.session.Config().baud, 115200);
    // The handler sets only the port, yet the config holds fw.qvf, which is the folder's only .qvf
    // file.
    EXPECT_EQ(program.session.Config().upgradeFile, "fw.qvf");
}

TEST(PelvoStartup, TracevOpensTheLogAndTheTraceWindow)
{
    Folder folder;
    Program program;
    // Moving the main window makes the trace window's placement checkable. It goes 250 px left of
    // the main frame's corner, clamped at 0, and 50 px lower; for example, a corner at (100, 200)
    // gives (0, 250).
    program.Main().move(100, 200);
    program.Main().show();
    program.session.Startup("pelvo", {"TRACEV", "COM=3", "QVF=fw.qvf"});
    TfrmTrace *trace = program.windows.Trace();
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->isVisible());
    EXPECT_EQ(trace->windowTitle(), "Ormet Serial Module Upgrader: Trace Window");
    const QPoint corner = program.Main().frameGeometry().topLeft();
    EXPECT_EQ(trace->pos(), QPoint(qMax(0, corner.x() - 250), corner.y() + 50));
    const QString shown = trace->TraceMemo->toPlainText();
    EXPECT_TRUE(shown.contains("###UI### Upgrade file is: fw.qvf"));
    EXPECT_TRUE(shown.contains("###UI### Attached to comport 3"));
    const std::string log = TestReadFile(folder.dir.file("PELVO.LOG"));
    // TRACEV also writes PELVO.LOG, and both the settings block and the UI messages appear in it.
    EXPECT_NE(log.find("Serial Port  = COM3\n"), std::string::npos);
    EXPECT_NE(log.find("###UI### Attached to comport 3\n"), std::string::npos);
}

// The trace window shows the whole trace: the header and the settings lines
// that PELVO.LOG has come first.
TEST(PelvoStartup, TraceWindowShowsTheWholeTrace)
{
    Folder folder;
    Program program;
    program.Main().show();
    program.session.Startup("pelvo", {"TRACEV", "COM=3", "QVF=fw.qvf"});
    ASSERT_NE(program.windows.Trace(), nullptr);
    const QStringList shown = program.windows.Trace()->TraceMemo->toPlainText().split('\n');
    const QString stars(75, '*');
    ASSERT_GE(shown.size(), 12);
    EXPECT_EQ(shown[0], stars);
    EXPECT_EQ(shown[1], "START UPGRADE APPLICATION");
    EXPECT_EQ(shown[2], "Upgrade App Version (v3.30)");
    EXPECT_EQ(shown[4], stars);
    EXPECT_EQ(shown.mid(5, 6),
              QStringList({"Serial Port  = COM3", "Baudrate     = 115200",
                           "Parity       = 0 (0=None, 1=Odd, 2=Even)", "DataBits     = 8",
                           "StopBits     = 1", "Upgrade File = fw.qvf"}));
    const std::string log = TestReadFile(folder.dir.file("PELVO.LOG"));
    EXPECT_NE(log.find("\n\r" + shown[3].toStdString() + "\n\r"), std::string::npos);
}

// pelvo COM=0 BAUD=921601 QVF=fw.qvf: after the COM box is put right the
// baud rate is the reason, and the dialog offers its box.
TEST(PelvoStartup, DialogOffersWhicheverSettingIsTheReason)
{
    Folder folder;
    Pty pty;
    Program program;
    QString firstMessage, secondMessage;
    bool baudHiddenFirst = false, baudHiddenSecond = true;
    OnNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TfrmComParm *>(modal);
        firstMessage = dialog->txtMessage->toPlainText();
        baudHiddenFirst = dialog->cmbBaudrate->isHidden();
        dialog->cmbComPort->setCurrentText(QString::fromStdString(pty.Path()));
        // setCurrentText alone does not trigger a new check. Emitting editingFinished, as leaving
        // the field would, moves the message on to the baud reason and shows the baud box.
        emit dialog->cmbComPort->lineEdit()->editingFinished();
        secondMessage = dialog->txtMessage->toPlainText();
        baudHiddenSecond = dialog->cmbBaudrate->isHidden();
        dialog->cmbBaudrate->setCurrentText("921600");
        dialog->btnOK->click();
    });
    program.session.Startup("pelvo", {"COM=0", "BAUD=921601", "QVF=fw.qvf"});
    EXPECT_EQ(firstMessage, "COM port is invalid, should be between 1 and 255");
    EXPECT_TRUE(baudHiddenFirst);
    EXPECT_EQ(secondMessage, "Invalid Baudrate, should be in range 1200 to 921600");
    EXPECT_FALSE(baudHiddenSecond);
    EXPECT_EQ(program.session.Config().baud, 921600);
    // 921600 is the top of the accepted range, so OK is accepted and the main window stays open.
    EXPECT_FALSE(program.Main().IsClosing());
}

// The start button runs the upgrade; both bars reach their ends, and with
// MULTI the button is offered again for the next module.
TEST(PelvoStartup, StartButtonRunsWithProgressAndMultiOffersItAgain)
{
    TestTempDir dir;
    InFolder folder(dir.path());
    // This builds a 3000-byte image written at 0 after erasing sectors 0 and 1 (0x2000 bytes).
    WriteUpgradeFile(dir, 3000, "0x2000");
    Vloader loader(dir.path(), LoaderArguments(), std::string());
    Program program;
    program.windows.Wire(program.session, "pelvo", {});
    program.Main().show();
    program.session.Startup("pelvo", Args({"MULTI", "INLOADER", "TGT=Pravo4MB_Banked",
                                           "COM=" + loader.Path().toStdString(), "QVF=fw.qvf"}));
    QProgressBar *step = program.Main().ProgressBar1;
    QProgressBar *total = program.Main().ProgressBar2;
    bool stepReachedEnd = false;
    // Connected once for both runs, and reset before each. It records whether the step bar reached
    // its maximum with a value above zero.
    QObject::connect(step, &QProgressBar::valueChanged, [&](int value) {
        stepReachedEnd = stepReachedEnd || (value == step->maximum() && value > 0);
    });

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        stepReachedEnd = false;
        bool buttonsHiddenDuringRun = false;
        // The total bar moves only while a run is in progress. Its handler therefore samples the
        // buttons mid-run, when both must be hidden.
        QObject::connect(total, &QProgressBar::valueChanged, &program.Main(), [&] {
            buttonsHiddenDuringRun =
                program.Main().btnOK->isHidden() && program.Main().btnCancel->isHidden();
        });
        // The click returns only once the whole upgrade has finished, so the state checks below
        // see the end of the run.
        QTest::mouseClick(program.Main().btnOK, Qt::LeftButton);
        EXPECT_TRUE(buttonsHiddenDuringRun);
        EXPECT_TRUE(stepReachedEnd);
        EXPECT_FALSE(total->isHidden());
        // The total bar's maximum exceeds the 3000 image bytes, so it counts more than the data
        // written.
        EXPECT_GT(total->maximum(), 3000);
        EXPECT_EQ(total->value(), total->maximum());
        EXPECT_TRUE(program.Main().btnOK->isVisible());
        EXPECT_EQ(program.Main().btnOK->text(), "Start Upgrade");
        EXPECT_TRUE(program.Main().btnCancel->isVisible());
        EXPECT_EQ(program.session.ExitCode(), 0);
        // Each run adds one success message, giving 1 after the first run and 2 after the second.
        EXPECT_EQ(program.Messages().count("UPGRADE SUCCESS."), run + 1);
    }
    // Worked example: the simulator's flash reads as 0xFF throughout. After both identical runs,
    // bytes 0 to 2999 hold the pattern and everything else, including the rest of the erased
    // 0x2000, stays 0xFF.
    std::string expected(0x10000, '\xFF');
    expected.replace(0, 3000, TestPattern(3000));
    EXPECT_TRUE(loader.StopAndReadFlash() == expected);
}

// MULTI after the automatic run: the start button is offered again.
TEST(PelvoStartup, AutomaticRunWithMultiOffersTheStartButtonAgain)
{
    TestTempDir dir;
    InFolder folder(dir.path());
    WriteUpgradeFile(dir, 300, "0x1000");
    Vloader loader(dir.path(), LoaderArguments(), std::string());
    Program program;
    program.windows.Wire(program.session, "pelvo", {});
    program.Main().show();
    // AUTOMODE starts the run inside Startup itself. MULTI then keeps the window open, with Start
    // offered and enabled for the next module.
    program.session.Startup("pelvo", Args({"AUTOMODE", "MULTI", "INLOADER", "TGT=3",
                                           "COM=" + loader.Path().toStdString(), "QVF=fw.qvf"}));
    EXPECT_EQ(program.session.ExitCode(), 0);
    EXPECT_FALSE(program.Main().IsClosing());
    EXPECT_TRUE(program.Main().btnOK->isVisible());
    EXPECT_TRUE(program.Main().btnOK->isEnabled());
    EXPECT_EQ(program.Main().btnOK->text(), "Start Upgrade");
    EXPECT_TRUE(program.Main().btnCancel->isVisible());
    QTest::mouseClick(program.Main().btnOK, Qt::LeftButton);
    EXPECT_EQ(program.Messages().count("UPGRADE SUCCESS."), 2);
    EXPECT_TRUE(program.Main().btnOK->isVisible());
}

// After a failed run no progress bar is left under the buttons.
TEST(PelvoStartup, AFailedRunLeavesNoProgressBar)
{
    TestTempDir dir;
    InFolder folder(dir.path());
    WriteUpgradeFile(dir, 300, "0x1000");
    // This simulator fault makes the loader reject the platform. The run ends with
    // FRM_PLATFORM_MISMATCH.
    Vloader loader(dir.path(), LoaderArguments({"--fault", "fail=5@platform"}), std::string());
    Program program;
    program.Main().show();
    program.session.Startup(
        "pelvo", Args({"INLOADER", "TGT=3", "COM=" + loader.Path().toStdString(), "QVF=fw.qvf"}));
    // Run reports failure by returning false. The result name appears in the window's error
    // message.
    EXPECT_FALSE(program.session.Run());
    EXPECT_TRUE(program.Messages().contains("resultcode FRM_PLATFORM_MISMATCH"));
    // Both bars are hidden after the failure, while Cancel stays available.
    EXPECT_TRUE(program.Main().ProgressBar1->isHidden());
    EXPECT_TRUE(program.Main().ProgressBar2->isHidden());
    EXPECT_TRUE(program.Main().btnCancel->isVisible());
}

// Closing the main window during a wait ends the run at once.
TEST(PelvoStartup, ClosingTheWindowEndsARunningUpgrade)
{
    TestTempDir dir;
    InFolder folder(dir.path());
    // The file is a single target record, and the simulator drops its sync replies. The run
    // therefore sits in a wait until the window closes 300 ms in.
    TestWriteFile(dir.file("fw.qvf"), QvfRecord('T', QvfU32(0x42345650)));
    Vloader loader(dir.path(), {"--size", "0x10000", "--start", "loader", "--fault", "drop@sync*"},
                   std::string());
    Program program;
    program.Main().show();
    program.session.Startup(
        "pelvo", Args({"INLOADER", "TGT=3", "COM=" + loader.Path().toStdString(), "QVF=fw.qvf"}));
    QTimer::singleShot(300, &program.Main(), [&] { program.Main().close(); });
    // Run returns false once the close is seen. The error names QVF_USER_CLOSE and the exit code
    // becomes 1.
    EXPECT_FALSE(program.session.Run());
    EXPECT_TRUE(
        program.Messages().contains("ERROR: Failed to upgrade with resultcode QVF_USER_CLOSE"));
    EXPECT_EQ(program.session.ExitCode(), 1);
}
