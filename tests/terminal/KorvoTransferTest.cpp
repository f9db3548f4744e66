// Writing files into the module and the answer machinery: byte-identical
// files in vmodule's folder for every chunk mode and limit, the exact chunks,
// the module names, and the failure paths (error answers, DEVASSERT, a module
// that stops answering, an endless line, operations refused meanwhile), and
// how the session reports each ending.
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TransferTest = SessionFolderTest;

} // namespace

// For each file size, hex mode and chunk limit, a random file is replaced into vmodule over a pty,
// and the module's copy is compared byte for byte with the PC file. The loops give 5 sizes times 2
// modes times 4 limits, which is 40 cases, plus four cases of 65536 bytes.
TEST_F(TransferTest, FilesArriveByteIdenticalInEveryModeAndLimit)
{
    TestTempDir moduleDir;
    VmoduleProcess module({"--pty", "--dir", moduleDir.path()});
    SessionFixture f;
    Open(f, module.Announce());
    struct Case {
        size_t size;
        bool hex;
        const char *limit;
    };
    std::vector<Case> cases;
    // "abc" is not a number and is taken as the lowest limit, 16. Sizes 31 and 32 straddle one
    // full hex chunk at the limit 70, which carries 31 bytes.
    for (size_t size : {0, 1, 31, 32, 1000})
        for (bool hex : {true, false})
            for (const char *limit : {"16", "70", "1008", "abc"})
                cases.push_back({size, hex, limit});
    for (bool hex : {true, false})
        for (const char *limit : {"70", "1008"})
            cases.push_back({65536, hex, limit});
    // The seed rises with each case, so every case gets different content that is the same on
    // every run.
    unsigned seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << (c.hex ? "AT+FWRH" : "AT+FWR")
                                        << ", limit " << c.limit);
        std::string bytes = RandomBytes(c.size, seed++);
        QString path = PcFile("data.bin", bytes);
        // The session's settings are changed between dialogues, and each transfer uses the
        // settings current when it starts.
        f.session.useFwrh = c.hex;
        f.session.chunkLimitText = QString::fromLatin1(c.limit);
        // Clearing the pane lets the endsWith check below see only this transfer's output.
        f.view.panes[KORVO_PANE_TERMINAL].clear();
        // ReplaceDataFile returns once the dialogue has started, and WaitIdle waits for it to end.
        ASSERT_TRUE(f.session.ReplaceDataFile(path));
        ASSERT_TRUE(WaitIdle(f));
        ASSERT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].endsWith("+++ DONE +++\n\r"))
            << f.view.panes[KORVO_PANE_TERMINAL].right(300).toStdString();
        // The module stores the file under its name without the extension, so "data.bin" becomes
        // "data".
        EXPECT_EQ(TestReadFile(moduleDir.file("data")), bytes);
    }
}

