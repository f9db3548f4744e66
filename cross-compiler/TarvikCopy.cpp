// Tarvik's "/copy" mode: a byte-identical, runnable copy of the running
// program named after the model and the language hash, so that the terminal
// can pick the compiler that matches a module.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "TarvikDriver.h"
#include "TarvikPlatform.h"

// "<folder>/Tarv_KX31_hhhh_hhhh" plus the program suffix; an empty folder is
// the current one.
static std::string copyName(const std::string &sFolder)
{
    std::string sName = sFolder.empty() ? std::string(".") : sFolder;
    char cLast = sName.back();
    if (cLast != '/' && cLast != static_cast<char>(std::filesystem::path::preferred_separator))
        sName += static_cast<char>(std::filesystem::path::preferred_separator);
    return sName + "Tarv" + TarvikDescriptiveSuffix() + TarvikPlatformProgramSuffix();
}

static bool copyBytes(std::FILE *fpFrom, std::FILE *fpTo)
{
    char baBlock[65536];
    size_t nGot;
    while ((nGot = std::fread(baBlock, 1, sizeof baBlock, fpFrom)) > 0)
        if (std::fwrite(baBlock, 1, nGot, fpTo) != nGot)
            return false;
    return !std::ferror(fpFrom);
}

static bool sameFile(const std::string &sA, const std::string &sB)
{
    std::error_code ec;
    return std::filesystem::equivalent(sA, sB, ec) && !ec;
}

static int copyFailed(const std::string &sCopy)
{
    std::printf("\nCopy file <%s> could not be created\n", sCopy.c_str());
    return TARVIK_EXIT_COPY_FAILED;
}

int TarvikCopyRun(const STarvikSettings *psSettings)
{
    std::string sProgram = TarvikPlatformOwnProgramPath();
    std::string sCopy = copyName(psSettings->mCopyFolder);
    std::FILE *fpFrom = sProgram.empty() ? nullptr : std::fopen(sProgram.c_str(), "rb");
    if (fpFrom == nullptr) {
        std::printf("\nExe file <%s> could not be opened\n", sProgram.c_str());
        return TARVIK_EXIT_COPY_FAILED;
    }
    // Copying a program onto itself would destroy it.
    std::FILE *fpTo = sameFile(sProgram, sCopy) ? nullptr : std::fopen(sCopy.c_str(), "wb");
    if (fpTo == nullptr) {
        std::fclose(fpFrom);
        return copyFailed(sCopy);
    }
    bool fCopied = copyBytes(fpFrom, fpTo);
    fCopied = (std::fclose(fpTo) == 0) && fCopied;
    std::fclose(fpFrom);
    std::error_code ec;
    if (fCopied)
        std::filesystem::permissions(sCopy, std::filesystem::status(sProgram, ec).permissions(),
                                     ec);
    if (!fCopied || ec) {
        std::remove(sCopy.c_str());
        return copyFailed(sCopy);
    }
    TarvikPrintBanner();
    std::printf("\nFile <%s> has been created\n", sCopy.c_str());
    return TARVIK_EXIT_OK;
}
