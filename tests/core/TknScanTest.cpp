// Token extraction: token classes, white space and comments, positions, lines
// split in two segments, search hashes and name-table look-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qvg/QvgResultCodes.h"
#include "Tkn/TknPublic.h"

// Reads the current token one byte at a time through TknPubTokenByte, so the text is the same
// whether the token sits in one segment or crosses into the second.
static std::string tokenText(const STknLINEEXTRACT *pExtract)
{
    std::string sText;
    for (UI16 i = 0; i < pExtract->mTokenLen; ++i) {
        sText += char(TknPubTokenByte(pExtract, i));
    }
    return sText;
}

struct STokenRun {
    std::vector<std::string> mTokens;
    QVRESULTCODE mResult = QVRC_SUCCESS;
};

// Consumes tokens until the end of the line or the first failure.
static STokenRun runTokens(STknLINEEXTRACT *pExtract, bool fComments = true)
{
    STokenRun sRun;
    for (int nGuard = 0; nGuard < 100000; ++nGuard) {
        QVRESULTCODE nResult = fComments ? TknPubNext(pExtract) : TknPubNextNoComment(pExtract);
        // Failure is checked before the end: for "a \"" the run keeps "a" and records
        // QVRC_TKN_UNTERMINATED_STRING, as the table expects.
        if (QvgIsFailure(nResult)) {
            sRun.mResult = nResult;
            return sRun;
        }
        // At the end no token is current; with comments recognised a comment also ends here, so
        // comment text is never collected.
        if (TknPubAtEnd(pExtract)) {
            return sRun;
        }
        sRun.mTokens.push_back(tokenText(pExtract));
    }
    ADD_FAILURE() << "token loop did not end";
    return sRun;
}

struct STokenCase {
    std::string mLine;
    std::vector<std::string> mTokens;
    QVRESULTCODE mResult;
};

