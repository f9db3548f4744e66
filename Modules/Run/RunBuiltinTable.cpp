// The terminal engine's built-in routine tables: group 0 subroutines (16
// entries), group 0 functions (64), group 1 subroutines (4) and group 1
// functions (4), indexed by the routine index of the call instructions. An
// entry is made with RunPubBuiltin from the letters of the name table; an
// entry without a routine is unused, and a call of it ends the run.
#include "Run/RunPrivate.h"

namespace {

constexpr UI16 NUM_SUBS0 = 16;
constexpr UI16 NUM_FUNCS0 = 64;
constexpr UI16 NUM_SUBS1 = 4;
constexpr UI16 NUM_FUNCS1 = 4;

const SRunBUILTINENTRY gaSubs0[NUM_SUBS0] = {};
const SRunBUILTINENTRY gaFuncs0[NUM_FUNCS0] = {};
const SRunBUILTINENTRY gaSubs1[NUM_SUBS1] = {};
const SRunBUILTINENTRY gaFuncs1[NUM_FUNCS1] = {};

const SRunBUILTINTABLE gsBuiltins = {
    {gaSubs0, gaSubs1},
    {NUM_SUBS0, NUM_SUBS1},
    {gaFuncs0, gaFuncs1},
    {NUM_FUNCS0, NUM_FUNCS1},
    nullptr,
};

} // namespace

const SRunBUILTINTABLE *RunPubDefaultBuiltins(void)
{
    return &gsBuiltins;
}
