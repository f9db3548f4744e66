// The main window's workings: the session's start, the Config tab's OK and
// Cancel, tab rules, start-up, keys and drops in the panes, the pop-up menu's
// handlers, the upgrader and closing.
#include "ui/TfrmMain.h"

#include "session/KorvoComms.h"
#include "session/KorvoCrossCompile.h"
#include "session/KorvoOptions.h"
#include "ui/KorvoConfigPage.h"
#include "ui/KorvoDialogs.h"
#include "ui/KorvoPane.h"
#include "ui/KorvoPaneTools.h"
#include "ui/KorvoWidgets.h"
#include "ui/TfrmAutomation.h"
#include "ui/TfrmFilePlay.h"

#include "Qvg/QvgPublic.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace {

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
// Settings, session start and the Config tab
// ---------------------------------------------------------------------------

void TfrmMain::ApplyPolling()
{
    mpSession->SetPolling(ConfigPage->cbPoll->isChecked());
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
            ConfigPage->ShowStatus(mpSession->LastOpenError());
    }
    ConfigPage->FillComList();
    ShowTab(TAB_CONFIG);
    ConfigPage->rgTransport->setEnabled(true);
}

bool TfrmMain::SettingsChanged() const
{
    return ConfigPage->Changed();
}

void TfrmMain::SyncControlsFromSettings()
{
    ConfigPage->ShowSettings(mpSession->comms, mpSession->LineTerminator());
}

// Opens what the settings ask for; a log that cannot be written is named in
// a grey note.
void TfrmMain::OpenLogs()
{
    const QString problem = mpSession->logs.Open(mProgramPath, !mfMinimalLogHeader);
    if (!problem.isEmpty())
        mpSession->ShowNote(problem);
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

void TfrmMain::btnCommsOKClick()
{
    const COMMS_PARAMETERS settings = ConfigPage->Settings();
    // A value that is not valid is refused with the field it is in; nothing
    // is applied.
    if (const QString problem = ConfigPage->Problem(settings); !problem.isEmpty()) {
        ConfigPage->ShowInvalid(settings.transportType);
        ShowMessage(QStringLiteral("Config"), problem);
        return;
    }
    mpSession->paneChars = ConfigPage->edPaneSize->text().trimmed().toLongLong();
    mpSession->traceBasicTraffic = ConfigPage->cbTraceBasic->isChecked();
    if (!ConfigPage->edLogName->text().isEmpty()) {
        mpSession->logs.logName = ConfigPage->edLogName->text();
        mpSession->logs.mode =
            ConfigPage->cbAppend->isChecked() ? KorvoLogs::APPEND : KorvoLogs::NEW_FILE;
    }
    mpSession->logs.timestamps = ConfigPage->cbTimestamps->isChecked();
    if (!ConfigPage->edEventsName->text().isEmpty())
        mpSession->logs.eventsName = ConfigPage->edEventsName->text();
    mpSession->SetPolling(false);
    ConfigPage->ShowStatus(QString());
    // Another transport than the port's is opened in its place.
    const bool otherTransport =
        mpSession->Port() && mpSession->Port()->Tag() != settings.transportType;
    if (settings.transportType != KORVO_TRANSPORT_SERIAL) {
        if (!ValidateParameters(settings)) {
            ConfigPage->ShowInvalid(settings.transportType);
        } else if (otherTransport) {
            mpSession->ReopenWith(settings);
            ConfigPage->SetChanged(false);
            ApplyPolling();
            if (mpSession->IsPortOpen())
                AdoptSettings(settings);
            else
                ConfigPage->ShowStatus(mpSession->LastOpenError());
        } else {
            ApplyPolling();
            AdoptSettings(settings);
        }
    } else {
        // A port that is not open yet is opened with the settings shown, even
        // when they were not touched: pressing OK must not report valid
        // settings as invalid.
        if ((ConfigPage->Changed() || otherTransport || !mpSession->IsPortOpen()) &&
            ValidateParameters(settings)) {
            mpSession->ReopenWith(settings);
            ConfigPage->SetChanged(false);
        }
        ApplyPolling();
        if (mpSession->IsPortOpen())
            AdoptSettings(settings);
        else if (!mpSession->LastOpenError().isEmpty())
            ConfigPage->ShowStatus(mpSession->LastOpenError()); // "no such device: ..."
        else
            ConfigPage->ShowInvalid(settings.transportType);
    }
}

void TfrmMain::btnCommsCancelClick()
{
    // The tab shows again the settings in effect: nothing edited lingers for
    // a later OK.
    SyncControlsFromSettings();
    ConfigPage->cbPoll->setChecked(mfPollInEffect);
    ConfigPage->edPaneSize->setText(QString::number(mpSession->paneChars));
    ConfigPage->cbTimestamps->setChecked(mpSession->logs.timestamps);
    ConfigPage->edEventsName->setText(mpSession->logs.eventsName);
    ConfigPage->SetChanged(false);
    ConfigPage->ShowStatus(QString());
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
        ConfigPage->FillComList();
        mpSession->SetPolling(false);
        // The transport can be switched at any time; the engine stays.
        ConfigPage->rgTransport->setEnabled(true);
        mfPollInEffect = ConfigPage->cbPoll->isChecked();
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
    mpSession->traceBasicTraffic = ConfigPage->cbTraceBasic->isChecked();
    // The variant's defaults go into the Config tab and, read back from it,
    // into the session's settings, so that what the tab shows is what a
    // session opened from the command line uses.
    const KorvoVariant &variant = KorvoVariantOf(name);
    ConfigPage->cbBaud->setCurrentText(QLatin1String(variant.baud));
    ConfigPage->cbParity->setCurrentText(QStringLiteral("None"));
    ConfigPage->cbStopBits->setCurrentText(QStringLiteral("1"));
    ConfigPage->cbDataBits->setCurrentText(QStringLiteral("8"));
    ConfigPage->cbHandshaking->setCurrentText(QLatin1String(variant.handshaking));
    mpSession->localEcho = variant.localEcho;
    mpSession->lineMode = variant.lineMode;
    // What the user chose last time; the command line wins over it.
    RestoreSettings();
    mpSession->comms = ConfigPage->Settings();

    const KorvoStartOptions options = KorvoParseStartOptions(mArguments, StartOptions());
    ApplyStartOptions(options);
    SyncControlsFromSettings();
    cbLocalEcho->setChecked(mpSession->localEcho);
    cbLineMode->setChecked(mpSession->lineMode);
    ConfigPage->SetChanged(false);

    if (options.accept) {
        mfAccepted = true;
        PageControl->setTabEnabled(TAB_TERMINAL, true);
        PageControl->setTabEnabled(TAB_CONFIG, true);
        if (options.error.isEmpty()) {
            StartSession(false);
        } else {
            ConfigPage->FillComList();
            ShowTab(TAB_CONFIG);
            ConfigPage->rgTransport->setEnabled(true);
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
    options.poll = ConfigPage->cbPoll->isChecked();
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
        ConfigPage->edLogName->setText(options.logName);
        ConfigPage->cbAppend->setChecked(options.logMode == KorvoLogs::APPEND);
    }
    if (options.eventsName != logs.eventsName) {
        logs.eventsName = options.eventsName;
        ConfigPage->edEventsName->setText(options.eventsName);
    }
    ConfigPage->cbTimestamps->setChecked(options.timestamps);
    ConfigPage->cbPoll->setChecked(options.poll);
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
// The upgrader
// ---------------------------------------------------------------------------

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