static const std::vector<STokenCase> &tokenCases()
{
    // In these cases an apostrophe opens a comment at the line start or after white space. Right
    // after a name or number it joins that token ("a'c" gives "a'" and "c"), and after "(" it
    // stands alone. "//" opens a comment even with no space before it. A doubled quote stays
    // inside a literal, so "\"ab\"\"" is still open at the end of the line.
    static const std::vector<STokenCase> kCases = {
        {"A = 5 ' note", {"A", "=", "5"}, QVRC_SUCCESS},
        {"'whole line comment", {}, QVRC_SUCCESS},
        {"a // comment", {"a"}, QVRC_SUCCESS},
        {"a//b", {"a"}, QVRC_SUCCESS},
        {"a 'c", {"a"}, QVRC_SUCCESS},
        {"a'c", {"a'", "c"}, QVRC_SUCCESS},
        {"A=5'x", {"A", "=", "5'", "x"}, QVRC_SUCCESS},
        {"(')", {"(", "'", ")"}, QVRC_SUCCESS},
        {"X'", {"X'"}, QVRC_SUCCESS},
        {"H'FF", {"H'", "FF"}, QVRC_SUCCESS},
        {"A'B'C", {"A'", "B'", "C"}, QVRC_SUCCESS},
        {"0x1F A$ Count_2 $ _x 9abc", {"0x1F", "A$", "Count_2", "$", "_x", "9abc"}, QVRC_SUCCESS},
        {"a<=b", {"a", "<=", "b"}, QVRC_SUCCESS},
        {"a=<b", {"a", "=", "<", "b"}, QVRC_SUCCESS},
        {"a==b&&c||d^^e::f",
         {"a", "==", "b", "&&", "c", "||", "d", "^^", "e", "::", "f"},
         QVRC_SUCCESS},
        {"=== &&& :", {"===", "&&&", ":"}, QVRC_SUCCESS},
        {"x!=y !! ?<> <<=>> >< ?=",
         {"x", "!=", "y", "!", "!", "?<>", "<<=>>", "><", "?="},
         QVRC_SUCCESS},
        {"!==", {"!=="}, QVRC_SUCCESS},
        {"=!", {"=", "!"}, QVRC_SUCCESS},
        {"()[],;#+-*/%~.",
         {"(", ")", "[", "]", ",", ";", "#", "+", "-", "*", "/", "%", "~", "."},
         QVRC_SUCCESS},
        {"a /", {"a", "/"}, QVRC_SUCCESS},
        {"\"ab\"\"c\" d", {"\"ab\"\"c\"", "d"}, QVRC_SUCCESS},
        {"\"abc\"\"\"x", {"\"abc\"\"\"", "x"}, QVRC_SUCCESS},
        {"\"\"", {"\"\""}, QVRC_SUCCESS},
        {"\"\"\"\" x", {"\"\"\"\"", "x"}, QVRC_SUCCESS},
        {"\"a'b//c\" 'x", {"\"a'b//c\""}, QVRC_SUCCESS},
        {"\"a\"\"b\"+\"c\"", {"\"a\"\"b\"", "+", "\"c\""}, QVRC_SUCCESS},
        {"\x01"
         "A\x1f=\t5\x7f",
         {"A", "=", "5", "\x7f"},
         QVRC_SUCCESS},
        {std::string("A\0B", 3), {"A", "B"}, QVRC_SUCCESS},
        {"A\xC3\xA9"
         "B",
         {"A", "\xC3", "\xA9", "B"},
         QVRC_SUCCESS},
        {"\"a\x01\xff\tb\" Z", {"\"a\x01\xff\tb\"", "Z"}, QVRC_SUCCESS},
        {"   ", {}, QVRC_SUCCESS},
        {"", {}, QVRC_SUCCESS},
        {"a \"", {"a"}, QVRC_TKN_UNTERMINATED_STRING},
        {"\"", {}, QVRC_TKN_UNTERMINATED_STRING},
        {"PRINT \"abc", {"PRINT"}, QVRC_TKN_UNTERMINATED_STRING},
        {"\"ab\"\"", {}, QVRC_TKN_UNTERMINATED_STRING},
        {"\"ab\"\"\"\"", {}, QVRC_TKN_UNTERMINATED_STRING},
    };
    // Operators join by fixed pairs, not by any run of symbols: "<=" is one token while "=<"
    // splits, and "!!" splits while "!==" and "===" stay whole. Bytes 0x01, 0x1F, tab and NUL
    // separate tokens like spaces. 0x7F and each byte from 0x80 up are one-byte tokens, while
    // inside a literal every byte is kept.
    return kCases;
}

TEST(TknScan, TokenClassesAndComments)
{
    for (const STokenCase &sCase : tokenCases()) {
        STknLINEEXTRACT sExtract;
        // The size is passed explicitly so the NUL in "A\0B" is scanned as a byte rather than
        // ending the line.
        ASSERT_EQ(TknPubAttachBytes(&sExtract, sCase.mLine.data(), UI32(sCase.mLine.size())),
                  QVRC_SUCCESS);
        STokenRun sRun = runTokens(&sExtract);
        EXPECT_EQ(sRun.mTokens, sCase.mTokens) << "line: " << sCase.mLine;
        EXPECT_EQ(sRun.mResult, sCase.mResult) << "line: " << sCase.mLine;
    }
}

