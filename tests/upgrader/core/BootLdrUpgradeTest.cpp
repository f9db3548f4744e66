// Whole upgrades through the boot-loader classes against the simulated boot
// loader on a pseudo-terminal: flash contents afterwards, streamed writes,
// injected faults, every way into the loader, prompts, closing, bad files.
#include "UpgraderTestSupport.h"

#include "core/QvfUpgrade.h"
#include "core/TBootLdr.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace {
// The simulated flash spans kBase..kBase+0x40000. Its sectors 4×0x1000, 7×0x8000 and 1×0x4000 add
// up to 0x4000 + 0x38000 + 0x4000 = 0x40000, matching --size.
constexpr quint32 kBase = 0x100000;
constexpr std::size_t kFlashSize = 0x40000;
const std::vector<std::string> kFlashArgs = {"--size",   "0x40000",   "--base",
                                             "0x100000", "--sectors", "4x0x1000,7x0x8000,1x0x4000"};

std::vector<std::string> Args(std::vector<std::string> more)
{
    // The flash arguments come first and each test's own options follow.
    std::vector<std::string> args = kFlashArgs;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string Hex(quint32 value)
{
    char text[16];
    // 0x100200 becomes "0x00100200", the form of the addresses in the loader's log lines that the
    // tests compare against.
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Target record, flash 0 at kBase in two banks of 0x20000, and its map.
std::string Header(quint32 platform)
{
    std::string map;
    // The map repeats the --sectors layout as count and size pairs, so the file and the simulator
    // agree on sector bounds.
    for (auto [count, size] : {std::pair{4u, 0x1000u}, {7u, 0x8000u}, {1u, 0x4000u}})
        map += QvfU32(count) + QvfU32(size);
    return QvfRecord('T', QvfU32(platform)) +
           QvfRecord('G', std::string(1, '\0') + QvfU32(kBase) + '\2' + QvfU32(0x20000) + '\0') +
           QvfRecord('M', map);
}

std::string Bank(int bank)
{
    // Selects the bank that later E and W offsets count from. Bank 1 begins 0x20000 into the
    // flash.
    return QvfRecord('S', std::string(1, '\0') + char(bank));
}

std::string Erase(quint32 offset, quint32 length)
{
    return QvfRecord('E', QvfU32(offset) + QvfU32(length));
}

std::string Write(quint32 offset, const std::string &bytes)
{
    // Offset, a zero word, then the bytes to write.
    return QvfRecord('W', QvfU32(offset) + QvfU32(0) + bytes);
}

std::string Image(std::size_t size)
{
    std::string bytes(size, '\0');
    // The pattern shifts every 256 bytes, so blocks do not repeat. Index 0 gives 0x80, 1 gives
    // 0x8D, and 256 gives 0x81.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(0x80 | ((i * 13 + i / 256) & 0x7F));
    return bytes;
}

class Upgrade : public testing::Test {
protected:
    AtSettings Settings(int target, const Vloader &loader, bool inLoader = true)
    {
        AtSettings settings;
        settings.portDevice = loader.Path();
        settings.target = target;
        settings.inLoader = inLoader;
        settings.autoMode = true;
        return settings;
    }

    bool Run(const AtSettings &settings, const std::string &file)
    {
        // Every run overwrites the same file in the fixture folder.
        std::string path = mDir.file("upgrade.qvf");
        TestWriteFile(path, file);
        QvfUpgrade upgrade(settings, out);
        bool ok = upgrade.Run(QString::fromStdString(path));
        // The result is kept so failing assertions can print its name.
        result = upgrade.LastResult();
        return ok;
    }

    // The requests after the connection (sync, confirm, platform dropped).
    static std::vector<std::string> Work(const std::vector<std::string> &log)
    {
        std::vector<std::string> work;
        for (const std::string &line : log) {
            // Drops the connection requests and the AT entry line, leaving erases, set-ups, data,
            // reads and verifies to compare.
            if (line != "sync" && line != "confirm" && line.rfind("platform", 0) != 0 &&
                line.rfind("at ", 0) != 0)
                work.push_back(line);
        }
        return work;
    }

    TestTempDir mDir;
    RecordingOutput out;
    QvfResult result = RC_SUCCESS;
};
} // namespace

TEST_F(Upgrade, FlashHoldsTheImageWhereWrittenAndErasedBytesElsewhere)
{
    // The flash starts with a test pattern, so both erased bytes (0xFF) and untouched bytes show
    // in the comparison.
    std::string flash = TestPattern(kFlashSize);
    Vloader loader(mDir.path(), Args({"--start", "loader", "--platform", Hex(BOOTLDR_ID_PRAVO_4B)}),
                   flash);
    std::string image = Image(0x5000);
    std::string file = Header(BOOTLDR_ID_PRAVO_4B) + Bank(1) + Erase(0, 0x8000) +
                       Write(0x100, image) + Bank(0) + Erase(0x3000, 0x800) + Write(0x3001, "xyz") +
                       Write(0x3800, "12345") + QvfRecord('Q', QvfU32(5) + QvfU32(1) + QvfU32(2));
    ASSERT_TRUE(Run(Settings(BLTGT_PRAVO_4B, loader), file))
        << QvfResultName(result) << " messages " << out.Numbers();

    // Bank 1 starts at 0x20000; its offset 0 lies in the 0x8000 sector at
    // 0x1C000, so 0x1C000..0x2C000 is erased. Bank 0 offset 0x3000 erases the
    // 0x1000 sector there.
    std::string expected = flash;
    // 0x1C000 + 0x10000 covers the two 0x8000 sectors the erase of 0x8000 bytes from 0x20000
    // spans.
    expected.replace(0x1C000, 0x10000, std::string(0x10000, '\xFF'));
    expected.replace(0x20100, image.size(), image);
    expected.replace(0x3000, 0x1000, std::string(0x1000, '\xFF'));
    expected.replace(0x3001, 3, "xyz");
    expected.replace(0x3800, 5, "12345");
    std::vector<std::string> log = loader.Log();
    std::string actual = loader.StopAndReadFlash();
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected)
        << "first difference at 0x" << std::hex
        << std::mismatch(actual.begin(), actual.end(), expected.begin()).first - actual.begin();

    // An odd start reads the byte below, an odd end the byte above.
    EXPECT_EQ(LinesStarting(log, "read"),
              (std::vector<std::string>{"read " + Hex(kBase + 0x3000) + " 1",
                                        "read " + Hex(kBase + 0x3804) + " 2"}));
    // The platform is sent exactly once per run.
    EXPECT_EQ(LinesStarting(log, "platform"),
              (std::vector<std::string>{"platform " + Hex(BOOTLDR_ID_PRAVO_4B)}));
    EXPECT_EQ(out.Argument(21), "3.1");
    EXPECT_EQ(out.Count(20), 0); // INLOADER: no entry sequence
    EXPECT_EQ(out.Argument(69), "vloader");
    EXPECT_EQ(out.Count(43), 1);
    EXPECT_EQ(out.Count(25), 0);
    EXPECT_GT(out.totalMax, qint64(image.size()));
    // Progress must end at its maximum, and the maximum must exceed the image size.
    EXPECT_EQ(out.totalPosition, out.totalMax);
}

