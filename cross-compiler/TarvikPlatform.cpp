// Tarvik's platform layer: the only file with operating-system calls.
#include "TarvikPlatform.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

const char *TarvikPlatformProgramSuffix(void)
{
#ifdef _WIN32
    return ".exe";
#else
    return "";
#endif
}

#ifdef _WIN32

std::string TarvikPlatformOwnProgramPath(void)
{
    char baPath[MAX_PATH + 1];
    // The result is the number of characters copied, so 0 means failure and a full buffer means
    // the path was cut short; both give "".
    DWORD nLen = GetModuleFileNameA(nullptr, baPath, sizeof baPath);
    if (nLen == 0 || nLen >= sizeof baPath)
        return "";
    std::filesystem::path sPath(std::string(baPath, nLen));
    // Any extension the name has is swapped for ".exe", so "tarvik" becomes "tarvik.exe".
    sPath.replace_extension(".exe");
    return sPath.string();
}

void TarvikPlatformWaitForKey(void)
{
    if (_isatty(_fileno(stdin)))
        (void)_getch();
}

#else

std::string TarvikPlatformOwnProgramPath(void)
{
    std::error_code ec;
    // The error_code form reports failure through ec instead of throwing, which turns it into "".
    std::filesystem::path sPath = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : sPath.string();
}

void TarvikPlatformWaitForKey(void)
{
    if (!isatty(STDIN_FILENO))
        return;
    termios sSaved;
    if (tcgetattr(STDIN_FILENO, &sSaved) != 0)
        return;
    termios sRaw = sSaved;
    // Without ICANON the read returns after one byte rather than waiting for Enter; without ECHO
    // the key is not shown.
    sRaw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    sRaw.c_cc[VMIN] = 1;
    sRaw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &sRaw);
    char cKey;
    (void)!read(STDIN_FILENO, &cKey, 1);
    // Restores the saved settings, so the terminal is back in line mode with echo.
    tcsetattr(STDIN_FILENO, TCSANOW, &sSaved);
}

#endif
