// Tarvik's identity: the descriptive suffix, the banner, the batch-file
// identity, the simulated "AT I 13" answer and the "/h" hash format.
#include <cstdio>
#include <cstring>
#include <string>

#include "Msc/MscPublic.h"
#include "TarvikDriver.h"

static unsigned hashWord(UI16 nWord)
{
    return MscPubLanguageHashWord(nWord);
}

static bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string TarvikDescriptiveSuffix(void)
{
    std::string sSuffix = "_";
    for (char c : std::string(TARVIK_MODEL_NAME).substr(0, 8))
        sSuffix += isNameChar(c) ? c : '_';
    char baHash[16];
    std::snprintf(baHash, sizeof baHash, "_%04X_%04X", hashWord(0), hashWord(1));
    return sSuffix + baHash;
}

// The banner line and the identity lines, each behind the prefix.
static void printBannerLine(const char *pPrefix)
{
    std::printf("%sVeltra Cross Compiler\n", pPrefix);
}

static void printIdentityLines(const char *pPrefix)
{
    std::printf("%sPLATFORM       : %s\n", pPrefix, TARVIK_MODEL_NAME);
    std::printf("%sVERSION_ATI3   : %d.%d.%d.%d", pPrefix, TARVIK_VERSION_W, TARVIK_VERSION_X,
                TARVIK_VERSION_Y, TARVIK_VERSION_Z);
    std::printf("\n");
    std::printf("%sVERSION_SCRIPT : %d.%d\n", pPrefix, TARVIK_LANGUAGE_MAJOR,
                TARVIK_LANGUAGE_MINOR);
    std::printf("%sLANGUAGE_HASH  :", pPrefix);
    for (UI16 nWord = 0; nWord < 2; ++nWord)
        std::printf(" %04X", hashWord(nWord));
    std::printf("\n");
}

void TarvikPrintBanner(void)
{
    printBannerLine("");
    printIdentityLines("");
    std::printf("\n");
}

static void printRemStars(void)
{
    std::printf("REM %s\n", std::string(41, '*').c_str());
}

void TarvikPrintBatchIdentity(void)
{
    printRemStars();
    printBannerLine("REM ");
    printRemStars();
    printIdentityLines("REM ");
    printRemStars();
    std::printf("\n");
    std::printf("SET sbplatform=%s\n", TARVIK_MODEL_NAME);
    std::printf("SET sbverW=%d\n", TARVIK_VERSION_W);
    std::printf("SET sbverX=%d\n", TARVIK_VERSION_X);
    std::printf("SET sbverY=%d\n", TARVIK_VERSION_Y);
    std::printf("SET sbverZ=%d\n", TARVIK_VERSION_Z);
    std::printf("SET sbcoremajor=%d\n", TARVIK_LANGUAGE_MAJOR);
    std::printf("SET sbcoreminor=%d\n", TARVIK_LANGUAGE_MINOR);
    std::printf("SET sblanghashHW=%04X\n", hashWord(0));
    std::printf("SET sblanghashHL=%04X\n", hashWord(1));
    std::printf("SET sbtarvname=Tarv%s\n", TarvikDescriptiveSuffix().c_str());
    std::printf("\n");
    std::printf("\n");
}

void TarvikPrintHashSimulation(void)
{
    std::printf("\nat i 13\n10\t13\t%04X %04X \r\n00\r", hashWord(0), hashWord(1));
}

// --- "/h" format ---
//
// The user's format is never handed to printf as it stands: each conversion
// is checked to be one that prints a number ("%d", "%i", "%u", "%o", "%x",
// "%X", "%c", with flags, width, precision and a length letter) and that at
// most two of them take the two hash words; only then is it printed, one
// conversion at a time.

inline constexpr size_t HASH_FORMAT_MAX_FIELD = 999; // largest width or precision

// Reads decimal digits at rFormat[ri] (none is allowed); false when the number
// is too large.
static bool readField(const std::string &rFormat, size_t &ri)
{
    size_t nStart = ri;
    while (ri < rFormat.size() && rFormat[ri] >= '0' && rFormat[ri] <= '9')
        ++ri;
    return ri - nStart <= 3;
}

// Reads one conversion that starts with '%' at rFormat[ri] and answers it as a
// printf conversion for an int argument (length letters other than "h" and
// "hh" dropped: the value fits any of them), or "" when it is not allowed.
static std::string readConversion(const std::string &rFormat, size_t &ri)
{
    size_t nStart = ri++;
    while (ri < rFormat.size() && std::strchr("-+ #0", rFormat[ri]) != nullptr)
        ++ri;
    if (!readField(rFormat, ri))
        return "";
    if (ri < rFormat.size() && rFormat[ri] == '.') {
        ++ri;
        if (!readField(rFormat, ri))
            return "";
    }
    std::string sSpec = rFormat.substr(nStart, ri - nStart);
    while (ri < rFormat.size() && std::strchr("hlLjzt", rFormat[ri]) != nullptr) {
        if (rFormat[ri] == 'h')
            sSpec += 'h';
        ++ri;
    }
    if (ri >= rFormat.size() || std::strchr("diouxXc", rFormat[ri]) == nullptr ||
        sSpec.find("hhh") != std::string::npos)
        return "";
    return sSpec + rFormat[ri++];
}

// Formats one checked conversion of an int.
static std::string formatOne(const std::string &sSpec, unsigned nValue)
{
    char baText[HASH_FORMAT_MAX_FIELD + 32];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(baText, sizeof baText, sSpec.c_str(), static_cast<int>(nValue));
#pragma GCC diagnostic pop
    return n > 0 ? std::string(baText, static_cast<size_t>(n)) : std::string();
}

// The format with the hash words in place of its conversions; false when a
// conversion is not allowed or there are more than two.
static bool expandHashFormat(const std::string &rFormat, std::string &rOut)
{
    const unsigned naWords[2] = {hashWord(0), hashWord(1)};
    size_t nUsed = 0;
    for (size_t i = 0; i < rFormat.size();) {
        if (rFormat[i] != '%') {
            rOut += rFormat[i++];
            continue;
        }
        if (i + 1 < rFormat.size() && rFormat[i + 1] == '%') {
            rOut += '%';
            i += 2;
            continue;
        }
        std::string sSpec = readConversion(rFormat, i);
        if (sSpec.empty() || nUsed == 2)
            return false;
        rOut += formatOne(sSpec, naWords[nUsed++]);
    }
    return true;
}

int TarvikPrintHashFormat(const std::string &sFormat)
{
    std::string sOut;
    if (!expandHashFormat(sFormat, sOut)) {
        std::printf("\nERROR: Hash format <%s> needs at most two number conversions\n",
                    sFormat.c_str());
        return TARVIK_EXIT_MISSING_NUMBER;
    }
    std::fwrite(sOut.data(), 1, sOut.size(), stdout);
    std::printf("\n");
    return TARVIK_EXIT_OK;
}
