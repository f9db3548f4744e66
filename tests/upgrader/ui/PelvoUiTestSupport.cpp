// Helpers of Pelvo's window tests.
#include "PelvoUiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <pty.h>
#include <unistd.h>

void OnNextModal(std::function<void(QWidget *)> action)
{
    auto *timer = new QTimer;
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

InFolder::InFolder(const std::string &path) : mOld(QDir::currentPath())
{
    QDir::setCurrent(QString::fromStdString(path));
}

InFolder::~InFolder()
{
    QDir::setCurrent(mOld);
}

Pty::Pty()
{
    char name[128] = {};
    if (openpty(&mMaster, &mSlave, name, nullptr, nullptr) == 0)
        mPath = name;
}

Pty::~Pty()
{
    ::close(mMaster);
    ::close(mSlave);
}