// The same lines held in two segments, split at every place, scan alike.
TEST(TknScan, LineSplitAcrossTwoSegmentsScansTheSame)
{
    for (const STokenCase &sCase : tokenCases()) {
        // Splits run from 1 to size-1, so both segments hold at least one byte; empty and one-byte
        // lines get no split case.
        for (size_t nSplit = 1; nSplit < sCase.mLine.size(); ++nSplit) {
            SRbfRING sLine;
            // Segment 0 gets the first nSplit bytes and segment 1 the rest. "a//b" split at 2 cuts
            // the "//" across the segments, and it must still open a comment.
            RbfPubInitSegment(&sLine.mBuffer[0], sCase.mLine.data(), UI16(nSplit));
            RbfPubInitSegment(&sLine.mBuffer[1], sCase.mLine.data() + nSplit,
                              UI16(sCase.mLine.size() - nSplit));
            STknLINEEXTRACT sExtract;
            ASSERT_EQ(TknPubAttach(&sExtract, &sLine), QVRC_SUCCESS);
            STokenRun sRun = runTokens(&sExtract);
            EXPECT_EQ(sRun.mTokens, sCase.mTokens)
                << "line: " << sCase.mLine << " split " << nSplit;
            EXPECT_EQ(sRun.mResult, sCase.mResult) << "line: " << sCase.mLine;
        }
    }
}

TEST(TknScan, ScanningWithoutCommentRecognition)
{
    // Without comment recognition the apostrophe and each slash come back as ordinary tokens,
    // while "X'" stays joined and the apostrophe inside the literal stays part of it.
    struct {
        const char *mpLine;
        std::vector<std::string> mTokens;
    } kCases[] = {
        {"'x", {"'", "x"}},
        {"a 'b", {"a", "'", "b"}},
        {"a//b", {"a", "/", "/", "b"}},
        {"X' ' \"q'\"", {"X'", "'", "\"q'\""}},
    };
    for (const auto &sCase : kCases) {
        STknLINEEXTRACT sExtract;
        TknPubAttachText(&sExtract, sCase.mpLine);
        STokenRun sRun = runTokens(&sExtract, false);
        EXPECT_EQ(sRun.mTokens, sCase.mTokens) << sCase.mpLine;
        EXPECT_EQ(sRun.mResult, QVRC_SUCCESS);
    }
}

TEST(TknScan, PeekConsumeAndWhiteSpaceCounts)
{
    STknLINEEXTRACT sExtract;
    TknPubAttachText(&sExtract, "  AB\t CD 'rest");
    // Peek scans without moving: the two leading spaces give mWhiteSpace 2, and the position stays
    // 0.
    ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
    EXPECT_EQ(tokenText(&sExtract), "AB");
    EXPECT_EQ(sExtract.mWhiteSpace, 2);
    EXPECT_EQ(sExtract.mTokenLen, 2);
    EXPECT_EQ(TknPubGetPosition(&sExtract), 0);
    TknPubPeek(&sExtract); // peeking again sees the same token
    EXPECT_EQ(tokenText(&sExtract), "AB");
    // Consume moves past the peeked token to 4 (two spaces plus "AB"); with no token pending, the
    // second consume has nothing to move over.
    TknPubConsume(&sExtract);
    EXPECT_EQ(TknPubGetPosition(&sExtract), 4);
    TknPubConsume(&sExtract); // a second consume does not move
    EXPECT_EQ(TknPubGetPosition(&sExtract), 4);
    // Next skips the tab and the space (mWhiteSpace 2); the error column 6 marks where "CD"
    // starts, and the position lands at its end, 8.
    ASSERT_EQ(TknPubNext(&sExtract), QVRC_SUCCESS);
    EXPECT_EQ(tokenText(&sExtract), "CD");
    EXPECT_EQ(sExtract.mWhiteSpace, 2);
    EXPECT_EQ(TknPubErrorColumn(&sExtract), 6);
    EXPECT_EQ(TknPubGetPosition(&sExtract), 8);
    // The comment counts as skipped: consuming it moves to the end of the line.
    ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
    EXPECT_TRUE(TknPubAtEnd(&sExtract));
    EXPECT_EQ(sExtract.mSearchHash, 0);
    TknPubConsume(&sExtract);
    // The line is 14 bytes, so consuming the skipped comment lands exactly on its end.
    EXPECT_EQ(TknPubGetPosition(&sExtract), 14);
}

