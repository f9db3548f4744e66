// Tarvik's "/loadlist": a compiled file as a script of AT commands that writes
// it into a module's file system ("AT+FWRH" lines of hexadecimal bytes, framed
// by "AT+DEL"/"AT+FOW" and "AT+FCL" when a module file name is given), so any
// terminal can download it. Also the opening of the file both listing modes
// share.
#include <cstdio>
#include <string>
#include <vector>

#include "Fsa/FsaPublic.h"
#include "Msc/MscPublic.h"
#include "Qvg/QvgPublic.h"
#include "Rbf/RbfPublic.h"
#include "Sys/SysAssert.h"
#include "TarvikList.h"

std::FILE *TarvikListOpenFile(const STarvikSettings *psSettings, int *pnExit)
{
    const std::string &sName = psSettings->mSourceName;
    if (sName.empty()) {
        std::printf("\n[ERROR] Compiled Script file not specifid\n\n");
        *pnExit = TARVIK_EXIT_LIST_NO_NAME;
        return nullptr;
    }
    std::FILE *fp = std::fopen(sName.c_str(), "rb");
    if (fp == nullptr) {
        std::printf("\n[ERROR] Compiled Script file <%s> failed to open\n\n", sName.c_str());
        *pnExit = TARVIK_EXIT_LIST_OPEN_FAIL;
    }
    return fp;
}

int TarvikListReadFailed(const STarvikSettings *psSettings)
{
    std::printf("\n[ERROR] Compiled Script file <%s> could not be read\n\n",
                psSettings->mSourceName.c_str());
    return TARVIK_EXIT_LIST_OPEN_FAIL;
}

// The module file name of "/ll" goes between double quotes into AT commands:
// it must be a name the module accepts, so that no quote or line break in it
// can end the string early and change what the script does.
static QVRESULTCODE checkModuleName(const std::string &sName)
{
    if (sName.find('"') != std::string::npos)
        return QVRC_FSA_FILENAME_INVALID_CHR;
    if (sName.size() > FSA_MODULE_FILENAME_MAX)
        return QVRC_FSA_FILENAME_TOO_LONG;
    SRbfRING sRing;
    RbfPubInitFromBytes(&sRing, sName.data(), static_cast<UI16>(sName.size()));
    return FsaPubCheckFilename(&sRing);
}

static int readFailed(const STarvikSettings *psSettings, std::FILE *fp)
{
    std::fclose(fp);
    return TarvikListReadFailed(psSettings);
}

static void printFrameLine(void)
{
    std::printf("//%s\r\n", std::string(62, '*').c_str());
}

static void printHexLine(const UI8 *pBytes, size_t nBytes)
{
    std::string sHex(2 * nBytes, '\0');
    MscPubBytesToHex(pBytes, UI32(nBytes), sHex.data());
    std::printf("AT+FWRH \"%s\"\r\n", sHex.c_str());
}

int TarvikLoadListRun(const STarvikSettings *psSettings)
{
    const std::string &sTarget = psSettings->mLoadListTarget;
    bool fTarget = !sTarget.empty();
    QVRESULTCODE nCheck = fTarget ? checkModuleName(sTarget) : QVRC_SUCCESS;
    if (QvgIsFailure(nCheck)) {
        std::printf("\n[ERROR] Module file name <%s> cannot be used: %s\n\n", sTarget.c_str(),
                    QvgPubResultName(nCheck));
        return TARVIK_EXIT_MISSING_NAME;
    }
    int nExit = TARVIK_EXIT_OK;
    std::FILE *fp = TarvikListOpenFile(psSettings, &nExit);
    if (fp == nullptr)
        return nExit;

    // The first block is read before anything is printed: a file that cannot
    // be read at all gives no script.
    DEVASSERT(psSettings->mLoadListBytes >= TARVIK_LLBYTES_MIN &&
              psSettings->mLoadListBytes <= TARVIK_LLBYTES_MAX);
    std::vector<UI8> aBlock(static_cast<size_t>(psSettings->mLoadListBytes));
    size_t nGot = std::fread(aBlock.data(), 1, aBlock.size(), fp);
    if (std::ferror(fp) != 0)
        return readFailed(psSettings, fp);
    const char *pName = psSettings->mSourceName.c_str();
    printFrameLine();
    std::printf("// Compiled file <%s> \r\n", pName);
    printFrameLine();
    if (fTarget) {
        std::printf("AT+DEL \"%s\" +\r\n", sTarget.c_str());
        std::printf("AT+FOW \"%s\"\r\n", sTarget.c_str());
    }
    unsigned long nTotal = 0;
    while (nGot > 0) {
        printHexLine(aBlock.data(), nGot);
        nTotal += nGot;
        nGot = std::fread(aBlock.data(), 1, aBlock.size(), fp);
    }
    if (std::ferror(fp) != 0)
        return readFailed(psSettings, fp);
    std::fclose(fp);
    if (fTarget)
        std::printf("AT+FCL\r\n");
    printFrameLine();
    std::printf("// File <%s> size <%lu> bytes\r\n", pName, nTotal);
    printFrameLine();
    std::printf("\r\n");
    return TARVIK_EXIT_OK;
}
