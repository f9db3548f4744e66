// Cross-compiling with the module's own compiler copy: the names taken from
// the module's answers, the whole dialogue against vmodule with the copy that
// `tarvik /copy` makes (compile, download, run), and each way it fails:
// malformed or missing answers, no copy, an old compiled file that must stay,
// a compiler that fails, crashes or cannot start, a factory-default program.
#include "session/KorvoCrossCompile.h"

#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QLockFile>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const QString kNoNameEnd =
    QStringLiteral("\n??? It must respond with a checksum to command AT i 13 ???"
                   "\n??? with a response in format, \"10   13   HHHH HHHH\" ???"
                   "\n??? where HHHH HHHH are hex values ???\r\n");

// The five lines of a name that could not be built, for a module type.
QString NoNameLines(const QString &type)
{
    return QStringLiteral("\n\r??? Could not create cross compiler exe filename ???"
                          "\n??? Check module [%1] has latest firmware ???")
               .arg(type) +
           kNoNameEnd;
}

// The folders are filled in where the test knows them (%SOURCE%, %WORK%).
QString NotFoundLines(const QString &name)
{
    return QStringLiteral("\n??? Cross Compiler [%1] not found ???"
                          "\n??? Please save a copy beside the source (%SOURCE%) or in Korvo's "
                          "work folder (%WORK%) ???"
                          "\n??? If you cannot locate the file, please contact the supplier ???")
        .arg(name);
}

std::string SampleSource()
{
    return TestReadFile(std::string(QV_SAMPLES_DIR) + "/hello.sb");
}

// The copy `tarvik /copy` makes in folder; its path.
std::string MakeCompilerCopy(const std::string &folder)
{
    TestProcessResult run = TestRunProcess(QV_TARVIK_PATH, {"/copy", "/f", folder});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("Tarv_", 0) == 0)
            return entry.path().string();
    }
    ADD_FAILURE() << "no copy in " << folder;
    return std::string();
}

