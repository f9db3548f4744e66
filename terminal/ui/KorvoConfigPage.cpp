// The Config tab's page: its controls, and settings shown, read back and
// checked.
#include "ui/KorvoConfigPage.h"

#include "session/KorvoOptions.h"
#include "session/TWinManager.h"
#include "ui/KorvoWidgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The presets offered by the editable Baudrate box. They run from 1200 to 921600, the same bounds
// Problem applies, so a rate typed in by hand is accepted only inside that range.
const char *const kBaudRates[] = {"1200",  "2400",  "4800",   "9600",   "14400",  "19200",
                                  "38400", "57600", "115200", "230400", "460800", "921600"};

// The decimal value at the start of a control's text (0 when it has none).
qint32 LeadingNumber(const QString &text)
{
    // Surrounding spaces are trimmed before KorvoOptionNumber reads the text, so padding typed
    // into an editable box does not hide its number.
    return KorvoOptionNumber(text.trimmed());
}

} // namespace

// Builds every control and lays them out, but connects only the panel switch and the change flag.
// The three toolbar buttons are public and are wired by whoever owns the page.
KorvoConfigPage::KorvoConfigPage(QWidget *parent) : QWidget(parent)
{
    QWidget *tab = this;
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *tools = new QToolBar(tab);
    tools->setToolTip(
        QStringLiteral("Check this to poll for port after it disappears and reopen automatically"));
    btnCommsOK = new QPushButton(QStringLiteral("OK"), tools);
    btnCommsCancel = new QPushButton(QStringLiteral("Cancel"), tools);
    btnCommsQuit = new QPushButton(QStringLiteral("Quit"), tools);
    for (QPushButton *button : {btnCommsOK, btnCommsCancel, btnCommsQuit})
        tools->addWidget(button);
    layout->addWidget(tools);

    auto *grid = new QGridLayout;
    rgTransport = new QGroupBox(QStringLiteral("Transport"), tab);
    auto *transportLayout = new QVBoxLayout(rgTransport);
    rbComport = new QRadioButton(QStringLiteral("Comport"), rgTransport);
    rbTcpSocket = new QRadioButton(QStringLiteral("Tcp Socket"), rgTransport);
    transportLayout->addWidget(rbComport);
    transportLayout->addWidget(rbTcpSocket);
    // Disabled, so the user cannot click either transport radio. The transport changes only when
    // ShowTransport or ShowSettings checks one of them.
    rgTransport->setEnabled(false);
    grid->addWidget(rgTransport, 0, 0);

    auto *terminatorBox = new QGroupBox(QStringLiteral("Line Terminator"), tab);
    auto *terminatorLayout = new QVBoxLayout(terminatorBox);
    // Each radio's id (0 to 3) is also its index into KorvoTerminatorCaption. ShowSettings selects
    // a button by that id, so the id is the terminator value.
    rgTerminator = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto *radio = new QRadioButton(KorvoTerminatorCaption(i), terminatorBox);
        rgTerminator->addButton(radio, i);
        terminatorLayout->addWidget(radio);
    }
    // Id 0 is checked so the group has a selection before ShowSettings runs.
    rgTerminator->button(0)->setChecked(true);
    grid->addWidget(terminatorBox, 1, 0);

    // The serial panel.
    pnlSerial = new QWidget(tab);
    auto *serial = new QGridLayout(pnlSerial);
    serial->setContentsMargins(0, 0, 0, 0);
    cbCOM = new QComboBox(pnlSerial);
    cbCOM->setEditable(true);
    // Reset fills the box with a blank entry plus 99 numbers, so the popup shows 16 of them at a
    // time and scrolls.
    cbCOM->setMaxVisibleItems(16);
    // Wide enough for a device path, not only a COM number.
    cbCOM->setMinimumContentsLength(22);
    cbCOM->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbBaud = new QComboBox(pnlSerial);
    cbBaud->setEditable(true);
    for (const char *rate : kBaudRates)
        cbBaud->addItem(QLatin1String(rate));
    cbParity = new QComboBox(pnlSerial);
    cbParity->addItems({QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")});
    cbStopBits = new QComboBox(pnlSerial);
    cbStopBits->addItems({QStringLiteral("1"), QStringLiteral("2")});
    cbDataBits = new QComboBox(pnlSerial);
    cbDataBits->addItems({QStringLiteral("7"), QStringLiteral("8")});
    cbHandshaking = new QComboBox(pnlSerial);
    cbHandshaking->addItems({QStringLiteral("None"), QStringLiteral("CTS/RTS")});
    // Polling serves both transports: a serial device that comes back, a TCP
    // peer that listens again.
    cbPoll = new QCheckBox(QStringLiteral("Poll for port"), tab);
    cbPoll->setToolTip(QStringLiteral(
        "If checked, then if port disappears, it will be automatically reopened when it appears"));
    // The order of this list sets the grid rows: COM is row 0 and Handshaking is row 5.
    const QList<QPair<QString, QWidget *>> serialRows = {
        {QStringLiteral("COM"), cbCOM},
        {QStringLiteral("Baudrate"), cbBaud},
        {QStringLiteral("Parity"), cbParity},
        {QStringLiteral("Stop Bits"), cbStopBits},
        {QStringLiteral("Data Bits"), cbDataBits},
        {QStringLiteral("Handshaking"), cbHandshaking},
    };
    int row = 0;
    for (const auto &entry : serialRows) {
        serial->addWidget(new QLabel(entry.first, pnlSerial), row, 0);
        serial->addWidget(entry.second, row, 1);
        ++row;
    }
    // An empty stretching third column keeps the labels and boxes packed to the left.
    serial->setColumnStretch(2, 1);

    // The socket panel.
    pnlSocket = new QWidget(tab);
    auto *socket = new QGridLayout(pnlSocket);
    socket->setContentsMargins(0, 0, 0, 0);
    cbClient = new QCheckBox(QStringLiteral("Client"), pnlSocket);
    cbClient->setChecked(true);
    auto *clientNote = new QLabel(
        QStringLiteral("(Uncheck to listen as server, and leave 'IP Address' blank)"), pnlSocket);
    edIPAddress = new QLineEdit(pnlSocket);
    edTcpPort = new QLineEdit(QString::number(KORVO_DEFAULT_TCP_PORT), pnlSocket);
    socket->addWidget(cbClient, 0, 0);
    socket->addWidget(clientNote, 0, 1);
    socket->addWidget(new QLabel(QStringLiteral("IP Address"), pnlSocket), 1, 0);
    socket->addWidget(edIPAddress, 1, 1);
    socket->addWidget(new QLabel(QStringLiteral("TCP Port"), pnlSocket), 2, 0);
    socket->addWidget(edTcpPort, 2, 1);
    socket->setRowStretch(3, 1);

    // Both panels share the same cell. ShowTransport and the rbComport toggle handler keep exactly
    // one of them visible.
    grid->addWidget(pnlSerial, 0, 1, 2, 1, Qt::AlignTop);
    grid->addWidget(pnlSocket, 0, 1, 2, 1, Qt::AlignTop);

    // Logging and download settings.
    auto *others = new QGridLayout;
    edLogName = new QLineEdit(tab);
    cbAppend = new QCheckBox(QStringLiteral("Append"), tab);
    cbTimestamps = new QCheckBox(QStringLiteral("Time Stamps"), tab);
    cbTimestamps->setToolTip(QStringLiteral("Start each line of the log with the time"));
    edEventsName = new QLineEdit(tab);
    edEventsName->setToolTip(
        QStringLiteral("A timed JSON log of bytes sent and received and of port, module and "
                       "program events"));
    cbTraceBasic =
        new QCheckBox(QStringLiteral("Trace/Log BASIC comms traffic in Terminal Window"), tab);
    cbTraceBasic->setChecked(true);
    cbUseFwrh = new QCheckBox(QStringLiteral("Use AT+FWRH Command"), tab);
    cbUseFwrh->setChecked(true);
    // The default maximum AT+FWRH command length.
    edMaxFwrh = new QLineEdit(QStringLiteral("70"), tab);
    edMaxFwrh->setMaximumWidth(60);
    others->addWidget(new QLabel(QStringLiteral("Log Filename"), tab), 0, 0);
    others->addWidget(edLogName, 0, 1);
    others->addWidget(cbAppend, 0, 2);
    others->addWidget(cbTimestamps, 0, 3);
    // Row 4 places the event log below the row 3 layout of the FWRH length and pane size.
    others->addWidget(new QLabel(QStringLiteral("Event Log Filename"), tab), 4, 0);
    others->addWidget(edEventsName, 4, 1);
    others->addWidget(cbTraceBasic, 1, 0, 1, 3);
    others->addWidget(cbUseFwrh, 2, 0, 1, 2);
    auto *maxRow = new QHBoxLayout;
    maxRow->addWidget(new QLabel(QStringLiteral("Max AT+FWRH Command Len"), tab));
    maxRow->addWidget(edMaxFwrh);
    maxRow->addSpacing(12);
    // How much text each pane keeps, in characters.
    edPaneSize = new QLineEdit(QString::number(KORVO_PANE_MAX_CHARS), tab);
    // The bounds named here are the ones Problem checks for Pane Size.
    edPaneSize->setToolTip(QStringLiteral("Characters each pane keeps, %1 to %2")
                               .arg(KORVO_PANE_MAX_CHARS)
                               .arg(KORVO_PANE_LARGEST));
    maxRow->addWidget(new QLabel(QStringLiteral("Pane Size"), tab));
    maxRow->addWidget(edPaneSize);
    maxRow->addStretch();
    others->addLayout(maxRow, 3, 0, 1, 3);
    grid->addWidget(cbPoll, 2, 1);
    grid->addLayout(others, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto *note = new QLabel(
        QStringLiteral("If you just want to enter the BASIC tab and you do not have a comport, "
                       "please select  'Tcp Socket' and then untick 'Client' so that streaming "
                       "communications happen over a tcp/ip connection from within a Veltra "
                       "application"),
        tab);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
    // ShowStatus writes into panel index 1 of this bar.
    ConfigStatus = new KorvoPanels({250, 50}, tab, 1);
    layout->addWidget(ConfigStatus);

    // The two radios share a parent, so checking one unchecks the other. This handler therefore
    // runs on every transport change and flips the panels to match.
    connect(rbComport, &QRadioButton::toggled, this, [this](bool on) {
        pnlSerial->setVisible(on);
        pnlSocket->setVisible(!on);
    });
    // Only the serial boxes, the IP address and the Client box set the flag. The TCP port, the
    // terminator, polling and the log fields never do.
    auto changed = [this] { mfChanged = true; };
    for (QComboBox *box : {cbCOM, cbBaud, cbParity, cbStopBits, cbDataBits, cbHandshaking})
        connect(box, &QComboBox::currentTextChanged, this, changed);
    connect(edIPAddress, &QLineEdit::textChanged, this, changed);
    // clicked fires only on a user's click, so setChecked in Reset or ShowSettings leaves the flag
    // alone.
    connect(cbClient, &QCheckBox::clicked, this, changed);
}

// Restores first-start values. The COM list becomes a blank entry plus "1" to "99", which replaces
// any device list from FillComList.
void KorvoConfigPage::Reset()
{
    ShowTransport(KORVO_TRANSPORT_SERIAL);
    cbCOM->clear();
    cbCOM->addItem(QString());
    for (int i = 1; i <= 99; ++i)
        cbCOM->addItem(QString::number(i));
    cbCOM->setCurrentIndex(0);
    cbBaud->setCurrentText(QStringLiteral("115200"));
    cbParity->setCurrentText(QStringLiteral("None"));
    cbStopBits->setCurrentText(QStringLiteral("1"));
    cbDataBits->setCurrentText(QStringLiteral("8"));
    cbHandshaking->setCurrentText(QStringLiteral("None"));
    edIPAddress->clear();
    cbClient->setChecked(true);
    // Cleared last, because each setCurrentText above emits currentTextChanged, and that has just
    // set the flag.
    mfChanged = false;
}

void KorvoConfigPage::ShowTransport(int transport)
{
    // Any value other than the socket constant counts as serial, so an unknown transport shows the
    // serial panel.
    const bool serial = transport != KORVO_TRANSPORT_SOCKET;
    rbComport->setChecked(serial);
    rbTcpSocket->setChecked(!serial);
    pnlSerial->setVisible(serial);
    pnlSocket->setVisible(!serial);
}

void KorvoConfigPage::ShowSettings(const COMMS_PARAMETERS &comms, int terminator)
{
    // A device name wins over a number. With no name, a port of 0 or less shows a blank box, and
    // port 3 shows "3".
    if (!comms.comName.isEmpty())
        cbCOM->setCurrentText(comms.comName);
    else
        cbCOM->setCurrentText(comms.comPort > 0 ? QString::number(comms.comPort) : QString());
    cbBaud->setCurrentText(QString::number(comms.baudRate));
    static const char *const kParity[] = {"None", "Odd", "Even"};
    // Parity outside 0 to 2 shows "None". For example, parity 5 falls through to "None".
    cbParity->setCurrentText(
        QLatin1String(comms.parity >= 0 && comms.parity <= 2 ? kParity[comms.parity] : "None"));
    // Only 2 shows "2" stop bits, and only 8 shows "8" data bits. Every other value shows "1" or
    // "7" respectively.
    cbStopBits->setCurrentText(comms.stopBits == 2 ? QStringLiteral("2") : QStringLiteral("1"));
    cbDataBits->setCurrentText(comms.dataBits == 8 ? QStringLiteral("8") : QStringLiteral("7"));
    cbHandshaking->setCurrentText(comms.flowControl == 0 ? QStringLiteral("None")
                                                         : QStringLiteral("CTS/RTS"));
    edTcpPort->setText(QString::number(comms.tcpPort));
    edIPAddress->setText(comms.ipAddress);
    cbClient->setChecked(comms.isClient);
    // button() returns null for an id outside 0 to 3, and in that case the current selection is
    // kept.
    if (QAbstractButton *button = rgTerminator->button(terminator))
        button->setChecked(true);
    ShowTransport(comms.transportType);
}

// Reads the connection back from the controls. The terminator, log and download fields are not
// part of the result.
COMMS_PARAMETERS KorvoConfigPage::Settings() const
{
    COMMS_PARAMETERS comms;
    comms.transportType =
        rbTcpSocket->isChecked() ? KORVO_TRANSPORT_SOCKET : KORVO_TRANSPORT_SERIAL;
    const QString com = cbCOM->currentText().trimmed();
    // A leading digit means a port number: "3" gives comPort 3. Anything else is kept whole as a
    // name with comPort 0, so "COM3" or a device path becomes comName and "" gives an empty name.
    if (!com.isEmpty() && com.at(0).isDigit()) {
        comms.comPort = LeadingNumber(com);
    } else {
        comms.comPort = 0;
        comms.comName = com;
    }
    comms.baudRate = LeadingNumber(cbBaud->currentText());
    comms.dataBits = LeadingNumber(cbDataBits->currentText());
    comms.stopBits = LeadingNumber(cbStopBits->currentText());
    comms.tcpPort = LeadingNumber(edTcpPort->text());
    const QString parity = cbParity->currentText();
    // Text matching none of the three names gives -1. The same applies to flowControl below.
    comms.parity = parity == QLatin1String("None")   ? 0
                   : parity == QLatin1String("Odd")  ? 1
                   : parity == QLatin1String("Even") ? 2
                                                     : -1;
    const QString flow = cbHandshaking->currentText();
    comms.flowControl = flow == QLatin1String("None")      ? 0
                        : flow == QLatin1String("CTS/RTS") ? 1
                                                           : -1;
    comms.ipAddress = edIPAddress->text();
    comms.isClient = cbClient->isChecked();
    return comms;
}

// Lists the system locations of the serial ports there are now, sorted and without duplicates,
// after a blank first entry.
void KorvoConfigPage::FillComList()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names.append(info.systemLocation());
    names.sort();
    names.removeDuplicates();
    const QString current = cbCOM->currentText();
    // Blocks currentTextChanged while the box is cleared and refilled, so rebuilding the list does
    // not mark the settings as changed.
    const QSignalBlocker blocker(cbCOM);
    cbCOM->clear();
    cbCOM->addItem(QString());
    cbCOM->addItems(names);
    // Restores the text the user had. Because the box is editable, the text is kept even when that
    // device is no longer listed.
    cbCOM->setCurrentText(current);
}

void KorvoConfigPage::ShowStatus(const QString &text)
{
    ConfigStatus->SetText(1, text);
}

void KorvoConfigPage::ShowInvalid(int transport)
{
    ShowStatus(QLatin1String(transport == KORVO_TRANSPORT_SERIAL ? "Invalid Serial Port Parameters"
                             : transport == KORVO_TRANSPORT_SOCKET ? "Invalid Tcp Parameters"
                                                                   : "Unknown Transport Type"));
}

// Checks in a fixed order and returns the first message found. Pane Size comes first, then the
// transport's own ranges, and KorvoSettingsProblem runs only when those pass. For example, a COM
// of "300" fails the 1 to 255 range before Baudrate is looked at.
QString KorvoConfigPage::Problem(const COMMS_PARAMETERS &settings) const
{
    QString problem = KorvoNumberProblem(QStringLiteral("Pane Size"), edPaneSize->text(),
                                         KORVO_PANE_MAX_CHARS, KORVO_PANE_LARGEST);
    if (!problem.isEmpty())
        return problem;
    if (settings.transportType == KORVO_TRANSPORT_SERIAL) {
        const QString com = cbCOM->currentText();
        // Only a COM text starting with a digit gets the 1 to 255 check; a named device skips it.
        if (!com.trimmed().isEmpty() && com.trimmed().at(0).isDigit())
            problem = KorvoNumberProblem(QStringLiteral("COM"), com, 1, 255);
        if (problem.isEmpty())
            problem =
                KorvoNumberProblem(QStringLiteral("Baudrate"), cbBaud->currentText(), 1200, 921600);
    } else if (settings.transportType == KORVO_TRANSPORT_SOCKET) {
        // For the socket transport only the port range 0 to 65535 is checked here; the IP address
        // is not.
        problem = KorvoNumberProblem(QStringLiteral("TCP Port"), edTcpPort->text(), 0, 65535);
    }
    return problem.isEmpty() ? KorvoSettingsProblem(settings) : problem;
}
