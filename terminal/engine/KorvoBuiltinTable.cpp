// The terminal engine's routine tables, made from the routine list
// (KorvoBuiltins.h): group 0 subroutines (16 entries), group 0 functions (64),
// group 1 subroutines (4) and group 1 functions (4), indexed by the routine
// index of the call instructions. An index the list does not name is unused,
// and a call of it ends the run.
#include <array>
#include <cstddef>

#include "KorvoBuiltins.h"
#include "Run/RunBuiltins.h"

namespace {

constexpr UI16 NUM_SUBS0 = 16;
constexpr UI16 NUM_FUNCS0 = 64;
constexpr UI16 NUM_SUBS1 = 4;
constexpr UI16 NUM_FUNCS1 = 4;

// The routines of one kind and group at their indexes; an index beyond the
// table stops the compilation.
template <std::size_t N>
constexpr std::array<SRunBUILTINENTRY, N> makeTable(ETokHANDLER eKind, UI8 nGroup)
{
    std::array<SRunBUILTINENTRY, N> aTable{};
    const bool fFunction = eKind == TOK_HANDLER_BUILTIN_FNC;
#define KORVO_X_ROUTINE(kind, group, index, name, letters, routine)                                \
    if (TOK_HANDLER_BUILTIN_##kind == eKind && group == nGroup) {                                  \
        TokTableCheck(index < N, "routine index beyond its table");                                \
        aTable[index] = RunPubBuiltin(fFunction, letters, RunBi##routine);                         \
    }
    KORVO_BUILTIN_LIST(KORVO_X_ROUTINE)
#undef KORVO_X_ROUTINE
    return aTable;
}

constexpr auto gaSubs0 = makeTable<NUM_SUBS0>(TOK_HANDLER_BUILTIN_SUB, 0);
constexpr auto gaFuncs0 = makeTable<NUM_FUNCS0>(TOK_HANDLER_BUILTIN_FNC, 0);
constexpr auto gaSubs1 = makeTable<NUM_SUBS1>(TOK_HANDLER_BUILTIN_SUB, 1);
constexpr auto gaFuncs1 = makeTable<NUM_FUNCS1>(TOK_HANDLER_BUILTIN_FNC, 1);

const SRunBUILTINTABLE gsBuiltins = {
    {gaSubs0.data(), gaSubs1.data()}, {NUM_SUBS0, NUM_SUBS1}, {gaFuncs0.data(), gaFuncs1.data()},
    {NUM_FUNCS0, NUM_FUNCS1},         RunBiOnReset,           RunBiOnEnd,
};

} // namespace

const SRunBUILTINTABLE *RunPubDefaultBuiltins(void)
{
    return &gsBuiltins;
}
