// Built-in routines about the system and the circular buffers: the last
// error, system information, the stores the terminal lacks, messages to the
// program itself, and the two shared circular-buffer slots. Also: the routine
// tables agree with the terminal's name table entry by entry.
#include <climits>

#include "Msc/MscPublic.h"
#include "RunBiTestSupport.h"

namespace {

// Every built-in of the name table has a routine under its id, with the same
// letters; every other index of the tables is unused.
TEST_F(RunBiTest, RoutineTablesMatchTheNameTable)
{
    // The default tables hold functions and subs apart, each in two groups; a built-in's id yields
    // its group and its index.
    const SRunBUILTINTABLE *pTable = RunPubDefaultBuiltins();
    const STokTARGETTABLES *pNames = TokPubTargetTables();
    int nBuiltins = 0;
    int nRoutines = 0;
    for (UI16 i = 0; i < pNames->mNameCount; ++i) {
        const STokNAMEENTRY &e = pNames->mpNames[i];
        if (!TokPubIsBuiltin(e)) {
            continue;
        }
        ++nBuiltins;
        UI8 nGroup = TokPubBuiltinGroup(e.mId);
        UI8 nIndex = TokPubBuiltinIndex(e.mId);
        bool fFunction = TokPubIsFunction(e);
        // Only groups 0 and 1 exist, and the index must lie within the count of that group's
        // function or sub table.
        ASSERT_LT(nGroup, 2) << e.msKey.mpName;
        ASSERT_LT(nIndex, fFunction ? pTable->mNumFuncs[nGroup] : pTable->mNumSubs[nGroup]);
        const SRunBUILTINENTRY &r =
            (fFunction ? pTable->mpFuncs[nGroup] : pTable->mpSubs[nGroup])[nIndex];
        ASSERT_NE(r.mpfRoutine, nullptr) << e.msKey.mpName;
        // The routine's argument letters and result letter must equal the name entry's, letter for
        // letter.
        EXPECT_STREQ(r.mpLetters, e.mpLetters) << e.msKey.mpName;
        EXPECT_EQ(r.mResult, TokPubResultLetter(e)) << e.msKey.mpName;
    }
    // Every filled slot of both groups is counted; when this equals the 77 built-in names, no
    // filled slot is left that no name reaches, unless two names share one slot.
    for (UI16 g = 0; g < 2; ++g) {
        for (UI16 i = 0; i < pTable->mNumFuncs[g]; ++i) {
            nRoutines += pTable->mpFuncs[g][i].mpfRoutine != nullptr;
        }
        for (UI16 i = 0; i < pTable->mNumSubs[g]; ++i) {
            nRoutines += pTable->mpSubs[g][i].mpfRoutine != nullptr;
        }
    }
    EXPECT_EQ(nBuiltins, 77);
    EXPECT_EQ(nRoutines, 77);
}

// Every routine, called with the extreme values of its argument types, answers
// without harm: the strings it may change stay within their limit, and the
// stacks are cleared as usual.
TEST_F(RunBiTest, EveryRoutineTakesWildArguments)
{
    // Marks the port as open for every call in this test.
    mServices.mfPortOpen = true;
    // Values at the edges of the signed range, of 16 bits and of a byte, and at the string limit
    // of 65280, each with its neighbours.
    const SI32 aValues[] = {INT_MIN, -65536, -1, 0, 1, 255, 256, 65280, 65535, 65536, INT_MAX};
    // An empty text, a lone backslash that starts an escape with nothing after it, and a
    // full-limit text of 0xFF bytes.
    const std::string aTexts[] = {"", "\\", std::string(STR_MAX_STRING_SIZE, '\xFF')};
    const STokTARGETTABLES *pNames = TokPubTargetTables();
    for (UI16 i = 0; i < pNames->mNameCount; ++i) {
        const STokNAMEENTRY &e = pNames->mpNames[i];
        if (!TokPubIsBuiltin(e)) {
            continue;
        }
        for (SI32 nValue : aValues) {
            for (const std::string &sText : aTexts) {
                SCOPED_TRACE(std::string(e.msKey.mpName) + " " + std::to_string(nValue));
                std::vector<BiArg> aArgs;
                UI16 nString = 0;
                // Each argument letter picks its form: 'D' takes the value, 'E' the text, and 'e'
                // a fresh string variable holding the text, numbered from 0. Any other letter
                // takes integer variable 1 holding the value, which all such arguments share.
                for (const char *p = TokPubArgLetters(e); *p; ++p) {
                    if (*p == 'D') {
                        aArgs.push_back(I(nValue));
                    } else if (*p == 'E') {
                        aArgs.push_back(T(sText));
                    } else if (*p == 'e') {
                        setStr(nString, sText);
                        aArgs.push_back(S(nString++));
                    } else {
                        setInt(1, nValue);
                        aArgs.push_back(N(1));
                    }
                }
                mServices.msWaiting = sText;
                BiOut sOut = call(e.msKey.mpName, aArgs);
                EXPECT_EQ(sOut.mCall, QVRC_SUCCESS);
                EXPECT_LE(sOut.msText.size(), STR_MAX_STRING_SIZE);
                // All super strings are checked, not only those passed, so a routine that grows
                // any of them past the limit is caught.
                for (UI16 n = 0; n < SUPER_STRINGS; ++n) {
                    EXPECT_LE(StrPubLength(strVar(n)), STR_MAX_STRING_SIZE);
                }
                // Both stacks must be empty after every call, whether or not the routine raised an
                // error.
                EXPECT_EQ(RunPubSimpleDepth(mpRun), 0);
                EXPECT_EQ(RunPubComplexDepth(mpRun), 0);
            }
        }
    }
}

TEST_F(RunBiTest, UnusedIndexIsNoRoutine)
{
    // Ids that reach no routine answer unknown operation, for functions and subs alike.
    ERunBUILTIN eAnswer = RUN_BUILTIN_NOT_DONE;
    EXPECT_EQ(RunPubCallBuiltin(mpRun, true, 52, &eAnswer), QVRC_RUN_UNKNOWN_OPERATION);
    EXPECT_EQ(RunPubCallBuiltin(mpRun, false, 13, &eAnswer), QVRC_RUN_UNKNOWN_OPERATION);
    EXPECT_EQ(RunPubCallBuiltin(mpRun, true, 0x104, &eAnswer), QVRC_RUN_UNKNOWN_OPERATION);
    EXPECT_EQ(RunPubCallBuiltin(mpRun, false, 0x200, &eAnswer), QVRC_RUN_UNKNOWN_OPERATION);
}

// A call whose arguments are not on the stacks is refused before the routine
// runs.
TEST_F(RunBiTest, MissingArgumentsAreRefused)
{
    // The stacks are empty here: MIN, which takes two values, fails on the simple stack, and
    // STRLEN, which takes a string reference, fails on the complex one.
    ERunBUILTIN eAnswer = RUN_BUILTIN_DONE;
    EXPECT_EQ(RunPubCallBuiltin(mpRun, true, entry("MIN").mId, &eAnswer),
              QVRC_RUN_SIMPLESTACK_UNDERFLOW);
    EXPECT_EQ(RunPubCallBuiltin(mpRun, true, entry("STRLEN").mId, &eAnswer),
              QVRC_RUN_COMPLEXSTACK_UNDERFLOW);
}

TEST_F(RunBiTest, LastError)
{
    // The last error is set directly; GETLASTERROR reads it, and RESETLASTERROR puts it back to 0.
    RunPubSetLastError(mpRun, 0x06E2);
    EXPECT_EQ(call("GETLASTERROR", {}).mInt, 0x06E2);
    call("RESETLASTERROR", {});
    EXPECT_EQ(call("GETLASTERROR", {}).mInt, 0);
}

TEST_F(RunBiTest, SystemInformation)
{
    // The language hash answer joins two 16-bit words, with word 0 in the high half.
    const SI32 nHash = SI32((UI32(MscPubLanguageHashWord(0)) << 16) | MscPubLanguageHashWord(1));
    const struct {
        SI32 mId;
        SI32 mValue;
    } aCases[] = {
        {0, 0x5445524D}, {1010, 0x5445524D}, {3, 0x20100000}, {33, 0x0201},
        {620, 256},      {1000, nHash},      {1001, 0},       {1002, 300},
        {1003, 460800},  {1004, 0xFF00},     {1005, 3},       {1, 0},
        {-1, 0},         {INT_MIN, 0},       {1006, 0},       {65536 + 3, 0},
    };
    // Ids 0 and 1010 give the same answer, and unknown, negative and out-of-range ids give 0;
    // 65536 + 3 gives 0 where 3 does not, so the id is not cut to 16 bits.
    for (const auto &c : aCases) {
        EXPECT_EQ(call("SYSINFO", {I(c.mId)}).mInt, c.mValue) << c.mId;
    }
    BiOut sOut = call("SYSINFO$", {I(0)});
    EXPECT_EQ(sOut.msText, "");
    EXPECT_EQ(sOut.mPending, 0);
}

// Without an exit-code service EXITCODE answers 0; the stores a module has
// answer "none" and touch nothing.
TEST_F(RunBiTest, StoresTheTerminalLacks)
{
    EXPECT_EQ(call("EXITCODE", {}).mInt, 0);
    setStr(0, "kept");
    EXPECT_EQ(call("NVRECORDGET", {I(1), S(0)}).mInt, -1);
    EXPECT_EQ(call("NVRECORDGETEX", {I(1), S(0), T("x")}).mInt, -1);
    EXPECT_EQ(call("NVRECORDSET", {I(1), S(0)}).mInt, -1);
    EXPECT_EQ(str(0), "kept");
    // NVCFGKEYGET writes 0 into its variable even though it answers not implemented.
    setInt(0, 55);
    EXPECT_EQ(call("NVCFGKEYGET", {I(40), N(0)}).mInt, QVRC_NOT_IMPLEMENTED);
    EXPECT_EQ(intVar(0), 0);
    // On a set, keys 0 to 99 answer no access rights, while 100 and negative keys answer not
    // implemented.
    EXPECT_EQ(call("NVCFGKEYSET", {I(0), I(1)}).mInt, QVRC_CFG_NO_ACCESS_RIGHTS);
    EXPECT_EQ(call("NVCFGKEYSET", {I(99), I(1)}).mInt, QVRC_CFG_NO_ACCESS_RIGHTS);
    EXPECT_EQ(call("NVCFGKEYSET", {I(100), I(1)}).mInt, QVRC_NOT_IMPLEMENTED);
    EXPECT_EQ(call("NVCFGKEYSET", {I(-1), I(1)}).mInt, QVRC_NOT_IMPLEMENTED);
}

// Without an EVMSGAPP handler the message is refused; the code is the result
// and nothing is raised. (With a handler: RunBiProgramTest.)
TEST_F(RunBiTest, MessageToItselfWithoutAHandler)
{
    const struct {
        SI32 mId;
        QVRESULTCODE mResult;
    } aCases[] = {
        {1, QVRC_RUN_NO_MSG_HANDLER},
        {0xFFFF, QVRC_RUN_NO_MSG_HANDLER},
        {-1, QVRC_RUN_INV_MSG_ID},
        {0x10000, QVRC_RUN_INV_MSG_ID},
    };
    // Ids 1 and 0xFFFF pass the id check and fail for want of a handler; -1 and 0x10000 lie
    // outside 0..0xFFFF and fail the id check. Either way the code comes back as the result and
    // nothing is left pending.
    for (const auto &c : aCases) {
        BiOut sOut = call("SENDMSGAPP", {I(c.mId), I(2)});
        EXPECT_EQ(sOut.mInt, c.mResult) << c.mId;
        EXPECT_EQ(sOut.mPending, 0);
    }
}

// ---------------------------------------------------------------------------
// Circular buffers
// ---------------------------------------------------------------------------

TEST_F(RunBiTest, CircularBufferKeepsItemsInOrder)
{
    // A buffer of 3 items: the fourth write is refused, while CIRCBUFOVERWRITE on the full buffer
    // drops the oldest item, -7, so the reads give 8, 9 and 11.
    ASSERT_EQ(call("CIRCBUFCREATE", {I(3), N(0)}).mInt, 0);
    // The first buffer created takes slot 0, and its handle is written into integer variable 0.
    SI32 h = intVar(0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(call("CIRCBUFWRITE", {I(h), I(-7)}).mInt, 0);
    EXPECT_EQ(call("CIRCBUFWRITE", {I(h), I(8)}).mInt, 0);
    EXPECT_EQ(call("CIRCBUFWRITE", {I(h), I(9)}).mInt, 0);
    EXPECT_EQ(call("CIRCBUFWRITE", {I(h), I(10)}).mInt, QVRC_RBF_WRAP_BUF_FULL);
    EXPECT_EQ(call("CIRCBUFITEMS", {I(h), N(1)}).mInt, 0);
    EXPECT_EQ(intVar(1), 3);
    EXPECT_EQ(call("CIRCBUFOVERWRITE", {I(h), I(11)}).mInt, QVRC_RBF_WRAP_BUF_WAS_FULL);
    for (SI32 nExpected : {8, 9, 11}) {
        EXPECT_EQ(call("CIRCBUFREAD", {I(h), N(1)}).mInt, 0);
        EXPECT_EQ(intVar(1), nExpected);
    }
    // The 99 gets overwritten: a read from an empty buffer stores 0.
    setInt(1, 99);
    EXPECT_EQ(call("CIRCBUFREAD", {I(h), N(1)}).mInt, QVRC_RBF_WRAP_BUF_EMPTY);
    EXPECT_EQ(intVar(1), 0);
    EXPECT_EQ(call("CIRCBUFOVERWRITE", {I(h), I(12)}).mInt, 0); // not full: plain append
    // Destroying writes -1 into the handle variable, and the old handle value 0 then names no
    // buffer.
    call("CIRCBUFDESTROY", {N(0)});
    EXPECT_EQ(intVar(0), -1);
    EXPECT_EQ(call("CIRCBUFWRITE", {I(h), I(1)}).mInt, QVRC_RUN_INV_CIRCBUF_HANDLE);
}

TEST_F(RunBiTest, CircularBufferSlotsAndHandles)
{
    // Only two slots exist; a third create answers no free handles and stores -1 over the
    // variable's 5.
    EXPECT_EQ(call("CIRCBUFCREATE", {I(1), N(0)}).mInt, 0);
    EXPECT_EQ(call("CIRCBUFCREATE", {I(1), N(1)}).mInt, 0);
    EXPECT_EQ(intVar(0), 0);
    EXPECT_EQ(intVar(1), 1);
    setInt(2, 5);
    EXPECT_EQ(call("CIRCBUFCREATE", {I(1), N(2)}).mInt, QVRC_RUN_NO_FREE_HANDLES);
    EXPECT_EQ(intVar(2), -1);

    // Handles that are not 0 or 1, or name a free slot.
    call("CIRCBUFDESTROY", {N(1)});
    // Each routine rejects these handles in the same way, except CIRCBUFITEMS, which answers 0 yet
    // still writes 0; CIRCBUFDESTROY sets the variable to -1 even for a handle it cannot use.
    for (SI32 h : {1, 2, -1, INT_MIN}) {
        EXPECT_EQ(call("CIRCBUFWRITE", {I(h), I(1)}).mInt, QVRC_RUN_INV_CIRCBUF_HANDLE) << h;
        EXPECT_EQ(call("CIRCBUFOVERWRITE", {I(h), I(1)}).mInt, QVRC_RUN_INV_CIRCBUF_HANDLE);
        setInt(3, 77);
        EXPECT_EQ(call("CIRCBUFREAD", {I(h), N(3)}).mInt, QVRC_RUN_INV_CIRCBUF_HANDLE);
        EXPECT_EQ(intVar(3), 0);
        setInt(3, 77);
        EXPECT_EQ(call("CIRCBUFITEMS", {I(h), N(3)}).mInt, 0);
        EXPECT_EQ(intVar(3), 0);
        setInt(3, h);
        call("CIRCBUFDESTROY", {N(3)});
        EXPECT_EQ(intVar(3), -1);
    }

    // Sizes: 8190 items at most; a negative size is no size.
    EXPECT_EQ(call("CIRCBUFCREATE", {I(8191), N(1)}).mInt, QVRC_RBF_INVALID_LEN);
    EXPECT_EQ(intVar(1), -1);
    EXPECT_EQ(call("CIRCBUFCREATE", {I(-1), N(1)}).mInt, QVRC_RBF_INVALID_LEN);
    EXPECT_EQ(call("CIRCBUFCREATE", {I(8190), N(1)}).mInt, 0);
    EXPECT_EQ(intVar(1), 1);
    // The loop stops at the first refused write, with 9000 as a bound in case none is refused; on
    // an 8190-item buffer, 8190 writes succeed.
    SI32 nWritten = 0;
    while (call("CIRCBUFWRITE", {I(1), I(nWritten)}).mInt == 0 && nWritten < 9000) {
        ++nWritten;
    }
    EXPECT_EQ(nWritten, 8190);

    // A reset frees both slots.
    ASSERT_EQ(RunPubReset(mpRun, false), QVRC_SUCCESS);
    // After the reset slot 0 is free again, and a buffer of size 0 is accepted and is full from
    // the start.
    EXPECT_EQ(call("CIRCBUFWRITE", {I(0), I(1)}).mInt, QVRC_RUN_INV_CIRCBUF_HANDLE);
    EXPECT_EQ(call("CIRCBUFCREATE", {I(0), N(0)}).mInt, 0);
    EXPECT_EQ(call("CIRCBUFWRITE", {I(0), I(1)}).mInt, QVRC_RBF_WRAP_BUF_FULL);
}

} // namespace
