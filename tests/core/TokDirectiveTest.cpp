// The tokeniser commands: every #SET setting with its range and code, the
// identifier forms, #CMPIF against the mask, and the constant expressions
// both evaluate.
#include <climits>
#include <string>

#include "TokTestSupport.h"

// The fixture runs TokFolderTest's SetUp first and then open(), so every test below starts with
// mpContext ready to take source lines through line(). TokConstExpr derives from this fixture to
// get the same starting point.
class TokDirective : public TokFolderTest {
protected:
    void SetUp() override
    {
        TokFolderTest::SetUp();
        open();
    }
};

namespace {

// What a #SET line changes: a limit, a flag bit, or the #CMPIF mask.
enum ETarget { T_NONE, T_LIMIT, T_FLAG, T_MASK };

// One #SET row holds the line, the result it must give, the caret column (checked only when that
// result is a failure) and what to inspect afterwards. mnIndex is a maLimits index for T_LIMIT and
// a flag bit for T_FLAG, and is ignored for T_MASK and T_NONE. In a refused row, mnValue is the
// default, so the row proves the refusal left the default in place. For example,
// TOK_LIMIT_OP_STACK is still 32 after "#SET $3, 7".
struct SSetCase {
    const char *mpLine;
    QVRESULTCODE mnResult;
    UI16 mnColumn; // caret of a failure
    ETarget meTarget;
    UI32 mnIndex; // limit index or flag bit
    UI32 mnValue; // value afterwards
};

} // namespace

