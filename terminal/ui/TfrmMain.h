// Korvo's main window: the Terminal, BASIC, Config and About tabs, the panes,
// lamps, status bars and the terminal pane's pop-up menu. It shows what the
// session (TWinManager) tells it through KorvoView and passes every control's
// action to the session's operation; the rules of the connection and of the
// module dialogues live in the session, not here. It also runs the start-up
// (program variant, caption, options) and owns the other windows.
// TfrmMainForm.cpp builds the tabs and the menus, TfrmMainView.cpp is the
// view, TfrmMainSettings.cpp what is remembered between runs; the Config tab
// is a page of its own (KorvoConfigPage).
#pragma once

#include "session/KorvoOptions.h"
#include "session/KorvoView.h"
#include "session/TWinManager.h"
#include "ui/KorvoPaneTools.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class KorvoConfigPage;
class KorvoLamp;
class KorvoPane;
class KorvoPanels;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class TfrmAutomation;
class TfrmFilePlay;
class TfrmModalBox;
class TfrmUserConfig;
class TfrmUserLine;

inline constexpr char KORVO_VERSION[] = "v7.20";

class TfrmMain : public QMainWindow, public KorvoView {
    Q_OBJECT
public:
    enum Tab { TAB_TERMINAL = 0, TAB_BASIC = 1, TAB_CONFIG = 2, TAB_ABOUT = 3 };

    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The program's path (its name picks the variant) and the options; the
    // start-up timer uses them. The default is the process's command line.
    void SetCommandLine(const QString &programPath, const QStringList &arguments);

    TWinManager &Session() { return *mpSession; }
    KorvoLogs &Logs() { return mpSession->logs; }
    TfrmAutomation &Automation() { return *mpAutomation; }
    TfrmFilePlay &FilePlayer() { return *mpFilePlay; }
    TfrmUserLine &UserLine() { return *mpUserLine; }
    TfrmModalBox &ModalBox() { return *mpModalBox; }
    TfrmUserConfig &UserConfig() { return *mpUserConfig; }
    bool StartupDone() const { return mfStartupDone; }
    bool Accepted() const { return mfAccepted; }
    bool SettingsChanged() const;
    bool MinimalLogHeader() const { return mfMinimalLogHeader; }

    // Dialog services, replaceable by tests: one existing file (empty when
    // cancelled), several files, a file name to save to, a message box and a
    // question (Yes or No).
    std::function<QString(const QString &title)> askOpenFile;
    std::function<QStringList(const QString &title)> askOpenFiles;
    std::function<QString(const QString &title)> askSaveFile;
    std::function<void(const QString &caption, const QString &text)> showMessage;
    std::function<bool(const QString &caption, const QString &text)> askYesNo;
    // The upgrader program; empty when none was found at start.
    QString pelvoPath;

    // ---- KorvoView ----------------------------------------------------
    void AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR colour) override;
    qint64 PaneLength(EKorvoPANE pane) const override;
    void DropFront(EKorvoPANE pane, qint64 count) override;
    void ClearPane(EKorvoPANE pane) override;
    void ReplaceLastLine(EKorvoPANE pane, const QString &text) override;
    void ShowField(EKorvoFIELD field, const QString &text) override;
    void ShowLamps(const KorvoLamps &lamps) override;
    void ShowLoopbackCaption(const QString &caption) override;
    void ShowMessage(const QString &caption, const QString &text) override;
    bool Confirm(const QString &caption, const QString &text) override;
    QString AskUserInput(bool *ctrlC) override;
    QString ClipboardText() override;

    // ---- Operations of the window ---------------------------------------
    void StartSession(bool showHint);
    void RunStartup();
    // The note "Veltra Error Code: ..." for the pane's selected text.
    void LookupSelectedErrorCode();
    void LaunchUpgrader();
    // Shows a tab as the program does (no change rules), with the actions
    // that follow a change.
    void ShowTab(int tab);
    int CurrentTab() const;
    // Gives the focus to the terminal pane when the Terminal tab shows.
    void FocusTerminal();

    // ---- Controls ---------------------------------------------------------
    QTabWidget *PageControl = nullptr;
    // Terminal tab.
    struct LampRow {
        KorvoLamp *cts, *dsr, *dcd, *ri;
        QLabel *lblCts, *lblDsr, *lblDcd, *lblRi;
    };
    LampRow TermLamps{}, BasicLamps{};
    QCheckBox *cbRTS = nullptr;
    QCheckBox *cbDTR = nullptr;
    QCheckBox *cbBREAK = nullptr;
    QCheckBox *cbLocalEcho = nullptr;
    QCheckBox *cbLineMode = nullptr;
    QPushButton *btnClear = nullptr;
    QPushButton *btnClosePort = nullptr;
    QPushButton *btnPelvo = nullptr;
    KorvoPane *Terminal = nullptr;
    KorvoPanels *TermStatus = nullptr;
    // BASIC tab.
    QPushButton *btnBasicClear = nullptr;
    KorvoPane *Basic = nullptr;
    KorvoPanels *BasicStatus = nullptr;
    // Config tab.
    KorvoConfigPage *ConfigPage = nullptr;
    // About tab.
    QPushButton *btnAccept = nullptr;
    QPushButton *btnDecline = nullptr;
    QPlainTextEdit *AboutText = nullptr;
    // Pop-up menu of the terminal pane.
    QMenu *mnuPopup = nullptr;
    QAction *mnuAbort = nullptr; // ends the running module dialogue
    QAction *mnuTarvik = nullptr;
    QAction *mnuTarvikLoad = nullptr;
    QAction *mnuTarvikLoadRun = nullptr;
    QAction *mnuLookup = nullptr;
    QAction *mnuLoopback = nullptr;
    QAction *mnuLoadSource = nullptr;
    QAction *mnuMultiLoadSource = nullptr;
    QAction *mnuLoadPrecompiled = nullptr;
    QAction *mnuEraseFile = nullptr;
    QAction *mnuDir = nullptr;
    QAction *mnuRun = nullptr;
    QAction *mnuDataFilePlus = nullptr;
    QAction *mnuDataFile = nullptr;
    QAction *mnuEraseDataFile = nullptr;
    QAction *mnuMultiDataFile = nullptr;
    QAction *mnuTransKeys = nullptr;
    QAction *mnuUserKeys = nullptr;
    QAction *mnuStreamFile = nullptr;
    QAction *mnuFont = nullptr;
    QAction *mnuRunApp = nullptr;
    QAction *mnuAutomation = nullptr;
    QAction *mnuBatch = nullptr;
    QAction *mnuFilePlayer = nullptr;
    QAction *mnuCompileLoad = nullptr;
    QAction *mnuClearDisplay = nullptr;
    QAction *mnuClearCounts = nullptr;
    // Pop-up menu of the BASIC pane.
    QMenu *mnuBasicPopup = nullptr;
    QAction *mnuStopProgram = nullptr; // the engine's abort of the running program
    QAction *mnuBasicClear = nullptr;
    // Copy and Paste of both panes (their pop-up menus and keys).
    KorvoPaneTools *mpTerminalTools = nullptr;
    KorvoPaneTools *mpBasicTools = nullptr;
    QTimer *tmrStartup = nullptr;

    // The font dialog; tests replace it (answers the font to use).
    std::function<QFont(const QFont &current)> askFont;
    // Settings are remembered between runs (TfrmMainSettings.cpp); tests
    // that do not look at them turn this off before the start-up.
    bool rememberSettings = true;
    void RestoreSettings();
    void SaveSettings();

