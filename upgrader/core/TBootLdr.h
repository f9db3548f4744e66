// The boot-loader class family: the record sink the upgrade-file reader
// drives (TBootLdrBase), the counting sink of the first pass
// (TBootLdrPreProcess), the protocol engine (TBootLdrAtmel91, upper-case
// letters; TBootLdrProtV3, lower-case letters) and one class per target with
// its platform identifier and its way into the loader.
//
//   TBootLdrBase
//     TBootLdrPreProcess
//     TBootLdrAtmel91
//       TBootLdrLegacyPravo                              target 1
//       TBootLdrProtV3
//         TBootLdrPravoBase001 -> Pravo2B, Pravo4B, Pravo8  targets 2, 3, 4
//         TBootLdrSelk -> TBootLdrSelkVehUnit               target 0
//         TBootLdrKX11, TBootLdrKX12, TBootLdrKX31_9K6, TBootLdrKX31  targets 5..8
#pragma once

#include "core/AtSettings.h"
#include "core/AtUpgradeOutput.h"
#include "core/BootLdrFlash.h"
#include "core/BootLdrWire.h"
#include "core/QvfResults.h"

#include <QDeadlineTimer>
#include <QString>

#include <memory>
#include <vector>

class AtComPort;
struct AtPortSettings;

// Progress weight of erasing on the overall bar: 4285 units per 0x10000 bytes.
inline constexpr quint64 BOOTLDR_ERASE_WEIGHT = 4285;
inline constexpr quint64 BOOTLDR_ERASE_WEIGHT_BYTES = 0x10000;

enum EBootLdrTarget : int {
    BLTGT_SELK_VEH_UNIT = 0,
    BLTGT_LEGACY_PRAVO = 1,
    BLTGT_PRAVO_2B = 2,
    BLTGT_PRAVO_4B = 3,
    BLTGT_PRAVO_8 = 4,
    BLTGT_KX11 = 5,
    BLTGT_KX12 = 6,
    BLTGT_KX31_9K6 = 7,
    BLTGT_KX31 = 8,
    BLTGT_COUNT = 9,
};

class TBootLdrBase {
public:
    virtual ~TBootLdrBase() = default;

    // Entry and connection.
    virtual void SetResetLine(bool assert);
    virtual QvfResult EnterLoader();
    virtual QvfResult Connect();
    virtual void Disconnect();

    // The record sink of the upgrade-file reader.
    virtual bool CheckPlatform(quint32 id) = 0;
    virtual QvfResult RegisterFlash(quint8 id, quint32 base, quint8 banks, quint32 bankSize,
                                    quint8 flags) = 0;
    virtual QvfResult UnregisterFlash(quint8 id) = 0;
    virtual QvfResult SelectBank(quint8 id, quint8 bank) = 0;
    virtual QvfResult WriteBegin(quint32 offset, quint32 length, quint32 spare) = 0;
    virtual QvfResult WriteEnd() = 0;
    virtual QvfResult WriteData(const quint8 *bytes, quint32 offset, quint32 count) = 0;
    virtual QvfResult Erase(quint32 offset, quint32 length) = 0;
    virtual QvfResult SetSectorMap(const SBootLdrSector *pairs, quint32 count) = 0;
    virtual QvfResult QueryBank(quint8 id, quint8 &bank) = 0;
    virtual QvfResult Query(quint32 id, const quint32 *values, quint32 count) = 0;

    // Protocol steps.
    virtual QvfResult SendPlatform(quint32 id);
    virtual QvfResult ProgramChunk(int flash, const quint8 *bytes, quint32 offset, quint32 count);
    virtual QvfResult VerifyChunk(int flash, const quint8 *bytes, quint32 offset, quint32 count);
    virtual QvfResult Sync();
    virtual void ShowEntryHint();
    virtual bool GetCts();
    virtual QvfResult WaitCts(int ms, bool level);

    // The message (41..46) a finished upgrade shows for this platform.
    virtual int SuccessMessage() const;
};

