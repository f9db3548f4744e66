// A pseudo-terminal pair in raw mode at 115200 baud, as the simulators serve
// their peers on.
#pragma once

#include <string>

// Opens the pair: *master and *slave get the two ends and *path the slave's
// name. Answers "" or what failed.
std::string OpenRawPty(int *master, int *slave, std::string *path);
