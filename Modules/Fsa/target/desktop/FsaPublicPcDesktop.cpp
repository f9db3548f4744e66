// The desktop file adapter: module media map onto the current folder, files
// are C stdio streams, the folder is listed with std::filesystem, a mapped
// file is a memory copy owned by its record, and a name finds a file whose
// name differs only in case when none matches exactly (the module's file
// system is case-blind).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Fsa/FsaPublic.h"
#include "Msc/MscPublic.h"
#include "Sys/SysAssert.h"
#include "Sys/SysPublic.h"

static thread_local UI16 gnMutex = 1; // the engine of this thread

static bool isKnownMedium(UI8 nMedia)
{
    return nMedia >= FSA_MEDIA_FIRST && nMedia <= FSA_MEDIA_LAST;
}

// A view of the name without its surrounding double quotes; empty for null.
static SRbfRING unquoted(const SRbfRING *pName)
{
    SRbfRING sName;
    RbfPubClear(&sName);
    if (pName != nullptr)
        sName = *pName;
    RbfPubStripQuotes(&sName);
    return sName;
}

static void resolveCase(char *pText);

// Outcome of turning a ring-view name into text.
enum NameText { NAME_OK, NAME_EMPTY, NAME_TOO_LONG, NAME_HAS_NUL };

// The name without its surrounding double quotes, as text of at most nMaxLen
// bytes plus a terminator in pText; a file's name is resolved as the module's
// case-blind file system would (a filter is not).
static NameText nameToText(const SRbfRING *pName, char *pText, UI16 nMaxLen, bool fFileName = true)
{
    pText[0] = 0;
    SRbfRING sName = unquoted(pName);
    UI16 nLen = RbfPubGetDataLen(&sName);
    if (nLen == 0)
        return NAME_EMPTY;
    if (nLen > nMaxLen)
        return NAME_TOO_LONG;
    RbfPubCopyToText(&sName, pText, static_cast<UI16>(nLen + 1));
    if (std::strlen(pText) != nLen)
        return NAME_HAS_NUL;
    if (fFileName)
        resolveCase(pText);
    return NAME_OK;
}

static char upperAscii(char c);

// The module's file system is case-blind: a name that names no file is
// resolved to a file of its folder whose name differs only in case, when
// there is one (the first in name order, so the choice is stable). The text
// is changed in place; a name that names a file, or has no such twin, stays.
static void resolveCase(char *pText)
{
    std::error_code ec;
    const std::filesystem::path sPath(pText);
    if (std::filesystem::exists(std::filesystem::symlink_status(sPath, ec)))
        return;
    const std::string sWanted = sPath.filename().string();
    if (sWanted.empty())
        return;
    const std::filesystem::path sFolder = sPath.has_parent_path() ? sPath.parent_path() : ".";
    std::string sFound;
    std::filesystem::directory_iterator it(sFolder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string sName = it->path().filename().string();
        if (sName.size() != sWanted.size() || (!sFound.empty() && sName >= sFound))
            continue;
        bool fSame = true;
        for (size_t i = 0; i < sName.size() && fSame; ++i)
            fSame = upperAscii(sName[i]) == upperAscii(sWanted[i]);
        if (fSame)
            sFound = sName;
    }
    if (!sFound.empty())
        std::memcpy(pText + std::strlen(pText) - sFound.size(), sFound.data(), sFound.size());
}

// The failure code for a name that could not be made into text.
static QVRESULTCODE nameFailure(NameText eName)
{
    switch (eName) {
    case NAME_EMPTY:
        return QVRC_FSA_FILENAME_EMPTY;
    case NAME_TOO_LONG:
        return QVRC_FSA_FILENAME_TOO_LONG;
    case NAME_HAS_NUL:
        return QVRC_FSA_FILENAME_INVALID_CHR;
    case NAME_OK:
        break;
    }
    return QVRC_SUCCESS;
}

