// The preprocessor: definition commands, the three lists, expansion passes and
// their bounds, "#" lines that pass through, tokeniser errors and bad bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Ppr/PprPublic.h"
#include "Qvg/QvgResultCodes.h"

// One line fed to the preprocessor and what must come of it. mpOut is the
// expected output line; null means "the input line itself, unchanged".
struct SStep {
    // Checks line processing through scenarios. runScenario opens a manager with the scenario's
    // command mask and feeds its steps in order, so definitions made earlier apply to later lines.
    // It checks each result code and output, then closes the manager. A step expecting the line
    // unchanged demands the very pointer it passed in, not an equal copy. Further tests probe the
    // bounds on expansion passes and output length, the limits on input length, forgetting
    // definitions, calls without a manager, the allowed command masks, and random input of every
    // byte value.
    std::string mLine;
    QVRESULTCODE mResult;
    const char *mpOut;
};

struct SScenario {
    const char *mpName;
    // Command bits given to PprPubOpen.
    UI16 mMask;
    std::vector<SStep> mSteps;
};

static void runScenario(const SScenario &sScenario)
{
    SPprMANAGER *pManager = PprPubOpen(sScenario.mMask);
    ASSERT_NE(pManager, nullptr);
    for (const SStep &sStep : sScenario.mSteps) {
        const char *pOut = nullptr;
        QVRESULTCODE nResult = PprPubProcessLine(pManager, sStep.mLine.c_str(), &pOut);
        EXPECT_EQ(nResult, sStep.mResult) << sScenario.mpName << ": " << sStep.mLine;
        // Output is set on every result, errors included.
        ASSERT_NE(pOut, nullptr);
        if (sStep.mpOut == nullptr) {
            // Unchanged means the manager returned the caller's own buffer.
            EXPECT_EQ(pOut, sStep.mLine.c_str()) << sScenario.mpName << ": " << sStep.mLine;
        } else {
            EXPECT_STREQ(pOut, sStep.mpOut) << sScenario.mpName << ": " << sStep.mLine;
        }
    }
    PprPubClose(pManager);
}

// Result for a line the manager consumes as a command, giving no program text.
static constexpr QVRESULTCODE ABSORBED = QVRC_PPR_ABSORBED_COMMAND;
// Define, macro and include commands only, so #SUPERDEF lines pass through as ordinary text under
// this mask.
static constexpr UI16 TARVIK_MASK = PPR_CMD_DEFINE | PPR_CMD_MACRO | PPR_CMD_INCLUDE;

