// A view made of pane widgets only: the pane calls go to up to three
// KorvoPane objects (terminal, BASIC, prompt; a pane not given ignores its
// text), everything else is recorded in public members. The benchmarks and
// tests use it where a session needs real panes but no main window.
#pragma once

#include "session/KorvoView.h"

#include <QPointer>
#include <QString>

class KorvoPane;

class KorvoPaneView : public KorvoView {
public:
    explicit KorvoPaneView(KorvoPane *terminal = nullptr, KorvoPane *basic = nullptr,
                           KorvoPane *prompt = nullptr);

    void SetPane(EKorvoPANE pane, KorvoPane *widget);
    KorvoPane *Pane(EKorvoPANE pane) const;

    void AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR colour) override;
    qint64 PaneLength(EKorvoPANE pane) const override;
    void DropFront(EKorvoPANE pane, qint64 count) override;
    void ClearPane(EKorvoPANE pane) override;
    void ReplaceLastLine(EKorvoPANE pane, const QString &text) override;

    void ShowField(EKorvoFIELD field, const QString &text) override;
    void ShowLamps(const KorvoLamps &shown) override { lamps = shown; }
    void ShowLoopbackCaption(const QString &caption) override { loopbackCaption = caption; }
    void ShowMessage(const QString &caption, const QString &text) override;
    // Answers an empty line, never Ctrl+C.
    QString AskUserInput(bool *ctrlC) override;
    QString ClipboardText() override { return QString(); }

    // The last value of each status field (indexed by EKorvoFIELD).
    static constexpr int kFieldCount = KORVO_FIELD_RX_COUNT + 1;
    QString fields[kFieldCount];
    KorvoLamps lamps;
    QString loopbackCaption;
    QString messageCaption; // the last message box
    QString messageText;
    int messageCount = 0;
    int inputRequests = 0;

private:
    QPointer<KorvoPane> mPanes[KORVO_PANE_COUNT];
};
