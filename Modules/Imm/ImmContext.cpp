// The command context: opening and closing it, processing one line (the
// preprocessor, the first-level table, the open compilation, a bare program
// name), the response and information lines, output and state, and the
// configuration-key store.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "Imm/ImmPrivate.h"
#include "Qvg/QvgPublic.h"
#include "Sys/SysAssert.h"

// Every public entry point calls this first. The magic number is set when the context is opened
// and zeroed before it is deleted, so a closed or foreign pointer trips the development assertion.
static void checkContext(const SImmContext *c)
{
    DEVASSERT(c && c->mnMagicNumber == QVG_CONTEXT_VALID);
}

// ---------------------------------------------------------------------------
// Output and state
// ---------------------------------------------------------------------------

QVRESULTCODE ImmWrite(SImmContext *c, const void *pBytes, UI32 nBytes)
{
    const UI8 *p = static_cast<const UI8 *>(pBytes);
    // QvlPubWrite takes a UI16 length, so the bytes go out in chunks of at most 0xFFFF. For
    // example, 70000 bytes are sent as 65535 and then 4465. The loop stops at the first failing
    // chunk, and any earlier chunks have already been written.
    while (nBytes > 0) {
        UI16 nPart = nBytes > 0xFFFF ? UI16(0xFFFF) : UI16(nBytes);
        QVRESULTCODE nResult = QvlPubWrite(&c->msStdOut, p, nPart);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        p += nPart;
        nBytes -= nPart;
    }
    return QVRC_SUCCESS;
}

QVRESULTCODE ImmWriteText(SImmContext *c, const char *pText)
{
    return ImmWrite(c, pText, UI32(std::strlen(pText)));
}

void ImmSetState(SImmContext *c, UI16 nState)
{
    AppPubSetState(c->mpAppContext, nState);
}

UI16 ImmState(const SImmContext *c)
{
    return AppPubGetState(c->mpAppContext);
}

std::string ImmInfoPrefix(UI16 nNumber)
{
    char baPrefix[8];
    // The number is taken modulo 100 and zero padded, so the prefix is always five bytes with the
    // NUL and fits the buffer. For example, 7 gives "\n07\t" and 123 gives "\n23\t".
    std::snprintf(baPrefix, sizeof baPrefix, "\n%02u\t", unsigned(nNumber % 100));
    return baPrefix;
}

QVRESULTCODE ImmPubInfoLine(SImmContext *psContext, UI16 nNumber)
{
    checkContext(psContext);
    return ImmWriteText(psContext, ImmInfoPrefix(nNumber).c_str());
}

QVRESULTCODE ImmPubRespond(SImmContext *psContext, QVRESULTCODE nResult)
{
    checkContext(psContext);
    SImmContext *c = psContext;
    // Success, QVRC_RUN_END and any other code that is not a failure all get the same plain "00"
    // line.
    if (nResult == QVRC_SUCCESS || nResult == QVRC_RUN_END || !QvgIsFailure(nResult)) {
        return ImmWriteText(c, "\n00\r");
    }
    char baLine[96];
    // A breakpoint is reported as an information line rather than as an error. It carries the
    // breakpoint number and, when the run is inside an error handler, a tab-marked tag. The plain
    // handler is checked before the fatal one.
    if (nResult == QVRC_RUN_BREAKPOINT) {
        SRunCONTEXT *psRun = c->mpRunContext;
        const char *pHandler = RunPubInOnError(psRun)        ? "\tErr0"
                               : RunPubInOnFatalError(psRun) ? "\tErr1"
                                                             : "";
        std::snprintf(baLine, sizeof baLine, "\n%02u\tBREAKPOINT\t%u%s\r",
                      unsigned(IMM_INFO_BREAKPOINT), unsigned(RunPubBreakpointNumber(psRun)),
                      pHandler);
        // The handler flags belong to this report: a later breakpoint line
        // names only a handler entered after it.
        RunPubClearHandlerFlags(psRun);
        return ImmWriteText(c, baLine);
    }
    // Other failures are written as "01", the code as four hex digits, a tab, the code's name and
    // a CR. For example, code 0x12 starts "\n01\t0012\t". Each piece is written only if the
    // previous one succeeded, and the first write failure is returned.
    std::snprintf(baLine, sizeof baLine, "\n01\t%04X\t", unsigned(nResult));
    QVRESULTCODE nWrite = ImmWriteText(c, baLine);
    if (!QvgIsFailure(nWrite)) {
        nWrite = ImmWriteText(c, QvgPubResultName(nResult));
    }
    if (!QvgIsFailure(nWrite)) {
        nWrite = ImmWriteText(c, "\r");
    }
    return nWrite;
}

// ---------------------------------------------------------------------------
// Processing a line
// ---------------------------------------------------------------------------

