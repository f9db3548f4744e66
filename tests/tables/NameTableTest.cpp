// The name table of the linked target (KX31 in test_tables_kx31, the terminal
// engine in test_tables_terminal): shape of the table, the reserved words, the
// built-in routines with their letters and ids, and the look-ups.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>

#include "Qvg/QvgConfig.h"
#include "Qvg/QvgResultCodes.h"
#include "Qvl/QvlPublic.h"
#include "Tks/TksOpcodes.h"
#include "Tok/TokNameTable.h"

namespace {

// Dereferences the table pointer without a check; TargetAndCounts asserts that the pointer is not
// null.
const STokTARGETTABLES &tables()
{
    return *TokPubTargetTables();
}

// Every entry before the end marker.
std::pair<const STokNAMEENTRY *, const STokNAMEENTRY *> names()
{
    // pEnd points at the end marker, which EntriesAreWellFormedSortedAndTerminated reads.
    return {tables().mpNames, tables().mpNames + tables().mNameCount};
}

// Index 0 and index 1 are the two built-in groups, counted apart for functions and for
// subroutines.
struct SBuiltinCounts {
    int mFunctions[2] = {0, 0};
    int mSubroutines[2] = {0, 0};
};

SBuiltinCounts countBuiltins()
{
    SBuiltinCounts sCounts;
    auto [pBegin, pEnd] = names();
    for (const STokNAMEENTRY *p = pBegin; p != pEnd; ++p) {
        if (TokPubIsBuiltin(*p)) {
            int *pGroups = TokPubIsFunction(*p) ? sCounts.mFunctions : sCounts.mSubroutines;
            // The group is taken from the id; the tests below pair group g with the ids that start
            // at g times 256.
            ++pGroups[TokPubBuiltinGroup(p->mId)];
        }
    }
    return sCounts;
}

std::string nameOf(const STokNAMEENTRY *pEntry)
{
    // Turning null into (none) lets two lookups be compared as strings, so a mismatch prints both
    // names.
    return pEntry == nullptr ? std::string("(none)") : std::string(pEntry->msKey.mpName);
}

} // namespace

#if QV_VARIANT_KORVO
// Korvo sums up as 46 reserved words + 59 + 4 functions + 13 + 1 subroutines = 123 names.
static constexpr const char *TARGET = "Korvo";
static constexpr int NAME_COUNT = 123;
static constexpr int LAST_KEYWORD_NUMBER = 124;
// Number 79 is skipped, so the 123 entries run from 1 to 124.
static constexpr int SKIPPED_NUMBER = 79;
static constexpr int FUNCTIONS[2] = {59, 4};
static constexpr int SUBROUTINES[2] = {13, 1};
#else
static constexpr const char *TARGET = "KX31";
// KX31 sums up as 46 + 254 + 57 + 20 + 2 = 379. SKIPPED_NUMBER 0 never matches a counter that
// starts at 1, so no number is skipped.
static constexpr int NAME_COUNT = 379;
static constexpr int LAST_KEYWORD_NUMBER = 379;
static constexpr int SKIPPED_NUMBER = 0;
static constexpr int FUNCTIONS[2] = {254, 57};
static constexpr int SUBROUTINES[2] = {20, 2};
#endif

TEST(NameTable, TargetAndCounts)
{
    ASSERT_NE(TokPubTargetTables(), nullptr);
    EXPECT_STREQ(tables().mpTarget, TARGET);
    EXPECT_EQ(tables().mNameCount, NAME_COUNT);

    int nReserved = 0;
    auto [pBegin, pEnd] = names();
    for (const STokNAMEENTRY *p = pBegin; p != pEnd; ++p) {
        nReserved += p->meWord != TOK_WORD_NONE ? 1 : 0;
    }
    // Both targets reserve the same 46 words.
    EXPECT_EQ(nReserved, 46);

    SBuiltinCounts sCounts = countBuiltins();
    for (int nGroup = 0; nGroup < 2; ++nGroup) {
        EXPECT_EQ(sCounts.mFunctions[nGroup], FUNCTIONS[nGroup]) << "group " << nGroup;
        EXPECT_EQ(sCounts.mSubroutines[nGroup], SUBROUTINES[nGroup]) << "group " << nGroup;
    }
    // Each entry is either a reserved word or a built-in, so the parts must add up to the whole
    // table.
    EXPECT_EQ(nReserved + sCounts.mFunctions[0] + sCounts.mFunctions[1] + sCounts.mSubroutines[0] +
                  sCounts.mSubroutines[1],
              NAME_COUNT);
}

