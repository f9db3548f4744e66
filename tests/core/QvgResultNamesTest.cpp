// Names of result codes in both engine variants: both tables, the texts built
// for target-specific and unknown codes, and the driver table on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>

#include "Qvg/QvgPublic.h"

namespace {

// A code and its name in Tarvik and in Korvo; null means the code has no name.
struct NameCase {
    // Code being looked up. EveryCodeYieldsAText shows that every value from 0x0000 to 0xFFFF is
    // accepted.
    UI16 mCode;
    // Name expected in a Tarvik build. A null makes ExpectResultNames expect the built
    // unknown-code text, and makes the driver-table test expect a null pointer.
    const char *mpTarvik;
    // Name expected in a Korvo build. Rows whose two columns differ mark codes whose names or runs
    // depend on the variant; for example, 0x073E has a different name in each.
    const char *mpKorvo;
};

// Picks the column at compile time. Only a nonzero QV_VARIANT_KORVO selects Korvo. An undefined
// macro counts as 0 in #if, so every other build checks the Tarvik column.
const char *ThisVariant(const NameCase &c)
{
#if QV_VARIANT_KORVO
    return c.mpKorvo;
#else
    return c.mpTarvik;
#endif
}

// Checks QvgPubResultName against the running variant's column; a code
// without a name must give the unknown-code text.
void ExpectResultNames(std::span<const NameCase> cases)
{
    // Each row is checked with EXPECT, so one wrong name does not hide the rows after it.
    for (const NameCase &c : cases) {
        std::string expected;
        // A null column means the running variant has no name for the code, so the expected value
        // becomes the text built for unknown codes.
        if (const char *pExpected = ThisVariant(c)) {
            expected = pExpected;
        } else {
            // 40 bytes is enough: the fixed prefix is 22 characters and a UI16 never needs more
            // than four hex digits, so the text is at most 26 characters plus the terminator.
            char baText[40];
            // %04X pads to four upper-case digits. For example, code 0x203 gives "UNKNOWN RESULT
            // CODE 0x0203", which matches the text the lookup builds.
            std::snprintf(baText, sizeof baText, "UNKNOWN RESULT CODE 0x%04X", c.mCode);
            expected = baText;
        }
        // Comparing the returned pointer with a std::string compares contents, not addresses.
        // std::hex makes the failure message show the code in hex.
        EXPECT_EQ(QvgPubResultName(c.mCode), expected) << std::hex << "code 0x" << c.mCode;
    }
}

// Per group: the first code of every run, the last one, and the codes just
// before and after it (which either belong to a neighbouring run or have no
// name). Groups and runs differ between the variants where a row says so.
// clang-format off
const NameCase kNameCases[] = {
    {0x0000, "SUCCESS", "SUCCESS"},
    {0x0001, nullptr, nullptr},
    {0x01FF, nullptr, nullptr},
    {0x0200, "GENERIC_FAIL", "GENERIC_FAIL"},
    {0x0202, "NULL_POINTER", "NULL_POINTER"},
    {0x0203, nullptr, nullptr},
    {0x0204, "CODE_TOBE_WRITTEN", "CODE_TOBE_WRITTEN"},
    {0x0211, "INVALID_PARAM", "INVALID_PARAM"},
    {0x0212, nullptr, nullptr},
    {0x0213, "INVALID_KEYID", nullptr},
    {0x0214, "INVALID_KEYVALUE", nullptr},
    {0x0215, nullptr, nullptr},
    {0x0400, nullptr, nullptr},
    {0x0401, "TOK_SCRIPTNAME_TOO_LONG", "TOK_SCRIPTNAME_TOO_LONG"},
    {0x040D, "TOK_UNKNOWN_VARIABLE_TYPE", "TOK_UNKNOWN_VARIABLE_TYPE"},
    {0x040E, nullptr, nullptr},
    {0x040F, "TOK_FILE_SEEK_ERROR", "TOK_FILE_SEEK_ERROR"},
    {0x041E, "TOK_LABEL_MISSING", "TOK_LABEL_MISSING"},
    {0x041F, nullptr, nullptr},
    {0x0420, "TOK_DUPLICATE_LABEL", "TOK_DUPLICATE_LABEL"},
    {0x0423, "TOK_NAME_REDEFINITION", "TOK_NAME_REDEFINITION"},
    {0x0424, nullptr, nullptr},
    {0x0425, "TOK_HEADER_POS_NOT_AS_EXPECTED", "TOK_HEADER_POS_NOT_AS_EXPECTED"},
    {0x0466, "TOK_DISK_FULL", "TOK_DISK_FULL"},
    {0x0467, nullptr, nullptr},
    {0x0468, "TOK_MISSING_CASE_XX", "TOK_MISSING_CASE_XX"},
    {0x0474, "TOK_CANNOT_REOPEN", "TOK_CANNOT_REOPEN"},
    {0x0475, nullptr, nullptr},
    {0x0476, "TOK_INVALID_APP_PARM", "TOK_INVALID_APP_PARM"},
    {0x0477, nullptr, nullptr},
    {0x0478, "TOK_CHANNEL_MISSING", "TOK_CHANNEL_MISSING"},
    {0x047F, "TOK_NAME_DUPLICATEorCOLLISION", "TOK_NAME_DUPLICATEorCOLLISION"},
    {0x0480, nullptr, nullptr},
    {0x0600, nullptr, nullptr},
    {0x0601, "RUN_INDEX_TOO_LARGE", "RUN_INDEX_TOO_LARGE"},
    {0x0616, "RUN_INV_PARM_16", "RUN_INV_PARM_16"},
    {0x0617, nullptr, nullptr},
    {0x0700, nullptr, nullptr},
    {0x0701, "RUN_END", "RUN_END"},
    {0x0720, "RUN_TOCODE", "RUN_TOCODE"},
    {0x0721, nullptr, nullptr},
    {0x0722, "RUN_CANNOT_NEST_RUNSCRIPT", "RUN_CANNOT_NEST_RUNSCRIPT"},
    {0x0736, "RUN_MSGQUEUE_FULL", "RUN_MSGQUEUE_FULL"},
    {0x0737, nullptr, nullptr},
    {0x073B, nullptr, nullptr},
    {0x073C, "RUN_NO_FREE_HANDLES", "RUN_NO_FREE_HANDLES"},
    {0x073E, "RUN_INV_ADC_GAIN", "RUN_COMPILER_MISMATCH"},
    {0x073F, "RUN_INV_ADC_RESOLUTION", nullptr},
    {0x0741, "RUN_COMPILER_MISMATCH", nullptr},
    {0x0742, "RUN_NOT_SIMULATED", nullptr}, // vmodule's KX31 engine only
    {0x0743, nullptr, nullptr},
    {0x0FFF, nullptr, nullptr},
    {0x1000, "CFG_READ_ERROR", "CFG_READ_ERROR"},
    {0x100C, "CFG_PSWD_FAIL", "CFG_PSWD_FAIL"},
    {0x100D, nullptr, nullptr},
    {0x11FF, nullptr, nullptr},
    {0x1200, "STR_EMPTY", "STR_EMPTY"},
    {0x1201, "STR_SIZE_LIMIT", "STR_SIZE_LIMIT"},
    {0x1202, nullptr, nullptr},
    {0x14FF, nullptr, nullptr},
    {0x1500, "TKN_UNTERMINATED_STRING", "TKN_UNTERMINATED_STRING"},
    {0x1505, "TKN_UNEXPECTED_WHITESPACE", "TKN_UNEXPECTED_WHITESPACE"},
    {0x1506, nullptr, nullptr},
    {0x15FF, nullptr, nullptr},
    {0x1600, "QVL_TYPE_MISMATCH", "QVL_TYPE_MISMATCH"},
    {0x1602, "QVL_UNKNOWN_VAR_SPACE", "QVL_UNKNOWN_VAR_SPACE"},
    {0x1603, nullptr, nullptr},
    {0x16FF, nullptr, nullptr},
    {0x1700, "IMM_INCOMPLETE_COMMAND", "IMM_INCOMPLETE_COMMAND"},
    {0x1716, "IMM_INVALID_WORM_KEY", "IMM_INVALID_WORM_KEY"},
    {0x1717, nullptr, nullptr},
    {0x17FF, nullptr, nullptr},
    {0x1800, "FSA_FILENAME_INVALID_CHR", "FSA_FILENAME_INVALID_CHR"},
    {0x1811, "FSA_INVALID_FILEHANDLE", "FSA_INVALID_FILEHANDLE"},
    {0x1812, nullptr, nullptr},
    {0x18FF, nullptr, nullptr},
    {0x1900, "NVO_NO_ANCHOR", "NVO_NO_ANCHOR"},
    {0x1933, "NVO_INVALID_DICTIONARYID", "NVO_INVALID_DICTIONARYID"},
    {0x1934, nullptr, nullptr},
    {0x1980, nullptr, nullptr},
    {0x1981, "NVOSF_SEGMENT_FULL", "NVOSF_SEGMENT_FULL"},
    {0x1999, "NVOSF_NOTOPEN", "NVOSF_NOTOPEN"},
    {0x199A, nullptr, nullptr},
    {0x19BF, nullptr, nullptr},
    {0x19C0, "NVOTC_WRITE_BUSY", "NVOTC_WRITE_BUSY"},
    {0x19CA, "NVOTC_INVALID_KEYID", "NVOTC_INVALID_KEYID"},
    {0x19CB, nullptr, nullptr},
    {0x19FF, nullptr, nullptr},
    {0x1A00, "FDV_NOT_ACCESSIBLE", "FDV_NOT_ACCESSIBLE"},
    {0x1A12, "FDV_READ_TIMEOUT", "FDV_READ_TIMEOUT"},
    {0x1A13, "FDV_ERASE_INV_ADDR", nullptr},
    {0x1A16, "FDV_OFFSET_OVERFLOW", nullptr},
    {0x1A17, nullptr, nullptr},
    {0x1FFF, nullptr, nullptr},
    {0x2000, "APP_INVALID_BRIDGE", "APP_INVALID_BRIDGE"},
    {0x2007, "APP_CFGKEY_WRITE_DISALLOWED", "APP_CFGKEY_WRITE_DISALLOWED"},
    {0x2008, nullptr, nullptr},
    {0x23FF, nullptr, nullptr},
    {0x2400, "MSC_INVALID_STRING", "MSC_INVALID_STRING"},
    {0x240A, "MSC_INVALID_HEXSTRING", "MSC_INVALID_HEXSTRING"},
    {0x240B, nullptr, nullptr},
    {0x29FF, nullptr, nullptr},
    {0x2A00, nullptr, "NVW_WORM_MISSING"},
    {0x2A01, nullptr, nullptr},
    {0x2CFF, nullptr, nullptr},
    {0x2D00, "PPR_NOT_OPEN", "PPR_NOT_OPEN"},
    {0x2D0B, "PPR_INCLUDE_FILE_MISSING", "PPR_INCLUDE_FILE_MISSING"},
    {0x2D0C, nullptr, nullptr},
    {0x2EFF, nullptr, nullptr},
    {0x2F00, nullptr, "ENC_BLOCKSIZE_ERROR"},
    {0x2F01, nullptr, nullptr},
    {0x3BFF, nullptr, nullptr},
    {0x3C00, nullptr, "SYS_NO_SHUTDOWN_LIST"},
    {0x3C03, nullptr, "SYS_SHAREOBJ_ISFREE"},
    {0x3C04, nullptr, nullptr},
    {0x4FFF, nullptr, nullptr},
    {0x5000, "TKS_FP_NULL", "TKS_FP_NULL"},
    {0x5006, "TKS_VARIABLE_UNKNOWN", "TKS_VARIABLE_UNKNOWN"},
    {0x5007, nullptr, nullptr},
    {0x50FF, nullptr, nullptr},
    {0x5100, "RBF_INVALID_LEN", "RBF_INVALID_LEN"},
    {0x5103, "RBF_WRAP_BUF_WAS_FULL", "RBF_WRAP_BUF_WAS_FULL"},
    {0x5104, nullptr, nullptr},
    {0x51FF, nullptr, nullptr},
    {0x5200, "DRIVER_NOT_FOUND", "DRIVER_NOT_FOUND"},
    {0x522E, "DRIVER_PWM_UNCONFIGURABLE", "DRIVER_PWM_UNCONFIGURABLE"},
    {0x522F, nullptr, nullptr},
    {0x5232, nullptr, nullptr},
    {0x5233, "DRIVER_INV_CHANNEL", "DRIVER_INV_CHANNEL"},
    {0x523B, "DRIVER_SIG_NOT_OUTPUT", "DRIVER_SIG_NOT_OUTPUT"},
    {0x523C, nullptr, nullptr},
    {0x523D, nullptr, nullptr},
    {0x523E, "DRIVER_INVALID_ERASETYPE", "DRIVER_INVALID_ERASETYPE"},
    {0x5249, "DRIVER_I2C_INVALID_SYSCLK", "DRIVER_I2C_INVALID_SYSCLK"},
    {0x524A, "DRIVER_INVALID_PERIPH_INSTANCE", nullptr},
    {0x525F, "DRIVER_LOWLEVEL_ERR_0F", nullptr},
    {0x5260, nullptr, nullptr},
    {0x55FF, nullptr, nullptr},
    {0x5600, nullptr, "FUP_TXBUFFER_NOSPACE"},
    {0x5602, nullptr, "FUP_PROTECTED_MEMORY"},
    {0x5603, nullptr, nullptr},
    {0x56FF, nullptr, nullptr},
    {0x5700, nullptr, "BTC_INV_INDEX"},
    {0x571E, nullptr, "BTC_SPP_QUEUE_FULL"},
    {0x571F, nullptr, nullptr},
    {0x57FF, nullptr, nullptr},
    {0x5800, nullptr, "BTS_IEEE_MACADDR_MISSING"},
    {0x5801, nullptr, nullptr},
    {0x58FF, nullptr, nullptr},
    {0x5900, nullptr, "CRYPTO_INV_KEY_LEN"},
    {0x5905, nullptr, "CRYPTO_CONTEXT_UNINITIALISED"},
    {0x5906, nullptr, nullptr},
    {0x5FFF, nullptr, nullptr},
    {0x6000, "BLE_NOT_INITIALISED", "BLE_NOT_INITIALISED"},
    {0x6091, "BLE_INV_INFOID", "BLE_INV_INFOID"},
    {0x6092, "BLE_INV_OOBPREF", nullptr},
    {0x6098, "BLE_EMPTY_L2CAP", nullptr},
    {0x6099, nullptr, nullptr},
    {0x6200, nullptr, nullptr},
    {0x6201, "BLE_SVC_HANDLER_MISSING", "BLE_SVC_HANDLER_MISSING"},
    {0x6211, "BLE_BUSY", "BLE_BUSY"},
    {0x6212, nullptr, nullptr},
    {0x62FF, nullptr, nullptr},
    {0x6300, nullptr, "BTS_SS1_ERROR_INVALID_PARAMETER"},
    {0x6377, nullptr, "BTS_SS1_ERROR_FEATURE_NOT_CURRENTLY_ACTIVE"},
    {0x6378, nullptr, nullptr},
    {0x63BF, nullptr, nullptr},
    {0x63C0, nullptr, "BTS_SS1_GATT_ERROR_INVALID_PARAMETER"},
    {0x63CC, nullptr, "BTS_SS1_GATT_ERROR_INSUFFICIENT_HANDLES"},
    {0x63CD, nullptr, nullptr},
    {0x63FF, nullptr, nullptr},
    {0x6400, "BLE_SDM_LFCLK_SOURCE_UNKNOWN", "BLE_SDM_LFCLK_SOURCE_UNKNOWN"},
    {0x6402, "BLE_INCORRECT_CLENR0", "BLE_INCORRECT_CLENR0"},
    {0x6403, nullptr, nullptr},
    {0x65FF, nullptr, nullptr},
    {0x6600, "BLE_SOC_MUTEX_ALREADY_TAKEN", "BLE_SOC_MUTEX_ALREADY_TAKEN"},
    {0x6609, "BLE_SOC_PPI_INVALID_GROUP", "BLE_SOC_PPI_INVALID_GROUP"},
    {0x660A, nullptr, nullptr},
    {0x6800, nullptr, nullptr},
    {0x6801, nullptr, "BLE_INVALID_CONN_HANDLE"},
    {0x6802, "BLE_INVALID_CONN_HANDLE", "BLE_INVALID_ATTR_HANDLE"},
    {0x6803, "BLE_INVALID_ATTR_HANDLE", "BLE_NO_TX_BUFFERS"},
    {0x6804, "BLE_NO_TX_BUFFERS", nullptr},
    {0x6805, nullptr, nullptr},
    {0x68FF, nullptr, nullptr},
    {0x6900, "BLE_L2CAP_CID_IN_USE", "BLE_L2CAP_CID_IN_USE"},
    {0x6901, nullptr, nullptr},
    {0x69FF, nullptr, nullptr},
    {0x6A00, "BLE_GAP_UUID_LIST_MISMATCH", "BLE_GAP_UUID_LIST_MISMATCH"},
    {0x6A02, "BLE_GAP_INVALID_BLE_ADDR", "BLE_GAP_INVALID_BLE_ADDR"},
    {0x6A03, nullptr, nullptr},
    {0x6AFF, nullptr, nullptr},
    {0x6B00, "BLE_GATTC_PROC_NOT_PERMITTED", "BLE_GATTC_PROC_NOT_PERMITTED"},
    {0x6B01, nullptr, nullptr},
    {0x6BFF, nullptr, nullptr},
    {0x6C00, "BLE_GATTS_INVALID_ATTR_TYPE", "BLE_GATTS_INVALID_ATTR_TYPE"},
    {0x6C01, "BLE_GATTS_SYS_ATTR_MISSING", "BLE_GATTS_SYS_ATTR_MISSING"},
    {0x6C02, nullptr, nullptr},
    {0x6CFF, nullptr, nullptr},
    {0x6D00, nullptr, "BTS_HCI_STATUS_CODE_UNKNOWN_BTLE_COMMAND"},
    {0x6D3B, nullptr, "BTS_HCI_MAC_CONNECTION_FAILED"},
    {0x6D3C, nullptr, nullptr},
    {0x6FFE, nullptr, nullptr},
    {0x6FFF, "BLE_HIGHEST_ERROR", "BLE_HIGHEST_ERROR"},
    {0x7000, nullptr, nullptr},
    {0x70FF, nullptr, nullptr},
    {0x7100, nullptr, "STREAM_ALREADY_ESTABLISHED"},
    {0x7106, nullptr, "STREAM_INVALID_BRIDGE"},
    {0x7107, nullptr, nullptr},
    {0xE000, nullptr, nullptr},
    {0xE001, "PARM_OUT_OF_RANGE", "PARM_OUT_OF_RANGE"},
    {0xE040, "DISABLED_COMMAND", "DISABLED_COMMAND"},
    {0xE041, "RTC_INVALID_TIME", nullptr},
    {0xE044, "RTC_INVALID_DATE_STRING", nullptr},
    {0xE045, nullptr, nullptr},
    // values inside long runs
    {0x0209, "INCORRECT_MODE", "INCORRECT_MODE"},
    {0x0702, "RUN_STOP", "RUN_STOP"},
    {0x070E, "RUN_SIMPLESTACK_OVERFLOW", "RUN_SIMPLESTACK_OVERFLOW"},
    {0x0736, "RUN_MSGQUEUE_FULL", "RUN_MSGQUEUE_FULL"},
    {0x1201, "STR_SIZE_LIMIT", "STR_SIZE_LIMIT"},
    {0x2404, "MSC_CONTINUE", "MSC_CONTINUE"},
    {0x5050, nullptr, nullptr},
    {0x6050, "BLE_INV_ATTR_HANDLE", "BLE_INV_ATTR_HANDLE"},
    {0xE00E, "INCORRECT_MODE", "INCORRECT_MODE"},
    {0xE01D, "NULL_POINTER", "NULL_POINTER"},
    {0xFFFF, nullptr, nullptr},
};
// clang-format on

} // namespace

