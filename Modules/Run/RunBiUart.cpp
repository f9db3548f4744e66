// Built-in routines on the terminal's port to the module (the "UART"
// routines): configuring and closing it, writing and reading bytes, the modem
// lines, break and flush. The port itself is the host's; every routine except
// UARTOPEN, UARTCLOSE, UARTCLOSEEX and UARTINFO needs it open and otherwise
// raises the target error 108.
#include <algorithm>
#include <cstring>

#include "Run/RunBiPrivate.h"

// Driver result codes of the port routines.
static constexpr QVRESULTCODE DRIVER_NOT_OPEN = 0x5201;
static constexpr QVRESULTCODE DRIVER_UART_INV_BAUD = 0x5208;
static constexpr QVRESULTCODE DRIVER_UART_INV_PARITY = 0x5209;
static constexpr QVRESULTCODE DRIVER_UART_INV_DATABITS = 0x520A;
static constexpr QVRESULTCODE DRIVER_UART_INV_STOPBITS = 0x520B;
static constexpr QVRESULTCODE DRIVER_UART_INV_FLOWCTRL = 0x520E;
static constexpr QVRESULTCODE DRIVER_UART_INV_DTE_DCE = 0x520F;
static constexpr QVRESULTCODE DRIVER_INV_OPTION_STRLEN = 0x5210;

static constexpr SI32 BAUD_LOWEST = 300;
static constexpr SI32 BAUD_HIGHEST = 921600;
// Bytes taken from the port per read.
static constexpr UI16 READ_BLOCK = 4096;

static bool portIsOpen(const SRunCONTEXT *c)
{
    const SRunHOST &h = c->msHost;
    return h.mpfPortIsOpen && h.mpfPortIsOpen(h.mpContext);
}

// False (the error raised) when the port is closed.
static bool requireOpen(SRunCONTEXT *c)
{
    if (portIsOpen(c)) {
        return true;
    }
    RunPubSetPendingError(c, RUN_BI_UART_NOT_OPEN);
    return false;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

// One character of the options: the characters it accepts and the code
// for any other.
struct SRunBiOPTION {
    const char *mpAccepted;
    QVRESULTCODE mInvalid;
};

static constexpr SRunBiOPTION gaOptions[] = {
    {"T", DRIVER_UART_INV_DTE_DCE},   {"NOE", DRIVER_UART_INV_PARITY},
    {"78", DRIVER_UART_INV_DATABITS}, {"12", DRIVER_UART_INV_STOPBITS},
    {"HN", DRIVER_UART_INV_FLOWCTRL},
};
static constexpr UI16 NUM_OPTIONS = sizeof(gaOptions) / sizeof(gaOptions[0]);

ERunBUILTIN RunBiUARTOPEN(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *pOptions = nullptr;
    if (!RunBiString(c, a, 0, &pOptions)) {
        return RUN_BUILTIN_DONE;
    }
    SStrMAPPED sText;
    StrPubMapFirst(pOptions, &sText);
    if (sText.mBlockSize != NUM_OPTIONS) {
        return RunBiDone(c, DRIVER_INV_OPTION_STRLEN);
    }
    for (UI16 i = 0; i < NUM_OPTIONS; ++i) {
        const char *pAccepted = gaOptions[i].mpAccepted;
        if (sText.mpAddr[i] == 0 || !std::strchr(pAccepted, sText.mpAddr[i])) {
            return RunBiDone(c, gaOptions[i].mInvalid);
        }
    }
    SI32 nBaud = RunBiInt(a, 0);
    if (nBaud < BAUD_LOWEST || nBaud > BAUD_HIGHEST) {
        return RunBiDone(c, DRIVER_UART_INV_BAUD);
    }
    const SRunHOST &h = c->msHost;
    if (!h.mpfPortConfigure ||
        h.mpfPortConfigure(h.mpContext, UI32(nBaud), char(sText.mpAddr[1]),
                           UI8(sText.mpAddr[2] - '0'), UI8(sText.mpAddr[3] - '0'),
                           char(sText.mpAddr[4])) != 0) {
        return RunBiDone(c, DRIVER_NOT_OPEN);
    }
    return RunBiDone(c, 0);
}

static void closePort(const SRunCONTEXT *c)
{
    const SRunHOST &h = c->msHost;
    if (h.mpfPortClose) {
        h.mpfPortClose(h.mpContext);
    }
}

ERunBUILTIN RunBiUARTCLOSE(SRunCONTEXT *c, const SRunARGS *)
{
    closePort(c);
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiUARTCLOSEEX(SRunCONTEXT *c, const SRunARGS *)
{
    closePort(c);
    return RunBiDone(c, 0);
}

ERunBUILTIN RunBiUARTINFO(SRunCONTEXT *c, const SRunARGS *a)
{
    return RunBiDone(c, RunBiInt(a, 0) == 0 && portIsOpen(c) ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Writing and reading
// ---------------------------------------------------------------------------

ERunBUILTIN RunBiUARTWRITE(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s) || !requireOpen(c)) {
        return RUN_BUILTIN_DONE;
    }
    SStrMAPPED sBytes;
    StrPubMapFirst(s, &sBytes);
    const SRunHOST &h = c->msHost;
    if (sBytes.mBlockSize == 0 || !h.mpfPortWrite) {
        return RunBiDone(c, 0);
    }
    return RunBiDone(c, h.mpfPortWrite(h.mpContext, sBytes.mpAddr, sBytes.mBlockSize));
}

// Room for the next read into s: up to one block, no more than the string can
// still hold. 0 when it is full; 0 with the memory error raised when it cannot
// grow. *ppAt is where the bytes go.
static UI16 readRoom(SRunCONTEXT *c, SStrSTRING *s, UI8 **ppAt)
{
    UI16 nLength = StrPubLength(s);
    UI16 nRoom = UI16(std::min<UI32>(READ_BLOCK, UI32(STR_MAX_STRING_SIZE) - nLength));
    if (nRoom == 0) {
        return 0;
    }
    if (QvgIsFailure(StrPubEnsureFree(s, nRoom))) {
        RunPubSetPendingError(c, RUN_BI_OUT_OF_MEMORY);
        return 0;
    }
    SStrMAPPED sBuffer;
    StrPubMapBufferFirst(s, &sBuffer);
    *ppAt = sBuffer.mpAddr + nLength;
    return nRoom;
}

// Takes the bytes waiting in the port and appends them. Bytes that the string
// has no room for stay in the port.
ERunBUILTIN RunBiUARTREAD(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s) || !requireOpen(c)) {
        return RUN_BUILTIN_DONE;
    }
    const SRunHOST &h = c->msHost;
    UI8 *pAt = nullptr;
    for (UI16 nRoom = readRoom(c, s, &pAt); nRoom > 0 && h.mpfPortRead;
         nRoom = readRoom(c, s, &pAt)) {
        UI16 nRead = std::min(h.mpfPortRead(h.mpContext, pAt, nRoom), nRoom);
        if (nRead == 0) {
            break;
        }
        StrPubSetLength(s, UI16(StrPubLength(s) + nRead));
    }
    return RunBiDone(c, StrPubLength(s));
}

