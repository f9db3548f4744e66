// Compile benchmark: generates programs of 1k, 5k and 20k lines (global
// declarations, routines with locals, expressions, calls, blocks) in Veltra and
// the same programs in Lua, compiles each as a whole process with Tarvik and
// with luac5.4 (-p: parse only; -o: parse and write the chunk), and prints the
// lines per second of each and Tarvik's ratio to luac. Each figure is the best
// of several runs (wall clock; the CPU time of that run beside it).
//
// Every block of the programs is eleven lines of code, each followed by a
// comment line and a blank line, as documented code is. Denser code would not
// fit: a compiled program holds at most 0xFF00 words, about 10k lines of code
// at six words a line, and the 20k-line program uses 60k words of it.
//   bench_compile [--runs N] [--luac PATH] [--keep DIR]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Rbf/RbfPublic.h"
#include "Tks/TksPublic.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

const size_t kSizes[] = {1000, 5000, 20000};

// Names the cross-compiler can tell apart: it keeps only a 16-bit hash of
// each, and refuses a second name with the same hash.
class NameSource {
public:
    NameSource()
    {
        for (const char *pFixed : {"A", "L"}) {
            maUsed.insert(hash(pFixed));
        }
    }
    // A new name: prefix, number, suffix ("$" for a string).
    std::string next(const std::string &sPrefix, const std::string &sSuffix = "")
    {
        for (;;) {
            std::string sName = sPrefix + std::to_string(mCounter++) + sSuffix;
            if (maUsed.insert(hash(sName)).second) {
                return sName;
            }
        }
    }

private:
    static UI16 hash(const std::string &sName)
    {
        SRbfRING sRing;
        RbfPubInitFromBytes(&sRing, sName.data(), static_cast<UI16>(sName.size()));
        return TksPubCrcNameHash(&sRing);
    }
    std::set<UI16> maUsed;
    int mCounter = 0;
};

struct Programs {
    std::string msVeltra;
    std::string msLua;
};

// One block of both programs: its code lines.
void block(NameSource &sNames, const std::string &sPrevious, std::vector<std::string> *paVeltra,
           std::vector<std::string> *paLua, std::string *psGlobal)
{
    std::string g = sNames.next("Glob");
    std::string s = sNames.next("Text", "$");
    std::string sLuaText = s.substr(0, s.size() - 1);
    std::string f = sNames.next("Calc");
    std::string p = sPrevious.empty() ? g : sPrevious;
    *paVeltra = {"DIM " + g,
                 "DIM " + s,
                 "FUNCTION " + f + "(A)",
                 "  DIM L",
                 "  L = A * 3 + " + g,
                 "ENDFUNC L - 1",
                 g + " = " + f + "(" + p + ") + 2",
                 s + " = \"v\"",
                 "IF " + g + " > " + p + " THEN",
                 "  " + g + " = " + g + " - " + p,
                 "ENDIF"};
    *paLua = {g + " = 0",
              sLuaText + " = \"\"",
              "function " + f + "(a)",
              "  local l",
              "  l = a * 3 + " + g,
              "  return l - 1 end",
              g + " = " + f + "(" + p + ") + 2",
              sLuaText + " = \"v\"",
              "if " + g + " > " + p + " then",
              "  " + g + " = " + g + " - " + p,
              "end"};
    *psGlobal = g;
}

Programs generate(size_t nLines)
{
    Programs sOut;
    sOut.msVeltra = "#SET $5, 65535\n#SET $6, 65535\n";
    sOut.msLua = "-- generated\n--\n";
    size_t nWritten = 2;
    NameSource sNames;
    std::string sPrevious;
    for (int nBlock = 0;; ++nBlock) {
        std::vector<std::string> aVeltra;
        std::vector<std::string> aLua;
        block(sNames, sPrevious, &aVeltra, &aLua, &sPrevious);
        if (nWritten + 3 * aVeltra.size() > nLines) {
            break;
        }
        for (size_t i = 0; i < aVeltra.size(); ++i) {
            std::string sNote = "step " + std::to_string(i) + " of block " +
                                std::to_string(nBlock) + " keeps " + sPrevious + " up to date\n";
            sOut.msVeltra += aVeltra[i] + "\n' " + sNote + "\n";
            sOut.msLua += aLua[i] + "\n-- " + sNote + "\n";
        }
        nWritten += 3 * aVeltra.size();
    }
    for (; nWritten < nLines; ++nWritten) {
        sOut.msVeltra += "' end\n";
        sOut.msLua += "-- end\n";
    }
    return sOut;
}

struct Timing {
    double mWallMs = -1;
    double mCpuMs = -1;
    int mExit = -1;
};