TEST_F(TokDirective, SetTable)
{
    // Successful rows carry nOk only to fill the column field. Carets count characters from 0: the
    // value starts at 9 in "#SET $1, 2" and at 13 in "#SET $cmpif, 134217728", and the identifier
    // starts at 5 in "#SET 12, 3". So an invalid value points at the value, and an unknown
    // identifier points at the identifier.
    const UI16 nOk = 0;
    // Identifiers may be written as $n, as $cmpif in any case, as a plain number or as a constant
    // expression; 1 + 1 selects setting 2. The number 11 reaches the mask, yet $11 is unknown.
    // Numbers that fit 16 bits but name nothing give UNKNOWN_TOKENISER_CMDID, while 65536 and -1
    // give INVALID_TOKENISER_CMD. Negative mask values keep their 32-bit pattern: -1 is stored as
    // 0xFFFFFFFF and -2147483647 - 1 as 0x80000000. The value is an expression too: 2 * (3 + 400)
    // = 806.
    const SSetCase aCases[] = {
        {"#SET $1, 1", QVRC_SUCCESS, nOk, T_FLAG, TOK_FLAG_SIMPLE_BYREF, 1},
        {"#SET $2, 0", QVRC_SUCCESS, nOk, T_FLAG, TOK_FLAG_COMPLEX_BYREF, 0},
        {"#SET $1, 2", QVRC_TOK_INVALID_TOKENISER_CMDVAL, 9, T_FLAG, TOK_FLAG_SIMPLE_BYREF, 0},
        {"#SET $2, -1", QVRC_TOK_INVALID_TOKENISER_CMDVAL, 9, T_FLAG, TOK_FLAG_COMPLEX_BYREF, 2},
        {"#SET $3, 8", QVRC_SUCCESS, nOk, T_LIMIT, TOK_LIMIT_OP_STACK, 8},
        {"#SET $3, 7", QVRC_TOK_INVALID_TOKENISER_CMDVAL, 9, T_LIMIT, TOK_LIMIT_OP_STACK, 32},
        {"#SET $3, 257", QVRC_TOK_INVALID_TOKENISER_CMDVAL, 9, T_LIMIT, TOK_LIMIT_OP_STACK, 32},
        {"#SET $4, 256", QVRC_SUCCESS, nOk, T_LIMIT, TOK_LIMIT_CONST_STACK, 256},
        {"#SET $4, 3", QVRC_TOK_INVALID_TOKENISER_CMDVAL, 9, T_LIMIT, TOK_LIMIT_CONST_STACK, 8},
        {"#SET $5, 65535", QVRC_SUCCESS, nOk, T_LIMIT, TOK_LIMIT_SIMPLE_GLOBALS, 65535},
        {"#SET $5, 65536", QVRC_TOK_INVALID_TOKENISER_CMDVAL, 9, T_LIMIT, TOK_LIMIT_SIMPLE_GLOBALS,
         1024},
        {"#SET $6, 16", QVRC_SUCCESS, nOk, T_LIMIT, TOK_LIMIT_COMPLEX_GLOBALS, 16},
        {"#SET $6, 15", QVRC_TOK_INVALID_TOKENISER_CMDVAL, 9, T_LIMIT, TOK_LIMIT_COMPLEX_GLOBALS,
         1024},
        {"#SET $7, 2", QVRC_SUCCESS, nOk, T_LIMIT, TOK_LIMIT_SIMPLE_LOCALS, 2},
        {"#SET $7, 1", QVRC_TOK_INVALID_TOKENISER_CMDVAL, 9, T_LIMIT, TOK_LIMIT_SIMPLE_LOCALS, 32},
        {"#SET $8, 65535", QVRC_SUCCESS, nOk, T_LIMIT, TOK_LIMIT_COMPLEX_LOCALS, 65535},
        {"#SET $9, 1000", QVRC_SUCCESS, nOk, T_LIMIT, TOK_LIMIT_SIMPLE_ARRAY, 1000},
        {"#SET $9, 1", QVRC_TOK_INVALID_TOKENISER_CMDVAL, 9, T_LIMIT, TOK_LIMIT_SIMPLE_ARRAY, 256},
        {"#SET $9, 32768", QVRC_TOK_INVALID_TOKENISER_CMDVAL, 9, T_LIMIT, TOK_LIMIT_SIMPLE_ARRAY,
         256},
        {"#SET $10, 32767", QVRC_SUCCESS, nOk, T_LIMIT, TOK_LIMIT_COMPLEX_ARRAY, 32767},
        {"#SET $cmpif, -1", QVRC_SUCCESS, nOk, T_MASK, 0, 0xFFFFFFFF},
        {"#set $CmpIf, 134217727", QVRC_SUCCESS, nOk, T_MASK, 0, 134217727},
        {"#SET $cmpif, 134217728", QVRC_TOK_INVALID_TOKENISER_CMDVAL, 13, T_MASK, 0, 0},
        {"#SET $cmpif, -2147483647 - 1", QVRC_SUCCESS, nOk, T_MASK, 0, 0x80000000},
        // Identifiers by number, also as expressions.
        {"#SET 9, 300", QVRC_SUCCESS, nOk, T_LIMIT, TOK_LIMIT_SIMPLE_ARRAY, 300},
        {"#SET 11, 6", QVRC_SUCCESS, nOk, T_MASK, 0, 6},
        {"#SET 1 + 1, 0", QVRC_SUCCESS, nOk, T_FLAG, TOK_FLAG_COMPLEX_BYREF, 0},
        {"#SET 12, 3", QVRC_TOK_UNKNOWN_TOKENISER_CMDID, 5, T_NONE, 0, 0},
        {"#SET 0, 1", QVRC_TOK_UNKNOWN_TOKENISER_CMDID, 5, T_NONE, 0, 0},
        {"#SET 65535, 1", QVRC_TOK_UNKNOWN_TOKENISER_CMDID, 5, T_NONE, 0, 0},
        {"#SET 65536, 1", QVRC_TOK_INVALID_TOKENISER_CMD, 5, T_NONE, 0, 0},
        {"#SET -1, 1", QVRC_TOK_INVALID_TOKENISER_CMD, 5, T_NONE, 0, 0},
        {"#SET $11, 1", QVRC_TOK_UNKNOWN_TOKENISER_CMDID, 5, T_NONE, 0, 0},
        {"#SET $foo, 1", QVRC_TOK_UNKNOWN_TOKENISER_CMDID, 5, T_NONE, 0, 0},
        // The shape of the line.
        {"#SET", QVRC_TOK_EMPTY_EXPRESSION, 4, T_NONE, 0, 0},
        {"#SET $9", QVRC_TOK_MISSING_COMMA, 7, T_NONE, 0, 0},
        {"#SET $9 1000", QVRC_TOK_MISSING_COMMA, 8, T_NONE, 0, 0},
        {"#SET $9,", QVRC_TOK_EMPTY_EXPRESSION, 8, T_NONE, 0, 0},
        {"#SET $9, 1000 : X", QVRC_TOK_UNEXPECTED_TOKEN_IN_CMD, 14, T_NONE, 0, 0},
        {"#SET $9, 100 THEN", QVRC_TOK_UNEXPECTED_TOKEN_IN_CMD, 13, T_NONE, 0, 0},
        {"#SET $9, A", QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 9, T_NONE, 0, 0},
        {"#SET $9, 2 * (3 + 400) ' comment", QVRC_SUCCESS, nOk, T_LIMIT, TOK_LIMIT_SIMPLE_ARRAY,
         806},
    };
    for (const SSetCase &sCase : aCases) {
        // SCOPED_TRACE tags every failure in this iteration with the source line, because one test
        // runs all the rows.
        SCOPED_TRACE(sCase.mpLine);
        // Each case starts from the defaults.
        TokSetDefaults(mpContext);
        EXPECT_EQ(line(sCase.mpLine), sCase.mnResult);
        if (sCase.mnResult != QVRC_SUCCESS) {
            EXPECT_EQ(TokPubErrorColumn(mpContext), sCase.mnColumn);
        }
        switch (sCase.meTarget) {
        case T_LIMIT:
            EXPECT_EQ(mpContext->maLimits[sCase.mnIndex], sCase.mnValue);
            break;
        case T_FLAG:
            // Only the row's bit is kept. mnValue is tested just for being nonzero, so the 2 in
            // the "#SET $2, -1" row means the bit must still be set after the refusal, which makes
            // it set by default.
            EXPECT_EQ(mpContext->mFlags & sCase.mnIndex, sCase.mnValue != 0 ? sCase.mnIndex : 0);
            break;
        case T_MASK:
            // The whole 32-bit mask is compared, so a negative value must arrive as its exact bit
            // pattern.
            EXPECT_EQ(mpContext->mCmpIfMask, sCase.mnValue);
            break;
        // Rows that fail before a setting is chosen check only the result and the caret; there is
        // no setting to inspect.
        case T_NONE:
            break;
        }
    }
}

