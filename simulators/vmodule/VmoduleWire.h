// vmodule's wire: standard input/output, a pseudo-terminal (the peer opens
// its slave end) or a TCP port (one client at a time; the next waits in the
// listen queue until the current one leaves).
//
// With --baud the wire keeps a line's pace in both directions, 10 bits a
// byte: a byte read from the peer is handed on only when it would have
// arrived over the line (bytes that arrive faster wait, in order), and
// writing a byte takes its time on the line before it goes out (the writer
// waits). The two directions are independent, as on a full-duplex line, and
// each keeps its own clock, so waking up late never makes the line slower
// than its rate over a run; a line that has been idle starts again from now.
// An answer starts on the line when the command's last byte is done, not when
// vmodule got round to it: its own delays are not the line's.
#pragma once

#include "VmoduleOptions.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

struct VmWireEvents {
    bool connected = false;    // a peer arrived (its description in peer)
    bool disconnected = false; // the peer went away
    bool ended = false;        // standard input ended, or the wire failed
    std::string peer;
};

class VmWire {
public:
    VmWire() = default;
    ~VmWire();
    VmWire(const VmWire &) = delete;
    VmWire &operator=(const VmWire &) = delete;

    // Opens the transport; announce is what to print for the peer to find it
    // (the terminal's path, the address and port; empty on the console). An
    // error text, empty on success.
    std::string Open(const VmOptions &options, std::string &announce);

    // Waits up to timeoutMs for the wire, then appends what arrived to
    // received and tells what happened. A signal ends the wait early. Paced:
    // what has arrived over the line by now; a peer that went away is
    // reported once the bytes it sent before have arrived.
    void Poll(int timeoutMs, std::string &received, VmWireEvents &events);

    // True while there is someone to talk to.
    bool HasPeer() const { return mfPeer && !mfLost; }
    bool IsConsole() const { return mTransport == VmTransport::Console; }
    // Standard input is a terminal (the console can switch its modes).
    bool ConsoleIsTerminal() const { return mfInputTerminal; }

    // Sends without blocking (the console blocks); answers the bytes taken.
    // Without a peer nothing is sent and 0 is answered. Paced: takes at most
    // about a millisecond's worth of bytes and returns once they have been
    // on the line.
    std::size_t Write(const std::uint8_t *bytes, std::size_t count);
    // Waits up to timeoutMs until the peer can take bytes again; false when
    // it cannot (still full, or gone).
    bool WaitWritable(int timeoutMs);

private:
    using Clock = std::chrono::steady_clock;
    using Wait = std::chrono::nanoseconds;

    void Disconnect(VmWireEvents &events);
    // The transport as it is: waits up to timeout, appends what came.
    void PollRaw(Wait timeout, std::string &received, VmWireEvents &events);
    void PollPty(Wait timeout, std::string &received, VmWireEvents &events);
    void PollTcp(Wait timeout, std::string &received, VmWireEvents &events);
    void PollConsole(Wait timeout, std::string &received, VmWireEvents &events);
    // Reads what fd holds; false when the peer has gone (end of file, error).
    bool ReadFrom(int fd, std::string &received);
    std::size_t WriteRaw(const std::uint8_t *bytes, std::size_t count);

    // Pacing (mByteTime zero: none).
    void PollPaced(int timeoutMs, std::string &received, VmWireEvents &events);
    // Bytes read from the transport at arrival time: each is done one byte
    // time after the one before it, or after its arrival if the line was idle.
    void Arrived(const std::string &bytes, Clock::time_point arrival);
    // Moves the bytes that are done by now to received.
    void Release(Clock::time_point now, std::string &received);
    // When to look again: when the first line end waiting is done, the last
    // byte waiting is done, or a millisecond after the first one is, whichever
    // comes first.
    Clock::time_point NextRelease() const;
    // Sleeps, then watches the clock for the last stretch (kSpin).
    static void WaitUntil(Clock::time_point when);
    // When a byte written now starts on the line.
    Clock::time_point TxStart(Clock::time_point now) const;
    // Bytes read from the peer that have not arrived over the line yet: a run
    // of bytes whose first is done at firstDone, each next one a byte time
    // later.
    struct RxRun {
        std::size_t count;
        Clock::time_point firstDone;
    };
    Clock::duration mByteTime{0};
    std::size_t mTxSlice = 1;    // bytes a paced write takes at most
    Clock::time_point mTxBusy{}; // the output line is busy up to here
    std::string mRxPending;
    std::deque<RxRun> mRxRuns;
    Clock::time_point mRxBusy{}; // the last byte waiting is done here
    Clock::time_point mRxDone{}; // the last byte handed on was done here
    bool mfGoneHeld = false;     // the peer left; reported once its bytes are in
    bool mfEndedHeld = false;

    VmTransport mTransport = VmTransport::Console;
    int mInFd = -1;     // where bytes arrive from
    int mOutFd = -1;    // where bytes go
    int mListenFd = -1; // TCP: the listening socket
    std::string mSlavePath;
    bool mfPeer = false;
    bool mfLost = false; // a write found the peer gone
    bool mfInputTerminal = false;
    bool mfOutputTerminal = false; // console output to a terminal: CR is shown as CR LF
};
