// Pelvo's main window: banner, Quit and start buttons, the two progress bars
// and the message area. It only shows things and passes clicks on; the
// session decides what they do.
#pragma once

#include <QMainWindow>

class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);

    // True from the moment the window is asked to close; every wait checks it.
    bool IsClosing() const { return m_closing; }

    // While a run goes on the buttons are hidden and the message area loses
    // its scroll bar; afterwards Quit and the scroll bar come back.
    void SetRunning(bool running);

    QTextEdit *MessageArea = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnOK = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QProgressBar *ProgressBar2 = nullptr;
    QTimer *tmrStartup = nullptr;

signals:
    void StartupDue();
    void StartRequested();
    void Closing();

public slots:
    void btnOKClick();
    void btnCancelClick();
    void tmrStartupTimer();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_closing = false;
};