// TokSetDefaults is not called here, so values set by earlier lines stay in the context while
// later, unrelated lines are compiled.
TEST_F(TokDirective, SettingsLastForTheRestOfTheSource)
{
    EXPECT_EQ(line("#SET $9, 900"), QVRC_SUCCESS);
    EXPECT_EQ(line("' other lines"), QVRC_SUCCESS);
    EXPECT_EQ(line("#SET $10, 2"), QVRC_SUCCESS);
    // Both settings hold at once: setting $10 afterwards did not put $9 back to its default of
    // 256.
    EXPECT_EQ(mpContext->maLimits[TOK_LIMIT_SIMPLE_ARRAY], 900);
    EXPECT_EQ(mpContext->maLimits[TOK_LIMIT_COMPLEX_ARRAY], 2);
    // A refused setting changes nothing.
    EXPECT_EQ(line("#SET $9, 1"), QVRC_TOK_INVALID_TOKENISER_CMDVAL);
    // The value is still 900, not the default 256, so the refused value was neither applied nor
    // used to reset the setting.
    EXPECT_EQ(mpContext->maLimits[TOK_LIMIT_SIMPLE_ARRAY], 900);
}

// With the mask at 2, the rows match a rule where a line is compiled when its value and the mask
// share a bit. 3 & 2, 0x80000002 & 2 and (1 + 1) & 2 are nonzero, so their ENDIF is compiled and
// underflows. 1 & 2 = 0 skips PRINT 1 and writes nothing. The line's shape is checked even without
// a match: "#CMPIF 1 PRINT" is a syntax error at PRINT, column 9.
TEST_F(TokDirective, CmpIfCompilesTheRestOnlyWhenTheMaskMatches)
{
    const struct {
        const char *mpLine;
        QVRESULTCODE mnResult;
        UI16 mnColumn;
        // Measured as the growth of TksPubGetSize over the line. The compiled ENDIF rows expect
        // one word even though they fail.
        UI16 mnWords; // words the line writes
    } aCases[] = {
        {"#CMPIF 1 : PRINT 1", QVRC_SUCCESS, 0, 0},
        {"#CMPIF 3 : ENDIF", QVRC_TOK_IF_NESTING_UNDERFLOW, 11, 1},
        {"#cmpif 0x80000002 : ENDIF", QVRC_TOK_IF_NESTING_UNDERFLOW, 20, 1},
        {"#CMPIF 2", QVRC_SUCCESS, 0, 0},
        {"#CMPIF 2 :", QVRC_SUCCESS, 0, 0},
        {"#CMPIF 2 : : ENDIF", QVRC_TOK_IF_NESTING_UNDERFLOW, 13, 1},
        {"#CMPIF 1 + 1 : ENDIF", QVRC_TOK_IF_NESTING_UNDERFLOW, 15, 1},
        {"#CMPIF 1 PRINT", QVRC_TOK_SYNTAX_ERROR, 9, 0},
        {"#CMPIF 2 , PRINT", QVRC_TOK_SYNTAX_ERROR, 9, 0},
        {"#CMPIF 1 2", QVRC_TOK_CONST_EXPR_ERROR, 10, 0},
        {"#CMPIF", QVRC_TOK_EMPTY_EXPRESSION, 6, 0},
        {"#CMPIF : PRINT", QVRC_TOK_EMPTY_EXPRESSION, 7, 0},
    };
    // The mask is set once for the whole table, and this loop never restores defaults, so every
    // row sees mask 2.
    ASSERT_EQ(line("#SET $cmpif, 2"), QVRC_SUCCESS);
    for (const auto &sCase : aCases) {
        SCOPED_TRACE(sCase.mpLine);
        // Recorded before each line, so the check below counts only that line's words, whatever
        // earlier rows wrote.
        UI16 nBefore = TksPubGetSize(mpContext->mpFile);
        EXPECT_EQ(line(sCase.mpLine), sCase.mnResult);
        if (sCase.mnResult != QVRC_SUCCESS) {
            EXPECT_EQ(TokPubErrorColumn(mpContext), sCase.mnColumn);
        }
        EXPECT_EQ(TksPubGetSize(mpContext->mpFile) - nBefore, sCase.mnWords);
    }
    // A skipped line does not affect the next one.
    EXPECT_EQ(line("#CMPIF 1 : PRINT 1"), QVRC_SUCCESS);
    // 1 & 2 = 0 skipped the PRINT. This ENDIF still underflows, so the skipped line opened no IF.
    EXPECT_EQ(line("ENDIF"), QVRC_TOK_IF_NESTING_UNDERFLOW);
}

