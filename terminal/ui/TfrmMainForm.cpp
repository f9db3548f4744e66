// The main window's form: the Terminal, BASIC and About tabs, the Config
// page in its tab, the pop-up menus and their keys, and the wiring of every
// control to the session.
#include "ui/TfrmMain.h"

#include "session/KorvoCrossCompile.h"
#include "ui/KorvoConfigPage.h"
#include "ui/KorvoDialogs.h"
#include "ui/KorvoPane.h"
#include "ui/KorvoPaneTools.h"
#include "ui/KorvoWidgets.h"
#include "ui/TfrmAutomation.h"
#include "ui/TfrmFilePlay.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Appended once to the BASIC pane when that pane is built (BuildBasicTab), in the text colour, and
// it stays until the pane is cleared; it is read with fromLatin1, so it must keep to Latin-1
// characters.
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

// Builds the About tab's text: the fixed preamble, then two lines for each kOptionList row, then
// the closing line. For {"COM=n", "[1..255] specifies a comport number"} it adds "  COM=n" and, on
// the next line, the description indented by eight spaces. Listing a new option only needs a new
// row in kOptionList.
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
        // Both arguments are filled in one arg call, so %1 and %2 are replaced in a single pass
        // over the template.
        text += QStringLiteral("  %1\n        %2\n")
                    .arg(QLatin1String(option[0]), QLatin1String(option[1]));
    }
    text += QStringLiteral("\nPress Accept to continue, or Decline to end the program.\n");
    return text;
}