QVRESULTCODE ImmPubSetInput(SImmContext *psContext, const UI8 *pLine, UI32 nLen)
{
    checkContext(psContext);
    // The line stays pending until the next ImmPubProcess. An over-long line is stored as empty
    // but still marked pending, so processing reports QVRC_E_CMDBUF_OVERFLOW and records it as the
    // last error.
    psContext->mfInputPending = true;
    psContext->mfInputTooLong = nLen > APP_LINE_MAX;
    psContext->mInput.assign(reinterpret_cast<const char *>(pLine),
                             psContext->mfInputTooLong ? 0 : nLen);
    return psContext->mfInputTooLong ? QVRC_E_CMDBUF_OVERFLOW : QVRC_SUCCESS;
}

QVRESULTCODE ImmProcessText(SImmContext *c, const char *pLine)
{
    // The result of ImmPubSetInput can be ignored here because processLine checks the length flag
    // again.
    ImmPubSetInput(c, reinterpret_cast<const UI8 *>(pLine), UI32(std::strlen(pLine)));
    return QVRESULTCODE(ImmPubProcess(c));
}

// A line that is no command while AT+CMP is open: compiled.
static QVRESULTCODE compileLine(SImmContext *c)
{
    // A failed compile discards the whole open compilation and returns to the immediate state, so
    // the lines that follow are no longer compiled.
    QVRESULTCODE nResult = TokPubCompileText(c->mpTokContext, c->maLine);
    if (QvgIsFailure(nResult)) {
        ImmDiscardCompile(c);
        ImmSetState(c, APP_STATE_IMMEDIATE);
    }
    return nResult;
}

static QVRESULTCODE processLine(SImmContext *c)
{
    if (c->mfInputTooLong) {
        return QVRC_E_CMDBUF_OVERFLOW;
    }
    if (c->mInput.find('\0') != std::string::npos) {
        // Everything after the NUL would be cut off unseen.
        return QVRC_E_SYNTAX_ERROR;
    }
    const char *pExpanded = nullptr;
    QVRESULTCODE nResult = PprPubProcessLine(c->mpPpr, c->mInput.c_str(), &pExpanded);
    // A preprocessor directive is consumed whole: the line succeeds and nothing else runs.
    if (nResult == QVRC_PPR_ABSORBED_COMMAND) {
        return QVRC_SUCCESS;
    }
    if (QvgIsFailure(nResult)) {
        return nResult;
    }
    // The expansion buffer is the preprocessor's until its next line (a
    // compile inside this command); the command works on a copy.
    std::snprintf(c->maLine, sizeof c->maLine, "%s", pExpanded);
    // Tokens are taken from the copy. snprintf cuts an expansion that is longer than maLine.
    TknPubAttachText(&c->msLine, c->maLine);
    nResult = TknPubNext(&c->msLine);
    if (QvgIsFailure(nResult)) {
        // While compiling, a line the tokeniser rejects goes to the compiler instead of failing
        // here.
        return ImmState(c) == APP_STATE_COMPILING ? compileLine(c) : nResult;
    }
    // A line with no tokens succeeds without doing anything.
    if (TknPubAtEnd(&c->msLine)) {
        return QVRC_SUCCESS;
    }
    const SImmCOMMAND *pEntry = ImmFindFirstLevel(&c->msLine);
    if (pEntry) {
        // Resetting the id lets the assertion below catch a parse step that succeeded without
        // naming a command. Entries with a null action depend on their parse step to supply one.
        c->mCommandId = IMMCMD_NONE;
        c->mpfAction = pEntry->mpfAction;
        nResult = pEntry->mpfParse(c);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
        DEVASSERT(((SImmContext *)c)->mCommandId != IMMCMD_NONE);
        DEVASSERT(c->mpfAction != nullptr);
        return c->mpfAction(c);
    }
    // A first word that is not in the table is compiled while a compilation is open. Otherwise it
    // is taken as a bare program name.
    if (ImmState(c) == APP_STATE_COMPILING) {
        return compileLine(c);
    }
    return ImmRunBareName(c);
}

SI32 ImmPubProcess(SImmContext *psContext)
{
    checkContext(psContext);
    // Without a pending line nothing happens, so extra calls do no harm. The flag is cleared
    // before processing, and the input is emptied afterwards whatever the result.
    if (!psContext->mfInputPending) {
        return QVRC_SUCCESS;
    }
    psContext->mfInputPending = false;
    ImmForgetPlace(psContext);
    QVRESULTCODE nResult = processLine(psContext);
    psContext->mInput.clear();
    if (nResult == QVRC_RUN_END) {
        nResult = QVRC_SUCCESS;
    }
    // QVRC_RUN_END counts as success. Any other result that is not plain success is kept as the
    // last error, even one that is not a failure.
    if (nResult != QVRC_SUCCESS) {
        psContext->mLastError = nResult;
    }
    return nResult;
}

