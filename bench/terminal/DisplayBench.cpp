// Display benchmark: a flood of mixed printable and binary bytes, written as
// fast as a plain socket can by a thread of its own, received over 127.0.0.1
// by a Korvo session opened as a TCP client whose terminal pane is a real
// KorvoPane widget on screen (offscreen platform), with the text log on.
// Against it, in the same run and interleaved, a plain QTcpSocket reader that
// only counts the same sender's bytes. Printed: the best rate of each side
// (bytes over the time until the last byte came and, for the session, was
// shown), the longest gap between ticks of a 10 ms timer during the session's
// floods (how long the window did not respond), and the peak resident memory
// during a flood and during one four times shorter.
//
// With --events the session writes its event log as well (every received
// block as a JSON line with its text and hex); the log's received total is
// checked against the flood. The sender leaves after each flood, which the
// session notes in the pane and the log (and the next run's connection as
// its return); those notes are allowed besides the flood.
//
// Usage: bench_display [--mib N] [--runs N] [--window] [--events]
//                      [--pane-chars N]
//        (defaults: 64 MiB, 3 runs, a pane of 32768 characters)
#include "BenchTicks.h"
#include "session/KorvoText.h"
#include "session/TWinManager.h"
#include "ui/KorvoPane.h"
#include "ui/KorvoPaneView.h"
#include "ui/TfrmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kRunTimeoutMs = 300000;

// One MiB of the flood, repeated: lines of printable text ended by CR LF,
// with runs of arbitrary bytes (shown as \XX) between some of them.
QByteArray MakePattern()
{
    QByteArray pattern;
    pattern.reserve(kMiB);
    quint32 state = 0x9E3779B9u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    while (pattern.size() < kMiB) {
        quint32 kind = next() % 4;
        if (kind != 0) {
            int length = 20 + int(next() % 80);
            for (int i = 0; i < length; ++i)
                pattern.append(char(32 + next() % 95));
            pattern.append("\r\n", 2);
        } else {
            int length = 16 + int(next() % 48);
            for (int i = 0; i < length; ++i)
                pattern.append(char(next() & 0xFF));
        }
    }
    pattern.truncate(kMiB);
    return pattern;
}

// A listening socket on 127.0.0.1 and a thread that accepts one peer, writes
// the flood to it with blocking sends, and closes.
class FloodSender {
public:
    explicit FloodSender(const QByteArray &pattern) : mPattern(pattern) {}
    ~FloodSender() { Join(); }

