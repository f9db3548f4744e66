// The engine's memory check: hosts the terminal's engine as vmodule does,
// runs a churning Veltra program (churn.sb) in a scratch folder for a number
// of rounds or seconds, samples the heap in use and the open file descriptors
// at checkpoints, and fails when either grows past its level after warm-up,
// when the engine keeps memory or files after it is closed, or when the
// program did not end normally. The program prints "ROUND n" after every
// round; samples are taken there, where its state is the same every round.
//
// Heap in use: AddressSanitizer's allocated bytes in a sanitizer build;
// under valgrind (when built with its headers) valgrind's count of the bytes
// in live blocks; otherwise glibc's mallinfo2 (in-use chunks plus mapped
// blocks), which is exact only to a chunk's rounding (hence a small slack)
// and counts the blocks in glibc's per-thread cache as in use (the driver
// turns that cache off).
#include "App/AppPublic.h"
#include "KorvoEvents.h"
#include "Run/RunPublic.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (GCC ships no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define QV_MEMCHECK_VALGRIND 1
#else
#define QV_MEMCHECK_VALGRIND 0
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char kProgram[] = "churn"; // its source is churn.sb in the scratch folder

const char *const kUsage =
    "usage: memcheck_engine PROGRAM.sb [--rounds N | --seconds S] [--runs R]\n"
    "       [--warmup W] [--checkpoints K] [--slack BYTES] [--dir FOLDER]\n"
    "Runs the program R times (default 2) in a scratch folder for N rounds\n"
    "(default 40) or S seconds in all, and checks at K checkpoints (default 8)\n"
    "that the heap in use and the open files stay at their level after the\n"
    "first W rounds (default 5), give or take BYTES (default 0 where the\n"
    "measure is exact, 256 with glibc's figures).\n";

// ---------------------------------------------------------------------------
// Measures
// ---------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
const char *heapSource()
{
    return "AddressSanitizer's allocated bytes";
}

std::size_t heapInUse()
{
    return __sanitizer_get_current_allocated_bytes();
}

bool exactMeasure()
{
    return true;
}

bool heapMeasurable()
{
    return true;
}
#else
bool underValgrind()
{
#if QV_MEMCHECK_VALGRIND
    return RUNNING_ON_VALGRIND;
#else
    return false;
#endif
}

const char *heapSource()
{
    return underValgrind() ? "valgrind's count of the bytes in live blocks" : "glibc mallinfo2";
}

// Whether the heap can be measured: by valgrind when it runs the check (the
// driver must be built with its headers), else by glibc, whose allocator a
// replacement would leave untouched.
bool heapMeasurable()
{
    struct mallinfo2 info = mallinfo2();
    return underValgrind() || info.arena != 0 || info.hblkhd != 0;
}

std::size_t heapInUse()
{
#if QV_MEMCHECK_VALGRIND
    if (underValgrind()) {
        // A quick leak search counts every live block, reachable or not.
        unsigned long leaked = 0, dubious = 0, reachable = 0, suppressed = 0;
        VALGRIND_DO_QUICK_LEAK_CHECK;
        VALGRIND_COUNT_LEAKS(leaked, dubious, reachable, suppressed);
        return leaked + dubious + reachable + suppressed;
    }
#endif
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// glibc's figures count chunks, not requests: a free block that is split
// only when the rest is big enough can lend a block 16 or 32 bytes more than
// the last time, depending on where earlier blocks lay.
bool exactMeasure()
{
    return underValgrind();
}
#endif

// glibc's per-thread cache of freed blocks counts as in use: the check starts
// again without it (glibc reads the setting only when a process starts).
void withoutBlockCache(char **argv)
{
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (exactMeasure() || (tunables && std::strstr(tunables, "tcache_count=0"))) {
        return;
    }
    std::string value = tunables && *tunables ? std::string(tunables) + ":" : std::string();
    value += "glibc.malloc.tcache_count=0";
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) == 0) {
        execv("/proc/self/exe", argv); // returns only when it failed: go on with the cache
    }
}

