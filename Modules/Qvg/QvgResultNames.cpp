// Names of the result codes of the core library, the compiler, the runtime and
// the command processor, and the lookup that turns any code into a text. The
// names come from the result-code list (QvgResultCodes.h); only the running
// variant's names are compiled into the lookup table.
#include <algorithm>
#include <cstdio>

#include "Qvg/QvgPrivate.h"
#include "Qvg/QvgPublic.h"

// The names of the result-code list, each marked with the variants that carry it.
#define QVG_VARIANTS_BOTH QVN_BOTH
#define QVG_VARIANTS_TARVIK QVN_TARVIK
#define QVG_VARIANTS_KORVO QVN_KORVO
#define QVG_VARIANTS_TARVIK_ONLY QVN_TARVIK
#define QVG_VARIANTS_KORVO_ONLY QVN_KORVO
#define QVG_X_NAME(id, code, variants) {code, QVG_VARIANTS_##variants, #id},
static constexpr SQvgCodeName kAllResultNames[] = {QVG_RESULT_LIST(QVG_X_NAME, QVG_X_NAME)};
#undef QVG_X_NAME

// Korvo appends a word to the target-specific texts of 0x06E0..0x06EF.
// clang-format off
static constexpr SQvgCodeName kAllTargetWords[] = {
    {0x06E0, QVN_KORVO, " CORE_START"},
    {0x06E1, QVN_KORVO, " STRING_DEESCAPE"},
    {0x06E2, QVN_KORVO, " OUT_OF_RANGE"},
    {0x06E3, QVN_KORVO, " INCORRECT_MODE"},
    {0x06E4, QVN_KORVO, " OUT_OF_MEMORY"},
    {0x06E5, QVN_KORVO, " NOT_IMPLEMENTED"},
    {0x06E6, QVN_KORVO, " TABLE_FULL"},
    {0x06E7, QVN_KORVO, " RESOURCE_UNAVAILABLE"},
    {0x06E8, QVN_KORVO, " STRING_FAIL"},
    {0x06E9, QVN_KORVO, " INVALID_TIMER"},
    {0x06EA, QVN_KORVO, " INVALID_INTERVAL"},
    {0x06EB, QVN_KORVO, " SHAREMEM_ACCESS"},
    {0x06EC, QVN_KORVO, " UART_NOT_OPEN"},
    {0x06ED, QVN_KORVO, " UART_MATCH_ERROR"},
    {0x06EE, QVN_KORVO, " TIMER_NOTSTARTED"},
    {0x06EF, QVN_KORVO, " STRING_DEHEX"},
};
// clang-format on

static constexpr auto kResultNames =
    QvgSelectThisVariant<QvgCountThisVariant(kAllResultNames)>(kAllResultNames);
static_assert(QvgIsStrictlyAscending(kResultNames));

static constexpr auto kTargetWords =
    QvgSelectThisVariant<QvgCountThisVariant(kAllTargetWords)>(kAllTargetWords);
static_assert(QvgIsStrictlyAscending(kTargetWords));

// The buffer for built texts (target-specific and unknown codes), one a thread.
static thread_local char gBuiltName[64];

const char *QvgFindName(std::span<const SQvgCodeName> table, QVRESULTCODE nCode)
{
    auto it = std::lower_bound(table.begin(), table.end(), nCode,
                               [](const SQvgCodeName &e, UI16 n) { return e.mCode < n; });
    return (it != table.end() && it->mCode == nCode) ? it->mpName : nullptr;
}

const char *QvgPubResultName(QVRESULTCODE nCode)
{
    if (const char *pName = QvgPubDriverResultName(nCode)) {
        return pName;
    }
    if (const char *pName = QvgFindName(kResultNames, nCode)) {
        return pName;
    }
    if (nCode >= QVRC_RUN_NONFATAL_TARGET_FIRST && nCode < QVRC_RUN_FATAL_FIRST) {
        int n = nCode - QVRC_RUN_NONFATAL_TARGET_FIRST;
        const char *pWord = QvgFindName(kTargetWords, nCode);
        std::snprintf(gBuiltName, sizeof gBuiltName, "NON-FATAL TAR ERROR = 0x%02X (%d)%s", n, n,
                      pWord ? pWord : "");
    } else if (nCode >= QVRC_RUN_FATAL_TARGET_FIRST && nCode < QVRC_RUN_FATAL_END) {
        int n = nCode - QVRC_RUN_FATAL_TARGET_FIRST;
        std::snprintf(gBuiltName, sizeof gBuiltName, "FATAL TAR ERROR = 0x%02X (%d)", n, n);
    } else {
        std::snprintf(gBuiltName, sizeof gBuiltName, "UNKNOWN RESULT CODE 0x%04X", nCode);
    }
    return gBuiltName;
}
