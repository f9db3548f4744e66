// The boot-loader classes of the targets: platform identifiers, the ways into
// the loader (break and reset, prompts, the KX AT line), entry hints, success
// messages, and the class chosen for a target number.
#include "core/TBootLdr.h"

namespace {
constexpr qint32 kLoaderBaud = 115200; // every loader talks at this rate
constexpr qint32 kKxSlowBaud = 9600;   // AT line of KX11, KX12, KX31(9600)
// This is the time given to ReopenWithin for each of the two reopens in EnterLoaderKX.
constexpr int kReopenBudgetMs = 5000;
} // namespace

// ---------------------------------------------------------------------------
// Pravo family: break on the line, reset by DTR (AUTOMODE) or by the user.

QvfResult TBootLdrAtmel91::EnterLoaderPravo()
{
    // With INLOADER the whole entry is skipped, break included, and the unit is taken to be in its
    // loader already.
    if (mSettings.inLoader)
        return RC_SUCCESS;
    // The break stays set through the whole reset step, whether DTR or the user does the reset. It
    // is cleared only after that step.
    PortSetBreak(true);
    mUi.ShowMessage(20);
    QvfResult result = RC_SUCCESS;
    // AUTOMODE holds reset for 500 ms, releases it, then waits 1500 ms. If the first delay fails,
    // reset is still released and the second delay is skipped.
    if (mSettings.autoMode) {
        SetResetLine(true);
        result = Delay(500, true);
        SetResetLine(false);
        if (!QvfIsFailure(result))
            result = Delay(1500);
    } else if (!mUi.AskOkCancel(51, 53)) {
        result = QVF_USER_ABORT;
    } else {
        mUi.ShowMessage(26);
        result = Delay(1000, true);
        if (!QvfIsFailure(result) && !mUi.AskOkCancel(52, 53))
            result = QVF_USER_ABORT;
    }
    PortSetBreak(false); // also when leaving early: the line must not stay in break
    // After the break is released, the code waits 500 ms more, but only when every earlier step
    // succeeded.
    if (!QvfIsFailure(result))
        result = Delay(500);
    return result;
}

TBootLdrLegacyPravo::TBootLdrLegacyPravo(const AtSettings &settings, AtUpgradeOutput &ui)
    : TBootLdrAtmel91(settings, ui)
{
    mPlatformId = BOOTLDR_ID_LEGACY_PRAVO;
    // Unlike the TBootLdrProtV3 classes, which set this true, the legacy loader has no platform
    // sent to it.
    mfSendsPlatform = false;
}

void TBootLdrLegacyPravo::SetResetLine(bool assert)
{
    // The reset is active with DTR off: assert=true drops DTR.
    PortSetDtr(!assert);
}

QvfResult TBootLdrLegacyPravo::EnterLoader()
{
    return EnterLoaderPravo();
}

int TBootLdrLegacyPravo::SuccessMessage() const
{
    return 41;
}

TBootLdrProtV3::TBootLdrProtV3(const AtSettings &settings, AtUpgradeOutput &ui)
    : TBootLdrAtmel91(settings, ui)
{
    mLetters = BootLdrLowerLetters();
    mfSendsPlatform = true;
}

TBootLdrPravoBase001::TBootLdrPravoBase001(const AtSettings &settings, AtUpgradeOutput &ui,
                                           quint32 platformId)
    : TBootLdrProtV3(settings, ui)
{
    // Each subclass passes its own identifier, so one base serves 2B, 4B and 8.
    mPlatformId = platformId;
}

void TBootLdrPravoBase001::SetResetLine(bool assert)
{
    PortSetDtr(!assert);
}

QvfResult TBootLdrPravoBase001::EnterLoader()
{
    return EnterLoaderPravo();
}

TBootLdrPravo2B::TBootLdrPravo2B(const AtSettings &settings, AtUpgradeOutput &ui)
    : TBootLdrPravoBase001(settings, ui, BOOTLDR_ID_PRAVO_2B)
{
}

int TBootLdrPravo2B::SuccessMessage() const
{
    return 42;
}

TBootLdrPravo4B::TBootLdrPravo4B(const AtSettings &settings, AtUpgradeOutput &ui)
    : TBootLdrPravoBase001(settings, ui, BOOTLDR_ID_PRAVO_4B)
{
}

