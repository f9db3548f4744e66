// The p-code instruction set: one list from which the opcode enumeration, the
// mnemonic table of messages and listings, the emitters' length checks and the
// runtime's dispatch table are all made.
//
// Word 0 of every instruction: bits 0-7 opcode, bits 8-11 the 4-bit field,
// bits 12-15 the length in words (1..15); a length of 0 means word 1 holds N
// and the instruction is N + 1 words long. 32-bit values are two words, high
// word first. "off" is a word offset from the start of the file, 0xFFFF while
// not yet patched. Value types: 3 ULONG, 4 SLONG, 16 STRING, +0x80 reference.
// Spaces: L local (0), G global (1), S super (2).
#pragma once

#include "Qvg/QvgTypes.h"

// Flags of a list entry.
inline constexpr UI8 TKS_OPF_VARLEN = 0x01;  // may also use the length-0 (N in word 1) form
// The two flags are distinct bits, so one entry's mFlags could hold both; in this list each entry
// carries at most one, and TksPubOpcodeInfo returns them unchanged for callers to test with a
// bitwise and.
inline constexpr UI8 TKS_OPF_RUNTIME = 0x02; // known to the runtime, never written by the compiler

// X(code, ID, "MNEMONIC", min words, max words, flags, "field and words")
// clang-format off
#define TKS_OPCODE_LIST(X) \
    X(0x00, BP0,          "_BP",          2, 2,  TKS_OPF_RUNTIME, "w1 breakpoint number") \
    X(0x01, STATEMENT,    "STATEMENT",    1, 1,  0, "field: statement index on its line (0..15); starts every statement") \
    X(0x02, NOP,          "NOP",          1, 1,  TKS_OPF_RUNTIME, "does nothing") \
    X(0x04, CACHEFAIL,    "CACHEFAIL",    1, 1,  TKS_OPF_RUNTIME, "p-code cache read failure") \
    X(0x80, DIM,          "DIM",          6, 6,  0, "w1 next DIM off, w2 name hash, w3 address, w4 type, w5 array length") \
    X(0x81, SUB,          "SUB",          7, 7,  0, "w1 next routine off, w2 name hash, w3 args, w4 code start off, w5 simple locals, w6 complex locals") \
    X(0x82, ENDSUB,       "ENDSUB",       2, 2,  0, "w1 SUB record off; return") \
    X(0x83, EXITSUB,      "EXITSUB",      2, 2,  0, "w1 SUB record off; return") \
    X(0x84, FUNCTION,     "FUNCTION",     8, 8,  0, "as SUB, w7 return type") \
    X(0x85, ENDFUNC,      "ENDFUNC",      2, 2,  0, "w1 FUNCTION record off; return, result on a stack") \
    X(0x86, EXITFUNC,     "EXITFUNC",     2, 2,  0, "w1 FUNCTION record off; return, result on a stack") \
    X(0x87, ONEVENT,      "ONEVENT",      3, 3,  0, "field 1 message event, else 0; w1 event number, w2 handler FUNCTION off (0 disables)") \
    X(0x88, ONERROR,      "ONERROR",      1, 2,  0, "field 0 REDO, 1 NEXT (w1 handler SUB off), 2 EXIT (1 word)") \
    X(0x89, WAITEVENT,    "WAITEVENT",    1, 1,  0, "dispatch one pending event; followed by JMPNE (field 4) back to it") \
    X(0x8A, STOP,         "STOP",         1, 1,  0, "stop the run") \
    X(0x8B, ONFATALERROR, "ONFATALERROR", 1, 2,  0, "as ONERROR, for fatal errors") \
    X(0x8E, THROWEVENT,   "THROWEVENT",   2, 2,  0, "field 15; w1 event number") \
    X(0x94, SVAR,         "SVAR",         1, 1,  0, "the reference just pushed is the SPRINT output string") \
    X(0x95, SCHR,         "SCHR",         2, 2,  0, "w1 character code; SPRINT separator") \
    X(0x96, SSIMPL,       "SSIMPL",       3, 3,  0, "field type; w1 width (0), w2 format 1 Dec 2 Hex 3 Oct 4 Bin; SPRINT number") \
    X(0x97, SSTRING,      "SSTRING",      2, 2,  0, "w1 width (0); SPRINT string") \
    X(0x98, LOGCHANNEL,   "LOGCHANNEL",   1, 15, TKS_OPF_RUNTIME, "log channel (not in this engine)") \
    X(0x99, LOGCHR,       "LOGCHR",       1, 15, TKS_OPF_RUNTIME, "log channel (not in this engine)") \
    X(0x9A, LOGSIMPL,     "LOGSIMPL",     1, 15, TKS_OPF_RUNTIME, "log channel (not in this engine)") \
    X(0x9B, LOGSTRING,    "LOGSTRING",    1, 15, TKS_OPF_RUNTIME, "log channel (not in this engine)") \
    X(0x9C, PRNCHANNEL,   "PRNCHANNEL",   1, 15, TKS_OPF_RUNTIME, "printer channel (not in this engine)") \
    X(0x9D, PRNCHR,       "PRNCHR",       1, 15, TKS_OPF_RUNTIME, "printer channel (not in this engine)") \
    X(0x9E, PRNSIMPL,     "PRNSIMPL",     1, 15, TKS_OPF_RUNTIME, "printer channel (not in this engine)") \
    X(0x9F, PRNSTRING,    "PRNSTRING",    1, 15, TKS_OPF_RUNTIME, "printer channel (not in this engine)") \
    X(0xA0, WEBCHR,       "WEBCHR",       1, 15, TKS_OPF_RUNTIME, "web channel (not in this engine)") \
    X(0xA1, STDCHR,       "STDCHR",       2, 2,  0, "w1 character code; PRINT separator") \
    X(0xA2, WEBSIMPL,     "WEBSIMPL",     1, 15, TKS_OPF_RUNTIME, "web channel (not in this engine)") \
    X(0xA3, STDSIMPL,     "STDSIMPL",     3, 3,  0, "field type; w1 width (0), w2 format 1 Dec 2 Hex 3 Oct 4 Bin; PRINT number") \
    X(0xA4, WEBSTRING,    "WEBSTRING",    1, 15, TKS_OPF_RUNTIME, "web channel (not in this engine)") \
    X(0xA5, STDSTRING,    "STDSTRING",    2, 2,  0, "w1 width (0); PRINT string") \
    X(0xA6, CASEELSE,     "CASEELSE",     1, 1,  0, "CASE ELSE item") \
    X(0xA7, CASERANGE,    "CASERANGE",    6, 6,  0, "field type; w1 next item off, w2-3 low bound, w4-5 high bound") \
    X(0xA8, CASE,         "CASE",         4, 4,  TKS_OPF_VARLEN, "field type; w1 next item off, w2-3 value; list form: w1 N, w2 next item off, values from w3") \
    X(0xA9, SELECT,       "SELECT",       2, 2,  0, "field type; w1 off of the word holding the first item (the word before it: the end)") \
    X(0xAE, JMPNEIC,      "JMPNEIC",      2, 2,  0, "field type; w1 off of a word holding the target; jump when popped value != 0") \
    X(0xAF, JMPIC,        "JMPIC",        2, 2,  0, "w1 off of a word holding the target") \
    X(0xB1, REFOFFSETADD, "REFOFFSETADD", 2, 2,  0, "w1 array length; index the reference on the stack") \
    X(0xB2, POSITIVE,     "POSITIVE",     1, 1,  0, "field type; unary +, does nothing") \
    X(0xB3, NEGATE,       "NEGATE",       1, 1,  0, "field type; -x") \
    X(0xB4, NOT,          "NOT",          1, 1,  0, "field type; !x") \
    X(0xB5, COMPLEMENT,   "COMPLEMENT",   1, 1,  0, "field type; ~x") \
    X(0xB6, LOGICALOR,    "LOGICALOR",    1, 1,  0, "field type; a || b") \
    X(0xB7, LOGICALXOR,   "LOGICALXOR",   1, 1,  0, "field type; a ^^ b") \
    X(0xB8, LOGICALAND,   "LOGICALAND",   1, 1,  0, "field type; a && b") \
    X(0xB9, BITSOR,       "BITSOR",       1, 1,  0, "field type; a | b") \
    X(0xBA, BITSXOR,      "BITSXOR",      1, 1,  0, "field type; a ^ b") \
    X(0xBB, BITSAND,      "BITSAND",      1, 1,  0, "field type; a & b") \
    X(0xBC, NOTEQ,        "NOTEQ",        1, 1,  0, "field type; a != b") \
    X(0xBD, EQ,           "EQ",           1, 1,  0, "field type; a == b") \
    X(0xBE, GE,           "GE",           1, 1,  0, "field type; a >= b") \
    X(0xBF, GT,           "GT",           1, 1,  0, "field type; a > b") \
    X(0xC0, LE,           "LE",           1, 1,  0, "field type; a <= b") \
    X(0xC1, LT,           "LT",           1, 1,  0, "field type; a < b") \
    X(0xC2, SHIFTRIGHT,   "SHIFTRIGHT",   1, 1,  0, "field type; a >> b") \
    X(0xC3, SHIFTLEFT,    "SHIFTLEFT",    1, 1,  0, "field type; a << b") \
    X(0xC4, SUBTRACT,     "SUBTRACT",     1, 1,  0, "field type; a - b") \
    X(0xC5, ADD,          "ADD",          1, 1,  0, "field type; a + b") \
    X(0xC6, MOD,          "MOD",          1, 1,  0, "field type; a % b") \
    X(0xC7, DIV,          "DIV",          1, 1,  0, "field type; a / b") \
    X(0xC8, MUL,          "MUL",          1, 1,  0, "field type; a * b") \
    X(0xC9, GOSUB,        "GOSUB",        2, 2,  0, "w1 SUB record off") \
    X(0xCA, DROP,         "DROP",         2, 2,  0, "field 1 complex items, 0 simple units; w1 count") \
    X(0xCC, STRCAT,       "STRCAT",       1, 2,  0, "field 0 append the complex value on the stack, 1 append the STRCONST at w1 off") \
    X(0xCD, GOFUNC,       "GOFUNC",       2, 2,  0, "w1 FUNCTION record off") \
    X(0xCE, NEWCOMPLEX,   "NEWCOMPLEX",   2, 2,  0, "field 1; w1 type (16); push a new empty string") \
    X(0xCF, NEWREFERENCE, "NEWREFERENCE", 3, 3,  0, "w1 address, w2 space * 256 + 0x80 + type") \
    X(0xD0, BUILTFNC1,    "BUILTFNC1",    3, 3,  0, "w1 routine number - 256, w2 simple units + 256 * complex count") \
    X(0xD1, BUILTSUB1,    "BUILTSUB1",    3, 3,  0, "w1 routine number - 256, w2 simple units + 256 * complex count") \
    X(0xD2, PUSHIMM,      "PUSHIMM",      3, 3,  0, "w1-2 32-bit value, high word first") \
    X(0xD3, IPOPVARCL,    "IPOPVARCL",    2, 2,  0, "field 2 simple base, 1 complex base; w1 address of the local reference") \
    X(0xD4, IPOPVARCG,    "IPOPVARCG",    2, 2,  0, "field 2 simple base, 1 complex base; w1 address of the global reference") \
    X(0xD5, IPOPVARCS,    "IPOPVARCS",    2, 2,  0, "field 2 simple base, 1 complex base; w1 address of the super reference") \
    X(0xD6, IPUSHVARCL,   "IPUSHVARCL",   2, 2,  0, "field 2 simple base, 1 complex base; w1 address of the local reference") \
    X(0xD7, IPUSHVARCG,   "IPUSHVARCG",   2, 2,  0, "field 2 simple base, 1 complex base; w1 address of the global reference") \
    X(0xD8, IPUSHVARCS,   "IPUSHVARCS",   2, 2,  0, "field 2 simple base, 1 complex base; w1 address of the super reference") \
    X(0xD9, POPVARARRCL,  "POPVARARRCL",  3, 3,  0, "field 1; w1 address, w2 array length; index on the stack") \
    X(0xDA, POPVARARRCG,  "POPVARARRCG",  3, 3,  0, "field 1; w1 address, w2 array length; index on the stack") \
    X(0xDB, POPVARARRCS,  "POPVARARRCS",  3, 3,  0, "field 1; w1 address, w2 array length; index on the stack") \
    X(0xDC, POPVARARRSL,  "POPVARARRSL",  3, 3,  0, "field 2; w1 address, w2 array length; index on the stack") \
    X(0xDD, POPVARARRSG,  "POPVARARRSG",  3, 3,  0, "field 2; w1 address, w2 array length; index on the stack") \
    X(0xDE, POPVARARRSS,  "POPVARARRSS",  3, 3,  0, "field 2; w1 address, w2 array length; index on the stack") \
    X(0xDF, PUSHVARARRCL, "PUSHVARARRCL", 3, 3,  0, "field 1; w1 address, w2 array length; index on the stack") \
    X(0xE0, PUSHVARARRCG, "PUSHVARARRCG", 3, 3,  0, "field 1; w1 address, w2 array length; index on the stack") \
    X(0xE1, PUSHVARARRCS, "PUSHVARARRCS", 3, 3,  0, "field 1; w1 address, w2 array length; index on the stack") \
    X(0xE2, PUSHVARARRSL, "PUSHVARARRSL", 3, 3,  0, "field 2; w1 address, w2 array length; index on the stack") \
    X(0xE3, PUSHVARARRSG, "PUSHVARARRSG", 3, 3,  0, "field 2; w1 address, w2 array length; index on the stack") \
    X(0xE4, PUSHVARARRSS, "PUSHVARARRSS", 3, 3,  0, "field 2; w1 address, w2 array length; index on the stack") \
    X(0xE5, POPVARCL,     "POPVARCL",     2, 2,  0, "field 1; w1 address (bit 15: frame being built)") \
    X(0xE6, POPVARCG,     "POPVARCG",     2, 2,  0, "field 1; w1 address") \
    X(0xE7, POPVARCS,     "POPVARCS",     2, 2,  0, "field 1; w1 address") \
    X(0xE8, POPVARSL,     "POPVARSL",     2, 2,  0, "field 2; w1 address (bit 15: frame being built)") \
    X(0xE9, POPVARSG,     "POPVARSG",     2, 2,  0, "field 2; w1 address") \
    X(0xEA, POPVARSS,     "POPVARSS",     2, 2,  0, "field 2; w1 address") \
    X(0xEB, PUSHVARCL,    "PUSHVARCL",    2, 2,  0, "field 1; w1 address") \
    X(0xEC, PUSHVARCG,    "PUSHVARCG",    2, 2,  0, "field 1; w1 address") \
    X(0xED, PUSHVARCS,    "PUSHVARCS",    2, 2,  0, "field 1; w1 address") \
    X(0xEE, PUSHVARSL,    "PUSHVARSL",    2, 2,  0, "field 2; w1 address") \
    X(0xEF, PUSHVARSG,    "PUSHVARSG",    2, 2,  0, "field 2; w1 address") \
    X(0xF0, PUSHVARSS,    "PUSHVARSS",    2, 2,  0, "field 2; w1 address") \
    X(0xF1, JMPNEVER,     "JMPNEVER",     2, 4,  0, "w1..w3 data words holding targets; never jumps") \
    X(0xF5, ENDIMM,       "ENDIMM",       1, 1,  0, "end of immediate code; last word of every file") \
    X(0xF6, JMPEQ,        "JMPEQ",        2, 3,  0, "field type; w1 target when popped value == 0; (IF) w2 end of the IF block") \
    X(0xF7, JMPNE,        "JMPNE",        2, 2,  0, "field type; w1 target when popped value != 0") \
    X(0xF8, JMP,          "JMP",          2, 2,  0, "w1 target") \
    X(0xF9, BUILTSUB0,    "BUILTSUB0",    3, 3,  0, "w1 routine number 0..255, w2 simple units + 256 * complex count") \
    X(0xFA, BUILTFNC0,    "BUILTFNC0",    3, 3,  0, "w1 routine number 0..255, w2 simple units + 256 * complex count") \
    X(0xFB, STRCONST,     "STRCONST",     2, 15, TKS_OPF_VARLEN, "short: w1 byte length, text from w2; long (length 0): w1 N, w2 byte length, text from w3") \
    X(0xFC, SCRIPTNAME,   "SCRIPTNAME",   1, 1,  0, "the STRCONST that follows holds the script name") \
    X(0xFD, END,          "END",          1, 1,  0, "end of the program") \
    X(0xFE, HEADER,       "HEADER",       9, 9,  0, "field 1: uses super variables; w1 version, w2 size, w3-4 global blocks, w5 first DIM, w6 first routine, w7-8 language hash") \
    X(0xFF, BP,           "BP",           2, 2,  0, "w1 breakpoint number 0..65535")
