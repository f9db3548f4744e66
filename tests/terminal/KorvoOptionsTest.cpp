// Korvo's start-up options, one argument at a time: what each sets, that keys
// are case-blind and values keep their case, what is refused, and the
// variants. No window is made: the grammar is the session's.
#include "session/KorvoOptions.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace {

// One case's outcome: whether every argument was accepted, each COMMS_PARAMETERS field the loop
// below checks, and the terminator, in the order Start and the checks use.
struct Expected {
    bool accepted;
    qint32 transport;
    qint32 comPort;
    QString comName;
    qint32 baud;
    qint32 parity;
    qint32 stopBits;
    qint32 dataBits;
    qint32 flow;
    QString ip;
    qint32 tcpPort;
    bool client;
    int terminator;
};

// The start values the cases build on: COM 0, 115200,N,8,1, no handshake,
// TCP 58594 as a client, CR.
Expected Start()
{
    // Braced in declaration order: accepted, transport, COM number, name, baud, parity, stop bits,
    // data bits, flow, IP, TCP port, client, terminator. Cases such as "COM=" and "ENDCHR=3
    // ENDCHR=9" expect exactly these, so they must equal a default-built COMMS_PARAMETERS with a
    // terminator of 0.
    return {true,      KORVO_TRANSPORT_SERIAL, 0,    QString(), 115200, 0, 1, 8, 0,
            QString(), KORVO_DEFAULT_TCP_PORT, true, 0};
}

// Builds an expectation from Start, changing only what the case concerns; e.g. the COM=5 case gets
// every start value with comPort 5.
Expected With(const std::function<void(Expected &)> &change)
{
    Expected expected = Start();
    change(expected);
    return expected;
}

} // namespace

TEST(KorvoOptions, EachArgumentSetsWhatKorvoSets)
{
    // "BAUD=99999999999" is expected to give this largest qint32, not a wrapped or negative
    // number.
    const int top = std::numeric_limits<qint32>::max();
    struct Case {
        // All are applied to one COMMS_PARAMETERS, so later ones override earlier ones. In
        // "COM=/dev/pts/3 COM=4" the expected comName stays empty, so a numbered COM clears an
        // earlier name.
        std::vector<const char *> arguments; // applied in order
        Expected expected;                   // accepted: all of them were
    };
    const Case cases[] = {
        {{"COM=5"}, With([](Expected &e) { e.comPort = 5; })},
        {{"com=/dev/ttyUSB0"}, With([](Expected &e) { e.comName = "/dev/ttyUSB0"; })},
        {{"Com=/dev/serial/by-id/Usb-FTDI_A1"},
         With([](Expected &e) { e.comName = "/dev/serial/by-id/Usb-FTDI_A1"; })},
        {{"COM=ttyACM0"}, With([](Expected &e) { e.comName = "ttyACM0"; })},
        // Numbers are the leading digits; none gives 0.
        {{"COM=7x"}, With([](Expected &e) { e.comPort = 7; })},
        {{"COM="}, Start()},
        {{"COM=/dev/pts/3", "COM=4"}, With([](Expected &e) { e.comPort = 4; })},
        {{"BAUD=9600"}, With([](Expected &e) { e.baud = 9600; })},
        {{"baud=abc"}, With([](Expected &e) { e.baud = 0; })},
        {{"BAUD=-300"}, With([](Expected &e) { e.baud = 0; })},
        {{"BAUD=99999999999"}, With([top](Expected &e) { e.baud = top; })},
        {{"PAR=2", "STOP=2", "DATA=7", "FLOW=1"}, With([](Expected &e) {
             // Each of these keys sets one field as the raw number it was given.
             e.parity = 2;
             e.stopBits = 2;
             e.dataBits = 7;
             e.flow = 1;
         })},
        {{"ENDCHR=2"}, With([](Expected &e) { e.terminator = 2; })},
        {{"endchr=3"}, With([](Expected &e) { e.terminator = 3; })},
        {{"ENDCHR=3", "ENDCHR=9"}, Start()},
        {{"IP=LocalHost"}, With([](Expected &e) {
             // Naming an IP switches the transport to sockets. The address keeps its case, as
             // "LocalHost" shows.
             e.transport = KORVO_TRANSPORT_SOCKET;
             e.ip = "LocalHost";
         })},
        {{"ip=Module-7.example", "TCP=2000"}, With([](Expected &e) {
             e.transport = KORVO_TRANSPORT_SOCKET;
             e.ip = "Module-7.example";
             e.tcpPort = 2000;
         })},
        {{"IPSERVER"}, With([](Expected &e) {
             // Only the client flag changes; the next case shows "IpClient" setting it back to
             // true after "ipserver".
             e.transport = KORVO_TRANSPORT_SOCKET;
             e.client = false;
         })},
        {{"ipserver", "IpClient"}, With([](Expected &e) { e.transport = KORVO_TRANSPORT_SOCKET; })},
        // The transport is the one the last option named.
        {{"IPSERVER", "BAUD=57600"}, With([](Expected &e) {
             // BAUD names the serial transport again, but the earlier IPSERVER still leaves the
             // client flag false.
             e.client = false;
             e.baud = 57600;
         })},
        {{"COM=3", "TCP=0"}, With([](Expected &e) {
             // TCP switches to sockets while the COM number set before stays; a port of 0 is taken
             // as given.
             e.transport = KORVO_TRANSPORT_SOCKET;
             e.comPort = 3;
             e.tcpPort = 0;
         })},
        // Korvo's other options and anything unknown are not taken, and
        // change nothing.
        {{"ACCEPT"}, With([](Expected &e) { e.accepted = false; })},
        {{"LOG=korvo.log"}, With([](Expected &e) { e.accepted = false; })},
        {{"COM"}, With([](Expected &e) { e.accepted = false; })},
        {{"IPSERVERX"}, With([](Expected &e) { e.accepted = false; })},
        {{"=5"}, With([](Expected &e) { e.accepted = false; })},
        {{"COMX=5"}, With([](Expected &e) { e.accepted = false; })},
    };
    // Each case starts from fresh default settings and a terminator of 0, so no case sees
    // another's changes.
    for (const Case &c : cases) {
        QStringList shown;
        for (const char *argument : c.arguments)
            shown << QString::fromUtf8(argument);
        SCOPED_TRACE(shown.join(' ').toStdString());
        COMMS_PARAMETERS comms;
        int terminator = 0;
        bool accepted = true;
        for (const QString &argument : shown)
            accepted = KorvoApplyConnectionOption(argument, comms, terminator) && accepted;
        const Expected &e = c.expected;
        EXPECT_EQ(accepted, e.accepted);
        EXPECT_EQ(comms.transportType, e.transport);
        EXPECT_EQ(comms.comPort, e.comPort);
        EXPECT_EQ(comms.comName, e.comName);
        EXPECT_EQ(comms.baudRate, e.baud);
        EXPECT_EQ(comms.parity, e.parity);
        EXPECT_EQ(comms.stopBits, e.stopBits);
        EXPECT_EQ(comms.dataBits, e.dataBits);
        EXPECT_EQ(comms.flowControl, e.flow);
        EXPECT_EQ(comms.ipAddress, e.ip);
        EXPECT_EQ(comms.tcpPort, e.tcpPort);
        EXPECT_EQ(comms.isClient, e.client);
        EXPECT_EQ(terminator, e.terminator);
    }
}