QVRESULTCODE FsaPubCheckFilename(const SRbfRING *pName)
{
    SRbfRING sName = unquoted(pName);
    UI16 nLen = RbfPubGetDataLen(&sName);
    if (nLen == 0)
        return QVRC_FSA_FILENAME_EMPTY;
    if (nLen > FSA_MODULE_FILENAME_MAX)
        return QVRC_FSA_FILENAME_TOO_LONG;
    for (UI16 i = 0; i < nLen; ++i)
        if (!MscPubIsFilenameByte(RbfPubGetByte(&sName, i)))
            return QVRC_FSA_FILENAME_INVALID_CHR;
    return QVRC_SUCCESS;
}

static const char *modeText(UI8 nMode)
{
    switch (nMode) {
    case FSA_OPENMODE_READ:
        return "rb";
    case FSA_OPENMODE_WRITE:
        return "wb";
    case FSA_OPENMODE_READWRITE:
        return "wb+";
    case FSA_OPENMODE_UPDATE:
        return "rb+";
    case FSA_OPENMODE_APPEND:
        return "ab";
    case FSA_OPENMODE_APPENDREAD:
        return "ab+";
    default:
        return nullptr;
    }
}

SFsaFILE *FsaPubOpen(UI8 nMedia, const SRbfRING *pName, UI8 nMode, UI32 nReserved,
                     QVRESULTCODE *pResult)
{
    (void)nReserved;
    DEVASSERT(pResult);
    if (!isKnownMedium(nMedia))
        DEVFAIL("Code to be written in FsaPubOpen()");
    char baName[sizeof(SFsaPCSCRIPT::baFilename)];
    NameText eName = nameToText(pName, baName, sizeof baName - 2);
    if (eName != NAME_OK) {
        *pResult = nameFailure(eName);
        return nullptr;
    }
    auto *psFsaFILE = static_cast<SFsaFILE *>(std::calloc(1, sizeof(SFsaFILE)));
    if (psFsaFILE == nullptr) {
        *pResult = QVRC_MALLOC_FAIL;
        return nullptr;
    }
    const char *pMode = modeText(nMode);
    if (pMode == nullptr) {
        std::free(psFsaFILE);
        *pResult = QVRC_FSA_OPENMODE_NOTALLOWED;
        return nullptr;
    }
    psFsaFILE->sPcScript.fp = std::fopen(baName, pMode);
    if (psFsaFILE->sPcScript.fp == nullptr) {
        std::free(psFsaFILE);
        *pResult = QVRC_FSA_OPEN_FAIL;
        return nullptr;
    }
    psFsaFILE->mOpenMode = nMode;
    psFsaFILE->mMediaType = nMedia;
    std::memcpy(psFsaFILE->sPcScript.baFilename, baName, sizeof baName);
    *pResult = QVRC_SUCCESS;
    return psFsaFILE;
}

void FsaPubClose(SFsaFILE **ppFile)
{
    if (ppFile == nullptr || *ppFile == nullptr)
        return;
    SFsaFILE *psFsaFILE = *ppFile;
    if (psFsaFILE->sPcScript.fp != nullptr)
        std::fclose(psFsaFILE->sPcScript.fp);
    std::free(psFsaFILE->mpMemCopy);
    std::free(psFsaFILE);
    *ppFile = nullptr;
}

static bool hasStream(const SFsaFILE *psFsaFILE)
{
    return psFsaFILE != nullptr && isKnownMedium(psFsaFILE->mMediaType) &&
           psFsaFILE->sPcScript.fp != nullptr;
}

UI32 FsaPubRead(SFsaFILE *psFsaFILE, void *pBuf, UI32 nCount, UI32 nSize)
{
    if (!hasStream(psFsaFILE))
        return 0;
    return static_cast<UI32>(std::fread(pBuf, nSize, nCount, psFsaFILE->sPcScript.fp));
}

UI32 FsaPubWrite(SFsaFILE *psFsaFILE, const void *pBuf, UI32 nCount, UI32 nSize)
{
    if (!hasStream(psFsaFILE))
        return 0;
    return static_cast<UI32>(std::fwrite(pBuf, nSize, nCount, psFsaFILE->sPcScript.fp));
}