// clang-format on

enum ETksOPCODE : UI8 {
// Each list entry becomes an enumerator named TKS_OP_ followed by its ID and valued at its code,
// so X(0xFE, HEADER, ...) yields TKS_OP_HEADER = 0xFE. With UI8 as the underlying type, every code
// must fit in UI8 or the enum does not compile, and a repeated ID fails as a duplicate enumerator;
// the comma after the last entry is allowed in an enum.
#define TKS_X_ENUM(code, id, name, minw, maxw, flags, meaning) TKS_OP_##id = code,
    // Expanding the same list that builds the opcode table keeps the enumeration in step with it,
    // so an opcode added to the list needs no second edit here.
    TKS_OPCODE_LIST(TKS_X_ENUM)
#undef TKS_X_ENUM
};

// Each entry expands to the tokens +1, so the next line reads 0 +1 +1 ... and the constant equals
// the number of entries, worked out at compile time; a list of three entries would give 0 +1 +1
// +1, that is 3.
#define TKS_X_COUNT(code, id, name, minw, maxw, flags, meaning) +1
inline constexpr int TKS_OPCODE_COUNT = 0 TKS_OPCODE_LIST(TKS_X_COUNT);
#undef TKS_X_COUNT
// The build stops whenever entries are added to or removed from the list, until this expected
// count is updated; changing an existing entry's code or other columns does not trip it.
static_assert(TKS_OPCODE_COUNT == 116,
              "instruction list changed: check the runtime's dispatch table");

