// korvo-cli as a real process against vmodule as a real process (over TCP
// and a pseudo-terminal): every operation leaves in the module what Korvo's
// dialogue leaves and prints its result; 'run' runs programs on the PC's
// engine with keys, Ctrl+C and arguments; each way an operation fails gives
// its exit code and one line; output into files carries no progress line.
#include "TerminalPrograms.h"
#include "TerminalTestSupport.h"

#include "support/TestCommandLine.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Substring test behind every "holds" check in these tests; an empty piece always counts as held,
// since find of an empty string answers 0.
bool Contains(const std::string &text, const std::string &piece)
{
    return text.find(piece) != std::string::npos;
}

// Lines of a text (without their ends).
std::vector<std::string> Lines(const std::string &text)
{
    // Splits at LF only, so a CR stays at the end of its line, and a final newline gives no empty
    // last line: "a\n\nb\n" gives "a", "" and "b", and "" gives no lines at all.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        // For the last, unended line end is text.size(), so at passes the end and the loop stops
        // without adding an empty line.
        at = end + 1;
    }
    return lines;
}

// first is taken by value, so the caller's vector stays as it was and the copy comes back with
// second appended; the tests nest Join calls to build connection, options and command in that
// order.
Args Join(Args first, const Args &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Runs korvo-cli once in folder, with input as its standard input, and collects its exit code and
// both outputs; the one-minute default covers the slow module dialogues, and callers lower it
// where a case must end sooner.
TestProcessResult Cli(const Args &args, const std::string &folder, const std::string &input = "",
                      int timeoutMs = 60000)
{
    return TestRunProcess(QV_KORVO_CLI_PATH, args, folder, input, timeoutMs);
}

// Failure text for an expectation: the exit code and both outputs run through Visible, so control
// characters such as the tabs and CRs of module answers show up in the report.
std::string Report(const TestProcessResult &r)
{
    return "exit " + std::to_string(r.exitCode) + "\nstdout: " + Visible(r.out) +
           "\nstderr: " + Visible(r.err);
}

// A failure tells itself in exactly one line on standard error.
void ExpectOneLine(const TestProcessResult &r, const std::string &piece)
{
    // Lines counts LF-separated lines, so a message without a final newline still counts as one,
    // while an empty standard error gives zero lines and fails.
    EXPECT_EQ(Lines(r.err).size(), 1u) << Report(r);
    EXPECT_TRUE(Contains(r.err, piece)) << Report(r);
}

bool Exists(const std::string &path)
{
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing out of the test.
    std::error_code ec;
    return fs::exists(path, ec);
}

// What Tarvik makes of a source NAME.sb in a folder of its own (the name is
// part of the output).
std::string TarvikOutput(const std::string &name, const std::string &source)
{
    // A fresh folder per call, so only this source's output is read back; the resulting .qvc is
    // the reference that module files and cross-compiled output are compared with byte for byte.
    TestTempDir dir;
    TestWriteFile(dir.file(name + ".sb"), source);
    TestProcessResult run = TestRunProcess(QV_TARVIK_PATH, {name + ".sb"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.out;
    return TestReadFile(dir.file(name + ".qvc"));
}

void MakeCompilerCopy(const std::string &folder)
{
    // Tarvik's /copy puts a compiler copy into folder; xcompile and xload look for that copy, and
    // the failures test runs xcompile before calling this to get "no compiler copy".
    TestProcessResult run = TestRunProcess(QV_TARVIK_PATH, {"/copy", "/f", folder});
    ASSERT_EQ(run.exitCode, 0) << run.out;
}

// vmodule in a fresh folder, over TCP or a pseudo-terminal, with a log; the
// connection arguments that reach it.
struct Module {
    // vmodule gets "--tcp 0" or "--pty", then its file folder and log, then extra (such as a baud
    // rate or a language hash); the folders used here are members built before process.
    explicit Module(bool tcp, const Args &extra = {})
        : process(Join(Join(tcp ? Args{"--tcp", "0"} : Args{"--pty"},
                            {"--dir", dir.path(), "--log", logDir.file("vmodule.log")}),
                       extra))
    {
    }
    Args Connection() const
    {
        const std::string &at = process.Announce();
        std::size_t colon = at.rfind(':');
        if (at.rfind("/dev/", 0) == 0)
            return {"COM=" + at};
        return {"IP=" + at.substr(0, colon), "TCP=" + at.substr(colon + 1)};
    }
    // Reads what the module stored under name in its folder, which is how the tests see what a
    // download left there.
    std::string File(const std::string &name) const { return TestReadFile(dir.file(name)); }
    std::string Log() const { return TestReadFile(logDir.file("vmodule.log")); }

    // Declared before process on purpose: members are built in declaration order, so both folders
    // exist when process's initializer asks for their paths.
    TestTempDir dir;
    TestTempDir logDir;
    VmoduleProcess process;
};

// Waits (without asserting how long it took) until done() or 10 s.
bool Eventually(const std::function<bool()> &done)
{
    // Polls done every 20 ms; the deadline is only looked at after a failed check, and a check
    // that has not come true by then answers false, leaving the caller to turn that into a
    // failure.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// korvo-cli started in the background: its id, its output read as it
// comes. Standard error goes to a pseudo-terminal when asked; standard input
// is a terminal's slave when given, as korvo-cli's controlling terminal with
// korvo-cli in its foreground (and no core file at Ctrl+\\).
class Spawned {
public:
    // Builds the pipes or terminal first, forks, rewires the child's standard streams and execs
    // korvo-cli; the parent keeps only the read ends, which ReadSome drains into result.
    Spawned(const Args &args, const std::string &folder, bool stderrTerminal = false,
            int stdinTerminal = -1)
    {
        int out[2];
        int err[2] = {-1, -1};
        int master = -1;
        int slave = -1;
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        // A pseudo-terminal on standard error makes korvo-cli see a terminal there, which the
        // progress test needs; otherwise standard error is a pipe like standard output.
        if (stderrTerminal) {
            if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
                throw std::runtime_error("openpty failed");
        } else if (pipe(err) != 0) {
            throw std::runtime_error("pipe failed");
        }
        mPid = fork();
        if (mPid == 0) {
            // setsid makes the child a session leader without a terminal, so TIOCSCTTY can make
            // the given slave its controlling terminal, with the child in its foreground group;
            // keys typed on the master such as Ctrl+C then reach korvo-cli as signals.
            if (stdinTerminal >= 0) {
                setsid();
                ioctl(stdinTerminal, TIOCSCTTY, 0);
                dup2(stdinTerminal, 0);
                rlimit none{0, 0};
                setrlimit(RLIMIT_CORE, &none);
            } else {
                // Without a terminal, standard input is /dev/null, so korvo-cli reads end of input
                // at once instead of the test's own standard input.
                dup2(open("/dev/null", O_RDONLY), 0);
            }
            dup2(out[1], 1);
            dup2(stderrTerminal ? slave : err[1], 2);
            // A child that cannot enter the folder or exec korvo-cli ends with 127, which then
            // shows as the exit code in the test's reports.
            if (chdir(folder.c_str()) != 0)
                _exit(127);
            // execv wants char pointers; the strings of args stay alive in the child until execv
            // replaces the process, so handing it their buffers is enough.
            std::vector<char *> argv{const_cast<char *>(QV_KORVO_CLI_PATH)};
            for (const std::string &arg : args)
                argv.push_back(const_cast<char *>(arg.c_str()));
            argv.push_back(nullptr);
            execv(QV_KORVO_CLI_PATH, argv.data());
            _exit(127);
        }
        // The parent closes its copy of each write end: while any writer stays open a read never
        // sees end of file, and Wait would run until its 60 s limit.
        close(out[1]);
        mOut = out[0];
        if (stderrTerminal) {
            // With the slave closed here, the master reads EIO once korvo-cli's standard error
            // goes away, which ReadSome takes as the end of that stream.
            close(slave);
            mErr = master;
        } else {
            close(err[1]);
            mErr = err[0];
        }
    }
    // A process still running at the end of a test is killed and then reaped through Wait, which
    // also closes the read ends.
    ~Spawned()
    {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            Wait();
        }
    }
    pid_t Pid() const { return mPid; }
    // Reads until standard output holds piece (or 20 s).
    bool OutputHas(const std::string &piece)
    {
        // Keeps reading in 50 ms slices until standard output holds piece; output read while
        // waiting stays in result, so a later Wait returns all of it.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Contains(result.out, piece) && std::chrono::steady_clock::now() < until)
            ReadSome(50);
        return Contains(result.out, piece);
    }
    // Reads everything until the process ends; answers its result.
    const TestProcessResult &Wait()
    {
        // Drains both streams until each has closed or 60 s have passed, closes what is left, then
        // blocks in waitpid; a process ended by a signal gets exit code -1, which the terminal
        // test expects for Ctrl+\\.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((mOut >= 0 || mErr >= 0) && std::chrono::steady_clock::now() < until)
            ReadSome(100);
        for (int *fd : {&mOut, &mErr})
            if (*fd >= 0)
                close(*fd), *fd = -1;
        int status = 0;
        if (mPid > 0 && waitpid(mPid, &status, 0) == mPid)
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // With mPid cleared, a second Wait or the destructor neither kills nor reaps again, and
        // both get the same stored result.
        mPid = -1;
        return result;
    }
    TestProcessResult result;

private:
    void ReadSome(int ms)
    {
        // A stream already closed has fd -1, which poll ignores; no data within ms, or a failed
        // poll, simply returns and the caller's loop tries again.
        pollfd fds[2] = {{mOut, POLLIN, 0}, {mErr, POLLIN, 0}};
        if (poll(fds, 2, ms) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // Index 0 is standard output and index 1 standard error, so i picks both the text the
            // bytes join and the descriptor that gets cleared.
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            // End of file, or any read error except an interrupted call, closes that stream and
            // marks it -1, so Wait's loop ends once both are marked.
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                // A terminal's master reads EIO once the last writer left.
                close(fds[i].fd);
                (i == 0 ? mOut : mErr) = -1;
            }
        }
    }
    // -1 stands for no child: the destructor then kills nothing and Wait skips waitpid.
    pid_t mPid = -1;
    int mOut = -1;
    int mErr = -1;
};

// Serves a scripted module until korvo-cli has ended; answers its result.
const TestProcessResult &ServeUntilEnded(ScriptedModule &module, Spawned &cli)
{
    // The callback tells Serve when korvo-cli has ended: WNOWAIT only looks at the exit without
    // reaping it, so cli.Wait can still collect the status, and WNOHANG answers 0 with si_pid left
    // 0 while korvo-cli runs, hence the pid check.
    module.Serve(
        [&] {
            siginfo_t info{};
            return waitid(P_PID, id_t(cli.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == cli.Pid();
        },
        30000);
    return cli.Wait();
}

// A shell command line of korvo-cli with these arguments, each quoted.
std::string ShellLine(const Args &args)
{
    // Each argument is wrapped in single quotes so the shell keeps spaces and tabs as they are; an
    // argument holding a single quote itself would not survive this quoting.
    std::string line = "'" + std::string(QV_KORVO_CLI_PATH) + "'";
    for (const std::string &arg : args)
        line += " '" + arg + "'";
    return line;
}

// A TCP port of 127.0.0.1 that was free a moment ago.
int FreePort()
{
    // Binding port 0 lets the kernel pick an unused loopback port, getsockname reads which one,
    // and the socket is closed again; the port is then used as one nothing listens on, or handed
    // to IPSERVER to listen on.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A program whose only output is one known line, used wherever the tests need something to
// compile, download or run and then recognise.
const std::string kHello = "PRINT \"hello from the module\\n\"\n";

// Takes two keys, then a line.
const std::string kTwoKeysThenALine = "DIM k, n, s$\n"
                                      "FUNCTION OnKey()\n"
                                      "  k = INKEY()\n"
                                      "  WHILE k >= 0\n"
                                      "    PRINT k; \" \"\n"
                                      "    n = n + 1\n"
                                      "    IF n >= 2 THEN\n"
                                      "      EXITFUNC 0\n"
                                      "    ENDIF\n"
                                      "    k = INKEY()\n"
                                      "  ENDWHILE\n"
                                      "ENDFUNC 1\n"
                                      "ONEVENT EVKEY CALL OnKey\n"
                                      "WAITEVENT\n"
                                      "s$ = INLINE(\"\")\n"
                                      "PRINT \"[\"; s$; \"]\\n\"\n";

// Bytes 0..255 and some more, so every byte value travels.
std::string AllBytes()
{
    // Three rounds of 0..255, each value XORed with the round number, so every byte value appears
    // three times and in a different order each round: round 1 starts 1, 0, 3, 2, and the whole is
    // 768 bytes.
    std::string bytes;
    for (int round = 0; round < 3; ++round)
        for (int value = 0; value < 256; ++value)
            bytes += char(value ^ round);
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------
// Every operation, over both transports
// ---------------------------------------------------------------------------

class KorvoCliOperations : public ::testing::TestWithParam<bool> {};

// One module per transport, and every command run against it in turn, each checked by its exact
// output and by what it left in the module's folder or configuration keys.
TEST_P(KorvoCliOperations, LeaveInTheModuleWhatKorvosDialoguesLeave)
{
    Module module(GetParam());
    // An empty announcement means vmodule never got ready, and every later step would only fail to
    // connect.
    ASSERT_FALSE(module.process.Announce().empty());
    TestTempDir work;
    const std::string data = AllBytes();
    TestWriteFile(work.file("data.bin"), data);
    TestWriteFile(work.file("notes.txt"), "first line\r\nsecond \"quoted\" line\n");
    TestWriteFile(work.file("prog.sb"), kHello);
    TestWriteFile(work.file("hello.sb"), kHello);
    const std::string compiled = TarvikOutput("hello", kHello);
    TestWriteFile(work.file("loaded.qvc"), compiled);
    // The empty middle line is skipped by batch: the expected output shows only the two commands,
    // each followed by its answers.
    TestWriteFile(work.file("cmds.txt"), "AT I 0\n\nAT I 3\n");
    TestWriteFile(work.file("keys.txt"), "KEY one\nKEY two\n");
    const std::string blob = data.substr(0, 100);
    TestWriteFile(work.file("blob.bin"), blob);
    // Fifteen bytes, matching the "15 bytes sent" expected below: 3 for AT+, 3 for DEL, the space,
    // two quotes, the five letters of the name and the closing CR.
    TestWriteFile(work.file("erase.txt"), "AT+DEL \"notes\"\r");
    MakeCompilerCopy(work.path());
    // The module keeps its configuration keys in this file, so keys and ukeys are checked by
    // reading it directly.
    const std::string store = module.dir.file("vmodule-configuration-keys");

    struct Step {
        Args args;
        std::string out; // standard output, exactly ("*" + text: holds text)
        std::function<void()> check;
    };
    // Order matters: put+ makes notes and data, stream later removes notes, xload makes hello for
    // del --app to remove, and source makes prog for runapp, so the final listing holds exactly
    // what survives.
    const Step steps[] = {
        {{"at", "AT I 0", "AT"}, "10\t0\tKX31\n00\n00\n", [] {}},
        {{"put", "data.bin"}, "", [&] { EXPECT_EQ(module.File("data.bin"), data); }},
        {{"put", "notes.txt", "Renamed.TXT"},
         "",
         [&] { EXPECT_EQ(module.File("Renamed.TXT"), TestReadFile(work.file("notes.txt"))); }},
        {{"put+", "notes.txt", "data.bin"},
         "--------------------------->\nnotes\ndata\n--------------------------->\n"
         "Total 2 files downloaded\n",
         [&] {
             EXPECT_EQ(module.File("notes"), TestReadFile(work.file("notes.txt")));
             EXPECT_EQ(module.File("data"), data);
         }},
        {{"load", "loaded.qvc"}, "", [&] { EXPECT_EQ(module.File("loaded"), compiled); }},
        {{"xload", "hello.sb", "--run"},
         "*Compile OK",
         [&] {
             EXPECT_EQ(module.File("hello"), compiled);
             // The log is written as the module works, so Eventually waits for the received AT+RUN
             // line instead of reading the log only once.
             EXPECT_TRUE(Eventually([&] { return Contains(module.Log(), "< AT+RUN \"hello\""); }))
                 << module.Log();
         }},
        {{"xcompile", "prog.sb"},
         "*Compile OK",
         [&] {
             EXPECT_EQ(TestReadFile(work.file("prog.qvc")), TarvikOutput("prog", kHello));
             // xcompile only compiles in the work folder and sends nothing, so prog is still
             // absent until the source step has the module compile it.
             EXPECT_FALSE(Exists(module.dir.file("prog")));
         }},
        // The module compiles a source itself; its program then runs there.
        {{"source", "prog.sb"}, "", [&] { EXPECT_TRUE(Exists(module.dir.file("prog"))); }},
        {{"runapp", "prog"}, "hello from the module\n", [] {}},
        {{"batch", "cmds.txt"}, "AT I 0\n10\t0\tKX31\n00\nAT I 3\n10\t3\t8.1.0.0\n00\n", [] {}},
        {{"keys", "keys.txt"},
         "",
         [&] {
             // Each line of keys.txt is stored as an skey entry, kept in the file's order.
             EXPECT_TRUE(Contains(TestReadFile(store), "skey \"KEY one\"\nskey \"KEY two\"\n"))
                 << TestReadFile(store);
         }},
        {{"ukeys", "blob.bin", "100", "40"},
         "Copied to User Config Key :: 100 to 103\n",
         [&] {
             const std::string keys = TestReadFile(store);
             // 100 bytes at 40 a key fill keys 100, 101 and 102 with 40, 40 and 20 bytes; substr
             // at 80 answers just those last 20.
             for (int key = 0; key < 3; ++key)
                 EXPECT_TRUE(Contains(keys, "user " + std::to_string(100 + key) + " \"" +
                                                EscapedOf(blob.substr(key * 40, 40)) + "\"\n"))
                     << key << ": " << keys;
             // An empty key after the data closes the set, which is why the reported range ends at
             // 103 and not at 102.
             EXPECT_TRUE(Contains(keys, "user 103 \"\"\n")) << keys;
         }},
        {{"ukeys", "blob.bin", "200", "--no-marker"},
         "Copied to User Config Key :: 200 to 200\n",
         [&] { EXPECT_FALSE(Contains(TestReadFile(store), "user 201")); }},
        // A stream is raw bytes: this one is a command the module carries out.
        {{"stream", "erase.txt"},
         "15 bytes sent\n",
         [&] { EXPECT_TRUE(Eventually([&] { return !Exists(module.dir.file("notes")); })); }},
        {{"del", "data.bin"}, "", [&] { EXPECT_FALSE(Exists(module.dir.file("data.bin"))); }},
        {{"del", "hello", "--app"}, "", [&] { EXPECT_FALSE(Exists(module.dir.file("hello"))); }},
        {{"dir"}, "*Renamed.TXT\n", [] {}},
    };
    // Each step starts a new korvo-cli, so no state carries between steps except what the module
    // and the work folder hold; standard error must stay empty on every success.
    for (const Step &step : steps) {
        std::string shown;
        for (const std::string &arg : step.args)
            shown += arg + " ";
        SCOPED_TRACE(shown);
        TestProcessResult r = Cli(Join(module.Connection(), step.args), work.path());
        EXPECT_EQ(r.exitCode, 0) << Report(r);
        EXPECT_EQ(r.err, "") << Report(r);
        // A leading "*" turns the expectation into a substring check, used where the compiler's
        // messages surround the part that matters.
        if (step.out.rfind("*", 0) == 0)
            EXPECT_TRUE(Contains(r.out, step.out.substr(1))) << Report(r);
        else
            EXPECT_EQ(r.out, step.out) << Report(r);
        step.check();
    }
    // The listing names what the module holds, one name a line.
    TestProcessResult listing = Cli(Join(module.Connection(), {"dir"}), work.path());
    // The listing gets a leading newline so each name is matched as a whole line: "data" would
    // otherwise also match "data.bin".
    for (const char *name : {"Renamed.TXT", "data", "loaded", "prog"})
        EXPECT_TRUE(Contains("\n" + listing.out, std::string("\n") + name + "\n")) << listing.out;
    EXPECT_FALSE(Contains(listing.out, "data.bin")) << listing.out;
    // Nothing of the engine's start-up is left in the work folder: only
    // 'run' starts the engine.
    EXPECT_FALSE(Exists(work.file("Korvo.def")));
}

INSTANTIATE_TEST_SUITE_P(Transports, KorvoCliOperations, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &transport) {
                             // Names the two instances Tcp and Pty, so a failing test names its
                             // transport.
                             return std::string(transport.param ? "Tcp" : "Pty");
                         });

// --json: every command prints one JSON object a line on standard output
// and nothing else there, with the common fields and what it did.
TEST(KorvoCliJson, EveryCommandReportsWhatItDid)
{
    // --json runs go over TCP only; each case then checks the fields common to every report and
    // the ones its own command adds.
    Module module(true);
    TestTempDir work;
    TestWriteFile(work.file("data.bin"), AllBytes());
    TestWriteFile(work.file("hello.sb"), kHello);
    TestWriteFile(work.file("loaded.qvc"), TarvikOutput("hello", kHello));
    TestWriteFile(work.file("cmds.txt"), "AT I 0\n");
    TestWriteFile(work.file("keys.txt"), "KEY one\n");
    TestWriteFile(work.file("fails.sb"), "DIM z\nz = 1 / z\n");
    MakeCompilerCopy(work.path());
    // 768 bytes, the size every file entry of data.bin must report.
    const qint64 size = qint64(AllBytes().size());
    using Check = std::function<void(const QJsonObject &)>;
    // Looks at the last entry of files, the one the command just wrote, and requires its path,
    // module name, size and complete flag.
    auto file = [](const QJsonObject &r, const char *path, const char *name, qint64 bytes) {
        const QJsonObject f = r["files"].toArray().last().toObject();
        EXPECT_EQ(f["path"].toString(), path);
        EXPECT_EQ(f["name"].toString(), name);
        EXPECT_EQ(f["bytes"].toInteger(), bytes);
        EXPECT_TRUE(f["complete"].toBool());
    };
    // True when any string of the array contains text, so a case can pick one answer out of
    // everything the module sent.
    auto holds = [](const QJsonValue &array, const char *text) {
        for (const QJsonValue &item : array.toArray())
            if (item.toString().contains(QLatin1String(text)))
                return true;
        return false;
    };
    struct Case {
        Args args;
        int exitCode;
        Check check;
    };
    // With 512 bytes a key, the 768 bytes take keys 300 and 301 and the empty closing key 302, as
    // 100 bytes at 40 took 100 to 103 above; stream's 7 bytes are "AT I 0" and its newline.
    const Case cases[] = {
        {{"at", "AT I 0"}, 0, [&](auto &r) { EXPECT_TRUE(holds(r["answers"], "10\t0\tKX31")); }},
        {{"put", "data.bin", "Other.bin"},
         0,
         [&](auto &r) { file(r, "data.bin", "Other.bin", size); }},
        {{"put+", "data.bin"}, 0, [&](auto &r) { file(r, "data.bin", "data", size); }},
        {{"load", "loaded.qvc"}, 0, [&](auto &r) { EXPECT_EQ(r["files"].toArray().size(), 1); }},
        {{"xcompile", "hello.sb"},
         0,
         [&](auto &r) { EXPECT_TRUE(holds(r["compiler"], "Compile OK")); }},
        {{"xload", "hello.sb", "--run"},
         0,
         [&](auto &r) {
             EXPECT_TRUE(holds(r["compiler"], "Compile OK"));
             EXPECT_EQ(r["files"].toArray().last()["name"].toString(), "hello");
         }},
        {{"source", "hello.sb"}, 0, [&](auto &r) { EXPECT_EQ(r["files"].toArray().size(), 1); }},
        {{"runapp", "hello"},
         0,
         [&](auto &r) {
             EXPECT_TRUE(holds(r["answers"], "hello from the module"));
             EXPECT_EQ(r["output"].toString(), "hello from the module\n");
         }},
        {{"batch", "cmds.txt"}, 0, [&](auto &r) { EXPECT_TRUE(holds(r["answers"], "KX31")); }},
        {{"keys", "keys.txt"}, 0, [&](auto &r) { EXPECT_TRUE(r["error"].isUndefined()); }},
        {{"ukeys", "data.bin", "300", "512"},
         0,
         [&](auto &r) {
             EXPECT_EQ(r["keys"]["first"].toInt(), 300);
             EXPECT_EQ(r["keys"]["last"].toInt(), 302);
         }},
        {{"stream", "cmds.txt"}, 0, [&](auto &r) { EXPECT_EQ(r["files"][0]["bytes"].toInt(), 7); }},
        {{"del", "Other.bin"}, 0, [&](auto &r) { EXPECT_TRUE(holds(r["answers"], "00")); }},
        {{"dir"}, 0, [&](auto &r) { EXPECT_TRUE(r["names"].toArray().contains("hello")); }},
        {{"run", "hello.sb"},
         0,
         [&](auto &r) {
             EXPECT_EQ(r["program"]["exit"].toString(), "end");
             EXPECT_EQ(r["output"].toString(), "hello from the module\n");
         }},
        {{"run", "fails.sb"},
         1,
         [&](auto &r) {
             EXPECT_EQ(r["program"]["exit"].toString(), "error");
             EXPECT_EQ(r["program"]["error"].toString(), "01\t0602\tRUN_DIVIDE_BY_0");
             EXPECT_EQ(r["outcome"].toString(), "module-error");
         }},
        {{"put", "none.bin"},
         3,
         [&](auto &r) {
             EXPECT_EQ(r["outcome"].toString(), "local");
             EXPECT_EQ(r["error"].toString(), "no such file: none.bin");
         }},
        {{"dir", "extra"}, 4, [&](auto &r) { EXPECT_EQ(r["outcome"].toString(), "usage"); }},
    };
    // The announced text doubles as the port name every report must carry, since Connection splits
    // that same text into IP= and TCP=.
    const QString port = QString::fromStdString(module.process.Announce());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        // --json goes between the connection options and the command, the same place korvo-cli's
        // other options take.
        TestProcessResult r = Cli(Join(Join(module.Connection(), {"--json"}), c.args), work.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << Report(r);
        // Exactly one line on standard output: the report, with nothing else printed next to it.
        ASSERT_EQ(Lines(r.out).size(), 1u) << Report(r);
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << Report(r);
        const QJsonObject report = document.object();
        EXPECT_EQ(report["command"].toString().toStdString(), c.args[0]);
        EXPECT_EQ(report["exit"].toInt(), c.exitCode);
        EXPECT_TRUE(report["seconds"].isDouble());
        // error is present exactly when the command failed; the four arrays are present on every
        // report, empty or not.
        EXPECT_EQ(report["error"].isUndefined(), c.exitCode == 0) << Report(r);
        for (const char *field : {"operands", "files", "answers", "compiler"})
            EXPECT_TRUE(report[field].isArray()) << field;
        // Usage errors (exit 4) skip the port and outcome checks here; that case's own check looks
        // at outcome.
        if (c.exitCode != 4) {
            EXPECT_EQ(report["port"].toString(), port);
            // Success must say "done"; for a failure the value is compared with itself, so only
            // the case's own check fixes which outcome it is.
            EXPECT_EQ(report["outcome"].toString(),
                      c.exitCode == 0 ? "done" : report["outcome"].toString());
        }
        c.check(report);
    }
}

// ---------------------------------------------------------------------------
// run: programs on the PC's engine
// ---------------------------------------------------------------------------

TEST(KorvoCliRun, ProgramsRunWithThePortKeysAndTheirEnding)
{
    // Each case writes its source as p.sb, runs it with its input on standard input, and checks
    // the exit code, standard output and the line on standard error.
    Module module(true);
    TestTempDir work;
    struct Case {
        const char *label;
        std::string source; // written as NAME.sb, NAME = "p"
        Args extra;         // after "run p.sb"
        std::string input;
        int exitCode;
        std::string out; // exactly ("*" + text: holds text)
        std::string err; // held by the one line on standard error ("" none)
    };
    // In the key cases CR LF arrives as one Enter and a lone LF as Enter too, so "ab\r\nc\nd"
    // gives 97 98 13 99 13 100, six keys; with "abcd\r\ne\n" two keys go to OnKey, INLINE then
    // takes "cd", and "e" is never read.
    const Case cases[] = {
        {"asks the module for its type",
         kTypeQueryProgram,
         {},
         "",
         0,
         "type:\n10\t0\tKX31\r\n",
         ""},
        {"ends at STOP",
         "PRINT \"one\\n\"\nSTOP\nPRINT \"two\\n\"\n",
         {},
         "",
         0,
         "one\n",
         "p.sb:2: STOP"},
        {"ends in an error nothing handles",
         "DIM z\nPRINT \"before\\n\"\nz = 1 / z\n",
         {},
         "",
         1,
         "before\n",
         "p.sb ended in an error: 01\t0602\tRUN_DIVIDE_BY_0"},
        {"does not compile",
         "DIM z\nz = = 1\nPRINT \"never\\n\"\n",
         {},
         "",
         3,
         "",
         "p.sb does not compile at line 2 (z = = 1)"},
        {"reads keys: Enter is 13, CR LF one Enter",
         "DIM k, n\n"
         "FUNCTION OnKey()\n"
         "  k = INKEY()\n"
         "  WHILE k >= 0\n"
         "    PRINT k; \" \"\n"
         "    n = n + 1\n"
         "    k = INKEY()\n"
         "  ENDWHILE\n"
         "  IF n >= 6 THEN\n"
         "    EXITFUNC 0\n"
         "  ENDIF\n"
         "ENDFUNC 1\n"
         "ONEVENT EVKEY CALL OnKey\n"
         "WAITEVENT\n"
         "PRINT \"\\nkeys \"; n; \"\\n\"\n",
         {},
         "ab\r\nc\nd",
         0,
         "97 98 13 99 13 100 \nkeys 6\n",
         ""},
        // More keys than the queue holds at once: none is lost.
        {"reads more keys than the queue holds",
         "DIM k, n\n"
         "FUNCTION OnKey()\n"
         "  k = INKEY()\n"
         "  WHILE k >= 0\n"
         "    n = n + 1\n"
         "    k = INKEY()\n"
         "  ENDWHILE\n"
         "  IF n >= 200 THEN\n"
         "    EXITFUNC 0\n"
         "  ENDIF\n"
         "ENDFUNC 1\n"
         "ONEVENT EVKEY CALL OnKey\n"
         "WAITEVENT\n"
         "PRINT \"keys \"; n; \"\\n\"\n",
         {},
         std::string(200, 'k'),
         0,
         "keys 200\n",
         ""},
        {"asks for a line",
         "DIM s$\ns$ = INLINE(\"name?\")\nPRINT \"[\"; s$; \"]\\n\"\n",
         {},
         "Bob\n",
         0,
         "[Bob]\n",
         ""},
        // INLINE and keys take what they need from a pipe, no more.
        {"gives two INLINEs a line each",
         "DIM a$, b$\na$ = INLINE(\"\")\nb$ = INLINE(\"\")\n"
         "PRINT \"[\"; a$; \"][\"; b$; \"]\\n\"\n",
         {},
         "one\ntwo\n",
         0,
         "[one][two]\n",
         ""},
        {"reads two keys, then a line",
         kTwoKeysThenALine,
         {},
         "abcd\r\ne\n",
         0,
         "97 98 [cd]\n",
         ""},
        {"prints what looks like a response line",
         "PRINT \"\\n00\\rmore\\n\"\n",
         {},
         "",
         0,
         "\n00\rmore\n",
         ""},
        // Arguments the engine ignores without a Korvo.def that declares
        // argc and argv; one that no command line can carry is refused.
        {"ignores arguments", "PRINT \"ran\\n\"\n", {"one", "two"}, "", 0, "ran\n", ""},
        {"refuses a quote in an argument",
         "PRINT \"ran\\n\"\n",
         {"a\"b"},
         "",
         4,
         "",
         "cannot hold a quote"},
    };
    // One file name for every case: each case writes p.sb again before its run.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestWriteFile(work.file("p.sb"), c.source);
        TestProcessResult r =
            Cli(Join(Join(module.Connection(), {"run", "p.sb"}), c.extra), work.path(), c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << Report(r);
        if (c.out.rfind("*", 0) == 0)
            EXPECT_TRUE(Contains(r.out, c.out.substr(1))) << Report(r);
        else
            EXPECT_EQ(r.out, c.out) << Report(r);
        // "asks for a line" is kept out of the empty check because INLINE's prompt goes to
        // standard error; as its err is empty it falls through every branch below and that stream
        // goes unchecked.
        if (c.err.empty() && c.label != std::string("asks for a line")) {
            EXPECT_EQ(r.err, "") << Report(r);
        } else if (c.exitCode == 1 || c.exitCode == 3) {
            // The failure's one line, then where it stands in the source
            // (KorvoSourcePlaceTest).
            ASSERT_FALSE(Lines(r.err).empty()) << Report(r);
            EXPECT_TRUE(Contains(Lines(r.err).front(), c.err)) << Report(r);
        } else if (!c.err.empty()) {
            // Every other failure expected here (STOP, a refused argument) must be exactly one
            // line.
            ExpectOneLine(r, c.err);
        }
    }
    // The prompt of INLINE shows on standard error.
    TestWriteFile(work.file("p.sb"), "DIM s$\ns$ = INLINE(\"name?\")\n");
    // A name without .sb is accepted; with "x\n" as input the prompt "name?" must be all of
    // standard error, without a newline after it.
    TestProcessResult asked = Cli(Join(module.Connection(), {"run", "p"}), work.path(), "x\n");
    EXPECT_EQ(asked.exitCode, 0) << Report(asked);
    EXPECT_EQ(asked.err, "name?") << Report(asked);
    // A program outside the current folder, or none at all.
    TestProcessResult elsewhere =
        Cli(Join(module.Connection(), {"run", work.file("p.sb")}), module.dir.path());
    EXPECT_EQ(elsewhere.exitCode, 4) << Report(elsewhere);
    ExpectOneLine(elsewhere, "not in the current folder");
    TestProcessResult missing = Cli(Join(module.Connection(), {"run", "none.sb"}), work.path());
    EXPECT_EQ(missing.exitCode, 3) << Report(missing);
    ExpectOneLine(missing, "no such file: none.sb");
}

// A file on standard input keeps for the next reader what the program did
// not take.
TEST(KorvoCliRun, WhatTheProgramDoesNotTakeStaysInAFile)
{
    // exec makes input.txt standard input of the whole shell, so korvo-cli and then cat read one
    // open file and share its offset: the keys take "ab", INLINE "cd", and cat finds "rest", which
    // proves korvo-cli read no further than the program asked.
    Module module(true);
    TestTempDir work;
    TestWriteFile(work.file("p.sb"), kTwoKeysThenALine);
    TestWriteFile(work.file("input.txt"), "abcd\nrest\n");
    TestProcessResult r = TestRunProcess(
        "/bin/sh",
        {"-c",
         "exec <input.txt; " + ShellLine(Join(module.Connection(), {"run", "p.sb"})) + " && cat"},
        work.path());
    EXPECT_EQ(r.exitCode, 0) << Report(r);
    EXPECT_EQ(r.out, "97 98 [cd]\nrest\n") << Report(r);
}

// The engine's configuration keys are set before the program compiles: a
// recursion deeper than the default areas allow runs once they are raised.
// Without a connection option a program runs with no port: the UART routines
// answer as on a closed port, and writing to it is the closed port's error.
TEST(KorvoCliRun, WithoutAConnectionAProgramRunsWithNoPort)
{
    // No connection option at all: run still works, UARTINFO(0) answers 0, and standard error
    // stays empty.
    TestTempDir work;
    TestWriteFile(work.file("noport.sb"), "PRINT \"open: \"; UARTINFO(0); \"\\n\"\n");
    TestProcessResult r = Cli({"run", "noport.sb"}, work.path());
    EXPECT_EQ(r.exitCode, 0) << Report(r);
    EXPECT_EQ(r.out, "open: 0\n") << Report(r);
    EXPECT_EQ(r.err, "") << Report(r);

    TestWriteFile(work.file("write.sb"), "DIM n, q$\nq$ = \"x\"\nn = UARTWRITE(q$)\n");
    // A write to the missing port ends the program in an error, exit 1, naming UART_NOT_OPEN.
    TestProcessResult write = Cli({"run", "write.sb"}, work.path());
    EXPECT_EQ(write.exitCode, 1) << Report(write);
    EXPECT_TRUE(Contains(write.err, "write.sb ended in an error")) << Report(write);
    EXPECT_TRUE(Contains(write.err, "UART_NOT_OPEN")) << Report(write);
    // Another command still needs a connection.
    TestProcessResult dir = Cli({"dir"}, work.path());
    EXPECT_EQ(dir.exitCode, 4) << Report(dir);
    EXPECT_TRUE(Contains(dir.err, "no connection given")) << Report(dir);
}

TEST(KorvoCliRun, ConfigurationKeysAreSetBeforeTheRun)
{
    // DOWN calls itself 40 levels deep and answers 40 when every call returns.
    Module module(true);
    TestTempDir work;
    TestWriteFile(work.file("deep.sb"), "FUNCTION DOWN(X)\n"
                                        "  IF X < 1 THEN\n"
                                        "    EXITFUNC 0\n"
                                        "  ENDIF\n"
                                        "ENDFUNC DOWN(X - 1) + 1\n"
                                        "PRINT INTEGER DOWN(40); \"\\n\"\n");
    // Without keys the run fails, exit 1, with exactly two lines: the OVERFLOW failure and the
    // source line it stopped in.
    TestProcessResult plain = Cli(Join(module.Connection(), {"run", "deep.sb"}), work.path());
    EXPECT_EQ(plain.exitCode, 1) << Report(plain);
    // The failure, then the line the program stopped in.
    EXPECT_EQ(Lines(plain.err).size(), 2u) << Report(plain);
    EXPECT_TRUE(Contains(plain.err, "OVERFLOW\ndeep.sb:5: ENDFUNC DOWN(X - 1) + 1\n"))
        << Report(plain);
    // The keys are given before the command, in the KEY=VALUE form after '=', with a key written
    // in hex, and again after run, and all of them apply: the same program now prints 40.
    TestProcessResult raised = Cli(Join(module.Connection(), {"--cfg", "40=512", "--cfg=0x2A=64",
                                                              "run", "--cfg", "43=256", "deep.sb"}),
                                   work.path());
    EXPECT_EQ(raised.exitCode, 0) << Report(raised);
    EXPECT_EQ(raised.out, "40\n") << Report(raised);
}

// Arguments follow the program's name as in AT+RUN "name" ARG...: a folder
// whose Korvo.def declares argc and argv hands them to the program.
TEST(KorvoCliRun, ArgumentsReachArgcAndArgv)
{
    // Builds a Korvo.def in the work folder that declares argc and a three-entry argv, then checks
    // how run's arguments land in them.
    Module module(true);
    TestTempDir work;
    {
        // Korvo.def compiled without a factory-default program, as the
        // engine's own programs are.
        fs::path old = fs::current_path();
        // The engine compiles in the current folder, so the process moves into the work folder for
        // the session and returns to the old folder afterwards.
        fs::current_path(work.path());
        SessionFixture f;
        f.session.comms.transportType = KORVO_TRANSPORT_SOCKET;
        f.session.comms.isClient = false;
        f.session.comms.tcpPort = 0;
        ASSERT_TRUE(f.session.OpenSession());
        f.session.StartEngine();
        // Any Korvo.def in the folder is removed before the compile, so defs is compiled without
        // it.
        fs::remove("Korvo.def");
        TestWriteFile("defs.sb", "DIM fiTemp AS INTEGER\nDIM fsTemp AS STRING\nDIM argc\n"
                                 "DIM argv[3] AS STRING\n");
        // COMPILE "defs" leaves a file named defs, which the rename below turns into the folder's
        // Korvo.def.
        EXPECT_EQ(f.session.BasicCommand("COMPILE \"defs\""), QVRC_SUCCESS);
        fs::current_path(old);
    }
    fs::rename(work.file("defs"), work.file("Korvo.def"));
    TestWriteFile(work.file("show.sb"), "PRINT argc; \":\"; argv[0]; \",\"; argv[1]; \",\"; "
                                        "argv[2]; \"\\n\"\n");
    struct Case {
        Args arguments;
        int exitCode;
        std::string out;
    };
    // argv[0] always holds the program's name, so no arguments give argc 1, two give 3, and a
    // third does not fit the three entries: exit 4 before anything runs.
    const Case cases[] = {
        {{}, 0, "1:show,,\n"},
        {{"one", "two"}, 0, "3:show,one,two\n"},
        // Text the engine would not read as one token goes as a string.
        {{"two words", "-5"}, 0, "3:show,\"two words\",\"-5\"\n"},
        {{"a", "b", "c"}, 4, ""},
    };
    for (const Case &c : cases) {
        TestProcessResult r =
            Cli(Join(Join(module.Connection(), {"run", "show.sb"}), c.arguments), work.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << Report(r);
        EXPECT_EQ(r.out, c.out) << Report(r);
        if (c.exitCode == 4)
            ExpectOneLine(r, "more arguments than the program's argv holds");
    }
}

TEST(KorvoCliRun, CtrlCGoesToTheProgramAndASecondOneEndsKorvoCli)
{
    // once ends its wait on the first Ctrl+C because the handler answers go = 0; twice answers 1,
    // so the wait goes on and only a second Ctrl+C ends korvo-cli.
    Module module(true);
    TestTempDir work;
    // The handler ends the wait on the first Ctrl+C unless told to go on.
    const std::string source = "DIM go\n"
                               "FUNCTION OnC()\n"
                               "  PRINT \"ctrl-c\\n\"\n"
                               "ENDFUNC go\n"
                               "ONEVENT EVCTRLC CALL OnC\n"
                               "PRINT \"ready\\n\"\n";
    TestWriteFile(work.file("once.sb"), source + "go = 0\nWAITEVENT\nPRINT \"done\\n\"\n");
    TestWriteFile(work.file("twice.sb"), source + "go = 1\nWAITEVENT\n");

    Spawned once(Join(module.Connection(), {"run", "once.sb"}), work.path());
    ASSERT_TRUE(once.OutputHas("ready\n")) << once.result.err;
    // SIGINT is sent to the process directly, as a terminal's Ctrl+C would send it.
    kill(once.Pid(), SIGINT);
    const TestProcessResult &first = once.Wait();
    EXPECT_EQ(first.exitCode, 0) << Report(first);
    EXPECT_EQ(first.out, "ready\nctrl-c\ndone\n") << Report(first);

    Spawned twice(Join(module.Connection(), {"run", "twice.sb"}), work.path());
    ASSERT_TRUE(twice.OutputHas("ready\n")) << twice.result.err;
    kill(twice.Pid(), SIGINT);
    // The handler's line must have arrived before the second signal, so the two signals are not
    // taken as one.
    ASSERT_TRUE(twice.OutputHas("ctrl-c\n"));
    kill(twice.Pid(), SIGINT);
    const TestProcessResult &second = twice.Wait();
    // 130 is 128 plus SIGINT's number 2.
    EXPECT_EQ(second.exitCode, 130) << Report(second);
    EXPECT_TRUE(Contains(second.err, "korvo-cli: run: the program was stopped (Ctrl+C)"))
        << Report(second);
}

// ---------------------------------------------------------------------------
// Failures: each has its exit code and one line
// ---------------------------------------------------------------------------

TEST(KorvoCliFailures, EachFailureHasItsCodeAndOneLine)
{
    // Each case prints exactly one line and exits with the code of its kind: 1 for an error
    // answer, 3 for a local problem, 4 for a usage error.
    Module module(true);
    TestTempDir work;
    TestWriteFile(work.file("data.bin"), "data");
    TestWriteFile(work.file("hello.sb"), kHello);
    TestWriteFile(work.file("notes.qvc"), "not compiled at all");
    TestWriteFile(work.file("bad.sb"), "PRINT (\n");
    // A 40-character name the module refuses as too long, both as a module name and as a file's
    // own name for put+.
    const std::string longName(40, 'n');
    TestWriteFile(work.file(longName + ".txt"), "data");
    TestWriteFile(work.file("victim.sb"), kHello);
    // A local file named like victim.sb's compiled output but holding no compiled program; run
    // must refuse to overwrite it and leave it as it was.
    TestWriteFile(work.file("victim"), "the user's own notes");
    struct Case {
        const char *label;
        Args args;
        int exitCode;
        std::string line; // held by the one line on standard error
    };
    const Case cases[] = {
        {"an error answer",
         {"at", "AT I 0", "AT+BOGUS", "AT I 3"},
         1,
         "the module answered AT+BOGUS with an error: 01\tE007\tUNKNOWN_COMMAND"},
        {"an error answer in a dialogue",
         {"put", "data.bin", longName},
         1,
         "the module answered an error: 01\t1803\tFSA_FILENAME_TOO_LONG"},
        {"a missing file", {"put", "none.bin"}, 3, "no such file: none.bin"},
        {"a folder for a file", {"put+", "data.bin", "."}, 3, "not a file: ."},
        {"a file that is no compiled program",
         {"load", "notes.qvc"},
         3,
         "notes.qvc is not a compiled program"},
        {"no compiler copy", {"xcompile", "hello.sb"}, 3, "no compiler copy Tarv_KX31_"},
        {"a file the compiled program would replace",
         {"run", "victim.sb"},
         3,
         "victim.sb does not compile (victim is not a compiled program; it is not replaced)"},
        {"a module name with a folder",
         {"put", "data.bin", "sub/x"},
         4,
         "a module name has no folder"},
        {"a key number out of range", {"ukeys", "data.bin", "4096"}, 4, "Invalid User Key Number"},
        {"keys beyond the last",
         {"ukeys", "data.bin", "4095"},
         4,
         "The file needs User Keys 4095 to 4096, beyond 4095"},
        {"put+ names the file it ended in",
         {"put+", "data.bin", longName + ".txt"},
         1,
         "put+: " + longName +
             ".txt: the module answered an error: 01\t1803\tFSA_FILENAME_TOO_LONG"},
        {"source names the file it ended in",
         {"source", "hello.sb", "bad.sb"},
         1,
         "source: bad.sb: the module answered an error"},
    };
    // The connection is fixed and only the command changes, so every failure comes from the
    // command alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestProcessResult r = Cli(Join(module.Connection(), c.args), work.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << Report(r);
        ExpectOneLine(r, c.line);
    }
    // The compiler's messages of a failed compile go to standard error, then
    // the failure's line; the prompt to press a key is not among them.
    MakeCompilerCopy(work.path());
    TestProcessResult compile = Cli(Join(module.Connection(), {"xcompile", "bad.sb"}), work.path());
    EXPECT_EQ(compile.exitCode, 3) << Report(compile);
    EXPECT_EQ(compile.out, "") << Report(compile);
    EXPECT_TRUE(Contains(compile.err, "PRINT (")) << Report(compile);
    EXPECT_FALSE(Contains(compile.err, "Hit any key")) << Report(compile);
    EXPECT_EQ(Lines(compile.err).back(), "korvo-cli: xcompile: the cross-compile failed")
        << Report(compile);
    // A name the module has is kept by put, and replaced by put --replace.
    TestWriteFile(module.dir.file("taken"), "old");
    TestProcessResult kept =
        Cli(Join(module.Connection(), {"put", "data.bin", "taken"}), work.path());
    // Without --replace the module's answer is a failure, and the old content stays.
    EXPECT_EQ(kept.exitCode, 1) << Report(kept);
    ExpectOneLine(kept, "FILE_EXISTS");
    EXPECT_EQ(module.File("taken"), "old");
    TestProcessResult replaced =
        Cli(Join(module.Connection(), {"put", "data.bin", "taken", "--replace"}), work.path());
    EXPECT_EQ(replaced.exitCode, 0) << Report(replaced);
    EXPECT_EQ(module.File("taken"), "data");
    // --replace deletes the old file first, which the log shows as a received AT+DEL.
    EXPECT_TRUE(Contains(module.Log(), "< AT+DEL \"taken\"")) << module.Log();
    // The answers before the error were printed; nothing after it was sent.
    TestProcessResult at =
        Cli(Join(module.Connection(), {"at", "AT I 0", "AT+BOGUS", "AT I 3"}), work.path());
    // The answers up to and including the error are printed, and the run stops there.
    EXPECT_EQ(at.out, "10\t0\tKX31\n00\n01\tE007\tUNKNOWN_COMMAND\n");
    // No run of this test, including the first case, ever sent the command after the error.
    EXPECT_FALSE(Contains(module.Log(), "< AT I 3")) << module.Log();
    // Nothing of the failed operations reached the module.
    EXPECT_FALSE(Exists(module.dir.file(longName)));
    EXPECT_FALSE(Exists(module.dir.file("notes")));
    EXPECT_EQ(TestReadFile(work.file("victim")), "the user's own notes");
}

TEST(KorvoCliFailures, AModuleThatStopsAnsweringOrGoesAway)
{
    // Each transport gets its own module, first a stopped one, then one that dies during a wait.
    for (bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "TCP" : "pseudo-terminal");
        TestTempDir work;
        TestWriteFile(work.file("data.bin"), "data");
        {
            Module module(tcp);
            // SIGSTOP freezes vmodule with its connection open, so korvo-cli waits out its 1 s
            // timeout and exits 2.
            kill(module.process.Pid(), SIGSTOP);
            const std::pair<Args, std::string> cases[] = {
                {{"put", "data.bin"},
                 "the module did not answer for 1 s; the module may keep "
                 "an incomplete \"data.bin\""},
                {{"at", "AT I 0"}, "the module did not answer for 1 s"},
            };
            for (const auto &[args, line] : cases) {
                TestProcessResult r =
                    Cli(Join(Join(module.Connection(), {"--timeout", "1"}), args), work.path());
                EXPECT_EQ(r.exitCode, 2) << Report(r);
                ExpectOneLine(r, line);
            }
            // The module runs again; the next command's connection makes it close the file the
            // timed-out put had opened, as the received AT+FCL shows.
            kill(module.process.Pid(), SIGCONT);
            // A module that answers again is told to close the file the put
            // that gave up had opened.
            TestProcessResult r = Cli(Join(module.Connection(), {"at", "AT"}), work.path());
            EXPECT_EQ(r.exitCode, 0) << Report(r);
            EXPECT_TRUE(Eventually([&] { return Contains(module.Log(), "< AT+FCL"); }));
        }
        {
            // Killed while korvo-cli waits for its answer.
            Module module(tcp);
            // Stopped first, so the answer never comes; the half-second sleep gives korvo-cli time
            // to send, and the SIGKILL then ends the connection far inside the 60 s timeout.
            kill(module.process.Pid(), SIGSTOP);
            Spawned waiting(Join(module.Connection(), {"--timeout", "60", "at", "AT I 0"}),
                            work.path());
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            kill(module.process.Pid(), SIGKILL);
            const TestProcessResult &r = waiting.Wait();
            EXPECT_EQ(r.exitCode, 2) << Report(r);
            ExpectOneLine(r, "the connection to the module was lost");
        }
    }
}

TEST(KorvoCliFailures, PortsThatCannotOpen)
{
    TestTempDir work;
    // A port nothing listens on, so connecting to it is refused: a local problem, exit 3.
    const std::string closed = std::to_string(FreePort());
    struct Case {
        Args args;
        int exitCode;
        std::string line;
    };
    // Only the first two can get past their arguments; all the others are refused as usage errors
    // before any connection is tried.
    const Case cases[] = {
        {{"COM=/dev/korvo-cli-no-such-port", "dir"}, 3, "cannot open /dev/korvo-cli-no-such-port"},
        {{"IP=127.0.0.1", "TCP=" + closed, "dir"}, 3, "cannot connect to 127.0.0.1:" + closed},
        {{"dir"}, 4, "no connection given"},
        {{"TCP=2000", "dir"}, 4, "a TCP client needs IP=HOST"},
        {{"COM=1", "BAUD=300", "dir"}, 4, "BAUD=300 is outside 1200..921600"},
        {{"COM=0", "dir"}, 4, "COM=0 is neither a COM number 1..255 nor a device path"},
        {{"COM=256", "dir"}, 4, "COM=256 is outside 1..255"},
        {{"COM=1", "BAUD=fast", "dir"}, 4, "BAUD=fast is outside 1200..921600"},
        {{"COM=1", "ENDCHR=4", "dir"}, 4, "ENDCHR=4 is not 0, 1, 2 or 3"},
        {{"IP=127.0.0.1", "TCP=http", "dir"}, 4, "TCP=http is no TCP port"},
        {{"IP=127.0.0.1", "TCP=70000", "dir"}, 4, "TCP=70000 is no TCP port"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TestProcessResult r = Cli(c.args, work.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << Report(r);
        ExpectOneLine(r, c.line);
    }
}

TEST(KorvoCliFailures, UsageErrorsNameTheProblem)
{
    TestTempDir work;
    struct Case {
        Args args;
        std::string line;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"COM=1", "fly"}, "unknown command fly"},
        {{"COM=1", "FOO=2", "dir"}, "unknown connection option FOO=2"},
        {{"COM=1", "--bogus", "dir"}, "unknown option --bogus"},
        {{"COM=1", "put"}, "put: too few arguments"},
        {{"COM=1", "dir", "x"}, "dir: too many arguments"},
        {{"COM=1", "put", "a", "--run"}, "put does not take --run"},
        {{"COM=1", "put+", "a", "--replace"}, "put+ does not take --replace"},
        {{"COM=1", "--timeout", "soon", "dir"}, "--timeout takes seconds"},
        {{"COM=1", "--chunk", "9", "dir"}, "--chunk takes 16..1008"},
        {{"COM=1", "--log"}, "--log needs a value"},
        {{"COM=1", "--cfg", "43", "run", "p.sb"}, "--cfg takes KEY=VALUE, each 0..65535"},
        {{"COM=1", "--cfg", "43=65536", "run", "p.sb"}, "--cfg takes KEY=VALUE"},
        {{"COM=1", "--cfg", "43=256", "dir"}, "dir does not take --cfg"},
    };
    // Every usage error exits 4 with its reason on standard error and nothing on standard output.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TestProcessResult r = Cli(c.args, work.path());
        EXPECT_EQ(r.exitCode, 4) << Report(r);
        EXPECT_TRUE(Contains(r.err, c.line)) << Report(r);
        EXPECT_EQ(r.out, "");
    }
    // --help exits 0 and its text names every command and the exit codes.
    TestProcessResult help = Cli({"--help"}, work.path());
    EXPECT_EQ(help.exitCode, 0);
    for (const char *command : {"run FILE.sb", "at LINE", "put FILE [NAME]", "put+ FILE",
                                "load FILE.qvc", "xcompile", "xload", "source", "batch", "keys",
                                "ukeys", "stream", "del NAME", "dir", "runapp", "Exit codes"})
        EXPECT_TRUE(Contains(help.out, command)) << command;
}

// korvo-cli's own options as QCommandLineParser reads them: a value after '=',
// "--" ending the options, a flag given no value; the connection options and
// the command keep their grammar.
TEST(KorvoCliFailures, OptionForms)
{
    Module module(true);
    TestTempDir work;
    // connection is reused for the option cases, and at is a complete "at AT I 0" command line.
    const Args connection = module.Connection(), at = Join(connection, {"at", "AT I 0"});
    const std::string usage = "usage: korvo-cli [CONNECTION...]";
    TestCommandLines(
        QV_KORVO_CLI_PATH,
        {
            {Join({"--log=at.log", "--timeout=5", "--wait=5", "--chunk=16"}, at), 0, "10\t0\tKX31",
             ""},
            {Join(connection, {"-v", "at", "AT I 0"}), 0, "10\t0\tKX31", "10\t0\tKX31"},
            // What follows the first line of 'at' is a line, whatever it looks like.
            {Join(at, {"-v"}), 1, "10\t0\tKX31", "the module answered -v with an error"},
            {{"-h"}, 0, usage, ""},
            {{"COM=1", "dir", "--help"}, 0, usage, ""},
            {{"COM=1", "--timeout=soon", "dir"}, 4, "", "--timeout takes seconds, not 'soon'"},
            {{"COM=1", "--wait=-1", "dir"}, 4, "", "--wait takes seconds, not '-1'"},
            {{"COM=1", "--chunk=9", "dir"}, 4, "", "--chunk takes 16..1008, not '9'"},
            {{"COM=1", "--binlog=", "dir"}, 4, "", "--binlog needs a file name"},
            {{"COM=1", "dir", "--wait"}, 4, "", "korvo-cli: --wait needs a value\n"},
            {{"COM=1", "--verbose=1", "dir"}, 4, "", "korvo-cli: --verbose takes no value\n"},
            {{"COM=1", "load", "a.qvc", "--force=yes"}, 4, "", "--force takes no value"},
            {{"COM=1", "--force", "load", "a.qvc"}, 4, "", "unknown option --force"},
            {{"COM=1", "--bogus=1", "dir"}, 4, "", "korvo-cli: unknown option --bogus\n"},
            {{"COM=1", "-x", "dir"}, 4, "", "korvo-cli: unknown option -x\n"},
            {{"COM=1", "--", "--log", "dir"}, 4, "", "korvo-cli: unknown command --log\n"},
        },
        work.path());
    // The log file named with --log= holds the module's answer as received, CR and LF as they
    // came.
    EXPECT_EQ(TestReadFile(work.file("at.log")), "\n10\t0\tKX31\r\n00\r");
}

// ---------------------------------------------------------------------------
// Language hashes
// ---------------------------------------------------------------------------

TEST(KorvoCliHash, AProgramForAnotherLanguageIsNotWrittenUnlessForced)
{
    // The module answers with its own language hash, so programs compiled for the default language
    // do not match it.
    Module module(true, {"--hash", "1234,ABCD"});
    TestTempDir work;
    const std::string compiled = TarvikOutput("hello", kHello);
    TestWriteFile(work.file("hello.qvc"), compiled);
    TestWriteFile(work.file("other.sb"), kHello);
    // A copy named for the module's hash that writes its own.
    fs::copy_file(QV_TARVIK_PATH, work.file("Tarv_KX31_1234_ABCD"));
    for (const Args &args : {Args{"load", "hello.qvc"}, Args{"xload", "other.sb"}}) {
        SCOPED_TRACE(args[0]);
        TestProcessResult r = Cli(Join(module.Connection(), args), work.path());
        // The mismatch is a local problem, exit 3; the message gives the module's hash, not the
        // file's, and points to --force.
        EXPECT_EQ(r.exitCode, 3) << Report(r);
        ExpectOneLine(r, "language hash mismatch: ");
        EXPECT_TRUE(Contains(r.err, "the module answers 1234 ABCD")) << Report(r);
        EXPECT_FALSE(Contains(r.err, "has 1234 ABCD")) << Report(r);
        EXPECT_TRUE(Contains(r.err, "--force")) << Report(r);
    }
    EXPECT_FALSE(Exists(module.dir.file("hello")));
    EXPECT_FALSE(Exists(module.dir.file("other")));
    // Refused before AT+FOW: no file was ever opened in the module.
    EXPECT_FALSE(Contains(module.Log(), "AT+FOW")) << module.Log();

    TestProcessResult forced =
        Cli(Join(module.Connection(), {"load", "hello.qvc", "--force"}), work.path());
    EXPECT_EQ(forced.exitCode, 0) << Report(forced);
    EXPECT_TRUE(Contains(forced.err, "written anyway (--force)")) << Report(forced);
    EXPECT_EQ(module.File("hello"), compiled);
}

// Three korvo-cli at once cross-compile one source and load it into three
// modules, 20 rounds: each compile waits for the one before to have read its
// output, so none fails and every module gets the whole program.
TEST(KorvoCliHash, ParallelCrossLoadsOfOneSourceNeverFailOrMix)
{
    TestTempDir work;
    TestWriteFile(work.file("hello.sb"), kHello);
    MakeCompilerCopy(work.path());
    const std::string expected = TarvikOutput("hello", kHello);
    std::vector<std::unique_ptr<Module>> modules;
    for (int i = 0; i < 3; ++i)
        modules.push_back(std::make_unique<Module>(true));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // All three are started before any is waited on, so the three compiles into the shared
        // work folder overlap.
        std::vector<std::unique_ptr<Spawned>> runs;
        for (const auto &module : modules)
            runs.push_back(std::make_unique<Spawned>(
                Join(module->Connection(), {"xload", "hello.sb"}), work.path()));
        // Each process is reaped and its module checked; the first failure ends the test through
        // ASSERT.
        for (size_t i = 0; i < runs.size(); ++i) {
            const TestProcessResult &r = runs[i]->Wait();
            ASSERT_EQ(r.exitCode, 0) << Report(r);
            ASSERT_EQ(modules[i]->File("hello"), expected);
        }
    }
    // The work folder's hello.qvc after all rounds is still the reference output, not a mix of
    // compiles.
    EXPECT_EQ(TestReadFile(work.file("hello.qvc")), expected);
}

// ---------------------------------------------------------------------------
// Progress, logs, a module that connects to korvo-cli
// ---------------------------------------------------------------------------

TEST(KorvoCliOutput, ProgressOnlyOnATerminal)
{
    Module module(true);
    TestTempDir work;
    // 262144 bytes; as 256 × 7 is a multiple of 256 and i / 251 grows by 1 or 2 over any 256
    // bytes, byte i and byte i + 256 always differ.
    std::string big(256 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 251);
    TestWriteFile(work.file("big.bin"), big);

    // Both outputs are pipes here, so the whole download leaves both empty.
    TestProcessResult piped = Cli(Join(module.Connection(), {"put", "big.bin"}), work.path());
    EXPECT_EQ(piped.exitCode, 0) << Report(piped);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(module.File("big.bin"), big);

    // Standard error on a pseudo-terminal turns progress lines on; standard output stays empty,
    // and the last progress line reaches 100% and ends in a newline.
    Spawned onTerminal(Join(module.Connection(), {"put", "big.bin", "again.bin"}), work.path(),
                       true);
    const TestProcessResult &shown = onTerminal.Wait();
    EXPECT_EQ(shown.exitCode, 0) << Report(shown);
    EXPECT_TRUE(Contains(shown.err, "again.bin: ")) << Report(shown);
    EXPECT_TRUE(Contains(shown.err, " of 262144 bytes (")) << Report(shown);
    EXPECT_TRUE(Contains(shown.err, " KiB/s")) << Report(shown);
    EXPECT_TRUE(Contains(shown.err, "again.bin: 262144 of 262144 bytes (100%), ")) << Report(shown);
    EXPECT_EQ(shown.err.back(), '\n') << Report(shown);
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(module.File("again.bin"), big);
}

TEST(KorvoCliOutput, LogsHoldThePanesTextAndTheBytesReceived)
{
    Module module(true);
    TestTempDir work;
    TestWriteFile(work.file("data.bin"), "some data");
    TestProcessResult at =
        Cli(Join(module.Connection(), {"--log", "at.log", "--binlog", "at.bin", "at", "AT I 0"}),
            work.path());
    EXPECT_EQ(at.exitCode, 0) << Report(at);
    // --binlog keeps the bytes received and --log the pane's text; for this answer both are the
    // same bytes.
    EXPECT_EQ(TestReadFile(work.file("at.bin")), "\n10\t0\tKX31\r\n00\r");
    EXPECT_EQ(TestReadFile(work.file("at.log")), "\n10\t0\tKX31\r\n00\r");

    TestProcessResult put =
        Cli(Join(module.Connection(), {"put", "data.bin", "--log", "put.log"}), work.path());
    EXPECT_EQ(put.exitCode, 0) << Report(put);
    const std::string log = TestReadFile(work.file("put.log"));
    // The put log shows the whole dialogue, each command ending in CR: opening the file, the data
    // written as a hex line, closing it, then the end mark.
    for (const char *piece : {"\nAT+FOW \"data.bin\"\r", "AT+FWRH \"736F6D652064617461\"\r",
                              "AT+FCL\r", "+++ DONE +++"})
        EXPECT_TRUE(Contains(log, piece)) << piece << " in " << Visible(log);

    // The log's folder does not exist, so the log cannot be opened: exit 3 with one line.
    TestProcessResult unwritable =
        Cli(Join(module.Connection(), {"--log", work.file("none/x.log"), "dir"}), work.path());
    EXPECT_EQ(unwritable.exitCode, 3) << Report(unwritable);
    ExpectOneLine(unwritable, "cannot write " + work.file("none/x.log"));
}

// What the module sent before korvo-cli gave up is printed whole, the line
// it had not ended included.
TEST(KorvoCliOutput, AnUnfinishedLastLineIsPrintedWhole)
{
    TestTempDir work;
    // The scripted module answers anything with two lines, the second one never ended and no final
    // answer.
    ScriptedModule module([](const std::string &) { return std::string("\nfirst\r\nstart"); });
    Spawned cli({"COM=" + module.Path(), "--timeout", "0.5", "runapp", "w"}, work.path());
    const TestProcessResult &r = ServeUntilEnded(module, cli);
    EXPECT_EQ(r.exitCode, 2) << Report(r);
    // CR LF becomes LF and the unended "start" is printed with a newline of its own, before the
    // timeout's line.
    EXPECT_EQ(r.out, "first\nstart\n") << Report(r);
    ExpectOneLine(r, "runapp: the module did not answer for 0.5 s");
}

// dir prints the names of the module's files, one a line: no "." or "..",
// nothing of an application's output that came before the listing.
TEST(KorvoCliOutput, DirPrintsTheModulesFileNamesOnly)
{
    TestTempDir work;
    // The answer mixes an application's line, "." and "..", and names ended by CR, by LF or by CR
    // LF, then a blank line and the final "00"; only the three names may be printed.
    ScriptedModule module([](const std::string &) {
        return std::string("\napp output\r\n06\t.\r\n06\t..\r\n06\tone\r\n06\ttwo.txt\r"
                           "\n\n06\tthree\n\n00\r");
    });
    Spawned cli({"COM=" + module.Path(), "dir"}, work.path());
    const TestProcessResult &r = ServeUntilEnded(module, cli);
    EXPECT_EQ(r.exitCode, 0) << Report(r);
    EXPECT_EQ(r.out, "one\ntwo.txt\nthree\n") << Report(r);
}

// Standard output that takes nothing (a full disk) is a local problem.
TEST(KorvoCliOutput, AFailedWriteToStandardOutputIsALocalProblem)
{
    // /dev/full takes no bytes (ENOSPC), and korvo-cli reports that as a local problem, exit 3.
    Module module(true);
    TestTempDir work;
    // A file in the module, so dir has something to print.
    TestWriteFile(module.dir.file("one"), "1");
    for (const Args &args : {Join(module.Connection(), {"dir"}),
                             Join(module.Connection(), {"at", "AT I 0"}), Args{"--help"}}) {
        SCOPED_TRACE(args.back());
        TestProcessResult r =
            TestRunProcess("/bin/sh", {"-c", ShellLine(args) + " >/dev/full"}, work.path());
        EXPECT_EQ(r.exitCode, 3) << Report(r);
        // --help also exits 3 here, but its standard error is not checked.
        if (args.back() != "--help")
            ExpectOneLine(r, "cannot write the standard output: No space left on device");
    }
}

// IPSERVER: korvo-cli listens and the module connects; ENDCHR= picks the end
// of the lines 'at' types.
TEST(KorvoCliOutput, AModuleConnectsToAServerAndGetsItsLineEnds)
{
    TestTempDir work;
    struct Case {
        const char *endchr;
        std::string end;
    };
    // A lower-case "endchr=" is accepted, and each value ends the typed line with its own
    // characters.
    const Case cases[] = {
        {"ENDCHR=0", "\r"}, {"ENDCHR=1", "\n"}, {"endchr=2", "\r\n"}, {"ENDCHR=3", "\n\r"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.endchr);
        const std::string port = std::to_string(FreePort());
        Spawned cli({"IPSERVER", "TCP=" + port, c.endchr, "at", "AT I 0"}, work.path());
        std::unique_ptr<WireClient> peer;
        // korvo-cli listens only after starting, so connecting is retried until it succeeds or 10
        // s pass.
        ASSERT_TRUE(Eventually([&] {
            try {
                peer = std::make_unique<WireClient>(WireClient::Tcp("127.0.0.1:" + port));
            } catch (const std::exception &) {
                return false;
            }
            return true;
        }));
        // The module side reads what 'at' typed up to the chosen end, which must be the command
        // followed by exactly that end.
        EXPECT_EQ(peer->ReadUntil(c.end), "AT I 0" + c.end);
        peer->Send("\n10\t0\tPEER\r\n00\r");
        const TestProcessResult &r = cli.Wait();
        EXPECT_EQ(r.exitCode, 0) << Report(r);
        // Printed as CR LF turned into LF, with the first blank line of the answer dropped.
        EXPECT_EQ(r.out, "10\t0\tPEER\n00\n") << Report(r);
    }
}

// ---------------------------------------------------------------------------
// A program and its port: the start-up program, a port that goes away, Ctrl+C
// ---------------------------------------------------------------------------

TEST(KorvoCliRun, AStartUpProgramTalksToTheModuleAndIsLogged)
{
    // The pseudo-terminal runs first, then TCP, each with its own module and work folder.
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "pseudo-terminal");
        Module module(tcp);
        TestTempDir work;
        // The start-up program, compiled by an engine of this process.
        {
            const fs::path old = fs::current_path();
            fs::current_path(work.path());
            {
                // The scope ends the session and its pseudo-terminal before the process returns to
                // the old folder.
                TestPty pty;
                SessionFixture f;
                f.session.comms = SerialComms(pty.path);
                EXPECT_TRUE(f.session.OpenSession());
                EXPECT_TRUE(CompileLines(f.session, "autorun.qv", kAutorunProgram));
            }
            fs::current_path(old);
        }
        ASSERT_TRUE(Exists(work.file("autorun.qv")));
        // Steps one character past each find, so overlapping matches are counted too.
        auto count = [&](const std::string &piece) {
            const std::string log = module.Log();
            size_t n = 0;
            for (size_t at = log.find(piece); at != std::string::npos; at = log.find(piece, at + 1))
                ++n;
            return n;
        };

        // Now it is the start-up program of the next run.
        TestWriteFile(work.file("nop.sb"), "DIM z\n");
        // The folder's autorun.qv runs before nop.sb; its "type:" line must reach both standard
        // output and the run log.
        TestProcessResult r = Cli(Join(module.Connection(), {"--log", "run.log", "run", "nop.sb"}),
                                  work.path(), "", 20000);
        EXPECT_EQ(r.exitCode, 0) << Report(r);
        EXPECT_TRUE(Contains(r.out, "type:")) << Report(r);
        EXPECT_TRUE(Contains(TestReadFile(work.file("run.log")), "type:"));
        // The start-up program's module commands were received exactly once each, though the log
        // may still be growing.
        EXPECT_TRUE(Eventually([&] { return count("< AT I 3") == 1; })) << module.Log();
        EXPECT_EQ(count("< AT I 0"), 1u) << module.Log();
    }
}

