// vmodule's traffic log.
#include "VmoduleLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {
// A line that never ends is written in pieces of this size.
constexpr std::size_t kPieceMax = 4096;
} // namespace

VmLog::~VmLog()
{
    // Partial lines still pending are written before the file is closed.
    Flush();
    if (mFile)
        std::fclose(mFile);
}

std::string VmLog::Open(const std::string &path)
{
    // Append mode keeps the lines of earlier runs.
    mFile = std::fopen(path.c_str(), "a");
    if (!mFile)
        return "cannot open log " + path + ": " + std::strerror(errno);
    return std::string();
}

std::string VmLog::Escape(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c < 0x20 || c > 0x7E) {
            char hex[5];
            // hex holds the backslash, the x, two digits and the terminator.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else {
            text += char(c);
        }
    }
    return text;
}

void VmLog::Received(const std::uint8_t *bytes, std::size_t count)
{
    Add(mIn, bytes, count);
}

void VmLog::Sent(const std::uint8_t *bytes, std::size_t count)
{
    Add(mOut, bytes, count);
}

// A line ends after a CR, or after an LF that follows text (an LF at the
// start belongs to the line it opens, as in the module's response lines).
void VmLog::Add(Direction &direction, const std::uint8_t *bytes, std::size_t count)
{
    if (!mFile)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        char c = char(bytes[i]);
        direction.pending += c;
        // Example: LF O K CR is one line ending at the CR; two LFs alone end nothing, since only
        // LFs are pending; abc LF ends at its LF.
        bool end = c == '\r' || (c == '\n' && direction.pending.size() > 1 &&
                                 direction.pending.find_first_not_of('\n') != std::string::npos);
        // Without a line end, a piece is written once it reaches 4096 bytes.
        if (end || direction.pending.size() >= kPieceMax) {
            Emit(direction.mark, direction.pending);
            direction.pending.clear();
        }
    }
}

void VmLog::Note(const std::string &text)
{
    Emit('-', text);
}

void VmLog::Flush()
{
    for (Direction *direction : {&mIn, &mOut}) {
        if (!direction->pending.empty()) {
            Emit(direction->mark, direction->pending);
            direction->pending.clear();
        }
    }
}

void VmLog::Emit(char mark, const std::string &line)
{
    if (!mFile)
        return;
    timespec now{};
    // Wall-clock time shown as local date and time, with milliseconds taken from the nanoseconds.
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Notes (mark -) are written as given; traffic is escaped so each entry stays on one log line.
    std::string text = mark == '-' ? line : Escape(line);
    std::fprintf(mFile, "%s.%03ld %c %s\n", stamp, now.tv_nsec / 1000000L, mark, text.c_str());
    // Flushed after each line, so every entry reaches the file at once.
    std::fflush(mFile);
}
