// Download benchmark: a 256 KiB file written into vmodule with AT+DEL,
// AT+FOW, AT+FWRH chunks and AT+FCL, stop and wait, by Korvo's session and
// by a minimal client that sends the same commands over the same kind of
// wire and waits for each answer with a blocking read. Both sides run
// alternately against one vmodule per transport (TCP on 127.0.0.1 and a
// pseudo-terminal), at the chunk limits 70 and 1008; the fastest of N runs of
// each side is kept. Korvo's own cost per chunk is what the ratio shows.
// korvo-cli put, the same session in a process of its own, runs alternately
// with them; its time is the whole process, start-up and connection included.
//
// Then the same at a line's pace: vmodule --baud 115200 and 921600 on a
// pseudo-terminal, with a file of about three seconds on the line (16 KiB,
// 128 KiB). Each side's rate is given as a fraction of what the line allows
// for the same commands and answers, stop and wait: every byte of every
// command and of its answer, one after the other, at 10 bits a byte.
//
// Then many modules at once: 1, 2, 4 and 8 vmodules, each receiving the file
// at the same time from one korvo-cli call and from as many minimal clients
// in parallel processes (see Many).
//
// Usage: bench_download [--runs N] [--kib N] [--pin] [--unpaced | --paced | --many]
//   --pin: vmodule runs on CPU 0, both clients on CPU 1 (each side of the
//   wire has a processor of its own, as a module and a PC have).
//   --unpaced, --paced, --many: only the runs at the host's speed, at a
//   line's, or with many modules.
//   QV_BENCH_WIRE=tcp or pty: one wire only (the unpaced runs).
#include "BenchSpawn.h"
#include "session/TWinManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// vmodule as a child process
// ---------------------------------------------------------------------------

struct Module {
    pid_t pid = -1;
    std::string announce; // device path or ADDRESS:PORT
};

bool gPin = false;

