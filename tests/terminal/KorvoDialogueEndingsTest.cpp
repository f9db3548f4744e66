// Every module dialogue against every way it can end: the module's answers
// (done, an error line, an ERROR line, an assertion), silence, the device
// vanishing, the port closed by the user, a BASIC program taking the port,
// and an abort. After each the session is idle with no answer awaited, the
// PC files are closed, the outcome says how it ended, what the dialogue left
// incomplete in the module was closed and removed while the link worked, and
// a following file write carries every byte.
#include "TerminalTestSupport.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Ending {
    END_DONE,
    END_ERROR,
    END_ERROR_TEXT,
    END_DEVASSERT,
    END_SILENCE,
    END_VANISH,
    END_CLOSED,
    END_ENGINE,
    END_ABORT,
};

const char *const kEndingNames[] = {"done",     "error line", "ERROR line", "assertion", "silence",
                                    "vanished", "closed",     "a program",  "abort"};

// What the module must have been sent after the ending, when the link still
// worked: a write's file closed and removed, a source's compile ended and
// its program removed.
struct Dialogue {
    const char *label;
    const char *target; // the command at which the ending comes ("" : at once)
    std::function<bool(TWinManager &, const QString &pcDir)> start;
    std::vector<std::string> cleanup;
    bool answers = true; // ends by answers (a stream awaits none)
};

EKorvoOUTCOME OutcomeOf(Ending ending)
{
    switch (ending) {
    case END_DONE:
        return KORVO_OUTCOME_DONE;
    case END_ERROR:
    case END_ERROR_TEXT:
    case END_DEVASSERT:
        return KORVO_OUTCOME_MODULE_ERROR;
    case END_SILENCE:
    case END_VANISH:
    case END_CLOSED:
        return KORVO_OUTCOME_NO_ANSWER;
    case END_ENGINE:
        return KORVO_OUTCOME_LOCAL;
    case END_ABORT:
        return KORVO_OUTCOME_ABORTED;
    }
    return KORVO_OUTCOME_NONE;
}

// The module's answer to a line when no ending applies.
std::string PlainAnswer(const std::string &line)
{
    if (line == "AT I 0")
        return "\n10\t0\tKX31\r\n00\r";
    if (line == "AT I 13")
        return kHashAnswer;
    return "\n00\r";
}

class DialogueEndingsTest : public SessionFolderTest {
protected:
    void SetUp() override
    {
        SessionFolderTest::SetUp();
        mData = RandomBytes(300, 11);
        PcFile("data.bin", mData);
        PcFile("more.txt", "more\n");
        PcFile("app.qvc", CompiledBytes());
        PcFile("prog.sb", "DIM a\na = 1\na = 2\n");
        PcFile("batch.txt", "AT I 0\nAT I 3\nAT I 4\n");
        PcFile("keys.txt", "one\ntwo\n");
        PcFile("big.bin", RandomBytes(1 << 20, 5));
        WriteProgram("quick.sb", "DIM q\nq = 1\n");
        {
            // Compiled once, so that a run during a dialogue starts at once.
            SessionFixture f;
            ScriptedModule module;
            f.session.comms = SerialComms(module.Path());
            EXPECT_TRUE(f.session.OpenSession());
            f.session.StartEngine();
            EXPECT_EQ(f.session.BasicCommand("COMPILE \"quick\""), QVRC_SUCCESS);
        }
        // The compiler copy a KX31 with this language hash asks for.
        std::filesystem::copy_file(QV_TARVIK_PATH, mDir.file("Tarv_KX31_F870_7D2E"));
    }

    std::string mData;
};

