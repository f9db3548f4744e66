// vmodule's command line: the transport, the folder, the identity it reports
// and the log.
#pragma once

#include <cstdint>
#include <string>

enum class VmTransport { Console, Pty, Tcp };

struct VmOptions {
    VmTransport transport = VmTransport::Console;
    int tcpPort = 0; // 0: any free port (printed at start)
    std::string bindAddress = "127.0.0.1";
    std::string folder = ".";
    std::string moduleType = "KX31";
    bool hashGiven = false; // false: the language hash of the engine (the KX31's)
    std::uint16_t hash[2] = {0, 0};
    std::string logPath;
    long baud = 0;         // > 0: reads and writes at this line rate (10 bits a byte)
    bool routines = false; // --routines: list the KX31 routines and end
};

// The line rates --baud takes.
inline constexpr long kVmMinBaud = 50;
inline constexpr long kVmMaxBaud = 4000000;

// Parses the command line (argv[0] the program's name). Answers an error
// text, empty on success; help is set for --help.
std::string VmParseOptions(int argc, char **argv, VmOptions &options, bool &help);

extern const char *const kVmUsage;
