// Tarvik's compile run: reads the source line by line, passes every line
// through the preprocessor and the compiler, follows #INCLUDE files through its
// own include stack, and on the first error prints the compile error report
// (file, line, the line with a caret under the offending token, the error's
// name) and stops. A failed compile leaves no output file unless "/N" was
// given, and a file that is kept is invalidated.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Fsa/FsaPublic.h"
#include "Ppr/PprPublic.h"
#include "Qvg/QvgPublic.h"
#include "TarvikDriver.h"
#include "Tks/TksLines.h"
#include "Tok/TokNameTable.h"
#include "Tok/TokPublic.h"

// Longest source line; a longer one is refused, never split.
static constexpr size_t MAX_LINE_LEN = 511;
// Deepest nesting of include files (files stacked below the current one).
static constexpr size_t MAX_INCLUDE_DEPTH = 16;
// Longest include file name.
static constexpr size_t MAX_INCLUDE_NAME_LEN = 63;
// Preprocessor commands: DEFINE/UNDEF, MACRO/UNMAC and INCLUDE.
static constexpr UI16 PPR_COMMANDS = PPR_CMD_DEFINE | PPR_CMD_MACRO | PPR_CMD_INCLUDE;

namespace {

struct SSource {
    std::FILE *mpFile = nullptr;
    std::string mName;
    UI32 mLineNumber = 0;       // lines read from this file
    std::vector<char> maBuffer; // bytes read ahead from the file
    size_t mBufferPos = 0;      // the next byte to hand out
    size_t mBufferEnd = 0;      // bytes held
};

// Why an include request failed; the report adds a line saying so.
enum EIncludeFailure { INCLUDE_MISSING, INCLUDE_TOO_DEEP, INCLUDE_LOOP, INCLUDE_NAME_TOO_LONG };

// One source line as read: at most MAX_LINE_LEN bytes; trailing bytes 0..32
// are removed from a line that is not too long.
struct SLine {
    std::string mText;
    bool mfTooLong = false;
};

struct SCompileRun {
    const STarvikSettings *mpSettings = nullptr;
    SSource msCurrent;
    std::vector<SSource> maStacked; // the files that include the current one
    UI32 mTotalLines = 0;
    EIncludeFailure meIncludeFailure = INCLUDE_MISSING;
    std::string mIncludeName;
    SPprMANAGER *mpPpr = nullptr;
    STokCONTEXT *mpContext = nullptr;
    STksLINES msLines; // with "/L": where each line's code starts
};

} // namespace

static void printStars(void)
{
    std::printf("%s\n", std::string(34, '*').c_str());
}

static void writeBytes(const std::string &sText)
{
    std::fwrite(sText.data(), 1, sText.size(), stdout);
}

// --- The source files ---

// Adds a piece of a line: up to MAX_LINE_LEN bytes are kept, a byte beyond
// them that is not white space makes the line too long.
static void addPiece(SLine *psLine, const char *pPiece, size_t nLen)
{
    size_t nKeep = std::min(nLen, MAX_LINE_LEN - psLine->mText.size());
    psLine->mText.append(pPiece, nKeep);
    for (size_t i = nKeep; i < nLen && !psLine->mfTooLong; ++i) {
        psLine->mfTooLong = UI8(pPiece[i]) > ' ';
    }
}

// Reads one line; false at the end of the file. Bytes beyond MAX_LINE_LEN
// that are not white space make the line too long; its first MAX_LINE_LEN
// bytes are kept as they are for the report. The file is read in chunks and
// searched for line ends a chunk at a time.
static bool readLine(SSource *psSource, SLine *psLine)
{
    static constexpr size_t READ_CHUNK = 16384;
    psLine->mfTooLong = false;
    psLine->mText.clear();
    bool fAny = false;
    for (;;) {
        if (psSource->mBufferPos == psSource->mBufferEnd) {
            psSource->maBuffer.resize(READ_CHUNK);
            psSource->mBufferPos = 0;
            psSource->mBufferEnd =
                std::fread(psSource->maBuffer.data(), 1, READ_CHUNK, psSource->mpFile);
            if (psSource->mBufferEnd == 0) {
                break;
            }
        }
        fAny = true;
        const char *pStart = psSource->maBuffer.data() + psSource->mBufferPos;
        size_t nHeld = psSource->mBufferEnd - psSource->mBufferPos;
        const char *pEnd = static_cast<const char *>(std::memchr(pStart, '\n', nHeld));
        size_t nPiece = pEnd != nullptr ? size_t(pEnd - pStart) : nHeld;
        addPiece(psLine, pStart, nPiece);
        psSource->mBufferPos += nPiece;
        if (pEnd != nullptr) {
            ++psSource->mBufferPos;
            break;
        }
    }
    if (!fAny) {
        return false;
    }
    while (!psLine->mfTooLong && !psLine->mText.empty() && UI8(psLine->mText.back()) <= ' ') {
        psLine->mText.pop_back();
    }
    return true;
}