TEST(PprProcess, DefinitionsAndExpansion)
{
    // Names match whole tokens and by case, so N$, N_1 and max stay as they are. A repeated
    // definition is accepted when its trimmed value matches; otherwise it is refused with
    // QVRC_PPR_DEFINE_VALUE_DIFF and the old value stays. Values are expanded at use, so A defined
    // as B before B exists still yields 7. Once any definition exists, lines are tokenised: runs
    // of white space become one space, comments go, and strings pass untouched.
    const SScenario kScenarios[] = {
        {"names are case-sensitive",
         TARVIK_MASK,
         {{"#DEFINE MAX 10", ABSORBED, nullptr},
          {"A = MAX", QVRC_SUCCESS, "A = 10"},
          {"a = max", QVRC_SUCCESS, "a = max"},
          {"A=MAX*2", QVRC_SUCCESS, "A=10*2"}}},
        {"same value again is accepted, another is refused",
         TARVIK_MASK,
         {{"#DEFINE X 1", ABSORBED, nullptr},
          {"#DEFINE X 1", ABSORBED, nullptr},
          {"#DEFINE X   1   // same after trimming", ABSORBED, nullptr},
          {"#DEFINE X 2", QVRC_PPR_DEFINE_VALUE_DIFF, nullptr},
          {"#DEFINE X", QVRC_PPR_DEFINE_VALUE_DIFF, nullptr},
          {"Y = X", QVRC_SUCCESS, "Y = 1"}}},
        {"definitions refer to definitions",
         TARVIK_MASK,
         {{"#DEFINE A B", ABSORBED, nullptr},
          {"#DEFINE B 7", ABSORBED, nullptr},
          {"Z = A + B", QVRC_SUCCESS, "Z = 7 + 7"},
          {"#DEFINE C (A * 2)", ABSORBED, nullptr},
          {"Z=C", QVRC_SUCCESS, "Z=(7 * 2)"}}},
        {"names",
         TARVIK_MASK,
         {{"#DEFINE 9X 1", QVRC_PPR_INVALID_DEFINE_NAME, nullptr},
          {"#DEFINE", QVRC_PPR_MISSING_NAME, nullptr},
          {"#DEFINE   ' only a comment", QVRC_PPR_MISSING_NAME, nullptr},
          {"#DEFINE A$ 1", QVRC_PPR_INVALID_DEFINE_NAME, nullptr},
          {"#DEFINE X' 1", QVRC_PPR_INVALID_DEFINE_NAME, nullptr},
          {"#DEFINE \"s\" 1", QVRC_PPR_INVALID_DEFINE_NAME, nullptr},
          {"#DEFINE + 1", QVRC_PPR_INVALID_DEFINE_NAME, nullptr},
          {"#DEFINE \xC3\xA9 1", QVRC_PPR_INVALID_DEFINE_NAME, nullptr},
          {"#UNDEF 9X", QVRC_PPR_INVALID_DEFINE_NAME, nullptr},
          {"#UNDEF", QVRC_PPR_MISSING_NAME, nullptr},
          {"#DEFINE _ok_2 1", ABSORBED, nullptr},
          {"v = _ok_2", QVRC_SUCCESS, "v = 1"}}},
        {"values stop at the last token",
         TARVIK_MASK,
         {{"#DEFINE V 5 // five", ABSORBED, nullptr},
          {"#DEFINE W \t6  ' six", ABSORBED, nullptr},
          {"#DEFINE S \"it's\"", ABSORBED, nullptr},
          {"#DEFINE E", ABSORBED, nullptr},
          {"#DEFINE F  ", ABSORBED, nullptr},
          {"P = V+W", QVRC_SUCCESS, "P = 5+6"},
          {"PRINT S", QVRC_SUCCESS, "PRINT \"it's\""},
          {"Q = E + 1", QVRC_SUCCESS, "Q = + 1"},
          {"Q = F", QVRC_SUCCESS, "Q ="}}},
        {"without definitions a line is untouched",
         TARVIK_MASK,
         {{"PRINT  \"a  b\"   // c", QVRC_SUCCESS, nullptr},
          {"   x   =   1 ' c", QVRC_SUCCESS, nullptr},
          {"", QVRC_SUCCESS, nullptr}}},
        {"with definitions white space shrinks and comments go",
         TARVIK_MASK,
         {{"#DEFINE K 3", ABSORBED, nullptr},
          {"PRINT  \"a  b\"   // c", QVRC_SUCCESS, "PRINT \"a  b\""},
          {"   x   =\t\tK ' c", QVRC_SUCCESS, " x = 3"},
          {"'only a comment", QVRC_SUCCESS, ""},
          {"", QVRC_SUCCESS, nullptr}}},
        {"string literals are never replaced",
         TARVIK_MASK,
         {{"#DEFINE N 5", ABSORBED, nullptr},
          {"PRINT \"N\";N;\"N\"\"N\"", QVRC_SUCCESS, "PRINT \"N\";5;\"N\"\"N\""},
          {"N$ = N_1 + N", QVRC_SUCCESS, "N$ = N_1 + 5"}}},
        {"removal",
         TARVIK_MASK,
         {{"#UNDEF NOPE", ABSORBED, nullptr},
          {"#DEFINE K 3", ABSORBED, nullptr},
          {"#DEFINE L 4", ABSORBED, nullptr},
          {"#UNDEF K", ABSORBED, nullptr},
          {"K L", QVRC_SUCCESS, "K 4"},
          {"#DEFINE K 9", ABSORBED, nullptr},
          {"K L", QVRC_SUCCESS, "9 4"}}},
        {"command words are case-blind and may stand apart",
         TARVIK_MASK,
         {{"# define x 1", ABSORBED, nullptr},
          {"#Define y 2", ABSORBED, nullptr},
          {"y = x", QVRC_SUCCESS, "2 = 1"},
          {"  #  undef x", ABSORBED, nullptr},
          {"y = x", QVRC_SUCCESS, "2 = x"}}},
        {"other directives pass unexpanded, CMPIF is expanded",
         TARVIK_MASK,
         {{"#DEFINE F 4", ABSORBED, nullptr},
          {"#SET $9, F", QVRC_SUCCESS, nullptr},
          {"#FOO F", QVRC_SUCCESS, nullptr},
          {"#", QVRC_SUCCESS, nullptr},
          {"#F", QVRC_SUCCESS, nullptr},
          {"#CMPIF F : PRINT F  ' c", QVRC_SUCCESS, "#CMPIF 4 : PRINT 4"},
          {"# cmpif F", QVRC_SUCCESS, "# cmpif 4"},
          {"#SUPERDEF G 1", QVRC_SUCCESS, nullptr},
          {"G", QVRC_SUCCESS, "G"}}},
        {"the three lists and their order",
         PPR_CMD_ALL,
         {{"#MACRO X 3", ABSORBED, nullptr},
          {"#SUPERDEF X 2", ABSORBED, nullptr},
          {"#DEFINE X 1", ABSORBED, nullptr},
          {"#SUPERDEF X 5", QVRC_PPR_DEFINE_VALUE_DIFF, nullptr},
          {"X", QVRC_SUCCESS, "1"},
          {"#UNDEF X", ABSORBED, nullptr},
          {"X", QVRC_SUCCESS, "2"},
          {"#UNSUP X", ABSORBED, nullptr},
          {"X", QVRC_SUCCESS, "3"},
          {"#unmac X", ABSORBED, nullptr},
          {"X", QVRC_SUCCESS, nullptr}}},
        {"a mask without definitions passes every command",
         PPR_CMD_INCLUDE,
         {{"#DEFINE X 1", QVRC_SUCCESS, nullptr},
          {"#MACRO X 1", QVRC_SUCCESS, nullptr},
          {"X", QVRC_SUCCESS, nullptr}}},
        {"tokeniser errors",
         TARVIK_MASK,
         {{"\"open", QVRC_TKN_UNTERMINATED_STRING, nullptr},
          {" \t \"open", QVRC_TKN_UNTERMINATED_STRING, nullptr},
          {"' \"open", QVRC_SUCCESS, nullptr}, // a comment
          {"#DEFINE \"x", QVRC_TKN_UNTERMINATED_STRING, nullptr},
          {"#\"x", QVRC_TKN_UNTERMINATED_STRING, nullptr},
          {"PRINT \"abc", QVRC_SUCCESS, nullptr}, // nothing to expand yet
          {"#DEFINE Q \"abc  ", ABSORBED, nullptr},
          {"PRINT 1", QVRC_SUCCESS, "PRINT 1"},
          {"PRINT Q", QVRC_TKN_UNTERMINATED_STRING, nullptr},
          {"PRINT \"abc", QVRC_TKN_UNTERMINATED_STRING, nullptr}}},
        {"bad bytes",
         TARVIK_MASK,
         {{"#DEFINE Z \x01\x7f\xff\x1f", ABSORBED, nullptr},
          {"A\x01Z\x02", QVRC_SUCCESS, "A \x7f\xff"},
          {"\xfe\xff Z \"\x01\x80\"", QVRC_SUCCESS, "\xfe\xff \x7f\xff \"\x01\x80\""},
          {"#DEFINE \x80 1", QVRC_PPR_INVALID_DEFINE_NAME, nullptr}}},
    };
    // Each scenario opens its own manager, so no definition leaks into the next. Under PPR_CMD_ALL
    // a #DEFINE shadows a #SUPERDEF, which shadows a #MACRO of the same name, and removing one
    // exposes the next. In the bad-bytes case, control bytes outside strings act as white space,
    // while bytes inside strings are kept.
    for (const SScenario &sScenario : kScenarios) {
        runScenario(sScenario);
    }
}

