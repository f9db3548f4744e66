// A program's command line tried case by case as a child process: the exit
// code and a piece of each of standard output and standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestProcess.h"

struct TestCommandLine {
    std::vector<std::string> args;
    int exitCode;
    std::string out; // a piece of standard output; "": it stays empty
    std::string err; // a piece of standard error; "": it stays empty
};

// Runs program once per case in workDir, input on its standard input.
inline void TestCommandLines(const std::string &program, const std::vector<TestCommandLine> &cases,
                             const std::string &workDir = std::string(),
                             const std::string &input = std::string())
{
    for (const TestCommandLine &c : cases) {
        std::string line;
        for (const std::string &arg : c.args)
            line += " [" + arg + "]";
        SCOPED_TRACE(program + line);
        TestProcessResult r = TestRunProcess(program, c.args, workDir, input, 20000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (const auto &[text, piece] : {std::pair{&r.out, &c.out}, std::pair{&r.err, &c.err}}) {
            if (piece->empty())
                EXPECT_EQ(*text, "");
            else
                EXPECT_NE(text->find(*piece), std::string::npos) << *text;
        }
    }
}