void PinTo(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// baud 0: as fast as the host allows.
Module StartModule(const std::string &transport, const std::string &dir, int baud = 0)
{
    const std::string baudText = std::to_string(baud);
    int out[2];
    if (pipe(out) != 0)
        std::exit(1);
    Module module;
    module.pid = fork();
    if (module.pid == 0) {
        if (gPin)
            PinTo(0);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const char *pace = baud > 0 ? "--baud" : nullptr; // ends the list when unpaced
        if (transport == "tcp")
            execl(QV_VMODULE_PATH, "vmodule", "--tcp", "0", "--dir", dir.c_str(), pace,
                  baudText.c_str(), nullptr);
        else
            execl(QV_VMODULE_PATH, "vmodule", "--pty", "--dir", dir.c_str(), pace, baudText.c_str(),
                  nullptr);
        _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        module.announce += c;
    close(out[0]);
    return module;
}

void StopModule(Module &module)
{
    kill(module.pid, SIGTERM);
    waitpid(module.pid, nullptr, 0);
}

// ---------------------------------------------------------------------------
// The minimal client: blocking writes, a read until the success line
// ---------------------------------------------------------------------------

int OpenWire(const std::string &transport, const std::string &announce)
{
    if (transport == "tcp") {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(std::stoi(announce.substr(announce.find(':') + 1))));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            std::exit(1);
        return fd;
    }
    int fd = open(announce.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

bool Command(int fd, const std::string &line)
{
    if (write(fd, line.data(), line.size()) != ssize_t(line.size()))
        return false;
    std::string answer;
    char buffer[256];
    while (answer.find('\r') == std::string::npos || answer.find("\n00\r") == std::string::npos) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        answer.append(buffer, size_t(n));
        if (answer.find("\n01\t") != std::string::npos)
            return false;
    }
    return true;
}

// The commands of one download, as Korvo sends them too.
std::vector<std::string> DownloadCommands(const std::string &bytes, int limit)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> commands = {"AT+DEL \"bench\"\r", "AT+FOW \"bench\"\r"};
    size_t perChunk = size_t(limit - 8) / 2; // as Korvo cuts them: 31 at 70, 500 at 1008
    for (size_t at = 0; at < bytes.size(); at += perChunk) {
        std::string chunk = "AT+FWRH \"";
        for (size_t i = at; i < std::min(bytes.size(), at + perChunk); ++i) {
            chunk += kHex[(unsigned char)bytes[i] >> 4];
            chunk += kHex[(unsigned char)bytes[i] & 15];
        }
        chunk += "\"\r";
        commands.push_back(chunk);
    }
    commands.push_back("AT+FCL\r");
    return commands;
}

// What the line allows: each command and its success line "\n00\r", one
// after the other, at 10 bits a byte.
double WireSeconds(const std::vector<std::string> &commands, int baud)
{
    size_t lineBytes = 0;
    for (const std::string &command : commands)
        lineBytes += command.size() + 4;
    return double(lineBytes) * 10 / baud;
}

double MinimalClient(const std::string &transport, const std::string &announce,
                     const std::string &bytes, int limit)
{
    const std::vector<std::string> commands = DownloadCommands(bytes, limit);
    int fd = OpenWire(transport, announce);
    auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (size_t i = 0; ok && i < commands.size(); ++i)
        ok = Command(fd, commands[i]);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(fd);
    return ok ? seconds : -1;
}

// ---------------------------------------------------------------------------
// Korvo's session
// ---------------------------------------------------------------------------

// Counts what the panes would hold (the window's pane batches its appends, so
// its cost per chunk is of this order) and keeps the terminal's last line.
class QuietView : public KorvoView {
public:
    void AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR) override
    {
        mLength[pane] += text.size();
    }
    qint64 PaneLength(EKorvoPANE pane) const override { return mLength[pane]; }
    void DropFront(EKorvoPANE pane, qint64 count) override { mLength[pane] -= count; }
    void ClearPane(EKorvoPANE pane) override { mLength[pane] = 0; }
    void ReplaceLastLine(EKorvoPANE, const QString &) override {}
    void ShowField(EKorvoFIELD, const QString &) override {}
    void ShowLamps(const KorvoLamps &) override {}
    void ShowLoopbackCaption(const QString &) override {}
    void ShowMessage(const QString &, const QString &text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    QString AskUserInput(bool *ctrlC) override
    {
        *ctrlC = false;
        return QString();
    }
    QString ClipboardText() override { return QString(); }
    qint64 mLength[KORVO_PANE_COUNT] = {};
};

double Korvo(const std::string &transport, const std::string &announce, const QString &file,
             int limit)
{
    QuietView view;
    TWinManager session(view);
    if (transport == "tcp") {
        session.comms.transportType = KORVO_TRANSPORT_SOCKET;
        session.comms.ipAddress = QStringLiteral("127.0.0.1");
        session.comms.tcpPort = std::stoi(announce.substr(announce.find(':') + 1));
    } else {
        KorvoSetComPort(session.comms, QString::fromStdString(announce));
    }
    if (!session.OpenTransport(session.comms))
        return -1;
    if (transport == "tcp") {
        QElapsedTimer wait;
        wait.start();
        while (!session.TcpConnected() && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    session.chunkLimitText = QString::number(limit);
    auto start = std::chrono::steady_clock::now();
    if (!session.ReplaceDataFile(file))
        return -1;
    while (session.actionState() != ACTION_IDLE)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool ok = session.LastOutcome().kind == KORVO_OUTCOME_DONE;
    if (!ok)
        std::fprintf(stderr, "korvo: %s\n", qPrintable(session.LastOutcome().detail));
    session.ClosePort();
    return ok ? seconds : -1;
}

// ---------------------------------------------------------------------------
// korvo-cli put, as a process
// ---------------------------------------------------------------------------

// One module, or several at once (a connection list: a session per port).
double CliPut(const std::string &transport, const std::vector<std::string> &announces,
              const QString &file, int limit)
{
    std::vector<std::string> arguments = {"korvo-cli"};
    std::string list;
    for (const std::string &announce : announces)
        list += (list.empty() ? "" : ",") + announce;
    if (announces.size() > 1) {
        arguments.push_back((transport == "tcp" ? "TCP=" : "COM=") + list);
    } else if (transport == "tcp") {
        arguments.push_back("IP=127.0.0.1");
        arguments.push_back("TCP=" + list.substr(list.find(':') + 1));
    } else {
        arguments.push_back("COM=" + list);
    }
    // "Data File +": erases the module's "bench" first, as the other sides do.
    for (const std::string &argument :
         {std::string("--chunk"), std::to_string(limit), std::string("put+"), file.toStdString()})
        arguments.push_back(argument);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = BenchSpawn(QV_KORVO_CLI_PATH, arguments);
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of runs of each side, run in turn against one module.
struct Best {
    double korvo = 1e9, client = 1e9, cli = 1e9;
};

bool RunSides(const std::string &transport, const Module &module, const QString &file,
              const std::string &bytes, int limit, int runs, Best &best)
{
    for (int r = 0; r < runs; ++r) {
        double k = Korvo(transport, module.announce, file, limit);
        QThread::msleep(100); // vmodule notices the peer leave
        double c = MinimalClient(transport, module.announce, bytes, limit);
        QThread::msleep(100);
        double p = CliPut(transport, {module.announce}, file, limit);
        QThread::msleep(100);
        if (k < 0 || c < 0 || p < 0) {
            std::fprintf(stderr, "a download failed (%s, %d):%s%s%s\n", transport.c_str(), limit,
                         k < 0 ? " korvo" : "", c < 0 ? " client" : "", p < 0 ? " korvo-cli" : "");
            return false;
        }
        best.korvo = std::min(best.korvo, k);
        best.client = std::min(best.client, c);
        best.cli = std::min(best.cli, p);
    }
    return true;
}

// size bytes of random data, and the file that holds them.
std::string WriteData(const std::string &dir, size_t size, QString &file)
{
    std::string bytes(size, '\0');
    std::mt19937 random(1);
    for (char &c : bytes)
        c = char(random());
    file = QString::fromStdString(dir + "/bench-" + std::to_string(size) + ".bin");
    FILE *f = std::fopen(qPrintable(file), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return bytes;
}

bool Unpaced(const std::string &dir, size_t kib, int runs)
{
    QString file;
    const std::string bytes = WriteData(dir, kib * 1024, file);
    std::printf("%-5s %5s %12s %12s %7s %14s %7s\n", "wire", "limit", "korvo KB/s", "client KB/s",
                "ratio", "korvo-cli KB/s", "ratio");
    std::vector<std::string> wires = {"tcp", "pty"};
    if (const char *only = std::getenv("QV_BENCH_WIRE"))
        wires = {only};
    for (const std::string &transport : wires) {
        std::string moduleDir = dir + "/module-" + transport;
        mkdir(moduleDir.c_str(), 0755);
        Module module = StartModule(transport, moduleDir);
        for (int limit : {70, 1008}) {
            Best best;
            if (!RunSides(transport, module, file, bytes, limit, runs, best)) {
                StopModule(module);
                return false;
            }
            double kb = double(bytes.size()) / 1024;
            std::printf("%-5s %5d %12.1f %12.1f %7.2f %14.1f %7.2f\n", transport.c_str(), limit,
                        kb / best.korvo, kb / best.client, best.client / best.korvo, kb / best.cli,
                        best.client / best.cli);
            std::fflush(stdout);
        }
        StopModule(module);
    }
    return true;
}

// At the line's pace, on a pseudo-terminal: each side's rate and its fraction
// of the line's stop-and-wait rate.
bool Paced(const std::string &dir, int runs)
{
    std::printf("\n%-6s %5s %9s %11s %5s %12s %5s %15s %5s\n", "baud", "limit", "line KB/s",
                "korvo KB/s", "frac", "client KB/s", "frac", "korvo-cli KB/s", "frac");
    const struct {
        int baud;
        size_t kib;
    } lines[] = {{115200, 16}, {921600, 128}};
    for (const auto &line : lines) {
        QString file;
        const std::string bytes = WriteData(dir, line.kib * 1024, file);
        std::string moduleDir = dir + "/module-" + std::to_string(line.baud);
        mkdir(moduleDir.c_str(), 0755);
        Module module = StartModule("pty", moduleDir, line.baud);
        for (int limit : {70, 1008}) {
            Best best;
            if (!RunSides("pty", module, file, bytes, limit, runs, best)) {
                StopModule(module);
                return false;
            }
            double wire = WireSeconds(DownloadCommands(bytes, limit), line.baud);
            double kb = double(bytes.size()) / 1024;
            std::printf("%-6d %5d %9.2f %11.2f %5.3f %12.2f %5.3f %15.2f %5.3f\n", line.baud, limit,
                        kb / wire, kb / best.korvo, wire / best.korvo, kb / best.client,
                        wire / best.client, kb / best.cli, wire / best.cli);
            std::fflush(stdout);
        }
        StopModule(module);
    }
    return true;
}

// n minimal clients at once, each a process of its own with a module of its
// own; the time until the last has ended.
double ParallelClients(const std::string &transport, const std::vector<Module> &modules,
                       const std::string &bytes, int limit)
{
    auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (const Module &module : modules) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(MinimalClient(transport, module.announce, bytes, limit) < 0 ? 1 : 0);
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? seconds : -1;
}

// Many modules at once: 1, 2, 4 and 8 vmodules each receive the file, from
// one korvo-cli call (a connection list) and from as many minimal clients in
// parallel processes, in turn; the fastest of the runs of each side. The
// ratio is the clients' time over korvo-cli's; "x one" is each side's time
// over its own with one module.
bool Many(const std::string &dir, size_t kib, int runs)
{
    QString file;
    const std::string bytes = WriteData(dir, kib * 1024, file);
    const std::string transport =
        std::getenv("QV_BENCH_WIRE") ? std::getenv("QV_BENCH_WIRE") : "tcp";
    std::printf("\n%-5s %7s %5s %10s %12s %7s %12s %12s\n", "wire", "modules", "limit", "client s",
                "korvo-cli s", "ratio", "client x one", "cli x one");
    for (int limit : {70, 1008}) {
        double oneClient = 0, oneCli = 0;
        for (int count : {1, 2, 4, 8}) {
            std::vector<Module> modules;
            std::vector<std::string> announces;
            for (int i = 0; i < count; ++i) {
                std::string moduleDir = dir + "/many-" + std::to_string(i);
                mkdir(moduleDir.c_str(), 0755);
                modules.push_back(StartModule(transport, moduleDir));
                announces.push_back(modules.back().announce);
            }
            double client = 1e9, cli = 1e9;
            bool ok = true;
            for (int r = 0; ok && r < runs; ++r) {
                double c = ParallelClients(transport, modules, bytes, limit);
                QThread::msleep(100); // the modules notice their peers leave
                double p = CliPut(transport, announces, file, limit);
                QThread::msleep(100);
                ok = c > 0 && p > 0;
                client = std::min(client, c);
                cli = std::min(cli, p);
            }
            for (Module &module : modules)
                StopModule(module);
            if (!ok) {
                std::fprintf(stderr, "a download to %d modules failed\n", count);
                return false;
            }
            if (count == 1)
                oneClient = client, oneCli = cli;
            std::printf("%-5s %7d %5d %10.3f %12.3f %7.2f %12.2f %12.2f\n", transport.c_str(),
                        count, limit, client, cli, client / cli, client / oneClient, cli / oneCli);
            std::fflush(stdout);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    size_t kib = 256;
    bool unpaced = true, paced = true, many = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pin") == 0)
            gPin = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--kib") == 0 && i + 1 < argc)
            kib = size_t(std::max(1, std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--unpaced") == 0)
            paced = many = false;
        else if (std::strcmp(argv[i], "--paced") == 0)
            unpaced = many = false;
        else if (std::strcmp(argv[i], "--many") == 0)
            unpaced = paced = false;
    }
    if (gPin)
        PinTo(1);
    char dirTemplate[] = "/tmp/qvbench-download.XXXXXX";
    std::string dir = mkdtemp(dirTemplate);
    bool ok = (!unpaced || Unpaced(dir, kib, runs)) && (!paced || Paced(dir, runs)) &&
              (!many || Many(dir, kib, runs));
    std::string remove = "rm -rf '" + dir + "'";
    return std::system(remove.c_str()) == 0 && ok ? 0 : 1;
}
