// The upgrade-file reader: order and length rules, truncation, streaming of
// 'W' data, records split across buffer fills, bank queries, and the counting
// sink's weights and flash checks.
#include "UpgraderTestSupport.h"

#include "core/FrmPrivate.h"
#include "core/TBootLdr.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {
// A sink that writes down every operation.
class RecordingSink : public TBootLdrBase {
public:
    // Each override appends a short text tag with its arguments to ops. A test can then compare
    // the whole sequence of sink calls as a list of strings. WriteData is the one exception: it
    // records into pieces and data instead, so streamed bytes never appear in ops.
    QvfResult Connect() override
    {
        ops.push_back("connect");
        return RC_SUCCESS;
    }
    void Disconnect() override { ops.push_back("disconnect"); }
    bool CheckPlatform(quint32 id) override
    {
        // Returning platformOk lets a test refuse the platform. PlatformRefusedBySinkIsMismatch
        // expects the reader to turn that refusal into FRM_PLATFORM_MISMATCH.
        ops.push_back("T " + std::to_string(id));
        return platformOk;
    }
    QvfResult RegisterFlash(quint8 id, quint32 base, quint8 banks, quint32 size,
                            quint8 flags) override
    {
        ops.push_back("G " + std::to_string(id) + " " + std::to_string(base) + " " +
                      std::to_string(banks) + " " + std::to_string(size) + " " +
                      std::to_string(flags));
        return RC_SUCCESS;
    }
    QvfResult UnregisterFlash(quint8 id) override
    {
        ops.push_back("U " + std::to_string(id));
        return RC_SUCCESS;
    }
    QvfResult SelectBank(quint8 id, quint8 bank) override
    {
        ops.push_back("S " + std::to_string(id) + " " + std::to_string(bank));
        return RC_SUCCESS;
    }
    QvfResult WriteBegin(quint32 offset, quint32 length, quint32 spare) override
    {
        ops.push_back("WB " + std::to_string(offset) + " " + std::to_string(length) + " " +
                      std::to_string(spare));
        return RC_SUCCESS;
    }
    QvfResult WriteEnd() override
    {
        ops.push_back("WE");
        return RC_SUCCESS;
    }
    QvfResult WriteData(const quint8 *bytes, quint32 offset, quint32 count) override
    {
        // Offset and count go to pieces so contiguity can be checked, and the raw bytes go to data
        // so content can be checked. WriteData adds nothing to ops.
        pieces.emplace_back(offset, count);
        data.append(reinterpret_cast<const char *>(bytes), count);
        // writes counts calls from 1, so the default failWriteAt of -1 never matches. Setting it
        // to 2 makes the second piece return QVF_NOT_ACK.
        return ++writes == failWriteAt ? QVF_NOT_ACK : RC_SUCCESS;
    }
    QvfResult Erase(quint32 offset, quint32 length) override
    {
        ops.push_back("E " + std::to_string(offset) + " " + std::to_string(length));
        return RC_SUCCESS;
    }
    QvfResult SetSectorMap(const SBootLdrSector *pairs, quint32 count) override
    {
        std::string op = "M";
        for (quint32 i = 0; i < count; ++i)
            op += " " + std::to_string(pairs[i].mCount) + "x" + std::to_string(pairs[i].mSize);
        ops.push_back(op);
        return RC_SUCCESS;
    }
    QvfResult QueryBank(quint8 id, quint8 &bank) override
    {
        ops.push_back("QB " + std::to_string(id));
        // bank is set to 3 whatever the answer. With BLR_SAME_BUILDS the tests expect the reader
        // to select bank 0 and ignore this 3.
        bank = 3;
        return queryBankAnswer;
    }
    QvfResult Query(quint32 id, const quint32 *values, quint32 count) override
    {
        std::string op = "Q " + std::to_string(id);
        for (quint32 i = 0; i < count; ++i)
            op += " " + std::to_string(values[i]);
        ops.push_back(op);
        return RC_SUCCESS;
    }

    std::vector<std::string> ops;
    std::vector<std::pair<quint32, quint32>> pieces;
    std::string data;
    bool platformOk = true;
    // With BLR_SAME_BUILDS as the default, a bank query succeeds unless a test changes the answer.
    QvfResult queryBankAnswer = BLR_SAME_BUILDS;
    int writes = 0;
    int failWriteAt = -1;
};

