// Public interface of the Qvg module: the first-failure rule, the names of
// result codes and two small helpers for 16-bit data.
#pragma once

#include <cstddef>

#include "Qvg/QvgResultCodes.h"
#include "Qvg/QvgTypes.h"

// Keeps the first failure of a sequence: when *pStored is 0 and nNew is a
// failure, nNew is stored. Answers the stored code.
QVRESULTCODE QvgPubFirstError(QVRESULTCODE *pStored, QVRESULTCODE nNew);

// Name of any code. Constant names stay valid for ever; texts built for the
// target-specific runtime codes and for unknown codes live in one static buffer
// of the module and stay valid only until the next lookup that builds one.
const char *QvgPubResultName(QVRESULTCODE nCode);

// Name of a driver or radio-stack code (0x5200 upward), or null when the
// driver table has none. QvgPubResultName consults this table first.
const char *QvgPubDriverResultName(QVRESULTCODE nCode);

// Size of the records whose leading 16-bit field QvgPubSumLeadingUI16 adds up.
inline constexpr std::size_t QVG_RECORD_BYTES = 8;

// Sum of the leading 16-bit field (host byte order) of nRecords consecutive
// records of nRecordBytes bytes each. The sum must stay below 0x10000.
UI16 QvgPubSumLeadingUI16(const void *pRecords, UI16 nRecords,
                          std::size_t nRecordBytes = QVG_RECORD_BYTES);

// A 16-bit array: element count and elements.
struct SQvgUI16ARRAY {
    UI16 mCount;
    UI16 *mpData;
};

// Swaps the two bytes of every element in place; answers the element count.
UI16 QvgPubSwapUI16Array(SQvgUI16ARRAY *pArray);