UI16 FsaPubWriteBlank(SFsaFILE *psFsaFILE, UI16 nCount, UI16 nSize)
{
    DEVASSERT(psFsaFILE);
    DEVASSERT(psFsaFILE->sPcScript.fp);
    if (nSize == 0)
        return 0;
    UI32 nBytes = static_cast<UI32>(nCount) * nSize;
    UI32 nBytesWritten = 0;
    while (nBytesWritten < nBytes && std::fputc(0xFF, psFsaFILE->sPcScript.fp) != EOF)
        ++nBytesWritten;
    return static_cast<UI16>(nBytesWritten / nSize);
}

UI32 FsaPubReadLine(SFsaFILE *psFsaFILE, char *pBuf, UI32 nMax)
{
    if (!hasStream(psFsaFILE))
        return 0;
    UI32 nRead = 0;
    int ch = 0;
    while (nRead < nMax && ch != '\n' && (ch = std::fgetc(psFsaFILE->sPcScript.fp)) != EOF)
        pBuf[nRead++] = static_cast<char>(ch);
    return nRead;
}

UI8 FsaPubSeek(SFsaFILE *psFsaFILE, UI32 nPosition)
{
    DEVASSERT(psFsaFILE);
    if (psFsaFILE->sPcScript.fp == nullptr)
        return 0;
    return std::fseek(psFsaFILE->sPcScript.fp, static_cast<long>(nPosition), SEEK_SET) == 0;
}

UI8 FsaPubTell(SFsaFILE *psFsaFILE, UI32 *pPosition)
{
    DEVASSERT(psFsaFILE);
    DEVASSERT(pPosition);
    if (psFsaFILE->sPcScript.fp == nullptr)
        return 0;
    long nPos = std::ftell(psFsaFILE->sPcScript.fp);
    if (nPos < 0)
        return 0;
    *pPosition = static_cast<UI32>(nPos);
    return 1;
}

// Size of the named file, opened on its own for reading; 0 when it cannot be.
static UI32 sizeOfNamedFile(const char *pName)
{
    std::FILE *fp = std::fopen(pName, "rb");
    if (fp == nullptr)
        return 0;
    long nSize = std::fseek(fp, 0, SEEK_END) == 0 ? std::ftell(fp) : 0;
    std::fclose(fp);
    return nSize > 0 ? static_cast<UI32>(nSize) : 0;
}

UI32 FsaPubGetFileSize(SFsaFILE *psFsaFILE)
{
    DEVASSERT(psFsaFILE);
    if (psFsaFILE->sPcScript.fp != nullptr && psFsaFILE->mOpenMode != FSA_OPENMODE_READ)
        std::fflush(psFsaFILE->sPcScript.fp);
    return sizeOfNamedFile(psFsaFILE->sPcScript.baFilename);
}

UI8 FsaPubFileExists(UI8 nMedia, const SRbfRING *pName)
{
    (void)nMedia;
    char baName[FSA_TEXT_NAME_MAX + 1];
    if (nameToText(pName, baName, FSA_TEXT_NAME_MAX) != NAME_OK)
        return 0;
    std::FILE *fp = std::fopen(baName, "rb");
    if (fp == nullptr)
        return 0;
    std::fclose(fp);
    return 1;
}

// The time the named file was last written; false when it has none (no such
// file, or a name that cannot be used).
static bool lastWritten(const SRbfRING *pName, std::filesystem::file_time_type *ptWritten)
{
    char baName[FSA_TEXT_NAME_MAX + 1];
    if (nameToText(pName, baName, FSA_TEXT_NAME_MAX) != NAME_OK)
        return false;
    std::error_code ec;
    *ptWritten = std::filesystem::last_write_time(baName, ec);
    return !ec;
}

UI8 FsaPubIsOutdated(UI8 nMedia, const SRbfRING *pMade, const SRbfRING *pSource)
{
    (void)nMedia;
    std::filesystem::file_time_type tSource;
    std::filesystem::file_time_type tMade;
    if (!lastWritten(pSource, &tSource))
        return 0;
    return !lastWritten(pMade, &tMade) || tMade <= tSource;
}

