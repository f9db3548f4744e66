// Shared pieces of the fuzz targets: the assertion handlers and the scratch
// folder (see FuzzTarget.h).
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "Sys/SysAssert.h"

// Reports of kind SYS_ASSERT_MSG are ignored; every other kind is printed and ends the process
// with abort, which the fuzzer records as a crash.
static void onAssert(SysAssertKind eKind, const char *pReport)
{
    if (eKind == SYS_ASSERT_MSG) {
        return;
    }
    std::fprintf(stderr, "fuzz: assertion channel: %s\n", pReport);
    std::abort();
}

static void onTrace(const char *pText)
{
    (void)pText;
}

void FuzzInstallHandlers(void)
{
    // The function-local static runs the lambda only on the first call, so the handlers are set
    // once per process even when every input calls this.
    static const bool fInstalled = [] {
        SysPubSetAssertHandler(onAssert);
        SysPubSetPrintHandler(onTrace);
        return true;
    }();
    (void)fInstalled;
}

void FuzzFail(const char *pWhat)
{
    std::fprintf(stderr, "fuzz: invariant broken: %s\n", pWhat);
    std::abort();
}

bool FuzzVerbose(void)
{
    // The environment is read on the first call only; later changes to the variable have no
    // effect.
    static const bool fVerbose = std::getenv("QV_FUZZ_VERBOSE") != nullptr;
    return fVerbose;
}

void FuzzWriteFile(const char *pName, const std::uint8_t *pData, std::size_t nSize)
{
    std::FILE *pFile = std::fopen(pName, "wb");
    // A zero-size input skips fwrite and still yields an empty file.
    bool fWritten =
        pFile != nullptr && (nSize == 0 || std::fwrite(pData, 1, nSize, pFile) == nSize);
    // fclose runs whenever the file opened, even after a short write, and a failing fclose also
    // counts because buffered bytes may not have reached the file.
    if (pFile == nullptr || std::fclose(pFile) != 0 || !fWritten) {
        FuzzFail("cannot write an input file");
    }
}

static void removeScratch(void)
{
    std::error_code ec;
    // The error_code overload keeps a failed removal at exit from throwing.
    std::filesystem::remove_all(FuzzScratchFolder::Path(), ec);
}

const std::string &FuzzScratchFolder::Path(void)
{
    static const std::string sPath = [] {
        std::error_code ec;
        std::filesystem::path sBase = std::filesystem::temp_directory_path(ec);
        if (ec) {
            sBase = "/tmp";
        }
        std::string sTemplate = (sBase / "qvfuzz-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the template is a mutable
        // string passed through data().
        if (mkdtemp(sTemplate.data()) == nullptr) {
            FuzzFail("cannot make the scratch folder");
        }
        return sTemplate;
    }();
    // The exit hook is registered once, only after the folder exists.
    static const bool fCleanup = [] { return std::atexit(removeScratch) == 0; }();
    (void)fCleanup;
    return sPath;
}

// The current folder is opened before chdir so that the destructor can return to it with fchdir.
FuzzScratchFolder::FuzzScratchFolder() : mPreviousFolder(open(".", O_RDONLY | O_DIRECTORY))
{
    const std::string &sPath = Path();
    std::error_code ec;
    // Files left by the previous input are removed; errors are ignored so that a partial clean-up
    // does not stop the run.
    for (const auto &sEntry : std::filesystem::directory_iterator(sPath, ec)) {
        std::filesystem::remove_all(sEntry.path(), ec);
    }
    if (mPreviousFolder < 0 || chdir(sPath.c_str()) != 0) {
        FuzzFail("cannot enter the scratch folder");
    }
}

FuzzScratchFolder::~FuzzScratchFolder()
{
    if (fchdir(mPreviousFolder) != 0) {
        FuzzFail("cannot leave the scratch folder");
    }
    close(mPreviousFolder);
}