// What Tarvik itself makes of a source, compiled in a folder of its own.
std::string TarvikOutput(const std::string &name, const std::string &source)
{
    TestTempDir dir;
    TestWriteFile(dir.file(name), source);
    TestProcessResult run = TestRunProcess(QV_TARVIK_PATH, {name}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.out;
    return TestReadFile(dir.file(fs::path(name).stem().string() + ".qvc"));
}

// The lines vmodule logged as received, in its escaped form, one per line.
std::string ReceivedLines(const std::string &log)
{
    std::istringstream in(TestReadFile(log));
    std::string line;
    std::string received;
    while (std::getline(in, line)) {
        std::size_t mark = line.find(" < ");
        if (mark != std::string::npos)
            received += line.substr(mark + 3) + "\n";
    }
    return received;
}

// Each piece occurs in text, in this order.
void ExpectInOrder(const QString &text, const QStringList &pieces)
{
    qsizetype at = 0;
    for (const QString &piece : pieces) {
        qsizetype found = text.indexOf(piece, at);
        ASSERT_GE(found, 0) << "missing after position " << at << ": "
                            << Visible(piece.toStdString())
                            << "\nin: " << Visible(text.toStdString());
        at = found + piece.size();
    }
}

bool FileExists(const std::string &path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// A session on vmodule (pseudo-terminal) whose received lines are logged.
struct ModuleSession {
    explicit ModuleSession(const std::vector<std::string> &extra = {}) : process(Arguments(extra))
    {
        f.session.comms = SerialComms(process.Announce());
        opened = !process.Announce().empty() && f.session.OpenTransport(f.session.comms);
    }
    std::vector<std::string> Arguments(const std::vector<std::string> &extra) const
    {
        std::vector<std::string> args{"--pty", "--dir", moduleDir.path(), "--log", log};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    QString Pane() const { return f.view.panes[KORVO_PANE_TERMINAL]; }

    TestTempDir moduleDir;
    TestTempDir logDir;
    std::string log = logDir.file("vmodule.log");
    VmoduleProcess process;
    SessionFixture f;
    bool opened = false;
};

// Session tests run in a fresh current folder, which is also the session's
// work folder.
using CrossCompileTest = SessionFolderTest;

} // namespace

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

TEST(CrossCompileNames, AreTakenFromTheAnswersAndMadeSafe)
{
    struct Case {
        std::string typeLine;
        std::string hashLine;
        std::string compiler; // without the program suffix; "" when it fails
        std::string type;     // the module type taken ("" when none)
        std::string hashText; // the hash as it came
    };
    const std::string spaces15(15, ' ');
    const Case cases[] = {
        {"\n10\t0\tKX31\r", "\n10\t13\t1A2B 3C4D\r", "Tarv_KX31_1A2B_3C4D", "KX31", "1A2B 3C4D"},
        // What the module actually sends: a blank before the CR.
        {"\n10\t0\tKX31\r", "\n10\t13\tF870 7D2E \r", "Tarv_KX31_F870_7D2E", "KX31", "F870 7D2E"},
        {"\n10\t0\tABCDEFGHIJK\r", "\n10\t13\t1A2B 3C4D\r", "Tarv_ABCDEFGH_1A2B_3C4D", "ABCDEFGH",
         "1A2B 3C4D"},
        {"\n10\t0\tKX-31\r", "\n10\t13\t1a2b 3c4d\r", "Tarv_KX_31_1a2b_3c4d", "KX_31", "1a2b 3c4d"},
        {"\n10\t0\t \t KX31 ~\r", "\n10\t13\t\t1A2B-3C4D\x7F\r", "Tarv_KX31_1A2B_3C4D", "KX31",
         "1A2B-3C4D"},
        // A type that tries to name another folder, and a byte above ASCII.
        {"\n10\t0\t../x/..\r", "\n10\t13\t1A2B 3C4D\r", "Tarv____x____1A2B_3C4D", "___x___",
         "1A2B 3C4D"},
        {"\n10\t0\tK\xE9X\r", "\n10\t13\t1A2B 3C4D\r", "Tarv_K_X_1A2B_3C4D", "K_X", "1A2B 3C4D"},
        // Only the first 32 bytes of a line count.
        {"\n10\t0\tKX31\r", "\n10\t13\t1A2B 3C4D " + spaces15 + "ZZ\r", "Tarv_KX31_1A2B_3C4D",
         "KX31", "1A2B 3C4D"},
        {"\n10\t0\tKX31\r", "\n10\t13\t1A2B 3C4D" + spaces15 + "ZZ\r", "", "KX31",
         "1A2B 3C4D" + spaces15 + "Z"},
        // Failures: other characters, too few TABs, empty fields.
        {"\n10\t0\tKX31\r", "\n10\t13\tZZZZ\r", "", "KX31", "ZZZZ"},
        {"\n10\t0\tKX31\r", "\n10\t13\t1A2B/3C4D\r", "Tarv_KX31_1A2B_3C4D", "KX31", "1A2B/3C4D"},
        {"\n10\t0\tKX31\r", "\n10\t13 1A2B 3C4D\r", "", "KX31", ""},
        {"\n10\tKX31\r", "\n10\t13\t1A2B 3C4D\r", "", "", ""},
        {"\n10\t0\t \r", "\n10\t13\t1A2B 3C4D\r", "", "", ""},
        {"\n10\t0\tKX31\r", "\n10\t13\t   \r", "", "KX31", ""},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Visible(c.typeLine + " / " + c.hashLine));
        KorvoModuleNameParts parts = KorvoTakeNameParts(QByteArray::fromStdString(c.typeLine),
                                                        QByteArray::fromStdString(c.hashLine));
        EXPECT_EQ(parts.ok, !c.compiler.empty());
        EXPECT_EQ(parts.type.toStdString(), c.type);
        EXPECT_EQ(parts.hashText.toLatin1().toStdString(), c.hashText);
        QString compiler = KorvoModuleToolName("Tarv", parts, KORVO_PROGRAM_SUFFIX);
        QString factory = KorvoModuleToolName("Factory", parts, ".qvc");
        if (parts.ok) {
            EXPECT_EQ(compiler.toStdString(), c.compiler + KORVO_PROGRAM_SUFFIX);
            EXPECT_EQ(factory.toStdString(), "Factory" + c.compiler.substr(4) + ".qvc");
        } else {
            EXPECT_EQ(compiler, QString());
            EXPECT_EQ(factory, QString());
        }
    }
    // The copy that Tarvik makes carries no suffix on this platform.
    EXPECT_STREQ(KORVO_PROGRAM_SUFFIX, "");
}

TEST(CrossCompileNames, SafePartsAndFields)
{
    EXPECT_EQ(KorvoSafeNamePart(QStringLiteral("a-b.c/d\\e f_9")), QStringLiteral("a_b_c_d_e_f_9"));
    EXPECT_EQ(KorvoSafeNamePart(QStringLiteral("\u00e9\u4e2d")), QStringLiteral("__"));
    EXPECT_EQ(KorvoAnswerField("\n10\t13\tF870 7D2E \r"), QByteArray("F870 7D2E"));
    EXPECT_EQ(KorvoAnswerField("\n10\t0\tKX31\r\n00\r"), QByteArray("KX31\r\n00"));
    EXPECT_EQ(KorvoAnswerField("\n10\t0\t"), QByteArray());
    EXPECT_EQ(KorvoAnswerField("no tabs"), QByteArray());
}

// ---------------------------------------------------------------------------
// The dialogue against vmodule with Tarvik's copy
// ---------------------------------------------------------------------------

TEST_F(CrossCompileTest, CompilesWithTheCopyAndDownloadsTarviksOwnOutput)
{
    struct Case {
        const char *label;
        bool copyInWorkFolder;
        bool load;
        bool run;
    };
    const Case cases[] = {
        {"Tarvik + Load + Run, copy beside the source", false, true, true},
        {"Tarvik + Load, copy in the work folder", true, true, false},
        {"Tarvik, copy beside the source", false, false, false},
    };
    const std::string source = SampleSource();
    const std::string expected = TarvikOutput("hello.sb", source);
    ASSERT_FALSE(expected.empty());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestTempDir sourceDir;
        TestTempDir workDir;
        const std::string sourcePath = sourceDir.file("hello.sb");
        TestWriteFile(sourcePath, source);
        // A stale compiled file of an earlier run goes first.
        TestWriteFile(sourceDir.file("hello.qvc"), CompiledBytes(1, 2));
        std::string copy = MakeCompilerCopy(c.copyInWorkFolder ? workDir.path() : sourceDir.path());

        ModuleSession m;
        ASSERT_TRUE(m.opened);
        m.f.session.workFolder = QString::fromStdString(workDir.path());
        ASSERT_TRUE(m.f.session.CrossCompile(QString::fromStdString(sourcePath), c.load, c.run));
        const QString end = c.run    ? QStringLiteral("\nAT+RUN \"hello\"\r")
                            : c.load ? QStringLiteral("+++ DONE +++\n\r")
                                     : QStringLiteral("<<Cross Compile [hello.sb]::SUCCESS>>\n");
        ASSERT_TRUE(WaitFor([&] { return m.Pane().contains(end); }, 30000))
            << Visible(m.Pane().toStdString());
        // After AT+RUN the dialogue waits a moment for an answer that says
        // the program could not start.
        ASSERT_TRUE(WaitFor([&] { return m.f.session.actionState() == ACTION_IDLE; }));
        EXPECT_EQ(m.f.session.LastOutcome().kind, KORVO_OUTCOME_DONE)
            << m.f.session.LastOutcome().detail.toStdString();
        EXPECT_EQ(m.f.session.CompilerName().toStdString(), fs::path(copy).filename().string());
        EXPECT_TRUE(m.f.view.messages.isEmpty()) << m.f.view.messages.join('\n').toStdString();

        // Tarvik's output replaced the stale file beside the source.
        EXPECT_EQ(TestReadFile(sourceDir.file("hello.qvc")), expected);
        QStringList shown{
            QStringLiteral("\nAT I 0\r\n10\t0\tKX31\r"), QStringLiteral("\nAT I 13\r"),
            QStringLiteral("\n<<Cross Compiling [hello.sb]>>\n"), QStringLiteral("Compile OK")};
        if (c.load) {
            // The module keeps the program under the name AT+FOW gave it.
            EXPECT_EQ(TestReadFile(m.moduleDir.file("hello")), expected);
            shown << QStringLiteral("\nAT+DEL \"hello\" +\r")
                  << QStringLiteral("\nAT+FOW \"hello\"\r") << QStringLiteral("AT+FWRH \"")
                  << QStringLiteral("AT+FCL\r") << end;
            EXPECT_FALSE(m.Pane().contains("SUCCESS"));
        } else {
            shown << end;
            EXPECT_FALSE(FileExists(m.moduleDir.file("hello")));
        }
        ExpectInOrder(m.Pane(), shown);
        std::string received;
        ASSERT_TRUE(WaitFor(
            [&] {
                received = ReceivedLines(m.log);
                return !c.run || received.find("AT+RUN \"hello\"\\r") != std::string::npos;
            },
            5000))
            << received;
        EXPECT_EQ(received.find("AT+DEL") != std::string::npos, c.load) << received;
        EXPECT_EQ(received.find("AT+RUN") != std::string::npos, c.run) << received;
    }
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

// Answers that give no usable name, no copy found, a module that does not
// answer: the dialogue ends idle after the two queries, with nothing else sent.
TEST_F(CrossCompileTest, UnusableAnswersOrNoCopyEndAfterTheQueries)
{
    struct Case {
        const char *label;
        std::string typeAnswer; // the lines answering AT I 0
        std::string hashAnswer; // the lines answering AT I 13 ("" for none at all)
        QString expectedEnd;
    };
    const Case cases[] = {
        {"no copy of the compiler", "\n10\t0\tKX31\r\n00\r", "\n10\t13\t1A2B 3C4D\r\n00\r",
         NotFoundLines("Tarv_KX31_1A2B_3C4D")},
        {"a type that names other folders", "\n10\t0\t../..\r\n00\r", "\n10\t13\t1A2B 3C4D\r\n00\r",
         NotFoundLines("Tarv_______1A2B_3C4D")},
        {"a hash with other characters", "\n10\t0\tKX31\r\n00\r", "\n10\t13\tZZZZ\r\n00\r",
         NoNameLines("KX31")},
        {"a hash answer with too few tabs", "\n10\t0\tKX31\r\n00\r", "\n10\t13 1A2B 3C4D\r\n00\r",
         NoNameLines("KX31")},
        {"a type answer with too few tabs", "\n10\tKX31\r\n00\r", "\n10\t13\t1A2B 3C4D\r\n00\r",
         NoNameLines("")},
        {"no information lines", "\n00\r", "\nOK\r", NoNameLines("")},
        {"no answer to AT I 13", "\n10\t0\tKX31\r\n00\r", "",
         QStringLiteral("\n\r??? Module Not Responding ???\n\r")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestTempDir sourceDir;
        const std::string sourcePath = sourceDir.file("hello.sb");
        TestWriteFile(sourcePath, SampleSource());
        ScriptedModule module([&](const std::string &line) {
            return line == "AT I 0" ? c.typeAnswer : line == "AT I 13" ? c.hashAnswer : "";
        });
        SessionFixture f;
        ASSERT_TRUE(f.session.OpenTransport(SerialComms(module.Path())));
        f.session.workFolder = QString::fromStdString(mDir.path());
        ASSERT_TRUE(f.session.CrossCompile(QString::fromStdString(sourcePath), true, true));
        EXPECT_EQ(f.session.actionState(), ACTION_QUERY_TYPE);
        ASSERT_TRUE(module.Serve([&] { return f.session.actionState() == ACTION_IDLE; }));
        module.Serve([] { return false; }, 200); // anything sent late

        const QString &pane = f.view.panes[KORVO_PANE_TERMINAL];
        // Information lines and "OK" are shown, "00" is not.
        QString shownType = QString::fromStdString(c.typeAnswer).remove(QStringLiteral("\n00\r"));
        QString shownHash = QString::fromStdString(c.hashAnswer).remove(QStringLiteral("\n00\r"));
        QString expectedEnd = c.expectedEnd;
        expectedEnd.replace(QStringLiteral("%SOURCE%"), QString::fromStdString(sourceDir.path()))
            .replace(QStringLiteral("%WORK%"), QString::fromStdString(mDir.path()));
        EXPECT_EQ(pane, QStringLiteral("\nAT I 0\r") + shownType + QStringLiteral("\nAT I 13\r") +
                            shownHash + expectedEnd)
            << Visible(pane.toStdString());
        EXPECT_EQ(module.lines, (std::vector<std::string>{"AT I 0", "AT I 13"}));
        EXPECT_TRUE(f.view.messages.isEmpty());
        EXPECT_FALSE(FileExists(sourceDir.file("hello.qvc")));
    }
}

// An old compiled file that may not be removed (read-only, or the source
// itself), or a file of that name that is not a compiled program (the
// user's), stops the compile before anything reaches the module.
TEST_F(CrossCompileTest, AnOldCompiledFileThatMustStayStopsBeforeAnythingIsSent)
{
    struct Case {
        const char *sourceName;
        const char *qvcName;
        std::string old;
        mode_t mode;
        const char *why;
    };
    const Case cases[] = {
        {"hello.sb", "hello.qvc", CompiledBytes(), 0444, "cannot be deleted"},
        {"prog.qvc", "prog.qvc", "", 0644, "cannot be deleted"},
        {"hello.sb", "hello.qvc", "the user's notes", 0644,
         "is not a compiled program; it is not replaced"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sourceName);
        TestTempDir sourceDir;
        const std::string sourcePath = sourceDir.file(c.sourceName);
        TestWriteFile(sourcePath, SampleSource());
        const std::string qvc = sourceDir.file(c.qvcName);
        if (qvc != sourcePath) {
            TestWriteFile(qvc, c.old);
            ASSERT_EQ(chmod(qvc.c_str(), c.mode), 0);
        }
        const std::string before = TestReadFile(qvc);
        MakeCompilerCopy(sourceDir.path());

        TestPty pty;
        SessionFixture f;
        ASSERT_TRUE(f.session.OpenTransport(SerialComms(pty.path)));
        EXPECT_FALSE(f.session.CrossCompile(QString::fromStdString(sourcePath), true, true));
        EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
        EXPECT_EQ(pty.Read(300), "");
        EXPECT_EQ(f.view.messages,
                  QStringList(QStringLiteral("Failed to X-Compile: The file %1 %2")
                                  .arg(QLatin1String(c.qvcName), QLatin1String(c.why))));
        EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL],
                  QStringLiteral("\n<<Cross Compile [%1]::FAIL>>\n").arg(c.sourceName));
        EXPECT_EQ(TestReadFile(qvc), before);
    }
}

