// Pelvo's command line, program-name targets and settings check.
#include "session/AtConfig.h"

#include "support/TestProcess.h"

#include <gtest/gtest.h>

namespace {

// One parse case: the arguments, whether the parse should ask for usage, and checks on the
// resulting settings.
struct ParseCase {
    const char *name;
    QStringList arguments;
    bool showUsage;
    std::function<void(const AtConfig &)> expect;
};

} // namespace

// A fresh AtConfig is expected to hold 115200 baud, 8 data bits, no parity and 1 stop bit, target
// KX11, no port and every flag off.
TEST(AtConfig, Defaults)
{
    const AtConfig config;
    EXPECT_TRUE(config.comPort.isEmpty());
    EXPECT_EQ(config.baud, 115200);
    EXPECT_EQ(config.dataBits, 8);
    EXPECT_EQ(config.stopBits, 1);
    EXPECT_EQ(config.parity, 0);
    EXPECT_EQ(config.target, BLTGT_KX11);
    EXPECT_EQ(config.testNumber, -1);
    EXPECT_FALSE(config.autoMode || config.autoExit || config.multi || config.virtualPort ||
                 config.inLoader || config.trace || config.traceWindow || config.force);
}

// Option names match whatever their case, but values keep theirs, and a value is split at the
// first '=' only.
TEST(AtConfig, CommandLineTable)
{
    // Rules shown by the cases: ACCEPT alone needs no usage, but no arguments does. A numeric
    // target is kept even when unknown, while a misspelt name becomes PELVO_TARGET_UNKNOWN and
    // asks for usage. A non-numeric BAUD becomes 0 and a bad COM becomes "0", both with usage. A
    // flag given a value stays off, and COM without '=' leaves the port empty.
    const ParseCase cases[] = {
        {"no arguments", {}, true, [](const AtConfig &) {}},
        {"accept only", {"ACCEPT"}, false, [](const AtConfig &) {}},
        {"automatic run",
         {"automode", "AutoExit", "COM=3", "TGT=KX31", "QVF=fw.qvf"},
         false,
         [](const AtConfig &c) {
             EXPECT_TRUE(c.autoMode);
             EXPECT_TRUE(c.autoExit);
             EXPECT_EQ(c.comPort, "3");
             EXPECT_EQ(c.target, BLTGT_KX31);
             EXPECT_EQ(c.upgradeFile, "fw.qvf");
         }},
        {"file and device keep their case",
         {"qvf=Dir/FW.Qvf", "com=/dev/pts/7", "TDATA=v1.2.Abc"},
         false,
         [](const AtConfig &c) {
             EXPECT_EQ(c.upgradeFile, "Dir/FW.Qvf");
             EXPECT_EQ(c.comPort, "/dev/pts/7");
             EXPECT_EQ(c.testData, "v1.2.Abc");
         }},
        {"value split at the first '='",
         {"QVF=a=b.qvf", "TDATA=x=y"},
         false,
         [](const AtConfig &c) {
             EXPECT_EQ(c.upgradeFile, "a=b.qvf");
             EXPECT_EQ(c.testData, "x=y");
         }},
        {"serial settings",
         {"BAUD=9600", "PAR=2", "STOP=2", "DATA=7"},
         false,
         [](const AtConfig &c) {
             EXPECT_EQ(c.baud, 9600);
             EXPECT_EQ(c.parity, 2);
             EXPECT_EQ(c.stopBits, 2);
             EXPECT_EQ(c.dataBits, 7);
         }},
        {"flags",
         {"MULTI", "VIRTUAL", "INLOADER", "FORCE", "TRACE"},
         false,
         [](const AtConfig &c) {
             EXPECT_TRUE(c.multi && c.virtualPort && c.inLoader && c.force && c.trace);
             EXPECT_FALSE(c.traceWindow);
         }},
        {"TRACEV also traces",
         {"TRACEV"},
         false,
         [](const AtConfig &c) { EXPECT_TRUE(c.trace && c.traceWindow); }},
        {"test number and data",
         {"TEST=0", "TDATA=1.2.3"},
         false,
         [](const AtConfig &c) {
             EXPECT_EQ(c.testNumber, 0);
             EXPECT_EQ(c.testData, "1.2.3");
         }},
        {"target by name ignoring case",
         {"TGT=pravo4mb_banked"},
         false,
         [](const AtConfig &c) { EXPECT_EQ(c.target, BLTGT_PRAVO_4B); }},
        {"target by number",
         {"TGT=7"},
         false,
         [](const AtConfig &c) { EXPECT_EQ(c.target, BLTGT_KX31_9K6); }},
        {"unknown target number is kept for the run to refuse",
         {"TGT=42"},
         false,
         [](const AtConfig &c) { EXPECT_EQ(c.target, 42); }},
        {"SelkVehicleUnit switches VIRTUAL on",
         {"TGT=SelkVehicleUnit"},
         false,
         [](const AtConfig &c) {
             EXPECT_EQ(c.target, BLTGT_SELK_VEH_UNIT);
             EXPECT_TRUE(c.virtualPort);
         }},
        {"misspelt target is invalid and selects no platform",
         {"TGT=KX99"},
         true,
         [](const AtConfig &c) {
             EXPECT_EQ(c.target, PELVO_TARGET_UNKNOWN);
             EXPECT_FALSE(c.virtualPort);
         }},
        {"non-numeric value counts as 0",
         {"ACCEPT", "BAUD=fast"},
         true,
         [](const AtConfig &c) { EXPECT_EQ(c.baud, 0); }},
        {"COM that is neither number nor path",
         {"COM=abc"},
         true,
         [](const AtConfig &c) { EXPECT_EQ(c.comPort, "0"); }},
        {"unknown option", {"ACCEPT", "AUTOBAUD"}, true, [](const AtConfig &) {}},
        {"flag with a value",
         {"AUTOMODE=1"},
         true,
         [](const AtConfig &c) { EXPECT_FALSE(c.autoMode); }},
        {"value option without '='",
         {"COM"},
         true,
         [](const AtConfig &c) { EXPECT_TRUE(c.comPort.isEmpty()); }},
    };
    // Each case parses into a fresh AtConfig so settings cannot carry over, and SCOPED_TRACE names
    // the case in failures raised inside expect.
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        AtConfig config;
        const PelvoCommandLine line = PelvoParseCommandLine(c.arguments, config);
        EXPECT_EQ(line.showUsage(), c.showUsage);
        c.expect(config);
    }
}

