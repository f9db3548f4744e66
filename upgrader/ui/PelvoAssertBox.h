// The windows' part of the assertion channel: reports appear in a message box
// captioned "ASSERT/FAIL".
#pragma once

// Installs the box into the channel of session/PelvoAssert.h.
void PelvoInstallAssertBox();