// The next line of the current file; at its end the including file goes on.
static bool nextLine(SCompileRun *psRun, SLine *psLine)
{
    while (!readLine(&psRun->msCurrent, psLine)) {
        if (psRun->maStacked.empty()) {
            return false;
        }
        std::fclose(psRun->msCurrent.mpFile);
        psRun->msCurrent = std::move(psRun->maStacked.back());
        psRun->maStacked.pop_back();
    }
    ++psRun->msCurrent.mLineNumber;
    ++psRun->mTotalLines;
    return true;
}

static void closeSources(SCompileRun *psRun)
{
    for (SSource &sSource : psRun->maStacked) {
        std::fclose(sSource.mpFile);
    }
    psRun->maStacked.clear();
    if (psRun->msCurrent.mpFile != nullptr) {
        std::fclose(psRun->msCurrent.mpFile);
        psRun->msCurrent.mpFile = nullptr;
    }
}

// Opens a source or include file; only regular files are read (a device or a
// pipe could feed a line that never ends).
static std::FILE *openSource(const std::string &sName)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(sName, ec) ? std::fopen(sName.c_str(), "rb") : nullptr;
}

static bool sameFile(const std::string &sA, const std::string &sB)
{
    std::error_code ec;
    return std::filesystem::equivalent(sA, sB, ec) && !ec;
}

// Whether the file is already being read (the current one or an including one).
static bool isOpen(const SCompileRun *psRun, const std::string &sName)
{
    if (sameFile(sName, psRun->msCurrent.mName)) {
        return true;
    }
    for (const SSource &sSource : psRun->maStacked) {
        if (sameFile(sName, sSource.mName)) {
            return true;
        }
    }
    return false;
}

static QVRESULTCODE includeFailed(SCompileRun *psRun, EIncludeFailure eWhy)
{
    psRun->meIncludeFailure = eWhy;
    return QVRC_PPR_INCLUDE_FILE_MISSING;
}

// The preprocessor's request for "#INCLUDE name": the file becomes the current
// input, the current one is stacked.
static QVRESULTCODE includeFile(void *pHost, const SRbfRING *pToken)
{
    SCompileRun *psRun = static_cast<SCompileRun *>(pHost);
    std::string sName;
    for (UI16 i = 0; i < RbfPubGetDataLen(pToken); ++i) {
        sName += char(RbfPubGetByte(pToken, i));
    }
    if (sName.size() >= 2 && sName.front() == '"' && sName.back() == '"') {
        sName = sName.substr(1, sName.size() - 2);
    }
    psRun->mIncludeName = sName;
    if (sName.size() > MAX_INCLUDE_NAME_LEN) {
        return includeFailed(psRun, INCLUDE_NAME_TOO_LONG);
    }
    if (psRun->maStacked.size() >= MAX_INCLUDE_DEPTH) {
        return includeFailed(psRun, INCLUDE_TOO_DEEP);
    }
    if (isOpen(psRun, sName)) {
        return includeFailed(psRun, INCLUDE_LOOP);
    }
    std::FILE *pFile = openSource(sName);
    if (pFile == nullptr) {
        return includeFailed(psRun, INCLUDE_MISSING);
    }
    psRun->maStacked.push_back(std::move(psRun->msCurrent));
    psRun->msCurrent = {pFile, sName, 0, {}, 0, 0};
    return QVRC_PPR_ABSORBED_COMMAND;
}

// --- The error report ---

static void printReport(const SCompileRun *psRun, const std::string &sLine, size_t nColumn,
                        QVRESULTCODE nCode)
{
    writeBytes(TokPubErrorReport(psRun->msCurrent.mName, psRun->msCurrent.mLineNumber, sLine,
                                 nColumn, nCode));
}

