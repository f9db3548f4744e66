// What Korvo remembers between runs (QSettings, an INI file in the user's
// configuration folder): the Config tab's settings, which after a session
// are the last connection, and the terminal pane's font. They are read at
// start-up after the variant's defaults and before the command line, whose
// options win; they are written when the window closes.
#include "ui/TfrmMain.h"

#include "ui/KorvoPane.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>

namespace {

QSettings Store()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Veltra"),
                     QStringLiteral("Korvo"));
}

// The text controls of the Config tab and their keys.
struct TextControl {
    const char *key;
    QComboBox *TfrmMain::*combo;
    QLineEdit *TfrmMain::*edit;
};
const TextControl kTexts[] = {
    {"com", &TfrmMain::cbCOM, nullptr},
    {"baud", &TfrmMain::cbBaud, nullptr},
    {"parity", &TfrmMain::cbParity, nullptr},
    {"stopBits", &TfrmMain::cbStopBits, nullptr},
    {"dataBits", &TfrmMain::cbDataBits, nullptr},
    {"handshaking", &TfrmMain::cbHandshaking, nullptr},
    {"ipAddress", nullptr, &TfrmMain::edIPAddress},
    {"tcpPort", nullptr, &TfrmMain::edTcpPort},
    {"logName", nullptr, &TfrmMain::edLogName},
    {"eventsName", nullptr, &TfrmMain::edEventsName},
    {"maxFwrh", nullptr, &TfrmMain::edMaxFwrh},
};
const struct {
    const char *key;
    QCheckBox *TfrmMain::*box;
} kBoxes[] = {
    {"poll", &TfrmMain::cbPoll},       {"client", &TfrmMain::cbClient},
    {"append", &TfrmMain::cbAppend},   {"traceBasic", &TfrmMain::cbTraceBasic},
    {"useFwrh", &TfrmMain::cbUseFwrh}, {"timestamps", &TfrmMain::cbTimestamps},
};

} // namespace

void TfrmMain::RestoreSettings()
{
    if (!rememberSettings)
        return;
    QSettings settings = Store();
    settings.beginGroup(QStringLiteral("config"));
    for (const TextControl &control : kTexts) {
        const QString key = QLatin1String(control.key);
        if (!settings.contains(key))
            continue;
        const QString text = settings.value(key).toString();
        if (control.combo)
            (this->*control.combo)->setCurrentText(text);
        else
            (this->*control.edit)->setText(text);
    }
    for (const auto &box : kBoxes) {
        const QString key = QLatin1String(box.key);
        if (settings.contains(key))
            (this->*box.box)->setChecked(settings.value(key).toBool());
    }
    if (settings.contains(QStringLiteral("transport")))
        SetTransportItem(settings.value(QStringLiteral("transport")).toInt());
    const int terminator = settings.value(QStringLiteral("terminator"), 0).toInt();
    if (QAbstractButton *button = rgTerminator->button(terminator)) {
        button->setChecked(true);
        mpSession->SetLineTerminator(terminator);
    }
    settings.endGroup();
    QFont font;
    const QString fontText = settings.value(QStringLiteral("terminal/font")).toString();
    if (!fontText.isEmpty() && font.fromString(fontText))
        Terminal->setFont(font);
    mpSession->traceBasicTraffic = cbTraceBasic->isChecked();
    mpSession->useFwrh = cbUseFwrh->isChecked();
    mpSession->chunkLimitText = edMaxFwrh->text();
    mpSession->logs.timestamps = cbTimestamps->isChecked();
}

void TfrmMain::SaveSettings()
{
    if (!rememberSettings || !mfStartupDone)
        return;
    QSettings settings = Store();
    settings.beginGroup(QStringLiteral("config"));
    for (const TextControl &control : kTexts)
        settings.setValue(QLatin1String(control.key), control.combo
                                                          ? (this->*control.combo)->currentText()
                                                          : (this->*control.edit)->text());
    for (const auto &box : kBoxes)
        settings.setValue(QLatin1String(box.key), (this->*box.box)->isChecked());
    settings.setValue(QStringLiteral("transport"),
                      rbTcpSocket->isChecked() ? KORVO_TRANSPORT_SOCKET : KORVO_TRANSPORT_SERIAL);
    settings.setValue(QStringLiteral("terminator"), mpSession->LineTerminator());
    settings.endGroup();
    settings.setValue(QStringLiteral("terminal/font"), Terminal->font().toString());
    settings.sync();
}
