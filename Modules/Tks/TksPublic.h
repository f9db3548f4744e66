// The compiled program file (".qvc"): an array of little-endian 16-bit words
// that the compiler writes front to back and patches in place, that serves the
// compiler as its symbol table (DIM and routine records chained by word
// offsets), and that the listing and the runtime's command layer read back.
//
// A file is reached through an STksFILE: written by the compiler (streamed
// through a small fixed page cache, so memory stays flat and reading earlier
// declarations back seldom touches the disk), or opened read-only from a file
// or a memory image. Every read is bounds-checked: a corrupt file answers
// TKS_PCODEFILE_INVALID, TKS_FILE_READ_ERROR or TKS_FILE_SEEK_ERROR, never a
// crash or an endless chain walk.
//
// Reads take an explicit word offset (in/out where they advance), so reading
// never disturbs where the compiler writes next.
#pragma once

#include "Qvg/QvgResultCodes.h"
#include "Qvg/QvgTypes.h"
#include "Rbf/RbfPublic.h"
#include "Tks/TksOpcodes.h"

// ---------------------------------------------------------------------------
// Format variants (the only place the two differ)
// ---------------------------------------------------------------------------
#if QV_VARIANT_KORVO
// The terminal's engine: names are stored as text after their records and
// hashed short; a program may use the factory-default program's globals.
inline constexpr UI16 TKS_LANGUAGE_VERSION = 0x0201;
inline constexpr bool TKS_NAMES_IN_FILE = true;
inline constexpr bool TKS_HAS_SUPER_SPACE = true;
#else
// The cross-compiler: only the CRC hash of every name is stored.
inline constexpr UI16 TKS_LANGUAGE_VERSION = 0x0205;
inline constexpr bool TKS_NAMES_IN_FILE = false;
inline constexpr bool TKS_HAS_SUPER_SPACE = false;
#endif

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------
inline constexpr UI16 TKS_NONE = 0xFFFF;       // "none" / not yet patched, in offset fields
inline constexpr UI16 TKS_MAX_WORDS = 0xFFF0;  // largest file the compiler writes
inline constexpr UI16 TKS_MIN_WORDS = 128;     // smallest output limit accepted
inline constexpr UI16 TKS_SHORT_TEXT_MAX = 26; // longest text of a short STRCONST

// HEADER words.
inline constexpr UI16 TKS_HDR_VERSION = 1;
inline constexpr UI16 TKS_HDR_SIZE = 2;
inline constexpr UI16 TKS_HDR_SIMPLE_GLOBALS = 3;
inline constexpr UI16 TKS_HDR_COMPLEX_GLOBALS = 4;
inline constexpr UI16 TKS_HDR_FIRST_VAR = 5;
inline constexpr UI16 TKS_HDR_FIRST_LABEL = 6;
inline constexpr UI16 TKS_HDR_HASH0 = 7;
inline constexpr UI16 TKS_HDR_HASH1 = 8;
inline constexpr UI16 TKS_HDR_WORDS = 9;

// DIM record words.
inline constexpr UI16 TKS_DIM_NEXT = 1;
inline constexpr UI16 TKS_DIM_HASH = 2;
inline constexpr UI16 TKS_DIM_ADDRESS = 3;
inline constexpr UI16 TKS_DIM_TYPE = 4;
inline constexpr UI16 TKS_DIM_ARRAYLEN = 5;
inline constexpr UI16 TKS_DIM_WORDS = 6;

// SUB / FUNCTION record words.
inline constexpr UI16 TKS_RTN_NEXT = 1;
inline constexpr UI16 TKS_RTN_HASH = 2;
inline constexpr UI16 TKS_RTN_NUMARGS = 3;
inline constexpr UI16 TKS_RTN_CODESTART = 4;
inline constexpr UI16 TKS_RTN_SIMPLE_LOCALS = 5;
inline constexpr UI16 TKS_RTN_COMPLEX_LOCALS = 6;
inline constexpr UI16 TKS_RTN_RETTYPE = 7; // FUNCTION only
inline constexpr UI16 TKS_SUB_WORDS = 7;
inline constexpr UI16 TKS_FUNCTION_WORDS = 8;

