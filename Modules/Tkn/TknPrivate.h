// Helpers shared by the token-extraction sources.
#pragma once

#include "Tkn/TknPublic.h"

// Byte at an offset of the line (offset below mLineLen), across the seam.
inline UI8 TknByteAt(const STknLINEEXTRACT *pExtract, UI32 nOffset)
{
    const SRbfSEGMENT &sFirst = pExtract->msLine.mBuffer[0];
    if (nOffset < sFirst.mnLen) {
        return sFirst.u.mpuData[nOffset];
    }
    return pExtract->msLine.mBuffer[1].u.mpuData[nOffset - sFirst.mnLen];
}

// Scans the token that starts at the current position into the token fields
// without moving the position.
QVRESULTCODE TknScan(STknLINEEXTRACT *pExtract, bool fComments);
