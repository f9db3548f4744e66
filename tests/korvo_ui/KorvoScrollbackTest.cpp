// The panes' scrollback: a view scrolled up stays put while text comes, the
// pane size set on the Config tab, Find and "Save pane as...".
#include "KorvoUiTestSupport.h"

#include "ui/KorvoPane.h"
#include "ui/KorvoPaneTools.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Lines "line NNNN\n" from first to last (ten characters each).
std::string Lines(int first, int last)
{
    std::string text;
    // Sixteen bytes hold the ten-character line and its NUL; with four digits the lines are
    // numbered 0000 to 9999.
    char line[16];
    for (int i = first; i <= last; ++i) {
        std::snprintf(line, sizeof line, "line %04d\n", i);
        text += line;
    }
    return text;
}

// The block under a point just inside the top left corner is the first visible line.
QString TopLine(KorvoPane *pane)
{
    return pane->cursorForPosition(QPoint(4, 4)).block().text();
}

} // namespace

TEST(KorvoScrollback, AViewScrolledUpStaysAndOneAtTheEndFollows)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    // Clearing the pane first leaves only the written lines, so their counts and positions are
    // exact.
    korvo->btnClear->click();
    // 2000 lines of ten characters are 20000 characters, under the default pane size of 32768.
    pty.Write(Lines(0, 1999));
    ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().endsWith("line 1999\n"); }));
    QScrollBar *bar = korvo->Terminal->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the view follows while at the end";

    bar->setValue(1500);
    ASSERT_EQ(TopLine(korvo->Terminal), "line 1500");
    // A flood that also pushes the oldest lines out of the pane.
    pty.Write(Lines(2000, 3499));
    ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().endsWith("line 3499\n"); }));
    EXPECT_FALSE(korvo.TerminalText().startsWith("line 0000")) << "the front was dropped";
    // Although lines were dropped before it, the view keeps the same top line, so the scroll value
    // moved down by the number of dropped lines.
    EXPECT_EQ(TopLine(korvo->Terminal), "line 1500") << "the view stays on the same lines";
    EXPECT_LT(bar->value(), bar->maximum());

    // Back at the end, the view follows again.
    bar->setValue(bar->maximum());
    pty.Write(Lines(3500, 3599));
    ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().endsWith("line 3599\n"); }));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(KorvoScrollback, TheConfigTabSetsThePaneSize)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    EXPECT_EQ(korvo->ConfigPage->edPaneSize->text(), "32768");
    // Each value is refused: 1000 is below 32768, 16777217 is one above 16777216, and "lots" is
    // not a number.
    for (const char *refused : {"1000", "16777217", "lots"}) {
        korvo.messages.clear();
        korvo->ConfigPage->edPaneSize->setText(refused);
        korvo->ConfigPage->btnCommsOK->click();
        EXPECT_EQ(korvo.messages, QStringList{QStringLiteral("Config: Pane Size: \"%1\" is not a "
                                                             "number from 32768 to 16777216")
                                                  .arg(refused)});
        // A refused value keeps the Config tab shown, so it can be corrected.
        EXPECT_EQ(korvo->CurrentTab(), TfrmMain::TAB_CONFIG);
    }
    korvo->ConfigPage->edPaneSize->setText("100000");
    korvo->ConfigPage->btnCommsOK->click();
    // An accepted size closes the Config tab and returns to the terminal.
    ASSERT_EQ(korvo->CurrentTab(), TfrmMain::TAB_TERMINAL);
    EXPECT_EQ(korvo->Session().paneChars, 100000);
    korvo->btnClear->click();
    // 60000 characters fit within the new 100000.
    pty.Write(Lines(0, 5999)); // 60000 characters
    ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().endsWith("line 5999\n"); }));
    EXPECT_TRUE(korvo.TerminalText().startsWith("line 0000\n")) << "all of it kept";
    pty.Write(Lines(6000, 9999));
    ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().endsWith("line 9999\n"); }));
    // 10000 lines of ten characters are exactly 100000, the size just set.
    EXPECT_EQ(korvo->Terminal->PaneLength(), 100000);
}