// While another compile of the same source holds its turn, its compiled file
// may be half written: the check of the old file waits for this compile's own
// turn, and then finds the other compile's finished file, which it replaces.
TEST_F(CrossCompileTest, AFileHalfWrittenByAnotherCompileIsCheckedOnItsOwnTurn)
{
    const std::string source = SampleSource();
    const std::string expected = TarvikOutput("hello.sb", source);
    TestTempDir sourceDir;
    const std::string sourcePath = sourceDir.file("hello.sb");
    TestWriteFile(sourcePath, source);
    MakeCompilerCopy(sourceDir.path());
    const std::string qvc = sourceDir.file("hello.qvc");
    TestWriteFile(qvc, "\x01"); // the other compile's first byte

    QLockFile other(KorvoCompileLockPath(QString::fromStdString(qvc)));
    ASSERT_TRUE(other.tryLock(0));
    ModuleSession m;
    ASSERT_TRUE(m.opened);
    // The session waits for its turn in an event loop of its own: the other
    // compile ends from a timer.
    bool waited = false;
    QTimer::singleShot(500, [&] {
        waited = m.Pane().contains("<<Waiting for another compile of [hello.sb]>>");
        TestWriteFile(qvc, CompiledBytes(1, 2));
        other.unlock();
    });
    ASSERT_TRUE(m.f.session.CrossCompile(QString::fromStdString(sourcePath), true, false));
    ASSERT_TRUE(WaitFor([&] { return m.f.session.actionState() == ACTION_IDLE; }, 30000));
    EXPECT_EQ(m.f.session.LastOutcome().kind, KORVO_OUTCOME_DONE)
        << m.f.session.LastOutcome().detail.toStdString();
    EXPECT_TRUE(waited) << Visible(m.Pane().toStdString());
    EXPECT_TRUE(m.f.view.messages.isEmpty()) << m.f.view.messages.join('\n').toStdString();
    EXPECT_EQ(TestReadFile(qvc), expected);
    EXPECT_EQ(TestReadFile(m.moduleDir.file("hello")), expected);
}