// Checks every row against the column of the variant this binary was built for, so covering both
// columns takes one build of each variant.
TEST(QvgResultName, NamesOfBothTablesPerVariant)
{
    ExpectResultNames(kNameCases);
}

// Looks codes up through their named constants rather than raw numbers, so each constant must map
// to its own name. Constants with an E_ infix map to names without it; for example,
// QVRC_E_PARM_OUT_OF_RANGE gives "PARM_OUT_OF_RANGE".
TEST(QvgResultName, ConstantsCarryTheirOwnNames)
{
    const struct {
        QVRESULTCODE mCode;
        const char *mpName;
    } kCases[] = {
        {QVRC_SUCCESS, "SUCCESS"},
        {QVRC_MALLOC_FAIL, "MALLOC_FAIL"},
        {QVRC_TOK_NAME_DUPLICATEorCOLLISION, "TOK_NAME_DUPLICATEorCOLLISION"},
        {QVRC_RUN_INV_PARM_16, "RUN_INV_PARM_16"},
        {QVRC_RUN_COMPILER_MISMATCH, "RUN_COMPILER_MISMATCH"},
        {QVRC_STR_SIZE_LIMIT, "STR_SIZE_LIMIT"},
        {QVRC_NVOSF_NOTOPEN, "NVOSF_NOTOPEN"},
        {QVRC_NVOTC_INVALID_KEYID, "NVOTC_INVALID_KEYID"},
        {QVRC_PPR_INCLUDE_FILE_MISSING, "PPR_INCLUDE_FILE_MISSING"},
        {QVRC_RBF_WRAP_BUF_WAS_FULL, "RBF_WRAP_BUF_WAS_FULL"},
        {QVRC_E_PARM_OUT_OF_RANGE, "PARM_OUT_OF_RANGE"},
        {QVRC_E_DISABLED_COMMAND, "DISABLED_COMMAND"},
#if QV_VARIANT_TARVIK
        {QVRC_RUN_INV_ADC_GAIN, "RUN_INV_ADC_GAIN"},
        {QVRC_E_RTC_INVALID_DATE_STRING, "RTC_INVALID_DATE_STRING"},
#endif
    };
    // EXPECT_STREQ compares contents. The rows under QV_VARIANT_TARVIK exist only in that build,
    // because those two names do not appear in the Korvo column of kNameCases.
    for (const auto &c : kCases) {
        EXPECT_STREQ(QvgPubResultName(c.mCode), c.mpName);
    }
}

