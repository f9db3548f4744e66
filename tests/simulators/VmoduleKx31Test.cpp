// vmodule is a KX31: it compiles exactly as the cross-compiler does (through
// a real client, korvo-cli), runs what the cross-compiler makes with the
// terminal engine's routines where it simulates them, ends a run that calls
// a routine it does not simulate with a code that names the routine, keeps a
// line's pace with --baud, and lists a large folder whole and in order.
#include "VmoduleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

#ifdef QV_KORVO_CLI_PATH
// korvo-cli with its arguments, in folder dir.
TestProcessResult Cli(const Args &args, const std::string &dir)
{
    return TestRunProcess(QV_KORVO_CLI_PATH, args, dir, "", 60000);
}
#endif

// The sources of a folder (NAME.sb, without the factory-default programs
// NAME.factory.sb of the terminal engine), sorted.
std::vector<fs::path> SourcesIn(const std::string &folder)
{
    std::vector<fs::path> sources;
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".sb" && name.find(".factory.") == std::string::npos)
            sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    return sources;
}

// The error's name from the cross-compiler's report ("Compile Error:
// (0x0429) TOK_TYPE_MISMATCH", or "Unexpected end of file encountered:
// TOK_OPEN_CODE_BLOCK" for a block still open at the end); empty when there
// is none.
std::string TarvikError(const std::string &report)
{
    const std::string endOfFile = "Unexpected end of file encountered: ";
    std::size_t at = report.find("Compile Error: (0x");
    if (at != std::string::npos)
        at = report.find(") ", at) + 2;
    else if ((at = report.find(endOfFile)) != std::string::npos)
        at += endOfFile.size();
    else
        return std::string();
    return report.substr(at, report.find_first_of(" \r\n", at) - at);
}

// The error's name from korvo-cli's report of the module's error line
// ("... the module answered an error: 01<TAB>0429<TAB>TOK_TYPE_MISMATCH").
std::string ModuleError(const std::string &report)
{
    const std::string mark = "the module answered an error: 01\t";
    std::size_t at = report.find(mark);
    if (at == std::string::npos)
        return std::string();
    at = report.find('\t', at + mark.size());
    return at == std::string::npos ? std::string()
                                   : report.substr(at + 1, report.find('\n', at) - at - 1);
}

// The bytes of vmodule's log lines marked '>' (sent) after the received line
// that starts with received, unescaped.
std::string SentAfter(const std::string &log, const std::string &received)
{
    std::string sent;
    bool after = false;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        if (line.size() < 26) // "YYYY-MM-DD HH:MM:SS.mmm D "
            continue;
        const char mark = line[24];
        const std::string text = line.substr(26);
        if (mark == '<' && text.rfind(received, 0) == 0) {
            after = true;
            sent.clear();
        }
        if (mark != '>' || !after)
            continue;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\\' && i + 1 < text.size()) {
                char e = text[++i];
                c = e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
                if (e == 'x' && i + 2 < text.size()) {
                    c = char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                }
            }
            sent += c;
        }
    }
    return sent;
}

// A run's output as the terminal engine's corpus writes it: the program's
// output, then "#END hhhh" when it ended in an error.
std::string AsCorpusOutput(const std::string &sent)
{
    if (sent.size() >= kOk.size() && sent.compare(sent.size() - kOk.size(), kOk.size(), kOk) == 0)
        return sent.substr(0, sent.size() - kOk.size());
    std::size_t error = sent.rfind("\n01\t");
    if (error == std::string::npos || error + 8 > sent.size())
        return sent + "#END ????\n";
    return sent.substr(0, error) + "#END " + sent.substr(error + 4, 4) + "\n";
}

const char *const kHelloOutput = "Hello from Veltra!\n1 x 7 = 7\n2 x 7 = 14\n3 x 7 = 21\n";
const char *const kModuleOutput = "my compiled file begins FE900502\n"
                                  "closed, handle 0\n"
                                  "written to the port\n"
                                  "oldest item 11\n"
                                  "timer 7 fired, 20 ms on\n"
                                  "message 42 to myself: 7000\n"
                                  "done\n";

} // namespace

