// The boot-loader protocol engine: port handling, request/reply exchanges,
// synchronisation, flash registration, erase, streamed writes, verify, read
// and query.
#include "core/AtComPort.h"
#include "core/AtWait.h"
#include "core/TBootLdr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {
// Used only when settings.virtualPort is set: OpenPort waits this long before and after opening,
// ClosePort after closing.
constexpr int kVirtualPauseMs = 1000; // VIRTUAL: around opening and closing
constexpr int kReopenPauseMs = 250;   // between the steps of a reopen
constexpr int kReopenRetryMs = 1000;  // after a failed reopen
// WaitBytes never blocks longer than this at once, so a closing window and the message pump are
// checked at least this often while a reply is awaited.
constexpr int kWaitSliceMs = 20;      // longest block while waiting for bytes
// PortWaitCts sleeps at most this long between CTS reads; the last sleep is cut to whatever is
// left of its budget.
constexpr int kCtsPollMs = 100;       // CTS is read this often
} // namespace

// The engine starts with the upper-case letters; the receive buffer is sized once here and never
// grows, as OnDataAvailable and FlushBoth only move mRxCount.
TBootLdrAtmel91::TBootLdrAtmel91(const AtSettings &settings, AtUpgradeOutput &ui)
    : mSettings(settings), mUi(ui), mLetters(BootLdrUpperLetters()), mRx(BOOTLDR_RX_BUFFER_SIZE)
{
}

TBootLdrAtmel91::~TBootLdrAtmel91()
{
    // On a virtual port this also waits kVirtualPauseMs, so destroying the loader can take a
    // second.
    ClosePort();
}

// ---------------------------------------------------------------------------
// Port handling

AtPortSettings TBootLdrAtmel91::PortSettings(qint32 baud) const
{
    // Only the baud rate varies between calls; device and framing always come from the settings,
    // so a reopen at another rate keeps the framing.
    AtPortSettings port;
    port.device = mSettings.portDevice;
    port.baud = baud;
    port.dataBits = mSettings.dataBits;
    port.stopBits = mSettings.stopBits;
    port.parity = mSettings.parity;
    return port;
}

QvfResult TBootLdrAtmel91::Delay(int ms, bool showBar)
{
    return AtDelay(mUi, ms, showBar);
}

QvfResult TBootLdrAtmel91::OpenPort()
{
    // Every open starts from a new port object, so any earlier port and its signal connection are
    // dropped first.
    ClosePort();
    mpPort = std::make_unique<AtComPort>();
    // The connection is tied to the port object and goes away with it when mpPort is reset or
    // replaced.
    QObject::connect(mpPort.get(), &AtComPort::DataAvailable, [this] { OnDataAvailable(); });
    if (mSettings.virtualPort && QvfIsFailure(Delay(kVirtualPauseMs)))
        return QVF_USER_CLOSE;
    // A pause cut short by a closing window answers QVF_USER_CLOSE; a failed open answers
    // QVF_COMPORT_OPENFAIL.
    if (mpPort->Open(PortSettings(mSettings.baud)) != AtComPort::OPEN_OK)
        return QVF_COMPORT_OPENFAIL;
    if (mSettings.virtualPort && QvfIsFailure(Delay(kVirtualPauseMs)))
        return QVF_USER_CLOSE;
    // DTR is raised only after a successful open.
    mpPort->SetDtr(true);
    return RC_SUCCESS;
}

