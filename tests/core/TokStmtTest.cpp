// The statement parsers in both engine variants: what each refuses, with the
// column the caret goes to, the nest stack's limit, and the rules CASE items
// follow. The instruction layouts themselves are checked by the corpus in
// tests/compiler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TokTestSupport.h"

namespace {

// The helpers are public because expectCase is a free function and can reach mpContext only
// through them.
class TokStmt : public TokFolderTest {
public:
    // Closes and reopens the context, discarding its result, so each case starts with no names
    // declared and an empty nest stack.
    void restart()
    {
        (void)close(true);
        open();
    }
    QVRESULTCODE compile(const std::string &sLine) { return line(sLine); }
    STokCONTEXT *context() { return mpContext; }

protected:
    void SetUp() override
    {
        TokFolderTest::SetUp();
        open();
    }
};

struct SStmtCase {
    std::vector<std::string> maLines; // all compile but the last
    QVRESULTCODE mnResult;            // answer to the last line
    UI16 mnColumn;                    // where the report's caret goes
};

// Compiles a case in a fresh context.
void expectCase(TokStmt &sTest, const SStmtCase &sCase)
{
    // Tags any failure with the case's last line, so a failing row in the long table can be
    // identified.
    SCOPED_TRACE(sCase.maLines.back());
    sTest.restart();
    // The i + 1 < size test stops before the last line. An ASSERT failure here returns only from
    // expectCase, so the test's later cases still run.
    for (size_t i = 0; i + 1 < sCase.maLines.size(); ++i) {
        ASSERT_EQ(sTest.compile(sCase.maLines[i]), QVRC_SUCCESS) << sCase.maLines[i];
    }
    EXPECT_EQ(sTest.compile(sCase.maLines.back()), sCase.mnResult);
    // The column is only meaningful for a refused line.
    if (sCase.mnResult != QVRC_SUCCESS) {
        EXPECT_EQ(TokPubErrorColumn(sTest.context()), sCase.mnColumn);
    }
}

} // namespace

