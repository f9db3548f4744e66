// Flash descriptors, bank selection, sector maps and the erase walk.
#include "core/BootLdrFlash.h"

#include <new>

// Fills descriptor id and makes it the current flash at bank 0, so later SetSectorMap, FlashOffset
// and erase calls act on it. Registering an id again overwrites base, banks, size and flags but
// keeps any sector map it already holds.
QvfResult BootLdrFlashTable::Register(quint8 id, quint32 base, quint8 banks, quint32 bankSize,
                                      quint8 flags)
{
    // Ids run 0..kMaxFlash-1 (0..7); a larger id fails before any field or the current flash
    // changes.
    if (id >= kMaxFlash)
        return QVF_INVALID_FLASH;
    SBootLdrFlash &flash = mFlash[id];
    flash.mBase = base;
    flash.mBanks = banks;
    flash.mBankSize = bankSize;
    flash.mFlags = flags;
    mCurrent = id;
    mBank = 0;
    return RC_SUCCESS;
}

QvfResult BootLdrFlashTable::Unregister(quint8 id) const
{
    // The descriptor stays as it is.
    return id >= kMaxFlash ? QVF_INVALID_FLASH : RC_SUCCESS;
}

QvfResult BootLdrFlashTable::SelectBank(quint8 id, quint8 bank)
{
    // Bank is an index 0..mBanks-1 of the named flash, so a flash with zero banks refuses every
    // bank.
    if (id >= kMaxFlash || bank >= mFlash[id].mBanks)
        return QVF_INVALID_FLASH;
    mBank = bank; // the current flash stays the one registered last
    return RC_SUCCESS;
}

// A map is taken only once per flash and must tile the whole flash exactly. Example: 2 banks of
// 0x10000 need a total of 0x20000, met by (8, 0x2000) and (2, 0x8000). The total is summed in 64
// bits so large count*size products cannot wrap.
QvfResult BootLdrFlashTable::SetSectorMap(const SBootLdrSector *pairs, quint32 count)
{
    SBootLdrFlash &flash = mFlash[mCurrent];
    if (!flash.mSectors.empty())
        return QVF_SECTOR_MAP_EXISTS;
    quint64 total = 0;
    for (quint32 i = 0; i < count; ++i)
        total += quint64(pairs[i].mCount) * pairs[i].mSize;
    // An empty map is refused even for a flash of zero banks, where both totals would be 0.
    if (count == 0 || total != quint64(flash.mBanks) * flash.mBankSize)
        return QVF_SECTOR_MAP_MISMATCH;
    try {
        flash.mSectors.assign(pairs, pairs + count);
    } catch (const std::bad_alloc &) {
        return RC_MALLOC_FAIL;
    }
    return RC_SUCCESS;
}

quint64 BootLdrFlashTable::FlashOffset(quint32 offset) const
{
    // Example: bank 1 of size 0x10000 and offset 0x20 give 0x10020. Nothing is bounds-checked
    // here; CheckEraseRange does that.
    return quint64(mBank) * Current().mBankSize + offset;
}

QvfResult BootLdrFlashTable::Absolute(quint64 flashOffset, quint32 &address) const
{
    // The base is added in 64 bits so a sum past 0xFFFFFFFF is reported instead of wrapping;
    // address is left untouched on failure.
    quint64 absolute = Current().mBase + flashOffset;
    if (absolute > 0xFFFFFFFFu)
        return QVF_ADDR_OUTOF_RANGE;
    address = quint32(absolute);
    return RC_SUCCESS;
}

// Pairs are walked in order and the start is rounded down to a sector edge inside the pair.
// Example: pairs (4, 0x1000), (2, 0x4000) and position 0x5100: the first pair ends at 0x4000, the
// second at 0xC000, so start = 0x4000 + 0x1100/0x4000*0x4000 = 0x4000 and size = 0x4000. Past the
// map's end the answer is false.
bool BootLdrFlashTable::SectorAt(quint64 flashOffset, quint64 &start, quint32 &size) const
{
    quint64 pairStart = 0;
    for (const SBootLdrSector &pair : Current().mSectors) {
        quint64 pairEnd = pairStart + quint64(pair.mCount) * pair.mSize;
        if (flashOffset < pairEnd) { // an empty pair never holds an address
            start = pairStart + (flashOffset - pairStart) / pair.mSize * pair.mSize;
            size = pair.mSize;
            return true;
        }
        pairStart = pairEnd;
    }
    return false;
}

QvfResult BootLdrFlashTable::CheckEraseRange(quint32 offset, quint32 length) const
{
    const SBootLdrFlash &flash = Current();
    if (flash.mSectors.empty())
        return QVF_NO_SECTOR_MAP;
    // The map tiles the flash from 0 without gaps, so the walk stays inside it
    // exactly when the range does.
    quint64 mapEnd = quint64(flash.mBanks) * flash.mBankSize;
    quint64 position = FlashOffset(offset);
    quint64 end = position + length;
    quint32 address = 0;
    // The last byte end-1 is tested, not end, so a range may reach the top of the address space:
    // base 0xFFFF0000, offset 0 and length 0x10000 give 0xFFFFFFFF and pass.
    if (length == 0 || end > mapEnd || QvfIsFailure(Absolute(end - 1, address)))
        return QVF_ADDR_OUTOF_RANGE;
    return RC_SUCCESS;
}

QvfResult
BootLdrFlashTable::ForEachEraseSector(quint32 offset, quint32 length,
                                      const std::function<QvfResult(quint32, quint32)> &step) const
{
    QvfResult result = CheckEraseRange(offset, length);
    if (QvfIsFailure(result))
        return result;
    quint64 start = 0;
    quint32 size = 0;
    quint64 end = FlashOffset(offset) + length;
    // Whole sectors are erased: an offset inside a sector starts at that sector's edge, and the
    // last sector may run past end.
    bool found = SectorAt(FlashOffset(offset), start, size);
    while (found) {
        quint32 address = 0;
        result = Absolute(start, address);
        if (!QvfIsFailure(result))
            result = step(address, size);
        if (QvfIsFailure(result))
            return result;
        start += size;
        if (start >= end)
            return RC_SUCCESS;
        found = SectorAt(start, start, size);
    }
    // Reached only when SectorAt runs off the map, which the range check before the loop rules
    // out.
    return QVF_ADDR_OUTOF_RANGE;
}
