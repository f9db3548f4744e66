// The session's logs: the event log of a session (typing, a file write, a
// lost port, a reconnect, a program), its transcript through korvo-cli
// events, a korvo-cli killed mid-flood, and the text log's time stamps.
#include "TerminalTestSupport.h"

#include "support/TestProcess.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every line of an event log as an object; a line that does not parse
// fails the test.
std::vector<QJsonObject> ReadEvents(const std::string &path)
{
    // The events are returned even when some check fails, so later checks still run on what was
    // read.
    std::vector<QJsonObject> events;
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    int number = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        ++number;
        QJsonParseError problem;
        const QJsonDocument document = QJsonDocument::fromJson(line, &problem);
        // A line with no trailing newline fails this check as well, so a log cut off in the middle
        // of a line fails.
        EXPECT_TRUE(document.isObject() && line.endsWith('\n'))
            << "line " << number << ": " << line.toStdString();
        // A line that does not parse adds an empty object, which keeps the vector in step with the
        // file's lines.
        events.push_back(document.object());
    }
    return events;
}

QString Kind(const QJsonObject &event)
{
    // An event with no "ev" has an empty kind.
    return event.value(QLatin1String("ev")).toString();
}

// The bytes of every event of a kind, in order; each event's text and hex
// must carry the same bytes and its count their number.
QByteArray BytesOf(const std::vector<QJsonObject> &events, const char *kind)
{
    QByteArray all;
    for (const QJsonObject &event : events) {
        if (Kind(event) != QLatin1String(kind))
            continue;
        // Latin-1 maps each character from U+0000 to U+00FF to one byte, so the text and the
        // decoded hex can be compared byte for byte.
        const QByteArray text = event.value(QLatin1String("text")).toString().toLatin1();
        const QByteArray hex =
            QByteArray::fromHex(event.value(QLatin1String("hex")).toString().toLatin1());
        EXPECT_EQ(text, hex);
        // "n" must equal the number of bytes in the event.
        EXPECT_EQ(event.value(QLatin1String("n")).toInteger(), text.size());
        all += text;
    }
    return all;
}

QStringList Kinds(const std::vector<QJsonObject> &events)
{
    QStringList kinds;
    // Byte events are left out, because how the traffic splits into tx and rx events varies from
    // run to run.
    for (const QJsonObject &event : events)
        if (Kind(event) != QLatin1String("tx") && Kind(event) != QLatin1String("rx"))
            kinds << Kind(event);
    return kinds;
}

class EventLogTest : public SessionFolderTest {};

