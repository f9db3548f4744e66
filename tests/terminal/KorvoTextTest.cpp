// The session's rules without a port: visible text, the settings check, the
// line terminators and the command history.
#include "session/KorvoText.h"
#include "session/KorvoComms.h"

#include <gtest/gtest.h>

namespace {

// Each case is one input to KorvoVisibleBytes. The byte count is given apart from the text because
// several inputs hold an embedded NUL, which would end a C string early.
struct VisibleCase {
    const char *bytes;
    int count;
    bool showCrLf;
    const char *shown;
};

// In the first case, NUL becomes "\00", and 0x7F and 0xC8 become a backslash with two uppercase
// hex digits, while CR and LF pass as they are. With showCrLf set, CR, LF and tab each get a
// visible "\r", "\n" or "\t" in front of the byte itself. A lone backslash passes unchanged, and a
// count of 0 gives empty output.
const VisibleCase kVisibleCases[] = {
    {"A\x00\r\n\x7F\xC8", 6, false, "A\\00\r\n\\7F\\C8"},
    {"A\x00\r\n\x7F\xC8", 6, true, "A\\00\\r\r\\n\n\\7F\\C8"},
    {"\t", 1, false, "\t"},
    {"\t", 1, true, "\\t\t"},
    {"\xFF\x01\x1F \x7E", 5, false, "\\FF\\01\\1F ~"},
    {"\\", 1, false, "\\"},
    {"", 0, false, ""},
};

} // namespace

TEST(KorvoText, VisibleBytes)
{
    for (const VisibleCase &c : kVisibleCases) {
        // The trace is labelled by the expected text rather than by the input, since the input may
        // hold a NUL.
        SCOPED_TRACE(c.shown);
        // Only the explicit count bounds the input, so the NUL in the first two cases is read like
        // any other byte.
        EXPECT_EQ(KorvoVisibleBytes(c.bytes, c.count, c.showCrLf), QByteArray(c.shown));
    }
}

// Walks all 256 byte values with showCrLf off. Printable ASCII from 32 to 126, tab, LF and CR pass
// through as they are. Every other value becomes a backslash plus two uppercase hex digits, so 5
// gives "\05" and 200 gives "\C8".
TEST(KorvoText, EveryByteHasOneForm)
{
    for (int b = 0; b < 256; ++b) {
        // Where char is signed, char(b) is negative above 127. The expected text still uses b, so
        // 255 must come out as "\FF".
        char byte = char(b);
        QByteArray shown = KorvoVisibleBytes(&byte, 1, false);
        if (b >= 32 && b <= 126)
            EXPECT_EQ(shown, QByteArray(1, byte));
        else if (b == 9 || b == 10 || b == 13)
            EXPECT_EQ(shown, QByteArray(1, byte));
        else
            EXPECT_EQ(shown, QByteArray("\\") +
                                 QByteArray::number(b, 16).rightJustified(2, '0').toUpper());
    }
}

