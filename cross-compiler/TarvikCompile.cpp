// Tarvik's compile run. This build has no compiler yet: the mode says so and
// fails, so that nobody mistakes it for a compiled file.
#include <cstdio>

#include "TarvikDriver.h"

int TarvikCompileRun(const STarvikSettings *psSettings)
{
    std::printf("\nTarvik: compiling is not available in this build; <%s> was not written\n",
                TarvikOutputFileName(psSettings).c_str());
    return TARVIK_EXIT_FAILED;
}
