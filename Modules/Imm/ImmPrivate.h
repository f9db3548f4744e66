// Inside the command processor: the command context record, the command
// tables' step types, and the helpers the parse and action steps share
// (argument reading, file names, output, the run and step drivers, loading).
#pragma once

#include <string>
#include <vector>

#include "Fsa/FsaPublic.h"
#include "Imm/ImmPublic.h"
#include "Ppr/PprPublic.h"
#include "Tkn/TknPublic.h"
#include "Tks/TksLines.h"
#include "Tks/TksPublic.h"
#include "Tok/TokNameTable.h"
#include "Tok/TokPublic.h"

// Bits of mArgFlags.
inline constexpr UI16 IMM_ARG_INDEXED = 0x0001;      // an array index was given
inline constexpr UI16 IMM_ARG_STRING_VALUE = 0x0002; // the value of "=" is a string

// Room for a command line after expansion (and its terminator).
inline constexpr UI16 IMM_LINE_BUF =
    (APP_LINE_MAX > PPR_BUFFER_SIZE ? APP_LINE_MAX : PPR_BUFFER_SIZE) + 1;
// Largest program a compilation inside the engine writes (words).
inline constexpr UI16 IMM_MAX_PCODE_SIZE = 0xFF00;

// The preprocessor commands of command lines; a compile from a source file
// also follows INCLUDE.
inline constexpr UI16 IMM_PPR_COMMANDS = PPR_CMD_DEFINE | PPR_CMD_SUPERDEF | PPR_CMD_MACRO;
// Deepest nesting of include files, and how many line tables of programs
// compiled from source the engine keeps.
inline constexpr size_t IMM_MAX_INCLUDE_DEPTH = 16;
inline constexpr size_t IMM_MAX_LINE_TABLES = 16;

// Room for a file name as text (module names are at most 23 bytes; a quoted
// name with an extension added stays far below this).
inline constexpr UI16 IMM_NAME_BUF = 64;

// What the ! command found for a name.
enum EImmROUTINE : UI8 {
    IMM_RTN_NONE,
    IMM_RTN_USER_SUB,
    IMM_RTN_USER_FUNCTION,
    IMM_RTN_BUILTIN_SUB,
    IMM_RTN_BUILTIN_FUNCTION,
};

// The routine information of the ! command, created by the first one.
struct SImmROUTINEINFO {
    EImmROUTINE meKind;
    UI16 mSimplePushed;              // cells a built-in's arguments occupy on the simple stack
    UI16 mComplexPushed;             // records on the complex stack
    UI16 mResultType;                // 3, 4, 16, or 0 for a subroutine
    const STokNAMEENTRY *mpRsrvdKey; // built-in: its name-table entry
    STksROUTINE msRoutine;           // user routine: its record
};

// One configuration key and its values.
struct SImmCFGKEY {
    UI16 mKey;
    std::vector<UI16> maValues;
};

struct SImmContext {
    UI32 mnMagicNumber;
    SAppContext *mpAppContext;
    QvlOutSink msStdOut;
    AppRunShareFunc mpfRunShare; // replaced by an empty one while Korvo.def runs
    UI8 mFileSystem;             // medium 1

    SRunCONTEXT *mpRunContext;
    SPprMANAGER *mpPpr;
    STokCONTEXT *mpTokContext; // AT+CMP's open compilation
    char maCmpName[IMM_NAME_BUF];
    STksFILE *mpProgramFile; // the last program loaded, for symbol look-ups
    STksFILE *mpDefsFile;    // Korvo.def, for super variables
    SFsaFILE *mpWriteFile;   // AT+FOW's file
    char maWriteName[IMM_NAME_BUF];
    bool mfHalted;
    bool mfAbortRun; // the host asked the running program to stop

    // The command being processed.
    UI16 mCommandId;
    QVRESULTCODE (*mpfAction)(SImmContext *c); // the action step the parse step chose
    SI32 msIArgA;
    SI32 msIArgB;
    SRbfRING msSArgA;
    SRbfRING msSArgB;
    UI16 mArgFlags;
    STksVARDEF msVar; // the variable of ? and =
    UI16 mVarIndex;   // its element
    QVRESULTCODE mLastError;
    STknLINEEXTRACT msLine;
    UI16 mArgsPosition;        // where the program arguments of a run start
    bool mfInputPending;       // a line was handed over and not processed yet
    bool mfInputTooLong;       // it was longer than APP_LINE_MAX
    std::string mInput;        // the line as handed over
    char maLine[IMM_LINE_BUF]; // the line after the preprocessor, tokenised
    SImmROUTINEINFO *psRoutineInfo;

