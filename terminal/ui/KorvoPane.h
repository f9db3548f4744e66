// A text pane of the main window: the terminal display (white fixed-width text
// on black), the BASIC display (black on white) or the user-input prompt box.
// Appends are queued and written into the document by a short timer, all of
// them in one edit block, so that a flood of received bytes costs one
// document change and one repaint per interval instead of one per block. The
// session keeps the pane within its bound through PaneLength and DropFront,
// which count the queued text as well as the document's.
#pragma once

#include "session/KorvoView.h"

#include <QPlainTextEdit>
#include <QString>
#include <QTextCharFormat>

#include <deque>

class QTimer;

enum EKorvoPANESTYLE { KORVO_STYLE_TERMINAL, KORVO_STYLE_BASIC };

class KorvoPane : public QPlainTextEdit {
    Q_OBJECT
public:
    // Milliseconds between the first queued append and the write into the
    // document.
    static constexpr int kFlushMs = 20;
    // Characters the timer writes into the document at a time.
    static constexpr qint64 kFlushChars = 128 * 1024;

    explicit KorvoPane(EKorvoPANESTYLE style, QWidget *parent = nullptr);
    ~KorvoPane() override;

    EKorvoPANESTYLE Style() const { return mStyle; }

    // Adds text at the end in the pane's text colour or the notes' grey; it
    // reaches the document at the next flush.
    void AppendText(const QString &text, EKorvoCOLOUR colour);
    // Characters held: the document's, less those waiting to be dropped, plus
    // the queued ones. A line end counts one.
    qint64 PaneLength() const;
    // Drops the oldest count characters: from the document first, then from
    // the front of the queue.
    void DropFront(qint64 count);
    void ClearPane();
    // Deletes the last line (queued text included) and puts text in its place.
    void ReplaceLastLine(const QString &text);

    // Writes the queue and the pending drop into the document now, in one
    // edit block. A view at the end follows (the caret moves to the end
    // unless text is selected); a view scrolled up stays where it is.
    void Flush();
    // The view shows the last line.
    bool AtEnd() const;
    // Moves the caret and the view to the end (typing does).
    void ShowEnd();
    // Characters waiting for the next flush.
    qint64 QueuedLength() const { return mQueued; }
    // Flushes done so far (for the benchmarks).
    quint64 FlushCount() const { return mFlushes; }

private:
    struct Segment {
        QString text;
        EKorvoCOLOUR colour;
    };

    qint64 DocumentLength() const;
    void FlushSome();
    void FlushUpTo(qint64 limit);
    const QTextCharFormat &FormatOf(EKorvoCOLOUR colour) const;

    EKorvoPANESTYLE mStyle;
    QTextCharFormat mTextFormat;
    QTextCharFormat mNoteFormat;
    QTimer *mpFlushTimer;
    std::deque<Segment> mQueue;
    qsizetype mHeadSkip = 0; // characters of the first segment already dropped
    qint64 mQueued = 0;      // queued characters, mHeadSkip excluded
    qint64 mDocDrop = 0;     // document characters to remove at the next flush
    quint64 mFlushes = 0;
};
