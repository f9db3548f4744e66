// The escape, de-escape and de-hex machines and argument substitution. The
// machines carry their state between calls so that text may arrive in pieces.
#include <cstring>

#include "Msc/MscPublic.h"
#include "Sys/SysAssert.h"

// Value of a hex digit (either case), or -1.
static int hexValue(UI8 nByte)
{
    if (nByte >= '0' && nByte <= '9')
        return nByte - '0';
    if (nByte >= 'A' && nByte <= 'F')
        return nByte - 'A' + 10;
    if (nByte >= 'a' && nByte <= 'f')
        return nByte - 'a' + 10;
    return -1;
}

// The first hex digit goes into bits 12..15, above the 12 bits MscPubEscState keeps, so it
// survives between calls; withDigit(MSC_DEHEX_LOW, 10) gives 0xA007.
static UI16 withDigit(UI16 nState, int nDigit)
{
    return (UI16)(nState | (nDigit << 12));
}
static int pendingDigit(UI16 nState)
{
    // The state word is unsigned, so the shift leaves only the stored digit, 0..15.
    return nState >> 12;
}

// One step of a machine: the next state, and the output byte in *pOut (-1 for
// none).
typedef UI16 (*StepFunc)(UI16 nState, UI8 nByte, int *pOut);

static UI16 deEscapeStep(UI16 nState, UI8 nByte, int *pOut)
{
    *pOut = -1;
    // The state is stripped first because MSC_DEESC_HEX arrives with its pending digit in the top
    // bits.
    switch (MscPubEscState(nState)) {
    case MSC_DEESC_REST:
        // A quote produces nothing yet: only a second quote makes it one '"', and any other byte
        // after it is an error.
        if (nByte == '"')
            return MSC_DEESC_QUOTE;
        if (nByte == '\\')
            return MSC_DEESC_BACKSLASH;
        *pOut = nByte;
        return MSC_DEESC_REST;
    case MSC_DEESC_BACKSLASH:
        switch (nByte) {
        case 'r':
            *pOut = '\r';
            return MSC_DEESC_REST;
        case 'n':
            *pOut = '\n';
            return MSC_DEESC_REST;
        case 't':
            *pOut = '\t';
            return MSC_DEESC_REST;
        case '"':
        case '\\':
            *pOut = nByte;
            return MSC_DEESC_REST;
        default:
            // No hex digit clashes with 'r', 'n' or 't', so the named escapes above are never read
            // as the start of a hex pair.
            if (hexValue(nByte) >= 0)
                return withDigit(MSC_DEESC_HEX, hexValue(nByte));
            return MSC_ESC_ERR_INVALID;
        }
    case MSC_DEESC_HEX:
        if (hexValue(nByte) < 0)
            return MSC_ESC_ERR_INVALID;
        *pOut = pendingDigit(nState) * 16 + hexValue(nByte);
        return MSC_DEESC_REST;
    // Error states are answered by runMachine before any step, so only MSC_DEESC_QUOTE reaches
    // this branch.
    default: // MSC_DEESC_QUOTE: a doubled quote stands for one
        if (nByte != '"')
            return MSC_ESC_ERR_INVALID;
        *pOut = '"';
        return MSC_DEESC_REST;
    }
}

static UI16 deHexStep(UI16 nState, UI8 nByte, int *pOut)
{
    *pOut = -1;
    if (hexValue(nByte) < 0)
        return MSC_ESC_ERR_INVALID;
    // At MSC_DEHEX_HIGH the digit is stored and nothing is output; at MSC_DEHEX_LOW the pair is
    // emitted, so "3f" gives 0x3F.
    if (MscPubEscState(nState) == MSC_DEHEX_HIGH)
        return withDigit(MSC_DEHEX_LOW, hexValue(nByte));
    *pOut = pendingDigit(nState) * 16 + hexValue(nByte);
    return MSC_DEHEX_HIGH;
}

// Runs a machine over *pCount bytes; *pCount becomes the bytes the sink took.
static UI16 runMachine(StepFunc pStep, MscByteSinkFunc pSink, void *pContext, UI16 nState,
                       const UI8 *pBytes, UI32 *pCount)
{
    DEVASSERT(pSink != nullptr);
    DEVASSERT(pCount != nullptr);
    DEVASSERT(pBytes != nullptr || *pCount == 0);
    UI32 nIn = *pCount;
    *pCount = 0;
    // *pCount is already 0 here, so an error state passed in reports no bytes taken.
    if (MscPubEscIsError(nState))
        return nState;
    for (UI32 i = 0; i < nIn; i++) {
        int nOut;
        nState = pStep(nState, pBytes[i], &nOut);
        // Steps never answer MSC_ESC_ERR_REFUSED, so only the invalid error is checked; *pCount
        // then counts the output bytes produced so far, not the input consumed.
        if (nState == MSC_ESC_ERR_INVALID)
            return nState;
        if (nOut >= 0) {
            // A refused byte is not counted, and the machine state is replaced by the error.
            if (!pSink(pContext, (UI8)nOut))
                return MSC_ESC_ERR_REFUSED;
            ++*pCount;
        }
    }
    // The state may stop mid-sequence, for example MSC_DEESC_BACKSLASH, so the next piece
    // continues the escape.
    return nState;
}