TEST(KorvoCliRun, ALostPortEndsAProgramThatWaitsOnWithinTheTimeout)
{
    TestTempDir work;
    // Events wake the wait, but the program waits on for ever.
    TestWriteFile(work.file("wait.sb"), "DIM n\nPRINT \"waiting\\n\"\nDO\n  WAITEVENT\n"
                                        "  n = n + 1\nDOWHILE 1\n");
    // Held by pointer so the device can be removed while korvo-cli is running.
    auto pty = std::make_unique<TestPty>();
    Spawned run({"COM=" + pty->path, "--timeout", "1", "run", "wait.sb"}, work.path());
    ASSERT_TRUE(run.OutputHas("waiting\n")) << run.result.err;
    QElapsedTimer clock;
    clock.start();
    // Destroying the pseudo-terminal removes the device under korvo-cli, whose program goes on
    // waiting.
    pty.reset(); // the device goes away
    const TestProcessResult &r = run.Wait();
    EXPECT_EQ(r.exitCode, 2) << Report(r);
    // The --timeout of 1 s, one second more, and a second of slack.
    EXPECT_LT(clock.elapsed(), 2000 + 1000) << "the time-out and a second, with slack for a "
                                               "loaded machine";
    ExpectOneLine(r, "the connection to the module was lost and the program did not end");
}

