// vmodule on its three wires, driven as a terminal drives a module: identity
// answers, one TCP client at a time, a peer leaving in the middle of a file
// write, bad input (over-long lines, binary garbage), the console with its
// Ctrl+C, the traffic log and the command line.
#include "VmoduleTestSupport.h"

#include "support/TestCommandLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// "\n10\t13\tHHHH HHHH \r" as the cross-compiler's hash mode prints the
// answer of a module whose firmware matches it.
std::string TarvikHashLine()
{
    TestProcessResult r = TestRunProcess(QV_TARVIK_PATH, {"/H"});
    std::size_t at = r.out.find("10\t13\t");
    std::size_t end = r.out.find('\r', at);
    if (at == std::string::npos || end == std::string::npos)
        return "(no hash line in: " + r.out + ")";
    return "\n" + r.out.substr(at, end + 1 - at);
}
// "YYYY-MM-DD HH:MM:SS.mmm D " with D one of '<', '>', '-', then the text.
bool Stamped(const std::string &line)
{
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd * ";
    if (line.size() < shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        char c = line[i];
        bool ok = shape[i] == 'd'   ? c >= '0' && c <= '9'
                  : shape[i] == '*' ? c == '<' || c == '>' || c == '-'
                                    : c == shape[i];
        if (!ok)
            return false;
    }
    return true;
}

// A KX31 program has no EVCTRLC: Ctrl+C reaches it as port input. This one
// waits until a Ctrl+C byte comes (other bytes are read and dropped).
const char *const kWaitForCtrlC = "DIM s$, c$\n"
                                  "c$ = \"\\03\"\n"
                                  "FUNCTION OnRx()\n"
                                  "  DIM n\n"
                                  "  n = UARTREAD(s$)\n"
                                  "  IF STRPOS(s$, c$, 0) >= 0 THEN\n"
                                  "    PRINT \"stopped by ctrl-c\\n\"\n"
                                  "    EXITFUNC 0\n"
                                  "  ENDIF\n"
                                  "  s$ = \"\"\n"
                                  "ENDFUNC 1\n"
                                  "ONEVENT EVUARTRX CALL OnRx\n"
                                  "PRINT \"waiting\\n\"\n"
                                  "WAITEVENT\n";
} // namespace

TEST(VmoduleIdentity, AnswersAsItsOptionsSay)
{
    const std::string tarvik = TarvikHashLine();
    const struct {
        std::vector<std::string> args;
        std::string type; // AT I 0 answer
        std::string hash; // AT I 13 answer
    } cases[] = {
        {{}, "\n10\t0\tKX31\r", tarvik},
        {{"--type", "KX12"}, "\n10\t0\tKX12\r", tarvik},
        {{"--hash", "1A2B,3c4d"}, "\n10\t0\tKX31\r", "\n10\t13\t1A2B 3C4D \r"},
        {{"--type", "Pravo-2", "--hash", "0000,FFFF"},
         "\n10\t0\tPravo-2\r",
         "\n10\t13\t0000 FFFF \r"},
    };
    for (const auto &c : cases) {
        PtyModule module(c.args);
        EXPECT_EQ(Visible(module.wire.Command("AT")), Visible(kOk));
        EXPECT_EQ(Visible(module.wire.Command("AT I 0")), Visible(c.type + kOk));
        EXPECT_EQ(Visible(module.wire.Command("at i 13")), Visible(c.hash + kOk));
    }
}

