// The compiler's interface: the compile context and the four operations its
// hosts call in order (TokPubOpen, TokPubCompileLine for every preprocessed
// line, TokPubCheckEnd, TokPubClose). The compiler holds no program in memory:
// every instruction goes to the output file as it is compiled, and what the
// compiler needs to know about earlier declarations it reads back from there.
//
// A line is a run of statements separated by ":", or a tokeniser command
// (#SET, #CMPIF). A failing line leaves the context usable, but a host stops at
// the first error; what that line wrote stays in the file, which the host then
// invalidates (TokPubClose) and usually deletes.
#pragma once

#include <string>

#include "Qvg/QvgResultCodes.h"
#include "Qvg/QvgTypes.h"
#include "Rbf/RbfPublic.h"
#include "Tkn/TknPublic.h"
#include "Tks/TksPublic.h"

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// The output's word limit: asked for at open (TOK_MIN_PCODE_SIZE..0xFFF0 words,
// the cross-compiler asks for TOK_TARVIK_PCODE_SIZE).
inline constexpr UI16 TOK_MIN_PCODE_SIZE = TKS_MIN_WORDS;
inline constexpr UI16 TOK_MAX_PCODE_SIZE = TKS_MAX_WORDS;
inline constexpr UI16 TOK_TARVIK_PCODE_SIZE = 0xFF00;
// Words every program ends with (STATEMENT, END, ENDIMM); a line that leaves no
// room for them fails with QVRC_TOK_PCODE_WRITE_OVERRUN.
inline constexpr UI16 TOK_CLOSING_WORDS = 3;

// Limits a source can change with #SET "$3".."$10" (see TokDirective.cpp for
// the accepted ranges and defaults).
enum ETokLIMIT : UI8 {
    TOK_LIMIT_OP_STACK,        // "$3": operator stack depth of an expression
    TOK_LIMIT_CONST_STACK,     // "$4": constant stack depth of an expression
    TOK_LIMIT_SIMPLE_GLOBALS,  // "$5": largest simple global block, units
    TOK_LIMIT_COMPLEX_GLOBALS, // "$6": largest number of complex global slots
    TOK_LIMIT_SIMPLE_LOCALS,   // "$7": largest simple local block of a routine, units
    TOK_LIMIT_COMPLEX_LOCALS,  // "$8": largest number of complex local slots of a routine
    TOK_LIMIT_SIMPLE_ARRAY,    // "$9": largest element count of a simple array
    TOK_LIMIT_COMPLEX_ARRAY,   // "$10": largest element count of a string array
    TOK_LIMIT_COUNT
};

// Bits of STokCONTEXT::mFlags ("$1", "$2").
inline constexpr UI16 TOK_FLAG_SIMPLE_BYREF = 0x0001;  // simple arguments default to BYREF
inline constexpr UI16 TOK_FLAG_COMPLEX_BYREF = 0x0002; // string arguments default to BYREF

// ---------------------------------------------------------------------------
// Block nest stack
// ---------------------------------------------------------------------------

inline constexpr UI16 TOK_NEST_DEPTH = 16;

// Block types of a nest entry (low 4 bits of mInfo).
enum ETokBLOCK : UI8 {
    TOK_BLOCK_NONE = 0,
    TOK_BLOCK_IF = 1,           // IF (two entries), ELSEIF, ELSE: operands to patch at the end
    TOK_BLOCK_WHILE = 2,        // its JMPEQ instruction
    TOK_BLOCK_DO = 3,           // the loop start
    TOK_BLOCK_FOR = 4,          // its JMPNEVER instruction
    TOK_BLOCK_SELECT = 5,       // SELECT's outer entry: its JMPNEVER instruction
    TOK_BLOCK_SELECT_START = 6, // SELECT before the first CASE: start of the selector code
    TOK_BLOCK_CASE = 7,         // after a CASE: the last case item
    TOK_BLOCK_CASE_ELSE = 8,    // after CASE ELSE
};

struct STokNESTENTRY {
    UI16 mInfo;   // low 4 bits: ETokBLOCK; high byte: a value type (SELECT's)
    UI16 mOffset; // word offset the block needs at its end
};

struct STokNEST {
    STokNESTENTRY maEntries[TOK_NEST_DEPTH];
    SI16 mTos; // index of the top entry, -1 when empty
};

// ---------------------------------------------------------------------------
// The compile context
// ---------------------------------------------------------------------------

// The routine being compiled.
struct STokCURRENTROUTINE {
    UI16 mOffset;   // word offset of its SUB / FUNCTION record, 0 outside routines
    UI16 meRetType; // a FUNCTION's return type, QVLTYPE_ILLEGAL while unknown
};

// One global name of the cross-compiler's name cache (for hash-collision
// checks); the name text follows the record in the same heap block.
struct STokNAME {
    STokNAME *mpNext;
    STokNAME *mpSameBucket; // next name of its bucket in the look-up index
    UI16 mHash;             // name hash as stored in the file
    UI16 mNameLen;          // bytes of the name (not zero-terminated)
};

// Look-up index of the global and routine chains (see TokIndex.cpp).
struct STokINDEX;