TEST(KorvoCliRun, CtrlCStopsAProgramWithoutAHandler)
{
    // No EVCTRLC handler: Ctrl+C stops the program, exit 130, with one line.
    Module module(true);
    TestTempDir work;
    TestWriteFile(work.file("spin.sb"), "DIM n\nPRINT \"spinning\\n\"\nDO\n  n = n + 1\n"
                                        "DOWHILE 1\n");
    Spawned spin(Join(module.Connection(), {"run", "spin.sb"}), work.path());
    ASSERT_TRUE(spin.OutputHas("spinning\n")) << spin.result.err;
    kill(spin.Pid(), SIGINT);
    const TestProcessResult &r = spin.Wait();
    EXPECT_EQ(r.exitCode, 130) << Report(r);
    ExpectOneLine(r, "the program was stopped (Ctrl+C)");
}

TEST(KorvoCliFailures, ASerialPortInUseIsRefused)
{
    TestTempDir work;
    TestWriteFile(work.file("wait.sb"), "PRINT \"holding\\n\"\nWAITEVENT\n");
    TestPty pty;
    // The running program keeps korvo-cli holding the device, so a second korvo-cli finds it in
    // use.
    Spawned holder({"COM=" + pty.path, "run", "wait.sb"}, work.path());
    ASSERT_TRUE(holder.OutputHas("holding\n")) << holder.result.err;
    TestProcessResult second = Cli({"COM=" + pty.path, "dir"}, work.path());
    EXPECT_EQ(second.exitCode, 3) << Report(second);
    ExpectOneLine(second, pty.path + " is in use by another program");
    // SIGINT ends the holder, whose device then counts as free again.
    kill(holder.Pid(), SIGINT);
    holder.Wait();

    // A terminal program that locks the device the way common terminals do.
    int fd = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    TestProcessResult locked = Cli({"COM=" + pty.path, "dir"}, work.path());
    EXPECT_EQ(locked.exitCode, 3) << Report(locked);
    ExpectOneLine(locked, pty.path + " is in use by another program");
    // Closing the descriptor releases the lock.
    close(fd);
}

