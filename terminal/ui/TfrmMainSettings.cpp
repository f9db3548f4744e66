// What Korvo remembers between runs (QSettings, an INI file in the user's
// configuration folder): the Config tab's settings, which after a session
// are the last connection, and the terminal pane's font. They are read at
// start-up after the variant's defaults and before the command line, whose
// options win; they are written when the window closes.
#include "ui/TfrmMain.h"

#include "ui/KorvoConfigPage.h"
#include "ui/KorvoPane.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>

namespace {

// Each call opens the same INI store in the user's configuration folder, so values written by
// SaveSettings are the ones the next RestoreSettings reads.
QSettings Store()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Veltra"),
                     QStringLiteral("Korvo"));
}

// The text controls of the Config tab and their keys.
struct TextControl {
    const char *key;
    QComboBox *KorvoConfigPage::*combo;
    QLineEdit *KorvoConfigPage::*edit;
};
// Keys are stored inside the "config" group, so "baud", for example, lands in the INI file as
// config/baud.
const TextControl kTexts[] = {
    {"com", &KorvoConfigPage::cbCOM, nullptr},
    {"baud", &KorvoConfigPage::cbBaud, nullptr},
    {"parity", &KorvoConfigPage::cbParity, nullptr},
    {"stopBits", &KorvoConfigPage::cbStopBits, nullptr},
    {"dataBits", &KorvoConfigPage::cbDataBits, nullptr},
    {"handshaking", &KorvoConfigPage::cbHandshaking, nullptr},
    {"ipAddress", nullptr, &KorvoConfigPage::edIPAddress},
    {"tcpPort", nullptr, &KorvoConfigPage::edTcpPort},
    {"logName", nullptr, &KorvoConfigPage::edLogName},
    {"eventsName", nullptr, &KorvoConfigPage::edEventsName},
    {"maxFwrh", nullptr, &KorvoConfigPage::edMaxFwrh},
};
// The check boxes are kept apart from kTexts because they store a bool rather than text.
const struct {
    const char *key;
    QCheckBox *KorvoConfigPage::*box;
} kBoxes[] = {
    {"poll", &KorvoConfigPage::cbPoll},       {"client", &KorvoConfigPage::cbClient},
    {"append", &KorvoConfigPage::cbAppend},   {"traceBasic", &KorvoConfigPage::cbTraceBasic},
    {"useFwrh", &KorvoConfigPage::cbUseFwrh}, {"timestamps", &KorvoConfigPage::cbTimestamps},
};

} // namespace

void TfrmMain::RestoreSettings()
{
    // With remembering switched off, the controls keep the variant's defaults, and SaveSettings
    // writes nothing either.
    if (!rememberSettings)
        return;
    QSettings settings = Store();
    settings.beginGroup(QStringLiteral("config"));
    for (const TextControl &control : kTexts) {
        const QString key = QLatin1String(control.key);
        // A key that is missing leaves its control at its default, so a first run with no INI file
        // changes nothing.
        if (!settings.contains(key))
            continue;
        const QString text = settings.value(key).toString();
        // On a combo box, setCurrentText changes the edit text if the box is editable; otherwise
        // it selects the item with matching text, if there is one.
        if (control.combo)
            (ConfigPage->*control.combo)->setCurrentText(text);
        else
            (ConfigPage->*control.edit)->setText(text);
    }
    for (const auto &box : kBoxes) {
        const QString key = QLatin1String(box.key);
        if (settings.contains(key))
            (ConfigPage->*box.box)->setChecked(settings.value(key).toBool());
    }
    if (settings.contains(QStringLiteral("transport")))
        ConfigPage->ShowTransport(settings.value(QStringLiteral("transport")).toInt());
    // A missing key gives terminator 0, and button() answers null for an id no radio button has,
    // so an unknown stored id leaves both the radio group and the session unchanged.
    const int terminator = settings.value(QStringLiteral("terminator"), 0).toInt();
    if (QAbstractButton *button = ConfigPage->rgTerminator->button(terminator)) {
        button->setChecked(true);
        // The session's terminator is set here directly, not only through the radio button.
        mpSession->SetLineTerminator(terminator);
    }
    // The group is closed first because the font key lives outside "config", under "terminal".
    settings.endGroup();
    QFont font;
    const QString fontText = settings.value(QStringLiteral("terminal/font")).toString();
    // Empty or unparsable font text keeps the pane's current font.
    if (!fontText.isEmpty() && font.fromString(fontText))
        Terminal->setFont(font);
    // The session's flags are copied from the controls even when nothing was stored, so the
    // session always matches what the Config tab shows.
    mpSession->traceBasicTraffic = ConfigPage->cbTraceBasic->isChecked();
    mpSession->useFwrh = ConfigPage->cbUseFwrh->isChecked();
    mpSession->chunkLimitText = ConfigPage->edMaxFwrh->text();
    mpSession->logs.timestamps = ConfigPage->cbTimestamps->isChecked();
}

void TfrmMain::SaveSettings()
{
    // Nothing is written until start-up is done, so a window closed before then leaves the stored
    // settings as they were.
    if (!rememberSettings || !mfStartupDone)
        return;
    QSettings settings = Store();
    settings.beginGroup(QStringLiteral("config"));
    // Every key is written on each save, so the next restore finds all of them.
    for (const TextControl &control : kTexts)
        settings.setValue(QLatin1String(control.key),
                          control.combo ? (ConfigPage->*control.combo)->currentText()
                                        : (ConfigPage->*control.edit)->text());
    for (const auto &box : kBoxes)
        settings.setValue(QLatin1String(box.key), (ConfigPage->*box.box)->isChecked());
    // Transport is stored as socket when the TCP radio is checked and as serial otherwise;
    // RestoreSettings hands the number back to ShowTransport.
    settings.setValue(QStringLiteral("transport"), ConfigPage->rbTcpSocket->isChecked()
                                                       ? KORVO_TRANSPORT_SOCKET
                                                       : KORVO_TRANSPORT_SERIAL);
    // The terminator is read from the session rather than from the radio group.
    settings.setValue(QStringLiteral("terminator"), mpSession->LineTerminator());
    settings.endGroup();
    settings.setValue(QStringLiteral("terminal/font"), Terminal->font().toString());
    // sync writes the file now instead of waiting for the QSettings object to be destroyed.
    settings.sync();
}