// A valid file must begin with this 'T' record; "first record not T" and "second T" in
// MalformedFiles depend on it.
const std::string kTarget = QvfRecord('T', QvfU32(BOOTLDR_ID_KX31));

// The payload is id byte, base, bank count byte, size and a zero flags byte, 11 bytes in all. A
// 10-byte 'G' is a size error, and the sink sees flags as 0.
std::string Register(quint8 id, quint32 base, quint8 banks, quint32 size)
{
    return QvfRecord('G',
                     std::string(1, char(id)) + QvfU32(base) + char(banks) + QvfU32(size) + '\0');
}

// Each pair adds 8 bytes, count then size, both little-endian through QvfU32.
std::string SectorMap(const std::vector<std::pair<quint32, quint32>> &pairs)
{
    std::string payload;
    for (const auto &[count, size] : pairs)
        payload += QvfU32(count) + QvfU32(size);
    return QvfRecord('M', payload);
}

std::string Erase(quint32 offset, quint32 length)
{
    return QvfRecord('E', QvfU32(offset) + QvfU32(length));
}

// The payload is the offset, a zero word, then the data. The sink receives the zero as
// WriteBegin's third argument, as in "WB 16 4 0". An 8-byte 'W' with no data is refused as a size
// error.
std::string Write(quint32 offset, const std::string &bytes)
{
    return QvfRecord('W', QvfU32(offset) + QvfU32(0) + bytes);
}

class FrmReader : public testing::Test {
protected:
    // Reads the bytes as a file through a reader over the sink.
    QvfResult ReadWith(TBootLdrBase &into, const std::string &bytes)
    {
        // Every call writes the same test.qvf and overwrites it, so the looped malformed cases can
        // share one temporary directory.
        std::string path = mDir.file("test.qvf");
        TestWriteFile(path, bytes);
        return FrmReadFile(QString::fromStdString(path), into);
    }
    QvfResult Read(const std::string &bytes) { return ReadWith(sink, bytes); }

    TestTempDir mDir;
    RecordingSink sink;
};

struct SMalformed {
    const char *name;
    std::string file;
    QvfResult expected;
};

// Every rule a file can break, with the code the reader gives for it.
std::vector<SMalformed> MalformedFiles()
{
    // The three map cases differ only in payload size: 0 bytes gives FRM_SECTORMAP_EMPTY, 4 bytes
    // (less than one pair) gives FRM_SECTORMAP_INCOMPLETE, and 12 bytes (one pair plus 4) gives
    // FRM_SECTORMAP_SIZEERR. A 'G' cut at 12 bytes keeps its 6-byte header and 6 of its 11 payload
    // bytes. The last case overflows 32 bits: 0xFFFFFF00 + 0x200 = 0x100000100.
    std::vector<SMalformed> cases = {
        {"first record not T", Erase(0, 0x1000), FRM_PLATFORM_UNDEFINED},
        {"T of length 5", QvfRecord('T', QvfU32(1) + 'x'), FRM_PACKET_SIZE_ERROR},
        {"second T", kTarget + kTarget, FRM_PLATFORM_REDEFINE},
        {"G of length 10", kTarget + QvfRecord('G', std::string(10, '\0')), FRM_PACKET_SIZE_ERROR},
        {"U of length 2", kTarget + QvfRecord('U', std::string(2, '\0')), FRM_PACKET_SIZE_ERROR},
        {"S of length 3", kTarget + QvfRecord('S', std::string(3, '\0')), FRM_PACKET_SIZE_ERROR},
        {"E of length 7", kTarget + QvfRecord('E', std::string(7, '\0')), FRM_PACKET_SIZE_ERROR},
        {"Q of length 11", kTarget + QvfRecord('Q', std::string(11, '\0')), FRM_PACKET_SIZE_ERROR},
        {"W of length 8", kTarget + QvfRecord('W', std::string(8, '\0')), FRM_PACKET_SIZE_ERROR},
        {"E of length 0 bytes", kTarget + Erase(0x100, 0), FRM_INVALID_PARAMETER},
        {"M empty", kTarget + QvfRecord('M', ""), FRM_SECTORMAP_EMPTY},
        {"M of 4 bytes", kTarget + QvfRecord('M', std::string(4, '\0')), FRM_SECTORMAP_INCOMPLETE},
        {"M of 12 bytes", kTarget + QvfRecord('M', std::string(12, '\0')), FRM_SECTORMAP_SIZEERR},
        {"M shorter than it claims",
         kTarget + QvfRecordWithLength('M', QvfU32(1) + QvfU32(0x1000), 16), FRM_SECTORMAP_ITEMERR},
        {"M too large for the buffer", kTarget + QvfRecord('M', std::string(200 * 8, '\1')),
         FRM_PACKET_TOO_LARGE},
        {"ends 3 bytes into a header", kTarget + std::string("E\0\x08", 3), FRM_PACKET_INCOMPLETE},
        {"ends inside a G payload", kTarget + QvfRecord('G', std::string(11, '\0')).substr(0, 12),
         FRM_PACKET_INCOMPLETE},
        {"ends inside W data", kTarget + Write(0, std::string(3000, 'a')).substr(0, 2000),
         FRM_PACKET_INCOMPLETE},
        {"W data past 4 GiB", kTarget + Write(0xFFFFFF00u, std::string(0x200, 'a')),
         FRM_INVALID_PARAMETER},
    };
    // The string is built from a C literal, so its terminating NUL is not one of the letters. \x01
    // is the last letter tried, and each letter gets a 4-byte payload.
    for (char letter : std::string("FHIJKLNOPRVZaw\x01")) {
        cases.push_back(
            {"unknown record letter", kTarget + QvfRecord(letter, QvfU32(0)), FRM_UNKNOWN_COMMAND});
    }
    return cases;
}
} // namespace

