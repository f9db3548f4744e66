// Built-in routines on strings and numbers, called one at a time: results,
// what they do to their variables, the clamping of positions and counts, the
// limits of a string, and the errors they raise.
#include <climits>

#include "RunBiTestSupport.h"

namespace {

// A text of exactly the string limit; the STRLEN case on it answers 65280, and other cases use it
// to show that a routine neither cuts nor refuses a string that is already at the limit.
const std::string MAX_TEXT(STR_MAX_STRING_SIZE, 'z');

// One call. String variable 0 holds msS0 and variable 1 msS1 before it;
// afterwards the result (an integer as its decimal text, or the string) and
// the variables are checked. A null after-text means "unchanged".
struct StrCase {
    // Routine name, looked up with entry() for its result letter and its argument letters.
    const char *mpRoutine;
    std::string msS0;
    std::vector<BiArg> maArgs;
    // Expected result: compared with msText when the result letter is 'E', with the decimal text
    // of mInt for any other function, and not at all for a routine that is no function or when
    // mPending is nonzero.
    std::string msResult;
    const char *mpS0After = nullptr;
    const char *mpS1After = nullptr;
    // Checked only when the routine's letters contain 'd'; check() fills the variable with a
    // nonzero pattern first, so an expected 0 shows that the routine really wrote it.
    SI32 mInt0After = 0; // integer variable 0 afterwards
    // Error code the call is expected to leave pending; any nonzero value also skips the result
    // check.
    QVRESULTCODE mPending = 0;
    // Before-text of string variable 1, kept last so cases without it can stop early in the
    // aggregate initialiser; a case that needs it must spell out every field before it.
    std::string msS1 = {};
};

class RunBiStringTest : public RunBiTest {
protected:
    // Long texts are shown by their length and ends.
    static std::string brief(const std::string &s)
    {
        // Up to 40 bytes are shown whole; a longer text such as MAX_TEXT shows as 65280 bytes
        // "zzzzzzzz...zzzzzzzz", its size with its first and last 8 bytes.
        if (s.size() <= 40) {
            return "\"" + s + "\"";
        }
        return std::to_string(s.size()) + " bytes \"" + s.substr(0, 8) + "..." +
               s.substr(s.size() - 8) + "\"";
    }
    static void expectText(const std::string &sActual, const std::string &sExpected)
    {
        // EXPECT_TRUE on the comparison keeps gtest from printing both full strings, which can be
        // 65280 bytes each; the failure message carries the brief forms instead.
        EXPECT_TRUE(sActual == sExpected) << brief(sActual) << " instead of " << brief(sExpected);
    }