TEST(NameTable, EntriesAreWellFormedSortedAndTerminated)
{
    auto [pBegin, pEnd] = names();
    // pEnd is one past the last entry, the end marker with a zero hash. Real entries need a
    // nonzero hash so the marker cannot be mistaken for one of them.
    EXPECT_EQ(pEnd->msKey.mSearchHash, 0) << "end marker";
    for (const STokNAMEENTRY *p = pBegin; p != pEnd; ++p) {
        std::string sName = p->msKey.mpName;
        SCOPED_TRACE(sName);
        ASSERT_FALSE(sName.empty());
        EXPECT_NE(p->msKey.mSearchHash, 0);
        // The first letter and the length read through the helpers must match the stored name.
        EXPECT_EQ(TokPubFirstLetter(*p), UI8(sName[0]));
        EXPECT_EQ(TokPubNameLength(*p), sName.size());
        EXPECT_EQ(p->msKey.mSearchHash, TknPubNameHash(sName.c_str()));
        // Only upper case, digits, $ and _ are allowed, so the lower-case lookups further down
        // pass only if the lookup folds case.
        for (char c : sName) {
            EXPECT_TRUE(std::isupper(UI8(c)) || std::isdigit(UI8(c)) || c == '$' || c == '_')
                << "character " << c;
        }
        if (p != pBegin) {
            std::string sPrev = (p - 1)->msKey.mpName;
            // Sorted by length first and then by text within a length, the same rule as for the
            // event tables.
            EXPECT_TRUE(sPrev.size() < sName.size() ||
                        (sPrev.size() == sName.size() && sPrev < sName))
                << "order after " << sPrev;
        }
    }
}

TEST(NameTable, KeywordNumbersCountFromOneInTableOrder)
{
    auto [pBegin, pEnd] = names();
    // Keyword numbers follow table position. On Korvo, the entry after number 78 carries 80
    // because 79 is stepped over.
    int nExpected = 1;
    for (const STokNAMEENTRY *p = pBegin; p != pEnd; ++p) {
        if (nExpected == SKIPPED_NUMBER) {
            ++nExpected;
        }
        EXPECT_EQ(p->mKeywordNumber, nExpected) << p->msKey.mpName;
        ++nExpected;
    }
    EXPECT_EQ((pEnd - 1)->mKeywordNumber, LAST_KEYWORD_NUMBER);
}

TEST(NameTable, FindsEveryEntryByKeywordNumber)
{
    auto [pBegin, pEnd] = names();
    for (const STokNAMEENTRY *p = pBegin; p != pEnd; ++p) {
        EXPECT_EQ(TokPubFindKeywordNumber(&tables(), p->mKeywordNumber), p);
    }
    // Number 0 and the number after the last one have no entry.
    EXPECT_EQ(TokPubFindKeywordNumber(&tables(), 0), nullptr);
    EXPECT_EQ(TokPubFindKeywordNumber(&tables(), UI16(LAST_KEYWORD_NUMBER + 1)), nullptr);
#if QV_VARIANT_KORVO
    // On Korvo, 79 is the gap and 80 is the entry right after it.
    EXPECT_EQ(TokPubFindKeywordNumber(&tables(), 79), nullptr);
    EXPECT_EQ(TokPubFindKeywordNumber(&tables(), 80)->mKeywordNumber, 80);
#endif
}