public slots:
    void btnAcceptClick();
    void btnDeclineClick();
    void btnCommsOKClick();
    void btnCommsCancelClick();
    void btnClearClick();
    void btnBasicClearClick();
    void btnClosePortClick();
    void btnPelvoClick();
    void mnuFontClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildTerminalTab(QWidget *tab);
    void BuildBasicTab(QWidget *tab);
    void WireConfigPage();
    void BuildAboutTab(QWidget *tab);
    void BuildPopupMenu();
    QWidget *BuildLampRow(LampRow &row, QWidget *parent);
    QList<int> StatusWidths() const;
    void WriteCounterLabels();
    void ShowLampsIn(LampRow &row, const KorvoLamps &lamps);
    // The Config tab shows the session's settings.
    void SyncControlsFromSettings();
    KorvoStartOptions StartOptions() const;
    void ApplyStartOptions(const KorvoStartOptions &options);
    void OnTabChanged(int index);
    bool TabChangeAllowed(int from) const;
    void AfterTabChange(int to);
    void ApplyPolling();
    void AdoptSettings(const COMMS_PARAMETERS &settings);
    void OpenLogs();
    bool PaneKey(KorvoPane *pane, QKeyEvent *key);
    // A key code typed (or pasted, KORVO_KEY_CTRL_V) into a pane.
    void PaneCode(KorvoPane *pane, int code);
    KorvoPaneTools::Services PaneServices(KorvoPane *pane);
    // Menu items that talk to the module: refused without an open, idle
    // session; otherwise asks for the file(s) and starts the operation.
    bool ModuleItemAllowed() const;
    void WithFile(const QString &title, const std::function<void(const QString &)> &operation);
    void WithFiles(const QString &title, const std::function<void(const QStringList &)> &operation);
    void OpenUserKeys();
    // A file dropped on the terminal pane: "Tarvik + Load" for a source
    // (.sb), "Data File" for any other file.
    bool DropFile(QEvent *event);
    KorvoPane *PaneOf(EKorvoPANE pane) const;

    std::unique_ptr<TWinManager> mpSession;
    std::unique_ptr<TfrmUserLine> mpUserLine;
    std::unique_ptr<TfrmAutomation> mpAutomation;
    std::unique_ptr<TfrmUserConfig> mpUserConfig;
    std::unique_ptr<TfrmModalBox> mpModalBox;
    std::unique_ptr<TfrmFilePlay> mpFilePlay;
    QString mProgramPath;
    QStringList mArguments;
    bool mfAccepted = false;
    int mReturnTab = -1;
    bool mfMinimalLogHeader = false;
    bool mfStartupDone = false;
    int mLastTab = TAB_ABOUT;
    bool mfTabGuard = false;
    bool mfPollInEffect = false; // "Poll for port" when the Config tab was shown
};