// Typing, a file write, the device vanishing and a reconnect, a program:
// every line parses, times never go back, the byte totals are the session's
// counters, and the port, dialogue, engine and typing events come in order.
TEST_F(EventLogTest, ASessionIsLoggedWholeAndInOrder)
{
    const std::string eventsPath = mDir.file("session.events");
    auto module = std::make_unique<ScriptedModule>();
    SessionFixture f;
    // OpenFiles returns the problem text, so an empty result means the events log opened.
    ASSERT_TRUE(f.session.logs
                    .OpenFiles(QString(), QString(), QString::fromStdString(eventsPath),
                               QStringLiteral("test"))
                    .isEmpty());
    f.session.comms = SerialComms(module->Path());
    ASSERT_TRUE(f.session.OpenSession());
    f.session.lineMode = true;
    TypeLine(f.session, "AT I 0");
    // Waiting for the "00" reply makes the typed command complete before the file write starts.
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL].contains("00"); }));
    const std::string data = RandomBytes(3000, 3);
    const QString dataPath = PcFile("data.bin", data);
    // The file write runs as a dialogue; the test waits for it to finish and checks that its
    // outcome was done.
    ASSERT_TRUE(f.session.WriteDataFile(dataPath));
    ASSERT_TRUE(WaitFor([&] { return !f.session.DialogueRunning(); }));
    ASSERT_EQ(f.session.LastOutcome().kind, KORVO_OUTCOME_DONE);
    // The module vanishing closes the port, which should log a "lost" event.
    module->Vanish();
    ASSERT_TRUE(WaitFor([&] { return !f.session.IsPortOpen(); }, 5000));
    module = std::make_unique<ScriptedModule>();
    f.session.comms = SerialComms(module->Path());
    // Reopening the transport on the new module should log "back"; the DTR change and the engine
    // start that follow supply the regex's trailing dtr and engine.
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
    f.session.SetDtr(false);
    f.session.StartEngine();
    WriteProgram("hi.sb", "PRINT \"hi\"\n");
    TypeBasic(f.session, "RUN \"hi\"");
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_BASIC].contains("hi"); }));
    // The late bytes arrive after the program, so they must be the last rx bytes in the log.
    module->Send("late\r\n");
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL].contains("late"); }));

    const std::vector<QJsonObject> events = ReadEvents(eventsPath);
    ASSERT_GT(events.size(), 10u);
    EXPECT_EQ(Kind(events.front()), QStringLiteral("start"));
    EXPECT_TRUE(QDateTime::fromString(events.front().value(QLatin1String("wall")).toString(),
                                      Qt::ISODateWithMs)
                    .isValid());
    // Starting at -1 lets t = 0 pass, while an event missing "t" reads as -1 and fails.
    qint64 last = -1;
    for (const QJsonObject &event : events) {
        const qint64 t = event.value(QLatin1String("t")).toInteger(-1);
        EXPECT_GE(t, last) << "time went back";
        last = t;
    }
    // Summed across events, the logged bytes must equal the session's own counters.
    EXPECT_EQ(BytesOf(events, "tx").size(), qint64(f.session.TxTotal()));
    EXPECT_EQ(BytesOf(events, "rx").size(), qint64(f.session.RxTotal()));
    EXPECT_TRUE(BytesOf(events, "tx").startsWith("AT I 0\r"));
    EXPECT_TRUE(BytesOf(events, "rx").endsWith("late\r\n"));

    // The events other than bytes, in order, with what they carry.
    const QString kinds = Kinds(events).join(QLatin1Char(' '));
    // After start and open, any mix of dtr, rts and engine events may appear; then typed, the
    // dialogue and its end, the loss and the return must follow in that order, with a dtr and then
    // an engine event somewhere later.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^start open (dtr |rts |engine )*typed dialogue "
                                                  "dialogue-end lost back .*dtr .*engine"))
                    .match(kinds)
                    .hasMatch())
        << kinds.toStdString();
    QStringList typed;
    for (const QJsonObject &event : events) {
        if (Kind(event) == QLatin1String("typed")) {
            typed << event.value(QLatin1String("pane")).toString() + QLatin1Char(':') +
                         event.value(QLatin1String("text")).toString();
        } else if (Kind(event) == QLatin1String("dialogue-end")) {
            EXPECT_EQ(event.value(QLatin1String("outcome")).toString(), QStringLiteral("done"));
            // The dialogue's first file entry names the written file and its size in bytes.
            const QJsonObject file = event.value(QLatin1String("files")).toArray().at(0).toObject();
            EXPECT_EQ(file.value(QLatin1String("name")).toString(), QStringLiteral("data.bin"));
            EXPECT_EQ(file.value(QLatin1String("bytes")).toInteger(), qint64(data.size()));
        } else if (Kind(event) == QLatin1String("lost")) {
            EXPECT_FALSE(event.value(QLatin1String("why")).toString().isEmpty());
        } else if (Kind(event) == QLatin1String("back")) {
            // The back event names the new module's path.
            EXPECT_EQ(event.value(QLatin1String("port")).toString().toStdString(), module->Path());
        }
    }
    // Exactly two lines were typed, one in each pane, in that order.
    EXPECT_EQ(typed,
              QStringList({QStringLiteral("terminal:AT I 0"), QStringLiteral("basic:RUN \"hi\"")}));
}

