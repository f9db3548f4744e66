// The line table beside a compiled program: building it while compiling, its
// fingerprint, finding the line of an offset, and its side file (text, written
// and read through the file adapter).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "Fsa/FsaPublic.h"
#include "Msc/MscPublic.h"
#include "Tks/TksLines.h"
#include "Tks/TksPublic.h"

// First record of every side file: TksPubLinesText writes it and parseLines compares the whole
// first record to it, so any other text there, even with trailing spaces, makes the parse fail.
static const char gHeaderLine[] = "Veltra line table 1";

// ---------------------------------------------------------------------------
// Building and finding
// ---------------------------------------------------------------------------

// The file's number, TKS_LINES_NO_FILE when no more files can be numbered.
static UI16 fileIndex(STksLINES *psLines, const std::string &sFile)
{
    // File numbers are positions in maFiles in first-seen order: the first file named gets 0, and
    // a name seen again reuses its number. The search is linear over all names.
    auto it = std::find(psLines->maFiles.begin(), psLines->maFiles.end(), sFile);
    if (it != psLines->maFiles.end()) {
        return UI16(it - psLines->maFiles.begin());
    }
    // 0xFFFF is reserved for the stretch of no line, so at most 0xFFFF files (numbers 0..0xFFFE)
    // are kept; past that the caller drops the line.
    if (psLines->maFiles.size() >= TKS_LINES_NO_FILE) {
        return TKS_LINES_NO_FILE;
    }
    psLines->maFiles.push_back(sFile);
    return UI16(psLines->maFiles.size() - 1);
}

// Keeps maLines strictly increasing by offset, which the binary search in TksPubLinesFind needs.
static void addStretch(STksLINES *psLines, STksLINE sLine)
{
    std::vector<STksLINE> &aLines = psLines->maLines;
    // A stretch starting before the last one is dropped rather than inserted, so the order holds.
    if (!aLines.empty() && aLines.back().mOffset > sLine.mOffset) {
        return;
    }
    if (!aLines.empty() && aLines.back().mOffset == sLine.mOffset) {
        aLines.back() = std::move(sLine);
        return;
    }
    aLines.push_back(std::move(sLine));
}

void TksPubLinesAdd(STksLINES *psLines, UI16 nOffset, const std::string &sFile, UI32 nLine,
                    const std::string &sText)
{
    UI16 nFile = fileIndex(psLines, sFile);
    // A line whose file got no number is not recorded, so its code falls into the stretch before
    // it.
    if (nFile != TKS_LINES_NO_FILE) {
        addStretch(psLines, STksLINE{nOffset, nFile, nLine, sText});
    }
}

void TksPubLinesEnd(STksLINES *psLines, UI16 nOffset)
{
    addStretch(psLines, STksLINE{nOffset, TKS_LINES_NO_FILE, 0, std::string()});
}

bool TksPubLinesFingerprint(const UI8 *pBytes, UI32 nBytes, UI16 *pWords, UI16 *pCrc)
{
    // Refuses a null buffer and one shorter than TKS_HDR_WORDS words before any header byte is
    // read.
    if (pBytes == nullptr || nBytes < 2u * TKS_HDR_WORDS) {
        return false;
    }
    // Word TKS_HDR_SIZE of the header, read low byte first: bytes 0x34 then 0x12 give 0x1234.
    UI16 nWords = UI16(pBytes[2 * TKS_HDR_SIZE] | pBytes[2 * TKS_HDR_SIZE + 1] << 8);
    // The word count must cover the header, not be TKS_NONE and fit in the buffer: 0x0100 words
    // need 512 bytes. Only those 2 * nWords bytes go into the CRC, so bytes after the program
    // leave the fingerprint unchanged.
    if (nWords < TKS_HDR_WORDS || nWords == TKS_NONE || 2u * nWords > nBytes) {
        return false;
    }
    *pWords = nWords;
    *pCrc = MscPubCrc16(0xFFFF, pBytes, 2u * nWords);
    return true;
}

bool TksPubLinesSeal(STksLINES *psLines, const UI8 *pBytes, UI32 nBytes)
{
    // TksPubLinesFingerprint writes its outputs only on success, so a failed seal leaves the
    // table's old fingerprint in place.
    return TksPubLinesFingerprint(pBytes, nBytes, &psLines->mWords, &psLines->mCrc);
}

