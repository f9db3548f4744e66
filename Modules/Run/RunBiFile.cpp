// Built-in routines on PC files: open, close, write a string, read bytes and
// read a line, through the file adapter.
//
// A program's file names are outside input: a name must stay inside the
// working folder, so absolute names and names with a ".." part are refused
// like any other name that cannot be opened (FOPEN answers 0, no file is
// touched). Handles are opaque numbers made of a slot and a generation: a
// handle that was never handed out, is closed already or belongs to another
// run context is refused without harm.
// Every file a program leaves open is closed when its run ends or its run
// context is reset.
#include <algorithm>

#include "Fsa/FsaPublic.h"
#include "Run/RunBiPrivate.h"

static constexpr UI16 MAX_FILES = 16;
// Handle = generation << 8 | (slot + 1); the generation stays within 23 bits
// so that every handle is a positive number.
static constexpr UI32 GENERATION_LIMIT = 0x7FFFFF;

struct SRunBiFILESLOT {
    const SRunCONTEXT *mpOwner; // null: the slot is free
    SFsaFILE *mpFile;
    UI32 mGeneration;
};

// The files of the engine of this thread.
static thread_local SRunBiFILESLOT gaFiles[MAX_FILES];
static thread_local UI32 gnGeneration = 0;

static void closeSlot(SRunBiFILESLOT &sSlot)
{
    FsaPubClose(&sSlot.mpFile);
    sSlot.mpOwner = nullptr;
}

void RunBiFilesClose(const SRunCONTEXT *c)
{
    for (SRunBiFILESLOT &sSlot : gaFiles) {
        if (sSlot.mpOwner == c) {
            closeSlot(sSlot);
        }
    }
}

// The slot of a handle that c holds open, or null.
static SRunBiFILESLOT *slotOf(const SRunCONTEXT *c, SI32 nHandle)
{
    UI32 nSlot = UI32(nHandle & 0xFF) - 1;
    if (nHandle <= 0 || nSlot >= MAX_FILES) {
        return nullptr;
    }
    SRunBiFILESLOT &sSlot = gaFiles[nSlot];
    if (sSlot.mpOwner != c || sSlot.mGeneration != UI32(nHandle) >> 8) {
        return nullptr;
    }
    return &sSlot;
}

static SFsaFILE *fileOf(const SRunCONTEXT *c, SI32 nHandle)
{
    SRunBiFILESLOT *pSlot = slotOf(c, nHandle);
    return pSlot ? pSlot->mpFile : nullptr;
}

// ---------------------------------------------------------------------------
// Names and modes
// ---------------------------------------------------------------------------

static bool isSeparator(UI8 nByte)
{
    return nByte == '/' || nByte == '\\';
}

// Whether a name (quotes already stripped) stays inside the working folder:
// it is not absolute and no part of it is "..".
static bool staysInFolder(const SRbfRING *pName)
{
    UI16 nLen = RbfPubGetDataLen(pName);
    if (nLen > 0 && isSeparator(RbfPubGetByte(pName, 0))) {
        return false;
    }
    UI16 nPartStart = 0;
    for (UI16 i = 0; i <= nLen; ++i) {
        if (i < nLen && !isSeparator(RbfPubGetByte(pName, i))) {
            continue;
        }
        if (i - nPartStart == 2 && RbfPubGetByte(pName, nPartStart) == '.' &&
            RbfPubGetByte(pName, UI16(nPartStart + 1)) == '.') {
            return false;
        }
        nPartStart = UI16(i + 1);
    }
    return true;
}

