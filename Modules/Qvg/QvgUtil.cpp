// The first-failure rule and two helpers for 16-bit data.
#include <cstring>

#include "Qvg/QvgPublic.h"
#include "Sys/SysAssert.h"

// Stores nNew only while *pStored is still exactly QVRC_SUCCESS, so the first failure in a
// sequence wins: SUCCESS, then 0x0105, then 0x0200 leaves 0x0105. A stored success code other than
// QVRC_SUCCESS is never replaced.
QVRESULTCODE QvgPubFirstError(QVRESULTCODE *pStored, QVRESULTCODE nNew)
{
    DEVASSERT(pStored != nullptr);
    if (*pStored == QVRC_SUCCESS && QvgIsFailure(nNew)) {
        *pStored = nNew;
    }
    return *pStored;
}

// Sums the leading UI16 of each record, stepping nRecordBytes at a time; memcpy reads each field
// at any alignment. For example, two 6-byte records led by 3 and 5 give 8.
UI16 QvgPubSumLeadingUI16(const void *pRecords, UI16 nRecords, std::size_t nRecordBytes)
{
    DEVASSERT(nRecords == 0 || pRecords != nullptr);
    DEVASSERT(nRecordBytes >= sizeof(UI16));
    const unsigned char *pRecord = static_cast<const unsigned char *>(pRecords);
    UI32 nCount = 0; // the sum; 65535 fields of 0xFFFF still fit 32 bits
    for (UI16 i = 0; i < nRecords; ++i, pRecord += nRecordBytes) {
        UI16 nField;
        std::memcpy(&nField, pRecord, sizeof nField);
        nCount += nField;
    }
    // clang-format off
    DEVASSERT(nCount<0x10000);
    // clang-format on
    return static_cast<UI16>(nCount);
}

UI16 QvgPubSwapUI16Array(SQvgUI16ARRAY *pArray)
{
    DEVASSERT(pArray != nullptr);
    DEVASSERT(pArray->mCount == 0 || pArray->mpData != nullptr);
    for (UI16 i = 0; i < pArray->mCount; ++i) {
        UI16 n = pArray->mpData[i];
        // Promotion to int keeps the bits of n << 8 above bit 15, and the cast drops them, so
        // 0x1234 becomes 0x3412.
        pArray->mpData[i] = static_cast<UI16>((n << 8) | (n >> 8));
    }
    return pArray->mCount;
}