// The file name alone picks the target, ignoring folder, case and ".exe". A "9600" suffix selects
// the 9600 variant, an unknown suffix keeps the default KX11, and QvLoad switches to loader mode
// without changing the target.
TEST(AtConfig, ProgramNames)
{
    struct Case {
        const char *path;
        PelvoProgramMode mode;
        int target;
    };
    const Case cases[] = {
        {"/opt/pelvo/pelvo", PelvoProgramMode::Normal, BLTGT_KX11},
        {"KX11UartFwUpgrade", PelvoProgramMode::Normal, BLTGT_KX11},
        {"/x/kx12uartfwupgrade", PelvoProgramMode::Normal, BLTGT_KX12},
        {"C:/Tools/KX31UartFwUpgrade9600.exe", PelvoProgramMode::Normal, BLTGT_KX31_9K6},
        {"/usr/bin/KX31UARTFWUPGRADE", PelvoProgramMode::Normal, BLTGT_KX31},
        {"KX31UartFwUpgradeOld", PelvoProgramMode::Normal, BLTGT_KX11},
        {"/tmp/QvLoad", PelvoProgramMode::Loader, BLTGT_KX11},
    };
    for (const Case &c : cases) {
        AtConfig config;
        EXPECT_EQ(PelvoApplyProgramName(QString::fromLatin1(c.path), config), c.mode) << c.path;
        EXPECT_EQ(config.target, c.target) << c.path;
    }
}