// Counting sink of the first pass: measures the bytes to write and the erase
// weight for the overall bar, and checks the flash rules without a module.
class TBootLdrPreProcess : public TBootLdrBase {
public:
    bool CheckPlatform(quint32 id) override;
    QvfResult RegisterFlash(quint8 id, quint32 base, quint8 banks, quint32 bankSize,
                            quint8 flags) override;
    QvfResult UnregisterFlash(quint8 id) override;
    QvfResult SelectBank(quint8 id, quint8 bank) override;
    QvfResult WriteBegin(quint32 offset, quint32 length, quint32 spare) override;
    QvfResult WriteEnd() override;
    QvfResult WriteData(const quint8 *bytes, quint32 offset, quint32 count) override;
    QvfResult Erase(quint32 offset, quint32 length) override;
    QvfResult SetSectorMap(const SBootLdrSector *pairs, quint32 count) override;
    QvfResult QueryBank(quint8 id, quint8 &bank) override;
    QvfResult Query(quint32 id, const quint32 *values, quint32 count) override;

    quint64 WriteTotal() const { return mWriteTotal; }
    quint64 EraseTotal() const { return mEraseTotal; }

private:
    BootLdrFlashTable mFlash;
    quint64 mWriteTotal = 0;
    quint64 mEraseTotal = 0;
};

// The protocol engine: port handling, requests and replies, flash operations.
class TBootLdrAtmel91 : public TBootLdrBase {
public:
    TBootLdrAtmel91(const AtSettings &settings, AtUpgradeOutput &ui);
    ~TBootLdrAtmel91() override;
    TBootLdrAtmel91(const TBootLdrAtmel91 &) = delete;
    TBootLdrAtmel91 &operator=(const TBootLdrAtmel91 &) = delete;

    QvfResult Connect() override;
    void Disconnect() override;

    bool CheckPlatform(quint32 id) override;
    QvfResult RegisterFlash(quint8 id, quint32 base, quint8 banks, quint32 bankSize,
                            quint8 flags) override;
    QvfResult UnregisterFlash(quint8 id) override;
    QvfResult SelectBank(quint8 id, quint8 bank) override;
    QvfResult WriteBegin(quint32 offset, quint32 length, quint32 spare) override;
    QvfResult WriteEnd() override;
    QvfResult WriteData(const quint8 *bytes, quint32 offset, quint32 count) override;
    QvfResult Erase(quint32 offset, quint32 length) override;
    QvfResult SetSectorMap(const SBootLdrSector *pairs, quint32 count) override;
    QvfResult QueryBank(quint8 id, quint8 &bank) override;
    QvfResult Query(quint32 id, const quint32 *values, quint32 count) override;

    QvfResult SendPlatform(quint32 id) override;
    QvfResult ProgramChunk(int flash, const quint8 *bytes, quint32 offset, quint32 count) override;
    QvfResult VerifyChunk(int flash, const quint8 *bytes, quint32 offset, quint32 count) override;
    QvfResult Sync() override;

    // Loader version learnt by Sync.
    int VersionMajor() const { return mVersionMajor; }
    int VersionMinor() const { return mVersionMinor; }

protected:
    // Port handling for the entry sequences.
    QvfResult OpenPort();                              // configured settings, then DTR high
    QvfResult ReopenWithin(int budgetMs, qint32 baud); // after a baud change; DTR untouched
    void ClosePort();
    void FlushBoth();
    bool PortWrite(const QByteArray &bytes);
    void PortSetBreak(bool on);
    void PortSetDtr(bool high);
    bool PortCts() const;
    QvfResult PortWaitCts(int ms, bool level);
    QvfResult Delay(int ms, bool showBar = false);

    // Break, reset by DTR or prompts, as the Pravo loaders are entered.
    QvfResult EnterLoaderPravo();

    AtSettings mSettings;
    AtUpgradeOutput &mUi;
    BootLdrLetters mLetters;
    quint32 mPlatformId = 0;
    bool mfSendsPlatform = false; // the platform packet must be acknowledged too
    bool mfOpenLate = false;      // Connect opens the port after EnterLoader

private:
    AtPortSettings PortSettings(qint32 baud) const;
    void OnDataAvailable();
    // Flushes both directions, resets the receive count and sends packet.
    QvfResult Request(const QByteArray &packet);
    QvfResult WaitBytes(int want, const QDeadlineTimer &deadline);
    // Sends a request and waits up to ms for a reply of size bytes that
    // begins with the letter of cmd; any other reply is reported and answers
    // wrongReply.
    QvfResult Exchange(const QByteArray &packet, int cmd, int size, int ms, QvfResult wrongReply);
    // A request whose reply is an acknowledge.
    QvfResult RequestAck(const QByteArray &packet);
    // Reports a reply other than the expected one (messages 36..40).
    void ReportUnexpected(const QDeadlineTimer &deadline);
    QvfResult ReadBack(quint32 address, int length, QByteArray &bytes);
    QvfResult SendUnits(quint32 address, const QByteArray &units);
    quint8 RxByte(int index) const { return mRx[std::size_t(index)]; }

