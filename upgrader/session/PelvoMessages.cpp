// Pelvo's message table: 81 numbered texts with their colours.
#include "session/PelvoMessages.h"

#include <array>

namespace {

// One row of the table: the colour a message is shown in and its text, which PelvoMessageFormat
// may treat as a format holding one %s, %d or %u.
struct MessageEntry {
    PelvoColour colour;
    // Points at a string literal, so the pointer PelvoMessageText returns stays valid for the
    // whole program and is never freed by the caller.
    const char *text;
};

// Indexed directly by message number, so the comment after each entry must stay equal to its
// position: inserting or removing a row renumbers every later message and changes what calls such
// as ShowMessage(15) or PelvoMessageFormat(25, ...) display. The size comes from
// PELVO_MESSAGE_COUNT: more initialisers than that fails to compile, while fewer would leave the
// trailing entries value-initialised, with colour Red and a null text. Identical texts under
// different numbers are separate entries, each reached only through its own number.
const std::array<MessageEntry, PELVO_MESSAGE_COUNT> kMessages = {{
    {PelvoColour::Red, "Quit"}, // 0
    {PelvoColour::Black,
     "\nThis application upgrades firmware in the device from Halvern Technologies.\nAfter the "
     "upgrade, it's configuration may be reset to default values\nand compiled scripts may have to "
     "be recompiled to be compatible with the new firmware.\nAfter the upgrade please reset/power "
     "cycle the device and then set the Baudrate to an\nappropriate value to enable your app to "
     "work.\n\nPlease click on the appropriate button to continue.\n"},         // 1
    {PelvoColour::Red, "Proceed"},                                              // 2
    {PelvoColour::Blue, "Upgrade file is: %s"},                                 // 3
    {PelvoColour::Blue, "Invalid Baudrate, should be in range 1200 to 921600"}, // 4
    {PelvoColour::Blue, "Invalid Data Bits, should be either 7 or 8"},          // 5
    {PelvoColour::Blue, "Invalid Parity, should be None,Odd or Even"},          // 6
    {PelvoColour::Blue, "Invalid Stop Bits, should be 1 or 2"},                 // 7
    {PelvoColour::Blue, "COM port is invalid, should be between 1 and 255"},    // 8
    {PelvoColour::Blue, "Upgrade File of type specified does not exist"},       // 9
    {PelvoColour::Blue, "COM port does not exist on this PC"},                  // 10
    {PelvoColour::Blue,
     "COM port is already open.\nClose the other application, (which could be Activesync, Hotsync "
     "or some other synchronisation application) and try again."}, // 11
    {PelvoColour::Blue,
     "COM port cannot be openned.\nClose the other application, (which could be Activesync, "
     "Hotsync or some other synchronisation application) and try again."}, // 12
    {PelvoColour::Blue, "Running on OS: %s"},                              // 13
    {PelvoColour::Red,
     "Cannot upgrade on this OS. Require Win 98/SE/ME, Win NT/2K/Sp or above"}, // 14
    {PelvoColour::Blue, "Post Upgrade Test : PASS"},                            // 15
    {PelvoColour::Red, "Post Upgrade Test : FAIL %s"},                          // 16
    {PelvoColour::Blue, "Post Upgrade Test : %s"},                              // 17
    {PelvoColour::Blue, "Start Upgrade"},                                       // 18
    {PelvoColour::Blue, "Click to continue upgrade"},                           // 19
    {PelvoColour::Red,
     "\nThe module needs to be power cycled to get it into a firmware upgrade mode\n"}, // 20
    {PelvoColour::Blue, "Synchonised with device (Bootloader Version %s or newer)"},    // 21
    {PelvoColour::Red, "Failed to synchronise with the device, retrying..."},           // 22
    {PelvoColour::Red, "Failed to enter device into programming mode, retrying..."},    // 23
    {PelvoColour::Red, "Failed to initiate flash program mode"},                        // 24
    {PelvoColour::Red, "ERROR: Failed to upgrade with resultcode %s"},                  // 25
    {PelvoColour::Blue, "Please wait ..."},                                             // 26
    {PelvoColour::Blue, "Register: %s"},                                                // 27
    {PelvoColour::Blue, "Set Bank: %s"},                                                // 28
    {PelvoColour::Blue, "Write: %s"},                                                   // 29
    {PelvoColour::Blue, "Erase: %s"},                                                   // 30
    {PelvoColour::Blue, "Write: %s"},                                                   // 31
    {PelvoColour::Blue, "SectorMap: %s"},                                               // 32
    {PelvoColour::Blue, "Auto Selected Bank from Device %s"},                           // 33
    {PelvoColour::Blue, "Auto Selected Bank is %s"},                                    // 34
    {PelvoColour::Blue, "Unregister: %s"},                                              // 35
    {PelvoColour::Red, "BOOT LOADER ERROR: %s"},                                        // 36
    {PelvoColour::Red, "Unexpected ACK"},                                               // 37
    {PelvoColour::Red, "Unexpected NACK"},                                              // 38
    {PelvoColour::Red, "Unexpected ATS"},                                               // 39
    {PelvoColour::Red, "Unexpected DATA"},                                              // 40
    {PelvoColour::Blue,
     "UPGRADE SUCCESS. Please power cycle the module once for normal use."}, // 41
    {PelvoColour::Blue,
     "UPGRADE SUCCESS. Please power cycle the module once for normal use."}, // 42
    {PelvoColour::Blue,
     "UPGRADE SUCCESS. Please power cycle the module once for normal use."}, // 43
    {PelvoColour::Blue,
     "UPGRADE SUCCESS. Please power cycle the module once for normal use."}, // 44
    {PelvoColour::Blue,
     "UPGRADE SUCCESS. Please power cycle the module once for normal use."}, // 45
    {PelvoColour::Blue,
     "UPGRADE SUCCESS. For normal use, remove programming dongle, then power cycle."}, // 46
    {PelvoColour::Blue, "Writing..."},                                                 // 47
    {PelvoColour::Blue, "Erasing..."},                                                 // 48
    {PelvoColour::Red, "FAIL: %s"},                                                    // 49
    {PelvoColour::Blue,
     "Please select ComPort and the upgrade file by clicking the '...' button"}, // 50
    {PelvoColour::Blue, "Please switch OFF the module"},                         // 51
    {PelvoColour::Blue, "Now please switch ON the module"},                      // 52
    {PelvoColour::Blue, "Pelvo: Module Config"},                                 // 53
    {PelvoColour::Red, "Module failed to enter program flash mode"},             // 54
    {PelvoColour::Red, "Module failed to enter program flash mode"},             // 55
    {PelvoColour::Red, "Module failed to enter program flash mode"},             // 56
    {PelvoColour::Red, "Unit failed to enter program flash mode. Please check if programming "
                       "dongle is attached"}, // 57
    {PelvoColour::Blue, "Please reset the unit by gently pressing a thin stiff wire through the "
                        "hole labelled RESET"},                                               // 58
    {PelvoColour::Blue, "Please reset the module by pressing the switch on the motherboard"}, // 59
    {PelvoColour::Blue, "Pelvo: Module Test"},                                                // 60
    {PelvoColour::Blue, "Please wait for virtual comport..."},                                // 61
    {PelvoColour::Blue, "Attached to comport %u"},                                            // 62
    {PelvoColour::DarkRed, "DEBUG: %s"},                                                      // 63
    {PelvoColour::Blue, "\nAttempting to convert module to flash upload mode"},               // 64
    {PelvoColour::Blue, "\nPlease check that programming dongle is attached to the device"},  // 65
    {PelvoColour::Blue, "WritePacket: %s"},                                                   // 66
    {PelvoColour::Blue, "ErasePacket: %s"},                                                   // 67
    {PelvoColour::Blue, "Query: %s"},                                                         // 68
    {PelvoColour::Blue, "QueryResp:= %s"},                                                    // 69
    {PelvoColour::Blue, "Download time:= %s"},                                                // 70
    {PelvoColour::Blue, "Test time:= %s"},                                                    // 71
    {PelvoColour::Blue, "Wait for modules' RTS line to be asserted"},                         // 72
    {PelvoColour::Red, "Waited too long for module to assert RTS line"},                      // 73
    {PelvoColour::Blue, "Wait for modules' DTR line to be asserted"},                         // 74
    {PelvoColour::Red, "Waited too long for module to assert DTR line"},                      // 75
    {PelvoColour::Blue, "Module has asserted DTR"},                                           // 76
    {PelvoColour::Blue, "Module has asserted RTS"},                                           // 77
    {PelvoColour::Blue, "Module Test : PASS"},                                                // 78
    {PelvoColour::Red, "Module Test : FAIL"},                                                 // 79
    {PelvoColour::Blue, "Getting module firmware version ..."},                               // 80
}};

// The one range check behind both lookups, so text and colour always agree on which numbers exist.
bool InTable(int n)
{
    // Rejects negatives as well as numbers past the end: -1 and 81 fail, 0 and 80 pass.
    return n >= 0 && n < PELVO_MESSAGE_COUNT;
}

} // namespace

