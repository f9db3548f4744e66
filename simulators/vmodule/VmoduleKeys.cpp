// The module's keys and the commands that fill them.
#include "VmoduleKeys.h"

#include "Msc/MscPublic.h"
#include "Qvg/QvgResultCodes.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
// The exact first line of every key file: Write puts it first and Load rejects a file whose first
// line differs.
constexpr const char *kFileHeader = "vmodule configuration keys 1";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Returns the first index at or after at that is not a space or tab, or the text's size when only
// blanks remain.
std::size_t SkipBlanks(const std::string &text, std::size_t at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at;
}

// The end of a quoted text whose opening quote is at open: the closing quote
// (escapes skipped, a doubled quote is part of the text), or npos.
std::size_t ClosingQuote(const std::string &text, std::size_t open)
{
    std::size_t at = open + 1;
    while (at < text.size()) {
        // A backslash also skips the character after it, so an escaped quote never closes the
        // text; an escape at the very end steps past the size and the search ends with npos.
        if (text[at] == '\\') {
            at += 2;
        } else if (text[at] == '"') {
            // Example: in "a""b" the pair after a is stepped over and the quote after b is
            // returned.
            if (at + 1 < text.size() && text[at + 1] == '"')
                at += 2;
            else
                return at;
        } else {
            ++at;
        }
    }
    return std::string::npos;
}

// A quoted text at text[at] (after blanks), decoded; at moves past it.
QVRESULTCODE ReadQuoted(const std::string &text, std::size_t &at, std::string &bytes)
{
    at = SkipBlanks(text, at);
    if (at >= text.size())
        return QVRC_IMM_INCOMPLETE_COMMAND;
    if (text[at] != '"')
        return QVRC_IMM_PARM_NOT_STRING;
    std::size_t close = ClosingQuote(text, at);
    // The text between the quotes is decoded as a whole; a missing closing quote and a malformed
    // escape both give a syntax error, with at left on the opening quote.
    if (close == std::string::npos || !VmDecodeKeyBytes(text.substr(at + 1, close - at - 1), bytes))
        return QVRC_E_SYNTAX_ERROR;
    at = close + 1;
    return QVRC_SUCCESS;
}

// A decimal number 0..last at text[at] (after blanks); at moves past it.
QVRESULTCODE ReadNumber(const std::string &text, std::size_t &at, long last, long &value)
{
    at = SkipBlanks(text, at);
    bool negative = false;
    // A sign is accepted, but only a zero may carry a minus: any other negative number is out of
    // range.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    std::size_t digits = at;
    value = 0;
    bool tooBig = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        // Clamping at last keeps value from overflowing on long digit runs while the remaining
        // digits are still consumed; e.g. last 4095 and "5000" ends with value 4095 and out of
        // range.
        if (value > last) {
            tooBig = true;
            value = last;
        }
        ++at;
    }
    // No digits, or digits followed by anything but a blank or the end (as in 12x or 12"a"), is
    // not an integer.
    if (at == digits || (at < text.size() && !IsBlank(text[at])))
        return QVRC_E_INTEGER_EXPECTED;
    if (tooBig || (negative && value != 0))
        return QVRC_E_PARM_OUT_OF_RANGE;
    return QVRC_SUCCESS;
}

QVRESULTCODE ExpectEnd(const std::string &text, std::size_t at)
{
    // Success only when nothing but blanks is left after at.
    return SkipBlanks(text, at) < text.size() ? QVRC_E_UNEXPECTED_PARM : QVRC_SUCCESS;
}

// A number that ends the command.
QVRESULTCODE ReadLastNumber(const std::string &text, std::size_t &at, long last, long &value)
{
    QVRESULTCODE result = ReadNumber(text, at, last, value);
    return result == QVRC_SUCCESS ? ExpectEnd(text, at) : result;
}

// The string buffer number: only buffer 0 exists.
QVRESULTCODE ReadBuffer(const std::string &text, std::size_t &at)
{
    long buffer = 0;
    // Bound 0 accepts only 0, and the number must be followed by a blank or the end.
    return ReadNumber(text, at, 0, buffer);
}
} // namespace

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------

