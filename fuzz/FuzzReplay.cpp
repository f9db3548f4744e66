// Corpus replay: runs one fuzz target over every file of the folders (or the
// files) named on the command line, without libFuzzer, so the normal and the
// sanitizer builds keep every seed and regression input passing. A crash or a
// broken invariant ends the process like it would end the fuzzer.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTarget.h"

namespace fs = std::filesystem;

// The files named, folders replaced by their regular files in name order.
static bool collectInputs(int argc, char **argv, std::vector<fs::path> *pInputs)
{
    for (int i = 1; i < argc; ++i) {
        fs::path sPath(argv[i]);
        std::error_code ec;
        if (fs::is_directory(sPath, ec)) {
            std::vector<fs::path> aFiles;
            for (const auto &sEntry : fs::directory_iterator(sPath, ec)) {
                if (sEntry.is_regular_file(ec)) {
                    aFiles.push_back(sEntry.path());
                }
            }
            std::sort(aFiles.begin(), aFiles.end());
            pInputs->insert(pInputs->end(), aFiles.begin(), aFiles.end());
        } else if (fs::is_regular_file(sPath, ec)) {
            pInputs->push_back(sPath);
        } else {
            std::fprintf(stderr, "replay: no such file or folder: %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

int main(int argc, char **argv)
{
    std::vector<fs::path> aInputs;
    if (argc < 2 || !collectInputs(argc, argv, &aInputs)) {
        std::fprintf(stderr, "usage: %s FOLDER|FILE...\n", argv[0]);
        return 2;
    }
    if (aInputs.empty()) {
        std::fprintf(stderr, "replay: no inputs found\n");
        return 2;
    }
    for (const fs::path &sInput : aInputs) {
        std::ifstream sFile(sInput, std::ios::binary);
        std::vector<char> aBytes((std::istreambuf_iterator<char>(sFile)),
                                 std::istreambuf_iterator<char>());
        if (!sFile.good() && !sFile.eof()) {
            std::fprintf(stderr, "replay: cannot read %s\n", sInput.c_str());
            return 2;
        }
        std::fprintf(stderr, "replay: %s\n", sInput.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(aBytes.data()),
                               aBytes.size());
    }
    std::printf("replay: %zu inputs passed\n", aInputs.size());
    return 0;
}