// Every program of the compiler's corpus and of the language corpus, and the
// samples, compiled by the cross-compiler and by the module (korvo-cli's
// source download: AT+CMP line by line) under the same name: the same bytes,
// or the same compile error.
TEST(VmoduleKx31, CompilesAsTheCrossCompilerDoes)
{
#ifndef QV_KORVO_CLI_PATH
    GTEST_SKIP() << "korvo-cli is not built";
#else
    PtyModule module;
    TestTempDir work;
    std::vector<fs::path> sources = SourcesIn(QV_TESTS_DIR "/compiler");
    for (const char *folder : {QV_TESTS_DIR "/programs", QV_SAMPLES_DIR})
        for (const fs::path &source : SourcesIn(folder))
            sources.push_back(source);
    int same = 0, errors = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Short names: the module's file names are short.
        const std::string name = "c" + std::to_string(i);
        SCOPED_TRACE(sources[i].string() + " as " + name);
        fs::copy_file(sources[i], work.file(name + ".sb"));
        TestProcessResult tarvik =
            TestRunProcess(QV_TARVIK_PATH, {name + ".sb", "/O", name}, work.path());
        TestProcessResult cli =
            Cli({"COM=" + module.process.Announce(), "source", name + ".sb"}, work.path());
        if (tarvik.exitCode == 0) {
            ASSERT_EQ(cli.exitCode, 0) << cli.err;
            EXPECT_TRUE(TestReadFile(module.dir.file(name)) == TestReadFile(work.file(name)));
            ++same;
        } else {
            EXPECT_EQ(cli.exitCode, 1) << cli.err;
            EXPECT_EQ(ModuleError(cli.err), TarvikError(tarvik.out)) << tarvik.out;
            EXPECT_FALSE(fs::exists(module.dir.file(name))) << "a failed compile leaves no file";
            ++errors;
        }
    }
    EXPECT_GE(same, 20);
    EXPECT_GE(errors, 50);
#endif
}

// The language corpus (the programs valid for the KX31) and the samples,
// cross-compiled, loaded and run by korvo-cli xload --run as Korvo does it,
// with the language-hash check: the output equals what the terminal's engine
// prints (NAME.expected), or NAME.kx31.expected where the module differs by
// design (strings of at most 1024 bytes, eight timers).
TEST(VmoduleKx31, RunsWhatTheCrossCompilerMakes)
{
#ifndef QV_KORVO_CLI_PATH
    GTEST_SKIP() << "korvo-cli is not built";
#else
    TestTempDir logDir;
    const std::string logPath = logDir.file("traffic.log");
    // The test holds the terminal open, so the module keeps a peer (and
    // logs what it sends) after korvo-cli has gone.
    PtyModule module({"--log", logPath});
    TestTempDir work;
    ASSERT_EQ(TestRunProcess(QV_TARVIK_PATH, {"/copy", "/f", work.path()}).exitCode, 0);
    struct Program {
        fs::path source;
        std::string expected;
    };
    std::vector<Program> programs;
    for (const fs::path &source : SourcesIn(QV_TESTS_DIR "/programs")) {
        fs::path kx31 = source;
        kx31.replace_extension(".kx31.expected");
        fs::path terminal = source;
        terminal.replace_extension(".expected");
        programs.push_back({source, TestReadFile(fs::exists(kx31) ? kx31 : terminal)});
    }
    programs.push_back({QV_SAMPLES_DIR "/hello.sb", kHelloOutput});
    programs.push_back({QV_SAMPLES_DIR "/module.sb", kModuleOutput});
    int ran = 0;
    for (const Program &program : programs) {
        const std::string name = program.source.stem().string();
        SCOPED_TRACE(name);
        fs::copy_file(program.source, work.file(name + ".sb"));
        if (TestRunProcess(QV_TARVIK_PATH, {name + ".sb"}, work.path()).exitCode != 0)
            continue; // not a KX31 program (it uses the terminal's own routines)
        TestProcessResult cli =
            Cli({"COM=" + module.process.Announce(), "xload", name + ".sb", "--run"}, work.path());
        ASSERT_EQ(cli.exitCode, 0) << cli.err;
        std::string sent;
        for (auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline;) {
            module.wire.ReadQuiet(20); // what korvo-cli left on the line
            sent = SentAfter(TestReadFile(logPath), "AT+RUN \"" + name + "\"");
            if (EndsWithFinalResponse(sent))
                break;
        }
        EXPECT_EQ(Visible(AsCorpusOutput(sent)), Visible(program.expected));
        ++ran;
    }
    EXPECT_GE(ran, 5);
#endif
}