// Open file descriptors of this process.
int openFiles()
{
    int count = -1; // the directory's own descriptor
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (dirent *entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

// ---------------------------------------------------------------------------
// The check's settings and figures
// ---------------------------------------------------------------------------

struct Options {
    std::string program;
    long rounds = 40;
    double seconds = 0; // > 0: a time budget instead of rounds
    int runs = 2;
    int warmup = 5;
    int checkpoints = 8;
    long slack = -1; // -1: by the measure (exactMeasure)
    std::string dir;
};

struct Sample {
    const char *what;
    int run;
    long round;
    double seconds;
    std::size_t heap;
    int files;
};

struct Check {
    Options opt;
    SAppContext *app = nullptr;
    Clock::time_point start;
    std::vector<Sample> samples; // reserved up front: sampling does not allocate
    int run = 0;                 // the current run, from 1
    long round = 0;              // rounds done in all runs
    long roundInRun = 0;
    int nextCheckpoint = 1;
    bool stopPosted = false;
    UI32 shares = 0;       // the host's turns
    UI32 hostMessages = 0; // messages the host posted
    char line[256] = {};
    std::size_t lineLen = 0;
    long endRounds = -1, endErrors = -1, endEvents = -1, endMessages = -1;
    QVRESULTCODE fatal = 0;
};

double elapsed(const Check &c)
{
    return std::chrono::duration<double>(Clock::now() - c.start).count();
}

// How far the whole check is, 0..1, by rounds or by time.
double progress(const Check &c)
{
    return c.opt.seconds > 0 ? elapsed(c) / c.opt.seconds : double(c.round) / double(c.opt.rounds);
}

void printSample(const Sample &s)
{
    std::printf("%-10s run %d  round %6ld  %8.1f s  heap %10zu bytes  files %d\n", s.what, s.run,
                s.round, s.seconds, s.heap, s.files);
    std::fflush(stdout);
}

void sample(Check &c, const char *what)
{
    std::size_t heap = heapInUse(); // first: nothing below allocates before it
    if (c.samples.size() == c.samples.capacity()) {
        return;
    }
    c.samples.push_back(Sample{what, c.run, c.round, elapsed(c), heap, openFiles()});
    printSample(c.samples.back());
}

// A round ended: the warm-up level after the first W rounds, then a sample
// at every checkpoint.
void onRound(Check &c)
{
    ++c.round;
    ++c.roundInRun;
    if (c.run == 1 && c.roundInRun == c.opt.warmup) {
        sample(c, "warm-up");
        return;
    }
    if (c.run == 1 && c.roundInRun < c.opt.warmup) {
        return;
    }
    if (progress(c) * c.opt.checkpoints >= c.nextCheckpoint) {
        sample(c, "checkpoint");
        while (progress(c) * c.opt.checkpoints >= c.nextCheckpoint) {
            ++c.nextCheckpoint;
        }
    }
}

void onLine(Check &c, const char *text)
{
    if (std::strncmp(text, "ROUND ", 6) == 0) {
        onRound(c);
    } else if (std::strncmp(text, "END ", 4) == 0) {
        std::sscanf(text, "END %ld errors %ld events %ld messages %ld", &c.endRounds, &c.endErrors,
                    &c.endEvents, &c.endMessages);
    }
}

// ---------------------------------------------------------------------------
// The engine's host
// ---------------------------------------------------------------------------

// Output: the program's lines are scanned while it runs (not the echo of its
// source while it compiles); nothing is kept.
UI16 sendData(void *pContext, const UI8 *pBytes, UI16 nBytes)
{
    Check &c = *static_cast<Check *>(pContext);
    if (!AppPubIsRunning(0)) {
        return nBytes;
    }
    for (UI16 i = 0; i < nBytes; ++i) {
        char ch = char(pBytes[i]);
        if (ch != '\n') {
            if (c.lineLen + 1 < sizeof c.line) {
                c.line[c.lineLen++] = ch;
            }
            continue;
        }
        c.line[c.lineLen] = 0;
        c.lineLen = 0;
        onLine(c, c.line);
    }
    return nBytes;
}

QVRESULTCODE outputFull(void *)
{
    return QVRC_SUCCESS;
}

void stateChange(void *, UI16)
{
}

// A message from the host (id 0) when the queue has room for it and for the
// program's own.
void postMessage(Check &c)
{
    QVRESULTCODE result = QVRC_SUCCESS;
    SRunCONTEXT *run = AppPubBeginMessage(0, 0, &result);
    if (!run) {
        return;
    }
    if (RunPubMsgFree(run) < 6 + 12) {
        RunPubMsgAbort(run);
        return;
    }
    const UI16 words[] = {0, 4, 0, 0, UI16(c.shares), UI16(c.shares >> 16)};
    for (UI16 word : words) {
        RunPubMsgAppend(run, word);
    }
    RunPubMsgCommit(run);
    ++c.hostMessages;
}

// The host's turn while the program runs: key and port events and a message
// now and then, and EVCTRLC when this run's share of the budget is used.
void runShare(void *pContext)
{
    Check &c = *static_cast<Check *>(pContext);
    ++c.shares;
    if (c.shares % 3 == 0) {
        AppPubEnginePostEvent(c.app, c.shares % 2 ? KORVO_EVKEY : KORVO_EVUARTRX);
    }
    if (c.shares % 5 == 0) {
        postMessage(c);
    }
    if (!c.stopPosted && progress(c) * c.opt.runs >= c.run && c.roundInRun > 0) {
        AppPubEnginePostEvent(c.app, KORVO_EVCTRLC);
        c.stopPosted = true;
    }
}

void fatalError(void *pContext, QVRESULTCODE nCode)
{
    static_cast<Check *>(pContext)->fatal = nCode;
}

UI32 tickCount(void *)
{
    return UI32(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

SAppContext *openEngine(Check &c)
{
    SAppHOST host{};
    host.mpContext = &c;
    host.mpfStdOutSendData = sendData;
    host.mpfStdOutFull = outputFull;
    host.mpfOnRunShare = runShare;
    host.mpfOnStateChange = stateChange;
    host.msServices.mpContext = &c;
    host.msServices.mpfFatalError = fatalError;
    host.msServices.mpfTickCount = tickCount;
    QVRESULTCODE start = QVRC_SUCCESS;
    return AppPubEngineOpen(&host, &start);
}

// ---------------------------------------------------------------------------
// The check
// ---------------------------------------------------------------------------

bool parse(int argc, char **argv, Options &opt)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg.rfind("--", 0) != 0) {
            opt.program = arg;
            continue;
        }
        if (!value) {
            return false;
        }
        ++i;
        if (arg == "--rounds") {
            opt.rounds = std::atol(value);
        } else if (arg == "--seconds") {
            opt.seconds = std::atof(value);
        } else if (arg == "--runs") {
            opt.runs = std::atoi(value);
        } else if (arg == "--warmup") {
            opt.warmup = std::atoi(value);
        } else if (arg == "--checkpoints") {
            opt.checkpoints = std::atoi(value);
        } else if (arg == "--slack") {
            opt.slack = std::atol(value);
        } else if (arg == "--dir") {
            opt.dir = value;
        } else {
            return false;
        }
    }
    return !opt.program.empty() && opt.rounds > 0 && opt.seconds >= 0 && opt.runs > 0 &&
           opt.warmup > 0 && opt.checkpoints > 0 && opt.slack >= -1;
}

// Whether a sample's heap exceeds a level or its open files differ from a
// count; the failure is reported.
bool grew(const Sample &s, std::size_t heapLevel, int filesLevel, long slack)
{
    bool heap = s.heap > heapLevel + std::size_t(slack);
    bool files = s.files != filesLevel;
    if (heap || files) {
        std::printf("FAIL: %s of run %d at round %ld: heap %zu bytes (level %zu), files %d "
                    "(level %d)\n",
                    s.what, s.run, s.round, s.heap, heapLevel, s.files, filesLevel);
    }
    return heap || files;
}

// Checkpoints against the warm-up level; the end of every run against the
// end of the first (the file the program leaves open is closed by then);
// the engine closed against the engine opened and closed once.
int failures(const Check &c, const Sample &before, const Sample &closed)
{
    int failed = 0;
    const Sample *warm = nullptr;
    const Sample *firstEnd = nullptr;
    for (const Sample &s : c.samples) {
        if (std::strcmp(s.what, "warm-up") == 0) {
            warm = &s;
        } else if (std::strcmp(s.what, "checkpoint") == 0 && warm) {
            failed += grew(s, warm->heap, warm->files, c.opt.slack);
        } else if (std::strcmp(s.what, "run ended") == 0 && warm) {
            firstEnd = firstEnd ? firstEnd : &s;
            failed += grew(s, firstEnd->heap, warm->files, c.opt.slack);
        }
    }
    if (!warm) {
        std::printf("FAIL: the first run ended before its %d warm-up rounds\n", c.opt.warmup);
        ++failed;
    }
    failed += grew(closed, before.heap, before.files, c.opt.slack);
    if (c.endErrors <= 0 || c.endEvents <= 0 || c.endMessages <= 0) {
        std::printf("FAIL: the program's last run took no errors, events or messages\n");
        ++failed;
    }
    if (c.fatal) {
        std::printf("FAIL: the engine reported a fatal error %04X\n", unsigned(c.fatal));
        ++failed;
    }
    return failed;
}

} // namespace