// ---------------------------------------------------------------------------
// Records shared with callers
// ---------------------------------------------------------------------------

// An open compiled file (opaque; see TksPrivate.h).
struct STksFILE;

// One chain of records being built: the first record, and the offset of the
// "next" word of the last record (TKS_NONE, TKS_NONE when empty).
struct STksCHAIN {
    UI16 mFirst;
    UI16 mLastLink;
};

// A variable as its DIM record declares it. mMemSpace is not in the record:
// readers set it to what the caller says the chain is (QVLVARSPACE_*).
struct STksVARDEF {
    UI16 mDimOffset; // offset of the DIM record
    UI16 mAddress;   // simple: 16-bit units into the block; complex: slot index
    UI16 mVarType;   // value type, 0x80 added for a by-reference argument
    UI16 mArrayLen;  // elements, 1 for a scalar
    UI16 mMemSpace;  // 0 local, 1 global, 2 super
};

// A routine record read back.
struct STksROUTINE {
    UI16 mOffset;        // offset of the SUB / FUNCTION record
    UI8 mOpcode;         // TKS_OP_SUB or TKS_OP_FUNCTION
    UI16 mNext;          // next routine record, TKS_NONE at the end
    UI16 mNumArgs;       // word 3
    UI16 mCodeStart;     // word 4
    UI16 mSimpleLocals;  // word 5
    UI16 mComplexLocals; // word 6
    UI16 mRetType;       // word 7 of a FUNCTION, 0 for a SUB
    UI16 mFirstArg;      // offset of the first argument DIM record
};

// One instruction read back: its first words (at most 15) and its full length.
inline constexpr UI16 TKS_INSTR_MAX_STORED = 15;
struct STksINSTR {
    UI16 mOffset;                      // where it starts
    UI16 mLength;                      // its length in words (length rule)
    UI16 mStored;                      // words held in mWords: min(mLength, 15)
    UI16 mWords[TKS_INSTR_MAX_STORED]; // word 0 first
};

// The header of a finished file.
struct STksHEADER {
    UI16 mWords[TKS_HDR_WORDS];
};

// Kinds of variable access for TksPubEmitVarAccess.
enum ETksACCESS : UI8 {
    TKS_ACCESS_PUSH,         // push the variable (PUSHVARS* / PUSHVARC*)
    TKS_ACCESS_POP,          // store into it (POPVARS* / POPVARC*)
    TKS_ACCESS_PUSH_ELEMENT, // push an array element, index on the stack (PUSHVARARR*)
    TKS_ACCESS_POP_ELEMENT,  // store into an array element, index on the stack (POPVARARR*)
    TKS_ACCESS_IPUSH,        // read through a reference variable (IPUSHVARC*)
    TKS_ACCESS_IPOP,         // assign through a reference variable (IPOPVARC*)
};

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

// Creates (truncates) a file to be written by the compiler, at most nMaxWords
// words (TKS_MIN_WORDS..TKS_MAX_WORDS). The file adapter's result on failure.
QVRESULTCODE TksPubCreate(UI8 nMedia, const SRbfRING *pName, UI16 nMaxWords, STksFILE **ppFile);
// Opens an existing compiled file read-only. The adapter's result when it
// cannot be opened; TKS_PCODEFILE_INVALID when it holds 0x10000 words or more.
QVRESULTCODE TksPubOpen(UI8 nMedia, const SRbfRING *pName, STksFILE **ppFile);
// Reads a compiled file held in memory (nBytes bytes, little-endian words; the
// memory must outlive the handle), for example the runtime's mapped image.
QVRESULTCODE TksPubOpenImage(const UI8 *pBytes, UI32 nBytes, STksFILE **ppFile);
// Whether bytes that begin a file are a compiled program's (finished, still
// being written, or invalidated by the compiler) or there are none: what a
// compile may replace. Any other file is the user's and is never replaced.
bool TksPubIsCompiledStart(const UI8 *pBytes, UI32 nBytes);
// The same for the named file: true when there is none.
bool TksPubMayReplace(UI8 nMedia, const SRbfRING *pName);
// Writes back what is cached and closes; *ppFile becomes null (a null handle
// does nothing). With fInvalidate, word 0 becomes 0 first, so no loader
// accepts the file. A file whose writing failed at any point is invalidated
// too. TOK_PCODE_WRITE_ERROR when the file could not be completed.
QVRESULTCODE TksPubClose(STksFILE **ppFile, bool fInvalidate);

