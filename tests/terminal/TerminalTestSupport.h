// Helpers of the session tests: a view that records what the session shows,
// event-loop waits, and a session opened on a vmodule child process.
#pragma once

#include "session/TWinManager.h"

#include "VmoduleTestSupport.h"

#include <QMap>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

// Keeps each pane's text (bounded by the session, not by itself), the last
// text of every status field, the lamps, the loopback caption and the message
// boxes; answers user-input requests from a list.
class RecordingView : public KorvoView {
public:
    void AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR colour) override;
    qint64 PaneLength(EKorvoPANE pane) const override { return panes[pane].size(); }
    void DropFront(EKorvoPANE pane, qint64 count) override { panes[pane].remove(0, count); }
    void ClearPane(EKorvoPANE pane) override { panes[pane].clear(); }
    void ReplaceLastLine(EKorvoPANE pane, const QString &text) override;
    void ShowField(EKorvoFIELD field, const QString &text) override { fields[field] = text; }
    void ShowLamps(const KorvoLamps &shown) override
    {
        lamps = shown;
        ++lampUpdates;
    }
    void ShowLoopbackCaption(const QString &caption) override { loopbackCaption = caption; }
    void ShowMessage(const QString &caption, const QString &text) override
    {
        messages.append(caption + QStringLiteral(": ") + text);
    }
    bool Confirm(const QString &caption, const QString &text) override
    {
        questions.append(caption + QStringLiteral(": ") + text);
        return confirmAnswer;
    }
    QString AskUserInput(bool *ctrlC) override;
    QString ClipboardText() override { return clipboard; }

    QString panes[KORVO_PANE_COUNT];
    QString notes; // text appended in the note colour
    QMap<int, QString> fields;
    KorvoLamps lamps;
    int lampUpdates = 0;
    QString loopbackCaption;
    QStringList messages;
    QStringList questions; // asked with Confirm ("caption: text")
    bool confirmAnswer = false;
    QString clipboard;
    // Answers of the user-input dialog, in order; an answer "^C" is Ctrl+C.
    QStringList inputAnswers;
    QStringList promptsSeen;
};

// Pumps the event loop until done() or timeoutMs; answers done().
bool WaitFor(const std::function<bool()> &done, int timeoutMs = 10000);
// Pumps the event loop for ms.
void Pump(int ms);

// The serial settings of a device path at 115200,N,8,1.
COMMS_PARAMETERS SerialComms(const std::string &device);
COMMS_PARAMETERS TcpClientComms(const std::string &hostPort); // "127.0.0.1:PORT"

// A session with its recording view.
struct SessionFixture {
    RecordingView view;
    TWinManager session{view};
};

// Types a text into the terminal pane, key by key, then Enter.
void TypeLine(TWinManager &session, const std::string &text);
// Types into the BASIC pane, key by key, then Enter.
void TypeBasic(TWinManager &session, const std::string &text);

// A pseudo-terminal pair of the test: the session opens the slave's path,
// the test reads and writes the master (raw, non-blocking).
struct TestPty {
    TestPty();
    ~TestPty();
    TestPty(const TestPty &) = delete;
    TestPty &operator=(const TestPty &) = delete;
    void Write(const std::string &bytes);
    // What the master received within ms (stops early once wanted bytes came).
    std::string Read(int ms = 300, size_t wanted = SIZE_MAX);
    int master = -1;
    int slave = -1; // kept open so the slave exists while the session closes it
    std::string path;
};

// A Veltra source written into the current folder.
void WriteProgram(const std::string &name, const std::string &source);

// Descriptors of this process open on files below folder.
int OpenFilesBelow(const std::string &folder);

// The file bytes that the AT+FWRH chunks among a module's command lines
// carry, in order, from the last AT+FOW of name on.
std::string WrittenBytes(const std::vector<std::string> &lines, const std::string &name);

// Bytes of a fixed pseudo-random sequence.
std::string RandomBytes(size_t size, unsigned seed);
// A compiled program's header with the language hash "F870 7D2E" (the
// answer a scripted module gives to AT I 13) or another one, and a few words.
std::string CompiledBytes(unsigned hash0 = 0xF870, unsigned hash1 = 0x7D2E);
// The module's answer to AT I 13 for the hash of CompiledBytes().
inline constexpr char kHashAnswer[] = "\n10\t13\tF870 7D2E\r\n00\r";

// A module played by the test on a pseudo-terminal, served from the event
// loop: every command line (cut at CR) is recorded and answered with
// answer(line), by default "\n00\r"; an empty answer sends nothing (the test
// may answer later with Send).
class ScriptedModule {
public:
    ScriptedModule();
    explicit ScriptedModule(std::function<std::string(const std::string &)> answerOf);
    ScriptedModule(const ScriptedModule &) = delete;
    ScriptedModule &operator=(const ScriptedModule &) = delete;

    std::function<std::string(const std::string &)> answer;
    std::vector<std::string> lines; // without their CR
    std::string raw;                // every byte received
    const std::string &Path() const { return mPty.path; }
    void Send(const std::string &bytes) { mPty.Write(bytes); }
    // The device goes away, as an unplugged adapter does: both ends close.
    void Vanish();
    // Serves (pumps the event loop) until done() or timeoutMs.
    bool Serve(const std::function<bool()> &done, int timeoutMs = 10000)
    {
        return WaitFor(done, timeoutMs);
    }

private:
    void OnReadable();

    TestPty mPty;
    QSocketNotifier mNotifier;
    std::string mPending;
};

// Tests of a session that may start the engine: each runs in a fresh current
// folder (the engine's start-up files land there), with the PC's files in
// another.
class SessionFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the session's serial port on a device.
    void Open(SessionFixture &f, const std::string &device);
    // Opens a TCP server session (it needs no peer), so that the engine exists.
    void OpenServerSession(SessionFixture &f);
    // Runs a command typed into the BASIC pane; answers the pane's new text.
    QString Basic(SessionFixture &f, const std::string &line);
    static bool WaitIdle(SessionFixture &f, int ms = 30000);
    // Writes a file among the PC's files (sub-folders made); answers its path.
    QString PcFile(const std::string &name, const std::string &bytes);

    TestTempDir mDir;   // the current folder
    TestTempDir mPcDir; // the PC's files
    std::filesystem::path mOldDir;
};
