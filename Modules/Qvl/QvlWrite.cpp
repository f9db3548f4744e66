// The output sink and the value writers that turn numbers and strings into
// text on it. A sink may take fewer bytes than offered; the writer then waits
// through the sink's wait function and offers the rest.
#include <cstdio>

#include "Msc/MscPublic.h"
#include "Qvl/QvlPublic.h"
#include "Str/StrPublic.h"
#include "Sys/SysAssert.h"

// Offers the bytes from nDone on; answers the new count of bytes taken.
static UI16 offer(const QvlOutSink *psSink, const UI8 *pData, UI16 nBytes, UI16 nDone)
{
    // The sink's count is clamped to what was offered: with nBytes 10, nDone 6 and a sink claiming
    // 9, the result is 10, not 13.
    UI16 nLeft = UI16(nBytes - nDone);
    UI16 nTaken = psSink->mpWrite(psSink->mContext, pData + nDone, nLeft);
    return UI16(nDone + (nTaken < nLeft ? nTaken : nLeft));
}

QVRESULTCODE QvlPubWrite(const QvlOutSink *psSink, const void *pBytes, UI16 nBytes)
{
    DEVASSERT(psSink && psSink->mpWrite && psSink->mpWait);
    // Writing nothing returns before the sink is called.
    if (nBytes == 0) {
        return QVRC_SUCCESS;
    }
    const UI8 *pData = static_cast<const UI8 *>(pBytes);
    // The first offer is made without waiting; the wait function runs only after a partial take. A
    // sink that keeps taking 0 loops for as long as waiting succeeds.
    UI16 nDone = offer(psSink, pData, nBytes, 0);
    while (nDone < nBytes) {
        QVRESULTCODE nWait = psSink->mpWait(psSink->mContext);
        // A failed wait is returned as it is. Bytes the sink already took stay written.
        if (QvgIsFailure(nWait)) {
            return nWait;
        }
        nDone = offer(psSink, pData, nBytes, nDone);
    }
    return QVRC_SUCCESS;
}

// Writes text formatted into a small buffer.
template <typename... Args>
static QVRESULTCODE writeFormatted(const QvlOutSink *psSink, const char *pFormat, Args... args)
{
    // 24 bytes holds the longest output of these formats: "%011lo" and "%ld" of the smallest SI32
    // are 11 characters each.
    char baText[24];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int nLen = std::snprintf(baText, sizeof baText, pFormat, args...);
#pragma GCC diagnostic pop
    // Only nLen bytes are passed on, so the terminating zero is never written to the sink.
    DEVASSERT(nLen > 0 && nLen < int(sizeof baText));
    return QvlPubWrite(psSink, baText, UI16(nLen));
}

QVRESULTCODE QvlPubWriteSI16(const QvlOutSink *psSink, SI16 nValue)
{
    return writeFormatted(psSink, "%d", int(nValue));
}

QVRESULTCODE QvlPubWriteSI32(const QvlOutSink *psSink, SI32 nValue)
{
    // The value is widened to long to match "%ld" whatever type SI32 is.
    return writeFormatted(psSink, "%ld", long(nValue));
}

QVRESULTCODE QvlPubWriteUI16(const QvlOutSink *psSink, UI16 nValue)
{
    return writeFormatted(psSink, "%u", unsigned(nValue));
}

QVRESULTCODE QvlPubWriteUI32(const QvlOutSink *psSink, UI32 nValue)
{
    return writeFormatted(psSink, "%lu", (unsigned long)nValue);
}

QVRESULTCODE QvlPubWriteHex16(const QvlOutSink *psSink, UI16 nValue)
{
    return writeFormatted(psSink, "%04X", unsigned(nValue));
}

QVRESULTCODE QvlPubWriteHex32(const QvlOutSink *psSink, UI32 nValue)
{
    return writeFormatted(psSink, "%08lX", (unsigned long)nValue);
}

