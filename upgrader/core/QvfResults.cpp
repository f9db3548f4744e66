// Name lookup for Pelvo's result codes.
#include "core/QvfResults.h"

#include <cstdio>
#include <map>
#include <string>

namespace {
struct SResultName {
    QvfResult mCode;
    const char *mName;
};

#define QVF_RESULT_ENTRY(ident, value, name) {value, name},
constexpr SResultName kResultNames[] = {QVF_RESULT_LIST(QVF_RESULT_ENTRY)};
#undef QVF_RESULT_ENTRY
} // namespace

const char *QvfResultName(QvfResult nCode)
{
    for (const SResultName &entry : kResultNames) {
        if (entry.mCode == nCode)
            return entry.mName;
    }
    // One text per unknown code, kept for the whole run, so that a caller may
    // hold two answers at once.
    static std::map<QvfResult, std::string> unknown;
    std::string &text = unknown[nCode];
    if (text.empty()) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "UNKNOWN RESULT CODE 0x%04X", unsigned(nCode));
        text = buffer;
    }
    return text.c_str();
}
