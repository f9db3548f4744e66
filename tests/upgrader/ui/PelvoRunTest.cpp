// The whole program as a factory script runs it: pelvo as a child process on
// the offscreen platform, against the boot-loader simulator on a
// pseudo-terminal. Checks the exit code, the trace log and the flash.
#include "../core/UpgraderTestSupport.h"

#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const char kStars[] = "***************************************************************************";

struct PelvoResult {
    TestProcessResult process;
    std::string log; // PELVO.LOG
};

// Writes the description and makes <dir>/fw.qvf with qvfmake.
std::string MakeQvf(const TestTempDir &dir, const std::string &description)
{
    TestWriteFile(dir.file("fw.txt"), description);
    const TestProcessResult made =
        TestRunProcess(QV_QVFMAKE_PATH, {dir.file("fw.qvf"), dir.file("fw.txt")});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return dir.file("fw.qvf");
}

PelvoResult RunPelvo(const TestTempDir &dir, std::vector<std::string> arguments,
                     const std::string &program = QV_PELVO_PATH)
{
    PelvoResult result;
    result.process = TestRunProcess(program, arguments, dir.path(), std::string(), 90000);
    result.log = TestReadFile(dir.file("PELVO.LOG"));
    return result;
}

// A 64 KiB flash of 4 KiB sectors for the platform: the file erases the
// first sector and writes imageSize pattern bytes at the offset.
std::string SmallQvf(const TestTempDir &dir, const std::string &platform, std::size_t imageSize,
                     const std::string &offset)
{
    TestWriteFile(dir.file("img.bin"), TestPattern(imageSize));
    return MakeQvf(dir, "target " + platform + "\nflash 0 0 1 0x10000\nsectors 16x0x1000\n" +
                            "erase 0 0x1000\nwrite " + offset + " img.bin\n");
}