TEST_F(Upgrade, WritesAreStreamedWithSetUpsOnlyWhenTheLengthChanges)
{
    Vloader loader(mDir.path(), Args({"--start", "loader", "--platform", Hex(BOOTLDR_ID_PRAVO_4B)}),
                   TestPattern(kFlashSize));
    std::string data = Image(300);
    ASSERT_TRUE(Run(Settings(BLTGT_PRAVO_4B, loader),
                    Header(BOOTLDR_ID_PRAVO_4B) + Erase(0, 0x1000) + Write(0x200, data)))
        << QvfResultName(result);
    char verify[64];
    // The expected verify line holds the address, length 300 and the byte sum as unsigned. Each
    // char goes through quint8, so bytes of 0x80 and above add as 128..255, not as negatives.
    std::snprintf(verify, sizeof verify, "verify %s 300 0x%08X", Hex(kBase + 0x200).c_str(),
                  unsigned(std::accumulate(data.begin(), data.end(), 0u,
                                           [](unsigned s, char c) { return s + quint8(c); })));
    // The 300 bytes go as 128 + 128 + 44 from 0x200, 0x280 and 0x300. A set-up comes only first
    // and where the length drops to 44, and one verify covers the whole write.
    std::vector<std::string> expected = {"erase " + Hex(kBase),
                                         "setup " + Hex(kBase + 0x200) + " 128",
                                         "data " + Hex(kBase + 0x200) + " 128",
                                         "data " + Hex(kBase + 0x280) + " 128",
                                         "setup " + Hex(kBase + 0x300) + " 44",
                                         "data " + Hex(kBase + 0x300) + " 44",
                                         verify};
    EXPECT_EQ(Work(loader.Log()), expected);
}

