// User configuration keys: the exact command sequences for small files, whole
// files of random bytes stored by vmodule in consecutive keys, the dialog's
// checks, and the ends of the dialogue (no answer, an unreadable file, a
// module assertion).
#include "session/KorvoUserKeys.h"

#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Fifty characters (A to Z, then a to x), all printable ASCII with no quote or backslash, so every
// byte goes out unescaped and the expected AT+CAT$ chunks can be written as plain substrings.
const std::string kFifty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";

// The summary that ends a download.
QString Summary(const std::string &path, int first, int last)
{
    // The expected tail of the terminal pane after a download that ends normally; last is the key
    // the session reports as saved last, which the tests expect to be 0 when nothing was saved.
    return QStringLiteral(
               "\n*********\nFile <%1>\nCopied to User Config Key :: %2 to %3\n*********\n")
        .arg(QString::fromStdString(path))
        .arg(first)
        .arg(last);
}

// Builds the parameter struct that DownloadUserKeys takes directly, so a test can hand the session
// values that KorvoCheckUserKeyParameters would refuse.
TWinManager::UserKeyParameters Parameters(const std::string &path, int start, int bytes,
                                          bool marker)
{
    TWinManager::UserKeyParameters parameters;
    parameters.keyFilePath = QString::fromStdString(path);
    parameters.startKey = start;
    parameters.maxBytesPerKey = bytes;
    parameters.emptyMarker = marker;
    return parameters;
}

int HexDigit(char c)
{
    // Only uppercase A to F count as hex here; -1 marks any other character, so a backslash
    // followed by a lowercase digit is kept as literal text by the decoder below.
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The user keys in vmodule's key file: records `user N "TEXT"`, TEXT with
// every byte other than printable ASCII, '"' and '\' written as \XX.
std::map<int, std::string> StoredUserKeys(const std::string &folder)
{
    // Keyed by key number, so the loops below look keys up and count them by number; a repeated
    // record number overwrites the earlier value.
    std::map<int, std::string> keys;
    std::istringstream in(TestReadFile(folder + "/vmodule-configuration-keys"));
    std::string line;
    while (std::getline(in, line)) {
        // rfind from position 0 is a prefix test: only lines that begin with "user " are records,
        // and every other line is skipped.
        if (line.rfind("user ", 0) != 0)
            continue;
        std::size_t quote = line.find('"');
        // A record must have an opening quote with at least one character after it and end with a
        // quote; a failure is reported with the line, but parsing of that line still goes on.
        EXPECT_TRUE(quote != std::string::npos && line.size() > quote + 1 && line.back() == '"')
            << line;
        // Takes the text between the first quote and the closing one, e.g. for user 12 "ab" the
        // quote is at 8 and the size is 12, so substr(9, 2) gives ab.
        std::string text = line.substr(quote + 1, line.size() - quote - 2);
        std::string bytes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // An escape is a backslash followed by two uppercase hex digits, e.g. \5C gives
            // 5*16+12 = 92, a backslash; the extra step of 2 plus the loop's ++i moves past all
            // three characters.
            if (text[i] == '\\' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                HexDigit(text[i + 2]) >= 0) {
                bytes += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
                i += 2;
            } else {
                bytes += text[i];
            }
        }
        // The key number lies between the five characters of "user " and the quote; stoi stops at
        // the trailing space, so "12 " reads as 12.
        keys[std::stoi(line.substr(5, quote - 5))] = bytes;
    }
    return keys;
}

using UserKeysTest = SessionFolderTest;

} // namespace

// ---------------------------------------------------------------------------
// The dialog's checks
// ---------------------------------------------------------------------------

