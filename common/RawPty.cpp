/*
 * Opens a pseudo-terminal pair in raw mode at 115200 baud, returning both descriptors and the
 * slave's path, or openpty's error text.
 */
#include "RawPty.h"

#include <cerrno>
#include <cstring>
#include <pty.h>
#include <termios.h>

std::string OpenRawPty(int *master, int *slave, std::string *path)
{
    char name[256] = "";
    termios raw;
    // Zeroed first because cfmakeraw changes only some flags and leaves the other fields as they
    // were.
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    cfsetspeed(&raw, B115200);
    if (openpty(master, slave, name, &raw, nullptr) != 0)
        return std::string("openpty failed: ") + std::strerror(errno);
    *path = name;
    return std::string();
}