// The default mask is 0: the refused $cmpif row in SetTable expects 0 after TokSetDefaults. No
// value shares a bit with 0, so even -1 is skipped. Once the mask is -1, 0 is still skipped
// because it has no bits, while 1 matches, and its ENDIF is compiled and underflows.
TEST_F(TokDirective, CmpIfWithTheDefaultMaskSkipsEverything)
{
    EXPECT_EQ(line("#CMPIF -1 : PRINT 1"), QVRC_SUCCESS);
    EXPECT_EQ(line("#SET $cmpif, -1"), QVRC_SUCCESS);
    EXPECT_EQ(line("#CMPIF 0 : PRINT 1"), QVRC_SUCCESS);
    EXPECT_EQ(line("#CMPIF 1 : ENDIF"), QVRC_TOK_IF_NESTING_UNDERFLOW);
}

// ---------------------------------------------------------------------------
// Constant expressions
// ---------------------------------------------------------------------------

namespace {

// mnValue and mpNext are checked only for successful rows; error rows fill them with 0 and "".
struct SExprCase {
    const char *mpText;
    QVRESULTCODE mnResult;
    SI32 mnValue;
    const char *mpNext; // the token left after the expression ("" at the end)
};

} // namespace

// Evaluates bare constant expressions with TokEvalConstExpr on mpContext->msLine, not through
// line(). #SET lines given to line() in the same test still set the stack depths used here.
class TokConstExpr : public TokDirective {
protected:
    QVRESULTCODE eval(const char *pText, SI32 *pnValue)
    {
        // This is EXPECT rather than ASSERT because Google Test's fatal ASSERT macros only compile
        // in functions returning void, and eval returns a result code.
        EXPECT_EQ(TknPubAttachText(&mpContext->msLine, pText), QVRC_SUCCESS);
        return TokEvalConstExpr(mpContext, pnValue);
    }
    void check(const SExprCase &sCase)
    {
        SCOPED_TRACE(sCase.mpText);
        // No row expects 12345, so a success that never stored a value shows up as a mismatch.
        SI32 nValue = 12345;
        EXPECT_EQ(eval(sCase.mpText, &nValue), sCase.mnResult);
        if (sCase.mnResult != QVRC_SUCCESS) {
            return;
        }
        EXPECT_EQ(nValue, sCase.mnValue);
        STknLINEEXTRACT *pLine = &mpContext->msLine;
        ASSERT_EQ(TknPubPeek(pLine), QVRC_SUCCESS);
        // The expression must stop in front of the row's next token and leave it unread. An empty
        // mpNext means only the line end remains, and a trailing ' comment counts as the end, as
        // in the "5 ' comment" row.
        EXPECT_TRUE(TknPubTokenEquals(pLine, sCase.mpNext) ||
                    (sCase.mpNext[0] == 0 && TknPubAtEnd(pLine)));
    }
};

