// vmodule: a KX31 module running its BASIC engine, for people without
// hardware and for end-to-end tests of the terminal. Its file system is one
// folder; it talks on standard input/output, a pseudo-terminal or a TCP port.
#include "VmoduleHost.h"
#include "VmoduleKeys.h"
#include "VmoduleLog.h"
#include "VmoduleOptions.h"
#include "VmoduleRoutines.h"
#include "VmoduleWire.h"

#include "Qvg/QvgPublic.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
void OnStop(int)
{
    gVmStop = 1;
}

void OnInterrupt(int)
{
    gVmInterrupt = 1;
}

// --routines: one line per KX31 routine (name, kind, id, letters, and the
// terminal engine's routine that runs it or "not simulated"), then the counts.
void ListRoutines()
{
    unsigned simulated = 0, total = 0;
    for (const VmRoutine &r : VmRoutines()) {
        ++total;
        simulated += r.simulated ? 1 : 0;
        std::printf("%-30s %-10s 0x%03X %-10s %s\n", r.name, r.function ? "function" : "subroutine",
                    unsigned(r.id), r.letters[0] ? r.letters : "-",
                    r.simulated ? (std::string("simulated (") + r.routine + ")").c_str()
                                : "not simulated");
    }
    std::printf("%u of %u KX31 routines simulated; the others end the run with %04X %s\n",
                simulated, total, unsigned(QVRC_RUN_NOT_SIMULATED),
                QvgPubResultName(QVRC_RUN_NOT_SIMULATED));
}

// Handlers that interrupt a wait (no restart), so the loop sees the flag.
void Catch(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}
} // namespace

int main(int argc, char **argv)
{
    VmOptions options;
    bool help = false;
    std::string error = VmParseOptions(argc, argv, options, help);
    if (help) {
        std::fputs(kVmUsage, stdout);
        return 0;
    }
    if (error.empty() && options.routines) {
        ListRoutines();
        return 0;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "vmodule: %s\n%s", error.c_str(), kVmUsage);
        return 2;
    }
    // The log is opened before the change of folder: its name is the user's,
    // relative to where vmodule was started.
    VmLog log;
    if (!options.logPath.empty() && !(error = log.Open(options.logPath)).empty()) {
        std::fprintf(stderr, "vmodule: %s\n", error.c_str());
        return 1;
    }
    if (chdir(options.folder.c_str()) != 0) {
        std::fprintf(stderr, "vmodule: cannot use folder %s: %s\n", options.folder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    VmKeyStore store;
    if (!(error = store.Load(VmKeyStore::kFileName)).empty()) {
        std::fprintf(stderr, "vmodule: %s\n", error.c_str());
        return 1;
    }
    VmKeyCommands keys(store);
    VmWire wire;
    std::string announce;
    if (!(error = wire.Open(options, announce)).empty()) {
        std::fprintf(stderr, "vmodule: %s\n", error.c_str());
        return 1;
    }

    Catch(SIGTERM, OnStop);
    Catch(SIGHUP, OnStop);
    Catch(SIGINT, wire.IsConsole() ? OnInterrupt : OnStop);
    std::signal(SIGPIPE, SIG_IGN);

    VmHost host(options, wire, log, keys);
    if (!(error = host.Open()).empty()) {
        std::fprintf(stderr, "vmodule: %s\n", error.c_str());
        return 1;
    }
    if (!announce.empty()) {
        std::printf("%s\n", announce.c_str());
        std::fflush(stdout);
    }
    while (!gVmStop && !host.Ended())
        host.Serve(200);
    return 0;
}