TEST(UserKeyParameters, TheDialogChecksInOrderAndReadsLeadingDecimals)
{
    TestTempDir dir;
    const std::string file = dir.file("data.bin");
    TestWriteFile(file, "x");
    const QString f = QString::fromStdString(file);
    struct Case {
        QString start;
        QString bytes;
        QString file;
        const char *problem;
        qint32 startKey; // as read, when no problem
        qint32 maxBytes;
    };
    // An empty problem means the input is accepted, with startKey and maxBytes as read. The first
    // row fails all three checks but reports only the file, so the file is checked first. A folder
    // counts as a missing file. Values past 32 bits are refused rather than wrapped: 2^32+10 would
    // otherwise read as 10. Accepted values run from 0 to 4094 for the start key and from 1 to
    // 65535 bytes per key. Only leading decimals count, so "12abc" gives 12, "0x10" gives 0, "1e3"
    // gives 1, "abc" gives 0, and an empty text gives the refused 0.
    const Case cases[] = {
        {"x", "0", "", "Filename not specified", 0, 0},
        {"0", "1", QString::fromStdString(dir.file("missing")), "Filename does not exist", 0, 0},
        {"0", "1", QString::fromStdString(dir.path()), "Filename does not exist", 0, 0},
        {KORVO_USER_KEY_START_TEXT, KORVO_USER_KEY_BYTES_TEXT, f, "Invalid User Key Number", 0, 0},
        {"4096", "0", f, "Invalid User Key Number", 0, 0},
        {"99999999999", "1", f, "Invalid User Key Number", 0, 0},
        {"4294967306", "1", f, "Invalid User Key Number", 0, 0}, // 2^32 + 10
        {"-4294967296", "1", f, "Invalid User Key Number", 0, 0},
        {"0", "0", f, "Invalid max bytes per key", 0, 0},
        {"0", "-3", f, "Invalid max bytes per key", 0, 0},
        {"0", "65536", f, "Invalid max bytes per key", 0, 0},
        {"0", "4294967297", f, "Invalid max bytes per key", 0, 0}, // 2^32 + 1
        {"0", "", f, "Invalid max bytes per key", 0, 0},
        {"4094", "65535", f, "", 4094, 65535},
        {"0", KORVO_USER_KEY_BYTES_TEXT, f, "", 0, 1024},
        {"abc", "1", f, "", 0, 1},
        {"12abc", "30 bytes", f, "", 12, 30},
        {"  7", "+5", f, "", 7, 5},
        {"0x10", "1e3", f, "", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.start + " / " + c.bytes + " / " + c.file).toStdString());
        // Each case runs with and without the marker; the file holds one byte, so the marker never
        // changes the outcome here, and out must still carry the marker and path even when a
        // problem is reported.
        for (bool marker : {true, false}) {
            TWinManager::UserKeyParameters out;
            EXPECT_EQ(KorvoCheckUserKeyParameters(c.start, c.bytes, marker, c.file, &out),
                      QLatin1String(c.problem));
            EXPECT_EQ(out.emptyMarker, marker);
            EXPECT_EQ(out.keyFilePath, c.file);
            // The key and byte fields are compared only for accepted input; after a refusal their
            // values are not asserted.
            if (!*c.problem) {
                EXPECT_EQ(out.startKey, c.startKey);
                EXPECT_EQ(out.maxBytesPerKey, c.maxBytes);
            }
        }
    }
    // KorvoLeadingDecimal saturates at the 32-bit limits instead of wrapping, and a lone minus
    // sign reads as 0.
    EXPECT_EQ(KorvoLeadingDecimal(QStringLiteral("-1")), -1);
    EXPECT_EQ(KorvoLeadingDecimal(QStringLiteral("99999999999")), 2147483647);
    EXPECT_EQ(KorvoLeadingDecimal(QStringLiteral("-99999999999")), -2147483647 - 1);
    EXPECT_EQ(KorvoLeadingDecimal(QStringLiteral("-")), 0);
}

