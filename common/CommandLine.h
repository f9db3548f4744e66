// Command lines of the console tools without Qt, read with getopt_long:
// "--name value" and "--name=value", unique abbreviations of long names, "--"
// ending the options, and one wording for what is wrong.
#pragma once

#include <getopt.h>

#include <functional>
#include <string>
#include <vector>

// One item of a command line: an option (code: its letter or the long
// option's value; name: "--name" or "-x" as given) or, with code
// kCommandLineArgument, an argument that is no option.
struct CommandLineItem {
    int code;
    std::string name;
    std::string value; // the option's value, or the argument
};

inline constexpr int kCommandLineArgument = 1;

// "bad value for NAME: VALUE".
std::string CommandLineBadValue(const CommandLineItem &item);

// A long option: its name, its code for take and whether it takes a value.
struct CommandLineOption {
    const char *name;
    int code;
    bool takesValue = true;
};

// Reads argv[1..argc-1] left to right. shortOptions lists the letters as
// getopt does ("e:"); -h and --help are known too, set help and end the
// reading. Every other item goes to take, which answers "" or what is wrong.
// Answers "" or the first problem.
std::string ReadCommandLine(int argc, char **argv, const char *shortOptions,
                            const std::vector<CommandLineOption> &longOptions, bool &help,
                            const std::function<std::string(const CommandLineItem &)> &take);