    // Listens and starts the thread; answers the port (0 on failure).
    quint16 Start(qint64 bytes)
    {
        Join();
        mListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (mListen < 0 || bind(mListen, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            listen(mListen, 1) != 0 ||
            getsockname(mListen, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            std::perror("bench_display: listen");
            return 0;
        }
        mThread = std::thread([this, bytes] { Send(bytes); });
        return ntohs(address.sin_port);
    }

    void Join()
    {
        if (mThread.joinable())
            mThread.join();
        if (mListen >= 0)
            close(mListen);
        mListen = -1;
    }

private:
    void Send(qint64 bytes)
    {
        int peer = accept(mListen, nullptr, nullptr);
        if (peer < 0)
            return;
        qint64 offset = 0;
        while (offset < bytes) {
            qint64 at = offset % mPattern.size();
            qint64 count = std::min<qint64>(mPattern.size() - at, bytes - offset);
            ssize_t n = send(peer, mPattern.constData() + at, size_t(count), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            offset += n;
        }
        close(peer);
    }

    const QByteArray &mPattern;
    int mListen = -1;
    std::thread mThread;
};

bool PumpUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kRunTimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

qint64 StatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct RunResult {
    bool ok = false;
    double seconds = 0;
    double cpu = 0; // processor seconds of the whole process (sender included)
    qint64 longestGapMs = 0;
    qint64 peakKiB = 0; // of the process so far
};

double Rate(qint64 bytes, double seconds)
{
    return seconds > 0 ? double(bytes) / 1e6 / seconds : 0;
}

// The plain reader: counts what arrives until the whole flood came.
RunResult RawRun(FloodSender &sender, qint64 bytes)
{
    RunResult result;
    quint16 port = sender.Start(bytes);
    if (port == 0)
        return result;
    QTcpSocket socket;
    qint64 received = 0;
    static char buffer[65536];
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        for (qint64 n; (n = socket.read(buffer, sizeof buffer)) > 0;)
            received += n;
    });
    double cpu = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    result.ok =
        PumpUntil([&] {
            return received >= bytes ||
                   (socket.state() == QAbstractSocket::UnconnectedState && clock.elapsed() > 1000);
        }) &&
        received == bytes;
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    result.cpu = CpuSeconds() - cpu;
    socket.abort();
    sender.Join();
    return result;
}

// The pane's last characters against the flood's last bytes as the session
// shows them. Line ends are left out of the comparison: the document turns
// CR LF into one line end, but a CR and LF written by two flushes into two.
const QString kLossNote = QStringLiteral("\n//Connection lost: the TCP peer went away\n");

bool PaneEndsWithFlood(const KorvoPane &pane, const QByteArray &pattern, qint64 bytes)
{
    constexpr qint64 kTailBytes = 4096;
    constexpr qsizetype kCompared = 2000;
    QByteArray tail;
    for (qint64 at = std::max<qint64>(0, bytes - kTailBytes); at < bytes; ++at)
        tail.append(pattern.at(qsizetype(at % pattern.size())));
    QString expected = QString::fromLatin1(KorvoVisibleBytes(tail.constData(), tail.size(), false));
    expected.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    QString shown = pane.toPlainText();
    if (shown.endsWith(kLossNote))
        shown.chop(kLossNote.size());
    shown.remove(QLatin1Char('\n'));
    return shown.size() >= kCompared && shown.right(kCompared) == expected.right(kCompared);
}

// The session with a real pane and the text log: done once every byte was
// counted and the pane has nothing left queued. Checked: every byte counted,
// the log holds all of them as shown, the pane is within its bound and ends
// with the flood's end.
bool gEvents = false; // --events: the event log is on too

// The bytes the event log says were received.
qint64 EventLogReceived(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    while (!file.atEnd()) {
        const QJsonObject event = QJsonDocument::fromJson(file.readLine()).object();
        if (event.value(QLatin1String("ev")).toString() == QLatin1String("rx"))
            total += event.value(QLatin1String("n")).toInteger();
    }
    return total;
}

RunResult SessionRun(FloodSender &sender, qint64 bytes, TWinManager &session, KorvoPane &pane,
                     const QString &logPath, qint64 expectedLogBytes, const QByteArray &pattern)
{
    RunResult result;
    pane.ClearPane();
    const QString eventsPath = gEvents ? logPath + QStringLiteral(".events") : QString();
    session.logs.Close();
    if (!session.logs.OpenFiles(logPath, QString(), eventsPath, QStringLiteral("bench")).isEmpty())
        return result;
    quint16 port = sender.Start(bytes);
    if (port == 0)
        return result;
    QCoreApplication::processEvents();

    session.ClearCounters(); // the window's session lives on from run to run
    session.comms.transportType = KORVO_TRANSPORT_SOCKET;
    session.comms.ipAddress = QStringLiteral("127.0.0.1");
    session.comms.tcpPort = port;
    session.comms.isClient = true;
    TickWatch ticks;
    double cpu = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    ticks.Start();
    bool opened = session.OpenTransport(session.comms);
    // A flood cut short ends the wait too (the sender closed, bytes missing).
    bool done = opened && PumpUntil([&] {
                    qint64 received = session.RxTotal();
                    return (received >= bytes && pane.QueuedLength() == 0) ||
                           (received < bytes && !session.IsPortOpen() && clock.elapsed() > 1000);
                });
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    result.longestGapMs = ticks.Stop();
    result.cpu = CpuSeconds() - cpu;
    result.peakKiB = StatusKiB("VmHWM");
    session.ClosePort();
    session.logs.Close();
    sender.Join();
    // The notes of the connection's loss (at the flood's end) and of its
    // return (a run after another) may be in the log besides the flood.
    const qint64 logSize = QFileInfo(logPath).size();
    const qint64 backNote =
        QStringLiteral("\n//Connection back: connected to 127.0.0.1:%1\n").arg(port).size();
    const qint64 extra = logSize - expectedLogBytes;
    const bool logWhole = extra == 0 || extra == kLossNote.size() || extra == backNote ||
                          extra == backNote + kLossNote.size();
    const qint64 eventBytes = gEvents ? EventLogReceived(eventsPath) : bytes;
    result.ok = done && qint64(session.RxTotal()) == bytes && logWhole && eventBytes == bytes &&
                pane.PaneLength() <= session.paneChars && PaneEndsWithFlood(pane, pattern, bytes);
    if (!result.ok)
        std::fprintf(stderr,
                     "bench_display: session run wrong: %lld of %lld bytes, log %lld of "
                     "%lld, event log %lld bytes, pane %lld characters\n",
                     qint64(session.RxTotal()), bytes, logSize, expectedLogBytes, eventBytes,
                     pane.PaneLength());
    return result;
}

// The peak resident size of a fresh process that shows one flood of the
// given size (this program again, in its probe mode); -1 when it failed.
bool gInWindow = false;                   // --window: the flood goes into the main window
qint64 gPaneChars = KORVO_PANE_MAX_CHARS; // --pane-chars

qint64 ChildPeakKiB(qint64 bytes)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("--probe-bytes"), QString::number(bytes),
                          QStringLiteral("--pane-chars"), QString::number(gPaneChars)};
    if (gInWindow)
        arguments.append(QStringLiteral("--window"));
    if (gEvents)
        arguments.append(QStringLiteral("--events"));
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(kRunTimeoutMs) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return -1;
    bool ok = false;
    qint64 peak = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? peak : -1;
}

