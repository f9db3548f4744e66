// The main window: controls, the view of the session, start-up, tab rules,
// the Config tab's logic and the pop-up menu.
#include "ui/TfrmMain.h"

#include "session/KorvoComms.h"
#include "session/KorvoCrossCompile.h"
#include "session/KorvoOptions.h"
#include "ui/KorvoDialogs.h"
#include "ui/KorvoPane.h"
#include "ui/KorvoPaneTools.h"
#include "ui/KorvoWidgets.h"
#include "ui/TfrmAutomation.h"
#include "ui/TfrmFilePlay.h"

#include "Msc/MscPublic.h"
#include "Qvg/QvgPublic.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace {

const char *const kBaudRates[] = {"1200",  "2400",  "4800",   "9600",   "14400",  "19200",
                                  "38400", "57600", "115200", "230400", "460800", "921600"};

const char kBasicStartText[] =
    "This BASIC window is used to interact with the Veltra programming capability\n"
    "that is embedded inside Korvo to facilitate automation of terminal emulation \n"
    "capability.\n"
    "Automation is achieved by writing Veltra applications in your favourite text \n"
    "editor, saving it to a filename with a .sb file extension in the folder Korvo was \n"
    "started in and then running it.\n"
    "For example, to print \"Hello World\" 4 times to this screen, create a file called \n"
    "\"hello.sb\" with the following content:-\n"
    "             DIM I\n"
    "             FOR I=1 TO 4\n"
    "             PRINT \"\\nHello World \"; I\n"
    "             NEXT\n"
    "and then type the following in this screen \n"
    "             run \"hello\"\n"
    "You should see some lines which are related to the application being compiled and\n"
    "then the 4 line output of your application starting with Hello World and a number.\n"
    "Subsequently if you have NOT changed the source to your application it does not need \n"
    "recompiling and will run immediately. To see that, hit the 'Clear' button and then \n"
    "type run \"hello\"  again. Note, the final line with 00 in it, is the command parser \n"
    "telling you it is ready to accept a new command.\n"
    "Hit the 'Clear' button on top right and you can start submitting commands.\n";

// The options as the About tab lists them: the option, then its description.
const char *const kOptionList[][2] = {
    {"ACCEPT", "Bypass About screen on startup"},
    {"COM=n", "[1..255] specifies a comport number"},
    {"BAUD=n", "[1200..921600] Could be limited to 115200 depending on PC hardware"},
    {"STOP=n", "[1..2]"},
    {"DATA=n", "[7..8]"},
    {"PAR=n", "[0=None;1=Odd;2=Even]"},
    {"FLOW=n", "[0=None; 1=Cts/Rts]"},
    {"ENDCHR=n", "[line termination character :: 0=CR, 1=LF, 2=CRLF, 3=LFCR]"},
    {"TCP=n", "Tcp Port Number"},
    {"IP=txt", "IP Address, either w.x.y.z or localhost or sometext for DNS lookup"},
    {"IPCLIENT", "Open socket as client"},
    {"IPSERVER", "Open socket as server"},
    {"POLL", "For Usb based serial ports -- if removed, then poll for reappearence"},
    {"LOCALECHO", "Enable local echo"},
    {"LINEMODE", "Enable Line Mode"},
    {"LOG", "Write screen activity to new file '<appname>.log'"},
    {"LOG=filename", "Write screen activity to new file 'filename' (supply extension)"},
    {"LOG+", "Append screen activity to file <appname>.log"},
    {"LOG+=filename", "Append screen activity to file 'filename' (supply extension)"},
    {"REGR", "The header at start of logging file has minimal information"},
    {"SHOWCRLF", "When displaying a TX or RX text on screen, show \\t,\\r,\\n as well"},
};

QString AboutText()
{
    QString text = QStringLiteral(
        "Korvo is a serial and TCP terminal for modules that run Veltra applications.\n"
        "It is provided as is, without warranty of any kind, express or implied; you use it at "
        "your own risk.\n\n"
        "This message is displayed EITHER because \"accept\" is not specified in the command line "
        "OR at least one command line option has been specified with an invalid parameter.\n\n"
        "You can launch this application and bypass this window by creating a shortcut link and "
        "passing ACCEPT as a command line option. Other command line options are:-\n");
    for (const auto &option : kOptionList) {
        text += QStringLiteral("  %1\n        %2\n")
                    .arg(QLatin1String(option[0]), QLatin1String(option[1]));
    }
    text += QStringLiteral("\nPress Accept to continue, or Decline to end the program.\n");
    return text;
}

// The decimal value at the start of a control's text (0 when it has none).
qint32 LeadingNumber(const QString &text)
{
    return KorvoOptionNumber(text.trimmed());
}

QLabel *RedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(red);
    return label;
}

QColor LampColour(EKorvoLAMPCOLOUR colour)
{
    switch (colour) {
    case KORVO_LAMP_GREEN:
        return QColor(Qt::green);
    case KORVO_LAMP_RED:
        return QColor(Qt::red);
    default:
        return QColor(Qt::white);
    }
}

