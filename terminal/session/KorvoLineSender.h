// What the automation window and the file player need of the session: a line
// sent as typed, whether a module dialogue holds the port, and a note in the
// terminal pane. The session (TWinManager) implements it; the windows that
// send lines know nothing else of it.
#pragma once

#include <QString>

class KorvoLineSender {
public:
    virtual ~KorvoLineSender() = default;

    // Sends one line through the terminal: echoed in the terminal pane and
    // the text log when local echo is on, then the text and the line
    // terminator, or the de-escaped bytes alone. False, sending nothing,
    // while a module dialogue runs, whose answers the line would disturb.
    virtual bool SendLine(const QString &text, bool deEscape) = 0;
    virtual bool DialogueRunning() const = 0;
    // A grey note in the terminal pane.
    virtual void ShowNote(const QString &text) = 0;
};
