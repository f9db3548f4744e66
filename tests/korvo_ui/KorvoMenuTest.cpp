// The terminal pane's pop-up menu: every item reaches its session operation
// (the module items are seen in vmodule's traffic log), module items are
// refused without an open session and while a dialogue runs, and the error
// code lookup.
#include "KorvoUiTestSupport.h"

#include "ui/KorvoDialogs.h"
#include "ui/KorvoPane.h"
#include "ui/KorvoWidgets.h"
#include "ui/TfrmAutomation.h"
#include "ui/TfrmFilePlay.h"

#include "Qvg/QvgPublic.h"

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// One menu item of the module tests: a pointer to the window's action member, so the same table
// can be applied to each test's window.
struct ModuleItem {
    QAction *TfrmMain::*action;
    // An item with no names, such as Dir, opens no file dialog, which the question count checks.
    QStringList files;    // answers of the file dialog (file names in the test folder)
    // Escapes appear as they are in vmodule's log, so "\\r" in this source is a backslash and an r
    // in the log, not a carriage return.
    std::string expected; // what vmodule's log then shows it received
};

// The loop in the test runs these items in this order against a single module and window.
std::vector<ModuleItem> ModuleItems()
{
    return {
        {&TfrmMain::mnuTarvik, {"src.sb"}, "< AT I 0\\r"},
        {&TfrmMain::mnuTarvikLoad, {"src.sb"}, "< AT I 0\\r"},
        {&TfrmMain::mnuTarvikLoadRun, {"src.sb"}, "< AT I 0\\r"},
        {&TfrmMain::mnuLoadSource, {"src.sb"}, "< AT+DEL \"src\" +\\r"},
        {&TfrmMain::mnuMultiLoadSource, {"src.sb", "two.sb"}, "< AT+CMP \"two\""},
        {&TfrmMain::mnuLoadPrecompiled, {"pre.qvc"}, "< AT I 13\\r"},
        {&TfrmMain::mnuEraseFile, {"gone.sb"}, "< AT+DEL \"gone\" +\\r"},
        {&TfrmMain::mnuDir, {}, "< AT+DIR\\r"},
        {&TfrmMain::mnuRun, {"src.sb"}, "< AT+RUN \"src\"\\r"},
        {&TfrmMain::mnuDataFilePlus, {"data.txt"}, "< AT+FOW \"data\"\\r"},
        {&TfrmMain::mnuDataFile, {"data.txt"}, "< AT+FOW \"data.txt\"\\r"},
        {&TfrmMain::mnuEraseDataFile, {"data.txt"}, "< AT+DEL \"data.txt\"\\r"},
        {&TfrmMain::mnuMultiDataFile, {"data.txt", "more.txt"}, "< AT+FOW \"more\"\\r"},
        {&TfrmMain::mnuTransKeys, {"keys.txt"}, "< AT+SKEYO 0\\r"},
        {&TfrmMain::mnuStreamFile, {"stream.txt"}, "< STREAMED LINE\\r"},
        {&TfrmMain::mnuRunApp, {"two.sb"}, "< AT+RUN \"two\"\\r"},
        {&TfrmMain::mnuBatch, {"batch.txt"}, "< AT I 13\\r"},
        {&TfrmMain::mnuCompileLoad, {"two.sb"}, "< AT+DEL \"two\" +\\r"},
    };
}

// The names are relative, so the files land in the current directory; the tests then reach them
// through folder.File(name).
void WriteInputs()
{
    TestWriteFile("src.sb", "PRINT \"src\\n\"\n");
    TestWriteFile("two.sb", "PRINT \"two\\n\"\n");
    // A compiled program's header for another language: the window asks,
    // and nothing is written.
    const char header[] = "\xFE\x90\x05\x02\x0C\x00\x00\x00\x00\x00\xFF\xFF\xFF\xFF"
                          "\x34\x12\xCD\xAB";
    // sizeof counts the literal's terminating NUL, hence the minus one; giving the length keeps
    // the embedded zero bytes that a plain char pointer constructor would stop at.
    TestWriteFile("pre.qvc", std::string(header, sizeof header - 1));
    TestWriteFile("gone.sb", "PRINT 1\n");
    TestWriteFile("data.txt", "some data\n");
    TestWriteFile("more.txt", "more data\n");
    TestWriteFile("keys.txt", "0123456789ABCDEF\n");
    TestWriteFile("stream.txt", "STREAMED LINE\r");
    TestWriteFile("batch.txt", "AT I 13\n");
}