int KeyCode(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KORVO_KEY_ENTER;
    case Qt::Key_Backspace:
        return KORVO_KEY_BACKSPACE;
    default:
        break;
    }
    if (key->modifiers() & Qt::ControlModifier) {
        if (key->key() == Qt::Key_C)
            return KORVO_KEY_CTRL_C;
        if (key->key() == Qt::Key_V)
            return KORVO_KEY_CTRL_V;
    }
    const QString text = key->text();
    if (text.isEmpty())
        return -1;
    const char16_t c = text.at(0).unicode();
    return c < 256 ? int(c) : -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    // The window's controls use an 8-point font, as the layout is drawn for.
    QFont windowFont = font();
    windowFont.setPointSize(8);
    setFont(windowFont);
    resize(640, 419);
    PageControl = new QTabWidget(this);
    setCentralWidget(PageControl);
    auto *terminalTab = new QWidget;
    auto *basicTab = new QWidget;
    auto *configTab = new QWidget;
    auto *aboutTab = new QWidget;
    BuildTerminalTab(terminalTab);
    BuildBasicTab(basicTab);
    BuildConfigTab(configTab);
    BuildAboutTab(aboutTab);
    PageControl->addTab(terminalTab, QStringLiteral("Terminal"));
    PageControl->addTab(basicTab, QStringLiteral("BASIC"));
    PageControl->addTab(configTab, QStringLiteral("Config"));
    PageControl->addTab(aboutTab, QStringLiteral("About"));
    BuildPopupMenu();

    askOpenFile = [this](const QString &title) {
        return QFileDialog::getOpenFileName(this, title, QDir::currentPath());
    };
    askOpenFiles = [this](const QString &title) {
        return QFileDialog::getOpenFileNames(this, title, QDir::currentPath(), QString(), nullptr,
                                             QFileDialog::ReadOnly);
    };
    askSaveFile = [this](const QString &title) {
        return QFileDialog::getSaveFileName(this, title, QDir::currentPath());
    };
    showMessage = [this](const QString &caption, const QString &text) {
        QMessageBox::information(this, caption, text);
    };
    askYesNo = [this](const QString &caption, const QString &text) {
        return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    askFont = [this](const QFont &current) {
        bool ok = false;
        return QFontDialog::getFont(&ok, current, this);
    };

    setWindowTitle(QStringLiteral("Korvo ") + QLatin1String(KORVO_VERSION));
    cbPoll->setChecked(false);
    mpSession = std::make_unique<TWinManager>(*this);
    mpSession->SetLineTerminator(0);
    mpSession->traceBasicTraffic = cbTraceBasic->isChecked();
    mpSession->useFwrh = cbUseFwrh->isChecked();
    mpSession->chunkLimitText = edMaxFwrh->text();
    ResetConfigTab();
    cbHandshaking->setCurrentText(QStringLiteral("CTS/RTS"));
    mpSession->comms = ReadConfigTab();
    PageControl->setTabEnabled(TAB_TERMINAL, false);
    PageControl->setTabEnabled(TAB_CONFIG, false);
    PageControl->setCurrentIndex(TAB_ABOUT);
    mLastTab = TAB_ABOUT;
    connect(PageControl, &QTabWidget::currentChanged, this, &TfrmMain::OnTabChanged);
    // The button always names what a click does to the port as it is now.
    connect(mpSession.get(), &TWinManager::ConnectionChanged, this,
            [this] { btnClosePort->setText(mpSession->PortToggleCaption()); });

    // The upgrader is offered when it lies in the current folder or beside
    // this program.
    const QString pelvoName = QStringLiteral("pelvo") + QLatin1String(KORVO_PROGRAM_SUFFIX);
    for (const QString &folder : {QDir::currentPath(), QCoreApplication::applicationDirPath()}) {
        QFileInfo candidate(QDir(folder).filePath(pelvoName));
        if (candidate.isFile() && candidate.isExecutable()) {
            pelvoPath = candidate.absoluteFilePath();
            break;
        }
    }
    btnPelvo->setVisible(!pelvoPath.isEmpty());
    WriteCounterLabels();

    mpUserLine = std::make_unique<TfrmUserLine>(this);
    mpAutomation = std::make_unique<TfrmAutomation>(*this);
    mpUserConfig = std::make_unique<TfrmUserConfig>(this);
    mpModalBox = std::make_unique<TfrmModalBox>(this);
    mpFilePlay = std::make_unique<TfrmFilePlay>(*this);
    mfSettingsChanged = false;

    // The name the program was started by picks the variant: a link named
    // for a variant counts as well as a copy.
    const QStringList commandLine = QCoreApplication::arguments();
    mProgramPath =
        commandLine.isEmpty() ? QCoreApplication::applicationFilePath() : commandLine.first();
    mArguments = commandLine.mid(1);
    tmrStartup = new QTimer(this);
    tmrStartup->setSingleShot(true);
    tmrStartup->setInterval(50);
    connect(tmrStartup, &QTimer::timeout, this, &TfrmMain::RunStartup);
    tmrStartup->start();

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain()
{
    mpFilePlay.reset();
    mpSession.reset();
}

void TfrmMain::SetCommandLine(const QString &programPath, const QStringList &arguments)
{
    mProgramPath = programPath;
    mArguments = arguments;
}

// Panel widths of the Terminal and BASIC status bars, from the longest text
// each shows: the connection text of a device path (panel 0 also takes what
// is left), a peer's address, an engine state, any 32-bit byte count.
QList<int> TfrmMain::StatusWidths() const
{
    const QFontMetrics metrics(font());
    auto fit = [&metrics](const char *text) {
        return metrics.horizontalAdvance(QLatin1String(text)) + 12;
    };
    return {fit(" [/dev/ttyUSB10:921600,N,8,1: CLOSED]"),
            fit("255.255.255.255"),
            fit("COMPILING"),
            fit("Tx"),
            fit("4294967295"),
            fit("Rx"),
            fit("4294967295")};
}

QWidget *TfrmMain::BuildLampRow(LampRow &row, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    row.cts = new KorvoLamp(box);
    row.dsr = new KorvoLamp(box);
    row.dcd = new KorvoLamp(box);
    row.ri = new KorvoLamp(box);
    row.lblCts = RedLabel(QStringLiteral("CTS"), box);
    row.lblDsr = RedLabel(QStringLiteral("DSR"), box);
    row.lblDcd = RedLabel(QStringLiteral("DCD"), box);
    row.lblRi = RedLabel(QStringLiteral("RI"), box);
    layout->addWidget(row.cts);
    layout->addWidget(row.lblCts);
    layout->addWidget(row.dsr);
    layout->addWidget(row.lblDsr);
    layout->addWidget(row.dcd);
    layout->addWidget(row.lblDcd);
    layout->addWidget(row.ri);
    layout->addWidget(row.lblRi);
    return box;
}

void TfrmMain::BuildTerminalTab(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(0);
    top->addWidget(BuildLampRow(TermLamps, tab));
    top->addSpacing(6);
    cbRTS = new QCheckBox(QStringLiteral("RTS"), tab);
    cbDTR = new QCheckBox(QStringLiteral("DTR"), tab);
    cbBREAK = new QCheckBox(QStringLiteral("BREAK"), tab);
    cbLocalEcho = new QCheckBox(QStringLiteral("LocalEcho"), tab);
    cbLineMode = new QCheckBox(QStringLiteral("LineMode"), tab);
    cbRTS->setChecked(true);
    cbDTR->setChecked(true);
    cbLocalEcho->setChecked(true);
    cbLineMode->setChecked(true);
    for (QCheckBox *box : {cbRTS, cbDTR, cbBREAK, cbLocalEcho, cbLineMode})
        top->addWidget(box);
    top->addStretch();
    btnClear = new QPushButton(QStringLiteral("Clear"), tab);
    btnClear->setToolTip(QStringLiteral("Clears the screen"));
    btnClosePort = new QPushButton(QStringLiteral("ClosePort"), tab);
    btnClosePort->setToolTip(QStringLiteral("Close then Open Comport"));
    btnPelvo = new QPushButton(QStringLiteral("Pelvo"), tab);
    btnPelvo->setToolTip(QStringLiteral(
        "Close Comport and  launch Pelvo. When Pelvo is closed comport is re-opened"));
    for (QPushButton *button : {btnClear, btnClosePort, btnPelvo}) {
        button->setMaximumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 16);
        top->addSpacing(2);
        top->addWidget(button);
    }
    layout->addLayout(top);
    Terminal = new KorvoPane(KORVO_STYLE_TERMINAL, tab);
    Terminal->setObjectName(QStringLiteral("Terminal"));
    Terminal->setLineWrapMode(QPlainTextEdit::NoWrap);
    Terminal->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Terminal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = Terminal->font();
    font.setPointSize(10);
    Terminal->setFont(font);
    Terminal->setContextMenuPolicy(Qt::CustomContextMenu);
    Terminal->installEventFilter(this);
    Terminal->viewport()->installEventFilter(this);
    Terminal->setAcceptDrops(true);
    Terminal->viewport()->setAcceptDrops(true);
    layout->addWidget(Terminal, 1);
    // The connection text takes the spare width: a device path is longer than
    // a COM number.
    TermStatus = new KorvoPanels(StatusWidths(), tab, 0);
    layout->addWidget(TermStatus);

    connect(btnClear, &QPushButton::clicked, this, &TfrmMain::btnClearClick);
    connect(btnClosePort, &QPushButton::clicked, this, &TfrmMain::btnClosePortClick);
    connect(btnPelvo, &QPushButton::clicked, this, &TfrmMain::btnPelvoClick);
    connect(cbLocalEcho, &QCheckBox::toggled, this, [this](bool on) {
        mpSession->localEcho = on;
        FocusTerminal();
    });
    connect(cbLineMode, &QCheckBox::toggled, this, [this](bool on) {
        mpSession->lineMode = on;
        FocusTerminal();
    });
    connect(cbRTS, &QCheckBox::toggled, this, [this](bool on) {
        mpSession->SetRts(on);
        FocusTerminal();
    });
    connect(cbDTR, &QCheckBox::toggled, this, [this](bool on) {
        mpSession->SetDtr(on);
        FocusTerminal();
    });
    connect(cbBREAK, &QCheckBox::toggled, this, [this](bool on) {
        mpSession->SetBreak(on);
        FocusTerminal();
    });
    connect(Terminal, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { mnuPopup->popup(Terminal->mapToGlobal(at)); });
}