TEST_F(Upgrade, SetUpsAreNotRepeatedAcrossFileChunks)
{
    Vloader loader(mDir.path(), Args({"--start", "loader", "--platform", Hex(BOOTLDR_ID_PRAVO_4B)}),
                   TestPattern(kFlashSize));
    ASSERT_TRUE(Run(Settings(BLTGT_PRAVO_4B, loader),
                    Header(BOOTLDR_ID_PRAVO_4B) + Erase(0, 0x4000) + Write(0x10, Image(9000))))
        << QvfResultName(result);
    // A set-up only where the packet length changes or the address jumps;
    // the data continue through the verify packets of the file chunks.
    unsigned address = 0, length = 0, next = 0, lastLength = 0;
    int setups = 0, verifies = 0;
    for (const std::string &line : Work(loader.Log())) {
        if (std::sscanf(line.c_str(), "setup %x %u", &address, &length) == 2) {
            // A set-up is allowed only where the length differs from the last data packet or the
            // address does not continue from it.
            EXPECT_TRUE(length != lastLength || address != next) << line;
            ++setups;
        } else if (std::sscanf(line.c_str(), "data %x %u", &address, &length) == 2) {
            // Data packets must follow each other without gaps or overlaps across the whole run.
            EXPECT_TRUE(next == 0 || address == next) << line;
            next = address + length;
            lastLength = length;
        } else if (line.rfind("verify", 0) == 0) {
            ++verifies;
        }
    }
    // 0x10 + 9000 bytes past kBase: the data packets end exactly where the image does.
    EXPECT_EQ(next, kBase + 0x10 + 9000);
    EXPECT_GE(verifies, 8);
    // Lengths change only at the ends of chunks that are not whole blocks:
    // 128 and the tail of the first chunk, 128 again, the tail of the last.
    EXPECT_LE(setups, 4);
}

namespace {
// One fault run: the --fault text for the simulator, whether the run should succeed, the expected
// result, and an optional message with its expected argument.
struct SFaultCase {
    const char *fault;
    bool succeeds;
    QvfResult code;
    int message;      // a message the run must show (-1: none)
    const char *text; // its argument, when it has one
};
} // namespace

