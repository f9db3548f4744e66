// Waits that keep the user interface alive: they process pending window
// messages on every turn and end early when the main window is closing.
#pragma once

#include "core/AtUpgradeOutput.h"
#include "core/QvfResults.h"

// Waits ms milliseconds, processing messages and sleeping 25 ms per turn.
// With showBar the step bar shows the elapsed time. Answers QVF_USER_CLOSE at
// once when the main window is closing, else RC_SUCCESS.
QvfResult AtDelay(AtUpgradeOutput &ui, int ms, bool showBar = false);

// Processes pending window messages once.
void AtPumpMessages();
