// The configuration dialog.
#include "ui/TfrmComParm.h"

#include "session/PelvoMessages.h"
#include "ui/PelvoBanner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTimer>
#include <QVBoxLayout>

// Collects each port's system location rather than its short name; m_portLister supplies this list
// to the COM box.
static QStringList SystemPorts()
{
    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    return ports;
}

static QComboBox *MakeCombo(QWidget *parent, const char *name, const QStringList &items,
                            bool editable)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->addItems(items);
    combo->setEditable(editable);
    return combo;
}

// m_portTest may be empty; Check then treats every port as passing.
TfrmComParm::TfrmComParm(PelvoPortTest portTest, QWidget *parent)
    : QDialog(parent), m_portTest(std::move(portTest)), m_portLister(SystemPorts)
{
    setObjectName(QStringLiteral("frmComParm"));
    setWindowTitle(PelvoWindowTitle(QStringLiteral(" : Configuration Options")));

    // The platform box is editable, so Finish maps whatever text was typed through
    // PelvoTargetFromName.
    cmbPlatform = MakeCombo(this, "cmbPlatform", {"KX11", "KX12", "KX31(9600)", "KX31"}, true);
    cmbComPort = MakeCombo(this, "cmbComPort", {}, true);
    cmbBaudrate = MakeCombo(this, "cmbBaudrate",
                            {"1200", "2400", "4800", "9600", "14400", "28800", "38400", "57600",
                             "115200", "230400", "460800", "921600"},
                            true);
    cmbParity = MakeCombo(this, "cmbParity", {"None", "Odd", "Even"}, false);
    cmbStopBits = MakeCombo(this, "cmbStopBits", {"1", "2"}, false);
    cmbDataBits = MakeCombo(this, "cmbDataBits", {"7", "8"}, false);

    txtSmuFile = new QLineEdit(this);
    txtSmuFile->setObjectName(QStringLiteral("txtSmuFile"));
    btnFile = new QPushButton(QStringLiteral("..."), this);
    btnFile->setObjectName(QStringLiteral("btnFile"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(txtSmuFile, 1);
    fileRow->addWidget(btnFile);

    auto *comRow = new QHBoxLayout;
    comRow->addWidget(cmbComPort, 1);
    comRow->addWidget(new QLabel(QStringLiteral("1..255"), this));

    txtMessage = new QPlainTextEdit(this);
    txtMessage->setObjectName(QStringLiteral("txtMessage"));
    txtMessage->setReadOnly(true);
    txtMessage->setStyleSheet(QStringLiteral("color: red;"));
    txtMessage->setMaximumHeight(80);

    chkAutoMode = new QCheckBox(QStringLiteral("Do not ask for confirmation"), this);
    chkAutoMode->setObjectName(QStringLiteral("chkAutoMode"));
    // Both check boxes stay hidden, but Prepare still loads their state and clicks still copy it
    // into m_config.
    chkAutoMode->hide();
    chkInLoaderMode = new QCheckBox(QStringLiteral("Already in Loader Mode"), this);
    chkInLoaderMode->setObjectName(QStringLiteral("chkInLoaderMode"));
    chkInLoaderMode->hide();

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnQuit = new QPushButton(QStringLiteral("Quit"), this);
    btnQuit->setObjectName(QStringLiteral("btnQuit"));

    m_form = new QFormLayout;
    m_form->addRow(QStringLiteral("Platform"), cmbPlatform);
    m_form->addRow(QStringLiteral("COM"), comRow);
    m_form->addRow(QStringLiteral("Baudrate"), cmbBaudrate);
    m_form->addRow(QStringLiteral("Parity"), cmbParity);
    m_form->addRow(QStringLiteral("Stop Bits"), cmbStopBits);
    m_form->addRow(QStringLiteral("Data Bits"), cmbDataBits);
    m_form->addRow(QStringLiteral("Upgrade File"), fileRow);
    // The serial rows start hidden; only ShowCheck reveals them, for a serial failure reason.
    for (QWidget *serial : {cmbBaudrate, cmbParity, cmbStopBits, cmbDataBits})
        m_form->setRowVisible(serial, false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(chkAutoMode);
    buttons->addWidget(chkInLoaderMode);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnQuit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PelvoCreateBanner(this));
    layout->addLayout(m_form);
    layout->addWidget(txtMessage);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TfrmComParm::btnOKClick);
    connect(btnQuit, &QPushButton::clicked, this, &TfrmComParm::btnQuitClick);
    connect(btnFile, &QPushButton::clicked, this, &TfrmComParm::btnFileClick);
    connect(chkAutoMode, &QCheckBox::clicked, this, &TfrmComParm::chkAutoModeClick);
    connect(chkInLoaderMode, &QCheckBox::clicked, this, &TfrmComParm::chkInLoaderModeClick);
    // A choice from a list is a committed change; typing into a text field
    // only runs the quick check, the port test waits until the field is
    // committed (Enter, leaving it, OK).
    for (QComboBox *combo : {cmbParity, cmbStopBits, cmbDataBits})
        connect(combo, &QComboBox::currentIndexChanged, this, &TfrmComParm::SettingsChange);
    for (QComboBox *combo : {cmbComPort, cmbBaudrate}) {
        // With NoInsert, typed text is never added to the list. Each keystroke runs the quick
        // check, while choosing an item or finishing the edit (Enter or focus loss) commits and
        // runs the full check.
        combo->setInsertPolicy(QComboBox::NoInsert);
        connect(combo, &QComboBox::currentTextChanged, this, &TfrmComParm::SettingsEdited);
        connect(combo, &QComboBox::activated, this, &TfrmComParm::SettingsChange);
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, &TfrmComParm::SettingsChange);
    }
    connect(txtSmuFile, &QLineEdit::textChanged, this, &TfrmComParm::SettingsEdited);
    connect(txtSmuFile, &QLineEdit::editingFinished, this, &TfrmComParm::SettingsChange);
}