static void printIncludeFailure(const SCompileRun *psRun, const std::string &sLine)
{
    std::printf("[ERROR] Missing Include File\n");
    writeBytes(sLine);
    std::printf("\n");
    switch (psRun->meIncludeFailure) {
    case INCLUDE_MISSING:
        break;
    case INCLUDE_TOO_DEEP:
        std::printf("[ERROR] Include files nested more than %u deep\n",
                    unsigned(MAX_INCLUDE_DEPTH));
        break;
    case INCLUDE_LOOP:
        std::printf("[ERROR] Include loop: <%s> is already being read\n",
                    psRun->mIncludeName.c_str());
        break;
    case INCLUDE_NAME_TOO_LONG:
        std::printf("[ERROR] Include file name longer than %u characters\n",
                    unsigned(MAX_INCLUDE_NAME_LEN));
        break;
    }
}

// --- The line loop ---

// Preprocesses and compiles one line; on an error prints the report and
// answers false.
static bool compileLine(SCompileRun *psRun, const SLine &sLine)
{
    const std::string &sText = sLine.mText;
    if (sLine.mfTooLong) {
        printReport(psRun, sText, MAX_LINE_LEN, QVRC_PPR_LINE_TOO_BIG);
        return false;
    }
    UI16 nOffset = TksPubGetSize(psRun->mpContext->mpFile);
    STokSOURCELINE sResult;
    TokPubCompileSource(psRun->mpContext, psRun->mpPpr, sText, &sResult);
    if (sResult.mCode == QVRC_PPR_INCLUDE_FILE_MISSING) {
        printIncludeFailure(psRun, sText);
    }
    if (QvgIsFailure(sResult.mCode)) {
        printReport(psRun, sResult.mFailedText, sResult.mColumn, sResult.mCode);
        return false;
    }
    if (psRun->mpSettings->mfLineTable && !sResult.mfAbsorbed) {
        TksPubLinesAdd(&psRun->msLines, nOffset, psRun->msCurrent.mName,
                       psRun->msCurrent.mLineNumber, sText);
    }
    if (psRun->mpSettings->mfVerbose && sResult.mfAbsorbed) {
        writeBytes(sText);
        std::printf("\n");
    } else if (psRun->mpSettings->mfVerbose && sResult.mpExpanded[0] != 0) {
        std::printf("%s\n", sResult.mpExpanded);
    }
    return true;
}

// Compiles every line of the source and its include files; answers the exit
// code.
static int compileLines(SCompileRun *psRun)
{
    SLine sLine;
    while (nextLine(psRun, &sLine)) {
        if (!sLine.mText.empty() && !compileLine(psRun, sLine)) {
            return TARVIK_EXIT_FAILED;
        }
    }
    QVRESULTCODE nResult = TokPubCheckEnd(psRun->mpContext);
    if (QvgIsFailure(nResult)) {
        std::printf("[ERROR] Unexpected end of file encountered: %s \n\n",
                    QvgPubResultName(nResult));
        return TARVIK_EXIT_UNEXPECTED_END;
    }
    // What follows are the closing words the compiler adds.
    TksPubLinesEnd(&psRun->msLines, TksPubGetSize(psRun->mpContext->mpFile));
    return TARVIK_EXIT_OK;
}

// --- The run ---

static void printCompiling(const std::string &sSource)
{
    printStars();
    std::printf("Compiling file <%s> ...\n", sSource.c_str());
    printStars();
    std::printf("\n");
}

// Removes a failed output. A file that was there before the compile and that
// the compiler never opened is not ours to remove.
static void removeOutput(const std::string &sOutput)
{
    std::error_code ec;
    if (std::filesystem::is_regular_file(sOutput, ec)) {
        std::filesystem::remove(sOutput, ec);
    }
}

// Opens the compiler on the output; answers the exit code.
static int openCompiler(SCompileRun *psRun, const std::string &sOutput, bool *pfCreated)
{
    std::error_code ec;
    bool fExisted = std::filesystem::exists(sOutput, ec);
    if (fExisted && sameFile(sOutput, psRun->mpSettings->mSourceName)) {
        std::printf("[ERROR] Output file <%s> is the source file\n\n", sOutput.c_str());
        return TARVIK_EXIT_TOKOPEN_FAIL;
    }
    SRbfRING sName;
    RbfPubInitFromBytes(&sName, sOutput.data(), UI16(sOutput.size()));
    QVRESULTCODE nResult = TokPubOpen(1, &sName, nullptr, TOK_TARVIK_PCODE_SIZE,
                                      TokPubTargetTables()->mpReservedNames, &psRun->mpContext);
    *pfCreated = !QvgIsFailure(nResult) || (!fExisted && std::filesystem::exists(sOutput, ec));
    if (QvgIsFailure(nResult)) {
        std::printf("[ERROR] TokPubOpen() Failed with %s\n\n", QvgPubResultName(nResult));
        return TARVIK_EXIT_TOKOPEN_FAIL;
    }
    return TARVIK_EXIT_OK;
}