    void check(const StrCase &c)
    {
        SCOPED_TRACE(std::string(c.mpRoutine) + " on \"" + c.msS0 + "\"");
        // Both string variables and integer variable 0 are set again for each case, so cases run
        // one after another on the same context do not see each other's leftovers.
        setStr(0, c.msS0);
        setStr(1, c.msS1);
        setInt(0, 0x5A5A5A5A);
        BiOut sOut = call(c.mpRoutine, c.maArgs);
        // Every case must come back without a call error and with the routine answering done,
        // whatever error it leaves pending.
        EXPECT_EQ(sOut.mCall, QVRC_SUCCESS);
        EXPECT_EQ(sOut.meAnswer, RUN_BUILTIN_DONE);
        EXPECT_EQ(sOut.mPending, c.mPending);
        const STokNAMEENTRY &e = entry(c.mpRoutine);
        if (c.mPending == 0 && TokPubResultLetter(e) == 'E') {
            expectText(sOut.msText, c.msResult);
        } else if (c.mPending == 0 && TokPubIsFunction(e)) {
            EXPECT_EQ(std::to_string(sOut.mInt), c.msResult);
        }
        expectText(str(0), c.mpS0After ? std::string(c.mpS0After) : c.msS0);
        expectText(str(1), c.mpS1After ? std::string(c.mpS1After) : c.msS1);
        if (std::string(e.mpLetters).find('d') != std::string::npos) {
            EXPECT_EQ(intVar(0), c.mInt0After);
        }
    }
};

TEST_F(RunBiStringTest, LengthsAndSubstrings)
{
    // Negative MID$ starts count back from the end, and the span is then cut to the string: on
    // HELLO, -2 is index 3 and gives LO; -7 is index -2, so a count of 4 spans -2 to 1 and only HE
    // is left; -9 spans -4 to -2 and gives nothing. STRSPLITLEFT$ answers the left part and leaves
    // the rest in variable 0.
    const StrCase aCases[] = {
        {"STRLEN", "", {S(0)}, "0"},
        {"STRLEN", "HELLO", {S(0)}, "5"},
        {"STRLEN", MAX_TEXT, {S(0)}, "65280"},
        {"MID$", "HELLO", {S(0), I(-2), I(10)}, "LO"},
        {"MID$", "HELLO", {S(0), I(1), I(3)}, "ELL"},
        {"MID$", "HELLO", {S(0), I(-7), I(4)}, "HE"},
        {"MID$", "HELLO", {S(0), I(-9), I(3)}, ""},
        {"MID$", "HELLO", {S(0), I(5), I(1)}, ""},
        {"MID$", "HELLO", {S(0), I(2), I(-1)}, ""},
        {"MID$", "HELLO", {S(0), I(INT_MIN), I(INT_MAX)}, "HELL"},
        {"MID$", "HELLO", {S(0), I(INT_MAX), I(INT_MAX)}, ""},
        {"MID$", MAX_TEXT, {S(0), I(-1), I(INT_MAX)}, "z"},
        {"LEFT$", "HELLO", {S(0), I(0)}, ""},
        {"LEFT$", "HELLO", {S(0), I(2)}, "HE"},
        {"LEFT$", "HELLO", {S(0), I(-3)}, ""},
        {"RIGHT$", "HELLO", {S(0), I(9)}, "HELLO"},
        {"RIGHT$", "HELLO", {S(0), I(2)}, "LO"},
        {"RIGHT$", "HELLO", {S(0), I(0)}, ""},
        {"RIGHT$", "HELLO", {S(0), I(INT_MIN)}, ""},
        {"RIGHT$", MAX_TEXT, {S(0), I(INT_MAX)}, MAX_TEXT},
        {"STRSPLITLEFT$", "HELLO", {S(0), I(2)}, "HE", "LLO"},
        {"STRSPLITLEFT$", "HELLO", {S(0), I(0)}, ""},
        {"STRSPLITLEFT$", "HELLO", {S(0), I(-1)}, ""},
        {"STRSPLITLEFT$", "HELLO", {S(0), I(10)}, "HELLO", ""},
        {"STRSHIFTLEFT", "HELLO", {S(0), I(2)}, "", "LLO"},
        {"STRSHIFTLEFT", "HELLO", {S(0), I(0)}, ""},
        {"STRSHIFTLEFT", "HELLO", {S(0), I(-3)}, ""},
        {"STRSHIFTLEFT", "HELLO", {S(0), I(INT_MAX)}, "", ""},
    };
    // check() raises only non-fatal expectations, so one failing case does not hide the cases
    // after it.
    for (const StrCase &c : aCases) {
        check(c);
    }
}

// STRPOS searches for string variable 1, the last StrCase field, from a start position: on ABCABC,
// start 3 finds C at 5, and start -5 counts back to index 1 and finds C at 2. A start past the
// end, an absent text or one that differs in case answers -1, and an empty search at start 1
// answers 1. STRVALDEC stops at the first non-digit and saturates at INT_MAX.
TEST_F(RunBiStringTest, SearchComparisonAndValues)
{
    // STRHEX2BIN reads two hex digits at the offset, so 1A2B at 2 gives 0x2B = 43, and a lone last
    // digit alone, so F gives 15. STRSUM adds bytes to its last argument: 10 + 2 + 3 = 15 for
    // offset 1 and count 5, and 255 + 255 - 1 = 509. STRXOR folds bytes into it: 0xF0 ^ 0x01 ^
    // 0x100 = 0x1F1 = 497.
    const StrCase aCases[] = {
        {"STRPOS", "ABCABC", {S(0), S(1), I(3)}, "5", nullptr, nullptr, 0, 0, "C"},
        {"STRPOS", "ABC", {S(0), S(1), I(1)}, "1", nullptr, nullptr, 0, 0, ""},
        {"STRPOS", "ABC", {S(0), S(1), I(0)}, "-1", nullptr, nullptr, 0, 0, "D"},
        {"STRPOS", "ABCABC", {S(0), S(1), I(-5)}, "2", nullptr, nullptr, 0, 0, "C"},
        {"STRPOS", "ABC", {S(0), S(1), I(70000)}, "-1", nullptr, nullptr, 0, 0, "A"},
        {"STRPOS", "abc", {S(0), S(1), I(0)}, "-1", nullptr, nullptr, 0, 0, "B"},
        {"STRPOS", "ABC", {S(0), S(0), I(0)}, "0"},
        {"STRCMP", "B", {S(0), T("AA")}, "-1"},
        {"STRCMP", "AA", {S(0), T("AA")}, "0"},
        {"STRCMP", "AB", {S(0), T("AA")}, "1"},
        {"STRCMP", "", {S(0), T("")}, "0"},
        {"STRVALDEC", " -42x", {S(0)}, "-42"},
        {"STRVALDEC", "abc", {S(0)}, "0"},
        {"STRVALDEC", "99999999999", {S(0)}, "2147483647"},
        {"STRGETCHR", "AB", {S(0), I(1)}, "66"},
        {"STRGETCHR", "\xFF", {S(0), I(0)}, "255"},
        {"STRGETCHR", "AB", {S(0), I(2)}, "-1"},
        {"STRGETCHR", "AB", {S(0), I(-1)}, "-1"},
        {"STRHEX2BIN", "1A2B", {S(0), I(2)}, "43"},
        {"STRHEX2BIN", "1a", {S(0), I(0)}, "26"},
        {"STRHEX2BIN", "F", {S(0), I(0)}, "15"},
        {"STRHEX2BIN", "1A2B", {S(0), I(4)}, "0"},
        {"STRHEX2BIN", "1A2B", {S(0), I(-1)}, "0"},
        {"STRHEX2BIN", "1A2B", {S(0), I(65536)}, "0"},
        {"STRSUM", "\x01\x02\x03", {S(0), I(1), I(5), I(10)}, "15"},
        {"STRSUM", "\xFF\xFF", {S(0), I(0), I(2), I(-1)}, "509"},
        {"STRSUM", "\x01\x02\x03", {S(0), I(-1), I(5), I(10)}, "10"},
        {"STRSUM", "\x01\x02\x03", {S(0), I(0), I(0), I(10)}, "10"},
        {"STRSUM", "\x01\x02\x03", {S(0), I(9), I(1), I(10)}, "10"},
        {"STRSUM", "\x01\x02\x03", {S(0), I(2), I(INT_MAX), I(0)}, "3"},
        {"STRXOR", "\x0F\xF0\x01", {S(0), I(0), I(2), I(0)}, "255"},
        {"STRXOR", "\x0F\xF0\x01", {S(0), I(1), I(9), I(0x100)}, "497"},
    };
    for (const StrCase &c : aCases) {
        check(c);
    }
}

TEST_F(RunBiStringTest, WritingBytes)
{
    // One byte below the limit: setting its last allowed index grows it to exactly MAX_TEXT, while
    // a block of 2 there would end one byte past the limit; that block is refused with -3 and the
    // string stays as it was.
    const std::string sNearMax(STR_MAX_STRING_SIZE - 1, 'z');
    // STRSETCHR past the end pads with the byte itself, so AB with C at 4 gives ABCCC; it answers
    // -1 for a byte outside 0..255 and -3 for a position outside the limit. STRSETBLOCK cuts a
    // span that starts before 0, so -1 with count 3 writes indices 0 and 1, but a span lying
    // wholly before 0 answers -1; -4 is a bad byte and -5 a zero count.
    const StrCase aCases[] = {
        {"STRSETCHR", "AB", {S(0), I('C'), I(1)}, "0", "AC"},
        {"STRSETCHR", "AB", {S(0), I('C'), I(4)}, "0", "ABCCC"},
        {"STRSETCHR", "AB", {S(0), I(-1), I(0)}, "-1"},
        {"STRSETCHR", "AB", {S(0), I(256), I(0)}, "-1"},
        {"STRSETCHR", "AB", {S(0), I('C'), I(-1)}, "-3"},
        {"STRSETCHR", "AB", {S(0), I('C'), I(STR_MAX_STRING_SIZE)}, "-3"},
        {"STRSETBLOCK", "ABCD", {S(0), I('x'), I(1), I(2)}, "0", "AxxD"},
        {"STRSETBLOCK", "ABCD", {S(0), I('x'), I(-1), I(3)}, "0", "xxCD"},
        {"STRSETBLOCK", "ABCD", {S(0), I(300), I(0), I(1)}, "-4"},
        {"STRSETBLOCK", "ABCD", {S(0), I(-1), I(0), I(1)}, "-4"},
        {"STRSETBLOCK", "ABCD", {S(0), I('x'), I(0), I(0)}, "-5"},
        {"STRSETBLOCK", "ABCD", {S(0), I('x'), I(-3), I(3)}, "-1"},
        {"STRSETBLOCK", "ABCD", {S(0), I('x'), I(INT_MIN), I(INT_MAX)}, "-1"},
        {"STRSETBLOCK", "ABCD", {S(0), I('x'), I(0), I(INT_MAX)}, "-3"},
        {"STRFILL", "old", {S(0), I('z'), I(3)}, "3", "zzz"},
        {"STRFILL", "old", {S(0), I('z'), I(0)}, "0", ""},
        {"STRFILL", "old", {S(0), I(-1), I(3)}, "-1"},
        {"STRFILL", "old", {S(0), I(256), I(3)}, "-1"},
        {"STRFILL", "old", {S(0), I('z'), I(-1)}, "-3"},
        {"STRFILL", "old", {S(0), I('z'), I(STR_MAX_STRING_SIZE + 1)}, "-3"},
    };
    for (const StrCase &c : aCases) {
        check(c);
    }
    // At the limit.
    // A count is answered as a signed 16-bit number: 32767 copies at most.
    const std::string sFill(0x7FFF, 'z');
    check({"STRFILL", "", {S(0), I('z'), I(0x7FFF)}, "32767", sFill.c_str()});
    check({"STRFILL", "", {S(0), I('z'), I(0x8000)}, "-3"});
    check(
        {"STRSETCHR", sNearMax, {S(0), I('z'), I(STR_MAX_STRING_SIZE - 1)}, "0", MAX_TEXT.c_str()});
    check({"STRSETBLOCK", sNearMax, {S(0), I('z'), I(STR_MAX_STRING_SIZE - 1), I(2)}, "-3"});
}

TEST_F(RunBiStringTest, EscapesAndHex)
{
    // STRESCAPE$ writes a quote, a backslash and a newline as backslash pairs, and the byte 0x01
    // as a backslash with two hex digits; STRESCAPEEX$ also escapes each byte listed in string
    // variable 1. STRDEESCAPE rewrites variable 0 in place; on a cut-off escape it keeps what came
    // before the escape and leaves 0x06E1 pending. STRDEHEXIZE$ stops at the first non-hex byte or
    // at a lone last digit.
    const StrCase aCases[] = {
        {"STRESCAPE$", std::string("a\"b\\\x01\n", 6), {S(0)}, "a\\\"b\\\\\\01\\n"},
        {"STRESCAPE$", "", {S(0)}, ""},
        {"STRESCAPEEX$", "a,b;c", {S(0), S(1)}, "a\\,b\\;c", nullptr, nullptr, 0, 0, ",;"},
        {"STRESCAPEEX$", "a\tb", {S(0), S(1)}, "a\\tb", nullptr, nullptr, 0, 0, ""},
        {"STRDEESCAPE", "\\41\\n\\\\", {S(0)}, "", "A\n\\"},
        {"STRDEESCAPE", "plain", {S(0)}, ""},
        {"STRDEESCAPE", "bad\\4", {S(0)}, "", "bad", nullptr, 0, 0x06E1},
        {"STRHEXIZE$", "\x01\xAB", {S(0)}, "01AB"},
        {"STRHEXIZE$", "", {S(0)}, ""},
        {"STRDEHEXIZE$", "01ab", {S(0)}, "\x01\xAB"},
        {"STRDEHEXIZE$", "41G42", {S(0)}, "A"},
        {"STRDEHEXIZE$", "414", {S(0)}, "A"},
    };
    for (const StrCase &c : aCases) {
        check(c);
    }
    // A hex text that would pass the limit is not made: the result is empty.
    setStr(0, std::string(STR_MAX_STRING_SIZE / 2 + 1, 'a'));
    EXPECT_EQ(call("STRHEXIZE$", {S(0)}).msText, "");
    // Exactly half the limit doubles to exactly the limit and is still made.
    setStr(0, std::string(STR_MAX_STRING_SIZE / 2, 'a'));
    EXPECT_EQ(call("STRHEXIZE$", {S(0)}).msText.size(), STR_MAX_STRING_SIZE);
}

// EXTRACTINTTOKEN answers the bytes it consumed, leading blanks included, so one blank and three
// digits give 4, and it takes the 0x and H' hex forms; a sign, a non-number or a value past the
// integer range answers 0 and writes 0 into integer variable 0.
TEST_F(RunBiStringTest, Tokens)
{
    // EXTRACTSTRTOKEN skips leading blanks, moves the token into string variable 1, leaves the
    // rest in variable 0 and answers the token's length: 3 for abc, 5 for the quoted "x y" with
    // its quotes, and 2 for <=. With no token it answers 0 and keeps variable 0; for blank input
    // it also empties variable 1.
    const StrCase aCases[] = {
        {"EXTRACTSTRTOKEN", "  abc=5", {S(0), S(1)}, "3", "=5", "abc", 0, 0, "old"},
        {"EXTRACTSTRTOKEN", "=5", {S(0), S(1)}, "1", "5", "="},
        {"EXTRACTSTRTOKEN", "\"x y\" z", {S(0), S(1)}, "5", " z", "\"x y\""},
        {"EXTRACTSTRTOKEN", "<= 1", {S(0), S(1)}, "2", " 1", "<="},
        {"EXTRACTSTRTOKEN", "   ", {S(0), S(1)}, "0", nullptr, "", 0, 0, "old"},
        {"EXTRACTSTRTOKEN", "", {S(0), S(1)}, "0", nullptr, "", 0, 0, "old"},
        {"EXTRACTSTRTOKEN", " ' note", {S(0), S(1)}, "0"},
        {"EXTRACTSTRTOKEN", "\"open", {S(0), S(1)}, "0"},
        // One variable as both arguments: emptied first, so no token.
        {"EXTRACTSTRTOKEN", "abc", {S(0), S(0)}, "0", ""},
        {"EXTRACTINTTOKEN", " 123 rest", {S(0), N(0)}, "4", " rest", nullptr, 123},
        {"EXTRACTINTTOKEN", "0x1F,", {S(0), N(0)}, "4", ",", nullptr, 31},
        {"EXTRACTINTTOKEN", "H'FF", {S(0), N(0)}, "4", "", nullptr, 255},
        {"EXTRACTINTTOKEN", "abc", {S(0), N(0)}, "0"},
        {"EXTRACTINTTOKEN", "-5", {S(0), N(0)}, "0"},
        {"EXTRACTINTTOKEN", "99999999999", {S(0), N(0)}, "0"},
        {"EXTRACTINTTOKEN", "", {S(0), N(0)}, "0"},
    };
    for (const StrCase &c : aCases) {
        check(c);
    }
}

TEST_F(RunBiStringTest, Numbers)
{
    // ABS of INT_MIN has no positive value in range: the call still ends done, its result is not
    // compared and 0x06E2 is left pending, while INT_MIN + 1 gives INT_MAX.
    const StrCase aCases[] = {
        {"MIN", "", {I(-1), I(1)}, "-1"},
        {"MIN", "", {I(INT_MIN), I(INT_MAX)}, std::to_string(INT_MIN)},
        {"MAX", "", {I(-1), I(1)}, "1"},
        {"MAX", "", {I(INT_MIN), I(INT_MAX)}, std::to_string(INT_MAX)},
        {"ABS", "", {I(-5)}, "5"},
        {"ABS", "", {I(7)}, "7"},
        {"ABS", "", {I(INT_MIN + 1)}, std::to_string(INT_MAX)},
        {"ABS", "", {I(INT_MIN)}, "", nullptr, nullptr, 0, 0x06E2},
    };
    for (const StrCase &c : aCases) {
        check(c);
    }
}

TEST_F(RunBiStringTest, KeyTables)
{
    // TABLEADD keeps key and value pairs in string variable 0: it answers 0 on success, 1 for a
    // value outside 0..255, 3 for a key of 256 bytes and 4 for an empty key.
    EXPECT_EQ(call("TABLEADD", {S(0), T("abc"), I(5)}).mInt, 0);
    EXPECT_EQ(call("TABLEADD", {S(0), T("de"), I(65536)}).mInt, 1); // clamped, still above 255
    EXPECT_EQ(call("TABLEADD", {S(0), T("de"), I(-1)}).mInt, 1);
    EXPECT_EQ(call("TABLEADD", {S(0), T(""), I(1)}).mInt, 4);
    EXPECT_EQ(call("TABLEADD", {S(0), T(std::string(256, 'k')), I(1)}).mInt, 3);
    EXPECT_EQ(call("TABLEADD", {S(0), T("de"), I(255)}).mInt, 0);
    // TABLELOOKUP answers the stored value, -1 for an absent key, -3 for an empty key and -2 when
    // the variable holds no table.
    EXPECT_EQ(call("TABLELOOKUP", {S(0), T("abc")}).mInt, 5);
    EXPECT_EQ(call("TABLELOOKUP", {S(0), T("de")}).mInt, 255);
    EXPECT_EQ(call("TABLELOOKUP", {S(0), T("ABC")}).mInt, -1); // bytes compare exactly
    EXPECT_EQ(call("TABLELOOKUP", {S(0), T("")}).mInt, -3);
    EXPECT_EQ(call("TABLEINIT", {S(0)}).mInt, 0);
    EXPECT_EQ(str(0), "");
    EXPECT_EQ(StrPubCapacity(strVar(0)), 0);                   // the buffer is freed
    EXPECT_EQ(call("TABLELOOKUP", {S(0), T("abc")}).mInt, -2); // too short for a table
    // A string that is no table.
    setStr(0, "\x05\x09"
              "ab");
    // The literal above is split so that \x09 is not read together with the following ab as one
    // longer hex escape; the four bytes still fail as a table and answer -2.
    EXPECT_EQ(call("TABLELOOKUP", {S(0), T("ab")}).mInt, -2);
}

// A reference that names no string variable raises its error, whatever the
// routine; nothing is read or written.
TEST_F(RunBiStringTest, ReferencesThatCannotBeUsed)
{
    // The first reference names super-space string 99, which cannot be dereferenced; the second
    // names variable 0 with the integer type, a type mismatch for each routine below.
    UQvlComplexVar sBad{};
    sBad.msRefVar = SQvlREFVAR{UI16(ST | QVLTYPE_REFTYPE_MASK), 99, 0, QVLVARSPACE_SUPER};
    UQvlComplexVar sWrongType{};
    sWrongType.msRefVar = SQvlREFVAR{UI16(SL | QVLTYPE_REFTYPE_MASK), 0, 0, QVLVARSPACE_SUPER};
    struct Case {
        const UQvlComplexVar *mpRef;
        QVRESULTCODE mCode;
    } aCases[] = {{&sBad, QVRC_RUN_CANNOT_DEREFERENCE}, {&sWrongType, QVRC_RUN_TYPE_MISMATCH}};
    for (const Case &c : aCases) {
        for (const char *pName : {"STRLEN", "STRDEESCAPE", "TABLEINIT", "STRHEXIZE$"}) {
            SCOPED_TRACE(pName);
            // Each routine below takes one string reference, so this pushed copy is its whole
            // argument list, and callPushed runs the routine on the stacks as they are.
            ASSERT_EQ(RunPubPushComplexCopy(mpRun, c.mpRef), QVRC_SUCCESS);
            BiOut sOut = callPushed(pName);
            EXPECT_EQ(sOut.mPending, c.mCode);
        }
    }
}

} // namespace
