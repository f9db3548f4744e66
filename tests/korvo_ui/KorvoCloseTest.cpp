// Closing Korvo while a program runs: the korvo program itself as a child
// process, its window closed by a termination signal as a desktop session
// closes it, must end with the program stopped and its work saved.
#include "KorvoUiTestSupport.h"
#include "terminal/TerminalPrograms.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Sends AT I 0, then keeps running: a busy loop, or a wait for user input.
const std::string kQueryThenLoop = "DIM n, q$\n"
                                   "q$ = \"AT I 0\\r\"\n"
                                   "n = UARTWRITE(q$)\n"
                                   "DO\n"
                                   "  n = n + 1\n"
                                   "DOWHILE 1\n";
const std::string kQueryThenAsk = "DIM n, q$\n"
                                  "q$ = \"AT I 0\\r\"\n"
                                  "n = UARTWRITE(q$)\n"
                                  "q$ = INLINE(\"name?\")\n";

} // namespace

TEST(KorvoClose, ASignalClosesTheWindowOfARunningProgramAndTheProcessEnds)
{
    struct Case {
        const char *name;
        const std::string &program;
        int signal;
    };
    const Case cases[] = {
        {"busy loop, SIGTERM", kQueryThenLoop, SIGTERM},
        {"user input, SIGTERM", kQueryThenAsk, SIGTERM},
        {"busy loop, SIGHUP", kQueryThenLoop, SIGHUP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        VmodulePty module;
        {
            KorvoWindow korvo({"ACCEPT", "COM=" + module.Path()});
            ASSERT_TRUE(CompileLines(korvo->Session(), "autorun.qv", c.program));
        }
        QFile::remove(QStringLiteral("Korvo.aut.txt"));
        QProcess korvo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        korvo.setProcessEnvironment(environment);
        korvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        korvo.start(QStringLiteral(QV_KORVO_PATH), {"ACCEPT", "COM=" + module.Path()});
        ASSERT_TRUE(korvo.waitForStarted(20000));
        ASSERT_TRUE(
            WaitFor([&] { return module.Log().find("< AT I 0") != std::string::npos; }, 60000))
            << "the program runs";
        ::kill(pid_t(korvo.processId()), c.signal);
        EXPECT_TRUE(korvo.waitForFinished(15000)) << "no Korvo outlives its window";
        EXPECT_EQ(korvo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(korvo.exitCode(), 0);
        EXPECT_TRUE(QFile::exists(QStringLiteral("Korvo.aut.txt"))) << "the window's close ran";
        if (korvo.state() != QProcess::NotRunning) {
            korvo.kill();
            korvo.waitForFinished(5000);
        }
    }
}