// A program the module refuses to start (its first routine is not
// simulated) is reported: xload --run exits 1 with the module's answer.
TEST(KorvoCliOutput, AStartTheModuleRefusesIsReported)
{
    Module module(true);
    TestTempDir work;
    MakeCompilerCopy(work.path());
    // A sample whose first routine the module does not simulate, so AT+RUN is answered with an
    // error.
    fs::copy_file(QV_SAMPLES_DIR "/radio.sb", work.file("radio.sb"));
    TestProcessResult r =
        Cli(Join(module.Connection(), {"xload", "radio.sb", "--run"}), work.path());
    EXPECT_EQ(r.exitCode, 1) << Report(r);
    ExpectOneLine(r, "the module could not start the program: 01\t0742\tRUN_NOT_SIMULATED");
}

// After AT+RUN korvo-cli waits up to --wait seconds for an error answer:
// one within it means the start failed (exit 1); a program still running
// then has started (xload --run ends; runapp waits on for its end).
TEST(KorvoCliOutput, AStartFailsOnlyWithinTheWait)
{
    Module module(true);
    TestTempDir work;
    MakeCompilerCopy(work.path());
    // Fails 1.5 s after its start.
    TestWriteFile(work.file("late.sb"), "DIM z\nFUNCTION OnTimer()\n  z = 1 / z\nENDFUNC 0\n"
                                        "ONEVENT EVTMR0 CALL OnTimer\nTIMERSTART(0, 1500, 0)\n"
                                        "WAITEVENT\n");
    const std::string error = "01\t0602\tRUN_DIVIDE_BY_0";
    struct Case {
        Args args;
        int exitCode;
        std::string line;
    };
    // With --wait 0.3 the error comes after the wait: xload --run exits 0, while runapp waits on
    // and reports the program's end; with 5 s the error falls inside the wait and counts as a
    // failed start for both.
    const Case cases[] = {
        {{"xload", "late.sb", "--run", "--wait", "0.3"}, 0, ""},
        {{"xload", "late.sb", "--run", "--wait", "5"},
         1,
         "xload: the module could not start the program: " + error},
        {{"runapp", "late", "--wait=0.3"}, 1, "runapp: the program ended in an error: " + error},
        {{"runapp", "late", "--wait", "5"},
         1,
         "runapp: the module could not start the program: " + error},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TestProcessResult r = Cli(Join(module.Connection(), c.args), work.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << Report(r);
        // The sleep lets the running program reach its error before the next case loads and starts
        // it again.
        if (c.exitCode == 0) {
            EXPECT_EQ(r.err, "") << Report(r);
            // The program runs on in the module until its error.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        } else {
            ExpectOneLine(r, c.line);
        }
    }
}

// SIGTERM (what `timeout` sends) and SIGHUP end a command as an abort and
// name the command (and the file): a write's module file is closed and
// removed, a program is stopped, a wait for a connection ends at once.
TEST(KorvoCliFailures, SignalsEndACommandAndNameIt)
{
    // At 9600 baud a 20000-byte put takes long enough for a signal to land in its middle.
    Module module(true, {"--baud", "9600"});
    TestTempDir work;
    TestWriteFile(work.file("slow.bin"), RandomBytes(20000, 4));
    TestWriteFile(work.file("wait.sb"), "PRINT \"ready\\n\"\nDO\n  WAITEVENT\nDOWHILE 1\n");
    const std::string port = std::to_string(FreePort());
    struct Case {
        int signal;
        Args args;
        std::function<bool(Spawned &)> started;
        int exitCode;
        std::string line;
        // The first case signals twice, as `timeout` does, and its one line must still appear
        // once.
        int times = 1; // `timeout` signals the command, then its process group
    };
    // 143 is 128 plus SIGTERM's 15, and 129 is 128 plus SIGHUP's 1.
    const Case cases[] = {
        {SIGTERM, Join(module.Connection(), {"put", "slow.bin"}),
         [&](Spawned &) { return Eventually([&] { return Exists(module.dir.file("slow.bin")); }); },
         143, "korvo-cli: put: interrupted by SIGTERM; incomplete slow.bin removed from the module",
         2},
        {SIGHUP, Join(module.Connection(), {"put", "slow.bin", "other.bin"}),
         [&](Spawned &) {
             return Eventually([&] { return Exists(module.dir.file("other.bin")); });
         },
         129,
         "korvo-cli: put: interrupted by SIGHUP; incomplete other.bin removed from the module"},
        {SIGTERM, Join(module.Connection(), {"run", "wait.sb"}),
         [](Spawned &run) { return run.OutputHas("ready\n"); }, 143,
         "korvo-cli: run: interrupted by SIGTERM; the program was stopped"},
        {SIGTERM,
         {"IPSERVER", "TCP=" + port, "dir"},
         [](Spawned &) {
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             return true;
         },
         143,
         "korvo-cli: dir: interrupted by SIGTERM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Spawned cli(c.args, work.path());
        // started waits until the command is under way: the module file exists, the program
        // printed "ready", or 300 ms have passed for the listener.
        ASSERT_TRUE(c.started(cli)) << cli.result.err;
        for (int i = 0; i < c.times; ++i) {
            if (i > 0) // after korvo-cli has taken the first
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(cli.Pid(), c.signal);
        }
        const TestProcessResult &r = cli.Wait();
        EXPECT_EQ(r.exitCode, c.exitCode) << Report(r);
        // Standard error must be exactly the one line naming the command, the signal and what was
        // done.
        EXPECT_EQ(r.err, c.line + "\n") << Report(r);
    }
    // Both interrupted downloads left nothing in the module.
    EXPECT_FALSE(Exists(module.dir.file("slow.bin")));
    EXPECT_FALSE(Exists(module.dir.file("other.bin")));
}

// Whatever ends a run, a terminal on standard input gets back the modes
// korvo-cli changed (echo and whole lines): the program's end, Ctrl+C,
// Ctrl+\\ (SIGQUIT), SIGTERM and SIGHUP.
TEST(KorvoCliRun, EveryEndingRestoresTheTerminal)
{
    Module module(true);
    TestTempDir work;
    TestWriteFile(work.file("wait.sb"), "FUNCTION OnKey()\nENDFUNC 0\nONEVENT EVKEY CALL OnKey\n"
                                        "PRINT \"ready\\n\"\nWAITEVENT\n");
    // Writes one byte to the master, as typing it; 0x03 and 0x1c are Ctrl+C and Ctrl+\\.
    auto type = [](const char *key) {
        return [key](pid_t, int master) { EXPECT_EQ(write(master, key, 1), 1); };
    };
    auto send = [](int signal) { return [signal](pid_t pid, int) { kill(pid, signal); }; };
    const struct {
        const char *label;
        std::function<void(pid_t, int)> end;
        // -1 matches what Spawned::Wait stores for a process ended by a signal.
        int exitCode; // -1: ended by the signal
    } cases[] = {
        {"a key ends the program", type("x"), 0},
        {"Ctrl+C", type("\x03"), 130},
        {"Ctrl+\\", type("\x1c"), -1},
        {"SIGTERM", send(SIGTERM), 143},
        {"SIGHUP", send(SIGHUP), 129},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        int master = -1, slave = -1;
        // A fresh pseudo-terminal per case, so no case sees another case's modes.
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // close-on-exec keeps korvo-cli from inheriting the master along with the slave.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        termios modes{};
        ASSERT_EQ(tcgetattr(slave, &modes), 0);
        // The slave must start with echo and whole lines on, otherwise a restore could not be told
        // from nothing changing.
        ASSERT_EQ(modes.c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));
        {
            Spawned run(Join(module.Connection(), {"run", "wait.sb"}), work.path(), false, slave);
            ASSERT_TRUE(run.OutputHas("ready\n")) << run.result.err;
            ASSERT_EQ(tcgetattr(slave, &modes), 0);
            // While the program runs, korvo-cli has turned both off.
            EXPECT_EQ(modes.c_lflag & (ECHO | ICANON), 0u) << "korvo-cli changed the modes";
            c.end(run.Pid(), master);
            const TestProcessResult &r = run.Wait();
            EXPECT_EQ(r.exitCode, c.exitCode) << Report(r);
        }
        // The Spawned above has been destroyed and the process reaped, so these are the modes
        // korvo-cli left behind.
        ASSERT_EQ(tcgetattr(slave, &modes), 0);
        EXPECT_EQ(modes.c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));
        close(master);
        close(slave);
    }
}