bool TksPubLinesMatch(const STksLINES &sLines, const UI8 *pBytes, UI32 nBytes)
{
    UI16 nWords = 0;
    UI16 nCrc = 0;
    // A program that cannot be fingerprinted never matches, not even a fresh table whose
    // fingerprint is still 0 and 0.
    return TksPubLinesFingerprint(pBytes, nBytes, &nWords, &nCrc) && nWords == sLines.mWords &&
           nCrc == sLines.mCrc;
}

bool TksPubLinesFind(const STksLINES &sLines, UI16 nOffset, STksPLACE *psPlace)
{
    // Finds the first stretch starting after nOffset; the one before it holds nOffset. With
    // stretches at 9 and 14 and an end at 20, offset 16 stops at 20 and gives the line at 14.
    auto it = std::upper_bound(sLines.maLines.begin(), sLines.maLines.end(), nOffset,
                               [](UI16 n, const STksLINE &s) { return n < s.mOffset; });
    // No stretch starts at or before the offset, or the offset lies past the program's words; an
    // unsealed table has mWords 0 and so finds nothing.
    if (it == sLines.maLines.begin() || nOffset >= sLines.mWords) {
        return false;
    }
    const STksLINE &sLine = *(it - 1);
    // The end stretch carries TKS_LINES_NO_FILE, past any index, so the closing words report no
    // line.
    if (sLine.mFile >= sLines.maFiles.size()) {
        return false;
    }
    psPlace->mFile = sLines.maFiles[sLine.mFile];
    psPlace->mLine = sLine.mLine;
    psPlace->mText = sLine.mText;
    return true;
}

// ---------------------------------------------------------------------------
// The side file's text
// ---------------------------------------------------------------------------

std::string TksPubLinesText(const STksLINES &sLines)
{
    // The longest numbered prefix, a line record with a five-digit file and a ten-digit line,
    // takes 28 characters, well inside 48.
    char baNumbers[48];
    std::string sText = gHeaderLine;
    // %04X pads to four hex digits, so 0x1A words are written 001A; the parser accepts any number
    // of digits.
    std::snprintf(baNumbers, sizeof baNumbers, "\nprogram %04X %04X", unsigned(sLines.mWords),
                  unsigned(sLines.mCrc));
    sText += baNumbers;
    // All file records come before the stretches, as parseRecord demands.
    for (const std::string &sFile : sLines.maFiles) {
        sText += "\nfile " + sFile;
    }
    for (const STksLINE &sLine : sLines.maLines) {
        if (sLine.mFile == TKS_LINES_NO_FILE) {
            std::snprintf(baNumbers, sizeof baNumbers, "\nend %04X", unsigned(sLine.mOffset));
            sText += baNumbers;
            continue;
        }
        // The space after the line number is written even for an empty text, and the parser takes
        // everything after it as the text, so leading spaces of a source line survive.
        std::snprintf(baNumbers, sizeof baNumbers, "\nline %04X %u %lu ", unsigned(sLine.mOffset),
                      unsigned(sLine.mFile), static_cast<unsigned long>(sLine.mLine));
        sText += baNumbers + sLine.mText;
    }
    // Every record, the last included, ends in a line end; parseLines refuses a text without it.
    return sText + "\n";
}

namespace {

// Reads the fields of one record from the front of a view.
struct SFields {
    std::string_view msRest;

    // The next field up to a space (or the end); false when there is none.
    bool word(std::string_view *psWord)
    {
        // Splits at each single space: two spaces in a row give an empty word, which counts as no
        // field.
        size_t nSpace = msRest.find(' ');
        *psWord = msRest.substr(0, nSpace);
        // The last word leaves msRest empty, which callers test to refuse extra fields.
        msRest = nSpace == std::string_view::npos ? std::string_view() : msRest.substr(nSpace + 1);
        return !psWord->empty();
    }

