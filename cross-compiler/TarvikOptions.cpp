// Tarvik's command line: the usage text, the source argument and the option
// table.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "TarvikDriver.h"

// Printed line by line in this order; the empty strings at each end give blank lines around the
// text.
static const char *const gUsageLines[] = {
    "",
    "Usage::",
    "   Tarvik scriptfilename <MoreOptions>",
    "   where <MoreOptions> are:",
    "      .            : just a place holder - ignored",
    "      /f foldername: Foldername for copy file via /copy argument",
    "      /copy        : Copy exe to a descriptive suffixed name file",
    "                       Where suffix = mmmm_hhhh_hhhh and mmmm is module name",
    "                       and hhhh hhhh is a crc using hex digits",
    "      /h formatstring : Print hash info using formatstring in printf",
    "      /H           : Simulate 'AT i 13' output for lang hash value",
    "      /I           : Print Info",
    "      /Ibatch      : Print Info which is Windows Batch File compatible",
    "      /list        : Disassemble and list the file",
    "      /loadlist    : list the file as AT+FWRH lines",
    "      /llbytes nn  : loadlist will print nn bytes per AT+FWRH",
    "      /ll filename : for loadlist AT+DEL,AT+FOW prepended and AT+FCL postpended",
    "      /L           : Write the line table beside the output file (its name + .lines)",
    "      /N           : Do not delete output file on error",
    "      /O filename  : Filename for output file, otherwise .qvc extension",
    "      /X           : Add suffix (see /copy) to compiled output filename ",
    "      /V           : List while compiling",
    "      /W           : On exit wait for user ack if failed to compile",
    "      /Y filename  : Compiled Factory Default Script filename",
    "",
};

void TarvikPrintUsage(void)
{
    for (const char *pLine : gUsageLines)
        std::printf("%s\n", pLine);
}

// "/llbytes" value: like atoi, then kept within 2..64.
static int loadListBytes(const char *pValue)
{
    // Leading digits are read and the rest ignored, so "12ab" gives 12; text with no number gives
    // 0, which the next test raises to the minimum, and values beyond the range of long come back
    // as its extremes and are clamped too.
    long nValue = std::strtol(pValue, nullptr, 10);
    if (nValue < TARVIK_LLBYTES_MIN)
        return TARVIK_LLBYTES_MIN;
    if (nValue > TARVIK_LLBYTES_MAX)
        return TARVIK_LLBYTES_MAX;
    return static_cast<int>(nValue);
}

// One option: its exact text, whether it takes the next argument as its value,
// the exit code when that value is missing (or, for a refused option, the
// exit code at once), and what it sets.
struct SOption {
    // Compared with the whole argument, case included, so "/I" and "/Ibatch", or "/ll" and
    // "/llbytes", never match each other.
    const char *mpName;
    bool mfTakesValue;
    int mnExitCode;
    // Null marks a refused option: readOptions answers mnExitCode for it before looking at any
    // value.
    void (*mpApply)(STarvikSettings *psSettings, const char *pValue);
};

static void setMode(STarvikSettings *psSettings, ETarvikMode eMode)
{
    psSettings->meMode = eMode;
}

// Shortens the lambdas below; having no captures, they convert to the plain function pointer
// mpApply.
typedef STarvikSettings S;
// Several entries set the mode through setMode, so when more than one appears the last on the
// command line wins.
static const SOption gOptions[] = {
    {".", false, 0, [](S *, const char *) {}},
    {"/list", false, 0, [](S *s, const char *) { setMode(s, TARVIK_MODE_LIST); }},
    {"/loadlist", false, 0, [](S *s, const char *) { setMode(s, TARVIK_MODE_LOAD_LIST); }},
    {"/llbytes", true, TARVIK_EXIT_MISSING_NUMBER,
     [](S *s, const char *v) { s->mLoadListBytes = loadListBytes(v); }},
    {"/ll", true, TARVIK_EXIT_MISSING_NAME, [](S *s, const char *v) { s->mLoadListTarget = v; }},
    {"/copy", false, 0, [](S *s, const char *) { setMode(s, TARVIK_MODE_COPY); }},
    {"/I", false, 0, [](S *s, const char *) { setMode(s, TARVIK_MODE_INFO); }},
    {"/Ibatch", false, 0, [](S *s, const char *) { setMode(s, TARVIK_MODE_INFO_BATCH); }},
    {"/H", false, 0, [](S *s, const char *) { setMode(s, TARVIK_MODE_HASH_SIMULATION); }},
    {"/h", true, TARVIK_EXIT_MISSING_NUMBER,
     [](S *s, const char *v) {
         setMode(s, TARVIK_MODE_HASH_FORMAT);
         s->mHashFormat = v;
     }},
    {"/f", true, TARVIK_EXIT_MISSING_FOLDER, [](S *s, const char *v) { s->mCopyFolder = v; }},
    {"/N", false, 0, [](S *s, const char *) { s->mfDeleteOutputOnError = false; }},
    {"/W", false, 0, [](S *s, const char *) { s->mfWaitOnFailure = true; }},
    {"/V", false, 0, [](S *s, const char *) { s->mfVerbose = true; }},
    {"/O", true, TARVIK_EXIT_MISSING_NAME, [](S *s, const char *v) { s->mOutputName = v; }},
    {"/Y", false, TARVIK_EXIT_FACTORY_REFUSED, nullptr}, // refused: a factory-default program
    {"/X", false, 0, [](S *s, const char *) { s->mfAddSuffix = true; }},
    {"/L", false, 0, [](S *s, const char *) { s->mfLineTable = true; }},
};

