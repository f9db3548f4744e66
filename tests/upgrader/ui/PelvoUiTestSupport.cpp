// Helpers of Pelvo's window tests.
#include "PelvoUiTestSupport.h"

#include <QDir>

#include <pty.h>
#include <unistd.h>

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
    // On success openpty writes the slave's device path into name, which becomes Path(); if the
    // call fails, Path() stays empty.
    if (openpty(&mMaster, &mSlave, name, nullptr, nullptr) == 0)
        mPath = name;
}

Pty::~Pty()
{
    ::close(mMaster);
    ::close(mSlave);
}