    template <typename T> bool number(T *pnValue, int nBase)
    {
        std::string_view sWord;
        if (!word(&sWord)) {
            return false;
        }
        auto [pEnd, ec] =
            std::from_chars(sWord.data(), sWord.data() + sWord.size(), *pnValue, nBase);
        // The whole word must be digits of nBase that fit T: "10000" in hex for a UI16 is out of
        // range and fails, and a 0x prefix fails because parsing stops at the x.
        return ec == std::errc() && pEnd == sWord.data() + sWord.size();
    }
};

bool parseRecord(std::string_view sRecord, STksLINES *psLines)
{
    SFields sFields{sRecord};
    std::string_view sKind;
    if (!sFields.word(&sKind)) {
        return false;
    }
    if (sKind == "file") {
        // Files are only taken before the first stretch, and at most as many as fileIndex allows,
        // so every line record can name a file already listed.
        if (!psLines->maLines.empty() || psLines->maFiles.size() >= TKS_LINES_NO_FILE) {
            return false;
        }
        // The name is all of the rest, spaces included, and may be empty.
        psLines->maFiles.emplace_back(sFields.msRest);
        return true;
    }
    // Starts as an end stretch; a line record fills in its file, line and text.
    STksLINE sLine{0, TKS_LINES_NO_FILE, 0, std::string()};
    if (!sFields.number(&sLine.mOffset, 16)) {
        return false;
    }
    // A line record adds file, line and text after the offset; an end record must have nothing
    // after the offset, and any other kind is refused.
    if (sKind == "line") {
        // The file must already be listed, and line numbers start at 1.
        if (!sFields.number(&sLine.mFile, 10) || !sFields.number(&sLine.mLine, 10) ||
            sLine.mFile >= psLines->maFiles.size() || sLine.mLine == 0) {
            return false;
        }
        sLine.mText = std::string(sFields.msRest);
    } else if (sKind != "end" || !sFields.msRest.empty()) {
        return false;
    }
    // Offsets must rise strictly: the writer never emits two stretches at one offset, since
    // addStretch merges them.
    if (!psLines->maLines.empty() && psLines->maLines.back().mOffset >= sLine.mOffset) {
        return false;
    }
    psLines->maLines.push_back(std::move(sLine));
    return true;
}

bool parseLines(std::string_view sText, STksLINES *psLines)
{
    // Every record ends with its line end: a text cut short is refused.
    if (sText.empty() || sText.back() != '\n') {
        return false;
    }
    // Drops the final line end so the split below yields no empty last record; a blank line inside
    // the text still yields an empty record, which parseRecord refuses.
    sText.remove_suffix(1);
    std::vector<std::string_view> aRecords;
    for (size_t nAt = 0;;) {
        size_t nEnd = sText.find('\n', nAt);
        // At the last record nEnd is npos, and substr clamps the count to the rest of the view.
        aRecords.push_back(sText.substr(nAt, nEnd - nAt));
        if (nEnd == std::string_view::npos) {
            break;
        }
        nAt = nEnd + 1;
    }
    // At least the header and program records are needed.
    if (aRecords.size() < 2 || aRecords[0] != gHeaderLine) {
        return false;
    }
    SFields sProgram{aRecords[1]};
    std::string_view sKind;
    // The program record holds exactly two hex numbers, the fingerprint.
    if (!sProgram.word(&sKind) || sKind != "program" || !sProgram.number(&psLines->mWords, 16) ||
        !sProgram.number(&psLines->mCrc, 16) || !sProgram.msRest.empty()) {
        return false;
    }
    for (size_t i = 2; i < aRecords.size(); ++i) {
        const std::vector<STksLINE> &aLines = psLines->maLines;
        // Once an end record has been read, nothing may follow it.
        bool fEnded = !aLines.empty() && aLines.back().mFile == TKS_LINES_NO_FILE;
        if (fEnded || !parseRecord(aRecords[i], psLines)) {
            return false;
        }
    }
    // The end record comes last: without it the text was cut short.
    return !psLines->maLines.empty() && psLines->maLines.back().mFile == TKS_LINES_NO_FILE;
}

} // namespace