// Words in the file: for a file being written the offset of the next word.
UI16 TksPubGetSize(const STksFILE *pFile);
// The write limit in words (0 for a read-only file).
UI16 TksPubGetMaxSize(const STksFILE *pFile);

// ---------------------------------------------------------------------------
// Words
// ---------------------------------------------------------------------------

// Appends words at the end. TOK_PCODE_WRITE_OVERRUN (nothing written) when
// they do not fit below the limit; TOK_PCODE_WRITE_ERROR when the file
// adapter failed; TKS_NOT_VALID for a read-only file.
QVRESULTCODE TksPubWriteWords(STksFILE *pFile, const UI16 *pWords, UI16 nWords);
// Appends n words of 0xFFFF; *pOffset (may be null) receives the first one's offset.
QVRESULTCODE TksPubReserve(STksFILE *pFile, UI16 nWords, UI16 *pOffset);
// Overwrites one word already written (a patch of a word not yet written is a
// programming error). The write position does not move.
QVRESULTCODE TksPubPatchWord(STksFILE *pFile, UI16 nOffset, UI16 nValue);
// Reads nWords words from nOffset. TKS_FILE_READ_ERROR when they are not all
// inside the file.
QVRESULTCODE TksPubReadWords(STksFILE *pFile, UI16 nOffset, UI16 *pWords, UI16 nWords);

// ---------------------------------------------------------------------------
// Instruction emitters (append at the end; each checks that the whole
// instruction fits first and writes nothing otherwise). An opcode the list
// does not know or marks as never emitted, a length the list does not allow
// for it, a field above 0x0F or an operand that does not fit its field are
// programming errors (DEVASSERT).
// ---------------------------------------------------------------------------

QVRESULTCODE TksPubEmit1(STksFILE *pFile, UI8 nOpcode, UI8 nField);
QVRESULTCODE TksPubEmit2(STksFILE *pFile, UI8 nOpcode, UI8 nField, UI16 nOperand);
QVRESULTCODE TksPubEmit3(STksFILE *pFile, UI8 nOpcode, UI8 nField, UI16 nOperand1, UI16 nOperand2);
// nOperands words after word 0 (0..14); the first nGiven come from pOperands,
// the rest are 0xFFFF placeholders.
QVRESULTCODE TksPubEmitN(STksFILE *pFile, UI8 nOpcode, UI8 nField, UI16 nOperands,
                         const UI16 *pOperands, UI16 nGiven);
// TksPubEmitN with a value type in the field, which must be ULONG or SLONG.
QVRESULTCODE TksPubEmitTyped(STksFILE *pFile, UI8 nOpcode, UI16 nType, UI16 nOperands,
                             const UI16 *pOperands, UI16 nGiven);
// PUSHIMM of an ULONG or SLONG value.
QVRESULTCODE TksPubEmitPushImm(STksFILE *pFile, UI16 nType, UI32 nValue);
// A two-word jump (JMP, JMPIC, JMPNE, JMPEQ, JMPNEIC, JMPNEVER; the field is the value
// type where the jump tests a value). nTarget TKS_NONE leaves a placeholder;
// *pOperandOffset (may be null) receives the offset of word 1 for patching.
QVRESULTCODE TksPubEmitJump(STksFILE *pFile, UI8 nOpcode, UI8 nField, UI16 nTarget,
                            UI16 *pOperandOffset);
