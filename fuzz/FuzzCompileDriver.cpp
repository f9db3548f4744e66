// The compile run of the source-text fuzz targets (see FuzzCompileDriver.h).
// It follows the cross-compiler's rules for what a line is (at most 511
// bytes, trailing control bytes and blanks removed, no NUL byte) and bounds the
// work: at most FUZZ_MAX_LINES lines are compiled, include files nest at most
// 16 deep and a file that is already open is never opened again.
#include "FuzzCompileDriver.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTarget.h"
#include "Ppr/PprPublic.h"
#include "Qvg/QvgConfig.h"
#include "Tok/TokPublic.h"

static constexpr std::size_t MAX_LINE_LEN = 511;
static constexpr std::size_t MAX_INCLUDE_DEPTH = 16;
static constexpr std::size_t FUZZ_MAX_LINES = 4000;

#if QV_VARIANT_KORVO
// The terminal engine's compile command enables every preprocessor command.
static constexpr UI16 PPR_COMMANDS = PPR_CMD_ALL;
static const STknKEYWORD *const gpReservedNames = nullptr;
#else
// The cross-compiler's commands and reserved names.
static constexpr UI16 PPR_COMMANDS = PPR_CMD_DEFINE | PPR_CMD_MACRO | PPR_CMD_INCLUDE;
static const STknKEYWORD gaReservedNames[] = {
    TknPubKeyword("!"),      TknPubKeyword("="),
    TknPubKeyword("?"),      TknPubKeyword("AT"),
    TknPubKeyword("SO"),     TknPubKeyword("ATI"),
    TknPubKeyword("ATZ"),    TknPubKeyword("ABORT"),
    TknPubKeyword("RESUME"), {0, ""},
};
static const STknKEYWORD *const gpReservedNames = gaReservedNames;
#endif

namespace {

struct SVirtualFile {
    std::string_view mName;
    std::string_view mText;
};

// A file being read: which virtual file and where the next line starts.
struct SOpenFile {
    std::size_t mFile;
    std::size_t mPos;
};

struct SRun {
    std::vector<SVirtualFile> maFiles;
    std::vector<SOpenFile> maStack; // the back is the current file
};

} // namespace

// Splits the input at marker lines.
static std::vector<SVirtualFile> splitFiles(std::string_view sInput)
{
    std::vector<SVirtualFile> aFiles{{"", sInput}};
    const std::string_view sMarker(FUZZ_FILE_MARKER);
    std::size_t nPos = 0;
    while (nPos < sInput.size()) {
        std::size_t nEnd = sInput.find('\n', nPos);
        std::size_t nNext = nEnd == std::string_view::npos ? sInput.size() : nEnd + 1;
        std::string_view sLine = sInput.substr(nPos, nNext - nPos);
        if (sLine.starts_with(sMarker)) {
            SVirtualFile &sLast = aFiles.back();
            sLast.mText = sLast.mText.substr(0, std::size_t(sLine.data() - sLast.mText.data()));
            std::string_view sName = sLine.substr(sMarker.size());
            while (!sName.empty() && UI8(sName.back()) <= ' ') {
                sName.remove_suffix(1);
            }
            aFiles.push_back({sName, sInput.substr(nNext)});
        }
        nPos = nNext;
    }
    return aFiles;
}

// The next line of the current file, files ending in turn; false at the end
// of the main file.
static bool nextLine(SRun *psRun, std::string_view *pLine)
{
    while (!psRun->maStack.empty()) {
        SOpenFile &sOpen = psRun->maStack.back();
        std::string_view sText = psRun->maFiles[sOpen.mFile].mText;
        if (sOpen.mPos >= sText.size()) {
            psRun->maStack.pop_back();
            continue;
        }
        std::size_t nEnd = sText.find('\n', sOpen.mPos);
        if (nEnd == std::string_view::npos) {
            nEnd = sText.size();
        }
        *pLine = sText.substr(sOpen.mPos, nEnd - sOpen.mPos);
        sOpen.mPos = nEnd + 1;
        return true;
    }
    return false;
}

static QVRESULTCODE includeFile(void *pHost, const SRbfRING *pToken)
{
    SRun *psRun = static_cast<SRun *>(pHost);
    std::string sName;
    for (UI16 i = 0; i < RbfPubGetDataLen(pToken); ++i) {
        sName += char(RbfPubGetByte(pToken, i));
    }
    if (sName.size() >= 2 && sName.front() == '"' && sName.back() == '"') {
        sName = sName.substr(1, sName.size() - 2);
    }
    if (psRun->maStack.size() > MAX_INCLUDE_DEPTH) {
        return QVRC_PPR_INCLUDE_FILE_MISSING;
    }
    for (std::size_t i = 1; i < psRun->maFiles.size(); ++i) {
        if (psRun->maFiles[i].mName != sName) {
            continue;
        }
        for (const SOpenFile &sOpen : psRun->maStack) {
            if (sOpen.mFile == i) {
                return QVRC_PPR_INCLUDE_FILE_MISSING; // an include loop
            }
        }
        psRun->maStack.push_back({i, 0});
        return QVRC_PPR_ABSORBED_COMMAND;
    }
    return QVRC_PPR_INCLUDE_FILE_MISSING;
}