TEST(KorvoScrollback, FindInBothPanes)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    // The helper writes the text and waits until "two" shows in the pane.
    ASSERT_TRUE(ShowInTerminal(korvo, pty, "alpha needle one\nbeta\ngamma needle two\n", "two"));
    KorvoFindBar *bar = korvo->mpTerminalTools->findBar;
    EXPECT_FALSE(bar->isVisible());
    QTest::keyClick(korvo->Terminal, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(korvo->mpTerminalTools->find->shortcut().toString(), "Ctrl+F");
    QTest::keyClicks(bar->edText, "needle");
    auto selection = [&] {
        const QTextCursor cursor = korvo->Terminal->textCursor();
        return std::make_pair(cursor.selectedText(), cursor.block().text());
    };
    // Return searches forward from the current selection.
    QTest::keyClick(bar->edText, Qt::Key_Return);
    EXPECT_EQ(selection(), std::make_pair(QString("needle"), QString("alpha needle one")));
    QTest::keyClick(bar->edText, Qt::Key_Return);
    EXPECT_EQ(selection(), std::make_pair(QString("needle"), QString("gamma needle two")));
    QTest::keyClick(bar->edText, Qt::Key_Return);
    // After the last match, the search starts again from the top of the pane.
    EXPECT_EQ(selection().second, "alpha needle one") << "round from the start";
    bar->btnPrevious->click();
    // Previous from the first match starts again from the end.
    EXPECT_EQ(selection().second, "gamma needle two") << "round from the end";
    bar->edText->setText("absent");
    // A text that is absent returns false and says so in the bar's status.
    EXPECT_FALSE(bar->FindNext());
    EXPECT_EQ(bar->lblStatus->text(), "not found");
    QTest::keyClick(bar->edText, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());

    // The Basic pane has its own tools and find bar.
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_BASIC);
    QTest::keyClick(korvo->Basic, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(korvo->mpBasicTools->findBar->isVisible());
    korvo->mpBasicTools->findBar->edText->setText("Clear");
    EXPECT_TRUE(korvo->mpBasicTools->findBar->FindNext());
    EXPECT_EQ(korvo->Basic->textCursor().selectedText(), "Clear");
}

TEST(KorvoScrollback, SavePaneAsWritesThePaneOrSaysWhyNot)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    ASSERT_TRUE(ShowInTerminal(korvo, pty, "saved \x01 text\r\nmore\n", "more"));
    // The stubbed save dialog gives these paths in turn: the first is writable, the second lies in
    // a folder that does not exist.
    QStringList answers = {QDir::current().absoluteFilePath("pane.txt"),
                           QDir::current().absoluteFilePath("no-such-folder/pane.txt")};
    korvo->askSaveFile = [&](const QString &) { return answers.takeFirst(); };
    korvo->mpTerminalTools->save->trigger();
    // The saved file holds the pane's text as shown, so the control byte is saved in its escaped
    // form.
    EXPECT_EQ(QString::fromStdString(TestReadFile(folder.File("pane.txt"))), korvo.TerminalText());
    EXPECT_TRUE(korvo.TerminalText().startsWith("saved \\01 text"));
    korvo->mpTerminalTools->save->trigger();
    ASSERT_EQ(korvo.messages.size(), 1);
    EXPECT_TRUE(korvo.messages[0].startsWith("Save pane as: Cannot write "))
        << korvo.messages[0].toStdString();
    // The failed save leaves no folder behind.
    EXPECT_FALSE(QDir("no-such-folder").exists());
    // The Basic pane's pop-up menu carries its own save action.
    EXPECT_TRUE(korvo->mnuBasicPopup->actions().contains(korvo->mpBasicTools->save));
}
