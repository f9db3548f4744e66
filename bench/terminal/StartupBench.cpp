// Start-up benchmark: the time from starting Korvo with ACCEPT and a port to
// the session open on the Terminal tab. The benchmark listens on 127.0.0.1
// and starts "korvo ACCEPT IP=127.0.0.1 TCP=<port>" (offscreen unless a
// display is set); Korvo connects when its session opens, which is also when
// it shows the Terminal tab, so the connection's arrival is the moment
// measured. Korvo's own start-up timer (50 ms) is part of it.
//
// Korvo starts with remembered settings, as after an earlier run: the
// benchmark gives it a configuration folder of its own (XDG_CONFIG_HOME)
// holding a settings file with every Config tab field and a font; the
// options on the command line win over them.
//
// Usage: bench_startup [--runs N]   (default 10; prints fastest and median)
#include "BenchSpawn.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Seconds from spawning Korvo to its connection (negative: none in 10 s).
double OneStart(int listener, int port)
{
    std::string tcp = "TCP=" + std::to_string(port);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = BenchSpawn(QV_KORVO_PATH, {"korvo", "ACCEPT", "IP=127.0.0.1", tcp});
    if (pid < 0)
        return -1;
    pollfd wait = {listener, POLLIN, 0};
    double seconds = -1;
    if (poll(&wait, 1, 10000) == 1) {
        int peer = accept(listener, nullptr, nullptr);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (peer >= 0)
            close(peer);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return seconds;
}

// A configuration folder of the benchmark's own with Korvo's remembered
// settings; answers its path ("" when it could not be made).
std::string SavedSettings()
{
    char folder[] = "/tmp/bench-startup-XXXXXX";
    if (!mkdtemp(folder))
        return std::string();
    const std::string dir = std::string(folder) + "/Veltra";
    if (mkdir(dir.c_str(), 0700) != 0)
        return std::string();
    std::FILE *file = std::fopen((dir + "/Korvo.ini").c_str(), "w");
    if (!file)
        return std::string();
    std::fputs("[config]\nappend=false\nbaud=115200\nclient=true\ncom=/dev/ttyUSB0\n"
               "dataBits=8\nhandshaking=CTS/RTS\nipAddress=127.0.0.1\nlogName=\nmaxFwrh=70\n"
               "parity=None\npoll=false\nstopBits=1\ntcpPort=58594\nterminator=0\n"
               "traceBasic=true\ntransport=0\nuseFwrh=true\n\n[terminal]\n"
               "font=\"Monospace,11,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n",
               file);
    std::fclose(file);
    return folder;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 10;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string config = SavedSettings();
    if (config.empty()) {
        std::perror("bench_startup: settings");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("bench_startup: listen");
        return 1;
    }
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        double seconds = OneStart(listener, ntohs(address.sin_port));
        if (seconds < 0) {
            std::fprintf(stderr, "bench_startup: Korvo did not connect within 10 s\n");
            return 1;
        }
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("Korvo ACCEPT IP=127.0.0.1 TCP=... to the session open on the Terminal tab (%s, "
                "saved settings), %d starts: fastest %.0f ms, median %.0f ms, slowest %.0f ms "
                "(goal <= 500 ms: "
                "%s)\n",
                platform ? platform : "display", runs, times.front() * 1000,
                times[times.size() / 2] * 1000, times.back() * 1000,
                times[times.size() / 2] <= 0.5 ? "met" : "MISSED");
    close(listener);
    const std::string ini = config + "/Veltra/Korvo.ini";
    std::remove(ini.c_str());
    rmdir((config + "/Veltra").c_str());
    rmdir(config.c_str());
    return 0;
}