// A token peeked again is not scanned again; the comment rule, a rewind to the
// same place and a new line still give a fresh scan.
TEST(TknScan, RepeatedPeeksFollowRuleAndPosition)
{
    STknLINEEXTRACT sExtract;
    TknPubAttachText(&sExtract, "A 'B");
    ASSERT_EQ(TknPubNext(&sExtract), QVRC_SUCCESS);
    ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
    EXPECT_TRUE(TknPubAtEnd(&sExtract)); // a comment
    // The peek above used the comment rule; NextNoComment scans again under its own rule instead
    // of reusing that result, so the apostrophe comes back as a token.
    ASSERT_EQ(TknPubNextNoComment(&sExtract), QVRC_SUCCESS);
    EXPECT_EQ(tokenText(&sExtract), "'");
    // Rewinding to 1, where the extract already stood before that scan, still makes the next scan
    // run afresh.
    ASSERT_EQ(TknPubSetPosition(&sExtract, 1), QVRC_SUCCESS);
    ASSERT_EQ(TknPubNextNoComment(&sExtract), QVRC_SUCCESS);
    EXPECT_EQ(tokenText(&sExtract), "'");
    ASSERT_EQ(TknPubSetPosition(&sExtract, 1), QVRC_SUCCESS);
    ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
    EXPECT_TRUE(TknPubAtEnd(&sExtract));
    // With comments recognised, the space and both bytes of "'B" count as skipped, giving 3.
    EXPECT_EQ(sExtract.mWhiteSpace, 3);
    TknPubAttachText(&sExtract, "\"x");
    // The failure on "\"x" does not stick: attaching "XY" lets the next peek succeed.
    EXPECT_EQ(TknPubPeek(&sExtract), QVRC_TKN_UNTERMINATED_STRING);
    TknPubAttachText(&sExtract, "XY");
    ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
    EXPECT_EQ(tokenText(&sExtract), "XY");
}

// A value kept with a token lasts while that token is current: peeks of it
// keep it, any scan that sets another token (or the same one again) or a new
// line forgets it.
TEST(TknScan, TokenMemoBelongsToTheCurrentToken)
{
    STknLINEEXTRACT sExtract;
    UI16 nValue = 0;
    TknPubAttachText(&sExtract, "AB CD");
    EXPECT_FALSE(TknPubTokenMemo(&sExtract, &nValue));
    ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
    EXPECT_FALSE(TknPubTokenMemo(&sExtract, &nValue));
    TknPubSetTokenMemo(&sExtract, 0x1234);
    // The second peek reuses the token the memo was set on, so the value is still there.
    ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
    ASSERT_TRUE(TknPubTokenMemo(&sExtract, &nValue));
    EXPECT_EQ(nValue, 0x1234);
    ASSERT_EQ(TknPubNext(&sExtract), QVRC_SUCCESS); // consumes the same token
    EXPECT_TRUE(TknPubTokenMemo(&sExtract, &nValue));
    // Peeking "CD" sets a new token, so the value kept with "AB" is gone.
    ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
    EXPECT_EQ(tokenText(&sExtract), "CD");
    EXPECT_FALSE(TknPubTokenMemo(&sExtract, &nValue));
    TknPubSetTokenMemo(&sExtract, 1);
    // Rewinding to 3, where "CD" starts, drops the memo even though the same token would be
    // scanned again.
    ASSERT_EQ(TknPubSetPosition(&sExtract, 3), QVRC_SUCCESS);
    EXPECT_FALSE(TknPubTokenMemo(&sExtract, &nValue));
    ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS);
    TknPubSetTokenMemo(&sExtract, 2);
    ASSERT_EQ(TknPubPeek(&sExtract), QVRC_SUCCESS); // another comment rule: a new scan
    // The peek before this one kept memo 2 under the comment rule; scanning under the other rule
    // sets the token again and forgets it.
    ASSERT_EQ(TknPubNextNoComment(&sExtract), QVRC_SUCCESS);
    EXPECT_FALSE(TknPubTokenMemo(&sExtract, &nValue));
    TknPubSetTokenMemo(&sExtract, 3);
    TknPubAttachText(&sExtract, "AB CD");
    EXPECT_FALSE(TknPubTokenMemo(&sExtract, &nValue));
}