// Each case compiles in a fresh context: its setup lines succeed, its last
// line is refused with the code at the column.
TEST_F(TokStmt, RefusedStatementsAreReportedAtTheirToken)
{
    // Columns are zero-based byte offsets into the last line. For example, in "IF A PRINT A" the
    // offsets I=0, F=1, space=2, A=3, space=4 put the caret at 5, on PRINT where THEN was
    // expected. Block-end mismatches and underflows point at 0, the statement's word. "FOR X"
    // fails because X was never declared.
    const std::vector<SStmtCase> aCases = {
        // Blocks
        {{"DIM A", "IF A PRINT A"}, QVRC_TOK_MISSING_THEN, 5},
        {{"DIM A", "IF A THEN PRINT A"}, QVRC_TOK_NOT_END_OF_STATEMENT, 10},
        {{"DIM S$", "IF STRING S$ THEN"}, QVRC_TOK_TYPE_MISMATCH, 3},
        {{"DIM S$", "WHILE S$"}, QVRC_TOK_TYPE_MISMATCH, 6},
        {{"ELSE"}, QVRC_TOK_IF_NESTING_UNDERFLOW, 0},
        {{"DIM A", "IF A THEN", "ELSE", "ELSEIF A THEN"}, QVRC_TOK_BLOCK_END_MISMATCH, 0},
        {{"DIM A", "WHILE A", "ENDIF"}, QVRC_TOK_BLOCK_END_MISMATCH, 0},
        {{"DIM A", "DO", "ENDWHILE"}, QVRC_TOK_BLOCK_END_MISMATCH, 0},
        {{"DIM A", "WHILE A", "UNTIL A"}, QVRC_TOK_BLOCK_END_MISMATCH, 0},
        {{"DOWHILE 1"}, QVRC_TOK_IF_NESTING_UNDERFLOW, 0},
        {{"DIM A", "FOR A = 1 TO 2", "ENDWHILE"}, QVRC_TOK_BLOCK_END_MISMATCH, 0},
        // FOR
        {{"FOR 1 = 1 TO 2"}, QVRC_TOK_VARIABLE_EXPECTED, 4},
        {{"FOR"}, QVRC_TOK_VARIABLE_EXPECTED, 3},
        {{"FOR X = 1 TO 2"}, QVRC_TOK_VARIABLE_EXPECTED, 4},
        {{"DIM A", "FOR A 1 TO 2"}, QVRC_TOK_MISSING_EQUAL, 6},
        {{"DIM A", "FOR A = 1 UPTO 2"}, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 10},
        {{"DIM A", "FOR A = 1 STEP 2"}, QVRC_TOK_EXPECTED_TO_OR_DOWNTO, 10},
        {{"DIM A", "FOR A = 1 TO 2 BY 3"}, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 15},
        {{"DIM A", "FOR A = 1 TO 2 ELSE"}, QVRC_TOK_EXPECTING_STEP, 15},
        {{"DIM S$", "FOR S$ = \"a\" TO 2"}, QVRC_TOK_TYPE_MISMATCH, 4},
        {{"DIM N[3], I", "FOR N[I] = 1 TO 2"}, QVRC_TOK_VARINDEX_NOT_ALLOWED, 6},
        {{"DIM N[3]", "FOR N[3] = 1 TO 2"}, QVRC_TOK_ARRINDEX_OUTOF_RANGE, 6},
        {{"DIM N[3]", "FOR N = 1 TO 2"}, QVRC_TOK_MISSING_OPEN_SQUARE_BRACKET, 6},
        // BREAK and CONTINUE
        {{"BREAK"}, QVRC_TOK_UNEXPECTED_BREAK, 0},
        {{"DIM A", "IF A THEN", "CONTINUE"}, QVRC_TOK_UNEXPECTED_CONTINUE, 0},
        {{"DIM A", "DO", "SELECT A", "CONTINUE"}, QVRC_TOK_UNEXPECTED_CONTINUE, 0},
        // SELECT and CASE
        {{"DIM S$", "SELECT S$"}, QVRC_TOK_TYPE_MISMATCH, 7},
        {{"SELECT"}, QVRC_TOK_EMPTY_EXPRESSION, 6},
        {{"CASE 1"}, QVRC_TOK_UNEXPECTED_CASE, 0},
        {{"DIM A", "SELECT A", "WHILE A", "CASE 1"}, QVRC_TOK_UNEXPECTED_CASE, 0},
        {{"DIM A", "SELECT A", "CASE"}, QVRC_TOK_INCOMPLETE_STATEMENT, 4},
        {{"DIM A", "SELECT A", "CASE ELSE"}, QVRC_TOK_MISSING_CASE_XX, 5},
        {{"DIM A", "SELECT A", "CASE 1", "CASE ELSE", "CASE ELSE"}, QVRC_TOK_UNEXPECTED_CASE, 0},
        {{"DIM A", "SELECT A", "CASE A"}, QVRC_TOK_EXPRESSION_NOT_CONSTANT, 5},
        {{"DIM A", "SELECT A", "CASE 1 THEN"}, QVRC_TOK_UNEXPECTED_TOKEN_IN_CMD, 7},
        {{"DIM A", "SELECT A", "CASE 1, 2 TO 3"}, QVRC_TOK_UNEXPECTED_TOKEN_IN_CMD, 10},
        {{"DIM A", "SELECT A", "CASE 1 TO 2, 3"}, QVRC_TOK_UNEXPECTED_TOKEN_IN_CMD, 11},
        {{"DIM A", "SELECT A", "CASE 3 TO 3"}, QVRC_TOK_ILLEGAL_CASE_RANGE, 10},
        {{"DIM A", "SELECT A", "CASE 1"}, QVRC_SUCCESS, 0},
        {{"DIM A", "SELECT A", "ENDSELECT"}, QVRC_TOK_MISSING_CASE_ELSE, 0},
        {{"DIM A", "SELECT A", "CASE 1", "IF A THEN", "CASE ELSE", "ENDSELECT"},
         QVRC_TOK_BLOCK_END_MISMATCH,
         0},
        {{"ENDSELECT"}, QVRC_TOK_IF_NESTING_UNDERFLOW, 0},
        // PRINT and SPRINT
        {{"PRINT 5"}, QVRC_TOK_UNKNOWN_VARIABLE_TYPE, 6},
        {{"PRINT -A"}, QVRC_TOK_UNKNOWN_VARIABLE_TYPE, 6},
        {{"PRINT #1, 2"}, QVRC_TOK_CHANNEL_NOT_ALLOWED, 6},
        {{"DIM A", "PRINT A : PRINT A B"}, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 18},
        {{"DIM A", "PRINT A $"}, QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, 8},
        {{"PRINT INTEGER.X 1"}, QVRC_TOK_SYNTAX_ERROR, 14},
        {{"PRINT INTEGER.5 1"}, QVRC_TOK_SYNTAX_ERROR, 14},
        {{"PRINT INTEGER.H'10"}, QVRC_TOK_SYNTAX_ERROR, 16},
        {{"PRINT ULONG.B'Z"}, QVRC_TOK_SYNTAX_ERROR, 14},
        {{"PRINT INTEGER."}, QVRC_TOK_SYNTAX_ERROR, 14},
        {{"PRINT INTEGER"}, QVRC_TOK_EMPTY_EXPRESSION, 13},
        {{"DIM S$", "SPRINT S$, 1"}, QVRC_TOK_CHANNEL_MISSING, 7},
        {{"DIM S$", "SPRINT #S$ 1"}, QVRC_TOK_MISSING_COMMA, 11},
        {{"DIM A", "SPRINT #A, 1"}, QVRC_TOK_TYPE_MISMATCH, 8},
        // Events and error handlers
        {{"ONEVENT"}, QVRC_TOK_UNKNOWN_SYMBOL, 7},
        {{"ONEVENT EVFOO CALL F"}, QVRC_TOK_UNKNOWN_SYMBOL, 8},
        {{"ONEVENT EVTMR0"}, QVRC_TOK_SYNTAX_ERROR, 14},
        {{"ONEVENT EVTMR0 CALL"}, QVRC_TOK_UNKNOWN_EVENTFUNC, 19},
        {{"DIM F", "ONEVENT EVTMR0 CALL F"}, QVRC_TOK_UNKNOWN_EVENTFUNC, 20},
        {{"SUB S()", "ENDSUB", "ONEVENT EVTMR0 CALL S"}, QVRC_TOK_TOKEN_IS_NOT_FUNCTION, 20},
        {{"FUNCTION F$()", "ENDFUNC \"\"", "ONEVENT EVTMR0 CALL F$"},
         QVRC_TOK_INCOMPATIBLE_ROUTINE,
         20},
        {{"FUNCTION F(A)", "ENDFUNC 0", "ONEVENT EVTMR0 CALL F"},
         QVRC_TOK_INCOMPATIBLE_ROUTINE,
         20},
        {{"FUNCTION F(A$)", "ENDFUNC 0", "ONEVENT EVMSGAPP CALL F"},
         QVRC_TOK_INCOMPATIBLE_ROUTINE,
         22},
        {{"FUNCTION F(A, B)", "ENDFUNC 0", "ONEVENT EVMSGAPP CALL F"}, QVRC_SUCCESS, 0},
        {{"FUNCTION F()", "ENDFUNC 0", "ONEVENT EVTMR0 CALL F X"},
         QVRC_TOK_NOT_END_OF_STATEMENT,
         22},
        {{"ONERROR"}, QVRC_TOK_SYNTAX_ERROR, 7},
        {{"ONERROR RESUME"}, QVRC_TOK_SYNTAX_ERROR, 8},
        {{"ONFATALERROR REDO"}, QVRC_TOK_UNKNOWN_ERRHANDLER, 17},
        {{"ONERROR NEXT Nowhere"}, QVRC_TOK_UNKNOWN_ERRHANDLER, 13},
        {{"FUNCTION F()", "ENDFUNC 0", "ONERROR NEXT F"}, QVRC_TOK_TOKEN_IS_NOT_SUBROUTINE, 13},
        {{"SUB S(A)", "ENDSUB", "ONFATALERROR REDO S"}, QVRC_TOK_INCOMPATIBLE_ROUTINE, 18},
        {{"ONERROR EXIT NOW"}, QVRC_TOK_NOT_END_OF_STATEMENT, 13},
        {{"THROWEVENT"}, QVRC_TOK_UNKNOWN_SYMBOL, 10},
        {{"THROWEVENT EVFOO"}, QVRC_TOK_UNKNOWN_SYMBOL, 11},
        {{"THROWEVENT EVTMR0 1"}, QVRC_TOK_NOT_END_OF_STATEMENT, 18},
        {{"WAITEVENT 1"}, QVRC_TOK_NOT_END_OF_STATEMENT, 10},
        {{"STOP 1"}, QVRC_TOK_NOT_END_OF_STATEMENT, 5},
        // BP
        {{"BP"}, QVRC_TOK_EMPTY_EXPRESSION, 2},
        {{"BP 65536"}, QVRC_TOK_VALUE_OUT_OF_BOUND, 3},
        {{"BP -1"}, QVRC_TOK_VALUE_OUT_OF_BOUND, 3},
        {{"BP 65535 : BP 0 : BP 2 * 8"}, QVRC_SUCCESS, 0},
        {{"DIM A", "BP A"}, QVRC_TOK_EXPRESSION_NOT_CONSTANT, 3},
        // Assignments
        {{"DIM A", "A"}, QVRC_TOK_MISSING_EQUAL, 1},
        {{"DIM A", "A == 1"}, QVRC_TOK_MISSING_EQUAL, 2},
        {{"DIM A", "A[1] = 1"}, QVRC_TOK_VARIABLE_NOT_AN_ARRAY, 1},
        {{"DIM N[2]", "N = 1"}, QVRC_TOK_MISSING_OPEN_SQUARE_BRACKET, 2},
        {{"DIM N[2]", "N[-1] = 1"}, QVRC_TOK_ARRINDEX_OUTOF_RANGE, 2},
        {{"DIM N[2]", "N[1] 1"}, QVRC_TOK_MISSING_EQUAL, 5},
        {{"DIM N[2], S$", "N(1) = S$"}, QVRC_TOK_TYPE_MISMATCH, 7},
    };
    // Each case gets a fresh context through expectCase, so the cases do not affect one another.
    for (const SStmtCase &sCase : aCases) {
        expectCase(*this, sCase);
    }
}

