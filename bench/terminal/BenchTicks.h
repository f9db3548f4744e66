// What the Korvo benchmarks share: the longest interval between ticks of a
// 10 ms timer while something runs on the same thread (the window's
// response time).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class TickWatch {
public:
    static constexpr int kTickMs = 10;

    TickWatch()
    {
        mTimer.setTimerType(Qt::PreciseTimer);
        mTimer.setInterval(kTickMs);
        QObject::connect(&mTimer, &QTimer::timeout,
                         [this] { mLongest = std::max(mLongest, mClock.restart()); });
    }
    void Start()
    {
        mLongest = 0;
        mClock.start();
        mTimer.start();
    }
    // Counts the time since the last tick too.
    qint64 Stop()
    {
        mTimer.stop();
        return std::max(mLongest, mClock.elapsed());
    }

private:
    QTimer mTimer;
    QElapsedTimer mClock;
    qint64 mLongest = 0;
};
