// Tarvik's command line, run as a child process: usage text, option errors and
// their exit codes, identity and hash modes, the self copy and the wait on
// failure (compile runs and output names: TarvikCompileTest.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/TestProcess.h"

namespace fs = std::filesystem;

// The exact usage text: running with no arguments, and every option error, must print this byte
// for byte on stdout, so any change to the program's usage wording has to be copied here.
static const char *const kUsage =
    "\n"
    "Usage::\n"
    "   Tarvik scriptfilename <MoreOptions>\n"
    "   where <MoreOptions> are:\n"
    "      .            : just a place holder - ignored\n"
    "      /f foldername: Foldername for copy file via /copy argument\n"
    "      /copy        : Copy exe to a descriptive suffixed name file\n"
    "                       Where suffix = mmmm_hhhh_hhhh and mmmm is module name\n"
    "                       and hhhh hhhh is a crc using hex digits\n"
    "      /h formatstring : Print hash info using formatstring in printf\n"
    "      /H           : Simulate 'AT i 13' output for lang hash value\n"
    "      /I           : Print Info\n"
    "      /Ibatch      : Print Info which is Windows Batch File compatible\n"
    "      /list        : Disassemble and list the file\n"
    "      /loadlist    : list the file as AT+FWRH lines\n"
    "      /llbytes nn  : loadlist will print nn bytes per AT+FWRH\n"
    "      /ll filename : for loadlist AT+DEL,AT+FOW prepended and AT+FCL postpended\n"
    "      /L           : Write the line table beside the output file (its name + .lines)\n"
    "      /N           : Do not delete output file on error\n"
    "      /O filename  : Filename for output file, otherwise .qvc extension\n"
    "      /X           : Add suffix (see /copy) to compiled output filename \n"
    "      /V           : List while compiling\n"
    "      /W           : On exit wait for user ack if failed to compile\n"
    "      /Y filename  : Compiled Factory Default Script filename\n"
    "\n";

// --- The language hash, computed here from its rule, independently of the
// engine: CRC-16/X-25 (reflected 0x8408) from a given start register, the
// result inverted and byte-swapped, first over the model name, then over the
// language descriptor.

static unsigned crcX25From(unsigned nRegister, const std::string &sBytes)
{
    // Each byte is XORed into the low end of the register and then shifted out one bit at a time,
    // lowest bit first. That is why the polynomial appears in its reflected form, 0x8408.
    for (unsigned char c : sBytes) {
        nRegister ^= c;
        for (int nBit = 0; nBit < 8; ++nBit)
            nRegister = (nRegister & 1) ? (nRegister >> 1) ^ 0x8408 : nRegister >> 1;
    }
    // The final XOR inverts all 16 bits. With start 0xFFFF over "123456789" the result is 0x906E,
    // the check value the first test pins.
    return nRegister ^ 0xFFFF;
}

// Exchanges the two bytes of a 16-bit value, for example 0x1234 becomes 0x3412. The high byte is
// taken as nWord >> 8, so the input must have no bits above bit 15, which holds for every value
// crcX25From returns.
static unsigned swapped(unsigned nWord)
{
    return ((nWord & 0xFF) << 8) | (nWord >> 8);
}

// Word 0 or word 1 of the language hash; any nonzero nWord selects the second start register. The
// swapped result of the model-name pass becomes the start register of the descriptor pass, so the
// two passes are chained rather than combined afterwards.
static unsigned hashWord(int nWord)
{
    // The length 7 is passed explicitly because the literal holds an embedded zero byte, and the
    // C-string constructor would stop there.
    const std::string sDescriptor("\x24\x04\x00\x0C\x20\xFA\xF4", 7);
    unsigned nValue = nWord == 0 ? 0x609E : 0x35FB;
    nValue = swapped(crcX25From(nValue, "KX31"));
    return swapped(crcX25From(nValue, sDescriptor));
}

// Four uppercase hex digits, zero-padded. The 8-byte buffer leaves room for the terminator even if
// a wider value ever reaches it.
static std::string hex4(unsigned nValue)
{
    char baText[8];
    std::snprintf(baText, sizeof baText, "%04X", nValue);
    return baText;
}