TEST(NameTable, ReservedWords)
{
    // Secondary words appear only inside statements and have no descriptor.
    const std::set<std::string> sSecondary = {"AS",     "TO",     "CALL",    "LONG",   "REDO",
                                              "STEP",   "THEN",   "BYREF",   "BYVAL",  "ULONG",
                                              "DOWNTO", "STRING", "DISABLE", "INTEGER"};
    // Statements that are one instruction carry its code: the instruction's
    // mnemonic is the word itself.
    const std::set<std::string> sInstruction = {
        "BP",      "DIM",     "SUB",      "STOP",     "ENDSUB",    "ENDFUNC",    "EXITSUB",
        "ONERROR", "ONEVENT", "EXITFUNC", "FUNCTION", "WAITEVENT", "THROWEVENT", "ONFATALERROR"};
    int nStatements = 0;
    auto [pBegin, pEnd] = names();
    for (const STokNAMEENTRY *p = pBegin; p != pEnd; ++p) {
        // Only reserved words are examined here; built-ins are covered by
        // BuiltinsHaveValidLettersAndDenseUniqueIds.
        if (p->meWord == TOK_WORD_NONE) {
            continue;
        }
        std::string sName = p->msKey.mpName;
        SCOPED_TRACE(sName);
        // Reserved words carry no letters; only built-ins have argument and result letters.
        EXPECT_STREQ(p->mpLetters, "");
        if (sSecondary.count(sName) != 0) {
            EXPECT_EQ(p->meHandler, TOK_HANDLER_NONE);
            continue;
        }
        ++nStatements;
        EXPECT_EQ(p->meHandler, TOK_HANDLER_STATEMENT);
        // For an instruction word, the id is an opcode of at most one byte whose mnemonic must
        // spell the word. Other statements hold TOK_ID_PARSED.
        if (sInstruction.count(sName) != 0) {
            ASSERT_LE(p->mId, 0xFF);
            EXPECT_EQ(sName, TksPubOpcodeName(UI8(p->mId)));
        } else {
            EXPECT_EQ(p->mId, TOK_ID_PARSED);
        }
    }
    // 46 reserved words minus the 14 secondary ones leave 32 statements.
    EXPECT_EQ(nStatements, 46 - 14);
    EXPECT_EQ(TokPubFindNameText(&tables(), "BP")->mId, 0x00FF);
    EXPECT_EQ(TokPubFindNameText(&tables(), "THROWEVENT")->mId, TKS_OP_THROWEVENT);
    EXPECT_EQ(TokPubFindNameText(&tables(), "ONFATALERROR")->meWord, TOK_WORD_ONFATALERROR);
    EXPECT_EQ(TokPubFindNameText(&tables(), "THEN")->meWord, TOK_WORD_THEN);
}

TEST(NameTable, BuiltinsHaveValidLettersAndDenseUniqueIds)
{
    // Ids are unique per kind, so a function and a subroutine may share an id, as STRLEN and
    // RESETLASTERROR share 0.
    std::set<std::pair<bool, UI16>> sIds;
    auto [pBegin, pEnd] = names();
    for (const STokNAMEENTRY *p = pBegin; p != pEnd; ++p) {
        if (!TokPubIsBuiltin(*p)) {
            continue;
        }
        SCOPED_TRACE(p->msKey.mpName);
        EXPECT_EQ(p->meWord, TOK_WORD_NONE);
        EXPECT_LT(TokPubBuiltinGroup(p->mId), 2);
        EXPECT_TRUE(sIds.insert({TokPubIsFunction(*p), p->mId}).second) << "duplicate id";
        // Both targets use only D, d, E and e; results are D or E.
        for (const char *pLetter = p->mpLetters; *pLetter != 0; ++pLetter) {
            EXPECT_NE(std::string("DdEe").find(*pLetter), std::string::npos) << *pLetter;
        }
        if (TokPubIsFunction(*p)) {
            EXPECT_TRUE(TokPubResultLetter(*p) == 'D' || TokPubResultLetter(*p) == 'E');
        }
    }
    // Indices in every kind and group run from 0 without holes, except the
    // terminal engine's unused group-0 function 52.
    for (bool fFunction : {true, false}) {
        for (UI16 nGroup = 0; nGroup < 2; ++nGroup) {
            int nCount = fFunction ? FUNCTIONS[nGroup] : SUBROUTINES[nGroup];
            int nHoles = 0;
            for (int nIndex = 0; nIndex < nCount + nHoles; ++nIndex) {
                // An id is the group times 256 plus the index, so group 1, index 3 is 0x103.
                UI16 nId = UI16(nGroup * 256 + nIndex);
                // The hole exists only when QV_VARIANT_KORVO is set. At index 52, nHoles becomes
                // 1, so the loop runs one index further, to 59, and still expects 59 functions in
                // group 0.
                bool fHole = QV_VARIANT_KORVO && fFunction && nId == 52;
                EXPECT_EQ(TokPubFindBuiltin(&tables(), fFunction, nId) == nullptr, fHole)
                    << (fFunction ? "function " : "subroutine ") << nId;
                nHoles += fHole ? 1 : 0;
            }
        }
    }
}

