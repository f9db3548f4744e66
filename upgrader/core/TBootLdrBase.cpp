// Defaults of the boot-loader base class and the counting sink of the first
// pass over an upgrade file.
#include "core/TBootLdr.h"

// The base default for targets without a reset line: asserting or releasing it does nothing.
// EnterLoaderPravo calls it around its 500 ms reset pulse.
void TBootLdrBase::SetResetLine(bool)
{
}

// Each base step reports success without touching the port. A subclass overrides only the steps
// its target uses.
QvfResult TBootLdrBase::EnterLoader()
{
    return RC_SUCCESS;
}

QvfResult TBootLdrBase::Connect()
{
    return RC_SUCCESS;
}

void TBootLdrBase::Disconnect()
{
}

QvfResult TBootLdrBase::SendPlatform(quint32)
{
    return RC_SUCCESS;
}

QvfResult TBootLdrBase::ProgramChunk(int, const quint8 *, quint32, quint32)
{
    return RC_SUCCESS;
}

QvfResult TBootLdrBase::VerifyChunk(int, const quint8 *, quint32, quint32)
{
    return RC_SUCCESS;
}

QvfResult TBootLdrBase::Sync()
{
    return RC_SUCCESS;
}

void TBootLdrBase::ShowEntryHint()
{
}

// Without a CTS line the base reports it low, and WaitCts below succeeds at once whatever level or
// time is asked.
bool TBootLdrBase::GetCts()
{
    return false;
}

QvfResult TBootLdrBase::WaitCts(int, bool)
{
    return RC_SUCCESS;
}

// This is the same number that TBootLdrLegacyPravo returns. Other targets override it.
int TBootLdrBase::SuccessMessage() const
{
    return 41;
}

// The counting sink accepts any platform: the real pass checks it.
bool TBootLdrPreProcess::CheckPlatform(quint32)
{
    return true;
}

QvfResult TBootLdrPreProcess::RegisterFlash(quint8 id, quint32 base, quint8 banks, quint32 bankSize,
                                            quint8 flags)
{
    // Registration, bank selection and the sector map are kept in mFlash, so Erase calls later in
    // this pass are checked against the flash registered so far.
    return mFlash.Register(id, base, banks, bankSize, flags);
}

QvfResult TBootLdrPreProcess::UnregisterFlash(quint8 id)
{
    return mFlash.Unregister(id);
}

QvfResult TBootLdrPreProcess::SelectBank(quint8 id, quint8 bank)
{
    return mFlash.SelectBank(id, bank);
}

QvfResult TBootLdrPreProcess::WriteBegin(quint32, quint32, quint32)
{
    return RC_SUCCESS;
}

QvfResult TBootLdrPreProcess::WriteEnd()
{
    return RC_SUCCESS;
}

QvfResult TBootLdrPreProcess::WriteData(const quint8 *, quint32, quint32 count)
{
    // Only the byte count is summed. The data and its address are ignored.
    mWriteTotal += count;
    return RC_SUCCESS;
}

QvfResult TBootLdrPreProcess::Erase(quint32 offset, quint32 length)
{
    // The range is checked first, so a rejected erase adds nothing to mEraseTotal.
    QvfResult result = mFlash.CheckEraseRange(offset, length);
    if (QvfIsFailure(result))
        return result;
    // The weight is counted per unit of BOOTLDR_ERASE_WEIGHT_BYTES as length/W + 1 units, with W
    // that size. A length of 0 or W-1 counts one unit, and a length of W counts two. Widening to
    // quint64 keeps length + W from wrapping when length is near 2^32.
    mEraseTotal += (quint64(length) + BOOTLDR_ERASE_WEIGHT_BYTES) / BOOTLDR_ERASE_WEIGHT_BYTES *
                   BOOTLDR_ERASE_WEIGHT;
    return RC_SUCCESS;
}

QvfResult TBootLdrPreProcess::SetSectorMap(const SBootLdrSector *pairs, quint32 count)
{
    return mFlash.SetSectorMap(pairs, count);
}

QvfResult TBootLdrPreProcess::QueryBank(quint8 id, quint8 &bank)
{
    // An id outside the table gives QVF_INVALID_FLASH. Any other id answers bank 0 with
    // BLR_SAME_BUILDS rather than RC_SUCCESS.
    if (id >= BootLdrFlashTable::kMaxFlash)
        return QVF_INVALID_FLASH;
    bank = 0;
    return BLR_SAME_BUILDS;
}

QvfResult TBootLdrPreProcess::Query(quint32, const quint32 *, quint32)
{
    return RC_SUCCESS;
}