// Loader mode overrides whatever was set: legacy target, 115200 8N1 and no upgrade file.
TEST(AtConfig, LoaderModeSettings)
{
    AtConfig config;
    config.baud = 9600;
    config.parity = 2;
    config.dataBits = 7;
    config.stopBits = 2;
    config.upgradeFile = "x.qvf";
    PelvoApplyLoaderMode(config);
    EXPECT_EQ(config.target, BLTGT_LEGACY_PRAVO);
    EXPECT_EQ(config.baud, 115200);
    EXPECT_EQ(config.parity, 0);
    EXPECT_EQ(config.dataBits, 8);
    EXPECT_EQ(config.stopBits, 1);
    EXPECT_TRUE(config.upgradeFile.isEmpty());
}

// Numbers outside the table, above or below, give "Unknown Platform". Name lookup ignores case,
// and the "Unknown Platform" text maps back to PELVO_TARGET_UNKNOWN rather than to a number.
TEST(AtConfig, TargetNames)
{
    EXPECT_EQ(PelvoTargetName(0), "SelkVehicleUnit");
    EXPECT_EQ(PelvoTargetName(3), "Pravo4MB_Banked");
    EXPECT_EQ(PelvoTargetName(7), "KX31(9600)");
    EXPECT_EQ(PelvoTargetName(8), "KX31");
    EXPECT_EQ(PelvoTargetName(9), "Unknown Platform");
    EXPECT_EQ(PelvoTargetName(-1), "Unknown Platform");
    EXPECT_EQ(PelvoTargetFromName("kx31(9600)"), 7);
    EXPECT_EQ(PelvoTargetFromName("Unknown Platform"), PELVO_TARGET_UNKNOWN);
}

TEST(AtConfig, SettingsCheckOrderAndMessages)
{
    TestTempDir dir;
    // The check needs the file to exist, so it is written first.
    TestWriteFile(dir.file("fw.qvf"), "T");
    AtConfig good;
    good.comPort = "3";
    good.upgradeFile = QString::fromStdString(dir.file("fw.qvf"));
    // Every case starts from this baseline, so the baseline must pass before any case means
    // anything.
    ASSERT_EQ(PelvoCheckSettings(good), PELVO_CHECK_OK);

    struct Case {
        const char *name;
        std::function<void(AtConfig &)> change;
        int code;
        int message;
    };
    // Port numbers must lie in 1..255, and the port is checked first: COM 300 with baud 1 reports
    // the port code, not the baud code. Codes map to messages 256→8, 1→4, 2→5, 3→6, 4→7 and 5→9. A
    // missing file and an empty name both give code 5.
    const Case cases[] = {
        {"no port", [](AtConfig &c) { c.comPort.clear(); }, 256, 8},
        {"COM 0", [](AtConfig &c) { c.comPort = "0"; }, 256, 8},
        {"COM 256", [](AtConfig &c) { c.comPort = "256"; }, 256, 8},
        {"COM first of all",
         [](AtConfig &c) {
             c.comPort = "300";
             c.baud = 1;
         },
         256, 8},
        {"baud 1199", [](AtConfig &c) { c.baud = 1199; }, 1, 4},
        {"baud 921601", [](AtConfig &c) { c.baud = 921601; }, 1, 4},
        {"data bits", [](AtConfig &c) { c.dataBits = 6; }, 2, 5},
        {"parity", [](AtConfig &c) { c.parity = 3; }, 3, 6},
        {"parity unknown text", [](AtConfig &c) { c.parity = PelvoParityFromText("Mark"); }, 3, 6},
        {"stop bits", [](AtConfig &c) { c.stopBits = 0; }, 4, 7},
        {"missing file", [](AtConfig &c) { c.upgradeFile += ".gone"; }, 5, 9},
        {"empty file", [](AtConfig &c) { c.upgradeFile.clear(); }, 5, 9},
    };
    for (const Case &c : cases) {
        AtConfig config = good;
        c.change(config);
        const int code = PelvoCheckSettings(config);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(PelvoCheckMessage(code), c.message) << c.name;
    }

    // Both baud bounds, 1200 and 921600, and port 255 are accepted. A device path is not held to
    // the numeric range.
    AtConfig edges = good;
    edges.baud = 1200;
    EXPECT_EQ(PelvoCheckSettings(edges), PELVO_CHECK_OK);
    edges.baud = 921600;
    edges.comPort = "255";
    EXPECT_EQ(PelvoCheckSettings(edges), PELVO_CHECK_OK);
    edges.comPort = "/dev/ttyUSB0";
    EXPECT_EQ(PelvoCheckSettings(edges), PELVO_CHECK_OK);
}

