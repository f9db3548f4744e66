// korvo-cli's screen: the session's view on a console. The BASIC pane (a
// program's output) and the prompt box go to handlers of the command; message
// boxes are kept. The command reads what a dialogue did from its outcome,
// never from the terminal pane, which with --verbose is copied to standard
// error as it comes, with the message boxes.
#pragma once

#include "session/KorvoView.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

class KorvoConsoleView : public KorvoView {
public:
    // The BASIC pane's text, the prompt box's text and the user-input dialog.
    std::function<void(const QString &)> basicText;
    std::function<void(const QString &)> promptText;
    std::function<QString(bool *ctrlC)> askLine;
    // A question (Yes or No); without a handler the answer is No.
    std::function<bool(const QString &caption, const QString &text)> confirm;
    // Copy the terminal pane and message boxes to standard error, or to
    // mirrorText when it is set.
    bool mirrorTerminal = false;
    std::function<void(const QString &)> mirrorText;
    // Message boxes shown so far ("caption: text").
    QStringList messages;

    void AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR colour) override;
    qint64 PaneLength(EKorvoPANE pane) const override { return mLength[pane]; }
    void DropFront(EKorvoPANE pane, qint64 count) override;
    void ClearPane(EKorvoPANE pane) override { mLength[pane] = 0; }
    void ReplaceLastLine(EKorvoPANE, const QString &) override {}
    void ShowField(EKorvoFIELD, const QString &) override {}
    void ShowLamps(const KorvoLamps &) override {}
    void ShowLoopbackCaption(const QString &) override {}
    void ShowMessage(const QString &caption, const QString &text) override;
    bool Confirm(const QString &caption, const QString &text) override
    {
        return confirm && confirm(caption, text);
    }
    QString AskUserInput(bool *ctrlC) override;
    QString ClipboardText() override { return QString(); }

private:
    void Mirror(const QString &text);
    qint64 mLength[KORVO_PANE_COUNT] = {};
};

// Writes text to a standard stream as the bytes the pane shows (one byte per
// character) and flushes it.
void KorvoWriteConsole(FILE *stream, const QString &text);
// The errno of the first write of KorvoWriteConsole to standard output or
// standard error that failed; 0 when none did.
int KorvoConsoleError(FILE *stream);
