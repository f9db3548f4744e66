// What the session shows and asks, and nothing more: the narrow interface
// between the session (which knows no widget) and a screen. The main window
// implements it with widgets, korvo-cli on a console, the tests with a
// recorder.
#pragma once

#include <QString>

// The text panes: the terminal display, the BASIC display, and the prompt box
// of the user-input dialog.
enum EKorvoPANE { KORVO_PANE_TERMINAL, KORVO_PANE_BASIC, KORVO_PANE_PROMPT };
inline constexpr int KORVO_PANE_COUNT = 3;

// Text colours: the pane's own (white on the terminal's black, black on the
// BASIC pane's white) and the grey of notices.
enum EKorvoCOLOUR { KORVO_COLOUR_TEXT, KORVO_COLOUR_NOTE };

// Status-bar fields: the connection text (panel 0 of every bar), the peer's
// address (panel 1), the engine state (panel 2 of the BASIC bar), and the two
// byte counters (panels 4 and 6).
enum EKorvoFIELD {
    KORVO_FIELD_CONNECTION,
    KORVO_FIELD_PEER,
    KORVO_FIELD_ENGINE_STATE,
    KORVO_FIELD_TX_COUNT,
    KORVO_FIELD_RX_COUNT,
};

enum EKorvoLAMPCOLOUR { KORVO_LAMP_WHITE, KORVO_LAMP_GREEN, KORVO_LAMP_RED };

// The modem-line lamps. A serial port shows the four lamps (and the RTS, DTR
// and BREAK boxes); a socket shows only the "CONNECTED" lamp.
struct KorvoLamps {
    bool socket = false;
    EKorvoLAMPCOLOUR cts = KORVO_LAMP_WHITE;
    EKorvoLAMPCOLOUR dsr = KORVO_LAMP_WHITE;
    EKorvoLAMPCOLOUR dcd = KORVO_LAMP_WHITE;
    EKorvoLAMPCOLOUR ri = KORVO_LAMP_WHITE;
    EKorvoLAMPCOLOUR connected = KORVO_LAMP_RED; // socket only
    // The socket lamp's label: "CONNECTED", "CONNECTING", "LISTENING" or
    // "DISCONNECTED".
    QString connectedText = QStringLiteral("DISCONNECTED");
    bool operator==(const KorvoLamps &) const = default;
};

class KorvoView {
public:
    virtual ~KorvoView() = default;

    // Adds text at the end of a pane in a colour (the caret follows).
    virtual void AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR colour) = 0;
    // Characters the pane holds, and dropping the oldest of them: the session
    // keeps a pane within its bound with these.
    virtual qint64 PaneLength(EKorvoPANE pane) const = 0;
    virtual void DropFront(EKorvoPANE pane, qint64 count) = 0;
    virtual void ClearPane(EKorvoPANE pane) = 0;
    // Replaces the pane's last line (a recalled command).
    virtual void ReplaceLastLine(EKorvoPANE pane, const QString &text) = 0;

    virtual void ShowField(EKorvoFIELD field, const QString &text) = 0;
    virtual void ShowLamps(const KorvoLamps &lamps) = 0;
    // The caption of the loopback menu item.
    virtual void ShowLoopbackCaption(const QString &caption) = 0;
    // A modal message box.
    virtual void ShowMessage(const QString &caption, const QString &text) = 0;
    // A modal question with Yes and No; answers Yes. A view that cannot ask
    // answers No, so that nothing is done that was not chosen.
    virtual bool Confirm(const QString &caption, const QString &text)
    {
        (void)caption;
        (void)text;
        return false;
    }
    // The user-input dialog, modal; its prompt box already shows the prompt.
    // Answers the typed line; *ctrlC is set when Ctrl+C ended it.
    virtual QString AskUserInput(bool *ctrlC) = 0;
    // The clipboard's text (for a paste into a pane).
    virtual QString ClipboardText() = 0;
};