TEST_F(FrmReader, EveryMalformedRuleEndsTheRunBeforeAnyOperationOfTheBadRecord)
{
    for (const SMalformed &c : MalformedFiles()) {
        // Each case uses a fresh sink so one case's ops cannot leak into the next.
        RecordingSink fresh;
        QvfResult result = ReadWith(fresh, c.file);
        EXPECT_EQ(result, c.expected) << c.name << ": " << QvfResultName(result);
        // Nothing but the platform check of a good first record reaches the
        // sink, and the sink is disconnected again.
        for (const std::string &op : fresh.ops) {
            // WB and WE are allowed because a 'W' record opens its write step before its data is
            // known to be complete. The "ends inside W data" case therefore reaches WriteBegin and
            // must still close with WriteEnd.
            EXPECT_TRUE(op == "connect" || op == "disconnect" || op.rfind("T ", 0) == 0 ||
                        op.rfind("WB ", 0) == 0 || op == "WE")
                << c.name << ": " << op;
        }
        // The reader must disconnect even when it stops on an error.
        EXPECT_EQ(fresh.ops.back(), "disconnect") << c.name;
    }
}

TEST_F(FrmReader, EmptyFileSucceedsAndDoesNothing)
{
    // A file with no records needs no 'T' record, and it still connects and disconnects.
    EXPECT_EQ(Read(""), RC_SUCCESS);
    EXPECT_EQ(sink.ops, (std::vector<std::string>{"connect", "disconnect"}));
}

TEST_F(FrmReader, MissingFileFailsWithoutTouchingTheSink)
{
    // The missing file is reported before Connect, so ops stays empty.
    EXPECT_EQ(FrmReadFile(QString::fromStdString(mDir.file("none.qvf")), sink), RC_ACCESS_DENIED);
    EXPECT_TRUE(sink.ops.empty());
}

TEST_F(FrmReader, RecordsBecomeSinkOperationsInOrder)
{
    std::string file =
        kTarget + Register(1, 0x100000, 2, 0x20000) + SectorMap({{4, 0x1000}, {7, 0x8000}}) +
        QvfRecord('S', "\x01\x01") + Erase(0x1800, 0x1000) + Write(0x10, "abcd") +
        QvfRecord('Q', QvfU32(7) + QvfU32(8) + QvfU32(9)) + QvfRecord('U', std::string(1, '\1'));
    ASSERT_EQ(Read(file), RC_SUCCESS);
    // Registering flash 1 is followed at once by "S 1 0", which selects bank 0 before the map
    // arrives. The explicit 'S' record then gives "S 1 1". Erase arguments appear in decimal:
    // 0x1800 is 6144 and 0x1000 is 4096. The 'W' record becomes a WB/WE pair, and its bytes go
    // through WriteData into sink.data.
    std::vector<std::string> expected = {"connect",
                                         "T " + std::to_string(BOOTLDR_ID_KX31),
                                         "G 1 1048576 2 131072 0",
                                         "S 1 0",
                                         "M 4x4096 7x32768",
                                         "S 1 1",
                                         "E 6144 4096",
                                         "WB 16 4 0",
                                         "WE",
                                         "Q 7 8 9",
                                         "U 1",
                                         "disconnect"};
    EXPECT_EQ(sink.ops, expected);
    EXPECT_EQ(sink.data, "abcd");
}