// A label whose text is drawn red through the WindowText role of its own palette. It is parented
// to the given widget, which deletes it. The lamp rows use it for the modem-line names.
QLabel *RedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(red);
    return label;
}
} // namespace

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    // The window's controls use an 8-point font, as the layout is drawn for.
    QFont windowFont = font();
    // Set before any tab is built: StatusWidths measures with font(), so the status panel widths
    // follow this 8-point size. Panes that set their own size (Terminal 10, Basic 8) override it.
    windowFont.setPointSize(8);
    setFont(windowFont);
    resize(640, 419);
    PageControl = new QTabWidget(this);
    setCentralWidget(PageControl);
    auto *terminalTab = new QWidget;
    auto *basicTab = new QWidget;
    ConfigPage = new KorvoConfigPage;
    auto *aboutTab = new QWidget;
    BuildTerminalTab(terminalTab);
    BuildBasicTab(basicTab);
    WireConfigPage();
    BuildAboutTab(aboutTab);
    // Added in the order of the Tab enum, so indices 0 to 3 are TAB_TERMINAL to TAB_ABOUT; the
    // setTabEnabled and setCurrentIndex calls below rely on that.
    PageControl->addTab(terminalTab, QStringLiteral("Terminal"));
    PageControl->addTab(basicTab, QStringLiteral("BASIC"));
    PageControl->addTab(ConfigPage, QStringLiteral("Config"));
    PageControl->addTab(aboutTab, QStringLiteral("About"));
    // Must follow BuildTerminalTab: the menu's shortcut actions are added to Terminal, and the
    // terminal's pane tools are built on it.
    BuildPopupMenu();

    // Default dialog services. The file dialogs open in the current working folder. Tests replace
    // these members after construction, and an empty path means the user cancelled.
    askOpenFile = [this](const QString &title) {
        return QFileDialog::getOpenFileName(this, title, QDir::currentPath());
    };
    askOpenFiles = [this](const QString &title) {
        // ReadOnly makes the dialog's file model read-only, so the dialog can only pick files.
        return QFileDialog::getOpenFileNames(this, title, QDir::currentPath(), QString(), nullptr,
                                             QFileDialog::ReadOnly);
    };
    askSaveFile = [this](const QString &title) {
        return QFileDialog::getSaveFileName(this, title, QDir::currentPath());
    };
    showMessage = [this](const QString &caption, const QString &text) {
        QMessageBox::information(this, caption, text);
    };
    // No is the default button, so only an explicit Yes returns true.
    askYesNo = [this](const QString &caption, const QString &text) {
        return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    // The ok flag is ignored: on Cancel, QFontDialog::getFont returns the initial font, so
    // cancelling leaves the font as it was.
    askFont = [this](const QFont &current) {
        bool ok = false;
        return QFontDialog::getFont(&ok, current, this);
    };

    setWindowTitle(QStringLiteral("Korvo ") + QLatin1String(KORVO_VERSION));
    // Poll for port always starts unticked, whatever the page's own default is.
    ConfigPage->cbPoll->setChecked(false);
    // The session takes this window as its KorvoView. It must exist before the copies below and
    // before any signal that WireConfigPage connected can fire, because those handlers dereference
    // mpSession.
    mpSession = std::make_unique<TWinManager>(*this);
    // 0 is CR in the ENDCHR numbering listed in kOptionList.
    mpSession->SetLineTerminator(0);
    // The page's current values are copied once. From here on, the WireConfigPage connections keep
    // useFwrh and chunkLimitText in step on each change, including any change made by Reset below.
    mpSession->traceBasicTraffic = ConfigPage->cbTraceBasic->isChecked();
    mpSession->useFwrh = ConfigPage->cbUseFwrh->isChecked();
    mpSession->chunkLimitText = ConfigPage->edMaxFwrh->text();
    // Reset and the handshaking choice come before Settings(), because Settings() reads the page's
    // controls; reordering them would give the session the pre-reset values.
    ConfigPage->Reset();
    ConfigPage->cbHandshaking->setCurrentText(QStringLiteral("CTS/RTS"));
    mpSession->comms = ConfigPage->Settings();
    // Until the About text is accepted, only the BASIC and About tabs can be chosen.
    PageControl->setTabEnabled(TAB_TERMINAL, false);
    PageControl->setTabEnabled(TAB_CONFIG, false);
    PageControl->setCurrentIndex(TAB_ABOUT);
    mLastTab = TAB_ABOUT;
    // Connected only after the About tab is made current, so that first selection does not run the
    // tab-change rules. mLastTab already names About as the tab being left.
    connect(PageControl, &QTabWidget::currentChanged, this, &TfrmMain::OnTabChanged);
    // The button always names what a click does to the port as it is now.
    connect(mpSession.get(), &TWinManager::ConnectionChanged, this,
            [this] { btnClosePort->setText(mpSession->PortToggleCaption()); });

    // The upgrader is offered when it lies in the current folder or beside
    // this program.
    const QString pelvoName = QStringLiteral("pelvo") + QLatin1String(KORVO_PROGRAM_SUFFIX);
    // The current folder is searched before the program's folder. The first regular, executable
    // file wins, so when both folders hold one, the current folder's copy is used.
    for (const QString &folder : {QDir::currentPath(), QCoreApplication::applicationDirPath()}) {
        QFileInfo candidate(QDir(folder).filePath(pelvoName));
        if (candidate.isFile() && candidate.isExecutable()) {
            pelvoPath = candidate.absoluteFilePath();
            break;
        }
    }
    // The button is shown only when an upgrader was found; an empty pelvoPath means none.
    btnPelvo->setVisible(!pelvoPath.isEmpty());
    WriteCounterLabels();

    // The secondary windows are created after the session, because the automation window and the
    // file player are handed *mpSession.
    mpUserLine = std::make_unique<TfrmUserLine>(this);
    mpAutomation = std::make_unique<TfrmAutomation>(this, *mpSession);
    mpAutomation->focusTerminal = [this] { FocusTerminal(); };
    mpUserConfig = std::make_unique<TfrmUserConfig>(this);
    mpModalBox = std::make_unique<TfrmModalBox>(this);
    mpFilePlay = std::make_unique<TfrmFilePlay>(this, *mpSession);
    // Clears the page's changed flag after the defaults written above, so they do not count as
    // edits.
    ConfigPage->SetChanged(false);

    // The name the program was started by picks the variant: a link named
    // for a variant counts as well as a copy.
    const QStringList commandLine = QCoreApplication::arguments();
    // The first argument is the name the program was started by, so a link's own name is seen.
    // applicationFilePath() is only the fallback when the argument list is empty. mArguments
    // leaves the program name out.
    mProgramPath =
        commandLine.isEmpty() ? QCoreApplication::applicationFilePath() : commandLine.first();
    mArguments = commandLine.mid(1);
    // A single-shot 50 ms timer, so RunStartup runs only once the event loop is running. Until
    // then, callers can still call SetCommandLine, turn off rememberSettings or replace the dialog
    // services.
    tmrStartup = new QTimer(this);
    tmrStartup->setSingleShot(true);
    tmrStartup->setInterval(50);
    connect(tmrStartup, &QTimer::timeout, this, &TfrmMain::RunStartup);
    tmrStartup->start();

    // Centres the window on the primary screen's available area using the 640×419 size set above.
    // For an area of 1920×1040 at the origin, (959,519) minus (319,209) puts the top-left corner
    // at (640,310).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain()
{
    // The file player, which was given the session at construction, is released before the session
    // is.
    mpFilePlay.reset();
    mpSession.reset();
}

// Takes effect only if called before tmrStartup fires; it replaces what the constructor read from
// QCoreApplication::arguments().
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
    // Each width is the sample text's advance in the window font plus 12 pixels. Both status bars
    // share this list, in the order: connection text, address, engine state, "Tx", count, "Rx",
    // count. 4294967295 is the largest 32-bit unsigned value.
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

// Fills the given row with four lamps and their red labels, each lamp before its name, in the
// order CTS, DSR, DCD, RI. It is called once for each tab, so TermLamps and BasicLamps are
// separate widget sets that must both be updated.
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
    // The initial states are set before the toggled handlers are connected below. So no handler
    // runs now, which matters because the session does not exist yet when this tab is built.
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
        // Each button's width is capped at its caption's advance plus 16 pixels, so the stretch
        // takes the spare room rather than the buttons.
        button->setMaximumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 16);
        top->addSpacing(2);
        top->addWidget(button);
    }
    layout->addLayout(top);
    // The filter is installed on both the pane and its viewport. Key events reach the pane while
    // mouse and drop events reach the viewport, so eventFilter sees both kinds. Drops are accepted
    // on both for the same reason.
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
    // Each check box writes its state to the session and then hands the focus back to the terminal
    // pane, so typing goes on there after a click.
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
    // The position Qt reports is in pane coordinates; it is mapped to global coordinates for
    // popup.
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
    // Unlike Terminal, only the pane itself is filtered, and it does not accept drops.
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
    // Enabled only if a program is running at the moment the menu opens (aboutToShow); the state
    // is not tracked while the menu stays open.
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