QVRESULTCODE QvlPubWriteHexDec32(const QvlOutSink *psSink, UI32 nValue)
{
    // Each piece runs only if the pieces before it succeeded. 0xFFFFFFFF writes "0xFFFFFFFF
    // (-1)\r"; after a failure, the pieces already written stay.
    QVRESULTCODE nResult = QvlPubWrite(psSink, "0x", 2);
    if (!QvgIsFailure(nResult)) {
        nResult = QvlPubWriteHex32(psSink, nValue);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = QvlPubWrite(psSink, " (", 2);
    }
    if (!QvgIsFailure(nResult)) {
        // The same bits are read as signed, which gives the decimal half its sign.
        nResult = QvlPubWriteSI32(psSink, SI32(nValue));
    }
    if (!QvgIsFailure(nResult)) {
        nResult = QvlPubWrite(psSink, ")\r", 2);
    }
    return nResult;
}

QVRESULTCODE QvlPubWriteOct16(const QvlOutSink *psSink, UI16 nValue)
{
    return writeFormatted(psSink, "%06o", unsigned(nValue));
}

QVRESULTCODE QvlPubWriteOct32(const QvlOutSink *psSink, UI32 nValue)
{
    return writeFormatted(psSink, "%011lo", (unsigned long)nValue);
}

QVRESULTCODE QvlPubWriteBin16(const QvlOutSink *psSink, UI16 nValue)
{
    char baText[16];
    for (int i = 0; i < 16; i++) {
        // The most significant bit comes first: 5 gives "0000000000000101", written without a
        // terminator.
        baText[i] = (nValue & (0x8000u >> i)) ? '1' : '0';
    }
    return QvlPubWrite(psSink, baText, sizeof baText);
}

QVRESULTCODE QvlPubWriteBin32(const QvlOutSink *psSink, UI32 nValue)
{
    // The high half is written first, so 32 characters appear in bit order, and a failure skips
    // the low half.
    QVRESULTCODE nResult = QvlPubWriteBin16(psSink, UI16(nValue >> 16));
    return QvgIsFailure(nResult) ? nResult : QvlPubWriteBin16(psSink, UI16(nValue));
}

QVRESULTCODE QvlPubWriteHexBytes(const QvlOutSink *psSink, const UI8 *pBytes, UI16 nBytes)
{
    static constexpr UI16 CHUNK_BYTES = 8;
    DEVASSERT(pBytes || nBytes == 0);
    // The input is split into pieces of at most 8 bytes, each one 16 hex characters: 20 bytes
    // write 8, 8 and then 4.
    for (UI16 nAt = 0; nAt < nBytes; nAt = UI16(nAt + CHUNK_BYTES)) {
        char baText[2 * CHUNK_BYTES];
        UI16 nChunk = nBytes - nAt < CHUNK_BYTES ? UI16(nBytes - nAt) : CHUNK_BYTES;
        MscPubBytesToHex(pBytes + nAt, nChunk, baText);
        QVRESULTCODE nResult = QvlPubWrite(psSink, baText, UI16(2 * nChunk));
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        // Leaving at the last piece also stops nAt + 8 from wrapping. With nBytes 65535, nAt
        // reaches 65528, and adding 8 would wrap to 0 and loop forever.
        if (nBytes - nAt <= CHUNK_BYTES) {
            break;
        }
    }
    return QVRC_SUCCESS;
}

QVRESULTCODE QvlPubWriteChar(const QvlOutSink *psSink, UI8 nByte)
{
    return QvlPubWrite(psSink, &nByte, 1);
}

QVRESULTCODE QvlPubWriteString(const QvlOutSink *psSink, const SQvlComplexSTRING *pString,
                               bool fQuoted)
{
    static const UI8 QUOTE = '"';
    // The opening quote is written first. nResult then gates every later write, so the first
    // failure ends the output.
    QVRESULTCODE nResult = fQuoted ? QvlPubWrite(psSink, &QUOTE, 1) : QVRC_SUCCESS;
    SStrMAPPED sMapStr;
    // Mapped blocks are written in turn until a block of size 0 or a failed write. The closing
    // quote follows only when all of them succeeded.
    for (StrPubMapFirst(pString, &sMapStr); !QvgIsFailure(nResult) && sMapStr.mBlockSize != 0;
         StrPubMapNext(pString, &sMapStr)) {
        nResult = QvlPubWrite(psSink, sMapStr.mpAddr, sMapStr.mBlockSize);
    }
    if (!QvgIsFailure(nResult) && fQuoted) {
        nResult = QvlPubWrite(psSink, &QUOTE, 1);
    }
    return nResult;
}