TEST_F(Upgrade, InjectedFaultsEndWithTheirCodesAndMessages)
{
    // Each fault text is passed verbatim to the simulator. The successful cases are faults the
    // upgrader must recover from with the listed message shown.
    const SFaultCase cases[] = {
        {"drop@data#2", false, QVF_RESP_TIMEOUT, -1, nullptr},
        {"nak@erase", false, QVF_NOT_ACK, 38, nullptr},
        {"fail=3@erase#2", false, QVF_NOT_ACK, 36, "Flash Erase Sector Error"},
        {"fail=1@data#3", false, QVF_NOT_ACK, 36, "Flash Write Error"},
        {"fail=9@data", false, QVF_NOT_ACK, 36, "Unknown error"},
        {"flip@data#1", false, QVF_NOT_ACK, 38, nullptr}, // the verify catches it
        {"nak@setup#2", false, QVF_NOT_ACK, 38, nullptr},
        {"ack@read", false, QVF_NOT_DATA, 37, nullptr},
        {"badsum@read", false, QVF_CHECKSUM_ERROR, -1, nullptr},
        {"delay=2600@verify", false, QVF_RESP_TIMEOUT, -1, nullptr},
        {"fail=5@platform", false, FRM_PLATFORM_MISMATCH, 36, "Platform ID mismatch"},
        {"ack@sync*", false, QVF_NOT_ATS, 37, nullptr},
        {"short@sync*", false, QVF_RESP_TIMEOUT, 24, nullptr},
        {"delay=300@data#2", true, RC_SUCCESS, 43, nullptr},
        {"drop@sync#1", true, RC_SUCCESS, 22, nullptr},
        {"nak@confirm", true, RC_SUCCESS, 38, nullptr},
        {"drop@query", true, RC_SUCCESS, 68, nullptr},
    };
    // One file is used for all cases. It has an erase, a 600-byte write, an odd-aligned write and
    // a Q record, so every request kind the faults name occurs.
    std::string file = Header(BOOTLDR_ID_PRAVO_4B) + Erase(0, 0x2000) + Write(0x10, Image(600)) +
                       Write(0x1001, "abc") + QvfRecord('Q', QvfU32(1) + QvfU32(2) + QvfU32(3));
    for (const SFaultCase &c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case gets its own folder and simulator, so an injected fault cannot carry into the
        // next case.
        TestTempDir dir;
        Vloader loader(
            dir.path(),
            Args({"--start", "loader", "--platform", Hex(BOOTLDR_ID_PRAVO_4B), "--fault", c.fault}),
            TestPattern(kFlashSize));
        // Output is reset so message counts and arguments belong to this case only.
        out = RecordingOutput();
        EXPECT_EQ(Run(Settings(BLTGT_PRAVO_4B, loader), file), c.succeeds);
        EXPECT_EQ(result, c.code) << QvfResultName(result) << " messages " << out.Numbers();
        if (c.message >= 0) {
            EXPECT_GE(out.Count(c.message), 1) << out.Numbers();
            if (c.text) {
                EXPECT_EQ(out.Argument(c.message), c.text);
            }
        }
        // Message 25 carries the failing result's name, so it shows exactly once per failed run
        // and never on success.
        EXPECT_EQ(out.Count(25), c.succeeds ? 0 : 1);
    }
}

TEST_F(Upgrade, SynchronisationIsTriedThreeTimesThenReported)
{
    // The platforms differ, but the mismatch is never reached: the confirm fault stops every
    // synchronisation first.
    Vloader loader(
        mDir.path(),
        Args({"--start", "loader", "--platform", Hex(BOOTLDR_ID_KX11), "--fault", "nak@confirm*"}),
        TestPattern(kFlashSize));
    EXPECT_FALSE(Run(Settings(BLTGT_PRAVO_4B, loader), Header(BOOTLDR_ID_PRAVO_4B)));
    EXPECT_EQ(result, QVF_NOT_ACK);
    EXPECT_EQ(out.Count(22), 3);
    EXPECT_EQ(out.Count(24), 1);
    // Three sync requests prove three attempts were made before giving up.
    EXPECT_EQ(LinesStarting(loader.Log(), "sync").size(), 3u);
    EXPECT_EQ(out.Argument(25), "QVF_NOT_ACK");
}

// ---------------------------------------------------------------------------
// Ways into the loader

namespace {
struct SEntryCase {
    int target;
    quint32 platform;
    const char *atBaud;
    int hint;
};
} // namespace

