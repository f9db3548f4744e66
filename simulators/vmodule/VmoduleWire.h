// vmodule's wire: standard input/output, a pseudo-terminal (the peer opens
// its slave end) or a TCP port (one client at a time; the next waits in the
// listen queue until the current one leaves).
#pragma once

#include "VmoduleOptions.h"

#include <cstddef>
#include <cstdint>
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
    // received and tells what happened. A signal ends the wait early.
    void Poll(int timeoutMs, std::string &received, VmWireEvents &events);

    // True while there is someone to talk to.
    bool HasPeer() const { return mfPeer && !mfLost; }
    bool IsConsole() const { return mTransport == VmTransport::Console; }
    // Standard input is a terminal (the console can switch its modes).
    bool ConsoleIsTerminal() const { return mfInputTerminal; }

    // Sends without blocking (the console blocks); answers the bytes taken.
    // Without a peer nothing is sent and 0 is answered.
    std::size_t Write(const std::uint8_t *bytes, std::size_t count);
    // Waits up to timeoutMs until the peer can take bytes again; false when
    // it cannot (still full, or gone).
    bool WaitWritable(int timeoutMs);

private:
    void Disconnect(VmWireEvents &events);
    void PollPty(int timeoutMs, std::string &received, VmWireEvents &events);
    void PollTcp(int timeoutMs, std::string &received, VmWireEvents &events);
    void PollConsole(int timeoutMs, std::string &received, VmWireEvents &events);
    // Reads what fd holds; false when the peer has gone (end of file, error).
    bool ReadFrom(int fd, std::string &received);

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
