// The KX31 routines in vmodule's engine: the runtime's routine table made from
// the KX31 routine list (cross-compiler/Kx31Builtins.h), which binds the
// routines the terminal engine also implements to those implementations
// through the KX31 routine ids, and every other one to the stand-in that ends
// the run with RUN_NOT_SIMULATED. The same list answers vmodule --routines.
#pragma once

#include <cstdint>
#include <span>

struct VmRoutine {
    const char *name;
    bool function;       // false: a subroutine
    std::uint16_t id;    // group * 256 + index
    const char *letters; // the name table's type letters
    const char *routine; // the terminal engine's routine that runs it, or "NOTSIMULATED"
    bool simulated;
};

// Every KX31 routine, in the list's order.
std::span<const VmRoutine> VmRoutines();
