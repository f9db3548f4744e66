// Name and event tables of a compile target: the record formats, the reserved
// words every target shares, the compile-time builder that turns a target's
// list of built-in routines into a sorted, numbered, terminated name table, and
// the look-ups the compiler, the listing and the command processor use.
//
// A name table is an array of STokNAMEENTRY sorted by name length, then by
// name, and ended by an entry whose search hash is 0; all entries with the same
// first letter and length are therefore adjacent, which is what the look-up by
// token (TknPubFindKeyword) relies on. An event table is an array of
// STokEVENTENTRY ended the same way. The data of each target lives beside its
// program (the KX31 table with the cross-compiler, the terminal engine's with
// the terminal); the program links exactly one of them and TokPubTargetTables
// answers it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "Qvg/QvgTypes.h"
#include "Tkn/TknPublic.h"

// What the compiler does when a word starts a statement.
enum ETokHANDLER : UI8 {
    TOK_HANDLER_NONE = 0,    // secondary word: appears only inside statements
    TOK_HANDLER_STATEMENT,   // reserved word: the statement parser named by meWord
    TOK_HANDLER_BUILTIN_SUB, // built-in subroutine: the built-in call compiler
    TOK_HANDLER_BUILTIN_FNC, // built-in function: cannot start a statement
                             // (QVRC_TOK_BUILTIN_FNC_LHS_NOTALLOWED)
};

// Statement ids of reserved words that have no single instruction.
inline constexpr UI16 TOK_ID_PARSED = 0xFFFF; // the parser emits its own instruction sequence
inline constexpr UI16 TOK_ID_NONE = 0;        // secondary word (no descriptor)