// ---------------------------------------------------------------------------
// Configuration keys
// ---------------------------------------------------------------------------

static std::vector<SImmCFGKEY>::iterator findKey(std::vector<SImmCFGKEY> &aKeys, UI16 nKey)
{
    // maKeys stays sorted by mKey because ImmPubSetConfigKey inserts at this same lower_bound
    // position. The result is the first entry not less than nKey, so callers must still compare it
    // for equality.
    return std::lower_bound(aKeys.begin(), aKeys.end(), nKey,
                            [](const SImmCFGKEY &s, UI16 n) { return s.mKey < n; });
}

QVRESULTCODE ImmPubGetConfigKey(const SImmContext *psContext, UI16 nKey, UI16 *pValue)
{
    checkContext(psContext);
    // The const_cast is only there because findKey takes a non-const vector; the lookup changes
    // nothing.
    auto &aKeys = const_cast<SImmContext *>(psContext)->maKeys;
    auto it = findKey(aKeys, nKey);
    // A missing key, or a key stored with no values, reads as 0 with QVRC_CFG_UNKNOWN_KEY. Only
    // the first stored value is ever returned.
    if (it == aKeys.end() || it->mKey != nKey || it->maValues.empty()) {
        *pValue = 0;
        return QVRC_CFG_UNKNOWN_KEY;
    }
    *pValue = it->maValues[0];
    return QVRC_SUCCESS;
}

QVRESULTCODE ImmPubSetConfigKey(SImmContext *psContext, UI16 nKey, const UI16 *pValues,
                                UI16 nValues)
{
    checkContext(psContext);
    // Too many values, or a new key beyond IMM_CFG_MAX_KEYS, both give QVRC_CFG_RECORD_TOO_BIG.
    // Replacing an existing key never meets the key limit. Zero values store an empty list, which
    // the getter then reports as unknown.
    if (nValues > IMM_CFG_MAX_VALUES) {
        return QVRC_CFG_RECORD_TOO_BIG;
    }
    auto &aKeys = psContext->maKeys;
    auto it = findKey(aKeys, nKey);
    if (it == aKeys.end() || it->mKey != nKey) {
        if (aKeys.size() >= IMM_CFG_MAX_KEYS) {
            return QVRC_CFG_RECORD_TOO_BIG;
        }
        it = aKeys.insert(it, SImmCFGKEY{nKey, {}});
    }
    it->maValues.assign(pValues, pValues + nValues);
    return QVRC_SUCCESS;
}

