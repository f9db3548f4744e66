// Layout of the upgrade file (".qvf"): a sequence of records, each a type
// letter, one spare byte, a u32 little-endian payload length and the payload.
// Shared by the reader and the file maker; no Qt needed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t QVF_HEADER_SIZE = 6;    // type, spare, u32 length
inline constexpr std::size_t QVF_LENGTH_AT = 2;      // offset of the length in a header
inline constexpr std::size_t QVF_READ_BUFFER = 1024; // the reader's buffer

// Record types and their payload sizes ("exactly" unless noted).
inline constexpr char QVF_REC_TARGET = 'T';   // u32 platform id
inline constexpr char QVF_REC_REGISTER = 'G'; // u8 id, u32 base, u8 banks, u32 bank size, u8 flags
inline constexpr char QVF_REC_UNREGISTER = 'U'; // u8 id
inline constexpr char QVF_REC_SET_BANK = 'S';   // u8 id, u8 bank (0xFF: ask the device)
inline constexpr char QVF_REC_SECTOR_MAP =
    'M';                                   // (u32 count, u32 size) pairs; positive multiple of 8
inline constexpr char QVF_REC_ERASE = 'E'; // u32 offset, u32 length (not 0)
inline constexpr char QVF_REC_WRITE = 'W'; // u32 offset, u32 spare, data; more than 8
inline constexpr char QVF_REC_QUERY = 'Q'; // u32 id, u32 value 1, u32 value 2

inline constexpr std::uint32_t QVF_TARGET_SIZE = 4;
inline constexpr std::uint32_t QVF_REGISTER_SIZE = 11;
inline constexpr std::uint32_t QVF_UNREGISTER_SIZE = 1;
inline constexpr std::uint32_t QVF_SET_BANK_SIZE = 2;
inline constexpr std::uint32_t QVF_SECTOR_PAIR_SIZE = 8;
inline constexpr std::uint32_t QVF_ERASE_SIZE = 8;
inline constexpr std::uint32_t QVF_WRITE_HEAD_SIZE = 8;
inline constexpr std::uint32_t QVF_QUERY_SIZE = 12;

inline constexpr std::uint8_t QVF_BANK_ASK_DEVICE = 0xFF;

inline std::uint32_t QvfGetU32(const std::uint8_t *bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

inline void QvfPutU32(std::uint8_t *bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = std::uint8_t(value >> (8 * i));
}