// Allocated zero-filled by TokPubOpen, owned by the host through a pointer and
// freed by TokPubClose. The output file keeps its own word count and limit
// (TksPubGetSize, TksPubGetMaxSize).
struct STokCONTEXT {
    UI32 mnMagicNumber;                  // QVG_CONTEXT_VALID, checked by every operation
    const STknKEYWORD *mpReservedNames;  // host's names a program may not declare, or null
    STksFILE *mpFile;                    // the output
    STksFILE *mpSuperFile;               // the factory-default program, or null
    UI16 mSuperVars;                     // its first global DIM (its header word 5)
    UI16 mMaxPCodeSize;                  // word limit of the output
    STksCHAIN msLabels;                  // routine chain (its head is header word 6)
    STokCURRENTROUTINE msCurrentRoutine; // the routine being compiled
    STksCHAIN msGlobalVars;              // global DIM chain (its head is header word 5)
    STksCHAIN msLocalVars;               // arguments and locals of the current routine
    STksCHAIN *mpCurrentVars;            // &msGlobalVars or &msLocalVars
    UI16 mSimpleGlobalSize;              // simple global block, 16-bit units (header word 3)
    UI16 mSimpleLocalSize;               // simple local block of the current routine
    UI16 mComplexGlobalSize;             // complex global slots (header word 4)
    UI16 mComplexLocalSize;              // complex local slots of the current routine
    UI16 maLimits[TOK_LIMIT_COUNT];      // see ETokLIMIT
    UI32 mCmpIfMask;                     // "$cmpif": mask tested by #CMPIF
    UI16 mFlags;                         // TOK_FLAG_*
    STknLINEEXTRACT msLine;              // the line being compiled and its current token
    STokNEST *mpNest;                    // open blocks
    STokNAME *mpNameCache;               // cross-compiler: every global name declared
    STokINDEX *mpIndex;                  // finds globals and routines, or null until used
    UI16 mExprNesting;                   // expressions being compiled inside one another
};

// ---------------------------------------------------------------------------
// Operations (every one answers QVRC_NULL_POINTER for a null context; a
// context whose mark is wrong is a programming error)
// ---------------------------------------------------------------------------

// Opens a compile: creates the output pOutputName on nMedia with a limit of
// the smaller of nMaxPCodeSize and half the bytes the file adapter allows
// (never above TOK_MAX_PCODE_SIZE; QVRC_TOK_DISK_FULL below
// TOK_MIN_PCODE_SIZE), writes the header and, for a non-empty name, SCRIPTNAME
// and the name in upper case. pFactoryName (null or empty: none) names a
// compiled factory-default program whose globals the terminal engine's
// programs may use; the cross-compiler opens it and uses nothing of it.
// pReservedNames (may be null) is a name table of words a program may not
// declare. A file of that name that is not a compiled program (the user's,
// TksPubMayReplace) is left as it is: IMM_OUTPUT_FILE_EXISTS. On failure
// nothing is left allocated, *ppContext is null and a created output is
// closed invalidated (the host removes it).
QVRESULTCODE TokPubOpen(UI8 nMedia, const SRbfRING *pOutputName, const SRbfRING *pFactoryName,
                        UI16 nMaxPCodeSize, const STknKEYWORD *pReservedNames,
                        STokCONTEXT **ppContext);

// Compiles one preprocessed line.
QVRESULTCODE TokPubCompileLine(STokCONTEXT *psContext, const SRbfRING *pLine);
QVRESULTCODE TokPubCompileText(STokCONTEXT *psContext, const char *pLine);

// Where an error report puts its caret after a failed TokPubCompileLine: the
// start of the token the compiler scanned last in the line.
UI16 TokPubErrorColumn(const STokCONTEXT *psContext);

struct SPprMANAGER;

// What became of one source line (TokPubCompileSource).
struct STokSOURCELINE {
    QVRESULTCODE mCode;      // 0, or the failure
    bool mfAbsorbed;         // a preprocessor command: nothing was compiled
    const char *mpExpanded;  // compiled: the line after the preprocessor (may be
                             // empty), valid until the preprocessor's next line
    std::string mFailedText; // failed: the text the report shows (the line as
                             // given, or as expanded when the compiler failed)
    size_t mColumn;          // failed: where in it the report puts its caret
};

// Runs one source line (without its line end) through the preprocessor pPpr
// and compiles what it leaves. A NUL byte fails the line with
// QVRC_TOK_SYNTAX_ERROR (everything after it would be lost unseen); a missing
// include is blamed on its file name, another preprocessor error on the token
// the tokeniser refuses, a compile error on the token the compiler scanned
// last.
void TokPubCompileSource(STokCONTEXT *psContext, SPprMANAGER *pPpr, const std::string &sLine,
                         STokSOURCELINE *psResult);

// The compile error report of a line that failed with nCode (the compiler's
// report, printed by the cross-compiler and shown by the terminal engine's
// hosts): the line, the error's code and name, the file and line number, the
// line in pieces of 70 characters with a caret under column nColumn, and for a
// name collision how to avoid it.
std::string TokPubErrorReport(const std::string &sFile, UI32 nLine, const std::string &sText,
                              size_t nColumn, QVRESULTCODE nCode);

// At the end of the source: QVRC_TOK_CANNOT_END_IN_ROUTINE_BLOCK while a
// routine is open, QVRC_TOK_OPEN_CODE_BLOCK while a block is open, else 0.
QVRESULTCODE TokPubCheckEnd(const STokCONTEXT *psContext);

// Ends the program (STATEMENT, END, ENDIMM), patches the header, closes the
// output and frees the context; *ppContext becomes null. With fInvalidate,
// and whenever the file could not be completed, word 0 becomes 0 so that no
// loader takes the file. Answers QVRC_TOK_PCODE_WRITE_ERROR (or the overrun)
// when the file could not be completed, else TokPubCheckEnd's answer.
QVRESULTCODE TokPubClose(STokCONTEXT **ppContext, bool fInvalidate);