const Dialogue kDialogues[] = {
    {"data file",
     "AT+FWRH",
     [](TWinManager &s, const QString &d) { return s.WriteDataFile(d + "/data.bin"); },
     {"AT+FCL", "AT+DEL \"data.bin\""}},
    {"replace",
     "AT+FWRH",
     [](TWinManager &s, const QString &d) { return s.ReplaceDataFile(d + "/data.bin"); },
     {"AT+FCL", "AT+DEL \"data\""}},
    {"multi replace",
     "AT+FWRH",
     [](TWinManager &s, const QString &d) {
         return s.ReplaceDataFiles({d + "/data.bin", d + "/more.txt"});
     },
     {"AT+FCL", "AT+DEL \"data\""}},
    {"compiled load",
     "AT+FWRH",
     [](TWinManager &s, const QString &d) { return s.LoadPrecompiled(d + "/app.qvc"); },
     {"AT+FCL", "AT+DEL \"app\" +"}},
    {"cross-compile",
     "AT I 13",
     [](TWinManager &s, const QString &d) { return s.CrossCompile(d + "/prog.sb", true, false); },
     {}},
    {"source",
     "a = 1",
     [](TWinManager &s, const QString &d) { return s.DownloadSource(d + "/prog.sb"); },
     {"AT+CMP END", "AT+DEL \"prog\" +"}},
    {"batch",
     "AT I 3",
     [](TWinManager &s, const QString &d) { return s.RunBatch(d + "/batch.txt"); },
     {}},
    {"key file",
     "AT+SKEYD",
     [](TWinManager &s, const QString &d) { return s.DownloadKeyFile(d + "/keys.txt"); },
     {}},
    {"user keys",
     "AT+CAT$",
     [](TWinManager &s, const QString &d) {
         TWinManager::UserKeyParameters keys;
         keys.startKey = 7;
         keys.maxBytesPerKey = 100;
         keys.keyFilePath = d + "/data.bin";
         return s.DownloadUserKeys(keys);
     },
     {}},
    {"one-shot", "AT+DIR", [](TWinManager &s, const QString &) { return s.ListDirectory(); }, {}},
    {"stream",
     "",
     [](TWinManager &s, const QString &d) { return s.StreamFile(d + "/big.bin"); },
     {},
     false},
};

TEST_F(DialogueEndingsTest, EveryDialogueEndsOnceInEveryWay)
{
    const QString pcDir = QString::fromStdString(mPcDir.path());
    for (const Dialogue &d : kDialogues) {
        for (int e = END_DONE; e <= END_ABORT; ++e) {
            const auto ending = Ending(e);
            if (!d.answers && ending >= END_ERROR && ending <= END_SILENCE)
                continue;
            SCOPED_TRACE(std::string(d.label) + ", " + kEndingNames[e]);
            auto module = std::make_unique<ScriptedModule>();
            bool reached = false;
            size_t targetIndex = 0;
            module->answer = [&](const std::string &line) {
                const bool hit = !reached && *d.target && line.rfind(d.target, 0) == 0;
                if (!hit)
                    return PlainAnswer(line);
                reached = true;
                targetIndex = module->lines.size();
                switch (ending) {
                case END_ERROR:
                    return std::string("\n01\tE00A\tFILE_ERROR\r");
                case END_ERROR_TEXT:
                    return std::string("\r\nERROR 12\r\n");
                case END_DEVASSERT:
                    return std::string("\nDEVASSERT here\r");
                case END_DONE:
                    return PlainAnswer(line);
                default:
                    return std::string(); // silence, or the test ends it
                }
            };
            SessionFixture f;
            f.session.comms = SerialComms(module->Path());
            ASSERT_TRUE(f.session.OpenSession());
            f.session.StartEngine();
            f.session.silenceLimitMs = 400;
            f.session.workFolder = QString::fromStdString(mDir.path());
            int ends = 0;
            QObject::connect(&f.session, &TWinManager::DialogueEnded, [&ends] { ++ends; });

            const bool started = d.start(f.session, pcDir);
            ASSERT_TRUE(started || ending == END_DONE);
            if (*d.target && ending != END_DONE) {
                ASSERT_TRUE(WaitFor([&] { return reached; }));
            }
            switch (ending) {
            case END_VANISH:
                module->Vanish();
                // The session notices the device is gone.
                EXPECT_TRUE(WaitFor([&] { return !f.session.IsPortOpen(); }, 5000));
                break;
            case END_CLOSED:
                f.session.ClosePort();
                break;
            case END_ENGINE:
                f.session.BasicCommand("RUN \"quick\"");
                break;
            case END_ABORT:
                f.session.AbortDialogue(QStringLiteral("test"));
                break;
            default:
                break;
            }
            ASSERT_TRUE(WaitFor([&] { return !f.session.DialogueRunning(); }, 20000));
            Pump(50);
            EXPECT_EQ(ends, 1);
            EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
            EXPECT_FALSE(f.session.AnswerAwaited());
            EXPECT_EQ(OpenFilesBelow(mPcDir.path()), 0);
            EXPECT_EQ(f.session.LastOutcome().kind, OutcomeOf(ending))
                << f.session.LastOutcome().detail.toStdString() << "\n"
                << Visible(f.view.panes[KORVO_PANE_TERMINAL].right(300).toStdString()) << "\n"
                << Visible(f.view.panes[KORVO_PANE_BASIC].right(300).toStdString());

            // What the write or compile left in the module is closed and
            // removed while the link works; a program that took the port,
            // a gone device or a closed port leave it named instead.
            const bool linkWorked =
                ending == END_SILENCE || ending == END_ABORT ||
                ((ending == END_ERROR || ending == END_ERROR_TEXT || ending == END_DEVASSERT) &&
                 d.cleanup.size() == 2 && d.cleanup[0] == "AT+FCL");
            if (!d.cleanup.empty() && linkWorked) {
                std::vector<std::string> after(module->lines.begin() + long(targetIndex),
                                               module->lines.end());
                EXPECT_EQ(after, d.cleanup);
                EXPECT_TRUE(f.session.LastOutcome().detail.contains("removed from the module"))
                    << f.session.LastOutcome().detail.toStdString();
            } else if (!d.cleanup.empty() && ending != END_DONE && d.answers) {
                EXPECT_TRUE(f.session.LastOutcome().detail.contains("incomplete") ||
                            ending == END_ERROR || ending == END_ERROR_TEXT ||
                            ending == END_DEVASSERT)
                    << f.session.LastOutcome().detail.toStdString();
            }

            // The next write finds the session ready and carries every byte.
            if (!f.session.IsPortOpen()) {
                if (ending == END_VANISH)
                    module = std::make_unique<ScriptedModule>();
                f.session.comms = SerialComms(module->Path());
                ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
            }
            module->answer = PlainAnswer;
            module->lines.clear();
            ASSERT_TRUE(f.session.ReplaceDataFile(pcDir + "/data.bin"));
            ASSERT_TRUE(WaitFor([&] { return !f.session.DialogueRunning(); }));
            EXPECT_EQ(f.session.LastOutcome().kind, KORVO_OUTCOME_DONE)
                << f.session.LastOutcome().detail.toStdString();
            EXPECT_TRUE(WrittenBytes(module->lines, "data") == mData);
        }
    }
}

