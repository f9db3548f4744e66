// Token extraction: the line extract walks one source line and hands out tokens
// one at a time as views into the line (never copies). Callers peek a token,
// decide, then consume it or leave it. Also here: the search hash that keys the
// name tables, number reading in its four notations, and name-table look-up.
#pragma once

#include "Qvg/QvgTypes.h"
#include "Rbf/RbfPublic.h"
#include "Sys/SysAssert.h"

// The longest line an extract can walk (positions are 16-bit).
inline constexpr UI32 TKN_MAX_LINE_LEN = 0xFFFF;

// The line extract. The line view is copied in, so the caller only has to keep
// the bytes alive, not the view record. Fields are readable by callers; change
// them only through the routines below.
struct STknLINEEXTRACT {
    SRbfRING msLine;  // the whole line (up to two segments)
    UI16 mLineLen;    // bytes in the line
    UI16 mPosition;   // where the next scan starts
    SRbfRING msToken; // the current token, a view into the line; empty at the end
    UI16 mTokenStart; // offset of the current (or failing) token in the line
    UI16 mWhiteSpace; // characters skipped before the token (a comment counts)
    UI16 mTokenLen;   // characters in the token
    UI16 mSearchHash; // (length, 255 at most) * 256 + upper-case first character
    // What the token fields hold, so a token peeked again is not scanned again:
    // the position the scan started at, its comment rule and its result.
    UI16 mScanPosition;
    UI8 mScanKind; // 0: no scan, 1: comments skipped, 2: comments not recognised
    QVRESULTCODE mScanResult;
    // A value a caller derived from the current token (see TknPubTokenMemo).
    UI16 mTokenMemo;
    bool mfTokenMemo; // mTokenMemo belongs to the current token
};

// Number notations, as answered by TknPubNumberKind.
enum ETknNUMKIND : UI8 {
    TKN_NUMKIND_DIGITS = 0, // token starts with a digit: decimal, or hex after 0x
    TKN_NUMKIND_DEC = 1,    // D' prefix
    TKN_NUMKIND_HEX = 2,    // H' prefix
    TKN_NUMKIND_OCT = 3,    // O' prefix
    TKN_NUMKIND_BIN = 4,    // B' prefix
    TKN_NUMKIND_NONE = 0xFF // not a number
};

// Largest values of the notations.
inline constexpr UI32 TKN_MAX_DECIMAL = 2147483647u;
inline constexpr UI32 TKN_MAX_PATTERN = 0xFFFFFFFFu;

// Points the extract at a line: position 0, empty token. A line longer than
// TKN_MAX_LINE_LEN gives QVRC_INVALID_PARAM and leaves an empty extract.
QVRESULTCODE TknPubAttach(STknLINEEXTRACT *pExtract, const SRbfRING *pLine);
QVRESULTCODE TknPubAttachBytes(STknLINEEXTRACT *pExtract, const void *pBytes, UI32 nBytes);
QVRESULTCODE TknPubAttachText(STknLINEEXTRACT *pExtract, const char *pText);

// Scans the next token. Next consumes it, Peek leaves the position where it
// was; NextNoComment consumes and does not treat an apostrophe or "//" as the
// start of a comment. A failed scan (QVRC_TKN_UNTERMINATED_STRING) leaves the
// position unchanged and an empty token whose start is the failing literal.
QVRESULTCODE TknPubNext(STknLINEEXTRACT *pExtract);
QVRESULTCODE TknPubPeek(STknLINEEXTRACT *pExtract);
QVRESULTCODE TknPubNextNoComment(STknLINEEXTRACT *pExtract);

// Advances past a peeked token (position += white space + token length); does
// nothing when the current token has already been consumed.
void TknPubConsume(STknLINEEXTRACT *pExtract);

UI16 TknPubGetPosition(const STknLINEEXTRACT *pExtract);
// Moves to a position inside the line (0 to its length) and empties the token;
// QVRC_TOK_INVALID_LINE_POSITION otherwise.
QVRESULTCODE TknPubSetPosition(STknLINEEXTRACT *pExtract, UI16 nPosition);

// Where an error report puts its caret: the start of the last scanned token,
// or of the literal whose scan failed.
UI16 TknPubErrorColumn(const STknLINEEXTRACT *pExtract);

inline bool TknPubAtEnd(const STknLINEEXTRACT *pExtract)
{
    return pExtract->mTokenLen == 0;
}

// White space between tokens: every byte below 33 (control characters and
// the space).
inline bool TknPubIsWhiteSpace(UI8 c)
{
    return c < 33;
}

// Case-blind comparison of the whole token with a text.
bool TknPubTokenEquals(const STknLINEEXTRACT *pExtract, const char *pText);
// A value derived from the current token (a name hash) kept with it, so that
// the token's further look-ups reuse it: TknPubTokenMemo answers false when
// none is kept; every scan that sets a token forgets the value.
inline bool TknPubTokenMemo(const STknLINEEXTRACT *pExtract, UI16 *pnValue)
{
    *pnValue = pExtract->mTokenMemo;
    return pExtract->mfTokenMemo;
}
inline void TknPubSetTokenMemo(STknLINEEXTRACT *pExtract, UI16 nValue)
{
    pExtract->mTokenMemo = nValue;
    pExtract->mfTokenMemo = true;
}

