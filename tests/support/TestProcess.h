// Runs a program as a child process for tests: arguments, working folder,
// optional standard input, captured output and exit status, with a timeout.
#pragma once

#include <string>
#include <vector>

struct TestProcessResult {
    int exitCode = -1;    // low 8 bits of the exit status; -1 when killed or not started
    bool timedOut = false;
    std::string out;      // standard output
    std::string err;      // standard error
};

TestProcessResult TestRunProcess(const std::string &program, const std::vector<std::string> &args,
                                 const std::string &workDir = std::string(),
                                 const std::string &input = std::string(), int timeoutMs = 20000);

// A fresh empty folder below the system's temporary folder, removed by the
// destructor.
class TestTempDir {
public:
    TestTempDir();
    ~TestTempDir();
    TestTempDir(const TestTempDir &) = delete;
    TestTempDir &operator=(const TestTempDir &) = delete;
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string TestReadFile(const std::string &path);
void TestWriteFile(const std::string &path, const std::string &data);
