// The boot-loader simulator on its own, by transcript: bytes sent on the
// pseudo-terminal and the exact bytes answered, and its flash file.
#include "UpgraderTestSupport.h"

#include "support/TestCommandLine.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {
using namespace std::string_literals;

// The upgrader's end of the line, raw.
class RawPort {
public:
    // Opens the pseudo-terminal read/write without making it the controlling terminal, and
    // switches it to raw mode at 115200 so bytes such as CR, 0x80 and 0xFF pass through unchanged
    // and without line buffering.
    explicit RawPort(const QString &path)
    {
        mFd = open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        termios raw;
        tcgetattr(mFd, &raw);
        cfmakeraw(&raw);
        cfsetspeed(&raw, B115200);
        tcsetattr(mFd, TCSANOW, &raw);
    }
    ~RawPort() { close(mFd); }
    RawPort(const RawPort &) = delete;
    RawPort &operator=(const RawPort &) = delete;

    // Sends bytes and collects the answer: until want bytes came, or until
    // the line stays quiet for quietMs.
    std::string Exchange(const std::string &bytes, std::size_t want, int quietMs = 300)
    {
        // A partial write is returned as text instead of bytes, so the step's EXPECT_EQ shows it
        // against the expected answer. An empty send only reads.
        if (!bytes.empty() && write(mFd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            return "write failed";
        std::string answer;
        // With want above 0 the loop waits up to 2000 ms per read and stops once want bytes
        // arrived. One read can bring more than want, and then the extra bytes show as a mismatch.
        // With want 0 it collects until quietMs pass with nothing, so a step that expects silence
        // gets back "" after about 300 ms.
        while (answer.size() < want || want == 0) {
            pollfd fd = {mFd, POLLIN, 0};
            // A timeout (0) or a poll error (-1) ends the collection with whatever came so far.
            if (poll(&fd, 1, want == 0 ? quietMs : 2000) <= 0)
                break;
            char buffer[512];
            ssize_t n = read(mFd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            answer.append(buffer, std::size_t(n));
        }
        return answer;
    }

private:
    int mFd = -1;
};

// Four-byte field encoded as in the upgrade file; the loader requests use it for addresses,
// lengths and sums.
std::string U32(std::uint32_t v)
{
    return QvfU32(v);
}

// Adds the bytes as unsigned values and keeps the low eight bits. For 11 22 33 44 the sum is 0xAA,
// so the result is "\xAA".
std::string Sum8(const std::string &bytes)
{
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    return std::string(1, char(sum & 0xFF));
}

// The size of answer sets how many bytes Exchange waits for; an empty answer makes it wait for
// quiet and expect nothing.
struct SStep {
    const char *what;
    std::string send;
    std::string answer; // exact; empty: no answer at all
};
} // namespace

// The simulator first answers AT lines, and after AT+FUP it speaks the single-letter loader
// protocol. The sync answer carries the --version bytes 2 and 7.
TEST(Vloader, AnswersTheFirmwareLineThenTheLoaderProtocol)
{
    TestTempDir dir;
    // Every byte of the pattern needs erasing, so any region that later reads 0xFF got there
    // through an erase.
    std::string flash = TestPattern(0x4000);
    // The sectors 2x0x1000,1x0x2000 from base 0x8000 start at 0x8000, 0x9000 and 0xA000 and fill
    // the whole 0x4000. That is why erasing at 0x8800 is refused and erasing at 0x9000 is
    // accepted.
    Vloader loader(dir.path(),
                   {"--size", "0x4000", "--base", "0x8000", "--sectors", "2x0x1000,1x0x2000",
                    "--version", "2.7", "--platform", "0x42345650", "--query-answer", "fw 9"},
                   flash);
    RawPort port(loader.Path());
    const std::string data = "\x11\x22\x33\x44"s;
    // Worked values: data written twice from 0x9000 gives 11 22 33 44 11 22 33 44, so reading 4
    // bytes at 0x9002 answers 33 44 11 22. Reading at 0xBFFE runs past the flash end at 0xC000.
    // Verifying 8 bytes expects the full sum 2*0xAA = 0x154. The last data step carries FF FF with
    // a correct sum FE, and it is refused only because the pattern at 0x8000 would need bits set.
    const SStep steps[] = {
        {"AT", "AT\r", "\n00\r"},
        {"unknown AT", "AT+XYZ\r", "\n01\tE007\tUNKNOWN_COMMAND\r"},
        {"to the loader", "AT+FUP\r", "\n00\r"},
        {"noise before sync", "e" + U32(0x9000), ""},
        {"sync", "\x80", "bVLDR\0\x02\x07\0\0\0\0\0\0"s},
        {"confirm", "a", "a"},
        {"platform", "p" + U32(0x42345650), "a"},
        {"other platform", "p" + U32(0x000C3031), "f\x05"},
        {"erase inside a sector", "e" + U32(0x8800), "f\x03"},
        {"erase below the flash", "e" + U32(0x7000), "f\x03"},
        {"erase", "e" + U32(0x9000), "a"},
        {"odd set-up", "w" + U32(0x9001) + "\x04", "f\x01"},
        {"data without set-up", "d" + data + Sum8(data), "f\x04"},
        {"set-up", "w" + U32(0x9000) + "\x04", "a"},
        {"data with a wrong sum", "d" + data + "\x00"s, "n"},
        {"data", "d" + data + Sum8(data), "a"},
        {"data moves on", "d" + data + Sum8(data), "a"},
        {"read", "r" + U32(0x9002) + "\x04", "d\x33\x44\x11\x22" + Sum8("\x33\x44\x11\x22")},
        {"read outside", "r" + U32(0xBFFE) + "\x04", "f\x02"},
        {"verify", "v" + U32(0x9000) + U32(8) + U32(2 * 0xAA), "a"},
        {"verify mismatch", "v" + U32(0x9000) + U32(8) + U32(1), "n"},
        {"query", "q" + U32(7) + "\x01" + U32(1),
         "q\x04"
         "fw 9"},
        {"set-up over unerased bytes", "w" + U32(0x8000) + "\x02", "a"},
        {"programming can only clear bits", "d\xFF\xFF\xFE", "f\x01"},
        {"unknown command", "x", "f\x04"},
    };
    // Each step waits for exactly the expected byte count, and the step name labels any mismatch.
    for (const SStep &step : steps)
        EXPECT_EQ(port.Exchange(step.send, step.answer.size()), step.answer) << step.what;

    // The erase at 0x9000 is offset 0x1000 in the file and clears 0x1000 bytes. Only the two
    // accepted data blocks land there, and the refused writes leave the rest untouched.
    std::string expected = flash;
    expected.replace(0x1000, 0x1000, std::string(0x1000, '\xFF'));
    expected.replace(0x1000, 8, data + data);
    // Comparing with == keeps a failure from printing two 16 KiB strings.
    EXPECT_TRUE(loader.StopAndReadFlash() == expected);
}

// --start loader skips the AT stage, and --letters upper puts commands and answers in capitals.
// The requests count in order: sync, confirm, then the first erase as the third request, which
// fail=7@3 answers with F 07. The second erase gets N. badsum@read returns FF as the sum byte
// instead of the correct FE for FF FF. The second sync answer is cut short. Without --version the
// sync answer carries bytes 3 and 1.
TEST(Vloader, UpperCaseLettersAndFaultsOnRequest)
{
    TestTempDir dir;
    Vloader loader(dir.path(),
                   {"--size", "0x2000", "--start", "loader", "--letters", "upper", "--fault",
                    "nak@erase#2", "--fault", "badsum@read", "--fault", "fail=7@3", "--fault",
                    "short@sync#2"},
                   std::string());
    RawPort port(loader.Path());
    const SStep steps[] = {
        {"sync", "\x80", "B\x56\x4C\x44\x52\0\x03\x01\0\0\0\0\0\0"s},
        {"confirm", "A", "A"},
        {"third request fails", "E" + U32(0), "F\x07"},
        {"second erase is refused", "E" + U32(0), "N"},
        {"read with a wrong sum", "R" + U32(0) + "\x02", "D\xFF\xFF\xFF"},
        {"short sync answer", "\x80", "B\x56\x4C\x44\x52\0\x03"s},
        {"lower case is unknown", "a", "F\x04"},
    };
    for (const SStep &step : steps)
        EXPECT_EQ(port.Exchange(step.send, step.answer.size()), step.answer) << step.what;
    // None of the erases changed anything, so the flash stays all 0xFF.
    EXPECT_EQ(loader.StopAndReadFlash(), std::string(0x2000, '\xFF'));
}

// Cases: no --flash; sectors covering 0x2000 of a 0x3000 size; an unknown fault kind; an unknown
// fault request; an existing 0x3000-byte file larger than --size; an unknown --letters value. Each
// must exit non-zero, write "vloader: " to standard error and print nothing.
TEST(Vloader, RefusesBadOptions)
{
    TestTempDir dir;
    TestWriteFile(dir.file("big.bin"), std::string(0x3000, '\0'));
    const std::vector<std::string> bad[] = {
        {"--size", "0x1000"},
        {"--flash", dir.file("f.bin"), "--size", "0x3000", "--sectors", "2x0x1000"},
        {"--flash", dir.file("f.bin"), "--fault", "explode@data"},
        {"--flash", dir.file("f.bin"), "--fault", "nak@nothing"},
        {"--flash", dir.file("big.bin"), "--size", "0x2000"},
        {"--flash", dir.file("f.bin"), "--letters", "mixed"},
    };
    for (const std::vector<std::string> &args : bad) {
        TestProcessResult r = TestRunProcess(QV_VLOADER_PATH, args, "", "", 5000);
        // The last argument labels which case failed.
        EXPECT_NE(r.exitCode, 0) << args.back();
        EXPECT_NE(r.err.find("vloader: "), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// The forms getopt_long reads: a value after '=', a unique abbreviation, "--"
// ending the options; each refusal names the option on standard error. With
// standard input a pipe that closes, a started vloader ends at once.
TEST(Vloader, CommandLineForms)
{
    TestTempDir dir;
    // No case naming this file may create it, as the last check asserts.
    const std::string flash = dir.file("f.bin"), usage = "usage: vloader --flash FILE";
    // The first two entries start a simulator and expect a /dev/ path on standard output. "--fla",
    // "--si" and "--pa" are unique abbreviations, while "--p" matches more than one option. "-h"
    // before "--bogus" still gives usage and exit 0.
    TestCommandLines(
        QV_VLOADER_PATH,
        {
            {{"--flash=" + dir.file("a.bin"), "--size=0x2000", "--letters=upper"}, 0, "/dev/", ""},
            {{"--fla", dir.file("b.bin"), "--si", "0x1000", "--pa"}, 0, "/dev/", ""},
            {{"--help"}, 0, usage, ""},
            {{"--flash", flash, "-h", "--bogus"}, 0, usage, ""},
            {{"--flash", flash, "--bogus"}, 2, "", "vloader: unknown option --bogus\n" + usage},
            {{"--flash", flash, "-x"}, 2, "", "vloader: unknown option -x\n"},
            {{"--flash", flash, "--p", "1"}, 2, "", "vloader: ambiguous option --p ("},
            {{"--flash", flash, "--size"}, 2, "", "vloader: missing value for --size\n"},
            {{"--flash", flash, "--pace=yes"}, 2, "", "vloader: --pace takes no value\n"},
            {{"--flash", flash, "--size=zero"}, 2, "", "vloader: bad value for --size: zero\n"},
            {{"--flash", flash, "extra"}, 2, "", "vloader: unexpected argument extra\n"},
            {{"--size=0x1000"}, 2, "", "vloader: --flash is required\n"},
        });
    // The flash sizes given on the command line produce erased files of exactly that many 0xFF
    // bytes.
    EXPECT_EQ(TestReadFile(dir.file("a.bin")), std::string(0x2000, '\xFF'));
    EXPECT_EQ(TestReadFile(dir.file("b.bin")), std::string(0x1000, '\xFF'));
    EXPECT_FALSE(std::filesystem::exists(flash));
}
