// Fuzz target: source text through the preprocessor and the compiler (built
// once per engine variant). Every outcome other than a crash, an assertion or
// a failed compile that leaves a loadable file is fine.
//
// With QV_FUZZ_VERBOSE set, the outcome of every input is printed (for
// looking at what a corpus reaches).
#include <cstdio>
#include <cstdlib>

#include "FuzzCompileDriver.h"
#include "FuzzTarget.h"
#include "Qvg/QvgPublic.h"

// Sources larger than this add nothing the fuzzer cannot reach with less.
static constexpr std::size_t MAX_INPUT_BYTES = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t nSize)
{
    if (nSize > MAX_INPUT_BYTES) {
        return 0;
    }
    FuzzInstallHandlers();
    FuzzScratchFolder sFolder;
    QVRESULTCODE nResult = FuzzCompileSource(pData, nSize);
    if (FuzzVerbose()) {
        std::fprintf(stderr, "compile: 0x%04X %s\n", unsigned(nResult), QvgPubResultName(nResult));
    }
    return 0;
}
