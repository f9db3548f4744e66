// vloader's command line.
#include "VloaderOptions.h"

#include "CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Printed on --help and after a parse error; the --fault grammar it shows is the one ParseFault
// accepts.
const char *const kVlUsage =
    "usage: vloader --flash FILE [options]\n"
    "Plays a module in its boot loader on a pseudo-terminal; prints the\n"
    "terminal's path and runs until SIGTERM/SIGINT (or until standard input,\n"
    "when it is a pipe, closes).\n"
    "  --flash FILE        flash contents (created, and filled up with 0xFF)\n"
    "  --size N            flash size in bytes (default: the file's size)\n"
    "  --base ADDR         address of the first flash byte (default 0)\n"
    "  --sectors LIST      sector map COUNTxSIZE,... (default 64 KiB sectors)\n"
    "  --version MAJ.MIN   loader version in the synchronise answer (3.1)\n"
    "  --platform ID       platform identifier accepted (0x000C3031)\n"
    "  --letters upper|lower  command letters (lower)\n"
    "  --start at|loader   start in the firmware (answers AT+FUP) or the loader (at)\n"
    "  --at-baud N         understand the AT line only at this line rate\n"
    "  --pace              pace both directions at the line rate, 10 bits a byte\n"
    "  --query-answer TEXT text of the query answer (vloader)\n"
    "  --log FILE          one line per request received\n"
    "  --fault KIND@WHERE  inject a fault; may be repeated\n"
    "      KIND:  drop, delay=MS, nak, ack, fail=CODE, badsum, short, flip\n"
    "      WHERE: N (the Nth request), NAME (the first NAME), NAME#N, NAME*\n"
    "      NAME:  sync confirm platform erase setup data read verify query\n"
    "  -h, --help          this text\n"
    "A value follows its option as --name VALUE or --name=VALUE.\n";

namespace {
// Indexed by the VlRequest value, so the order must follow the enum; the static_assert checks only
// the count, not the order.
constexpr const char *kRequestNames[] = {"sync", "confirm", "platform", "erase", "setup",
                                         "data", "read",    "verify",   "query"};
static_assert(sizeof kRequestNames / sizeof kRequestNames[0] == int(VlRequest::Count));

// Base 0 lets strtoull take "0x1000" as hex, "010" as octal and "16" as decimal. Empty text,
// trailing characters and overflow (errno set to ERANGE) all fail. Text starting with '-' is
// refused because strtoull would accept it and wrap it to a huge value.
bool ParseNumber(const std::string &text, std::uint64_t &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && text[0] != '-';
}

// Appends to sectors, so repeating --sectors adds to the map instead of replacing it. Example
// "4x0x1000,2x65536" gives {4, 0x1000} and {2, 65536}.
bool ParseSectors(const std::string &text, std::vector<VlSector> &sectors)
{
    std::size_t at = 0;
    // A trailing comma leaves at == text.size(), which yields an empty item that fails; the loop
    // only ends through the returns inside it.
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? comma : comma - at);
        // The search starts at 1 so a leading 'x' is never the separator. Example "0x10x200": the
        // prefix rule moves the search past "0x" to the 'x' at index 4, giving count 16 and size
        // 200.
        std::size_t x = item.find('x', 1);
        // "4x0x1000": the separator is the first 'x' that does not belong to a
        // "0x" prefix of the count.
        if (item.size() > 2 && item[0] == '0' && item[1] == 'x')
            x = item.find('x', 2);
        // Both numbers must fit the 32-bit fields of VlSector.
        std::uint64_t count = 0, size = 0;
        if (x == std::string::npos || !ParseNumber(item.substr(0, x), count) ||
            !ParseNumber(item.substr(x + 1), size) || count > 0xFFFFFFFFu || size > 0xFFFFFFFFu)
            return false;
        sectors.push_back({std::uint32_t(count), std::uint32_t(size)});
        if (comma == std::string::npos)
            return true;
        at = comma + 1;
    }
    return false;
}