QVRESULTCODE FsaPubEraseFile(UI8 nMedia, const SRbfRING *pName)
{
    (void)nMedia;
    char baName[FSA_TEXT_NAME_MAX + 1];
    NameText eName = nameToText(pName, baName, FSA_TEXT_NAME_MAX);
    if (eName != NAME_OK)
        return nameFailure(eName);
    std::error_code ec;
    std::filesystem::file_status sStatus = std::filesystem::symlink_status(baName, ec);
    if (!std::filesystem::exists(sStatus))
        return QVRC_SUCCESS;
    if (std::filesystem::is_directory(sStatus)) // a folder is not a file of the module
        return QVRC_FSA_ERASE_FAIL;
    return std::remove(baName) == 0 ? QVRC_SUCCESS : QVRC_FSA_ERASE_FAIL;
}

QVRESULTCODE FsaPubRenameFile(UI8 nMedia, const SRbfRING *pOldName, const SRbfRING *pNewName)
{
    (void)nMedia;
    char baOld[FSA_TEXT_NAME_MAX + 1];
    char baNew[FSA_TEXT_NAME_MAX + 1];
    NameText eOld = nameToText(pOldName, baOld, FSA_TEXT_NAME_MAX);
    if (eOld != NAME_OK)
        return nameFailure(eOld);
    NameText eNew = nameToText(pNewName, baNew, FSA_TEXT_NAME_MAX);
    if (eNew != NAME_OK)
        return nameFailure(eNew);
    return std::rename(baOld, baNew) == 0 ? QVRC_SUCCESS : QVRC_FSA_RENAME_ERROR;
}

static char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the name contains the filter as a case-blind substring.
static bool nameMatches(const std::string &sName, const std::string &sFilter)
{
    if (sFilter.size() > sName.size())
        return false;
    for (size_t nStart = 0; nStart + sFilter.size() <= sName.size(); ++nStart) {
        size_t i = 0;
        while (i < sFilter.size() && upperAscii(sName[nStart + i]) == upperAscii(sFilter[i]))
            ++i;
        if (i == sFilter.size())
            return true;
    }
    return false;
}

// Every entry of the current folder matching the filter, in the order the
// system lists them, its own "." and ".." first, each handed to visit until it
// answers false; one pass over the folder. False when visit stopped it.
template <typename Visit> static bool walkEntries(const std::string &sFilter, Visit visit)
{
    for (const char *pDot : {".", ".."})
        if (nameMatches(pDot, sFilter) && !visit(std::string(pDot)))
            return false;
    std::error_code ec;
    std::filesystem::directory_iterator it(".", ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string sName = it->path().filename().string();
        if (nameMatches(sName, sFilter) && !visit(sName))
            return false;
    }
    return true;
}

// The filter as text; false when it cannot be one (too long, a NUL byte).
static bool filterText(const SRbfRING *pFilter, std::string &sFilter)
{
    char baFilter[FSA_TEXT_NAME_MAX + 1];
    NameText eFilter = nameToText(pFilter, baFilter, FSA_TEXT_NAME_MAX, false);
    if (eFilter == NAME_TOO_LONG || eFilter == NAME_HAS_NUL)
        return false;
    sFilter = baFilter;
    return true;
}

UI8 FsaPubListFile(UI8 nMedia, UI16 nIndex, const SRbfRING *pFilter, char *pText, UI16 *pnLen)
{
    (void)nMedia;
    DEVASSERT(pText);
    DEVASSERT(pnLen);
    std::string sFilter;
    if (nIndex == 0 || !filterText(pFilter, sFilter))
        return 0;
    std::string sFound;
    UI16 nSeen = 0;
    if (walkEntries(sFilter, [&](const std::string &sName) {
            if (++nSeen < nIndex)
                return true;
            sFound = sName;
            return false;
        }))
        return 0;
    size_t nCopy = sFound.size() < *pnLen ? sFound.size() : *pnLen;
    std::memcpy(pText, sFound.data(), nCopy);
    pText[nCopy] = 0;
    *pnLen = static_cast<UI16>(nCopy);
    return 1;
}

