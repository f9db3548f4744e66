// The file adapter: how the engine reaches files on the desktop. Every medium
// of the module maps onto the process's current folder, files are C streams,
// a whole file can be mapped into memory, and the module's file-name rules
// live here. File names arrive as ring views; surrounding double quotes are
// stripped before a name is used. As on the module, whose file system is
// case-blind, a name that names no file finds one whose name differs only in
// case (the first in name order) in the same folder.
#pragma once

#include <cstdio>

#include "Qvg/QvgResultCodes.h"
#include "Qvg/QvgTypes.h"
#include "Rbf/RbfPublic.h"

// Media a caller may name; all of them mean the current folder.
inline constexpr UI8 FSA_MEDIA_FIRST = 1;
inline constexpr UI8 FSA_MEDIA_LAST = 3;

// Open modes.
inline constexpr UI8 FSA_OPENMODE_READ = 1;      // "rb"
inline constexpr UI8 FSA_OPENMODE_WRITE = 2;     // "wb": create or truncate
inline constexpr UI8 FSA_OPENMODE_READWRITE = 3; // "wb+": create or truncate
// The other modes of the C library, for programs that name their own mode.
inline constexpr UI8 FSA_OPENMODE_UPDATE = 4;     // "rb+": read and write an existing file
inline constexpr UI8 FSA_OPENMODE_APPEND = 5;     // "ab": create, write at the end
inline constexpr UI8 FSA_OPENMODE_APPENDREAD = 6; // "ab+": create, read, write at the end

// Longest module file name accepted by FsaPubCheckFilename.
inline constexpr UI16 FSA_MODULE_FILENAME_MAX = 23;
// Longest name (as text, without terminator) any routine accepts; a longer
// name gives FSA_FILENAME_TOO_LONG (or 0 / null where a routine answers no
// result code).
inline constexpr UI16 FSA_TEXT_NAME_MAX = 511;
// Largest file the adapter maps, and the size the compiler plans code for.
inline constexpr UI32 FSA_MAX_FILE_SIZE = 0x20000;
// Size answered by a failed mapping.
inline constexpr UI32 FSA_MAP_NO_SIZE = 0xFFFFFFFF;

struct SFsaPCSCRIPT {
    char baFilename[256]; // the name as text; a record takes names of up to 254 bytes
    std::FILE *fp;        // the stream
};

// An open file, allocated zeroed by FsaPubOpen and owned by the caller until
// FsaPubClose.
struct SFsaFILE {
    UI8 mOpenMode;
    UI8 mMediaType;
    SFsaPCSCRIPT sPcScript;
    UI8 *mpMemCopy;   // the memory copy made by mapping, null until mapped
    UI32 mMemCopyLen; // bytes in the memory copy
};

// FSA_FILENAME_EMPTY when nothing remains after stripping the quotes,
// FSA_FILENAME_TOO_LONG above 23 bytes, FSA_FILENAME_INVALID_CHR when a byte is
// not allowed (MscPubIsFilenameByte), else success.
QVRESULTCODE FsaPubCheckFilename(const SRbfRING *pName);

// Opens a file in mode 1..6 on medium 1..3 (another medium is a programming
// error). Answers the record with *pResult success, or null with *pResult
// FSA_FILENAME_EMPTY, FSA_FILENAME_TOO_LONG, MALLOC_FAIL,
// FSA_OPENMODE_NOTALLOWED or FSA_OPEN_FAIL. nReserved is not used.
SFsaFILE *FsaPubOpen(UI8 nMedia, const SRbfRING *pName, UI8 nMode, UI32 nReserved,
                     QVRESULTCODE *pResult);
// Closes the stream, frees the memory copy and the record; *ppFile becomes
// null. A null record does nothing.
void FsaPubClose(SFsaFILE **ppFile);

