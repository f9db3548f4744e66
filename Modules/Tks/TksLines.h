// The line table of a compiled program: which source line each stretch of
// p-code was compiled from, so that a host can say at which line a program
// stopped. It lives beside the compiled file, never in it (the file stays
// byte for byte what it was): in memory for a program the terminal engine
// compiled itself, or in a side file, the compiled file's name followed by
// TKS_LINES_SUFFIX, that the cross-compiler writes on request.
//
// A line's stretch starts at the word the compiler was about to write when the
// line came and runs up to the next line's; every instruction the line
// compiled to, the STATEMENT instructions included, lies in it. A table
// carries the fingerprint of the program it describes (the program's words,
// HEADER word 2, and a CRC-16 of their bytes): a table whose fingerprint does
// not match a program describes another one and is never used for it.
//
// Side file: text, one record a line:
//   "Veltra line table 1"
//   "program WWWW CCCC"            fingerprint (hex): words, CRC
//   "file NAME"                    source files, numbered from 0 in order
//   "line OOOO F N TEXT"           stretch at offset OOOO (hex): file F, line N
//   "end OOOO"                     from OOOO on, code of no line (the closing
//                                  words); always the last record
#pragma once

#include <string>
#include <vector>

#include "Qvg/QvgResultCodes.h"
#include "Qvg/QvgTypes.h"

inline constexpr const char *TKS_LINES_SUFFIX = ".lines";
// Largest side file read (a larger one is not a line table of ours).
inline constexpr size_t TKS_LINES_FILE_MAX = 16u << 20;
// mFile of the stretch that belongs to no line.
inline constexpr UI16 TKS_LINES_NO_FILE = 0xFFFF;

struct STksLINE {
    UI16 mOffset;      // first word of the stretch
    UI16 mFile;        // index into maFiles, TKS_LINES_NO_FILE for no line
    UI32 mLine;        // line number within that file, from 1
    std::string mText; // the source line as read, without its line end
};

struct STksLINES {
    UI16 mWords = 0; // fingerprint: the program's words
    UI16 mCrc = 0;   // and the CRC-16 of their bytes
    std::vector<std::string> maFiles;
    std::vector<STksLINE> maLines; // by increasing offset
};

// Where an offset of a program came from.
struct STksPLACE {
    std::string mFile;
    UI32 mLine = 0;
    std::string mText;
};

// Records that the line nLine of sFile (text sText) compiles from word nOffset
// on. A line that compiled to nothing gives way to the next one at the same
// offset; an offset below the last one is ignored.
void TksPubLinesAdd(STksLINES *psLines, UI16 nOffset, const std::string &sFile, UI32 nLine,
                    const std::string &sText);
// Records that from word nOffset on the code belongs to no line (the closing
// words the compiler adds at the end).
void TksPubLinesEnd(STksLINES *psLines, UI16 nOffset);

// The fingerprint of a compiled program held in memory (nBytes bytes from its
// HEADER on): false when it is too short to hold the words its header names.
bool TksPubLinesFingerprint(const UI8 *pBytes, UI32 nBytes, UI16 *pWords, UI16 *pCrc);
// Stores the fingerprint of that program in the table; false as above.
bool TksPubLinesSeal(STksLINES *psLines, const UI8 *pBytes, UI32 nBytes);
// Whether the table describes that program.
bool TksPubLinesMatch(const STksLINES &sLines, const UI8 *pBytes, UI32 nBytes);
// The line whose stretch holds word nOffset; false when none does.
bool TksPubLinesFind(const STksLINES &sLines, UI16 nOffset, STksPLACE *psPlace);

// The side file's text, and reading it back: false (and an empty table) for
// a text that is not a whole, well-formed table.
std::string TksPubLinesText(const STksLINES &sLines);
bool TksPubLinesParse(const std::string &sText, STksLINES *psLines);

// Through the file adapter, for the compiled file sCompiled (a bare name):
// seals the table with the file's fingerprint (TKS_PCODEFILE_INVALID for a
// file that is no finished program, or the adapter's code), writes the side
// file whole (TKS_FILEWRITE_TRUNCATED, nothing left behind, when it cannot be
// written) and reads it (FSA_FILE_MISSING when there is none,
// TKS_PCODEFILE_INVALID when it is not a line table).
QVRESULTCODE TksPubSealLinesFromFile(UI8 nMedia, const std::string &sCompiled, STksLINES *psLines);
QVRESULTCODE TksPubSaveLines(UI8 nMedia, const std::string &sCompiled, const STksLINES &sLines);
QVRESULTCODE TksPubLoadLines(UI8 nMedia, const std::string &sCompiled, STksLINES *psLines);
