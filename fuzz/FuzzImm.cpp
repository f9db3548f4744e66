// Fuzz target: command lines through the terminal engine's command processor,
// as its host feeds them: the engine is opened in a fresh scratch folder (its
// file system), the input is fed as received bytes in pieces of changing
// size, then the peer disconnects and the engine is closed. Programs the
// commands compile and run get the deterministic services of FuzzRunHost; a
// program still running when the input's run budget is used up is closed from
// the host's turn, so a program that never ends does not look like a hang.
// With QV_FUZZ_VERBOSE set, the engine's output goes to the standard error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "App/AppPublic.h"
#include "FuzzRunHost.h"
#include "FuzzTarget.h"
#include "Imm/ImmPublic.h"

static constexpr std::size_t MAX_INPUT_BYTES = 8 * 1024;
// Host turns all programs of one input may take before each further turn
// closes the running program.
static constexpr unsigned RUN_SHARE_BUDGET = 16;

namespace {
struct SEngineHost {
    SAppContext *mpApp = nullptr;
    unsigned mShares = 0;
    unsigned long mOutput = 0;
};
} // namespace

static SEngineHost &host(void *pContext)
{
    return *static_cast<SEngineHost *>(pContext);
}

static UI16 sendData(void *pContext, const UI8 *pBytes, UI16 nBytes)
{
    if (FuzzVerbose()) {
        std::fwrite(pBytes, 1, nBytes, stderr);
    }
    host(pContext).mOutput += nBytes;
    return nBytes;
}

static QVRESULTCODE outputFull(void *pContext)
{
    (void)pContext;
    return QVRC_SUCCESS;
}

static void runShare(void *pContext)
{
    SEngineHost &sHost = host(pContext);
    if (++sHost.mShares <= RUN_SHARE_BUDGET || sHost.mpApp == nullptr) {
        return;
    }
    SRunCONTEXT *psRun = ImmPubRunContext(sHost.mpApp->mpImmContext);
    if (psRun != nullptr) {
        RunPubClose(psRun);
    }
}

static void stateChange(void *pContext, UI16 nNewState)
{
    (void)pContext;
    (void)nNewState;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t nSize)
{
    if (nSize > MAX_INPUT_BYTES) {
        return 0;
    }
    FuzzInstallHandlers();
    FuzzScratchFolder sFolder;
    SEngineHost sEngineHost;
    SAppHOST sHost{};
    sHost.mpContext = &sEngineHost;
    sHost.mpfStdOutSendData = sendData;
    sHost.mpfStdOutFull = outputFull;
    sHost.mpfOnRunShare = runShare;
    sHost.mpfOnStateChange = stateChange;
    sHost.msServices = FuzzRunServices();
    QVRESULTCODE nStart = QVRC_SUCCESS;
    SAppContext *pApp = AppPubEngineOpen(&sHost, &nStart);
    if (pApp == nullptr) {
        FuzzFail("the engine does not open");
    }
    sEngineHost.mpApp = pApp;
    std::size_t nPos = 0;
    for (unsigned nStep = 0; nPos < nSize; ++nStep) {
        std::size_t nPiece = std::min<std::size_t>(nStep % 61 + 1, nSize - nPos);
        AppPubEngineFeed(pApp, pData + nPos, UI32(nPiece));
        nPos += nPiece;
    }
    static const UI8 aEnd[] = {'\r'};
    AppPubEngineFeed(pApp, aEnd, sizeof aEnd);
    AppPubEngineDisconnect(pApp);
    AppPubEngineClose(&pApp);
    if (pApp != nullptr) {
        FuzzFail("the engine was not closed");
    }
    return 0;
}