TEST_F(TransferTest, ChunksAreCutAtTheLimit)
{
    ScriptedModule module;
    SessionFixture f;
    Open(f, module.Path());

    // AT+FWRH at the default limit: 31 bytes (62 digits) a chunk.
    std::string bytes(70, '\x5A');
    // 70 bytes at the default limit give two chunks of 31 bytes and one of 8, then AT+FCL.
    ASSERT_TRUE(f.session.WriteDataFile(PcFile("z.bin", bytes)));
    ASSERT_TRUE(WaitIdle(f));
    std::string chunk = "AT+FWRH \"";
    for (int i = 0; i < 31; ++i)
        chunk += "5A";
    chunk += "\"";
    EXPECT_EQ(module.lines, (std::vector<std::string>{"AT+FOW \"z.bin\"", chunk, chunk,
                                                      "AT+FWRH \"5A5A5A5A5A5A5A5A\"", "AT+FCL"}));

    // AT+FWR: a chunk ends right after an encoded CR.
    module.lines.clear();
    f.session.useFwrh = false;
    // In AT+FWR text the quote is sent as \22 and the CR as \r. The chunk closes right after the
    // CR, so the LF and "C" go in a second chunk, and AT+FOW and AT+FCL make four lines in all.
    ASSERT_TRUE(f.session.WriteDataFile(PcFile("t.bin", "AB\"\r\nC")));
    ASSERT_TRUE(WaitIdle(f));
    ASSERT_EQ(module.lines.size(), 4u);
    EXPECT_EQ(module.lines[1], "AT+FWR \"AB\\22\\r\"");
    EXPECT_EQ(module.lines[2], "AT+FWR \"\\nC\"");

    // Limits outside 16..1008 are taken as the nearest end.
    struct LimitCase {
        const char *text;
        size_t bytesPerChunk;
    };
    // In hex mode these cases fit (limit - 8) / 2 bytes a chunk. "abc" and "" fall to 16, which
    // gives 4 bytes, and "5000" clamps to 1008, which gives 500. 1200 bytes ensure that the first
    // chunk is a full one.
    for (LimitCase c : {LimitCase{"abc", 4}, LimitCase{"5000", 500}, LimitCase{"", 4}}) {
        SCOPED_TRACE(c.text);
        module.lines.clear();
        f.session.useFwrh = true;
        f.session.chunkLimitText = QString::fromLatin1(c.text);
        ASSERT_TRUE(f.session.WriteDataFile(PcFile("l.bin", std::string(1200, '\x01'))));
        ASSERT_TRUE(WaitIdle(f));
        ASSERT_GE(module.lines.size(), 3u);
        // lines[1] is the first chunk after AT+FOW. Its length is the command with its empty
        // quotes, 10 characters, plus two hex digits for each byte.
        EXPECT_EQ(module.lines[1].size(), std::string("AT+FWRH \"\"").size() + 2 * c.bytesPerChunk);
    }
}

TEST_F(TransferTest, ModuleNamesAndTheMultiFileSummary)
{
    // Only AT I 13 gets the hash answer, and every other line is answered "\n00\r".
    ScriptedModule module(
        [](const std::string &line) { return line == "AT I 13" ? kHashAnswer : "\n00\r"; });
    SessionFixture f;
    Open(f, module.Path());
    QString cfg = PcFile("cfg.data.txt", "x");
    ASSERT_TRUE(f.session.ReplaceDataFile(cfg));
    ASSERT_TRUE(WaitIdle(f));
    // A replace deletes and then opens the module name cut at the first dot, so "cfg.data.txt"
    // becomes "cfg".
    EXPECT_EQ(module.lines[0], "AT+DEL \"cfg\"");
    EXPECT_EQ(module.lines[1], "AT+FOW \"cfg\"");
    module.lines.clear();
    ASSERT_TRUE(f.session.WriteDataFile(cfg));
    ASSERT_TRUE(WaitIdle(f));
    // A plain write keeps the whole file name.
    EXPECT_EQ(module.lines[0], "AT+FOW \"cfg.data.txt\"");

    module.lines.clear();
    f.view.panes[KORVO_PANE_TERMINAL].clear();
    // Several files are replaced in turn, starting by deleting the first one. When all are done, a
    // summary lists the module names between rule lines and gives the count.
    ASSERT_TRUE(f.session.ReplaceDataFiles({PcFile("one.txt", "1"), PcFile("two.txt", "22")}));
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL].contains("downloaded"); }));
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_EQ(module.lines.front(), "AT+DEL \"one\"");
    EXPECT_TRUE(std::find(module.lines.begin(), module.lines.end(), "AT+FOW \"two\"") !=
                module.lines.end());
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].endsWith(
        "\n\n--------------------------->\none\ntwo\n--------------------------->"
        "\nTotal 2 files downloaded\n+++ DONE +++\n\r"))
        << f.view.panes[KORVO_PANE_TERMINAL].toStdString();

    module.lines.clear();
    // A compiled load first asks AT I 13 and then deletes "app" with a trailing "+", the same form
    // EraseApplication uses for "prog".
    ASSERT_TRUE(f.session.LoadPrecompiled(PcFile("app.v1.qvc", CompiledBytes())));
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_EQ(module.lines[0], "AT I 13");
    EXPECT_EQ(module.lines[1], "AT+DEL \"app\" +");
    // Each one-shot command waits for its answer before the next may start.
    EXPECT_TRUE(f.session.EraseApplication(QStringLiteral("/x/prog.sb")));
    // EraseApplication's dialogue is still open, so ListDirectory is refused and sends nothing.
    EXPECT_FALSE(f.session.ListDirectory());
    ASSERT_TRUE(WaitIdle(f));
    // A data file is erased under its name with the extension, "cfg.txt", and without the "+".
    EXPECT_TRUE(f.session.EraseDataFile(QStringLiteral("/x/cfg.txt")));
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_TRUE(f.session.ListDirectory());
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_TRUE(f.session.RunApplication(QStringLiteral("/x/prog.sb")));
    // The load's own lines come first, so at least nine lines mean that the four one-shot commands
    // have all arrived.
    ASSERT_TRUE(WaitFor([&] { return module.lines.size() >= 9; }));
    EXPECT_EQ(std::vector<std::string>(module.lines.end() - 4, module.lines.end()),
              (std::vector<std::string>{"AT+DEL \"prog\" +", "AT+DEL \"cfg.txt\"", "AT+DIR",
                                        "AT+RUN \"prog\""}));
}