// The KX modules are switched by a break and "AT+FUP" at their entry rate,
// over a pseudo-terminal whose CTS never rises; INLOADER does not apply.
TEST_F(Upgrade, KxModulesEnterTheLoaderThroughTheAtLine)
{
    // Each case pairs a target with the platform the simulator reports, the rate its AT line
    // listens at, and the hint message expected.
    const SEntryCase cases[] = {{BLTGT_KX11, BOOTLDR_ID_KX11, "9600", 54},
                                {BLTGT_KX31, BOOTLDR_ID_KX31, "115200", 56},
                                {BLTGT_KX31_9K6, BOOTLDR_ID_KX31, "9600", 56}};
    for (const SEntryCase &c : cases) {
        SCOPED_TRACE(c.target);
        TestTempDir dir;
        Vloader loader(
            dir.path(),
            Args({"--start", "at", "--at-baud", c.atBaud, "--platform", Hex(c.platform)}),
            TestPattern(kFlashSize));
        out = RecordingOutput();
        std::string image = Image(1000);
        // inLoader is set, yet these targets still go through the AT entry.
        ASSERT_TRUE(Run(Settings(c.target, loader, true),
                        Header(c.platform) + Erase(0, 0x1000) + Write(0, image)))
            << QvfResultName(result) << " messages " << out.Numbers();
        std::vector<std::string> log = loader.Log();
        // Exactly one entry line, read at the module's rate, before the loader takes over.
        EXPECT_EQ(LinesStarting(log, "at "),
                  (std::vector<std::string>{std::string("at AT+FUP baud=") + c.atBaud}));
        EXPECT_EQ(out.Count(64), 1);
        EXPECT_EQ(out.Count(45), 1);
        EXPECT_EQ(loader.StopAndReadFlash().substr(0, image.size()), image);
    }
}

TEST_F(Upgrade, KxEntryAtTheWrongRateFailsWithTheEntryHint)
{
    Vloader loader(
        mDir.path(),
        Args({"--start", "at", "--at-baud", "115200", "--platform", Hex(BOOTLDR_ID_KX11)}),
        TestPattern(kFlashSize));
    EXPECT_FALSE(Run(Settings(BLTGT_KX11, loader), Header(BOOTLDR_ID_KX11)));
    EXPECT_EQ(result, QVF_RESP_TIMEOUT);
    // Each of the three tries sends the line at 9600 baud, which the module
    // set to 115200 cannot read (the sync bytes in between garble it further).
    std::vector<std::string> garbled = LinesStarting(loader.Log(), "at-garbled ");
    ASSERT_EQ(garbled.size(), 3u);
    for (const std::string &line : garbled)
        EXPECT_NE(line.find("AT+FUP baud=9600"), std::string::npos) << line;
    EXPECT_EQ(out.Count(22), 3);
    EXPECT_EQ(out.Count(24), 1);
    EXPECT_EQ(out.Count(54), 1);
}

TEST_F(Upgrade, PravoEntryInAutomodeBreaksAndResets)
{
    Vloader loader(mDir.path(), Args({"--start", "loader", "--platform", Hex(BOOTLDR_ID_PRAVO_2B)}),
                   TestPattern(kFlashSize));
    // With inLoader off and autoMode on, entry runs without asking the user.
    ASSERT_TRUE(Run(Settings(BLTGT_PRAVO_2B, loader, false), Header(BOOTLDR_ID_PRAVO_2B)))
        << QvfResultName(result);
    EXPECT_EQ(out.Count(20), 1);
    EXPECT_TRUE(out.prompts.empty());
    EXPECT_EQ(out.Count(42), 1);
}

TEST_F(Upgrade, PravoEntryAsksTheUserToSwitchTheModuleOffAndOn)
{
    Vloader loader(mDir.path(), Args({"--start", "loader", "--platform", Hex(BOOTLDR_ID_PRAVO_8)}),
                   TestPattern(kFlashSize));
    AtSettings settings = Settings(BLTGT_PRAVO_8, loader, false);
    settings.autoMode = false;
    ASSERT_TRUE(Run(settings, Header(BOOTLDR_ID_PRAVO_8))) << QvfResultName(result);
    // Two prompts in order, both with the same second value 53.
    EXPECT_EQ(out.prompts, (std::vector<std::pair<int, int>>{{51, 53}, {52, 53}}));
    EXPECT_EQ(out.Count(26), 1);
    EXPECT_EQ(out.Count(44), 1);
}