TEST_F(CrossCompileTest, RefusedUnlessIdleWithAnOpenPortAndAnExistingSource)
{
    TestTempDir sourceDir;
    const std::string sourcePath = sourceDir.file("hello.sb");
    TestWriteFile(sourcePath, SampleSource());
    const QString path = QString::fromStdString(sourcePath);

    SessionFixture closed;
    EXPECT_FALSE(closed.session.CrossCompile(path, false, false));

    TestPty pty;
    SessionFixture f;
    ASSERT_TRUE(f.session.OpenTransport(SerialComms(pty.path)));
    EXPECT_FALSE(
        f.session.CrossCompile(QString::fromStdString(sourceDir.file("none.sb")), false, false));
    EXPECT_FALSE(f.session.CrossCompile(QString::fromStdString(sourceDir.path()), false, false));
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].isEmpty());
    // A dialogue that awaits its answer keeps the others out.
    ASSERT_TRUE(f.session.SendCommand("AT"));
    EXPECT_EQ(pty.Read(300), "AT\r");
    EXPECT_FALSE(f.session.CrossCompile(path, false, false));
    EXPECT_EQ(f.session.actionState(), ACTION_COMMAND);
    EXPECT_EQ(pty.Read(300), "");
    EXPECT_TRUE(closed.view.panes[KORVO_PANE_TERMINAL].isEmpty());
}

