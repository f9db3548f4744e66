// qvfmake: writes an upgrade file (".qvf") from a description, one record per
// line:
//   target ID                        'T' platform identifier
//   flash ID BASE BANKS BANKSIZE [FLAGS]   'G' register a flash
//   unregister ID                    'U'
//   bank ID BANK|ask                 'S' select a bank (ask: the device tells)
//   sectors COUNTxSIZE ...           'M' sector map of the current flash
//   erase OFFSET LENGTH              'E'
//   write OFFSET FILE [FROM [LENGTH]] 'W' bytes of a binary image
//   writehex OFFSET HEX              'W' bytes given inline
//   query ID VALUE1 VALUE2           'Q'
//   raw LETTER HEX [LENGTH]          any record as given (LENGTH overrides the
//                                    length field), for testing readers
// Numbers are decimal or 0x hexadecimal; '#' starts a comment.
#include "CommandLine.h"
#include "core/QvfFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {
using Bytes = std::vector<std::uint8_t>;

// Printed to standard output for --help, and to standard error after a command-line problem.
const char *const kUsage =
    "usage: qvfmake OUTPUT [DESCRIPTION | -] [-e LINE]...\n"
    "Writes an upgrade file from a description (a file, standard input with\n"
    "'-', or -e lines), one record per line:\n"
    "  target ID\n"
    "  flash ID BASE BANKS BANKSIZE [FLAGS]\n"
    "  unregister ID\n"
    "  bank ID BANK|ask\n"
    "  sectors COUNTxSIZE ...\n"
    "  erase OFFSET LENGTH\n"
    "  write OFFSET FILE [FROM [LENGTH]]\n"
    "  writehex OFFSET HEX\n"
    "  query ID VALUE1 VALUE2\n"
    "  raw LETTER HEX [LENGTH]\n"
    "Numbers are decimal or 0x hexadecimal; '#' starts a comment. FILE is\n"
    "relative to the description's folder. Descriptions and lines are read in\n"
    "the order given.\n"
    "  -e, --expression LINE  one description line (also --expression=LINE)\n"
    "  -h, --help             this text\n";

// Thrown by every check below and caught per line in main, which removes the temporary output and
// reports the line number with this text.
struct Failure {
    std::string text;
};

// Parses a whole word as an unsigned number no greater than max. strtoull with base 0 takes 0x as
// hexadecimal and also reads a leading 0 as octal, so 010 is 8. Empty text, a leading '-' (which
// strtoull would wrap to a huge value), trailing characters as in 12k, an out-of-range result and
// anything above max all throw Failure.
std::uint64_t Number(const std::string &text, std::uint64_t max)
{
    char *end = nullptr;
    errno = 0;
    std::uint64_t value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value > max)
        throw Failure{"bad number '" + text + "'"};
    return value;
}

// Keeps only the low byte; callers check the value against 0xFF first.
void PutU8(Bytes &out, std::uint64_t value)
{
    out.push_back(std::uint8_t(value));
}

void PutU32(Bytes &out, std::uint64_t value)
{
    std::uint8_t bytes[4];
    QvfPutU32(bytes, std::uint32_t(value));
    out.insert(out.end(), bytes, bytes + 4);
}

// Each pair of digits is parsed as "0x" plus the pair with limit 0xFF, so a non-hex character in
// either position fails; "0A1f" gives the bytes 0x0A and 0x1F.
Bytes Hex(const std::string &text)
{
    if (text.size() % 2)
        throw Failure{"odd number of hex digits"};
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2)
        PutU8(out, Number("0x" + text.substr(i, 2), 0xFF));
    return out;
}

// Writes a QVF_HEADER_SIZE header, zeroed except for the type in byte 0 and the length at
// QVF_LENGTH_AT, then the payload. The length is a separate argument so raw records can carry one
// that differs from their payload; every other record passes p.size().
void Record(std::ostream &out, char type, const Bytes &payload, std::uint64_t length)
{
    std::uint8_t header[QVF_HEADER_SIZE] = {std::uint8_t(type), 0};
    QvfPutU32(header + QVF_LENGTH_AT, std::uint32_t(length));
    out.write(reinterpret_cast<const char *>(header), sizeof header);
    out.write(reinterpret_cast<const char *>(payload.data()), std::streamsize(payload.size()));
}

