// The view of pane widgets.
#include "ui/KorvoPaneView.h"

#include "ui/KorvoPane.h"

KorvoPaneView::KorvoPaneView(KorvoPane *terminal, KorvoPane *basic, KorvoPane *prompt)
{
    // The slots are indexed by EKorvoPANE. A QPointer turns null when its widget is destroyed, so
    // later calls for that pane are ignored.
    mPanes[KORVO_PANE_TERMINAL] = terminal;
    mPanes[KORVO_PANE_BASIC] = basic;
    mPanes[KORVO_PANE_PROMPT] = prompt;
}

void KorvoPaneView::SetPane(EKorvoPANE pane, KorvoPane *widget)
{
    mPanes[pane] = widget;
}

KorvoPane *KorvoPaneView::Pane(EKorvoPANE pane) const
{
    return mPanes[pane];
}

void KorvoPaneView::AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR colour)
{
    if (KorvoPane *widget = mPanes[pane])
        widget->AppendText(text, colour);
}

qint64 KorvoPaneView::PaneLength(EKorvoPANE pane) const
{
    const KorvoPane *widget = mPanes[pane];
    // A missing pane counts as empty.
    return widget ? widget->PaneLength() : 0;
}

void KorvoPaneView::DropFront(EKorvoPANE pane, qint64 count)
{
    if (KorvoPane *widget = mPanes[pane])
        widget->DropFront(count);
}

void KorvoPaneView::ClearPane(EKorvoPANE pane)
{
    if (KorvoPane *widget = mPanes[pane])
        widget->ClearPane();
}

void KorvoPaneView::ReplaceLastLine(EKorvoPANE pane, const QString &text)
{
    if (KorvoPane *widget = mPanes[pane])
        widget->ReplaceLastLine(text);
}

void KorvoPaneView::ShowField(EKorvoFIELD field, const QString &text)
{
    // A field index outside the array is ignored.
    if (field >= 0 && field < kFieldCount)
        fields[field] = text;
}

void KorvoPaneView::ShowMessage(const QString &caption, const QString &text)
{
    messageCaption = caption;
    messageText = text;
    // Only the last caption and text are kept, but every message is counted.
    ++messageCount;
}

QString KorvoPaneView::AskUserInput(bool *ctrlC)
{
    // Each request is counted. When a flag pointer is given, it is set to false.
    ++inputRequests;
    if (ctrlC)
        *ctrlC = false;
    return QString();
}
