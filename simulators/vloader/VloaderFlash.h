// The simulated flash: a file of a fixed size mapped at a base address, with
// a sector map. Erased bytes are 0xFF; programming can only clear bits, as on
// NOR flash. Every change goes to the file at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VlSector {
    std::uint32_t count;
    std::uint32_t size;
};

class VlFlash {
public:
    VlFlash() = default;
    ~VlFlash();
    VlFlash(const VlFlash &) = delete;
    VlFlash &operator=(const VlFlash &) = delete;

    // Opens or creates the file; a missing or short file is filled up with
    // 0xFF. size 0 takes the size of an existing file. Sectors must add up to
    // the size (empty: 64 KiB sectors, or one sector when the size is not a
    // multiple of 64 KiB). Answers an error text, empty on success.
    std::string Open(const std::string &path, std::uint64_t size, std::uint32_t base,
                     std::vector<VlSector> sectors);

    std::uint32_t Base() const { return mBase; }
    std::uint64_t Size() const { return mBytes.size(); }
    // True when [address, address + length) lies inside the flash.
    bool Contains(std::uint32_t address, std::uint64_t length) const;
    // True when address is the start of a sector; then size is its size.
    bool SectorStart(std::uint32_t address, std::uint32_t &size) const;

    void Erase(std::uint32_t address, std::uint32_t size);
    // False (nothing written) when a byte would need a bit set that is clear.
    bool Program(std::uint32_t address, const std::uint8_t *bytes, std::size_t count);
    // Stores bytes as they are (fault injection).
    void Store(std::uint32_t address, const std::uint8_t *bytes, std::size_t count);
    const std::uint8_t *At(std::uint32_t address) const { return &mBytes[address - mBase]; }

private:
    void Persist(std::uint64_t offset, std::size_t count);

    int mFd = -1;
    std::uint32_t mBase = 0;
    std::vector<std::uint8_t> mBytes;
    std::vector<VlSector> mSectors;
};
