// The firmware's AT line and the boot loader's requests.
#include "VloaderLoader.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Command numbers of the protocol and their letters.
enum {
    // The command numbers index mLetters, the byte each command uses on the line.
    kSync = 0,
    kAck,
    kErase,
    kSetup,
    kRead,
    kData,
    kFail,
    kSyncAnswer,
    kVerify,
    kPlatform,
    kNak,
    kReserved,
    kQuery
};
constexpr std::uint8_t kSyncByte = 0x80;
constexpr char kUpper[] = "\x80"
                          "AEWRDFBV\x80NZQ";
constexpr char kLower[] = "\x80"
                          "aewrdfbvpnzq";
// Only the first eight bytes of the sync answer are filled; the rest stay zero.
constexpr std::size_t kSyncAnswerSize = 14;
constexpr int kMaxBlock = 128;
constexpr auto kByteTimeout = std::chrono::milliseconds(500);

// The failure reply carries one of these codes as its second byte.
enum FailCode : std::uint8_t {
    kFlashWrite = 1,
    kFlashRead = 2,
    kFlashErase = 3,
    kUnknown = 4,
    kPlatformMismatch = 5
};

// Little-endian: bytes 78 56 34 12 give 0x12345678.
std::uint32_t U32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Sums modulo 2^32; Data checks only the low byte of this sum, while Verify compares all 32 bits.
std::uint32_t Sum(const std::uint8_t *p, std::size_t n)
{
    std::uint32_t sum = 0;
    while (n--)
        sum += *p++;
    return sum;
}
} // namespace

VlLoader::VlLoader(VlOptions &options, VlFlash &flash, VlLink &link, std::FILE *log)
    : mOptions(options), mFlash(flash), mLink(link), mpLog(log),
      mMode(options.startInLoader ? Mode::Loader : Mode::Firmware)
{
    // Only 13 bytes are copied, leaving out the string terminator.
    std::memcpy(mLetters, options.upperLetters ? kUpper : kLower, sizeof mLetters);
}

void VlLoader::Log(const char *format, ...)
{
    if (!mpLog)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(mpLog, format, args);
    va_end(args);
    std::fputc('\n', mpLog);
    std::fflush(mpLog);
}

VlBytes VlLoader::Ack() const
{
    return {mLetters[kAck]};
}

VlBytes VlLoader::Nak() const
{
    return {mLetters[kNak]};
}

VlBytes VlLoader::Failure(std::uint8_t code) const
{
    return {mLetters[kFail], code};
}

void VlLoader::Feed(const std::uint8_t *bytes, std::size_t count)
{
    // The byte timeout counts from the last chunk received, not from the start of the pending
    // request.
    mLastByte = VlClock::now();
    for (std::size_t i = 0; i < count; ++i) {
        // The mode is checked byte by byte, so bytes after an AT+FUP line in the same chunk
        // already go to the loader buffer.
        if (mMode == Mode::Firmware)
            FeedFirmware(bytes[i]);
        else
            mRx.push_back(bytes[i]);
    }
    // Handles every complete request in the buffer; the loop stops when the buffer is empty or the
    // front request still needs bytes.
    while (mMode == Mode::Loader && !mRx.empty() && HandleRequest()) {
    }
}

void VlLoader::Idle()
{
    if (!mRx.empty() && VlClock::now() - mLastByte > kByteTimeout) {
        Log("timeout %zu bytes dropped", mRx.size());
        mRx.clear();
    }
}

// ---------------------------------------------------------------------------
// Firmware: AT lines end with CR.

void VlLoader::FeedFirmware(std::uint8_t byte)
{
    // CR ends a line and LF is ignored. Characters past 256 are dropped, but the shortened line is
    // still handled at the next CR.
    if (byte == '\r') {
        HandleAtLine();
        mAtLine.clear();
    } else if (byte != '\n' && mAtLine.size() < 256) {
        mAtLine.push_back(char(byte));
    }
}

