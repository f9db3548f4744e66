// Compiling a program from its source file (RUN, COMPILE): the source and the
// files it includes read line by line, each line preprocessed and compiled,
// and what a host needs to point at the source afterwards: the program's line
// table (kept in memory; a side file beside a compiled file is read when
// asked), the line a compile failed on, and where the last run stopped.
#include <cstdio>

#include "Imm/ImmPrivate.h"
#include "Qvg/QvgPublic.h"

// Longest source line read at once (as a line reader with a 2048-byte buffer).
static constexpr UI32 SOURCE_LINE_MAX = 2047;

namespace {

struct SSourceFile {
    SFsaFILE *mpFile = nullptr;
    std::string mName;
    UI32 mLine = 0;          // lines begun in this file
    bool mfLineStart = true; // the next piece read begins a line
};

// The files of one compile: the one being read and those that include it.
struct SSource {
    SImmContext *mpContext;
    SSourceFile msCurrent;
    std::vector<SSourceFile> maStacked;
    STksLINES msLines;

    ~SSource()
    {
        for (SSourceFile &sFile : maStacked) {
            FsaPubClose(&sFile.mpFile);
        }
        FsaPubClose(&msCurrent.mpFile);
    }
};

} // namespace

static SFsaFILE *openSource(SImmContext *c, const std::string &sName)
{
    SRbfRING sRing;
    RbfPubInitFromBytes(&sRing, sName.data(), UI16(sName.size()));
    QVRESULTCODE nResult = QVRC_SUCCESS;
    return FsaPubOpen(c->mFileSystem, &sRing, FSA_OPENMODE_READ, 0, &nResult);
}

// The next piece of a line (with its line end, at most SOURCE_LINE_MAX
// bytes) of the current file; at its end the including file goes on. False at
// the end of the source.
static bool nextPiece(SSource *psSource, std::string *pPiece)
{
    for (;;) {
        pPiece->resize(SOURCE_LINE_MAX);
        pPiece->resize(FsaPubReadLine(psSource->msCurrent.mpFile, pPiece->data(), SOURCE_LINE_MAX));
        if (!pPiece->empty()) {
            break;
        }
        if (psSource->maStacked.empty()) {
            return false;
        }
        FsaPubClose(&psSource->msCurrent.mpFile);
        psSource->msCurrent = std::move(psSource->maStacked.back());
        psSource->maStacked.pop_back();
    }
    SSourceFile &sFile = psSource->msCurrent;
    if (sFile.mfLineStart) {
        ++sFile.mLine;
    }
    sFile.mfLineStart = pPiece->back() == '\n';
    return true;
}

static bool isOpen(const SSource *psSource, const std::string &sName)
{
    if (psSource->msCurrent.mName == sName) {
        return true;
    }
    for (const SSourceFile &sFile : psSource->maStacked) {
        if (sFile.mName == sName) {
            return true;
        }
    }
    return false;
}

// The preprocessor's request for "#INCLUDE name": a file of the engine's
// folder becomes the current input, the current one is stacked. Too deep a
// nesting, a file that is already being read, a name the engine does not
// take and a missing file are all a missing include.
static QVRESULTCODE includeFile(void *pHost, const SRbfRING *pToken)
{
    SSource *psSource = static_cast<SSource *>(pHost);
    if (psSource->maStacked.size() >= IMM_MAX_INCLUDE_DEPTH ||
        QvgIsFailure(ImmCheckFileName(pToken))) {
        return QVRC_PPR_INCLUDE_FILE_MISSING;
    }
    std::string sName = ImmStringBytes(pToken);
    if (isOpen(psSource, sName)) {
        return QVRC_PPR_INCLUDE_FILE_MISSING;
    }
    SFsaFILE *pFile = openSource(psSource->mpContext, sName);
    if (pFile == nullptr) {
        return QVRC_PPR_INCLUDE_FILE_MISSING;
    }
    psSource->maStacked.push_back(std::move(psSource->msCurrent));
    psSource->msCurrent = SSourceFile{pFile, sName, 0, true};
    return QVRC_PPR_ABSORBED_COMMAND;
}

// Preprocesses and compiles one piece of a line; on a failure notes where.
static QVRESULTCODE compilePiece(SImmContext *c, SSource *psSource, std::string sLine)
{
    while (!sLine.empty() && (sLine.back() == '\n' || sLine.back() == '\r')) {
        sLine.pop_back();
    }
    // The file and line before the preprocessor: an include changes them.
    const std::string sFile = psSource->msCurrent.mName;
    const UI32 nLine = psSource->msCurrent.mLine;
    UI16 nOffset = TksPubGetSize(c->mpTokContext->mpFile);
    STokSOURCELINE sResult;
    TokPubCompileSource(c->mpTokContext, c->mpPpr, sLine, &sResult);
    if (QvgIsFailure(sResult.mCode)) {
        c->mfCompileFault = true;
        c->msCompileFault =
            SImmCOMPILEFAULT{sFile, nLine, sResult.mFailedText, sResult.mColumn, sResult.mCode};
        return sResult.mCode;
    }
    if (!sResult.mfAbsorbed) {
        TksPubLinesAdd(&psSource->msLines, nOffset, sFile, nLine, sLine);
    }
    return QVRC_SUCCESS;
}