// The Config page's buttons and the settings that take effect at once.
void TfrmMain::WireConfigPage()
{
    // Quit on the Config page runs the same handler as Decline on the About tab.
    connect(ConfigPage->btnCommsOK, &QPushButton::clicked, this, &TfrmMain::btnCommsOKClick);
    connect(ConfigPage->btnCommsCancel, &QPushButton::clicked, this,
            &TfrmMain::btnCommsCancelClick);
    connect(ConfigPage->btnCommsQuit, &QPushButton::clicked, this, &TfrmMain::btnDeclineClick);
    // The button's id is passed straight to SetLineTerminator, so the group's ids must follow the
    // numbering it takes. RefreshStatus makes the status bar show the new terminator at once.
    connect(ConfigPage->rgTerminator, &QButtonGroup::idClicked, this, [this](int id) {
        mpSession->SetLineTerminator(id);
        mpSession->RefreshStatus();
    });
    connect(ConfigPage->cbUseFwrh, &QCheckBox::toggled, this,
            [this](bool on) { mpSession->useFwrh = on; });
    // The raw text is stored on every keystroke; the text is not checked here.
    connect(ConfigPage->edMaxFwrh, &QLineEdit::textChanged, this,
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
    // Qualified with :: because the member AboutText (the text edit) hides the namespace function
    // inside member functions.
    AboutText->setPlainText(::AboutText());
    layout->addWidget(AboutText, 1);
    connect(btnAccept, &QPushButton::clicked, this, &TfrmMain::btnAcceptClick);
    connect(btnDecline, &QPushButton::clicked, this, &TfrmMain::btnDeclineClick);
}

void TfrmMain::BuildPopupMenu()
{
    mnuPopup = new QMenu(this);
    // item adds a captioned action and connects its trigger. fileItem and filesItem wrap a session
    // member that takes one path or a list: the menu caption becomes the dialog title, and the
    // member runs only if WithFile or WithFiles gets that far. For example, "Load BASIC source"
    // asks for a file titled "Load BASIC source" and then calls DownloadSource(path). The members'
    // bool results are discarded.
    auto item = [this](QMenu *menu, const QString &caption, auto handler) {
        QAction *action = menu->addAction(caption);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto fileItem = [this, item](QMenu *menu, const QString &caption,
                                 bool (TWinManager::*operation)(const QString &)) {
        // caption and the member pointer are captured by value, because the lambda runs long after
        // this builder returns.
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
    // The flags give three steps: compile only (false, false), compile and load (true, false), and
    // compile, load and run (true, true).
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
    // Dir asks for no file, so it checks ModuleItemAllowed itself, as WithFile does for the file
    // items.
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
    // Calls the same session member as "Run" in the BASIC submenu; this top-level copy is the one
    // bound to F5.
    mnuRunApp = fileItem(mnuPopup, QStringLiteral("Run ..."), &TWinManager::RunApplication);
    mnuAutomation = item(mnuPopup, QStringLiteral("Automation"), [this] {
        mpAutomation->show();
        mpAutomation->raise();
    });
    mnuBatch = fileItem(mnuPopup, QStringLiteral("Batch"), &TWinManager::RunBatch);
    // Checks only that the session is idle, not ModuleItemAllowed. A cancelled dialog or a path
    // that is not a regular file opens nothing.
    mnuFilePlayer = item(mnuPopup, QStringLiteral("File Player"), [this] {
        if (mpSession->actionState() != ACTION_IDLE)
            return;
        const QString path = askOpenFile(QStringLiteral("File Player"));
        if (!path.isEmpty() && QFileInfo(path).isFile())
            mpFilePlay->Open(path);
    });
    // Calls DownloadSource, the same member as "Load BASIC source".
    mnuCompileLoad =
        fileItem(mnuPopup, QStringLiteral("Compile + Load"), &TWinManager::DownloadSource);
    mnuClearDisplay = item(mnuPopup, QStringLiteral("Clear Display"), [this] { btnClearClick(); });
    mnuClearCounts = item(mnuPopup, QStringLiteral("Clear Tx/Rx Counts"),
                          [this] { mpSession->ClearCounters(); });
    // Shown while a module dialogue runs (Ctrl+C in the terminal pane does
    // the same).
    mnuAbort = item(mnuPopup, QStringLiteral("Abort Transfer"),
                    [this] { mpSession->AbortDialogue(QStringLiteral("aborted from the menu")); });
    // The Abort item's visibility is decided each time the menu opens, from DialogueRunning.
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
    // With WidgetWithChildrenShortcut and the actions added to Terminal, the keys work only while
    // the terminal pane or its viewport has the focus; on the BASIC tab they do nothing. For
    // example, F9 runs "Tarvik + Load + Run". setShortcutVisibleInContextMenu shows the keys
    // beside the items.
    for (const auto &shortcut : shortcuts) {
        shortcut.action->setShortcut(shortcut.keys);
        shortcut.action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        shortcut.action->setShortcutVisibleInContextMenu(true);
        Terminal->addAction(shortcut.action);
    }
    // Built last, once every item above is in mnuPopup.
    mpTerminalTools = new KorvoPaneTools(Terminal, mnuPopup, PaneServices(Terminal));
}