void VlLoader::HandleAtLine()
{
    long baud = mLink.Baud();
    // An atBaud of 0 accepts any line rate.
    if (mOptions.atBaud != 0 && baud != mOptions.atBaud) {
        // At another rate the module would see only garbage.
        Log("at-garbled %s baud=%ld", mAtLine.c_str(), baud);
        return;
    }
    Log("at %s baud=%ld", mAtLine.c_str(), baud);
    std::string upper = mAtLine;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "AT") {
        mLink.Send({'\n', '0', '0', '\r'});
    } else if (upper == "AT+FUP") {
        mLink.Send({'\n', '0', '0', '\r'});
        // The sync state and buffer are reset so the loader starts by waiting for a new sync.
        mMode = Mode::Loader; // the module restarts in its boot loader
        mfSynced = false;
        mRx.clear();
    } else {
        const char error[] = "\n01\tE007\tUNKNOWN_COMMAND\r";
        // sizeof error - 1 leaves out the terminating NUL.
        mLink.Send(VlBytes(error, error + sizeof error - 1));
    }
}

// ---------------------------------------------------------------------------
// Loader

bool VlLoader::Frame(int &kind, std::size_t &length) const
{
    // HandleRequest only calls this with a non-empty buffer.
    std::uint8_t first = mRx[0];
    kind = -1;
    length = 1;
    if (first == kSyncByte) {
        kind = int(VlRequest::Sync);
        return true;
    }
    int cmd = -1;
    // Index 0 is skipped; when two indices share a letter, the later one wins.
    for (int i = 1; i < int(sizeof mLetters); ++i) {
        if (mLetters[i] == first && first != kSyncByte)
            cmd = i;
    }
    switch (cmd) {
    case kAck:
        kind = int(VlRequest::Confirm);
        return true;
    case kPlatform:
        kind = int(VlRequest::Platform);
        length = 5;
        break;
    case kErase:
        kind = int(VlRequest::Erase);
        length = 5;
        break;
    case kSetup:
        kind = int(VlRequest::Setup);
        length = 6;
        break;
    case kData:
        // Answers complete with kind -1, so the byte is refused at once instead of waiting.
        if (mWriteLength == 0)
            return true; // data without a set-up: refused below
        kind = int(VlRequest::Data);
        // Letter, payload and checksum: a set-up length of 4 gives a 6-byte packet.
        length = 1 + std::size_t(mWriteLength) + 1;
        break;
    case kRead:
        kind = int(VlRequest::Read);
        length = 6;
        break;
    case kVerify:
        kind = int(VlRequest::Verify);
        length = 13;
        break;
    case kQuery:
        kind = int(VlRequest::Query);
        // The entry count at byte 5 is needed before the length is known; a count of 3 gives 6 +
        // 12 = 18 bytes.
        if (mRx.size() < 6)
            return false;
        length = 6 + 4 * std::size_t(mRx[5]);
        break;
    default:
        return true;
    }
    return mRx.size() >= length;
}

VlFault *VlLoader::MatchFault(VlRequest request)
{
    // Counters start at 1 and grow for every framed request, including ones a fault later drops.
    long nth = ++mRequests[int(request)];
    ++mTotalRequests;
    for (VlFault &fault : mOptions.faults) {
        if (fault.done)
            continue;
        // A negative request matches the nth request overall; otherwise it matches by kind, where
        // nth 0 hits every request of that kind and is never marked done. For example, Erase with
        // nth 2 hits the second erase only. The first open entry in the list wins.
        bool hit = fault.request < 0
                       ? mTotalRequests == fault.nth
                       : fault.request == int(request) && (fault.nth == 0 || nth == fault.nth);
        if (hit) {
            fault.done = fault.nth != 0;
            return &fault;
        }
    }
    return nullptr;
}