bool TksPubLinesParse(const std::string &sText, STksLINES *psLines)
{
    *psLines = STksLINES();
    // The table is cleared before parsing and again on failure, since parseLines may have added
    // files and stretches before refusing a record.
    if (parseLines(sText, psLines)) {
        return true;
    }
    *psLines = STksLINES();
    return false;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

static SFsaFILE *openNamed(UI8 nMedia, const std::string &sName, UI8 nMode, QVRESULTCODE *pResult)
{
    // Names over FSA_TEXT_NAME_MAX are refused here, before the length is narrowed to UI16.
    if (sName.size() > FSA_TEXT_NAME_MAX) {
        *pResult = QVRC_FSA_FILENAME_TOO_LONG;
        return nullptr;
    }
    SRbfRING sRing;
    RbfPubInitFromBytes(&sRing, sName.data(), UI16(sName.size()));
    return FsaPubOpen(nMedia, &sRing, nMode, 0, pResult);
}

static void eraseNamed(UI8 nMedia, const std::string &sName)
{
    SRbfRING sRing;
    // The length is clamped so it cannot wrap in UI16: 70000 characters become 65535, not 4464.
    RbfPubInitFromBytes(&sRing, sName.data(), UI16(std::min<size_t>(sName.size(), 0xFFFF)));
    FsaPubEraseFile(nMedia, &sRing);
}

QVRESULTCODE TksPubSealLinesFromFile(UI8 nMedia, const std::string &sCompiled, STksLINES *psLines)
{
    QVRESULTCODE nResult = QVRC_SUCCESS;
    SFsaFILE *pFile = openNamed(nMedia, sCompiled, FSA_OPENMODE_READ, &nResult);
    if (pFile == nullptr) {
        return nResult;
    }
    UI32 nBytes = 0;
    // The whole file is mapped from offset 0 and nBytes receives the mapped length; the mapping is
    // only read before FsaPubClose.
    const UI8 *pBytes = FsaPubMapToPhysicalAddress(pFile, 0, &nBytes);
    nResult = pBytes != nullptr && TksPubLinesSeal(psLines, pBytes, nBytes)
                  ? QVRC_SUCCESS
                  : QVRC_TKS_PCODEFILE_INVALID;
    FsaPubClose(&pFile);
    return nResult;
}

QVRESULTCODE TksPubSaveLines(UI8 nMedia, const std::string &sCompiled, const STksLINES &sLines)
{
    // A compiled file named prog gets the side file prog.lines.
    const std::string sName = sCompiled + TKS_LINES_SUFFIX;
    const std::string sText = TksPubLinesText(sLines);
    QVRESULTCODE nResult = QVRC_SUCCESS;
    SFsaFILE *pFile = openNamed(nMedia, sName, FSA_OPENMODE_WRITE, &nResult);
    if (pFile == nullptr) {
        return nResult;
    }
    // The size is asked for after the write has been flushed to the file.
    bool fWhole = FsaPubWrite(pFile, sText.data(), UI32(sText.size()), 1) == sText.size() &&
                  FsaPubGetFileSize(pFile) == sText.size();
    FsaPubClose(&pFile);
    // The file is closed before erasing, so no partly written side file is left for a later load.
    if (!fWhole) {
        eraseNamed(nMedia, sName);
        return QVRC_TKS_FILEWRITE_TRUNCATED;
    }
    return QVRC_SUCCESS;
}

QVRESULTCODE TksPubLoadLines(UI8 nMedia, const std::string &sCompiled, STksLINES *psLines)
{
    *psLines = STksLINES();
    // The table was emptied first, so every failing return leaves an empty table.
    QVRESULTCODE nResult = QVRC_SUCCESS;
    SFsaFILE *pFile = openNamed(nMedia, sCompiled + TKS_LINES_SUFFIX, FSA_OPENMODE_READ, &nResult);
    if (pFile == nullptr) {
        // An open failure means there is no side file, reported as FSA_FILE_MISSING; other adapter
        // codes pass through.
        return nResult == QVRC_FSA_OPEN_FAIL ? QVRC_FSA_FILE_MISSING : nResult;
    }
    std::string sText;
    char baChunk[4096];
    for (;;) {
        // A read shorter than the chunk ends the loop; a file of exactly 8192 bytes takes a third
        // read that returns 0.
        UI32 nRead = FsaPubRead(pFile, baChunk, sizeof baChunk, 1);
        sText.append(baChunk, nRead);
        // Stopping once past TKS_LINES_FILE_MAX bounds memory; the size check below then refuses
        // the file.
        if (nRead < sizeof baChunk || sText.size() > TKS_LINES_FILE_MAX) {
            break;
        }
    }
    FsaPubClose(&pFile);
    if (sText.size() > TKS_LINES_FILE_MAX || !TksPubLinesParse(sText, psLines)) {
        return QVRC_TKS_PCODEFILE_INVALID;
    }
    return QVRC_SUCCESS;
}