void TfrmMain::BuildBasicTab(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->addWidget(BuildLampRow(BasicLamps, tab));
    top->addStretch();
    btnBasicClear = new QPushButton(QStringLiteral("Clear"), tab);
    btnBasicClear->setToolTip(QStringLiteral("Clears the screen"));
    top->addWidget(btnBasicClear);
    layout->addLayout(top);
    Basic = new KorvoPane(KORVO_STYLE_BASIC, tab);
    Basic->setObjectName(QStringLiteral("Basic"));
    Basic->setLineWrapMode(QPlainTextEdit::NoWrap);
    Basic->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Basic->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = Basic->font();
    font.setPointSize(8);
    Basic->setFont(font);
    Basic->installEventFilter(this);
    Basic->AppendText(QString::fromLatin1(kBasicStartText), KORVO_COLOUR_TEXT);
    layout->addWidget(Basic, 1);
    BasicStatus = new KorvoPanels(StatusWidths(), tab, 0);
    layout->addWidget(BasicStatus);
    connect(btnBasicClear, &QPushButton::clicked, this, &TfrmMain::btnBasicClearClick);

    // The BASIC pane's pop-up menu: "Stop program" is the engine's abort, as
    // Ctrl+C is for a program without an EVCTRLC handler.
    mnuBasicPopup = new QMenu(this);
    mnuStopProgram = mnuBasicPopup->addAction(QStringLiteral("Stop program"));
    connect(mnuStopProgram, &QAction::triggered, this, [this] { mpSession->AbortProgram(); });
    mnuBasicClear = mnuBasicPopup->addAction(QStringLiteral("Clear"));
    connect(mnuBasicClear, &QAction::triggered, this, &TfrmMain::btnBasicClearClick);
    connect(mnuBasicPopup, &QMenu::aboutToShow, this,
            [this] { mnuStopProgram->setEnabled(mpSession->ProgramRunning()); });
    mpBasicTools = new KorvoPaneTools(Basic, mnuBasicPopup, PaneServices(Basic));
    Basic->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Basic, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { mnuBasicPopup->popup(Basic->mapToGlobal(at)); });
}

void TfrmMain::BuildConfigTab(QWidget *tab)
{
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
    rgTransport->setEnabled(false);
    grid->addWidget(rgTransport, 0, 0);

    auto *terminatorBox = new QGroupBox(QStringLiteral("Line Terminator"), tab);
    auto *terminatorLayout = new QVBoxLayout(terminatorBox);
    rgTerminator = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto *radio = new QRadioButton(KorvoTerminatorCaption(i), terminatorBox);
        rgTerminator->addButton(radio, i);
        terminatorLayout->addWidget(radio);
    }
    rgTerminator->button(0)->setChecked(true);
    grid->addWidget(terminatorBox, 1, 0);

    // The serial panel.
    pnlSerial = new QWidget(tab);
    auto *serial = new QGridLayout(pnlSerial);
    serial->setContentsMargins(0, 0, 0, 0);
    cbCOM = new QComboBox(pnlSerial);
    cbCOM->setEditable(true);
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
    edMaxFwrh = new QLineEdit(QStringLiteral("70"), tab);
    edMaxFwrh->setMaximumWidth(60);
    others->addWidget(new QLabel(QStringLiteral("Log Filename"), tab), 0, 0);
    others->addWidget(edLogName, 0, 1);
    others->addWidget(cbAppend, 0, 2);
    others->addWidget(cbTimestamps, 0, 3);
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
    ConfigStatus = new KorvoPanels({250, 50}, tab, 1);
    layout->addWidget(ConfigStatus);

    connect(btnCommsOK, &QPushButton::clicked, this, &TfrmMain::btnCommsOKClick);
    connect(btnCommsCancel, &QPushButton::clicked, this, &TfrmMain::btnCommsCancelClick);
    connect(btnCommsQuit, &QPushButton::clicked, this, &TfrmMain::btnDeclineClick);
    connect(rbComport, &QRadioButton::toggled, this, [this](bool on) {
        pnlSerial->setVisible(on);
        pnlSocket->setVisible(!on);
    });
    connect(rgTerminator, &QButtonGroup::idClicked, this, [this](int id) {
        mpSession->SetLineTerminator(id);
        mpSession->RefreshStatus();
    });
    auto changed = [this] { mfSettingsChanged = true; };
    for (QComboBox *box : {cbCOM, cbBaud, cbParity, cbStopBits, cbDataBits, cbHandshaking})
        connect(box, &QComboBox::currentTextChanged, this, changed);
    connect(edIPAddress, &QLineEdit::textChanged, this, changed);
    connect(cbClient, &QCheckBox::clicked, this, changed);
    connect(cbUseFwrh, &QCheckBox::toggled, this, [this](bool on) { mpSession->useFwrh = on; });
    connect(edMaxFwrh, &QLineEdit::textChanged, this,
            [this](const QString &text) { mpSession->chunkLimitText = text; });
}

void TfrmMain::BuildAboutTab(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *tools = new QToolBar(tab);
    btnAccept = new QPushButton(QStringLiteral("Accept"), tools);
    btnDecline = new QPushButton(QStringLiteral("Decline"), tools);
    tools->addWidget(btnAccept);
    tools->addWidget(btnDecline);
    layout->addWidget(tools);
    AboutText = new QPlainTextEdit(tab);
    AboutText->setReadOnly(true);
    // Wrapped at the window's width, so no line is cut at any size.
    AboutText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    AboutText->setPlainText(::AboutText());
    layout->addWidget(AboutText, 1);
    connect(btnAccept, &QPushButton::clicked, this, &TfrmMain::btnAcceptClick);
    connect(btnDecline, &QPushButton::clicked, this, &TfrmMain::btnDeclineClick);
}