TEST(TknScan, FailedScanLeavesPositionAndPointsAtTheLiteral)
{
    STknLINEEXTRACT sExtract;
    TknPubAttachText(&sExtract, "PRINT   \"abc");
    ASSERT_EQ(TknPubNext(&sExtract), QVRC_SUCCESS);
    // The failed scan leaves the position at 5, after "PRINT", and error column 8 points at the
    // opening quote past the three spaces.
    EXPECT_EQ(TknPubNext(&sExtract), QVRC_TKN_UNTERMINATED_STRING);
    EXPECT_EQ(TknPubGetPosition(&sExtract), 5);
    EXPECT_EQ(TknPubErrorColumn(&sExtract), 8);
    EXPECT_TRUE(TknPubAtEnd(&sExtract));
    // After the failure no token is current, so consume has nothing to move over and a later peek
    // meets the same open literal.
    TknPubConsume(&sExtract);
    EXPECT_EQ(TknPubGetPosition(&sExtract), 5);
    EXPECT_EQ(TknPubPeek(&sExtract), QVRC_TKN_UNTERMINATED_STRING);
}

TEST(TknScan, SetPositionRewindsAndChecksTheRange)
{
    STknLINEEXTRACT sExtract;
    TknPubAttachText(&sExtract, "A[I+1]");
    TknPubNext(&sExtract);
    TknPubNext(&sExtract);
    UI16 nIndexStart = TknPubGetPosition(&sExtract);
    EXPECT_EQ(runTokens(&sExtract).mTokens, (std::vector<std::string>{"I", "+", "1", "]"}));
    // The rewind drops the current token, so AtEnd holds until the next scan, which repeats the
    // same four tokens from position 2.
    ASSERT_EQ(TknPubSetPosition(&sExtract, nIndexStart), QVRC_SUCCESS);
    EXPECT_TRUE(TknPubAtEnd(&sExtract));
    EXPECT_EQ(runTokens(&sExtract).mTokens, (std::vector<std::string>{"I", "+", "1", "]"}));
    // 6 is the line length, so the end itself is a valid position; 7 is refused and leaves the
    // position at 6.
    EXPECT_EQ(TknPubSetPosition(&sExtract, 6), QVRC_SUCCESS);
    EXPECT_EQ(TknPubSetPosition(&sExtract, 7), QVRC_TOK_INVALID_LINE_POSITION);
    EXPECT_EQ(TknPubGetPosition(&sExtract), 6);
}

TEST(TknScan, LineLengthLimit)
{
    // Spaces with 'Z' last: a white-space count of 0xFFFE before a one-byte token shows that
    // TKN_MAX_LINE_LEN is 0xFFFF, the longest line both attach calls accept.
    std::string sLong(TKN_MAX_LINE_LEN, ' ');
    sLong.back() = 'Z';
    STknLINEEXTRACT sExtract;
    ASSERT_EQ(TknPubAttachBytes(&sExtract, sLong.data(), UI32(sLong.size())), QVRC_SUCCESS);
    ASSERT_EQ(TknPubNext(&sExtract), QVRC_SUCCESS);
    EXPECT_EQ(tokenText(&sExtract), "Z");
    EXPECT_EQ(sExtract.mWhiteSpace, 0xFFFE);
    sLong += 'Y';
    EXPECT_EQ(TknPubAttachBytes(&sExtract, sLong.data(), UI32(sLong.size())), QVRC_INVALID_PARAM);
    EXPECT_EQ(TknPubAttachText(&sExtract, sLong.c_str()), QVRC_INVALID_PARAM);
    // After the refused attach there is nothing to scan, so Next succeeds and the extract reports
    // the end.
    EXPECT_EQ(TknPubNext(&sExtract), QVRC_SUCCESS);
    EXPECT_TRUE(TknPubAtEnd(&sExtract));
    // Two full segments exceed the limit as well.
    SRbfRING sTwo;
    // 0xFFFF plus 1 bytes over the two segments is one past the limit.
    RbfPubInitSegment(&sTwo.mBuffer[0], sLong.data(), 0xFFFF);
    RbfPubInitSegment(&sTwo.mBuffer[1], sLong.data(), 1);
    EXPECT_EQ(TknPubAttach(&sExtract, &sTwo), QVRC_INVALID_PARAM);
}

