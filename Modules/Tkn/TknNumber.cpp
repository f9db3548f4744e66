// Token extraction: number notations (digits, D', H', O', B') and their limits.
#include "Qvg/QvgResultCodes.h"
#include "Sys/SysAssert.h"
#include "Tkn/TknPrivate.h"

static UI8 upper(UI8 c)
{
    return (c >= 'a' && c <= 'z') ? UI8(c - 'a' + 'A') : c;
}

ETknNUMKIND TknPubNumberKind(const STknLINEEXTRACT *pExtract)
{
    DEVASSERT(pExtract);
    if (pExtract->mTokenLen == 0) {
        return TKN_NUMKIND_NONE;
    }
    UI8 cFirst = TknByteAt(pExtract, pExtract->mTokenStart);
    if (cFirst >= '0' && cFirst <= '9') {
        return TKN_NUMKIND_DIGITS;
    }
    if (pExtract->mTokenLen != 2 || TknByteAt(pExtract, pExtract->mTokenStart + 1u) != '\'') {
        return TKN_NUMKIND_NONE;
    }
    switch (upper(cFirst)) {
    case 'D':
        return TKN_NUMKIND_DEC;
    case 'H':
        return TKN_NUMKIND_HEX;
    case 'O':
        return TKN_NUMKIND_OCT;
    case 'B':
        return TKN_NUMKIND_BIN;
    default:
        return TKN_NUMKIND_NONE;
    }
}

// Value of one digit character, or 0xFF when it is none.
static UI8 digitValue(UI8 c)
{
    if (c >= '0' && c <= '9') {
        return UI8(c - '0');
    }
    c = upper(c);
    if (c >= 'A' && c <= 'F') {
        return UI8(c - 'A' + 10);
    }
    return 0xFF;
}

// Converts nCount digit characters of the line, starting at nStart, in a base.
// Every character is checked before the value, so a bad character is reported
// even in a number that would also be too big.
static QVRESULTCODE convertDigits(const STknLINEEXTRACT *pExtract, UI32 nStart, UI32 nCount,
                                  UI8 nBase, UI32 nLimit, UI32 *pnValue)
{
    for (UI32 i = 0; i < nCount; ++i) {
        if (digitValue(TknByteAt(pExtract, nStart + i)) >= nBase) {
            return QVRC_TKN_INVALID_CONSTANT_CHAR;
        }
    }
    std::uint64_t nValue = 0;
    for (UI32 i = 0; i < nCount; ++i) {
        nValue = nValue * nBase + digitValue(TknByteAt(pExtract, nStart + i));
        if (nValue > nLimit) {
            return QVRC_TKN_CONSTANT_TOO_BIG;
        }
    }
    *pnValue = UI32(nValue);
    return QVRC_SUCCESS;
}

// The current token as decimal digits, or as hexadecimal after "0x".
static QVRESULTCODE convertDigitToken(const STknLINEEXTRACT *pExtract, UI32 *pnValue)
{
    UI32 nStart = pExtract->mTokenStart;
    UI32 nLen = pExtract->mTokenLen;
    if (nLen > 2 && TknByteAt(pExtract, nStart) == '0' &&
        upper(TknByteAt(pExtract, nStart + 1)) == 'X') {
        return convertDigits(pExtract, nStart + 2, nLen - 2, 16, TKN_MAX_PATTERN, pnValue);
    }
    return convertDigits(pExtract, nStart, nLen, 10, TKN_MAX_DECIMAL, pnValue);
}

// Scans the token that must follow directly (digits after a prefix, a number
// after a sign) and leaves it peeked.
static QVRESULTCODE peekAttached(STknLINEEXTRACT *pExtract, QVRESULTCODE nWhiteSpaceCode)
{
    QVRESULTCODE nResult = TknPubPeek(pExtract);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    if (pExtract->mWhiteSpace != 0) {
        return nWhiteSpaceCode;
    }
    if (pExtract->mTokenLen == 0) {
        return QVRC_TKN_END_OF_LINE;
    }
    return QVRC_SUCCESS;
}

QVRESULTCODE TknPubReadNumber(STknLINEEXTRACT *pExtract, UI32 *pnValue)
{
    DEVASSERT(pExtract && pnValue);
    *pnValue = 0;
    ETknNUMKIND eKind = TknPubNumberKind(pExtract);
    if (eKind == TKN_NUMKIND_NONE) {
        return pExtract->mTokenLen == 0 ? QVRC_TKN_END_OF_LINE : QVRC_TKN_INVALID_CONSTANT_CHAR;
    }
    if (eKind == TKN_NUMKIND_DIGITS) {
        QVRESULTCODE nResult = convertDigitToken(pExtract, pnValue);
        if (QvgIsFailure(nResult)) {
            // Leave the offending token peeked, wherever the caller stood.
            pExtract->mPosition = UI16(pExtract->mTokenStart - pExtract->mWhiteSpace);
            return nResult;
        }
        TknPubConsume(pExtract);
        return QVRC_SUCCESS;
    }
    TknPubConsume(pExtract);
    QVRESULTCODE nResult = peekAttached(pExtract, QVRC_TKN_UNEXPECTED_WHITESPACE_IN_CONST);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    static const UI8 kBase[] = {0, 0, 16, 8, 2}; // by kind; D' reads like plain digits
    if (eKind == TKN_NUMKIND_DEC) {
        nResult = convertDigitToken(pExtract, pnValue);
    } else {
        nResult = convertDigits(pExtract, pExtract->mTokenStart, pExtract->mTokenLen, kBase[eKind],
                                TKN_MAX_PATTERN, pnValue);
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    TknPubConsume(pExtract);
    return QVRC_SUCCESS;
}

QVRESULTCODE TknPubReadSignedNumber(STknLINEEXTRACT *pExtract, UI32 *pnValue)
{
    DEVASSERT(pExtract && pnValue);
    *pnValue = 0;
    bool fMinus = TknPubTokenIsChar(pExtract, '-');
    if (fMinus || TknPubTokenIsChar(pExtract, '+')) {
        TknPubConsume(pExtract);
        QVRESULTCODE nResult = peekAttached(pExtract, QVRC_TKN_UNEXPECTED_WHITESPACE);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    UI32 nValue = 0;
    QVRESULTCODE nResult = TknPubReadNumber(pExtract, &nValue);
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    *pnValue = fMinus ? 0u - nValue : nValue;
    return QVRC_SUCCESS;
}
