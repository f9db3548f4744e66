// vmodule's file system: a compiled program written by the terminal's
// download dialogue arrives byte for byte, a program compiled line by line
// runs with its output on the wire, names that would leave the folder are
// refused, and the shipped sample runs.
#include "VmoduleTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
// A program of a few hundred bytes once compiled, so that it takes many
// chunks.
const char *const kSource = "// a download test\n"
                            "DIM count, text$\n"
                            "text$ = \"some text\"\n"
                            "FOR count = 1 TO 5\n"
                            "  PRINT count;\" \";text$;\"\\n\"\n"
                            "NEXT\n"
                            "FUNCTION Twice(x)\n"
                            "ENDFUNC x * 2\n"
                            "PRINT Twice(21);\"\\n\"\n";

} // namespace

// The terminal's download of a compiled program: AT+DEL, AT+FOW, chunks,
// AT+FCL, each sent after the previous answer; the module's file equals the
// cross-compiler's output, in both chunk forms.
TEST(VmoduleFiles, DownloadIsByteIdenticalToTheCompiledFile)
{
    TestTempDir source;
    TestWriteFile(source.file("prog.sb"), kSource);
    TestProcessResult compiled = TestRunProcess(QV_TARVIK_PATH, {"prog.sb"}, source.path());
    ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
    const std::string image = TestReadFile(source.file("prog.qvc"));
    ASSERT_GT(image.size(), 200u);

    PtyModule module;
    for (bool hex : {true, false}) {
        const std::string name = hex ? "prog" : "prog2";
        EXPECT_EQ(Visible(module.wire.Command("AT+DEL \"" + name + "\" +")), Visible(kOk));
        EXPECT_EQ(Visible(module.wire.Command("AT+FOW \"" + name + "\"")), Visible(kOk));
        for (std::size_t at = 0; at < image.size(); at += 31) {
            std::string chunk = image.substr(at, 31);
            std::string command =
                hex ? "AT+FWRH \"" + HexOf(chunk) + "\"" : "AT+FWR \"" + EscapedOf(chunk) + "\"";
            ASSERT_EQ(Visible(module.wire.Command(command)), Visible(kOk)) << at;
        }
        EXPECT_EQ(Visible(module.wire.Command("AT+FCL")), Visible(kOk));
        EXPECT_TRUE(TestReadFile(module.dir.file(name)) == image) << name;
    }
}

// AT+CMP, source lines, AT+CMP END, then AT+RUN: the program's output on the
// wire, then the success line.
TEST(VmoduleFiles, CompiledOnTheWireThenRun)
{
    PtyModule module;
    const char *const lines[] = {
        "AT+CMP \"answer\"", "DIM n", "n = 6 * 7", "PRINT \"answer \";n;\"\\n\"", "AT+CMP END",
    };
    for (const char *line : lines)
        EXPECT_EQ(Visible(module.wire.Command(line)), Visible(kOk)) << line;
    EXPECT_EQ(Visible(module.wire.Command("AT+RUN \"answer\"")), Visible("answer 42\n" + kOk));
    EXPECT_EQ(Visible(module.wire.Command("AT+RUN \"answer\"")), Visible("answer 42\n" + kOk));
}

// Every command that names a file refuses a name that leaves the folder;
// nothing outside changes. The key store's file cannot be reached either.
TEST(VmoduleFiles, NamesEscapingTheFolderRefused)
{
    TestTempDir root;
    fs::create_directory(root.file("mod"));
    TestWriteFile(root.file("victim"), "outside");
    TestWriteFile(root.file("mod/inside"), "inside");
    VmoduleProcess process({"--pty", "--dir", root.file("mod")});
    WireClient wire = WireClient::Pty(process.Announce());
    const std::string invalid = ErrorLine(0xE009, "INVALID_FILENAME");
    const struct {
        std::string command;
        std::string answer;
    } cases[] = {
        {"AT+FOW \"../out\"", invalid},
        {"AT+FOW \"/tmp/vmodule-escape-out\"", invalid},
        {"AT+DEL \"../victim\"", invalid},
        {"AT+DEL \"../victim\" +", invalid},
        {"AT+REN \"inside\" \"../moved\"", invalid},
        {"AT+REN \"../victim\" \"stolen\"", invalid},
        {"AT+CMP \"../out\"", invalid},
        {"COMPILE \"../victim\"", invalid},
        {"RUN \"../victim\"", invalid},
        {"AT+RUN \"/etc/passwd\"", invalid},
        {"AT+DBG \"..\"", invalid},
        {"AT+FOW \".\"", invalid},
        {"AT+DEL \"vmodule-configuration-keys\"", ErrorLine(0x1803, "FSA_FILENAME_TOO_LONG")},
        {"AT+FOW \"vmodule-configuration-keys\"", ErrorLine(0x1803, "FSA_FILENAME_TOO_LONG")},
    };
    // A saved key makes the store's file exist.
    EXPECT_EQ(Visible(wire.Command("AT+CLR$ 0")), Visible(kOk));
    EXPECT_EQ(Visible(wire.Command("AT+NVRSAVE$ 0 1")), Visible(kOk));
    const std::string keys = TestReadFile(root.file("mod/vmodule-configuration-keys"));
    ASSERT_FALSE(keys.empty());
    for (const auto &c : cases)
        EXPECT_EQ(Visible(wire.Command(c.command)), Visible(c.answer)) << c.command;
    std::vector<std::string> outside;
    for (const auto &entry : fs::directory_iterator(root.path()))
        outside.push_back(entry.path().filename().string());
    std::sort(outside.begin(), outside.end());
    EXPECT_EQ(outside, (std::vector<std::string>{"mod", "victim"}));
    EXPECT_EQ(TestReadFile(root.file("victim")), "outside");
    EXPECT_EQ(TestReadFile(root.file("mod/inside")), "inside");
    EXPECT_EQ(TestReadFile(root.file("mod/vmodule-configuration-keys")), keys);
    EXPECT_FALSE(fs::exists("/tmp/vmodule-escape-out"));
}

// The sample the README points to: RUN "hello" in the console compiles and
// runs it; a second RUN runs the compiled file again.
TEST(VmoduleFiles, SampleHelloRunsInTheConsole)
{
    TestTempDir dir;
    fs::copy_file(QV_SAMPLES_DIR "/hello.sb", dir.file("hello.sb"));
    TestProcessResult r = TestRunProcess(QV_VMODULE_PATH, {"--dir", dir.path()}, "",
                                         "RUN \"hello\"\rRUN \"hello\"\r", 20000);
    EXPECT_EQ(r.exitCode, 0);
    const std::string output = "Hello from Veltra!\n1 x 7 = 7\n2 x 7 = 14\n3 x 7 = 21\n";
    std::size_t first = r.out.find(output + kOk);
    ASSERT_NE(first, std::string::npos) << Visible(r.out);
    EXPECT_EQ(Visible(r.out.substr(first + output.size() + kOk.size())), Visible(output + kOk));
    EXPECT_TRUE(fs::exists(dir.file("hello"))) << "the compiled program";
}