TEST_F(TransferTest, ErrorAnswersEndTheDialogueWithTheBoxOnlyWhileWriting)
{
    ScriptedModule module;
    SessionFixture f;
    Open(f, module.Path());
    QString path = PcFile("e.bin", std::string(100, 'e'));
    const std::string error = "\n01\tE00A\tFILE_ERROR\r";

    // An error answer to AT+DEL ends the dialogue with the error notice in the pane but no message
    // box.
    module.answer = [&](const std::string &line) {
        return line.rfind("AT+DEL", 0) == 0 ? error : std::string("\n00\r");
    };
    ASSERT_TRUE(f.session.ReplaceDataFile(path));
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_TRUE(f.view.messages.isEmpty());
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].endsWith(QString::fromStdString(error) +
                                                           "\n\r??? ERROR ???\n\r"));

    // An error answer to a chunk, while writing, opens one message box. The session then closes
    // and deletes the incomplete module file.
    module.answer = [&](const std::string &line) {
        return line.rfind("AT+FWRH", 0) == 0 ? error : std::string("\n00\r");
    };
    ASSERT_TRUE(f.session.ReplaceDataFile(path));
    ASSERT_TRUE(WaitIdle(f));
    ASSERT_EQ(f.view.messages.size(), 1);
    EXPECT_TRUE(f.view.messages[0].startsWith("File System May be full: The File System in the "
                                              "module may be full, please enter command\nATZ"));
    // No chunk after the error: the module's file is closed and removed, and
    // no watchdog message comes later.
    ASSERT_GE(module.lines.size(), 3u);
    // The failing chunk is third from the end: only AT+FCL and AT+DEL "e" follow it.
    EXPECT_EQ(module.lines[module.lines.size() - 3].rfind("AT+FWRH", 0), 0u);
    EXPECT_EQ(module.lines[module.lines.size() - 2], "AT+FCL");
    EXPECT_EQ(module.lines.back(), "AT+DEL \"e\"");
    EXPECT_TRUE(
        f.view.panes[KORVO_PANE_TERMINAL].endsWith("//incomplete e removed from the module\n"));
    // The outcome stays MODULE_ERROR, and its detail gains the removal note.
    EXPECT_EQ(f.session.LastOutcome().kind, KORVO_OUTCOME_MODULE_ERROR);
    EXPECT_TRUE(f.session.LastOutcome().detail.endsWith("; incomplete e removed from the module"));
    // Events are pumped for 2.3 s to check that no Not Responding notice appears later.
    Pump(2300);
    EXPECT_FALSE(f.view.panes[KORVO_PANE_TERMINAL].contains("Not Responding"));

    // "ERROR " lines fail too; "\nOK\r" is shown and taken as success.
    module.answer = [](const std::string &line) {
        return line.rfind("AT+FCL", 0) == 0 ? std::string("\nERROR 12\r") : std::string("\nOK\r");
    };
    f.view.panes[KORVO_PANE_TERMINAL].clear();
    ASSERT_TRUE(f.session.ReplaceDataFile(path));
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].contains("\nOK\r"));
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].contains("\nERROR 12\r\n\r??? ERROR ???\n\r"));
    EXPECT_EQ(module.lines.back(), "AT+DEL \"e\"");
}