// An abort while the command that opens the module's file (or compile) is
// outstanding: the late answer says whether something was opened, and what
// was is closed and removed; what was refused is left alone.
TEST_F(DialogueEndingsTest, AnAbortDuringTheOpeningCleansUpWhatTheAnswerOpened)
{
    const QString pcDir = QString::fromStdString(mPcDir.path());
    struct Case {
        int dialogue; // index into kDialogues
        const char *opening;
        std::vector<std::string> cleanupIfOpened;
    };
    const Case cases[] = {
        {0, "AT+FOW", {"AT+FCL", "AT+DEL \"data.bin\""}},
        {1, "AT+FOW", {"AT+FCL", "AT+DEL \"data\""}},
        {3, "AT+FOW", {"AT+FCL", "AT+DEL \"app\" +"}},
        {5, "AT+CMP", {"AT+CMP END", "AT+DEL \"prog\" +"}},
    };
    for (const Case &c : cases) {
        for (bool opened : {true, false}) {
            const Dialogue &d = kDialogues[c.dialogue];
            SCOPED_TRACE(std::string(d.label) + (opened ? ", opened" : ", refused"));
            ScriptedModule module;
            bool reached = false;
            size_t targetIndex = 0;
            module.answer = [&](const std::string &line) {
                if (reached || line.rfind(c.opening, 0) != 0)
                    return PlainAnswer(line);
                reached = true;
                targetIndex = module.lines.size();
                return std::string(); // answered after the abort
            };
            SessionFixture f;
            f.session.comms = SerialComms(module.Path());
            ASSERT_TRUE(f.session.OpenSession());
            ASSERT_TRUE(d.start(f.session, pcDir));
            ASSERT_TRUE(WaitFor([&] { return reached; }));
            f.session.AbortDialogue(QStringLiteral("test"));
            Pump(20);
            module.Send(opened ? "\n00\r" : "\n01\tE00A\tFILE_ERROR\r");
            ASSERT_TRUE(WaitFor([&] { return !f.session.DialogueRunning(); }));
            EXPECT_EQ(f.session.LastOutcome().kind, KORVO_OUTCOME_ABORTED);
            const std::vector<std::string> after(module.lines.begin() + long(targetIndex),
                                                 module.lines.end());
            EXPECT_EQ(after, opened ? c.cleanupIfOpened : std::vector<std::string>{});
            EXPECT_EQ(f.session.LastOutcome().detail.contains("removed from the module"), opened)
                << f.session.LastOutcome().detail.toStdString();
            EXPECT_FALSE(f.session.LastOutcome().detail.contains("may keep"))
                << f.session.LastOutcome().detail.toStdString();
        }
    }
}

