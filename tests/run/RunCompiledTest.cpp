// Programs compiled by the engine's own compiler and run: a table of sources
// with the output and the end each must give. They check the runtime against
// the instruction layouts the compiler really writes (loops, SELECT, calls
// with BYREF and BYVAL arguments, error handlers, SPRINT), at the edge values
// of the integer semantics.
#include "RunTestSupport.h"

namespace {

// One program: its source, the exact text it must print to the host's output (for a failing
// program, what it printed before the failure), and the code the run must end with.
struct SProgramCase {
    const char *mpName;
    const char *mpSource; // lines separated by '\n'
    const char *mpOutput;
    QVRESULTCODE mEnd;
};

// clang-format off
const SProgramCase gaCases[] = {
    {"integer edges",
     "DIM M, Z, B\n"
     "M = -1\n"
     "Z = 2147483647\n"
     "Z = Z + 1\n"
     "PRINT INTEGER Z; \" \"; INTEGER Z / M; \" \"; INTEGER Z % M; \"\\n\"\n"
     "B = 32\n"
     "PRINT INTEGER 1 << B; \" \"; INTEGER -8 >> 1; \" \"; INTEGER.H' Z >> (B + 3); \"\\n\"\n"
     "PRINT INTEGER 7 / -2; \" \"; INTEGER -7 % 2; \" \"; INTEGER.B' 5; \"\\n\"\n",
     "-2147483648 -2147483648 0\n1 -4 F0000000\n-3 -1 00000000000000000000000000000101\n",
     QVRC_RUN_END},
    {"division by zero",
     "DIM Z\n"
     "PRINT \"before\\n\"\n"
     "PRINT INTEGER 5 / Z\n"
     "PRINT \"after\\n\"\n",
     "before\n", QVRC_RUN_DIVIDE_BY_0},
    {"error handler resumes",
     "DIM Z, N\n"
     "SUB Fix()\n"
     "  N = N + 1\n"
     "  PRINT \"handled \"; INTEGER.H' GETLASTERROR(); \"\\n\"\n"
     "ENDSUB\n"
     "ONERROR NEXT Fix\n"
     "PRINT INTEGER 5 / Z; \"not printed\\n\"\n"
     "PRINT \"after \"; INTEGER N; \"\\n\"\n",
     "handled 00000602\nafter 1\n", QVRC_RUN_END},
    {"loops and select",
     "DIM I, S\n"
     "FOR I = 1 TO 10\n"
     "  SELECT I\n"
     "  CASE 1, 2\n"
     "    S = S + 100\n"
     "  CASE 3 TO 7\n"
     "    S = S + 10\n"
     "  CASE ELSE\n"
     "    S = S + 1\n"
     "  ENDSELECT\n"
     "NEXT\n"
     "I = 0\n"
     "WHILE I < 5\n"
     "  I = I + 1\n"
     "  IF I == 3 THEN\n"
     "    CONTINUE\n"
     "  ENDIF\n"
     "  PRINT INTEGER I\n"
     "ENDWHILE\n"
     "PRINT \" \"; INTEGER S; \"\\n\"\n",
     "1245 253\n", QVRC_RUN_END},
    {"routines, arguments and recursion",
     "DIM R$, N, K\n"
     "FUNCTION Fib(X)\n"
     "  IF X < 2 THEN\n"
     "    EXITFUNC X\n"
     "  ENDIF\n"
     "ENDFUNC Fib(X - 1) + Fib(X - 2)\n"
     "SUB AddTo(BYREF S$, BYVAL T$, BYREF C)\n"
     "  S$ = S$ + T$\n"
     "  T$ = \"changed\"\n"
     "  C = C + 1\n"
     "ENDSUB\n"
     "PRINT INTEGER Fib(7); \"\\n\"\n"
     "FOR K = 1 TO 3\n"
     "  AddTo(R$, \"ab\", N)\n"
     "NEXT\n"
     "PRINT R$; \" \"; INTEGER N; \"\\n\"\n",
     "13\nababab 3\n", QVRC_RUN_END},
    {"recursion beyond the nest depth",
     "DIM D\n"
     "SUB Down()\n"
     "  D = D + 1\n"
     "  Down()\n"
     "ENDSUB\n"
     "Down()\n",
     "", QVRC_RUN_USER_RTN_NEST_OVERFLOW},
    {"arrays at their bounds",
     "DIM A[5], S$[2], I\n"
     "A[4] = 44\n"
     "S$[1] = \"last\"\n"
     "PRINT INTEGER A[4]; \" \"; S$[1]; \"\\n\"\n"
     "I = 5\n"
     "A[I] = 1\n",
     "44 last\n", QVRC_RUN_INDEX_TOO_LARGE},
    {"sprint",
     "DIM T$\n"
     "T$ = \"old\"\n"
     "SPRINT #T$, \"n=\"; INTEGER 42, INTEGER.H' 255\n"
     "PRINT \"[\"; T$; \"]\\n\"\n",
     "[n=42\t000000FF]\n", QVRC_RUN_END},
};
// clang-format on

TEST_F(RunTest, CompiledProgramsPrintWhatTheLanguageSays)
{
    // In the integer edges case, 2147483647 + 1 wraps to -2147483648. Dividing that by -1 stays
    // -2147483648 with remainder 0, and a shift by 32 leaves 1 unchanged. Right shifts keep the
    // sign: -8 >> 1 is -4, and the wrapped Z >> 35 acts as >> 3, giving F0000000. Division and
    // remainder round toward zero: 7 / -2 is -3 and -7 % 2 is -1.
    for (const SProgramCase &c : gaCases) {
        SCOPED_TRACE(c.mpName);
        // The host collects output across the loop, so it is cleared for each case.
        mHost.msOut.clear();
        EXPECT_EQ(compileAndRun(c.mpSource), c.mEnd);
        EXPECT_EQ(mHost.msOut, c.mpOutput);
        // Whatever the end, errors and the nest overflow included, both stacks and the nest must
        // be empty afterwards.
        EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
        EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
        EXPECT_EQ(RunPubNestDepth(mpRun), 0);
    }
}

} // namespace
