// Copy and Paste in both panes' menus and keys: Ctrl+Shift+C copies while
// Ctrl+C stays the terminal's 0x03, and a paste longer than the line limit
// is refused whole instead of being cut.
#include "KorvoUiTestSupport.h"

#include "ui/KorvoPane.h"
#include "ui/KorvoPaneTools.h"

#include <QClipboard>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

// The test selects the 11 characters starting at "second", which are "second line". It then copies
// them with Ctrl+Shift+C and again with the menu action.
TEST(KorvoCopyPaste, CopyTakesTheSelectionAndCtrlCStaysTheTerminals)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    ASSERT_TRUE(ShowInTerminal(korvo, pty, "first line\r\nsecond line\r\n", "second line"));
    QTextCursor cursor = korvo->Terminal->textCursor();
    const qsizetype at = korvo.TerminalText().indexOf("second");
    cursor.setPosition(int(at));
    cursor.setPosition(int(at + 11), QTextCursor::KeepAnchor);
    korvo->Terminal->setTextCursor(cursor);

    // The clipboard is emptied first, so only the copy can make it read "second line".
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(korvo->Terminal, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "second line");
    EXPECT_EQ(korvo->mpTerminalTools->copy->shortcut().toString(), "Ctrl+Shift+C");
    EXPECT_TRUE(korvo->mnuPopup->actions().contains(korvo->mpTerminalTools->copy));
    EXPECT_TRUE(korvo->mnuBasicPopup->actions().contains(korvo->mpBasicTools->copy));

    // The menu's Copy does the same; Ctrl+C goes to the module.
    QGuiApplication::clipboard()->clear();
    korvo->mpTerminalTools->copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "second line");
    // Line mode is turned off so the Ctrl+C byte is sent at once instead of waiting in the line
    // buffer.
    korvo->cbLineMode->setChecked(false);
    QTest::keyClick(korvo->Terminal, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(pty.ReadUntil("\x03"), "\x03");
}

// A paste fills the line and Return sends it with \r. Each ReadUntil returns everything received
// so far, hence the growing expected text.
TEST(KorvoCopyPaste, PasteSendsALineAndALongOneIsRefusedWhole)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    korvo->btnClear->click();
    QGuiApplication::clipboard()->setText("AT I 0");
    korvo->mpTerminalTools->paste->trigger();
    QTest::keyClick(korvo->Terminal, Qt::Key_Return);
    EXPECT_EQ(pty.ReadUntil("\r"), "AT I 0\r");
    QTest::keyClick(korvo->Terminal, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(korvo->Terminal, Qt::Key_Return);
    EXPECT_EQ(pty.ReadUntil("AT I 0\rAT I 0\r"), "AT I 0\rAT I 0\r");
    EXPECT_EQ(korvo.TerminalText(), "AT I 0\nAT I 0\n");

    const QString text = korvo.TerminalText();
    // 1400 characters exceed the 1023-character line limit, so the whole paste is dropped. Only
    // the Enter's \r reaches the port, and the terminal gains just a new line.
    QGuiApplication::clipboard()->setText(QString(1400, QLatin1Char('p')));
    korvo->mpTerminalTools->paste->trigger();
    QTest::keyClick(korvo->Terminal, Qt::Key_Return);
    EXPECT_EQ(korvo.messages, QStringList{"Paste: The paste of 1400 characters was refused: the "
                                          "line limit is 1023 characters."});
    EXPECT_EQ(pty.ReadUntil("AT I 0\rAT I 0\r\r"), "AT I 0\rAT I 0\r\r") << "only the Enter";
    EXPECT_EQ(korvo.TerminalText(), text + "\n");
}

// The pasted command runs pasted.sb from the test folder, named without its extension.
TEST(KorvoCopyPaste, PasteInTheBasicPaneTypesACommand)
{
    TestFolder folder;
    TestPty pty;
    TestWriteFile("pasted.sb", "PRINT \"from a paste\\n\"\n");
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_BASIC);
    korvo->btnBasicClear->click();
    QGuiApplication::clipboard()->setText("run \"pasted\"");
    korvo->mpBasicTools->paste->trigger();
    QTest::keyClick(korvo->Basic, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return korvo.BasicText().contains("from a paste\n"); }))
        << korvo.BasicText().toStdString();
    EXPECT_TRUE(korvo.BasicText().startsWith("run \"pasted\"\n"));

    QGuiApplication::clipboard()->setText(QString(1400, QLatin1Char('q')));
    // In the BASIC pane plain Ctrl+V pastes as well. The over-long text yields one message, and
    // none of it lands in the pane.
    QTest::keyClick(korvo->Basic, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(korvo.messages.size(), 1);
    EXPECT_FALSE(korvo.BasicText().contains("qqq"));
}