// A module that talks before it is asked, and the late answer of a command
// given up on: neither is taken as the next command's answer.
TEST_F(DialogueEndingsTest, StaleInputIsShownNotTakenAsAnAnswer)
{
    ScriptedModule module;
    SessionFixture f;
    Open(f, module.Path());
    f.session.silenceLimitMs = 300;
    // Output that was waiting when the command went out.
    module.Send("booting\r\n\n00\r\n");
    Pump(100);
    module.answer = [](const std::string &line) { return PlainAnswer(line); };
    ASSERT_TRUE(f.session.SendCommand("AT I 13"));
    ASSERT_TRUE(WaitFor([&] { return !f.session.DialogueRunning(); }));
    ASSERT_EQ(f.session.LastOutcome().kind, KORVO_OUTCOME_DONE);
    const QList<QByteArray> lines = f.session.LastOutcome().answerLines;
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("10\t13\tF870 7D2E"));

    // AT I 0 goes unanswered; its late answer comes while nothing is awaited
    // and is only shown.
    module.answer = [](const std::string &) { return std::string(); };
    ASSERT_TRUE(f.session.SendCommand("AT I 0"));
    ASSERT_TRUE(WaitFor([&] { return !f.session.DialogueRunning(); }));
    EXPECT_EQ(f.session.LastOutcome().kind, KORVO_OUTCOME_NO_ANSWER);
    module.Send("\n10\t0\tLATE\r\n00\r");
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL].contains("LATE"); }));
    module.answer = [](const std::string &line) { return PlainAnswer(line); };
    ASSERT_TRUE(f.session.SendCommand("AT I 13"));
    ASSERT_TRUE(WaitFor([&] { return !f.session.DialogueRunning(); }));
    ASSERT_EQ(f.session.LastOutcome().answerLines.size(), 2);
    EXPECT_TRUE(f.session.LastOutcome().answerLines[0].contains("F870 7D2E"));
}

// Answers that end with CR LF or LF only are the same answers.
TEST_F(DialogueEndingsTest, LineEndsOfAnyFormAreTheSameAnswers)
{
    for (const std::string end : {"\r", "\r\n", "\n"}) {
        SCOPED_TRACE(Visible(end));
        ScriptedModule module([&](const std::string &) { return "\n00" + end; });
        SessionFixture f;
        Open(f, module.Path());
        const QString path = PcFile("lines.bin", mData);
        ASSERT_TRUE(f.session.ReplaceDataFile(path));
        ASSERT_TRUE(WaitFor([&] { return !f.session.DialogueRunning(); }));
        EXPECT_EQ(f.session.LastOutcome().kind, KORVO_OUTCOME_DONE)
            << f.session.LastOutcome().detail.toStdString();
        EXPECT_TRUE(WrittenBytes(module.lines, "lines") == mData);
    }
}

} // namespace