// The reserved words shared by every target, in table order:
// X(word, "NAME", handler, statement id). The id is the statement's instruction
// code, TOK_ID_PARSED when the parser emits no single instruction, 0x00FF for
// BP; secondary words have TOK_HANDLER_NONE.
// clang-format off
#define TOK_RESERVED_WORD_LIST(X) \
    X(AS,           "AS",           TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(BP,           "BP",           TOK_HANDLER_STATEMENT, 0x00FF)        \
    X(DO,           "DO",           TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(IF,           "IF",           TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(TO,           "TO",           TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(DIM,          "DIM",          TOK_HANDLER_STATEMENT, 0x0080)        \
    X(FOR,          "FOR",          TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(SUB,          "SUB",          TOK_HANDLER_STATEMENT, 0x0081)        \
    X(CALL,         "CALL",         TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(CASE,         "CASE",         TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(ELSE,         "ELSE",         TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(LONG,         "LONG",         TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(NEXT,         "NEXT",         TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(REDO,         "REDO",         TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(STEP,         "STEP",         TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(STOP,         "STOP",         TOK_HANDLER_STATEMENT, 0x008A)        \
    X(THEN,         "THEN",         TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(BREAK,        "BREAK",        TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(BYREF,        "BYREF",        TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(BYVAL,        "BYVAL",        TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(ENDIF,        "ENDIF",        TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(PRINT,        "PRINT",        TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(ULONG,        "ULONG",        TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(UNTIL,        "UNTIL",        TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(WHILE,        "WHILE",        TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(DOWNTO,       "DOWNTO",       TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(ELSEIF,       "ELSEIF",       TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(ENDSUB,       "ENDSUB",       TOK_HANDLER_STATEMENT, 0x0082)        \
    X(SELECT,       "SELECT",       TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(SPRINT,       "SPRINT",       TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(STRING,       "STRING",       TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(DISABLE,      "DISABLE",      TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(DOWHILE,      "DOWHILE",      TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(ENDFUNC,      "ENDFUNC",      TOK_HANDLER_STATEMENT, 0x0085)        \
    X(EXITSUB,      "EXITSUB",      TOK_HANDLER_STATEMENT, 0x0083)        \
    X(INTEGER,      "INTEGER",      TOK_HANDLER_NONE,      TOK_ID_NONE)   \
    X(ONERROR,      "ONERROR",      TOK_HANDLER_STATEMENT, 0x0088)        \
    X(ONEVENT,      "ONEVENT",      TOK_HANDLER_STATEMENT, 0x0087)        \
    X(CONTINUE,     "CONTINUE",     TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(ENDWHILE,     "ENDWHILE",     TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(EXITFUNC,     "EXITFUNC",     TOK_HANDLER_STATEMENT, 0x0086)        \
    X(FUNCTION,     "FUNCTION",     TOK_HANDLER_STATEMENT, 0x0084)        \
    X(ENDSELECT,    "ENDSELECT",    TOK_HANDLER_STATEMENT, TOK_ID_PARSED) \
    X(WAITEVENT,    "WAITEVENT",    TOK_HANDLER_STATEMENT, 0x0089)        \
    X(THROWEVENT,   "THROWEVENT",   TOK_HANDLER_STATEMENT, 0x008E)        \
    X(ONFATALERROR, "ONFATALERROR", TOK_HANDLER_STATEMENT, 0x008B)
// clang-format on

// The reserved word of an entry; TOK_WORD_NONE for built-in routines. The
// statement compiler dispatches on it (one parser per statement word).
enum ETokWORD : UI8 {
    TOK_WORD_NONE = 0,
#define TOK_X_WORD(word, name, handler, id) TOK_WORD_##word,
    TOK_RESERVED_WORD_LIST(TOK_X_WORD)
#undef TOK_X_WORD
        TOK_WORD_NUMOF
};

inline constexpr std::size_t TOK_RESERVED_WORD_COUNT = TOK_WORD_NUMOF - 1;
static_assert(TOK_RESERVED_WORD_COUNT == 46, "the reserved words changed");

// The routines of the engine core (strings, key tables, numbers, records,
// circular buffers, timers, the serial port) that every target provides under
// the same ids: group-0 functions 0 to 42 and group-0 subroutines 0 to 9.
// X(kind FNC or SUB, group, index, "NAME", "letters", routine): the routine is
// the terminal engine's RunBi<routine>; a target whose routines run elsewhere
// ignores that column (as TOK_X_BUILTIN does).
// clang-format off
#define TOK_CORE_BUILTIN_LIST(X) \
    X(FNC, 0, 0,  "STRLEN",           "De",    STRLEN) \
    X(FNC, 0, 1,  "GETLASTERROR",     "D",     GETLASTERROR) \
    X(FNC, 0, 2,  "LEFT$",            "EeD",   LEFT) \
    X(FNC, 0, 3,  "RIGHT$",           "EeD",   RIGHT) \
    X(FNC, 0, 4,  "MID$",             "EeDD",  MID) \
    X(FNC, 0, 5,  "STRPOS",           "DeeD",  STRPOS) \
    X(FNC, 0, 6,  "MIN",              "DDD",   MIN) \
    X(FNC, 0, 7,  "MAX",              "DDD",   MAX) \
    X(FNC, 0, 8,  "ABS",              "DD",    ABS) \
    X(FNC, 0, 9,  "STRCMP",           "DeE",   STRCMP) \
    X(FNC, 0, 10, "STRVALDEC",        "De",    STRVALDEC) \
    X(FNC, 0, 11, "STRESCAPE$",       "Ee",    STRESCAPE) \
    X(FNC, 0, 12, "STRESCAPEEX$",     "Eee",   STRESCAPEEX) \
    X(FNC, 0, 13, "STRGETCHR",        "DeD",   STRGETCHR) \
    X(FNC, 0, 14, "STRSETCHR",        "DeDD",  STRSETCHR) \
    X(FNC, 0, 15, "STRSETBLOCK",      "DeDDD", STRSETBLOCK) \
    X(FNC, 0, 16, "TABLEINIT",        "De",    TABLEINIT) \
    X(FNC, 0, 17, "TABLEADD",         "DeED",  TABLEADD) \
    X(FNC, 0, 18, "TABLELOOKUP",      "DeE",   TABLELOOKUP) \
    X(FNC, 0, 19, "NVRECORDGET",      "DDe",   NVRECORD) \
    X(FNC, 0, 20, "NVRECORDGETEX",    "DDeE",  NVRECORD) \
    X(FNC, 0, 21, "NVRECORDSET",      "DDe",   NVRECORD) \
    X(FNC, 0, 22, "STRFILL",          "DeDD",  STRFILL) \
    X(FNC, 0, 23, "SYSINFO",          "DD",    SYSINFO) \
    X(FNC, 0, 24, "EXITCODE",         "D",     EXITCODE) \
    X(FNC, 0, 25, "STRHEX2BIN",       "DeD",   STRHEX2BIN) \
    X(FNC, 0, 26, "STRSUM",           "DeDDD", STRSUM) \
    X(FNC, 0, 27, "STRXOR",           "DeDDD", STRXOR) \
    X(FNC, 0, 28, "STRHEXIZE$",       "Ee",    STRHEXIZE) \
    X(FNC, 0, 29, "STRDEHEXIZE$",     "Ee",    STRDEHEXIZE) \
    X(FNC, 0, 30, "STRSPLITLEFT$",    "EeD",   STRSPLITLEFT) \
    X(FNC, 0, 31, "CIRCBUFCREATE",    "DDd",   CIRCBUFCREATE) \
    X(FNC, 0, 32, "CIRCBUFWRITE",     "DDD",   CIRCBUFWRITE) \
    X(FNC, 0, 33, "CIRCBUFOVERWRITE", "DDD",   CIRCBUFOVERWRITE) \
    X(FNC, 0, 34, "CIRCBUFREAD",      "DDd",   CIRCBUFREAD) \
    X(FNC, 0, 35, "CIRCBUFITEMS",     "DDd",   CIRCBUFITEMS) \
    X(FNC, 0, 36, "SYSINFO$",         "ED",    SYSINFOSTR) \
    X(FNC, 0, 37, "EXTRACTSTRTOKEN",  "Dee",   EXTRACTSTRTOKEN) \
    X(FNC, 0, 38, "EXTRACTINTTOKEN",  "Ded",   EXTRACTINTTOKEN) \
    X(FNC, 0, 39, "NVCFGKEYGET",      "DDd",   NVCFGKEYGET) \
    X(FNC, 0, 40, "NVCFGKEYSET",      "DDD",   NVCFGKEYSET) \
    X(FNC, 0, 41, "TIMERRUNNING",     "DD",    TIMERRUNNING) \
    X(FNC, 0, 42, "TIMERIOCTL",       "DDDd",  TIMERIOCTL) \
    X(SUB, 0, 0,  "RESETLASTERROR",   "",      RESETLASTERROR) \
    X(SUB, 0, 1,  "STRDEESCAPE",      "e",     STRDEESCAPE) \
    X(SUB, 0, 2,  "STRSHIFTLEFT",     "eD",    STRSHIFTLEFT) \
    X(SUB, 0, 3,  "CIRCBUFDESTROY",   "d",     CIRCBUFDESTROY) \
    X(SUB, 0, 4,  "TIMERSTART",       "DDD",   TIMERSTART) \
    X(SUB, 0, 5,  "TIMERCANCEL",      "D",     TIMERCANCEL) \
    X(SUB, 0, 6,  "UARTCLOSE",        "",      UARTCLOSE) \
    X(SUB, 0, 7,  "UARTSETRTS",       "D",     UARTSETRTS) \
    X(SUB, 0, 8,  "UARTBREAK",        "D",     UARTBREAK) \
    X(SUB, 0, 9,  "UARTFLUSH",        "D",     UARTFLUSH)
// clang-format on

// The name-table entry of a routine-list line (the routine column is ignored).
#define TOK_X_BUILTIN(kind, group, index, name, letters, routine)                                  \
    TokPubBuiltin<TOK_HANDLER_BUILTIN_##kind, group>(index, name, letters),

// One entry of a name table.
struct STokNAMEENTRY {
    STknKEYWORD msKey;     // search hash (length * 256 + first letter) and upper-case name
    UI16 mKeywordNumber;   // unique, ascending in table order from 1
    ETokHANDLER meHandler; // TOK_HANDLER_NONE: no descriptor (secondary word)
    ETokWORD meWord;       // reserved word, TOK_WORD_NONE for a built-in
    UI16 mId;              // statement id (reserved word) or routine id (built-in)
    const char *mpLetters; // type letters of a built-in, "" for reserved words
};

// One entry of an event table: first letter 'E', length, name, event number.
struct STokEVENTENTRY {
    STknKEYWORD msKey;
    UI16 mEvent;
};

// The tables of one target. Counts exclude the end markers.
struct STokTARGETTABLES {
    const char *mpTarget; // "KX31" or "Korvo"
    const STokNAMEENTRY *mpNames;
    UI16 mNameCount;
    const STokEVENTENTRY *mpBitEvents; // events posted as bits
    UI16 mBitEventCount;
    const STokEVENTENTRY *mpMessageEvents; // events that arrive as messages
    UI16 mMessageEventCount;
    // Names a program may not declare (the module's command words), ended by
    // an entry with an empty name; null: the engine's command processor gives
    // its own first-level words (the terminal engine).
    const STknKEYWORD *mpReservedNames;
};

// The tables of the target this program compiles for. Defined by the table
// library the program links: qvtable_kx31 (cross-compiler/) or
// qvtable_terminal (terminal/engine/).
const STokTARGETTABLES *TokPubTargetTables();

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

inline constexpr UI8 TokPubFirstLetter(const STokNAMEENTRY &sEntry)
{
    return UI8(sEntry.msKey.mSearchHash & 0xFF);
}
inline constexpr UI8 TokPubNameLength(const STokNAMEENTRY &sEntry)
{
    return UI8(sEntry.msKey.mSearchHash >> 8);
}
inline constexpr bool TokPubIsBuiltin(const STokNAMEENTRY &sEntry)
{
    return sEntry.meHandler == TOK_HANDLER_BUILTIN_SUB ||
           sEntry.meHandler == TOK_HANDLER_BUILTIN_FNC;
}
inline constexpr bool TokPubIsFunction(const STokNAMEENTRY &sEntry)
{
    return sEntry.meHandler == TOK_HANDLER_BUILTIN_FNC;
}
// Result letter of a built-in function ('C', 'D' or 'E'); 0 otherwise.
inline constexpr char TokPubResultLetter(const STokNAMEENTRY &sEntry)
{
    return TokPubIsFunction(sEntry) ? sEntry.mpLetters[0] : char(0);
}
// Argument letters in order: every letter of a subroutine, all but the first
// of a function.
inline constexpr const char *TokPubArgLetters(const STokNAMEENTRY &sEntry)
{
    return TokPubIsFunction(sEntry) ? sEntry.mpLetters + 1 : sEntry.mpLetters;
}

// A routine id: bits 8-15 the group (0 or 1: BUILTxxx0 or BUILTxxx1), bits
// 0-7 the index in the group. Functions and subroutines are numbered apart.
inline constexpr UI8 TokPubBuiltinGroup(UI16 nId)
{
    return UI8(nId >> 8);
}
inline constexpr UI8 TokPubBuiltinIndex(UI16 nId)
{
    return UI8(nId & 0xFF);
}
inline constexpr UI16 TOK_BUILTIN_GROUPS = 2;

// ---------------------------------------------------------------------------
// Type letters
// ---------------------------------------------------------------------------
//   A, C  ULONG (3)      a, c  reference to ULONG (0x83)
//   B, D  SLONG (4)      b, d  reference to SLONG (0x84)
//   E     STRING (16)    e     reference to STRING (0x90)

// Value type of a letter; QVRC_TOK_UNKNOWN_VARTYPE_INBUILTIN (and
// QVLTYPE_ILLEGAL) for any other letter.
QVRESULTCODE TokPubLetterType(char cLetter, UI16 *pnType);
// Letter of a value type ('C', 'D', 'E', lower case by reference); 0 for a
// type that has none.
char TokPubTypeLetter(UI16 nType);
// What a call's arguments leave on the stacks, by their letters: two simple
// cells per integer value, one complex record per string value or reference
// (word 2 of the call instruction is cells + 256 * records).
// QVRC_TOK_UNKNOWN_VARTYPE_INBUILTIN (counts 0) for an unknown letter.
QVRESULTCODE TokPubCountArgs(const char *pArgLetters, UI16 *pnSimpleCells, UI16 *pnComplexRecords);

// ---------------------------------------------------------------------------
// Look-ups (a null table answers none)
// ---------------------------------------------------------------------------

// The entry whose name equals the extract's current token (case-blind, by
// search hash as in TknPubFindKeyword); null when there is none.
const STokNAMEENTRY *TokPubFindName(const STokTARGETTABLES *pTables,
                                    const STknLINEEXTRACT *pExtract);
// The same for a zero-terminated name.
const STokNAMEENTRY *TokPubFindNameText(const STokTARGETTABLES *pTables, const char *pName);
// The entry with a keyword number; null when no entry has it.
const STokNAMEENTRY *TokPubFindKeywordNumber(const STokTARGETTABLES *pTables, UI16 nNumber);
// The built-in function (fFunction) or subroutine with a routine id; null when
// the target has none.
const STokNAMEENTRY *TokPubFindBuiltin(const STokTARGETTABLES *pTables, bool fFunction, UI16 nId);

// The event named by the extract's current token: the bit-event table is
// searched first, then the message-event table. Answers 0 with the number and
// the table (*pfMessage false: bits, true: messages), or
// QVRC_TOK_UNKNOWN_SYMBOL with both outputs cleared.
QVRESULTCODE TokPubFindEvent(const STokTARGETTABLES *pTables, const STknLINEEXTRACT *pExtract,
                             UI16 *pnEvent, bool *pfMessage);
// The same for a zero-terminated name.
QVRESULTCODE TokPubFindEventText(const STokTARGETTABLES *pTables, const char *pName, UI16 *pnEvent,
                                 bool *pfMessage);
// The entry of an event number in one of the two tables (for listings); null
// when that table has no such number.
const STokEVENTENTRY *TokPubFindEventNumber(const STokTARGETTABLES *pTables, bool fMessage,
                                            UI16 nEvent);

// ---------------------------------------------------------------------------
// Building a target's tables at compile time
// ---------------------------------------------------------------------------

// One built-in routine of a target.
struct STokBUILTINDEF {
    ETokHANDLER meKind; // TOK_HANDLER_BUILTIN_FNC or TOK_HANDLER_BUILTIN_SUB
    UI16 mId;           // group * 256 + index
    const char *mpName; // upper case
    const char *mpLetters;
};

// A built-in of a kind and group by its index, for the data files:
//   static constexpr auto fnc0 = TokPubBuiltin<TOK_HANDLER_BUILTIN_FNC, 0>;
template <ETokHANDLER eKind, UI8 nGroup>
constexpr STokBUILTINDEF TokPubBuiltin(UI8 nIndex, const char *pName, const char *pLetters)
{
    return {eKind, UI16(nGroup * 256 + nIndex), pName, pLetters};
}
constexpr STokEVENTENTRY TokPubEvent(const char *pName, UI16 nEvent)
{
    return {TknPubKeyword(pName), nEvent};
}

// The tables record of a target from its name table and its two event tables
// (each array ends with its marker), and its reserved names (see above).
template <std::size_t NNames, std::size_t NBits, std::size_t NMessages>
constexpr STokTARGETTABLES TokPubMakeTargetTables(const char *pTarget,
                                                  const std::array<STokNAMEENTRY, NNames> &aNames,
                                                  const STokEVENTENTRY (&aBits)[NBits],
                                                  const STokEVENTENTRY (&aMessages)[NMessages],
                                                  const STknKEYWORD *pReservedNames = nullptr)
{
    return {pTarget,         aNames.data(), UI16(NNames - 1),    aBits,
            UI16(NBits - 1), aMessages,     UI16(NMessages - 1), pReservedNames};
}

template <std::size_t NBuiltins>
using TokNameArray = std::array<STokNAMEENTRY, TOK_RESERVED_WORD_COUNT + NBuiltins + 1>;

// Compile-time checks of the builder. A failed check is a throw, which stops
// the compilation of a constant table with the message below.
constexpr void TokTableCheck(bool fOk, const char *pWhat)
{
    if (!fOk) {
        throw pWhat;
    }
}

constexpr bool TokIsNameChar(char c, bool fFirst)
{
    return (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || (!fFirst && c >= '0' && c <= '9');
}

constexpr void TokCheckBuiltin(const STokBUILTINDEF &sDef)
{
    std::string_view sName(sDef.mpName);
    TokTableCheck(!sName.empty() && sName.size() <= 255, "built-in name length out of range");
    for (std::size_t i = 0; i < sName.size(); ++i) {
        TokTableCheck(TokIsNameChar(sName[i], i == 0), "built-in name is not an upper-case name");
    }
    TokTableCheck(sDef.meKind == TOK_HANDLER_BUILTIN_FNC || sDef.meKind == TOK_HANDLER_BUILTIN_SUB,
                  "built-in kind must be function or subroutine");
    TokTableCheck(TokPubBuiltinGroup(sDef.mId) < TOK_BUILTIN_GROUPS, "Unknown Built In Mask");
    std::string_view sLetters(sDef.mpLetters);
    for (char c : sLetters) {
        TokTableCheck(std::string_view("ABCDEabcde").find(c) != std::string_view::npos,
                      "Unknown Type Letter");
    }
    if (sDef.meKind == TOK_HANDLER_BUILTIN_FNC) {
        TokTableCheck(!sLetters.empty() &&
                          std::string_view("CDE").find(sLetters[0]) != std::string_view::npos,
                      "a function's result letter must be C, D or E");
    }
}

// Table order: by length, then by name (byte order).
constexpr bool TokNameLess(const STokNAMEENTRY &sA, const STokNAMEENTRY &sB)
{
    std::string_view sNameA(sA.msKey.mpName);
    std::string_view sNameB(sB.msKey.mpName);
    if (sNameA.size() != sNameB.size()) {
        return sNameA.size() < sNameB.size();
    }
    return sNameA < sNameB;
}

// Merges the reserved words with a target's built-ins, sorts them into table
// order, numbers them from 1 (leaving out nSkippedNumber when it is not 0),
// computes the search hashes and appends the end marker. Duplicate names and
// duplicate routine ids stop the compilation.
template <std::size_t NBuiltins>
constexpr TokNameArray<NBuiltins> TokPubBuildNameTable(const STokBUILTINDEF (&aBuiltins)[NBuiltins],
                                                       UI16 nSkippedNumber)
{
    TokNameArray<NBuiltins> aTable{};
    std::size_t n = 0;
#define TOK_X_ENTRY(word, name, handler, id)                                                       \
    aTable[n++] = {TknPubKeyword(name), 0, handler, TOK_WORD_##word, id, ""};
    TOK_RESERVED_WORD_LIST(TOK_X_ENTRY)
#undef TOK_X_ENTRY
    for (const STokBUILTINDEF &sDef : aBuiltins) {
        TokCheckBuiltin(sDef);
        for (std::size_t i = TOK_RESERVED_WORD_COUNT; i < n; ++i) {
            TokTableCheck(aTable[i].meHandler != sDef.meKind || aTable[i].mId != sDef.mId,
                          "duplicate routine id");
        }
        aTable[n++] = {
            TknPubKeyword(sDef.mpName), 0, sDef.meKind, TOK_WORD_NONE, sDef.mId, sDef.mpLetters};
    }
    std::sort(aTable.begin(), aTable.begin() + n, TokNameLess);
    UI16 nNumber = 1;
    for (std::size_t i = 0; i < n; ++i) {
        TokTableCheck(i == 0 || TokNameLess(aTable[i - 1], aTable[i]), "duplicate name");
        if (nNumber == nSkippedNumber) {
            ++nNumber;
        }
        aTable[i].mKeywordNumber = nNumber++;
    }
    aTable[n] = STokNAMEENTRY{{0, ""}, 0, TOK_HANDLER_NONE, TOK_WORD_NONE, 0, ""};
    return aTable;
}
