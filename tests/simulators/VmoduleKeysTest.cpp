// vmodule's keys: user configuration keys filled through string buffer 0 as
// the terminal's user-key download sends them, key-file sessions, argument
// errors, and the store's file (written whole, kept across restarts, a
// corrupt one refused).
#include "VmoduleTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
const char *const kStore = "vmodule-configuration-keys";

// The commands the terminal sends for a file, first key, bytes per key and
// end marker: CLR, CATs of up to 24 bytes, NVRSAVE per key.
std::vector<std::string> UserKeyCommands(const std::string &file, int key, std::size_t perKey,
                                         bool marker)
{
    std::vector<std::string> commands;
    std::size_t at = 0;
    while (at < file.size() || marker) {
        if (at >= file.size())
            marker = false;
        commands.push_back("AT+CLR$ 0");
        std::size_t end = std::min(file.size(), at + perKey);
        for (; at < end; at += std::min<std::size_t>(24, end - at))
            commands.push_back("AT+CAT$ 0 \"" +
                               EscapedOf(file.substr(at, std::min<std::size_t>(24, end - at))) +
                               "\"");
        commands.push_back("AT+NVRSAVE$ 0 " + std::to_string(key++));
    }
    return commands;
}

// The store's records: user keys by number, key-file lines in order.
struct StoreContents {
    std::map<int, std::string> user;
    std::vector<std::string> keyFile;
};

std::string Decode(const std::string &quoted)
{
    std::string bytes;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\') {
            bytes += char(std::stoi(quoted.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += quoted[i];
        }
    }
    return bytes;
}

StoreContents ReadStore(const std::string &path)
{
    StoreContents contents;
    std::istringstream lines(TestReadFile(path));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "vmodule configuration keys 1");
    while (std::getline(lines, line)) {
        if (line.rfind("user ", 0) == 0) {
            std::size_t space = line.find(' ', 5);
            contents.user[std::stoi(line.substr(5, space - 5))] = Decode(line.substr(space + 1));
        } else if (line.rfind("skey ", 0) == 0) {
            contents.keyFile.push_back(Decode(line.substr(5)));
        } else {
            ADD_FAILURE() << "unknown record " << line;
        }
    }
    return contents;
}
} // namespace

// A 50-byte file with every awkward byte, 30 bytes per key from key 10 with
// the end marker: keys 10, 11 and the empty 12; no byte lost at a key border.
// A restart keeps them, and a later key is added beside them.
TEST(VmoduleKeys, UserKeysAsTheTerminalSendsThem)
{
    std::string file;
    for (int i = 0; i < 50; ++i)
        file += char("\"\\\r\n\0\xFF AZaz~"[i % 12]);
    PtyModule module;
    for (const std::string &command : UserKeyCommands(file, 10, 30, true))
        ASSERT_EQ(Visible(module.wire.Command(command)), Visible(kOk)) << command;
    StoreContents store = ReadStore(module.dir.file(kStore));
    EXPECT_EQ(store.user, (std::map<int, std::string>{
                              {10, file.substr(0, 30)}, {11, file.substr(30)}, {12, ""}}));
    EXPECT_TRUE(store.keyFile.empty());
    struct stat info {};
    ASSERT_EQ(stat(module.dir.file(kStore).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "keys are readable by their owner only";

    module.wire.Close();
    module.process.Stop();
    VmoduleProcess again({"--pty", "--dir", module.dir.path()});
    WireClient wire = WireClient::Pty(again.Announce());
    for (const std::string &command : UserKeyCommands("x", 4095, 1024, false))
        ASSERT_EQ(Visible(wire.Command(command)), Visible(kOk)) << command;
    store = ReadStore(module.dir.file(kStore));
    EXPECT_EQ(store.user.size(), 4u);
    EXPECT_EQ(store.user[11], file.substr(30));
    EXPECT_EQ(store.user[4095], "x");
    // Only the store is left: no temporary file beside it (and no
    // definitions file: a KX31 has none).
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(module.dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kStore}));
}

// A key file travels as AT+SKEYO 0, AT+SKEYD per line, AT+SKEYC 1; AT+SKEYC 0
// drops a session; lines outside a session are refused.
TEST(VmoduleKeys, KeyFileSessions)
{
    PtyModule module;
    const std::string missing = ErrorLine(0xE03F, "SKEY_CONTEXT_MISSING");
    const struct {
        std::string command;
        std::string answer;
    } steps[] = {
        {"AT+SKEYD 1 first", missing},
        {"AT+SKEYC 1", missing},
        {"AT+SKEYO 0", kOk},
        {"AT+SKEYD 1 first", kOk},
        {"AT+SKEYD key \"two\" = \\01", kOk},
        {"AT+SKEYD", ErrorLine(0xE026, "VALUE_EXPECTED")},
        {"AT+SKEYC 1", kOk},
        {"AT+SKEYD 3 third", missing},
        {"AT+SKEYO 0", kOk},
        {"AT+SKEYD dropped", kOk},
        {"AT+SKEYC 0", kOk},
        {"AT+SKEYC 0", missing},
    };
    for (const auto &step : steps)
        EXPECT_EQ(Visible(module.wire.Command(step.command)), Visible(step.answer)) << step.command;
    StoreContents store = ReadStore(module.dir.file(kStore));
    EXPECT_EQ(store.keyFile, (std::vector<std::string>{"1 first", "key \"two\" = \\01"}));
    EXPECT_TRUE(store.user.empty());
}

