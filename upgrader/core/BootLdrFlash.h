// The flash descriptors a boot-loader object keeps (ids 0..7: base, banks,
// bank size, flags, sector map), the current flash and bank, and the address
// and sector rules built on them. Used by the protocol engine and by the
// counting pass alike, so a file breaking these rules fails before the module
// is touched.
#pragma once

#include "core/QvfResults.h"

#include <QtGlobal>

#include <functional>
#include <vector>

// One pair of a sector map: count sectors of size bytes.
struct SBootLdrSector {
    quint32 mCount;
    quint32 mSize;
};

struct SBootLdrFlash {
    quint32 mBase = 0;
    quint8 mBanks = 0;
    quint32 mBankSize = 0;
    quint8 mFlags = 0;
    std::vector<SBootLdrSector> mSectors; // empty: no sector map yet
};

class BootLdrFlashTable {
public:
    static constexpr int kMaxFlash = 8;

    QvfResult Register(quint8 id, quint32 base, quint8 banks, quint32 bankSize, quint8 flags);
    QvfResult Unregister(quint8 id) const;
    QvfResult SelectBank(quint8 id, quint8 bank);
    QvfResult SetSectorMap(const SBootLdrSector *pairs, quint32 count);

    int CurrentFlash() const { return mCurrent; }
    int CurrentBank() const { return mBank; }
    const SBootLdrFlash &Current() const { return mFlash[mCurrent]; }

    // Position inside the current flash of a file offset in the current bank.
    quint64 FlashOffset(quint32 offset) const;
    // Absolute address of a position inside the current flash;
    // QVF_ADDR_OUTOF_RANGE when it does not fit 32 bits.
    QvfResult Absolute(quint64 flashOffset, quint32 &address) const;

    // Checks that an erase of (offset, length) stays inside the current flash's
    // sector map and the 32-bit address space: QVF_NO_SECTOR_MAP without a
    // map, QVF_ADDR_OUTOF_RANGE when the range leaves it.
    QvfResult CheckEraseRange(quint32 offset, quint32 length) const;
    // Walks the sectors an erase of (offset, length) covers, in order, handing
    // each sector's absolute start and size to the step; the first failure
    // ends the walk. The range is checked first (CheckEraseRange), so a bad
    // range erases nothing.
    QvfResult ForEachEraseSector(quint32 offset, quint32 length,
                                 const std::function<QvfResult(quint32, quint32)> &step) const;

private:
    // The sector holding a position of the current flash.
    bool SectorAt(quint64 flashOffset, quint64 &start, quint32 &size) const;

    SBootLdrFlash mFlash[kMaxFlash];
    int mCurrent = 0;
    int mBank = 0;
};
