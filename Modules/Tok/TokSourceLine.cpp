// One source line through the preprocessor and the compiler, and the compile
// error report: the same for the cross-compiler, which prints the report, and
// for the terminal engine, whose hosts show it below the engine's own compile
// messages. A failure is blamed on a column of the line: the report shows the
// line in pieces of 70 characters with a caret under it.
#include <cstdio>
#include <string>

#include "Ppr/PprPublic.h"
#include "Qvg/QvgPublic.h"
#include "Tok/TokPublic.h"

void TokPubCompileSource(STokCONTEXT *psContext, SPprMANAGER *pPpr, const std::string &sLine,
                         STokSOURCELINE *psResult)
{
    psResult->mfAbsorbed = false;
    psResult->mpExpanded = nullptr;
    psResult->mColumn = 0;
    size_t nZero = sLine.find('\0');
    if (nZero != std::string::npos) {
        // The line would end there for everything after this point.
        psResult->mCode = QVRC_TOK_SYNTAX_ERROR;
        psResult->mFailedText = sLine;
        psResult->mColumn = nZero;
        return;
    }
    const char *pExpanded = nullptr;
    psResult->mCode = PprPubProcessLine(pPpr, sLine.c_str(), &pExpanded);
    if (psResult->mCode == QVRC_PPR_ABSORBED_COMMAND) {
        psResult->mCode = QVRC_SUCCESS;
        psResult->mfAbsorbed = true;
        return;
    }
    if (psResult->mCode == QVRC_PPR_INCLUDE_FILE_MISSING) {
        psResult->mFailedText = sLine;
        psResult->mColumn = PprPubIncludeColumn(pPpr);
        return;
    }
    if (QvgIsFailure(psResult->mCode)) {
        psResult->mFailedText = sLine;
        psResult->mColumn = PprPubErrorColumn(sLine.data(), UI32(sLine.size()));
        return;
    }
    psResult->mCode = QVRC_SUCCESS;
    psResult->mpExpanded = pExpanded;
    if (pExpanded[0] == 0) {
        return;
    }
    QVRESULTCODE nResult = TokPubCompileText(psContext, pExpanded);
    if (QvgIsFailure(nResult)) {
        psResult->mCode = nResult;
        psResult->mFailedText = pExpanded;
        psResult->mColumn = TokPubErrorColumn(psContext);
    }
}

// Width of the pieces in which the report shows the line.
static constexpr size_t REPORT_PIECE_LEN = 70;
// Longest file name the report shows.
static constexpr size_t REPORT_NAME_LEN = 64;

static std::string tildes(void)
{
    return "\n" + std::string(REPORT_PIECE_LEN, '~');
}

static std::string collisionAdvice(void)
{
    return " Solution:"
           "\n Change the name slightly by either"
           "\n  * changing one or more letter in the name"
           "\n  * or the order of those letters"
           "\n  * or adding/removing a few letters"
           "\n"
           "\n Please note, changing the case of a letter like 'a' to 'A' or vice"
           "\n              versa will not help as Veltra is not case sensitive" +
           tildes();
}

// The line in pieces of 70 characters, a caret under column nColumn.
static std::string source(const std::string &sLine, size_t nColumn)
{
    size_t nPieces = sLine.empty() ? 1 : (sLine.size() + REPORT_PIECE_LEN - 1) / REPORT_PIECE_LEN;
    size_t nCaretPiece =
        nColumn / REPORT_PIECE_LEN < nPieces ? nColumn / REPORT_PIECE_LEN : nPieces - 1;
    std::string sText;
    for (size_t i = 0; i < nPieces; ++i) {
        sText += i == 0 ? "\nSource : " : "\n       : ";
        sText += sLine.substr(i * REPORT_PIECE_LEN, REPORT_PIECE_LEN);
        if (i == nCaretPiece) {
            sText += "\n       : " + std::string(nColumn - i * REPORT_PIECE_LEN, '-') + "^";
        }
    }
    return sText + "\n";
}

// The first REPORT_NAME_LEN bytes of a file name, without a UTF-8 sequence
// cut in two.
static std::string reportName(const std::string &sName)
{
    if (sName.size() <= REPORT_NAME_LEN) {
        return sName;
    }
    size_t nLen = REPORT_NAME_LEN;
    while (nLen > 0 && (UI8(sName[nLen]) & 0xC0) == 0x80) {
        --nLen;
    }
    return sName.substr(0, nLen);
}

std::string TokPubErrorReport(const std::string &sFile, UI32 nLine, const std::string &sText,
                              size_t nColumn, QVRESULTCODE nCode)
{
    char baCode[16];
    std::snprintf(baCode, sizeof baCode, "(0x%04X) ", unsigned(nCode));
    std::string sReport = sText + "\n" + tildes();
    sReport += "\nCompile Error: " + std::string(baCode) + QvgPubResultName(nCode);
    sReport += tildes() + "\n";
    sReport += "\nFile   : " + reportName(sFile);
    sReport += "\nLine   : " + std::to_string(nLine);
    sReport += source(sText, nColumn);
    sReport += tildes() + "\n\n";
    if (nCode == QVRC_TOK_NAME_DUPLICATEorCOLLISION) {
        sReport += collisionAdvice();
    }
    return sReport;
}
