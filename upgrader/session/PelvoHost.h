// What the session asks of the windows, and nothing more: the narrow
// interface between the session (which knows no widget) and the window set.
// PelvoWindows implements it with widgets.
#pragma once

struct AtConfig;

// The window-level services the session needs.
class PelvoHost {
public:
    virtual ~PelvoHost() = default;

    // The Usage window, modal; the main window is hidden meanwhile.
    virtual void ShowUsage() = 0;
    // The configuration dialog, modal, prefilled from config with the message
    // for reasonCode; the main window is hidden meanwhile. False when the
    // user quits; otherwise config holds the dialog's values.
    virtual bool RunConfigDialog(AtConfig &config, int reasonCode, bool loaderMode) = 0;
    virtual void ShowTraceWindow() = 0;
    // During a run the start and Quit buttons are hidden and the message area
    // has no scroll bar; afterwards Quit and the scroll bar come back.
    virtual void SetRunning(bool running) = 0;
    // Offers the start button with message n as its caption.
    virtual void ShowStartButton(int n) = 0;
    virtual void CloseProgram() = 0;
};