// Runs a program in a folder with its output discarded; the best of nRuns.
Timing measure(const std::vector<std::string> &aArgs, const fs::path &sDir, int nRuns)
{
    Timing sBest;
    std::vector<char *> aArgv;
    for (const std::string &sArg : aArgs) {
        aArgv.push_back(const_cast<char *>(sArg.c_str()));
    }
    aArgv.push_back(nullptr);
    fs::path sOld = fs::current_path();
    fs::current_path(sDir);
    for (int i = 0; i < nRuns; ++i) {
        posix_spawn_file_actions_t sActions;
        posix_spawn_file_actions_init(&sActions);
        posix_spawn_file_actions_addopen(&sActions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&sActions, 2, "/dev/null", O_WRONLY, 0);
        auto tStart = std::chrono::steady_clock::now();
        pid_t nPid = 0;
        int nSpawn = posix_spawn(&nPid, aArgv[0], &sActions, nullptr, aArgv.data(), environ);
        posix_spawn_file_actions_destroy(&sActions);
        if (nSpawn != 0) {
            std::fprintf(stderr, "cannot start %s: %s\n", aArgv[0], std::strerror(nSpawn));
            break;
        }
        int nStatus = 0;
        rusage sUsage{};
        wait4(nPid, &nStatus, 0, &sUsage);
        double nWall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart)
                .count();
        double nCpu = (sUsage.ru_utime.tv_sec + sUsage.ru_stime.tv_sec) * 1e3 +
                      (sUsage.ru_utime.tv_usec + sUsage.ru_stime.tv_usec) / 1e3;
        sBest.mExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        if (sBest.mWallMs < 0 || nWall < sBest.mWallMs) {
            sBest.mWallMs = nWall;
            sBest.mCpuMs = nCpu;
        }
    }
    fs::current_path(sOld);
    return sBest;
}

std::string figure(const Timing &sTime, size_t nLines)
{
    char baText[64];
    if (sTime.mExit != 0) {
        std::snprintf(baText, sizeof baText, "%24s", sTime.mExit < 0 ? "not run" : "failed");
    } else {
        std::snprintf(baText, sizeof baText, "%7.2f %6.2f %9.0f", sTime.mWallMs, sTime.mCpuMs,
                      nLines / (sTime.mWallMs / 1e3));
    }
    return baText;
}

} // namespace

int main(int argc, char **argv)
{
    int nRuns = 7;
    std::string sLuac = "/usr/bin/luac5.4";
    std::string sKeep;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string sOption = argv[i];
        if (sOption == "--runs") {
            nRuns = std::max(1, std::atoi(argv[i + 1]));
        } else if (sOption == "--luac") {
            sLuac = argv[i + 1];
        } else if (sOption == "--keep") {
            sKeep = argv[i + 1];
        }
    }
    fs::path sDir = sKeep.empty()
                        ? fs::temp_directory_path() / ("bench_compile." + std::to_string(getpid()))
                        : fs::path(sKeep);
    fs::create_directories(sDir);
    bool fLuac = access(sLuac.c_str(), X_OK) == 0;
    if (!fLuac) {
        std::printf("%s not found: only Tarvik is measured (apt-get install lua5.4)\n",
                    sLuac.c_str());
    }
    std::printf("best of %d runs; per tool: wall ms, CPU ms, lines per second (wall)\n", nRuns);
    std::printf("%6s | %-24s | %-24s | %-24s | %s\n", "lines", "tarvik", "luac5.4 -p", "luac5.4 -o",
                "tarvik / luac -o");
    for (size_t nLines : kSizes) {
        std::string sName = "prog" + std::to_string(nLines);
        Programs sPrograms = generate(nLines);
        std::ofstream(sDir / (sName + ".sb"), std::ios::binary) << sPrograms.msVeltra;
        std::ofstream(sDir / (sName + ".lua"), std::ios::binary) << sPrograms.msLua;
        Timing sTarvik = measure({QV_TARVIK_PATH, sName + ".sb"}, sDir, nRuns);
        Timing sParse;
        Timing sWrite;
        if (fLuac) {
            sParse = measure({sLuac, "-p", sName + ".lua"}, sDir, nRuns);
            sWrite = measure({sLuac, "-o", sName + ".luac", sName + ".lua"}, sDir, nRuns);
        }
        char baRatio[32] = "-";
        if (sTarvik.mExit == 0 && sWrite.mExit == 0) {
            std::snprintf(baRatio, sizeof baRatio, "%.2f", sWrite.mWallMs / sTarvik.mWallMs);
        }
        std::printf("%6zu | %s | %s | %s | %s\n", nLines, figure(sTarvik, nLines).c_str(),
                    figure(sParse, nLines).c_str(), figure(sWrite, nLines).c_str(), baRatio);
    }
    if (sKeep.empty()) {
        fs::remove_all(sDir);
    }
    return 0;
}