// The bytes vmodule's log says it sent: every line marked ">" (after its
// time stamp), unescaped.
quint32 SentByModule(const std::string &log)
{
    // sizeof on the literal is its 23 characters plus one, so mark lands just past a time stamp of
    // that length and the space after it, where the direction character sits.
    const size_t mark = sizeof "2026-01-01 00:00:00.000";
    quint32 count = 0;
    for (size_t line = 0; line < log.size();) {
        size_t end = log.find('\n', line);
        if (end == std::string::npos)
            end = log.size();
        // The length test makes sure the line holds the direction character, a space and at least
        // one byte before anything is counted.
        if (end > line + mark + 1 && log[line + mark] == '>')
            for (size_t at = line + mark + 2; at < end; ++at, ++count)
                if (log[at] == '\\')
                    at += log[at + 1] == 'x' ? 3 : 1;
        // A last line without a newline still ends the loop, because end + 1 then passes
        // log.size().
        line = end + 1;
    }
    return count;
}

// The log shows expected (after offset from) and then a final answer of the
// module, and Korvo has received all the module sent: the next item must not
// talk into an answer still on its way (a slow machine is slow to read).
bool SeenAndAnswered(const std::string &log, const std::string &expected, size_t from,
                     const TWinManager &session)
{
    // Searching from the item's start offset ignores matches left in the log by earlier items.
    const size_t at = log.find(expected, from);
    if (at == std::string::npos)
        return false;
    // The two patterns are the module's final answers in the log's escaped form; the byte test
    // also waits until Korvo's receive total has reached what the module logged sending.
    return (log.find("> \\n00\\r", at) != std::string::npos ||
            log.find("> \\n01\\t", at) != std::string::npos) &&
           session.RxTotal() >= SentByModule(log);
}

} // namespace

TEST(KorvoMenu, ModuleItemsReachTheirOperations)
{
    TestFolder folder;
    WriteInputs();
    VmodulePty module;
    KorvoWindow korvo({"ACCEPT", "COM=" + module.Path()});
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    for (const ModuleItem &item : ModuleItems()) {
        // Applies the member pointer to this test's window to get the action.
        QAction *action = (*korvo).*item.action;
        SCOPED_TRACE(action->text().toStdString());
        // Records where this item's traffic starts, so that both the wait and the failure message
        // look only at new log text.
        const size_t before = module.Log().size();
        for (const QString &file : item.files)
            korvo.openAnswers.append(QString::fromStdString(folder.File(file.toStdString())));
        const int questions = korvo.questions;
        action->trigger();
        // A multi-file item still counts as one question, because one dialog returns both names.
        EXPECT_EQ(korvo.questions, questions + (item.files.isEmpty() ? 0 : 1));
        // Waiting up to 60000 ms also requires the session to be idle, so the next item does not
        // start while this one's dialogue is still running.
        EXPECT_TRUE(WaitFor(
            [&] {
                return SeenAndAnswered(module.Log(), item.expected, before, korvo->Session()) &&
                       korvo->Session().actionState() == ACTION_IDLE;
            },
            60000))
            << module.Log().substr(before) << "\naction " << korvo->Session().actionState()
            << ", pane:\n"
            << korvo.TerminalText().right(400).toStdString();
        // Clearing the answers keeps any unused one from feeding the next item's dialog.
        korvo.openAnswers.clear();
    }

    // "User Keys" asks with its dialog first.
    TestWriteFile("ukey.bin", "key bytes");
    const size_t before = module.Log().size();
    // The handler runs on the modal the next trigger opens; if the modal is not the user
    // configuration dialog, the assertion ends the handler.
    OnNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TfrmUserConfig *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->edStartKey->setText("5");
        // A download with no file name set must stop with a status message before anything is
        // sent.
        dialog->btnDownloadClick();
        EXPECT_EQ(dialog->lblStatus->text(), "Filename not specified");
        dialog->edFile->setText(QString::fromStdString(folder.File("ukey.bin")));
        dialog->btnDownloadClick();
    });
    korvo->mnuUserKeys->trigger();
    EXPECT_TRUE(WaitFor([&] {
        // The start key typed as "5" shows as the last argument of the command the module
        // receives.
        return module.Log().find("< AT+NVRSAVE$ 0 5\\r", before) != std::string::npos &&
               korvo->Session().actionState() == ACTION_IDLE;
    })) << module.Log().substr(before);
}