// A chain D0 -> D1 -> ... -> Dn -> 7 needs n + 2 passes.
static std::vector<SStep> chain(int nLast)
{
    std::vector<SStep> aSteps;
    for (int i = 0; i < nLast; ++i) {
        aSteps.push_back(
            {"#DEFINE D" + std::to_string(i) + " D" + std::to_string(i + 1), ABSORBED, nullptr});
    }
    // The last name ends the chain with a plain value, so chain(2) defines D0 as D1, D1 as D2 and
    // D2 as 7.
    aSteps.push_back({"#DEFINE D" + std::to_string(nLast) + " 7", ABSORBED, nullptr});
    return aSteps;
}

TEST(PprProcess, ExpansionIsBounded)
{
    // By the chain rule this needs exactly PPR_MAX_PASSES passes and succeeds, while one link more
    // overruns.
    std::vector<SStep> aDeepest = chain(PPR_MAX_PASSES - 2);
    aDeepest.push_back({"x = D0", QVRC_SUCCESS, "x = 7"});
    std::vector<SStep> aTooDeep = chain(PPR_MAX_PASSES - 1);
    aTooDeep.push_back({"x = D0", QVRC_PPR_EXPANSION_OVERRUN, nullptr});
    // Starting one link down needs one pass fewer and succeeds, so the overrun left the
    // definitions usable.
    aTooDeep.push_back({"x = D1", QVRC_SUCCESS, "x = 7"});

    // One result just under and one exactly at the longest output a line may give.
    std::string sValue1023(1023, 'a');
    std::string sValue1024(1024, 'b');
    // A name defined as itself, a cycle or a growing value never settles and ends in an overrun,
    // and the next line is processed normally. For the sizes, " M" and "M+" add one character to
    // M's 1024, and "L L" needs 2047, so each of these overruns.
    const SScenario kScenarios[] = {
        {"deepest chain", TARVIK_MASK, aDeepest},
        {"chain too deep", TARVIK_MASK, aTooDeep},
        {"a name defined as itself",
         TARVIK_MASK,
         {{"#DEFINE X X", ABSORBED, nullptr},
          {"A = X", QVRC_PPR_EXPANSION_OVERRUN, nullptr},
          {"A = 1", QVRC_SUCCESS, "A = 1"}}},
        {"two names defined as each other",
         TARVIK_MASK,
         {{"#DEFINE P Q", ABSORBED, nullptr},
          {"#DEFINE Q P", ABSORBED, nullptr},
          {"A = P", QVRC_PPR_EXPANSION_OVERRUN, nullptr}}},
        {"a growing definition",
         TARVIK_MASK,
         {{"#DEFINE G G G", ABSORBED, nullptr}, {"G", QVRC_PPR_EXPANSION_OVERRUN, nullptr}}},
        {"a result of exactly the buffer size",
         TARVIK_MASK,
         {{"#DEFINE L " + sValue1023, ABSORBED, nullptr},
          {"#DEFINE M " + sValue1024, ABSORBED, nullptr},
          {"L", QVRC_SUCCESS, sValue1023.c_str()},
          {"M", QVRC_SUCCESS, sValue1024.c_str()},
          {" M", QVRC_PPR_EXPANSION_OVERRUN, nullptr},
          {"M+", QVRC_PPR_EXPANSION_OVERRUN, nullptr},
          {"L L", QVRC_PPR_EXPANSION_OVERRUN, nullptr}}},
    };
    for (const SScenario &sScenario : kScenarios) {
        runScenario(sScenario);
    }
}

