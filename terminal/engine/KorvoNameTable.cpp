// The terminal engine's name and event tables: the reserved words, the built-in
// routines that programs running inside the terminal call (kind, type letters,
// routine id; the runtime finds a routine's code by the id) and the events
// ONEVENT accepts. Keyword number 79 is not used in this table.
#include <iterator>

#include "KorvoEvents.h"
#include "Tok/TokNameTable.h"

static constexpr auto fnc0 = TokPubBuiltin<TOK_HANDLER_BUILTIN_FNC, 0>;
static constexpr auto fnc1 = TokPubBuiltin<TOK_HANDLER_BUILTIN_FNC, 1>;
static constexpr auto sub0 = TokPubBuiltin<TOK_HANDLER_BUILTIN_SUB, 0>;
static constexpr auto sub1 = TokPubBuiltin<TOK_HANDLER_BUILTIN_SUB, 1>;

// Built-in routines by kind, group and index (group-0 function 52 is unused).
static constexpr STokBUILTINDEF gBuiltins[] = {
    TOK_CORE_BUILTIN_LIST(fnc0, sub0),
    // Functions, group 0 (from 43)
    fnc0(43, "FOPEN", "DEE"),
    fnc0(44, "FCLOSE", "DD"),
    fnc0(45, "FWRITEST", "DDe"),
    fnc0(46, "FREAD", "DDeD"),
    fnc0(47, "FGETS", "DDeD"),
    fnc0(48, "UARTOPEN", "DDDDE"),
    fnc0(49, "UARTINFO", "DD"),
    fnc0(50, "UARTWRITE", "De"),
    fnc0(51, "UARTREAD", "De"),
    fnc0(53, "UARTREADMATCH", "DeD"),
    fnc0(54, "UARTGETCTS", "D"),
    fnc0(55, "UARTCLOSEEX", "DD"),
    fnc0(56, "UARTGETDSR", "D"),
    fnc0(57, "UARTGETDCD", "D"),
    fnc0(58, "UARTGETRI", "D"),
    fnc0(59, "SENDMSGAPP", "DDD"),
    // Functions, group 1
    fnc1(0, "GETTICKCOUNT", "D"),
    fnc1(1, "TIMEELAPSED", "DD"),
    fnc1(2, "INLINE", "EE"),
    fnc1(3, "INKEY", "D"),
    // Subroutines, group 0 (from 10)
    sub0(10, "UARTSETDTR", "D"),
    sub0(11, "UARTSETDCD", "D"),
    sub0(12, "UARTSETRI", "D"),
    // Subroutines, group 1
    sub1(0, "SLEEP", "D"),
};
static_assert(std::size(gBuiltins) == 77, "the terminal engine has 77 built-in routines");

static constexpr UI16 SKIPPED_KEYWORD_NUMBER = 79;
static constexpr auto gNames = TokPubBuildNameTable(gBuiltins, SKIPPED_KEYWORD_NUMBER);

// Events posted as bits (numbers 0 to 15) and events that arrive as messages,
// in table order.
#define KORVO_EVENT_ENTRY(name, number) TokPubEvent(#name, number),
static constexpr STokEVENTENTRY gBitEvents[] = {KORVO_BIT_EVENT_LIST(KORVO_EVENT_ENTRY){}};
static constexpr STokEVENTENTRY gMessageEvents[] = {KORVO_MESSAGE_EVENT_LIST(KORVO_EVENT_ENTRY){}};
#undef KORVO_EVENT_ENTRY

static constexpr STokTARGETTABLES gTables =
    TokPubMakeTargetTables("Korvo", gNames, gBitEvents, gMessageEvents);

const STokTARGETTABLES *TokPubTargetTables()
{
    return &gTables;
}
