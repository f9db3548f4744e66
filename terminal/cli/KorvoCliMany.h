// korvo-cli on many modules at once: one port's command (KorvoCli, with its
// own session) per thread, all started together; their messages and progress
// lines meet on one board on standard error, and the call's exit code is the
// worst of theirs.
#pragma once

#include "cli/KorvoCliArgs.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

// Standard error shared by the ports: whole messages, and on a terminal one
// progress line per port, redrawn below the messages. Safe from any thread.
class KorvoCliBoard {
public:
    KorvoCliBoard(const QStringList &ports, bool terminal);
    // Lines for standard error, each ended by LF.
    void Message(const QString &text);
    // The port's progress line ("" when none is shown).
    void Progress(int seat, const QString &line);

    // run: the ports compile into the one folder one at a time, and no
    // program starts (reading its compiled file) while another port may still
    // write it. Each port takes its turn, then ends it, with waiting for the
    // others once it has compiled; a port whose command ended without its
    // turn is past it too.
    void TakeCompileTurn();
    void EndCompileTurn(int seat, bool waitForOthers);
    void PassCompile(int seat);

private:
    void Erase();
    void Draw();

    QMutex mMutex;
    QStringList mPorts;
    QStringList mLines;
    bool mfTerminal = false;
    int mDrawn = 0; // lines of the block on the screen
    QMutex mCompileTurn;
    QMutex mCompiledMutex;
    QWaitCondition mAllCompiled;
    QList<bool> mPast; // a port is past its compile turn
    int mCompiled = 0;
};

// The exit code of several: the highest, except that an interrupted code
// (130, 143, 129) comes before every other.
int KorvoCliWorstExit(const QList<int> &codes);

// Runs request's command on each of its ports at once; answers the worst
// exit code.
int KorvoCliRunMany(const KorvoCliRequest &request);