// Exact comparison of a one-character token (the token view starts at the
// token's first byte).
inline bool TknPubTokenIsChar(const STknLINEEXTRACT *pExtract, char cChar)
{
    DEVASSERT(pExtract);
    return pExtract->mTokenLen == 1 && pExtract->msToken.mBuffer[0].u.mpuData[0] == UI8(cChar);
}
// The token is not empty and starts with a double quote.
bool TknPubIsStringLiteral(const STknLINEEXTRACT *pExtract);
// Byte of the current token (index below mTokenLen).
UI8 TknPubTokenByte(const STknLINEEXTRACT *pExtract, UI16 nIndex);
// Copies the token as zero-terminated text (at most nSize - 1 bytes, nSize >= 2)
// and answers the number of bytes copied.
UI16 TknPubCopyToken(const STknLINEEXTRACT *pExtract, char *pBuf, UI16 nSize);

ETknNUMKIND TknPubNumberKind(const STknLINEEXTRACT *pExtract);

// Reads the current token as a number (it may be peeked or consumed). Prefixed
// notations read the digits from the next token, which must follow without
// white space. On success the number is consumed and *pnValue holds its 32-bit
// pattern; on failure the offending token is left peeked and *pnValue is 0.
// Codes: QVRC_TKN_UNEXPECTED_WHITESPACE_IN_CONST, QVRC_TKN_INVALID_CONSTANT_CHAR
// (also for a token that is no number), QVRC_TKN_CONSTANT_TOO_BIG,
// QVRC_TKN_END_OF_LINE (prefix without digits), QVRC_TKN_UNTERMINATED_STRING.
QVRESULTCODE TknPubReadNumber(STknLINEEXTRACT *pExtract, UI32 *pnValue);

// As TknPubReadNumber, with an optional "-" or "+" token directly in front
// (QVRC_TKN_UNEXPECTED_WHITESPACE after the sign, QVRC_TKN_END_OF_LINE when
// nothing follows it). "-" negates the pattern.
QVRESULTCODE TknPubReadSignedNumber(STknLINEEXTRACT *pExtract, UI32 *pnValue);

// Search hash of a name: (length, 255 at most) * 256 + its first character in
// upper case; 0 for an empty name. Usable in constant tables.
constexpr UI16 TknPubNameHash(const char *pName)
{
    if (pName == nullptr || pName[0] == 0) {
        return 0;
    }
    UI32 nLen = 0;
    while (pName[nLen] != 0) {
        ++nLen;
    }
    UI8 cFirst = static_cast<UI8>(pName[0]);
    if (cFirst >= 'a' && cFirst <= 'z') {
        cFirst = static_cast<UI8>(cFirst - 'a' + 'A');
    }
    return static_cast<UI16>((nLen > 255 ? 255 : nLen) * 256 + cFirst);
}

// Key of a name-table entry. A table is an array of entries ended by one whose
// mSearchHash is 0; entries with the same hash must be adjacent (sorting by
// length, then name, as the built-in tables are, guarantees it). An entry is
// either an STknKEYWORD or a record with an STknKEYWORD member named msKey.
struct STknKEYWORD {
    UI16 mSearchHash; // TknPubNameHash(mpName)
    const char *mpName;
};

constexpr STknKEYWORD TknPubKeyword(const char *pName)
{
    return {TknPubNameHash(pName), pName};
}

inline const STknKEYWORD &TknPubKeyOf(const STknKEYWORD &sEntry)
{
    return sEntry;
}
template <class TEntry>
requires requires(const TEntry &sEntry)
{
    sEntry.msKey;
}
const STknKEYWORD &TknPubKeyOf(const TEntry &sEntry)
{
    return sEntry.msKey;
}

// Looks the current token up in a name table: skips entries until one has the
// token's search hash, then answers the first entry of that run whose name
// equals the token (case-blind); null when there is none or no token.
template <class TEntry>
const TEntry *TknPubFindKeyword(const STknLINEEXTRACT *pExtract, const TEntry *pTable)
{
    UI16 nHash = pExtract->mSearchHash;
    if (pTable == nullptr || nHash == 0) {
        return nullptr;
    }
    const TEntry *pEntry = pTable;
    while (TknPubKeyOf(*pEntry).mSearchHash != 0 && TknPubKeyOf(*pEntry).mSearchHash != nHash) {
        ++pEntry;
    }
    for (; TknPubKeyOf(*pEntry).mSearchHash == nHash; ++pEntry) {
        if (TknPubTokenEquals(pExtract, TknPubKeyOf(*pEntry).mpName)) {
            return pEntry;
        }
    }
    return nullptr;
}
