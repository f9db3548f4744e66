// The configuration dialog's port test on real ports: a pseudo-terminal, a
// port that does not exist and one that is already in use.
#include "ui/AtMyHost.h"

#include "core/AtComPort.h"
#include "ui/PelvoTrace.h"

#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

TEST(AtMyHost, PortTestOnRealPorts)
{
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    TestTempDir dir;
    PelvoTraceLog trace;
    trace.Open(QString::fromStdString(dir.path()));
    AtMyHost host(&trace);

    AtConfig config;
    config.comPort = QString::fromLatin1(name);
    EXPECT_EQ(host.PortExists(config), PELVO_CHECK_OK);

    AtComPort holder;
    AtPortSettings settings;
    settings.device = config.comPort;
    ASSERT_EQ(holder.Open(settings), AtComPort::OPEN_OK);
    EXPECT_EQ(host.PortExists(config), PELVO_CHECK_PORT_IN_USE);
    holder.Close();

    config.comPort = "/dev/no-such-port-for-pelvo";
    EXPECT_EQ(host.PortExists(config), PELVO_CHECK_PORT_MISSING);
    ::close(master);
    ::close(slave);

    const std::string log = TestReadFile(dir.file("PELVO.LOG"));
    const std::string port = name;
    EXPECT_NE(log.find("Enter AtMyHost::PortExists(PortNo = " + port + ")\nClosing ComPort " +
                       port + "\nOpening ComPort " + port + "\nClosing ComPort " + port + "\n"),
              std::string::npos)
        << log;
}
