// Helpers of Pelvo's window tests: answering modal windows, a current folder
// of the test's own, and a pseudo-terminal pair as a port that exists.
#pragma once

#include "support/TestModal.h"

#include <QString>

#include <functional>
#include <string>

class QWidget;

// Makes a folder current and returns to the previous one at the end.
class InFolder {
public:
    explicit InFolder(const std::string &path);
    ~InFolder();
    InFolder(const InFolder &) = delete;
    InFolder &operator=(const InFolder &) = delete;

private:
    QString mOld;
};

// A pseudo-terminal pair: the slave path is a port that exists and opens.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    const std::string &Path() const { return mPath; }

private:
    int mMaster = -1;
    int mSlave = -1;
    std::string mPath;
};
