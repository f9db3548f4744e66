// What Tarvik's listing ("/list") and download script ("/loadlist") share:
// opening the compiled file named on the command line, with the messages and
// exit codes both modes give when there is no name or the file cannot be read.
#pragma once

#include <cstdio>

#include "TarvikDriver.h"

// Opens the compiled file for reading. Without a name prints the "not
// specified" message (TARVIK_EXIT_LIST_NO_NAME), when it cannot be opened the
// "failed to open" message (TARVIK_EXIT_LIST_OPEN_FAIL); answers null then,
// with the code in *pnExit.
std::FILE *TarvikListOpenFile(const STarvikSettings *psSettings, int *pnExit);
// Says that the file could not be read to its end and answers
// TARVIK_EXIT_LIST_OPEN_FAIL.
int TarvikListReadFailed(const STarvikSettings *psSettings);