void TfrmMain::BuildPopupMenu()
{
    mnuPopup = new QMenu(this);
    auto item = [this](QMenu *menu, const QString &caption, auto handler) {
        QAction *action = menu->addAction(caption);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto fileItem = [this, item](QMenu *menu, const QString &caption,
                                 bool (TWinManager::*operation)(const QString &)) {
        return item(menu, caption, [this, caption, operation] {
            WithFile(caption, [this, operation](const QString &path) {
                (mpSession.get()->*operation)(path);
            });
        });
    };
    auto filesItem = [this, item](QMenu *menu, const QString &caption,
                                  bool (TWinManager::*operation)(const QStringList &)) {
        return item(menu, caption, [this, caption, operation] {
            WithFiles(caption, [this, operation](const QStringList &paths) {
                (mpSession.get()->*operation)(paths);
            });
        });
    };
    auto compileItem = [this, item](const QString &caption, bool load, bool run) {
        return item(mnuPopup, caption, [this, caption, load, run] {
            WithFile(caption, [this, load, run](const QString &path) {
                mpSession->CrossCompile(path, load, run);
            });
        });
    };
    mnuTarvik = compileItem(QStringLiteral("Tarvik"), false, false);
    mnuTarvikLoad = compileItem(QStringLiteral("Tarvik + Load"), true, false);
    mnuTarvikLoadRun = compileItem(QStringLiteral("Tarvik + Load + Run"), true, true);
    mnuLookup = item(mnuPopup, QStringLiteral("Lookup Selected ErrorCode"),
                     [this] { LookupSelectedErrorCode(); });
    mnuLoopback = item(mnuPopup, QStringLiteral("Loopback (Rx->Tx)"),
                       [this] { mpSession->ToggleLoopback(); });
    QMenu *download = mnuPopup->addMenu(QStringLiteral("Download"));
    QMenu *basic = download->addMenu(QStringLiteral("BASIC"));
    mnuLoadSource =
        fileItem(basic, QStringLiteral("Load BASIC source"), &TWinManager::DownloadSource);
    mnuMultiLoadSource =
        filesItem(basic, QStringLiteral("Multi Load BASIC Source"), &TWinManager::DownloadSources);
    mnuLoadPrecompiled =
        fileItem(basic, QStringLiteral("Load Precompiled BASIC"), &TWinManager::LoadPrecompiled);
    mnuEraseFile = fileItem(basic, QStringLiteral("Erase File"), &TWinManager::EraseApplication);
    mnuDir = item(basic, QStringLiteral("Dir"), [this] {
        if (ModuleItemAllowed())
            mpSession->ListDirectory();
    });
    mnuRun = fileItem(basic, QStringLiteral("Run"), &TWinManager::RunApplication);
    QMenu *dataMenu = download->addMenu(QStringLiteral("Data"));
    mnuDataFilePlus =
        fileItem(dataMenu, QStringLiteral("Data File +"), &TWinManager::ReplaceDataFile);
    mnuDataFile = fileItem(dataMenu, QStringLiteral("Data File"), &TWinManager::WriteDataFile);
    mnuEraseDataFile =
        fileItem(dataMenu, QStringLiteral("Erase File +"), &TWinManager::EraseDataFile);
    mnuMultiDataFile =
        filesItem(dataMenu, QStringLiteral("Multi Data File +"), &TWinManager::ReplaceDataFiles);
    QMenu *config = download->addMenu(QStringLiteral("Config"));
    mnuTransKeys = fileItem(config, QStringLiteral("Trans. Keys"), &TWinManager::DownloadKeyFile);
    mnuUserKeys = item(config, QStringLiteral("User Keys"), [this] { OpenUserKeys(); });
    mnuStreamFile = fileItem(download, QStringLiteral("Stream File Out"), &TWinManager::StreamFile);
    mnuFont = item(mnuPopup, QStringLiteral("Font"), [this] { mnuFontClick(); });
    mnuRunApp = fileItem(mnuPopup, QStringLiteral("Run ..."), &TWinManager::RunApplication);
    mnuAutomation = item(mnuPopup, QStringLiteral("Automation"), [this] {
        mpAutomation->show();
        mpAutomation->raise();
    });
    mnuBatch = fileItem(mnuPopup, QStringLiteral("Batch"), &TWinManager::RunBatch);
    mnuFilePlayer = item(mnuPopup, QStringLiteral("File Player"), [this] {
        if (mpSession->actionState() != ACTION_IDLE)
            return;
        const QString path = askOpenFile(QStringLiteral("File Player"));
        if (!path.isEmpty() && QFileInfo(path).isFile())
            mpFilePlay->Open(path);
    });
    mnuCompileLoad =
        fileItem(mnuPopup, QStringLiteral("Compile + Load"), &TWinManager::DownloadSource);
    mnuClearDisplay = item(mnuPopup, QStringLiteral("Clear Display"), [this] { btnClearClick(); });
    mnuClearCounts = item(mnuPopup, QStringLiteral("Clear Tx/Rx Counts"),
                          [this] { mpSession->ClearCounters(); });
    // Shown while a module dialogue runs (Ctrl+C in the terminal pane does
    // the same).
    mnuAbort = item(mnuPopup, QStringLiteral("Abort Transfer"),
                    [this] { mpSession->AbortDialogue(QStringLiteral("aborted from the menu")); });
    connect(mnuPopup, &QMenu::aboutToShow, this,
            [this] { mnuAbort->setVisible(mpSession->DialogueRunning()); });
    // Keys for the main items, shown in the menu and working while the
    // terminal pane has the focus. Plain Ctrl+letter stays the terminal's
    // (control characters for the module).
    const struct {
        QAction *action;
        QKeySequence keys;
    } shortcuts[] = {
        {mnuTarvik, QKeySequence(Qt::CTRL | Qt::Key_F9)},
        {mnuTarvikLoad, QKeySequence(Qt::SHIFT | Qt::Key_F9)},
        {mnuTarvikLoadRun, QKeySequence(Qt::Key_F9)},
        {mnuLoadSource, QKeySequence(Qt::Key_F7)},
        {mnuLoadPrecompiled, QKeySequence(Qt::SHIFT | Qt::Key_F7)},
        {mnuDir, QKeySequence(Qt::Key_F6)},
        {mnuRunApp, QKeySequence(Qt::Key_F5)},
        {mnuDataFile, QKeySequence(Qt::Key_F8)},
        {mnuDataFilePlus, QKeySequence(Qt::SHIFT | Qt::Key_F8)},
        {mnuAutomation, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)},
        {mnuBatch, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B)},
        {mnuClearDisplay, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
    };
    for (const auto &shortcut : shortcuts) {
        shortcut.action->setShortcut(shortcut.keys);
        shortcut.action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        shortcut.action->setShortcutVisibleInContextMenu(true);
        Terminal->addAction(shortcut.action);
    }
    mpTerminalTools = new KorvoPaneTools(Terminal, mnuPopup, PaneServices(Terminal));
}

void TfrmMain::ResetConfigTab()
{
    SetTransportItem(KORVO_TRANSPORT_SERIAL);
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
    mfSettingsChanged = false;
}

void TfrmMain::WriteCounterLabels()
{
    for (KorvoPanels *bar : {TermStatus, BasicStatus}) {
        bar->SetText(3, QStringLiteral("Tx"));
        bar->SetText(5, QStringLiteral("Rx"));
        if (bar->Text(4).isEmpty())
            bar->SetText(4, QString::number(mpSession->TxTotal()));
        if (bar->Text(6).isEmpty())
            bar->SetText(6, QString::number(mpSession->RxTotal()));
    }
}

