// User configuration keys: a PC file copied into consecutive keys through
// the module's string buffer 0 (AT+CLR$, AT+CAT$ pieces of at most 24 bytes,
// AT+NVRSAVE$), optionally followed by an empty key that marks the end. Each
// command waits for its answer under a 5-second response timer.
#include "session/KorvoUserKeys.h"

#include "session/KorvoDialogue.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <limits>

namespace {

// File bytes one AT+CAT$ carries.
constexpr int kBytesPerAppend = 24;

// Encodes one file byte inside AT+CAT$: printable ASCII other than '"' and
// '\' as it is, every other byte as "\\%02X".
void EncodeKeyByte(QByteArray &out, unsigned char byte)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') {
        out.append(char(byte));
        return;
    }
    out.append('\\');
    out.append(kHex[byte >> 4]);
    out.append(kHex[byte & 15]);
}

// The next byte of the file: 1 with a byte, 0 at its end, -1 when it could
// not be read.
int ReadKeyByte(QFile *file, char *byte)
{
    if (!file)
        return 0;
    if (file->getChar(byte))
        return 1;
    return file->error() == QFileDevice::NoError ? 0 : -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

qint32 KorvoLeadingDecimal(const QString &text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace())
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+'))) {
        negative = text[at] == QLatin1Char('-');
        ++at;
    }
    qint64 value = 0;
    constexpr qint64 kLimit = qint64(std::numeric_limits<qint32>::max()) + 1;
    for (; at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'); ++at)
        value = qMin(kLimit, value * 10 + (text[at].unicode() - u'0'));
    // kLimit is 2^31: as a negative value it is the lowest qint32 itself.
    return qint32(negative ? -value : qMin<qint64>(value, std::numeric_limits<qint32>::max()));
}

QString KorvoUserKeyProblem(const TWinManager::UserKeyParameters &parameters)
{
    if (parameters.keyFilePath.isEmpty())
        return QStringLiteral("Filename not specified");
    if (!QFileInfo(parameters.keyFilePath).isFile())
        return QStringLiteral("Filename does not exist");
    if (parameters.startKey < 0 || parameters.startKey > KORVO_USER_KEY_LAST)
        return QStringLiteral("Invalid User Key Number");
    if (parameters.maxBytesPerKey <= 0 || parameters.maxBytesPerKey > KORVO_USER_KEY_BYTES_MAX)
        return QStringLiteral("Invalid max bytes per key");
    // The file's keys, and the empty one after them, must all exist.
    const qint64 size = QFileInfo(parameters.keyFilePath).size();
    const qint64 keys = (size + parameters.maxBytesPerKey - 1) / parameters.maxBytesPerKey +
                        (parameters.emptyMarker ? 1 : 0);
    const qint64 last = parameters.startKey + keys - 1;
    if (last > KORVO_USER_KEY_LAST)
        return QStringLiteral("The file needs User Keys %1 to %2, beyond %3")
            .arg(parameters.startKey)
            .arg(last)
            .arg(KORVO_USER_KEY_LAST);
    return QString();
}

QString KorvoCheckUserKeyParameters(const QString &start, const QString &bytes, bool marker,
                                    const QString &file, TWinManager::UserKeyParameters *out)
{
    TWinManager::UserKeyParameters parameters;
    parameters.startKey = KorvoLeadingDecimal(start);
    parameters.maxBytesPerKey = KorvoLeadingDecimal(bytes);
    parameters.emptyMarker = marker;
    parameters.keyFilePath = file;
    if (out)
        *out = parameters;
    return KorvoUserKeyProblem(parameters);
}

// ---------------------------------------------------------------------------
// The dialogue
// ---------------------------------------------------------------------------

// Parameters out of range are refused here too, whoever calls: a key number
// or a size the dialog would not let through never reaches the module.
bool TWinManager::DownloadUserKeys(const UserKeyParameters &parameters)
{
    if (!KorvoUserKeyProblem(parameters).isEmpty())
        return false;
    return RunDialogue(new KorvoUserKeysDialogue(*this, parameters));
}