struct SBuiltinCase {
    const char *mpName;
    bool mfFunction;
    const char *mpLetters;
    UI16 mId;
};

#if QV_VARIANT_KORVO
// For functions, the letters start with the result letter, followed by the argument letters.
// Subroutines carry argument letters only.
static const SBuiltinCase BUILTIN_CASES[] = {
    {"STRLEN", true, "De", 0x000},         {"LEFT$", true, "EeD", 0x002},
    {"STRCMP", true, "DeE", 0x009},        {"STRHEX2BIN", true, "DeD", 0x019},
    {"STRSPLITLEFT$", true, "EeD", 0x01E}, {"CIRCBUFOVERWRITE", true, "DDD", 0x021},
    {"SYSINFO$", true, "ED", 0x024},       {"TIMERIOCTL", true, "DDDd", 0x02A},
    {"FOPEN", true, "DEE", 0x02B},         {"FCLOSE", true, "DD", 0x02C},
    {"FWRITEST", true, "DDe", 0x02D},      {"UARTOPEN", true, "DDDDE", 0x030},
    {"UARTREAD", true, "De", 0x033},       {"UARTREADMATCH", true, "DeD", 0x035},
    {"SENDMSGAPP", true, "DDD", 0x03B},    {"GETTICKCOUNT", true, "D", 0x100},
    {"INLINE", true, "EE", 0x102},         {"INKEY", true, "D", 0x103},
    {"RESETLASTERROR", false, "", 0x000},  {"STRSHIFTLEFT", false, "eD", 0x002},
    {"CIRCBUFDESTROY", false, "d", 0x003}, {"TIMERSTART", false, "DDD", 0x004},
    {"UARTSETRI", false, "D", 0x00C},      {"SLEEP", false, "D", 0x100},
};
// Routines of the other target only.
static const char *const ABSENT[] = {"UARTREADN", "FSEEK",   "RAND",
                                     "RESET",     "BLEPAIR", "ASSERTKX31"};
#else
static const SBuiltinCase BUILTIN_CASES[] = {
    {"STRLEN", true, "De", 0x000},
    {"STRCMP", true, "DeE", 0x009},
    {"UARTREADN", true, "DeD", 0x02F},
    {"FOPEN", true, "DeE", 0x033},
    {"FREADUNTIL", true, "DDeDD", 0x038},
    {"BLEGAPSVCINIT", true, "DEDDDDDD", 0x03C},
    {"BLESVCREGDEVINFO", true, "DEEEEEEEE", 0x056},
    {"BTCSECMNGRRETRIEVELOCALOOBKEY", true, "Dee", 0x0B6},
    {"DEBUGTEST", true, "DDddddeeee", 0x0D2},
    {"RTCGETTIME$", true, "De", 0x0EB},
    {"SENDMSGAPP", true, "DDD", 0x0FD},
    {"VERBOSEERR$", true, "ED", 0x100},
    {"GETTICKCOUNT", true, "D", 0x103},
    {"BLEDECODEFLOAT", true, "DeddD", 0x113},
    {"BTCHIDREAD", true, "Dddd", 0x132},
    {"STREAMBRIDGECONFIG", true, "DDDD", 0x138},
    {"RESETLASTERROR", false, "", 0x000},
    {"TIMERSTART", false, "DDD", 0x004},
    {"FCLOSE", false, "d", 0x00A},
    {"ASSERTKX31", false, "", 0x010},
    {"GPIOWRITE", false, "DD", 0x013},
    {"RANDSEED", false, "D", 0x100},
    {"BLEWHITELISTDESTROY", false, "d", 0x101},
};
// Routines known to Korvo that KX31 must not know.
static const char *const ABSENT[] = {"FWRITEST", "INLINE",      "INKEY",
                                     "SLEEP",    "TIMEELAPSED", "FGETS"};