// Sixteen open blocks fit the nest stack, a seventeenth does not; an IF takes
// two entries. A statement refused for the depth writes nothing but its
// STATEMENT and the caret stays at its word.
TEST_F(TokStmt, NestStackHoldsSixteenEntries)
{
    // A is declared so that each WHILE has a valid condition.
    ASSERT_EQ(line("DIM A"), QVRC_SUCCESS);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(line("WHILE A"), QVRC_SUCCESS) << i;
    }
    // The seventeenth block is refused, and the caret goes to column 0, the DO word.
    EXPECT_EQ(line("DO"), QVRC_TOK_IF_NESTING_OVERFLOW);
    EXPECT_EQ(TokPubErrorColumn(mpContext), 0);

    (void)close(true);
    open();
    ASSERT_EQ(line("DIM A"), QVRC_SUCCESS);
    // An IF uses two entries, so eight IFs fill the sixteen slots and a ninth overflows.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(line("IF A THEN"), QVRC_SUCCESS) << i;
    }
    EXPECT_EQ(line("IF A THEN"), QVRC_TOK_IF_NESTING_OVERFLOW);
    (void)close(true);
    open();
    ASSERT_EQ(line("DIM A"), QVRC_SUCCESS);
    // Each FOR takes one entry here: 14 FORs plus the two entries of SELECT make 16, so the WHILE
    // that follows overflows.
    for (int i = 0; i < 14; ++i) {
        ASSERT_EQ(line("FOR A = 1 TO 2"), QVRC_SUCCESS) << i;
    }
    ASSERT_EQ(line("SELECT A"), QVRC_SUCCESS) << "SELECT takes two entries";
    EXPECT_EQ(line("WHILE A"), QVRC_TOK_IF_NESTING_OVERFLOW);
}

