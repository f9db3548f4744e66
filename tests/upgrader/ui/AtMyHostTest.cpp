// The configuration dialog's port test on real ports: a pseudo-terminal, a
// port that does not exist and one that is already in use.
#include "session/AtMyHost.h"

#include "core/AtComPort.h"
#include "session/PelvoTrace.h"

#include "PelvoUiTestSupport.h"
#include "support/TestProcess.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

TEST(AtMyHost, PortTestOnRealPorts)
{
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    TestTempDir dir;
    PelvoTraceLog trace;
    trace.Open(QString::fromStdString(dir.path()));
    AtMyHost host(&trace);

    AtConfig config;
    config.comPort = QString::fromStdString(pty.Path());
    EXPECT_EQ(host.PortExists(config), PELVO_CHECK_OK);

    AtComPort holder;
    AtPortSettings settings;
    settings.device = config.comPort;
    ASSERT_EQ(holder.Open(settings), AtComPort::OPEN_OK);
    EXPECT_EQ(host.PortExists(config), PELVO_CHECK_PORT_IN_USE);
    holder.Close();

    config.comPort = "/dev/no-such-port-for-pelvo";
    EXPECT_EQ(host.PortExists(config), PELVO_CHECK_PORT_MISSING);

    const std::string log = TestReadFile(dir.file("PELVO.LOG"));
    const std::string &port = pty.Path();
    EXPECT_NE(log.find("Enter AtMyHost::PortExists(PortNo = " + port + ")\nClosing ComPort " +
                       port + "\nOpening ComPort " + port + "\nClosing ComPort " + port + "\n"),
              std::string::npos)
        << log;
}

// With VIRTUAL the test waits about 4 s; the windows keep painting and
// answering meanwhile.
TEST(AtMyHost, VirtualPausesKeepTheWindowsAlive)
{
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    AtMyHost host;
    AtConfig config;
    config.comPort = QString::fromStdString(pty.Path());
    config.virtualPort = true;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(50);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(host.PortExists(config), PELVO_CHECK_OK);
    EXPECT_GE(clock.elapsed(), 4000);
    EXPECT_GE(ticks, 40);
}
