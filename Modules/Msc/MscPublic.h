// Small utilities every core module leans on: the escape, de-escape and de-hex
// machines, argument substitution, number and hex helpers, bit and byte
// helpers, prioritised function lists, CRC-16 and the language hash.
#pragma once

#include <cstdint>

#include "Qvg/QvgResultCodes.h"
#include "Qvg/QvgTypes.h"

// ---------------------------------------------------------------------------
// Escaping
// ---------------------------------------------------------------------------

// States of the de-escape machine (0..3) and of the de-hex machine (6, 7), and
// the two error states. While a hex pair is half read, the first digit's value
// rides in the top four bits of the state word; MscPubEscState() strips it.
inline constexpr UI16 MSC_DEESC_REST = 0;      // plain text
inline constexpr UI16 MSC_DEESC_BACKSLASH = 1; // after '\'
inline constexpr UI16 MSC_DEESC_HEX = 2;       // after '\' and one hex digit
inline constexpr UI16 MSC_DEESC_QUOTE = 3;     // after '"'
inline constexpr UI16 MSC_ESC_ERR_INVALID = 4; // invalid byte in the input
inline constexpr UI16 MSC_ESC_ERR_REFUSED = 5; // the sink refused an output byte
inline constexpr UI16 MSC_DEHEX_HIGH = 6;      // de-hex: waiting for a high digit (start)
inline constexpr UI16 MSC_DEHEX_LOW = 7;       // de-hex: waiting for a low digit

inline constexpr UI16 MscPubEscState(UI16 nState)
{
    return nState & 0x0FFF;
}
inline constexpr bool MscPubEscIsError(UI16 nState)
{
    return MscPubEscState(nState) == MSC_ESC_ERR_INVALID ||
           MscPubEscState(nState) == MSC_ESC_ERR_REFUSED;
}

// Byte sink: takes one output byte; answers non-zero when the byte was taken.
typedef int (*MscByteSinkFunc)(void *pContext, UI8 nByte);

// Append function: appends nBytes bytes to the destination and answers how many
// it appended (fewer than offered when the destination is full).
typedef UI32 (*MscAppendFunc)(void *pDest, const UI8 *pBytes, UI32 nBytes);

// Runs the de-escape machine over *pCount bytes starting from nState:
//   "\r" "\n" "\t" "\"" "\\" give CR LF TAB '"' '\', "\hh" gives the byte hh
//   (either case), a doubled '"' gives one '"', any other byte is itself.
// *pCount becomes the number of bytes the sink took. Answers the final state
// (0..3, with a pending digit in the top bits) or an error state (4, 5), at
// which the machine stopped. An error state passed in is answered unchanged.
UI16 MscPubDeEscapeBytes(MscByteSinkFunc pSink, void *pContext, UI16 nState, const UI8 *pBytes,
                         UI32 *pCount);

// The same for hex text: pairs of hex digits (either case) become bytes. Start
// in MSC_DEHEX_HIGH; a non-hex byte is error 4.
UI16 MscPubDeHexBytes(MscByteSinkFunc pSink, void *pContext, UI16 nState, const UI8 *pBytes,
                      UI32 *pCount);

// Escapes *pCount bytes into pDest through pAppend. A byte below 32 or equal to
// 127 becomes "\t", "\n", "\r" or a backslash and two upper-case hex digits; a
// byte found in the set (pSet, nSetLen bytes) becomes a backslash and the byte;
// runs of other bytes are appended in one call. *pCount becomes the total
// appended. Stops when the destination takes fewer bytes than offered and then
// answers false; answers true when everything was appended.
bool MscPubEscapeBytes(MscAppendFunc pAppend, void *pDest, const UI8 *pBytes, UI32 *pCount,
                       const UI8 *pSet, UI32 nSetLen);

// De-escapes nSrcLen bytes into a buffer of *pDestLen bytes; *pDestLen becomes
// the number of bytes produced. Success when the machine ended at rest;
// MSC_INVALID_STRING for a malformed or cut-off escape or a full buffer;
// MSC_DEESC_ERROR for a capacity of 0. An empty source gives 0 bytes, success.
QVRESULTCODE MscPubDeEscape(const UI8 *pSrc, UI32 nSrcLen, UI8 *pDest, UI32 *pDestLen);