ERunBUILTIN RunBiUARTREADMATCH(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s) || !requireOpen(c)) {
        return RUN_BUILTIN_DONE;
    }
    SI32 nMatch = RunBiInt(a, 0);
    const SRunHOST &h = c->msHost;
    if (nMatch < 0 || nMatch > 0xFF || !h.mpfPortReadUntil) {
        return RunBiDone(c, 0);
    }
    bool fMatched = false;
    UI8 *pAt = nullptr;
    for (UI16 nRoom = readRoom(c, s, &pAt); nRoom > 0 && !fMatched; nRoom = readRoom(c, s, &pAt)) {
        UI16 nRead =
            std::min(h.mpfPortReadUntil(h.mpContext, pAt, nRoom, UI8(nMatch), &fMatched), nRoom);
        StrPubSetLength(s, UI16(StrPubLength(s) + nRead));
        if (nRead < nRoom) {
            break; // nothing more waiting
        }
    }
    return RunBiDone(c, fMatched ? StrPubLength(s) : 0);
}

// ---------------------------------------------------------------------------
// Modem lines, break, flush
// ---------------------------------------------------------------------------

static ERunBUILTIN getLine(SRunCONTEXT *c, ERunPORTLINE eLine)
{
    if (!requireOpen(c)) {
        return RUN_BUILTIN_DONE;
    }
    const SRunHOST &h = c->msHost;
    return RunBiDone(c, h.mpfPortGetLine && h.mpfPortGetLine(h.mpContext, eLine) ? 1 : 0);
}

ERunBUILTIN RunBiUARTGETCTS(SRunCONTEXT *c, const SRunARGS *)
{
    return getLine(c, RUN_LINE_CTS);
}

ERunBUILTIN RunBiUARTGETDSR(SRunCONTEXT *c, const SRunARGS *)
{
    return getLine(c, RUN_LINE_DSR);
}

ERunBUILTIN RunBiUARTGETDCD(SRunCONTEXT *c, const SRunARGS *)
{
    return getLine(c, RUN_LINE_DCD);
}

ERunBUILTIN RunBiUARTGETRI(SRunCONTEXT *c, const SRunARGS *)
{
    return getLine(c, RUN_LINE_RI);
}

static ERunBUILTIN setLine(SRunCONTEXT *c, const SRunARGS *a, ERunPORTLINE eLine)
{
    const SRunHOST &h = c->msHost;
    if (requireOpen(c) && h.mpfPortSetLine) {
        h.mpfPortSetLine(h.mpContext, eLine, RunBiInt(a, 0) != 0);
    }
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiUARTSETRTS(SRunCONTEXT *c, const SRunARGS *a)
{
    return setLine(c, a, RUN_LINE_RTS);
}

ERunBUILTIN RunBiUARTSETDTR(SRunCONTEXT *c, const SRunARGS *a)
{
    return setLine(c, a, RUN_LINE_DTR);
}

// DCD and RI are inputs of the terminal's port: setting them does nothing.
ERunBUILTIN RunBiUARTSETDCD(SRunCONTEXT *c, const SRunARGS *)
{
    requireOpen(c);
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiUARTSETRI(SRunCONTEXT *c, const SRunARGS *)
{
    requireOpen(c);
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiUARTBREAK(SRunCONTEXT *c, const SRunARGS *a)
{
    const SRunHOST &h = c->msHost;
    if (requireOpen(c) && h.mpfPortBreak) {
        h.mpfPortBreak(h.mpContext, RunBiInt(a, 0) != 0);
    }
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiUARTFLUSH(SRunCONTEXT *c, const SRunARGS *a)
{
    const SRunHOST &h = c->msHost;
    if (requireOpen(c) && h.mpfPortFlush) {
        h.mpfPortFlush(h.mpContext, UI16(RunBiInt(a, 0) & 3));
    }
    return RUN_BUILTIN_DONE;
}
