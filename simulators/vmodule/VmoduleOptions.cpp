// vmodule's command line.
#include "VmoduleOptions.h"

#include "CommandLine.h"

#include <cerrno>
#include <cstdlib>

// Printed for -h/--help, and after an option error on standard error.
const char *const kVmUsage =
    "usage: vmodule [options]\n"
    "Plays a KX31 module running its BASIC engine: it compiles as Tarvik does\n"
    "and runs what Tarvik makes; routines it does not simulate end the run\n"
    "with RUN_NOT_SIMULATED (--routines lists them). Without --pty or --tcp it\n"
    "is an interactive console on standard input/output (Ctrl+C reaches a\n"
    "running program as port input, Ctrl+D ends vmodule). Runs until\n"
    "SIGTERM/SIGINT otherwise.\n"
    "  --pty               serve a pseudo-terminal; its path is printed\n"
    "  --tcp PORT          serve one TCP client at a time on PORT (0: any free\n"
    "                      port); ADDRESS:PORT is printed\n"
    "  --bind ADDRESS      address for --tcp (127.0.0.1)\n"
    "  --dir FOLDER        the module's file system (the current folder)\n"
    "  --type TEXT         module type answered to AT I 0 (KX31)\n"
    "  --hash HHHH,HHHH    language hash answered to AT I 13 (the hash of the\n"
    "                      engine, the cross-compiler's own)\n"
    "  --baud N            reads and writes take the time N baud takes (10 bits\n"
    "                      a byte); without it, as fast as the host allows\n"
    "  --log FILE          every line received and sent, with a timestamp\n"
    "  --routines          list the KX31 routines, simulated or not, and end\n"
    "  -h, --help          this text\n"
    "A value follows its option as --name VALUE or --name=VALUE.\n";

namespace {
bool ParseHexWord(const std::string &text, std::uint16_t &word)
{
    // Exactly four hex digits in either case; e.g. 1a2F gives 0x1A2F.
    if (text.size() != 4)
        return false;
    unsigned value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0)
            return false;
        value = value * 16 + unsigned(digit);
    }
    word = std::uint16_t(value);
    return true;
}

// The type goes into an information line: printable, no tab.
bool ValidType(const std::string &text)
{
    // One to 32 characters of printable ASCII; a space counts as printable, a tab or other control
    // byte does not.
    if (text.empty() || text.size() > 32)
        return false;
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}
} // namespace

std::string VmParseOptions(int argc, char **argv, VmOptions &options, bool &help)
{
    // Codes start at 256, above any one-byte character value.
    enum { Pty = 256, Tcp, Bind, Dir, Type, Hash, Log, Baud, Routines };
    const std::vector<CommandLineOption> kOptions = {
        {"pty", Pty, false}, {"tcp", Tcp},   {"bind", Bind},
        {"dir", Dir},        {"type", Type}, {"hash", Hash},
        {"log", Log},        {"baud", Baud}, {"routines", Routines, false},
    };
    bool transportGiven = false;
    auto take = [&](const CommandLineItem &item) {
        const std::string &value = item.value;
        bool ok = true;
        switch (item.code) {
        case Pty:
        case Tcp:
            // Set by the first of --pty or --tcp; a second one, even the same option again, is an
            // error.
            if (transportGiven)
                return std::string("--pty and --tcp exclude each other");
            transportGiven = true;
            options.transport = item.code == Pty ? VmTransport::Pty : VmTransport::Tcp;
            if (item.code == Tcp) {
                char *end = nullptr;
                errno = 0;
                // The whole value must be decimal 0..65535, with 0 for any free port; the port is
                // stored before the check, and a bad value ends in CommandLineBadValue.
                long port = std::strtol(value.c_str(), &end, 10);
                ok = !value.empty() && errno == 0 && *end == '\0' && port >= 0 && port <= 65535;
                options.tcpPort = int(port);
            }
            break;
        case Bind:
            ok = !value.empty();
            options.bindAddress = value;
            break;
        case Dir:
            ok = !value.empty();
            options.folder = value;
            break;
        case Type:
            ok = ValidType(value);
            options.moduleType = value;
            break;
        case Hash: {
            std::size_t comma = value.find(',');
            // The value is split at the first comma and both halves must be four hex digits, e.g.
            // 12AB,34cd.
            ok = comma != std::string::npos &&
                 ParseHexWord(value.substr(0, comma), options.hash[0]) &&
                 ParseHexWord(value.substr(comma + 1), options.hash[1]);
            // Set even when the value was bad, since take then returns an error anyway.
            options.hashGiven = true;
            break;
        }
        case Log:
            ok = !value.empty();
            options.logPath = value;
            break;
        case Baud: {
            char *end = nullptr;
            errno = 0;
            long baud = std::strtol(value.c_str(), &end, 10);
            // The same whole-value decimal check as for the port, bounded by kVmMinBaud and
            // kVmMaxBaud.
            ok = !value.empty() && errno == 0 && *end == '\0' && baud >= kVmMinBaud &&
                 baud <= kVmMaxBaud;
            options.baud = baud;
            break;
        }
        case Routines:
            options.routines = true;
            break;
        default:
            // Any other item code is reported as unexpected, with its value.
            return "unexpected argument " + value;
        }
        // An empty text means the item was accepted.
        return ok ? std::string() : CommandLineBadValue(item);
    };
    return ReadCommandLine(argc, argv, "", kOptions, help, take);
}