UI16 MscPubDeEscapeBytes(MscByteSinkFunc pSink, void *pContext, UI16 nState, const UI8 *pBytes,
                         UI32 *pCount)
{
    // This accepts states 0..5, the de-escape states and both errors.
    DEVASSERT(MscPubEscState(nState) <= MSC_ESC_ERR_REFUSED);
    return runMachine(deEscapeStep, pSink, pContext, nState, pBytes, pCount);
}

UI16 MscPubDeHexBytes(MscByteSinkFunc pSink, void *pContext, UI16 nState, const UI8 *pBytes,
                      UI32 *pCount)
{
    // This accepts states 4..7, both errors and the two de-hex states, with any pending digit
    // stripped.
    DEVASSERT(MscPubEscState(nState) >= MSC_ESC_ERR_INVALID &&
              MscPubEscState(nState) <= MSC_DEHEX_LOW);
    return runMachine(deHexStep, pSink, pContext, nState, pBytes, pCount);
}

// Appends n bytes; false (and the total advanced by what was taken) when the
// destination took fewer.
static bool appendAll(MscAppendFunc pAppend, void *pDest, const UI8 *pBytes, UI32 n, UI32 *pTotal)
{
    // An empty run, as between two adjacent escaped bytes, costs no call to pAppend.
    if (n == 0)
        return true;
    UI32 nDone = pAppend(pDest, pBytes, n);
    *pTotal += nDone < n ? nDone : n;
    return nDone >= n;
}

// The escape sequence for a byte into baSeq; answers its length, 0 when the
// byte stands for itself.
static UI32 escapeSequence(UI8 nByte, const UI8 *pSet, UI32 nSetLen, UI8 *baSeq)
{
    static const char kHex[] = "0123456789ABCDEF";
    baSeq[0] = '\\';
    // Control bytes are handled before the set, so a set containing TAB still gives "\t"; byte
    // 0x1B gives "\1B".
    if (nByte < 32 || nByte == 127) {
        switch (nByte) {
        case '\t':
            baSeq[1] = 't';
            return 2;
        case '\n':
            baSeq[1] = 'n';
            return 2;
        case '\r':
            baSeq[1] = 'r';
            return 2;
        default:
            baSeq[1] = (UI8)kHex[nByte >> 4];
            baSeq[2] = (UI8)kHex[nByte & 0x0F];
            return 3;
        }
    }
    // Only printable bytes reach the set test; a backslash is escaped only when the set contains
    // it.
    if (nSetLen != 0 && std::memchr(pSet, nByte, nSetLen) != nullptr) {
        baSeq[1] = nByte;
        return 2;
    }
    return 0;
}

bool MscPubEscapeBytes(MscAppendFunc pAppend, void *pDest, const UI8 *pBytes, UI32 *pCount,
                       const UI8 *pSet, UI32 nSetLen)
{
    DEVASSERT(pAppend != nullptr);
    DEVASSERT(pCount != nullptr);
    DEVASSERT(pBytes != nullptr || *pCount == 0);
    DEVASSERT(pSet != nullptr || nSetLen == 0);
    UI32 nIn = *pCount;
    UI32 nRunStart = 0;
    *pCount = 0;
    // nRunStart marks the first plain byte not yet appended. For "ab", LF, "cd": at i = 2 "ab" and
    // "\n" go out, then the run restarts at 3.
    for (UI32 i = 0; i < nIn; i++) {
        UI8 baSeq[3];
        UI32 nSeqLen = escapeSequence(pBytes[i], pSet, nSetLen, baSeq);
        if (nSeqLen == 0)
            continue;
        if (!appendAll(pAppend, pDest, pBytes + nRunStart, i - nRunStart, pCount) ||
            !appendAll(pAppend, pDest, baSeq, nSeqLen, pCount))
            return false;
        nRunStart = i + 1;
    }
    // This flushes the plain bytes after the last escape, or the whole input when nothing needed
    // escaping.
    return appendAll(pAppend, pDest, pBytes + nRunStart, nIn - nRunStart, pCount);
}

namespace {
// A byte buffer of fixed capacity as a byte sink.
struct SBufferSink {
    UI8 *mpBuf;
    UI32 mCapacity;
    UI32 mUsed;
};
} // namespace

