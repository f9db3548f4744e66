// Engine-host benchmark: the four programs of bench/run/programs run (1)
// headless, driven exactly as bench_run drives them (compiled by the engine's
// compiler, loaded, run in slices by a host whose run-share callback does
// nothing), and (2) inside a Korvo session, as a user runs them from the
// BASIC pane: a session on a TCP server port (no peer needed) whose view has a
// real KorvoPane as its BASIC pane, the configuration keys set with AT+CFG,
// the program compiled with COMPILE and then run with AT+RUN (only the run is
// timed), and (3) by korvo-cli run as a child process (the same keys with
// --cfg, a server socket that needs no peer), whose processor seconds cover
// the whole process: start-up, compile and run. All sides' processor seconds
// are taken alternately, the fastest of each is printed with the ratio session
// speed / headless speed, and the longest gap between ticks of a 10 ms timer
// while the session ran them (how long the window did not respond). The
// elapsed time of the session's fastest run is printed too: a run that sleeps
// while it should compute shows there. korvo-cli's ratio is given as measured
// and without its start-up (the fastest run of an empty program), which a
// short program cannot hide.
//
// Usage: bench_engine_host [--runs N] [program ...]  (default: all four, 3 runs)
// Pin it to one processor (taskset -c 1) so that both sides see the same one.
#include "BenchHeadless.h"
#include "BenchSpawn.h"
#include "BenchTicks.h"
#include "session/TWinManager.h"
#include "ui/KorvoPane.h"
#include "ui/KorvoPaneView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- korvo-cli ------------------------------------------------------------------

