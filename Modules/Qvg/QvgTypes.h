// Fixed-width integer names and the result-code type used by every module.
#pragma once

#include <cstdint>

#include "Qvg/QvgConfig.h"

typedef std::uint8_t UI8;
typedef std::uint16_t UI16;
typedef std::uint32_t UI32;
typedef std::int8_t SI8;
typedef std::int16_t SI16;
typedef std::int32_t SI32;

// A result code: below 0x100 success, 0x100 and above failure.
typedef UI16 QVRESULTCODE;

inline constexpr QVRESULTCODE QVRC_FIRST_FAILURE = 0x0100;

inline constexpr bool QvgIsFailure(QVRESULTCODE nCode) { return nCode >= QVRC_FIRST_FAILURE; }

// Validity mark carried by every context record.
inline constexpr UI32 QVG_CONTEXT_VALID = 0x12345678;