// The COM box is prefilled with a port number from 1 to 254 or a device path.
static QString PrefilledPort(const QString &comPort)
{
    // "3" is kept, while "0" or "300" becomes empty; text that is not a number is kept only if
    // PelvoComPortValid accepts it.
    bool isNumber = false;
    const int number = comPort.toInt(&isNumber);
    if (isNumber)
        return number >= 1 && number <= 254 ? comPort : QString();
    return PelvoComPortValid(comPort) ? comPort : QString();
}

void TfrmComParm::Prepare(const AtConfig &config, int reasonCode, bool loaderMode)
{
    // Resets all check state, so a reused dialog starts with no known port result, no fresh answer
    // and no pending OK.
    m_config = config;
    // While m_filling is set, the change handlers fired by filling the widgets below do nothing.
    m_filling = true;
    m_portKnown = false;
    m_checkedKey.clear();
    m_freshKey.clear();
    m_okPending = false;
    m_closed = false;

    cmbComPort->clear();
    // The port list is refreshed on every Prepare, with an empty first entry so that no port can
    // be chosen.
    cmbComPort->addItem(QString());
    cmbComPort->addItems(m_portLister());

    cmbPlatform->setCurrentText(PelvoTargetName(config.target));
    cmbComPort->setCurrentText(PrefilledPort(config.comPort));
    // A baud rate below 110, including 0, is shown as 115200.
    cmbBaudrate->setCurrentText(config.baud >= 110 ? QString::number(config.baud)
                                                   : QStringLiteral("115200"));
    cmbParity->setCurrentIndex(config.parity);
    // Data bits 7 and 8 map to indexes 0 and 1, and stop bits 1 and 2 to indexes 0 and 1; parity
    // is used directly as the index.
    cmbDataBits->setCurrentIndex(config.dataBits - 7);
    cmbStopBits->setCurrentIndex(config.stopBits - 1);
    txtSmuFile->setText(config.upgradeFile);
    chkAutoMode->setChecked(config.autoMode);
    chkInLoaderMode->setChecked(config.inLoader);
    // The platform row is hidden in loader mode.
    m_form->setRowVisible(cmbPlatform, !loaderMode);
    // The serial boxes stay hidden unless one of them is a reason the check
    // fails (now or later, see ShowCheck): a wrong value must be fixable here.
    for (QWidget *serial : {cmbBaudrate, cmbParity, cmbStopBits, cmbDataBits})
        m_form->setRowVisible(serial, false);

    m_filling = false;
    // The given reason code is shown as is; no check runs here.
    ShowCheck(reasonCode);
}