// ---------------------------------------------------------------------------
// Many modules at once
// ---------------------------------------------------------------------------

namespace {

// The connection of one module as an entry of a connection list.
std::string ListEntry(const Module &module)
{
    // The announced text is a device path or HOST:PORT, the form COM= and TCP= lists take and the
    // port name each report carries.
    return module.process.Announce();
}

// Standard output's lines as JSON objects, by their port.
std::map<std::string, QJsonObject> ReportsByPort(const std::string &out)
{
    // Each line must parse as a JSON object; they are keyed by their port, so a port reported
    // twice would leave only its last report.
    std::map<std::string, QJsonObject> reports;
    for (const std::string &line : Lines(out)) {
        const QJsonObject report =
            QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        EXPECT_FALSE(report.isEmpty()) << line;
        reports[report["port"].toString().toStdString()] = report;
    }
    return reports;
}

} // namespace

// Four modules, two on pseudo-terminals and two over TCP, get the same file
// or program at once; one is killed while its file is being written. The
// others end as one alone would, and each port's report says how it ended.
TEST(KorvoCliMany, AModuleThatDiesEndsOnlyItsOwnCommand)
{
    TestTempDir work;
    // 49152 bytes, long enough for the victim at 9600 baud to still be writing when it is killed.
    const std::string data = RandomBytes(48 * 1024, 11);
    TestWriteFile(work.file("data.bin"), data);
    std::string source;
    // 300 PRINT lines make a program big enough to take a while to load.
    for (int i = 0; i < 300; ++i)
        source += "PRINT \"line " + std::to_string(i) +
                  " of a program long enough to take a while\\n\"\n";
    TestWriteFile(work.file("long.sb"), source);
    MakeCompilerCopy(work.path());
    const std::string compiled = TarvikOutput("long", source);
    struct Case {
        Args command;
        std::string name; // the module's file
        std::string bytes;
    };
    const Case cases[] = {{{"put", "data.bin"}, "data.bin", data},
                          {{"xload", "long.sb", "--run"}, "long", compiled}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command[0]);
        std::vector<std::unique_ptr<Module>> modules;
        // Two modules on pseudo-terminals and two over TCP, the last one slowed down to be the
        // victim.
        modules.push_back(std::make_unique<Module>(false));
        modules.push_back(std::make_unique<Module>(false));
        modules.push_back(std::make_unique<Module>(true));
        // The victim's line is slow, so that it dies halfway.
        modules.push_back(std::make_unique<Module>(true, Args{"--baud", "9600"}));
        // The victim is the last module pushed, and the pointers do not move as the vector grows.
        const Module &victim = *modules.back();
        // One COM= list and one TCP= list carry all four connections, with --json before the
        // command.
        Spawned cli(Join({"COM=" + ListEntry(*modules[0]) + "," + ListEntry(*modules[1]),
                          "TCP=" + ListEntry(*modules[2]) + "," + ListEntry(victim), "--json"},
                         c.command),
                    work.path());
        // Its file appearing means the victim's write is under way; it is then killed outright.
        ASSERT_TRUE(Eventually([&] { return Exists(victim.dir.file(c.name)); }));
        kill(victim.process.Pid(), SIGKILL);
        const TestProcessResult &r = cli.Wait();
        // The overall exit is 2 from the victim, while the other three reports say 0.
        EXPECT_EQ(r.exitCode, 2) << Report(r);
        const auto reports = ReportsByPort(r.out);
        ASSERT_EQ(reports.size(), 4u) << Report(r);
        for (const auto &module : modules) {
            const std::string port = ListEntry(*module);
            ASSERT_EQ(reports.count(port), 1u) << port << "\n" << Report(r);
            const QJsonObject &report = reports.at(port);
            // Only the victim's report says no-answer and only it has a line on standard error,
            // which starts with its port and the command.
            if (module.get() == &victim) {
                EXPECT_EQ(report["exit"].toInt(), 2) << Report(r);
                EXPECT_EQ(report["outcome"].toString(), "no-answer");
                EXPECT_TRUE(Contains(r.err, "korvo-cli: " + port + ": " + c.command[0] + ": "))
                    << Report(r);
            } else {
                EXPECT_EQ(report["exit"].toInt(), 0) << port << "\n" << Report(r);
                EXPECT_TRUE(report["files"].toArray().last().toObject()["complete"].toBool());
                EXPECT_EQ(module->File(c.name), c.bytes) << port;
            }
        }
        // One line on standard error in all: the victim's.
        EXPECT_EQ(Lines(r.err).size(), 1u) << Report(r); // the victim's line only
    }
}

