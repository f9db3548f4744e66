// The event tables of the linked target: contents, shape and the ONEVENT
// look-up (bit events first, then message events).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Qvg/QvgConfig.h"
#include "Qvg/QvgResultCodes.h"
#include "Tok/TokNameTable.h"

namespace {

// Dereferences the table pointer without a check; NameTable.TargetAndCounts asserts that the
// pointer is not null.
const STokTARGETTABLES &tables()
{
    return *TokPubTargetTables();
}

// One expected entry: the name, whether it sits in the message table or the bit table, and its
// number within that table.
struct SEventCase {
    const char *mpName;
    bool mfMessage;
    UI16 mEvent;
};

} // namespace

#if QV_VARIANT_KORVO
static constexpr int BIT_EVENTS = 11;
static constexpr int MESSAGE_EVENTS = 1;
// The terminal engine keeps its bit events in one 16-bit word.
static constexpr int BIT_EVENT_LIMIT = 16;
// Numbers follow no order of names. For example, EVTMR1 is 3 while EVTMR2 is 12, so each case pins
// its number.
static const SEventCase EVENT_CASES[] = {
    {"EVKEY", false, 8},     {"EVTMR0", false, 2},       {"EVTMR1", false, 3},
    {"EVTMR2", false, 12},   {"EVTMR3", false, 13},      {"EVCTRLC", false, 1},
    {"EVUARTRX", false, 6},  {"EVPORTAPP", false, 10},   {"EVPORTDIS", false, 11},
    {"EVTCPCONN", false, 9}, {"EVTCPDISCON", false, 14}, {"EVMSGAPP", true, 0},
};
static const char *const OTHER_TARGET_EVENTS[] = {"EVTMR4", "EVBLEMSG", "EVVSPRX"};
#else
static constexpr int BIT_EVENTS = 36;
static constexpr int MESSAGE_EVENTS = 41;
// Bit event numbers must stay below 39. The highest one listed, EVBTC_OOB_AVAILABLE_REQUEST, is
// 38.
static constexpr int BIT_EVENT_LIMIT = 39;
// Bit and message numbers are counted separately, so EVTMR7 (bit 11) and EVLESCKEYPRESS (message
// 11) may share a number.
static const SEventCase EVENT_CASES[] = {
    {"EVTMR0", false, 2},
    {"EVTMR7", false, 11},
    {"EVVSPRX", false, 9},
    {"EVUARTRX", false, 6},
    {"EVGPIOCHAN2", false, 16},
    {"EVDETECTCHAN3", false, 35},
    {"EVBLE_ADV_TIMEOUT", false, 18},
    {"EVBTC_HID_CONN_TIMEOUT", false, 36},
    {"EVBTC_OOB_AVAILABLE_REQUEST", false, 38},
    {"EVBLEMSG", true, 0},
    {"EVDISCON", true, 1},
    {"EVMSGAPP", true, 40},
    {"EVSTACKINIT", true, 39},
    {"EVLESCKEYPRESS", true, 11},
    {"EVBTC_REMOTENAME_RECEIVED", true, 28},
};
// Names known only to the other target must not resolve here.
static const char *const OTHER_TARGET_EVENTS[] = {"EVKEY", "EVCTRLC", "EVPORTAPP", "EVTCPCONN"};
#endif

TEST(EventTable, Counts)
{
    EXPECT_EQ(tables().mBitEventCount, BIT_EVENTS);
    EXPECT_EQ(tables().mMessageEventCount, MESSAGE_EVENTS);
}

TEST(EventTable, TablesAreWellFormed)
{
    for (bool fMessage : {false, true}) {
        SCOPED_TRACE(fMessage ? "message events" : "bit events");
        const STokEVENTENTRY *pTable = fMessage ? tables().mpMessageEvents : tables().mpBitEvents;
        int nCount = fMessage ? tables().mMessageEventCount : tables().mBitEventCount;
        // The entry at index nCount is the end marker, with a zero hash and event 0; reading it
        // relies on each table holding one entry past its count.
        EXPECT_EQ(pTable[nCount].msKey.mSearchHash, 0) << "end marker";
        EXPECT_EQ(pTable[nCount].mEvent, 0);
        // The set is rebuilt for each table, so numbers are checked for uniqueness within one
        // table only.
        std::set<UI16> sNumbers;
        for (int i = 0; i < nCount; ++i) {
            std::string sName = pTable[i].msKey.mpName;
            SCOPED_TRACE(sName);
            EXPECT_EQ(sName.compare(0, 2, "EV"), 0);
            EXPECT_EQ(pTable[i].msKey.mSearchHash, TknPubNameHash(sName.c_str()));
            // The hash's low byte must equal the name's first letter, and every event name starts
            // with E.
            EXPECT_EQ(pTable[i].msKey.mSearchHash & 0xFF, 'E');
            EXPECT_TRUE(sNumbers.insert(pTable[i].mEvent).second) << "duplicate number";
            if (!fMessage) {
                EXPECT_LT(pTable[i].mEvent, BIT_EVENT_LIMIT);
            }
            // Entries are sorted by length first and then by text, so EVKEY (5 letters) comes
            // before EVTMR0 (6).
            if (i > 0) {
                std::string sPrev = pTable[i - 1].msKey.mpName;
                EXPECT_TRUE(sPrev.size() < sName.size() ||
                            (sPrev.size() == sName.size() && sPrev < sName))
                    << "order after " << sPrev;
            }
        }
    }
}