// Lines ending with CR, LF or both, split across writes: with time stamps
// each line that has text starts with one; without, the log is the bytes
// as written.
TEST(TextLogStamps, EachLineStartsWithTheTimeOnlyWhenAsked)
{
    // Lines end with LF, CR, CRLF or LFCR, and "gh" plus "i" and "abc" plus its CRLF span separate
    // writes.
    const std::vector<std::string> writes = {"\n\r****\n\rApplication korvo", "\n\r",
                                             "abc\r\ndef\rgh", "i\n\n", "\r\nlast"};
    std::string plain;
    for (const std::string &write : writes)
        plain += write;
    for (bool stamps : {false, true}) {
        TestTempDir dir;
        {
            KorvoLogs logs;
            logs.timestamps = stamps;
            ASSERT_TRUE(logs.OpenFiles(QString::fromStdString(dir.file("t.log")), QString(),
                                       QString(), QStringLiteral("test"))
                            .isEmpty());
            for (const std::string &write : writes)
                logs.Write(QByteArray::fromStdString(write));
        }
        const std::string written = TestReadFile(dir.file("t.log"));
        if (!stamps) {
            EXPECT_EQ(written, plain);
            continue;
        }
        // A stamp is the time of day in brackets, with milliseconds, followed by one space.
        const QRegularExpression stamp(QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] "));
        QString unstamped = QString::fromStdString(written);
        unstamped.remove(stamp);
        // Removing the stamps gives the bytes exactly, so stamping only inserts text and never
        // alters the line ends.
        EXPECT_EQ(unstamped.toStdString(), plain);
        // Six lines have text: "****", "Application korvo", "abc", "def", "ghi" (written across
        // two writes but stamped once) and "last"; the empty lines get no stamp.
        EXPECT_EQ(QString::fromStdString(written).count(stamp), 6) << written;
        // Each stamp comes directly before its line's text.
        for (const char *line : {"****", "Application korvo", "abc", "def", "ghi", "last"})
            EXPECT_TRUE(QString::fromStdString(written).contains(
                QRegularExpression(stamp.pattern() + QRegularExpression::escape(line))))
                << line;
    }
}

// A log that cannot be opened is named; so is BINLOG without LOG.
TEST(TextLogStamps, LogsThatCannotBeWrittenAreNamed)
{
    KorvoLogs logs;
    logs.mode = KorvoLogs::NEW_FILE;
    logs.logName = QStringLiteral("/nonexistent-folder/k.log");
    logs.eventsName = QStringLiteral("/nonexistent-folder/k.events");
    // Open reports every log it cannot write in one returned text, here both names.
    const QString problem = logs.Open(QStringLiteral("/x/korvo"), false);
    EXPECT_TRUE(problem.contains(QStringLiteral("cannot write /nonexistent-folder/k.log")))
        << problem.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("cannot write /nonexistent-folder/k.events")))
        << problem.toStdString();
    // binaryLog is set without a log name.
    KorvoLogs binaryOnly;
    binaryOnly.binaryLog = true;
    EXPECT_EQ(binaryOnly.Open(QStringLiteral("/x/korvo"), false),
              QStringLiteral("BINLOG needs LOG: no binary log is written"));
    // The BINLOG warning comes only once; the second Open returns nothing.
    EXPECT_TRUE(binaryOnly.Open(QStringLiteral("/x/korvo"), false).isEmpty()) << "said once";
}

