// Text helpers of the session: received bytes made visible, and the command
// history shared by the terminal and BASIC panes.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

// Bytes as a pane shows them: 32..126 unchanged; TAB, LF and CR as
// themselves, preceded by the visible "\t", "\n", "\r" when showCrLf is on;
// every other byte as a backslash and two upper-case hex digits.
QByteArray KorvoVisibleBytes(const char *bytes, qint64 count, bool showCrLf);

// 0-9, A-F or a-f.
bool KorvoIsHexDigit(QChar c);

// A ring of 100 commands. Adding a text already held stores nothing; either
// way the recall cursor moves to the newest entry. Recalling takes the text
// at the cursor and then steps it older or newer, never past either end.
class KorvoHistory {
public:
    static constexpr int kSize = 100;

    KorvoHistory();
    void Add(const QString &text);
    // False when the history is empty; otherwise *text is the entry recalled.
    bool Recall(bool older, QString *text);

private:
    QStringList mSlots;
    int mHead = 0;
    int mTail = 0;
    int mCursor = 0;
};