// Keeps the line table of a program just compiled, sealed with its
// fingerprint; the oldest table goes when there are too many.
static void keepLines(SImmContext *c, const char *pName, STksLINES *psLines)
{
    if (QvgIsFailure(TksPubSealLinesFromFile(c->mFileSystem, pName, psLines))) {
        return;
    }
    std::vector<STksLINES> &aTables = c->maLineTables;
    if (aTables.size() >= IMM_MAX_LINE_TABLES) {
        aTables.erase(aTables.begin());
    }
    aTables.push_back(std::move(*psLines));
}

// The source's lines with the preprocessor following includes; answers the
// first failure.
static QVRESULTCODE compileLines(SImmContext *c, SSource *psSource)
{
    PprPubSetCommands(c->mpPpr, IMM_PPR_COMMANDS | PPR_CMD_INCLUDE);
    PprPubSetIncludeHandler(c->mpPpr, includeFile, psSource);
    QVRESULTCODE nResult = QVRC_SUCCESS;
    std::string sPiece;
    while (!QvgIsFailure(nResult) && nextPiece(psSource, &sPiece)) {
        // The source's own lines are echoed, not those of its include files.
        if (psSource->maStacked.empty()) {
            ImmWrite(c, sPiece.data(), UI32(sPiece.size()));
        }
        nResult = compilePiece(c, psSource, sPiece);
    }
    PprPubSetIncludeHandler(c->mpPpr, nullptr, nullptr);
    PprPubSetCommands(c->mpPpr, IMM_PPR_COMMANDS);
    return nResult;
}

QVRESULTCODE ImmCompileSource(SImmContext *c, const char *pName)
{
    char baSource[IMM_NAME_BUF + 4];
    std::snprintf(baSource, sizeof baSource, "%s.sb", pName);
    if (!ImmFileExists(c, baSource)) {
        return QVRC_IMM_SOURCE_FILE_MISSING;
    }
    if (ImmFileExists(c, pName)) {
        SRbfRING sOutput;
        RbfPubInitFromText(&sOutput, pName);
        if (!TksPubMayReplace(c->mFileSystem, &sOutput)) {
            char baRefused[IMM_NAME_BUF + 64];
            std::snprintf(baRefused, sizeof baRefused,
                          "\n\rCOMPILE REFUSED:: %s is not a compiled program\r\n", pName);
            ImmWriteText(c, baRefused);
        }
        return QVRC_IMM_OUTPUT_FILE_EXISTS;
    }
    SSource sSource{c, SSourceFile{openSource(c, baSource), baSource, 0, true}, {}, {}};
    if (sSource.msCurrent.mpFile == nullptr) {
        return QVRC_FSA_OPEN_FAIL;
    }
    SRbfRING sOutput;
    RbfPubInitFromText(&sOutput, pName);
    QVRESULTCODE nResult = ImmOpenCompile(c, &sOutput);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    ImmWriteText(c, "\n\rCOMPILE START...\r\n\n");
    nResult = compileLines(c, &sSource);
    if (QvgIsFailure(nResult)) {
        char baAbort[128];
        std::snprintf(baAbort, sizeof baAbort, "\n\rCOMPILE ABORTED:: %s\r\n",
                      QvgPubResultName(nResult));
        ImmWriteText(c, baAbort);
    } else {
        // What follows are the closing words the compiler adds.
        TksPubLinesEnd(&sSource.msLines, TksPubGetSize(c->mpTokContext->mpFile));
        ImmWriteText(c, "\n\rCOMPILE END...\r\n");
    }
    QVRESULTCODE nFinish = ImmFinishCompile(c, QvgIsFailure(nResult));
    QvgPubFirstError(&nResult, nFinish);
    if (QvgIsFailure(nResult)) {
        ImmEraseCompiled(c, pName);
    } else {
        keepLines(c, pName, &sSource.msLines);
    }
    ImmSetState(c, APP_STATE_IMMEDIATE);
    return nResult;
}

// ---------------------------------------------------------------------------
// Where the last command left off
// ---------------------------------------------------------------------------

void ImmForgetPlace(SImmContext *c)
{
    c->mfStopped = false;
    c->mfCompileFault = false;
}

void ImmNoteStop(SImmContext *c, QVRESULTCODE nResult)
{
    if (nResult != QVRC_SUCCESS && nResult != QVRC_RUN_END) {
        c->mfStopped = true;
        c->mStopOffset = RunPubProgramCounter(c->mpRunContext);
    }
}

bool ImmPubCompileFault(const SImmContext *psContext, SImmCOMPILEFAULT *psFault)
{
    if (psContext == nullptr || !psContext->mfCompileFault) {
        return false;
    }
    *psFault = psContext->msCompileFault;
    return true;
}

bool ImmPubStopPlace(const SImmContext *psContext, STksPLACE *psPlace)
{
    if (psContext == nullptr || !psContext->mfStopped) {
        return false;
    }
    const UI8 *pImage = RunPubProgramImage(psContext->mpRunContext);
    UI32 nBytes = 2u * RunPubProgramSize(psContext->mpRunContext);
    if (pImage == nullptr) {
        return false;
    }
    for (auto it = psContext->maLineTables.rbegin(); it != psContext->maLineTables.rend(); ++it) {
        if (TksPubLinesMatch(*it, pImage, nBytes)) {
            return TksPubLinesFind(*it, psContext->mStopOffset, psPlace);
        }
    }
    STksLINES sLines;
    return !QvgIsFailure(
               TksPubLoadLines(psContext->mFileSystem, psContext->mProgramName, &sLines)) &&
           TksPubLinesMatch(sLines, pImage, nBytes) &&
           TksPubLinesFind(sLines, psContext->mStopOffset, psPlace);
}