// Reuses the existing port object when there is one, so DTR and the connection stay as they were.
// Each round closes, pauses, opens at baud and pauses again; a failed round waits kReopenRetryMs
// more. With a 15000 ms budget a failing round costs about 1500 ms plus the open itself, so
// roughly ten tries are made. The loop always runs at least once, even with a budget of zero.
QvfResult TBootLdrAtmel91::ReopenWithin(int budgetMs, qint32 baud)
{
    if (!mpPort) {
        mpPort = std::make_unique<AtComPort>();
        QObject::connect(mpPort.get(), &AtComPort::DataAvailable, [this] { OnDataAvailable(); });
    }
    QElapsedTimer clock;
    clock.start();
    mUi.StepShow(0, budgetMs);
    // Stays QVF_COMPORT_OPENFAIL when the budget runs out without a successful open.
    QvfResult result = QVF_COMPORT_OPENFAIL;
    do {
        mpPort->Close();
        if (QvfIsFailure(Delay(kReopenPauseMs))) {
            result = QVF_USER_CLOSE;
            break;
        }
        bool opened = mpPort->Open(PortSettings(baud)) == AtComPort::OPEN_OK;
        if (QvfIsFailure(Delay(kReopenPauseMs))) {
            result = QVF_USER_CLOSE;
            break;
        }
        // The last round can overrun the budget, so the step bar is capped at its end.
        mUi.StepSet(std::min<qint64>(clock.elapsed(), budgetMs));
        if (opened) {
            result = RC_SUCCESS;
            break;
        }
        if (QvfIsFailure(Delay(kReopenRetryMs))) {
            result = QVF_USER_CLOSE;
            break;
        }
    } while (clock.elapsed() < budgetMs);
    mUi.StepHide();
    return result;
}

// Does nothing without a port; the pause result is ignored, so the port is released even when the
// window is closing.
void TBootLdrAtmel91::ClosePort()
{
    if (!mpPort)
        return;
    mpPort->Close();
    if (mSettings.virtualPort)
        Delay(kVirtualPauseMs);
    mpPort.reset();
}

void TBootLdrAtmel91::FlushBoth()
{
    if (mpPort) {
        mpPort->FlushInput();
        mpPort->FlushOutput();
    }
    // The count is reset even without a port, so the next reply is always read from mRx[0].
    mRxCount = 0;
}

bool TBootLdrAtmel91::PortWrite(const QByteArray &bytes)
{
    // A missing port counts as a failed write.
    return mpPort && mpPort->Write(bytes);
}

void TBootLdrAtmel91::PortSetBreak(bool on)
{
    if (mpPort)
        mpPort->SetBreak(on);
}

void TBootLdrAtmel91::PortSetDtr(bool high)
{
    if (mpPort)
        mpPort->SetDtr(high);
}

bool TBootLdrAtmel91::PortCts() const
{
    return mpPort && mpPort->Cts();
}

// Without a port object this only waits the full ms; on a closed port it returns at once. Running
// out of time is not a failure: only a closing window answers QVF_USER_CLOSE.
QvfResult TBootLdrAtmel91::PortWaitCts(int ms, bool level)
{
    if (!mpPort)
        return Delay(ms);
    if (!mpPort->IsOpen())
        return RC_SUCCESS;
    QElapsedTimer clock;
    clock.start();
    while (mpPort->Cts() != level && clock.elapsed() < ms) {
        // With ms = 250, the waits are 100, 100, then about 50 ms, so the budget is not overrun.
        if (QvfIsFailure(Delay(int(std::min<qint64>(kCtsPollMs, ms - clock.elapsed())))))
            return QVF_USER_CLOSE;
    }
    return RC_SUCCESS;
}

void TBootLdrAtmel91::OnDataAvailable()
{
    if (!mpPort)
        return;
    for (;;) {
        // Reads until the port has nothing more; once the buffer is full take becomes 0, so later
        // bytes are still read but discarded.
        QByteArray bytes = mpPort->ReadAvailable(BOOTLDR_RX_READ_BLOCK);
        if (bytes.isEmpty())
            break;
        // Bytes beyond the end of the receive buffer are dropped.
        int room = BOOTLDR_RX_BUFFER_SIZE - mRxCount;
        int take = std::min<int>(room, int(bytes.size()));
        std::copy_n(reinterpret_cast<const quint8 *>(bytes.constData()), take,
                    mRx.begin() + mRxCount);
        mRxCount += take;
    }
}

// ---------------------------------------------------------------------------
// Requests and replies

QvfResult TBootLdrAtmel91::Request(const QByteArray &packet)
{
    // Flushing first keeps stale bytes of an earlier reply from being taken as the answer to this
    // packet.
    FlushBoth();
    return PortWrite(packet) ? RC_SUCCESS : QVF_COMPORT_OPENFAIL;
}