// STRCONST of a text in upper case: the short form up to 26 bytes, else long.
QVRESULTCODE TksPubEmitStrConstText(STksFILE *pFile, const SRbfRING *pText, UI16 *pOffset);
// STRCONST of a source string literal (the token with its quotes), always the
// long form: the quotes are dropped, doubled quotes and backslash escapes
// decoded. MSC_INVALID_STRING for a malformed escape or a token that is not a
// quoted literal; nothing is written then. *pOffset receives its offset (for
// STRCAT).
QVRESULTCODE TksPubEmitStrConstLiteral(STksFILE *pFile, const SRbfRING *pLiteral, UI16 *pOffset);
// CASE with one value; CASERANGE low..high; CASE with a list of nValues values
// (length-0 form). The next-item word is a placeholder; *pLinkOffset receives
// its offset.
QVRESULTCODE TksPubEmitCase(STksFILE *pFile, UI16 nType, UI32 nValue, UI16 *pLinkOffset);
QVRESULTCODE TksPubEmitCaseRange(STksFILE *pFile, UI16 nType, UI32 nLow, UI32 nHigh,
                                 UI16 *pLinkOffset);
QVRESULTCODE TksPubEmitCaseList(STksFILE *pFile, UI16 nType, const UI32 *pValues, UI16 nValues,
                                UI16 *pLinkOffset);
// SELECT; nTableWord is the offset of the word holding the first case item.
QVRESULTCODE TksPubEmitSelect(STksFILE *pFile, UI16 nType, UI16 nTableWord);
// Call of built-in routine nNumber (0..511; 512 and more is the fatal
// "Unknown Built In Mask"): BUILTFNC0/BUILTSUB0 below 256, BUILTFNC1/BUILTSUB1
// from 256. Simple units and complex count at most 255 each.
QVRESULTCODE TksPubEmitBuiltinCall(STksFILE *pFile, bool fFunction, UI16 nNumber, UI16 nSimpleUnits,
                                   UI16 nComplexCount);
// NEWREFERENCE to a variable: address; space * 256 + (type | 0x80).
QVRESULTCODE TksPubEmitNewReference(STksFILE *pFile, const STksVARDEF *pVar);
// DROP of complex items, or of simple units (an even count).
QVRESULTCODE TksPubEmitDrop(STksFILE *pFile, bool fComplex, UI16 nCount);
// The push / pop instruction of a variable's family, space and kind (simple:
// field 2, complex or reference: field 1; indirect: field 1 for a complex base
// type, 2 for a simple one; element access adds the array length).
QVRESULTCODE TksPubEmitVarAccess(STksFILE *pFile, ETksACCESS eAccess, const STksVARDEF *pVar);

// ---------------------------------------------------------------------------
// Records and chains
// ---------------------------------------------------------------------------

// Empty chain.
void TksPubChainInit(STksCHAIN *pChain);

// The case-blind hash of a name as this variant stores it: CRC name hash
// (cross-compiler) or short name hash (terminal engine).
UI16 TksPubNameHash(const SRbfRING *pName);
// CRC-16/X-25 of the upper-case name, bytes swapped.
UI16 TksPubCrcNameHash(const SRbfRING *pName);
// (length, at most 255) * 256 + upper-case first character; 0 when empty.
UI16 TksPubShortNameHash(const SRbfRING *pName);

// HEADER at word 0 (TOK_HEADER_POS_NOT_AS_EXPECTED elsewhere). Words 2..6 are
// 0xFFFF until TksPubPatchHeader. fUsesSuper sets field 1 (terminal engine
// only; the cross-compiler always writes 0).
QVRESULTCODE TksPubWriteHeader(STksFILE *pFile, bool fUsesSuper);
// SCRIPTNAME followed by a STRCONST holding the name in upper case.
QVRESULTCODE TksPubWriteScriptName(STksFILE *pFile, const SRbfRING *pName);
// DIM record (plus, in the terminal engine, a short STRCONST with the name in
// upper case) linked at the end of pChain. nArrayLen TKS_NONE leaves a
// placeholder (word TKS_DIM_ARRAYLEN). *pDimOffset (may be null) receives the
// record's offset.
QVRESULTCODE TksPubWriteDim(STksFILE *pFile, STksCHAIN *pChain, const SRbfRING *pName,
                            UI16 nAddress, UI16 nType, UI16 nArrayLen, UI16 *pDimOffset);
// SUB (fFunction false) or FUNCTION record (plus the name STRCONST in the
// terminal engine) linked at the end of the routine chain. Words 3 to 6 (and 7
// of a FUNCTION) are placeholders for TksPubPatchWord.
QVRESULTCODE TksPubWriteRoutine(STksFILE *pFile, STksCHAIN *pLabels, bool fFunction,
                                const SRbfRING *pName, UI16 *pRecordOffset);
