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

#include "BenchHeadless.h"

namespace {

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

// Runs a Lua file; the seconds it took (negative when lua5.4 did not run).
double runLua(const std::string &sPath, std::string *pOutput)
{
    std::string sCommand = "lua5.4 '" + sPath + "' 2>/dev/null";
    double dStart = BenchCpuSeconds(RUSAGE_CHILDREN);
    std::FILE *pPipe = popen(sCommand.c_str(), "r");
    if (!pPipe) {
        return -1;
    }
    char baBuf[256];
    for (size_t n; (n = std::fread(baBuf, 1, sizeof baBuf, pPipe)) > 0;) {
        pOutput->append(baBuf, n);
    }
    int nStatus = pclose(pPipe);
    return nStatus == 0 ? BenchCpuSeconds(RUSAGE_CHILDREN) - dStart : -1;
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
        aNames.assign(std::begin(kBenchPrograms), std::end(kBenchPrograms));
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
        if (!BenchCompile(readFile(sBase + ".sb"), "BENCH.QVC")) {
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
            double d = BenchRunHeadless("BENCH.QVC", &nResult);
            dVeltra = nRun == 0 ? d : std::min(dVeltra, d);
            sVeltraOut = gBenchOutput;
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
