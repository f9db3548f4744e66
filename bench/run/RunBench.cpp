// Run benchmark: four programs (an integer loop, recursive function calls,
// array sorting, string building and searching) written in Veltra and in
// Lua 5.4 with the same algorithm and sizes. Each Veltra program is compiled
// by the engine's compiler and run headless, in batches of slices as the
// terminal's run driver takes them, by a host whose
// run-share callback does nothing; the Lua twin runs in lua5.4. Both times
// (processor seconds, so that other load on the machine counts less), the
// ratio and whether the outputs agree are printed side by side.
//
// Usage: bench_run [--runs N] [program ...] (default: all four, one run)
// With --runs N each side runs N times, alternating, and its fastest run is
// printed: on a shared machine single runs swing by a tenth or more.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "App/AppPublic.h"
#include "Qvl/QvlPublic.h"
#include "Run/RunPublic.h"
#include "Tok/TokPublic.h"

namespace {

const char *const kaPrograms[] = {"loop", "calls", "sort", "strings"};

std::string gsOutput; // the standard channel of the engine

UI16 writeOutput(UI32, const UI8 *pBytes, UI16 nBytes)
{
    gsOutput.append(reinterpret_cast<const char *>(pBytes), nBytes);
    return nBytes;
}

QVRESULTCODE waitOutput(UI32)
{
    return QVRC_SUCCESS;
}

// Room for the recursion and the expression values of the programs (what a
// user sets with AT+CFG); every other key keeps the engine's value.
QVRESULTCODE configKey(void *, UI16 nKey, UI16 *pValue)
{
    switch (nKey) {
    case RUN_CFGKEY_LOCAL_SIMPLE:
        *pValue = 512;
        return QVRC_SUCCESS;
    case RUN_CFGKEY_NEST_DEPTH:
        *pValue = 64;
        return QVRC_SUCCESS;
    case RUN_CFGKEY_SIMPLE_STACK:
        *pValue = 256;
        return QVRC_SUCCESS;
    default:
        return RunPubDefaultConfigKey(nKey, pValue);
    }
}

// The host's turn between slices: nothing to do here.
void runShare(void *)
{
}

// Processor seconds (user and system) used so far by this process or by its
// finished children.
double cpuSeconds(int nWho)
{
    rusage sUsage{};
    getrusage(nWho, &sUsage);
    return double(sUsage.ru_utime.tv_sec + sUsage.ru_stime.tv_sec) +
           double(sUsage.ru_utime.tv_usec + sUsage.ru_stime.tv_usec) / 1e6;
}

std::string readFile(const std::string &sPath)
{
    std::string sText;
    if (std::FILE *pFile = std::fopen(sPath.c_str(), "rb")) {
        char baBuf[4096];
        for (size_t n; (n = std::fread(baBuf, 1, sizeof baBuf, pFile)) > 0;) {
            sText.append(baBuf, n);
        }
        std::fclose(pFile);
    }
    return sText;
}

// Compiles a source into a compiled file in the current folder.
bool compile(const std::string &sSource, const char *pOutput)
{
    SRbfRING sName;
    RbfPubInitFromText(&sName, pOutput);
    unlink(pOutput);
    STokCONTEXT *psContext = nullptr;
    QVRESULTCODE nResult = TokPubOpen(1, &sName, nullptr, 0xFF00, nullptr, &psContext);
    size_t nStart = 0;
    while (!QvgIsFailure(nResult) && nStart < sSource.size()) {
        size_t nEnd = sSource.find('\n', nStart);
        if (nEnd == std::string::npos) {
            nEnd = sSource.size();
        }
        std::string sLine = sSource.substr(nStart, nEnd - nStart);
        nResult = TokPubCompileText(psContext, sLine.c_str());
        if (QvgIsFailure(nResult)) {
            std::fprintf(stderr, "compile error %04X in: %s\n", nResult, sLine.c_str());
        }
        nStart = nEnd + 1;
    }
    QVRESULTCODE nClose = psContext ? TokPubClose(&psContext, QvgIsFailure(nResult)) : nResult;
    return !QvgIsFailure(nResult) && !QvgIsFailure(nClose);
}

// Loads and runs a compiled file to its end; the seconds it took.
double runVeltra(const char *pCompiled, QVRESULTCODE *pnResult)
{
    int nAppContext = 0;
    SRunHOST sHost{};
    sHost.msStdOut = QvlOutSink{0, writeOutput, waitOutput};
    sHost.mpfGetConfigKey = configKey;
    void (*pfRunShare)(void *) = runShare;
    SRunCONTEXT *psRun = nullptr;
    RunPubCreate(&psRun, &nAppContext, &sHost, nullptr);
    SRbfRING sName;
    RbfPubInitFromText(&sName, pCompiled);
    gsOutput.clear();
    double dStart = cpuSeconds(RUSAGE_SELF);
    QVRESULTCODE nResult = RunPubLoad(1, &sName, psRun);
    if (!QvgIsFailure(nResult)) {
        nResult = RunPubReset(psRun, false);
    }
    // Batches of slices between the host's turns, as the terminal's run
    // driver takes them.
    while (nResult == 0) {
        bool fWaited = false;
        nResult = RunPubRunSlices(psRun, APP_RUN_SHARE_SLICES, &fWaited);
        if (nResult == 0) {
            pfRunShare(&nAppContext);
        }
    }
    double dEnd = cpuSeconds(RUSAGE_SELF);
    RunPubDestroy(&psRun);
    *pnResult = nResult;
    return dEnd - dStart;
}

// Runs a Lua file; the seconds it took (negative when lua5.4 did not run).
double runLua(const std::string &sPath, std::string *pOutput)
{
    std::string sCommand = "lua5.4 '" + sPath + "' 2>/dev/null";
    double dStart = cpuSeconds(RUSAGE_CHILDREN);
    std::FILE *pPipe = popen(sCommand.c_str(), "r");
    if (!pPipe) {
        return -1;
    }
    char baBuf[256];
    for (size_t n; (n = std::fread(baBuf, 1, sizeof baBuf, pPipe)) > 0;) {
        pOutput->append(baBuf, n);
    }
    int nStatus = pclose(pPipe);
    return nStatus == 0 ? cpuSeconds(RUSAGE_CHILDREN) - dStart : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QvlPubSelfTest();
    std::vector<std::string> aNames(argv + 1, argv + argc);
    int nRuns = 1;
    if (aNames.size() >= 2 && aNames[0] == "--runs") {
        nRuns = std::atoi(aNames[1].c_str());
        aNames.erase(aNames.begin(), aNames.begin() + 2);
    }
    if (nRuns < 1) {
        std::fprintf(stderr, "usage: bench_run [--runs N] [program ...]\n");
        return 2;
    }
    if (aNames.empty()) {
        aNames.assign(std::begin(kaPrograms), std::end(kaPrograms));
    }
    char baDir[] = "/tmp/bench_run_XXXXXX";
    if (!mkdtemp(baDir) || chdir(baDir) != 0) {
        std::perror("bench_run: work folder");
        return 1;
    }
    std::printf("%-10s %12s %12s %8s  %s\n", "program", "veltra cpu", "lua5.4 cpu", "ratio",
                "outputs");
    int nFailures = 0;
    for (const std::string &sName : aNames) {
        std::string sBase = std::string(QV_BENCH_PROGRAMS) + "/" + sName;
        if (!compile(readFile(sBase + ".sb"), "BENCH.QVC")) {
            std::printf("%-10s does not compile\n", sName.c_str());
            ++nFailures;
            continue;
        }
        QVRESULTCODE nResult = QVRC_RUN_END;
        double dVeltra = 0;
        double dLua = 0;
        std::string sVeltraOut;
        std::string sLuaOut;
        for (int nRun = 0; nRun < nRuns && nResult == QVRC_RUN_END && dLua >= 0; ++nRun) {
            double d = runVeltra("BENCH.QVC", &nResult);
            dVeltra = nRun == 0 ? d : std::min(dVeltra, d);
            sVeltraOut = gsOutput;
            sLuaOut.clear();
            d = runLua(sBase + ".lua", &sLuaOut);
            dLua = nRun == 0 || d < 0 ? d : std::min(dLua, d);
        }
        if (nResult != QVRC_RUN_END) {
            std::printf("%-10s run ended with %04X\n", sName.c_str(), nResult);
            ++nFailures;
            continue;
        }
        if (dLua < 0) {
            std::printf("%-10s %12.3f %12s %8s  (lua5.4 not available)\n", sName.c_str(), dVeltra,
                        "-", "-");
            continue;
        }
        bool fSame = sVeltraOut == sLuaOut;
        std::printf("%-10s %12.3f %12.3f %8.2f  %s\n", sName.c_str(), dVeltra, dLua, dVeltra / dLua,
                    fSame ? "equal" : "DIFFER");
        if (!fSame) {
            std::printf("  veltra: %s  lua5.4: %s", sVeltraOut.c_str(), sLuaOut.c_str());
            ++nFailures;
        }
    }
    unlink("BENCH.QVC");
    if (chdir("/") == 0) {
        rmdir(baDir);
    }
    return nFailures == 0 ? 0 : 1;
}
