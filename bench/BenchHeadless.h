// The run programs as a headless host runs them: compiled by the engine's
// compiler into a file, loaded and run in batches of slices as the
// terminal's run driver takes them, by a host whose run-share callback does
// nothing. Shared by the run benchmark and the engine-host benchmark, which
// compares Korvo against it.
#pragma once

#include "App/AppPublic.h"
#include "Qvl/QvlPublic.h"
#include "Run/RunPublic.h"
#include "Tok/TokPublic.h"

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// The programs of bench/run/programs, each a .sb file and a .lua twin.
inline const char *const kBenchPrograms[] = {"loop", "calls", "sort", "strings"};

// The configuration keys the programs need (room for recursion and
// expression values, what a user sets with AT+CFG); every other key keeps the
// engine's value.
struct BenchConfigValue {
    UI16 key;
    UI16 value;
};
inline constexpr BenchConfigValue kBenchConfig[] = {
    {RUN_CFGKEY_LOCAL_SIMPLE, 512},
    {RUN_CFGKEY_NEST_DEPTH, 64},
    {RUN_CFGKEY_SIMPLE_STACK, 256},
};

// What the last headless run wrote to its standard channel.
inline std::string gBenchOutput;

// Processor seconds (user and system) of a resource usage.
inline double BenchSeconds(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds used so far by this process (RUSAGE_SELF) or by its
// finished children (RUSAGE_CHILDREN).
inline double BenchCpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return BenchSeconds(usage);
}

// Compiles a source into the compiled file output (in the current folder).
inline bool BenchCompile(const std::string &source, const char *output)
{
    SRbfRING name;
    RbfPubInitFromText(&name, output);
    unlink(output);
    STokCONTEXT *context = nullptr;
    QVRESULTCODE result = TokPubOpen(1, &name, nullptr, 0xFF00, nullptr, &context);
    for (size_t start = 0; !QvgIsFailure(result) && start < source.size();) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos)
            end = source.size();
        const std::string line = source.substr(start, end - start);
        result = TokPubCompileText(context, line.c_str());
        if (QvgIsFailure(result))
            std::fprintf(stderr, "compile error %04X in: %s\n", unsigned(result), line.c_str());
        start = end + 1;
    }
    QVRESULTCODE closed = context ? TokPubClose(&context, QvgIsFailure(result)) : result;
    return !QvgIsFailure(result) && !QvgIsFailure(closed);
}

// Loads and runs a compiled file to its end; the processor seconds it took.
// *outcome is the run's last code; the output is in gBenchOutput.
inline double BenchRunHeadless(const char *compiled, QVRESULTCODE *outcome)
{
    struct Host {
        static UI16 Write(UI32, const UI8 *bytes, UI16 count)
        {
            gBenchOutput.append(reinterpret_cast<const char *>(bytes), count);
            return count;
        }
        static QVRESULTCODE Wait(UI32) { return QVRC_SUCCESS; }
        static QVRESULTCODE ConfigKey(void *, UI16 key, UI16 *value)
        {
            for (const BenchConfigValue &entry : kBenchConfig) {
                if (entry.key == key) {
                    *value = entry.value;
                    return QVRC_SUCCESS;
                }
            }
            return RunPubDefaultConfigKey(key, value);
        }
        static void Share(void *) {}
    };
    int appContext = 0;
    SRunHOST host{};
    host.msStdOut = QvlOutSink{0, Host::Write, Host::Wait};
    host.mpfGetConfigKey = Host::ConfigKey;
    void (*share)(void *) = Host::Share;
    SRunCONTEXT *run = nullptr;
    RunPubCreate(&run, &appContext, &host, nullptr);
    SRbfRING name;
    RbfPubInitFromText(&name, compiled);
    gBenchOutput.clear();
    const double start = BenchCpuSeconds();
    QVRESULTCODE result = RunPubLoad(1, &name, run);
    if (!QvgIsFailure(result))
        result = RunPubReset(run, false);
    while (result == 0) {
        bool waited = false;
        result = RunPubRunSlices(run, APP_RUN_SHARE_SLICES, &waited);
        if (result == 0)
            share(&appContext);
    }
    const double end = BenchCpuSeconds();
    RunPubDestroy(&run);
    *outcome = result;
    return end - start;
}