#endif

TEST(NameTable, SampleBuiltins)
{
    for (const SBuiltinCase &sCase : BUILTIN_CASES) {
        SCOPED_TRACE(sCase.mpName);
        const STokNAMEENTRY *pEntry = TokPubFindNameText(&tables(), sCase.mpName);
        ASSERT_NE(pEntry, nullptr);
        EXPECT_EQ(pEntry->meHandler,
                  sCase.mfFunction ? TOK_HANDLER_BUILTIN_FNC : TOK_HANDLER_BUILTIN_SUB);
        EXPECT_STREQ(pEntry->mpLetters, sCase.mpLetters);
        EXPECT_EQ(pEntry->mId, sCase.mId);
        // Each sample must be found both by name and by kind and id, and both lookups must give
        // the same entry.
        EXPECT_EQ(TokPubFindBuiltin(&tables(), sCase.mfFunction, sCase.mId), pEntry);
    }
    for (const char *pName : ABSENT) {
        EXPECT_EQ(TokPubFindNameText(&tables(), pName), nullptr) << pName;
    }
}

#if QV_VARIANT_KORVO
// The runtime's routine arrays come with one result letter per index ('.' for
// an unused entry); the name table must agree with them.
TEST(NameTable, FunctionResultsMatchTheRuntimeArrays)
{
    // One letter per index, read from the function's result letter; '.' marks an index with no
    // function, which at index 52 is the gap.
    const std::string sGroup0 = "DDEEEDDDDDDEEDDDDDDDDDDDDDDDEEEDDDDDEDDDDDDDDDDDDDDD.DDDDDDD....";
    const std::string sGroup1 = "DDED";
    for (UI16 nGroup = 0; nGroup < 2; ++nGroup) {
        const std::string &sExpected = nGroup == 0 ? sGroup0 : sGroup1;
        std::string sActual;
        for (size_t nIndex = 0; nIndex < sExpected.size(); ++nIndex) {
            const STokNAMEENTRY *p =
                TokPubFindBuiltin(&tables(), true, UI16(nGroup * 256 + nIndex));
            sActual += p == nullptr ? '.' : TokPubResultLetter(*p);
        }
        EXPECT_EQ(sActual, sExpected) << "group " << nGroup;
    }
    // Subroutine arrays hold 16 and 4 entries.
    EXPECT_EQ(TokPubFindBuiltin(&tables(), false, 13), nullptr);
    // Group 0 has 13 subroutines with ids 0 to 12, so 13 is empty. Group 1 has only 0x100, so
    // 0x101 is empty.
    EXPECT_EQ(TokPubFindBuiltin(&tables(), false, 0x101), nullptr);
}
#endif

TEST(NameTable, LookupByTokenIsCaseBlindAndWholeWord)
{
    // Only the first token of each line is looked up. Leading blanks are skipped, case is ignored
    // and the whole word must match, so STRLE and STRLENX fail, and a quoted string is no name.
    struct {
        const char *mpLine;
        const char *mpFound; // null: none
    } const CASES[] = {
        {"strlen(a$)", "STRLEN"}, {"StrLen", "STRLEN"},
        {"  STRLEN", "STRLEN"},   {"STRLE", nullptr},
        {"STRLENX", nullptr},     {"MAX(a, b)", "MAX"}, // MAX and MIN share first letter and length
        {"min", "MIN"},           {"left$(s$, 2)", "LEFT$"},
        {"print x", "PRINT"},     {"Then", "THEN"},
        {"AB", nullptr}, // same key as AS, other name
        {"\"STRLEN\"", nullptr},  {"", nullptr},
    };
    for (const auto &sCase : CASES) {
        SCOPED_TRACE(sCase.mpLine);
        STknLINEEXTRACT sExtract;
        ASSERT_EQ(TknPubAttachText(&sExtract, sCase.mpLine), QVRC_SUCCESS);
        ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
        EXPECT_EQ(nameOf(TokPubFindName(&tables(), &sExtract)),
                  nameOf(sCase.mpFound == nullptr ? nullptr
                                                  : TokPubFindNameText(&tables(), sCase.mpFound)));
        // Null is checked on its own as well, because nameOf turns a missing entry into text.
        EXPECT_EQ(sCase.mpFound == nullptr, TokPubFindName(&tables(), &sExtract) == nullptr);
    }
}

