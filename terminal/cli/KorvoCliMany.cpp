// korvo-cli on many modules at once. The session's operations wait for their
// answers in event loops of their own, so each port's command runs on a
// thread of its own (its own event loop, session, port and engine); the main
// thread only forwards the signals and waits for their ends.
#include "cli/KorvoCliMany.h"

#include "cli/KorvoCli.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutexLocker>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

KorvoCliBoard::KorvoCliBoard(const QStringList &ports, bool terminal)
    : mPorts(ports), mfTerminal(terminal)
{
    for (qsizetype i = 0; i < ports.size(); ++i) {
        mLines << QString();
        mPast << false;
    }
}

void KorvoCliBoard::Message(const QString &text)
{
    QMutexLocker lock(&mMutex);
    Erase();
    std::fputs(text.toLocal8Bit().constData(), stderr);
    Draw();
}

void KorvoCliBoard::Progress(int seat, const QString &line)
{
    QMutexLocker lock(&mMutex);
    if (mLines[seat] == line)
        return;
    mLines[seat] = line;
    if (!mfTerminal)
        return;
    Erase();
    Draw();
}

// Takes the block off the screen: the cursor goes back to its first line.
void KorvoCliBoard::Erase()
{
    if (mDrawn > 0)
        std::fprintf(stderr, "\033[%dA\r\033[J", mDrawn);
    mDrawn = 0;
}

// The block once any port has shown progress: a line per port, its name first.
void KorvoCliBoard::Draw()
{
    if (mfTerminal &&
        std::any_of(mLines.begin(), mLines.end(), [](const QString &l) { return !l.isEmpty(); })) {
        for (qsizetype i = 0; i < mPorts.size(); ++i)
            std::fprintf(stderr, "%s: %s\n", mPorts[i].toLocal8Bit().constData(),
                         mLines[i].toLocal8Bit().constData());
        mDrawn = int(mPorts.size());
    }
    std::fflush(stderr);
}

void KorvoCliBoard::TakeCompileTurn()
{
    mCompileTurn.lock();
}

void KorvoCliBoard::EndCompileTurn(int seat, bool waitForOthers)
{
    mCompileTurn.unlock();
    PassCompile(seat);
    QMutexLocker lock(&mCompiledMutex);
    while (waitForOthers && mCompiled < mPorts.size())
        mAllCompiled.wait(&mCompiledMutex);
}

void KorvoCliBoard::PassCompile(int seat)
{
    QMutexLocker lock(&mCompiledMutex);
    if (mPast[seat])
        return;
    mPast[seat] = true;
    if (++mCompiled == mPorts.size())
        mAllCompiled.wakeAll();
}

int KorvoCliWorstExit(const QList<int> &codes)
{
    const auto rank = [](int code) {
        const bool interrupted = code == CLI_EXIT_INTERRUPTED || code == 143 || code == 129;
        return (interrupted ? 1000 : 0) + code;
    };
    int worst = CLI_EXIT_DONE;
    for (int code : codes)
        if (rank(code) > rank(worst))
            worst = code;
    return worst;
}

namespace {

// One port's command on its thread; context lives there while the command
// runs, so that the signals reach it in its own event loop.
struct Seat {
    KorvoCliRequest request;
    std::unique_ptr<QThread> thread;
    QMutex mutex;
    KorvoCli *cli = nullptr;
    QObject *context = nullptr;
    int code = CLI_EXIT_LOCAL;
};

void RunSeat(Seat *seat, KorvoCliBoard *board, int index)
{
    KorvoCli cli(seat->request, board, index);
    {
        auto context = std::make_unique<QObject>();
        {
            QMutexLocker lock(&seat->mutex);
            seat->cli = &cli;
            seat->context = context.get();
        }
        seat->code = cli.Execute();
        board->PassCompile(index);
        QMutexLocker lock(&seat->mutex);
        seat->cli = nullptr;
        seat->context = nullptr;
    }
}

} // namespace

int KorvoCliRunMany(const KorvoCliRequest &request)
{
    std::vector<std::unique_ptr<Seat>> seats;
    QStringList names;
    for (const QString &entry : request.ports) {
        auto seat = std::make_unique<Seat>();
        seat->request = KorvoCliPortRequest(request, entry);
        names << KorvoCliPortLabel(seat->request.comms);
        seats.push_back(std::move(seat));
    }
    KorvoCliBoard board(names, isatty(STDERR_FILENO) && !request.verbose);

    QEventLoop loop;
    int running = int(seats.size());
    for (size_t i = 0; i < seats.size(); ++i) {
        Seat *seat = seats[i].get();
        seat->thread.reset(QThread::create(RunSeat, seat, &board, int(i)));
        QObject::connect(seat->thread.get(), &QThread::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
    }
    // A signal reaches every command still running, in its own thread.
    std::unique_ptr<QSocketNotifier> notifier;
    if (KorvoCliSignalFd() >= 0) {
        notifier = std::make_unique<QSocketNotifier>(KorvoCliSignalFd(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&] {
            KorvoCliDrainSignals();
            for (const auto &seat : seats) {
                QMutexLocker lock(&seat->mutex);
                if (KorvoCli *cli = seat->cli)
                    QMetaObject::invokeMethod(
                        seat->context, [cli] { cli->OnSignal(); }, Qt::QueuedConnection);
            }
        });
    }
    for (const auto &seat : seats)
        seat->thread->start();
    if (running > 0)
        loop.exec();
    QList<int> codes;
    for (const auto &seat : seats) {
        seat->thread->wait();
        codes << seat->code;
    }
    return KorvoCliWorstExit(codes);
}
