// Answering modal windows in widget tests.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs action on the next modal window that appears (polled every 10 ms).
// The poll belongs to the application, so a test that fails before the
// window appears leaves nothing behind when the application ends.
inline void OnNextModal(std::function<void(QWidget *)> action)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}