// Reads / writes nCount items of nSize bytes and answers the items moved; 0
// for a null record, a medium outside 1..3 or no stream.
UI32 FsaPubRead(SFsaFILE *pFile, void *pBuf, UI32 nCount, UI32 nSize);
UI32 FsaPubWrite(SFsaFILE *pFile, const void *pBuf, UI32 nCount, UI32 nSize);
// Writes nCount * nSize bytes of 0xFF (as erased flash reads) and answers the
// bytes written divided by nSize.
UI16 FsaPubWriteBlank(SFsaFILE *pFile, UI16 nCount, UI16 nSize);
// Reads the next line with its line end: bytes up to and including a '\n',
// at most nMax of them (a longer line comes in pieces). No terminator is
// added, a 0 byte is read like any other. Answers the bytes read; 0 at the end
// of the file, for a null record, a medium outside 1..3 or no stream.
UI32 FsaPubReadLine(SFsaFILE *pFile, char *pBuf, UI32 nMax);

// Moves to an absolute position; answers 1 on success, 0 on failure.
UI8 FsaPubSeek(SFsaFILE *pFile, UI32 nPosition);
// Answers 1 and the current position, or 0 without a stream.
UI8 FsaPubTell(SFsaFILE *pFile, UI32 *pPosition);
// Size of the record's file as the operating system reports it (written data
// is flushed first); 0 when it cannot be opened.
UI32 FsaPubGetFileSize(SFsaFILE *pFile);

// 1 when a file of that name can be opened for reading, else 0.
UI8 FsaPubFileExists(UI8 nMedia, const SRbfRING *pName);
// Compares the ages of a file made from another and of that source: 1 when
// the source exists and the made file is missing or was last written no later
// than it (so it is to be made again), else 0. A name that cannot be used
// counts as a missing file.
UI8 FsaPubIsOutdated(UI8 nMedia, const SRbfRING *pMade, const SRbfRING *pSource);
// Removes the file; success also when there is none; FSA_ERASE_FAIL when the
// removal fails for another reason.
QVRESULTCODE FsaPubEraseFile(UI8 nMedia, const SRbfRING *pName);
// FSA_RENAME_ERROR when the operating system refuses.
QVRESULTCODE FsaPubRenameFile(UI8 nMedia, const SRbfRING *pOldName, const SRbfRING *pNewName);

// The nIndex-th entry (from 1) of the current folder among those whose name
// contains the filter as a case-blind substring (every entry without a filter
// or with an empty one); "." and ".." count like any other entry. Answers 1
// and copies at most *pnLen bytes of the name plus a terminating 0 into pText
// (which must hold *pnLen + 1 bytes), *pnLen becoming the bytes copied; answers
// 0 when nIndex is 0 or no such entry exists.
UI8 FsaPubListFile(UI8 nMedia, UI16 nIndex, const SRbfRING *pFilter, char *pText, UI16 *pnLen);
// The same entries in the same order, in one pass over the folder (listing n
// entries with FsaPubListFile takes n passes): pfVisit gets each name (its
// bytes and length, zero-terminated) and answers false to stop; at most 65535
// entries (as many as FsaPubListFile can number). Answers how many were visited.
typedef bool (*FsaListVisitor)(void *pContext, const char *pName, UI16 nLen);
UI16 FsaPubListFiles(UI8 nMedia, const SRbfRING *pFilter, FsaListVisitor pfVisit, void *pContext);

// For a file opened in mode 1 on medium 1: reads the whole file into a memory
// copy owned by the record (once; later calls reuse it), restores the stream's
// position and answers the address of byte nOffset with the file size in
// *pnSize, when nOffset is even and below the size. Otherwise, and for files
// over FSA_MAX_FILE_SIZE bytes or when memory is short, answers null with
// *pnSize FSA_MAP_NO_SIZE. Another medium is a programming error.
const UI8 *FsaPubMapToPhysicalAddress(SFsaFILE *pFile, UI32 nOffset, UI32 *pnSize);

// FSA_MAX_FILE_SIZE.
UI32 FsaPubMaxFileSize(void);

// The counting re-entry guard (never contended: one thread).
void FsaPubLock(void);
void FsaPubUnlock(void);

// Registers the adapter's shutdown hook (high priority) when a shutdown list
// exists.
void FsaPubInit(void);