// A routine the module does not simulate: the run goes up to the call, then
// ends with a line naming the routine and RUN_NOT_SIMULATED, which the last
// error keeps; --routines lists it as not simulated, and which of the
// terminal engine's routines runs the simulated ones.
TEST(VmoduleKx31, RadioRoutineEndsTheRunNamingIt)
{
    PtyModule module;
    fs::copy_file(QV_SAMPLES_DIR "/radio.sb", module.dir.file("radio.sb"));
    EXPECT_TRUE(EndsWithFinalResponse(module.wire.Command("COMPILE \"radio\"")));
    EXPECT_EQ(Visible(module.wire.Command("AT+RUN \"radio\"")),
              Visible("building the advert\n\nNOT SIMULATED: BLEADVRPTINIT\r" +
                      ErrorLine(0x0742, "RUN_NOT_SIMULATED")));
    EXPECT_EQ(Visible(module.wire.Command("AT I 12")),
              Visible("\n10\t12\t0742\tRUN_NOT_SIMULATED\r" + kOk));

    TestProcessResult r = TestRunProcess(QV_VMODULE_PATH, {"--routines"});
    EXPECT_EQ(r.exitCode, 0);
    auto lineOf = [&](const std::string &name) {
        const std::string out = "\n" + r.out;
        std::size_t at = out.find("\n" + name + " ");
        return at == std::string::npos ? std::string()
                                       : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    };
    const struct {
        const char *name;
        const char *shows;
    } cases[] = {
        {"BLEADVRPTINIT", "not simulated"},
        {"BLEADVERTSTART", "not simulated"},
        {"RAND", "not simulated"},
        {"STRLEN", "simulated (STRLEN)"},
        {"UARTWRITE", "simulated (UARTWRITE)"},
        {"GETTICKSINCE", "simulated (TIMEELAPSED)"},
        {"FCLOSE", "simulated (FCLOSEREF)"},
    };
    for (const auto &c : cases) {
        std::string line = lineOf(c.name);
        EXPECT_NE(line.find(c.shows), std::string::npos) << c.name << ": " << line;
        EXPECT_EQ(line.size() - line.rfind(c.shows), std::string(c.shows).size()) << line;
    }
    EXPECT_NE(r.out.find(" of 333 KX31 routines simulated"), std::string::npos) << r.out;
}

// --baud 115200: korvo-cli's write of a 4 KiB file takes at least the time
// its hex digits alone take on the line, over the pseudo-terminal and TCP
// alike, and arrives whole; the module's answers take their time too.
TEST(VmoduleKx31, WireKeepsTheLinePace)
{
#ifndef QV_KORVO_CLI_PATH
    GTEST_SKIP() << "korvo-cli is not built";
#else
    constexpr double kBaud = 115200;
    TestTempDir work;
    std::string data;
    for (int i = 0; i < 4096; ++i)
        data += char((i * 7) & 0xFF);
    TestWriteFile(work.file("data.bin"), data);
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "pty");
        TestTempDir dir;
        VmoduleProcess module(tcp ? Args{"--tcp", "0", "--dir", dir.path(), "--baud", "115200"}
                                  : Args{"--pty", "--dir", dir.path(), "--baud", "115200"});
        std::string announce = module.Announce();
        Args connection =
            tcp ? Args{"IP=127.0.0.1", "TCP=" + announce.substr(announce.rfind(':') + 1)}
                : Args{"COM=" + announce};
        Args put = connection;
        put.insert(put.end(), {"put", "data.bin"});
        auto start = Clock::now();
        TestProcessResult cli = Cli(put, work.path());
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_EQ(cli.exitCode, 0) << cli.err;
        EXPECT_TRUE(TestReadFile(dir.file("data.bin")) == data);
        EXPECT_GE(seconds, 2 * 4096 * 10 / kBaud);

        // An answer of some 3000 bytes (a listing) takes its time to arrive.
        for (int i = 0; i < 100; ++i)
            TestWriteFile(dir.file("a-file-with-a-long-name-" + std::to_string(1000 + i)), "");
        Args list = connection;
        list.push_back("dir");
        start = Clock::now();
        cli = Cli(list, work.path());
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(cli.exitCode, 0) << cli.err;
        EXPECT_GE(seconds, 100 * 29 * 10 / kBaud);
    }
#endif
}

// AT+DIR of 2000 and of 20000 files, and with a filter: ".", "..", then every
// entry in the order the system lists the folder, names cut to 24 bytes.
TEST(VmoduleKx31, ListsALargeFolderWholeAndInOrder)
{
    for (int count : {2000, 20000}) {
        SCOPED_TRACE(count);
        PtyModule module;
        for (int i = 0; i < count; ++i)
            TestWriteFile(module.dir.file("f" + std::to_string(i) + "-" + std::string(i % 40, 'x')),
                          "");
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(module.dir.path()))
            names.push_back(entry.path().filename().string());
        for (const std::string filter : {"", "F12"}) {
            std::string expected;
            for (const std::string &name : filter.empty() ? Args{".", ".."} : Args{})
                expected += "\n06\t" + name + "\r";
            for (const std::string &name : names)
                if (filter.empty() || name.find("f12") != std::string::npos)
                    expected += "\n06\t" + name.substr(0, 24) + "\r";
            module.wire.Send(filter.empty() ? "AT+DIR\r" : "AT+DIR \"" + filter + "\"\r");
            std::string answer = module.wire.ReadUntil(kOk, 60000);
            EXPECT_TRUE(answer == expected + kOk)
                << "filter '" << filter << "': " << answer.size() << " bytes, "
                << expected.size() + kOk.size() << " expected";
        }
    }
}