TEST_F(TransferTest, DevassertAndAnEndlessLine)
{
    ScriptedModule module;
    SessionFixture f;
    Open(f, module.Path());
    // The text before the newline, "x", is ordinary output. The line that starts with DEVASSERT is
    // shown after the notice.
    module.answer = [](const std::string &line) {
        return line.rfind("AT+FOW", 0) == 0 ? std::string("x\nDEVASSERT here\r")
                                            : std::string("\n00\r");
    };
    ASSERT_TRUE(f.session.ReplaceDataFile(PcFile("d.bin", "d")));
    ASSERT_TRUE(WaitIdle(f));
    // The line before the assertion is output; the assertion's own line
    // follows the notice.
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].contains("x\n\n\r??? DEVASSERT ???\n\r"
                                                           "DEVASSERT here\r"));

    // 2000 bytes without CR during a dialogue: the buffer is flushed with a
    // notice, and the dialogue goes on with the next bytes.
    module.answer = [&](const std::string &line) {
        // 2000 bytes with no CR trigger the flush notice. The dialogue is not ended and stays at
        // ACTION_FILE_DELETING waiting for a real answer.
        return line.rfind("AT+DEL", 0) == 0 ? std::string(2000, 'g') : std::string("\n00\r");
    };
    f.view.panes[KORVO_PANE_TERMINAL].clear();
    ASSERT_TRUE(f.session.ReplaceDataFile(PcFile("d.bin", "d")));
    ASSERT_TRUE(WaitFor([&] { return f.view.panes[KORVO_PANE_TERMINAL].contains("FLUSH"); }));
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].contains("\r\n<<Client: FLUSH>>\r\n"));
    EXPECT_EQ(f.session.actionState(), ACTION_FILE_DELETING);
    // The answer sent by hand lets the delete step finish, and the write then runs to "+++ DONE
    // +++".
    module.Send("\n00\r");
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].endsWith("+++ DONE +++\n\r"));
}

TEST_F(TransferTest, AnUnreadableFileDeletesNothingInTheModule)
{
    ScriptedModule module;
    SessionFixture f;
    Open(f, module.Path());
    // A file nobody may read: no permission bits, or a write-only system file
    // (permissions do not stop root).
    QString path = PcFile("locked.bin", "x");
    // Removing every permission bit works for a normal user. Root can still open the file, so a
    // write-only sysfs file is tried instead, and the test is skipped if neither can be made
    // unreadable.
    fs::permissions(path.toStdString(), fs::perms::none);
    for (const char *writeOnly : {"/sys/bus/pci/rescan", "/sys/bus/pci/drivers_probe"})
        if (QFile(path).open(QIODevice::ReadOnly) && fs::exists(writeOnly))
            path = QString::fromLatin1(writeOnly);
    if (QFile(path).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no file here that this user cannot read";
    // Opening fails before any line is sent, so nothing is deleted in the module, and the outcome
    // is LOCAL.
    EXPECT_FALSE(f.session.ReplaceDataFile(path));
    EXPECT_EQ(f.session.LastOutcome().kind, KORVO_OUTCOME_LOCAL);
    // The pump gives any stray line time to reach the module before the check.
    Pump(200);
    EXPECT_TRUE(module.lines.empty());
    EXPECT_EQ(f.session.actionState(), ACTION_IDLE);
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].contains("Could not open"));
}

TEST_F(TransferTest, AFileThatFailsToReadIsNotReportedAsWritten)
{
    ScriptedModule module;
    SessionFixture f;
    Open(f, module.Path());
    // Reading this file fails with an input/output error at its first byte.
    ASSERT_TRUE(f.session.WriteDataFile(QStringLiteral("/proc/self/mem")));
    ASSERT_TRUE(WaitIdle(f));
    // The module's file is closed and removed: it would look complete.
    ASSERT_TRUE(WaitFor([&] { return module.lines.size() == 3; }));
    EXPECT_EQ(module.lines,
              (std::vector<std::string>{"AT+FOW \"mem\"", "AT+FCL", "AT+DEL \"mem\""}));
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].contains("??? Could not read /proc/self/mem"));
    EXPECT_FALSE(f.view.panes[KORVO_PANE_TERMINAL].contains("DONE"));
}

