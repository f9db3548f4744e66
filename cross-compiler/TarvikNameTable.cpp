// The KX31 module target's name and event tables: the reserved words, the
// built-in routines the module's firmware provides (kind, type letters, routine
// id) and the events ONEVENT accepts. The cross-compiler only compiles calls and
// ONEVENT statements against them; the routines run in the module (vmodule
// simulates some of them, Kx31Builtins.h).
#include <iterator>

#include "Kx31Builtins.h"
#include "Tok/TokNameTable.h"

// Built-in routines, from the routine list (the routine column is vmodule's).
static constexpr STokBUILTINDEF gBuiltins[] = {KX31_BUILTIN_LIST(TOK_X_BUILTIN)};
static_assert(std::size(gBuiltins) == 333, "the KX31 target has 333 built-in routines");

static constexpr auto gNames = TokPubBuildNameTable(gBuiltins, 0);

// Events posted as bits, in table order.
static constexpr STokEVENTENTRY gBitEvents[] = {
    TokPubEvent("EVTMR0", 2),
    TokPubEvent("EVTMR1", 3),
    TokPubEvent("EVTMR2", 12),
    TokPubEvent("EVTMR3", 13),
    TokPubEvent("EVTMR4", 4),
    TokPubEvent("EVTMR5", 5),
    TokPubEvent("EVTMR6", 10),
    TokPubEvent("EVTMR7", 11),
    TokPubEvent("EVVSPRX", 9),
    TokPubEvent("EVUARTRX", 6),
    TokPubEvent("EVGPIOCHAN0", 7),
    TokPubEvent("EVGPIOCHAN1", 8),
    TokPubEvent("EVGPIOCHAN2", 16),
    TokPubEvent("EVGPIOCHAN3", 17),
    TokPubEvent("EVNOTIFYBUF", 19),
    TokPubEvent("EVATTRNOTIFY", 20),
    TokPubEvent("EVVSPTXEMPTY", 14),
    TokPubEvent("EVDETECTCHAN0", 32),
    TokPubEvent("EVDETECTCHAN1", 33),
    TokPubEvent("EVDETECTCHAN2", 34),
    TokPubEvent("EVDETECTCHAN3", 35),
    TokPubEvent("EVUARTTXEMPTY", 15),
    TokPubEvent("EVBLE_ADV_REPORT", 25),
    TokPubEvent("EVBLE_FAST_PAGED", 28),
    TokPubEvent("EVBLE_ADV_TIMEOUT", 18),
    TokPubEvent("EVBTC_PIN_REQUEST", 31),
    TokPubEvent("EVBLE_CONN_TIMEOUT", 26),
    TokPubEvent("EVBLE_SCAN_TIMEOUT", 27),
    TokPubEvent("EVBTC_PAIR_REQUEST", 22),
    TokPubEvent("EVBTC_DISCOV_TIMEOUT", 23),
    TokPubEvent("EVBTC_INQUIRY_TIMEOUT", 29),
    TokPubEvent("EVBTC_HID_CONN_TIMEOUT", 36),
    TokPubEvent("EVBTC_SPP_CONN_TIMEOUT", 30),
    TokPubEvent("EVBTC_HID_DATA_RECEIVED", 37),
    TokPubEvent("EVBTC_SPP_DATA_RECEIVED", 21),
    TokPubEvent("EVBTC_OOB_AVAILABLE_REQUEST", 38),
    {},
};

// Events that arrive as messages, in table order.
static constexpr STokEVENTENTRY gMessageEvents[] = {
    TokPubEvent("EVBLEMSG", 0),
    TokPubEvent("EVDISCON", 1),
    TokPubEvent("EVMSGAPP", 40),
    TokPubEvent("EVAUTHVAL", 7),
    TokPubEvent("EVCHARHVC", 2),
    TokPubEvent("EVCHARVAL", 3),
    TokPubEvent("EVHIDCONN", 33),
    TokPubEvent("EVINQRESP", 22),
    TokPubEvent("EVSPPCONN", 29),
    TokPubEvent("EVATTRREAD", 17),
    TokPubEvent("EVAUTHCCCD", 8),
    TokPubEvent("EVAUTHDESC", 10),
    TokPubEvent("EVAUTHSCCD", 9),
    TokPubEvent("EVCHARCCCD", 4),
    TokPubEvent("EVCHARDESC", 6),
    TokPubEvent("EVCHARSCCD", 5),
    TokPubEvent("EVDISCCHAR", 13),
    TokPubEvent("EVDISCDESC", 15),
    TokPubEvent("EVFINDCHAR", 14),
    TokPubEvent("EVFINDDESC", 16),
    TokPubEvent("EVATTRWRITE", 18),
    TokPubEvent("EVCHARVALEX", 21),
    TokPubEvent("EVGATTCTOUT", 19),
    TokPubEvent("EVHIDDISCON", 34),
    TokPubEvent("EVSPPDISCON", 30),
    TokPubEvent("EVSPPSTATUS", 32),
    TokPubEvent("EVSTACKINIT", 39),
    TokPubEvent("EVHIDCONTROL", 35),
    TokPubEvent("EVHIDTXEMPTY", 36),
    TokPubEvent("EVSPPTXEMPTY", 31),
    TokPubEvent("EVSTREAMIDLE", 38),
    TokPubEvent("EVBTC_AUTHREQ", 23),
    TokPubEvent("EVBTC_PASSKEY", 24),
    TokPubEvent("EVDISCPRIMSVC", 12),
    TokPubEvent("EVHIDPROTOCOL", 37),
    TokPubEvent("EVCONNPARAMREQ", 20),
    TokPubEvent("EVLESCKEYPRESS", 11),
    TokPubEvent("EVBTC_MODE_CHANGE", 26),
    TokPubEvent("EVBTC_PAIR_RESULT", 25),
    TokPubEvent("EVBTC_SNIFF_SUBRATING", 27),
    TokPubEvent("EVBTC_REMOTENAME_RECEIVED", 28),
    {},
};

// Names a program may not declare: the module's command words.
static constexpr STknKEYWORD gReservedNames[] = {
    TknPubKeyword("!"),      TknPubKeyword("="),
    TknPubKeyword("?"),      TknPubKeyword("AT"),
    TknPubKeyword("SO"),     TknPubKeyword("ATI"),
    TknPubKeyword("ATZ"),    TknPubKeyword("ABORT"),
    TknPubKeyword("RESUME"), {0, ""},
};

static constexpr STokTARGETTABLES gTables =
    TokPubMakeTargetTables("KX31", gNames, gBitEvents, gMessageEvents, gReservedNames);

const STokTARGETTABLES *TokPubTargetTables()
{
    return &gTables;
}
