// The Config tab as a settings page of its own: the connection (serial or
// TCP), the line terminator, the logs, the download and pane settings. It
// shows settings, reads them back, names the first value that is not valid
// and shows again the ones in effect; the main window decides what to open
// with them and wires the buttons.
#pragma once

#include "session/KorvoComms.h"

#include <QWidget>

class KorvoPanels;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class KorvoConfigPage : public QWidget {
    Q_OBJECT
public:
    explicit KorvoConfigPage(QWidget *parent = nullptr);

    // The connection settings the controls show.
    COMMS_PARAMETERS Settings() const;
    // Shows connection settings and the line terminator.
    void ShowSettings(const COMMS_PARAMETERS &comms, int terminator);
    // The settings of a first start: COM empty, 115200,N,8,1, no handshake,
    // a TCP client.
    void Reset();
    void ShowTransport(int transport);
    // The first value that is not valid, named by its field; "" when all are.
    QString Problem(const COMMS_PARAMETERS &settings) const;
    // The COM box lists the serial devices there are now, keeping its text.
    void FillComList();
    // The status bar's message panel: a text, or what is wrong with settings
    // of a transport.
    void ShowStatus(const QString &text);
    void ShowInvalid(int transport);
    // A connection control was edited since the last Reset or ShowSettings
    // (or since the window said the settings were taken).
    bool Changed() const { return mfChanged; }
    void SetChanged(bool changed) { mfChanged = changed; }

    QPushButton *btnCommsOK = nullptr;
    QPushButton *btnCommsCancel = nullptr;
    QPushButton *btnCommsQuit = nullptr;
    QGroupBox *rgTransport = nullptr;
    QRadioButton *rbComport = nullptr;
    QRadioButton *rbTcpSocket = nullptr;
    QWidget *pnlSerial = nullptr;
    QWidget *pnlSocket = nullptr;
    QComboBox *cbCOM = nullptr;
    QComboBox *cbBaud = nullptr;
    QComboBox *cbParity = nullptr;
    QComboBox *cbStopBits = nullptr;
    QComboBox *cbDataBits = nullptr;
    QComboBox *cbHandshaking = nullptr;
    QCheckBox *cbPoll = nullptr;
    QCheckBox *cbClient = nullptr;
    QLineEdit *edIPAddress = nullptr;
    QLineEdit *edTcpPort = nullptr;
    QButtonGroup *rgTerminator = nullptr;
    QLineEdit *edLogName = nullptr;
    QCheckBox *cbAppend = nullptr;
    QCheckBox *cbTimestamps = nullptr;
    QLineEdit *edEventsName = nullptr;
    QCheckBox *cbTraceBasic = nullptr;
    QCheckBox *cbUseFwrh = nullptr;
    QLineEdit *edMaxFwrh = nullptr;
    QLineEdit *edPaneSize = nullptr;
    KorvoPanels *ConfigStatus = nullptr;

private:
    bool mfChanged = false;
};
