// What every fuzz target shares: the entry point libFuzzer (or the corpus
// replay driver) calls, an assertion channel that turns a DEVASSERT or DEVFAIL
// into an abort with a stack trace, and a scratch folder that serves as the
// engine's file system for one input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input; answers 0. Defined once per target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t nSize);

// Installs the assertion and trace handlers once per process: DEVASSERT and
// DEVFAIL print their report and abort (a finding), DEVMSG and trace output
// are dropped.
void FuzzInstallHandlers(void);

// While alive, the current folder is a fresh, empty scratch folder of this
// process (made on first use, emptied for every input, removed at exit); the
// previous current folder is restored at the end. The engine's file adapter
// works in the current folder, so whatever a fuzzed program writes stays there.
class FuzzScratchFolder {
public:
    FuzzScratchFolder();
    ~FuzzScratchFolder();
    FuzzScratchFolder(const FuzzScratchFolder &) = delete;
    FuzzScratchFolder &operator=(const FuzzScratchFolder &) = delete;

    // The folder's path.
    static const std::string &Path(void);

private:
    int mPreviousFolder;
};

// True when QV_FUZZ_VERBOSE is set: targets then print what each input came to.
bool FuzzVerbose(void);

// Writes the bytes as a file of the current folder (a finding when it fails).
void FuzzWriteFile(const char *pName, const std::uint8_t *pData, std::size_t nSize);

// Ends the process with a report when an invariant of the code under test does
// not hold (a finding, like a crash).
[[noreturn]] void FuzzFail(const char *pWhat);