void TfrmMain::SetTransportItem(int transport)
{
    const bool serial = transport != KORVO_TRANSPORT_SOCKET;
    rbComport->setChecked(serial);
    rbTcpSocket->setChecked(!serial);
    pnlSerial->setVisible(serial);
    pnlSocket->setVisible(!serial);
}

// The Config tab shows the session's settings as the options left them.
void TfrmMain::SyncControlsFromSettings()
{
    const COMMS_PARAMETERS &comms = mpSession->comms;
    if (!comms.comName.isEmpty())
        cbCOM->setCurrentText(comms.comName);
    else
        cbCOM->setCurrentText(comms.comPort > 0 ? QString::number(comms.comPort) : QString());
    cbBaud->setCurrentText(QString::number(comms.baudRate));
    static const char *const kParity[] = {"None", "Odd", "Even"};
    cbParity->setCurrentText(
        QLatin1String(comms.parity >= 0 && comms.parity <= 2 ? kParity[comms.parity] : "None"));
    cbStopBits->setCurrentText(comms.stopBits == 2 ? QStringLiteral("2") : QStringLiteral("1"));
    cbDataBits->setCurrentText(comms.dataBits == 8 ? QStringLiteral("8") : QStringLiteral("7"));
    cbHandshaking->setCurrentText(comms.flowControl == 0 ? QStringLiteral("None")
                                                         : QStringLiteral("CTS/RTS"));
    edTcpPort->setText(QString::number(comms.tcpPort));
    edIPAddress->setText(comms.ipAddress);
    cbClient->setChecked(comms.isClient);
    if (QAbstractButton *button = rgTerminator->button(mpSession->LineTerminator()))
        button->setChecked(true);
    SetTransportItem(comms.transportType);
}

// ---------------------------------------------------------------------------
// KorvoView
// ---------------------------------------------------------------------------

KorvoPane *TfrmMain::PaneOf(EKorvoPANE pane) const
{
    switch (pane) {
    case KORVO_PANE_TERMINAL:
        return Terminal;
    case KORVO_PANE_BASIC:
        return Basic;
    default:
        return mpUserLine ? mpUserLine->Prompt : nullptr;
    }
}

void TfrmMain::AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR colour)
{
    if (KorvoPane *widget = PaneOf(pane))
        widget->AppendText(text, colour);
}

qint64 TfrmMain::PaneLength(EKorvoPANE pane) const
{
    KorvoPane *widget = PaneOf(pane);
    return widget ? widget->PaneLength() : 0;
}

void TfrmMain::DropFront(EKorvoPANE pane, qint64 count)
{
    if (KorvoPane *widget = PaneOf(pane))
        widget->DropFront(count);
}

void TfrmMain::ClearPane(EKorvoPANE pane)
{
    if (KorvoPane *widget = PaneOf(pane))
        widget->ClearPane();
}

void TfrmMain::ReplaceLastLine(EKorvoPANE pane, const QString &text)
{
    if (KorvoPane *widget = PaneOf(pane))
        widget->ReplaceLastLine(text);
}

void TfrmMain::ShowField(EKorvoFIELD field, const QString &text)
{
    switch (field) {
    case KORVO_FIELD_CONNECTION:
        TermStatus->SetText(0, text);
        BasicStatus->SetText(0, text);
        ConfigStatus->SetText(0, text);
        break;
    case KORVO_FIELD_PEER:
        TermStatus->SetText(1, text);
        BasicStatus->SetText(1, text);
        break;
    case KORVO_FIELD_ENGINE_STATE:
        BasicStatus->SetText(2, text);
        break;
    case KORVO_FIELD_TX_COUNT:
        TermStatus->SetText(4, text);
        BasicStatus->SetText(4, text);
        break;
    case KORVO_FIELD_RX_COUNT:
        TermStatus->SetText(6, text);
        BasicStatus->SetText(6, text);
        break;
    }
}

void TfrmMain::ShowLampsIn(LampRow &row, const KorvoLamps &lamps)
{
    auto *layout = static_cast<QBoxLayout *>(row.cts->parentWidget()->layout());
    // A socket shows one lamp, the DCD lamp, with the DSR label beside it
    // reading "CONNECTED"; a serial port shows the four lamps.
    layout->removeWidget(row.lblDsr);
    if (lamps.socket) {
        layout->insertWidget(layout->indexOf(row.dcd) + 1, row.lblDsr);
        row.lblDsr->setText(lamps.connectedText);
        row.dcd->SetColour(LampColour(lamps.connected));
    } else {
        layout->insertWidget(layout->indexOf(row.dsr) + 1, row.lblDsr);
        row.lblDsr->setText(QStringLiteral("DSR"));
        row.cts->SetColour(LampColour(lamps.cts));
        row.dsr->SetColour(LampColour(lamps.dsr));
        row.dcd->SetColour(LampColour(lamps.dcd));
        row.ri->SetColour(LampColour(lamps.ri));
    }
    for (QWidget *widget : {static_cast<QWidget *>(row.cts), static_cast<QWidget *>(row.lblCts),
                            static_cast<QWidget *>(row.dsr), static_cast<QWidget *>(row.lblDcd),
                            static_cast<QWidget *>(row.ri), static_cast<QWidget *>(row.lblRi)})
        widget->setVisible(!lamps.socket);
}

void TfrmMain::ShowLamps(const KorvoLamps &lamps)
{
    ShowLampsIn(TermLamps, lamps);
    ShowLampsIn(BasicLamps, lamps);
    for (QCheckBox *box : {cbRTS, cbDTR, cbBREAK})
        box->setVisible(!lamps.socket);
}

void TfrmMain::ShowLoopbackCaption(const QString &caption)
{
    if (mnuLoopback)
        mnuLoopback->setText(caption);
}

void TfrmMain::ShowMessage(const QString &caption, const QString &text)
{
    showMessage(caption, text);
}

bool TfrmMain::Confirm(const QString &caption, const QString &text)
{
    return askYesNo(caption, text);
}

QString TfrmMain::AskUserInput(bool *ctrlC)
{
    return mpUserLine->Ask(ctrlC);
}

QString TfrmMain::ClipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// ---------------------------------------------------------------------------
// Settings, session start and the Config tab
// ---------------------------------------------------------------------------

COMMS_PARAMETERS TfrmMain::ReadConfigTab() const
{
    COMMS_PARAMETERS comms;
    comms.transportType =
        rbTcpSocket->isChecked() ? KORVO_TRANSPORT_SOCKET : KORVO_TRANSPORT_SERIAL;
    const QString com = cbCOM->currentText().trimmed();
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

void TfrmMain::FillComList()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names.append(info.systemLocation());
    names.sort();
    names.removeDuplicates();
    const QString current = cbCOM->currentText();
    const QSignalBlocker blocker(cbCOM);
    cbCOM->clear();
    cbCOM->addItem(QString());
    cbCOM->addItems(names);
    cbCOM->setCurrentText(current);
}

void TfrmMain::ApplyPolling()
{
    mpSession->SetPolling(cbPoll->isChecked());
}