AtConfig TfrmComParm::Values() const
{
    // Starts from m_config, so fields not read from the form (target, autoMode, inLoader,
    // virtualPort) carry through. Non-numeric baud text becomes 0 through toInt.
    AtConfig values = m_config;
    values.comPort = cmbComPort->currentText().trimmed();
    values.baud = cmbBaudrate->currentText().trimmed().toInt();
    values.parity = PelvoParityFromText(cmbParity->currentText());
    values.dataBits = cmbDataBits->currentText().toInt();
    values.stopBits = cmbStopBits->currentText().toInt();
    values.upgradeFile = txtSmuFile->text();
    return values;
}

static bool IsSerialReason(int checkCode)
{
    // Relies on the serial reasons being the contiguous codes from PELVO_CHECK_BAUD to
    // PELVO_CHECK_STOP_BITS.
    return checkCode >= PELVO_CHECK_BAUD && checkCode <= PELVO_CHECK_STOP_BITS;
}

void TfrmComParm::ShowCheck(int checkCode)
{
    const int message = PelvoCheckMessage(checkCode);
    txtMessage->setPlainText(message < 0 ? QString()
                                         : QString::fromUtf8(PelvoMessageText(message)));
    // A negative message number means there is nothing to say, so the area is cleared and hidden.
    txtMessage->setVisible(message >= 0);
    // Serial rows are only revealed here, never hidden again; only Prepare hides them.
    if (IsSerialReason(checkCode)) {
        for (QWidget *serial : {cmbBaudrate, cmbParity, cmbStopBits, cmbDataBits})
            m_form->setRowVisible(serial, true);
    }
    FitHeight();
}

void TfrmComParm::FitHeight()
{
    // A shown dialog keeps its width; its height follows what it shows, so a
    // hidden message area leaves no gap.
    if (!isVisible() || !layout())
        return;
    // Activating the layout first makes sizeHint reflect visibility changes made just before.
    layout()->activate();
    resize(width(), sizeHint().height());
}

QString TfrmComParm::CheckedKey() const
{
    const AtConfig values = Values();
    // The fields are joined with the ASCII unit separator, so the key changes whenever any checked
    // value changes.
    return QStringList{values.comPort,
                       QString::number(values.baud),
                       QString::number(values.parity),
                       QString::number(values.dataBits),
                       QString::number(values.stopBits),
                       values.upgradeFile}
        .join(QChar(0x1F));
}

int TfrmComParm::Check(bool testPort)
{
    PelvoPortTest portTest;
    if (testPort) {
        // The full check calls the real port test and remembers its result for that port.
        portTest = [this](const AtConfig &config) {
            m_portResult = m_portTest ? m_portTest(config) : int(PELVO_CHECK_OK);
            m_portTested = config.comPort;
            m_portKnown = true;
            return m_portResult;
        };
    } else {
        // The quick check knows the port's state only from the last test.
        portTest = [this](const AtConfig &config) {
            // The quick check reuses the last result only for the same port and assumes OK for any
            // other, so typing back to a failing port shows its error again.
            return m_portKnown && config.comPort == m_portTested ? m_portResult
                                                                 : int(PELVO_CHECK_OK);
        };
    }
    // Both modes run PelvoCheckSettings on the current values; only the port lookup differs.
    return PelvoCheckSettings(Values(), portTest);
}

