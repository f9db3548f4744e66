// The upgrader's output object.
#include "ui/AtUpgradeUI.h"

#include "core/AtWait.h"
#include "session/PelvoMessages.h"
#include "session/PelvoTrace.h"

#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include <climits>

// Maps a message colour to a Qt colour; Black, and any value not listed in the switch, falls
// through to black.
static QColor ColourOf(PelvoColour colour)
{
    switch (colour) {
    case PelvoColour::Red:
        return Qt::red;
    case PelvoColour::Blue:
        return Qt::blue;
    case PelvoColour::DarkRed:
        return Qt::darkRed;
    case PelvoColour::Black:
        break;
    }
    return Qt::black;
}

// Replaces the widget set and the closing source together. Binding empty values unbinds: bar,
// button and message-area updates are then skipped, question boxes have no parent window, and
// IsClosing reports false.
void AtUpgradeUI::Bind(const Widgets &widgets, std::function<bool()> isClosing)
{
    mWidgets = widgets;
    mIsClosing = std::move(isClosing);
}

void AtUpgradeUI::AddLine(int n, const QString &text)
{
    // Numbers outside the message table are dropped before anything is shown or traced, so a bad
    // number leaves nothing on screen and nothing in the trace.
    if (n < 0 || n >= PELVO_MESSAGE_COUNT)
        return;
    if (QTextEdit *area = mWidgets.messageArea) {
        QTextCursor cursor(area->document());
        cursor.movePosition(QTextCursor::End);
        // A new block is started only when text already exists, so the first line does not begin
        // with an empty paragraph.
        if (!area->document()->isEmpty())
            cursor.insertBlock();
        QTextCharFormat format;
        // Each line carries its own message colour through an explicit format, whatever format the
        // cursor held before.
        format.setForeground(ColourOf(PelvoMessageColour(n)));
        cursor.insertText(text, format);
        // Putting the widget's cursor at the end and scrolling to the maximum keeps the newest
        // line in view.
        area->setTextCursor(cursor);
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
    // The trace copy is written even when no message area is bound.
    if (mpTrace)
        mpTrace->Trace(QStringLiteral("###UI### ") + text);
}

void AtUpgradeUI::ShowMessage(int n)
{
    AddLine(n, MessageText(n));
}

void AtUpgradeUI::ShowMessageText(int n, const QString &text)
{
    AddLine(n, PelvoMessageFormat(n, text));
}

void AtUpgradeUI::ShowMessageNumber(int n, long number)
{
    // The number is formatted as decimal text first; for example, 42 fills the message's parameter
    // as "42".
    AddLine(n, PelvoMessageFormat(n, QString::number(number)));
}

bool AtUpgradeUI::AskOkCancel(int textNo, int captionNo)
{
    // The box is parented to the message area's top-level window so it stays over it; with no
    // bound area the box has no parent.
    QWidget *parent = mWidgets.messageArea ? mWidgets.messageArea->window() : nullptr;
    // Caption and text both come from the message table; only Ok gives true, so Cancel or any
    // other answer gives false.
    return QMessageBox::question(parent, MessageText(captionNo), MessageText(textNo),
                                 QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

void AtUpgradeUI::BarShow(QProgressBar *bar, BarScale &scale, qint64 min, qint64 max)
{
    if (!bar)
        return;
    // An inverted range collapses to an empty one, giving the bar a range of 0..0.
    if (max < min)
        max = min;
    scale.min = min;
    scale.shift = 0;
    // Shifts the span right until it fits an int. For example, a span of 2^33 needs shift 3 and
    // gives a bar maximum of 2^30.
    while (((max - min) >> scale.shift) > INT_MAX)
        ++scale.shift;
    bar->hide();
    bar->setRange(0, int((max - min) >> scale.shift));
    bar->setValue(0);
    bar->show();
}

void AtUpgradeUI::BarSet(QProgressBar *bar, const BarScale &scale, qint64 position)
{
    if (!bar)
        return;
    // Positions below min show as 0; the others use the same shift as the range. For example, with
    // min 100 and shift 3, position 180 gives 10.
    const qint64 value = position < scale.min ? 0 : (position - scale.min) >> scale.shift;
    // Clamping to the bar maximum makes positions past max fill the bar instead of overflowing the
    // int cast.
    bar->setValue(int(qMin<qint64>(value, bar->maximum())));
}

void AtUpgradeUI::BarHide(QProgressBar *bar)
{
    if (bar)
        bar->hide();
}

void AtUpgradeUI::StepShow(qint64 min, qint64 max)
{
    // Each bar keeps its own scale, so StepSet is measured against the range of the last StepShow
    // and is unaffected by the total bar.
    BarShow(mWidgets.stepBar, mStepScale, min, max);
}

void AtUpgradeUI::StepSet(qint64 position)
{
    BarSet(mWidgets.stepBar, mStepScale, position);
}

void AtUpgradeUI::StepHide()
{
    BarHide(mWidgets.stepBar);
}

void AtUpgradeUI::TotalShow(qint64 min, qint64 max)
{
    BarShow(mWidgets.totalBar, mTotalScale, min, max);
}

void AtUpgradeUI::TotalSet(qint64 position)
{
    BarSet(mWidgets.totalBar, mTotalScale, position);
}

void AtUpgradeUI::TotalHide()
{
    BarHide(mWidgets.totalBar);
}

bool AtUpgradeUI::IsClosing() const
{
    // With no closing source bound, this always reports false.
    return mIsClosing && mIsClosing();
}

QString AtUpgradeUI::MessageText(int n)
{
    // Message texts are read as UTF-8, while result names in ResultName are read as Latin-1.
    return QString::fromUtf8(PelvoMessageText(n));
}

QString AtUpgradeUI::ResultName(QvfResult code)
{
    return QString::fromLatin1(QvfResultName(code));
}

// The button is relabelled with message n and shown even when it is disabled.
void AtUpgradeUI::ShowStartButton(int n, bool enabled)
{
    if (QPushButton *button = mWidgets.startButton) {
        button->setText(MessageText(n));
        button->setEnabled(enabled);
        button->show();
    }
}

void AtUpgradeUI::SetStartButtonVisible(bool visible)
{
    if (mWidgets.startButton)
        mWidgets.startButton->setVisible(visible);
}

QvfResult AtUpgradeUI::DelayWithProgress(int ms, bool showBar)
{
    // Hands this object, ms and showBar to AtDelay and returns its result unchanged.
    return AtDelay(*this, ms, showBar);
}