UI16 FsaPubListFiles(UI8 nMedia, const SRbfRING *pFilter, FsaListVisitor pfVisit, void *pContext)
{
    (void)nMedia;
    DEVASSERT(pfVisit);
    std::string sFilter;
    if (!filterText(pFilter, sFilter))
        return 0;
    UI16 nSeen = 0;
    walkEntries(sFilter, [&](const std::string &sName) {
        ++nSeen;
        return pfVisit(pContext, sName.c_str(),
                       static_cast<UI16>(std::min<size_t>(sName.size(), 0xFFFF))) &&
               nSeen < 0xFFFF;
    });
    return nSeen;
}

// Makes the record's memory copy of the whole file: counts the bytes from the
// start, then reads them into a fresh buffer, and puts the stream back where
// it was. False for a file over the limit, a read error or short memory.
static bool makeMemCopy(SFsaFILE *psFsaFILE, UI32 *pnSize)
{
    std::FILE *fp = psFsaFILE->sPcScript.fp;
    long nWasAt = std::ftell(fp);
    if (nWasAt < 0 || std::fseek(fp, 0, SEEK_SET) != 0)
        return false;
    UI32 nFilesize = 0;
    while (nFilesize <= FSA_MAX_FILE_SIZE && std::fgetc(fp) != EOF)
        ++nFilesize;
    bool fOk = nFilesize <= FSA_MAX_FILE_SIZE && !std::ferror(fp);
    UI8 *pCopy = nullptr;
    if (fOk) {
        pCopy = static_cast<UI8 *>(std::malloc(nFilesize ? nFilesize : 1));
        fOk = pCopy != nullptr && std::fseek(fp, 0, SEEK_SET) == 0 &&
              std::fread(pCopy, 1, nFilesize, fp) == nFilesize;
    }
    std::clearerr(fp);
    std::fseek(fp, nWasAt, SEEK_SET);
    if (!fOk) {
        std::free(pCopy);
        return false;
    }
    psFsaFILE->mpMemCopy = pCopy;
    psFsaFILE->mMemCopyLen = nFilesize;
    *pnSize = nFilesize;
    return true;
}

const UI8 *FsaPubMapToPhysicalAddress(SFsaFILE *psFsaFILE, UI32 nOffset, UI32 *pnSize)
{
    DEVASSERT(psFsaFILE);
    DEVASSERT(pnSize);
    *pnSize = FSA_MAP_NO_SIZE;
    if (psFsaFILE->mMediaType != FSA_MEDIA_FIRST)
        DEVFAIL("Code to be written for FsaPubMapToPhysicalAddress()");
    if (psFsaFILE->mOpenMode != FSA_OPENMODE_READ)
        return nullptr;
    DEVASSERT(psFsaFILE->sPcScript.fp);
    UI32 nFilesize = psFsaFILE->mMemCopyLen;
    if (psFsaFILE->mpMemCopy == nullptr && !makeMemCopy(psFsaFILE, &nFilesize))
        return nullptr;
    if (nOffset >= nFilesize || (nOffset & 1) != 0)
        return nullptr;
    *pnSize = nFilesize;
    return psFsaFILE->mpMemCopy + nOffset;
}

UI32 FsaPubMaxFileSize(void)
{
    return FSA_MAX_FILE_SIZE;
}

void FsaPubLock(void)
{
    DEVASSERT(gnMutex > 0);
    --gnMutex;
}

void FsaPubUnlock(void)
{
    ++gnMutex;
}

// Nothing stays open on the desktop that the adapter itself would close.
static int shutdownHook(MSCCOOKIE)
{
    return 1;
}

void FsaPubInit(void)
{
    (void)SysPubRegisterShutdown(shutdownHook, 0, MSC_FUNCLIST_PRIORITY_HIGH);
}
