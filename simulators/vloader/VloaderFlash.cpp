// The simulated flash file.
#include "VloaderFlash.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

VlFlash::~VlFlash()
{
    if (mFd >= 0) {
        fsync(mFd);
        close(mFd);
    }
}

std::string VlFlash::Open(const std::string &path, std::uint64_t size, std::uint32_t base,
                          std::vector<VlSector> sectors)
{
    // O_CREAT without O_TRUNC keeps the contents of an existing file.
    mFd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (mFd < 0)
        return "cannot open flash file " + path + ": " + std::strerror(errno);
    struct stat st;
    if (fstat(mFd, &st) != 0)
        return "cannot read flash file " + path;
    std::uint64_t existing = std::uint64_t(st.st_size);
    if (size == 0)
        size = existing;
    if (size == 0)
        return "flash size unknown: give --size";
    if (existing > size)
        return "flash file " + path + " is larger than --size";
    // base is widened to 64 bits by the addition, so the sum cannot wrap: base 0xFFFF0000 with
    // size 0x20000 gives 0x10000FFFF and is rejected.
    if (base + size - 1 > 0xFFFFFFFFull)
        return "flash does not fit the 32-bit address space";
    mBase = base;
    // Bytes past the end of an existing file stay at 0xFF after the pread below fills the prefix.
    mBytes.assign(size, 0xFF);
    if (existing > 0 && pread(mFd, mBytes.data(), existing, 0) != ssize_t(existing))
        return "cannot read flash file " + path;
    // Writes the 0xFF tail so the file grows to the full flash size.
    if (existing < size)
        Persist(existing, std::size_t(size - existing));

    if (sectors.empty()) {
        // Size 0x40000 gives four sectors of 0x10000; size 0x3000 gives one sector of 0x3000.
        if (size % 0x10000 == 0)
            sectors.push_back({std::uint32_t(size / 0x10000), 0x10000});
        else
            sectors.push_back({1, std::uint32_t(size)});
    }
    std::uint64_t total = 0;
    for (const VlSector &s : sectors) {
        if (s.size == 0 || s.count == 0)
            return "sector map has an empty entry";
        // The product is taken in 64 bits so that a large count times size cannot overflow.
        total += std::uint64_t(s.count) * s.size;
    }
    if (total != size)
        return "sector map does not add up to the flash size";
    mSectors = std::move(sectors);
    return std::string();
}

bool VlFlash::Contains(std::uint32_t address, std::uint64_t length) const
{
    // The subtraction only runs after address >= mBase, and the widening keeps offset + length
    // from wrapping: with size 0x100000, offset 0xFFFFF passes for length 1 and fails for length
    // 2.
    return address >= mBase && std::uint64_t(address - mBase) + length <= mBytes.size();
}

bool VlFlash::SectorStart(std::uint32_t address, std::uint32_t &size) const
{
    if (!Contains(address, 1))
        return false;
    std::uint64_t offset = address - mBase;
    std::uint64_t start = 0;
    // Runs of equal sectors are walked in order; size is set from the run holding the offset even
    // when the answer is false. With {4, 0x4000}, {1, 0x10000}, offset 0x8000 is a start, while
    // 0x12000 is not.
    for (const VlSector &s : mSectors) {
        std::uint64_t end = start + std::uint64_t(s.count) * s.size;
        if (offset < end) {
            size = s.size;
            return (offset - start) % s.size == 0;
        }
        start = end;
    }
    return false;
}

// No range check is done here; callers pass a sector found by SectorStart.
void VlFlash::Erase(std::uint32_t address, std::uint32_t size)
{
    std::memset(&mBytes[address - mBase], 0xFF, size);
    Persist(address - mBase, size);
}

bool VlFlash::Program(std::uint32_t address, const std::uint8_t *bytes, std::size_t count)
{
    const std::uint8_t *old = At(address);
    // Every byte is checked before anything is written, so a refused program leaves the flash
    // unchanged. Old 0xF0 accepts 0x30 but refuses 0x0F.
    for (std::size_t i = 0; i < count; ++i) {
        if ((old[i] & bytes[i]) != bytes[i])
            return false;
    }
    Store(address, bytes, count);
    return true;
}

// Unlike Program, this writes the bytes as given, even where it sets cleared bits.
void VlFlash::Store(std::uint32_t address, const std::uint8_t *bytes, std::size_t count)
{
    std::memcpy(&mBytes[address - mBase], bytes, count);
    Persist(address - mBase, count);
}

void VlFlash::Persist(std::uint64_t offset, std::size_t count)
{
    const std::uint8_t *from = mBytes.data() + offset;
    // pwrite may write fewer bytes than asked, so the loop advances by what was written and
    // retries on EINTR. A zero or failed write ends the loop.
    while (count > 0) {
        ssize_t n = pwrite(mFd, from, count, off_t(offset));
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        from += n;
        offset += std::uint64_t(n);
        count -= std::size_t(n);
    }
}