// Each case starts from the default parameters with COM 1 and applies one change, so the expected
// result reflects only that field's rule. The boundaries probed are COM 1 and 255, baud 1200 and
// 921600, data bits 7, stop bits 2, parity 0 to 2 and flow control 0 to 1.
TEST(KorvoComms, Validation)
{
    struct Case {
        const char *what;
        void (*change)(COMMS_PARAMETERS &);
        bool valid;
    };
    const Case cases[] = {
        {"defaults with COM 1", [](COMMS_PARAMETERS &) {}, true},
        {"COM 0", [](COMMS_PARAMETERS &c) { c.comPort = 0; }, false},
        {"COM 255", [](COMMS_PARAMETERS &c) { c.comPort = 255; }, true},
        {"COM 256", [](COMMS_PARAMETERS &c) { c.comPort = 256; }, false},
        {"device path",
         [](COMMS_PARAMETERS &c) { KorvoSetComPort(c, QStringLiteral("/dev/ttyUSB0")); }, true},
        {"empty path", [](COMMS_PARAMETERS &c) { KorvoSetComPort(c, QStringLiteral("  ")); },
         false},
        {"baud 1199", [](COMMS_PARAMETERS &c) { c.baudRate = 1199; }, false},
        {"baud 1200", [](COMMS_PARAMETERS &c) { c.baudRate = 1200; }, true},
        {"baud 921600", [](COMMS_PARAMETERS &c) { c.baudRate = 921600; }, true},
        {"baud 921601", [](COMMS_PARAMETERS &c) { c.baudRate = 921601; }, false},
        {"data bits 6", [](COMMS_PARAMETERS &c) { c.dataBits = 6; }, false},
        {"data bits 7", [](COMMS_PARAMETERS &c) { c.dataBits = 7; }, true},
        {"stop bits 3", [](COMMS_PARAMETERS &c) { c.stopBits = 3; }, false},
        {"stop bits 2", [](COMMS_PARAMETERS &c) { c.stopBits = 2; }, true},
        {"parity 3", [](COMMS_PARAMETERS &c) { c.parity = 3; }, false},
        {"parity -1", [](COMMS_PARAMETERS &c) { c.parity = -1; }, false},
        {"flow 2", [](COMMS_PARAMETERS &c) { c.flowControl = 2; }, false},
        {"flow 1", [](COMMS_PARAMETERS &c) { c.flowControl = 1; }, true},
        {"client without address",
         [](COMMS_PARAMETERS &c) { c.transportType = KORVO_TRANSPORT_SOCKET; }, false},
        {"client with address",
         [](COMMS_PARAMETERS &c) {
             // A socket client with an address passes, while a socket client without one fails.
             c.transportType = KORVO_TRANSPORT_SOCKET;
             c.ipAddress = QStringLiteral("localhost");
         },
         true},
        {"server without address",
         [](COMMS_PARAMETERS &c) {
             // A socket server passes without an address, because it does not connect out.
             c.transportType = KORVO_TRANSPORT_SOCKET;
             c.isClient = false;
         },
         true},
        {"unknown transport", [](COMMS_PARAMETERS &c) { c.transportType = 2; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        COMMS_PARAMETERS comms;
        // COM 1 is set before each change, because the "defaults with COM 1" case passes only with
        // it and COM 0 alone fails.
        comms.comPort = 1;
        c.change(comms);
        EXPECT_EQ(ValidateParameters(comms), c.valid);
    }
}

// KorvoSettingsProblem gives an empty string for valid settings. Otherwise it gives "Field:
// reason", and for a number out of range it quotes the value and the allowed range, as in "COM:
// \"256\" is not a number from 1 to 255".
TEST(KorvoComms, AProblemNamesTheFieldAsTheConfigTabDoes)
{
    struct Case {
        void (*change)(COMMS_PARAMETERS &);
        const char *problem;
    };
    const Case cases[] = {
        {[](COMMS_PARAMETERS &) {}, ""},
        {[](COMMS_PARAMETERS &c) { c.comPort = 0; }, "COM: no port given"},
        {[](COMMS_PARAMETERS &c) { c.comPort = 256; },
         "COM: \"256\" is not a number from 1 to 255"},
        {[](COMMS_PARAMETERS &c) { c.baudRate = 1199; },
         "Baudrate: \"1199\" is not a number from 1200 to 921600"},
        {[](COMMS_PARAMETERS &c) { c.parity = -1; }, "Parity: not None, Odd or Even"},
        {[](COMMS_PARAMETERS &c) { c.flowControl = 2; }, "Handshaking: not None or CTS/RTS"},
        {[](COMMS_PARAMETERS &c) { c.dataBits = 6; },
         "Data Bits: \"6\" is not a number from 7 to 8"},
        {[](COMMS_PARAMETERS &c) { c.stopBits = 3; },
         "Stop Bits: \"3\" is not a number from 1 to 2"},
        {[](COMMS_PARAMETERS &c) { c.transportType = KORVO_TRANSPORT_SOCKET; },
         "IP Address: a client needs the address to connect to"},
    };
    for (const Case &c : cases) {
        COMMS_PARAMETERS comms;
        comms.comPort = 1;
        c.change(comms);
        EXPECT_EQ(KorvoSettingsProblem(comms), QLatin1String(c.problem));
    }
    // Surrounding spaces are accepted, so " 2000 " raises no problem.
    EXPECT_EQ(KorvoNumberProblem("TCP Port", " 2000 ", 0, 65535), "");
    // Empty text, trailing letters, a minus sign, one past the maximum and a value beyond any
    // 64-bit integer all give the same message, quoting the raw text.
    for (const char *text : {"", "12a", "-1", "65536", "99999999999999999999"})
        EXPECT_EQ(KorvoNumberProblem("TCP Port", text, 0, 65535),
                  QStringLiteral("TCP Port: \"%1\" is not a number from 0 to 65535").arg(text));
}

TEST(KorvoComms, TerminatorsAndNames)
{
    // Terminator indices 0 to 3 map to CR, LF, CR LF and LF CR.
    EXPECT_EQ(KorvoTerminatorBytes(0), QByteArray("\r"));
    EXPECT_EQ(KorvoTerminatorBytes(1), QByteArray("\n"));
    EXPECT_EQ(KorvoTerminatorBytes(2), QByteArray("\r\n"));
    EXPECT_EQ(KorvoTerminatorBytes(3), QByteArray("\n\r"));
    // An index out of range falls back to CR, both for the bytes (7) and for the name (-1).
    EXPECT_EQ(KorvoTerminatorBytes(7), QByteArray("\r")) << "out of range is CR";
    EXPECT_EQ(KorvoTerminatorName(2), QStringLiteral("{cr lf}"));
    EXPECT_EQ(KorvoTerminatorName(-1), QStringLiteral("{cr}"));

    COMMS_PARAMETERS comms;
    // A bare number is a COM number. It is labelled "COM5", and its device is /dev/ttyS4, numbered
    // one lower.
    KorvoSetComPort(comms, QStringLiteral("5"));
    EXPECT_EQ(KorvoComLabel(comms), QStringLiteral("COM5"));
    EXPECT_EQ(KorvoComDevice(comms), QStringLiteral("/dev/ttyS4"));
    // A path is used unchanged both as the label and as the device.
    KorvoSetComPort(comms, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(KorvoComLabel(comms), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(KorvoComDevice(comms), QStringLiteral("/dev/ttyUSB0"));
}

TEST(KorvoHistory, EmptyRecallsNothing)
{
    KorvoHistory history;
    QString text = QStringLiteral("unchanged");
    // With nothing stored, Recall fails in both directions and leaves the caller's text untouched.
    EXPECT_FALSE(history.Recall(true, &text));
    EXPECT_FALSE(history.Recall(false, &text));
    EXPECT_EQ(text, QStringLiteral("unchanged"));
    history.Add(QString()); // an empty line equals the empty slots: not stored
    EXPECT_FALSE(history.Recall(true, &text));
}

// Recall(true) steps from newest to older and still succeeds at the oldest entry, showing it
// again.
TEST(KorvoHistory, RecallWalksBothWaysAndStopsAtTheEnds)
{
    KorvoHistory history;
    for (const char *t : {"one", "two", "three"})
        history.Add(QString::fromLatin1(t));
    QStringList seen;
    QString text;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(history.Recall(true, &text));
        seen << text;
    }
    // The oldest entry stays under the cursor once reached.
    EXPECT_EQ(seen, (QStringList{"three", "two", "one", "one", "one"}));
    seen.clear();
    for (int i = 0; i < 4; ++i) {
        // The first step back the other way shows the oldest entry once more before moving to
        // newer ones, and at the newest it repeats "three".
        history.Recall(false, &text);
        seen << text;
    }
    EXPECT_EQ(seen, (QStringList{"one", "two", "three", "three"}));
}

// After two recalls the cursor rests on "a". Adding "a" stores nothing new but resets the cursor,
// so the next two recalls give "c", then "b".
TEST(KorvoHistory, DuplicateMovesCursorToNewest)
{
    KorvoHistory history;
    for (const char *t : {"a", "b", "c"})
        history.Add(QString::fromLatin1(t));
    QString text;
    history.Recall(true, &text);
    history.Recall(true, &text);      // cursor now at "a"
    history.Add(QStringLiteral("a")); // held already: not stored again
    history.Recall(true, &text);
    EXPECT_EQ(text, QStringLiteral("c"));
    history.Recall(true, &text);
    EXPECT_EQ(text, QStringLiteral("b"));
}

// 150 lines go into a ring of one hundred slots, so the entries 0 to 50 are overwritten. Recall
// starts at 149, reaches 51 as the 99th entry (index 98, which is 149 minus 98), and the extra
// recalls stay at 51.
TEST(KorvoHistory, WrapsAtOneHundred)
{
    KorvoHistory history;
    for (int i = 0; i < 150; ++i)
        history.Add(QString::number(i));
    QString text;
    QStringList seen;
    for (int i = 0; i < 101; ++i) {
        history.Recall(true, &text);
        seen << text;
    }
    EXPECT_EQ(seen.first(), QStringLiteral("149"));
    // 99 entries are reachable: the ring keeps one slot between head and tail.
    EXPECT_EQ(seen[98], QStringLiteral("51"));
    EXPECT_EQ(seen[100], QStringLiteral("51"));
}
