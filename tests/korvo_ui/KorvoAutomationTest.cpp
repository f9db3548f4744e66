// The automation window: the line store, its file, paging and sending.
#include "KorvoUiTestSupport.h"

#include "ui/TfrmAutomation.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

TEST(KorvoAutomation, DefaultLinesAreSavedAtClose)
{
    TestFolder folder;
    {
        KorvoWindow korvo({});
        // With no Korvo.aut.txt in the fresh folder, the rows show the default lines.
        EXPECT_EQ(korvo->Automation().txtLine[0]->text(), "ATD");
        EXPECT_EQ(korvo->Automation().txtLine[3]->text(), "ATX\"AT+CKPD=200");
        EXPECT_EQ(korvo->Automation().txtLine[9]->text(), "AT");
        EXPECT_EQ(korvo->Automation().LinesLoaded(), 10);
    }
    // The window closed at the end of the block, and that close saved all ten default lines, each
    // ending with LF.
    EXPECT_EQ(TestReadFile(folder.File("Korvo.aut.txt")),
              "ATD\nATX\"\nATX\"\nATX\"AT+CKPD=200\nAT+BTA7\nAT+BTA0\nAT+BTW\n"
              "AT+BTK=\"7391\"\nATH\nAT\n");
    // The next start loads them again, with a changed row kept.
    {
        KorvoWindow korvo({});
        // The changed row is saved when this window closes at the end of the block, and the next
        // window loads it back.
        korvo->Automation().txtLine[1]->setText("AT I 0");
    }
    KorvoWindow korvo({});
    EXPECT_EQ(korvo->Automation().txtLine[1]->text(), "AT I 0");
}

TEST(KorvoAutomation, SavingWritesUpToTheLastFilledLine)
{
    TestFolder folder;
    KorvoWindow korvo({});
    TfrmAutomation &automation = korvo->Automation();
    // Rows 0 to 4 are filled and rows 5 to 9 are cleared, so saving must write the lines up to the
    // last filled one.
    for (int k = 0; k < 10; ++k)
        automation.txtLine[k]->setText(k < 5 ? QString("line %1").arg(k) : QString());
    ASSERT_TRUE(automation.SaveLines("first.txt"));
    automation.MoveTop(20); // rows 0..9 now show lines 20..29; the typed rows were taken over
    automation.txtLine[0]->setText("line 20");
    // Replacing askSaveFile supplies the name without a file dialog.
    automation.askSaveFile = [] { return QStringLiteral("saved.txt"); };
    automation.btnSave->click();
    const std::string saved = TestReadFile(folder.File("saved.txt"));
    EXPECT_EQ(saved,
              "line 0\nline 1\nline 2\nline 3\nline 4\n" + std::string(15, '\n') + "line 20\n");
    EXPECT_EQ(automation.Status->Text(0), "saved.txt");
}

TEST(KorvoAutomation, PagingClampsAndLoadingSplitsLongLines)
{
    TestFolder folder;
    KorvoWindow korvo({});
    TfrmAutomation &automation = korvo->Automation();
    automation.MoveTop(985);
    automation.btnPageDown->click();
    // From 985, a page down stops at 990, and a further step down stays there, so 990 is the
    // highest top line.
    EXPECT_EQ(automation.TopLine(), 990);
    automation.btnDown->click();
    EXPECT_EQ(automation.TopLine(), 990);
    // MoveTop moves by an offset: from 990, minus 985 gives 5, and a page up from 5 is clamped to
    // 0.
    automation.MoveTop(5 - 990);
    automation.btnPageUp->click();
    EXPECT_EQ(automation.TopLine(), 0);
    automation.btnUp->click();
    EXPECT_EQ(automation.TopLine(), 0);

    const std::string longLine(200, 'x');
    // The expected rows show trailing spaces, tab, CR and the DEL byte stripped, and the
    // 200-character line split into 127 and 73.
    TestWriteFile(folder.File("list.txt"), "first  \t\r\n" + longLine + "\nlast\x7f\n");
    automation.askLoadFile = [&] { return QString::fromStdString(folder.File("list.txt")); };
    automation.MoveTop(30);
    automation.btnLoad->click();
    // Loading resets the top line to 0 even though the view was moved to 30 before.
    EXPECT_EQ(automation.TopLine(), 0);
    EXPECT_EQ(automation.LinesLoaded(), 4);
    EXPECT_EQ(automation.txtLine[0]->text(), "first");
    EXPECT_EQ(automation.txtLine[1]->text(), QString(127, 'x'));
    EXPECT_EQ(automation.txtLine[2]->text(), QString(73, 'x'));
    EXPECT_EQ(automation.txtLine[3]->text(), "last");
    EXPECT_EQ(automation.txtLine[4]->text(), QString());
    EXPECT_EQ(automation.Status->Text(0),
              QString::fromStdString(folder.File("list.txt")) + "  (Lines:4)");
    // A file that cannot be read changes nothing.
    automation.LoadLines("missing.txt");
    EXPECT_EQ(automation.txtLine[3]->text(), "last");
}

TEST(KorvoAutomation, SendingEchoesAndAddsTheTerminatorOrDeEscapes)
{
    TestFolder folder;
    TestPty pty;
    // These options make the window open the pty as its port at start and log to echo.log; the
    // reads below expect CR LF after each plain line.
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path(), "ENDCHR=2", "LOG=echo.log"});
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    TfrmAutomation &automation = korvo->Automation();
    automation.txtLine[0]->setText("AT");
    automation.btnSend[0]->click();
    EXPECT_EQ(pty.ReadUntil("AT\r\n"), "AT\r\n");
    // The terminal may show the echo with either ending, so both are accepted.
    EXPECT_TRUE(korvo.TerminalText().endsWith("AT\r\n") || korvo.TerminalText().endsWith("AT\n"))
        << korvo.TerminalText().toStdString();
    EXPECT_NE(TestReadFile(folder.File("echo.log")).find("AT\r\n"), std::string::npos);

    automation.cbDeEscape->setChecked(true);
    automation.txtLine[1]->setText("X\\r\\01\\\"");
    automation.btnSend[1]->click();
    // With de-escaping on, the text becomes X, CR, byte 1 and a quote, sent without a terminator;
    // the pty holds 4 + 4 = 8 bytes by now.
    EXPECT_EQ(pty.ReadUntil("\""), std::string("AT\r\nX\r\x01\"", 8)) << "no terminator";
    // A malformed escape sends nothing.
    automation.txtLine[2]->setText("bad\\");
    // The pty read below continues straight from the earlier bytes to "quiet", which shows this
    // send wrote nothing.
    automation.btnSend[2]->click();

    korvo->cbLocalEcho->setChecked(false);
    automation.cbDeEscape->setChecked(false);
    const QString before = korvo.TerminalText();
    automation.txtLine[3]->setText("quiet");
    automation.btnSend[3]->click();
    // 4 + 4 + 7 = 15 bytes: the earlier sends followed by "quiet" and its CR LF.
    EXPECT_EQ(pty.ReadUntil("quiet\r\n"), std::string("AT\r\nX\r\x01\"quiet\r\n", 15));
    // With local echo off, the terminal text stays exactly as it was before the send.
    EXPECT_EQ(korvo.TerminalText(), before);
}
