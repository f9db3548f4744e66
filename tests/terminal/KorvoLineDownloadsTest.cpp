// Line downloads and streaming: sources compiled by the module (definitions,
// macros and includes expanded on the PC), multi-source downloads, batches,
// key files, and raw streaming; against vmodule as a real child process and
// against a module played by the test on a pseudo-terminal, which sees the
// exact bytes. Also the failure paths: missing and too deep includes, error
// answers (every file closed), files that cannot be opened, a port closed in
// the middle of a stream, and operations refused while a dialogue runs.
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kError = "\n01\t0001\tSOME_ERROR\r";

// The lines vmodule's log shows as received, escaped as the log writes them
// (a CR as "\r").
std::vector<std::string> ReceivedLines(const std::string &logPath)
{
    std::vector<std::string> received;
    std::ifstream log(logPath);
    std::string line;
    while (std::getline(log, line)) {
        size_t mark = line.find(" < ");
        if (mark != std::string::npos && mark <= 24)
            received.push_back(line.substr(mark + 3));
    }
    return received;
}

// The lines between the first "AT+CMP \"...\"" and the next "AT+CMP END".
std::vector<std::string> CompiledLines(const std::vector<std::string> &lines)
{
    std::vector<std::string> body;
    bool inside = false;
    for (const std::string &line : lines) {
        if (inside && line.rfind("AT+CMP END", 0) == 0)
            return body;
        if (inside)
            body.push_back(line);
        else if (line.rfind("AT+CMP \"", 0) == 0)
            inside = true;
    }
    return {};
}

// A regular file that this process cannot open for reading, or "" when none
// can be had (as root every permission is granted, but a write-only sysfs
// attribute still refuses to be read).
std::string UnreadableFile(const TestTempDir &dir)
{
    if (geteuid() != 0) {
        std::string path = dir.file("locked.sb");
        TestWriteFile(path, "DIM a\n");
        chmod(path.c_str(), 0);
        return path;
    }
    for (const char *candidate : {"/sys/bus/pci/rescan", "/sys/bus/pci/drivers_probe"}) {
        QFile file(QString::fromLatin1(candidate));
        if (QFileInfo(file).isFile() && !file.open(QIODevice::ReadOnly))
            return candidate;
    }
    return std::string();
}

// The engine runs its start-up files from the current folder: every test
// runs in a fresh one, and the PC's files are in another.
class LineDownloadTest : public SessionFolderTest {
protected:
    static std::string Pane(SessionFixture &f)
    {
        return f.view.panes[KORVO_PANE_TERMINAL].toStdString();
    }
};