TEST_F(TransferTest, OperationsAreRefusedDuringADialogueAndWithoutAPort)
{
    ScriptedModule module;
    // With no answers, the first dialogue stays open after its AT+DEL.
    module.answer = [](const std::string &) { return std::string(); }; // never answers
    SessionFixture f;
    QString path = PcFile("r.bin", "r");
    // With no open port the operation is refused. After opening, a missing PC file is refused
    // before anything is sent.
    EXPECT_FALSE(f.session.ReplaceDataFile(path)) << "no port";
    Open(f, module.Path());
    EXPECT_FALSE(f.session.ReplaceDataFile(QString::fromStdString(mPcDir.file("no-such-file"))));
    ASSERT_TRUE(f.session.ReplaceDataFile(path));
    ASSERT_TRUE(WaitFor([&] { return module.lines.size() == 1; }));
    // Every operation is refused while the dialogue is open. Only the first AT+DEL has been sent,
    // and the state stays ACTION_FILE_DELETING.
    EXPECT_FALSE(f.session.WriteDataFile(path));
    EXPECT_FALSE(f.session.ReplaceDataFiles({path}));
    EXPECT_FALSE(f.session.LoadPrecompiled(path));
    EXPECT_FALSE(f.session.EraseApplication(path));
    EXPECT_FALSE(f.session.EraseDataFile(path));
    EXPECT_FALSE(f.session.ListDirectory());
    EXPECT_FALSE(f.session.RunApplication(path));
    EXPECT_FALSE(f.session.DownloadSource(path));
    EXPECT_FALSE(f.session.RunBatch(path));
    EXPECT_FALSE(f.session.DownloadKeyFile(path));
    EXPECT_FALSE(f.session.StreamFile(path));
    EXPECT_FALSE(f.session.CrossCompile(path, true, true));
    EXPECT_EQ(module.lines.size(), 1u);
    EXPECT_EQ(f.session.actionState(), ACTION_FILE_DELETING);
}

TEST_F(TransferTest, AModuleThatStopsAnsweringIsReportedOnceAndTheNextDownloadWorks)
{
    TestTempDir moduleDir;
    VmoduleProcess module({"--tcp", "0", "--dir", moduleDir.path()});
    SessionFixture f;
    f.session.comms = TcpClientComms(module.Announce());
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
    ASSERT_TRUE(WaitFor([&] { return f.session.TcpConnected(); }));
    // Large enough that the module cannot finish before it is stopped.
    std::string bytes = RandomBytes(1 << 20, 3);
    QString path = PcFile("big.bin", bytes);
    pid_t pid = module.Pid();
    ASSERT_TRUE(f.session.ReplaceDataFile(path));
    // The module is stopped with SIGSTOP once the session is writing chunks, so the session's wait
    // for an answer ends the dialogue.
    ASSERT_TRUE(WaitFor([&] { return f.session.actionState() == ACTION_FILE_WRITING; }));
    kill(pid, SIGSTOP); // the module stops answering in the middle
    ASSERT_TRUE(WaitIdle(f, 30000));
    // Exactly one Not Responding notice is allowed. On failure, the outcome detail and the pane's
    // tail are printed.
    ASSERT_EQ(f.view.panes[KORVO_PANE_TERMINAL].count("??? Module Not Responding ???"), 1)
        << f.session.LastOutcome().detail.toStdString() << "\n"
        << Visible(f.view.panes[KORVO_PANE_TERMINAL].right(400).toStdString());
    // After SIGCONT the module's late answers reach the pane as plain output, without a second
    // notice.
    kill(pid, SIGCONT);
    Pump(500); // its late answer is shown as plain output
    EXPECT_EQ(f.view.panes[KORVO_PANE_TERMINAL].count("??? Module Not Responding ???"), 1);

    // The module was told to close its half-written file, so the next
    // download finds it ready.
    EXPECT_TRUE(
        f.view.panes[KORVO_PANE_TERMINAL].contains("??? Module Not Responding ???\n\rAT+FCL\r"));
    ASSERT_TRUE(f.session.ReplaceDataFile(path));
    ASSERT_TRUE(WaitIdle(f, 120000));
    EXPECT_TRUE(f.view.panes[KORVO_PANE_TERMINAL].endsWith("+++ DONE +++\n\r"))
        << f.view.panes[KORVO_PANE_TERMINAL].right(300).toStdString();
    // EXPECT_TRUE is used so that a mismatch does not print both megabyte strings.
    EXPECT_TRUE(TestReadFile(moduleDir.file("big")) == bytes);
}