TEST(EventTable, FindsEventsByName)
{
    for (const SEventCase &sCase : EVENT_CASES) {
        SCOPED_TRACE(sCase.mpName);
        // Both outputs start at values the lookup must overwrite: 0xFFFF and the opposite flag
        // show that the event and its table really get written.
        UI16 nEvent = 0xFFFF;
        bool fMessage = !sCase.mfMessage;
        ASSERT_EQ(TokPubFindEventText(&tables(), sCase.mpName, &nEvent, &fMessage), QVRC_SUCCESS);
        EXPECT_EQ(nEvent, sCase.mEvent);
        EXPECT_EQ(fMessage, sCase.mfMessage);

        // The reverse lookup by table and number must return the entry that has this very name,
        // which completes the round trip.
        const STokEVENTENTRY *pEntry =
            TokPubFindEventNumber(&tables(), sCase.mfMessage, sCase.mEvent);
        ASSERT_NE(pEntry, nullptr);
        EXPECT_STREQ(pEntry->msKey.mpName, sCase.mpName);
    }
}

TEST(EventTable, OnEventTokenLookup)
{
    // Each line is tokenised first, so only its first word is looked up. Case is ignored, text
    // after the name does not matter, and EVTMR and EVTMR01 fail because the whole word must
    // match. A failed lookup leaves the event at 0 and the flag false, as the expected columns
    // show.
    struct {
        const char *mpLine;
        QVRESULTCODE mResult;
        bool mfMessage;
        UI16 mEvent;
    } const CASES[] = {
        {"EVMSGAPP CALL Handler", QVRC_SUCCESS, true, QV_VARIANT_KORVO ? UI16(0) : UI16(40)},
        {"evtmr1 call Handler", QVRC_SUCCESS, false, 3},
        {"EvUartRx", QVRC_SUCCESS, false, 6},
        {"EVFOO CALL Handler", QVRC_TOK_UNKNOWN_SYMBOL, false, 0},
        {"EVTMR", QVRC_TOK_UNKNOWN_SYMBOL, false, 0},
        {"EVTMR01", QVRC_TOK_UNKNOWN_SYMBOL, false, 0},
        {"STRLEN", QVRC_TOK_UNKNOWN_SYMBOL, false, 0},
        {"", QVRC_TOK_UNKNOWN_SYMBOL, false, 0},
    };
    for (const auto &sCase : CASES) {
        SCOPED_TRACE(sCase.mpLine);
        STknLINEEXTRACT sExtract;
        ASSERT_EQ(TknPubAttachText(&sExtract, sCase.mpLine), QVRC_SUCCESS);
        ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
        UI16 nEvent = 0xFFFF;
        bool fMessage = !sCase.mfMessage;
        EXPECT_EQ(TokPubFindEvent(&tables(), &sExtract, &nEvent, &fMessage), sCase.mResult);
        EXPECT_EQ(nEvent, sCase.mEvent);
        EXPECT_EQ(fMessage, sCase.mfMessage);
    }
}

TEST(EventTable, EventsOfTheOtherTargetAreUnknown)
{
    for (const char *pName : OTHER_TARGET_EVENTS) {
        UI16 nEvent = 1;
        bool fMessage = true;
        EXPECT_EQ(TokPubFindEventText(&tables(), pName, &nEvent, &fMessage),
                  QVRC_TOK_UNKNOWN_SYMBOL)
            << pName;
    }
    // A null table set or a null name reports an unknown symbol, and a number without an entry, or
    // a null table set, gives null.
    UI16 nEvent = 1;
    bool fMessage = true;
    EXPECT_EQ(TokPubFindEventText(nullptr, "EVTMR0", &nEvent, &fMessage), QVRC_TOK_UNKNOWN_SYMBOL);
    EXPECT_EQ(TokPubFindEventText(&tables(), nullptr, &nEvent, &fMessage), QVRC_TOK_UNKNOWN_SYMBOL);
    EXPECT_EQ(TokPubFindEventNumber(&tables(), false, 0xFFFF), nullptr);
    EXPECT_EQ(TokPubFindEventNumber(nullptr, false, 2), nullptr);
}