// Checks in this order: closing window, enough bytes, expired deadline, so bytes already received
// win over a deadline that has just run out.
QvfResult TBootLdrAtmel91::WaitBytes(int want, const QDeadlineTimer &deadline)
{
    // Bytes arrive through WaitForData (or through the message loop); the
    // window's messages are processed after every slice of waiting.
    for (;;) {
        if (mUi.IsClosing())
            return QVF_USER_CLOSE;
        if (mRxCount >= want)
            return RC_SUCCESS;
        qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return QVF_RESP_TIMEOUT;
        int slice = int(std::min<qint64>(kWaitSliceMs, remaining));
        // With no open port it still sleeps and pumps messages, so the deadline runs out normally.
        if (mpPort && mpPort->IsOpen())
            mpPort->WaitForData(slice);
        else
            QThread::msleep(ulong(slice));
        AtPumpMessages();
    }
}

void TBootLdrAtmel91::ReportUnexpected(const QDeadlineTimer &deadline)
{
    // A first byte whose command has no case here shows no message; the caller still returns its
    // wrongReply code.
    switch (BootLdrCmdOf(mLetters, RxByte(0))) {
    case BLCMD_FAIL: {
        // The code follows the failure letter; without it the text is the
        // one for an unknown code.
        quint8 code = 0;
        // Uses what is left of the caller's deadline; if the code byte never comes, code stays 0.
        if (!QvfIsFailure(WaitBytes(BOOTLDR_FAIL_REPLY_SIZE, deadline)))
            code = RxByte(1);
        mUi.ShowMessageText(36, QString::fromLatin1(BootLdrFailureText(code)));
        break;
    }
    case BLCMD_ACK:
        mUi.ShowMessage(37);
        break;
    case BLCMD_NAK:
        mUi.ShowMessage(38);
        break;
    case BLCMD_SYNC_ANSWER:
        mUi.ShowMessage(39);
        break;
    case BLCMD_DATA:
        mUi.ShowMessage(40);
        break;
    default:
        break;
    }
}

// One deadline covers both waits: with ms = 500 and the first byte after 300 ms, the rest of the
// reply has 200 ms. size counts the first byte too, as WaitBytes counts from mRx[0].
QvfResult TBootLdrAtmel91::Exchange(const QByteArray &packet, int cmd, int size, int ms,
                                    QvfResult wrongReply)
{
    QvfResult result = Request(packet);
    if (QvfIsFailure(result))
        return result;
    // The first byte tells which reply comes, so a wrong one is reported as
    // such and not as a timeout.
    QDeadlineTimer deadline(ms);
    result = WaitBytes(1, deadline);
    if (QvfIsFailure(result))
        return result;
    // A wrong first letter returns at once, without waiting for the rest of the reply.
    if (RxByte(0) != mLetters[std::size_t(cmd)]) {
        ReportUnexpected(deadline);
        return wrongReply;
    }
    return WaitBytes(size, deadline);
}

QvfResult TBootLdrAtmel91::RequestAck(const QByteArray &packet)
{
    // An acknowledge is a single letter, so the reply is complete once its first byte matches.
    return Exchange(packet, BLCMD_ACK, 1, BOOTLDR_ACK_MS, QVF_NOT_ACK);
}

QvfResult TBootLdrAtmel91::Sync()
{
    // A sync reply starting with another letter yields QVF_NOT_ATS.
    QvfResult result = Exchange(BootLdrEncodeCmd(mLetters, BLCMD_SYNC), BLCMD_SYNC_ANSWER,
                                BOOTLDR_SYNC_ANSWER_SIZE, BOOTLDR_SYNC_MS, QVF_NOT_ATS);
    if (QvfIsFailure(result))
        return result;
    mSetupLength = -1; // a fresh loader has no write set-up
    // The version bytes are read before RequestAck, whose flush resets the receive count and lets
    // the next reply overwrite the buffer.
    mVersionMajor = RxByte(BOOTLDR_VERSION_MAJOR_AT);
    mVersionMinor = RxByte(BOOTLDR_VERSION_MINOR_AT);
    // The sync only counts once the loader acknowledges our acknowledge.
    return RequestAck(BootLdrEncodeCmd(mLetters, BLCMD_ACK));
}

