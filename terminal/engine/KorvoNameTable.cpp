// The terminal engine's name and event tables: the reserved words, the built-in
// routines that programs running inside the terminal call (kind, type letters,
// routine id, from KorvoBuiltins.h) and the events ONEVENT accepts. Keyword
// number 79 is not used in this table.
#include <iterator>

#include "KorvoBuiltins.h"
#include "KorvoEvents.h"
#include "Tok/TokNameTable.h"

// Built-in routines, from the routine list (the routine column is the runtime's).
static constexpr STokBUILTINDEF gBuiltins[] = {KORVO_BUILTIN_LIST(TOK_X_BUILTIN)};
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