// The settings the options make open what they name: a COM number its
// device, a path itself.
TEST(KorvoOptions, ComValuesNameTheirDevice)
{
    // The device a COM setting opens, and whether ValidateParameters takes the whole setting.
    struct Case {
        const char *argument;
        const char *device;
        bool valid;
    };
    const Case cases[] = {
        {"COM=1", "/dev/ttyS0", true},
        {"COM=255", "/dev/ttyS254", true},
        {"COM=256", "", false},
        {"COM=0", "", false},
        {"COM=/dev/pts/7", "/dev/pts/7", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        COMMS_PARAMETERS comms;
        int terminator = 0;
        ASSERT_TRUE(KorvoApplyConnectionOption(QString::fromUtf8(c.argument), comms, terminator));
        // A number n maps to /dev/ttyS(n-1): COM=1 gives ttyS0 and COM=255 gives ttyS254. 0 and
        // 256 give no device and fail validation, though the option itself was accepted.
        EXPECT_EQ(KorvoComDevice(comms).toStdString(), c.device);
        EXPECT_EQ(ValidateParameters(comms), c.valid);
    }
}

// The whole start-up grammar: what the window's own options set over the
// values they start from, and where the reading stops.
TEST(KorvoOptions, StartOptionsSetWhatTheWindowTakes)
{
    struct Case {
        std::vector<const char *> arguments;
        // Applied to a default KorvoStartOptions to build the expected result.
        std::function<void(KorvoStartOptions &)> expect; // applied to the start values
        // Empty when every argument was read; otherwise the message naming the first refused one.
        const char *error;
    };
    const Case cases[] = {
        {{"ACCEPT"}, [](KorvoStartOptions &o) { o.accept = true; }, ""},
        {{"accept", "COM=4"},
         [](KorvoStartOptions &o) {
             o.accept = true;
             o.comms.comPort = 4;
         },
         ""},
        // Toggles turn the value they start from.
        {{"LOCALECHO", "LineMode", "SHOWCRLF"},
         [](KorvoStartOptions &o) {
             // Each toggle flips its start value. SHOWCRLF and showlfcr both flip showCrLf, so the
             // next case's pairs cancel out to the defaults.
             o.localEcho = false;
             o.lineMode = false;
             o.showCrLf = true;
         },
         ""},
        {{"SHOWCRLF", "showlfcr", "LOCALECHO", "LOCALECHO"}, [](KorvoStartOptions &) {}, ""},
        {{"REGR"}, [](KorvoStartOptions &o) { o.minimalLogHeader = true; }, ""},
        {{"LOG"}, [](KorvoStartOptions &o) { o.logMode = KorvoLogs::NEW_FILE; }, ""},
        {{"log+"}, [](KorvoStartOptions &o) { o.logMode = KorvoLogs::APPEND; }, ""},
        {{"LOG=Run 1.Log"},
         [](KorvoStartOptions &o) {
             o.logMode = KorvoLogs::NEW_FILE;
             o.logNamed = true;
             o.logName = "Run 1.Log";
         },
         ""},
        {{"Log+=/tmp/K.log", "BINLOG", "TIMESTAMPS"},
         [](KorvoStartOptions &o) {
             o.logMode = KorvoLogs::APPEND;
             o.logNamed = true;
             o.logName = "/tmp/K.log";
             o.binaryLog = true;
             o.timestamps = true;
         },
         ""},
        {{"EVENTS=Ev.jsonl"}, [](KorvoStartOptions &o) { o.eventsName = "Ev.jsonl"; }, ""},
        {{"POLL"}, [](KorvoStartOptions &o) { o.poll = true; }, ""},
        // A server has no port to poll for.
        {{"POLL", "IPSERVER"},
         [](KorvoStartOptions &o) {
             // IPSERVER after POLL clears poll, but POLL after IPSERVER keeps it, so the order of
             // the two matters.
             o.comms.transportType = KORVO_TRANSPORT_SOCKET;
             o.comms.isClient = false;
         },
         ""},
        {{"IPSERVER", "POLL"},
         [](KorvoStartOptions &o) {
             o.comms.transportType = KORVO_TRANSPORT_SOCKET;
             o.comms.isClient = false;
             o.poll = true;
         },
         ""},
        // The first refused argument is named; what came before it holds,
        // nothing after it is read.
        {{"BAUD=9600", "EVENTS=", "ACCEPT"},
         [](KorvoStartOptions &o) { o.comms.baudRate = 9600; },
         "option not understood: EVENTS="},
        {{"REGR", "Nonsense", "LOG"},
         [](KorvoStartOptions &o) { o.minimalLogHeader = true; },
         "option not understood: Nonsense"},
        {{""}, [](KorvoStartOptions &) {}, "option not understood: "},
    };
    for (const Case &c : cases) {
        QStringList arguments;
        for (const char *argument : c.arguments)
            arguments << QString::fromUtf8(argument);
        SCOPED_TRACE(arguments.join(' ').toStdString());
        KorvoStartOptions expected;
        c.expect(expected);
        // Parsing starts from default values, the same ones expected is built from, so only what
        // the arguments change can differ.
        const KorvoStartOptions got = KorvoParseStartOptions(arguments, KorvoStartOptions());
        EXPECT_EQ(got.error.toStdString(), c.error);
        EXPECT_EQ(got.accept, expected.accept);
        EXPECT_EQ(got.localEcho, expected.localEcho);
        EXPECT_EQ(got.lineMode, expected.lineMode);
        EXPECT_EQ(got.showCrLf, expected.showCrLf);
        EXPECT_EQ(got.poll, expected.poll);
        EXPECT_EQ(got.minimalLogHeader, expected.minimalLogHeader);
        EXPECT_EQ(got.logMode, expected.logMode);
        EXPECT_EQ(got.logNamed, expected.logNamed);
        EXPECT_EQ(got.logName, expected.logName);
        EXPECT_EQ(got.binaryLog, expected.binaryLog);
        EXPECT_EQ(got.timestamps, expected.timestamps);
        EXPECT_EQ(got.eventsName, expected.eventsName);
        // Of the connection settings, only these four are compared; the rest is covered by the
        // test above.
        EXPECT_EQ(got.comms.transportType, expected.comms.transportType);
        EXPECT_EQ(got.comms.comPort, expected.comms.comPort);
        EXPECT_EQ(got.comms.baudRate, expected.comms.baudRate);
        EXPECT_EQ(got.comms.isClient, expected.comms.isClient);
    }
}

// The executable's name picks the variant, case-blind; any other is Korvo.
TEST(KorvoOptions, VariantsByName)
{
    // The lookup ignores case: "bexoterminal" and "BexoTerminal" reach the same variant. A name
    // that matches none, like "korvo-dev", gives the Korvo variant.
    EXPECT_STREQ(KorvoVariantOf(QStringLiteral("bexoterminal")).baud, "9600");
    EXPECT_FALSE(KorvoVariantOf(QStringLiteral("BexoTerminal")).localEcho);
    EXPECT_STREQ(KorvoVariantOf(QStringLiteral("SelkTerminal")).handshaking, "None");
    EXPECT_STREQ(KorvoVariantOf(QStringLiteral("korvo-dev")).name, "Korvo");
}
