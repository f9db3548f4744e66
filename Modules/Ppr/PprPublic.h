// The source preprocessor: recognises "#" command lines, keeps three lists of
// textual definitions (DEFINE, SUPERDEF, MACRO), replaces every token that
// names a definition by its text, and asks its host to open include files. It
// works one line at a time; the host owns the files and the include stack.
#pragma once

#include "Qvg/QvgTypes.h"
#include "Rbf/RbfPublic.h"

// Command mask bits of PprPubOpen.
inline constexpr UI16 PPR_CMD_DEFINE = 0x0001;   // DEFINE and UNDEF
inline constexpr UI16 PPR_CMD_SUPERDEF = 0x0002; // SUPERDEF and UNSUP
inline constexpr UI16 PPR_CMD_MACRO = 0x0004;    // MACRO and UNMAC
inline constexpr UI16 PPR_CMD_INCLUDE = 0x0008;  // INCLUDE
inline constexpr UI16 PPR_CMD_ALL = 0x000F;

// Usable size of each expansion buffer: the longest line that is expanded and
// the longest expanded result.
inline constexpr UI16 PPR_BUFFER_SIZE = 1024;
// Most expansion passes of one line. Definitions may refer to other definitions;
// a chain deeper than this, or one that keeps bringing its own name back,
// ends with QVRC_PPR_EXPANSION_OVERRUN.
inline constexpr UI16 PPR_MAX_PASSES = 32;

struct SPprMANAGER;

// Include request for "#INCLUDE token": the host gets the token as written
// (quotes included), opens the file and makes it its current input. It answers
// QVRC_PPR_ABSORBED_COMMAND when it did, QVRC_PPR_INCLUDE_FILE_MISSING when it
// could not; any other failure code is passed on, any success is taken as
// absorbed.
typedef QVRESULTCODE (*PprIncludeFunc)(void *pHost, const SRbfRING *pFileToken);

// Creates a manager with empty lists for a command mask of 1 to 15 (another
// mask is a programming error); null when memory runs out.
SPprMANAGER *PprPubOpen(UI16 nCommandMask);

// Sets the include request handler (null: every include is missing).
QVRESULTCODE PprPubSetIncludeHandler(SPprMANAGER *pManager, PprIncludeFunc pFunc, void *pHost);

// Processes one zero-terminated line. *ppOut always names a zero-terminated
// line: the input itself or the manager's expansion buffer, valid until the
// next call. Results: QVRC_SUCCESS (compile *ppOut), QVRC_PPR_ABSORBED_COMMAND
// (a command; nothing to compile), QVRC_PPR_INCLUDE_FILE_MISSING, or an error
// (QVRC_PPR_*, QVRC_TKN_*). An error leaves the definitions unchanged.
QVRESULTCODE PprPubProcessLine(SPprMANAGER *pManager, const char *pLine, const char **ppOut);

// Where a report blames a line that PprPubProcessLine refused with an error
// (not a missing include): at the token the tokeniser refuses, else at the
// line's start.
UI16 PprPubErrorColumn(const char *pLine, UI32 nLen);

// Where the file name of the last #INCLUDE line stood in that line (for the
// report of an include that failed).
UI16 PprPubIncludeColumn(const SPprMANAGER *pManager);

// Changes which commands are recognised (a mask of 1 to 15); the definitions
// stay. A host that follows includes only while it compiles a file turns
// INCLUDE on for that time.
void PprPubSetCommands(SPprMANAGER *pManager, UI16 nCommandMask);

// Empties the DEFINE list only; SUPERDEF and MACRO definitions stay.
QVRESULTCODE PprPubForgetDefines(SPprMANAGER *pManager);
// Empties all three lists.
QVRESULTCODE PprPubForgetAll(SPprMANAGER *pManager);

// Empties all lists and frees the manager (null is allowed).
void PprPubClose(SPprMANAGER *pManager);