TEST(VmoduleKeys, ArgumentErrors)
{
    PtyModule module;
    const std::string integer = ErrorLine(0xE01E, "INTEGER_EXPECTED");
    const std::string range = ErrorLine(0xE001, "PARM_OUT_OF_RANGE");
    const std::string unexpected = ErrorLine(0xE002, "UNEXPECTED_PARM");
    const std::string syntax = ErrorLine(0xE005, "SYNTAX_ERROR");
    const struct {
        std::string command;
        std::string answer;
    } cases[] = {
        {"AT+CLR$", integer},
        {"AT+CLR$ x", integer},
        {"AT+CLR$ 0x", integer},
        {"AT+CLR$ 1", range},
        {"AT+CLR$ 0 0", unexpected},
        {"at + clr$ 0", kOk},
        {"AT+CAT$ 0", ErrorLine(0x1700, "IMM_INCOMPLETE_COMMAND")},
        {"AT+CAT$ 0 abc", ErrorLine(0x1701, "IMM_PARM_NOT_STRING")},
        {"AT+CAT$ 0 \"abc", syntax},
        {"AT+CAT$ 0 \"\\4\"", syntax},
        {"AT+CAT$ 0 \"a\" b", unexpected},
        {"AT+CAT$ 1 \"a\"", range},
        {"AT+NVRSAVE$ 0", integer},
        {"AT+NVRSAVE$ 0 4096", range},
        {"AT+NVRSAVE$ 0 -1", range},
        {"AT+NVRSAVE$ 0 99999999999999999999", range},
        {"AT+NVRSAVE$ 0 7 7", unexpected},
        {"AT+SKEYO", integer},
        {"AT+SKEYO 0", kOk},
        {"AT+SKEYC 2", range},
        {"AT+SKEYC", integer},
        {"AT+SKEYX 0", ErrorLine(0xE007, "UNKNOWN_COMMAND")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Visible(module.wire.Command(c.command)), Visible(c.answer)) << c.command;
    EXPECT_FALSE(fs::exists(module.dir.file(kStore))) << "nothing was saved";
}

// String buffer 0 holds at most one key's worth (65535 bytes); an append
// that would pass it is refused and leaves the buffer as it was. The keys
// together have a limit too.
TEST(VmoduleKeys, BufferLimit)
{
    PtyModule module;
    const std::string piece(2000, 'k');
    EXPECT_EQ(Visible(module.wire.Command("AT+CLR$ 0")), Visible(kOk));
    std::size_t held = 0;
    while (held + piece.size() <= 65535) {
        ASSERT_EQ(Visible(module.wire.Command("AT+CAT$ 0 \"" + piece + "\"")), Visible(kOk));
        held += piece.size();
    }
    EXPECT_EQ(Visible(module.wire.Command("AT+CAT$ 0 \"" + piece + "\"")),
              Visible(ErrorLine(0x1201, "STR_SIZE_LIMIT")));
    std::string rest(65535 - held, 'r');
    EXPECT_EQ(Visible(module.wire.Command("AT+CAT$ 0 \"" + rest + "\"")), Visible(kOk));
    EXPECT_EQ(Visible(module.wire.Command("AT+NVRSAVE$ 0 5")), Visible(kOk));
    StoreContents store = ReadStore(module.dir.file(kStore));
    EXPECT_EQ(store.user[5].size(), 65535u);
    EXPECT_EQ(store.user[5].substr(65535 - rest.size()), rest);

    // All keys together hold at most 1 MiB: sixteen full keys fit, the
    // seventeenth is refused, and replacing a key is still possible.
    for (int key = 6; key <= 20; ++key)
        ASSERT_EQ(Visible(module.wire.Command("AT+NVRSAVE$ 0 " + std::to_string(key))),
                  Visible(kOk));
    EXPECT_EQ(Visible(module.wire.Command("AT+NVRSAVE$ 0 21")),
              Visible(ErrorLine(0xE010, "MEDIA_FULL")));
    EXPECT_EQ(Visible(module.wire.Command("AT+NVRSAVE$ 0 20")), Visible(kOk));
    EXPECT_EQ(Visible(module.wire.Command("AT+CLR$ 0")), Visible(kOk));
    EXPECT_EQ(Visible(module.wire.Command("AT+NVRSAVE$ 0 20")), Visible(kOk));
    store = ReadStore(module.dir.file(kStore));
    EXPECT_EQ(store.user.size(), 16u);
    EXPECT_EQ(store.user.count(21), 0u);
    EXPECT_EQ(store.user[20], "");
}

// A store that is not one vmodule wrote stops the start with a message and
// stays as it was.
TEST(VmoduleKeys, CorruptStoreRefused)
{
    const struct {
        std::string contents;
        std::string message;
    } cases[] = {
        {"vmodule configuration keys 1\nuser 1 \"ok\"\nuser x \"bad\"\n", "line 3"},
        {"vmodule configuration keys 1\nuser 5000 \"too big\"\n", "line 2"},
        {"vmodule configuration keys 1\nskey \"\\4\"\n", "line 2"},
        {"something else\n", "line 1"},
        {"vmodule configuration keys 1\nuser 1 \"cut", "cut short"},
    };
    for (const auto &c : cases) {
        TestTempDir dir;
        TestWriteFile(dir.file(kStore), c.contents);
        TestProcessResult r = TestRunProcess(QV_VMODULE_PATH, {"--dir", dir.path()}, "", "AT\r");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(kStore), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(TestReadFile(dir.file(kStore)), c.contents);
    }
}