void TfrmMain::StartSession(bool showHint)
{
    if (showHint) {
        Terminal->AppendText(QStringLiteral("Right-click for pop-up menu for more options.\n"),
                             KORVO_COLOUR_NOTE);
    }
    if (ValidateParameters(mpSession->comms)) {
        ApplyPolling();
        const QString eventsProblem = mpSession->logs.OpenEvents(mProgramPath);
        if (!eventsProblem.isEmpty())
            mpSession->ShowNote(eventsProblem);
        // A session opened before keeps its engine; an open port is what
        // counts then.
        const bool opened = mpSession->OpenSession() || mpSession->IsPortOpen();
        mpSession->RefreshStatus();
        btnClosePort->setText(mpSession->PortToggleCaption());
        if (opened) {
            OpenLogs();
            ShowTab(TAB_TERMINAL);
            // The start-up program runs now that the session is set up; the
            // window keeps working meanwhile.
            mpSession->StartEngine();
            return;
        }
        if (!mpSession->LastOpenError().isEmpty())
            ConfigStatus->SetText(1, mpSession->LastOpenError());
    }
    FillComList();
    ShowTab(TAB_CONFIG);
    rgTransport->setEnabled(true);
}

// Opens what the settings ask for; a log that cannot be written is named in
// a grey note.
void TfrmMain::OpenLogs()
{
    const QString problem = mpSession->logs.Open(mProgramPath, !mfMinimalLogHeader);
    if (!problem.isEmpty())
        mpSession->ShowNote(problem);
}

void TfrmMain::ShowConfigMessage(int transport)
{
    ConfigStatus->SetText(1, transport == KORVO_TRANSPORT_SERIAL ? "Invalid Serial Port Parameters"
                             : transport == KORVO_TRANSPORT_SOCKET ? "Invalid Tcp Parameters"
                                                                   : "Unknown Transport Type");
}

void TfrmMain::AdoptSettings(const COMMS_PARAMETERS &settings)
{
    mpSession->comms = settings;
    if (mReturnTab >= 0) {
        ShowTab(mReturnTab);
        mpSession->RefreshStatus();
        OpenLogs();
    } else {
        StartSession(true);
    }
}

// The first value of the Config tab that is not valid, named by its field;
// "" when all are.
QString TfrmMain::ConfigProblem(const COMMS_PARAMETERS &settings) const
{
    QString problem = KorvoNumberProblem(QStringLiteral("Pane Size"), edPaneSize->text(),
                                         KORVO_PANE_MAX_CHARS, KORVO_PANE_LARGEST);
    if (!problem.isEmpty())
        return problem;
    if (settings.transportType == KORVO_TRANSPORT_SERIAL) {
        const QString com = cbCOM->currentText();
        if (!com.trimmed().isEmpty() && com.trimmed().at(0).isDigit())
            problem = KorvoNumberProblem(QStringLiteral("COM"), com, 1, 255);
        if (problem.isEmpty())
            problem =
                KorvoNumberProblem(QStringLiteral("Baudrate"), cbBaud->currentText(), 1200, 921600);
    } else if (settings.transportType == KORVO_TRANSPORT_SOCKET) {
        problem = KorvoNumberProblem(QStringLiteral("TCP Port"), edTcpPort->text(), 0, 65535);
    }
    return problem.isEmpty() ? KorvoSettingsProblem(settings) : problem;
}

void TfrmMain::btnCommsOKClick()
{
    const COMMS_PARAMETERS settings = ReadConfigTab();
    // A value that is not valid is refused with the field it is in; nothing
    // is applied.
    if (const QString problem = ConfigProblem(settings); !problem.isEmpty()) {
        ShowConfigMessage(settings.transportType);
        ShowMessage(QStringLiteral("Config"), problem);
        return;
    }
    mpSession->paneChars = edPaneSize->text().trimmed().toLongLong();
    mpSession->traceBasicTraffic = cbTraceBasic->isChecked();
    if (!edLogName->text().isEmpty()) {
        mpSession->logs.logName = edLogName->text();
        mpSession->logs.mode = cbAppend->isChecked() ? KorvoLogs::APPEND : KorvoLogs::NEW_FILE;
    }
    mpSession->logs.timestamps = cbTimestamps->isChecked();
    if (!edEventsName->text().isEmpty())
        mpSession->logs.eventsName = edEventsName->text();
    mpSession->SetPolling(false);
    ConfigStatus->SetText(1, QString());
    // Another transport than the port's is opened in its place.
    const bool otherTransport =
        mpSession->Port() && mpSession->Port()->Tag() != settings.transportType;
    if (settings.transportType != KORVO_TRANSPORT_SERIAL) {
        if (!ValidateParameters(settings)) {
            ShowConfigMessage(settings.transportType);
        } else if (otherTransport) {
            mpSession->ReopenWith(settings);
            mfSettingsChanged = false;
            ApplyPolling();
            if (mpSession->IsPortOpen())
                AdoptSettings(settings);
            else
                ConfigStatus->SetText(1, mpSession->LastOpenError());
        } else {
            ApplyPolling();
            AdoptSettings(settings);
        }
    } else {
        // A port that is not open yet is opened with the settings shown, even
        // when they were not touched: pressing OK must not report valid
        // settings as invalid.
        if ((mfSettingsChanged || otherTransport || !mpSession->IsPortOpen()) &&
            ValidateParameters(settings)) {
            mpSession->ReopenWith(settings);
            mfSettingsChanged = false;
        }
        ApplyPolling();
        if (mpSession->IsPortOpen())
            AdoptSettings(settings);
        else if (!mpSession->LastOpenError().isEmpty())
            ConfigStatus->SetText(1, mpSession->LastOpenError()); // "no such device: ..."
        else
            ShowConfigMessage(settings.transportType);
    }
}

void TfrmMain::btnCommsCancelClick()
{
    // The tab shows again the settings in effect: nothing edited lingers for
    // a later OK.
    SyncControlsFromSettings();
    cbPoll->setChecked(mfPollInEffect);
    edPaneSize->setText(QString::number(mpSession->paneChars));
    cbTimestamps->setChecked(mpSession->logs.timestamps);
    edEventsName->setText(mpSession->logs.eventsName);
    mfSettingsChanged = false;
    ConfigStatus->SetText(1, QString());
    if (mpSession->IsPortOpen())
        ShowTab(TAB_TERMINAL);
}

void TfrmMain::btnAcceptClick()
{
    mfAccepted = true;
    PageControl->setTabEnabled(TAB_TERMINAL, true);
    PageControl->setTabEnabled(TAB_CONFIG, true);
    StartSession(true);
}

void TfrmMain::btnDeclineClick()
{
    close();
}

// ---------------------------------------------------------------------------
// Tabs
// ---------------------------------------------------------------------------

int TfrmMain::CurrentTab() const
{
    return PageControl->currentIndex();
}

bool TfrmMain::TabChangeAllowed(int from) const
{
    switch (from) {
    case TAB_ABOUT:
        return mfAccepted;
    case TAB_BASIC:
        return !(mpSession->actionState() == ACTION_ENGINE_OWNS_PORT &&
                 mpSession->EngineState() == APP_STATE_RUNNING);
    case TAB_CONFIG:
        return mpSession->IsPortOpen();
    default:
        return true;
    }
}