// Codes 0x0680 to 0x06FF and 0x0780 to 0x07FF get texts built from their offset into the range,
// shown in hex and decimal. For example, 0x06E7 - 0x0680 = 0x67 = 103, and 0x07EA - 0x0780 = 0x6A
// = 106. Korvo appends a name to some offsets (0x60, 0x67 and 0x6F in these rows); the Tarvik
// column has none.
TEST(QvgResultName, TargetSpecificTexts)
{
    // Reuses NameCase, so ExpectResultNames checks built texts and unknown-code texts with the
    // same comparison.
    const NameCase kCases[] = {
        {0x0680, "NON-FATAL TAR ERROR = 0x00 (0)", "NON-FATAL TAR ERROR = 0x00 (0)"},
        {0x0685, "NON-FATAL TAR ERROR = 0x05 (5)", "NON-FATAL TAR ERROR = 0x05 (5)"},
        {0x06DF, "NON-FATAL TAR ERROR = 0x5F (95)", "NON-FATAL TAR ERROR = 0x5F (95)"},
        {0x06E0, "NON-FATAL TAR ERROR = 0x60 (96)", "NON-FATAL TAR ERROR = 0x60 (96) CORE_START"},
        {0x06E7, "NON-FATAL TAR ERROR = 0x67 (103)",
         "NON-FATAL TAR ERROR = 0x67 (103) RESOURCE_UNAVAILABLE"},
        {0x06EF, "NON-FATAL TAR ERROR = 0x6F (111)",
         "NON-FATAL TAR ERROR = 0x6F (111) STRING_DEHEX"},
        {0x06F0, "NON-FATAL TAR ERROR = 0x70 (112)", "NON-FATAL TAR ERROR = 0x70 (112)"},
        {0x06FF, "NON-FATAL TAR ERROR = 0x7F (127)", "NON-FATAL TAR ERROR = 0x7F (127)"},
        {0x0780, "FATAL TAR ERROR = 0x00 (0)", "FATAL TAR ERROR = 0x00 (0)"},
        {0x07EA, "FATAL TAR ERROR = 0x6A (106)", "FATAL TAR ERROR = 0x6A (106)"},
        {0x07FF, "FATAL TAR ERROR = 0x7F (127)", "FATAL TAR ERROR = 0x7F (127)"},
        // neighbours of the target ranges
        {0x067F, nullptr, nullptr},
        {0x0700, nullptr, nullptr},
        {0x077F, nullptr, nullptr},
        {0x0800, nullptr, nullptr},
    };
    // These four codes sit just outside the two ranges and must fall back to the unknown-code
    // text. 0x0700 shows that the fatal range starts at 0x0780, not at the start of the 0x07xx
    // block.
    ExpectResultNames(kCases);
}