// A chain of include files src/inc1.sb .. incN.sb: each sets a to its
// number, includes the next one and then sets b to its number.
void WriteIncludeChain(const std::function<void(std::string, std::string)> &write, int depth)
{
    for (int k = 1; k <= depth; ++k) {
        std::string text = "a = " + std::to_string(k) + "\n";
        if (k < depth)
            text += "#include \"inc" + std::to_string(k + 1) + ".sb\"\n";
        text += "b = " + std::to_string(k) + "\n";
        write("src/inc" + std::to_string(k) + ".sb", text);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------

TEST_F(LineDownloadTest, SourceIsSentExpandedAndTheModuleRunsIt)
{
    TestTempDir moduleDir;
    std::string log = moduleDir.file("traffic.log");
    VmoduleProcess module({"--pty", "--dir", moduleDir.path(), "--log", log});
    ASSERT_FALSE(module.Announce().empty());
    // The includes are only in the source's folder, not in the current one.
    QString source = PcFile("src/main.sb", "#define X 5\n"
                                           "\n"
                                           "#macro SHOW PRINT\n"
                                           " \t \r\n"
                                           "DIM a\r\n"
                                           "#include \"inc1.sb\"\n"
                                           "a = a + X   // add\n"
                                           "SHOW a;\"\\n\"\n");
    PcFile("src/inc1.sb", "#include \"inc2.sb\"\n\na = a * 2\n");
    PcFile("src/inc2.sb", "a = X + 1\n");
    SessionFixture f;
    Open(f, module.Announce());

    ASSERT_TRUE(f.session.DownloadSource(source));
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_TRUE(f.view.messages.isEmpty()) << f.view.messages.join("|").toStdString();
    std::vector<std::string> expected = {"DIM a\\r", "a = 5 + 1\\r", "a = a * 2\\r", "a = a + 5\\r",
                                         "PRINT a;\"\\\\n\"\\r"};
    EXPECT_EQ(CompiledLines(ReceivedLines(log)), expected);
    std::string pane = Pane(f);
    EXPECT_EQ(pane.rfind("\nAT+DEL \"main\" +\r", 0), 0u) << Visible(pane);
    EXPECT_NE(pane.find("AT+CMP \"main\"\r"), std::string::npos);
    EXPECT_NE(pane.find("<<PRE>> #define X 5\r\n"), std::string::npos);
    EXPECT_NE(pane.find("<<PRE>> #include \"inc1.sb\"\r\n<<PRE>> #include \"inc2.sb\"\r\n"
                        "a = 5 + 1\r\n"),
              std::string::npos)
        << Visible(pane);
    EXPECT_NE(pane.find("AT+CMP END\r+++ DONE +++\n\r"), std::string::npos) << Visible(pane);
    EXPECT_EQ(OpenFilesBelow(mPcDir.path()), 0);

    f.view.panes[KORVO_PANE_TERMINAL].clear();
    ASSERT_TRUE(f.session.RunApplication(source));
    ASSERT_TRUE(WaitFor([&] { return Pane(f).find("17\n") != std::string::npos; }))
        << Visible(Pane(f));
    EXPECT_EQ(ReceivedLines(log).back(), "AT+RUN \"main\"\\r");
}

// Include chains through the module played by the test: ten suspended files
// are allowed; one more, or a file that is not there, ends the download with
// AT+CMP END and the message box, whatever the purpose.
TEST_F(LineDownloadTest, IncludesNestTenDeepAndAMissingOneEndsTheDownload)
{
    struct Case {
        const char *name;
        int depth;           // include chain below the main file
        const char *missing; // an include that is not there ("" for none)
        bool batch;
    };
    const Case cases[] = {
        {"ten deep", 10, "", false},
        {"eleven deep", 11, "", false},
        {"missing file", 2, "nothere.sb", false},
        {"missing in a batch", 0, "nothere.sb", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mPcDir.path() + "/src");
        WriteIncludeChain([&](std::string name, std::string text) { PcFile(name, text); }, c.depth);
        std::string main = "DIM a, b\n";
        if (c.depth > 0)
            main += "#include \"inc1.sb\"\n";
        if (*c.missing)
            main += std::string("#include \"") + c.missing + "\"\n";
        main += "a = 99\n";
        QString source = PcFile("src/main.sb", main);
        ScriptedModule peer;
        SessionFixture f;
        Open(f, peer.Path());
        ASSERT_TRUE(c.batch ? f.session.RunBatch(source) : f.session.DownloadSource(source));
        ASSERT_TRUE(WaitIdle(f));

        // What is sent: a = 1 .. a = N down the chain, b = N .. b = 1 back up
        // (not when the chain breaks), then the main file's last line.
        bool fails = c.depth > KORVO_INCLUDE_MAX || *c.missing;
        int reached = std::min(c.depth, KORVO_INCLUDE_MAX);
        std::vector<std::string> sent = {"DIM a, b"};
        for (int k = 1; k <= reached; ++k)
            sent.push_back("a = " + std::to_string(k));
        for (int k = reached; k >= 1 && c.depth <= KORVO_INCLUDE_MAX; --k)
            sent.push_back("b = " + std::to_string(k));
        if (!fails)
            sent.push_back("a = 99");
        std::vector<std::string> body(peer.lines.begin() + (c.batch ? 0 : 2), peer.lines.end());
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body.back(), "AT+CMP END");
        body.pop_back();
        EXPECT_EQ(body, sent);
        if (fails) {
            ASSERT_EQ(f.view.messages.size(), 1);
            // The box names the directive and its file.
            EXPECT_TRUE(f.view.messages[0].startsWith(
                QStringLiteral("Missing File: Missing Include File: #include")));
            EXPECT_TRUE(Pane(f).ends_with("AT+CMP END\r+++ DONE +++\n\r")) << Visible(Pane(f));
        } else {
            EXPECT_TRUE(f.view.messages.isEmpty());
        }
        EXPECT_EQ(OpenFilesBelow(mPcDir.path()), 0);
    }
}

// Lines up to 1023 characters go out whole whatever their line end; a longer
// one is never cut into pieces (the module would take them as separate
// lines): the download stops before it, as for a missing include.
TEST_F(LineDownloadTest, ALineLongerThan1023CharactersStopsTheDownload)
{
    // A line of exactly size characters.
    auto lineOf = [](size_t size) { return "s$ = \"" + std::string(size - 7, 'y') + "\""; };
    struct Case {
        size_t size;
        const char *end;
        bool fits;
    };
    const Case cases[] = {
        {1022, "\r\n", true}, {1023, "\n", true},  {1023, "\r\n", true},
        {1023, "", true},     {1024, "\n", false}, {3000, "\r", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " characters, end " << Visible(c.end));
        // Without a line end the line is the file's last.
        bool last = !*c.end;
        QString source =
            PcFile("long.sb", "DIM s$\n" + lineOf(c.size) + c.end + (last ? "" : "s$ = \"\"\n"));
        ScriptedModule peer;
        SessionFixture f;
        Open(f, peer.Path());
        ASSERT_TRUE(f.session.DownloadSource(source));
        ASSERT_TRUE(WaitIdle(f));
        std::vector<std::string> sent = {"AT+DEL \"long\" +", "AT+CMP \"long\"", "DIM s$"};
        if (c.fits) {
            sent.push_back(lineOf(c.size));
            if (!last)
                sent.push_back("s$ = \"\"");
        }
        sent.push_back("AT+CMP END");
        // A source cut short is not left in the module looking complete.
        if (!c.fits)
            sent.push_back("AT+DEL \"long\" +");
        EXPECT_EQ(peer.lines, sent);
        if (c.fits) {
            EXPECT_TRUE(f.view.messages.isEmpty());
        } else {
            ASSERT_EQ(f.view.messages.size(), 1);
            EXPECT_EQ(f.view.messages[0],
                      QStringLiteral("Line Too Long: A line of %1 is longer than 1023 characters")
                          .arg(source));
        }
        EXPECT_EQ(OpenFilesBelow(mPcDir.path()), 0);
    }
}

// A NUL byte would cut the line short for the preprocessor: the line goes
// out whole and unexpanded, and the module's refusal ends the download.
TEST_F(LineDownloadTest, ALineWithANulByteGoesOutWholeForTheModuleToJudge)
{
    const std::string nulLine("a = X\0 + 1", 10);
    QString source = PcFile("nul.sb", "#define X 5\nDIM a\n" + nulLine + "\na = X\n");
    ScriptedModule peer;
    peer.answer = [&](const std::string &line) {
        return line == nulLine ? kError : std::string("\n00\r");
    };
    SessionFixture f;
    Open(f, peer.Path());
    ASSERT_TRUE(f.session.DownloadSource(source));
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_EQ(peer.lines,
              (std::vector<std::string>{"AT+DEL \"nul\" +", "AT+CMP \"nul\"", "DIM a", nulLine}));
    EXPECT_TRUE(Pane(f).ends_with("??? ERROR ???\n\r")) << Visible(Pane(f));
    EXPECT_EQ(OpenFilesBelow(mPcDir.path()), 0);
}

TEST_F(LineDownloadTest, MultiLoadSendsEverySourceAndEndsWithTheSummary)
{
    TestTempDir moduleDir;
    VmoduleProcess module({"--pty", "--dir", moduleDir.path()});
    QString one = PcFile("one.sb", "DIM a\na = 1\nPRINT a;\"\\n\"\n");
    QString two = PcFile("two.sb", "DIM b\nb = 2\nPRINT b;\"\\n\"\n");
    SessionFixture f;
    Open(f, module.Announce());

    ASSERT_TRUE(f.session.DownloadSources({one, two}));
    const std::string summary = "+++ DONE +++\n\r"
                                "\n\n--------------------------->\none\ntwo"
                                "\n--------------------------->\nTotal 2 scripts downloaded\n";
    ASSERT_TRUE(WaitFor([&] { return Pane(f).ends_with(summary); })) << Visible(Pane(f));
    EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
    std::string pane = Pane(f);
    size_t firstDone = pane.find("+++ DONE +++\n\r\nAT+DEL \"two\" +\r");
    EXPECT_NE(firstDone, std::string::npos) << "the second file follows the first's DONE";
    EXPECT_GT(firstDone, pane.find("AT+CMP \"one\""));

    // Both programs are in the module.
    for (const char *name : {"one", "two"}) {
        f.view.panes[KORVO_PANE_TERMINAL].clear();
        ASSERT_TRUE(f.session.RunApplication(QString::fromLatin1(name)));
        std::string want = name == std::string("one") ? "1\n" : "2\n";
        EXPECT_TRUE(WaitFor([&] { return Pane(f).find(want + "\n00\r") != std::string::npos; }))
            << Visible(Pane(f));
    }
}

// ---------------------------------------------------------------------------
// Batches and key files
// ---------------------------------------------------------------------------

TEST_F(LineDownloadTest, BatchSendsEachCommandAfterTheAnswerAndShowsTheAnswers)
{
    TestTempDir moduleDir;
    VmoduleProcess module({"--pty", "--dir", moduleDir.path()});
    QString batch = PcFile("commands.txt", "AT I 0\n\n  \nAT+DIR\nAT I 13\n");
    SessionFixture f;
    Open(f, module.Announce());
    ASSERT_TRUE(f.session.RunBatch(batch));
    ASSERT_TRUE(WaitIdle(f));
    std::string pane = Pane(f);
    EXPECT_EQ(pane.rfind("AT I 0\r\n\n10\t0\tKX31\r\n00\rAT+DIR\r\n", 0), 0u) << Visible(pane);
    EXPECT_NE(pane.find("\n00\rAT I 13\r\n\n10\t"), std::string::npos) << Visible(pane);
    EXPECT_TRUE(pane.ends_with("\n00\r+++ DONE +++\n\r")) << Visible(pane);
}

TEST_F(LineDownloadTest, BatchWaitsForEachAnswerAndShowsItOnce)
{
    QString batch = PcFile("commands.txt", "AT I 0\r\n#define N 3\nAT+DIR N\n\nATZ\n");
    ScriptedModule peer;
    peer.answer = [](const std::string &) { return std::string(); };
    SessionFixture f;
    Open(f, peer.Path());
    ASSERT_TRUE(f.session.RunBatch(batch));
    const char *answers[] = {"\n00\r", "\nOK\r", "\n00\r"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(WaitFor([&] { return peer.lines.size() == i + 1; }));
        Pump(100);
        EXPECT_EQ(peer.lines.size(), i + 1) << "nothing more before the answer";
        peer.Send(answers[i]);
    }
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_EQ(peer.lines, (std::vector<std::string>{"AT I 0", "AT+DIR 3", "ATZ"}));
    EXPECT_EQ(Pane(f), "AT I 0\r\n\n00\r<<PRE>> #define N 3\r\nAT+DIR 3\r\n\nOK\rATZ\r\n\n00\r"
                       "+++ DONE +++\n\r");
}

TEST_F(LineDownloadTest, KeyFileReachesTheModulesKeys)
{
    TestTempDir moduleDir;
    std::string log = moduleDir.file("traffic.log");
    VmoduleProcess module({"--pty", "--dir", moduleDir.path(), "--log", log});
    QString keys = PcFile("keys.cfg", "server = 10.0.0.1\n\n#define PORT 8080\n"
                                      "port = PORT\t \r\n   \nname = \"a b\"\n");
    SessionFixture f;
    Open(f, module.Announce());
    ASSERT_TRUE(f.session.DownloadKeyFile(keys));
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_EQ(TestReadFile(moduleDir.file("vmodule-configuration-keys")),
              "vmodule configuration keys 1\n"
              "skey \"server = 10.0.0.1\"\n"
              "skey \"port = 8080\"\n"
              "skey \"name = \\22a b\\22\"\n");
    std::vector<std::string> expected = {"AT+SKEYO 0\\r", "AT+SKEYD server = 10.0.0.1\\r",
                                         "AT+SKEYD port = 8080\\r", "AT+SKEYD name = \"a b\"\\r",
                                         "AT+SKEYC 1\\r"};
    EXPECT_EQ(ReceivedLines(log), expected);
    EXPECT_EQ(Pane(f), "\nAT+SKEYO 0\rAT+SKEYD server = 10.0.0.1\r\n"
                       "<<PRE>> #define PORT 8080\r\nAT+SKEYD port = 8080\r\n"
                       "AT+SKEYD name = \"a b\"\r\nAT+SKEYC 1\r+++ DONE +++\n\r");
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

// An error answer (or an assertion) at any point ends the download: nothing
// more is sent, every file (includes too) is closed, and the next operation
// may start.
TEST_F(LineDownloadTest, AnErrorAnswerEndsTheDownloadWithEveryFileClosed)
{
    WriteIncludeChain([&](std::string name, std::string text) { PcFile(name, text); }, 3);
    QString source = PcFile("src/main.sb", "DIM a, b\n#include \"inc1.sb\"\na = 99\n");
    QString keys = PcFile("src/keys.cfg", "#include \"inc1.sb\"\nlast\n");
    struct Case {
        const char *name;
        bool keys;
        const char *failOn; // the line the module refuses
        std::string reply;
        const char *shown;
    };
    const Case cases[] = {
        {"error inside the third include", false, "a = 3", kError, "??? ERROR ???"},
        {"ERROR line on AT+CMP", false, "AT+CMP \"main\"", "\nERROR 17\r", "??? ERROR ???"},
        {"assertion inside an include", false, "a = 2", "\nDEVASSERT x.c 12\r",
         "??? DEVASSERT ???"},
        {"key line refused", true, "AT+SKEYD a = 2", kError, "??? ERROR ???"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedModule peer;
        bool refused = false; // the module refuses the line once
        peer.answer = [&](const std::string &line) {
            if (refused || line != c.failOn)
                return std::string("\n00\r");
            refused = true;
            return c.reply;
        };
        SessionFixture f;
        Open(f, peer.Path());
        ASSERT_TRUE(c.keys ? f.session.DownloadKeyFile(keys) : f.session.DownloadSource(source));
        ASSERT_TRUE(WaitFor([&] { return Pane(f).find(c.shown) != std::string::npos; }))
            << Visible(Pane(f));
        Pump(100);
        EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
        EXPECT_EQ(peer.lines.back(), c.failOn) << "nothing is sent after the refused line";
        EXPECT_EQ(OpenFilesBelow(mPcDir.path()), 0);
        EXPECT_TRUE(f.view.messages.isEmpty());
        EXPECT_TRUE(f.session.DownloadSource(source)) << "the next download may start";
        ASSERT_TRUE(WaitIdle(f));
        EXPECT_EQ(peer.lines.back(), "AT+CMP END");
    }
}

TEST_F(LineDownloadTest, AFileThatCannotBeOpenedGivesItsMessageAndSendsNothing)
{
    std::string locked = UnreadableFile(mPcDir);
    if (locked.empty())
        GTEST_SKIP() << "no unreadable file can be had here";
    QString path = QString::fromStdString(locked);
    struct Case {
        const char *name;
        std::function<bool(TWinManager &)> start;
        std::string shown;
    };
    const Case cases[] = {
        {"source", [&](TWinManager &s) { return s.DownloadSource(path); },
         "\nCould not open script file\n"},
        {"batch", [&](TWinManager &s) { return s.RunBatch(path); },
         "\nCould not open batch file\n"},
        {"key file", [&](TWinManager &s) { return s.DownloadKeyFile(path); },
         "\nCould not open config file\n"},
        {"stream", [&](TWinManager &s) { return s.StreamFile(path); },
         "\nCould Not Open File:\n" + locked + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedModule peer;
        SessionFixture f;
        Open(f, peer.Path());
        EXPECT_FALSE(c.start(f.session));
        EXPECT_EQ(Pane(f), c.shown);
        EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
        Pump(100);
        EXPECT_TRUE(peer.raw.empty()) << Visible(peer.raw);
    }
}

// A file of a multi-source download that went away before its turn stops the
// download before its AT+DEL, so the module keeps that program.
TEST_F(LineDownloadTest, MultiLoadStopsAtAFileThatWentAway)
{
    QString one = PcFile("one.sb", "DIM a\n");
    QString two = PcFile("two.sb", "DIM b\n");
    QString three = PcFile("three.sb", "DIM c\n");
    ScriptedModule peer;
    SessionFixture f;
    Open(f, peer.Path());
    ASSERT_TRUE(f.session.DownloadSources({one, two, three}));
    fs::remove(two.toStdString());
    ASSERT_TRUE(WaitFor([&] { return Pane(f).ends_with("\nCould not open script file\n"); }))
        << Visible(Pane(f));
    Pump(100);
    EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
    EXPECT_EQ(peer.lines, (std::vector<std::string>{"AT+DEL \"one\" +", "AT+CMP \"one\"", "DIM a",
                                                    "AT+CMP END"}));
    EXPECT_EQ(Pane(f).find("Total"), std::string::npos);
}

TEST_F(LineDownloadTest, EveryOperationIsRefusedWhileAnotherDialogueRunsOrWithoutItsFile)
{
    QString file = PcFile("file.txt", "AT I 0\nAT I 0\n");
    QString missing = QString::fromStdString(mPcDir.file("missing.txt"));
    const std::vector<std::pair<const char *, std::function<bool(TWinManager &, const QString &)>>>
        operations = {
            {"source", [](TWinManager &s, const QString &p) { return s.DownloadSource(p); }},
            {"sources", [](TWinManager &s, const QString &p) { return s.DownloadSources({p}); }},
            {"batch", [](TWinManager &s, const QString &p) { return s.RunBatch(p); }},
            {"key file", [](TWinManager &s, const QString &p) { return s.DownloadKeyFile(p); }},
            {"stream", [](TWinManager &s, const QString &p) { return s.StreamFile(p); }},
        };
    ScriptedModule peer;
    peer.answer = [](const std::string &) { return std::string(); }; // never answers
    SessionFixture f;
    for (const auto &[name, start] : operations) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(start(f.session, file)) << "no port";
    }
    Open(f, peer.Path());
    for (const auto &[name, start] : operations) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(start(f.session, missing));
        EXPECT_FALSE(start(f.session, QString()));
    }
    EXPECT_FALSE(f.session.DownloadSources({}));
    EXPECT_FALSE(f.session.DownloadSources({file, missing}));
    Pump(100);
    EXPECT_TRUE(peer.raw.empty());
    EXPECT_EQ(Pane(f), "");

    ASSERT_TRUE(f.session.RunBatch(file));
    ASSERT_TRUE(WaitFor([&] { return peer.lines.size() == 1; }));
    EXPECT_EQ(OpenFilesBelow(mPcDir.path()), 1) << "the batch file is open meanwhile";
    std::string pane = Pane(f);
    for (const auto &[name, start] : operations) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(start(f.session, file));
    }
    Pump(100);
    EXPECT_EQ(peer.raw, "AT I 0\r");
    EXPECT_EQ(Pane(f), pane);
    EXPECT_EQ(f.session.actionState(), ACTION_BATCH);
}

// ---------------------------------------------------------------------------
// Streaming
// ---------------------------------------------------------------------------

namespace {

// Reads from fd until total bytes came (or nothing came for about quietMs),
// taking at most chunk bytes per pause of pauseMs.
std::string ReadFd(int fd, size_t total, size_t chunk, int pauseMs, int quietMs = 5000)
{
    std::string got;
    int idle = 0;
    while (got.size() < total && idle < quietMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        char buffer[65536];
        ssize_t n = ::read(fd, buffer, std::min(chunk, sizeof buffer));
        if (n > 0) {
            got.append(buffer, size_t(n));
            idle = 0;
        } else {
            ++idle;
        }
        QThread::msleep(n > 0 ? pauseMs : 1);
    }
    return got;
}

} // namespace

TEST_F(LineDownloadTest, StreamSendsEveryByteInOrderWithProgressLines)
{
    struct Case {
        const char *name;
        size_t size;
        size_t chunk; // bytes the peer reads at a time
        int pauseMs;  // and its pause after each read
        bool tcp;
    };
    const Case cases[] = {
        {"pseudo-terminal, fast peer", 250000, 65536, 0, false},
        {"pseudo-terminal, slow peer", 250000, 2048, 2, false},
        {"TCP, slow peer", 250000, 4096, 1, true},
        {"empty file", 0, 65536, 0, false},
    };
    unsigned seed = 7;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = RandomBytes(c.size, seed++);
        QString path = PcFile("stream.bin", bytes);
        SessionFixture f;
        TestPty pty;
        QTcpServer server;
        QTcpSocket *peer = nullptr;
        if (c.tcp) {
            ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
            f.session.comms = TcpClientComms("127.0.0.1:" + std::to_string(server.serverPort()));
            ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
            ASSERT_TRUE(WaitFor(
                [&] { return f.session.TcpConnected() && server.hasPendingConnections(); }));
            peer = server.nextPendingConnection();
        } else {
            Open(f, pty.path);
        }
        ASSERT_TRUE(f.session.StreamFile(path));
        std::string got;
        if (c.tcp) {
            QElapsedTimer clock;
            clock.start();
            while (got.size() < c.size && clock.elapsed() < 60000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                got += peer->read(qint64(c.chunk)).toStdString();
                QThread::msleep(c.pauseMs);
            }
        } else {
            got = ReadFd(pty.master, c.size, c.chunk, c.pauseMs);
        }
        ASSERT_TRUE(WaitIdle(f));
        EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes";
        std::string progress;
        if (c.size >= 100000)
            progress += "\nSent:100000 bytes";
        if (c.size >= 200000)
            progress += "\nSent:200000 bytes";
        EXPECT_EQ(Pane(f), "\nSending data in file:\n" + path.toStdString() + "\n\n" + progress +
                               "\n+++ DONE (" + std::to_string(c.size) +
                               " bytes were sent)+++\n\r");
        EXPECT_EQ(f.session.TxTotal(), c.size);
        EXPECT_EQ(OpenFilesBelow(mPcDir.path()), 0);
    }
}