// The keys a file needs, and the empty key after them, must all exist.
TEST(UserKeyParameters, TheFileMustFitBelowTheLastKey)
{
    TestTempDir dir;
    const std::string file = dir.file("data.bin");
    TestWriteFile(file, "xyz");
    const QString f = QString::fromStdString(file);
    // The file holds 3 bytes, so it needs ceil(3 / bytes) keys plus one more for the marker. From
    // 4094 at 2 bytes per key it needs two keys, 4094 and 4095, which fit; with the marker it
    // needs 4096 as well. From 4095 at 1 byte per key it needs 4095 to 4097, and at 1024 bytes per
    // key the marker alone pushes it to 4096.
    const struct {
        const char *start;
        const char *bytes;
        bool marker;
        const char *problem;
    } cases[] = {
        {"4094", "2", false, ""},
        {"4094", "2", true, "The file needs User Keys 4094 to 4096, beyond 4095"},
        {"4095", "3", false, ""},
        {"4095", "1", false, "The file needs User Keys 4095 to 4097, beyond 4095"},
        {"4095", "1024", true, "The file needs User Keys 4095 to 4096, beyond 4095"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " / " + c.bytes);
        // A null output pointer is passed: the check only reports the problem text.
        EXPECT_EQ(KorvoCheckUserKeyParameters(QLatin1String(c.start), QLatin1String(c.bytes),
                                              c.marker, f, nullptr),
                  QLatin1String(c.problem));
    }
}

// ---------------------------------------------------------------------------
// Command sequences
// ---------------------------------------------------------------------------

TEST_F(UserKeysTest, CommandSequencesOfSmallFiles)
{
    // Each key starts with this clear command, and a clear also follows each save.
    const std::string clr = "AT+CLR$ 0";
    struct Case {
        const char *label;
        std::string content;
        int start;
        int bytes;
        bool marker;
        std::vector<std::string> commands;
        int lastKey; // as the summary names it
    };
    // In these cases each AT+CAT$ carries at most 24 file bytes. At 30 per key, key 10 takes 24+6
    // bytes and key 11 takes the other 20; at 25 per key, each key takes 24+1. The marker is an
    // extra key saved straight after a clear, so it stays empty. In the escaping case the 11-byte
    // string keeps its NUL because the length is explicit; the quote, CR, backslash, NUL and 0xFF
    // go out as \22, \0D, \5C, \00 and \FF, while ~ and the space go out as they are.
    const Case cases[] = {
        {"50 bytes, 1024 per key",
         kFifty,
         10,
         1024,
         true,
         {clr, "AT+CAT$ 0 \"ABCDEFGHIJKLMNOPQRSTUVWX\"", "AT+CAT$ 0 \"YZabcdefghijklmnopqrstuv\"",
          "AT+CAT$ 0 \"wx\"", "AT+NVRSAVE$ 0 10", clr, "AT+NVRSAVE$ 0 11", clr},
         11},
        {"50 bytes, 30 per key",
         kFifty,
         10,
         30,
         true,
         {clr, "AT+CAT$ 0 \"ABCDEFGHIJKLMNOPQRSTUVWX\"", "AT+CAT$ 0 \"YZabcd\"", "AT+NVRSAVE$ 0 10",
          clr, "AT+CAT$ 0 \"efghijklmnopqrstuvwx\"", "AT+NVRSAVE$ 0 11", clr, "AT+NVRSAVE$ 0 12",
          clr},
         12},
        {"50 bytes, 25 per key, no marker",
         kFifty,
         0,
         25,
         false,
         {clr, "AT+CAT$ 0 \"ABCDEFGHIJKLMNOPQRSTUVWX\"", "AT+CAT$ 0 \"Y\"", "AT+NVRSAVE$ 0 0", clr,
          "AT+CAT$ 0 \"Zabcdefghijklmnopqrstuvw\"", "AT+CAT$ 0 \"x\"", "AT+NVRSAVE$ 0 1", clr},
         1},
        {"empty file, marker", "", 10, 1024, true, {clr, "AT+NVRSAVE$ 0 10", clr}, 10},
        // Nothing saved: the summary names the key saved last before (none yet).
        {"empty file, no marker", "", 10, 1024, false, {clr}, 0},
        {"quote, CR, backslash and bytes outside ASCII",
         std::string("a\"b\rc\\d\x00\xFF~ ", 11),
         0,
         1024,
         false,
         {clr, "AT+CAT$ 0 \"a\\22b\\0Dc\\5Cd\\00\\FF~ \"", "AT+NVRSAVE$ 0 0", clr},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = mDir.file(std::string("keys.bin"));
        TestWriteFile(path, c.content);
        // Every command gets the same reply, so each step of the dialogue is answered and the
        // dialogue moves on to the next command.
        ScriptedModule module([](const std::string &) { return "\n00\r"; });
        SessionFixture f;
        ASSERT_TRUE(f.session.OpenTransport(SerialComms(module.Path())));
        ASSERT_TRUE(f.session.DownloadUserKeys(Parameters(path, c.start, c.bytes, c.marker)));
        ASSERT_TRUE(module.Serve([&] { return f.session.actionState() == ACTION_IDLE; }));
        // Serving on for a while with a predicate that is never true catches any command sent
        // after the session went idle, which would then appear in module.lines and fail the
        // comparison.
        module.Serve([] { return false; }, 100); // anything sent late

        EXPECT_EQ(module.lines, c.commands);
        QString shown;
        // The pane is expected to show each command as newline, command and CR, with none of the
        // module's replies, followed by the summary.
        for (const std::string &command : c.commands)
            shown += QStringLiteral("\n") + QString::fromLatin1(command) + QStringLiteral("\r");
        EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL], shown + Summary(path, c.start, c.lastKey));
        EXPECT_TRUE(f.view.messages.isEmpty());
    }
}