// Never returns null: a number outside the table yields the literal "GetText", which holds no
// conversion, so formatting it returns just that word.
const char *PelvoMessageText(int n)
{
    // The cast to std::size_t is only reached after InTable has ruled out negative values, so it
    // cannot wrap to a huge index.
    return InTable(n) ? kMessages[static_cast<std::size_t>(n)].text : "GetText";
}

PelvoColour PelvoMessageColour(int n)
{
    // A number outside the table falls back to black rather than failing, in step with the
    // "GetText" fallback for its text.
    return InTable(n) ? kMessages[static_cast<std::size_t>(n)].colour : PelvoColour::Black;
}

// Builds the text by plain substitution rather than a printf call: only the first %s, %d or %u is
// replaced, and the argument goes in as it stands whatever kind of conversion it replaces, so
// message 62's %u receives the port text unchanged. For message 3, "Upgrade file is: %s" with
// argument "a.qvf", the '%' is found at index 17 and the result is the first 17 characters, then
// "a.qvf", then everything from index 19, here nothing.
QString PelvoMessageFormat(int n, const QString &argument)
{
    // The argument is put in as text, never used as a format, so a '%' in a
    // file name or an answer cannot disturb the output.
    const QString text = QString::fromUtf8(PelvoMessageText(n));
    // Stops one short of the end so text[i + 1] is always in range; a '%' in the last position is
    // therefore never treated as a conversion and stays in the output.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        // Only the character straight after '%' is examined, so forms with flags or widths such as
        // %5d or %02u are not recognised and are left as they are.
        const QChar conversion = text[i + 1];
        // Returns at the first match, so any later conversion in the same text stays literal; the
        // argument itself is never scanned, so a '%' inside it cannot cause a second replacement.
        if (conversion == u's' || conversion == u'd' || conversion == u'u')
            return text.left(i) + argument + text.mid(i + 2);
        // Skipping the next character stops a pair like "%%" from letting its second '%' start a
        // conversion: "%%s" comes back unchanged, both '%' signs included, instead of having its
        // 's' replaced.
        ++i; // skip the character after any other '%'
    }
    // Reached when no conversion was found: the text is returned unchanged and the argument is
    // dropped.
    return text;
}
