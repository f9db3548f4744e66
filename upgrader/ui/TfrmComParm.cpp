// The configuration dialog.
#include "ui/TfrmComParm.h"

#include "ui/PelvoBanner.h"
#include "ui/PelvoMessages.h"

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
#include <QVBoxLayout>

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

TfrmComParm::TfrmComParm(PelvoPortTest portTest, QWidget *parent)
    : QDialog(parent), m_portTest(std::move(portTest)), m_portLister(SystemPorts)
{
    setObjectName(QStringLiteral("frmComParm"));
    setWindowTitle(PelvoWindowTitle(QStringLiteral(" : Configuration Options")));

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
    for (QComboBox *combo : {cmbComPort, cmbBaudrate, cmbParity, cmbStopBits, cmbDataBits})
        connect(combo, &QComboBox::currentTextChanged, this, &TfrmComParm::SettingsChange);
    connect(txtSmuFile, &QLineEdit::textChanged, this, &TfrmComParm::SettingsChange);
}

void TfrmComParm::Prepare(const AtConfig &config, int reasonCode, bool loaderMode)
{
    m_config = config;
    m_filling = true;

    cmbComPort->clear();
    cmbComPort->addItem(QString());
    cmbComPort->addItems(m_portLister());

    cmbPlatform->setCurrentText(PelvoTargetName(config.target));
    cmbComPort->setCurrentText(PelvoComPortValid(config.comPort) ? config.comPort : QString());
    cmbBaudrate->setCurrentText(config.baud >= 110 ? QString::number(config.baud)
                                                   : QStringLiteral("115200"));
    cmbParity->setCurrentIndex(config.parity);
    cmbDataBits->setCurrentIndex(config.dataBits - 7);
    cmbStopBits->setCurrentIndex(config.stopBits - 1);
    txtSmuFile->setText(config.upgradeFile);
    chkAutoMode->setChecked(config.autoMode);
    chkInLoaderMode->setChecked(config.inLoader);
    m_form->setRowVisible(cmbPlatform, !loaderMode);
    // The serial boxes stay hidden unless one of them is the reason the
    // dialog appears: a wrong value must be fixable here.
    const bool serialReason = reasonCode >= PELVO_CHECK_BAUD && reasonCode <= PELVO_CHECK_STOP_BITS;
    for (QWidget *serial : {cmbBaudrate, cmbParity, cmbStopBits, cmbDataBits})
        m_form->setRowVisible(serial, serialReason);

    m_filling = false;
    ShowCheck(reasonCode);
}

AtConfig TfrmComParm::Values() const
{
    AtConfig values = m_config;
    values.comPort = cmbComPort->currentText().trimmed();
    values.baud = cmbBaudrate->currentText().trimmed().toInt();
    values.parity = PelvoParityFromText(cmbParity->currentText());
    values.dataBits = cmbDataBits->currentText().toInt();
    values.stopBits = cmbStopBits->currentText().toInt();
    values.upgradeFile = txtSmuFile->text();
    return values;
}

void TfrmComParm::ShowCheck(int checkCode)
{
    const int message = PelvoCheckMessage(checkCode);
    txtMessage->setPlainText(message < 0 ? QString()
                                         : QString::fromUtf8(PelvoMessageText(message)));
    txtMessage->setVisible(message >= 0);
}

void TfrmComParm::SettingsChange()
{
    if (!m_filling)
        ShowCheck(PelvoCheckSettings(Values(), m_portTest));
}

void TfrmComParm::btnOKClick()
{
    const int checkCode = PelvoCheckSettings(Values(), m_portTest);
    ShowCheck(checkCode);
    if (checkCode != PELVO_CHECK_OK)
        return;
    const int target = PelvoTargetFromName(cmbPlatform->currentText().trimmed());
    m_config.target = target;
    if (target == BLTGT_SELK_VEH_UNIT)
        m_config.virtualPort = true;
    accept();
}

void TfrmComParm::btnQuitClick()
{
    reject();
}

void TfrmComParm::btnFileClick()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), txtSmuFile->text(),
                                                      QStringLiteral("Qv Upgrade Files (*.qvf)"));
    if (!file.isEmpty())
        txtSmuFile->setText(file);
}

void TfrmComParm::chkAutoModeClick()
{
    m_config.autoMode = chkAutoMode->isChecked();
}

void TfrmComParm::chkInLoaderModeClick()
{
    m_config.inLoader = chkInLoaderMode->isChecked();
}