// ---------------------------------------------------------------------------
// Against vmodule
// ---------------------------------------------------------------------------

TEST_F(UserKeysTest, VmoduleStoresTheWholeFileInConsecutiveKeys)
{
    struct Case {
        std::size_t size;
        int bytes;
        int start;
        bool marker;
    };
    // The cases cover an empty file that stores only the marker, one byte per key, a start near
    // the top key (3900 + 100 keys + marker = 4000; 4090 + 5 keys = 4094), and the largest key
    // size across two data keys (70000 bytes at 65535 per key).
    const Case cases[] = {
        {0, 1024, 5, true},     {1, 1, 7, false},        {100, 1, 3900, true},
        {777, 25, 9, false},    {1000, 24, 100, true},   {4097, 1000, 4090, false},
        {3000, 65535, 0, true}, {70000, 65535, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.bytes << " per key from "
                                        << c.start << (c.marker ? ", marker" : ""));
        // The seed comes from the case itself, so each case gets its own content that repeats from
        // run to run; e.g. 777*31+25 = 24112.
        const std::string content = RandomBytes(c.size, unsigned(c.size * 31 + c.bytes));
        const std::string path = mDir.file("random.bin");
        TestWriteFile(path, content);
        TestTempDir moduleDir;
        // A fresh module folder for each case means the key file holds only the keys this case
        // stored.
        VmoduleProcess module({"--pty", "--dir", moduleDir.path()});
        SessionFixture f;
        ASSERT_TRUE(f.session.OpenTransport(SerialComms(module.Announce())));
        ASSERT_TRUE(f.session.DownloadUserKeys(Parameters(path, c.start, c.bytes, c.marker)));
        ASSERT_TRUE(WaitFor([&] { return f.session.actionState() == ACTION_IDLE; }, 60000));

        // Ceiling division: 777 bytes at 25 per key gives (777+24)/25 = 32 keys, 31 full and one
        // of 2 bytes; an empty file gives 0.
        const int dataKeys = int((c.size + std::size_t(c.bytes) - 1) / std::size_t(c.bytes));
        const int keys = dataKeys + (c.marker ? 1 : 0);
        std::map<int, std::string> stored = StoredUserKeys(moduleDir.path());
        // The exact count, together with the per-key lookups, shows nothing was stored outside the
        // consecutive range.
        ASSERT_EQ(int(stored.size()), keys);
        std::string joined;
        for (int k = 0; k < keys; ++k) {
            ASSERT_EQ(stored.count(c.start + k), 1u) << "key " << c.start + k;
            const std::string &value = stored[c.start + k];
            EXPECT_LE(value.size(), std::size_t(c.bytes));
            if (k + 1 < dataKeys) {
                EXPECT_EQ(value.size(), std::size_t(c.bytes)) << "only the last key is short";
            }
            joined += value;
        }
        if (c.marker) {
            // With a marker the last key is the marker and holds nothing.
            EXPECT_EQ(stored[c.start + keys - 1], "");
        }
        EXPECT_EQ(joined, content);
        EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].endsWith(
            Summary(path, c.start, keys ? c.start + keys - 1 : 0)));
        EXPECT_FALSE(f.view.panes[KORVO_PANE_TERMINAL].contains("???"));
    }
}

