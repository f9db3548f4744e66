// vmodule: a module running its BASIC engine, for people without hardware and
// for end-to-end tests of the terminal. Its file system is one folder; it
// talks on standard input/output, a pseudo-terminal or a TCP port.
#include "VmoduleHost.h"
#include "VmoduleKeys.h"
#include "VmoduleLog.h"
#include "VmoduleOptions.h"
#include "VmoduleWire.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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
