// The text pane: queued appends written by a timer in one edit block.
#include "ui/KorvoPane.h"

#include <QFontDatabase>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <limits>

KorvoPane::KorvoPane(EKorvoPANESTYLE style, QWidget *parent)
    : QPlainTextEdit(parent), mStyle(style), mpFlushTimer(new QTimer(this))
{
    const bool terminal = style == KORVO_STYLE_TERMINAL;
    const QColor background = terminal ? QColor(Qt::black) : QColor(Qt::white);
    const QColor foreground = terminal ? QColor(Qt::white) : QColor(Qt::black);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, background);
    colours.setColor(QPalette::Text, foreground);
    setPalette(colours);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Removed text must not live on in an undo stack; without one the
    // document also compacts its text buffer, so a pane's memory stays flat.
    setUndoRedoEnabled(false);
    // The user selects and copies; typed keys go to the session through the
    // window, which decides what the pane shows.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mTextFormat.setForeground(foreground);
    mNoteFormat.setForeground(QColor(Qt::gray));

    mpFlushTimer->setSingleShot(true);
    mpFlushTimer->setInterval(kFlushMs);
    connect(mpFlushTimer, &QTimer::timeout, this, &KorvoPane::FlushSome);
}

KorvoPane::~KorvoPane() = default;

const QTextCharFormat &KorvoPane::FormatOf(EKorvoCOLOUR colour) const
{
    return colour == KORVO_COLOUR_NOTE ? mNoteFormat : mTextFormat;
}

// characterCount() includes the separator after the last block.
qint64 KorvoPane::DocumentLength() const
{
    return qMax(0, document()->characterCount() - 1);
}

void KorvoPane::AppendText(const QString &text, EKorvoCOLOUR colour)
{
    if (text.isEmpty())
        return;
    mQueue.push_back(Segment{text, colour});
    mQueued += text.size();
    if (!mpFlushTimer->isActive())
        mpFlushTimer->start(kFlushMs);
}

qint64 KorvoPane::PaneLength() const
{
    return DocumentLength() - mDocDrop + mQueued;
}

// Only counted here: the document loses its front at the next flush, in the
// same edit block as the queued text goes in. Queued segments are dropped
// whole or skipped into, never copied.
void KorvoPane::DropFront(qint64 count)
{
    if (count <= 0)
        return;
    qint64 fromDocument = std::min(count, DocumentLength() - mDocDrop);
    mDocDrop += fromDocument;
    count -= fromDocument;
    while (count > 0 && !mQueue.empty()) {
        qint64 left = mQueue.front().text.size() - mHeadSkip;
        if (count < left) {
            mHeadSkip += count;
            mQueued -= count;
            return;
        }
        mQueue.pop_front();
        mHeadSkip = 0;
        mQueued -= left;
        count -= left;
    }
}

void KorvoPane::ClearPane()
{
    mpFlushTimer->stop();
    mQueue.clear();
    mHeadSkip = 0;
    mQueued = 0;
    mDocDrop = 0;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void KorvoPane::ReplaceLastLine(const QString &text)
{
    Flush();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text, mTextFormat);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

bool KorvoPane::AtEnd() const
{
    const QScrollBar *bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void KorvoPane::ShowEnd()
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void KorvoPane::Flush()
{
    mpFlushTimer->stop();
    FlushUpTo(std::numeric_limits<qint64>::max());
}

// The timer writes at most kFlushChars at a time, so that a large pane that
// fills up never holds the window for long; the rest follows at the next
// tick, and what a flood pushes out of the pane meanwhile leaves the queue
// without ever reaching the document.
void KorvoPane::FlushSome()
{
    FlushUpTo(kFlushChars);
    if (!mQueue.empty())
        mpFlushTimer->start(kFlushMs);
}

// A view at the end follows what comes; one the user scrolled up stays on
// the same lines (less those dropped from the front), and the user's
// selection stays too.
void KorvoPane::FlushUpTo(qint64 limit)
{
    if (mDocDrop == 0 && mQueue.empty())
        return;
    const bool follow = AtEnd();
    const int top = verticalScrollBar()->value();
    int droppedLines = 0;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    if (mDocDrop > 0) {
        if (mDocDrop >= DocumentLength()) {
            droppedLines = document()->blockCount();
            cursor.select(QTextCursor::Document);
        } else {
            droppedLines = document()->findBlock(int(mDocDrop)).blockNumber();
            cursor.setPosition(int(mDocDrop), QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
        mDocDrop = 0;
    }
    cursor.movePosition(QTextCursor::End);
    // Each run of one colour goes in with one insert.
    QString run;
    run.reserve(qsizetype(std::min(mQueued, limit)));
    EKorvoCOLOUR runColour = KORVO_COLOUR_TEXT;
    qint64 budget = limit;
    while (!mQueue.empty() && budget > 0) {
        const Segment &segment = mQueue.front();
        const qsizetype left = segment.text.size() - mHeadSkip;
        const qsizetype take = qsizetype(std::min<qint64>(left, budget));
        if (segment.colour != runColour && !run.isEmpty()) {
            cursor.insertText(run, FormatOf(runColour));
            run.clear();
        }
        runColour = segment.colour;
        run.append(QStringView(segment.text).mid(mHeadSkip, take));
        budget -= take;
        mQueued -= take;
        if (take == left) {
            mQueue.pop_front();
            mHeadSkip = 0;
        } else {
            mHeadSkip += take;
        }
    }
    if (!run.isEmpty())
        cursor.insertText(run, FormatOf(runColour));
    cursor.endEditBlock();
    ++mFlushes;
    if (!follow)
        verticalScrollBar()->setValue(std::max(0, top - droppedLines));
    else if (textCursor().hasSelection())
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    else
        ShowEnd();
}
