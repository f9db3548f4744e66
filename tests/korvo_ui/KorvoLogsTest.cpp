// The text log (what the panes show, converted) and the binary log (the
// received bytes), on disk while Korvo still runs.
#include "KorvoUiTestSupport.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A row of 75 stars, used as the separator line that frames each log header in the expected texts
// below.
const std::string kStars(75, '*');

} // namespace

TEST(KorvoLogs, TextAndBinaryLogsAreWrittenThrough)
{
    TestFolder folder;
    TestPty pty;
    // The second argument is the program path: with a bare LOG its last part names the text log
    // (Korvo.log in the folder), BINLOG adds ".bin" to that name, and the same part appears as the
    // application name in the header.
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path(), "LOG", "BINLOG"}, "/opt/k/Korvo");
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    // The length is given because the first byte is a control byte, so the text log and the binary
    // log can be told apart by how each records it.
    pty.Write(std::string("\x07hello\r\n", 8));
    ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().contains("hello"); }));
    korvo->Session().ShowNote("a note");
    // Read while the window lives: nothing waits for a close.
    const std::string text = TestReadFile(folder.File("Korvo.log"));
    // The full header is the separator, the application line with its version and today's date in
    // the system locale's short format; REGR, in the tests below, leaves out the version and the
    // date.
    const std::string header =
        "\n\r" + kStars + "\n\rApplication Korvo (v7.20)\n\r" +
        QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
    // An rfind at position 0 is a starts-with test, so the header must open the file.
    EXPECT_EQ(text.rfind(header, 0), 0u) << text;
    // The text log writes the control byte as "\07" but keeps CR LF as received.
    EXPECT_NE(text.find("\n\r" + kStars + "\n\r\\07hello\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n//a note\n"), std::string::npos) << text;
    // The binary log holds only the received bytes: no header, no note, no escaping.
    EXPECT_EQ(TestReadFile(folder.File("Korvo.log.bin")), std::string("\x07hello\r\n", 8));
}

TEST(KorvoLogs, MinimalHeaderNamedFileAndAppend)
{
    TestFolder folder;
    TestPty pty;
    // The old content lets the second window show that LOG= truncates instead of appending.
    TestWriteFile(folder.File("trace.txt"), "before\n");
    {
        KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path(), "LOG+=trace.txt", "REGR"},
                          "/opt/k/korvo");
        ASSERT_TRUE(korvo->Session().IsPortOpen());
        pty.Write("first");
        ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().contains("first"); }));
    }
    {
        KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path(), "LOG=trace.txt", "REGR"}, "/opt/k/korvo");
        pty.Write("second");
        ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().contains("second"); }));
        // Neither "before" nor the first window's "first" survives, since this window opened the
        // same file with LOG=.
        EXPECT_EQ(TestReadFile(folder.File("trace.txt")),
                  "\n\r" + kStars + "\n\rApplication korvo\n\r" + kStars + "\n\rsecond")
            << "LOG= starts a new file";
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("trace.txt.bin"))) << "no BINLOG";
}

TEST(KorvoLogs, AppendKeepsTheOldLogAndConfigOkNamesTheLog)
{
    TestFolder folder;
    TestPty pty;
    TestWriteFile(folder.File("old.log"), "old text");
    {
        KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path(), "LOG+=old.log", "REGR"}, "/x/korvo");
        pty.Write("new text");
        ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().contains("new text"); }));
    }
    // LOG+= adds the header straight after the old text, with no newline of its own in between.
    EXPECT_EQ(TestReadFile(folder.File("old.log")),
              "old text\n\r" + kStars + "\n\rApplication korvo\n\r" + kStars + "\n\rnew text");
    // The Config tab's name is used when the session is first opened there.
    KorvoWindow korvo({"ACCEPT", "XYZ"}, "/x/korvo");
    korvo->ConfigPage->cbCOM->setCurrentText(pty.Path());
    korvo->ConfigPage->edLogName->setText("fromconfig.log");
    korvo->ConfigPage->btnCommsOK->click();
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    pty.Write("via config");
    ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().contains("via config"); }));
    EXPECT_NE(TestReadFile(folder.File("fromconfig.log")).find("via config"), std::string::npos);
}

// TIMESTAMPS starts each text log line with the time; EVENTS= writes the
// event log; both show in the Config tab. A log that cannot be opened is
// named in the terminal pane.
TEST(KorvoLogs, TimestampsEventsAndLogsThatCannotBeOpened)
{
    TestFolder folder;
    TestPty pty;
    {
        KorvoWindow korvo(
            {"ACCEPT", "COM=" + pty.Path(), "LOG", "REGR", "TIMESTAMPS", "EVENTS=k.events"},
            "/x/korvo");
        ASSERT_TRUE(korvo->Session().IsPortOpen());
        EXPECT_TRUE(korvo->ConfigPage->cbTimestamps->isChecked());
        EXPECT_EQ(korvo->ConfigPage->edEventsName->text(), QStringLiteral("k.events"));
        pty.Write("hello\r\n");
        ASSERT_TRUE(WaitFor([&] { return korvo.TerminalText().contains("hello"); }));
        const QString text = QString::fromStdString(TestReadFile(folder.File("korvo.log")));
        // Each line starts with a bracketed hours:minutes:seconds.milliseconds stamp and a space.
        EXPECT_TRUE(text.contains(QRegularExpression(
            QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] hello\\r\\n"))))
            << text.toStdString();
        const std::string events = TestReadFile(folder.File("k.events"));
        // The event log's first record is a JSON object whose "ev" is "start"; the received text
        // appears later as a JSON string with CR and LF escaped.
        EXPECT_EQ(events.rfind("{\"ev\":\"start\"", 0), 0u) << events;
        EXPECT_NE(events.find("\"ev\":\"open\""), std::string::npos) << events;
        EXPECT_NE(events.find("\"text\":\"hello\\r\\n\""), std::string::npos) << events;
    }
    // The log path's folder does not exist, yet the port still opens and only a note in the
    // terminal pane names the file.
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path(), "LOG=/nonexistent-folder/k.log"}, "/x/korvo");
    ASSERT_TRUE(korvo->Session().IsPortOpen());
    EXPECT_TRUE(korvo.TerminalText().contains("cannot write /nonexistent-folder/k.log"))
        << korvo.TerminalText().toStdString();
}