std::vector<std::string> SmallLoaderArgs(const std::string &platform,
                                         std::vector<std::string> more = {})
{
    std::vector<std::string> args = {"--size",    "0x10000",    "--sectors",
                                     "16x0x1000", "--platform", platform};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The last line a program wrote (Qt may write notes of its own before it).
std::string LastLine(std::string text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

bool Has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

std::string Fill(std::size_t size, char value)
{
    return std::string(size, value);
}

} // namespace

// Started under the KX31 upgrader's name, the program picks target KX31: break,
// CTS waits (a pseudo-terminal never raises CTS, so they run to their limits),
// AT+FUP, reopen at 115200, then erase and write with an odd start that needs
// a read-back.
TEST(PelvoRun, Kx31UpgradeWritesTheImageAndExitsWithZero)
{
    TestTempDir dir;
    const std::size_t size = 0x20000;
    const std::string image1 = TestPattern(5000);
    const std::string image2 = TestPattern(0x1000).substr(7) + "xyz0123";
    TestWriteFile(dir.file("img1.bin"), image1);
    TestWriteFile(dir.file("img2.bin"), image2);
    const std::string qvf = MakeQvf(dir, "target 0x000C3031\n"
                                         "flash 0 0 1 0x20000\n"
                                         "sectors 32x0x1000\n"
                                         "erase 0 0x3000\n"
                                         "erase 0x8000 0x1000\n"
                                         "write 0x1001 img1.bin\n"
                                         "write 0x8000 img2.bin\n");
    Vloader loader(dir.path(), {"--size", std::to_string(size), "--sectors", "32x0x1000"},
                   Fill(size, '\0'));

    const std::string program = dir.file("kx31uartfwupgrade");
    ASSERT_EQ(::symlink(QV_PELVO_PATH, program.c_str()), 0);
    const PelvoResult run = RunPelvo(
        dir, {"AUTOMODE", "AUTOEXIT", "TRACE", "COM=" + loader.Path().toStdString(), "QVF=" + qvf},
        program);
    EXPECT_FALSE(run.process.timedOut);
    EXPECT_EQ(run.process.exitCode, 0) << run.log;

    std::string expected = Fill(size, '\0');
    expected.replace(0, 0x3000, Fill(0x3000, '\xFF'));
    expected.replace(0x8000, 0x1000, Fill(0x1000, '\xFF'));
    expected.replace(0x1001, image1.size(), image1);
    expected.replace(0x8000, image2.size(), image2);
    EXPECT_TRUE(loader.StopAndReadFlash() == expected) << "flash differs from the image";

    const std::string header = std::string("\n\r") + kStars + "\n\rSTART UPGRADE APPLICATION" +
                               "\n\rUpgrade App Version (v3.30)\n\r";
    EXPECT_EQ(run.log.rfind(header, 0), 0u) << run.log;
    EXPECT_TRUE(Has(run.log, std::string("\n\r") + kStars +
                                 "\n\rSerial Port  = " + loader.Path().toStdString() + "\n"));
    EXPECT_TRUE(Has(run.log, "\nBaudrate     = 115200\n"));
    EXPECT_TRUE(Has(run.log, "\nUpgrade File = " + qvf + "\n"));
    for (const char *line : {
             "\n###UI### Upgrade file is: ",
             "\n###UI### \nAttempting to convert module to flash upload mode\n",
             "\n###UI### Synchonised with device (Bootloader Version 3.1 or newer)\n",
             "\n###UI### Erasing...\n",
             "\n###UI### Writing...\n",
             "\n###UI### UPGRADE SUCCESS.",
             "\n###UI### Download time:= 0:",
         })
        EXPECT_TRUE(Has(run.log, line)) << line << "\n" << run.log;
    EXPECT_FALSE(Has(run.log, "ERROR"));
}

// Loader faults end the run with their codes and messages and a non-zero
// exit code. The Pravo4MB_Banked target with INLOADER starts without an
// entry sequence, so each case is quick.
TEST(PelvoRun, LoaderFaultsExitNonZeroWithTheirMessage)
{
    struct Case {
        const char *fault;
        const char *code;
        const char *report; // message shown before the failure, or ""
    };
    const Case cases[] = {
        {"nak@data", "QVF_NOT_ACK", "###UI### Unexpected NACK\n"},
        {"fail=5@platform", "FRM_PLATFORM_MISMATCH",
         "###UI### BOOT LOADER ERROR: Platform ID mismatch\n"},
        {"fail=3@erase", "QVF_NOT_ACK", "###UI### BOOT LOADER ERROR: Flash Erase Sector Error\n"},
        {"drop@verify", "QVF_RESP_TIMEOUT", ""},
        {"badsum@read", "QVF_CHECKSUM_ERROR", ""},
        {"ack@sync*", "QVF_NOT_ATS", "###UI### Unexpected ACK\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        TestTempDir dir;
        const std::string qvf = SmallQvf(dir, "0x42345650", 700, "0x101");
        Vloader loader(dir.path(),
                       SmallLoaderArgs("0x42345650", {"--start", "loader", "--fault", c.fault}),
                       std::string());
        const PelvoResult run =
            RunPelvo(dir, {"AUTOMODE", "AUTOEXIT", "TRACE", "INLOADER", "TGT=Pravo4MB_Banked",
                           "COM=" + loader.Path().toStdString(), "QVF=" + qvf});
        EXPECT_FALSE(run.process.timedOut);
        EXPECT_EQ(run.process.exitCode, 1);
        EXPECT_TRUE(
            Has(run.log, std::string("\n###UI### ERROR: Failed to upgrade with resultcode ") +
                             c.code + "\n"))
            << run.log;
        EXPECT_TRUE(Has(run.log, c.report)) << run.log;
        EXPECT_FALSE(Has(run.log, "UPGRADE SUCCESS"));
    }
}

// A malformed file is refused in the counting pass: the module is never
// touched, even for a target whose entry sequence would take seconds.
TEST(PelvoRun, MalformedFileFailsBeforeTheModuleIsTouched)
{
    struct Case {
        const char *name;
        std::string file;
        const char *code;
    };
    const std::string target = QvfRecord('T', QvfU32(0x000C3031));
    const Case cases[] = {
        {"first record not T", QvfRecord('E', QvfU32(0) + QvfU32(0x1000)) + target,
         "FRM_PLATFORM_UNDEFINED"},
        {"truncated header", target + std::string("W\0\x10", 3), "FRM_PACKET_INCOMPLETE"},
        {"unknown record", target + QvfRecord('V', "ab"), "FRM_UNKNOWN_COMMAND"},
        {"bad sector map", target + QvfRecord('M', "1234567"), "FRM_SECTORMAP_INCOMPLETE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestTempDir dir;
        TestWriteFile(dir.file("bad.qvf"), c.file);
        const std::string flash = TestPattern(0x10000);
        Vloader loader(dir.path(), {"--size", "0x10000"}, flash);
        const PelvoResult run =
            RunPelvo(dir, {"AUTOMODE", "AUTOEXIT", "TRACE", "TGT=KX31",
                           "COM=" + loader.Path().toStdString(), "QVF=bad.qvf"});
        EXPECT_EQ(run.process.exitCode, 1);
        EXPECT_TRUE(
            Has(run.log, std::string("\n###UI### ERROR: Failed to upgrade with resultcode ") +
                             c.code + "\n"))
            << run.log;
        EXPECT_FALSE(Has(run.log, "Attempting to convert module"));
        EXPECT_TRUE(loader.Log().empty());
        EXPECT_TRUE(loader.StopAndReadFlash() == flash);
    }
}

// The post-upgrade test: Pravo4MB_Banked knows only test 0; every other
// target passes any test at once.
TEST(PelvoRun, PostUpgradeTestOutcomeDecidesTheExitCode)
{
    {
        TestTempDir dir;
        const std::string qvf = SmallQvf(dir, "0x42345650", 64, "0");
        Vloader loader(dir.path(), SmallLoaderArgs("0x42345650", {"--start", "loader"}),
                       std::string());
        const PelvoResult run =
            RunPelvo(dir, {"AUTOMODE", "AUTOEXIT", "TRACE", "INLOADER", "TGT=3", "TEST=1",
                           "TDATA=1.2.3", "COM=" + loader.Path().toStdString(), "QVF=" + qvf});
        EXPECT_EQ(run.process.exitCode, 1);
        EXPECT_TRUE(Has(run.log, "\n###UI### UPGRADE SUCCESS.")) << run.log;
        EXPECT_TRUE(Has(run.log, "\n###UI### Post Upgrade Test : 1 with data <1.2.3>\n"));
        EXPECT_TRUE(
            Has(run.log, "\n###UI### Post Upgrade Test : FAIL resultcode=QVF_TEST_UNKNOWN\n"));
        EXPECT_TRUE(Has(run.log, "\n###UI### Test time:= 0:"));
    }
    {
        TestTempDir dir;
        const std::string qvf = SmallQvf(dir, "0x000C1011", 64, "0");
        Vloader loader(dir.path(), SmallLoaderArgs("0x000C1011"), std::string());
        const PelvoResult run =
            RunPelvo(dir, {"AUTOMODE", "AUTOEXIT", "TRACE", "TGT=KX11", "TEST=3", "TDATA=Abc",
                           "COM=" + loader.Path().toStdString(), "QVF=" + qvf});
        EXPECT_EQ(run.process.exitCode, 0) << run.log;
        EXPECT_TRUE(Has(run.log, "\n###UI### Post Upgrade Test : 3 with data <Abc>\n"));
        EXPECT_TRUE(Has(run.log, "\n###UI### Post Upgrade Test : PASS\n")) << run.log;
    }
}

// AUTOMODE AUTOEXIT after a failed run: without TRACE the reason still
// reaches the script, on standard error, as the window showed it.
TEST(PelvoRun, FailedUnattendedRunSaysWhyOnStandardError)
{
    {
        TestTempDir dir;
        const std::string qvf = SmallQvf(dir, "0x42345650", 700, "0x101");
        Vloader loader(dir.path(),
                       SmallLoaderArgs("0x42345650", {"--start", "loader", "--fault", "nak@data"}),
                       std::string());
        const PelvoResult run =
            RunPelvo(dir, {"AUTOMODE", "AUTOEXIT", "INLOADER", "TGT=Pravo4MB_Banked",
                           "COM=" + loader.Path().toStdString(), "QVF=" + qvf});
        EXPECT_FALSE(run.process.timedOut);
        EXPECT_EQ(run.process.exitCode, 1);
        EXPECT_EQ(LastLine(run.process.err),
                  "pelvo: ERROR: Failed to upgrade with resultcode QVF_NOT_ACK");
        EXPECT_TRUE(run.log.empty()); // no TRACE, no PELVO.LOG
    }
    {
        TestTempDir dir;
        const std::string qvf = SmallQvf(dir, "0x42345650", 64, "0");
        Vloader loader(dir.path(), SmallLoaderArgs("0x42345650", {"--start", "loader"}),
                       std::string());
        const PelvoResult run =
            RunPelvo(dir, {"AUTOMODE", "AUTOEXIT", "INLOADER", "TGT=3", "TEST=1", "TDATA=1.2.3",
                           "COM=" + loader.Path().toStdString(), "QVF=" + qvf});
        EXPECT_EQ(run.process.exitCode, 1);
        EXPECT_EQ(LastLine(run.process.err),
                  "pelvo: Post Upgrade Test : FAIL resultcode=QVF_TEST_UNKNOWN");
    }
}

// AUTOMODE AUTOEXIT with settings that fail the check: no dialog waits for a
// user; the program ends with 1 and the check's message on standard error.
TEST(PelvoRun, UnattendedSettingsThatFailTheCheckEndTheProgram)
{
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        const char *message;
    };
    TestTempDir dir;
    TestWriteFile(dir.file("fw.qvf"), "T");
    ASSERT_EQ(::mkdir(dir.file("folder.qvf").c_str(), 0755), 0);
    const Case cases[] = {
        {"missing file",
         {"COM=3", "QVF=missing.qvf"},
         "Upgrade File of type specified does not exist"},
        {"folder as file",
         {"COM=3", "QVF=folder.qvf"},
         "Upgrade File of type specified does not exist"},
        {"COM=0", {"COM=0", "QVF=fw.qvf"}, "COM port is invalid, should be between 1 and 255"},
        {"baud",
         {"COM=3", "BAUD=921601", "QVF=fw.qvf"},
         "Invalid Baudrate, should be in range 1200 to 921600"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"AUTOMODE", "AUTOEXIT", "TGT=KX31"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const TestProcessResult run =
            TestRunProcess(QV_PELVO_PATH, arguments, dir.path(), std::string(), 15000);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(LastLine(run.err), std::string("pelvo: ") + c.message);
    }
}