// The closing instructions: STATEMENT, END, ENDIMM.
QVRESULTCODE TksPubWriteEnd(STksFILE *pFile);
// Header words 2..6: the size (the current end), the global block sizes and
// the chain heads.
QVRESULTCODE TksPubPatchHeader(STksFILE *pFile, UI16 nSimpleGlobals, UI16 nComplexGlobals,
                               UI16 nFirstVar, UI16 nFirstLabel);

// ---------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------

// Reads the instruction at *pOffset and moves *pOffset to the next one.
// TKS_FILE_READ_ERROR when its stored words are not in the file,
// TKS_FILE_SEEK_ERROR when its end lies beyond the file, TKS_PCODEFILE_INVALID
// for a length-0 instruction whose word 1 is 0.
QVRESULTCODE TksPubReadInstruction(STksFILE *pFile, UI16 *pOffset, STksINSTR *pInstr);
// Checks word 0 (a HEADER: low byte 0xFE) and answers header word 5, the first
// global DIM. TKS_FILE_READ_ERROR on a short file, TKS_PCODEFILE_INVALID
// otherwise.
QVRESULTCODE TksPubCheckFile(STksFILE *pFile, UI16 *pFirstVar);
// Reads and checks the header of a finished file: a HEADER of 9 words, a size
// (word 2) that is neither 0 nor 0xFFFF and not beyond the file, chain heads
// inside the file. TKS_PCODEFILE_INVALID otherwise.
QVRESULTCODE TksPubReadHeader(STksFILE *pFile, STksHEADER *pHeader);

// Reads the STRCONST at *pOffset: its text (at most nCapacity bytes) into
// pBuf and its full byte length into *pBytes; *pOffset moves past it.
// TKS_PCODEFILE_INVALID when it is not a well-formed STRCONST.
QVRESULTCODE TksPubReadStrConst(STksFILE *pFile, UI16 *pOffset, UI8 *pBuf, UI16 nCapacity,
                                UI16 *pBytes);
// Reads the DIM record at *pOffset (and its name STRCONST in the terminal
// engine) and moves *pOffset past them: the arguments of a routine follow one
// another from STksROUTINE::mFirstArg. mMemSpace is left unchanged.
QVRESULTCODE TksPubReadDim(STksFILE *pFile, UI16 *pOffset, STksVARDEF *pVar);
// Reads the routine record at nOffset.
QVRESULTCODE TksPubReadRoutine(STksFILE *pFile, UI16 nOffset, STksROUTINE *pRoutine);

// Walks a DIM chain from nStart for the name (by hash; in the terminal engine
// also by the stored name). TKS_VARIABLE_UNKNOWN at the chain's end;
// TKS_PCODEFILE_INVALID for a link outside the file, one that does not move
// forward, or a record that is not a DIM. mMemSpace is left unchanged.
QVRESULTCODE TksPubFindVar(STksFILE *pFile, UI16 nStart, const SRbfRING *pName, STksVARDEF *pVar);
// Walks the routine chain from nStart. TOK_LABEL_MISSING at the chain's end;
// TKS_PCODEFILE_INVALID as for TksPubFindVar.
QVRESULTCODE TksPubFindRoutine(STksFILE *pFile, UI16 nStart, const SRbfRING *pName,
                               STksROUTINE *pRoutine);
// The same walks with the name's TksPubNameHash already at hand (a name looked
// up in several chains is hashed once).
QVRESULTCODE TksPubFindVarHashed(STksFILE *pFile, UI16 nStart, const SRbfRING *pName, UI16 nHash,
                                 STksVARDEF *pVar);
QVRESULTCODE TksPubFindRoutineHashed(STksFILE *pFile, UI16 nStart, const SRbfRING *pName,
                                     UI16 nHash, STksROUTINE *pRoutine);
// A global variable of a finished file by name (header checked first);
// mMemSpace becomes global.
QVRESULTCODE TksPubFindGlobal(STksFILE *pFile, const SRbfRING *pName, STksVARDEF *pVar);