int TBootLdrPravo4B::SuccessMessage() const
{
    return 43;
}

TBootLdrPravo8::TBootLdrPravo8(const AtSettings &settings, AtUpgradeOutput &ui)
    : TBootLdrPravoBase001(settings, ui, BOOTLDR_ID_PRAVO_8)
{
}

int TBootLdrPravo8::SuccessMessage() const
{
    return 44;
}

// ---------------------------------------------------------------------------
// Selk: the user resets the unit; the port is opened only afterwards.

TBootLdrSelk::TBootLdrSelk(const AtSettings &settings, AtUpgradeOutput &ui, quint32 platformId)
    : TBootLdrProtV3(settings, ui)
{
    mPlatformId = platformId;
    // Selk keeps the base no-op SetResetLine, because the reset is left to the user.
    mfOpenLate = true;
}

QvfResult TBootLdrSelk::EnterLoader()
{
    // Messages 65 and 61 are still shown with AUTOMODE. Only the confirmation is skipped.
    if (mSettings.inLoader)
        return RC_SUCCESS;
    mUi.ShowMessage(65);
    if (!mSettings.autoMode && !mUi.AskOkCancel(58, 53))
        return QVF_USER_ABORT;
    mUi.ShowMessage(61);
    return RC_SUCCESS;
}

void TBootLdrSelk::ShowEntryHint()
{
    mUi.ShowMessage(57);
}

int TBootLdrSelk::SuccessMessage() const
{
    return 46;
}

TBootLdrSelkVehUnit::TBootLdrSelkVehUnit(const AtSettings &settings, AtUpgradeOutput &ui)
    : TBootLdrSelk(settings, ui, BOOTLDR_ID_SELK_VEH_UNIT)
{
}

// ---------------------------------------------------------------------------
// KX modules: a break, then "AT+FUP" makes the firmware restart in its loader.
// INLOADER does not apply to them.

QvfResult TBootLdrProtV3::EnterLoaderKX(qint32 entryBaud, bool waitForCts)
{
    // The sequence is: break, reopen at entryBaud, send the AT command, close, then reopen at
    // kLoaderBaud. There is no INLOADER check here, so the sequence always runs.
    mUi.ShowMessage(64);
    QvfResult result = Delay(500);
    if (QvfIsFailure(result))
        return result;
    PortSetBreak(true);
    // With CTS the break lasts until CTS goes low, up to 1000 ms. After the break is released, the
    // code waits up to 5000 ms for CTS high. Without CTS the break lasts a fixed 1000 ms.
    result = waitForCts ? WaitCts(1000, false) : Delay(1000);
    PortSetBreak(false);
    if (!QvfIsFailure(result) && waitForCts)
        result = WaitCts(5000, true);
    if (QvfIsFailure(result))
        return result;
    // The port is reopened at entryBaud. That is 9600 for KX11, KX12 and KX31(9600), and 115200
    // for KX31.
    ClosePort();
    result = ReopenWithin(kReopenBudgetMs, entryBaud);
    if (QvfIsFailure(result))
        return result == QVF_USER_CLOSE ? result : QVF_COMPORT_OPENFAIL;
    // Input and output buffers are flushed before the AT command, so the port's buffers hold none
    // of the data queued before it.
    FlushBoth();
    PortWrite(QByteArray(BOOTLDR_AT_ENTER_LOADER));
    if (waitForCts) {
        result = WaitCts(1000, false);
        if (!QvfIsFailure(result))
            result = WaitCts(5000, true);
    } else {
        result = Delay(250);
    }
    if (QvfIsFailure(result))
        return result;
    // The port closes and stays closed for 250 ms before it is reopened at the loader rate.
    ClosePort();
    result = Delay(250);
    if (QvfIsFailure(result))
        return result;
    result = ReopenWithin(kReopenBudgetMs, kLoaderBaud);
    if (QvfIsFailure(result))
        return result == QVF_USER_CLOSE ? result : QVF_COMPORT_OPENFAIL;
    // The result of the 100 ms delay is returned, but the flush runs whether or not the delay
    // failed.
    result = Delay(100);
    FlushBoth();
    return result;
}