    std::unique_ptr<AtComPort> mpPort;
    std::vector<quint8> mRx;
    int mRxCount = 0;
    BootLdrFlashTable mFlash;
    int mVersionMajor = 0;
    int mVersionMinor = 0;
    qint64 mTotalPosition = 0; // overall bar
    qint64 mStepPosition = 0;  // step bar within a write record
    // The loader's write state as the last set-up left it: the length of its
    // data packets and the address the next one goes to (-1: none).
    int mSetupLength = -1;
    quint32 mSetupAddress = 0;
};

class TBootLdrLegacyPravo : public TBootLdrAtmel91 {
public:
    TBootLdrLegacyPravo(const AtSettings &settings, AtUpgradeOutput &ui);
    void SetResetLine(bool assert) override;
    QvfResult EnterLoader() override;
    int SuccessMessage() const override;
};

class TBootLdrProtV3 : public TBootLdrAtmel91 {
public:
    TBootLdrProtV3(const AtSettings &settings, AtUpgradeOutput &ui);

protected:
    // The KX entry: break, AT+FUP at entryBaud, reopen at 115200. The KX31
    // classes wait for CTS where the others wait fixed times.
    QvfResult EnterLoaderKX(qint32 entryBaud, bool waitForCts);
};

class TBootLdrPravoBase001 : public TBootLdrProtV3 {
public:
    TBootLdrPravoBase001(const AtSettings &settings, AtUpgradeOutput &ui, quint32 platformId);
    void SetResetLine(bool assert) override;
    QvfResult EnterLoader() override;
};

class TBootLdrPravo2B : public TBootLdrPravoBase001 {
public:
    TBootLdrPravo2B(const AtSettings &settings, AtUpgradeOutput &ui);
    int SuccessMessage() const override;
};

class TBootLdrPravo4B : public TBootLdrPravoBase001 {
public:
    TBootLdrPravo4B(const AtSettings &settings, AtUpgradeOutput &ui);
    int SuccessMessage() const override;
};

class TBootLdrPravo8 : public TBootLdrPravoBase001 {
public:
    TBootLdrPravo8(const AtSettings &settings, AtUpgradeOutput &ui);
    int SuccessMessage() const override;
};

class TBootLdrSelk : public TBootLdrProtV3 {
public:
    TBootLdrSelk(const AtSettings &settings, AtUpgradeOutput &ui, quint32 platformId);
    QvfResult EnterLoader() override;
    void ShowEntryHint() override;
    int SuccessMessage() const override;
};

class TBootLdrSelkVehUnit : public TBootLdrSelk {
public:
    TBootLdrSelkVehUnit(const AtSettings &settings, AtUpgradeOutput &ui);
};

class TBootLdrKX11 : public TBootLdrProtV3 {
public:
    TBootLdrKX11(const AtSettings &settings, AtUpgradeOutput &ui);
    QvfResult EnterLoader() override;
    void ShowEntryHint() override;
    int SuccessMessage() const override;
};

class TBootLdrKX12 : public TBootLdrProtV3 {
public:
    TBootLdrKX12(const AtSettings &settings, AtUpgradeOutput &ui);
    QvfResult EnterLoader() override;
    void ShowEntryHint() override;
    int SuccessMessage() const override;
};

class TBootLdrKX31_9K6 : public TBootLdrProtV3 {
public:
    TBootLdrKX31_9K6(const AtSettings &settings, AtUpgradeOutput &ui);
    QvfResult EnterLoader() override;
    void ShowEntryHint() override;
    bool GetCts() override;
    QvfResult WaitCts(int ms, bool level) override;
    int SuccessMessage() const override;
};

class TBootLdrKX31 : public TBootLdrProtV3 {
public:
    TBootLdrKX31(const AtSettings &settings, AtUpgradeOutput &ui);
    QvfResult EnterLoader() override;
    void ShowEntryHint() override;
    bool GetCts() override;
    QvfResult WaitCts(int ms, bool level) override;
    int SuccessMessage() const override;
};

// The boot-loader object for settings.target; nullptr for a target without a
// class (the run then fails with QVF_UNKNOWN_PLATFORM).
std::unique_ptr<TBootLdrBase> BootLdrCreate(const AtSettings &settings, AtUpgradeOutput &ui);
