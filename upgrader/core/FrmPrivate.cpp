// The upgrade-file reader: record headers, length rules, order rules, the
// record operations on the sink, 'W' streaming and the file loop.
#include "core/FrmPrivate.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {
// Length rules of the records with a fixed payload.
struct SFixedRecord {
    char mType;
    quint32 mLength;
};
constexpr SFixedRecord kFixedRecords[] = {
    {QVF_REC_TARGET, QVF_TARGET_SIZE},         {QVF_REC_REGISTER, QVF_REGISTER_SIZE},
    {QVF_REC_UNREGISTER, QVF_UNREGISTER_SIZE}, {QVF_REC_SET_BANK, QVF_SET_BANK_SIZE},
    {QVF_REC_ERASE, QVF_ERASE_SIZE},           {QVF_REC_QUERY, QVF_QUERY_SIZE},
};

// Checks a record's payload length against the rule of its type, as soon as
// its header is read.
QvfResult CheckLength(char type, quint32 length)
{
    for (const SFixedRecord &record : kFixedRecords) {
        if (record.mType == type)
            return length == record.mLength ? RC_SUCCESS : FRM_PACKET_SIZE_ERROR;
    }
    if (type == QVF_REC_SECTOR_MAP) {
        if (length == 0)
            return FRM_SECTORMAP_EMPTY;
        if (length < QVF_SECTOR_PAIR_SIZE)
            return FRM_SECTORMAP_INCOMPLETE;
        return length % QVF_SECTOR_PAIR_SIZE ? FRM_SECTORMAP_SIZEERR : RC_SUCCESS;
    }
    if (type == QVF_REC_WRITE)
        return length > QVF_WRITE_HEAD_SIZE ? RC_SUCCESS : FRM_PACKET_SIZE_ERROR;
    return FRM_UNKNOWN_COMMAND;
}

QvfResult SetBank(SFrmReader *reader, quint8 id, quint8 bank)
{
    TBootLdrBase &sink = *reader->mpSink;
    if (bank == QVF_BANK_ASK_DEVICE) {
        QvfResult result = sink.QueryBank(id, bank);
        if (result == BLR_SAME_BUILDS)
            bank = 0; // no other bank
        else if (QvfIsFailure(result))
            return result;
    }
    reader->mFlashId = id;
    reader->mBank = bank;
    return sink.SelectBank(id, bank);
}

// Carries out a complete fixed-length record or sector map.
QvfResult Apply(SFrmReader *reader, const quint8 *payload)
{
    TBootLdrBase &sink = *reader->mpSink;
    switch (reader->mType) {
    case QVF_REC_TARGET:
        return sink.CheckPlatform(QvfGetU32(payload)) ? RC_SUCCESS : FRM_PLATFORM_MISMATCH;
    case QVF_REC_REGISTER: {
        QvfResult result = sink.RegisterFlash(payload[0], QvfGetU32(payload + 1), payload[5],
                                              QvfGetU32(payload + 6), payload[10]);
        return QvfIsFailure(result) ? result : SetBank(reader, payload[0], 0);
    }
    case QVF_REC_UNREGISTER:
        return sink.UnregisterFlash(payload[0]);
    case QVF_REC_SET_BANK:
        return SetBank(reader, payload[0], payload[1]);
    case QVF_REC_SECTOR_MAP: {
        std::vector<SBootLdrSector> pairs(reader->mLength / QVF_SECTOR_PAIR_SIZE);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const quint8 *pair = payload + i * QVF_SECTOR_PAIR_SIZE;
            pairs[i] = {QvfGetU32(pair), QvfGetU32(pair + 4)};
        }
        return sink.SetSectorMap(pairs.data(), quint32(pairs.size()));
    }
    case QVF_REC_ERASE: {
        quint32 length = QvfGetU32(payload + 4);
        return length == 0 ? FRM_INVALID_PARAMETER : sink.Erase(QvfGetU32(payload), length);
    }
    case QVF_REC_QUERY: {
        const quint32 values[2] = {QvfGetU32(payload + 4), QvfGetU32(payload + 8)};
        return sink.Query(QvfGetU32(payload), values, 2);
    }
    default:
        return FRM_UNKNOWN_COMMAND; // unreachable: the header check refused it
    }
}

// 'W': the 8-byte head (which must start the bytes of this call, so that the
// file loop first moves it to the buffer start), then the data in pieces.
QvfResult ParseWrite(SFrmReader *reader, const quint8 *bytes, std::size_t left, bool atStart,
                     std::size_t &used)
{
    TBootLdrBase &sink = *reader->mpSink;
    if (reader->mWriteSubState == 0) {
        if (!atStart || left < QVF_WRITE_HEAD_SIZE)
            return FRM_NEED_MORE;
        quint32 offset = QvfGetU32(bytes);
        quint32 count = reader->mLength - QVF_WRITE_HEAD_SIZE;
        // Offsets of the data must stay 32-bit numbers; wrapping round would
        // write over the start of the flash.
        if (quint64(offset) + count > 0x100000000ull)
            return FRM_INVALID_PARAMETER;
        used = QVF_WRITE_HEAD_SIZE;
        reader->mWriteOffset = offset;
        reader->mWriteRemain = count;
        reader->mfWriteFailed = false;
        reader->mWriteSubState = 1;
        return sink.WriteBegin(offset, count, QvfGetU32(bytes + 4));
    }
    std::size_t count = std::min<std::size_t>(left, reader->mWriteRemain);
    QvfResult result = RC_SUCCESS;
    if (count > 0) {
        result = sink.WriteData(bytes, reader->mWriteOffset, quint32(count));
        used = count;
        reader->mWriteOffset += quint32(count);
        reader->mWriteRemain -= quint32(count);
        if (QvfIsFailure(result)) {
            reader->mfWriteFailed = true;
            sink.WriteEnd(); // ends the step; the write's own failure is the answer
            return result;
        }
    }
    if (reader->mWriteRemain > 0)
        return FRM_NEED_MORE;
    reader->mState = SFrmReader::BETWEEN;
    result = sink.WriteEnd();
    return QvfIsFailure(result) ? result : FRM_DONE;
}