TEST_F(Upgrade, CancelInAPromptEndsTheRunWithoutRetrying)
{
    const struct {
        // answers are the user's replies in order (false cancels), and lastPrompt is the prompt
        // that was cancelled.
        int target;
        std::vector<bool> answers;
        std::pair<int, int> lastPrompt;
    } cases[] = {{BLTGT_PRAVO_4B, {false}, {51, 53}},
                 {BLTGT_PRAVO_4B, {true, false}, {52, 53}},
                 {BLTGT_SELK_VEH_UNIT, {false}, {58, 53}}};
    for (const auto &c : cases) {
        TestTempDir dir;
        Vloader loader(dir.path(), Args({"--start", "loader"}), TestPattern(kFlashSize));
        out = RecordingOutput();
        out.answers = c.answers;
        AtSettings settings = Settings(c.target, loader, false);
        settings.autoMode = false;
        EXPECT_FALSE(Run(settings, Header(BOOTLDR_ID_PRAVO_4B)));
        EXPECT_EQ(result, QVF_USER_ABORT);
        EXPECT_EQ(out.prompts.size(), c.answers.size());
        EXPECT_EQ(out.prompts.back(), c.lastPrompt);
        EXPECT_EQ(out.Count(23), 0);
        EXPECT_EQ(out.Count(24), 0);
        // Cancelling before the port is used leaves the simulator with no requests at all.
        EXPECT_TRUE(loader.Log().empty());
    }
}

TEST_F(Upgrade, SelkOpensThePortAfterTheReset)
{
    Vloader loader(mDir.path(),
                   Args({"--start", "loader", "--platform", Hex(BOOTLDR_ID_SELK_VEH_UNIT)}),
                   TestPattern(kFlashSize));
    ASSERT_TRUE(Run(Settings(BLTGT_SELK_VEH_UNIT, loader, false),
                    Header(BOOTLDR_ID_SELK_VEH_UNIT) + Erase(0, 0x1000)))
        << QvfResultName(result);
    EXPECT_EQ(out.Count(65), 1);
    EXPECT_EQ(out.Count(61), 1);
    EXPECT_EQ(out.Count(46), 1);
}

TEST_F(Upgrade, LegacyPravoUsesUpperCaseLettersAndSendsNoPlatform)
{
    Vloader loader(mDir.path(), Args({"--start", "loader", "--letters", "upper"}),
                   TestPattern(kFlashSize));
    std::string image = Image(256);
    ASSERT_TRUE(Run(Settings(BLTGT_LEGACY_PRAVO, loader),
                    Header(BOOTLDR_ID_LEGACY_PRAVO) + Erase(0, 0x1000) + Write(0, image)))
        << QvfResultName(result);
    EXPECT_TRUE(LinesStarting(loader.Log(), "platform").empty());
    EXPECT_EQ(out.Count(41), 1);
    EXPECT_EQ(loader.StopAndReadFlash().substr(0, image.size()), image);
}

// ---------------------------------------------------------------------------
// Runs that must not touch the module, or stop early

