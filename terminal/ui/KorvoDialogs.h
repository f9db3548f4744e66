// Korvo's small dialogs: "User Input" (a running program asks for a line),
// the box that suspends the session while Pelvo runs, and the user-key
// download's parameters.
#pragma once

#include "session/TWinManager.h"

#include <QDialog>

#include <functional>

class KorvoPane;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProcess;
class QPushButton;
class QTimer;

// "User Input": the prompt box, the input edit and the hint. Enter closes it
// with OK; Ctrl+C closes it too and marks the answer as aborted.
class TfrmUserLine : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUserLine(QWidget *parent = nullptr);
    // Clears the input, shows the dialog modally and answers the typed line;
    // *ctrlC tells whether Ctrl+C ended it.
    QString Ask(bool *ctrlC);

    KorvoPane *Prompt = nullptr;
    QLineEdit *edInput = nullptr;
    QPushButton *btnOK = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool mfCtrlC = false;
};

// The box shown while the upgrader runs: a message, "Quit Korvo", and a timer
// that closes the box when the upgrader's process has ended.
class TfrmModalBox : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModalBox(QWidget *parent = nullptr);
    // Shows the box modally until process ends (polled every 500 ms) or
    // "Quit Korvo" is pressed; answers false for the latter.
    bool WaitFor(QProcess *process);

    QLabel *lblMessage = nullptr;
    QPushButton *btnQuit = nullptr;
    QTimer *tmrPoll = nullptr;

private:
    QProcess *mpProcess = nullptr;
    bool mfQuit = false;
};

// "User Config Key: Download Parameters".
class TfrmUserConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUserConfig(QWidget *parent = nullptr);
    // The parameters of the last "Download" that passed the checks.
    const TWinManager::UserKeyParameters &Parameters() const { return mParameters; }
    // Asks for the key file (the "..." button); tests replace it.
    std::function<QString()> askFile;

    QLineEdit *edStartKey = nullptr;
    QLineEdit *edMaxBytes = nullptr;
    QCheckBox *cbMarker = nullptr;
    QLineEdit *edFile = nullptr;
    QPushButton *btnBrowse = nullptr;
    QLabel *lblStatus = nullptr;
    QPlainTextEdit *mmoExplanation = nullptr;
    QPushButton *btnDownload = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    void btnBrowseClick();
    void btnDownloadClick();
    void btnCancelClick();

private:
    TWinManager::UserKeyParameters mParameters;
};
