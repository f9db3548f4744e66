// vmodule's engine host: creates the KX31 engine with the callbacks a
// module's firmware gives it, feeds it what the wire receives, sends what it
// writes, and answers its built-in routines' services in the module's role:
// the port is the wire itself, bytes that arrive while a program runs are its
// port input (EVUARTRX), and the timers post EVTMR0, EVTMR1, ... Events are
// posted by their names in the engine's event table, so only those the
// target has: the KX31 has no EVKEY and no EVCTRLC, and Ctrl+C is then port
// input like any other byte (a terminal engine's table would get key presses
// and Ctrl+C as those events).
#pragma once

#include "VmoduleKeys.h"
#include "VmoduleLog.h"
#include "VmoduleOptions.h"
#include "VmoduleWire.h"

#include "App/AppPublic.h"

#include <chrono>
#include <csignal>
#include <string>
#include <termios.h>

// Set by the signal handlers: end vmodule; Ctrl+C typed on the console.
extern volatile std::sig_atomic_t gVmStop;
extern volatile std::sig_atomic_t gVmInterrupt;

class VmHost {
public:
    VmHost(const VmOptions &options, VmWire &wire, VmLog &log, VmKeyCommands &keys);
    ~VmHost();
    VmHost(const VmHost &) = delete;
    VmHost &operator=(const VmHost &) = delete;

    // Creates the engine in the current folder (its start-up sequence runs
    // here); an error text, empty on success.
    std::string Open();
    // Waits up to timeoutMs for the wire and handles what arrives.
    void Serve(int timeoutMs);
    // Standard input ended or the console's output failed.
    bool Ended() const { return mfEnded; }

private:
    struct Timer {
        bool enabled = false;
        bool recurring = false;
        UI32 interval = 0;
        UI32 startTick = 0; // the tick count with bit 31 cleared
        std::chrono::steady_clock::time_point due{};
    };

    // The engine's callbacks.
    static UI16 SendData(void *pContext, const UI8 *pBytes, UI16 nBytes);
    static QVRESULTCODE OutputFull(void *pContext);
    static void RunShare(void *pContext);
    static void StateChange(void *pContext, UI16 nNewState);
    static bool ExtraCommand(void *pContext, const UI8 *pLine, UI16 nLen, QVRESULTCODE *pResult);
    // The built-in routines' services.
    static void FatalError(void *pContext, QVRESULTCODE nCode);
    static UI32 TickCount(void *pContext);
    static SI16 PortConfigure(void *pContext, UI32, char, UI8, UI8, char);
    static void PortClose(void *pContext);
    static bool PortIsOpen(void *pContext);
    static UI16 PortWrite(void *pContext, const UI8 *pBytes, UI16 nBytes);
    static UI16 PortRead(void *pContext, UI8 *pBuf, UI16 nCapacity);
    static UI16 PortReadUntil(void *pContext, UI8 *pBuf, UI16 nCapacity, UI8 nMatch,
                              bool *pfMatched);
    static bool PortGetLine(void *pContext, ERunPORTLINE eLine);
    static void PortSetLine(void *pContext, ERunPORTLINE eLine, bool fOn);
    static void PortBreak(void *pContext, bool fOn);
    static void PortFlush(void *pContext, UI16 nFlags);
    static UI16 TimerStart(void *pContext, UI16 nIndex, UI32 nMilliseconds, bool fRecurring);
    static void TimerCancel(void *pContext, UI16 nIndex);
    static bool TimerRunning(void *pContext, UI16 nIndex);
    static UI32 TimerRemaining(void *pContext, UI16 nIndex);
    static SI32 NextKey(void *pContext);
    static QVRESULTCODE UserInput(void *pContext, const UI8 *pPrompt, UI16 nPrompt,
                                  SStrSTRING *pLine);

    // Bytes to the wire: how many count as taken (all of them when nobody
    // listens, or while a peer that stopped reading has its output dropped).
    std::size_t Send(const std::uint8_t *bytes, std::size_t count);
    QVRESULTCODE WaitForRoom();
    void SendAll(const std::uint8_t *bytes, std::size_t count);
    // The wire while a program runs (or waits for a line): arrivals go to the
    // program; a stop request ends vmodule at once.
    void ServeProgram(int timeoutMs);
    void ToProgram(const std::string &bytes);
    // Posts a target event (nothing for kNoEvent).
    void Post(UI16 event);
    // Ctrl+C: EVCTRLC when the target has it, else the byte as port input.
    void CtrlC();
    void CheckTimers();
    void Events(const VmWireEvents &events);
    // Bytes a program left unread become command input after its run.
    void FeedLeftovers();
    void ConsoleRunMode(bool run);
    [[noreturn]] void QuitNow();

    const VmOptions &mOptions;
    VmWire &mWire;
    VmLog &mLog;
    VmKeyCommands &mKeys;
    SAppContext *mpApp = nullptr;
    bool mfEnded = false;

    std::string mRx;         // the program's port input
    UI16 mKeyQueue[16] = {}; // key presses for the program
    unsigned mKeyRead = 0, mKeyCount = 0;
    bool mfInputLastCR = false; // the last user-input line ended with CR
    // The target's events; kNoEvent where it has none.
    static constexpr UI16 kNoEvent = 0xFFFF;
    UI16 mEvUartRx = kNoEvent, mEvKey = kNoEvent, mEvCtrlC = kNoEvent;
    static constexpr unsigned kMaxTimers = 10;
    unsigned mTimerCount = 0; // the target's timers (at most kMaxTimers)
    Timer mTimers[kMaxTimers];
    int mStalledMs = 0;          // the peer has not taken bytes for this long
    bool mfDropping = false;     // ... long enough: output is dropped
    termios mConsoleModes{};     // the console's modes at start
    bool mfConsoleModes = false; // saved (standard input is a terminal)
};