TEST_F(Upgrade, MalformedFilesFailBeforeTheModuleIsTouched)
{
    std::string flash = TestPattern(kFlashSize);
    Vloader loader(mDir.path(), Args({"--start", "loader", "--platform", Hex(BOOTLDR_ID_PRAVO_4B)}),
                   flash);
    // A valid header and erase. Each case breaks it in one way, mostly by appending a bad record
    // after it.
    std::string good = Header(BOOTLDR_ID_PRAVO_4B) + Erase(0, 0x1000);
    const struct {
        std::string file;
        QvfResult code;
    } cases[] = {
        {Erase(0, 0x1000) + good, FRM_PLATFORM_UNDEFINED},
        {good + QvfRecord('T', QvfU32(BOOTLDR_ID_PRAVO_4B)), FRM_PLATFORM_REDEFINE},
        {good + QvfRecord('G', std::string(12, '\0')), FRM_PACKET_SIZE_ERROR},
        {good + QvfRecord('M', std::string(12, '\0')), FRM_SECTORMAP_SIZEERR},
        {good + QvfRecord('M', ""), FRM_SECTORMAP_EMPTY},
        {good + Write(0, Image(100)).substr(0, 50), FRM_PACKET_INCOMPLETE},
        {good + QvfRecord('X', "abcd"), FRM_UNKNOWN_COMMAND},
        {good + Erase(0x3F000, 0x2000), QVF_ADDR_OUTOF_RANGE},
    };
    for (const auto &c : cases) {
        out = RecordingOutput();
        EXPECT_FALSE(Run(Settings(BLTGT_PRAVO_4B, loader), c.file));
        EXPECT_EQ(result, c.code) << QvfResultName(result);
        EXPECT_EQ(out.Argument(25), QvfResultName(c.code));
    }
    // Every case fails while parsing or checking the file, so the simulator gets no request and
    // the flash stays as it was.
    EXPECT_TRUE(loader.Log().empty());
    EXPECT_TRUE(loader.StopAndReadFlash() == flash);
}

TEST_F(Upgrade, FileForAnotherPlatformIsRefusedWithoutAsking)
{
    Vloader loader(mDir.path(), Args({"--start", "loader"}), TestPattern(kFlashSize));
    EXPECT_FALSE(Run(Settings(BLTGT_PRAVO_4B, loader), Header(BOOTLDR_ID_KX31) + Erase(0, 0x1000)));
    EXPECT_EQ(result, FRM_PLATFORM_MISMATCH);
    // The run stops right after the connection: no platform request is sent and nothing is asked
    // of the user.
    EXPECT_EQ(loader.Log(), (std::vector<std::string>{"sync", "confirm"}));
}

TEST_F(Upgrade, ClosingTheWindowEndsTheRunAtTheNextWait)
{
    // Closing right after the synchronisation (the platform packet's wait is
    // next) and after the writing began.
    for (int closeAfter : {21, 47}) {
        TestTempDir dir;
        Vloader loader(dir.path(),
                       Args({"--start", "loader", "--platform", Hex(BOOTLDR_ID_PRAVO_4B)}),
                       TestPattern(kFlashSize));
        out = RecordingOutput();
        // The window is marked closing when message closeAfter appears, and the run must notice it
        // at its next wait.
        out.onMessage = [this, closeAfter](int n) {
            if (n == closeAfter)
                out.closing = true;
        };
        EXPECT_FALSE(Run(Settings(BLTGT_PRAVO_4B, loader),
                         Header(BOOTLDR_ID_PRAVO_4B) + Erase(0, 0x1000) + Write(0, Image(4000))));
        EXPECT_EQ(result, QVF_USER_CLOSE) << closeAfter << ": " << QvfResultName(result);
        // No verify means the run ended before any write was finished.
        EXPECT_TRUE(LinesStarting(loader.Log(), "verify").empty());
    }
}

TEST_F(Upgrade, TargetWithoutClassAndMissingPortFail)
{
    Vloader loader(mDir.path(), Args({"--start", "loader"}), TestPattern(kFlashSize));
    // Target 9 has no boot-loader class, so the run fails before the simulator gets any request.
    AtSettings settings = Settings(9, loader);
    EXPECT_FALSE(Run(settings, Header(BOOTLDR_ID_PRAVO_4B)));
    EXPECT_EQ(result, QVF_UNKNOWN_PLATFORM);
    EXPECT_TRUE(loader.Log().empty());

    out = RecordingOutput();
    settings = Settings(BLTGT_KX31, loader);
    // A device path that does not exist, so opening the port fails.
    settings.portDevice = QString::fromStdString(mDir.file("no-such-tty"));
    EXPECT_FALSE(Run(settings, Header(BOOTLDR_ID_KX31)));
    EXPECT_EQ(result, QVF_COMPORT_OPENFAIL);
    EXPECT_EQ(out.Argument(25), "QVF_COMPORT_OPENFAIL");
}