// Linear search for an exact match; null sends readOptions to TARVIK_EXIT_UNKNOWN_OPTION.
static const SOption *findOption(const char *pArg)
{
    for (const SOption &sOption : gOptions)
        if (std::string(sOption.mpName) == pArg)
            return &sOption;
    return nullptr;
}

// Reads the options from argv[nFirst] on; the first error stops the reading
// and its exit code is answered.
static int readOptions(int argc, const char *const *argv, int nFirst, STarvikSettings *psSettings)
{
    for (int i = nFirst; i < argc; ++i) {
        const SOption *psOption = findOption(argv[i]);
        if (psOption == nullptr)
            return TARVIK_EXIT_UNKNOWN_OPTION;
        if (psOption->mpApply == nullptr)
            return psOption->mnExitCode;
        const char *pValue = nullptr;
        // The next argument is taken as the value whatever it holds, so "/O /list" sets the output
        // name to "/list" and does not select the listing.
        if (psOption->mfTakesValue) {
            // A value option given as the last argument has nothing to take and answers its own
            // missing-value code, e.g. TARVIK_EXIT_MISSING_NAME for "/O".
            if (i + 1 >= argc)
                return psOption->mnExitCode;
            pValue = argv[++i];
        }
        psOption->mpApply(psSettings, pValue);
    }
    return TARVIK_EXIT_OK;
}

// A file (not a folder) that can be opened for reading.
static bool isReadableFile(const std::string &sName)
{
    // The error_code overload keeps is_directory from throwing; on an error it answers false and
    // fopen decides.
    std::error_code ec;
    if (sName.empty() || std::filesystem::is_directory(sName, ec))
        return false;
    std::FILE *fp = std::fopen(sName.c_str(), "rb");
    if (fp == nullptr)
        return false;
    std::fclose(fp);
    return true;
}

// The source's folder becomes the working directory and the source name its
// bare file name; when the folder cannot be entered the name stays as given.
static void enterSourceFolder(STarvikSettings *psSettings)
{
    std::filesystem::path sPath(psSettings->mSourceName);
    if (!sPath.has_parent_path())
        return;
    std::error_code ec;
    // Changes the working directory of the whole process, so every relative name used afterwards
    // resolves against the source's folder.
    std::filesystem::current_path(sPath.parent_path(), ec);
    // On failure mSourceName keeps its folder part, which still resolves from the unchanged
    // working directory.
    if (!ec)
        psSettings->mSourceName = sPath.filename().string();
}

int TarvikReadCommandLine(int argc, const char *const *argv, STarvikSettings *psSettings)
{
    // mFirstArgument keeps the text as typed, while mSourceName may be cut to its bare file name
    // below.
    psSettings->mFirstArgument = argc > 1 ? argv[1] : "";
    psSettings->mSourceName = psSettings->mFirstArgument;
    int nFirstOption = 1;
    // A first argument that is not a readable file is read as an option instead: "Tarvik /list"
    // starts options at argv[1], and a misspelt source name gives TARVIK_EXIT_UNKNOWN_OPTION.
    if (isReadableFile(psSettings->mSourceName)) {
        psSettings->mfSourceExists = true;
        enterSourceFolder(psSettings);
        nFirstOption = 2;
    }
    int nExit = readOptions(argc, argv, nFirstOption, psSettings);
    // Every failed option read, whatever its code, is followed by the full usage text.
    if (nExit != TARVIK_EXIT_OK)
        TarvikPrintUsage();
    return nExit;
}
