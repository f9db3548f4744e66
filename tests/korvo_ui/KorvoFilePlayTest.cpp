// The file player: lines go out through the terminal paced by their message
// type; a held line waits for its type's interval, also across a pause.
#include "KorvoUiTestSupport.h"

#include "ui/TfrmFilePlay.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

TEST(KorvoFilePlay, ALineWaitsForItsTypeWhileOthersFollowTheDefault)
{
    TestFolder folder;
    TestPty pty;
    TestWriteFile(folder.File("gps.txt"), "$GPGSV,a\n$GPGSV,b\n$GPRMC,c\n$GPGSV,d\n");
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path(), "LOCALECHO"});
    TfrmFilePlay &player = korvo->FilePlayer();
    player.Open(QString::fromStdString(folder.File("gps.txt")));
    player.edInterval[0]->setText("600000"); // $GPRMC: far beyond the test
    player.btnStartClick();
    EXPECT_EQ(player.btnStart->text(), "Pause");
    EXPECT_FALSE(player.btnRestart->isEnabled());
    // Each line goes out as read (LF included), then the terminator.
    EXPECT_EQ(pty.ReadUntil("$GPGSV,b\n\r"), "$GPGSV,a\n\r$GPGSV,b\n\r");
    ASSERT_TRUE(WaitFor([&] { return player.LinePending(); }));
    EXPECT_EQ(player.LineNumber(), 2u);
    EXPECT_EQ(player.edTotalLines->text(), "2");

    // Pausing keeps the held line.
    player.btnStartClick();
    EXPECT_EQ(player.PlayState(), 2);
    EXPECT_EQ(player.btnStart->text(), "Resume");
    EXPECT_TRUE(player.btnRestart->isEnabled());
    player.btnStartClick();
    EXPECT_EQ(player.PlayState(), 1);
    EXPECT_TRUE(player.LinePending());
    EXPECT_EQ(pty.Received().find("$GPRMC"), std::string::npos);
    const QString notes = korvo.TerminalText();
    EXPECT_TRUE(notes.contains("//File Player: Started <" +
                               QString::fromStdString(folder.File("gps.txt")) + ">"));
    EXPECT_TRUE(notes.contains("//File Player: Paused"));
    EXPECT_TRUE(notes.contains("//File Player: Resumed"));
    player.close();
    EXPECT_TRUE(korvo.TerminalText().contains("//File Player: Stopped"));
}

TEST(KorvoFilePlay, MatchingRowsInOrderEndOfFileAndAutoRestart)
{
    TestFolder folder;
    TestPty pty;
    TestWriteFile(folder.File("log.txt"), "$GPRMC,1\n$GPGSA,2\n");
    TestWriteFile(folder.File("gsv.txt"), "$GPGSV,1\n$GPGSV,2\n");
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    TfrmFilePlay &player = korvo->FilePlayer();
    // $GPRMC matches row 0 (no wait) before the "$GP" of row 2, which holds
    // $GPGSA.
    player.Open(QString::fromStdString(folder.File("log.txt")));
    player.edInterval[0]->setText("0");
    player.edType[2]->setText("$GP");
    player.edInterval[2]->setText("600000");
    player.btnStartClick();
    EXPECT_EQ(pty.ReadUntil("$GPRMC,1\n\r"), "$GPRMC,1\n\r");
    ASSERT_TRUE(WaitFor([&] { return player.LinePending(); }));
    EXPECT_EQ(player.LineNumber(), 1u);
    player.close();
    player.btnStartClick(); // pause: the closed file stays closed
    player.edType[2]->clear();

    // Lines of no listed type follow the default; at the end the player stops.
    player.Open(QString::fromStdString(folder.File("gsv.txt")));
    player.btnRestartClick();
    EXPECT_EQ(pty.ReadUntil("$GPGSV,2\n\r"), "$GPRMC,1\n\r$GPGSV,1\n\r$GPGSV,2\n\r");
    ASSERT_TRUE(WaitFor([&] { return player.PlayState() == 0; }));
    EXPECT_EQ(player.btnStart->text(), "Start");
    EXPECT_FALSE(player.btnRestart->isEnabled());
    EXPECT_EQ(player.TotalLines(), 3u);

    // Auto Restart plays the first line again and keeps counting.
    player.cbAutoRestart->setChecked(true);
    player.btnStartClick();
    ASSERT_TRUE(WaitFor([&] { return player.LineNumber() >= 5; }));
    EXPECT_EQ(player.PlayState(), 1);
    EXPECT_TRUE(korvo.TerminalText().contains("//File Player: Restarted"));
    player.close();
    EXPECT_FALSE(player.tmrPlay->isActive());
}