// SIGTERM ends the command on every port as it ends one: each module's
// incomplete file is removed, each port names itself, and the exit is 143.
TEST(KorvoCliMany, ASignalEndsEveryPortsCommand)
{
    TestTempDir work;
    TestWriteFile(work.file("slow.bin"), RandomBytes(20000, 5));
    // Both slowed to 9600 baud, one over TCP and one on a pseudo-terminal, so both downloads are
    // still running when the signal comes.
    Module first(true, {"--baud", "9600"});
    Module second(false, {"--baud", "9600"});
    Spawned cli({"TCP=" + ListEntry(first), "COM=" + ListEntry(second), "put", "slow.bin"},
                work.path());
    // Both module files must exist before the signal, so each port has an incomplete file to
    // remove.
    ASSERT_TRUE(Eventually(
        [&] { return Exists(first.dir.file("slow.bin")) && Exists(second.dir.file("slow.bin")); }));
    kill(cli.Pid(), SIGTERM);
    const TestProcessResult &r = cli.Wait();
    EXPECT_EQ(r.exitCode, 143) << Report(r);
    for (const Module *module : {&first, &second}) {
        EXPECT_TRUE(Contains(r.err, "korvo-cli: " + ListEntry(*module) +
                                        ": put: interrupted by SIGTERM; incomplete slow.bin "
                                        "removed from the module\n"))
            << Report(r);
        EXPECT_FALSE(Exists(module->dir.file("slow.bin")));
    }
    // One line per port, each naming the port and its removed file.
    EXPECT_EQ(Lines(r.err).size(), 2u) << Report(r);
}

