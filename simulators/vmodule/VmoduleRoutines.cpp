// vmodule's routine table: four tables (group 0 and 1, subroutines and
// functions) indexed by the routine index of the call instructions, made at
// compile time from the KX31 routine list; the KX31 ids are dense, so every
// index names a routine.
#include "VmoduleRoutines.h"

#include "Kx31Builtins.h"
#include "Run/RunBuiltins.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace {

constexpr UI16 NUM_SUBS0 = 20;
constexpr UI16 NUM_FUNCS0 = 254;
constexpr UI16 NUM_SUBS1 = 2;
constexpr UI16 NUM_FUNCS1 = 57;

// The routines of one kind and group at their indexes; an index beyond the
// table or one left empty stops the compilation.
template <std::size_t N>
constexpr std::array<SRunBUILTINENTRY, N> makeTable(ETokHANDLER eKind, UI8 nGroup)
{
    std::array<SRunBUILTINENTRY, N> aTable{};
    const bool fFunction = eKind == TOK_HANDLER_BUILTIN_FNC;
#define VM_X_ROUTINE(kind, group, index, name, letters, routine)                                   \
    if (TOK_HANDLER_BUILTIN_##kind == eKind && group == nGroup) {                                  \
        TokTableCheck(index < N, "routine index beyond its table");                                \
        aTable[index] = RunPubBuiltin(fFunction, letters, RunBi##routine, name);                   \
    }
    KX31_BUILTIN_LIST(VM_X_ROUTINE)
#undef VM_X_ROUTINE
    for (const SRunBUILTINENTRY &sEntry : aTable) {
        TokTableCheck(sEntry.mpfRoutine != nullptr, "a KX31 routine index without a routine");
    }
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

#define VM_X_LISTED(kind, group, index, name, letters, routine)                                    \
    VmRoutine{name,                                                                                \
              TOK_HANDLER_BUILTIN_##kind == TOK_HANDLER_BUILTIN_FNC,                               \
              std::uint16_t(group * 256 + index),                                                  \
              letters,                                                                             \
              #routine,                                                                            \
              std::string_view(#routine) != "NOTSIMULATED"},
constexpr VmRoutine gaRoutines[] = {KX31_BUILTIN_LIST(VM_X_LISTED)};
#undef VM_X_LISTED
static_assert(std::size(gaRoutines) == NUM_SUBS0 + NUM_FUNCS0 + NUM_SUBS1 + NUM_FUNCS1,
              "every KX31 routine has a place in the tables");

} // namespace

const SRunBUILTINTABLE *RunPubDefaultBuiltins(void)
{
    return &gsBuiltins;
}

std::span<const VmRoutine> VmRoutines()
{
    return gaRoutines;
}