// Closes the compiler; a file that could not be completed fails the run.
static int closeCompiler(SCompileRun *psRun, int nExit)
{
    QVRESULTCODE nResult = TokPubClose(&psRun->mpContext, nExit != TARVIK_EXIT_OK);
    if (nExit == TARVIK_EXIT_OK && QvgIsFailure(nResult)) {
        std::printf("[ERROR] TokPubClose() Failed with %s\n\n", QvgPubResultName(nResult));
        return TARVIK_EXIT_FAILED;
    }
    return nExit;
}

// Writes the line table beside the compiled file ("/L"); answers the exit
// code.
static int writeLines(SCompileRun *psRun, const std::string &sOutput)
{
    QVRESULTCODE nResult = TksPubSealLinesFromFile(FSA_MEDIA_FIRST, sOutput, &psRun->msLines);
    if (!QvgIsFailure(nResult)) {
        nResult = TksPubSaveLines(FSA_MEDIA_FIRST, sOutput, psRun->msLines);
    }
    if (QvgIsFailure(nResult)) {
        std::printf("[ERROR] Line table <%s%s> could not be written: %s\n\n", sOutput.c_str(),
                    TKS_LINES_SUFFIX, QvgPubResultName(nResult));
        return TARVIK_EXIT_FAILED;
    }
    return TARVIK_EXIT_OK;
}

static int compileSource(SCompileRun *psRun, const std::string &sOutput)
{
    const STarvikSettings *psSettings = psRun->mpSettings;
    psRun->msCurrent = {openSource(psSettings->mSourceName), psSettings->mSourceName, 0, {}, 0, 0};
    if (psRun->msCurrent.mpFile == nullptr) {
        std::printf("[ERROR] Failed to open input file <%s> for processing\n\n",
                    psSettings->mSourceName.c_str());
        return TARVIK_EXIT_SOURCE_OPEN_FAIL;
    }
    if (psSettings->mfVerbose) {
        printCompiling(psSettings->mSourceName);
    }
    if (psSettings->mfLineTable) {
        // A table left from an earlier compile would describe another file.
        removeOutput(sOutput + TKS_LINES_SUFFIX);
    }
    bool fCreated = false;
    int nExit = openCompiler(psRun, sOutput, &fCreated);
    if (nExit == TARVIK_EXIT_OK) {
        nExit = closeCompiler(psRun, compileLines(psRun));
    }
    if (nExit == TARVIK_EXIT_OK && psSettings->mfLineTable) {
        nExit = writeLines(psRun, sOutput);
    }
    closeSources(psRun);
    if (nExit == TARVIK_EXIT_OK) {
        if (psSettings->mfVerbose) {
            std::printf("\n");
            printStars();
            std::printf("Compile OK: %u lines\n", unsigned(psRun->mTotalLines));
            printStars();
        }
    } else if (fCreated && psSettings->mfDeleteOutputOnError) {
        removeOutput(sOutput);
    }
    return nExit;
}

int TarvikCompileRun(const STarvikSettings *psSettings)
{
    if (psSettings->mfVerbose) {
        TarvikPrintBanner();
    }
    if (psSettings->mSourceName.empty()) {
        std::printf("\nTarvik: Script Source File not specified\n");
        return TARVIK_EXIT_NO_SOURCE_NAME;
    }
    SCompileRun sRun;
    sRun.mpSettings = psSettings;
    sRun.mpPpr = PprPubOpen(PPR_COMMANDS);
    if (sRun.mpPpr == nullptr) {
        return TARVIK_EXIT_NO_LINE_BUFFER;
    }
    PprPubSetIncludeHandler(sRun.mpPpr, includeFile, &sRun);
    int nExit = compileSource(&sRun, TarvikOutputFileName(psSettings));
    PprPubClose(sRun.mpPpr);
    return nExit;
}
