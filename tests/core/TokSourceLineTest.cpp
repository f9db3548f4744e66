// One source line through the preprocessor and the compiler, as both hosts
// run it: what was compiled or absorbed, and for a failure the text and the
// column the error report blames.
#include "Ppr/PprPublic.h"
#include "Qvg/QvgPublic.h"
#include "TokTestSupport.h"

namespace {

QVRESULTCODE missingInclude(void *, const SRbfRING *)
{
    return QVRC_PPR_INCLUDE_FILE_MISSING;
}

class TokSourceLineTest : public TokFolderTest {
protected:
    void SetUp() override
    {
        TokFolderTest::SetUp();
        open();
        mpPpr = PprPubOpen(PPR_CMD_ALL);
        PprPubSetIncludeHandler(mpPpr, missingInclude, nullptr);
    }
    void TearDown() override
    {
        PprPubClose(mpPpr);
        TokFolderTest::TearDown();
    }
    SPprMANAGER *mpPpr = nullptr;
};

} // namespace

TEST_F(TokSourceLineTest, AFailureIsBlamedOnAColumnOfTheTextTheReportShows)
{
    struct Case {
        std::string mLine;
        QVRESULTCODE mCode;
        bool mfAbsorbed;
        std::string mText; // compiled: as expanded; failed: as the report shows it
        size_t mColumn;
    };
    const Case aCases[] = {
        {"DIM a", QVRC_SUCCESS, false, "DIM a", 0},
        {"' only a comment", QVRC_SUCCESS, false, "' only a comment", 0},
        {"#DEFINE ONE 1", QVRC_SUCCESS, true, "", 0},
        {"#MACRO SETA a =", QVRC_SUCCESS, true, "", 0},
        {"a = ONE", QVRC_SUCCESS, false, "a = 1", 0},
        // The compiler's error, on the line as expanded.
        {"SETA = 2", QVRC_TOK_UNEXPECTED_TOKEN_IN_EXPR, false, "a = = 2", 4},
        {"a =   ONE +", QVRC_TOK_EXPRESSION_INCOMPLETE, false, "a = 1 +", 7},
        // A NUL byte would cut the line short unseen.
        {std::string("a = 1\0a = 2", 11), QVRC_TOK_SYNTAX_ERROR, false,
         std::string("a = 1\0a = 2", 11), 5},
        // The preprocessor's errors, on the line as given.
        {"#INCLUDE   \"none.sb\"", QVRC_PPR_INCLUDE_FILE_MISSING, false, "#INCLUDE   \"none.sb\"",
         11},
        {"#DEFINE ONE 2", QVRC_PPR_DEFINE_VALUE_DIFF, false, "#DEFINE ONE 2", 0},
        {"a = ONE + \"open", QVRC_TKN_UNTERMINATED_STRING, false, "a = ONE + \"open", 10},
    };
    for (const Case &c : aCases) {
        SCOPED_TRACE(c.mLine);
        STokSOURCELINE sResult;
        TokPubCompileSource(mpContext, mpPpr, c.mLine, &sResult);
        EXPECT_EQ(sResult.mCode, c.mCode) << QvgPubResultName(sResult.mCode);
        EXPECT_EQ(sResult.mfAbsorbed, c.mfAbsorbed);
        if (QvgIsFailure(c.mCode)) {
            EXPECT_EQ(sResult.mFailedText, c.mText);
            EXPECT_EQ(sResult.mColumn, c.mColumn);
        } else if (!c.mfAbsorbed) {
            ASSERT_NE(sResult.mpExpanded, nullptr);
            EXPECT_EQ(std::string(sResult.mpExpanded), c.mText);
        }
    }
}

TEST_F(TokSourceLineTest, TheReportShowsTheLineInPiecesWithTheCaretUnderItsColumn)
{
    const std::string sLine = std::string(75, 'x') + " = = 1";
    const std::string sTildes = "\n" + std::string(70, '~');
    const std::string sReport = TokPubErrorReport("dir/name.sb", 12, sLine, 77, 0x0433);
    EXPECT_EQ(sReport, sLine + "\n" + sTildes + "\nCompile Error: (0x0433) " +
                           QvgPubResultName(0x0433) + sTildes + "\n\nFile   : dir/name.sb" +
                           "\nLine   : 12\nSource : " + sLine.substr(0, 70) + "\n       : " +
                           sLine.substr(70) + "\n       : -------^\n" + sTildes + "\n\n");
    // A name collision adds the advice; a long file name is cut at 64 bytes.
    const std::string sCollision =
        TokPubErrorReport(std::string(70, 'f'), 1, "x", 0, QVRC_TOK_NAME_DUPLICATEorCOLLISION);
    EXPECT_NE(sCollision.find("\nFile   : " + std::string(64, 'f') + "\n"), std::string::npos);
    EXPECT_NE(sCollision.find(" Solution:"), std::string::npos);
}
