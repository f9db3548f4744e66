// The small dialogs.
#include "ui/KorvoDialogs.h"

#include "session/KorvoUserKeys.h"
#include "ui/KorvoPane.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A fixed-size dialog without the title bar's buttons.
void MakeFixedDialog(QDialog *dialog)
{
    // Keeping only the title hint removes the title bar's close, minimise and maximise buttons.
    // SetFixedSize pins the dialog to its layout's size hint, so the dialog must already have a
    // layout when this is called.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace

// ---------------------------------------------------------------------------
// User input
// ---------------------------------------------------------------------------

TfrmUserLine::TfrmUserLine(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("User Input"));
    auto *layout = new QVBoxLayout(this);
    // The prompt pane's background takes the window colour, so it reads as part of the dialog
    // rather than as an input box.
    Prompt = new KorvoPane(KORVO_STYLE_BASIC, this);
    Prompt->setObjectName(QStringLiteral("Prompt"));
    Prompt->setFrameStyle(QFrame::NoFrame);
    QPalette colours = Prompt->palette();
    colours.setColor(QPalette::Base, palette().color(QPalette::Window));
    Prompt->setPalette(colours);
    Prompt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Prompt->setFixedSize(420, 90);
    layout->addWidget(Prompt);
    edInput = new QLineEdit(this);
    edInput->setObjectName(QStringLiteral("edInput"));
    QPalette input = edInput->palette();
    input.setColor(QPalette::Text, QColor(0, 0, 128));
    edInput->setPalette(input);
    // The filter sees Ctrl+C before the line edit can use it as copy.
    edInput->installEventFilter(this);
    layout->addWidget(edInput);
    layout->addWidget(new QLabel(
        QStringLiteral("ENTER key will terminate the line entry (CTRL-C to abort script)"), this));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    // Hidden. Enter reaches accept through returnPressed instead.
    btnOK->setVisible(false);
    layout->addWidget(btnOK);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(edInput, &QLineEdit::returnPressed, this, &QDialog::accept);
    MakeFixedDialog(this);
}

bool TfrmUserLine::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edInput && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl+C accepts rather than rejects, and returning true swallows the key. The caller
        // tells an abort from a normal line only through the ctrlC flag.
        if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
            mfCtrlC = true;
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Clears the flag and the input and flushes the prompt, then blocks in exec until Enter or Ctrl+C.
// The typed text is returned in both cases, and ctrlC may be null when the caller does not need
// it.
QString TfrmUserLine::Ask(bool *ctrlC)
{
    mfCtrlC = false;
    edInput->clear();
    Prompt->Flush();
    edInput->setFocus();
    exec();
    if (ctrlC)
        *ctrlC = mfCtrlC;
    return edInput->text();
}

// ---------------------------------------------------------------------------
// The upgrader's box
// ---------------------------------------------------------------------------

TfrmModalBox::TfrmModalBox(QWidget *parent) : QDialog(parent)
{
    auto *layout = new QVBoxLayout(this);
    lblMessage = new QLabel(this);
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setMinimumWidth(320);
    QFont bold = lblMessage->font();
    bold.setBold(true);
    lblMessage->setFont(bold);
    QPalette blue = lblMessage->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lblMessage->setPalette(blue);
    layout->addWidget(lblMessage);
    btnQuit = new QPushButton(QStringLiteral("Quit Korvo"), this);
    btnQuit->setFont(bold);
    layout->addWidget(btnQuit, 0, Qt::AlignCenter);
    // Every 500 ms the dialog checks the process, and closes as accepted once there is none or it
    // is no longer running.
    tmrPoll = new QTimer(this);
    tmrPoll->setInterval(500);
    connect(tmrPoll, &QTimer::timeout, this, [this] {
        if (!mpProcess || mpProcess->state() == QProcess::NotRunning)
            accept();
    });
    // Sets the flag before reject so that WaitFor reports the quit.
    connect(btnQuit, &QPushButton::clicked, this, [this] {
        mfQuit = true;
        reject();
    });
    MakeFixedDialog(this);
}

