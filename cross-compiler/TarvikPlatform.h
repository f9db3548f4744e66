// The few things Tarvik asks of the operating system beyond C stdio and
// std::filesystem: its own program file, the program-file suffix, and a key
// press on the console.
#pragma once

#include <string>

// Suffix of program files: "" on POSIX systems, ".exe" on Windows.
const char *TarvikPlatformProgramSuffix(void);
// Full path of the running program's file; "" when the system does not say.
std::string TarvikPlatformOwnProgramPath(void);
// Waits for one key press without echo when standard input is a terminal;
// otherwise returns at once, so a parent process never hangs on it.
void TarvikPlatformWaitForKey(void);
