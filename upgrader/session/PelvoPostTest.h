// The optional test after a successful upgrade: TTestPravo4B resets the
// module, waits for its modem lines and asks for its firmware version;
// TTestNone (every other target) passes at once.
#pragma once

#include "core/AtUpgradeOutput.h"
#include "core/QvfResults.h"
#include "session/AtConfig.h"

#include <QByteArray>

#include <memory>

class AtComPort;

class TTestBase {
public:
    virtual ~TTestBase() = default;
    virtual QvfResult Run() = 0;
};

class TTestNone : public TTestBase {
public:
    QvfResult Run() override { return RC_SUCCESS; }
};

class TTestPravo4B : public TTestBase {
public:
    static constexpr int LINE_WAIT_MS = 600000; // DSR, then CTS
    static constexpr int LINE_POLL_MS = 500;
    static constexpr int RESET_PULSE_MS = 500;
    static constexpr int VERSION_TRIES = 3;
    static constexpr int VERSION_RETRY_MS = 5000;
    static constexpr int VERSION_ANSWER_MS = 1000;

    TTestPravo4B(const AtConfig &config, AtUpgradeOutput &ui);
    ~TTestPravo4B() override;
    TTestPravo4B(const TTestPravo4B &) = delete;
    TTestPravo4B &operator=(const TTestPravo4B &) = delete;

    QvfResult Run() override;

private:
    QvfResult OpenPort();
    void ClosePort();
    QvfResult ResetModule();
    QvfResult WaitLine(bool (AtComPort::*line)() const, int waitMessage, int seenMessage,
                       int lateMessage);
    QvfResult AskVersion();
    void VirtualPause();

    AtConfig mConfig;
    AtUpgradeOutput &mUi;
    std::unique_ptr<AtComPort> mpPort;
    QByteArray mReceived;
};

// The test for the configured target.
std::unique_ptr<TTestBase> PelvoCreateTest(const AtConfig &config, AtUpgradeOutput &ui);