// The name suffix used by /copy and /X, in the usage text's mmmm_hhhh_hhhh form: the model name,
// then both hash words in hex.
static std::string suffix()
{
    return "_KX31_" + hex4(hashWord(0)) + "_" + hex4(hashWord(1));
}

// Expected /I output, ending in a blank line. The hash line uses the words computed independently
// above, so a change in the program's hash shows up here as a mismatch.
static std::string banner()
{
    return "Veltra Cross Compiler\n"
           "PLATFORM       : KX31\n"
           "VERSION_ATI3   : 9.1.12.8\n"
           "VERSION_SCRIPT : 2.5\n"
           "LANGUAGE_HASH  : " +
           hex4(hashWord(0)) + " " + hex4(hashWord(1)) + "\n\n";
}

// Runs the program in sDir; an empty sDir leaves the working folder to TestRunProcess. A timeout
// is only a non-fatal expectation, so the result still comes back for the caller's own checks.
static TestProcessResult tarvik(const std::vector<std::string> &args, const std::string &sDir = "")
{
    TestProcessResult r = TestRunProcess(QV_TARVIK_PATH, args, sDir);
    EXPECT_FALSE(r.timedOut);
    return r;
}

// The code a POSIX parent sees for a documented exit code.
static int shellCode(int nDocumented)
{
    // A parent sees only the low 8 bits of the exit code. For example 1000 gives 232, 1001 gives
    // 233, 1050 gives 26, 500 gives 244 and 2000 gives 208.
    return nDocumented & 0xFF;
}

TEST(TarvikHash, IndependentCrcMatchesTheX25CheckValue)
{
    // Pinning the standard check value verifies the CRC loop itself. Without it, the hash
    // comparisons below could only agree with a copy of the same mistake.
    EXPECT_EQ(crcX25From(0xFFFF, "123456789"), 0x906Eu);
}

TEST(TarvikCli, NoArgumentPrintsUsage)
{
    // With no arguments the usage goes to stdout, not stderr, and the exit code is 1 rather than
    // one of the option error codes.
    TestProcessResult r = tarvik({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
}

namespace {
// mnExit holds the documented code; the loop compares the exit code with its truncated form
// through shellCode.
struct SErrorCase {
    std::vector<std::string> mArgs;
    int mnExit; // documented code
};
} // namespace

// Every option error prints the usage text alone and exits with its code;
// "prog.sb" exists in the working folder.
TEST(TarvikCli, OptionErrorsPrintUsageAndExitWithTheirCode)
{
    // The child runs in this folder, so "prog.sb" resolves as an existing source. An argument that
    // names no existing file is read as an option instead.
    TestTempDir sDir;
    TestWriteFile(sDir.file("prog.sb"), "PRINT 1\n");
    // As the cases show, /Y fails with 1050 with or without a value or a source. A missing value
    // gives 1001 after /llbytes or /h, 1003 after /f and 1004 after /ll or /O. Unknown or wrongly
    // cased options and a second source give 1000, and in the /V /Z /Y case the /Z error wins over
    // /Y.
    const SErrorCase aCases[] = {
        {{"prog.sb", "/Y", "x"}, 1050},
        {{"prog.sb", "/Y"}, 1050},
        {{"/I", "/Y"}, 1050},
        {{"prog.sb", "/Q"}, 1000},
        {{"/Q"}, 1000},
        {{"prog.sb", "/i"}, 1000}, // options are case-sensitive
        {{"prog.sb", "/COPY"}, 1000},
        {{"missing.sb"}, 1000}, // not a file: read as an option
        {{"prog.sb", "prog.sb"}, 1000},
        {{"prog.sb", "/V", "/Z", "/Y"}, 1000}, // the first error stops the reading
        {{"prog.sb", "/llbytes"}, 1001},
        {{"/h"}, 1001},
        {{"/copy", "/f"}, 1003},
        {{"prog.sb", "/loadlist", "/ll"}, 1004},
        {{"prog.sb", "/O"}, 1004},
    };
    for (const SErrorCase &sCase : aCases) {
        // The joined arguments only label a failing expectation.
        std::string sArgs;
        for (const std::string &s : sCase.mArgs)
            sArgs += s + " ";
        TestProcessResult r = tarvik(sCase.mArgs, sDir.path());
        EXPECT_EQ(r.exitCode, shellCode(sCase.mnExit)) << sArgs;
        EXPECT_EQ(r.out, kUsage) << sArgs;
    }
}

TEST(TarvikCli, FileModesWithoutAFileExitWith500)
{
    // Each of these modes needs a source, so the program takes the mode itself as the file name
    // and reports it as missing; "." is treated the same way.
    for (const char *pMode : {"/V", "/list", "/loadlist", "."}) {
        TestProcessResult r = tarvik({pMode});
        EXPECT_EQ(r.exitCode, shellCode(500)) << pMode;
        EXPECT_EQ(r.out, std::string("\nERROR: File [") + pMode + "] does not exist\n") << pMode;
    }
}

TEST(TarvikCli, InfoPrintsTheBanner)
{
    TestTempDir sDir;
    // An empty source is enough here. In all three argument lists /I yields only the banner and
    // exit code 0, so a named source and the flags /V /N /X do not change the output.
    TestWriteFile(sDir.file("prog.sb"), "");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"/I"}, {"prog.sb", "/I"}, {".", "/V", "/N", "/X", "/I"}}) {
        TestProcessResult r = tarvik(args, sDir.path());
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_EQ(r.out, banner()) << args[0];
    }
}