// The module stops answering: the time-out ends the dialogue once, and the
// keys saved before stay saved.
TEST_F(UserKeysTest, AModuleThatStopsAnsweringEndsTheDialogueOnce)
{
    // At 10 bytes per key, 3000 bytes need 300 keys, so the download is still far from done when
    // the module is stopped after the save of key 3.
    const std::string content = RandomBytes(3000, 7);
    const std::string path = mDir.file("data.bin");
    TestWriteFile(path, content);
    TestTempDir moduleDir;
    VmoduleProcess module({"--pty", "--dir", moduleDir.path()});
    SessionFixture f;
    ASSERT_TRUE(f.session.OpenTransport(SerialComms(module.Announce())));
    ASSERT_TRUE(f.session.DownloadUserKeys(Parameters(path, 0, 10, true)));
    const QString &pane = f.view.panes[KORVO_PANE_TERMINAL];
    ASSERT_TRUE(WaitFor([&] { return pane.contains("AT+NVRSAVE$ 0 3\r"); }));
    module.Stop();

    // A module that is gone ends it as a lost connection (its device
    // vanished); one that only stopped answering, by the time-out.
    const QString timedOut = QStringLiteral("\nModule failed to respond\n");
    const QString lost = QStringLiteral("??? Connection lost ???\n\r");
    // Either ending is accepted, since which one happens depends on whether the module's device
    // disappears; both are recorded as the same no-answer outcome.
    ASSERT_TRUE(WaitFor([&] { return pane.contains(timedOut) || pane.contains(lost); }, 15000));
    EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
    EXPECT_EQ(f.session.LastOutcome().kind, KORVO_OUTCOME_NO_ANSWER);
    Pump(6000); // longer than another time-out
    // Pumping past another time-out and then counting exactly one ending shows the dialogue was
    // not ended a second time.
    EXPECT_EQ(pane.count(timedOut) + pane.count(lost), 1);
    EXPECT_TRUE(pane.endsWith(timedOut) || pane.endsWith(lost))
        << "nothing is sent after the time-out";
    EXPECT_FALSE(pane.contains("*********"));

    std::map<int, std::string> stored = StoredUserKeys(moduleDir.path());
    ASSERT_GE(stored.size(), 3u);
    std::string joined;
    // The saved keys must run from 0 without gaps, each a full 10 bytes, and join into a prefix of
    // the file.
    for (int k = 0; k < int(stored.size()); ++k) {
        ASSERT_EQ(stored.count(k), 1u);
        EXPECT_EQ(stored[k].size(), 10u);
        joined += stored[k];
    }
    EXPECT_EQ(joined, content.substr(0, joined.size()));
}