// Precedence worked from the rows: 1 | 2 && 0 is 0, so | binds tighter than &&, since 1 | (2 && 0)
// would give 1. --5 is two negations, giving 5. -7 / 2 is -3, so division truncates toward zero.
// -16 >> 2 is -4, so the shift keeps the sign. !~-1 is 1 because ~-1 is 0.
TEST_F(TokConstExpr, Values)
{
    // Arithmetic wraps at 32 bits without an error. 2147483647 + 1 gives INT_MIN, INT_MIN / -1
    // stays INT_MIN, INT_MIN % -1 is 0, and 65536 * 65536 = 2^32 leaves 0. 0xFFFFFFFF is read as
    // the bit pattern -1, whereas decimal 2147483648 is refused in Errors. The last rows show that
    // ], the comma, ;, :, THEN, lower-case to and an unmatched ) end the expression and stay
    // unread.
    const SExprCase aCases[] = {
        {"2 * 3 + 4", QVRC_SUCCESS, 10, ""},
        {"10 - 2 + 3", QVRC_SUCCESS, 5, ""}, // "+" binds tighter than "-"
        {"12 / 2 * 3", QVRC_SUCCESS, 2, ""}, // "*" binds tighter than "/"
        {"3 - 1 - 1", QVRC_SUCCESS, 1, ""},  // equal operators associate to the left
        {"100 / 10 / 5", QVRC_SUCCESS, 2, ""},
        {"1 + 2 == 3", QVRC_SUCCESS, 1, ""},
        {"1 | 2 && 0", QVRC_SUCCESS, 0, ""},
        {"(1 + 2) * 3", QVRC_SUCCESS, 9, ""},
        {"-5", QVRC_SUCCESS, -5, ""},
        {"- -5", QVRC_SUCCESS, 5, ""},
        {"--5", QVRC_SUCCESS, 5, ""},
        {"+3", QVRC_SUCCESS, 3, ""},
        {"!0", QVRC_SUCCESS, 1, ""},
        {"!7", QVRC_SUCCESS, 0, ""},
        {"!~-1", QVRC_SUCCESS, 1, ""},
        {"~0", QVRC_SUCCESS, -1, ""},
        {"-2 * 3", QVRC_SUCCESS, -6, ""},
        {"2 * -3 + 1", QVRC_SUCCESS, -5, ""},
        {"1 << 4", QVRC_SUCCESS, 16, ""},
        {"1 << 33", QVRC_SUCCESS, 2, ""}, // shift counts use their low 5 bits
        {"-16 >> 2", QVRC_SUCCESS, -4, ""},
        {"7 % 3", QVRC_SUCCESS, 1, ""},
        {"-7 / 2", QVRC_SUCCESS, -3, ""},
        {"H'FF", QVRC_SUCCESS, 255, ""},
        {"B'101", QVRC_SUCCESS, 5, ""},
        {"O'17", QVRC_SUCCESS, 15, ""},
        {"D'12", QVRC_SUCCESS, 12, ""},
        {"0x10 | 1", QVRC_SUCCESS, 17, ""},
        {"6 & 3", QVRC_SUCCESS, 2, ""},
        {"6 ^ 3", QVRC_SUCCESS, 5, ""},
        {"2 && 3", QVRC_SUCCESS, 1, ""},
        {"1 ^^ 1", QVRC_SUCCESS, 0, ""},
        {"0 ^^ 5", QVRC_SUCCESS, 1, ""},
        {"0 || 2", QVRC_SUCCESS, 1, ""},
        {"5 > 3", QVRC_SUCCESS, 1, ""},
        {"5 <= 5", QVRC_SUCCESS, 1, ""},
        {"5 < 5", QVRC_SUCCESS, 0, ""},
        {"3 >= 4", QVRC_SUCCESS, 0, ""},
        {"2 != 2", QVRC_SUCCESS, 0, ""},
        {"0xFFFFFFFF", QVRC_SUCCESS, -1, ""},
        {"2147483647 + 1", QVRC_SUCCESS, INT_MIN, ""},
        {"(-2147483647 - 1) / -1", QVRC_SUCCESS, INT_MIN, ""},
        {"(-2147483647 - 1) % -1", QVRC_SUCCESS, 0, ""},
        {"65536 * 65536", QVRC_SUCCESS, 0, ""},
        // Where an expression ends.
        {"5 ] X", QVRC_SUCCESS, 5, "]"},
        {"5, 6", QVRC_SUCCESS, 5, ","},
        {"5 ; 6", QVRC_SUCCESS, 5, ";"},
        {"5 : 6", QVRC_SUCCESS, 5, ":"},
        {"5 THEN", QVRC_SUCCESS, 5, "THEN"},
        {"5 to 9", QVRC_SUCCESS, 5, "to"},
        {"(5) ) 1", QVRC_SUCCESS, 5, ")"},
        {"5 ' comment", QVRC_SUCCESS, 5, ""},
    };
    for (const SExprCase &sCase : aCases) {
        check(sCase);
    }
}

