// Tarvik's listing and download script of a compiled file. This build has
// neither yet: both modes say so and fail.
#include <cstdio>

#include "TarvikDriver.h"

static int notAvailable(const char *pWhat)
{
    std::printf("\nTarvik: %s is not available in this build\n", pWhat);
    return TARVIK_EXIT_FAILED;
}

int TarvikListRun(const STarvikSettings *)
{
    return notAvailable("listing");
}

int TarvikLoadListRun(const STarvikSettings *)
{
    return notAvailable("the load list");
}