// Output lines start with their port's name; a run on several ports runs a
// program on each, with an engine of its own.
TEST(KorvoCliMany, EachPortsLinesCarryItsName)
{
    TestTempDir work;
    TestWriteFile(work.file("hello.sb"), kHello);
    Module first(true);
    Module second(false);
    TestWriteFile(first.dir.file("a.txt"), "a");
    TestWriteFile(second.dir.file("b.txt"), "b");
    const std::string one = ListEntry(first) + ": ";
    const std::string two = ListEntry(second) + ": ";
    // The ports file gives both connections, one per line, with their prefixes.
    TestWriteFile(work.file("ports.txt"),
                  "TCP=" + ListEntry(first) + "\nCOM=" + ListEntry(second) + "\n");
    // Each line starts with its port's name; the order between ports is not fixed, so both sides
    // are sorted before they are compared.
    TestProcessResult dir = Cli({"--ports", "ports.txt", "dir"}, work.path());
    EXPECT_EQ(dir.exitCode, 0) << Report(dir);
    std::vector<std::string> lines = Lines(dir.out);
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected{one + "a.txt", two + "b.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << Report(dir);
    // run compiles and runs the program once per port, each printing its line with the port's name
    // in front.
    TestProcessResult run = Cli({"--ports", "ports.txt", "run", "hello.sb"}, work.path());
    EXPECT_EQ(run.exitCode, 0) << Report(run);
    lines = Lines(run.out);
    std::sort(lines.begin(), lines.end());
    expected = {one + "hello from the module", two + "hello from the module"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << Report(run);
}

// The connection list's grammar: COM= and TCP= lists, a --ports file with
// comments, and each bad entry named (a file's by its line).
TEST(KorvoCliMany, TheConnectionListsGrammar)
{
    TestTempDir work;
    // Comments, a blank line, leading and trailing spaces, and entries with and without a prefix;
    // paths under /dev/null cannot be opened, so those entries fail with exit 3.
    TestWriteFile(work.file("ports.txt"), "# the line's modules\n\n  /dev/null/a\n"
                                          "COM=/dev/null/b\n127.0.0.1:1   \n"
                                          "TCP=127.0.0.1:2\n# the end\n");
    TestWriteFile(work.file("bad.txt"), "# one\n/dev/null/a\nlocalhost:x\n");
    TestWriteFile(work.file("empty.txt"), "# none\n\n");
    struct Case {
        Args args;
        int exitCode;
        std::vector<std::string> ports; // the reports' ports, in any order
        std::string err;                // a piece of standard error
    };
    // Exit 3 cases list the ports whose reports must appear; exit 4 cases are refused before any
    // port is tried, so they list none.
    const Case cases[] = {
        {{"COM=/dev/null/a,/dev/null/b"},
         3,
         {"/dev/null/a", "/dev/null/b"},
         "korvo-cli: /dev/null/b: dir: cannot open /dev/null/b"},
        {{"TCP=127.0.0.1:1,127.0.0.1:2"},
         3,
         {"127.0.0.1:1", "127.0.0.1:2"},
         "korvo-cli: 127.0.0.1:2: dir: cannot connect to 127.0.0.1:2"},
        {{"--ports", "ports.txt"},
         3,
         {"/dev/null/a", "/dev/null/b", "127.0.0.1:1", "127.0.0.1:2"},
         "korvo-cli: 127.0.0.1:1: dir: cannot connect"},
        {{"TCP=127.0.0.1:1"}, 3, {"127.0.0.1:1"}, "korvo-cli: dir: cannot connect to 127.0.0.1:1"},
        {{"COM=/dev/null/a,,/dev/null/b"},
         4,
         {},
         "COM=/dev/null/a,,/dev/null/b: an empty connection"},
        {{"TCP=127.0.0.1:1,localhost"}, 4, {}, "TCP=localhost is not HOST:PORT"},
        {{"TCP=127.0.0.1:1,127.0.0.1:70000"}, 4, {}, "TCP=127.0.0.1:70000 is not HOST:PORT"},
        {{"COM=0,/dev/null/a"}, 4, {}, "COM=0 is neither a COM number 1..255 nor a device path"},
        {{"COM=/dev/null/a,/dev/null/a"}, 4, {}, "COM=/dev/null/a is listed twice"},
        {{"--ports", "bad.txt"}, 4, {}, "--ports bad.txt line 3: TCP=localhost:x is not HOST:PORT"},
        {{"--ports", "empty.txt"}, 4, {}, "--ports empty.txt lists no connection"},
        {{"--ports", "none.txt"}, 4, {}, "--ports: cannot read none.txt"},
        {{"COM=/dev/null/a,/dev/null/b", "IP=127.0.0.1"},
         4,
         {},
         "IP cannot be given with a connection list"},
        {{"TCP=127.0.0.1:1", "COM=/dev/null/a"},
         3,
         {"127.0.0.1:1", "/dev/null/a"},
         "korvo-cli: /dev/null/a: dir: cannot open"},
        {{"COM=/dev/null/a,/dev/null/b", "--log", "l.txt"},
         4,
         {},
         "--log, --binlog and --events take one connection, not 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        // Every case lists with dir and --json, so each port reached gives one report line.
        TestProcessResult r = Cli(Join(c.args, {"--json", "dir"}), work.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << Report(r);
        EXPECT_TRUE(Contains(r.err, c.err)) << Report(r);
        // Usage errors print no reports, so only their standard error is checked.
        if (c.exitCode == 4)
            continue;
        std::vector<std::string> ports;
        // Each port's own report carries the same exit code as the whole command.
        for (const auto &[port, report] : ReportsByPort(r.out)) {
            ports.push_back(port);
            EXPECT_EQ(report["exit"].toInt(), c.exitCode) << port;
        }
        std::vector<std::string> expected = c.ports;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ports, expected) << Report(r);
        // One line on standard error for every port that failed, and in these cases every port
        // fails.
        EXPECT_EQ(Lines(r.err).size(), c.ports.size()) << Report(r);
    }
}