bool VlLoader::HandleRequest()
{
    int frame = -1;
    std::size_t length = 1;
    if (!Frame(frame, length))
        return false;
    // Until a Confirm sets the synced flag, only Sync and Confirm are taken.
    if (frame >= 0 && !mfSynced && frame != int(VlRequest::Sync) &&
        frame != int(VlRequest::Confirm))
        frame = -1;
    if (frame < 0) {
        // Before synchronisation everything but the sync byte is noise; after
        // it an unknown command (or data without a set-up) is refused and
        // what came with it dropped.
        if (mfSynced) {
            // The whole buffer is cleared, including any complete requests queued after the
            // refused byte.
            Log("unknown 0x%02X", mRx[0]);
            mRx.clear();
            mLink.Send(Failure(kUnknown));
        } else {
            // Only one byte is dropped so that a sync byte later in the noise is still found.
            mRx.erase(mRx.begin());
        }
        return true;
    }
    VlRequest request = VlRequest(frame);
    // The packet is copied out before it is erased from the buffer.
    VlBytes packet(mRx.begin(), mRx.begin() + std::ptrdiff_t(length));
    mRx.erase(mRx.begin(), mRx.begin() + std::ptrdiff_t(length));

    VlFault *fault = MatchFault(request);
    LogRequest(request, packet.data(), fault);
    VlFaultKind kind = fault ? fault->kind : VlFaultKind::None;
    VlBytes reply;
    switch (kind) {
    // The request is consumed without taking effect or getting a reply.
    case VlFaultKind::Drop:
        return true;
    // These kinds answer in place of carrying out the request.
    case VlFaultKind::Nak:
        reply = Nak();
        break;
    case VlFaultKind::Ack:
        reply = Ack();
        break;
    case VlFaultKind::Fail:
        reply = Failure(std::uint8_t(fault->value));
        break;
    default:
        // Delay, Short, BadSum, Flip and no fault still carry out the request.
        reply = Carry(request, packet.data(), kind);
        break;
    }
    if (kind == VlFaultKind::Short)
        reply.resize(reply.size() / 2);
    // The delay comes after the request took effect and before its reply.
    if (kind == VlFaultKind::Delay)
        mLink.SleepMs(fault->value);
    if (!reply.empty())
        mLink.Send(reply);
    return true;
}

void VlLoader::LogRequest(VlRequest request, const std::uint8_t *p, const VlFault *fault)
{
    static const char *const kFaultNames[] = {"drop", "delay",  "nak",   "ack",
                                              "fail", "badsum", "short", "flip"};
    char detail[80] = "";
    switch (request) {
    case VlRequest::Platform:
    case VlRequest::Erase:
        std::snprintf(detail, sizeof detail, " 0x%08X", U32(p + 1));
        break;
    case VlRequest::Setup:
    case VlRequest::Read:
        std::snprintf(detail, sizeof detail, " 0x%08X %u", U32(p + 1), unsigned(p[5]));
        break;
    case VlRequest::Data:
        // Logged before Carry advances the write address, so the log shows where this packet goes.
        std::snprintf(detail, sizeof detail, " 0x%08X %d", mWriteAddress, mWriteLength);
        break;
    case VlRequest::Verify:
        std::snprintf(detail, sizeof detail, " 0x%08X %u 0x%08X", U32(p + 1), U32(p + 5),
                      U32(p + 9));
        break;
    case VlRequest::Query:
        std::snprintf(detail, sizeof detail, " 0x%X %u", U32(p + 1), unsigned(p[5]));
        break;
    default:
        break;
    }
    if (fault)
        Log("%s%s fault=%s", VlRequestName(request), detail, kFaultNames[int(fault->kind)]);
    else
        Log("%s%s", VlRequestName(request), detail);
}