TEST(NameTable, LookupAcrossTheSeamOfATwoPieceLine)
{
    const std::string sLine = "x = StrShiftLeft(s$, 1)";
    // Every split from 0 to the full length is tried, including an empty first or second piece. At
    // some splits the name itself is cut: split 6 gives "x = St" and "rShiftLeft(s$, 1)".
    for (size_t nSplit = 0; nSplit <= sLine.size(); ++nSplit) {
        SRbfRING sRing;
        RbfPubInitSegment(&sRing.mBuffer[0], sLine.data(), UI16(nSplit));
        RbfPubInitSegment(&sRing.mBuffer[1], sLine.data() + nSplit, UI16(sLine.size() - nSplit));
        STknLINEEXTRACT sExtract;
        ASSERT_EQ(TknPubAttach(&sExtract, &sRing), QVRC_SUCCESS);
        ASSERT_EQ(TknPubNext(&sExtract), QVRC_SUCCESS); // x
        ASSERT_EQ(TknPubNext(&sExtract), QVRC_SUCCESS); // =
        // The third token is the name, which must be found wherever the seam falls.
        ASSERT_EQ(TknPubNext(&sExtract), QVRC_SUCCESS);
        EXPECT_EQ(nameOf(TokPubFindName(&tables(), &sExtract)), "STRSHIFTLEFT") << nSplit;
    }
}

TEST(NameTable, EveryNameFindsItsOwnEntry)
{
    auto [pBegin, pEnd] = names();
    for (const STokNAMEENTRY *p = pBegin; p != pEnd; ++p) {
        std::string sLower = p->msKey.mpName;
        for (char &c : sLower) {
            c = char(std::tolower(UI8(c)));
        }
        // The stored spelling and its lower-case form, looked up both by text and by token, must
        // all land on this exact entry.
        EXPECT_EQ(TokPubFindNameText(&tables(), p->msKey.mpName), p);
        EXPECT_EQ(TokPubFindNameText(&tables(), sLower.c_str()), p);
        STknLINEEXTRACT sExtract;
        ASSERT_EQ(TknPubAttachText(&sExtract, sLower.c_str()), QVRC_SUCCESS);
        ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
        EXPECT_EQ(TokPubFindName(&tables(), &sExtract), p) << p->msKey.mpName;
    }
}

TEST(NameTable, NullTablesFindNothing)
{
    STknLINEEXTRACT sExtract;
    ASSERT_EQ(TknPubAttachText(&sExtract, "STRLEN"), QVRC_SUCCESS);
    ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
    // Every lookup given a null table set or a null name returns null.
    EXPECT_EQ(TokPubFindName(nullptr, &sExtract), nullptr);
    EXPECT_EQ(TokPubFindNameText(nullptr, "STRLEN"), nullptr);
    EXPECT_EQ(TokPubFindNameText(&tables(), nullptr), nullptr);
    EXPECT_EQ(TokPubFindKeywordNumber(nullptr, 1), nullptr);
    EXPECT_EQ(TokPubFindBuiltin(nullptr, true, 0), nullptr);
}

TEST(NameTable, ArgumentAndResultLetters)
{
    const STokNAMEENTRY *pStrCmp = TokPubFindNameText(&tables(), "STRCMP");
    ASSERT_NE(pStrCmp, nullptr);
    // STRCMP's letters DeE split into result D and arguments eE. TIMERSTART is a subroutine, so it
    // has no result letter and all of DDD are arguments.
    EXPECT_EQ(TokPubResultLetter(*pStrCmp), 'D');
    EXPECT_STREQ(TokPubArgLetters(*pStrCmp), "eE");

    const STokNAMEENTRY *pTimerStart = TokPubFindNameText(&tables(), "TIMERSTART");
    ASSERT_NE(pTimerStart, nullptr);
    EXPECT_EQ(TokPubResultLetter(*pTimerStart), 0);
    EXPECT_STREQ(TokPubArgLetters(*pTimerStart), "DDD");

    const STokNAMEENTRY *pPrint = TokPubFindNameText(&tables(), "PRINT");
    ASSERT_NE(pPrint, nullptr);
    EXPECT_FALSE(TokPubIsBuiltin(*pPrint));
    EXPECT_EQ(TokPubResultLetter(*pPrint), 0);
}

