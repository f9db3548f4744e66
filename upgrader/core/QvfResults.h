// Pelvo's own result codes (generic group, upgrade-file reader, boot loader)
// and their names. One list feeds the constants and the name lookup.
#pragma once

#include <cstdint>

// A result code: below 0x100 success, 0x100 and above failure.
using QvfResult = std::uint16_t;

// Codes are classed by value alone: 0x0000..0x00FF succeed, 0x0100..0xFFFF fail. In the list every
// code but RC_SUCCESS is 0x0200 or above, so besides it only the reader answers FRM_DONE (0) and
// FRM_NEED_MORE (1) pass. BLR_SAME_BUILDS (0x3800) counts as a failure, so a caller that accepts
// it must compare for it before testing for failure, as the reader's SetBank does.
inline constexpr bool QvfIsFailure(QvfResult nCode)
{
    // No table is consulted, so a new success code must stay below 0x100 and a new failure at
    // 0x100 or above. Example: 0x00FF is success, 0x0100 failure. The single comparison also works
    // in constant expressions.
    return nCode >= 0x100;
}

// X(identifier, value, name shown to the user)
#define QVF_RESULT_LIST(X)                                                                         \
    X(RC_SUCCESS, 0x0000, "SUCCESS")                                                               \
    X(RC_GENERIC_FAIL, 0x0200, "GENERIC_FAIL")                                                     \
    X(RC_MALLOC_FAIL, 0x0201, "MALLOC_FAIL")                                                       \
    X(RC_NULL_POINTER, 0x0202, "NULL_POINTER")                                                     \
    X(RC_CODE_TOBE_WRITTEN, 0x0204, "CODE_TOBE_WRITTEN")                                           \
    X(RC_RESOURCE_FULL, 0x0205, "RESOURCE_FULL")                                                   \
    X(RC_RESOURCE_EMPTY, 0x0206, "RESOURCE_EMPTY")                                                 \
    X(RC_RESOURCE_DELETED, 0x0207, "RESOURCE_DELETED")                                             \
    X(RC_ACCESS_DENIED, 0x0208, "ACCESS_DENIED")                                                   \
    X(RC_INCORRECT_MODE, 0x0209, "INCORRECT_MODE")                                                 \
    X(RC_EOF, 0x020A, "EOF")                                                                       \
    X(FRM_PACKET_INCOMPLETE, 0x3700, "FRM_PACKET_INCOMPLETE")                                      \
    X(FRM_UNKNOWN_COMMAND, 0x3701, "FRM_UNKNOWN_COMMAND")                                          \
    X(FRM_WRITE_INCOMPLETE, 0x3702, "FRM_WRITE_INCOMPLETE")                                        \
    X(FRM_PLATFORM_MISMATCH, 0x3703, "FRM_PLATFORM_MISMATCH")                                      \
    X(FRM_PLATFORM_REDEFINE, 0x3704, "FRM_PLATFORM_REDEFINE")                                      \
    X(FRM_PLATFORM_UNDEFINED, 0x3705, "FRM_PLATFORM_UNDEFINED")                                    \
    X(FRM_PACKET_SIZE_ERROR, 0x3706, "FRM_PACKET_SIZE_ERROR")                                      \
    X(FRM_INVALID_PARAMETER, 0x3707, "FRM_INVALID_PARAMETER")                                      \
    X(FRM_SECTORMAP_SIZEERR, 0x3708, "FRM_SECTORMAP_SIZEERR")                                      \
    X(FRM_SECTORMAP_EMPTY, 0x3709, "FRM_SECTORMAP_EMPTY")                                          \
    X(FRM_SECTORMAP_ITEMERR, 0x370A, "FRM_SECTORMAP_ITEMERR")                                      \
    X(FRM_SECTORMAP_INCOMPLETE, 0x370B, "FRM_SECTORMAP_INCOMPLETE")                                \
    X(FRM_PACKET_TOO_LARGE, 0x370C, "FRM_PACKET_TOO_LARGE")                                        \
    X(FRM_NO_CONSUME, 0x370D, "FRM_NO_CONSUME")                                                    \
    X(BLR_SAME_BUILDS, 0x3800, "BLR_SAME_BUILDS")                                                  \
    X(QVF_EOF_DONOTUSE, 0xC200, "QVF_EOF_DONOTUSE")                                                \
    X(QVF_UNKNOWN_PLATFORM, 0xC201, "QVF_UNKNOWN_PLATFORM")                                        \
    X(QVF_COMPORT_OPENFAIL, 0xC202, "QVF_COMPORT_OPENFAIL")                                        \
    X(QVF_RESP_TIMEOUT, 0xC203, "QVF_RESP_TIMEOUT")                                                \
    X(QVF_NOT_ATS, 0xC204, "QVF_NOT_ATS")                                                          \
    X(QVF_INVALID_FLASH, 0xC205, "QVF_INVALID_FLASH")                                              \
    X(QVF_INVALID_BANK, 0xC206, "QVF_INVALID_BANK")                                                \
    X(QVF_NO_SECTOR_MAP, 0xC207, "QVF_NO_SECTOR_MAP")                                              \
    X(QVF_SECTOR_MAP_EXISTS, 0xC208, "QVF_SECTOR_MAP_EXISTS")                                      \
    X(QVF_SECTOR_MAP_MISMATCH, 0xC209, "QVF_SECTOR_MAP_MISMATCH")                                  \
    X(QVF_USER_CLOSE, 0xC20A, "QVF_USER_CLOSE")                                                    \
    X(QVF_NOT_ACK, 0xC20B, "QVF_NOT_ACK")                                                          \
    X(QVF_ADDR_OUTOF_RANGE, 0xC20C, "QVF_ADDR_OUTOF_RANGE")                                        \
    X(QVF_WRITE_TOO_LARGE, 0xC20D, "QVF_WRITE_TOO_LARGE")                                          \
    X(QVF_VERIFY_FAIL, 0xC20E, "QVF_VERIFY_FAIL")                                                  \
    X(QVF_NOT_DATA, 0xC20F, "QVF_NOT_DATA")                                                        \
    X(QVF_CHECKSUM_ERROR, 0xC210, "QVF_CHECKSUM_ERROR")                                            \
    X(QVF_USER_ABORT, 0xC211, "QVF_USER_ABORT")                                                    \
    X(QVF_NOT_QUERY_RESPONSE, 0xC212, "QVF_NOT_QUERY_RESPONSE")                                    \
    X(QVF_TEST_UNKNOWN, 0xC213, "QVF_TEST_UNKNOWN")                                                \
    X(QVF_MODULE_NOT_READY, 0xC214, "QVF_MODULE_NOT_READY")                                        \
    X(QVF_MODULE_RESP_FAIL, 0xC215, "QVF_MODULE_RESP_FAIL")

// Each X entry becomes a constant with the entry's identifier and value; the name column is
// dropped here and used by the name table in QvfResults.cpp. Example: X(RC_EOF, 0x020A, "EOF")
// becomes inline constexpr QvfResult RC_EOF = 0x020A;. Because the constants are inline, the
// header can be included in many translation units with one definition each. Every value must fit
// in 16 bits.
#define QVF_RESULT_CONSTANT(ident, value, name) inline constexpr QvfResult ident = value;
// Adding or changing an entry in the list updates both the constant and its shown name at once.
// Values should stay unique, because the name lookup scans in list order and would give the first
// entry's name for a repeated value. The macro is undefined right after, which leaves the name
// free for the next use of the list.
QVF_RESULT_LIST(QVF_RESULT_CONSTANT)
#undef QVF_RESULT_CONSTANT

// The name of a code ("QVF_USER_ABORT"), or "UNKNOWN RESULT CODE 0x%04X" for a
// code outside the table. The returned text stays valid for the whole run.
const char *QvfResultName(QvfResult nCode);