// A module assertion ends the dialogue without stopping the user-key timer;
// when it fires later it must leave the dialogue that runs then alone.
TEST_F(UserKeysTest, ALateTimerLeavesAnotherDialogueAlone)
{
    const std::string path = mDir.file("data.bin");
    TestWriteFile(path, kFifty);
    ScriptedModule module([](const std::string &line) {
        // Only the clear command is answered, with an assertion, and every other line gets
        // nothing, so the download ends at its first command.
        return line.rfind("AT+CLR$", 0) == 0 ? "\nDEVASSERT boom\r" : "";
    });
    SessionFixture f;
    ASSERT_TRUE(f.session.OpenTransport(SerialComms(module.Path())));
    ASSERT_TRUE(f.session.DownloadUserKeys(Parameters(path, 1, 1024, true)));
    ASSERT_TRUE(module.Serve([&] { return f.session.actionState() == ACTION_IDLE; }));
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].contains("??? DEVASSERT ???"));

    // A data file write whose AT+FOW waits for its answer without a limit.
    ASSERT_TRUE(f.session.WriteDataFile(QString::fromStdString(path)));
    // The wait is long enough for the user-key timer, left running by the assertion, to fire while
    // the file write waits on its unanswered AT+FOW.
    module.Serve([] { return false; }, 6000);
    EXPECT_EQ(f.session.actionState(), ACTION_FILE_WRITING);
    EXPECT_FALSE(f.view.panes[KORVO_PANE_TERMINAL].contains("Module failed to respond"));
    // The module saw nothing from the download after the assertion except the first clear.
    EXPECT_EQ(module.lines, (std::vector<std::string>{"AT+CLR$ 0", "AT+FOW \"data.bin\""}));
}

// A file that cannot be read on ends the dialogue with a message instead of
// the summary of a complete copy.
TEST_F(UserKeysTest, AReadErrorIsNotReportedAsACompleteCopy)
{
    // Reading this process's memory at address 0 fails with an I/O error.
    const std::string path = "/proc/self/mem";
    // The path must exist to pass the parameter checks, so the failure comes from the read itself.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path)));
    ScriptedModule module([](const std::string &) { return "\n00\r"; });
    SessionFixture f;
    ASSERT_TRUE(f.session.OpenTransport(SerialComms(module.Path())));
    ASSERT_TRUE(f.session.DownloadUserKeys(Parameters(path, 1, 1024, true)));
    ASSERT_TRUE(module.Serve([&] { return f.session.actionState() == ACTION_IDLE; }));
    EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL],
              QStringLiteral("\nAT+CLR$ 0\r\nCould not read file to download\n"));
    // Only the clear was sent: no AT+CAT$, no save and no summary follow the failed read.
    EXPECT_EQ(module.lines, std::vector<std::string>{"AT+CLR$ 0"});
}

TEST_F(UserKeysTest, RefusedUnlessIdleWithAnOpenPortAndUsableParameters)
{
    const std::string path = mDir.file("data.bin");
    TestWriteFile(path, kFifty);
    SessionFixture closed;
    // A session whose port was never opened refuses the download.
    EXPECT_FALSE(closed.session.DownloadUserKeys(Parameters(path, 0, 1024, true)));

    TestPty pty;
    SessionFixture f;
    ASSERT_TRUE(f.session.OpenTransport(SerialComms(pty.path)));
    // These mirror the dialog's checks: a missing file, a folder, a start key of -1 or 4096, and 0
    // or 65536 bytes per key.
    const TWinManager::UserKeyParameters refused[] = {
        Parameters(mDir.file("missing.bin"), 0, 1024, true),
        Parameters(mDir.path(), 0, 1024, true),
        Parameters(path, -1, 1024, true),
        Parameters(path, 4096, 1024, true),
        Parameters(path, 0, 0, true),
        Parameters(path, 0, 65536, true),
    };
    for (const auto &parameters : refused)
        EXPECT_FALSE(f.session.DownloadUserKeys(parameters));
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].isEmpty());
    // The pty never answers, so the command dialogue stays running and a download started during
    // it is refused without sending anything.
    ASSERT_TRUE(f.session.SendCommand("AT"));
    EXPECT_EQ(pty.Read(300), "AT\r");
    EXPECT_FALSE(f.session.DownloadUserKeys(Parameters(path, 0, 1024, true)));
    EXPECT_EQ(f.session.actionState(), ACTION_COMMAND);
    EXPECT_EQ(pty.Read(300), "");
    EXPECT_TRUE(closed.view.panes[KORVO_PANE_TERMINAL].isEmpty());
}