static int bufferSink(void *pContext, UI8 nByte)
{
    SBufferSink *pSink = static_cast<SBufferSink *>(pContext);
    // Answering 0 when full makes runMachine stop with MSC_ESC_ERR_REFUSED.
    if (pSink->mUsed >= pSink->mCapacity)
        return 0;
    pSink->mpBuf[pSink->mUsed++] = nByte;
    return 1;
}

QVRESULTCODE MscPubDeEscape(const UI8 *pSrc, UI32 nSrcLen, UI8 *pDest, UI32 *pDestLen)
{
    DEVASSERT(pDestLen != nullptr);
    // An empty source succeeds before the capacity is looked at, so pDest may then be null.
    if (nSrcLen == 0) {
        *pDestLen = 0;
        return QVRC_SUCCESS;
    }
    if (*pDestLen == 0)
        return QVRC_MSC_DEESC_ERROR;
    DEVASSERT(pDest != nullptr);
    SBufferSink sSink = {pDest, *pDestLen, 0};
    UI32 nCount = nSrcLen;
    // Starting at rest means a source ending after '\', '"' or one hex digit leaves a non-rest
    // state and so fails, as a full buffer does.
    UI16 nState = MscPubDeEscapeBytes(bufferSink, &sSink, MSC_DEESC_REST, pSrc, &nCount);
    *pDestLen = nCount;
    return nState == MSC_DEESC_REST ? QVRC_SUCCESS : QVRC_MSC_INVALID_STRING;
}

namespace {
// Output of the substitution: a buffer that reports when it is full.
struct SSubstOut {
    UI8 *mpBuf;
    UI32 mCapacity;
    UI32 mUsed;

    bool put(const UI8 *pBytes, UI32 n)
    {
        // Comparing against the remaining space keeps the sum from wrapping; an argument too long
        // is written not at all.
        if (n > mCapacity - mUsed)
            return false;
        std::memcpy(mpBuf + mUsed, pBytes, n);
        mUsed += n;
        return true;
    }
};
} // namespace

// Handles the byte after a '%'.
static QVRESULTCODE substituteEscape(UI8 nByte, UI16 nArgc, const char *const *ppArgv,
                                     SSubstOut *pOut)
{
    if (nByte == '%')
        return pOut->put(&nByte, 1) ? QVRC_SUCCESS : QVRC_MSC_SUBST_OVERFLOW;
    // Only one digit follows '%', so "%12" is argument 1 followed by '2', and indexes stop at 9.
    if (nByte < '0' || nByte > '9')
        return QVRC_MSC_SUBST_INV_CHAR;
    UI16 nIndex = (UI16)(nByte - '0');
    if (nIndex >= nArgc)
        return QVRC_MSC_SUBST_INV_INDEX;
    const char *pArg = ppArgv[nIndex];
    if (pArg == nullptr)
        return QVRC_SUCCESS;
    return pOut->put(reinterpret_cast<const UI8 *>(pArg), (UI32)std::strlen(pArg))
               ? QVRC_SUCCESS
               : QVRC_MSC_SUBST_OVERFLOW;
}

QVRESULTCODE MscPubSubstitute(const UI8 *pSrc, UI32 nSrcLen, QVRESULTCODE nState, UI8 *pDest,
                              UI32 nCapacity, UI32 *pOutLen, UI16 nArgc, const char *const *ppArgv)
{
    DEVASSERT(nState == QVRC_SUCCESS || nState == QVRC_MSC_CONTINUE);
    DEVASSERT(pOutLen != nullptr);
    if (nArgc == 0)
        return QVRC_MSC_SUBST_NOARGC;
    if (pDest == nullptr)
        return QVRC_NULL_POINTER;
    if (nCapacity == 0)
        return QVRC_MSC_SUBST_OVERFLOW;
    DEVASSERT(ppArgv != nullptr);
    DEVASSERT(pSrc != nullptr || nSrcLen == 0);
    SSubstOut sOut = {pDest, nCapacity, 0};
    // A lone '%' from the previous piece makes the first byte here the one after it.
    bool fPercent = nState == QVRC_MSC_CONTINUE;
    QVRESULTCODE nResult = QVRC_SUCCESS;
    // The loop stops at the first error; *pOutLen then holds what was written before it.
    for (UI32 i = 0; i < nSrcLen && nResult == QVRC_SUCCESS; i++) {
        if (fPercent) {
            fPercent = false;
            nResult = substituteEscape(pSrc[i], nArgc, ppArgv, &sOut);
        } else if (pSrc[i] == '%') {
            fPercent = true;
        } else if (!sOut.put(pSrc + i, 1)) {
            nResult = QVRC_MSC_SUBST_OVERFLOW;
        }
    }
    *pOutLen = sOut.mUsed;
    // A '%' still pending (also one carried over an empty piece) waits for the
    // next piece.
    if (nResult == QVRC_SUCCESS && fPercent)
        return QVRC_MSC_CONTINUE;
    return nResult;
}