TEST(PprProcess, LineLengthLimits)
{
    // sFits is PPR_BUFFER_SIZE characters and expands to "1" because trailing space is dropped;
    // sTooLong is one character longer.
    std::string sFits = "X" + std::string(PPR_BUFFER_SIZE - 1, ' ');
    std::string sTooLong = "X" + std::string(PPR_BUFFER_SIZE, ' ');
    // Without definitions a line of PPR_BUFFER_SIZE + 1 passes untouched, but 70000 bytes are
    // refused either way. A 65010-byte definition line is still accepted.
    std::string sHuge(70000, 'x');
    std::string sHugeDefine = "#DEFINE H " + std::string(65000, 'y');
    // The 2000-character value can be stored but not expanded into the output, so using J
    // overruns.
    std::string sHugeUse = "#DEFINE J " + std::string(2000, 'y');
    const SScenario kScenarios[] = {
        {"without definitions any length passes",
         TARVIK_MASK,
         {{sTooLong, QVRC_SUCCESS, nullptr}, {sHuge, QVRC_PPR_LINE_TOO_BIG, nullptr}}},
        {"with definitions",
         TARVIK_MASK,
         {{"#DEFINE X 1", ABSORBED, nullptr},
          {sFits, QVRC_SUCCESS, "1"},
          {sTooLong, QVRC_PPR_LINE_TOO_BIG, nullptr},
          {sHuge, QVRC_PPR_LINE_TOO_BIG, nullptr},
          {sHugeDefine, ABSORBED, nullptr},
          {sHugeUse, ABSORBED, nullptr},
          {"J", QVRC_PPR_EXPANSION_OVERRUN, nullptr}}},
    };
    for (const SScenario &sScenario : kScenarios) {
        runScenario(sScenario);
    }
}

TEST(PprProcess, ForgettingDefinitions)
{
    SPprMANAGER *pManager = PprPubOpen(PPR_CMD_ALL);
    ASSERT_NE(pManager, nullptr);
    const char *pOut = nullptr;
    PprPubProcessLine(pManager, "#DEFINE A 1", &pOut);
    PprPubProcessLine(pManager, "#SUPERDEF B 2", &pOut);
    PprPubProcessLine(pManager, "#MACRO C 3", &pOut);
    // Only the #DEFINE list is cleared, so A stays while B and C still expand.
    EXPECT_EQ(PprPubForgetDefines(pManager), QVRC_SUCCESS);
    EXPECT_EQ(PprPubProcessLine(pManager, "A B C", &pOut), QVRC_SUCCESS);
    EXPECT_STREQ(pOut, "A 2 3");
    // A forgotten name can be defined anew with another value.
    EXPECT_EQ(PprPubProcessLine(pManager, "#DEFINE A 9", &pOut), ABSORBED);
    // Clears all three lists, and with none left the line comes back by pointer.
    EXPECT_EQ(PprPubForgetAll(pManager), QVRC_SUCCESS);
    const char *pLine = "A B C";
    EXPECT_EQ(PprPubProcessLine(pManager, pLine, &pOut), QVRC_SUCCESS);
    EXPECT_EQ(pOut, pLine);
    PprPubClose(pManager);
}