TEST(KorvoMenu, ModuleItemsAreRefusedWithoutASessionAndDuringADialogue)
{
    TestFolder folder;
    WriteInputs();
    VmodulePty module;
    // The table's items plus User Keys, which has its own dialog and is not in the table.
    std::vector<QAction * TfrmMain::*> items;
    for (const ModuleItem &item : ModuleItems())
        items.push_back(item.action);
    items.push_back(&TfrmMain::mnuUserKeys);
    {
        // With no arguments nothing opens, so every item meets a closed session.
        KorvoWindow korvo({}); // stays on About: nothing is open
        for (auto item : items) {
            // An answer is queued before each trigger, so a refused item shows as no question
            // asked rather than as a missing file.
            korvo.openAnswers = {QString::fromStdString(folder.File("src.sb"))};
            ((*korvo).*item)->trigger();
        }
        // No item reached its file dialog or any other modal.
        EXPECT_EQ(korvo.questions, 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    KorvoWindow korvo({"ACCEPT", "COM=" + module.Path()});
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    // Loopback runs as a dialogue, and its text changes to offer the cancel.
    korvo->mnuLoopback->trigger();
    EXPECT_EQ(korvo->mnuLoopback->text(), "Loopback (Cancel)");
    const size_t before = module.Log().size();
    for (auto item : items) {
        korvo.openAnswers = {QString::fromStdString(folder.File("src.sb"))};
        ((*korvo).*item)->trigger();
    }
    // While loopback runs, no item asks for a file either.
    EXPECT_EQ(korvo.questions, 0);
    // A second trigger ends the loopback.
    korvo->mnuLoopback->trigger();
    EXPECT_EQ(korvo->mnuLoopback->text(), "Loopback (Rx->Tx)");
    korvo.openAnswers.clear();
    korvo->mnuDir->trigger();
    EXPECT_TRUE(
        WaitFor([&] { return module.Log().find("< AT+DIR\\r", before) != std::string::npos; }));
    // No AT+DEL reached the module since the mark, so none of the refused items sent anything
    // late.
    EXPECT_EQ(module.Log().substr(before).find("AT+DEL"), std::string::npos);
}

TEST(KorvoMenu, WindowItemsActOnTheWindow)
{
    TestFolder folder;
    TestPty pty;
    TestWriteFile("play.txt", "$GPGSV,1\n");
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    pty.Write("abc");
    // Panel 6 of the terminal bar counts received bytes: three for "abc".
    ASSERT_TRUE(WaitFor([&] { return korvo->TermStatus->Text(6) == "3"; }));
    korvo->mnuClearCounts->trigger();
    EXPECT_EQ(korvo->TermStatus->Text(6), "0");
    // Clear Counts resets the counters on both bars, panel 6 of one and panel 4 of the other.
    EXPECT_EQ(korvo->BasicStatus->Text(4), "0");
    korvo->mnuClearDisplay->trigger();
    EXPECT_EQ(korvo.TerminalText(), QString());

    QFont chosen = korvo->Terminal->font();
    chosen.setPointSize(17);
    // The font picker is replaced by a stub that returns the 17-point font.
    korvo->askFont = [&](const QFont &) { return chosen; };
    korvo->mnuFont->trigger();
    EXPECT_EQ(korvo->Terminal->font().pointSize(), 17);

    korvo->mnuAutomation->trigger();
    EXPECT_TRUE(korvo->Automation().isVisible());
    // The File Player asks for its file through the same stubbed dialog, and its title then ends
    // with the chosen name.
    korvo.openAnswers = {QString::fromStdString(folder.File("play.txt"))};
    korvo->mnuFilePlayer->trigger();
    EXPECT_TRUE(korvo->FilePlayer().isVisible());
    EXPECT_TRUE(korvo->FilePlayer().windowTitle().startsWith("File Player : "));
    EXPECT_TRUE(korvo->FilePlayer().windowTitle().endsWith("play.txt"));
}

TEST(KorvoMenu, LookupSelectedErrorCode)
{
    TestFolder folder;
    KorvoWindow korvo({});
    // A case: the selected text, the part of it the lookup reads as hexadecimal, and the code that
    // must then be named.
    struct Case {
        QString selected;
        QString digits;
        QVRESULTCODE looked;
    };
    // Reading stops at the first character that is not a hex digit: "7D8 more" gives 0x7D8 and
    // "0x12" gives 0; a value above 0xFFFF, such as 0x12345, is clamped to 0xFFFF.
    const Case cases[] = {
        {"7D8 more", "7D8", 0x07D8},        {"0x12", "0", 0},
        {"12345", "12345", 0xFFFF},         {"ffff", "ffff", 0xFFFF},
        {"FFFFFFFF1", "FFFFFFFF1", 0xFFFF}, // beyond 32 bits: wraps, then clamps
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected.toStdString());
        korvo->Terminal->ClearPane();
        korvo->Terminal->AppendText("line one\n" + c.selected + "\n", KORVO_COLOUR_TEXT);
        korvo->Terminal->Flush();
        // Block 1 is the second line; selecting to its end selects exactly the case's text.
        QTextCursor cursor(korvo->Terminal->document()->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        korvo->Terminal->setTextCursor(cursor);
        ASSERT_EQ(korvo->Terminal->textCursor().selectedText(), c.selected);
        korvo->mnuLookup->trigger();
        const QString expected = "//Veltra Error Code: " + c.digits + " -> \"" +
                                 QString::fromLatin1(QvgPubResultName(c.looked)) + "\"\n";
        // The note is the pane's last line, followed by one further newline.
        EXPECT_TRUE(korvo.TerminalText().endsWith(expected + "\n"))
            << korvo.TerminalText().toStdString();
        // The lookup clears the selection it read from.
        EXPECT_FALSE(korvo->Terminal->textCursor().hasSelection());
    }
    // The name for 0x07D8 is not empty, so the first case cannot pass by comparing two empty
    // names.
    EXPECT_EQ(QString::fromLatin1(QvgPubResultName(0x07D8)).isEmpty(), false);
}

// "Abort Transfer" shows while a dialogue runs and ends it; the automation
// window sends nothing into a dialogue.
TEST(KorvoMenu, AbortEndsTheRunningDialogue)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    // The pty never answers, so the directory dialogue stays running until it is aborted.
    ASSERT_TRUE(korvo->Session().ListDirectory());
    // Waits until the command has gone out, so the dialogue is under way.
    pty.ReadUntil("AT+DIR\r");
    // Emitting the signal runs the menu's update of its items without showing the menu.
    emit korvo->mnuPopup->aboutToShow();
    EXPECT_TRUE(korvo->mnuAbort->isVisible());
    // A line sent while a dialogue runs is refused.
    EXPECT_FALSE(korvo->Session().SendLine(QStringLiteral("AT"), false));
    korvo->mnuAbort->trigger();
    ASSERT_TRUE(WaitFor([&] { return !korvo->Session().DialogueRunning(); }, 5000));
    EXPECT_EQ(korvo->Session().LastOutcome().kind, KORVO_OUTCOME_ABORTED);
    emit korvo->mnuPopup->aboutToShow();
    EXPECT_FALSE(korvo->mnuAbort->isVisible());
    EXPECT_TRUE(korvo->Session().SendLine(QStringLiteral("AT"), false));
}

// "Load Precompiled BASIC" checks, before anything is written, that the file
// is a compiled program and that its language hash is the module's: a text
// file is refused with a message, another hash is loaded only when the user
// answers Yes to the box that names both hashes.
TEST(KorvoMenu, LoadPrecompiledChecksTheProgramAndItsLanguageHash)
{
    TestFolder folder;
    WriteInputs();
    TestWriteFile("text.qvc", "+++ DONE +++ is a text\n");
    VmodulePty module;
    KorvoWindow korvo({"ACCEPT", "COM=" + module.Path()});
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    // Loads the named file with Load Precompiled and reports whether the dialogue ended in time.
    auto load = [&](const char *file) {
        korvo.openAnswers = {QString::fromStdString(folder.File(file))};
        korvo->mnuLoadPrecompiled->trigger();
        return WaitFor([&] { return !korvo->Session().DialogueRunning(); });
    };

    ASSERT_TRUE(load("text.qvc"));
    // The text file gets one message and no Yes/No box.
    ASSERT_EQ(korvo.messages.size(), 1);
    EXPECT_TRUE(korvo.messages[0].contains("text.qvc is not a compiled program"))
        << korvo.messages[0].toStdString();
    EXPECT_TRUE(korvo.yesNoQuestions.isEmpty());

    // The yes/no answer is not set yet, so this box is refused, and the module's log and folder
    // show that nothing was deleted or written.
    ASSERT_TRUE(load("pre.qvc"));
    ASSERT_EQ(korvo.yesNoQuestions.size(), 1);
    const QString &question = korvo.yesNoQuestions[0];
    EXPECT_TRUE(question.contains("pre.qvc has 1234 ABCD, the module answers "))
        << question.toStdString();
    EXPECT_TRUE(question.contains("Load it anyway?")) << question.toStdString();
    const std::string log = module.Log();
    EXPECT_EQ(log.find("AT+DEL"), std::string::npos) << log;
    EXPECT_EQ(log.find("AT+FOW"), std::string::npos) << log;
    // The module stores the file under its name without the extension.
    EXPECT_FALSE(std::filesystem::exists(module.dir.file("pre")));
    EXPECT_FALSE(std::filesystem::exists(module.dir.file("text")));

    korvo.yesNoAnswer = true;
    ASSERT_TRUE(load("pre.qvc"));
    EXPECT_EQ(korvo.yesNoQuestions.size(), 2);
    EXPECT_EQ(korvo->Session().LastOutcome().kind, KORVO_OUTCOME_DONE);
    // After a Yes the module's copy matches the local file byte for byte.
    EXPECT_EQ(TestReadFile(module.dir.file("pre")), TestReadFile(folder.File("pre.qvc")));
}

// The main items have keys, shown in the menu, that work in the terminal
// pane; plain Ctrl+letter stays the terminal's.
TEST(KorvoMenu, MainItemsHaveKeysShownInTheMenu)
{
    TestFolder folder;
    WriteInputs();
    VmodulePty module;
    KorvoWindow korvo({"ACCEPT", "COM=" + module.Path()});
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    for (QAction *action : {korvo->mnuTarvik, korvo->mnuTarvikLoad, korvo->mnuTarvikLoadRun,
                            korvo->mnuLoadSource, korvo->mnuDir, korvo->mnuRunApp,
                            korvo->mnuDataFile, korvo->mnuAutomation, korvo->mnuClearDisplay}) {
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_FALSE(action->shortcut().isEmpty());
        EXPECT_TRUE(action->isShortcutVisibleInContextMenu());
        EXPECT_TRUE(korvo->Terminal->actions().contains(action));
        const QKeySequence keys = action->shortcut();
        // Only the first key combination of the shortcut is checked.
        const bool letter = keys[0].key() >= Qt::Key_A && keys[0].key() <= Qt::Key_Z;
        EXPECT_FALSE(letter && keys[0].keyboardModifiers() == Qt::ControlModifier)
            << "no plain Ctrl+letter";
    }
    // The shortcut works only while the terminal pane has the focus on its own tab.
    korvo->Terminal->setFocus();
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_TERMINAL);
    const size_t before = module.Log().size();
    QTest::keyClick(korvo->Terminal, Qt::Key_F6); // Dir
    EXPECT_TRUE(WaitFor([&] {
        return module.Log().find("< AT+DIR\\r", before) != std::string::npos;
    })) << module.Log().substr(before);
}

// A file dropped on the terminal pane is written into the module as "Data
// File" does; a source is cross-compiled and loaded.
TEST(KorvoMenu, AFileDroppedOnTheTerminalIsWrittenIntoTheModule)
{
    TestFolder folder;
    std::string bytes;
    // The bytes start with a zero at i = 0 and are cut to char, so the file is binary and not
    // plain text.
    for (int i = 0; i < 3000; ++i)
        bytes += char(i * 31 + i / 7);
    TestWriteFile("dropped.bin", bytes);
    VmodulePty module;
    KorvoWindow korvo({"ACCEPT", "COM=" + module.Path()});
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.File("dropped.bin")))});
    QWidget *target = korvo->Terminal->viewport();
    // The pane must accept a drag carrying a local file URL before it is sent the drop.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    ASSERT_TRUE(WaitFor([&] { return !korvo->Session().DialogueRunning(); }, 30000));
    EXPECT_EQ(korvo->Session().LastOutcome().kind, KORVO_OUTCOME_DONE)
        << korvo->Session().LastOutcome().detail.toStdString();
    // The module's copy keeps the file's full name with its extension, and its bytes match
    // exactly.
    EXPECT_EQ(TestReadFile(module.dir.file("dropped.bin")), bytes);
}