// The adapter's mode for a C library mode text ("r", "wb", "a+", "r+b", ...);
// 0 for anything else. "t" (text) is accepted and means nothing here.
static UI8 modeOf(const SStrSTRING *pMode)
{
    SStrMAPPED sText;
    StrPubMapFirst(pMode, &sText);
    if (sText.mBlockSize == 0 || sText.mBlockSize > 3) {
        return 0;
    }
    bool fPlus = false;
    bool fKind = false; // 'b' or 't' seen
    for (UI16 i = 1; i < sText.mBlockSize; ++i) {
        UI8 nByte = sText.mpAddr[i];
        bool &fSeen = nByte == '+' ? fPlus : fKind;
        if ((nByte != '+' && nByte != 'b' && nByte != 't') || fSeen) {
            return 0;
        }
        fSeen = true;
    }
    switch (sText.mpAddr[0]) {
    case 'r':
        return fPlus ? FSA_OPENMODE_UPDATE : FSA_OPENMODE_READ;
    case 'w':
        return fPlus ? FSA_OPENMODE_READWRITE : FSA_OPENMODE_WRITE;
    case 'a':
        return fPlus ? FSA_OPENMODE_APPENDREAD : FSA_OPENMODE_APPEND;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The routines
// ---------------------------------------------------------------------------

ERunBUILTIN RunBiFOPEN(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *pName = nullptr;
    SStrSTRING *pMode = nullptr;
    if (!RunBiString(c, a, 0, &pName) || !RunBiString(c, a, 1, &pMode)) {
        return RUN_BUILTIN_DONE;
    }
    SStrMAPPED sName;
    StrPubMapFirst(pName, &sName);
    SRbfRING sRing;
    RbfPubInitFromBytes(&sRing, sName.mpAddr, sName.mBlockSize);
    SRbfRING sUnquoted = sRing;
    RbfPubStripQuotes(&sUnquoted);
    UI8 nMode = modeOf(pMode);
    auto itFree = std::find_if(std::begin(gaFiles), std::end(gaFiles),
                               [](const SRunBiFILESLOT &s) { return s.mpOwner == nullptr; });
    if (!staysInFolder(&sUnquoted) || nMode == 0 || itFree == std::end(gaFiles)) {
        return RunBiDone(c, 0);
    }
    QVRESULTCODE nResult = QVRC_SUCCESS;
    SFsaFILE *pFile = FsaPubOpen(FSA_MEDIA_FIRST, &sRing, nMode, 0, &nResult);
    if (!pFile) {
        return RunBiDone(c, 0);
    }
    gnGeneration = gnGeneration >= GENERATION_LIMIT ? 1 : gnGeneration + 1;
    *itFree = SRunBiFILESLOT{c, pFile, gnGeneration};
    UI32 nSlot = UI32(itFree - std::begin(gaFiles));
    return RunBiDone(c, SI32((gnGeneration << 8) | (nSlot + 1)));
}

ERunBUILTIN RunBiFCLOSE(SRunCONTEXT *c, const SRunARGS *a)
{
    SRunBiFILESLOT *pSlot = slotOf(c, RunBiInt(a, 0));
    if (!pSlot) {
        return RunBiDone(c, -1);
    }
    closeSlot(*pSlot);
    return RunBiDone(c, 0);
}

// FCLOSE as a subroutine that takes the handle by reference: closes as FCLOSE
// does (a handle that is not open is left alone) and sets the variable to 0.
ERunBUILTIN RunBiFCLOSEREF(SRunCONTEXT *c, const SRunARGS *a)
{
    UI16 *pHandle = nullptr;
    if (!RunBiIntRef(c, a, 0, &pHandle)) {
        return RUN_BUILTIN_DONE;
    }
    if (SRunBiFILESLOT *pSlot = slotOf(c, SI32(RunPubCellsGet(pHandle)))) {
        closeSlot(*pSlot);
    }
    RunPubCellsSet(pHandle, 0);
    return RUN_BUILTIN_DONE;
}

ERunBUILTIN RunBiFWRITEST(SRunCONTEXT *c, const SRunARGS *a)
{
    SStrSTRING *s = nullptr;
    if (!RunBiString(c, a, 0, &s)) {
        return RUN_BUILTIN_DONE;
    }
    SFsaFILE *pFile = fileOf(c, RunBiInt(a, 0));
    SStrMAPPED sBytes;
    StrPubMapFirst(s, &sBytes);
    if (!pFile || sBytes.mBlockSize == 0) {
        return RunBiDone(c, 0);
    }
    return RunBiDone(c, SI32(FsaPubWrite(pFile, sBytes.mpAddr, sBytes.mBlockSize, 1)));
}

// Where FREAD and FGETS put what they read: string argument 0, emptied, with
// room for up to nWanted bytes (none without a file, no more than a string
// holds).
struct SRunBiREADTARGET {
    SStrSTRING *mpString;
    SFsaFILE *mpFile;
    UI16 mMax;
    UI8 *mpBuffer;
};

// False when the routine is done already (the string argument could not be
// used, or no memory for it: raised).
static bool prepareRead(SRunCONTEXT *c, const SRunARGS *a, SI32 nWanted, SRunBiREADTARGET *t)
{
    if (!RunBiString(c, a, 0, &t->mpString)) {
        return false;
    }
    t->mpFile = fileOf(c, RunBiInt(a, 0));
    t->mMax = t->mpFile && nWanted > 0 ? UI16(std::min<SI32>(nWanted, STR_MAX_STRING_SIZE)) : 0;
    StrPubSetLength(t->mpString, 0);
    if (t->mMax > 0 && QvgIsFailure(StrPubEnsureCapacity(t->mpString, t->mMax))) {
        RunPubSetPendingError(c, RUN_BI_FAILURE);
        return false;
    }
    SStrMAPPED sBuffer;
    StrPubMapBufferFirst(t->mpString, &sBuffer);
    t->mpBuffer = sBuffer.mpAddr;
    return true;
}

// Up to n bytes (n taken as 16 bits).
ERunBUILTIN RunBiFREAD(SRunCONTEXT *c, const SRunARGS *a)
{
    SI32 n = RunBiInt(a, 1);
    SRunBiREADTARGET t;
    if (!prepareRead(c, a, n < 1 ? 0 : UI16(n), &t)) {
        return RUN_BUILTIN_DONE;
    }
    UI32 nRead = t.mMax > 0 ? FsaPubRead(t.mpFile, t.mpBuffer, t.mMax, 1) : 0;
    StrPubSetLength(t.mpString, UI16(nRead));
    return RunBiDone(c, SI32(nRead));
}

// One line as the C library's line reader takes it with a buffer of n bytes:
// at most n - 1 bytes, up to and including a newline.
ERunBUILTIN RunBiFGETS(SRunCONTEXT *c, const SRunARGS *a)
{
    SI32 n = RunBiInt(a, 1);
    SRunBiREADTARGET t;
    if (!prepareRead(c, a, n <= 1 ? 0 : n - 1, &t)) {
        return RUN_BUILTIN_DONE;
    }
    UI16 nLength = 0;
    while (nLength < t.mMax && FsaPubRead(t.mpFile, t.mpBuffer + nLength, 1, 1) == 1) {
        if (t.mpBuffer[nLength++] == '\n') {
            break;
        }
    }
    StrPubSetLength(t.mpString, nLength);
    return RunBiDone(c, nLength);
}