void TfrmMain::OnTabChanged(int index)
{
    if (mfTabGuard)
        return;
    if (!TabChangeAllowed(mLastTab)) {
        mfTabGuard = true;
        PageControl->setCurrentIndex(mLastTab);
        mfTabGuard = false;
        return;
    }
    if (mLastTab == TAB_TERMINAL)
        mReturnTab = TAB_TERMINAL;
    mLastTab = index;
    AfterTabChange(index);
}

void TfrmMain::ShowTab(int tab)
{
    mfTabGuard = true;
    PageControl->setCurrentIndex(tab);
    mfTabGuard = false;
    mLastTab = tab;
    AfterTabChange(tab);
}

void TfrmMain::AfterTabChange(int to)
{
    if (to == TAB_TERMINAL || to == TAB_BASIC) {
        ApplyPolling();
        (to == TAB_TERMINAL ? Terminal : Basic)->setFocus();
    } else if (to == TAB_CONFIG) {
        FillComList();
        mpSession->SetPolling(false);
        // The transport can be switched at any time; the engine stays.
        rgTransport->setEnabled(true);
        mfPollInEffect = cbPoll->isChecked();
    }
}

void TfrmMain::FocusTerminal()
{
    if (CurrentTab() == TAB_TERMINAL)
        Terminal->setFocus();
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

void TfrmMain::RunStartup()
{
    tmrStartup->stop();
    if (mfStartupDone)
        return;
    mpAutomation->LoadLines(QStringLiteral("Korvo.aut.txt"));
    WriteCounterLabels();
    ShowLoopbackCaption(QStringLiteral("Loopback (Rx->Tx)"));
    mpSession->logs.WorkOutNames(mProgramPath);
    const QString name = mpSession->logs.ApplicationName();
    setWindowTitle(name + QLatin1Char(' ') + QLatin1String(KORVO_VERSION));
    mpSession->traceBasicTraffic = cbTraceBasic->isChecked();
    // The variant's defaults go into the Config tab and, read back from it,
    // into the session's settings, so that what the tab shows is what a
    // session opened from the command line uses.
    const KorvoVariant &variant = KorvoVariantOf(name);
    cbBaud->setCurrentText(QLatin1String(variant.baud));
    cbParity->setCurrentText(QStringLiteral("None"));
    cbStopBits->setCurrentText(QStringLiteral("1"));
    cbDataBits->setCurrentText(QStringLiteral("8"));
    cbHandshaking->setCurrentText(QLatin1String(variant.handshaking));
    mpSession->localEcho = variant.localEcho;
    mpSession->lineMode = variant.lineMode;
    // What the user chose last time; the command line wins over it.
    RestoreSettings();
    mpSession->comms = ReadConfigTab();

    const KorvoStartOptions options = KorvoParseStartOptions(mArguments, StartOptions());
    ApplyStartOptions(options);
    SyncControlsFromSettings();
    cbLocalEcho->setChecked(mpSession->localEcho);
    cbLineMode->setChecked(mpSession->lineMode);
    mfSettingsChanged = false;

    if (options.accept) {
        mfAccepted = true;
        PageControl->setTabEnabled(TAB_TERMINAL, true);
        PageControl->setTabEnabled(TAB_CONFIG, true);
        if (options.error.isEmpty()) {
            StartSession(false);
        } else {
            FillComList();
            ShowTab(TAB_CONFIG);
            rgTransport->setEnabled(true);
        }
    }
    mfStartupDone = true;
}

// The settings in effect, for the start-up options to start from.
KorvoStartOptions TfrmMain::StartOptions() const
{
    KorvoStartOptions options;
    options.comms = mpSession->comms;
    options.terminator = mpSession->LineTerminator();
    options.localEcho = mpSession->localEcho;
    options.lineMode = mpSession->lineMode;
    options.showCrLf = mpSession->showCrLf;
    options.poll = cbPoll->isChecked();
    options.minimalLogHeader = mfMinimalLogHeader;
    options.logMode = mpSession->logs.mode;
    options.logName = mpSession->logs.logName;
    options.binaryLog = mpSession->logs.binaryLog;
    options.timestamps = mpSession->logs.timestamps;
    options.eventsName = mpSession->logs.eventsName;
    return options;
}

// The session and the Config tab take what the start-up options set.
void TfrmMain::ApplyStartOptions(const KorvoStartOptions &options)
{
    mpSession->comms = options.comms;
    if (options.terminator != mpSession->LineTerminator())
        mpSession->SetLineTerminator(options.terminator);
    mpSession->localEcho = options.localEcho;
    mpSession->lineMode = options.lineMode;
    mpSession->showCrLf = options.showCrLf;
    mfMinimalLogHeader = options.minimalLogHeader;
    KorvoLogs &logs = mpSession->logs;
    logs.mode = options.logMode;
    logs.logName = options.logName;
    logs.binaryLog = options.binaryLog;
    logs.timestamps = options.timestamps;
    if (options.logNamed) {
        edLogName->setText(options.logName);
        cbAppend->setChecked(options.logMode == KorvoLogs::APPEND);
    }
    if (options.eventsName != logs.eventsName) {
        logs.eventsName = options.eventsName;
        edEventsName->setText(options.eventsName);
    }
    cbTimestamps->setChecked(options.timestamps);
    cbPoll->setChecked(options.poll);
}

// ---------------------------------------------------------------------------
// Terminal tab controls
// ---------------------------------------------------------------------------

void TfrmMain::btnClearClick()
{
    Terminal->ClearPane();
    FocusTerminal();
}

void TfrmMain::btnBasicClearClick()
{
    Basic->ClearPane();
    if (CurrentTab() == TAB_BASIC)
        Basic->setFocus();
}

void TfrmMain::btnClosePortClick()
{
    if (CurrentTab() != TAB_TERMINAL)
        return;
    btnClosePort->setText(mpSession->TogglePort());
    FocusTerminal();
}

void TfrmMain::btnPelvoClick()
{
    LaunchUpgrader();
}

void TfrmMain::mnuFontClick()
{
    Terminal->setFont(askFont(Terminal->font()));
}

// Keys typed in a pane go to the session; the pane shows a keystroke itself
// (the BASIC pane always, the terminal pane when the session says so).
bool TfrmMain::PaneKey(KorvoPane *pane, QKeyEvent *key)
{
    const bool terminal = pane == Terminal;
    if ((terminal ? mpTerminalTools : mpBasicTools)->Key(key))
        return true;
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        const bool older = key->key() == Qt::Key_Up;
        return terminal ? mpSession->TerminalArrow(older) : mpSession->BasicArrow(older);
    }
    const int code = KeyCode(key);
    if (code < 0)
        return false; // navigation keys scroll and select as usual
    PaneCode(pane, code);
    return true;
}

