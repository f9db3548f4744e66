// The configuration dialog: platform, serial port, serial settings and the
// upgrade file, checked as they change. It works on a copy of the option
// record; the caller takes the values back after OK.
#pragma once

#include "ui/AtConfig.h"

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
    void SettingsChange();

private:
    void ShowCheck(int checkCode);

    PelvoPortTest m_portTest;
    std::function<QStringList()> m_portLister;
    AtConfig m_config;
    bool m_filling = false;
    QFormLayout *m_form = nullptr;
};
