// Pelvo's message table, its formatting and the result-name lookup.
#include "session/PelvoMessages.h"

#include "ui/AtUpgradeUI.h"

#include <gtest/gtest.h>

#include <string>

// A sample of entries, each checked for both text and colour. The entry number is streamed into
// each assertion's message, so a failure names the entry that differs.
TEST(PelvoMessages, TextsAndColoursByNumber)
{
    struct Case {
        int number;
        PelvoColour colour;
        const char *text;
    };
    const Case cases[] = {
        {0, PelvoColour::Red, "Quit"},
        {2, PelvoColour::Red, "Proceed"},
        {9, PelvoColour::Blue, "Upgrade File of type specified does not exist"},
        {18, PelvoColour::Blue, "Start Upgrade"},
        {21, PelvoColour::Blue, "Synchonised with device (Bootloader Version %s or newer)"},
        {25, PelvoColour::Red, "ERROR: Failed to upgrade with resultcode %s"},
        {46, PelvoColour::Blue,
         "UPGRADE SUCCESS. For normal use, remove programming dongle, then power cycle."},
        {50, PelvoColour::Blue,
         "Please select ComPort and the upgrade file by clicking the '...' button"},
        {62, PelvoColour::Blue, "Attached to comport %u"},
        {63, PelvoColour::DarkRed, "DEBUG: %s"},
        {80, PelvoColour::Blue, "Getting module firmware version ..."},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(PelvoMessageText(c.number), c.text) << c.number;
        EXPECT_EQ(PelvoMessageColour(c.number), c.colour) << c.number;
    }
    // Entry 1 is a long multi-line introduction with colour Black. Only its framing newlines and
    // two fragments are checked, so wording elsewhere in it can change without breaking the test.
    const std::string intro = PelvoMessageText(1);
    EXPECT_EQ(PelvoMessageColour(1), PelvoColour::Black);
    EXPECT_EQ(intro.front(), '\n');
    EXPECT_EQ(intro.back(), '\n');
    EXPECT_NE(intro.find("it's configuration may be reset"), std::string::npos);
    EXPECT_NE(intro.find("\n\nPlease click on the appropriate button to continue.\n"),
              std::string::npos);
}

TEST(PelvoMessages, NumbersOutsideTheTableGiveGetText)
{
    // Numbers above the table, below zero and far beyond it all give the fixed text "GetText"
    // rather than failing. 80 is a real entry, so 81 is the first number past the end.
    EXPECT_STREQ(PelvoMessageText(81), "GetText");
    EXPECT_STREQ(PelvoMessageText(-1), "GetText");
    EXPECT_STREQ(PelvoMessageText(1000), "GetText");
}

// Every entry holds at most one conversion, so a single argument fills it.
TEST(PelvoMessages, EveryFormatTakesOneArgument)
{
    // Walks every entry from 0 to PELVO_MESSAGE_COUNT - 1. Each '%' must be followed by s, d or u,
    // and no entry may hold more than one.
    for (int n = 0; n < PELVO_MESSAGE_COUNT; ++n) {
        const std::string text = PelvoMessageText(n);
        int conversions = 0;
        // Stopping one character short keeps text[i + 1] in range. A '%' in the very last position
        // is therefore not examined.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '%') {
                EXPECT_NE(std::string("sdu").find(text[i + 1]), std::string::npos) << n;
                ++conversions;
            }
        }
        EXPECT_LE(conversions, 1) << n;
    }
}

TEST(PelvoMessages, FormatPutsTheArgumentInAsText)
{
    // The argument itself contains "%s", and it comes back unchanged. This shows the argument is
    // inserted as plain text and never read again as a format.
    EXPECT_EQ(PelvoMessageFormat(3, "fw 100%s.qvf"), "Upgrade file is: fw 100%s.qvf");
    EXPECT_EQ(PelvoMessageFormat(62, "7"), "Attached to comport 7");
    // Entry 0 has no conversion, so the argument is dropped and the bare text is returned.
    EXPECT_EQ(PelvoMessageFormat(0, "ignored"), "Quit");
    // A number outside the table gives "GetText" even when an argument is passed.
    EXPECT_EQ(PelvoMessageFormat(81, "x"), "GetText");
}

TEST(PelvoMessages, ResultNames)
{
    // Known codes map to their names. Any other code becomes "UNKNOWN RESULT CODE 0x" followed by
    // four upper-case hex digits, with leading zeros kept.
    EXPECT_EQ(AtUpgradeUI::ResultName(0xC211), "QVF_USER_ABORT");
    EXPECT_EQ(AtUpgradeUI::ResultName(0x0000), "SUCCESS");
    EXPECT_EQ(AtUpgradeUI::ResultName(0x020A), "EOF");
    EXPECT_EQ(AtUpgradeUI::ResultName(0x3700), "FRM_PACKET_INCOMPLETE");
    EXPECT_EQ(AtUpgradeUI::ResultName(0x370D), "FRM_NO_CONSUME");
    EXPECT_EQ(AtUpgradeUI::ResultName(0x3800), "BLR_SAME_BUILDS");
    EXPECT_EQ(AtUpgradeUI::ResultName(0xC203), "QVF_RESP_TIMEOUT");
    EXPECT_EQ(AtUpgradeUI::ResultName(0xC215), "QVF_MODULE_RESP_FAIL");
    // Codes next to named ones, such as 0x0203 near 0x020A and 0xC216 just after 0xC215, still
    // fall through to the unknown text.
    EXPECT_EQ(AtUpgradeUI::ResultName(0x1234), "UNKNOWN RESULT CODE 0x1234");
    EXPECT_EQ(AtUpgradeUI::ResultName(0x0203), "UNKNOWN RESULT CODE 0x0203");
    EXPECT_EQ(AtUpgradeUI::ResultName(0xC216), "UNKNOWN RESULT CODE 0xC216");
}