// What the list says about one opcode.
struct STksOPINFO {
    // Points at a string literal, either from the list or the one used for unknown codes, so it
    // stays valid for the whole run and is never freed.
    const char *mpName;    // mnemonic; "UNKNOWN" for a code without an instruction
    // Free text taken from the list's last column, for listings and messages; nothing here parses
    // it.
    const char *mpMeaning; // field and operand words; "" for an unknown code
    // Length in words, word 0 included, as the list gives it; for PUSHIMM both bounds are 3, word
    // 0 plus the two words of its 32-bit value. A value of 0 comes only from an unknown code,
    // since every listed entry has at least 1.
    UI8 mMinWords;         // 0 for an unknown code
    // Never above 15 in the list, because word 0 keeps the length in four bits. Entries with a
    // range, such as ONERROR at 1..2 or JMPEQ at 2..3, have forms of different lengths.
    UI8 mMaxWords;
    // Bit set of TKS_OPF_VARLEN and TKS_OPF_RUNTIME; an entry with TKS_OPF_VARLEN may also appear
    // in the length-0 form, where word 1 holds N and the instruction spans N + 1 words, so its
    // real length can exceed mMaxWords.
    UI8 mFlags; // TKS_OPF_*
};

// The list entry of an opcode (every code 0..255 has one; unknown codes have
// mMinWords 0 and the name "UNKNOWN").
const STksOPINFO *TksPubOpcodeInfo(UI8 nOpcode);
// The mnemonic of an opcode, "UNKNOWN" when it has no instruction.
const char *TksPubOpcodeName(UI8 nOpcode);