// korvo-cli events: the transcript of a log, from a time on, matching a
// pattern; a line that is no event is named and skipped.
TEST(EventTranscript, ShowsTimesDirectionsAndTextFiltered)
{
    TestTempDir dir;
    // The fourth line, "not json", must be reported and skipped.
    TestWriteFile(
        dir.file("e.events"),
        "{\"ev\":\"start\",\"program\":\"korvo\",\"t\":0,\"wall\":\"2026-12-14T01:00:00.000Z\"}\n"
        "{\"ev\":\"open\",\"port\":\"/dev/pts/3\",\"baud\":115200,\"t\":120}\n"
        "{\"ev\":\"tx\",\"n\":7,\"text\":\"AT I 0\\r\",\"hex\":\"41542049203"
        "00d\",\"t\":1500}\n"
        "not json\n"
        "{\"ev\":\"rx\",\"n\":5,\"text\":\"\\n00\\r\\u0003\",\"hex\":\"0a30300d03\",\"t\":2000500}"
        "\n"
        "{\"ev\":\"dialogue-end\",\"kind\":\"write\",\"outcome\":\"done\",\"detail\":\"\","
        "\"files\":[],\"t\":3000000}\n");
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    // Times are stored in microseconds and shown in seconds with six decimals, so 2000500 shows as
    // 2.000500; "->" marks tx, "<-" rx and "**" every other event, and the control bytes in text
    // are shown escaped, for example 0x03 as \x03.
    const Case cases[] = {
        {{},
         "     0.000000 ** start 2026-12-14T01:00:00.000Z program=korvo\n"
         "     0.000120 ** open /dev/pts/3 baud=115200\n"
         "     0.001500 -> AT I 0\\r\n"
         "     2.000500 <- \\n00\\r\\x03\n"
         "     3.000000 ** dialogue-end write done files=[]\n"},
        {{"--since", "2"},
         "     2.000500 <- \\n00\\r\\x03\n"
         "     3.000000 ** dialogue-end write done files=[]\n"},
        {{"--grep", "-> |open"},
         "     0.000120 ** open /dev/pts/3 baud=115200\n"
         "     0.001500 -> AT I 0\\r\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"events", dir.file("e.events")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const TestProcessResult r = TestRunProcess(QV_KORVO_CLI_PATH, args, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        // Every run warns about the skipped line, naming the file and the line number.
        EXPECT_NE(r.err.find("e.events:4: not an event, skipped"), std::string::npos) << r.err;
    }
    const TestProcessResult missing =
        TestRunProcess(QV_KORVO_CLI_PATH, {"events", dir.file("none.events")}, dir.path());
    // A log that cannot be read exits with 3.
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
    const TestProcessResult wrong = TestRunProcess(
        QV_KORVO_CLI_PATH, {"events", dir.file("e.events"), "--grep", "("}, dir.path());
    // A pattern that does not compile, "(", exits with 4.
    EXPECT_EQ(wrong.exitCode, 4) << wrong.err;
    const TestProcessResult full = TestRunProcess(
        "/bin/sh", {"-c", std::string(QV_KORVO_CLI_PATH) + " events e.events > /dev/full"},
        dir.path());
    // Output going to /dev/full fails to write, which also exits with 3.
    EXPECT_EQ(full.exitCode, 3) << full.err;
}

// A peer that floods lines until it is stopped or has sent limit bytes; it
// leaves when stopped.
class FloodServer {
public:
    explicit FloodServer(size_t limit = SIZE_MAX)
    {
        // The zeroed address asks for port 0 on loopback, so the kernel picks a free port, which
        // getsockname then reads back.
        mListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mListener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(mListener, 1);
        socklen_t length = sizeof address;
        getsockname(mListener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        // The thread serves a single connection, accepted once.
        mThread = std::thread([this, limit] {
            int peer = accept(mListener, nullptr, nullptr);
            std::string block;
            for (int i = 0; i < 200; ++i)
                block += "flood line " + std::to_string(i) + "\r\n";
            while (peer >= 0 && !mStop && sent < limit) {
                // The last send is shortened so that sent never exceeds the limit.
                const size_t size = std::min(block.size(), limit - sent);
                // MSG_NOSIGNAL turns a write to a peer that has gone into an error instead of
                // SIGPIPE; any error or zero ends the flood.
                const ssize_t n = send(peer, block.data(), size, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            // Once the limit is reached, the server keeps the connection open and sends nothing
            // more until it is stopped.
            while (!mStop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (peer >= 0)
                close(peer);
        });
    }
    ~FloodServer()
    {
        mStop = true;
        // Shutting down the listener makes an accept that is still waiting return, so the join
        // below cannot hang when no peer connected.
        shutdown(mListener, SHUT_RDWR);
        close(mListener);
        mThread.join();
    }
    int port = 0;
    // sent is atomic because the test thread reads it while the flood thread adds to it.
    std::atomic<size_t> sent{0};

private:
    int mListener = -1;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// Bytes that arrive while a dialogue parses them (the socket fills its
// buffer inside the nested event loop without announcing it again) are all
// counted and logged.
TEST(EventLogFlood, EveryByteIsCountedWhileADialogueParses)
{
    TestTempDir dir;
    constexpr size_t kBytes = 3 * 1024 * 1024;
    FloodServer flood(kBytes);
    SessionFixture f;
    ASSERT_TRUE(f.session.logs
                    .OpenFiles(QString(), QString(), QString::fromStdString(dir.file("e.events")),
                               QStringLiteral("test"))
                    .isEmpty());
    f.session.comms = TcpClientComms("127.0.0.1:" + std::to_string(flood.port));
    // The silence limit is raised so the dialogue can run as long as the flood lasts.
    f.session.silenceLimitMs = 20000;
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
    ASSERT_TRUE(WaitFor([&] { return f.session.TcpConnected(); }));
    // The command starts a dialogue that waits for an answer while the flood arrives.
    ASSERT_TRUE(f.session.SendCommand("AT I 0"));
    EXPECT_TRUE(WaitFor([&] { return f.session.RxTotal() >= kBytes; }, 60000));
    EXPECT_TRUE(f.session.DialogueRunning()) << "no line of the flood is an answer";
    EXPECT_EQ(flood.sent, kBytes);
    // The server stops at exactly kBytes, so any byte counted twice or missed would show here.
    EXPECT_EQ(f.session.RxTotal(), kBytes);
    // The log is closed before the test reads it back.
    f.session.logs.Close();
    EXPECT_EQ(size_t(BytesOf(ReadEvents(dir.file("e.events")), "rx").size()), kBytes);
}

// korvo-cli killed while a flood arrives: its event log is whole up to its
// last line, and what it logged received is what the peer sent, in order.
TEST(EventLogKilled, IsWholeUpToItsLastLine)
{
    TestTempDir dir;
    // With no limit, the flood runs until the test ends it.
    FloodServer flood;
    QProcess cli;
    cli.setWorkingDirectory(QString::fromStdString(dir.path()));
    cli.start(QStringLiteral(QV_KORVO_CLI_PATH),
              {QStringLiteral("IP=127.0.0.1"), QStringLiteral("TCP=%1").arg(flood.port),
               QStringLiteral("--events"), QStringLiteral("flood.events"),
               QStringLiteral("--timeout"), QStringLiteral("60"), QStringLiteral("at"),
               QStringLiteral("AT I 0")});
    ASSERT_TRUE(cli.waitForStarted());
    const QString path = QString::fromStdString(dir.file("flood.events"));
    // The kill comes only after more than 2 MiB has reached the log.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(path).size() > 2 * 1024 * 1024; }, 20000));
    ::kill(pid_t(cli.processId()), SIGKILL);
    ASSERT_TRUE(cli.waitForFinished());
    // ReadEvents fails on a partial line, so the log must end on a line boundary.
    const std::vector<QJsonObject> events = ReadEvents(dir.file("flood.events"));
    const QByteArray received = BytesOf(events, "rx");
    ASSERT_GT(received.size(), 100000);
    std::string expected;
    std::string block;
    for (int i = 0; i < 200; ++i)
        block += "flood line " + std::to_string(i) + "\r\n";
    // The expected stream repeats the server's 200-line block until it is at least as long as what
    // was logged.
    while (expected.size() < size_t(received.size()))
        expected += block;
    // What was logged as received must be exactly the start of that stream, with nothing missing,
    // duplicated or out of order.
    EXPECT_TRUE(received.toStdString() == expected.substr(0, size_t(received.size())));
}

} // namespace
