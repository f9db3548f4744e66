// The terminal engine's routine tables, made from the routine list
// (KorvoBuiltins.h): group 0 subroutines (16 entries), group 0 functions (64),
// group 1 subroutines (4) and group 1 functions (4), indexed by the routine
// index of the call instructions. An index the list does not name is unused,
// and a call of it ends the run.
#include "KorvoBuiltins.h"
#include "Run/RunBuiltins.h"

namespace {

constexpr SRunROUTINEDEF gaDefs[] = {KORVO_BUILTIN_LIST(RUN_X_ROUTINE)};
constexpr auto gsTables = RunPubRoutineTables<16, 64, 4, 4>(gaDefs);
constexpr SRunBUILTINTABLE gsBuiltins = gsTables.Table();

} // namespace

const SRunBUILTINTABLE *RunPubDefaultBuiltins(void)
{
    return &gsBuiltins;
}