int main(int argc, char **argv)
{
    withoutBlockCache(argv);
    static Check c; // lives until exit: the engine's callbacks point at it
    // Line by line: a leak report at exit ends the process without flushing.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!parse(argc, argv, c.opt)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::error_code ec;
    std::filesystem::path program = std::filesystem::absolute(c.opt.program, ec);
    bool scratch = c.opt.dir.empty();
    if (scratch) {
        std::string pattern =
            (std::filesystem::temp_directory_path(ec) / "memcheck.XXXXXX").string();
        c.opt.dir = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    std::filesystem::create_directories(c.opt.dir, ec);
    std::filesystem::path source =
        std::filesystem::path(c.opt.dir) / (std::string(kProgram) + ".sb");
    if (c.opt.dir.empty() ||
        !std::filesystem::copy_file(program, source,
                                    std::filesystem::copy_options::overwrite_existing, ec) ||
        chdir(c.opt.dir.c_str()) != 0) {
        std::fprintf(stderr, "memcheck_engine: cannot set up %s in %s: %s\n", c.opt.program.c_str(),
                     c.opt.dir.c_str(), ec ? ec.message().c_str() : "");
        return 1;
    }
    if (!heapMeasurable()) {
        std::puts("memcheck: glibc's allocator is not in use and valgrind's headers were "
                  "missing when this driver was built: the heap cannot be measured");
        return 2;
    }
    if (c.opt.slack < 0) {
        c.opt.slack = exactMeasure() ? 0 : 256;
    }
    std::printf("memcheck: %s in %s; heap by %s, slack %ld bytes\n", c.opt.program.c_str(),
                c.opt.dir.c_str(), heapSource(), c.opt.slack);
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (!exactMeasure() && (!tunables || !std::strstr(tunables, "tcache_count=0"))) {
        std::puts("note: without GLIBC_TUNABLES=glibc.malloc.tcache_count=0 the blocks in "
                  "glibc's cache count as in use");
    }
    c.samples.reserve(std::size_t(c.opt.checkpoints) * 2 + std::size_t(c.opt.runs) + 8);
    c.start = Clock::now();

    // The engine keeps a few tables for the life of the process (the block
    // handles of strings, the shutdown list); a first open and close makes
    // them, so that the level after the last close must equal this one.
    sample(c, "start");
    c.app = openEngine(c);
    AppPubEngineClose(&c.app);
    sample(c, "primed");
    Sample before = c.samples.back();
    c.app = openEngine(c);
    if (!c.app) {
        std::puts("FAIL: the engine could not be opened");
        return 1;
    }
    int failed = 0;
    const std::string command = std::string("RUN \"") + kProgram + "\"";
    for (c.run = 1; c.run <= c.opt.runs; ++c.run) {
        c.roundInRun = 0;
        c.stopPosted = false;
        QVRESULTCODE result = AppPubEngineCommand(
            c.app, reinterpret_cast<const UI8 *>(command.data()), UI32(command.size()));
        if (result != QVRC_SUCCESS || c.endRounds != c.roundInRun) {
            std::printf("FAIL: run %d answered %04X after %ld rounds (the program counted %ld)\n",
                        c.run, unsigned(result), c.roundInRun, c.endRounds);
            ++failed;
            break;
        }
        sample(c, "run ended");
    }
    c.run = c.opt.runs;
    AppPubEngineClose(&c.app);
    sample(c, "closed");
    Sample closed = c.samples.back();

    failed += failures(c, before, closed);
    std::printf("memcheck: %ld rounds in %d runs, %.1f s; the host had %lu turns and posted %lu "
                "messages; the last run took %ld errors, %ld events, %ld messages\n",
                c.round, c.opt.runs, elapsed(c), (unsigned long)c.shares,
                (unsigned long)c.hostMessages, c.endErrors, c.endEvents, c.endMessages);
    std::printf("%s\n", failed ? "memcheck: FAILED" : "memcheck: no growth, no file left open");
    if (scratch && chdir("/") == 0) {
        std::filesystem::remove_all(c.opt.dir, ec);
    }
    return failed ? 1 : 0;
}