TEST_F(TokConstExpr, Errors)
{
    // check() compares no column here, only the result. "(1 / 0" reports the division by zero, not
    // the unclosed bracket. "1 2" gives CONST_EXPR_ERROR, while TokExpr's code compiler reports
    // UNEXPECTED_TOKEN_IN_EXPR for the same text. = is not an operator here, so "1 = 1" stops on
    // an unexpected token. The nine nested constants overflow the default constant stack of 8.
    const SExprCase aCases[] = {
        {"", QVRC_TOK_EMPTY_EXPRESSION, 0, ""},
        {", 1", QVRC_TOK_EMPTY_EXPRESSION, 0, ""},
        {"THEN", QVRC_TOK_EMPTY_EXPRESSION, 0, ""},
        {"1 +", QVRC_TOK_EXPRESSION_INCOMPLETE, 0, ""},
        {"(", QVRC_TOK_EXPRESSION_INCOMPLETE, 0, ""},
        {"()", QVRC_TOK_EXPRESSION_INCOMPLETE, 0, ""},
        {"(1", QVRC_TOK_MISSING_CLOSE_BRACKET, 0, ""},
        {"(1 / 0", QVRC_TOK_DIVIDE_BY_0_IN_CONST_EXPR, 0, ""},
        {"* 2", QVRC_TOK_UNEXPECTED_OPERATOR_IN_EXPR, 0, ""},
        {"1 ~ 2", QVRC_TOK_UNEXPECTED_OPERATOR_IN_EXPR, 0, ""},
        {"1 (2)", QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 0, ""},
        {"1 / 0", QVRC_TOK_DIVIDE_BY_0_IN_CONST_EXPR, 0, ""},
        {"5 % (3 - 3)", QVRC_TOK_DIVIDE_BY_0_IN_CONST_EXPR, 0, ""},
        {"1 2", QVRC_TOK_CONST_EXPR_ERROR, 0, ""},
        {"\"a\"", QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 0, ""},
        {"1 = 1", QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 0, ""},
        {"@", QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 0, ""},
        {"\xC4", QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 0, ""},
        {"Unknown", QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 0, ""},
        {"1 + STRLEN(A$)", QVRC_TOK_EXPRESSION_NOT_CONSTANT, 0, ""},
        {"UARTCLOSE", QVRC_TOK_SUBROUTINE_IN_EXPR, 0, ""},
        {"2147483648", QVRC_TKN_CONSTANT_TOO_BIG, 0, ""},
        {"B'102", QVRC_TKN_INVALID_CONSTANT_CHAR, 0, ""},
        {"H' FF", QVRC_TKN_UNEXPECTED_WHITESPACE_IN_CONST, 0, ""},
        {"1+(2+(3+(4+(5+(6+(7+(8+(9))))))))", QVRC_TOK_CONST_STACK_OVERFLOW, 0, ""},
        {"1 + \"abc", QVRC_TKN_UNTERMINATED_STRING, 0, ""},
    };
    for (const SExprCase &sCase : aCases) {
        check(sCase);
    }
}