// Unless the port is opened late, it is opened once before the tries. Up to three tries of
// EnterLoader, then an optional late open, then Sync; a failed entry shows 23 and a failed Sync 22
// before the next try. A user abort or close stops at once.
QvfResult TBootLdrAtmel91::Connect()
{
    QvfResult result = RC_SUCCESS;
    if (!mfOpenLate && QvfIsFailure(OpenPort()))
        return QVF_COMPORT_OPENFAIL;
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = EnterLoader();
        if (result == QVF_USER_ABORT || result == QVF_USER_CLOSE)
            break;
        if (QvfIsFailure(result)) {
            mUi.ShowMessage(23);
            continue;
        }
        if (mfOpenLate) {
            // A virtual port gets up to 15 s of reopen tries; a real one a single OpenPort, which
            // closes any earlier port first.
            result = mSettings.virtualPort ? ReopenWithin(15000, mSettings.baud) : OpenPort();
            if (QvfIsFailure(result)) {
                // Any failure but a closing window becomes QVF_COMPORT_OPENFAIL, and a failed late
                // open ends the tries without another entry.
                result = result == QVF_USER_CLOSE ? result : QVF_COMPORT_OPENFAIL;
                break;
            }
        }
        result = Sync();
        if (!QvfIsFailure(result) || result == QVF_USER_CLOSE)
            break;
        mUi.ShowMessage(22);
    }
    if (!QvfIsFailure(result)) {
        // Shows the version learnt by Sync, for example major 2 and minor 5 as "2.5".
        mUi.ShowMessageText(21, QStringLiteral("%1.%2").arg(mVersionMajor).arg(mVersionMinor));
        return RC_SUCCESS;
    }
    // A cancelled connection shows neither message 24 nor the entry hint.
    if (result != QVF_USER_ABORT && result != QVF_USER_CLOSE) {
        mUi.ShowMessage(24);
        ShowEntryHint();
    }
    return result;
}

void TBootLdrAtmel91::Disconnect()
{
    ClosePort();
}

// ---------------------------------------------------------------------------
// Record sink

bool TBootLdrAtmel91::CheckPlatform(quint32 id)
{
    if (id != mPlatformId)
        return false;
    // When the platform must be sent, the loader's acknowledge decides too; its failure code is
    // not kept, only false is returned.
    return !mfSendsPlatform || !QvfIsFailure(SendPlatform(id));
}

QvfResult TBootLdrAtmel91::SendPlatform(quint32 id)
{
    return RequestAck(BootLdrEncodePlatform(mLetters, id));
}

QvfResult TBootLdrAtmel91::RegisterFlash(quint8 id, quint32 base, quint8 banks, quint32 bankSize,
                                         quint8 flags)
{
    return mFlash.Register(id, base, banks, bankSize, flags);
}

QvfResult TBootLdrAtmel91::UnregisterFlash(quint8 id)
{
    return mFlash.Unregister(id);
}

QvfResult TBootLdrAtmel91::SelectBank(quint8 id, quint8 bank)
{
    return mFlash.SelectBank(id, bank);
}

QvfResult TBootLdrAtmel91::QueryBank(quint8 id, quint8 &)
{
    // These loaders cannot report a bank.
    return id >= BootLdrFlashTable::kMaxFlash ? QVF_INVALID_FLASH : RC_CODE_TOBE_WRITTEN;
}

QvfResult TBootLdrAtmel91::SetSectorMap(const SBootLdrSector *pairs, quint32 count)
{
    return mFlash.SetSectorMap(pairs, count);
}

