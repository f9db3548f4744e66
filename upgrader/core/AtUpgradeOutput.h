// What the upgrade core (file reader, boot-loader classes, port waits) needs
// from the user interface. The windowed program's AtUpgradeUI implements it;
// tests and the benchmark use their own implementations.
//
// The core never formats user texts itself: it names a message by its number
// in the message table (0..80) and hands over the argument that fills the
// message's %s / %d / %u. Numbers the core uses:
//   20 26 51 52 53(caption) 64 65 58 61    entering the boot loader
//   21 (version "%d.%d") 22 23 24          synchronising
//   54 55 56 57                            entry hints after a failed connect
//   36 (failure text) 37 38 39 40          unexpected loader replies
//   47 48                                  writing / erasing
//   68 69                                  query and its answer
//   25 (result name)                       a failed upgrade
//   41..46                                 success, per platform
#pragma once

#include <QString>
#include <QtGlobal>

class AtUpgradeOutput {
public:
    virtual ~AtUpgradeOutput() = default;

    // Adds message n of the table as a new line (n above 80 is ignored).
    virtual void ShowMessage(int n) = 0;
    // Message n formatted with a text argument (its %s).
    virtual void ShowMessageText(int n, const QString &text) = 0;
    // Message n formatted with a number argument (its %d or %u).
    virtual void ShowMessageNumber(int n, long number) = 0;

    // A modal OK/Cancel box with message textNo as text and message captionNo
    // as caption. Answers true for OK.
    virtual bool AskOkCancel(int textNo, int captionNo) = 0;

    // Step bar (the current step) and overall bar (the whole run).
    // Show: hide, set the range, set the position to min, show. Values can
    // exceed the int range for very large files; the bars scale them.
    virtual void StepShow(qint64 min, qint64 max) = 0;
    virtual void StepSet(qint64 position) = 0;
    virtual void StepHide() = 0;
    virtual void TotalShow(qint64 min, qint64 max) = 0;
    virtual void TotalSet(qint64 position) = 0;
    virtual void TotalHide() = 0;

    // True once the main window is being closed: every wait then ends with
    // QVF_USER_CLOSE.
    virtual bool IsClosing() const = 0;
};