std::string VmEncodeKeyBytes(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        // The quote and the backslash are escaped too, so the result can sit between quotes; e.g.
        // a, a quote, b becomes a\22b.
        if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') {
            text += char(c);
        } else {
            char hex[4];
            // hex holds the backslash, two digits and the terminator.
            std::snprintf(hex, sizeof hex, "\\%02X", c);
            text += hex;
        }
    }
    return text;
}

bool VmDecodeKeyBytes(const std::string &text, std::string &bytes)
{
    // The buffer is one byte larger than the input; count starts as its size and is afterwards
    // used as the number of decoded bytes kept.
    std::vector<UI8> out(text.size() + 1);
    UI32 count = UI32(out.size());
    if (QvgIsFailure(MscPubDeEscape(reinterpret_cast<const UI8 *>(text.data()), UI32(text.size()),
                                    out.data(), &count)))
        return false;
    bytes.assign(reinterpret_cast<const char *>(out.data()), count);
    return true;
}

// ---------------------------------------------------------------------------
// The store
// ---------------------------------------------------------------------------

std::string VmKeyStore::Load(const std::string &path)
{
    // The path is kept before reading, so later saves go to it even after a missing or failed
    // file; both collections start empty.
    mPath = path;
    mUserKeys.clear();
    mKeyFile.clear();
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // A file that does not exist yet is an empty store with no error; any other open failure
        // is reported with the system's reason.
        if (errno == ENOENT)
            return std::string();
        return "cannot read " + path + ": " + std::strerror(errno);
    }
    std::string error;
    std::string line;
    long number = 0;
    // Bytes are gathered up to each LF; the loop stops at the first bad record, so the error names
    // that record's line number.
    for (int c = 0; error.empty() && (c = std::fgetc(file)) != EOF;) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        ++number;
        std::size_t at = 0;
        std::string value;
        long key = 0;
        bool ok = true;
        if (number == 1) {
            ok = line == kFileHeader;
        } else if (line.rfind("user ", 0) == 0) {
            // at 4 is the blank after the word, which ReadNumber skips; e.g. user 12 "ab\0A"
            // stores key 12 as ab followed by an LF byte.
            at = 4;
            ok = ReadNumber(line, at, kUserKeyLast, key) == QVRC_SUCCESS &&
                 ReadQuoted(line, at, value) == QVRC_SUCCESS && ExpectEnd(line, at) == 0;
            mUserKeys[int(key)] = value;
        } else if (line.rfind("skey ", 0) == 0) {
            at = 4;
            ok = ReadQuoted(line, at, value) == QVRC_SUCCESS && ExpectEnd(line, at) == 0;
            // Key-file lines keep their order, the order Write emits them in.
            mKeyFile.push_back(value);
        } else {
            ok = false;
        }
        if (!ok)
            error = path + " line " + std::to_string(number) + " is not a key record";
        line.clear();
    }
    // Bytes after the last LF, or a read error, mean the file ended inside a record.
    if (error.empty() && (!line.empty() || std::ferror(file)))
        error = path + " is cut short";
    std::fclose(file);
    // On any error nothing partly read is kept: the store is empty while mPath stays set.
    if (!error.empty()) {
        mUserKeys.clear();
        mKeyFile.clear();
    }
    return error;
}

QVRESULTCODE VmKeyStore::SaveUserKey(int key, const std::string &value)
{
    // Works on a copy, so a failed size check or write leaves the store untouched; the copy
    // replaces it only after the file is renamed into place.
    std::map<int, std::string> userKeys = mUserKeys;
    userKeys[key] = value;
    // The total covers every key with the new value in place, so replacing a key counts only its
    // new value; over kUserBytesMax (1048576) bytes in all is refused.
    std::size_t total = 0;
    for (const auto &entry : userKeys)
        total += entry.second.size();
    if (total > kUserBytesMax)
        return QVRC_E_MEDIA_FULL;
    if (!Write(userKeys, mKeyFile))
        return QVRC_E_FILE_WRITE_ERROR;
    mUserKeys.swap(userKeys);
    return QVRC_SUCCESS;
}

