// The post-upgrade tests.
#include "session/PelvoPostTest.h"

#include "core/AtComPort.h"
#include "core/AtWait.h"

#include <QDeadlineTimer>
#include <QThread>

// The version request sent to the module, ending in a carriage return; AskVersion then looks for
// the configured test data anywhere in what arrives.
static const char kVersionRequest[] = "AT I 3\r";

TTestPravo4B::TTestPravo4B(const AtConfig &config, AtUpgradeOutput &ui) : mConfig(config), mUi(ui)
{
}

TTestPravo4B::~TTestPravo4B()
{
    ClosePort();
}

void TTestPravo4B::VirtualPause()
{
    if (mConfig.virtualPort)
        QThread::msleep(1000);
}

QvfResult TTestPravo4B::OpenPort()
{
    ClosePort();
    mpPort = std::make_unique<AtComPort>();
    // Each DataAvailable signal appends up to 0x8000 bytes to mReceived; the port is also the
    // context object, so the connection ends with the port when ClosePort resets it.
    QObject::connect(mpPort.get(), &AtComPort::DataAvailable, mpPort.get(),
                     [this] { mReceived += mpPort->ReadAvailable(0x8000); });
    mpPort->Close();
    VirtualPause();
    if (mpPort->Open(PelvoPortSettings(mConfig)) != AtComPort::OPEN_OK)
        return QVF_COMPORT_OPENFAIL;
    VirtualPause();
    mpPort->SetDtr(true);
    return RC_SUCCESS;
}

void TTestPravo4B::ClosePort()
{
    if (!mpPort)
        return;
    mpPort->Close();
    VirtualPause();
    mpPort.reset();
}

QvfResult TTestPravo4B::ResetModule()
{
    // In auto mode DTR is dropped for RESET_PULSE_MS and raised again; otherwise the user is asked
    // with messages 59 and 60 and Cancel aborts. Both paths then wait one more pulse length.
    if (mConfig.autoMode) {
        mpPort->SetDtr(false);
        if (const QvfResult rc = AtDelay(mUi, RESET_PULSE_MS); QvfIsFailure(rc))
            return rc;
        mpPort->SetDtr(true);
    } else if (!mUi.AskOkCancel(59, 60)) {
        return QVF_USER_ABORT;
    }
    return AtDelay(mUi, RESET_PULSE_MS);
}

QvfResult TTestPravo4B::WaitLine(bool (AtComPort::*line)() const, int waitMessage, int seenMessage,
                                 int lateMessage)
{
    mUi.ShowMessage(waitMessage);
    // Each line gets up to LINE_WAIT_MS, 600000 ms or ten minutes, polled every LINE_POLL_MS; a
    // failing AtDelay ends the wait with its own result.
    const QDeadlineTimer deadline(LINE_WAIT_MS);
    while (!(mpPort.get()->*line)()) {
        if (deadline.hasExpired()) {
            mUi.ShowMessage(lateMessage);
            return QVF_MODULE_NOT_READY;
        }
        if (const QvfResult rc = AtDelay(mUi, LINE_POLL_MS); QvfIsFailure(rc))
            return rc;
    }
    mUi.ShowMessage(seenMessage);
    return RC_SUCCESS;
}

QvfResult TTestPravo4B::AskVersion()
{
    // An empty expected text never passes: it would match any answer.
    const QByteArray expected = mConfig.testData.toUtf8();
    // Up to three requests, with buffers flushed and mReceived cleared before each so only the
    // latest answer is matched; the worst case is 3 × 1000 ms of answer time plus 2 × 5000 ms
    // between tries.
    for (int attempt = 0; attempt < VERSION_TRIES; ++attempt) {
        if (attempt > 0) {
            if (const QvfResult rc = AtDelay(mUi, VERSION_RETRY_MS); QvfIsFailure(rc))
                return rc;
        }
        mUi.ShowMessage(80);
        mpPort->FlushInput();
        mpPort->FlushOutput();
        mReceived.clear();
        mpPort->Write(QByteArray(kVersionRequest));
        if (const QvfResult rc = AtDelay(mUi, VERSION_ANSWER_MS); QvfIsFailure(rc))
            return rc;
        if (!expected.isEmpty() && mReceived.contains(expected))
            return RC_SUCCESS;
    }
    return QVF_MODULE_RESP_FAIL;
}

QvfResult TTestPravo4B::Run()
{
    QvfResult rc = OpenPort();
    if (!QvfIsFailure(rc))
        rc = ResetModule();
    // Only test number 0 exists; any other value fails with QVF_TEST_UNKNOWN, after the port was
    // opened and the module reset.
    if (!QvfIsFailure(rc) && mConfig.testNumber != 0)
        rc = QVF_TEST_UNKNOWN;
    if (!QvfIsFailure(rc))
        rc = WaitLine(&AtComPort::Dsr, 74, 76, 75);
    if (!QvfIsFailure(rc))
        rc = WaitLine(&AtComPort::Cts, 72, 77, 73);
    if (!QvfIsFailure(rc))
        rc = AskVersion();
    // Runs on every path, whichever step failed.
    ClosePort();
    return rc;
}

std::unique_ptr<TTestBase> PelvoCreateTest(const AtConfig &config, AtUpgradeOutput &ui)
{
    if (config.target == BLTGT_PRAVO_4B)
        return std::make_unique<TTestPravo4B>(config, ui);
    return std::make_unique<TTestNone>();
}