    std::vector<SImmCFGKEY> maKeys; // sorted by key

    std::string mModuleType; // AT I 0 override (empty: the engine's own)
    bool mfHashOverride;
    UI16 maHash[2];

    // Where the last command left off in the source (ImmSource.cpp).
    std::string mProgramName;            // the program loaded last, as text
    bool mfStopped;                      // its run ended at STOP, a breakpoint or an error
    UI16 mStopOffset;                    // the program counter then
    bool mfCompileFault;                 // a compile from source failed on a line
    SImmCOMPILEFAULT msCompileFault;     // where and why
    std::vector<STksLINES> maLineTables; // programs compiled from source, newest last
};

// ---------------------------------------------------------------------------
// Command tables (ImmParse.cpp)
// ---------------------------------------------------------------------------

typedef QVRESULTCODE (*ImmStepFunc)(SImmContext *c);

// A word of a command table: its key, parse step and action step.
struct SImmCOMMAND {
    STknKEYWORD msKey;
    ImmStepFunc mpfParse;
    ImmStepFunc mpfAction;
};

// The first-level table, looked up by the current token; null when absent.
const SImmCOMMAND *ImmFindFirstLevel(const STknLINEEXTRACT *pExtract);
// The first-level words as a name table, handed to every compilation as the
// names a program may not declare.
const STknKEYWORD *ImmReservedNames(void);

// ---------------------------------------------------------------------------
// Argument reading (ImmParse.cpp)
// ---------------------------------------------------------------------------

// Reads the next token; a token that cannot be read answers the reader's code.
QVRESULTCODE ImmNextToken(SImmContext *c);
QVRESULTCODE ImmPeekToken(SImmContext *c);
// No token may follow: E_UNEXPECTED_PARM, or the reader's code.
QVRESULTCODE ImmExpectEnd(SImmContext *c);
// An integer constant token (optionally signed) into *pnValue:
// E_INTEGER_EXPECTED when the next token is missing or no integer.
QVRESULTCODE ImmReadInteger(SImmContext *c, SI32 *pnValue);
// Checks a file name from a command: the module's rules (FsaPubCheckFilename)
// and containment in the engine's folder (no separator, not "." or "..":
// E_INVALID_FILENAME).
QVRESULTCODE ImmCheckFileName(const SRbfRING *pName);
// The name without its quotes as text into pBuf (IMM_NAME_BUF bytes).
void ImmNameText(const SRbfRING *pName, char *pBuf);
// The bytes of a string token without its enclosing quotes.
std::string ImmStringBytes(const SRbfRING *pToken);

// ---------------------------------------------------------------------------
// Output (ImmContext.cpp)
// ---------------------------------------------------------------------------

QVRESULTCODE ImmWrite(SImmContext *c, const void *pBytes, UI32 nBytes);
QVRESULTCODE ImmWriteText(SImmContext *c, const char *pText);
// The prefix of information line nNumber, "\nNN\t".
std::string ImmInfoPrefix(UI16 nNumber);
void ImmSetState(SImmContext *c, UI16 nState);
UI16 ImmState(const SImmContext *c);
// Runs one line through ImmPubSetInput and ImmPubProcess.
QVRESULTCODE ImmProcessText(SImmContext *c, const char *pLine);

// ---------------------------------------------------------------------------
// Running (ImmActRun.cpp)
// ---------------------------------------------------------------------------

// Loads a compiled program: exists (E_FILE_MISSING), RunPubLoad, RunPubReset,
// reopened for symbol look-ups (as mpDefsFile when fDefs, else
// mpProgramFile); mLastError cleared.
QVRESULTCODE ImmLoadProgram(SImmContext *c, const SRbfRING *pName, bool fBreakpoints, bool fDefs);
// The run driver and the step driver; their codes are the command's result.
QVRESULTCODE ImmRunDriver(SImmContext *c);
QVRESULTCODE ImmStepDriver(SImmContext *c);
// Closes mpProgramFile and the run context's program.
void ImmCloseProgram(SImmContext *c);
// Discards AT+CMP's compilation and its output file.
void ImmDiscardCompile(SImmContext *c);
// Opens a compilation into pName with Korvo.def (when present) as the
// factory-default program; the state becomes COMPILING.
QVRESULTCODE ImmOpenCompile(SImmContext *c, const SRbfRING *pName);
// Finishes the open compilation; a failing one is discarded with its output.
QVRESULTCODE ImmFinishCompile(SImmContext *c, bool fFailed);
// Whether a file exists (names as text).
bool ImmFileExists(SImmContext *c, const char *pName);
// Removes a compiled program; a file of the name that is not one is the
// user's and stays (TksPubMayReplace).
void ImmEraseCompiled(SImmContext *c, const char *pName);

