// Command lines read with getopt_long.
#include "CommandLine.h"

namespace {
// The option getopt_long found at fault in the argument it was reading: the
// long name as given (without its value), or the letter.
std::string FaultyOption(const char *argument)
{
    const std::string text = argument;
    if (text.rfind("--", 0) == 0)
        return text.substr(0, text.find('='));
    return std::string("-") + char(optopt);
}

// Why getopt_long refused the option NAME: a known long option given a value
// it does not take (optopt set), a prefix of several, or none it knows.
std::string OptionProblem(const std::string &name, const option *longOptions)
{
    if (name.rfind("--", 0) != 0)
        return "unknown option " + name;
    if (optopt != 0)
        return name + " takes no value";
    std::string candidates;
    for (const option *o = longOptions; o->name; ++o) {
        if (std::string(o->name).rfind(name.substr(2), 0) == 0)
            candidates += std::string(candidates.empty() ? "" : ", ") + "--" + o->name;
    }
    if (candidates.find(',') != std::string::npos)
        return "ambiguous option " + name + " (" + candidates + ")";
    return "unknown option " + name;
}
} // namespace

std::string CommandLineBadValue(const CommandLineItem &item)
{
    return "bad value for " + item.name + ": " + item.value;
}

std::string ReadCommandLine(int argc, char **argv, const char *shortOptions,
                            const std::vector<CommandLineOption> &longOptions, bool &help,
                            const std::function<std::string(const CommandLineItem &)> &take)
{
    help = false;
    std::vector<option> table;
    for (const CommandLineOption &o : longOptions)
        table.push_back({o.name, o.takesValue ? required_argument : no_argument, nullptr, o.code});
    table.push_back({"help", no_argument, nullptr, 'h'});
    table.push_back({nullptr, 0, nullptr, 0});
    // '-': arguments that are no option come back in place (code 1); ':': a
    // missing value answers ':', not '?'. Nothing is printed by getopt.
    const std::string letters = std::string("-:h") + shortOptions;
    opterr = 0;
    optind = 0; // a fresh scan
    for (;;) {
        // Until getopt_long has finished an argument, optind stays on it (a
        // cluster of letters included); 0 means the first one.
        const char *argument = argv[optind > 0 ? optind : 1];
        int longIndex = -1;
        const int code = getopt_long(argc, argv, letters.c_str(), table.data(), &longIndex);
        if (code == -1)
            break;
        if (code == 'h') {
            help = true;
            return std::string();
        }
        if (code == ':')
            return "missing value for " + FaultyOption(argument);
        if (code == '?')
            return OptionProblem(FaultyOption(argument), table.data());
        CommandLineItem item{code, std::string(), optarg ? optarg : ""};
        if (code != kCommandLineArgument)
            item.name = longIndex >= 0 ? std::string("--") + table[std::size_t(longIndex)].name
                                       : std::string("-") + char(code);
        if (std::string problem = take(item); !problem.empty())
            return problem;
    }
    // What follows "--".
    for (; optind < argc; ++optind) {
        if (std::string problem = take({kCommandLineArgument, std::string(), argv[optind]});
            !problem.empty())
            return problem;
    }
    return std::string();
}