int TfrmComParm::FullCheck()
{
    // The port test keeps the window alive while it waits, so commits that
    // arrive meanwhile are noted and checked once it is done.
    m_checking = true;
    int checkCode = PELVO_CHECK_OK;
    do {
        m_recheck = false;
        m_checkedKey = CheckedKey();
        checkCode = Check(true);
    } while (m_recheck && CheckedKey() != m_checkedKey);
    m_checking = false;
    ShowCheck(checkCode);
    // Enter in a field commits it and then presses OK: until the event loop
    // turns, this check answers OK as well.
    m_freshKey = m_checkedKey;
    m_freshCode = checkCode;
    QTimer::singleShot(0, this, [this] { m_freshKey.clear(); });
    return checkCode;
}

void TfrmComParm::SettingsEdited()
{
    // Quick checks are skipped while filling and during a full check, so they cannot overwrite its
    // result.
    if (!m_filling && !m_checking)
        ShowCheck(Check(false));
}

void TfrmComParm::SettingsChange()
{
    if (m_filling)
        return;
    if (m_checking) {
        m_recheck = true;
        return;
    }
    // Leaving a field unchanged does not test the port again.
    if (CheckedKey() == m_checkedKey) {
        ShowCheck(Check(false));
        return;
    }
    int checkCode = FullCheck();
    if (m_okPending) {
        // OK was clicked while the port was tested (leaving a field for the
        // button commits it first): that test answers it.
        m_okPending = false;
        // The dialog may have been closed during the test, for example by Quit; its answer is then
        // dropped.
        if (m_closed)
            return;
        // If the values changed between the test and the OK, they are tested again before
        // finishing.
        if (CheckedKey() != m_checkedKey)
            checkCode = FullCheck();
        Finish(checkCode);
    }
}

void TfrmComParm::btnOKClick()
{
    if (m_checking) {
        m_okPending = true;
        return;
    }
    // The key is null only after clearing; CheckedKey is never empty, so fresh requires a check in
    // this same event-loop turn on the same values.
    const bool fresh = !m_freshKey.isNull() && CheckedKey() == m_freshKey;
    const int checkCode = fresh ? m_freshCode : FullCheck();
    m_okPending = false;
    Finish(checkCode);
}

void TfrmComParm::Finish(int checkCode)
{
    // On a failing check the dialog stays open, showing the message that ShowCheck set.
    if (checkCode != PELVO_CHECK_OK)
        return;
    const int target = PelvoTargetFromName(cmbPlatform->currentText().trimmed());
    m_config.target = target;
    // BLTGT_SELK_VEH_UNIT also forces virtualPort on; other targets leave it as loaded.
    if (target == BLTGT_SELK_VEH_UNIT)
        m_config.virtualPort = true;
    accept();
}

void TfrmComParm::done(int result)
{
    // Every way of closing passes through done, so m_closed lets a pending OK see that the dialog
    // is gone.
    m_closed = true;
    QDialog::done(result);
}

void TfrmComParm::btnQuitClick()
{
    reject();
}

void TfrmComParm::btnFileClick()
{
    // Opens at the current file text, filtered to .qvf files; a cancelled choice returns an empty
    // string and changes nothing.
    const QString file = QFileDialog::getOpenFileName(this, QString(), txtSmuFile->text(),
                                                      QStringLiteral("Qv Upgrade Files (*.qvf)"));
    if (!file.isEmpty()) {
        txtSmuFile->setText(file);
        // A chosen file is committed at once, running the full check.
        SettingsChange();
    }
}

void TfrmComParm::chkAutoModeClick()
{
    // The check boxes write straight into m_config, bypass Values and trigger no check.
    m_config.autoMode = chkAutoMode->isChecked();
}

void TfrmComParm::chkInLoaderModeClick()
{
    m_config.inLoader = chkInLoaderMode->isChecked();
}