// The injected port test runs only after the port passes the range check, and its result wins over
// later checks: baud 5 alone would fail with code 1.
TEST(AtConfig, PortTestRunsAfterTheRangeAndBeforeTheRest)
{
    AtConfig config;
    config.comPort = "4";
    config.baud = 5; // would fail later
    int calls = 0;
    const PelvoPortTest busy = [&calls](const AtConfig &) {
        ++calls;
        return int(PELVO_CHECK_PORT_IN_USE);
    };
    EXPECT_EQ(PelvoCheckSettings(config, busy), PELVO_CHECK_PORT_IN_USE);
    EXPECT_EQ(PelvoCheckMessage(PELVO_CHECK_PORT_IN_USE), 11);
    EXPECT_EQ(calls, 1);
    config.comPort = "0";
    // Port 0 fails the range check, so the port test is not called again and calls stays 1.
    EXPECT_EQ(PelvoCheckSettings(config, busy), PELVO_CHECK_COM_RANGE);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(PelvoCheckMessage(PELVO_CHECK_PORT_MISSING), 10);
    // Two failure codes share message 12, and OK maps to -1, meaning no message.
    EXPECT_EQ(PelvoCheckMessage(PELVO_CHECK_PORT_NO_OBJECT), 12);
    EXPECT_EQ(PelvoCheckMessage(PELVO_CHECK_PORT_OPEN_FAILED), 12);
    EXPECT_EQ(PelvoCheckMessage(PELVO_CHECK_LOADER_PROMPT), 50);
    EXPECT_EQ(PelvoCheckMessage(PELVO_CHECK_OK), -1);
}

// Off Windows, port number n becomes /dev/ttyS(n-1), so 12 gives /dev/ttyS11. A path passes
// through unchanged, and only numbers get the "COM" label.
TEST(AtConfig, PortNames)
{
#ifndef Q_OS_WIN
    EXPECT_EQ(PelvoPortDevice("1"), "/dev/ttyS0");
    EXPECT_EQ(PelvoPortDevice("12"), "/dev/ttyS11");
#endif
    EXPECT_EQ(PelvoPortDevice("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(PelvoPortLabel("3"), "COM3");

    AtConfig config;
    config.comPort = "/dev/pts/9";
    config.baud = 9600;
    config.dataBits = 7;
    config.stopBits = 2;
    config.parity = 1;
    config.virtualPort = config.autoMode = config.inLoader = true;
    config.target = BLTGT_KX31;
    // PelvoCoreSettings is expected to copy the device, serial settings, flags and target into
    // AtSettings.
    const AtSettings settings = PelvoCoreSettings(config);
    EXPECT_EQ(settings.portDevice, "/dev/pts/9");
    EXPECT_EQ(settings.baud, 9600);
    EXPECT_EQ(settings.dataBits, 7);
    EXPECT_EQ(settings.stopBits, 2);
    EXPECT_EQ(settings.parity, 1);
    EXPECT_TRUE(settings.virtualPort && settings.autoMode && settings.inLoader);
    EXPECT_EQ(settings.target, BLTGT_KX31);
    EXPECT_EQ(PelvoPortLabel("/dev/pts/3"), "/dev/pts/3");
}

// A numbered port is traced as COM3, and the parity line carries its legend.
TEST(AtConfig, SettingsTraceLines)
{
    AtConfig config;
    config.comPort = "3";
    config.upgradeFile = "fw.qvf";
    const QStringList expected = {
        "Serial Port  = COM3", "Baudrate     = 115200", "Parity       = 0 (0=None, 1=Odd, 2=Even)",
        "DataBits     = 8",    "StopBits     = 1",      "Upgrade File = fw.qvf",
    };
    EXPECT_EQ(PelvoSettingsTrace(config), expected);
}