// Compilers that fail, crash, cannot start, or succeed without output; the
// argument list each one gets; Tarvik's own refusals. Nothing is downloaded
// after a failed compile.
TEST_F(CrossCompileTest, FailedCompilesEndIdleWithNothingDownloaded)
{
    // A stand-in for the compiler copy: records its arguments and standard
    // input beside itself, then does what the case says.
    const std::string recorder = "#!/bin/sh\n"
                                 "here=$(dirname \"$0\")\n"
                                 "printf '%s\\n' \"$@\" > \"$here/args.txt\"\n"
                                 "cat > \"$here/stdin.txt\"\n"
                                 "echo compiler says hi\n";
    struct Case {
        const char *label;
        std::string script; // "" for Tarvik's copy (vmodule's own hash then)
        mode_t mode;
        std::string sourceName;
        std::string source; // "" for the sample
        bool factory;       // a factory-default program beside the source
        QString shown;      // the compiler's output, shown before the end
        QString expectedEnd;
        QString message; // the message box, "" for none
    };
    const QString fail = QStringLiteral("<<Cross Compile [hello.sb]::FAIL>>\n");
    const QString hi = QStringLiteral("compiler says hi\n");
    const Case cases[] = {
        {"exits 3", recorder + "exit 3\n", 0755, "hello.sb", "", false, hi, hi + fail, ""},
        {"exits 0 without writing the compiled file", recorder + "exit 0\n", 0755, "hello.sb", "",
         false, hi, hi + fail, ""},
        {"crashes", recorder + "kill -SEGV $$\n", 0755, "hello.sb", "", false, hi, hi + fail, ""},
        {"factory program beside the source", recorder + "exit 26\n", 0755, "hello.sb", "", true,
         hi, hi + fail, ""},
        {"cannot be started", recorder, 0644, "hello.sb", "", false, "",
         QStringLiteral("\n<<Cross Compiling [hello.sb]>>\n"),
         QStringLiteral("Failed to X-Compile: Could not launch the cross compiler")},
        {"Tarvik: a compile error", "", 0, "hello.sb", "PRINT (\n", false,
         QStringLiteral("Source : PRINT (\n"), QStringLiteral("Hit any key to exit\n") + fail, ""},
        {"Tarvik: a factory program beside the source", "", 0, "hello.sb", "", true,
         QStringLiteral("Usage::"), QStringLiteral("Hit any key to exit\n") + fail, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestTempDir sourceDir;
        const std::string sourcePath = sourceDir.file(c.sourceName);
        TestWriteFile(sourcePath, c.source.empty() ? SampleSource() : c.source);
        std::vector<std::string> moduleArgs;
        std::string compilerName;
        if (c.script.empty()) {
            compilerName = fs::path(MakeCompilerCopy(sourceDir.path())).filename().string();
        } else {
            moduleArgs = {"--hash", "1A2B,3C4D"};
            compilerName = "Tarv_KX31_1A2B_3C4D";
            TestWriteFile(sourceDir.file(compilerName), c.script);
            ASSERT_EQ(chmod(sourceDir.file(compilerName).c_str(), c.mode), 0);
        }
        const std::string factory = sourceDir.file("Factory" + compilerName.substr(4) + ".qvc");
        if (c.factory)
            TestWriteFile(factory, "factory program");

        ModuleSession m(moduleArgs);
        ASSERT_TRUE(m.opened);
        m.f.session.workFolder = QString::fromStdString(mDir.path());
        ASSERT_TRUE(m.f.session.CrossCompile(QString::fromStdString(sourcePath), true, true));
        ASSERT_TRUE(WaitFor([&] { return m.f.session.actionState() == ACTION_IDLE; }, 30000));
        Pump(200);

        EXPECT_TRUE(m.Pane().endsWith(c.expectedEnd)) << Visible(m.Pane().toStdString());
        ExpectInOrder(m.Pane(), {QStringLiteral("\nAT I 0\r"), QStringLiteral("\nAT I 13\r"),
                                 QStringLiteral("\n<<Cross Compiling [hello.sb]>>\n"), c.shown});
        EXPECT_EQ(m.f.view.messages, c.message.isEmpty() ? QStringList() : QStringList(c.message));
        EXPECT_EQ(ReceivedLines(m.log).find("AT+DEL"), std::string::npos);
        EXPECT_FALSE(FileExists(m.moduleDir.file("hello")));
        if (!c.script.empty() && c.mode == 0755) {
            std::string args =
                sourcePath + "\n/W\n/V\n" + (c.factory ? "/Y\n" + factory + "\n" : "");
            EXPECT_EQ(TestReadFile(sourceDir.file("args.txt")), args);
            EXPECT_EQ(TestReadFile(sourceDir.file("stdin.txt")), "") << "standard input closed";
        }
    }
}

// File names with quotes, blanks and shell syntax reach the compiler as they
// are, as one argument each; nothing in them is executed.
TEST_F(CrossCompileTest, NamesReachTheCompilerAsPlainArguments)
{
    TestTempDir sourceDir;
    const std::string folder = sourceDir.path() + "/a b;touch OOPS";
    fs::create_directories(folder);
    const std::string name = "x \"$(touch OOPS)\" 'y';`touch OOPS`.sb";
    const std::string sourcePath = folder + "/" + name;
    TestWriteFile(sourcePath, SampleSource());
    const std::string compiler = folder + "/Tarv_KX31_1A2B_3C4D";
    // Writes the compiled file where it is expected and succeeds.
    TestWriteFile(compiler, "#!/bin/sh\n"
                            "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                            "src=$1\n"
                            "printf compiled > \"${src%.sb}.qvc\"\n");
    ASSERT_EQ(chmod(compiler.c_str(), 0755), 0);
    // The factory-default program is looked for in the work folder too.
    TestWriteFile(mDir.path() + "/Factory_KX31_1A2B_3C4D.qvc", "f");

    ModuleSession m({"--hash", "1A2B,3C4D"});
    ASSERT_TRUE(m.opened);
    m.f.session.workFolder = QString::fromStdString(mDir.path());
    ASSERT_TRUE(m.f.session.CrossCompile(QString::fromStdString(sourcePath), false, false));
    ASSERT_TRUE(WaitFor([&] { return m.f.session.actionState() == ACTION_IDLE; }, 30000));

    const QString label = QString::fromStdString(name);
    EXPECT_TRUE(m.Pane().endsWith(QStringLiteral("<<Cross Compile [%1]::SUCCESS>>\n").arg(label)))
        << Visible(m.Pane().toStdString());
    EXPECT_EQ(TestReadFile(folder + "/args.txt"),
              sourcePath + "\n/W\n/V\n/Y\n" + mDir.path() + "/Factory_KX31_1A2B_3C4D.qvc\n");
    for (const std::string &where : {mDir.path(), sourceDir.path(), folder})
        EXPECT_FALSE(FileExists(where + "/OOPS")) << where;
}