QvfResult TBootLdrAtmel91::Erase(quint32 offset, quint32 length)
{
    // Erasing needs a sector map for the current flash.
    if (mFlash.Current().mSectors.empty())
        return QVF_NO_SECTOR_MAP;
    mUi.ShowMessage(48);
    mUi.StepShow(0, length);
    mSetupLength = -1; // writes after an erase start with a fresh set-up
    qint64 erased = 0;
    QvfResult result =
        mFlash.ForEachEraseSector(offset, length, [&](quint32 address, quint32 size) {
            QvfResult step = RequestAck(BootLdrEncodeErase(mLetters, address));
            if (QvfIsFailure(step))
                return step;
            mTotalPosition +=
                qint64(quint64(size) * BOOTLDR_ERASE_WEIGHT / BOOTLDR_ERASE_WEIGHT_BYTES);
            mUi.TotalSet(mTotalPosition);
            erased += size;
            // Sectors can reach past the requested range, so the step bar is capped at length.
            mUi.StepSet(std::min<qint64>(erased, length));
            return RC_SUCCESS;
        });
    mUi.StepHide();
    return result;
}

// Only length is used, to size the step bar; ProgramChunk advances it from zero.
QvfResult TBootLdrAtmel91::WriteBegin(quint32, quint32 length, quint32)
{
    mUi.ShowMessage(47);
    mUi.StepShow(0, length);
    mStepPosition = 0;
    return RC_SUCCESS;
}

QvfResult TBootLdrAtmel91::WriteEnd()
{
    mUi.StepHide();
    return RC_SUCCESS;
}

QvfResult TBootLdrAtmel91::WriteData(const quint8 *bytes, quint32 offset, quint32 count)
{
    // Each chunk is programmed, then verified; the overall bar moves by count only after both
    // succeed.
    QvfResult result = ProgramChunk(mFlash.CurrentFlash(), bytes, offset, count);
    if (!QvfIsFailure(result))
        result = VerifyChunk(mFlash.CurrentFlash(), bytes, offset, count);
    if (QvfIsFailure(result))
        return result;
    mTotalPosition += count;
    mUi.TotalSet(mTotalPosition);
    return RC_SUCCESS;
}

QvfResult TBootLdrAtmel91::ReadBack(quint32 address, int length, QByteArray &bytes)
{
    // The length is sent as one byte; the reply is the data letter, then the bytes, checked by
    // BootLdrDataAnswerSumOk before the bytes after the letter are copied out.
    QvfResult result = Exchange(BootLdrEncodeRead(mLetters, address, quint8(length)), BLCMD_DATA,
                                BootLdrDataAnswerSize(length), BOOTLDR_READ_MS, QVF_NOT_DATA);
    if (QvfIsFailure(result))
        return result;
    if (!BootLdrDataAnswerSumOk(mRx.data(), length))
        return QVF_CHECKSUM_ERROR;
    bytes = QByteArray(reinterpret_cast<const char *>(mRx.data()) + 1, length);
    return RC_SUCCESS;
}

// Sends whole 16-bit units from an even address in data packets of at most
// BOOTLDR_MAX_BLOCK bytes. The loader moves its own write address on by the
// length after every packet, so a write set-up is needed only when the length
// changes or the data does not continue where the last packet ended: a long
// image costs one data packet per block, across file chunks too.
QvfResult TBootLdrAtmel91::SendUnits(quint32 address, const QByteArray &units)
{
    const quint8 *bytes = reinterpret_cast<const quint8 *>(units.constData());
    for (qsizetype done = 0; done < units.size();) {
        int length = int(std::min<qsizetype>(BOOTLDR_MAX_BLOCK, units.size() - done));
        quint32 at = address + quint32(done);
        QvfResult result = RC_SUCCESS;
        // Example: after Sync three packets of lengths M, M and a shorter rest need a set-up for
        // the first, none for the second, which continues at the same length, and a new one for
        // the third, whose length differs.
        if (length != mSetupLength || at != mSetupAddress) {
            // A set-up that fails leaves -1, so the next packet asks for a set-up again.
            mSetupLength = -1; // unknown until acknowledged
            result = RequestAck(BootLdrEncodeWriteSetup(mLetters, at, quint8(length)));
            if (QvfIsFailure(result))
                return result;
            mSetupLength = length;
        }
        mSetupAddress = at;
        result = RequestAck(BootLdrEncodeData(mLetters, bytes + done, length));
        if (QvfIsFailure(result)) {
            mSetupLength = -1; // where the loader stands is not known now
            return result;
        }
        mSetupAddress = at + quint32(length);
        done += length;
    }
    return RC_SUCCESS;
}

