// Visible text and the command history.
#include "session/KorvoText.h"

QByteArray KorvoVisibleBytes(const char *bytes, qint64 count, bool showCrLf)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    // Room for every byte plus a quarter more for escapes; input with more escapes just makes the
    // array grow.
    out.reserve(count + count / 4 + 8);
    qint64 i = 0;
    while (i < count) {
        // A run of printable bytes in one append.
        qint64 run = i;
        while (run < count && bytes[run] >= 32 && bytes[run] <= 126)
            ++run;
        if (run > i) {
            out.append(bytes + i, run - i);
            i = run;
            continue;
        }
        // Only bytes outside 32..126 reach here; unsigned so 128..255 index kHex by nibble, e.g.
        // 0xC3 becomes "\C3".
        unsigned char byte = static_cast<unsigned char>(bytes[i++]);
        if (byte == '\t' || byte == '\n' || byte == '\r') {
            if (showCrLf)
                out.append(byte == '\t' ? "\\t" : byte == '\n' ? "\\n" : "\\r", 2);
            // The raw control byte always follows, so the pane's line breaks and tabs still take
            // effect.
            out.append(char(byte));
        } else {
            const char escaped[3] = {'\\', kHex[byte >> 4], kHex[byte & 15]};
            out.append(escaped, 3);
        }
    }
    return out;
}

bool KorvoIsHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

KorvoHistory::KorvoHistory()
{
    for (int i = 0; i < kSize; ++i)
        mSlots.append(QString());
}

void KorvoHistory::Add(const QString &text)
{
    if (!mSlots.contains(text)) {
        // Head advances before storing, so the slot at mTail never holds an entry; at most 99
        // entries are kept.
        mHead = (mHead + 1) % kSize;
        if (mHead == mTail)
            mTail = (mTail + 1) % kSize;
        mSlots[mHead] = text;
    }
    mCursor = mHead;
}

bool KorvoHistory::Recall(bool older, QString *text)
{
    if (mHead == mTail)
        return false;
    *text = mSlots[mCursor];
    if (older) {
        if (mCursor != mTail) {
            mCursor = (mCursor + kSize - 1) % kSize;
            // The step onto the unused tail slot is undone: with entries in slots 1..3, repeated
            // older recalls return 3, 2, 1, 1.
            if (mCursor == mTail)
                mCursor = (mCursor + 1) % kSize;
        }
    } else if (mCursor != mHead) {
        mCursor = (mCursor + 1) % kSize;
    }
    return true;
}