// Every way a dialogue ends is reported as its outcome: the first failure
// stands over a later success line, and the next operation starts afresh.
TEST_F(TransferTest, EveryEndingIsReportedAsItsOutcome)
{
    ScriptedModule module;
    SessionFixture f;
    Open(f, module.Path());
    const QString data = PcFile("o.bin", std::string(40, 'o'));
    const QString batch = PcFile("b.txt", "AT I 0\n");
    const QString source = PcFile("m.sb", "DIM a\n#include \"gone.sb\"\na = 1\n");
    // answerTo gives the reply to lines that start with the command and "\n00\r" to all others. An
    // empty command matches every line.
    auto answerTo = [](const char *command, const std::string &reply) {
        return [=](const std::string &line) {
            return line.rfind(command, 0) == 0 ? reply : std::string("\n00\r");
        };
    };
    auto write = [&] { return f.session.ReplaceDataFile(data); };
    struct Case {
        const char *label;
        std::function<std::string(const std::string &)> answer;
        std::function<bool()> start;
        EKorvoOUTCOME kind;
        const char *detail; // held by the outcome's detail
    };
    // The missing-include case ends LOCAL naming "gone.sb", even though AT+CMP END was then
    // answered with success: the first failure stands.
    const Case cases[] = {
        {"a file written", answerTo("", "\n00\r"), write, KORVO_OUTCOME_DONE, ""},
        {"an error answer", answerTo("AT+DEL", "\n01\tE00A\tFILE_ERROR\r"), write,
         KORVO_OUTCOME_MODULE_ERROR, "the module answered an error: 01\tE00A\tFILE_ERROR"},
        {"an ERROR line", answerTo("AT+FCL", "\nERROR 12\r"), write, KORVO_OUTCOME_MODULE_ERROR,
         "the module answered an error: ERROR 12"},
        {"an assertion", answerTo("AT+FOW", "x\nDEVASSERT here\r"), write,
         KORVO_OUTCOME_MODULE_ERROR, "the module reported an assertion: DEVASSERT here"},
        {"no answer", answerTo("AT+FWRH", ""), write, KORVO_OUTCOME_NO_ANSWER,
         "the module did not answer"},
        {"a file that fails to read", answerTo("", "\n00\r"),
         [&] { return f.session.WriteDataFile(QStringLiteral("/proc/self/mem")); },
         KORVO_OUTCOME_LOCAL, "Could not read /proc/self/mem"},
        {"a batch", answerTo("", "\n00\r"), [&] { return f.session.RunBatch(batch); },
         KORVO_OUTCOME_DONE, ""},
        {"a missing include, then AT+CMP END answered", answerTo("", "\n00\r"),
         [&] { return f.session.DownloadSource(source); }, KORVO_OUTCOME_LOCAL, "gone.sb"},
        {"a stream", answerTo("", "\n00\r"), [&] { return f.session.StreamFile(data); },
         KORVO_OUTCOME_DONE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        module.answer = c.answer;
        ASSERT_TRUE(c.start());
        // Some starts fail or finish at once. When a dialogue is still running, its outcome must
        // read NONE, which shows that the previous case's outcome was cleared.
        if (f.session.actionState() != ACTION_IDLE) {
            EXPECT_EQ(f.session.LastOutcome().kind, KORVO_OUTCOME_NONE);
        }
        ASSERT_TRUE(WaitIdle(f));
        EXPECT_EQ(f.session.LastOutcome().kind, c.kind)
            << f.session.LastOutcome().detail.toStdString();
        EXPECT_TRUE(f.session.LastOutcome().detail.contains(QString::fromLatin1(c.detail)))
            << f.session.LastOutcome().detail.toStdString();
        // The pump lets late answers of a failed dialogue pass before the next case starts.
        Pump(50); // late answers of a failed dialogue pass before the next
    }
}

// A compiled load is checked before anything is written: a file that is not
// a compiled program is refused before anything is sent; a program whose
// language hash is not the module's answer to AT I 13 (or an answer without
// one) is written only when the user chooses to load it anyway.
TEST_F(TransferTest, ACompiledLoadChecksTheProgramAndItsLanguageHash)
{
    struct Case {
        const char *label;
        std::string file;
        std::string hashAnswer;
        bool loadAnyway;
        bool asked;
        bool written;
        EKorvoOUTCOME outcome;
        QString detail; // held by the outcome's detail
    };
    // A text file is refused before anything is sent and without a question. A matching hash is
    // loaded without asking. A different hash, or an answer without one, asks the question, and
    // only the user's yes (confirmAnswer) writes the file.
    const Case cases[] = {
        {"a text file", "+++ DONE +++ is a text\n", kHashAnswer, true, false, false,
         KORVO_OUTCOME_LOCAL, "app.qvc is not a compiled program: "},
        {"the module's hash", CompiledBytes(), kHashAnswer, false, false, true, KORVO_OUTCOME_DONE,
         ""},
        {"another hash, not loaded", CompiledBytes(0x1234, 0xABCD), kHashAnswer, false, true, false,
         KORVO_OUTCOME_LOCAL,
         "language hash mismatch: app.qvc has 1234 ABCD, the module answers F870 7D2E"},
        {"another hash, loaded anyway", CompiledBytes(0x1234, 0xABCD), kHashAnswer, true, true,
         true, KORVO_OUTCOME_DONE, ""},
        {"no hash in the answer", CompiledBytes(), "\n00\r", false, true, false,
         KORVO_OUTCOME_MODULE_ERROR, "the module's answer to AT I 13 holds no language hash"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh module and session for each case keep lines, questions and outcomes from
        // carrying over between cases.
        ScriptedModule module(
            [&](const std::string &line) { return line == "AT I 13" ? c.hashAnswer : "\n00\r"; });
        SessionFixture f;
        Open(f, module.Path());
        f.view.confirmAnswer = c.loadAnyway;
        const QString path = PcFile("app.qvc", c.file);
        f.session.LoadPrecompiled(path);
        ASSERT_TRUE(WaitIdle(f));
        // Serving for 100 ms with a condition that is never true collects any line the session
        // sends after going idle.
        module.Serve([] { return false; }, 100); // anything sent late
        EXPECT_EQ(f.session.LastOutcome().kind, c.outcome);
        EXPECT_TRUE(f.session.LastOutcome().detail.contains(c.detail))
            << f.session.LastOutcome().detail.toStdString();
        EXPECT_EQ(f.view.questions.size(), c.asked ? 1 : 0)
            << f.view.questions.join('\n').toStdString();
        if (c.asked) {
            EXPECT_TRUE(f.view.questions[0].contains(c.detail));
        }
        // A write is detected both by AT+FOW "app" and by the preceding AT+DEL "app" +. Both must
        // agree with the case, so nothing is deleted unless it is written.
        const bool anyWrite = std::find(module.lines.begin(), module.lines.end(),
                                        "AT+FOW \"app\"") != module.lines.end();
        EXPECT_EQ(anyWrite, c.written);
        EXPECT_EQ(std::find(module.lines.begin(), module.lines.end(), "AT+DEL \"app\" +") !=
                      module.lines.end(),
                  c.written)
            << "nothing is deleted unless written";
        // A local refusal with no question means that not even AT I 13 was sent.
        if (c.outcome == KORVO_OUTCOME_LOCAL && !c.asked) {
            EXPECT_TRUE(module.lines.empty()) << "nothing was sent";
        }
    }
}
