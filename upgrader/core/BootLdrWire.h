// The boot loader's serial protocol: command numbers and their letters,
// packet layouts, reply sizes, time limits, failure codes, platform
// identifiers and the AT line that switches a KX module into its loader.
// Pelvo builds and checks every byte on the wire through this header.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

// Command numbers; the byte on the wire is the class's letter for the number.
enum EBootLdrCmd : int {
    BLCMD_SYNC = 0,        // synchronise request
    BLCMD_ACK = 1,         // acknowledge (also the confirm after a sync)
    BLCMD_ERASE = 2,       // erase sector
    BLCMD_WRITE_SETUP = 3, // write set-up
    BLCMD_READ = 4,        // read
    BLCMD_DATA = 5,        // data (request and answer)
    BLCMD_FAIL = 6,        // failure reply
    BLCMD_SYNC_ANSWER = 7, // synchronise answer
    BLCMD_VERIFY = 8,      // verify
    BLCMD_PLATFORM = 9,    // platform
    BLCMD_NAK = 10,        // negative acknowledge
    BLCMD_RESERVED = 11,   // reserved, never used
    BLCMD_QUERY = 12,      // query (request and answer)
};

// Letter table indexed by command number; unset entries hold 0x80.
using BootLdrLetters = std::array<quint8, 256>;
inline constexpr quint8 BOOTLDR_UNSET_LETTER = 0x80;
// Upper-case letters (the original engine) and lower-case letters (protocol 3).
BootLdrLetters BootLdrUpperLetters();
BootLdrLetters BootLdrLowerLetters();
// The command number a received byte stands for, or -1.
int BootLdrCmdOf(const BootLdrLetters &letters, quint8 byte);

// Sizes.
inline constexpr int BOOTLDR_MAX_BLOCK = 128;       // data bytes per data packet
inline constexpr int BOOTLDR_SYNC_ANSWER_SIZE = 14; // synchronise answer bytes
inline constexpr int BOOTLDR_VERSION_MAJOR_AT = 6;  // offsets in the sync answer
inline constexpr int BOOTLDR_VERSION_MINOR_AT = 7;
inline constexpr int BOOTLDR_MAX_QUERY_VALUES = 62;  // values in one query packet
inline constexpr int BOOTLDR_RX_BUFFER_SIZE = 32768; // receive buffer of a connection
inline constexpr int BOOTLDR_RX_READ_BLOCK = 0x8000; // largest block read at once

// Time limits for replies, in milliseconds.
inline constexpr int BOOTLDR_ACK_MS = 2000;   // acknowledge of any request
inline constexpr int BOOTLDR_SYNC_MS = 2000;  // synchronise answer
inline constexpr int BOOTLDR_READ_MS = 10000; // data answer to a read
inline constexpr int BOOTLDR_QUERY_MS = 5000; // query answer

// Failure codes of a failure reply [fail][code].
enum EBootLdrFailure : quint8 {
    BLFAIL_FLASH_WRITE = 1,
    BLFAIL_FLASH_READ = 2,
    BLFAIL_FLASH_ERASE = 3,
    BLFAIL_UNRECOGNISED = 4,
    BLFAIL_PLATFORM = 5,
};
// "Flash Write Error" ... "Platform ID mismatch", "Unknown error" otherwise.
const char *BootLdrFailureText(quint8 code);

// Platform identifiers (u32, little-endian on the wire and in files).
inline constexpr quint32 BOOTLDR_ID_LEGACY_PRAVO = 0x3F3F3F3F;  // "????", never sent
inline constexpr quint32 BOOTLDR_ID_PRAVO_2B = 0x42325650;      // "PV2B"
inline constexpr quint32 BOOTLDR_ID_PRAVO_4B = 0x42345650;      // "PV4B"
inline constexpr quint32 BOOTLDR_ID_PRAVO_8 = 0x20385650;       // "PV8 "
inline constexpr quint32 BOOTLDR_ID_SELK_VEH_UNIT = 0x56553158; // "X1UV"
inline constexpr quint32 BOOTLDR_ID_KX11 = 0x000C1011;
inline constexpr quint32 BOOTLDR_ID_KX12 = 0x000C1012;
inline constexpr quint32 BOOTLDR_ID_KX31 = 0x000C3031;

// The AT line that makes a KX module restart in its boot loader.
inline constexpr char BOOTLDR_AT_ENTER_LOADER[] = "AT+FUP\r";

// Sums: the data packet and data answer carry the byte sum modulo 256, the
// verify packet the byte sum as u32.
quint8 BootLdrSum8(const quint8 *bytes, qsizetype count);
quint32 BootLdrSum32(const quint8 *bytes, qsizetype count);

// Requests. Multi-byte numbers are unsigned little-endian.
QByteArray BootLdrEncodeCmd(const BootLdrLetters &letters, int cmd); // [cmd]
QByteArray BootLdrEncodePlatform(const BootLdrLetters &letters, quint32 id);
QByteArray BootLdrEncodeErase(const BootLdrLetters &letters, quint32 address);
QByteArray BootLdrEncodeWriteSetup(const BootLdrLetters &letters, quint32 address, quint8 length);
QByteArray BootLdrEncodeData(const BootLdrLetters &letters, const quint8 *bytes, int count);
QByteArray BootLdrEncodeRead(const BootLdrLetters &letters, quint32 address, quint8 length);
QByteArray BootLdrEncodeVerify(const BootLdrLetters &letters, quint32 address, quint32 length,
                               quint32 sum);
// Values beyond BOOTLDR_MAX_QUERY_VALUES are cut.
QByteArray BootLdrEncodeQuery(const BootLdrLetters &letters, quint32 id, const quint32 *values,
                              int count);

// Replies.
inline constexpr int BOOTLDR_FAIL_REPLY_SIZE = 2; // [fail][code]
constexpr int BootLdrDataAnswerSize(int length)
{
    return length + 2;
} // [data][bytes][sum]
inline constexpr int BOOTLDR_QUERY_ANSWER_HEAD = 2; // [query][n], then n bytes
// True when a complete data answer of length bytes carries the right sum.
bool BootLdrDataAnswerSumOk(const quint8 *answer, int length);

// Appends a u32, little-endian.
void BootLdrPutU32(QByteArray &out, quint32 value);