TEST(VmoduleOptions, BadCommandLinesAreRefused)
{
    TestTempDir dir;
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--hash", "12345,0000"}, 2},
        {{"--hash", "ZZZZ,0000"}, 2},
        {{"--hash", "1234"}, 2},
        {{"--type", ""}, 2},
        {{"--type", "A\tB"}, 2},
        {{"--tcp", "70000"}, 2},
        {{"--tcp", "x"}, 2},
        {{"--pty", "--tcp", "0"}, 2},
        {{"--log"}, 2},
        {{"--bogus"}, 2},
        {{"--dir", dir.file("missing")}, 1},
        {{"--tcp", "0", "--bind", "999.1.2.3"}, 1},
    };
    for (const auto &c : cases) {
        TestProcessResult r = TestRunProcess(QV_VMODULE_PATH, c.args, dir.path(), "", 10000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find("vmodule: "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    TestProcessResult help = TestRunProcess(QV_VMODULE_PATH, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--tcp PORT"), std::string::npos);
}

// The forms getopt_long reads: a value after '=', a unique abbreviation, "--"
// ending the options; each refusal names the option on standard error.
TEST(VmoduleOptions, CommandLineForms)
{
    TestTempDir dir;
    const std::string hash = "\n10\t13\t1A2B 3C4D \r";
    TestCommandLines(QV_VMODULE_PATH,
                     {
                         {{"--dir=" + dir.path(), "--type=KX12", "--hash=1A2B,3c4d"}, 0, hash, ""},
                         {{"--di", dir.path(), "--ha", "1A2B,3c4d"}, 0, hash, ""},
                         {{"--help"}, 0, "usage: vmodule [options]", ""},
                         {{"-h", "--bogus"}, 0, "usage: vmodule [options]", ""},
                         {{"--bogus"}, 2, "", "vmodule: unknown option --bogus\nusage: vmodule"},
                         {{"--bogus=1"}, 2, "", "vmodule: unknown option --bogus\n"},
                         {{"-x"}, 2, "", "vmodule: unknown option -x\n"},
                         {{"--t", "1"}, 2, "", "vmodule: ambiguous option --t (--tcp, --type)\n"},
                         {{"--dir"}, 2, "", "vmodule: missing value for --dir\n"},
                         {{"--pty=yes"}, 2, "", "vmodule: --pty takes no value\n"},
                         {{"--tcp=x"}, 2, "", "vmodule: bad value for --tcp: x\n"},
                         {{"--type="}, 2, "", "vmodule: bad value for --type: \n"},
                         {{"stray"}, 2, "", "vmodule: unexpected argument stray\n"},
                         {{"--", "--pty"}, 2, "", "vmodule: unexpected argument --pty\n"},
                     },
                     dir.path(), "at i 13\r");
}

// The listening address is the loopback unless --bind names another.
TEST(VmoduleTcp, ListensOnLoopbackByDefault)
{
    TcpModule module;
    EXPECT_EQ(module.process.Announce().rfind("127.0.0.1:", 0), 0u) << module.process.Announce();
    TcpModule any({"--bind", "0.0.0.0"});
    EXPECT_EQ(any.process.Announce().rfind("0.0.0.0:", 0), 0u) << any.process.Announce();
}

// A client leaves in the middle of AT+FOW: the unfinished file is removed and
// the file-write state ends; the next client is served from scratch.
TEST(VmoduleTcp, ClientLeavingMidFileWriteThenNextClientServed)
{
    TcpModule module;
    {
        WireClient first = WireClient::Tcp(module.process.Announce());
        EXPECT_EQ(Visible(first.Command("AT")), Visible(kOk));
        EXPECT_EQ(Visible(first.Command("AT+FOW \"part\"")), Visible(kOk));
        EXPECT_EQ(Visible(first.Command("AT+FWRH \"414243\"")), Visible(kOk));
        first.Send("AT+FWRH \"4445"); // and a command cut off in the middle
    }
    WireClient second = WireClient::Tcp(module.process.Announce());
    EXPECT_EQ(Visible(second.Command("AT")), Visible(kOk));
    EXPECT_FALSE(fs::exists(module.dir.file("part")));
    EXPECT_EQ(Visible(second.Command("AT+FCL")).find("\\n01\\t"), 0u) << "no file may be left open";
    // A new write works from the start.
    EXPECT_EQ(Visible(second.Command("AT+FOW \"part\"")), Visible(kOk));
    EXPECT_EQ(Visible(second.Command("AT+FWRH \"58\"")), Visible(kOk));
    EXPECT_EQ(Visible(second.Command("AT+FCL")), Visible(kOk));
    EXPECT_EQ(TestReadFile(module.dir.file("part")), "X");
    EXPECT_TRUE(module.process.Running());
}

// One client at a time: a second connection waits, and its command is
// answered once the first client has gone.
TEST(VmoduleTcp, OneClientAtATime)
{
    TcpModule module;
    WireClient first = WireClient::Tcp(module.process.Announce());
    EXPECT_EQ(Visible(first.Command("AT")), Visible(kOk));
    WireClient second = WireClient::Tcp(module.process.Announce());
    second.Send("AT I 0\r");
    EXPECT_EQ(Visible(second.ReadQuiet(300)), "");
    EXPECT_EQ(Visible(first.Command("AT")), Visible(kOk));
    first.Close();
    EXPECT_EQ(Visible(second.ReadResponse()), Visible("\n10\t0\tKX31\r" + kOk));
}

// A client leaves while its program runs: the program runs on and the next
// client talks to it; what the first one sent does not leak into the next
// client's commands.
TEST(VmoduleTcp, ProgramRunsOnForTheNextClient)
{
    TcpModule module;
    TestWriteFile(module.dir.file("wait.sb"), kWaitForCtrlC);
    {
        WireClient first = WireClient::Tcp(module.process.Announce());
        first.Send("RUN \"wait\"\r");
        ASSERT_NE(first.ReadUntil("waiting\n").find("waiting\n"), std::string::npos);
        first.Send("junk");
    }
    WireClient second = WireClient::Tcp(module.process.Announce());
    second.Send("\x03");
    EXPECT_EQ(Visible(second.ReadResponse()), Visible("stopped by ctrl-c\n" + kOk));
    EXPECT_EQ(Visible(second.Command("AT")), Visible(kOk));
}

// The same on a pseudo-terminal: closing the terminal counts as leaving.
TEST(VmodulePty, TerminalClosedMidFileWrite)
{
    PtyModule module;
    EXPECT_EQ(Visible(module.wire.Command("AT+FOW \"part\"")), Visible(kOk));
    EXPECT_EQ(Visible(module.wire.Command("AT+FWRH \"00FF\"")), Visible(kOk));
    module.wire.Close();
    for (int i = 0; i < 500 && fs::exists(module.dir.file("part")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(module.dir.file("part")));
    WireClient again = WireClient::Pty(module.process.Announce());
    EXPECT_EQ(Visible(again.Command("AT")), Visible(kOk));
    EXPECT_EQ(Visible(again.Command("AT+FCL")).find("\\n01\\t"), 0u);
}

// Bad input on the wire gets error lines; the module keeps answering.
TEST(VmoduleBadInput, ErrorLinesNeverACrash)
{
    PtyModule module;
    const struct {
        std::string line;
        std::string answer; // empty: any error line
    } cases[] = {
        {std::string(5000, 'A'), ErrorLine(0xE02E, "CMDBUF_OVERFLOW")},
        {std::string(100000, 'x'), ErrorLine(0xE02E, "CMDBUF_OVERFLOW")},
        {std::string("AT\0X", 4), ErrorLine(0xE005, "SYNTAX_ERROR")},
        {"\x80\x81\xFE\xFF", ""},
        {"\x1B[A\x1B[B", ""},
        {"AT+CAT$ 0 \"\\", ""},
        {"AT+FWRH \"4\"", ""},
        {"\"", ""},
    };
    for (const auto &c : cases) {
        std::string answer = module.wire.Command(c.line);
        if (c.answer.empty())
            EXPECT_EQ(Visible(answer).find("\\n01\\t"), 0u) << Visible(c.line.substr(0, 40));
        else
            EXPECT_EQ(Visible(answer), Visible(c.answer));
        EXPECT_EQ(Visible(module.wire.Command("AT")), Visible(kOk));
    }
    // Random bytes: every line gets its one answer.
    std::mt19937 random(17);
    for (int i = 0; i < 300; ++i) {
        std::string line;
        int length = 1 + int(random() % 120);
        while (int(line.size()) < length) {
            char c = char(random() % 256);
            if (c != '\r' && c != '\n' && c != '\x03')
                line += c;
        }
        std::string answer = module.wire.Command(line);
        ASSERT_TRUE(EndsWithFinalResponse(answer)) << Visible(line) << " -> " << Visible(answer);
    }
    EXPECT_EQ(Visible(module.wire.Command("AT I 0")), Visible("\n10\t0\tKX31\r" + kOk));
    EXPECT_TRUE(module.process.Running());
}

TEST(VmoduleLog, RecordsEveryLineWithATimestamp)
{
    TestTempDir logDir;
    std::string logPath = logDir.file("traffic.log");
    {
        PtyModule module({"--log", logPath});
        module.wire.Command("AT");
        module.wire.Command("AT I 0");
        module.wire.Command("\xFF\\");
        module.wire.Close();
        for (int i = 0; i < 500; ++i) {
            if (TestReadFile(logPath).find("- peer disconnected") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        module.process.Stop();
    }
    std::string log = TestReadFile(logPath);
    const char *const expected[] = {
        "< AT\\r",
        "> \\n00\\r",
        "< AT I 0\\r",
        "> \\n10\\t0\\tKX31\\r",
        "< \\xFF\\\\\\r",
        "- peer connected: /dev/pts/",
        "- peer disconnected",
    };
    for (const char *line : expected)
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    std::istringstream lines(log);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(Stamped(line)) << line;
    EXPECT_GE(count, 8);
}

// Standard input and output: the bytes of the module's answers, unchanged
// when the output is no terminal; the end of input ends vmodule.
TEST(VmoduleConsole, PipedCommandsAnswered)
{
    TestTempDir dir;
    TestProcessResult r = TestRunProcess(QV_VMODULE_PATH, {"--dir", dir.path()}, "",
                                         "AT\rAT I 0\r\nAT+BOGUS\n", 10000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Visible(r.out),
              Visible(kOk + "\n10\t0\tKX31\r" + kOk + ErrorLine(0xE007, "UNKNOWN_COMMAND")));
}

// The console on a terminal: Ctrl+C reaches a running program (as port input,
// the KX31 having no EVCTRLC); with no program running it does not end
// vmodule; Ctrl+D does.
TEST(VmoduleConsole, CtrlCOnATerminal)
{
    TestTempDir dir;
    TestWriteFile(dir.file("wait.sb"), kWaitForCtrlC);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(QV_VMODULE_PATH, QV_VMODULE_PATH, "--dir", dir.path().c_str(), nullptr);
        _exit(127);
    }
    WireClient console(master);
    console.Send("RUN \"wait\"\n");
    std::string text = console.ReadUntil("waiting");
    ASSERT_NE(text.find("waiting"), std::string::npos) << Visible(text);
    console.Send("\x03");
    text = console.ReadUntil("00");
    EXPECT_NE(text.find("stopped by ctrl-c"), std::string::npos) << Visible(text);
    console.Send("\x03");
    text = console.ReadUntil("Ctrl+D");
    EXPECT_NE(text.find("Ctrl+D ends vmodule"), std::string::npos) << Visible(text);
    console.Send("AT I 0\n");
    text = console.ReadUntil("KX31");
    EXPECT_NE(text.find("10\t0\tKX31"), std::string::npos) << Visible(text);
    console.Send("\x04");
    int status = -1;
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "Ctrl+D did not end vmodule";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// In the module's role the wire is the running program's port: bytes arrive
// as port input with EVUARTRX (Ctrl+C too: the KX31 has no EVCTRLC), timers
// post EVTMR0 .. EVTMR7.
TEST(VmodulePty, ProgramOwnsTheWireWhileItRuns)
{
    PtyModule module;
    TestWriteFile(module.dir.file("echo.sb"), "DIM s$, cr$, c$\n"
                                              "cr$ = \"\\r\"\n"
                                              "c$ = \"\\03\"\n"
                                              "FUNCTION OnRx()\n"
                                              "  DIM n\n"
                                              "  n = UARTREAD(s$)\n"
                                              "  IF STRPOS(s$, c$, 0) >= 0 THEN\n"
                                              "    PRINT \"ctrl-c\\n\"\n"
                                              "    EXITFUNC 0\n"
                                              "  ENDIF\n"
                                              "  IF STRPOS(s$, cr$, 0) >= 0 THEN\n"
                                              "    PRINT \"got \";s$;\"\\n\"\n"
                                              "    s$ = \"\"\n"
                                              "  ENDIF\n"
                                              "ENDFUNC 1\n"
                                              "FUNCTION OnTimer()\n"
                                              "  PRINT \"tick\\n\"\n"
                                              "ENDFUNC 1\n"
                                              "FUNCTION OnTimer7()\n"
                                              "  PRINT \"tock\\n\"\n"
                                              "ENDFUNC 1\n"
                                              "ONEVENT EVUARTRX CALL OnRx\n"
                                              "ONEVENT EVTMR0 CALL OnTimer\n"
                                              "ONEVENT EVTMR7 CALL OnTimer7\n"
                                              "TIMERSTART(0, 50, 0)\n"
                                              "TIMERSTART(7, 100, 0)\n"
                                              "PRINT \"ready\\n\"\n"
                                              "WAITEVENT\n"
                                              "PRINT \"done\\n\"\n");
    module.wire.Send("COMPILE \"echo\"\r");
    EXPECT_TRUE(EndsWithFinalResponse(module.wire.ReadResponse()));
    module.wire.Send("AT+RUN \"echo\"\r");
    std::string text = module.wire.ReadUntil("tock\n");
    ASSERT_NE(text.find("ready\ntick\ntock\n"), std::string::npos) << Visible(text);
    module.wire.Send("AT I 0\r");
    text = module.wire.ReadUntil("got AT I 0\r\n");
    EXPECT_NE(text.find("got AT I 0\r\n"), std::string::npos) << Visible(text);
    module.wire.Send("\x03");
    EXPECT_EQ(Visible(module.wire.ReadResponse()), Visible("ctrl-c\ndone\n" + kOk));
    EXPECT_EQ(Visible(module.wire.Command("AT")), Visible(kOk));
}