TEST_F(TokConstExpr, StackDepthsFollowTheSettings)
{
    SI32 nValue = 0;
    const char *pNine = "1+(2+(3+(4+(5+(6+(7+(8+(9))))))))";
    // Raising $4 from the default 8 to 9 lets the nine nested constants fit, and they sum to 1 + 2
    // + ... + 9 = 45.
    ASSERT_EQ(line("#SET $4, 9"), QVRC_SUCCESS);
    EXPECT_EQ(eval(pNine, &nValue), QVRC_SUCCESS);
    EXPECT_EQ(nValue, 45);

    // The operator stack never gets below 16 entries.
    ASSERT_EQ(line("#SET $3, 8"), QVRC_SUCCESS);
    // With $3 at 8, sixteen nested brackets still evaluate and seventeen overflow. After $3 is set
    // to 40, seventeen pass and the value is the 1 inside them.
    const std::string s16 = std::string(16, '(') + "1" + std::string(16, ')');
    EXPECT_EQ(eval(s16.c_str(), &nValue), QVRC_SUCCESS);
    const std::string s17 = std::string(17, '(') + "1" + std::string(17, ')');
    EXPECT_EQ(eval(s17.c_str(), &nValue), QVRC_TOK_EXPR_RPN_OVERFLOW);
    ASSERT_EQ(line("#SET $3, 40"), QVRC_SUCCESS);
    EXPECT_EQ(eval(s17.c_str(), &nValue), QVRC_SUCCESS);
    EXPECT_EQ(nValue, 1);
}
