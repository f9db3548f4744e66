// Fuzz target: compiled program files (".qvc", the terminal engine's format)
// through load, reset and a bounded number of run slices. The seeds are real
// programs made by the compiler; the fuzzer cuts and mutates them.
#include <cstdio>

#include "Fsa/FsaPublic.h"
#include "FuzzRunHost.h"
#include "FuzzTarget.h"

// A little more than the file adapter maps, so the "too big" path is reached.
static constexpr std::size_t MAX_INPUT_BYTES = FSA_MAX_FILE_SIZE + 16;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t nSize)
{
    if (nSize > MAX_INPUT_BYTES) {
        return 0;
    }
    FuzzInstallHandlers();
    FuzzScratchFolder sFolder;
    static const char aName[] = "PROG.QVC";
    FuzzWriteFile(aName, pData, nSize);
    FuzzRunProgram(aName, nullptr);
    return 0;
}
