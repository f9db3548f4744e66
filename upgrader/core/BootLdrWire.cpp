// Encoders and decoders of the boot loader's serial protocol.
#include "core/BootLdrWire.h"

namespace {
// Letters of commands 0..12 in the original engine; protocol 3 uses the same
// letters in lower case and gives the platform command a letter.
constexpr quint8 kUpper[] = {0x80, 'A', 'E', 'W', 'R', 'D', 'F', 'B', 'V', 0x80, 'N', 'Z', 'Q'};
// Indexed by command number. At index 9 kUpper holds 0x80, the unset value, so under the upper
// table the platform command has no letter a reply could match.
constexpr quint8 kLower[] = {0x80, 'a', 'e', 'w', 'r', 'd', 'f', 'b', 'v', 'p', 'n', 'z', 'q'};

// The 256 entries start as 0x80, then the first N take the given letters, so any quint8 command
// index stays inside the table.
template <std::size_t N> BootLdrLetters MakeLetters(const quint8 (&letters)[N])
{
    BootLdrLetters table;
    table.fill(BOOTLDR_UNSET_LETTER);
    for (std::size_t i = 0; i < N; ++i)
        table[i] = letters[i];
    return table;
}

QByteArray Start(const BootLdrLetters &letters, int cmd)
{
    // The packet's first byte is the table's letter for cmd.
    return QByteArray(1, char(letters[std::size_t(cmd)]));
}
} // namespace

BootLdrLetters BootLdrUpperLetters()
{
    return MakeLetters(kUpper);
}

BootLdrLetters BootLdrLowerLetters()
{
    return MakeLetters(kLower);
}

// Commands 1..12 are scanned in order and the first whose letter equals byte wins; a 0x80 byte
// always gives -1. Example: 'e' gives 2 under the lower table and -1 under the upper one.
int BootLdrCmdOf(const BootLdrLetters &letters, quint8 byte)
{
    // The synchronise request shares 0x80 with the unset entries; it is never
    // a reply, so received bytes skip command 0.
    for (int cmd = BLCMD_ACK; cmd <= BLCMD_QUERY; ++cmd) {
        if (letters[std::size_t(cmd)] == byte && byte != BOOTLDR_UNSET_LETTER)
            return cmd;
    }
    return -1;
}

const char *BootLdrFailureText(quint8 code)
{
    // Codes 1..5 have their own text; 0 and 6..255 give "Unknown error". The strings are literals,
    // valid for the whole run.
    switch (code) {
    case BLFAIL_FLASH_WRITE:
        return "Flash Write Error";
    case BLFAIL_FLASH_READ:
        return "Flash Read Error";
    case BLFAIL_FLASH_ERASE:
        return "Flash Erase Sector Error";
    case BLFAIL_UNRECOGNISED:
        return "Unrecognised command";
    case BLFAIL_PLATFORM:
        return "Platform ID mismatch";
    default:
        return "Unknown error";
    }
}

quint8 BootLdrSum8(const quint8 *bytes, qsizetype count)
{
    // The low byte of the 32-bit sum is the sum modulo 256: bytes 0xFF, 0x02 sum to 0x101, giving
    // 0x01.
    return quint8(BootLdrSum32(bytes, count));
}

quint32 BootLdrSum32(const quint8 *bytes, qsizetype count)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += bytes[i];
    return sum;
}

// Least significant byte first: 0x12345678 is appended as 78 56 34 12.
void BootLdrPutU32(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

QByteArray BootLdrEncodeCmd(const BootLdrLetters &letters, int cmd)
{
    return Start(letters, cmd);
}

QByteArray BootLdrEncodePlatform(const BootLdrLetters &letters, quint32 id)
{
    QByteArray out = Start(letters, BLCMD_PLATFORM);
    BootLdrPutU32(out, id);
    return out;
}

QByteArray BootLdrEncodeErase(const BootLdrLetters &letters, quint32 address)
{
    QByteArray out = Start(letters, BLCMD_ERASE);
    BootLdrPutU32(out, address);
    return out;
}

// Six bytes: letter, u32 address, u8 length; the one-byte length caps a set-up at 255 bytes.
QByteArray BootLdrEncodeWriteSetup(const BootLdrLetters &letters, quint32 address, quint8 length)
{
    QByteArray out = Start(letters, BLCMD_WRITE_SETUP);
    BootLdrPutU32(out, address);
    out.append(char(length));
    return out;
}

// count+2 bytes; the trailing sum covers the data bytes only, not the letter.
QByteArray BootLdrEncodeData(const BootLdrLetters &letters, const quint8 *bytes, int count)
{
    QByteArray out = Start(letters, BLCMD_DATA);
    out.append(reinterpret_cast<const char *>(bytes), count);
    out.append(char(BootLdrSum8(bytes, count)));
    return out;
}

QByteArray BootLdrEncodeRead(const BootLdrLetters &letters, quint32 address, quint8 length)
{
    QByteArray out = Start(letters, BLCMD_READ);
    BootLdrPutU32(out, address);
    out.append(char(length));
    return out;
}

QByteArray BootLdrEncodeVerify(const BootLdrLetters &letters, quint32 address, quint32 length,
                               quint32 sum)
{
    // Thirteen bytes: letter, then address, length and sum, each as u32.
    QByteArray out = Start(letters, BLCMD_VERIFY);
    BootLdrPutU32(out, address);
    BootLdrPutU32(out, length);
    BootLdrPutU32(out, sum);
    return out;
}

QByteArray BootLdrEncodeQuery(const BootLdrLetters &letters, quint32 id, const quint32 *values,
                              int count)
{
    // count is clamped to 0..62, so the packet is 6+4n bytes, at most 254, and n fits its single
    // count byte.
    if (count > BOOTLDR_MAX_QUERY_VALUES)
        count = BOOTLDR_MAX_QUERY_VALUES;
    if (count < 0)
        count = 0;
    QByteArray out = Start(letters, BLCMD_QUERY);
    BootLdrPutU32(out, id);
    out.append(char(count));
    for (int i = 0; i < count; ++i)
        BootLdrPutU32(out, values[i]);
    return out;
}

bool BootLdrDataAnswerSumOk(const quint8 *answer, int length)
{
    // answer[0], the reply letter, is left out of the sum; BootLdrDataAnswerSize(length) bytes
    // must be readable. Example: length 2 and [d][0x10][0x20][0x30] match, since 0x10+0x20 = 0x30.
    return BootLdrSum8(answer + 1, length) == answer[1 + length];
}