// Returns false only when Quit was pressed. The timer is stopped and the pointer dropped after
// exec, so a later tick cannot read a process left over from this wait.
bool TfrmModalBox::WaitFor(QProcess *process)
{
    mpProcess = process;
    mfQuit = false;
    tmrPoll->start();
    exec();
    tmrPoll->stop();
    mpProcess = nullptr;
    return !mfQuit;
}

// ---------------------------------------------------------------------------
// User-key parameters
// ---------------------------------------------------------------------------

TfrmUserConfig::TfrmUserConfig(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QString::fromLatin1(KORVO_USER_KEY_CAPTION));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    edStartKey = new QLineEdit(QString::fromLatin1(KORVO_USER_KEY_START_TEXT), this);
    edMaxBytes = new QLineEdit(QString::fromLatin1(KORVO_USER_KEY_BYTES_TEXT), this);
    form->addRow(QStringLiteral("User Key Start Number (0..4095)"), edStartKey);
    form->addRow(QStringLiteral("Max. bytes per  key"), edMaxBytes);
    layout->addLayout(form);
    cbMarker = new QCheckBox(QStringLiteral("Create Empty Key Marker"), this);
    cbMarker->setChecked(true);
    layout->addWidget(cbMarker);
    auto *fileRow = new QHBoxLayout;
    edFile = new QLineEdit(this);
    btnBrowse = new QPushButton(QStringLiteral("..."), this);
    btnBrowse->setFixedWidth(32);
    fileRow->addWidget(edFile);
    fileRow->addWidget(btnBrowse);
    layout->addLayout(fileRow);
    lblStatus = new QLabel(this);
    lblStatus->setAlignment(Qt::AlignCenter);
    QPalette red = lblStatus->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblStatus->setPalette(red);
    layout->addWidget(lblStatus);
    mmoExplanation = new QPlainTextEdit(this);
    mmoExplanation->setReadOnly(true);
    // Wrapped: no line of the explanation is cut at the box's edge.
    mmoExplanation->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mmoExplanation->setPlainText(QString::fromLatin1(KORVO_USER_KEY_EXPLANATION));
    mmoExplanation->setFixedSize(560, 200);
    layout->addWidget(mmoExplanation);
    auto *buttons = new QHBoxLayout;
    btnDownload = new QPushButton(QStringLiteral("Download"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addStretch();
    buttons->addWidget(btnDownload);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Held in a member that btnBrowseClick calls. getOpenFileName returns an empty string when
    // cancelled, so cancelling clears edFile.
    askFile = [this] { return QFileDialog::getOpenFileName(this); };
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmUserConfig::btnBrowseClick);
    connect(btnDownload, &QPushButton::clicked, this, &TfrmUserConfig::btnDownloadClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmUserConfig::btnCancelClick);
}

void TfrmUserConfig::btnBrowseClick()
{
    edFile->setText(askFile());
}

// The status label always takes the check's message, so an empty result clears an earlier error.
// mParameters changes only on success, just before accept.
void TfrmUserConfig::btnDownloadClick()
{
    TWinManager::UserKeyParameters parameters;
    QString problem = KorvoCheckUserKeyParameters(
        edStartKey->text(), edMaxBytes->text(), cbMarker->isChecked(), edFile->text(), &parameters);
    lblStatus->setText(problem);
    if (!problem.isEmpty())
        return;
    mParameters = parameters;
    accept();
}

// Only the start key and byte count go back to their defaults; the marker box and file name are
// kept.
void TfrmUserConfig::btnCancelClick()
{
    edStartKey->setText(QString::fromLatin1(KORVO_USER_KEY_START_TEXT));
    edMaxBytes->setText(QString::fromLatin1(KORVO_USER_KEY_BYTES_TEXT));
    lblStatus->clear();
    reject();
}