// Preprocesses and compiles one line.
static QVRESULTCODE compileLine(SPprMANAGER *pPpr, STokCONTEXT *psContext, std::string_view sRaw)
{
    if (sRaw.size() > MAX_LINE_LEN || sRaw.find('\0') != std::string_view::npos) {
        return QVRC_PPR_LINE_TOO_BIG;
    }
    std::string sLine(sRaw);
    while (!sLine.empty() && UI8(sLine.back()) <= ' ') {
        sLine.pop_back();
    }
    if (sLine.empty()) {
        return QVRC_SUCCESS;
    }
    const char *pExpanded = nullptr;
    QVRESULTCODE nResult = PprPubProcessLine(pPpr, sLine.c_str(), &pExpanded);
    if (nResult == QVRC_PPR_ABSORBED_COMMAND) {
        return QVRC_SUCCESS;
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (pExpanded == nullptr || std::strlen(pExpanded) > PPR_BUFFER_SIZE) {
        FuzzFail("the preprocessor handed out no line or an overlong one");
    }
    if (pExpanded[0] == 0) {
        return QVRC_SUCCESS;
    }
    nResult = TokPubCompileText(psContext, pExpanded);
    if (QvgIsFailure(nResult) && TokPubErrorColumn(psContext) > std::strlen(pExpanded)) {
        FuzzFail("the error column lies beyond the line");
    }
    return nResult;
}

static QVRESULTCODE compileLines(SRun *psRun, SPprMANAGER *pPpr, STokCONTEXT *psContext)
{
    std::string_view sLine;
    for (std::size_t nLines = 0; nLines < FUZZ_MAX_LINES && nextLine(psRun, &sLine); ++nLines) {
        QVRESULTCODE nResult = compileLine(pPpr, psContext, sLine);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    return TokPubCheckEnd(psContext);
}

// A file closed after a failure must not look loadable: its first word is 0.
static void checkInvalidated(void)
{
    std::FILE *pFile = std::fopen(FUZZ_OUTPUT_NAME, "rb");
    if (pFile == nullptr) {
        return;
    }
    UI8 aWord[2] = {0, 0};
    std::size_t nRead = std::fread(aWord, 1, sizeof aWord, pFile);
    std::fclose(pFile);
    if (nRead == sizeof aWord && (aWord[0] != 0 || aWord[1] != 0)) {
        FuzzFail("a failed compile left a file that is not invalidated");
    }
}

// Writes the factory program's virtual file into the folder; false when the
// input has none.
static bool writeFactory(const SRun *psRun)
{
    for (std::size_t i = 1; i < psRun->maFiles.size(); ++i) {
        if (psRun->maFiles[i].mName == FUZZ_FACTORY_NAME) {
            std::string_view sBytes = psRun->maFiles[i].mText;
            FuzzWriteFile(FUZZ_FACTORY_NAME, reinterpret_cast<const std::uint8_t *>(sBytes.data()),
                          sBytes.size());
            return true;
        }
    }
    return false;
}

QVRESULTCODE FuzzCompileSource(const std::uint8_t *pData, std::size_t nSize)
{
    SRun sRun;
    sRun.maFiles = splitFiles(std::string_view(reinterpret_cast<const char *>(pData), nSize));
    sRun.maStack.push_back({0, 0});
    bool fFactory = writeFactory(&sRun);

    SRbfRING sName;
    RbfPubInitFromText(&sName, FUZZ_OUTPUT_NAME);
    SRbfRING sFactory;
    RbfPubInitFromText(&sFactory, FUZZ_FACTORY_NAME);
    STokCONTEXT *psContext = nullptr;
    QVRESULTCODE nResult = TokPubOpen(1, &sName, fFactory ? &sFactory : nullptr,
                                      TOK_TARVIK_PCODE_SIZE, gpReservedNames, &psContext);
    if (QvgIsFailure(nResult)) {
        if (!fFactory || psContext != nullptr) {
            FuzzFail("TokPubOpen failed without a factory program, or left a context");
        }
        checkInvalidated();
        return nResult;
    }
    SPprMANAGER *pPpr = PprPubOpen(PPR_COMMANDS);
    if (pPpr == nullptr) {
        FuzzFail("PprPubOpen failed");
    }
    PprPubSetIncludeHandler(pPpr, includeFile, &sRun);
    nResult = compileLines(&sRun, pPpr, psContext);
    bool fFailed = QvgIsFailure(nResult);
    QVRESULTCODE nClose = TokPubClose(&psContext, fFailed);
    PprPubClose(pPpr);
    if (psContext != nullptr) {
        FuzzFail("TokPubClose left the context");
    }
    if (!fFailed && QvgIsFailure(nClose)) {
        nResult = nClose;
        fFailed = true;
    }
    if (fFailed) {
        checkInvalidated();
    }
    return nResult;
}