// Parts of instruction word 0.
inline constexpr UI8 TksPubOpcodeOf(UI16 nWord0)
{
    // Keeps the low eight bits; for the PUSHIMM word 0x30D2 this gives 0xD2, which can index the
    // 256-entry table through TksPubOpcodeInfo without a range check.
    return static_cast<UI8>(nWord0 & 0xFF);
}
// What the field means depends on the opcode: a value type for the arithmetic opcodes, a statement
// index for STATEMENT, a simple or complex base for the IPOP and IPUSH forms.
inline constexpr UI8 TksPubFieldOf(UI16 nWord0)
{
    // Shifting down eight and masking four bits gives bits 8-11, always 0..15; for 0x1501, a
    // STATEMENT with field 5, the shift gives 0x15 and the mask leaves 5.
    return static_cast<UI8>((nWord0 >> 8) & 0x0F);
}
// A result of 0 does not mean an empty instruction; it marks the form where word 1 holds N and the
// instruction spans N + 1 words.
inline constexpr UI8 TksPubLengthOf(UI16 nWord0)
{
    // No mask is needed, since shifting a 16-bit word right by twelve leaves only bits 12-15;
    // 0x30D2 gives 3, the three words of PUSHIMM, while 0x00FB, a long STRCONST, gives 0, so the
    // reader must take word 1.
    return static_cast<UI8>(nWord0 >> 12);
}
// Word 0 of an instruction of nLength words (1..15, or 0 for the N form).
inline constexpr UI16 TksPubWord0(UI8 nOpcode, UI8 nField, UI8 nLength)
{
    // The operands are promoted to int before shifting, so nLength << 12 cannot overflow before
    // the cast back to 16 bits. Neither nField nor nLength is masked, so callers must keep both in
    // 0..15: a field of 16 would set bit 12 and add 1 to the length. TksPubWord0(0xD2, 0, 3) is
    // 0xD2 | 0 | 0x3000, that is 0x30D2, which the three readers above split back into 0xD2, 0 and
    // 3.
    return static_cast<UI16>(nOpcode | (nField << 8) | (nLength << 12));
}