TEST(NameTable, CallWordsFromLetters)
{
    // Word 2 of a call: simple cells in the low byte, complex records in the high.
    struct {
        const char *mpName;
        UI16 mWord2;
    } const CASES[] = {
        {"TIMERSTART", 6},  // three integers
        {"STRCMP", 0x0200}, // a reference and a string
        {"STRSHIFTLEFT", 0x0102}, {"RESETLASTERROR", 0}, {"MID$", 0x0104},
    };
    // From the cases, each D adds 2 to the simple count and each e or E adds 1 to the complex
    // count. TIMERSTART's DDD gives 6, and STRSHIFTLEFT's eD gives 2 simple and 1 complex, which
    // is 0x0102.
    for (const auto &sCase : CASES) {
        const STokNAMEENTRY *p = TokPubFindNameText(&tables(), sCase.mpName);
        ASSERT_NE(p, nullptr) << sCase.mpName;
        UI16 nSimple = 0xFFFF;
        UI16 nComplex = 0xFFFF;
        ASSERT_EQ(TokPubCountArgs(TokPubArgLetters(*p), &nSimple, &nComplex), QVRC_SUCCESS);
        EXPECT_EQ(UI16(nSimple | nComplex << 8), sCase.mWord2) << sCase.mpName;
    }
    // The outputs start at 1 so the test can see that an unknown letter x resets both counts to 0
    // as well as returning the error.
    UI16 nSimple = 1;
    UI16 nComplex = 1;
    EXPECT_EQ(TokPubCountArgs("DxD", &nSimple, &nComplex), QVRC_TOK_UNKNOWN_VARTYPE_INBUILTIN);
    EXPECT_EQ(nSimple, 0);
    EXPECT_EQ(nComplex, 0);
}

TEST(TypeLetters, MapToValueTypes)
{
    // Each lower-case letter maps to its upper-case letter's type plus 0x80: 'd' is 0x84 against 4
    // for 'D'. A and C share type 3.
    struct {
        char mcLetter;
        UI16 mType;
    } const CASES[] = {
        {'A', 3},    {'C', 3},    {'B', 4},    {'D', 4},    {'E', 16},
        {'a', 0x83}, {'c', 0x83}, {'b', 0x84}, {'d', 0x84}, {'e', 0x90},
    };
    for (const auto &sCase : CASES) {
        UI16 nType = 0;
        EXPECT_EQ(TokPubLetterType(sCase.mcLetter, &nType), QVRC_SUCCESS) << sCase.mcLetter;
        EXPECT_EQ(nType, sCase.mType) << sCase.mcLetter;
    }
    // Any other character, including the terminating zero, fails and sets the type to
    // QVLTYPE_ILLEGAL.
    for (char cBad : {'F', 'f', 'x', '.', '-', ' ', '\0'}) {
        UI16 nType = 0;
        EXPECT_EQ(TokPubLetterType(cBad, &nType), QVRC_TOK_UNKNOWN_VARTYPE_INBUILTIN) << int(cBad);
        EXPECT_EQ(nType, QVLTYPE_ILLEGAL);
    }
}

TEST(TypeLetters, LetterOfAType)
{
    // Types with no letter give 0; 0x81 gives 0 although 0x83 gives 'c'.
    struct {
        UI16 mType;
        char mcLetter;
    } const CASES[] = {
        {QVLTYPE_UINT32, 'C'},
        {QVLTYPE_SINT32, 'D'},
        {QVLTYPE_STRING, 'E'},
        {0x83, 'c'},
        {0x84, 'd'},
        {0x90, 'e'},
        {QVLTYPE_UINT16, 0},
        {QVLTYPE_EMPTY, 0},
        {QVLTYPE_ILLEGAL, 0},
        {0x103, 0},
        {0x81, 0},
    };
    for (const auto &sCase : CASES) {
        EXPECT_EQ(TokPubTypeLetter(sCase.mType), sCase.mcLetter) << sCase.mType;
    }
}
