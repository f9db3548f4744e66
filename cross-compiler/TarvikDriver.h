// Tarvik's driver: the settings read from the command line, the exit codes,
// and the steps main() runs. The compile run (TarvikCompile.cpp) and the
// listing and download script (TarvikList.cpp) plug in through
// TarvikCompileRun, TarvikListRun and TarvikLoadListRun.
#pragma once

#include <string>

#include "Qvg/QvgTypes.h"

// Exit codes of the process. A POSIX shell sees them modulo 256.
inline constexpr int TARVIK_EXIT_OK = 0;
inline constexpr int TARVIK_EXIT_FAILED = 1; // usage shown, or a compile error reported
inline constexpr int TARVIK_EXIT_NO_LINE_BUFFER = 4;
inline constexpr int TARVIK_EXIT_NO_OUTPUT_NAME = 5;
inline constexpr int TARVIK_EXIT_NO_SOURCE_NAME = 10;
inline constexpr int TARVIK_EXIT_SOURCE_OPEN_FAIL = 11;
inline constexpr int TARVIK_EXIT_TOKOPEN_FAIL = 12;
inline constexpr int TARVIK_EXIT_UNEXPECTED_END = 20;
inline constexpr int TARVIK_EXIT_FILE_MISSING = 500;
inline constexpr int TARVIK_EXIT_UNKNOWN_OPTION = 1000;
inline constexpr int TARVIK_EXIT_MISSING_NUMBER = 1001; // "/llbytes" or "/h" without value
inline constexpr int TARVIK_EXIT_MISSING_FOLDER = 1003; // "/f" without value
inline constexpr int TARVIK_EXIT_MISSING_NAME = 1004;   // "/ll" or "/O" without value
inline constexpr int TARVIK_EXIT_FACTORY_REFUSED = 1050;
inline constexpr int TARVIK_EXIT_LIST_NO_NAME = 1139;
inline constexpr int TARVIK_EXIT_LIST_OPEN_FAIL = 1146;
inline constexpr int TARVIK_EXIT_LIST_HASH_MISMATCH = 1147;
inline constexpr int TARVIK_EXIT_COPY_FAILED = 2000;

// Identity of this build.
inline constexpr const char *TARVIK_MODEL_NAME = "KX31";
inline constexpr int TARVIK_VERSION_W = 9;
inline constexpr int TARVIK_VERSION_X = 1;
inline constexpr int TARVIK_VERSION_Y = 12;
inline constexpr int TARVIK_VERSION_Z = 8;
inline constexpr int TARVIK_LANGUAGE_MAJOR = 2;
inline constexpr int TARVIK_LANGUAGE_MINOR = 5;

// Bytes per "AT+FWRH" line of the load list.
inline constexpr int TARVIK_LLBYTES_MIN = 2;
inline constexpr int TARVIK_LLBYTES_MAX = 64;
inline constexpr int TARVIK_LLBYTES_DEFAULT = 24;

enum ETarvikMode {
    TARVIK_MODE_COMPILE,
    TARVIK_MODE_LIST,
    TARVIK_MODE_COPY,
    TARVIK_MODE_INFO,
    TARVIK_MODE_HASH_SIMULATION,
    TARVIK_MODE_HASH_FORMAT,
    TARVIK_MODE_LOAD_LIST,
    TARVIK_MODE_INFO_BATCH,
};

struct STarvikSettings {
    std::string mFirstArgument;  // the first argument as given
    std::string mSourceName;     // bare name and extension when the source exists
    bool mfSourceExists = false; // the first argument named a readable file
    ETarvikMode meMode = TARVIK_MODE_COMPILE;
    bool mfVerbose = false;                      // "/V"
    bool mfWaitOnFailure = false;                // "/W"
    bool mfDeleteOutputOnError = true;           // cleared by "/N"
    bool mfAddSuffix = false;                    // "/X"
    bool mfLineTable = false;                    // "/L"
    std::string mOutputName;                     // "/O"
    int mLoadListBytes = TARVIK_LLBYTES_DEFAULT; // "/llbytes"
    std::string mLoadListTarget;                 // "/ll"
    std::string mHashFormat;                     // "/h"
    std::string mCopyFolder = ".";               // "/f"
};

// --- Steps of main() ---

// Prints the usage text.
void TarvikPrintUsage(void);
// Initialises the core modules; this computes the language hash.
void TarvikStartUp(void);
// Takes the source from the first argument (entering its folder when it names
// a file) and reads the options. On an option error prints the usage text and
// answers the error's exit code; else TARVIK_EXIT_OK.
int TarvikReadCommandLine(int argc, const char *const *argv, STarvikSettings *psSettings);
// Runs the chosen mode and answers the exit code.
int TarvikRunMode(const STarvikSettings *psSettings);
// Shuts the core modules down.
void TarvikShutDown(void);
// With "/W" and a non-zero code: says so and waits for a key (only when
// standard input is a terminal). Answers nExit.
int TarvikFinish(const STarvikSettings *psSettings, int nExit);

// --- Identity ---

// "_KX31_hhhh_hhhh": model name made safe, then the two language-hash words.
std::string TarvikDescriptiveSuffix(void);
void TarvikPrintBanner(void);
void TarvikPrintBatchIdentity(void);
void TarvikPrintHashSimulation(void);
// Prints the "/h" format with the two hash words, then "\n". A format with a
// conversion that does not take a 16-bit number, or with more than two, is
// refused with a message and TARVIK_EXIT_MISSING_NUMBER.
int TarvikPrintHashFormat(const std::string &sFormat);

// --- Modes working on files ---

// The compiled file's name by the "/O", "/X" and ".qvc" rules, without folder.
std::string TarvikOutputFileName(const STarvikSettings *psSettings);
int TarvikCopyRun(const STarvikSettings *psSettings);
int TarvikCompileRun(const STarvikSettings *psSettings);
int TarvikListRun(const STarvikSettings *psSettings);
int TarvikLoadListRun(const STarvikSettings *psSettings);