VlBytes VlLoader::Carry(VlRequest request, const std::uint8_t *p, VlFaultKind fault)
{
    switch (request) {
    case VlRequest::Sync: {
        VlBytes answer(kSyncAnswerSize, 0);
        answer[0] = mLetters[kSyncAnswer];
        std::memcpy(&answer[1], "VLDR", 4);
        answer[6] = std::uint8_t(mOptions.versionMajor);
        answer[7] = std::uint8_t(mOptions.versionMinor);
        return answer;
    }
    case VlRequest::Confirm:
        // Only the confirm step sets the synced flag; a sync alone leaves the loader unsynced.
        mfSynced = true;
        return Ack();
    case VlRequest::Platform:
        return U32(p + 1) == mOptions.platform ? Ack() : Failure(kPlatformMismatch);
    case VlRequest::Erase: {
        std::uint32_t size = 0;
        // The address must start a sector, and the whole sector is erased.
        if (!mFlash.SectorStart(U32(p + 1), size))
            return Failure(kFlashErase);
        mFlash.Erase(U32(p + 1), size);
        return Ack();
    }
    case VlRequest::Setup: {
        // Whole 16-bit units at even addresses, at most one block per packet.
        std::uint32_t address = U32(p + 1);
        int length = p[5];
        // Cleared first, so a refused set-up also cancels the previous one, and a following data
        // packet is refused as unknown.
        mWriteLength = 0;
        // Address 0x1001 or length 130 is refused.
        if ((address & 1) || (length & 1) || length == 0 || length > kMaxBlock)
            return Failure(kFlashWrite);
        mWriteAddress = address;
        mWriteLength = length;
        return Ack();
    }
    case VlRequest::Data: {
        const std::uint8_t *bytes = p + 1;
        std::size_t count = std::size_t(mWriteLength);
        // On a checksum mismatch the set-up and address stay the same, so the packet can be sent
        // again.
        if (std::uint8_t(Sum(bytes, count)) != bytes[count])
            return Nak();
        if (!mFlash.Contains(mWriteAddress, count))
            return Failure(kFlashWrite);
        // Flip inverts the lowest bit of the first byte, stores it past the bit rule, and still
        // acknowledges.
        if (fault == VlFaultKind::Flip) {
            VlBytes wrong(bytes, bytes + count);
            wrong[0] ^= 0x01;
            mFlash.Store(mWriteAddress, wrong.data(), count);
        } else if (!mFlash.Program(mWriteAddress, bytes, count)) {
            return Failure(kFlashWrite); // a bit would have to go from 0 to 1
        }
        // The length stays set, so consecutive data packets continue at the next address without a
        // new set-up.
        mWriteAddress += std::uint32_t(count);
        return Ack();
    }
    case VlRequest::Read: {
        std::uint32_t address = U32(p + 1);
        // The count is one byte (0 to 255); a count of 0 answers only the letter and a zero
        // checksum.
        std::size_t count = p[5];
        if (!mFlash.Contains(address, count))
            return Failure(kFlashRead);
        VlBytes answer{mLetters[kData]};
        answer.insert(answer.end(), mFlash.At(address), mFlash.At(address) + count);
        std::uint8_t sum = std::uint8_t(Sum(mFlash.At(address), count));
        // BadSum sends the checksum plus one; the data bytes are unchanged.
        answer.push_back(fault == VlFaultKind::BadSum ? std::uint8_t(sum + 1) : sum);
        return answer;
    }
    case VlRequest::Verify: {
        // The count is a full 32 bits; Contains does its check in 64 bits, so address + count
        // cannot wrap.
        std::uint32_t address = U32(p + 1), count = U32(p + 5);
        if (!mFlash.Contains(address, count))
            return Failure(kFlashRead);
        return Sum(mFlash.At(address), count) == U32(p + 9) ? Ack() : Nak();
    }
    case VlRequest::Query: {
        // The count byte is the answer's size truncated to 8 bits.
        VlBytes answer{mLetters[kQuery], std::uint8_t(mOptions.queryAnswer.size())};
        answer.insert(answer.end(), mOptions.queryAnswer.begin(), mOptions.queryAnswer.end());
        return answer;
    }
    default:
        return Failure(kUnknown);
    }
}
