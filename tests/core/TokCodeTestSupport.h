// Helpers of the code-generation tests: a fixture that compiles snippets in an
// open compile and shows the words they wrote as compact instruction text, so
// that a table of snippet -> expected code reads like a listing.
//
// Code text: one entry per instruction, "MNEMONIC[:field] operand ...",
// entries separated by " | ", operands as four hexadecimal digits, e.g.
//   "PUSHVARSG:2 0000 | PUSHIMM 0000 0006 | ADD:4"
// Expected texts may name offsets that depend on the variant's layout:
// "{+N}" is the offset of the snippet's first word plus N (hex digits), and
// "{NAME}" the record offset of the routine NAME.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Qvl/QvlPublic.h"
#include "TokTestSupport.h"

inline std::string TokTestHex(unsigned nWord)
{
    char baText[8];
    std::snprintf(baText, sizeof baText, "%04X", nWord & 0xFFFF);
    return baText;
}

// The instructions of a run of words as code text.
inline std::string TokTestCodeText(const std::vector<unsigned> &aWords)
{
    std::string sText;
    size_t i = 0;
    while (i < aWords.size()) {
        unsigned nWord0 = aWords[i];
        size_t nLength = nWord0 >> 12;
        if (nLength == 0) {
            nLength = i + 1 < aWords.size() ? aWords[i + 1] + 1 : 1;
        }
        if (!sText.empty()) {
            sText += " | ";
        }
        sText += TksPubOpcodeName(static_cast<UI8>(nWord0 & 0xFF));
        unsigned nField = (nWord0 >> 8) & 0x0F;
        if (nField != 0) {
            sText += ":" + std::to_string(nField);
        }
        for (size_t j = 1; j < nLength && i + j < aWords.size(); ++j) {
            sText += " " + TokTestHex(aWords[i + j]);
        }
        i += nLength;
    }
    return sText;
}

// Compiles in an open compile of "code.qvc" (both variants).
class TokCodeTest : public TokFolderTest {
protected:
    void SetUp() override
    {
        TokFolderTest::SetUp();
        open("code.qvc");
    }

    // Compiles lines that must succeed.
    void lines(std::initializer_list<const char *> aLines)
    {
        for (const char *pLine : aLines) {
            ASSERT_EQ(line(pLine), QVRC_SUCCESS) << pLine;
        }
    }

    // Runs pCompile on pText attached as the current line; remembers what it
    // wrote (see code()).
    QVRESULTCODE compileWith(const char *pText, const std::function<QVRESULTCODE()> &fnCompile)
    {
        EXPECT_EQ(TknPubAttachText(&mpContext->msLine, pText), QVRC_SUCCESS);
        mnStart = TksPubGetSize(mpContext->mpFile);
        return fnCompile();
    }
    // Compiles a whole line; code() then shows what it wrote after its first
    // STATEMENT instruction.
    QVRESULTCODE compileLine(const char *pText)
    {
        mnStart = static_cast<UI16>(TksPubGetSize(mpContext->mpFile) + 1);
        return line(pText);
    }
    QVRESULTCODE intExpr(const char *pText, UI16 *pnType)
    {
        return compileWith(pText, [&] { return TokCompileIntExpr(mpContext, pnType); });
    }
    QVRESULTCODE strExpr(const char *pText)
    {
        return compileWith(pText, [&] { return TokCompileStrExpr(mpContext); });
    }
    QVRESULTCODE reference(const char *pText, UI16 nBaseType)
    {
        return compileWith(pText, [&] { return TokCompileReference(mpContext, nBaseType); });
    }

    // Words written since the last compile started.
    std::vector<unsigned> written()
    {
        UI16 nEnd = TksPubGetSize(mpContext->mpFile);
        std::vector<unsigned> aWords;
        for (UI16 nAt = mnStart; nAt < nEnd; ++nAt) {
            UI16 nWord = 0;
            EXPECT_EQ(TksPubReadWords(mpContext->mpFile, nAt, &nWord, 1), QVRC_SUCCESS);
            aWords.push_back(nWord);
        }
        return aWords;
    }
    std::string code() { return TokTestCodeText(written()); }

    // The record offset of a routine, or 0xFFFF.
    UI16 routine(const std::string &sName)
    {
        SRbfRING sRing;
        RbfPubInitFromBytes(&sRing, sName.data(), static_cast<UI16>(sName.size()));
        STksROUTINE sRoutine{};
        if (mpContext->msLabels.mFirst == TKS_NONE ||
            TksPubFindRoutine(mpContext->mpFile, mpContext->msLabels.mFirst, &sRing, &sRoutine) !=
                QVRC_SUCCESS) {
            return TKS_NONE;
        }
        return sRoutine.mOffset;
    }
    // A global (or, inside a routine, local) variable's definition.
    STksVARDEF variable(const std::string &sName)
    {
        STksVARDEF sVar{};
        EXPECT_EQ(TknPubAttachBytes(&mpContext->msLine, sName.data(), sName.size()), QVRC_SUCCESS);
        EXPECT_EQ(TknPubPeek(&mpContext->msLine), QVRC_SUCCESS);
        EXPECT_EQ(TokFindVariable(mpContext, &sVar), QVRC_SUCCESS) << sName;
        return sVar;
    }

    // The expected text with its placeholders filled in.
    std::string expand(const std::string &sExpected)
    {
        std::string sText;
        size_t i = 0;
        while (i < sExpected.size()) {
            size_t nOpen = sExpected.find('{', i);
            if (nOpen == std::string::npos) {
                break;
            }
            size_t nClose = sExpected.find('}', nOpen);
            sText += sExpected.substr(i, nOpen - i);
            std::string sKey = sExpected.substr(nOpen + 1, nClose - nOpen - 1);
            if (sKey[0] == '+') {
                sText += TokTestHex(mnStart + std::stoul(sKey.substr(1), nullptr, 16));
            } else {
                sText += TokTestHex(routine(sKey));
            }
            i = nClose + 1;
        }
        return sText + sExpected.substr(i);
    }

    UI16 column() { return TokPubErrorColumn(mpContext); }

    // The token the extract stands at ("" at the end of the line).
    std::string nextToken()
    {
        STknLINEEXTRACT *pLine = &mpContext->msLine;
        if (TknPubPeek(pLine) != QVRC_SUCCESS || TknPubAtEnd(pLine)) {
            return "";
        }
        char baToken[64];
        TknPubCopyToken(pLine, baToken, sizeof baToken);
        return baToken;
    }

    UI16 mnStart = 0;
};