// A value matches one CASE item of its SELECT only: values, ranges and lists
// are checked against every earlier item, signed or unsigned as the selector.
TEST_F(TokStmt, CaseItemsOfOneSelectNeverOverlap)
{
    // Each item is checked as the selector type reads it. For signed A, "CASE -1" and "CASE
    // 0xFFFFFFFF" are the same 32-bit value, so they collide, while 0x80000000 lies outside 1 TO
    // 0x7FFFFFFF. For ULONG U, −1 reads as the largest value, so "-1 TO 1" is an empty range,
    // blamed at column 11 on its upper bound.
    const struct {
        const char *mpSelector; // the SELECT's type word and selector
        std::vector<const char *> maItems;
        QVRESULTCODE mnLast; // answer to the last item
        UI16 mnColumn;       // of a refused item
    } aCases[] = {
        {"A", {"CASE 2", "CASE 1, 2"}, QVRC_TOK_CASE_DUPLICATE, 5},
        {"A", {"CASE 1, 2, 1"}, QVRC_TOK_CASE_DUPLICATE, 11},
        {"A", {"CASE 1 TO 5", "CASE 5 TO 9"}, QVRC_TOK_CASE_DUPLICATE, 5},
        {"A", {"CASE 1 TO 5", "CASE 6 TO 9", "CASE 0", "CASE 10"}, QVRC_SUCCESS, 0},
        {"A", {"CASE 3, 8", "CASE 4 TO 7", "CASE 7 TO 7 + 1"}, QVRC_TOK_CASE_DUPLICATE, 5},
        {"A", {"CASE -5 TO 5", "CASE -1"}, QVRC_TOK_CASE_DUPLICATE, 5},
        {"A", {"CASE -1", "CASE 0xFFFFFFFF"}, QVRC_TOK_CASE_DUPLICATE, 5},
        {"A", {"CASE -1 TO 1"}, QVRC_SUCCESS, 0},
        {"ULONG U", {"CASE -1 TO 1"}, QVRC_TOK_ILLEGAL_CASE_RANGE, 11},
        {"ULONG U", {"CASE 1 TO 0x80000000", "CASE -1"}, QVRC_SUCCESS, 0},
        {"A", {"CASE 1 TO 0x7FFFFFFF", "CASE 0x80000000"}, QVRC_SUCCESS, 0},
        {"A", {"CASE 1", "CASE ELSE"}, QVRC_SUCCESS, 0},
        {"A", {"CASE 1", "WHILE A", "ENDWHILE", "CASE 1"}, QVRC_TOK_CASE_DUPLICATE, 5},
    };
    for (const auto &sCase : aCases) {
        SCOPED_TRACE(sCase.mpSelector);
        // The setup declares both a signed and a ULONG variable, so any selector text works. The
        // SELECT line carries the selector, and the items are appended after it, with the last
        // item being the line that is judged.
        SStmtCase sLines = {{"DIM A, U AS ULONG", std::string("SELECT ") + sCase.mpSelector},
                            sCase.mnLast,
                            sCase.mnColumn};
        sLines.maLines.insert(sLines.maLines.end(), sCase.maItems.begin(), sCase.maItems.end());
        expectCase(*this, sLines);
    }
}

// Blocks may close on the line that opens them, and every SELECT, loop and IF
// left closed leaves the nest stack empty.
TEST_F(TokStmt, BlocksOnOneLineCloseCompletely)
{
    // Each line opens and closes its block between colons, so nothing stays on the nest stack
    // between lines.
    for (const char *pLine : {
             "DIM A, N[3]",
             "IF A THEN : A = 1 : ELSEIF A > 2 THEN : ELSE : ENDIF",
             "WHILE A : BREAK : CONTINUE : ENDWHILE",
             "DO : CONTINUE : BREAK : UNTIL A : DO : DOWHILE A",
             "FOR N[2] = 5 DOWNTO 1 STEP 2 : BREAK : CONTINUE : NEXT",
             "SELECT A : CASE 1 : BREAK : CASE ELSE : ENDSELECT",
         }) {
        EXPECT_EQ(line(pLine), QVRC_SUCCESS) << pLine;
    }
    // The end-of-program check passes only when no block is left open, and mTos −1 confirms the
    // stack is empty.
    EXPECT_EQ(TokPubCheckEnd(mpContext), QVRC_SUCCESS);
    EXPECT_EQ(mpContext->mpNest->mTos, -1);
}
