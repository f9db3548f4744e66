// The configuration dialog's port test.
#include "session/AtMyHost.h"

#include "core/AtComPort.h"
#include "session/PelvoTrace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <memory>
#include <new>

// The pauses of a virtual port keep the windows painting and answering.
static void VirtualPause(const AtConfig &config, int ms)
{
    if (!config.virtualPort)
        return;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            break;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 20)));
    }
}

void AtMyHost::Trace(const QString &line)
{
    if (mpTrace)
        mpTrace->Trace(line);
}

int AtMyHost::PortExists(const AtConfig &config)
{
    const QString port = config.comPort;
    Trace(QStringLiteral("Enter AtMyHost::PortExists(PortNo = %1)").arg(port));
    std::unique_ptr<AtComPort> comPort(new (std::nothrow) AtComPort);
    if (!comPort)
        return PELVO_CHECK_PORT_NO_OBJECT;

    Trace(QStringLiteral("Closing ComPort %1").arg(port));
    comPort->Close();
    VirtualPause(config, 2000);

    // The test asks whether the port can be had at all, so it opens with the
    // default line settings: a bad baud rate is the settings check's business.
    AtPortSettings settings;
    settings.device = PelvoPortDevice(port);
    Trace(QStringLiteral("Opening ComPort %1").arg(port));
    const AtComPort::EOpenResult opened = comPort->Open(settings);
    VirtualPause(config, 1000);

    Trace(QStringLiteral("Closing ComPort %1").arg(port));
    comPort->Close();
    VirtualPause(config, 1000);

    switch (opened) {
    case AtComPort::OPEN_OK:
        return PELVO_CHECK_OK;
    case AtComPort::OPEN_NOT_FOUND:
        return PELVO_CHECK_PORT_MISSING;
    case AtComPort::OPEN_IN_USE:
        return PELVO_CHECK_PORT_IN_USE;
    case AtComPort::OPEN_OTHER:
        break;
    }
    return PELVO_CHECK_PORT_OPEN_FAILED;
}