// Loads the whole file, then takes from FROM either to the end (wholeRest, when no LENGTH was
// given) or LENGTH bytes. The check subtracts rather than adds so it cannot overflow: for a
// 100-byte file, FROM 90 with LENGTH 20 fails because 20 > 10, while FROM 100 passes with nothing,
// which Line rejects as nothing to write.
Bytes ReadImage(const std::filesystem::path &path, std::uint64_t from, std::uint64_t length,
                bool wholeRest)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure{"cannot read " + path.string()};
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (from > all.size() || (!wholeRest && length > all.size() - from))
        throw Failure{"range outside " + path.string()};
    auto begin = all.begin() + std::ptrdiff_t(from);
    return Bytes(begin, wholeRest ? all.end() : begin + std::ptrdiff_t(length));
}

// One description line to one record.
void Line(std::ostream &out, const std::string &line, const std::filesystem::path &folder)
{
    // Everything from the first '#' on is dropped, so a '#' can never be part of a value; blank
    // and comment-only lines produce no record.
    std::istringstream words(line.substr(0, line.find('#')));
    std::vector<std::string> w;
    for (std::string word; words >> word;)
        w.push_back(word);
    if (w.empty())
        return;
    const std::string &what = w[0];
    // min and max count the values after the keyword, hence the + 1 for the keyword itself.
    auto need = [&](std::size_t min, std::size_t max) {
        if (w.size() < min + 1 || w.size() > max + 1)
            throw Failure{"wrong number of values for '" + what + "'"};
    };
    constexpr std::uint64_t u8 = 0xFF, u32 = 0xFFFFFFFF;
    Bytes p;
    if (what == "target") {
        need(1, 1);
        PutU32(p, Number(w[1], u32));
        Record(out, QVF_REC_TARGET, p, p.size());
    } else if (what == "flash") {
        need(4, 5);
        PutU8(p, Number(w[1], u8));
        PutU32(p, Number(w[2], u32));
        PutU8(p, Number(w[3], u8));
        PutU32(p, Number(w[4], u32));
        PutU8(p, w.size() > 5 ? Number(w[5], u8) : 0);
        Record(out, QVF_REC_REGISTER, p, p.size());
    } else if (what == "unregister") {
        need(1, 1);
        PutU8(p, Number(w[1], u8));
        Record(out, QVF_REC_UNREGISTER, p, p.size());
    } else if (what == "bank") {
        need(2, 2);
        PutU8(p, Number(w[1], u8));
        // The word ask stands for QVF_BANK_ASK_DEVICE; any other word must be a number up to 0xFF.
        PutU8(p, w[2] == "ask" ? QVF_BANK_ASK_DEVICE : Number(w[2], u8));
        Record(out, QVF_REC_SET_BANK, p, p.size());
    } else if (what == "sectors") {
        need(1, 127);
        for (std::size_t i = 1; i < w.size(); ++i) {
            // The search for the separating 'x' starts after a leading "0x", so a hexadecimal
            // count works: in "0x10x0x200" the separator is at index 4, giving count 0x10 and size
            // 0x200, while 16x512 splits at index 2.
            std::size_t x = w[i].find('x', w[i].rfind("0x", 0) == 0 ? 2 : 0);
            if (x == std::string::npos)
                throw Failure{"sector pair '" + w[i] + "' is not COUNTxSIZE"};
            PutU32(p, Number(w[i].substr(0, x), u32));
            PutU32(p, Number(w[i].substr(x + 1), u32));
        }
        Record(out, QVF_REC_SECTOR_MAP, p, p.size());
    } else if (what == "erase") {
        need(2, 2);
        PutU32(p, Number(w[1], u32));
        PutU32(p, Number(w[2], u32));
        Record(out, QVF_REC_ERASE, p, p.size());
    } else if (what == "write" || what == "writehex") {
        bool inline_ = what == "writehex";
        need(2, inline_ ? 2 : 4);
        PutU32(p, Number(w[1], u32));
        PutU32(p, 0);
        // For write, FROM defaults to 0 and, without LENGTH, the rest of the file from FROM is
        // taken.
        Bytes data = inline_ ? Hex(w[2])
                             : ReadImage(folder / w[2], w.size() > 3 ? Number(w[3], u32) : 0,
                                         w.size() > 4 ? Number(w[4], u32) : 0, w.size() <= 4);
        if (data.empty())
            throw Failure{"nothing to write"};
        // The limit leaves QVF_WRITE_HEAD_SIZE bytes of the 32-bit length field for the fields
        // before the data.
        if (data.size() > u32 - QVF_WRITE_HEAD_SIZE)
            throw Failure{"image too large for one record"};
        p.insert(p.end(), data.begin(), data.end());
        Record(out, QVF_REC_WRITE, p, p.size());
    } else if (what == "query") {
        need(3, 3);
        for (int i = 1; i <= 3; ++i)
            PutU32(p, Number(w[std::size_t(i)], u32));
        Record(out, QVF_REC_QUERY, p, p.size());
    } else if (what == "raw") {
        need(1, 3);
        if (w[1].size() != 1)
            throw Failure{"raw needs one record letter"};
        if (w.size() > 2)
            p = Hex(w[2]);
        // Any single character is accepted as the type; without HEX the payload is empty, and
        // without LENGTH the length field is the payload size.
        Record(out, w[1][0], p, w.size() > 3 ? Number(w[3], u32) : p.size());
    } else {
        throw Failure{"unknown record '" + what + "'"};
    }
}

