// The one output object of the upgrader: shows numbered messages in their
// colours in the main window's message area, drives the start button and the
// two progress bars, and mirrors every message into the trace as
// "###UI### %s". It only knows the widgets it is bound to.
#pragma once

#include "core/AtUpgradeOutput.h"
#include "core/QvfResults.h"

#include <QString>

#include <functional>

class PelvoTraceLog;
class QProgressBar;
class QPushButton;
class QTextEdit;

class AtUpgradeUI : public AtUpgradeOutput {
public:
    struct Widgets {
        QTextEdit *messageArea = nullptr;
        QPushButton *startButton = nullptr;
        QProgressBar *stepBar = nullptr;
        QProgressBar *totalBar = nullptr;
    };

    // Binds the widgets and the source of the closing flag; the widgets must
    // outlive this object (or be unbound with Bind({}, {})).
    void Bind(const Widgets &widgets, std::function<bool()> isClosing);
    void SetTrace(PelvoTraceLog *trace) { mpTrace = trace; }

    void ShowMessage(int n) override;
    void ShowMessageText(int n, const QString &text) override;
    void ShowMessageNumber(int n, long number) override;
    bool AskOkCancel(int textNo, int captionNo) override;

    void StepShow(qint64 min, qint64 max) override;
    void StepSet(qint64 position) override;
    void StepHide() override;
    void TotalShow(qint64 min, qint64 max) override;
    void TotalSet(qint64 position) override;
    void TotalHide() override;

    bool IsClosing() const override;

    // Text of message n, or "GetText" above 80 (captions and box texts).
    static QString MessageText(int n);
    static QString ResultName(QvfResult code);

    void ShowStartButton(int n, bool enabled);
    void SetStartButtonVisible(bool visible);

    // Waits ms milliseconds keeping the windows alive; with showBar the step
    // bar shows the elapsed time. QVF_USER_CLOSE at once when closing.
    QvfResult DelayWithProgress(int ms, bool showBar);

private:
    // A progress bar over a 64-bit range: values are shifted right until the
    // range fits the bar's int.
    struct BarScale {
        qint64 min = 0;
        int shift = 0;
    };
    static void BarShow(QProgressBar *bar, BarScale &scale, qint64 min, qint64 max);
    static void BarSet(QProgressBar *bar, const BarScale &scale, qint64 position);
    static void BarHide(QProgressBar *bar);
    void AddLine(int n, const QString &text);

    Widgets mWidgets;
    std::function<bool()> mIsClosing;
    PelvoTraceLog *mpTrace = nullptr;
    BarScale mStepScale;
    BarScale mTotalScale;
};