// Copies the source into pDest (capacity nCapacity), replacing "%0".."%9" by
// the argument of that index (a null argument gives nothing) and "%%" by '%'.
// *pOutLen becomes the number of bytes written. nState is 0, or MSC_CONTINUE
// when the previous piece ended in a lone '%'. Answers success,
// MSC_SUBST_NOARGC, NULL_POINTER, MSC_SUBST_OVERFLOW, MSC_CONTINUE (the source
// ended in a lone '%': pass it as nState of the next call),
// MSC_SUBST_INV_INDEX or MSC_SUBST_INV_CHAR.
QVRESULTCODE MscPubSubstitute(const UI8 *pSrc, UI32 nSrcLen, QVRESULTCODE nState, UI8 *pDest,
                              UI32 nCapacity, UI32 *pOutLen, UI16 nArgc, const char *const *ppArgv);

// ---------------------------------------------------------------------------
// Numbers and bytes
// ---------------------------------------------------------------------------

// "%02d" of a value up to 99 into pText (3 bytes with the terminator).
void MscPubTwoDigits(UI16 nBinVal, char *pText);
// "%02X" of a value up to 255 into pText (3 bytes with the terminator).
void MscPubHexByte(UI16 nBinVal, char *pText);
// Two upper-case hex digits per byte into pText (2 * n bytes, no terminator).
void MscPubBytesToHex(const UI8 *pBytes, UI32 n, char *pText);

// Reads decimal digits from the start of the text (at most nLen bytes) into a
// 16-bit value (wrapping) until the first non-digit; *pCount is the number of
// digits read. Answers false for an empty text, else true.
bool MscPubDecimalDigits(const char *pText, UI32 nLen, UI16 *pValue, UI32 *pCount);

// True when the first nLen bytes are decimal (hex) digits and the byte after
// them is not. The text must be readable for nLen + 1 bytes (terminated).
bool MscPubAllDigits(const char *pText, UI32 nLen);
bool MscPubAllHexDigits(const char *pText, UI32 nLen);

// Reads "a.b.c.d" (each at most 3 digits and 255; an empty number counts as 0)
// into four bytes, first number first, or from the last byte backwards when
// fReversed. Answers false and zeroes the bytes on a bad address; answers true
// with zeroed bytes when text follows the fourth number.
bool MscPubParseDottedAddress(const char *pText, UI32 nLen, UI8 *pOut4, bool fReversed);

// Low when below, high when above, else the value.
SI16 MscPubClampSigned(SI32 nValue, SI16 nLow, SI16 nHigh);
UI16 MscPubClampUnsigned(UI32 nValue, UI16 nLow, UI16 nHigh);
// nLow <= nValue <= nHigh.
bool MscPubInRange(SI32 nValue, SI32 nLow, SI32 nHigh);

// Floor of the square root.
UI16 MscPubIntSqrt(UI32 nValue);

// Index of the first nByte among nBufLen (at most 0x7FFF) bytes, or -1.
SI16 MscPubFindByte(const UI8 *pBuf, UI16 nBufLen, UI8 nByte);

// True for a byte allowed in a file name: not 0..31, '"', '*', ':', '<', '>',
// '?', '|' and not 128..255.
bool MscPubIsFilenameByte(UI8 nByte);

// Copies nBits bits from pSrc at bit nSrcBit to pDest at bit nDestBit. Bits
// count from the least significant bit of byte 0 upward; destination bits
// outside the field are kept. The two areas must not overlap.
void MscPubCopyBits(UI8 *pDest, UI32 nDestBit, const UI8 *pSrc, UI32 nSrcBit, UI32 nBits);

// Copies n bytes in reverse order (pDest may equal pSrc: reverses in place).
void MscPubReverseCopy(UI8 *pDest, const UI8 *pSrc, UI32 n);

// pOut[i] = pA[i] ^ pB[i] for n bytes.
void MscPubXorBytes(const UI8 *pA, const UI8 *pB, UI8 *pOut, UI32 n);
// XOR over the shorter length, then the rest of the longer input copied;
// pOut receives max(nA, nB) bytes.
void MscPubXorUnequal(const UI8 *pA, UI32 nA, const UI8 *pB, UI32 nB, UI8 *pOut);

// ---------------------------------------------------------------------------
// Function lists
// ---------------------------------------------------------------------------

inline constexpr UI16 MSC_FUNCLIST_PRIORITY_HIGH = 0;
inline constexpr UI16 MSC_FUNCLIST_PRIORITY_LOW = 1;
inline constexpr UI16 MSC_FUNCLIST_PRIORITY_NUMOF = 2;

