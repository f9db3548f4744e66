// The text pane: queued appends written by a timer in one edit block.
#include "ui/KorvoPane.h"

#include <QFontDatabase>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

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
    connect(mpFlushTimer, &QTimer::timeout, this, &KorvoPane::Flush);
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
        mpFlushTimer->start();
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

void KorvoPane::Flush()
{
    mpFlushTimer->stop();
    if (mDocDrop == 0 && mQueue.empty())
        return;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    if (mDocDrop > 0) {
        if (mDocDrop >= DocumentLength())
            cursor.select(QTextCursor::Document);
        else
            cursor.setPosition(int(mDocDrop), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        mDocDrop = 0;
    }
    cursor.movePosition(QTextCursor::End);
    // Each run of one colour goes in with one insert.
    QString run;
    run.reserve(qsizetype(mQueued));
    EKorvoCOLOUR runColour = KORVO_COLOUR_TEXT;
    qsizetype skip = mHeadSkip;
    for (const Segment &segment : mQueue) {
        if (segment.colour != runColour && !run.isEmpty()) {
            cursor.insertText(run, FormatOf(runColour));
            run.clear();
        }
        runColour = segment.colour;
        run.append(QStringView(segment.text).mid(skip));
        skip = 0;
    }
    if (!run.isEmpty())
        cursor.insertText(run, FormatOf(runColour));
    cursor.endEditBlock();
    mQueue.clear();
    mHeadSkip = 0;
    mQueued = 0;
    ++mFlushes;
    setTextCursor(cursor);
    ensureCursorVisible();
}
