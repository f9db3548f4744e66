// Prioritised function lists and the shutdown list built on them.
#include <gtest/gtest.h>

#include <string>

#include "Msc/MscPublic.h"
#include "Qvg/QvgConfig.h"
#include "Sys/SysPublic.h"

// Checks the prioritised function list and the shutdown list that uses it. Entries are called high
// priority first and, within a priority, latest added first. A function that answers 0 is called
// again after the wait callback runs. Each priority keeps its own array, first sized kFirstSlots
// and then grown two slots at a time. SysPubInit creates gpShutdownFuncList,
// SysPubRegisterShutdown adds to it, and SysPubShutdown calls every entry and destroys it. The
// helpers share gCalls, gWaits and gAnswersLeft, which resetCalls clears before a test reads them.
static std::string gCalls;
// Number of times countWait ran, that is, how many waits one call-all made.
static int gWaits = 0;
// How many more times notYet answers 0 (not done) before it answers 1.
static int gAnswersLeft = 0;

// Records its cookie (a letter) and is done at once.
static int record(MSCCOOKIE nCookie)
{
    gCalls += (char)nCookie;
    return 1;
}

// Wants to be called again while gAnswersLeft is above 0.
static int notYet(MSCCOOKIE nCookie)
{
    gCalls += (char)nCookie;
    // Post-decrement: with gAnswersLeft 2 the calls see 2 and 1 and answer 0, then see 0 and
    // answer 1, so three calls in all.
    return gAnswersLeft-- > 0 ? 0 : 1;
}

static void countWait(void)
{
    gWaits++;
}

static void resetCalls()
{
    gCalls.clear();
    gWaits = 0;
    gAnswersLeft = 0;
}

#if QV_VARIANT_KORVO
static constexpr UI16 kFirstSlots = 4;
#else
static constexpr UI16 kFirstSlots = 2;
#endif

TEST(MscFuncList, HighPriorityFirstLatestFirst)
{
    resetCalls();
    SMscFUNCLIST *pList = MscPubFuncListCreate();
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(MscPubFuncListAdd(pList, record, 'A', MSC_FUNCLIST_PRIORITY_LOW), QVRC_SUCCESS);
    EXPECT_EQ(MscPubFuncListAdd(pList, record, 'B', MSC_FUNCLIST_PRIORITY_LOW), QVRC_SUCCESS);
    EXPECT_EQ(MscPubFuncListAdd(pList, record, 'C', MSC_FUNCLIST_PRIORITY_HIGH), QVRC_SUCCESS);
    MscPubFuncListCallAll(pList, nullptr);
    // C is the only high entry, so it comes first; B was added after A, so it runs before A.
    EXPECT_EQ(gCalls, "CBA");
    MscPubFuncListDestroy(&pList);
    EXPECT_EQ(pList, nullptr);
}

TEST(MscFuncList, FunctionNotDoneIsCalledAgainAfterTheWait)
{
    resetCalls();
    SMscFUNCLIST *pList = MscPubFuncListCreate();
    ASSERT_NE(pList, nullptr);
    MscPubFuncListAdd(pList, notYet, 'N', MSC_FUNCLIST_PRIORITY_HIGH);
    gAnswersLeft = 2;
    MscPubFuncListCallAll(pList, countWait);
    EXPECT_EQ(gCalls, "NNN");
    // A wait runs between each not-done answer and the next call, so three calls give two waits.
    EXPECT_EQ(gWaits, 2);
    MscPubFuncListDestroy(&pList);
}

TEST(MscFuncList, RefusesBadPriorityAndNullList)
{
    SMscFUNCLIST *pList = MscPubFuncListCreate();
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(MscPubFuncListAdd(pList, record, 'X', 2), QVRC_MSC_INVALID_PRIORITY);
    // The refused add leaves every priority's array unallocated and empty.
    for (const SMscFUNCLISTENTRY &sEntry : pList->mFuncArr) {
        EXPECT_EQ(sEntry.mListLen, 0);
        EXPECT_EQ(sEntry.mListUsed, 0);
        EXPECT_EQ(sEntry.mpFunc, nullptr);
    }
    EXPECT_EQ(MscPubFuncListAdd(nullptr, record, 'X', 0), QVRC_NULL_POINTER);
    MscPubFuncListDestroy(&pList);
    MscPubFuncListDestroy(&pList); // a null list is left alone
    EXPECT_EQ(pList, nullptr);
}