// The payload of the record whose header was read last.
QvfResult ParseRecord(SFrmReader *reader, const quint8 *bytes, std::size_t left, bool atStart,
                      std::size_t &used)
{
    used = 0;
    if (reader->mType == QVF_REC_WRITE)
        return ParseWrite(reader, bytes, left, atStart, used);
    if (left < reader->mLength)
        return FRM_NEED_MORE;
    used = reader->mLength;
    reader->mState = SFrmReader::BETWEEN;
    QvfResult result = Apply(reader, bytes);
    return QvfIsFailure(result) ? result : FRM_DONE;
}
// The code for a file that ends inside the current record: a sector map
// shorter than its length claims has its own.
QvfResult EndedInsideRecord(const SFrmReader *reader)
{
    bool inSectorMap =
        reader->mState == SFrmReader::HEADER_READ && reader->mType == QVF_REC_SECTOR_MAP;
    return inSectorMap ? FRM_SECTORMAP_ITEMERR : FRM_PACKET_INCOMPLETE;
}
} // namespace

SFrmReader *FrmCreate(TBootLdrBase &sink, QvfResult &result)
{
    result = sink.Connect();
    if (QvfIsFailure(result)) {
        sink.Disconnect();
        return nullptr;
    }
    SFrmReader *reader = new SFrmReader;
    reader->mpSink = &sink;
    result = RC_SUCCESS;
    return reader;
}

QvfResult FrmParse(SFrmReader *reader, const quint8 *bytes, std::size_t count,
                   std::size_t &consumed)
{
    consumed = 0;
    for (;;) {
        QvfResult status = FRM_DONE;
        bool headerTaken = false;
        std::size_t left = count - consumed;
        if (reader->mState == SFrmReader::NOTHING_READ || reader->mState == SFrmReader::BETWEEN) {
            if (left < QVF_HEADER_SIZE)
                return FRM_NEED_MORE;
            const quint8 *header = bytes + consumed;
            bool first = reader->mState == SFrmReader::NOTHING_READ;
            reader->mType = char(header[0]);
            reader->mLength = QvfGetU32(header + QVF_LENGTH_AT);
            reader->mWriteSubState = 0;
            reader->mState = first ? SFrmReader::FIRST_HEADER : SFrmReader::HEADER_READ;
            consumed += QVF_HEADER_SIZE;
            headerTaken = true;
            if (first && reader->mType != QVF_REC_TARGET)
                return FRM_PLATFORM_UNDEFINED;
            if (!first && reader->mType == QVF_REC_TARGET)
                return FRM_PLATFORM_REDEFINE;
            status = CheckLength(reader->mType, reader->mLength);
            if (QvfIsFailure(status))
                return status;
        } else {
            std::size_t used = 0;
            status = ParseRecord(reader, bytes + consumed, left, consumed == 0, used);
            consumed += used;
            if (QvfIsFailure(status))
                return status;
        }
        // Go on after a header, or while bytes remain and the step is done.
        if (!headerTaken && (consumed == count || status != FRM_DONE))
            return status;
    }
}

bool FrmAtRecordBoundary(const SFrmReader *reader)
{
    return reader->mState == SFrmReader::NOTHING_READ || reader->mState == SFrmReader::BETWEEN;
}

void FrmDestroy(SFrmReader *reader)
{
    if (!reader)
        return;
    reader->mpSink->Disconnect();
    delete reader;
}

QvfResult FrmReadFile(const QString &path, TBootLdrBase &sink)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return RC_ACCESS_DENIED;
    QvfResult status = RC_SUCCESS;
    SFrmReader *reader = FrmCreate(sink, status);
    if (!reader)
        return status;

    std::array<quint8, QVF_READ_BUFFER> buffer;
    std::size_t used = 0;
    bool ended = false;
    status = FRM_DONE;
    while (status == FRM_DONE || status == FRM_NEED_MORE) {
        qint64 got = ended ? 0
                           : file.read(reinterpret_cast<char *>(buffer.data()) + used,
                                       qint64(buffer.size() - used));
        if (got < 0) {
            status = RC_GENERIC_FAIL;
            break;
        }
        if (got == 0) {
            ended = true;
            if (used == 0) {
                status = RC_EOF;
                break;
            }
        }
        used += std::size_t(got);
        std::size_t consumed = 0;
        QvfResult parsed = FrmParse(reader, buffer.data(), used, consumed);
        if (QvfIsFailure(parsed)) {
            status = parsed;
            break;
        }
        if (ended && consumed == 0) {
            // The file ends inside a record, or with bytes that the parser
            // does not take.
            status = parsed == FRM_DONE ? FRM_NO_CONSUME : EndedInsideRecord(reader);
            break;
        }
        std::memmove(buffer.data(), buffer.data() + consumed, used - consumed);
        used -= consumed;
        if (used == buffer.size()) {
            status = FRM_PACKET_TOO_LARGE;
            break;
        }
        status = parsed;
    }
    if (status == RC_EOF) // an empty file is at a boundary and does nothing
        status = FrmAtRecordBoundary(reader) ? RC_SUCCESS : EndedInsideRecord(reader);
    FrmDestroy(reader);
    return status;
}
