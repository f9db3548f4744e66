// Fuzz target: source text compiled by the terminal engine's compiler and,
// when it compiles, run for a bounded number of slices. Programs that compile
// reach far deeper into the runtime than mutated binaries do.
//
// With QV_FUZZ_SAVE_QVC set to an absolute folder path, every program that compiles is also
// copied there (this is how the runtime target's seeds are made).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "FuzzCompileDriver.h"
#include "FuzzRunHost.h"
#include "FuzzTarget.h"
#include "Msc/MscPublic.h"

static constexpr std::size_t MAX_INPUT_BYTES = 16 * 1024;

// Copies the compiled program to the folder named by QV_FUZZ_SAVE_QVC, under
// a name made from the source's CRC.
static void saveProgram(const std::uint8_t *pData, std::size_t nSize)
{
    const char *pFolder = std::getenv("QV_FUZZ_SAVE_QVC");
    if (pFolder == nullptr || *pFolder == 0) {
        return;
    }
    char aName[16];
    std::snprintf(aName, sizeof aName, "%04x.qvc",
                  unsigned(MscPubCrc16(0xFFFF, pData, UI32(nSize))));
    std::error_code ec;
    std::filesystem::copy_file(FUZZ_OUTPUT_NAME, std::filesystem::path(pFolder) / aName,
                               std::filesystem::copy_options::overwrite_existing, ec);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t nSize)
{
    if (nSize > MAX_INPUT_BYTES) {
        return 0;
    }
    FuzzInstallHandlers();
    FuzzScratchFolder sFolder;
    if (FuzzCompileSource(pData, nSize) == QVRC_SUCCESS) {
        saveProgram(pData, nSize);
        std::error_code ec;
        bool fFactory = std::filesystem::exists(FUZZ_FACTORY_NAME, ec);
        FuzzRunProgram(FUZZ_OUTPUT_NAME, fFactory ? FUZZ_FACTORY_NAME : nullptr);
    }
    return 0;
}