TEST(TarvikCli, BatchIdentity)
{
    // Each separator line is "REM " followed by 41 asterisks.
    const std::string sStars = "REM " + std::string(41, '*') + "\n";
    // The batch form repeats the banner as REM lines. It then emits SET lines that split the
    // version into its four parts and its two script parts, give each hash word and give the copy
    // name "Tarv" plus the suffix. Three newlines end it.
    const std::string sExpected = sStars + "REM Veltra Cross Compiler\n" + sStars +
                                  "REM PLATFORM       : KX31\n"
                                  "REM VERSION_ATI3   : 9.1.12.8\n"
                                  "REM VERSION_SCRIPT : 2.5\n"
                                  "REM LANGUAGE_HASH  : " +
                                  hex4(hashWord(0)) + " " + hex4(hashWord(1)) + "\n" + sStars +
                                  "\n"
                                  "SET sbplatform=KX31\n"
                                  "SET sbverW=9\n"
                                  "SET sbverX=1\n"
                                  "SET sbverY=12\n"
                                  "SET sbverZ=8\n"
                                  "SET sbcoremajor=2\n"
                                  "SET sbcoreminor=5\n"
                                  "SET sblanghashHW=" +
                                  hex4(hashWord(0)) + "\nSET sblanghashHL=" + hex4(hashWord(1)) +
                                  "\nSET sbtarvname=Tarv" + suffix() + "\n\n\n";
    TestProcessResult r = tarvik({"/Ibatch"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, sExpected);
}

TEST(TarvikCli, HashSimulationAnswersLikeAModule)
{
    // The reply imitates a module answering "at i 13": the echoed command, the tab-separated
    // fields, both hash words with a trailing space, CR LF, then "00\r" with no final newline.
    TestProcessResult r = tarvik({"/H"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "\nat i 13\n10\t13\t" + hex4(hashWord(0)) + " " + hex4(hashWord(1)) + " \r\n00\r");
}

struct SFormatCase {
    std::string mFormat;
    std::string mOut; // expected output without the final "\n"
};

TEST(TarvikCli, HashFormat)
{
    // Each expected text comes from the host's snprintf with the same arguments. The program must
    // therefore hand the user's format to printf-style formatting with word 0 and word 1 as its
    // numbers.
    char baDec[32], baLow[32], baShort[32];
    std::snprintf(baDec, sizeof baDec, "%u,%u", hashWord(0), hashWord(1));
    std::snprintf(baLow, sizeof baLow, "%#x %o", hashWord(0), hashWord(1));
    // The cast matches %hd, so a word above 0x7FFF prints as a negative number, exactly as the
    // program's output must.
    std::snprintf(baShort, sizeof baShort, "%hd|%-6X|", static_cast<short>(hashWord(0)),
                  hashWord(1));
    // The cases show that the l modifier is accepted, that a format with one conversion uses only
    // word 0, that "%%" prints a literal percent sign without counting as a conversion, and that
    // an empty format prints only the newline.
    const SFormatCase aCases[] = {
        {"%04X-%04X", hex4(hashWord(0)) + "-" + hex4(hashWord(1))},
        {"%u,%u", baDec},
        {"%#x %o", baLow},
        {"%hd|%-6X|", baShort},
        {"%lX%lX", hex4(hashWord(0)) + hex4(hashWord(1))},
        {"SET h=%04X", "SET h=" + hex4(hashWord(0))},
        {"100%% %X", "100% " + hex4(hashWord(0))},
        {"no numbers", "no numbers"},
        {"", ""},
    };
    for (const SFormatCase &sCase : aCases) {
        TestProcessResult r = tarvik({"/h", sCase.mFormat});
        EXPECT_EQ(r.exitCode, 0) << sCase.mFormat;
        EXPECT_EQ(r.out, sCase.mOut + "\n") << sCase.mFormat;
    }
}

TEST(TarvikCli, HashFormatRefusesWhatPrintfCannotTakeSafely)
{
    // Refused are any conversion that is not an integer, more than two conversions, a * width, a
    // width or precision of 1000, a lone or trailing %, and a stack of three h modifiers. Each
    // fails with 1001 and a message that echoes the format.
    for (const char *pFormat :
         {"%s", "%n", "%p", "%f", "%X %X %X", "%*X", "%1000X", "%.1000X", "%", "abc%", "%hhhX"}) {
        TestProcessResult r = tarvik({"/h", pFormat});
        EXPECT_EQ(r.exitCode, shellCode(1001)) << pFormat;
        EXPECT_EQ(r.out, std::string("\nERROR: Hash format <") + pFormat +
                             "> needs at most two number conversions\n")
            << pFormat;
    }
}

TEST(TarvikCli, CopyMakesARunnableIdenticalProgram)
{
    TestTempDir sDir;
    // The target folder is created first; as CopyIntoAMissingFolderFails shows, /f does not create
    // it.
    fs::create_directory(sDir.file("out"));
    const std::string sCopy = sDir.file("out") + "/Tarv" + suffix();
    TestProcessResult r = tarvik({"/copy", "/f", sDir.file("out")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner() + "\nFile <" + sCopy + "> has been created\n");
    ASSERT_TRUE(fs::exists(sCopy));
    // Equal bytes, the owner execute bit and a successful /I run of the copy together show that it
    // is a working program.
    EXPECT_EQ(TestReadFile(sCopy), TestReadFile(QV_TARVIK_PATH));
    EXPECT_NE(fs::status(sCopy).permissions() & fs::perms::owner_exec, fs::perms::none);

    TestProcessResult rCopy = TestRunProcess(sCopy, {"/I"});
    EXPECT_EQ(rCopy.exitCode, 0);
    EXPECT_EQ(rCopy.out, banner());

    // The copy can copy itself elsewhere, but not onto itself.
    TestProcessResult rSelf = TestRunProcess(sCopy, {"/copy", "/f", sDir.file("out") + "/"});
    EXPECT_EQ(rSelf.exitCode, shellCode(2000));
    EXPECT_EQ(rSelf.out, "\nCopy file <" + sCopy + "> could not be created\n");
    EXPECT_EQ(TestReadFile(sCopy), TestReadFile(QV_TARVIK_PATH));
}

TEST(TarvikCli, CopyDefaultsToTheWorkingFolder)
{
    TestTempDir sDir;
    // Without /f the copy goes to the working folder and is reported as "./" plus its name.
    TestProcessResult r = tarvik({"/copy"}, sDir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner() + "\nFile <./Tarv" + suffix() + "> has been created\n");
    EXPECT_EQ(TestReadFile(sDir.file("Tarv" + suffix())), TestReadFile(QV_TARVIK_PATH));
}

TEST(TarvikCli, CopyIntoAMissingFolderFails)
{
    TestTempDir sDir;
    const std::string sCopy = sDir.file("nowhere") + "/Tarv" + suffix();
    TestProcessResult r = tarvik({"/copy", "/f", sDir.file("nowhere")});
    EXPECT_EQ(r.exitCode, shellCode(2000));
    EXPECT_EQ(r.out, "\nCopy file <" + sCopy + "> could not be created\n");
    // The failed copy does not create the missing folder.
    EXPECT_FALSE(fs::exists(sDir.file("nowhere")));
}

TEST(TarvikCli, WaitOnFailureReturnsAtOnceWithoutATerminal)
{
    // The prompt follows the error message, and the run still ends with the mode's code 500
    // instead of blocking. The pseudo-terminal test below covers the case where it waits.
    TestProcessResult r = tarvik({"/W", "/V"});
    EXPECT_EQ(r.exitCode, shellCode(500));
    EXPECT_EQ(r.out, "\nERROR: File [/W] does not exist\n\nHit any key to exit\n");

    // /W only adds the prompt on failure; a successful run prints nothing after the banner.
    TestProcessResult rOk = tarvik({"/W", "/I"});
    EXPECT_EQ(rOk.exitCode, 0);
    EXPECT_EQ(rOk.out, banner());
}

// Reads from fd until the text has arrived or the time is up.
static std::string readUntil(int fd, const std::string &sText, int nTimeoutMs)
{
    std::string sGot;
    // The deadline is checked between polls, and each poll waits at most 100 ms, so the loop
    // cannot overrun nTimeoutMs by more than about one slice.
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (sGot.find(sText) == std::string::npos && std::chrono::steady_clock::now() < tEnd) {
        pollfd sPoll{fd, POLLIN, 0};
        if (poll(&sPoll, 1, 100) <= 0)
            continue;
        char baBuf[256];
        ssize_t n = read(fd, baBuf, sizeof baBuf);
        // End of file or a read error stops reading early. Whatever arrived is returned even
        // without sText, so the caller can print it.
        if (n <= 0)
            break;
        sGot.append(baBuf, static_cast<size_t>(n));
    }
    return sGot;
}

// Exit status of the child, killing it when it has not ended in time.
static int reap(pid_t pid, int nTimeoutMs)
{
    int nStatus = 0;
    // Polls every 10 ms without blocking. A normal exit returns its status, and an end by signal
    // returns -1.
    for (int nWaited = 0; nWaited < nTimeoutMs; nWaited += 10) {
        if (waitpid(pid, &nStatus, WNOHANG) == pid)
            return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On timeout the child is killed and then waited for, so no zombie is left. -2 tells this case
    // apart from any exit status.
    kill(pid, SIGKILL);
    waitpid(pid, &nStatus, 0);
    return -2;
}

TEST(TarvikCli, WaitOnFailureWaitsForAKeyOnATerminal)
{
    int nMaster = -1, nSlave = -1;
    // The pseudo-terminal gives the child a real terminal, which is what makes /W wait for a key.
    ASSERT_EQ(openpty(&nMaster, &nSlave, nullptr, nullptr, nullptr), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // As leader of a new session, the child has the terminal on all three standard descriptors
        // after the dup2 loop.
        setsid();
        for (int fd = 0; fd < 3; ++fd)
            dup2(nSlave, fd);
        // Both original descriptors are closed in the child. The master then belongs to the parent
        // only, and the slave is reachable only through descriptors 0 to 2.
        close(nSlave);
        close(nMaster);
        execl(QV_TARVIK_PATH, QV_TARVIK_PATH, "/W", "/V", static_cast<char *>(nullptr));
        // If exec fails, _exit ends the forked copy of the test without running the parent's exit
        // handlers.
        _exit(127);
    }
    // Closing the parent's slave descriptor leaves the child as the only holder of the terminal
    // side.
    close(nSlave);
    std::string sOut = readUntil(nMaster, "Hit any key to exit", 10000);
    EXPECT_NE(sOut.find("Hit any key to exit"), std::string::npos) << sOut;
    // Still waiting a while later; a key press ends it with the mode's code.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int nStatus = 0;
    // After 300 ms the child must still be running, which proves it is blocked waiting for input.
    EXPECT_EQ(waitpid(pid, &nStatus, WNOHANG), 0) << "ended without waiting for a key";
    // A single byte written to the master arrives as a key press on the child's terminal, and the
    // child then exits with the failed mode's code.
    ASSERT_EQ(write(nMaster, "x", 1), 1);
    EXPECT_EQ(reap(pid, 10000), shellCode(500));
    close(nMaster);
}