TEST_F(FrmReader, PlatformRefusedBySinkIsMismatch)
{
    sink.platformOk = false;
    EXPECT_EQ(Read(kTarget + Erase(0, 1)), FRM_PLATFORM_MISMATCH);
}

TEST_F(FrmReader, LargeWriteIsStreamedInConsecutivePieces)
{
    // The byte pattern has period 251, so a piece taken from the wrong position changes the data
    // unless the shift is a multiple of 251.
    std::string image(100000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = char(i % 251);
    ASSERT_EQ(Read(kTarget + Write(0x400, image)), RC_SUCCESS);
    ASSERT_GT(sink.pieces.size(), 1u);
    // Each piece must start where the previous one ended, beginning at the record offset 0x400,
    // and no piece may exceed QVF_READ_BUFFER.
    quint32 next = 0x400;
    for (const auto &[offset, count] : sink.pieces) {
        EXPECT_EQ(offset, next);
        EXPECT_LE(count, QVF_READ_BUFFER);
        next = offset + count;
    }
    EXPECT_EQ(next, 0x400u + 100000u);
    EXPECT_EQ(sink.data, image);
}

TEST_F(FrmReader, WriteFailureStopsTheRecordAndEndsTheStep)
{
    // 5000 bytes need at least two WriteData calls; the second one fails. writes staying at 2
    // shows nothing more was sent. WE being second to last shows the write step was closed and the
    // following 'E' record was never issued.
    sink.failWriteAt = 2;
    EXPECT_EQ(Read(kTarget + Write(0, std::string(5000, 'x')) + Erase(0, 1)), QVF_NOT_ACK);
    EXPECT_EQ(sink.writes, 2);
    EXPECT_EQ(sink.ops[sink.ops.size() - 2], "WE");
}

TEST_F(FrmReader, QueryRecordSplitAcrossBufferFillsIsParsedWhole)
{
    // The 'Q' record starts 4 bytes before the end of the first buffer fill.
    std::size_t lead = QVF_READ_BUFFER - 4 - kTarget.size() - QVF_HEADER_SIZE - 8;
    std::string file = kTarget + Write(0, std::string(lead, 'w')) +
                       QvfRecord('Q', QvfU32(0x11) + QvfU32(0x22) + QvfU32(0x33));
    ASSERT_EQ(Read(file), RC_SUCCESS);
    // The index size-2 skips the final "disconnect". The values 0x11, 0x22 and 0x33 print as 17,
    // 34 and 51.
    EXPECT_EQ(sink.ops[sink.ops.size() - 2], "Q 17 34 51");
}

TEST_F(FrmReader, BankAskedFromDeviceWithSameBuildsIsBankZero)
{
    // A bank byte of 0xFF makes the reader query the device first; qvfmake writes 0xFF for "bank N
    // ask". Index 2 follows "connect" and the 'T' check.
    ASSERT_EQ(Read(kTarget + QvfRecord('S', std::string("\x02\xFF", 2))), RC_SUCCESS);
    EXPECT_EQ(sink.ops[2], "QB 2");
    EXPECT_EQ(sink.ops[3], "S 2 0");
}

TEST_F(FrmReader, BankQueryFailureEndsTheRun)
{
    // Any answer other than BLR_SAME_BUILDS from QueryBank is returned as the result of the whole
    // run.
    sink.queryBankAnswer = RC_CODE_TOBE_WRITTEN;
    EXPECT_EQ(Read(kTarget + QvfRecord('S', std::string("\x00\xFF", 2))), RC_CODE_TOBE_WRITTEN);
}

TEST_F(FrmReader, ParserTakesNothingBeforeAWholeHeader)
{
    // The parser is driven directly with only its sink set. consumed starts at 99 to prove
    // FrmParse writes 0 instead of leaving the value alone.
    SFrmReader reader;
    reader.mpSink = &sink;
    std::size_t consumed = 99;
    // These are five bytes of a 'T' header, one short of the 6-byte header QvfRecordWithLength
    // builds.
    const quint8 bytes[] = {'T', 0, 4, 0, 0};
    EXPECT_EQ(FrmParse(&reader, bytes, sizeof bytes, consumed), FRM_NEED_MORE);
    EXPECT_EQ(consumed, 0u);
    EXPECT_TRUE(FrmAtRecordBoundary(&reader));
}

// ---------------------------------------------------------------------------
// The counting sink

class CountingPass : public FrmReader {
protected:
    // TBootLdrPreProcess is used as the sink, so these tests see its flash checks and totals
    // without a device.
    QvfResult Count(const std::string &bytes) { return ReadWith(counter, bytes); }
    TBootLdrPreProcess counter;
    // Flash 0 has one bank of 0x3C000 bytes, and its map of 4 x 0x1000 + 7 x 0x8000 = 0x4000 +
    // 0x38000 adds up to exactly that size.
    const std::string mFlash =
        kTarget + Register(0, 0, 1, 0x3C000) + SectorMap({{4, 0x1000}, {7, 0x8000}});
};

TEST_F(CountingPass, WeighsErasesAndCountsWrittenBytes)
{
    ASSERT_EQ(Count(mFlash + Erase(0x1800, 0x1000) + Erase(0, 0x20000) +
                    Write(0, std::string(3000, 'a')) + Write(5, std::string(7, 'b'))),
              RC_SUCCESS);
    // WriteTotal counts data bytes only: 3000 + 7.
    EXPECT_EQ(counter.WriteTotal(), 3007u);
    EXPECT_EQ(counter.EraseTotal(), 4285u + 3u * 4285u);
}

TEST_F(CountingPass, RefusesFlashRulesBeforeTheModuleIsTouched)
{
    const struct {
        const char *name;
        std::string file;
        QvfResult expected;
    } cases[] = {
        {"map total differs", kTarget + Register(0, 0, 1, 0x40000) + SectorMap({{4, 0x1000}}),
         QVF_SECTOR_MAP_MISMATCH},
        {"second map", mFlash + SectorMap({{4, 0x1000}, {7, 0x8000}}), QVF_SECTOR_MAP_EXISTS},
        {"erase without map", kTarget + Register(0, 0, 1, 0x1000) + Erase(0, 1), QVF_NO_SECTOR_MAP},
        {"erase past the map", mFlash + Erase(0x3B000, 0x2000), QVF_ADDR_OUTOF_RANGE},
        {"flash id 8", kTarget + Register(8, 0, 1, 0x1000), QVF_INVALID_FLASH},
        {"bank beyond the count", mFlash + QvfRecord('S', std::string("\x00\x01", 2)),
         QVF_INVALID_FLASH},
    };
    for (const auto &c : cases) {
        // A fresh counter per case is needed because map state persists; "second map" shows that a
        // registered map cannot be given again.
        TBootLdrPreProcess fresh;
        QvfResult result = ReadWith(fresh, c.file);
        EXPECT_EQ(result, c.expected) << c.name << ": " << QvfResultName(result);
    }
}

TEST(QvfResults, NamesKnownAndUnknownCodes)
{
    EXPECT_STREQ(QvfResultName(QVF_USER_ABORT), "QVF_USER_ABORT");
    // RC_EOF is named "EOF" without a prefix.
    EXPECT_STREQ(QvfResultName(RC_EOF), "EOF");
    EXPECT_STREQ(QvfResultName(BLR_SAME_BUILDS), "BLR_SAME_BUILDS");
    // Unknown codes are printed as four uppercase hex digits, keeping leading zeros as in 0x0203.
    EXPECT_STREQ(QvfResultName(0x1234), "UNKNOWN RESULT CODE 0x1234");
    // first is kept while another unknown code is named. Its text must still read 0xABCD, so
    // successive calls must not overwrite one shared buffer.
    const char *first = QvfResultName(0xABCD);
    EXPECT_STREQ(QvfResultName(0x0203), "UNKNOWN RESULT CODE 0x0203");
    EXPECT_STREQ(first, "UNKNOWN RESULT CODE 0xABCD");
}