TEST(TknScan, TokenTests)
{
    STknLINEEXTRACT sExtract;
    TknPubAttachText(&sExtract, "Print \"x\" # ");
    TknPubNext(&sExtract);
    // Comparison ignores case but needs the exact length, so "PRIN" and "PRINTX" fail.
    EXPECT_TRUE(TknPubTokenEquals(&sExtract, "PRINT"));
    EXPECT_TRUE(TknPubTokenEquals(&sExtract, "print"));
    EXPECT_FALSE(TknPubTokenEquals(&sExtract, "PRIN"));
    EXPECT_FALSE(TknPubTokenEquals(&sExtract, "PRINTX"));
    EXPECT_FALSE(TknPubIsStringLiteral(&sExtract));
    // Only a one-byte token can match, so "Print" fails even though it starts with 'P'.
    EXPECT_FALSE(TknPubTokenIsChar(&sExtract, 'P'));
    char baBuf[4];
    // A 4-byte buffer takes 3 token bytes plus the terminating NUL; the count copied, 3, is
    // returned.
    EXPECT_EQ(TknPubCopyToken(&sExtract, baBuf, sizeof baBuf), 3);
    EXPECT_STREQ(baBuf, "Pri");
    TknPubNext(&sExtract);
    EXPECT_TRUE(TknPubIsStringLiteral(&sExtract));
    TknPubNext(&sExtract);
    EXPECT_TRUE(TknPubTokenIsChar(&sExtract, '#'));
    // Only a trailing space follows "#", so Next reaches the end and both tests on the absent
    // token are false.
    TknPubNext(&sExtract);
    EXPECT_FALSE(TknPubIsStringLiteral(&sExtract));
    EXPECT_FALSE(TknPubTokenIsChar(&sExtract, '#'));
}

TEST(TknScan, SearchHash)
{
    std::string sLong(300, 'q');
    struct {
        std::string mToken;
        UI16 mHash;
    } kCases[] = {
        {"Print", 0x0550}, {"print", 0x0550},  {"a", 0x0141},   {"!", 0x0121},
        {"x$", 0x0258},    {"\"ab\"", 0x0422}, {sLong, 0xFF51}, {"\xe9", 0x01E9},
    };
    // Every expected hash here has the token length in the high byte, held at 0xFF for the
    // 300-byte name, and the first byte, upper-cased, in the low byte: "Print" gives 0x05 and 'P'
    // 0x50. The scanner's mSearchHash and TknPubNameHash must agree.
    for (const auto &sCase : kCases) {
        STknLINEEXTRACT sExtract;
        TknPubAttachText(&sExtract, sCase.mToken.c_str());
        TknPubNext(&sExtract);
        EXPECT_EQ(sExtract.mSearchHash, sCase.mHash) << sCase.mToken;
        EXPECT_EQ(TknPubNameHash(sCase.mToken.c_str()), sCase.mHash) << sCase.mToken;
    }
    EXPECT_EQ(TknPubNameHash(""), 0);
    // The hash can be computed at compile time: "RESUME" gives length 0x06 and 'R' 0x52.
    static_assert(TknPubNameHash("RESUME") == 0x0652);
}