// Takes KIND[=VALUE]@WHERE. Example "delay=250@data#3": kind Delay, value 250, request Data, nth
// 3. Kinds without a value leave value at 0.
bool ParseFault(const std::string &text, VlFault &fault)
{
    static const struct {
        const char *name;
        VlFaultKind kind;
        bool value;
    } kinds[] = {{"drop", VlFaultKind::Drop, false},   {"delay", VlFaultKind::Delay, true},
                 {"nak", VlFaultKind::Nak, false},     {"ack", VlFaultKind::Ack, false},
                 {"fail", VlFaultKind::Fail, true},    {"badsum", VlFaultKind::BadSum, false},
                 {"short", VlFaultKind::Short, false}, {"flip", VlFaultKind::Flip, false}};
    std::size_t at = text.find('@');
    if (at == std::string::npos)
        return false;
    std::string kind = text.substr(0, at), where = text.substr(at + 1);
    std::string value;
    if (std::size_t eq = kind.find('='); eq != std::string::npos) {
        value = kind.substr(eq + 1);
        kind.resize(eq);
    }
    bool known = false;
    for (const auto &k : kinds) {
        if (kind == k.name) {
            std::uint64_t number = 0;
            // Fails when '=' is present for a kind that takes no value, or missing for one that
            // needs it (delay, fail), or when the value is not a number.
            if (k.value != !value.empty() || (k.value && !ParseNumber(value, number)))
                return false;
            fault.kind = k.kind;
            fault.value = long(number);
            known = true;
        }
    }
    if (!known || where.empty())
        return false;
    std::uint64_t number = 0;
    // A number as WHERE leaves request at -1, so it matches the Nth request of any kind; 0 is
    // refused.
    if (ParseNumber(where, number)) { // the Nth request of any kind
        fault.nth = long(number);
        return number > 0;
    }
    std::string name = where;
    fault.nth = 1;
    // where is known to be non-empty here, so back() is valid. NAME* sets nth to 0, meaning every
    // matching request.
    if (name.back() == '*') {
        fault.nth = 0;
        name.pop_back();
    } else if (std::size_t hash = name.find('#'); hash != std::string::npos) {
        if (!ParseNumber(name.substr(hash + 1), number) || number == 0)
            return false;
        fault.nth = long(number);
        name.resize(hash);
    }
    // An unknown name leaves request at -1 and the fault is refused; so is a bare "*", which
    // leaves an empty name.
    for (int i = 0; i < int(VlRequest::Count); ++i) {
        if (name == kRequestNames[i])
            fault.request = i;
    }
    return fault.request >= 0;
}
} // namespace

const char *VlRequestName(VlRequest request)
{
    return kRequestNames[int(request)];
}

std::string VlParseOptions(int argc, char **argv, VlOptions &options, bool &help)
{
    // These codes tie each entry of kOptions to its case in take below.
    enum {
        Flash = 256,
        Size,
        Base,
        Sectors,
        Version,
        Platform,
        Letters,
        Start,
        AtBaud,
        Pace,
        QueryAnswer,
        Log,
        Fault
    };
    const std::vector<CommandLineOption> kOptions = {
        {"flash", Flash},
        {"size", Size},
        {"base", Base},
        {"sectors", Sectors},
        {"version", Version},
        {"platform", Platform},
        {"letters", Letters},
        {"start", Start},
        {"at-baud", AtBaud},
        {"pace", Pace, false},
        {"query-answer", QueryAnswer},
        {"log", Log},
        {"fault", Fault},
    };
    // Called once for each option that ReadCommandLine reads; answers an empty string or an error
    // text. A repeated option overrides the earlier one, except --sectors and --fault, which
    // accumulate.
    auto take = [&](const CommandLineItem &item) {
        const std::string &value = item.value;
        std::uint64_t number = 0;
        bool ok = true;
        switch (item.code) {
        case Flash:
            options.flashPath = value;
            break;
        case Size:
            // A zero size is refused; when --size is absent, size stays 0.
            ok = ParseNumber(value, options.size) && options.size > 0;
            break;
        case Base:
            ok = ParseNumber(value, number) && number <= 0xFFFFFFFFu;
            options.base = std::uint32_t(number);
            break;
        case Sectors:
            ok = ParseSectors(value, options.sectors);
            break;
        case Version: {
            unsigned major = 0, minor = 0;
            char tail = 0;
            // A return of exactly 2 means nothing follows the minor number: "3.1" passes, while
            // "3.1b" scans a third item and fails. Each part must be below 256.
            ok = std::sscanf(value.c_str(), "%u.%u%c", &major, &minor, &tail) == 2 && major < 256 &&
                 minor < 256;
            options.versionMajor = int(major);
            options.versionMinor = int(minor);
            break;
        }
        case Platform:
            ok = ParseNumber(value, number) && number <= 0xFFFFFFFFu;
            options.platform = std::uint32_t(number);
            break;
        case Letters:
            // Only the exact words are accepted; upperLetters is true only for "upper".
            ok = value == "upper" || value == "lower";
            options.upperLetters = value == "upper";
            break;
        case Start:
            ok = value == "at" || value == "loader";
            // "at" starts in the firmware, answering AT+FUP; "loader" starts in the loader.
            options.startInLoader = value == "loader";
            break;
        case AtBaud:
            ok = ParseNumber(value, number) && number > 0;
            options.atBaud = long(number);
            break;
        case Pace:
            options.pace = true;
            break;
        case QueryAnswer:
            // The query answer is limited to 255 characters.
            ok = value.size() < 256;
            options.queryAnswer = value;
            break;
        case Log:
            options.logPath = value;
            break;
        case Fault: {
            VlFault fault;
            ok = ParseFault(value, fault);
            options.faults.push_back(fault);
            break;
        }
        default:
            // A code not listed in kOptions is reported together with its value.
            return "unexpected argument " + value;
        }
        return ok ? std::string() : CommandLineBadValue(item);
    };
    std::string problem = ReadCommandLine(argc, argv, "", kOptions, help, take);
    // --flash is checked only after a successful parse, and not when --help was given, so help
    // still works without it.
    if (problem.empty() && !help && options.flashPath.empty())
        return "--flash is required";
    return problem;
}