QvfResult TBootLdrAtmel91::ProgramChunk(int, const quint8 *bytes, quint32 offset, quint32 count)
{
    quint32 address = 0;
    // Both the first and last byte are translated, so a chunk reaching past the flash fails before
    // anything is sent; a count of 0 returns after the start check.
    QvfResult result = mFlash.Absolute(mFlash.FlashOffset(offset), address);
    quint32 end = 0;
    if (!QvfIsFailure(result) && count > 0)
        result = mFlash.Absolute(mFlash.FlashOffset(offset) + count - 1, end);
    if (QvfIsFailure(result) || count == 0)
        return result;
    // Flash takes whole 16-bit units at even addresses: an odd start takes
    // the byte below along, an odd end the byte above, both read back first.
    QByteArray units;
    quint32 start = address;
    if (address & 1) {
        result = ReadBack(address - 1, 1, units);
        if (QvfIsFailure(result))
            return result;
        start = address - 1;
    }
    units.append(reinterpret_cast<const char *>(bytes), qsizetype(count));
    if (units.size() & 1) {
        QByteArray pair;
        // start is even and units has an odd size, so this address is even; the byte above it is
        // appended. Example: address 0x1001 and count 4 read 0x1000, then 0x1004..0x1005, and send
        // six bytes from 0x1000.
        result = ReadBack(start + quint32(units.size()) - 1, 2, pair);
        if (QvfIsFailure(result))
            return result;
        units.append(pair[1]);
    }
    result = SendUnits(start, units);
    if (QvfIsFailure(result))
        return result;
    // The step bar counts the file's bytes, not the bytes read back to fill whole units.
    mStepPosition += count;
    mUi.StepSet(mStepPosition);
    return RC_SUCCESS;
}

QvfResult TBootLdrAtmel91::VerifyChunk(int, const quint8 *bytes, quint32 offset, quint32 count)
{
    quint32 address = 0;
    QvfResult result = mFlash.Absolute(mFlash.FlashOffset(offset), address);
    if (QvfIsFailure(result))
        return result;
    // Checks only the file's bytes: the loader acknowledges when its 32-bit sum over count bytes
    // from address matches.
    return RequestAck(BootLdrEncodeVerify(mLetters, address, count, BootLdrSum32(bytes, count)));
}

QvfResult TBootLdrAtmel91::Query(quint32 id, const quint32 *values, quint32 count)
{
    // Values beyond BOOTLDR_MAX_QUERY_VALUES are neither shown nor sent. Example: id 0x1A with one
    // value 5 shows "id=0x1a [0]=0x5 ".
    count = std::min<quint32>(count, BOOTLDR_MAX_QUERY_VALUES);
    QString text = QStringLiteral("id=0x%1 ").arg(id, 0, 16);
    for (quint32 i = 0; i < count; ++i)
        text += QStringLiteral("[%1]=0x%2 ").arg(i).arg(values[i], 0, 16);
    mUi.ShowMessageText(68, text);
    // The answer is shown when one comes; a missing or wrong one is ignored.
    if (QvfIsFailure(Request(BootLdrEncodeQuery(mLetters, id, values, int(count)))))
        return RC_SUCCESS;
    QDeadlineTimer deadline(BOOTLDR_QUERY_MS);
    if (QvfIsFailure(WaitBytes(BOOTLDR_QUERY_ANSWER_HEAD, deadline)) ||
        RxByte(0) != mLetters[BLCMD_QUERY])
        return RC_SUCCESS;
    // The byte after the letter gives the answer's text length; the text is taken from the third
    // byte on and shown as message 69.
    int length = RxByte(1);
    if (QvfIsFailure(WaitBytes(BOOTLDR_QUERY_ANSWER_HEAD + length, deadline)))
        return RC_SUCCESS;
    mUi.ShowMessageText(
        69, QString::fromLatin1(reinterpret_cast<const char *>(mRx.data()) + 2, length));
    return RC_SUCCESS;
}
