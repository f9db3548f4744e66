// The module's side of the conversation: first its firmware, which answers
// AT lines and restarts in the boot loader on "AT+FUP"; then the boot loader,
// which synchronises and carries out platform, erase, write, read, verify and
// query requests on the flash, with the faults the options ask for.
#pragma once

#include "VloaderFlash.h"
#include "VloaderOptions.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using VlBytes = std::vector<std::uint8_t>;
using VlClock = std::chrono::steady_clock;

// The line to the upgrader.
class VlLink {
public:
    virtual ~VlLink() = default;
    virtual void Send(const VlBytes &bytes) = 0;
    virtual long Baud() const = 0; // the line rate the other end set
    virtual void SleepMs(long ms) = 0;
};

class VlLoader {
public:
    VlLoader(VlOptions &options, VlFlash &flash, VlLink &link, std::FILE *log);

    // Bytes received from the line.
    void Feed(const std::uint8_t *bytes, std::size_t count);
    // Called when nothing arrived for a while: a request left incomplete for
    // half a second is dropped, as a loader's byte timeout would.
    void Idle();

private:
    enum class Mode { Firmware, Loader };

    void FeedFirmware(std::uint8_t byte);
    void HandleAtLine();
    // Handles the request at the front of the receive buffer; false when it
    // is not complete yet.
    bool HandleRequest();
    // The request's kind and full length, or false when more bytes are needed
    // to tell. kind -1: a byte the loader does not take.
    bool Frame(int &kind, std::size_t &length) const;
    // Carries out a request and answers its reply (flip and badsum change it).
    VlBytes Carry(VlRequest request, const std::uint8_t *packet, VlFaultKind fault);
    void LogRequest(VlRequest request, const std::uint8_t *packet, const VlFault *fault);
    VlFault *MatchFault(VlRequest request);
    void Log(const char *format, ...) __attribute__((format(printf, 2, 3)));

    VlBytes Ack() const;
    VlBytes Nak() const;
    VlBytes Failure(std::uint8_t code) const;

    VlOptions &mOptions;
    VlFlash &mFlash;
    VlLink &mLink;
    std::FILE *mpLog;
    std::uint8_t mLetters[13];
    Mode mMode;
    std::string mAtLine;
    VlBytes mRx;
    VlClock::time_point mLastByte;
    bool mfSynced = false;
    std::uint32_t mWriteAddress = 0;
    int mWriteLength = 0; // 0: no write set-up yet
    long mTotalRequests = 0;
    long mRequests[int(VlRequest::Count)] = {};
};
