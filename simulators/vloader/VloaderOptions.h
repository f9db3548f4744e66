// vloader's command line: the flash, the loader's identity, its start mode,
// line pacing, the log and the faults to inject.
#pragma once

#include "VloaderFlash.h"

#include <cstdint>
#include <string>
#include <vector>

// Requests the loader knows, for counting and fault targets.
enum class VlRequest { Sync, Confirm, Platform, Erase, Setup, Data, Read, Verify, Query, Count };
const char *VlRequestName(VlRequest request);

enum class VlFaultKind {
    Drop,   // the request is lost: no effect, no reply
    Delay,  // the reply comes value milliseconds late
    Nak,    // no effect; a negative acknowledge
    Ack,    // no effect; an acknowledge in place of the reply
    Fail,   // no effect; a failure reply with code value
    BadSum, // the data answer carries a wrong sum
    Short,  // only the first half of the reply is sent
    Flip,   // a data packet is acknowledged but its first byte is stored inverted
    None,   // no fault
};

struct VlFault {
    VlFaultKind kind = VlFaultKind::Drop;
    long value = 0;
    int request = -1; // VlRequest, or -1 for any request
    long nth = 1;     // the nth matching request (1-based); 0 for every one
    bool done = false;
};

struct VlOptions {
    std::string flashPath;
    std::uint64_t size = 0;
    std::uint32_t base = 0;
    std::vector<VlSector> sectors;
    int versionMajor = 3;
    int versionMinor = 1;
    std::uint32_t platform = 0x000C3031;
    bool upperLetters = false;
    bool startInLoader = false;
    long atBaud = 0; // 0: the AT line is understood at any rate
    bool pace = false;
    std::string queryAnswer = "vloader";
    std::string logPath;
    std::vector<VlFault> faults;
};

// Parses the command line (argv[0] the program's name). Answers an error
// text, empty on success; help is set for --help.
std::string VlParseOptions(int argc, char **argv, VlOptions &options, bool &help);

extern const char *const kVlUsage;