// Built texts (target-specific and unknown-code) come back in one buffer that each new built text
// overwrites. Named codes return their own constant strings. A caller that keeps a built text
// across another lookup must copy it first.
TEST(QvgResultName, BuiltTextsShareOneBufferButConstantNamesStay)
{
    // Taken before any text is built, so the later check shows that building did not touch it.
    const char *pConstant = QvgPubResultName(QVRC_GENERIC_FAIL);
    const char *pBuilt = QvgPubResultName(0x0685);
    EXPECT_STREQ(pBuilt, "NON-FATAL TAR ERROR = 0x05 (5)");
    // the next built text replaces the previous one in the same buffer
    const char *pNext = QvgPubResultName(0x0203);
    // Compares pointers, not contents: both built texts come back at the same address.
    EXPECT_EQ(pNext, pBuilt);
    // Reads through the older pointer, which now shows the newer text.
    EXPECT_STREQ(pBuilt, "UNKNOWN RESULT CODE 0x0203");
    // a constant name is not touched by built texts
    EXPECT_STREQ(pConstant, "GENERIC_FAIL");
    // looking up a constant name does not disturb the built text either
    QvgPubResultName(QVRC_E_STOPPED);
    EXPECT_STREQ(pNext, "UNKNOWN RESULT CODE 0x0203");
}

