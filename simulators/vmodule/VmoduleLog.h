// vmodule's traffic log: every line received and sent, with a timestamp,
// bytes outside printable ASCII escaped, and notes on clients coming and
// going.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class VmLog {
public:
    VmLog() = default;
    ~VmLog();
    VmLog(const VmLog &) = delete;
    VmLog &operator=(const VmLog &) = delete;

    // Appends to the file; an error text, empty on success.
    std::string Open(const std::string &path);
    bool IsOpen() const { return mFile != nullptr; }

    void Received(const std::uint8_t *bytes, std::size_t count);
    void Sent(const std::uint8_t *bytes, std::size_t count);
    void Note(const std::string &text);
    // Writes lines still waiting for their end (at a disconnect, at exit).
    void Flush();

    // A line in the log's form: printable ASCII as is, a backslash doubled,
    // CR, LF and TAB as \r, \n and \t, every other byte as \xHH.
    static std::string Escape(const std::string &bytes);

private:
    struct Direction {
        char mark;
        std::string pending;
    };
    void Add(Direction &direction, const std::uint8_t *bytes, std::size_t count);
    void Emit(char mark, const std::string &line);

    std::FILE *mFile = nullptr;
    Direction mIn{'<', {}};
    Direction mOut{'>', {}};
};