// The command line: the output, then description files ("-" for standard
// input) and -e lines, in the order given.
struct Request {
    std::optional<std::string> output;
    std::vector<std::pair<bool, std::string>> sources; // (is a line, the line or file)
    bool help = false;
};

std::string ParseCommandLine(int argc, char **argv, Request &request)
{
    const std::vector<CommandLineOption> kOptions = {
        {"expression", 'e'},
    };
    std::string problem =
        ReadCommandLine(argc, argv, "e:", kOptions, request.help, [&](const CommandLineItem &item) {
            // The first plain argument is the output; every later plain argument, and each -e
            // value, becomes a source.
            if (item.code == kCommandLineArgument && !request.output)
                request.output = item.value;
            else
                request.sources.emplace_back(item.code == 'e', item.value);
            return std::string();
        });
    if (problem.empty() && !request.help && !request.output)
        return "no output file given";
    return problem;
}
} // namespace

int main(int argc, char **argv)
{
    Request request;
    // Exit code 2 marks a command-line problem, 1 a failure to read, convert or write, and 0
    // success.
    if (std::string problem = ParseCommandLine(argc, argv, request); !problem.empty()) {
        std::fprintf(stderr, "qvfmake: %s\n%s", problem.c_str(), kUsage);
        return 2;
    }
    if (request.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string &output = *request.output;
    std::vector<std::string> lines;
    std::filesystem::path folder = ".";
    // All sources are gathered into one list before any record is written, so reported line
    // numbers count across every source together.
    for (const auto &[isLine, text] : request.sources) {
        if (isLine) {
            lines.push_back(text);
            continue;
        }
        std::ifstream file;
        std::istream *in = &std::cin;
        if (text != "-") {
            file.open(text);
            if (!file) {
                std::fprintf(stderr, "qvfmake: cannot read %s\n", text.c_str());
                return 1;
            }
            in = &file;
            // folder is a single variable: every line, -e lines and earlier files included, is
            // converted with the folder of the last description file read, or '.' when none was.
            folder = std::filesystem::path(text).parent_path();
            if (folder.empty())
                folder = ".";
        }
        for (std::string line; std::getline(*in, line);)
            lines.push_back(line);
    }

    // Written beside the output and renamed at the end: a failed run leaves
    // no half-written file.
    std::string temporary = output + ".tmp";
    // With no sources at all, the output ends up an empty file.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "qvfmake: cannot write %s\n", temporary.c_str());
        return 1;
    }
    for (std::size_t n = 0; n < lines.size(); ++n) {
        try {
            Line(out, lines[n], folder);
        } catch (const Failure &failure) {
            out.close();
            std::remove(temporary.c_str());
            std::fprintf(stderr, "qvfmake: line %zu: %s\n", n + 1, failure.text.c_str());
            return 1;
        }
    }
    out.close();
    // Checking the stream after close also catches a failed final write or flush; the temporary is
    // removed when either that or the rename fails.
    if (!out || std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "qvfmake: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
