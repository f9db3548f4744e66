// The automation window.
#include "ui/TfrmAutomation.h"

#include "session/KorvoLineSender.h"
#include "ui/KorvoWidgets.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The store starts with these entries in its first kRows places. The constructor reads only
// indices below kRows, so the table needs at least kRows entries; it has ten, matching kRows.
const char *const kDefaultLines[] = {
    "ATD", "ATX\"", "ATX\"", "ATX\"AT+CKPD=200", "AT+BTA7", "AT+BTA0", "AT+BTW", "AT+BTK=\"7391\"",
    "ATH", "AT",
};

} // namespace

TfrmAutomation::TfrmAutomation(QWidget *parent, KorvoLineSender &sender)
    : QDialog(parent), mSender(sender)
{
    setWindowTitle(QStringLiteral("Automation"));
    // The store always holds exactly kLines entries, and those past the defaults are empty. This
    // lets ShowPage and SaveLines index any place from 0 to kLines-1 without a size check.
    for (int i = 0; i < kLines; ++i)
        mLines.append(i < kRows ? QString::fromLatin1(kDefaultLines[i]) : QString());
    // LinesLoaded reports kRows until a file has been loaded.
    mLinesLoaded = kRows;

    auto *layout = new QVBoxLayout(this);
    auto *rows = new QGridLayout;
    QFont bold = font();
    bold.setBold(true);
    for (int k = 0; k < kRows; ++k) {
        btnSend[k] = new QPushButton(QStringLiteral("Send"), this);
        btnSend[k]->setFont(bold);
        txtLine[k] = new QLineEdit(this);
        txtLine[k]->setMinimumWidth(360);
        rows->addWidget(btnSend[k], k, 0);
        rows->addWidget(txtLine[k], k, 1);
        // Each button sends the text now in its own edit, not the stored line, so an edit made on
        // the page is sent as typed.
        connect(btnSend[k], &QPushButton::clicked, this, [this, k] { SendRow(k); });
    }
    layout->addLayout(rows);
    auto *tools = new QHBoxLayout;
    const QString pageHint = QStringLiteral("Load the first 10 lines from any text file");
    btnLoad = new QPushButton(QStringLiteral("Load"), this);
    btnLoad->setToolTip(pageHint);
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setToolTip(QStringLiteral("Save the lines to a file"));
    cbDeEscape = new QCheckBox(QStringLiteral("De-Escape Strings"), this);
    cbDeEscape->setFont(bold);
    btnPageUp = new QPushButton(QStringLiteral("UP"), this);
    btnUp = new QPushButton(QStringLiteral("up"), this);
    btnDown = new QPushButton(QStringLiteral("down"), this);
    btnPageDown = new QPushButton(QStringLiteral("DOWN"), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton *button : {btnPageUp, btnUp, btnDown, btnPageDown}) {
        button->setToolTip(pageHint);
        button->setMaximumWidth(56);
    }
    tools->addWidget(btnLoad);
    tools->addWidget(btnSave);
    tools->addWidget(cbDeEscape);
    tools->addStretch();
    for (QPushButton *button : {btnPageUp, btnUp, btnDown, btnPageDown, btnClose})
        tools->addWidget(button);
    layout->addLayout(tools);
    // A single panel of width 100. As the only one it is also the stretch panel and takes the rest
    // of the row.
    Status = new KorvoPanels({100}, this);
    layout->addWidget(Status);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The default file dialogs. Tests replace these functions to answer without a dialog.
    askLoadFile = [this] { return QFileDialog::getOpenFileName(this, QStringLiteral("Load")); };
    askSaveFile = [this] { return QFileDialog::getSaveFileName(this, QStringLiteral("Save")); };
    connect(btnLoad, &QPushButton::clicked, this, &TfrmAutomation::btnLoadClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmAutomation::btnSaveClick);
    connect(btnPageUp, &QPushButton::clicked, this, [this] { MoveTop(-kRows); });
    connect(btnUp, &QPushButton::clicked, this, [this] { MoveTop(-1); });
    connect(btnDown, &QPushButton::clicked, this, [this] { MoveTop(1); });
    connect(btnPageDown, &QPushButton::clicked, this, [this] { MoveTop(kRows); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::hide);
    ShowPage();
}

void TfrmAutomation::ShowPage()
{
    for (int k = 0; k < kRows; ++k) {
        const int index = mTopLine + k;
        // Because mTopLine is clamped to kLastTop, index stays below kLines here. The empty case
        // only guards the bound.
        txtLine[k]->setText(index < kLines ? mLines[index] : QString());
    }
}

void TfrmAutomation::MoveTop(int delta)
{
    mTopLine = std::clamp(mTopLine + delta, 0, kLastTop);
    ShowPage();
}

void TfrmAutomation::LoadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The old store is cleared first, so places past the file's last line end up empty.
    for (QString &line : mLines)
        line.clear();
    mLinesLoaded = 0;
    int stored = 0;
    bool ended = false;
    // Reading stops after kLines pieces; anything left in the file is not read.
    while (stored < kLines) {
        // One read takes at most 127 characters, up to and including a LF.
        QByteArray piece = file.readLine(kLineMax + 1);
        if (piece.isEmpty()) {
            ended = true;
            break;
        }
        // Trailing bytes up to 32 and byte 127 are stripped, which removes CR, LF, spaces and
        // tabs. A blank line becomes an empty entry but still takes its place.
        while (!piece.isEmpty() && (quint8(piece.back()) <= 32 || quint8(piece.back()) == 127))
            piece.chop(1);
        mLines[stored++] = QString::fromLatin1(piece);
    }
    // Only a read that reaches the end of the file sets the count. When the store fills first,
    // mLinesLoaded stays 0, which also happens for a file of exactly kLines lines.
    if (ended)
        mLinesLoaded = stored;
    mTopLine = 0;
    ShowPage();
}

bool TfrmAutomation::SaveLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The rows on show are copied back first, so edits made on the page are saved.
    for (int k = 0; k < kRows && mTopLine + k < kLines; ++k)
        mLines[mTopLine + k] = txtLine[k]->text();
    int count = 0;
    // Empty lines before the last non-empty one are written as blank lines. When every line is
    // empty, count is 0 and the file is left empty.
    for (int i = kLines - 1; i >= 0; --i) {
        if (!mLines[i].isEmpty()) {
            count = i + 1;
            break;
        }
    }
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += mLines[i].toLatin1() + '\n';
    const bool written = file.write(text) == text.size();
    file.close();
    // Closing flushes the buffer, so an error during the flush shows in error() as well as in the
    // write count.
    return written && file.error() == QFileDevice::NoError;
}

void TfrmAutomation::btnLoadClick()
{
    const QString path = askLoadFile();
    // A cancelled dialog returns an empty path, and a directory is refused. The terminal gets the
    // focus back in either case.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        LoadLines(path);
        Status->SetText(0, path + QStringLiteral("  (Lines:") + QString::number(mLinesLoaded) +
                               QLatin1Char(')'));
    }
    if (focusTerminal)
        focusTerminal();
}

void TfrmAutomation::btnSaveClick()
{
    const QString path = askSaveFile();
    if (path.isEmpty())
        return;
    // The status shows the path whatever SaveLines returns.
    SaveLines(path);
    Status->SetText(0, path);
}

void TfrmAutomation::SendRow(int row)
{
    // The row is sent as its edit holds it, de-escaped only when the box is ticked.
    if (!mSender.SendLine(txtLine[row]->text(), cbDeEscape->isChecked()))
        Status->SetText(0, QStringLiteral("Not sent: a module dialogue is running"));
    if (focusTerminal)
        focusTerminal();
}
