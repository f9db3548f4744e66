// Internals of the Qvg module shared by its name tables: the table record, the
// marks that say which engine variant carries a name, and the compile-time
// selection of the running variant's entries.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "Qvg/QvgTypes.h"

// Which variants' tables hold an entry (bit set).
enum QvgNameVariants : UI8 {
    QVN_TARVIK = 0x01,
    QVN_KORVO = 0x02,
    QVN_BOTH = QVN_TARVIK | QVN_KORVO,
};

// The one place where the variant picks its tables.
#if QV_VARIANT_KORVO
inline constexpr UI8 QVN_THIS_VARIANT = QVN_KORVO;
#else
inline constexpr UI8 QVN_THIS_VARIANT = QVN_TARVIK;
#endif

// One name of a result-code table.
struct SQvgCodeName {
    UI16 mCode = 0;
    UI8 mVariants = 0;
    const char *mpName = nullptr;
};

// Number of entries of a combined table that belong to the running variant.
constexpr std::size_t QvgCountThisVariant(std::span<const SQvgCodeName> all)
{
    std::size_t n = 0;
    for (const SQvgCodeName &e : all) {
        n += (e.mVariants & QVN_THIS_VARIANT) ? 1 : 0;
    }
    return n;
}

// The running variant's entries of a combined table, sorted by code (a table
// lists its groups in reading order, and a group may reach past the next one).
// Use as QvgSelectThisVariant<QvgCountThisVariant(kAll)>(kAll) in a constant
// expression.
template <std::size_t N>
constexpr std::array<SQvgCodeName, N> QvgSelectThisVariant(std::span<const SQvgCodeName> all)
{
    std::array<SQvgCodeName, N> sel{};
    std::size_t i = 0;
    for (const SQvgCodeName &e : all) {
        if (e.mVariants & QVN_THIS_VARIANT) {
            sel[i++] = e;
        }
    }
    std::sort(sel.begin(), sel.end(),
              [](const SQvgCodeName &a, const SQvgCodeName &b) { return a.mCode < b.mCode; });
    return sel;
}

// True when the codes rise strictly: no code has two names in one variant.
constexpr bool QvgIsStrictlyAscending(std::span<const SQvgCodeName> table)
{
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i - 1].mCode >= table[i].mCode) {
            return false;
        }
    }
    return true;
}

// Name of a code in a table of the running variant, or null.
const char *QvgFindName(std::span<const SQvgCodeName> table, QVRESULTCODE nCode);