TEST(PprProcess, WithoutManager)
{
    const char *pLine = "A = 1";
    const char *pOut = nullptr;
    // Even without a manager the output is set, to the caller's line.
    EXPECT_EQ(PprPubProcessLine(nullptr, pLine, &pOut), QVRC_PPR_NOT_OPEN);
    EXPECT_EQ(pOut, pLine);
    EXPECT_EQ(PprPubForgetDefines(nullptr), QVRC_PPR_NOT_OPEN);
    EXPECT_EQ(PprPubForgetAll(nullptr), QVRC_PPR_NOT_OPEN);
    EXPECT_EQ(PprPubSetIncludeHandler(nullptr, nullptr, nullptr), QVRC_PPR_NOT_OPEN);
    // Closing a null manager is allowed.
    PprPubClose(nullptr);
}

TEST(PprProcessDeathTest, CommandMaskOutsideOneToFifteen)
{
    // Only masks 1 to 15 are accepted; 0 and 16 end the process with code 1. The empty pattern
    // accepts any stderr text.
    EXPECT_EXIT(PprPubOpen(0), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(PprPubOpen(16), ::testing::ExitedWithCode(1), "");
}

// Random lines of all byte values, many of them commands, against a manager
// with definitions: every call ends with a known code and a terminated line
// that fits the buffer whenever it was expanded.
TEST(PprProcess, BinaryGarbageGivesCodesNotCrashes)
{
    SPprMANAGER *pManager = PprPubOpen(PPR_CMD_ALL);
    ASSERT_NE(pManager, nullptr);
    // Fixed seed, so every run feeds the same lines.
    std::mt19937 gen(99);
    // Zero is excluded so c_str does not cut the line short.
    std::uniform_int_distribution<int> byteDist(1, 255);
    std::uniform_int_distribution<int> lenDist(0, 1200);
    const char *kPrefixes[] = {"", "#DEFINE ", "#MACRO A", "#UNDEF ", "#INCLUDE ", "#CMPIF ", "# "};
    // Values below 128 map onto these 12 characters so quotes, comment marks, names, '#' and '/'
    // turn up often. Values from 128 up are kept as raw bytes.
    const char kBiased[] = "\"' ABab_1=#/";
    for (int nLine = 0; nLine < 3000; ++nLine) {
        // The prefixes cycle through all seven, so plain lines and each kind of command recur.
        std::string sLine = kPrefixes[nLine % 7];
        // Every third line may reach 1200 bytes, past the buffer, while the rest stay at 30 bytes
        // or fewer.
        int nLen = lenDist(gen) / (nLine % 3 == 0 ? 1 : 40);
        for (int i = 0; i < nLen; ++i) {
            int n = byteDist(gen);
            sLine += n < 128 ? kBiased[n % (sizeof kBiased - 1)] : char(n);
        }
        const char *pOut = nullptr;
        QVRESULTCODE nResult = PprPubProcessLine(pManager, sLine.c_str(), &pOut);
        ASSERT_NE(pOut, nullptr);
        // Only an output other than the input was expanded, and that output must fit
        // PPR_BUFFER_SIZE.
        if (pOut != sLine.c_str()) {
            EXPECT_LE(std::strlen(pOut), PPR_BUFFER_SIZE);
        }
        // Every code numerically from QVRC_PPR_NOT_OPEN to QVRC_PPR_INCLUDE_FILE_MISSING counts as
        // a preprocessor code, besides success, absorbed and an unterminated string.
        bool fKnown = nResult == QVRC_SUCCESS || nResult == ABSORBED ||
                      (nResult >= QVRC_PPR_NOT_OPEN && nResult <= QVRC_PPR_INCLUDE_FILE_MISSING) ||
                      nResult == QVRC_TKN_UNTERMINATED_STRING;
        EXPECT_TRUE(fKnown) << std::hex << nResult;
    }
    PprPubClose(pManager);
}