QVRESULTCODE VmKeyStore::SaveKeyFile(const std::vector<std::string> &lines)
{
    // The file always holds both parts, so the current user keys are rewritten along with the new
    // lines.
    if (!Write(mUserKeys, lines))
        return QVRC_E_FILE_WRITE_ERROR;
    mKeyFile = lines;
    return QVRC_SUCCESS;
}

// The whole store into a temporary file beside the real one (readable by the
// owner only: keys may be secrets), flushed to the disk, then renamed over it.
bool VmKeyStore::Write(const std::map<int, std::string> &userKeys,
                       const std::vector<std::string> &keyFile) const
{
    // Records: the header, then user N "encoded" for each key in increasing key order, then skey
    // "encoded" for each line.
    std::string text = std::string(kFileHeader) + "\n";
    for (const auto &[key, value] : userKeys)
        text += "user " + std::to_string(key) + " \"" + VmEncodeKeyBytes(value) + "\"\n";
    for (const std::string &line : keyFile)
        text += "skey \"" + VmEncodeKeyBytes(line) + "\"\n";

    std::string temporary = mPath + ".XXXXXX";
    // mkstemp replaces the six X in place with a unique name and creates the file readable and
    // writable by its owner only.
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        // Writes may be partial; EINTR is retried, while zero or any other error stops the loop
        // and leaves done short.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    // fsync comes before the rename so the new contents are on disk before they take the real
    // name.
    bool ok = done == text.size() && fsync(fd) == 0;
    // close runs even when writing failed, so the descriptor is never left open.
    ok = close(fd) == 0 && ok;
    // rename replaces the real file in one step; on any failure the temporary is removed and the
    // old file stays.
    ok = ok && std::rename(temporary.c_str(), mPath.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

// ---------------------------------------------------------------------------
// The commands
// ---------------------------------------------------------------------------

bool VmKeyCommands::Handle(const std::string &line, QVRESULTCODE &result)
{
    static const struct {
        const char *word;
        QVRESULTCODE (VmKeyCommands::*action)(const std::string &args);
    } kCommands[] = {
        {"SKEYO", &VmKeyCommands::KeyFileOpen},  {"SKEYD", &VmKeyCommands::KeyFileData},
        {"SKEYC", &VmKeyCommands::KeyFileClose}, {"CLR$", &VmKeyCommands::BufferClear},
        {"CAT$", &VmKeyCommands::BufferAppend},  {"NVRSAVE$", &VmKeyCommands::BufferSave},
    };
    std::size_t at = SkipBlanks(line, 0);
    // After leading blanks the line must hold AT in either case, optional blanks, a plus, optional
    // blanks and the word; anything else is not a key command and result is left untouched.
    if (line.size() < at + 2 || std::toupper((unsigned char)line[at]) != 'A' ||
        std::toupper((unsigned char)line[at + 1]) != 'T')
        return false;
    at = SkipBlanks(line, at + 2);
    if (at >= line.size() || line[at] != '+')
        return false;
    at = SkipBlanks(line, at + 1);
    std::string word;
    // Word characters are letters, digits and $, upper-cased; e.g.  at+cat$ 0 "x" gives CAT$ with
    // args  0 "x".
    while (at < line.size() && (std::isalnum((unsigned char)line[at]) || line[at] == '$'))
        word += char(std::toupper((unsigned char)line[at++]));
    for (const auto &command : kCommands) {
        if (word == command.word) {
            // args start right after the word, blanks included.
            result = (this->*command.action)(line.substr(at));
            return true;
        }
    }
    return false;
}

// AT+SKEYO n: starts a key-file session (one that is open is dropped).
QVRESULTCODE VmKeyCommands::KeyFileOpen(const std::string &args)
{
    std::size_t at = 0;
    long mode = 0;
    // The number is checked 0..65535 first, so a bad one leaves an open session as it was.
    QVRESULTCODE result = ReadLastNumber(args, at, 0xFFFF, mode);
    if (result == QVRC_SUCCESS)
        Session(true);
    return result;
}

// AT+SKEYD text: one line of the key file, everything after the separating
// space, as it came.
QVRESULTCODE VmKeyCommands::KeyFileData(const std::string &args)
{
    if (!mfKeyFileOpen)
        return QVRC_E_SKEY_CONTEXT_MISSING;
    // Only the one separating blank is removed; further leading blanks belong to the line.
    std::string text = !args.empty() && IsBlank(args[0]) ? args.substr(1) : args;
    if (SkipBlanks(text, 0) >= text.size())
        return QVRC_E_VALUE_EXPECTED;
    // Each line counts one byte more, for its line end; e.g. 65530 bytes held plus a 6-byte line
    // makes 65537, over 65536, and is refused.
    if (mKeyFileBytes + text.size() + 1 > kKeyFileBytesMax)
        return QVRC_E_MEDIA_FULL;
    mKeyFileLines.push_back(text);
    mKeyFileBytes += text.size() + 1;
    return QVRC_SUCCESS;
}

// AT+SKEYC 1 keeps the session's lines as the key file, AT+SKEYC 0 drops
// them. A failed write keeps the session open, so nothing is lost.
QVRESULTCODE VmKeyCommands::KeyFileClose(const std::string &args)
{
    std::size_t at = 0;
    long keep = 0;
    // The argument is checked before the session, so a bad argument is reported even with no
    // session open.
    QVRESULTCODE result = ReadLastNumber(args, at, 1, keep);
    if (result == QVRC_SUCCESS && !mfKeyFileOpen)
        result = QVRC_E_SKEY_CONTEXT_MISSING;
    if (result == QVRC_SUCCESS && keep)
        result = mStore.SaveKeyFile(mKeyFileLines);
    if (result == QVRC_SUCCESS)
        Session(false);
    return result;
}

void VmKeyCommands::Session(bool open)
{
    mfKeyFileOpen = open;
    // Opening and closing alike drop the collected lines and their byte count.
    mKeyFileLines.clear();
    mKeyFileBytes = 0;
}

// AT+CLR$ 0
QVRESULTCODE VmKeyCommands::BufferClear(const std::string &args)
{
    std::size_t at = 0;
    long buffer = 0;
    QVRESULTCODE result = ReadLastNumber(args, at, 0, buffer);
    if (result == QVRC_SUCCESS)
        mBuffer.clear();
    return result;
}

// AT+CAT$ 0 "text": appends the decoded text; a buffer that would exceed a
// key's size is left as it was.
QVRESULTCODE VmKeyCommands::BufferAppend(const std::string &args)
{
    std::size_t at = 0;
    std::string bytes;
    QVRESULTCODE result = ReadBuffer(args, at);
    if (result == QVRC_SUCCESS)
        result = ReadQuoted(args, at, bytes);
    if (result == QVRC_SUCCESS)
        result = ExpectEnd(args, at);
    if (result != QVRC_SUCCESS)
        return result;
    // A buffer holds at most kValueMax (65535) bytes; e.g. 65530 held plus 6 decoded bytes is
    // refused.
    if (mBuffer.size() + bytes.size() > VmKeyStore::kValueMax)
        return QVRC_STR_SIZE_LIMIT;
    mBuffer += bytes;
    return QVRC_SUCCESS;
}

// AT+NVRSAVE$ 0 key: the buffer becomes user key 0..4095.
QVRESULTCODE VmKeyCommands::BufferSave(const std::string &args)
{
    std::size_t at = 0;
    long key = 0;
    QVRESULTCODE result = ReadBuffer(args, at);
    if (result == QVRC_SUCCESS)
        result = ReadLastNumber(args, at, VmKeyStore::kUserKeyLast, key);
    // The buffer is saved as it is and not cleared, so the same text can be stored under further
    // keys.
    return result == QVRC_SUCCESS ? mStore.SaveUserKey(int(key), mBuffer) : result;
}
