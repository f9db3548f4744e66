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
    bool hashGiven = false; // false: the cross-compiler's language hash
    std::uint16_t hash[2] = {0, 0};
    std::string logPath;
};

// Parses the command line (argv[0] the program's name). Answers an error
// text, empty on success; help is set for --help.
std::string VmParseOptions(int argc, char **argv, VmOptions &options, bool &help);

// The two words "AT I 13" reports: the given ones, or the cross-compiler's
// language hash (so that a terminal picks the cross-compiler for this module).
void VmLanguageHash(const VmOptions &options, std::uint16_t out[2]);

extern const char *const kVmUsage;