// The runtime's keys with their starting values.
static void seedKeys(SImmContext *c)
{
    // Each key number from RUN_CFGKEY_LOCAL_SIMPLE to RUN_CFGKEY_MSG_QUEUE inclusive that has a
    // runtime default gets that one value. Keys without a default are left absent.
    for (UI16 nKey = RUN_CFGKEY_LOCAL_SIMPLE; nKey <= RUN_CFGKEY_MSG_QUEUE; ++nKey) {
        UI16 nValue = 0;
        if (!QvgIsFailure(RunPubDefaultConfigKey(nKey, &nValue))) {
            ImmPubSetConfigKey(c, nKey, &nValue, 1);
        }
    }
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

SImmContext *ImmPubOpen(SAppContext *pAppContext, const SRunHOST *pHost, QVRESULTCODE *pResult,
                        bool fStartUp)
{
    QVRESULTCODE nDummy = 0;
    // nResult refers either to the caller's variable or to a local, so every path can assign it
    // without a null check.
    QVRESULTCODE &nResult = pResult ? *pResult : nDummy;
    nResult = QVRC_SUCCESS;
    if (!pAppContext) {
        DEVMSG("pAppContext");
        nResult = QVRC_NULL_POINTER;
        return nullptr;
    }
    if (!pAppContext->msStdOut.mpWrite || !pAppContext->msStdOut.mpWait ||
        !pAppContext->funcOnRunShare) {
        nResult = QVRC_NULL_POINTER;
        return nullptr;
    }
    auto *c = new (std::nothrow) SImmContext();
    if (!c) {
        nResult = QVRC_MALLOC_FAIL;
        return nullptr;
    }
    c->mnMagicNumber = QVG_CONTEXT_VALID;
    c->mpAppContext = pAppContext;
    pAppContext->mpImmContext = c;
    // ImmSetState works through mpAppContext, so that link must be set before this call.
    ImmSetState(c, APP_STATE_IMMEDIATE);
    c->msStdOut = pAppContext->msStdOut;
    c->mpfRunShare = pAppContext->funcOnRunShare;
    c->mFileSystem = FSA_MEDIA_FIRST;
    seedKeys(c);

    SRunHOST sHost{};
    if (pHost) {
        sHost = *pHost;
    }
    // A null pHost leaves the host zeroed. On failure the back link and the magic number are
    // undone before the delete, so the application context keeps no pointer to freed memory.
    if (QvgIsFailure(RunPubCreate(&c->mpRunContext, pAppContext, &sHost, nullptr))) {
        pAppContext->mpImmContext = nullptr;
        c->mnMagicNumber = 0;
        delete c;
        nResult = QVRC_IMM_RUNCONTEXT_FAIL;
        return nullptr;
    }
    c->mpPpr = PprPubOpen(IMM_PPR_COMMANDS);
    // A start-up failure is reported through pResult, but the opened context is still returned.
    if (fStartUp) {
        nResult = ImmStartUp(c);
    }
    return c;
}

QVRESULTCODE ImmPubStartUp(SImmContext *psContext)
{
    checkContext(psContext);
    return ImmStartUp(psContext);
}

void ImmPubAbortRun(SImmContext *psContext)
{
    checkContext(psContext);
    // The abort is only flagged while the state is in the run class; otherwise the call is
    // ignored.
    if ((ImmState(psContext) & APP_STATE_CLASS_MASK) == APP_STATE_CLASS_RUN) {
        psContext->mfAbortRun = true;
    }
}

bool ImmPubHasEventHandler(const SImmContext *psContext, UI16 nEvent)
{
    // Unlike the other accessors, this one accepts a null context and answers false, as it does
    // when there is no run context.
    return psContext && psContext->mpRunContext &&
           RunPubHasEventHandler(psContext->mpRunContext, nEvent);
}

void ImmPubClose(SImmContext **ppContext)
{
    DEVASSERT(ppContext);
    DEVASSERT(*ppContext);
    SImmContext *c = *ppContext;
    checkContext(c);
    // The preprocessor, the routine info, the open compilation, an unfinished write file and the
    // runtime are released, then both token sources. The application's back link is cleared only
    // if it still points at this context.
    PprPubClose(c->mpPpr);
    c->mpPpr = nullptr;
    ImmFreeRoutineInfo(c);
    ImmDiscardCompile(c);
    c->mfHalted = false;
    if (c->mpWriteFile) {
        FsaPubClose(&c->mpWriteFile);
    }
    RunPubDestroy(&c->mpRunContext);
    TksPubClose(&c->mpDefsFile, false);
    TksPubClose(&c->mpProgramFile, false);
    if (c->mpAppContext && c->mpAppContext->mpImmContext == c) {
        c->mpAppContext->mpImmContext = nullptr;
    }
    c->mnMagicNumber = 0;
    delete c;
    *ppContext = nullptr;
}

void ImmPubDisconnect(SImmContext *psContext)
{
    checkContext(psContext);
    SImmContext *c = psContext;
    if (c->mpWriteFile) {
        // Created by the peer's AT+FOW and never finished: nothing to keep.
        FsaPubClose(&c->mpWriteFile);
        // After the handle is closed, the partial file is erased by its stored name.
        SRbfRING sName;
        RbfPubInitFromText(&sName, c->maWriteName);
        FsaPubEraseFile(c->mFileSystem, &sName);
    }
    if (c->mpTokContext) {
        ImmDiscardCompile(c);
    }
    UI16 nState = ImmState(c);
    // Only the file-write and compiling states fall back to immediate; run states are left as they
    // are.
    if (nState == APP_STATE_FILEWRITE || nState == APP_STATE_COMPILING) {
        ImmSetState(c, APP_STATE_IMMEDIATE);
    }
}

// ---------------------------------------------------------------------------
// Small accessors
// ---------------------------------------------------------------------------

void ImmPubPostEvent(SImmContext *psContext, UI16 nEvent)
{
    checkContext(psContext);
    RunPubPostEvent(psContext->mpRunContext, nEvent);
}

SRunCONTEXT *ImmPubRunContext(SImmContext *psContext)
{
    checkContext(psContext);
    return psContext->mpRunContext;
}

QVRESULTCODE ImmPubLastError(const SImmContext *psContext)
{
    checkContext(psContext);
    return psContext->mLastError;
}

bool ImmPubIsHalted(const SImmContext *psContext)
{
    checkContext(psContext);
    return psContext->mfHalted;
}

void ImmPubSetIdentity(SImmContext *psContext, const char *pModuleType, const UI16 *pHash)
{
    checkContext(psContext);
    // A null module type is stored as empty. Without a hash, the flag becomes false and the old
    // maHash words stay as they were.
    psContext->mModuleType = pModuleType ? pModuleType : "";
    psContext->mfHashOverride = pHash != nullptr;
    if (pHash) {
        psContext->maHash[0] = pHash[0];
        psContext->maHash[1] = pHash[1];
    }
}