namespace {

// Ctrl+C in the BASIC pane: a program without an EVCTRLC handler stops at
// once; one with a handler gets the event, and a second Ctrl+C within two
// seconds stops it. The engine takes commands again afterwards.
TEST_F(DialogueEndingsTest, CtrlCStopsAProgram)
{
    ScriptedModule module;
    SessionFixture f;
    f.session.comms = SerialComms(module.Path());
    ASSERT_TRUE(f.session.OpenSession());
    f.session.StartEngine();
    WriteProgram("spin.sb", "DIM n\nDO\n  n = n + 1\nDOWHILE 1\n");
    WriteProgram("handled.sb", "DIM c\nFUNCTION OnC()\n  c = c + 1\nENDFUNC 0\n"
                               "ONEVENT EVCTRLC CALL OnC\nDO\n  WAITEVENT\nDOWHILE 1\n");
    ASSERT_EQ(f.session.BasicCommand("COMPILE \"spin\""), QVRC_SUCCESS);
    ASSERT_EQ(f.session.BasicCommand("COMPILE \"handled\""), QVRC_SUCCESS);

    QTimer::singleShot(200, [&] { f.session.BasicKey(KORVO_KEY_CTRL_C); });
    f.session.BasicCommand("RUN \"spin\"");
    EXPECT_TRUE(f.session.ProgramAborted());
    EXPECT_EQ(f.session.EngineState(), APP_STATE_IMMEDIATE);

    bool runningAfterFirst = false;
    QTimer::singleShot(200, [&] {
        f.session.BasicKey(KORVO_KEY_CTRL_C);
        QTimer::singleShot(300, [&] {
            runningAfterFirst = f.session.ProgramRunning();
            f.session.BasicKey(KORVO_KEY_CTRL_C);
        });
    });
    f.session.BasicCommand("RUN \"handled\"");
    EXPECT_TRUE(runningAfterFirst) << "the first Ctrl+C is the program's";
    EXPECT_TRUE(f.session.ProgramAborted());
    EXPECT_EQ(f.session.EngineState(), APP_STATE_IMMEDIATE);
    EXPECT_EQ(f.session.BasicCommand("AT I 0"), QVRC_SUCCESS);
}

} // namespace

namespace {

// Against vmodule on a pseudo-terminal and TCP: an aborted write leaves no
// file in the module's folder (the session closes and removes it, or the
// module drops it when the TCP peer leaves), and the next write is whole.
TEST_F(DialogueEndingsTest, AnEndedWriteLeavesNoIncompleteFileInTheModule)
{
    const std::string bytes = RandomBytes(256 * 1024, 9);
    const QString path = PcFile("big.dat", bytes);
    for (bool tcp : {false, true}) {
        for (bool closePort : {false, true}) {
            if (closePort && !tcp)
                continue; // a closed pseudo-terminal leaves the module nobody to tell
            SCOPED_TRACE(std::string(tcp ? "TCP" : "pseudo-terminal") +
                         (closePort ? ", port closed" : ", abort"));
            TestTempDir moduleDir;
            VmoduleProcess module(
                tcp ? std::vector<std::string>{"--tcp", "0", "--dir", moduleDir.path()}
                    : std::vector<std::string>{"--pty", "--dir", moduleDir.path()});
            SessionFixture f;
            f.session.comms =
                tcp ? TcpClientComms(module.Announce()) : SerialComms(module.Announce());
            ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
            if (tcp) {
                ASSERT_TRUE(WaitFor([&] { return f.session.TcpConnected(); }));
            }
            ASSERT_TRUE(f.session.ReplaceDataFile(path));
            ASSERT_TRUE(WaitFor([&] { return f.session.CurrentTransfer().position > 4096; }));
            if (closePort)
                f.session.ClosePort();
            else
                f.session.AbortDialogue(QStringLiteral("test"));
            ASSERT_TRUE(WaitFor([&] { return !f.session.DialogueRunning(); }));
            EXPECT_EQ(f.session.LastOutcome().kind,
                      closePort ? KORVO_OUTCOME_NO_ANSWER : KORVO_OUTCOME_ABORTED);
            EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(moduleDir.file("big")); }))
                << "an incomplete file stayed in the module";

            if (closePort) {
                ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
                ASSERT_TRUE(WaitFor([&] { return f.session.TcpConnected(); }));
            }
            ASSERT_TRUE(f.session.ReplaceDataFile(path));
            ASSERT_TRUE(WaitFor([&] { return !f.session.DialogueRunning(); }, 60000));
            EXPECT_EQ(f.session.LastOutcome().kind, KORVO_OUTCOME_DONE);
            EXPECT_TRUE(TestReadFile(moduleDir.file("big")) == bytes);
        }
    }
}

} // namespace