// Runs "korvo-cli IPSERVER TCP=0 --cfg ... run NAME.sb" in the current folder;
// its processor seconds (negative when it failed) and standard output.
double RunCli(const std::string &name, std::string *output)
{
    std::vector<std::string> arguments = {"korvo-cli", "IPSERVER", "TCP=0"};
    for (const BenchConfigValue &entry : kBenchConfig) {
        arguments.emplace_back("--cfg");
        arguments.push_back(std::to_string(entry.key) + "=" + std::to_string(entry.value));
    }
    arguments.emplace_back("run");
    arguments.push_back(name + ".sb");
    int pipes[2];
    if (pipe(pipes) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = BenchSpawn(QV_KORVO_CLI_PATH, arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[1]);
    output->clear();
    char buffer[4096];
    for (ssize_t n; pid > 0 && (n = read(pipes[0], buffer, sizeof buffer)) > 0;)
        output->append(buffer, size_t(n));
    close(pipes[0]);
    if (pid < 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return BenchSeconds(usage);
}

// ---- The session side -------------------------------------------------------

struct Figures {
    double headless = 0;
    double session = 0;
    double cli = 0;
    double sessionWall = 0; // elapsed seconds of the fastest session run
    qint64 longestGapMs = 0;
};

QString Affinity()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return QStringLiteral("?");
    QStringList cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            cpus.append(QString::number(i));
    return cpus.join(QLatin1Char(','));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QvlPubSelfTest();
    int runs = 3;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            names.emplace_back(argv[i]);
    }
    if (runs < 1) {
        std::fprintf(stderr, "usage: bench_engine_host [--runs N] [program ...]\n");
        return 2;
    }
    if (names.empty())
        names.assign(std::begin(kBenchPrograms), std::end(kBenchPrograms));

    // The engine works in the current folder: the sources go there.
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
        std::fprintf(stderr, "bench_engine_host: no work folder\n");
        return 1;
    }
    for (const std::string &name : names) {
        QString source =
            QStringLiteral(QV_BENCH_PROGRAMS "/%1.sb").arg(QString::fromStdString(name));
        if (!QFile::copy(source, QString::fromStdString(name) + QStringLiteral(".sb"))) {
            std::fprintf(stderr, "bench_engine_host: no program %s\n", name.c_str());
            return 1;
        }
    }

    KorvoPane basic(KORVO_STYLE_BASIC);
    basic.resize(800, 500);
    basic.show();
    KorvoPaneView view(nullptr, &basic);
    TWinManager session(view);
    session.comms.transportType = KORVO_TRANSPORT_SOCKET;
    session.comms.isClient = false;
    session.comms.tcpPort = 0;
    if (!session.OpenSession() || !session.Engine()) {
        std::fprintf(stderr, "bench_engine_host: session not opened: %s\n",
                     qPrintable(session.LastOpenError()));
        return 1;
    }
    for (const BenchConfigValue &entry : kBenchConfig) {
        QByteArray command = QByteArray("AT+CFG ") + QByteArray::number(entry.key) + ' ' +
                             QByteArray::number(entry.value);
        if (session.BasicCommand(command) != 0) {
            std::fprintf(stderr, "bench_engine_host: %s failed\n", command.constData());
            return 1;
        }
    }
    QCoreApplication::processEvents();

    // korvo-cli's start-up, compile and exit: an empty program.
    double cliStartup = 1e9;
    {
        QFile empty(QStringLiteral("empty.sb"));
        if (!empty.open(QIODevice::WriteOnly) || empty.write("DIM x\n") != 6) {
            std::fprintf(stderr, "bench_engine_host: no work folder\n");
            return 1;
        }
    }
    for (int run = 0; run < runs; ++run) {
        std::string output;
        double seconds = RunCli("empty", &output);
        if (seconds < 0) {
            std::fprintf(stderr, "bench_engine_host: korvo-cli did not run\n");
            return 1;
        }
        cliStartup = std::min(cliStartup, seconds);
    }

    std::printf("processor seconds, fastest of %d alternating runs, on CPU(s) %s; ratio = session "
                "speed / headless speed (goal >= 0.9); longest gap between 10 ms ticks while the "
                "session ran (goal <= 50 ms); korvo-cli run: the whole process, its ratio as "
                "measured and without its start-up of %.3f s (an empty program)\n",
                runs, qPrintable(Affinity()), cliStartup);
    std::printf("%-10s %10s %10s %7s %9s %13s %10s %7s %7s  %s\n", "program", "headless", "session",
                "ratio", "tick gap", "session wall", "korvo-cli", "ratio", "net", "outputs");
    std::fflush(stdout);

    TickWatch ticks;
    int failures = 0;
    double worstRatio = 1e9;
    qint64 worstGap = 0;
    for (const std::string &name : names) {
        QByteArray source;
        {
            QFile file(QString::fromStdString(name) + QStringLiteral(".sb"));
            if (file.open(QIODevice::ReadOnly))
                source = file.readAll();
        }
        const QByteArray quoted = '"' + QByteArray::fromStdString(name) + '"';
        if (!BenchCompile(source.toStdString(), "BENCH.QVC") ||
            session.BasicCommand("COMPILE " + quoted) != 0) {
            std::printf("%-10s does not compile\n", name.c_str());
            ++failures;
            continue;
        }
        Figures best;
        std::string headlessOutput, cliOutput;
        QString sessionOutput;
        bool ok = true;
        for (int run = 0; run < runs && ok; ++run) {
            QVRESULTCODE outcome = QVRC_RUN_END;
            double headless = BenchRunHeadless("BENCH.QVC", &outcome);
            headlessOutput = gBenchOutput;
            ok = outcome == QVRC_RUN_END;

            basic.ClearPane();
            QCoreApplication::processEvents();
            ticks.Start();
            QElapsedTimer wall;
            wall.start();
            double start = BenchCpuSeconds();
            QVRESULTCODE result = session.BasicCommand("AT+RUN " + quoted);
            double sessionSeconds = BenchCpuSeconds() - start;
            double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
            qint64 gap = ticks.Stop();
            basic.Flush();
            sessionOutput = basic.toPlainText();
            ok = ok && result == 0;

            double cli = RunCli(name, &cliOutput);
            ok = ok && cli >= 0;

            best.cli = run == 0 ? cli : std::min(best.cli, cli);
            best.headless = run == 0 ? headless : std::min(best.headless, headless);
            if (run == 0 || sessionSeconds < best.session) {
                best.session = sessionSeconds;
                best.sessionWall = wallSeconds;
            }
            best.longestGapMs = std::max(best.longestGapMs, gap);
        }
        if (!ok) {
            std::printf("%-10s run failed\n", name.c_str());
            ++failures;
            continue;
        }
        // The pane shows the output, then the response line ("\n00\r").
        // korvo-cli prints the output alone.
        bool same = sessionOutput.startsWith(QString::fromStdString(headlessOutput)) &&
                    cliOutput == headlessOutput;
        double ratio = best.headless / best.session;
        worstRatio = std::min(worstRatio, ratio);
        worstGap = std::max(worstGap, best.longestGapMs);
        std::printf("%-10s %10.3f %10.3f %7.3f %6lld ms %11.3f s %10.3f %7.3f %7.3f  %s\n",
                    name.c_str(), best.headless, best.session, ratio, best.longestGapMs,
                    best.sessionWall, best.cli, best.headless / best.cli,
                    best.headless / std::max(1e-6, best.cli - cliStartup),
                    same ? "equal" : "DIFFER");
        if (!same) {
            std::printf("  headless: %s  session: %s  korvo-cli: %s\n", headlessOutput.c_str(),
                        qPrintable(sessionOutput), cliOutput.c_str());
            ++failures;
        }
        std::fflush(stdout);
    }
    unlink("BENCH.QVC");
    unlink("empty.sb");
    if (failures == 0)
        std::printf("lowest ratio %.3f (goal >= 0.9: %s); longest tick gap %lld ms (goal <= 50 ms: "
                    "%s)\n",
                    worstRatio, worstRatio >= 0.9 ? "met" : "MISSED", worstGap,
                    worstGap <= 50 ? "met" : "MISSED");
    session.ClosePort();
    QDir::setCurrent(QDir::rootPath());
    return failures == 0 ? 0 : 1;
}