TEST(MscFuncList, ArraysGrowByTwoSlotsKeepingTheOrder)
{
    resetCalls();
    SMscFUNCLIST *pList = MscPubFuncListCreate();
    ASSERT_NE(pList, nullptr);
    const std::string sNames = "abcdefghi";
    UI16 nExpectedLen = 0;
    for (size_t i = 0; i < sNames.size(); i++) {
        char c = sNames[i];
        ASSERT_EQ(MscPubFuncListAdd(pList, record, (MSCCOOKIE)c, MSC_FUNCLIST_PRIORITY_LOW),
                  QVRC_SUCCESS);
        const SMscFUNCLISTENTRY &sEntry = pList->mFuncArr[MSC_FUNCLIST_PRIORITY_LOW];
        // Mirrors the growth rule: the first add allocates kFirstSlots, and later adds grow the
        // array by two only when it is full. With kFirstSlots 2, nine adds give lengths 2, 2, 4,
        // 4, 6, 6, 8, 8, 10.
        if (nExpectedLen == 0)
            nExpectedLen = kFirstSlots;
        else if (sEntry.mListUsed > nExpectedLen)
            nExpectedLen += 2;
        EXPECT_EQ(sEntry.mListLen, nExpectedLen) << c;
        EXPECT_EQ(sEntry.mListUsed, i + 1);
    }
    EXPECT_EQ(pList->mFuncArr[MSC_FUNCLIST_PRIORITY_HIGH].mListLen, 0);
    MscPubFuncListCallAll(pList, nullptr);
    EXPECT_EQ(gCalls, "ihgfedcba");
    MscPubFuncListDestroy(&pList);
}

TEST(SysShutdown, WithoutAListNothingIsRegisteredOrCalled)
{
    // Requires that nothing earlier in this process has left a shutdown list in place.
    ASSERT_EQ(gpShutdownFuncList, nullptr);
    EXPECT_EQ(SysPubRegisterShutdown(record, 'A', 0), QVRC_SYS_NO_SHUTDOWN_LIST);
    EXPECT_EQ(SysPubShutdown(), QVRC_SYS_NO_SHUTDOWN_LIST);
}

TEST(SysShutdown, CallsEveryEntryOnceAndDestroysTheList)
{
    resetCalls();
    ASSERT_EQ(SysPubInit(), QVRC_SUCCESS);
    ASSERT_NE(gpShutdownFuncList, nullptr);
    EXPECT_EQ(SysPubRegisterShutdown(record, 'A', MSC_FUNCLIST_PRIORITY_LOW), QVRC_SUCCESS);
    EXPECT_EQ(SysPubRegisterShutdown(record, 'B', MSC_FUNCLIST_PRIORITY_LOW), QVRC_SUCCESS);
    // A second start-up keeps what is registered.
    EXPECT_EQ(SysPubInit(), QVRC_SUCCESS);
    EXPECT_EQ(SysPubRegisterShutdown(record, 'C', MSC_FUNCLIST_PRIORITY_HIGH), QVRC_SUCCESS);
    EXPECT_EQ(SysPubRegisterShutdown(record, 'X', 2), QVRC_MSC_INVALID_PRIORITY);
    EXPECT_EQ(SysPubShutdown(), QVRC_SUCCESS);
    // Priority order still holds across the second SysPubInit: C is high, then B and A, latest
    // first.
    EXPECT_EQ(gCalls, "CBA");
    EXPECT_EQ(gpShutdownFuncList, nullptr);
    // The list is gone, so a second shutdown calls nothing and gCalls stays as it was.
    EXPECT_EQ(SysPubShutdown(), QVRC_SYS_NO_SHUTDOWN_LIST);
    EXPECT_EQ(gCalls, "CBA");
}
