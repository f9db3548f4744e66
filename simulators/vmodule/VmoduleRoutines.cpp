// vmodule's routine table: four tables (group 0 and 1, subroutines and
// functions) indexed by the routine index of the call instructions, made at
// compile time from the KX31 routine list.
#include "VmoduleRoutines.h"

#include "Kx31Builtins.h"
#include "Run/RunBuiltins.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace {

constexpr SRunROUTINEDEF gaDefs[] = {KX31_BUILTIN_LIST(RUN_X_ROUTINE)};
constexpr auto gsTables = RunPubRoutineTables<20, 254, 2, 57>(gaDefs);
constexpr SRunBUILTINTABLE gsBuiltins = gsTables.Table();

// The KX31 ids are dense: every index of the kind and group's table names a
// routine.
template <std::size_t N> constexpr bool Dense(ETokHANDLER eKind, UI8 nGroup)
{
    bool afNamed[N] = {};
    for (const SRunROUTINEDEF &sDef : gaDefs)
        if (sDef.meKind == eKind && sDef.mGroup == nGroup && sDef.mIndex < N)
            afNamed[sDef.mIndex] = true;
    for (bool fNamed : afNamed)
        if (!fNamed)
            return false;
    return true;
}
static_assert(Dense<20>(TOK_HANDLER_BUILTIN_SUB, 0) && Dense<254>(TOK_HANDLER_BUILTIN_FNC, 0) &&
                  Dense<2>(TOK_HANDLER_BUILTIN_SUB, 1) && Dense<57>(TOK_HANDLER_BUILTIN_FNC, 1),
              "a KX31 routine index without a routine");

#define VM_X_LISTED(kind, group, index, name, letters, routine)                                    \
    VmRoutine{name,                                                                                \
              TOK_HANDLER_BUILTIN_##kind == TOK_HANDLER_BUILTIN_FNC,                               \
              std::uint16_t(group * 256 + index),                                                  \
              letters,                                                                             \
              #routine,                                                                            \
              std::string_view(#routine) != "NOTSIMULATED"},
constexpr VmRoutine gaRoutines[] = {KX31_BUILTIN_LIST(VM_X_LISTED)};
#undef VM_X_LISTED

} // namespace

const SRunBUILTINTABLE *RunPubDefaultBuiltins(void)
{
    return &gsBuiltins;
}

std::span<const VmRoutine> VmRoutines()
{
    return gaRoutines;
}