TBootLdrKX11::TBootLdrKX11(const AtSettings &settings, AtUpgradeOutput &ui)
    : TBootLdrProtV3(settings, ui)
{
    mPlatformId = BOOTLDR_ID_KX11;
}

QvfResult TBootLdrKX11::EnterLoader()
{
    return EnterLoaderKX(kKxSlowBaud, false);
}

void TBootLdrKX11::ShowEntryHint()
{
    mUi.ShowMessage(54);
}

int TBootLdrKX11::SuccessMessage() const
{
    return 45;
}

TBootLdrKX12::TBootLdrKX12(const AtSettings &settings, AtUpgradeOutput &ui)
    : TBootLdrProtV3(settings, ui)
{
    mPlatformId = BOOTLDR_ID_KX12;
}

QvfResult TBootLdrKX12::EnterLoader()
{
    return EnterLoaderKX(kKxSlowBaud, false);
}

void TBootLdrKX12::ShowEntryHint()
{
    mUi.ShowMessage(55);
}

int TBootLdrKX12::SuccessMessage() const
{
    return 45;
}

TBootLdrKX31_9K6::TBootLdrKX31_9K6(const AtSettings &settings, AtUpgradeOutput &ui)
    : TBootLdrProtV3(settings, ui)
{
    mPlatformId = BOOTLDR_ID_KX31;
}

QvfResult TBootLdrKX31_9K6::EnterLoader()
{
    return EnterLoaderKX(kKxSlowBaud, true);
}

void TBootLdrKX31_9K6::ShowEntryHint()
{
    mUi.ShowMessage(56);
}

bool TBootLdrKX31_9K6::GetCts()
{
    // Only the two KX31 classes read CTS from the port. The other targets keep the base defaults,
    // and EnterLoaderKX never waits on CTS for them because they pass waitForCts false.
    return PortCts();
}

QvfResult TBootLdrKX31_9K6::WaitCts(int ms, bool level)
{
    return PortWaitCts(ms, level);
}

int TBootLdrKX31_9K6::SuccessMessage() const
{
    return 45;
}

TBootLdrKX31::TBootLdrKX31(const AtSettings &settings, AtUpgradeOutput &ui)
    : TBootLdrProtV3(settings, ui)
{
    mPlatformId = BOOTLDR_ID_KX31;
}

QvfResult TBootLdrKX31::EnterLoader()
{
    return EnterLoaderKX(kLoaderBaud, true);
}

void TBootLdrKX31::ShowEntryHint()
{
    mUi.ShowMessage(56);
}

bool TBootLdrKX31::GetCts()
{
    return PortCts();
}

QvfResult TBootLdrKX31::WaitCts(int ms, bool level)
{
    return PortWaitCts(ms, level);
}

int TBootLdrKX31::SuccessMessage() const
{
    return 45;
}

// ---------------------------------------------------------------------------

std::unique_ptr<TBootLdrBase> BootLdrCreate(const AtSettings &settings, AtUpgradeOutput &ui)
{
    // Any target without a case gives nullptr, including PELVO_TARGET_UNKNOWN and any number set
    // with TGT=, so the caller must check the result.
    switch (settings.target) {
    case BLTGT_SELK_VEH_UNIT:
        return std::make_unique<TBootLdrSelkVehUnit>(settings, ui);
    case BLTGT_LEGACY_PRAVO:
        return std::make_unique<TBootLdrLegacyPravo>(settings, ui);
    case BLTGT_PRAVO_2B:
        return std::make_unique<TBootLdrPravo2B>(settings, ui);
    case BLTGT_PRAVO_4B:
        return std::make_unique<TBootLdrPravo4B>(settings, ui);
    case BLTGT_PRAVO_8:
        return std::make_unique<TBootLdrPravo8>(settings, ui);
    case BLTGT_KX11:
        return std::make_unique<TBootLdrKX11>(settings, ui);
    case BLTGT_KX12:
        return std::make_unique<TBootLdrKX12>(settings, ui);
    case BLTGT_KX31_9K6:
        return std::make_unique<TBootLdrKX31_9K6>(settings, ui);
    case BLTGT_KX31:
        return std::make_unique<TBootLdrKX31>(settings, ui);
    default:
        return nullptr;
    }
}
