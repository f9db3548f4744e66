// Output compared with an expected file kept beside the tests, the way
// language projects keep a program next to its expected output. A difference
// fails the test and leaves the actual output in a ".out" file beside the
// expected one, so the change is one diff away; with QV_UPDATE_LISTINGS=1 in
// the environment the expected file is rewritten instead (review the diff).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/TestProcess.h"

// Compares sActual with the file sExpectedPath; sOutPath receives the actual
// output on a difference and is removed when both agree.
inline void TestExpectFile(const std::string &sExpectedPath, const std::string &sOutPath,
                           const std::string &sActual)
{
    std::string sExpected = TestReadFile(sExpectedPath);
    if (sActual == sExpected) {
        std::remove(sOutPath.c_str());
        return;
    }
    if (std::getenv("QV_UPDATE_LISTINGS") != nullptr) {
        TestWriteFile(sExpectedPath, sActual);
        std::remove(sOutPath.c_str());
        return;
    }
    TestWriteFile(sOutPath, sActual);
    ADD_FAILURE() << "output differs from the expected file: diff " << sExpectedPath << " "
                  << sOutPath;
}