void TfrmMain::PaneCode(KorvoPane *pane, int code)
{
    const bool terminal = pane == Terminal;
    // Typing takes the caret and the view to the end.
    pane->ShowEnd();
    auto echo = [pane, code, this] {
        if (code == KORVO_KEY_BACKSPACE) {
            pane->Flush();
            QTextCursor cursor = pane->textCursor();
            cursor.movePosition(QTextCursor::End);
            cursor.deletePreviousChar();
            pane->setTextCursor(cursor);
        } else if (code == KORVO_KEY_ENTER) {
            pane->AppendText(QStringLiteral("\n"), KORVO_COLOUR_TEXT);
        } else if (code == KORVO_KEY_CTRL_V) {
            pane->AppendText(ClipboardText(), KORVO_COLOUR_TEXT);
        } else if (code >= 32 && code != 127) {
            pane->AppendText(QString(QChar(code)), KORVO_COLOUR_TEXT);
        }
    };
    if (terminal) {
        if (mpSession->TerminalKey(code))
            echo();
    } else if (code == KORVO_KEY_CTRL_V) {
        if (mpSession->BasicPaste())
            echo();
    } else {
        // What the engine answers follows the typed text.
        echo();
        mpSession->BasicKey(code);
    }
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == Terminal || watched == Basic) && event->type() == QEvent::KeyPress)
        return PaneKey(static_cast<KorvoPane *>(watched), static_cast<QKeyEvent *>(event));
    if (watched == Terminal->viewport() &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop))
        return DropFile(event);
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::DropFile(QEvent *event)
{
    auto *drop = static_cast<QDropEvent *>(event);
    const QList<QUrl> urls = drop->mimeData()->urls();
    const QString path = urls.size() == 1 ? urls[0].toLocalFile() : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile() || !ModuleItemAllowed()) {
        event->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (event->type() != QEvent::Drop)
        return true;
    if (QFileInfo(path).suffix().compare(QLatin1String("sb"), Qt::CaseInsensitive) == 0)
        mpSession->CrossCompile(path, true, false);
    else
        mpSession->WriteDataFile(path);
    return true;
}

// ---------------------------------------------------------------------------
// Pop-up menu
// ---------------------------------------------------------------------------

KorvoPaneTools::Services TfrmMain::PaneServices(KorvoPane *pane)
{
    return {[this, pane] { PaneCode(pane, KORVO_KEY_CTRL_V); },
            [this](const QString &title) { return askSaveFile(title); },
            [this](const QString &caption, const QString &text) { ShowMessage(caption, text); }};
}

bool TfrmMain::ModuleItemAllowed() const
{
    return mpSession && mpSession->CanStartDialogue();
}

void TfrmMain::WithFile(const QString &title, const std::function<void(const QString &)> &operation)
{
    if (!ModuleItemAllowed())
        return;
    const QString path = askOpenFile(title);
    if (!path.isEmpty() && ModuleItemAllowed())
        operation(path);
}

void TfrmMain::WithFiles(const QString &title,
                         const std::function<void(const QStringList &)> &operation)
{
    if (!ModuleItemAllowed())
        return;
    const QStringList paths = askOpenFiles(title);
    if (!paths.isEmpty() && ModuleItemAllowed())
        operation(paths);
}

void TfrmMain::OpenUserKeys()
{
    if (!ModuleItemAllowed())
        return;
    if (mpUserConfig->exec() == QDialog::Accepted && ModuleItemAllowed())
        mpSession->DownloadUserKeys(mpUserConfig->Parameters());
}

void TfrmMain::LookupSelectedErrorCode()
{
    const QString selected = Terminal->textCursor().selectedText();
    QString digits;
    for (QChar c : selected) {
        if (!isxdigit(c.unicode() < 128 ? int(c.unicode()) : 0))
            break;
        digits += c;
    }
    // Each digit shifts the 32-bit value by four bits.
    quint32 value = 0;
    for (QChar c : digits)
        value = value * 16 + quint32(QString(c).toUInt(nullptr, 16));
    const qint32 signedValue = qint32(value);
    const QVRESULTCODE code =
        QVRESULTCODE(signedValue < 0 || signedValue > 0xFFFF ? 0xFFFF : signedValue);
    const QString name = QString::fromLatin1(QvgPubResultName(code));
    QTextCursor cursor = Terminal->textCursor();
    cursor.clearSelection();
    cursor.movePosition(QTextCursor::End);
    Terminal->setTextCursor(cursor);
    Terminal->ensureCursorVisible();
    mpSession->ShowNote(QStringLiteral("Veltra Error Code: ") + digits + QStringLiteral(" -> \"") +
                        name + QLatin1Char('"'));
    mpSession->ShowText(KORVO_PANE_TERMINAL, "\n", 1);
}

// ---------------------------------------------------------------------------
// Automation lines and the upgrader
// ---------------------------------------------------------------------------

bool TfrmMain::SendAutomationLine(const QString &text, bool deEscape)
{
    if (mpSession->DialogueRunning())
        return false;
    if (cbLocalEcho->isChecked()) {
        const QString line = text + QStringLiteral("\r\n");
        Terminal->AppendText(line, KORVO_COLOUR_TEXT);
        mpSession->logs.Write(line.toLatin1());
    }
    const QByteArray bytes = text.toLatin1();
    if (!deEscape) {
        mpSession->SendText(bytes);
        mpSession->SendText(KorvoTerminatorBytes(mpSession->LineTerminator()));
        return true;
    }
    QByteArray decoded(bytes.size() + 16, '\0');
    UI32 length = UI32(decoded.size());
    if (MscPubDeEscape(reinterpret_cast<const UI8 *>(bytes.constData()), UI32(bytes.size()),
                       reinterpret_cast<UI8 *>(decoded.data()), &length) == QVRC_SUCCESS &&
        length > 0)
        mpSession->SendBytes(decoded.constData(), length);
    return true;
}

void TfrmMain::LaunchUpgrader()
{
    if (pelvoPath.isEmpty())
        return;
    const QStringList arguments = mpSession->HandOverPort();
    if (!mpSession->PortHandedOver()) {
        QProcess::startDetached(pelvoPath, arguments);
        return;
    }
    mpModalBox->setWindowTitle(QStringLiteral("Korvo ") + QLatin1String(KORVO_VERSION) +
                               QStringLiteral("  (") + KorvoComLabel(mpSession->comms) +
                               QStringLiteral(": Suspended)"));
    mpModalBox->lblMessage->setText(QStringLiteral("Close Pelvo to resume Korvo"));
    auto *process = new QProcess;
    process->setProgram(pelvoPath);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (process->waitForStarted(10000)) {
        if (!mpModalBox->WaitFor(process)) {
            // "Quit Korvo": the process object is left alive on purpose, as
            // deleting it would end the upgrader, which keeps running.
            close();
            QCoreApplication::exit(0);
            return;
        }
        process->waitForFinished(1000);
    }
    delete process;
    mpSession->TakeBackPort();
    btnClosePort->setText(mpSession->PortToggleCaption());
}

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // A running dialogue ends first (a file write removes what it left
    // incomplete in the module, for a few seconds at most); a running
    // program is stopped.
    mpSession->AbortDialogue(QStringLiteral("the window was closed"));
    QElapsedTimer waited;
    waited.start();
    while (mpSession->DialogueRunning() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    mpSession->AbortProgram();
    // A dialog that waits (a program's user input, a message, a file
    // question) ends too, so that the program sees the abort and the process
    // can end.
    for (int i = 0; i < 8; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == this)
            break;
        modal->close();
    }
    if (mpUserLine->isVisible())
        mpUserLine->reject();
    mpSession->ClosePort();
    mpFilePlay->hide();
    mpAutomation->SaveLines(QStringLiteral("Korvo.aut.txt"));
    mpAutomation->hide();
    SaveSettings();
    event->accept();
    // Whatever window is left, the process ends with this one.
    QCoreApplication::quit();
}
