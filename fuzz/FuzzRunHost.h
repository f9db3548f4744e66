// The runtime's host for the fuzz targets that run programs: a port that
// takes everything and answers a fixed pattern, four timers on a clock that
// advances with every call, no keys, a fixed user-input line, and the standard
// channel thrown away. Everything is deterministic, so an input always runs
// the same way.
#pragma once

#include "Run/RunPublic.h"

// The built-in routines' services of a fresh host (the standard channel is
// thrown away). One host serves the process; every call starts it afresh.
SRunHOST FuzzRunServices(void);

// Slices an input may run in all (a slice is at most two instructions).
inline constexpr unsigned FUZZ_MAX_SLICES = 6000;

// With pFactoryName (may be null), that compiled file runs first and its
// globals become the super space. Then loads the compiled file pFileName of
// the current folder, resets and runs it
// for a bounded number of slices: STOP and breakpoints are resumed a few
// times, events and messages are posted along the way, and the program is
// reset and stepped once more at the end. Every outcome is fine except a
// crash, an assertion or a context that answers running after it ended. With
// QV_FUZZ_VERBOSE set, the code the first run ended with is printed.
void FuzzRunProgram(const char *pFileName, const char *pFactoryName);