// Names a program may not declare, as the cross-compiler's table lists them.
static const STknKEYWORD kReserved[] = {
    TknPubKeyword("!"),      TknPubKeyword("="),   TknPubKeyword("?"),   TknPubKeyword("AT"),
    TknPubKeyword("SO"),     TknPubKeyword("ATI"), TknPubKeyword("ATZ"), TknPubKeyword("ABORT"),
    TknPubKeyword("RESUME"), {0, nullptr},
};

// Scans the first token of pLine with comments recognised and returns the name of the matching
// entry, or nullptr when there is no token or no match.
static const char *findIn(const STknKEYWORD *pTable, const char *pLine)
{
    STknLINEEXTRACT sExtract;
    TknPubAttachText(&sExtract, pLine);
    TknPubNext(&sExtract);
    const STknKEYWORD *pFound = TknPubFindKeyword(&sExtract, pTable);
    return pFound ? pFound->mpName : nullptr;
}

TEST(TknKeyword, LookUpByHashThenName)
{
    struct {
        const char *mpLine;
        const char *mpFound;
    } kCases[] = {
        {"atz", "ATZ"},  {"ATI", "ATI"},      {"Resume", "RESUME"}, {"!", "!"},
        {"? x", "?"},    {"=", "="},          {"ATX", nullptr},     {"AB", nullptr},
        {"!=", nullptr}, {"abort$", nullptr}, {"", nullptr},        {"' comment", nullptr},
    };
    // Matches ignore case and return the table's own spelling. "abort$" has length 6, so it cannot
    // be ABORT. "!=" is a single token and does not match "!". An empty line and a comment give no
    // token.
    for (const auto &sCase : kCases) {
        const char *pFound = findIn(kReserved, sCase.mpLine);
        EXPECT_STREQ(pFound, sCase.mpFound) << sCase.mpLine;
    }
    // A table holding only its terminator and a null table both find nothing.
    static const STknKEYWORD kEmpty[] = {{0, nullptr}};
    EXPECT_EQ(findIn(kEmpty, "AT"), nullptr);
    EXPECT_EQ(findIn(nullptr, "AT"), nullptr);
}

// A richer table whose entries carry the key as their first member, as the
// built-in routine tables do: sorted by length, then name.
struct SWordEntry {
    // The key comes first so TknPubFindKeyword can walk these wider records and hand back a
    // pointer of the record type, as the look-up below uses it.
    STknKEYWORD msKey;
    UI16 mNumber;
};

TEST(TknKeyword, TablesWithRecordsAroundTheKey)
{
    // Sorted by length then name, which under the hash above is also hash order; the {0, nullptr}
    // record ends the table.
    static const SWordEntry kTable[] = {
        {TknPubKeyword("IF"), 1},     {TknPubKeyword("ABS"), 2},    {TknPubKeyword("MAX"), 3},
        {TknPubKeyword("MIN"), 5},    {TknPubKeyword("MID$"), 4},   {TknPubKeyword("LEFT$"), 6},
        {TknPubKeyword("STRLEN"), 7}, {TknPubKeyword("STRPOS"), 8}, {{0, nullptr}, 0},
    };
    struct {
        const char *mpLine;
        UI16 mNumber; // 0: not found
    } kCases[] = {
        {"strlen", 7}, {"StrLen(", 7}, {"STRLE", 0}, {"max", 3},    {"MIN", 5},
        {"mid$", 4},   {"MID", 0},     {"if", 1},    {"strpos", 8}, {"STRPOT", 0},
    };
    // "STRPOT" shares a hash with STRLEN and STRPOS (length 6, 'S'), so it must be rejected on its
    // name; "StrLen(" matches because the scan stops before "(".
    for (const auto &sCase : kCases) {
        STknLINEEXTRACT sExtract;
        TknPubAttachText(&sExtract, sCase.mpLine);
        TknPubNext(&sExtract);
        const SWordEntry *pFound = TknPubFindKeyword(&sExtract, kTable);
        EXPECT_EQ(pFound ? pFound->mNumber : 0, sCase.mNumber) << sCase.mpLine;
    }
}