KorvoUserKeysDialogue::KorvoUserKeysDialogue(TWinManager &session,
                                             const TWinManager::UserKeyParameters &parameters)
    : KorvoDialogue(session), mKeys(parameters)
{
}

bool KorvoUserKeysDialogue::Start()
{
    if (!OpenPcFile(mKeys.keyFilePath, "\nCould not file to download\n"))
        return false;
    mBytesLeft = mKeys.maxBytesPerKey;
    mNextKey = mKeys.startKey;
    mfMarkerPending = mKeys.emptyMarker;
    mAction = ACTION_UKEY_CLEARED;
    SendKeyCommand("AT+CLR$ 0\r");
    return !Ended();
}

// Each command waits for its answer under the 5-second response time.
void KorvoUserKeysDialogue::SendKeyCommand(const QByteArray &command)
{
    Send(command, KORVO_USER_KEY_TIMEOUT, true);
}

void KorvoUserKeysDialogue::OnTimeout()
{
    Show("\nModule failed to respond\n");
    End(KORVO_OUTCOME_NO_ANSWER, NoAnswer());
}

void KorvoUserKeysDialogue::OnSuccess(const QByteArray &)
{
    char byte = 0;
    switch (mAction) {
    case ACTION_UKEY_CLEARED: {
        int got = ReadKeyByte(mpFile, &byte);
        if (got > 0) {
            Append(byte);
        } else if (got < 0) {
            break;
        } else if (mfMarkerPending) {
            // The empty buffer is saved as the marker key.
            mfMarkerPending = false;
            Save();
        } else {
            Show("\n*********\nFile <" + mKeys.keyFilePath.toUtf8() + ">");
            Show(QStringLiteral("\nCopied to User Config Key :: %1 to %2\n*********\n")
                     .arg(mKeys.startKey)
                     .arg(mSession.mLastKey)
                     .toUtf8());
            mOutcome.lastKey = mSession.mLastKey;
            End(KORVO_OUTCOME_DONE);
        }
        return;
    }
    case ACTION_UKEY_APPENDED:
        if (mBytesLeft > 0) {
            int got = ReadKeyByte(mpFile, &byte);
            if (got > 0) {
                Append(byte);
                return;
            }
            if (got < 0)
                break;
        }
        Save();
        return;
    case ACTION_UKEY_SAVED:
        if (mOutcome.firstKey < 0)
            mOutcome.firstKey = mSession.mLastKey;
        mOutcome.lastKey = mSession.mLastKey;
        mBytesLeft = mKeys.maxBytesPerKey;
        mAction = ACTION_UKEY_CLEARED;
        SendKeyCommand("AT+CLR$ 0\r");
        return;
    default:
        return;
    }
    // The file could not be read on: the keys saved so far stay, and the end
    // is not reported as a complete copy.
    Show("\nCould not read file to download\n");
    End(KORVO_OUTCOME_LOCAL, QStringLiteral("Could not read ") + mKeys.keyFilePath);
}

// One AT+CAT$ with the byte just read and those after it, until it carries
// 24 bytes, the key is full or the file ends. No byte is read that is not
// sent.
void KorvoUserKeysDialogue::Append(char first)
{
    QByteArray command = "AT+CAT$ 0 \"";
    char byte = first;
    for (int count = 1;; ++count) {
        EncodeKeyByte(command, static_cast<unsigned char>(byte));
        --mBytesLeft;
        if (count == kBytesPerAppend || mBytesLeft <= 0 || ReadKeyByte(mpFile, &byte) <= 0)
            break;
    }
    command.append("\"\r");
    mAction = ACTION_UKEY_APPENDED;
    SendKeyCommand(command);
}

void KorvoUserKeysDialogue::Save()
{
    QByteArray command = "AT+NVRSAVE$ 0 " + QByteArray::number(mNextKey) + "\r";
    mSession.mLastKey = mNextKey;
    ++mNextKey;
    mAction = ACTION_UKEY_SAVED;
    SendKeyCommand(command);
}
