// Action steps of the information, configuration-key and file commands: AT,
// AT I, ER, AT+CFG, AT+GET, AT+SET, AT&F, AT+DEL, AT+REN, AT+DIR, AT+FOW,
// AT+FWR, AT+FWRH and AT+FCL.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Imm/ImmPrivate.h"
#include "Msc/MscPublic.h"
#include "Qvg/QvgPublic.h"

// Writes a whole information line: the prefix, the text and "\r".
static QVRESULTCODE infoLine(SImmContext *c, UI16 nNumber, const char *pText)
{
    // Stops at the first failing write and returns its code, so a failed prefix means neither the
    // text nor the "\r" is written; on success the last write's result is returned.
    QVRESULTCODE nResult = ImmPubInfoLine(c, nNumber);
    if (!QvgIsFailure(nResult)) {
        nResult = ImmWriteText(c, pText);
    }
    if (!QvgIsFailure(nResult)) {
        nResult = ImmWriteText(c, "\r");
    }
    return nResult;
}

// Plain AT has no action of its own beyond reporting success.
QVRESULTCODE ImmActAt(SImmContext *)
{
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// AT I
// ---------------------------------------------------------------------------

// Numbers whose AT I text is the value SYSINFO answers for them.
static bool isSysInfoNumber(SI32 nNumber)
{
    // Only these listed numbers are answered through SYSINFO; every other number not handled by a
    // case of ImmActAtI gets the fixed no-information text.
    return nNumber == 620 || (nNumber >= 1000 && nNumber <= 1005) || nNumber == 1010;
}

// SYSINFO(nNumber), called the way a program calls it.
static SI32 sysInfo(SImmContext *c, SI32 nNumber)
{
    // Finds the SYSINFO builtin by name and calls its routine directly with a two-cell argument.
    // Any lookup failure yields 0, which cannot be told apart from a real answer of 0.
    const STokNAMEENTRY *pEntry = TokPubFindNameText(TokPubTargetTables(), "SYSINFO");
    const SRunBUILTINTABLE *psTable = RunPubDefaultBuiltins();
    if (!pEntry || !psTable) {
        return 0;
    }
    UI8 nGroup = TokPubBuiltinGroup(pEntry->mId);
    UI8 nIndex = TokPubBuiltinIndex(pEntry->mId);
    // The group is checked before it indexes mNumFuncs and mpFuncs, and the index and routine
    // pointer after, so an id outside the table yields 0 instead of a call.
    if (nGroup >= 2 || nIndex >= psTable->mNumFuncs[nGroup] ||
        !psTable->mpFuncs[nGroup][nIndex].mpfRoutine) {
        return 0;
    }
    UI16 aCells[2];
    // The number travels as one 32-bit value spread over the two cells, which is why the argument
    // count is 2.
    RunPubCellsSet(aCells, UI32(nNumber));
    SRunARGS sArgs{aCells, nullptr, 2, 0};
    psTable->mpFuncs[nGroup][nIndex].mpfRoutine(c->mpRunContext, &sArgs);
    SI32 nValue = SI32(RunPubReturnInt(c->mpRunContext));
    // The return value is released right after it is read so it does not stay held in the run
    // context.
    RunPubReleaseReturnValue(c->mpRunContext);
    return nValue;
}

// msIArgA picks the text; each case fills baText, and the line sent is the number, a tab and that
// text. For example, number 12 with last error 0x0005 sends "12", a tab, "0005", a tab and the
// result's name.
QVRESULTCODE ImmActAtI(SImmContext *c)
{
    SI32 nNumber = c->msIArgA;
    char baText[160];
    switch (nNumber) {
    case 0:
        std::snprintf(baText, sizeof baText, "%s",
                      c->mModuleType.empty() ? "Korvo" : c->mModuleType.c_str());
        break;
    case 3:
        std::snprintf(baText, sizeof baText, "%d.%d.%d.%d", 8, 1, 0, 0);
        break;
    case 12:
        std::snprintf(baText, sizeof baText, "%04X\t%s", unsigned(c->mLastError),
                      QvgPubResultName(c->mLastError));
        break;
    case 13: {
        // When mfHashOverride is set, the stored maHash words replace the computed language hash
        // words.
        UI16 nHash0 = c->mfHashOverride ? c->maHash[0] : MscPubLanguageHashWord(0);
        UI16 nHash1 = c->mfHashOverride ? c->maHash[1] : MscPubLanguageHashWord(1);
        std::snprintf(baText, sizeof baText, "%04X %04X ", unsigned(nHash0), unsigned(nHash1));
        break;
    }
    case 33: // the language version of the compiled files (2.1; the KX31's 2.5)
        // The high byte is the major part and the low byte the minor part: a value of 0x0201 would
        // print "2.1".
        std::snprintf(baText, sizeof baText, "%d.%d", TKS_LANGUAGE_VERSION >> 8,
                      TKS_LANGUAGE_VERSION & 0xFF);
        break;
    case 42:
        std::snprintf(baText, sizeof baText, "%04X %s", unsigned(ImmState(c)),
                      AppPubStateName(ImmState(c)));
        break;
    case 10003:
        // The compiler's build date and time of this source file.
        std::snprintf(baText, sizeof baText, "%s %s", __DATE__, __TIME__);
        break;
    case 10005:
        std::snprintf(baText, sizeof baText, "???");
        break;
    default:
        if (isSysInfoNumber(nNumber)) {
            std::snprintf(baText, sizeof baText, "%ld", long(sysInfo(c, nNumber)));
        } else {
            std::snprintf(baText, sizeof baText, "Korvo engine: no information under this number");
        }
        break;
    }
    char baLine[200];
    // baText holds at most 159 characters, so the number, a tab and the text fit in 200 bytes.
    std::snprintf(baLine, sizeof baLine, "%ld\t%s", long(nNumber), baText);
    return infoLine(c, IMM_INFO_ATI, baLine);
}

// ER code
QVRESULTCODE ImmActEr(SImmContext *c)
{
    // Any integer is accepted and cast to a result code; its name comes from QvgPubResultName.
    char baLine[160];
    std::snprintf(baLine, sizeof baLine, "%ld\t%s", long(c->msIArgA),
                  QvgPubResultName(QVRESULTCODE(c->msIArgA)));
    return infoLine(c, IMM_INFO_ER, baLine);
}

// ---------------------------------------------------------------------------
// Configuration keys
// ---------------------------------------------------------------------------

static bool isKey(SI32 nKey)
{
    // Keys are limited to 0..0xFFFF so the later UI16 casts cannot wrap.
    return nKey >= 0 && nKey <= 0xFFFF;
}

static const SImmCFGKEY *findKey(const SImmContext *c, SI32 nKey)
{
    if (!isKey(nKey)) {
        return nullptr;
    }
    // A linear scan returning the first entry with this key and at least one value, so a key whose
    // value list is empty counts as unknown.
    for (const SImmCFGKEY &sKey : c->maKeys) {
        if (sKey.mKey == nKey && !sKey.maValues.empty()) {
            return &sKey;
        }
    }
    return nullptr;
}

// AT+CFG key ?
QVRESULTCODE ImmActCfgRead(SImmContext *c)
{
    const SImmCFGKEY *psKey = findKey(c, c->msIArgA);
    if (!psKey) {
        return QVRC_CFG_UNKNOWN_KEY;
    }
    QVRESULTCODE nResult = ImmPubInfoLine(c, IMM_INFO_CFG);
    // Only the first value is written, and with no "\r" after it, unlike lines made by infoLine.
    return QvgIsFailure(nResult) ? nResult : QvlPubWriteHexDec32(&c->msStdOut, psKey->maValues[0]);
}

// AT+CFG key value
QVRESULTCODE ImmActCfgWrite(SImmContext *c)
{
    if (!isKey(c->msIArgA)) {
        return QVRC_CFG_UNKNOWN_KEY;
    }
    SI32 nValue = c->msIArgB;
    // The value is clamped into a word: -5 becomes 0, 70000 becomes 0xFFFF, 1234 stays 1234.
    // Unlike AT+SET, the key need not exist yet.
    UI16 nWord = UI16(nValue < 0 ? 0 : nValue > 0xFFFF ? 0xFFFF : nValue);
    return ImmPubSetConfigKey(c, UI16(c->msIArgA), &nWord, 1);
}

// AT+GET key: lines of up to 8 values, each line "KKKK IIII VVVV VVVV ...".
QVRESULTCODE ImmActGet(SImmContext *c)
{
    const SImmCFGKEY *psKey = findKey(c, c->msIArgA);
    if (!psKey) {
        return QVRC_E_DBKEY_UNKNOWN;
    }
    size_t nCount = psKey->maValues.size();
    // Eight values per line, with the start index printed in hex: 19 values give lines starting at
    // 0000, 0008 and 0010.
    for (size_t nFirst = 0; nFirst < nCount; nFirst += 8) {
        char baLine[64];
        int nLen = std::snprintf(baLine, sizeof baLine, "%04X %04X", unsigned(psKey->mKey),
                                 unsigned(nFirst));
        for (size_t i = nFirst; i < nCount && i < nFirst + 8; ++i) {
            // "KKKK IIII" is 9 bytes and eight " VVVV" add 40, so a line stays well inside 64
            // bytes.
            nLen += std::snprintf(baLine + nLen, sizeof baLine - size_t(nLen), " %04X",
                                  unsigned(psKey->maValues[i]));
        }
        QVRESULTCODE nResult = infoLine(c, IMM_INFO_GET, baLine);
        if (QvgIsFailure(nResult)) {
            return nResult;
        }
    }
    return QVRC_SUCCESS;
}

// AT+SET key = "v1,v2,...": replaces the values of an existing key.
QVRESULTCODE ImmActSet(SImmContext *c)
{
    const SImmCFGKEY *psKey = findKey(c, c->msIArgA);
    if (!psKey) {
        return QVRC_E_DBKEY_UNKNOWN;
    }
    // The quotes are stripped from a copy, so an empty quoted list "" counts as truncated.
    SRbfRING sText = c->msSArgA;
    RbfPubStripQuotes(&sText);
    if (RbfPubGetDataLen(&sText) == 0) {
        return QVRC_E_DBKEY_TRUNCATED;
    }
    STknLINEEXTRACT sList;
    TknPubAttach(&sList, &sText);
    std::vector<UI16> aValues;
    // Each element must be a signed number followed by either the end of the list or a comma;
    // anything else rejects the whole list and leaves the key unchanged.
    for (;;) {
        UI32 nValue = 0;
        if (QvgIsFailure(TknPubPeek(&sList)) || TknPubAtEnd(&sList) ||
            QvgIsFailure(TknPubReadSignedNumber(&sList, &nValue))) {
            return QVRC_IMM_PARM_NOT_INTEGER;
        }
        SI32 nSigned = SI32(nValue);
        // Values from -32768 to 65535 are accepted; a negative value keeps its two's-complement
        // word, so -1 is stored as 0xFFFF.
        if (nSigned < -32768 || nSigned > 65535) {
            return QVRC_IMM_CONSTANT_NOT_WORD;
        }
        aValues.push_back(UI16(nSigned));
        if (QvgIsFailure(TknPubNext(&sList))) {
            return QVRC_IMM_PARM_NOT_INTEGER;
        }
        if (TknPubAtEnd(&sList)) {
            break;
        }
        if (!TknPubTokenIsChar(&sList, ',')) {
            return QVRC_IMM_PARM_NOT_INTEGER;
        }
    }
    // The new list may be at most one value shorter than the current one: a key holding 5 values
    // accepts 4 but rejects 3.
    if (aValues.size() + 1 < psKey->maValues.size()) {
        return QVRC_E_DBKEY_TRUNCATED;
    }
    if (aValues.size() > IMM_CFG_MAX_VALUES) {
        return QVRC_CFG_RECORD_TOO_BIG;
    }
    return ImmPubSetConfigKey(c, psKey->mKey, aValues.data(), UI16(aValues.size()));
}

// ---------------------------------------------------------------------------
// AT&F
// ---------------------------------------------------------------------------

// Writes its notice to the process's standard output (not to the engine's
// output); nothing else happens.
QVRESULTCODE ImmActFactory(SImmContext *c)
{
    // Only accepted in the immediate state.
    if (ImmState(c) != APP_STATE_IMMEDIATE) {
        return QVRC_E_INCORRECT_MODE;
    }
    // msIArgA of 1 selects the "*" form; otherwise msIArgB is printed.
    if (c->msIArgA == 1) {
        std::printf("\n---\nActioning AT&F*\n---\n*");
    } else {
        std::printf("\n---\nActioning AT&F %d\n---\n*", int(c->msIArgB));
    }
    std::fflush(stdout);
    return QVRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// AT+DEL "file" [+]
QVRESULTCODE ImmActDel(SImmContext *c)
{
    if (ImmState(c) != APP_STATE_IMMEDIATE) {
        return QVRC_E_INCORRECT_MODE;
    }
    // With the "+" form (msIArgA 1), the program is closed first unless it is already halted.
    if (c->msIArgA == 1 && !c->mfHalted) {
        ImmCloseProgram(c);
    }
    // The desktop adapter reports success for a name that names no file, so deleting a missing
    // file is not an error.
    return FsaPubEraseFile(c->mFileSystem, &c->msSArgA);
}

// AT+REN "old" "new"
QVRESULTCODE ImmActRen(SImmContext *c)
{
    if (ImmState(c) != APP_STATE_IMMEDIATE) {
        return QVRC_E_INCORRECT_MODE;
    }
    char baOld[IMM_NAME_BUF];
    char baNew[IMM_NAME_BUF];
    ImmNameText(&c->msSArgA, baOld);
    ImmNameText(&c->msSArgB, baNew);
    if (std::strcmp(baOld, baNew) == 0) {
        return QVRC_E_FILENAME_SAME;
    }
    // The target's file is not replaced (a rename onto an existing name
    // fails, as on the module).
    if (FsaPubFileExists(c->mFileSystem, &c->msSArgB)) {
        // FsaPubFileExists resolves case, so with a file "a", the new name "A" resolves to "a" and
        // is found, and a rename that only changes case is refused here.
        return QVRC_FSA_RENAME_ERROR;
    }
    return FsaPubRenameFile(c->mFileSystem, &c->msSArgA, &c->msSArgB);
}

// AT+DIR ["filter"]: one information line per entry (FsaPubListFile's
// entries 1, 2, ... in one pass), names cut to 24 bytes. The lines go out in
// blocks of some kilobytes rather than in three writes each.
namespace {
// Holds the pending block of lines and the first failing write result; once mResult is a failure,
// no further block is written.
struct SImmDirListing {
    SImmContext *mpContext;
    std::string mPrefix;
    std::string mBlock;
    QVRESULTCODE mResult;
};
} // namespace

static constexpr std::size_t DIR_BLOCK_BYTES = 4096;

static bool flushDir(SImmDirListing *psListing)
{
    // The block is cleared even when it is not written, so after a failure it stops growing;
    // returning false stops the folder walk.
    if (!psListing->mBlock.empty() && !QvgIsFailure(psListing->mResult)) {
        psListing->mResult = ImmWrite(psListing->mpContext, psListing->mBlock.data(),
                                      UI32(psListing->mBlock.size()));
    }
    psListing->mBlock.clear();
    return !QvgIsFailure(psListing->mResult);
}

static bool dirEntry(void *pContext, const char *pName, UI16 nLen)
{
    SImmDirListing *psListing = static_cast<SImmDirListing *>(pContext);
    psListing->mBlock += psListing->mPrefix;
    psListing->mBlock.append(pName, nLen < 24 ? nLen : 24);
    psListing->mBlock += '\r';
    // The entry is kept in memory while the block stays under DIR_BLOCK_BYTES; at or above it the
    // block is flushed, and a failed write returns false to end the listing.
    return psListing->mBlock.size() < DIR_BLOCK_BYTES || flushDir(psListing);
}

QVRESULTCODE ImmActDir(SImmContext *c)
{
    SRbfRING sFilter;
    RbfPubClear(&sFilter);
    // Without a filter the ring stays empty, and an empty filter matches every name, including "."
    // and "..".
    if (c->mCommandId == IMMCMD_DIR_FILTER) {
        sFilter = c->msSArgA;
        RbfPubStripQuotes(&sFilter);
    }
    SImmDirListing sListing{c, ImmInfoPrefix(IMM_INFO_DIR), std::string(), QVRC_SUCCESS};
    sListing.mBlock.reserve(DIR_BLOCK_BYTES + 64);
    FsaPubListFiles(c->mFileSystem, &sFilter, dirEntry, &sListing);
    // Sends whatever partial block remains after the walk; the count FsaPubListFiles returns is
    // not used.
    flushDir(&sListing);
    return sListing.mResult;
}

// AT+FOW "file"
QVRESULTCODE ImmActFow(SImmContext *c)
{
    if (ImmState(c) != APP_STATE_IMMEDIATE) {
        return QVRC_E_INCORRECT_MODE;
    }
    // An existing file is refused rather than truncated; the check is case-blind like the name
    // resolution.
    if (FsaPubFileExists(c->mFileSystem, &c->msSArgA)) {
        return QVRC_E_FILE_EXISTS;
    }
    QVRESULTCODE nResult = QVRC_SUCCESS;
    c->mpWriteFile = FsaPubOpen(c->mFileSystem, &c->msSArgA, FSA_OPENMODE_WRITE, 0, &nResult);
    if (!c->mpWriteFile) {
        // Every failure other than QVRC_FSA_FAT_FULL is reported as QVRC_FSA_FAIL_OPENFILE.
        return nResult == QVRC_FSA_FAT_FULL ? QVRC_FSA_FAT_FULL : QVRC_FSA_FAIL_OPENFILE;
    }
    // The name is kept and the state changed, so AT+FWR and AT+FCL are accepted afterwards.
    ImmNameText(&c->msSArgA, c->maWriteName);
    ImmSetState(c, APP_STATE_FILEWRITE);
    return QVRC_SUCCESS;
}

// Collects the bytes of the decoding machines.
static int collectByte(void *pContext, UI8 nByte)
{
    static_cast<std::vector<UI8> *>(pContext)->push_back(nByte);
    return 1;
}

// AT+FWR "text" (escapes decoded) and AT+FWRH "hex digits"
QVRESULTCODE ImmActFwr(SImmContext *c)
{
    if (ImmState(c) != APP_STATE_FILEWRITE) {
        return QVRC_E_FILE_NOT_OPEN;
    }
    if (!c->mpWriteFile) {
        return QVRC_E_NO_FILE_TO_CLOSE;
    }
    std::string sText = ImmStringBytes(&c->msSArgA);
    const UI8 *pText = reinterpret_cast<const UI8 *>(sText.data());
    std::vector<UI8> aBytes;
    aBytes.reserve(sText.size());
    UI32 nCount = UI32(sText.size());
    // msIArgA of 1 selects hex decoding (AT+FWRH); otherwise escapes are decoded. nCount passes
    // the input length to the decoder.
    UI16 nState = c->msIArgA == 1
                      ? MscPubDeHexBytes(collectByte, &aBytes, MSC_DEHEX_HIGH, pText, &nCount)
                      : MscPubDeEscapeBytes(collectByte, &aBytes, MSC_DEESC_REST, pText, &nCount);
    UI16 nRest = c->msIArgA == 1 ? MSC_DEHEX_HIGH : MSC_DEESC_REST;
    // The decoder must end back in the state it began in, with no bit above the low 12 set;
    // otherwise nothing is written and the whole text is rejected.
    if (MscPubEscState(nState) != nRest || (nState & ~0x0FFF) != 0) {
        return QVRC_MSC_INVALID_STRING;
    }
    if (aBytes.empty()) {
        return QVRC_SUCCESS;
    }
    // The bytes are written as that many items of size 1, so a full write returns exactly
    // aBytes.size().
    UI32 nWritten = FsaPubWrite(c->mpWriteFile, aBytes.data(), UI32(aBytes.size()), 1);
    return nWritten == aBytes.size() ? QVRC_SUCCESS : QVRC_TKS_FILEWRITE_TRUNCATED;
}

// AT+FCL
QVRESULTCODE ImmActFcl(SImmContext *c)
{
    if (ImmState(c) != APP_STATE_FILEWRITE || !c->mpWriteFile) {
        return QVRC_E_NO_FILE_TO_CLOSE;
    }
    // FsaPubClose also sets mpWriteFile to null, so a second AT+FCL is refused by the check above.
    FsaPubClose(&c->mpWriteFile);
    ImmSetState(c, APP_STATE_IMMEDIATE);
    return QVRC_SUCCESS;
}
