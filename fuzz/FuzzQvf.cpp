// Fuzz target: upgrade files (".qvf") through the upgrader's reader with the
// counting sink of its first pass. The input is read twice: as a file, the
// way the upgrader reads it, and handed to the parser in small pieces of
// changing size. Records may arrive in any split, so both passes must agree
// on whether the file is good and on what it writes and erases.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "FuzzTarget.h"
#include "core/FrmPrivate.h"
#include "core/TBootLdr.h"

static constexpr std::size_t MAX_INPUT_BYTES = 256 * 1024;

namespace {
struct SCount {
    QvfResult mResult;
    quint64 mWritten;
    quint64 mErased;
};
} // namespace

static SCount readAsFile(const std::uint8_t *pData, std::size_t nSize)
{
    static const char aName[] = "UP.QVF";
    FuzzWriteFile(aName, pData, nSize);
    TBootLdrPreProcess sCounter;
    QvfResult nResult = FrmReadFile(QString::fromLatin1(aName), sCounter);
    return {nResult, sCounter.WriteTotal(), sCounter.EraseTotal()};
}

// The reader's buffer discipline, with at most nPiece(step) new bytes per
// parse instead of a full buffer.
static QvfResult feedPieces(SFrmReader *pReader, const std::uint8_t *pData, std::size_t nSize)
{
    std::array<quint8, QVF_READ_BUFFER> aBuffer;
    std::size_t nUsed = 0;
    std::size_t nPos = 0;
    for (unsigned nStep = 0;; ++nStep) {
        std::size_t nPiece =
            std::min({std::size_t(nStep % 23 + 1), aBuffer.size() - nUsed, nSize - nPos});
        if (nPiece > 0) {
            std::memcpy(aBuffer.data() + nUsed, pData + nPos, nPiece);
        }
        nPos += nPiece;
        nUsed += nPiece;
        bool fEnded = nPos == nSize;
        if (fEnded && nUsed == 0) {
            return FrmAtRecordBoundary(pReader) ? RC_SUCCESS : FRM_PACKET_INCOMPLETE;
        }
        std::size_t nConsumed = 0;
        QvfResult nParsed = FrmParse(pReader, aBuffer.data(), nUsed, nConsumed);
        if (QvfIsFailure(nParsed)) {
            return nParsed;
        }
        if (nConsumed > nUsed) {
            FuzzFail("the reader consumed more bytes than it was given");
        }
        if (fEnded && nConsumed == 0) {
            return FRM_PACKET_INCOMPLETE;
        }
        std::memmove(aBuffer.data(), aBuffer.data() + nConsumed, nUsed - nConsumed);
        nUsed -= nConsumed;
        if (nUsed == aBuffer.size()) {
            return FRM_PACKET_TOO_LARGE;
        }
    }
}

static SCount readInPieces(const std::uint8_t *pData, std::size_t nSize)
{
    TBootLdrPreProcess sCounter;
    QvfResult nResult = RC_SUCCESS;
    SFrmReader *pReader = FrmCreate(sCounter, nResult);
    if (pReader == nullptr) {
        FuzzFail("the counting sink does not connect");
    }
    nResult = feedPieces(pReader, pData, nSize);
    FrmDestroy(pReader);
    return {nResult, sCounter.WriteTotal(), sCounter.EraseTotal()};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t nSize)
{
    if (nSize > MAX_INPUT_BYTES) {
        return 0;
    }
    FuzzInstallHandlers();
    FuzzScratchFolder sFolder;
    SCount sWhole = readAsFile(pData, nSize);
    SCount sPieces = readInPieces(pData, nSize);
    if (QvfIsFailure(sWhole.mResult) != QvfIsFailure(sPieces.mResult)) {
        std::fprintf(stderr, "file read: 0x%04X, read in pieces: 0x%04X\n",
                     unsigned(sWhole.mResult), unsigned(sPieces.mResult));
        FuzzFail("the reader's verdict depends on how the bytes arrive");
    }
    if (!QvfIsFailure(sWhole.mResult) &&
        (sWhole.mWritten != sPieces.mWritten || sWhole.mErased != sPieces.mErased)) {
        FuzzFail("the counting pass depends on how the bytes arrive");
    }
    return 0;
}
