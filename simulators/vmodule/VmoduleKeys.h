// The module's keys: user configuration keys (numbered strings, filled
// through string buffer 0 by AT+CLR$, AT+CAT$ and AT+NVRSAVE$) and the key
// file (lines sent between AT+SKEYO and AT+SKEYC). Both live in one file in
// the module's folder, rewritten whole through a temporary file and a rename,
// so that a crash leaves the old or the new contents, never a mix. The file's
// name is longer than any module file name, so no command on the wire can
// open, overwrite or delete it.
#pragma once

#include "Qvg/QvgTypes.h"

#include <map>
#include <string>
#include <vector>

class VmKeyStore {
public:
    static constexpr const char *kFileName = "vmodule-configuration-keys";
    static constexpr int kUserKeyLast = 4095;
    static constexpr std::size_t kValueMax = 65535;

    // Reads the file at path (a missing file is an empty store); an error
    // text, empty on success. Later saves go to the same path.
    std::string Load(const std::string &path);

    const std::map<int, std::string> &UserKeys() const { return mUserKeys; }
    const std::vector<std::string> &KeyFile() const { return mKeyFile; }

    // Each answers success, E_FILE_WRITE_ERROR when the file could not be
    // written, or (user keys) E_MEDIA_FULL when all keys together would hold
    // more than kUserBytesMax bytes; on failure the store is unchanged.
    QVRESULTCODE SaveUserKey(int key, const std::string &value);
    QVRESULTCODE SaveKeyFile(const std::vector<std::string> &lines);
    static constexpr std::size_t kUserBytesMax = 0x100000;

private:
    bool Write(const std::map<int, std::string> &userKeys,
               const std::vector<std::string> &keyFile) const;

    std::string mPath;
    std::map<int, std::string> mUserKeys;
    std::vector<std::string> mKeyFile;
};

// The commands that reach these keys, offered every line the engine does not
// know. String buffer 0 and an open key-file session live for the process.
class VmKeyCommands {
public:
    explicit VmKeyCommands(VmKeyStore &store) : mStore(store) {}

    // True when the line is one of the key commands; result is then its code
    // (0 on success).
    bool Handle(const std::string &line, QVRESULTCODE &result);

    // Lines one key-file session may hold, and their total size.
    static constexpr std::size_t kKeyFileBytesMax = 65536;

private:
    QVRESULTCODE KeyFileOpen(const std::string &args);
    QVRESULTCODE KeyFileData(const std::string &args);
    QVRESULTCODE KeyFileClose(const std::string &args);
    QVRESULTCODE BufferClear(const std::string &args);
    QVRESULTCODE BufferAppend(const std::string &args);
    QVRESULTCODE BufferSave(const std::string &args);
    // Starts (open) or ends a key-file session with no lines.
    void Session(bool open);

    VmKeyStore &mStore;
    std::string mBuffer; // string buffer 0
    bool mfKeyFileOpen = false;
    std::vector<std::string> mKeyFileLines;
    std::size_t mKeyFileBytes = 0;
};

// Bytes as AT+CAT$ carries them: printable ASCII other than '"' and '\' as
// is, every other byte as a backslash and two upper-case hex digits.
std::string VmEncodeKeyBytes(const std::string &bytes);
// The reverse (also the escapes \r \n \t \" \\ and a doubled '"'); false for
// a malformed escape.
bool VmDecodeKeyBytes(const std::string &text, std::string &bytes);