// ---------------------------------------------------------------------------
// Compiling from source and where a program stopped (ImmSource.cpp)
// ---------------------------------------------------------------------------

// Compiles pName.sb (and the files it includes) into pName, echoing the
// source's lines; keeps the program's line table, or on a failing line where
// it failed.
QVRESULTCODE ImmCompileSource(SImmContext *c, const char *pName);
// Forgets where the previous command left off (every command starts so).
void ImmForgetPlace(SImmContext *c);
// Notes where a run ended with nResult when that was a STOP, a breakpoint or
// an error (before the command layer moves past a STOP).
void ImmNoteStop(SImmContext *c, QVRESULTCODE nResult);
// The start-up sequence.
QVRESULTCODE ImmStartUp(SImmContext *c);

// ---------------------------------------------------------------------------
// Variables (ImmActVar.cpp)
// ---------------------------------------------------------------------------

// Reads a variable name and an optional "[" index "]" at the current
// position, looks it up (program globals, then Korvo.def's as super
// variables) and answers its definition and element.
QVRESULTCODE ImmReadVariable(SImmContext *c, STksVARDEF *psVar, UI16 *pnIndex);
// A variable of Korvo.def by name (super space); TKS_VARIABLE_UNKNOWN.
QVRESULTCODE ImmFindSuper(SImmContext *c, const char *pName, STksVARDEF *psVar);

// ---------------------------------------------------------------------------
// Steps of every command
// ---------------------------------------------------------------------------

// ImmActCmdAction.cpp
QVRESULTCODE ImmParseAt(SImmContext *c);
QVRESULTCODE ImmActAt(SImmContext *c);
QVRESULTCODE ImmActAtI(SImmContext *c);
QVRESULTCODE ImmActEr(SImmContext *c);
QVRESULTCODE ImmActCfgRead(SImmContext *c);
QVRESULTCODE ImmActCfgWrite(SImmContext *c);
QVRESULTCODE ImmActGet(SImmContext *c);
QVRESULTCODE ImmActSet(SImmContext *c);
QVRESULTCODE ImmActFactory(SImmContext *c);
QVRESULTCODE ImmActDel(SImmContext *c);
QVRESULTCODE ImmActRen(SImmContext *c);
QVRESULTCODE ImmActDir(SImmContext *c);
QVRESULTCODE ImmActFow(SImmContext *c);
QVRESULTCODE ImmActFwr(SImmContext *c);
QVRESULTCODE ImmActFcl(SImmContext *c);
QVRESULTCODE ImmParseEr(SImmContext *c);

// ImmActRun.cpp
QVRESULTCODE ImmActRun(SImmContext *c);      // AT+RUN, AT+DBG, a bare program name
QVRESULTCODE ImmActRunName(SImmContext *c);  // RUN "name"
QVRESULTCODE ImmActCompile(SImmContext *c);  // COMPILE "name"
QVRESULTCODE ImmActCmpStart(SImmContext *c); // AT+CMP "file"
QVRESULTCODE ImmActCmpEnd(SImmContext *c);   // AT+CMP END
QVRESULTCODE ImmActResume(SImmContext *c);
QVRESULTCODE ImmActStepOver(SImmContext *c);
QVRESULTCODE ImmActAbort(SImmContext *c);
QVRESULTCODE ImmParseSo(SImmContext *c);
QVRESULTCODE ImmParseResume(SImmContext *c);
QVRESULTCODE ImmParseAbort(SImmContext *c);
QVRESULTCODE ImmParseRunName(SImmContext *c);
QVRESULTCODE ImmParseCompile(SImmContext *c);
// Step 6 of processing: a bare word names a program to run.
QVRESULTCODE ImmRunBareName(SImmContext *c);

// ImmActVar.cpp
QVRESULTCODE ImmParsePrint(SImmContext *c);
QVRESULTCODE ImmParseAssign(SImmContext *c);
QVRESULTCODE ImmActPrint(SImmContext *c);
QVRESULTCODE ImmActAssign(SImmContext *c);

// ImmCall.cpp
QVRESULTCODE ImmParseCall(SImmContext *c);
QVRESULTCODE ImmActCall(SImmContext *c);
void ImmFreeRoutineInfo(SImmContext *c);