// Every one of the 65536 codes must give a non-null, non-empty string.
TEST(QvgResultName, EveryCodeYieldsAText)
{
    // The counter is UI32 because a UI16 counter would wrap from 0xFFFF to 0 and the loop would
    // never end.
    for (UI32 n = 0; n <= 0xFFFF; ++n) {
        const char *pName = QvgPubResultName(static_cast<QVRESULTCODE>(n));
        // ASSERT stops at the first bad code instead of reporting up to 65536 failures.
        ASSERT_NE(pName, nullptr);
        ASSERT_NE(pName[0], '\0');
    }
}

// QvgPubDriverResultName answers only for its own table and returns null for everything else. That
// includes codes named in the general table, such as 0x0000 and 0xE001, and codes with no name at
// all; this lookup never builds an unknown-code text.
TEST(QvgDriverResultName, AnswersDriverAndRadioNamesOnly)
{
    // clang-format off
    const NameCase kCases[] = {
        {0x5200, "DRIVER_NOT_FOUND", "DRIVER_NOT_FOUND"},
        {0x522F, nullptr, nullptr},
        {0x5249, "DRIVER_I2C_INVALID_SYSCLK", "DRIVER_I2C_INVALID_SYSCLK"},
        {0x524A, "DRIVER_INVALID_PERIPH_INSTANCE", nullptr},
        {0x525F, "DRIVER_LOWLEVEL_ERR_0F", nullptr},
        {0x5700, nullptr, "BTC_INV_INDEX"},
        {0x6098, "BLE_EMPTY_L2CAP", nullptr},
        {0x6300, nullptr, "BTS_SS1_ERROR_INVALID_PARAMETER"},
        {0x6801, nullptr, "BLE_INVALID_CONN_HANDLE"},
        {0x6802, "BLE_INVALID_CONN_HANDLE", "BLE_INVALID_ATTR_HANDLE"},
        {0x6FFF, "BLE_HIGHEST_ERROR", "BLE_HIGHEST_ERROR"},
        {0x7106, nullptr, "STREAM_INVALID_BRIDGE"},
        // codes of the general table are not the driver table's business
        {0x0000, nullptr, nullptr},
        {0x0201, nullptr, nullptr},
        {0x5100, nullptr, nullptr},
        {0xE001, nullptr, nullptr},
    };
    // clang-format on
    for (const NameCase &c : kCases) {
        // Uses the same variant column as ExpectResultNames, but here a null means the lookup
        // itself must return null.
        const char *pExpected = ThisVariant(c);
        const char *pName = QvgPubDriverResultName(c.mCode);
        if (pExpected) {
            EXPECT_STREQ(pName, pExpected) << std::hex << "code 0x" << c.mCode;
        } else {
            // For a code without a driver name the pointer must be null; any text here, even the
            // unknown-code one, fails the check.
            EXPECT_EQ(pName, nullptr) << std::hex << "code 0x" << c.mCode;
        }
    }
}

// A code the driver table leaves null still gets the unknown-code text from the full lookup, while
// a driver name is also returned by the full lookup.
TEST(QvgDriverResultName, FullLookupFallsBackToUnknownText)
{
    EXPECT_EQ(QvgPubDriverResultName(0x522F), nullptr);
    EXPECT_STREQ(QvgPubResultName(0x522F), "UNKNOWN RESULT CODE 0x522F");
    EXPECT_STREQ(QvgPubResultName(0x5200), "DRIVER_NOT_FOUND");
}