// A port closed in the middle of a stream ends it, telling how far it came;
// the session is free again.
TEST_F(LineDownloadTest, StreamEndsWhenThePortCloses)
{
    std::string bytes = RandomBytes(1000000, 3);
    QString path = PcFile("stream.bin", bytes);
    TestPty pty;
    SessionFixture f;
    Open(f, pty.path);
    ASSERT_TRUE(f.session.StreamFile(path));
    std::string got = ReadFd(pty.master, 40000, 4096, 0);
    EXPECT_EQ(f.session.actionState(), ACTION_STREAMING) << "the peer has not read it all";
    f.session.ClosePort();
    ASSERT_TRUE(WaitIdle(f, 5000));
    std::string sent = std::to_string(f.session.TxTotal());
    EXPECT_TRUE(
        Pane(f).ends_with("\n??? Port closed: stream stopped after " + sent + " bytes ???\n\r"))
        << Visible(Pane(f));
    got += ReadFd(pty.master, bytes.size(), 65536, 0, 300);
    EXPECT_LE(got.size(), f.session.TxTotal());
    EXPECT_EQ(got, bytes.substr(0, got.size()));
    EXPECT_EQ(OpenFilesBelow(mPcDir.path()), 0);
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
    EXPECT_TRUE(f.session.StreamFile(path));
}
