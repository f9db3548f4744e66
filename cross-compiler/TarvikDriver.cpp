// Tarvik's driver: start-up and shut-down of the core modules, the choice of
// the mode, the output file name and the wait on failure.
#include "TarvikDriver.h"

#include <cstdio>

#include "Fsa/FsaPublic.h"
#include "Qvl/QvlPublic.h"
#include "Sys/SysPublic.h"
#include "TarvikPlatform.h"

void TarvikStartUp(void)
{
    SysPubInit();
    QvlPubSelfTest();
    FsaPubInit();
}

void TarvikShutDown(void)
{
    (void)SysPubShutdown();
}

std::string TarvikOutputFileName(const STarvikSettings *psSettings)
{
    bool fNamed = !psSettings->mOutputName.empty();
    std::string sName = fNamed                             ? psSettings->mOutputName
                        : !psSettings->mSourceName.empty() ? psSettings->mSourceName
                                                           : std::string("_$$$_.qvc");
    // Both separators count, so that a name written for either system works;
    // the folder is dropped: the output lands in the source's folder.
    size_t nSep = sName.find_last_of("/\\");
    std::string sFile = nSep == std::string::npos ? sName : sName.substr(nSep + 1);
    size_t nDot = sFile.find_last_of('.');
    std::string sBase = sFile.substr(0, nDot);
    std::string sExtension = nDot == std::string::npos ? std::string() : sFile.substr(nDot);
    if (psSettings->mfAddSuffix)
        sBase += TarvikDescriptiveSuffix();
    return sBase + (fNamed ? sExtension : std::string(".qvc"));
}

static int sourceMissing(const STarvikSettings *psSettings)
{
    std::printf("\nERROR: File [%s] does not exist\n", psSettings->mFirstArgument.c_str());
    return TARVIK_EXIT_FILE_MISSING;
}

// List and load list: a failure also shows the usage text.
static int runListing(const STarvikSettings *psSettings,
                      int (*pRun)(const STarvikSettings *psSettings))
{
    if (!psSettings->mfSourceExists)
        return sourceMissing(psSettings);
    int nExit = pRun(psSettings);
    if (nExit != TARVIK_EXIT_OK)
        TarvikPrintUsage();
    return nExit;
}

int TarvikRunMode(const STarvikSettings *psSettings)
{
    switch (psSettings->meMode) {
    case TARVIK_MODE_COMPILE:
        return psSettings->mfSourceExists ? TarvikCompileRun(psSettings)
                                          : sourceMissing(psSettings);
    case TARVIK_MODE_LIST:
        return runListing(psSettings, TarvikListRun);
    case TARVIK_MODE_LOAD_LIST:
        return runListing(psSettings, TarvikLoadListRun);
    case TARVIK_MODE_COPY:
        return TarvikCopyRun(psSettings);
    case TARVIK_MODE_INFO:
        TarvikPrintBanner();
        return TARVIK_EXIT_OK;
    case TARVIK_MODE_INFO_BATCH:
        TarvikPrintBatchIdentity();
        return TARVIK_EXIT_OK;
    case TARVIK_MODE_HASH_SIMULATION:
        TarvikPrintHashSimulation();
        return TARVIK_EXIT_OK;
    case TARVIK_MODE_HASH_FORMAT:
        return TarvikPrintHashFormat(psSettings->mHashFormat);
    }
    return TARVIK_EXIT_FAILED;
}

int TarvikFinish(const STarvikSettings *psSettings, int nExit)
{
    if (psSettings->mfWaitOnFailure && nExit != TARVIK_EXIT_OK) {
        std::printf("\nHit any key to exit\n");
        std::fflush(stdout);
        TarvikPlatformWaitForKey();
    }
    std::fflush(stdout);
    return nExit;
}