// The flood goes into a lone pane with a session of its own, or (--window)
// into Korvo's main window, its session and its terminal pane on the
// Terminal tab.
struct Setup {
    QByteArray pattern = MakePattern();
    qint64 visiblePerMiB = 0;
    QTemporaryDir folder;
    QString logPath;
    std::unique_ptr<KorvoPane> lonePane;
    std::unique_ptr<KorvoPaneView> loneView;
    std::unique_ptr<TWinManager> loneSession;
    std::unique_ptr<TfrmMain> window;
    KorvoPane *paneShown = nullptr;
    TWinManager *session = nullptr;

    explicit Setup(bool inWindow)
    {
        visiblePerMiB = KorvoVisibleBytes(pattern.constData(), pattern.size(), false).size();
        logPath = folder.filePath(QStringLiteral("text.log"));
        if (inWindow) {
            // A server session needs no peer; the runs then replace its port.
            window = std::make_unique<TfrmMain>();
            window->rememberSettings = false; // the same pane every run
            window->SetCommandLine(
                QStringLiteral("korvo"),
                {QStringLiteral("ACCEPT"), QStringLiteral("IPSERVER"), QStringLiteral("TCP=0")});
            window->show();
            PumpUntil([&] { return window->StartupDone(); });
            paneShown = window->Terminal;
            session = &window->Session();
        } else {
            lonePane = std::make_unique<KorvoPane>(KORVO_STYLE_TERMINAL);
            loneView = std::make_unique<KorvoPaneView>(lonePane.get());
            loneSession = std::make_unique<TWinManager>(*loneView);
            lonePane->resize(900, 600);
            lonePane->show();
            paneShown = lonePane.get();
            session = loneSession.get();
        }
        session->paneChars = gPaneChars;
        QCoreApplication::processEvents();
    }
    KorvoPane &pane() { return *paneShown; }
    // Characters the text log gets for a flood: the conversion has no state
    // across blocks, so whole patterns count alike and the rest is converted.
    qint64 LogBytesOf(qint64 flood) const
    {
        return flood / kMiB * visiblePerMiB +
               KorvoVisibleBytes(pattern.constData(), flood % kMiB, false).size();
    }
    RunResult Show(FloodSender &sender, qint64 bytes)
    {
        return SessionRun(sender, bytes, *session, *paneShown, logPath, LogBytesOf(bytes), pattern);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 mib = 64;
    qint64 probeBytes = 0;
    int runs = 3;
    bool inWindow = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc)
            mib = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--probe-bytes") == 0 && i + 1 < argc)
            probeBytes = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--window") == 0)
            inWindow = true;
        else if (std::strcmp(argv[i], "--events") == 0)
            gEvents = true;
        else if (std::strcmp(argv[i], "--pane-chars") == 0 && i + 1 < argc)
            gPaneChars = std::atoll(argv[++i]);
        else
            mib = -1;
    }
    if (mib < 4 || runs < 1 || gPaneChars < KORVO_PANE_MAX_CHARS ||
        gPaneChars > KORVO_PANE_LARGEST) {
        std::fprintf(stderr, "usage: bench_display [--mib N (4 or more)] [--runs N] [--window] "
                             "[--events] [--pane-chars 32768..16777216]\n");
        return 2;
    }
    gInWindow = inWindow;
    Setup setup(inWindow);
    if (!setup.folder.isValid()) {
        std::fprintf(stderr, "bench_display: no temporary folder\n");
        return 1;
    }
    FloodSender sender(setup.pattern);

    // Probe mode: one flood in this fresh process, then its peak.
    if (probeBytes > 0) {
        RunResult probe = setup.Show(sender, probeBytes);
        if (!probe.ok)
            return 1;
        std::printf("%lld\n", probe.peakKiB);
        return 0;
    }

    const qint64 bytes = mib * kMiB;
    std::printf("flood: %lld MiB of mixed printable and binary bytes (%lld shown characters "
                "per MiB), %d runs each side, interleaved; rates in MB/s (10^6 bytes); pane of "
                "%lld characters\n",
                mib, setup.visiblePerMiB, runs, gPaneChars);
    std::fflush(stdout);

    RunResult bestRaw;
    RunResult bestShown;
    qint64 longestGap = 0;
    for (int run = 0; run < runs; ++run) {
        RunResult raw = RawRun(sender, bytes);
        if (!raw.ok) {
            std::fprintf(stderr, "bench_display: raw run incomplete\n");
            return 1;
        }
        RunResult shown = setup.Show(sender, bytes);
        if (!shown.ok)
            return 1;
        std::printf("  run %d: raw %.1f MB/s (%.3f s, processor %.3f s); shown %.1f MB/s (%.3f s, "
                    "processor %.3f s, %llu pane flushes so far), longest tick gap %lld ms\n",
                    run + 1, Rate(bytes, raw.seconds), raw.seconds, raw.cpu,
                    Rate(bytes, shown.seconds), shown.seconds, shown.cpu,
                    static_cast<unsigned long long>(setup.pane().FlushCount()), shown.longestGapMs);
        std::fflush(stdout);
        if (run == 0 || raw.seconds < bestRaw.seconds)
            bestRaw = raw;
        if (run == 0 || shown.seconds < bestShown.seconds)
            bestShown = shown;
        longestGap = std::max(longestGap, shown.longestGapMs);
    }
    const qint64 shortPeak = ChildPeakKiB(bytes / 4);
    const qint64 longPeak = ChildPeakKiB(bytes);
    if (shortPeak < 0 || longPeak < 0) {
        std::fprintf(stderr, "bench_display: memory probe failed\n");
        return 1;
    }

    const double rawRate = Rate(bytes, bestRaw.seconds);
    const double shownRate = Rate(bytes, bestShown.seconds);
    std::printf("raw socket read (plain QTcpSocket, best of %d): %.1f MB/s\n", runs, rawRate);
    std::printf(
        "shown by the session (KorvoPane, text log%s on, best of %d): %.1f MB/s = %.1f %% of "
        "raw (goal >= 10 MB/s: %s)\n",
        gEvents ? " and event log" : "", runs, shownRate, 100.0 * shownRate / rawRate,
        shownRate >= 10 ? "met" : "MISSED");
    std::printf("longest gap between 10 ms ticks during the session floods: %lld ms (goal <= 50 "
                "ms: %s)\n",
                longestGap, longestGap <= 50 ? "met" : "MISSED");
    // Flat: the longer flood costs far less than keeping what it added would
    // (under a sixteenth of the extra bytes).
    const qint64 growth = longPeak - shortPeak;
    const qint64 extraMiB = mib - mib / 4;
    std::printf("peak memory (VmHWM of a fresh process showing one flood): %lld KiB for %.0f MiB, "
                "%lld KiB for %lld MiB (difference %+lld KiB, %lld KiB per extra MiB: %s)\n",
                shortPeak, double(mib) / 4, longPeak, mib, growth, growth / extraMiB,
                growth * 16 < extraMiB * 1024 ? "flat" : "GROWS");
    return 0;
}