// Cookie handed back to a listed function; wide enough for a pointer.
typedef std::uintptr_t MSCCOOKIE;
// A listed function answers non-zero when done, 0 to be called again.
typedef int (*MscFuncListFunc)(MSCCOOKIE nCookie);
// Called between two calls of a function that is not done yet.
typedef void (*MscFuncListWait)(void);

struct SMscFUNCLISTENTRY {
    UI16 mListLen;           // slots allocated
    UI16 mListUsed;          // slots filled (the first mListUsed)
    MscFuncListFunc *mpFunc; // mListLen functions
    MSCCOOKIE *mppCookie;    // mListLen cookies, parallel to mpFunc
};

struct SMscFUNCLIST {
    SMscFUNCLISTENTRY mFuncArr[MSC_FUNCLIST_PRIORITY_NUMOF];
};

// A list with both priorities empty; null when memory is short.
SMscFUNCLIST *MscPubFuncListCreate(void);
// NULL_POINTER, MSC_INVALID_PRIORITY (above 1), MALLOC_FAIL or success.
QVRESULTCODE MscPubFuncListAdd(SMscFUNCLIST *pList, MscFuncListFunc pFunc, MSCCOOKIE nCookie,
                               UI16 nPriority);
// Calls every function, high priority first, the latest added first within a
// priority; a function answering 0 is called again (after pWait when given).
void MscPubFuncListCallAll(SMscFUNCLIST *pList, MscFuncListWait pWait);
// Frees the list; *ppList becomes null.
void MscPubFuncListDestroy(SMscFUNCLIST **ppList);

// ---------------------------------------------------------------------------
// CRC-16 (reflected polynomial 0x8408) and the language hash
// ---------------------------------------------------------------------------

// Runs the register from nStart over the bytes; answers it finished
// (inverted, bytes swapped). From 0xFFFF this is CRC-16/X-25, byte-swapped.
UI16 MscPubCrc16(UI16 nStart, const UI8 *pBytes, UI32 n);
// The same over the bytes in upper case; answers the raw register.
UI16 MscPubCrc16NoCase(UI16 nStart, const UI8 *pBytes, UI32 n);
// Inversion and byte swap of a raw register.
UI16 MscPubCrc16Finish(UI16 nRegister);

// For max(nDestLen, nSrcLen) steps XORs the current source byte into the
// current destination byte, each position wrapping to its start. Nothing
// happens when either length is 0.
void MscPubXorFold(UI8 *pDest, UI32 nDestLen, const UI8 *pSrc, UI32 nSrcLen);

// A language definition: the update rule, the name the hash is computed over,
// the start values and the 7-byte descriptor. The cross-compiler runs each
// word through a CRC over the name and then the descriptor; the terminal folds
// the name and then the descriptor into the two words' four bytes.
enum EMscLANGUAGERULE : UI8 { MSC_LANGUAGE_RULE_CRC, MSC_LANGUAGE_RULE_XORFOLD };
struct SMscLANGUAGEDEF {
    EMscLANGUAGERULE mRule;
    const char *mpName;
    UI16 mStart[2];
    UI8 mDescriptor[7];
};
inline constexpr SMscLANGUAGEDEF MSC_LANGUAGE_TARVIK = {
    MSC_LANGUAGE_RULE_CRC, "KX31", {0x609E, 0x35FB}, {0x24, 0x04, 0x00, 0x0C, 0x20, 0xFA, 0xF4}};
inline constexpr SMscLANGUAGEDEF MSC_LANGUAGE_KORVO = {MSC_LANGUAGE_RULE_XORFOLD,
                                                       "Korvo",
                                                       {0xB8FF, 0x203B},
                                                       {0x20, 0x04, 0x00, 0x00, 0x00, 0xFA, 0xFC}};

// Computes the two language-hash words of a definition's rule for the given
// name (a host that impersonates the other deliverable's targets uses this).
void MscPubComputeLanguageHashOf(const SMscLANGUAGEDEF *psDef, const char *pName, UI16 *pOut2);
// The same with this build's variant: for the given model name (the
// cross-compiler, "KX31") or program name (the terminal, "Korvo").
void MscPubComputeLanguageHash(const char *pName, UI16 *pOut2);
// Computes and keeps this build's language hash.
void MscPubLanguageHashInit(void);
// Language-hash word 0 or 1 (computed on first use if not yet done).
UI16 MscPubLanguageHashWord(UI16 nWord);
