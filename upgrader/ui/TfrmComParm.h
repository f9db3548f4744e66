// The configuration dialog: platform, serial port, serial settings and the
// upgrade file, checked as they change. It works on a copy of the option
// record; the caller takes the values back after OK.
#pragma once

#include "session/AtConfig.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfrmComParm : public QDialog {
    Q_OBJECT
public:
    explicit TfrmComParm(PelvoPortTest portTest, QWidget *parent = nullptr);

    // Lists the serial ports offered in the COM box (by default the ports the
    // system reports).
    void SetPortLister(std::function<QStringList()> lister) { m_portLister = std::move(lister); }

    // Refills the COM box, prefills every field from the record and shows the
    // message for the reason code (none for 0). In loader mode only the COM
    // port and the file are shown; the serial settings only when one of them
    // is the reason.
    void Prepare(const AtConfig &config, int reasonCode, bool loaderMode);

    // The record with the dialog's COM port, baud, data bits, stop bits,
    // parity and file; after OK also its target and check boxes.
    AtConfig Values() const;

    QComboBox *cmbPlatform = nullptr;
    QComboBox *cmbComPort = nullptr;
    QComboBox *cmbBaudrate = nullptr;
    QComboBox *cmbParity = nullptr;
    QComboBox *cmbStopBits = nullptr;
    QComboBox *cmbDataBits = nullptr;
    QLineEdit *txtSmuFile = nullptr;
    QPushButton *btnFile = nullptr;
    QPlainTextEdit *txtMessage = nullptr;
    QCheckBox *chkAutoMode = nullptr;
    QCheckBox *chkInLoaderMode = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnQuit = nullptr;

public slots:
    void btnOKClick();
    void btnQuitClick();
    void btnFileClick();
    void chkAutoModeClick();
    void chkInLoaderModeClick();
    // A committed change (a choice from a list, Enter in or leaving a text
    // field, a chosen file): the check with port test, unless the values are
    // those last checked.
    void SettingsChange();
    // Typing in a text field: the check without a new port test.
    void SettingsEdited();

protected:
    void done(int result) override;

private:
    void ShowCheck(int checkCode);
    void FitHeight();
    // The check, with a new port test or with the last test's answer.
    int Check(bool testPort);
    int FullCheck();
    // OK after a passed check: sets the target and closes.
    void Finish(int checkCode);
    // The checked values as one text, to see whether they changed.
    QString CheckedKey() const;

    PelvoPortTest m_portTest;
    std::function<QStringList()> m_portLister;
    AtConfig m_config;
    bool m_filling = false;
    bool m_checking = false;  // a check with port test is running
    bool m_recheck = false;   // a change was committed meanwhile
    bool m_okPending = false; // OK was clicked meanwhile
    bool m_closed = false;    // the dialog was closed meanwhile
    bool m_portKnown = false;
    QString m_portTested; // port of the last port test and its answer
    int m_portResult = 0;
    QString m_checkedKey; // values of the last check with port test
    QString m_freshKey;   // the same, until the event loop turns
    int m_freshCode = 0;
    QFormLayout *m_form = nullptr;
};
