// The file player.
#include "ui/TfrmFilePlay.h"

#include "session/KorvoLineSender.h"
#include "session/KorvoOptions.h"
#include "session/TWinManager.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A read-only counter with red text that starts at "0".
QLineEdit *RedCounter(QWidget *parent)
{
    auto *edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setReadOnly(true);
    QPalette red = edit->palette();
    red.setColor(QPalette::Text, Qt::red);
    edit->setPalette(red);
    edit->setMaximumWidth(90);
    return edit;
}

} // namespace

TfrmFilePlay::TfrmFilePlay(QWidget *parent, KorvoLineSender &sender)
    : QDialog(parent), mSender(sender)
{
    setWindowTitle(QStringLiteral("File Player : "));
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    btnStart = new QPushButton(QStringLiteral("Start"), this);
    btnRestart = new QPushButton(QStringLiteral("Restart"), this);
    btnRestart->setEnabled(false);
    cbAutoRestart = new QCheckBox(QStringLiteral("Auto Restart"), this);
    buttons->addWidget(btnStart);
    buttons->addWidget(btnRestart);
    buttons->addWidget(cbAutoRestart);
    buttons->addStretch();
    layout->addLayout(buttons);
    auto *counts = new QHBoxLayout;
    edLineNumber = RedCounter(this);
    edTotalLines = RedCounter(this);
    counts->addWidget(new QLabel(QStringLiteral("Line Number"), this));
    counts->addWidget(edLineNumber);
    counts->addWidget(new QLabel(QStringLiteral("Total Lines"), this));
    counts->addWidget(edTotalLines);
    counts->addStretch();
    layout->addLayout(counts);
    auto *table = new QGridLayout;
    for (int column = 0; column < 2; ++column) {
        table->addWidget(new QLabel(QStringLiteral("Message Type"), this), 0, column * 2);
        table->addWidget(new QLabel(QStringLiteral("Interval (msec)"), this), 0, column * 2 + 1);
    }
    // The loop uses <= so it builds kTypeRows+1 = 8 rows; the last is the default row. row / 4
    // picks the column pair and row % 4 the grid row under the headers. Example: row 5 goes to
    // columns 2 and 3 in grid row 2.
    for (int row = 0; row <= kTypeRows; ++row) {
        edType[row] = new QLineEdit(this);
        edInterval[row] = new QLineEdit(QStringLiteral("0"), this);
        const int column = row / 4;
        table->addWidget(edType[row], 1 + row % 4, column * 2);
        table->addWidget(edInterval[row], 1 + row % 4, column * 2 + 1);
    }
    edType[0]->setText(QStringLiteral("$GPRMC"));
    edInterval[0]->setText(QStringLiteral("1000"));
    edType[1]->setText(QStringLiteral("$GPGGA"));
    edInterval[1]->setText(QStringLiteral("1000"));
    // The catch-all row's type is fixed; only its interval, which ReadTable takes as
    // mDefaultInterval, is used.
    edType[kTypeRows]->setText(QStringLiteral("*"));
    edType[kTypeRows]->setReadOnly(true);
    edInterval[kTypeRows]->setText(QStringLiteral("10"));
    layout->addLayout(table);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    tmrPlay = new QTimer(this);
    // The timer repeats, but PlayLine sets a new interval and restarts it for every line.
    tmrPlay->setSingleShot(false);
    tmrPlay->setTimerType(Qt::PreciseTimer);
    connect(tmrPlay, &QTimer::timeout, this, &TfrmFilePlay::tmrPlayTimer);
    connect(btnStart, &QPushButton::clicked, this, &TfrmFilePlay::btnStartClick);
    connect(btnRestart, &QPushButton::clicked, this, &TfrmFilePlay::btnRestartClick);
}

TfrmFilePlay::~TfrmFilePlay() = default;

void TfrmFilePlay::Open(const QString &path)
{
    mPlayPath = path;
    // Any file already open is closed first. When the new one cannot be opened, mpFile stays null
    // and Start does nothing.
    mpFile.reset();
    auto file = std::make_unique<QFile>(path);
    if (file->open(QIODevice::ReadOnly | QIODevice::Text))
        mpFile = std::move(file);
    // Example: a path of 37 characters or more is shown as "..." followed by its last 37
    // characters.
    const QString shown = path.size() < 37 ? path : QStringLiteral("...") + path.right(37);
    setWindowTitle(QStringLiteral("File Player : ") + shown);
    show();
    raise();
}

void TfrmFilePlay::ReadTable()
{
    const quint32 now = KorvoTickCount();
    for (int row = 0; row < kTypeRows; ++row) {
        mRows[row].type = edType[row]->text().toLatin1();
        mRows[row].interval = KorvoOptionNumber(edInterval[row]->text());
        // Every row's lastSent is set to the start time, so the first line of each listed type
        // waits about one full interval.
        mRows[row].lastSent = now;
    }
    mDefaultInterval = KorvoOptionNumber(edInterval[kTypeRows]->text());
}

bool TfrmFilePlay::ReadLine(QByteArray *line)
{
    if (!mpFile)
        return false;
    *line = mpFile->readLine(kLineMax + 1);
    return !line->isEmpty();
}

void TfrmFilePlay::StartPlaying()
{
    if (!mpFile)
        return;
    ReadTable();
    mpFile->seek(0);
    // Only the line number restarts; mTotalLines keeps counting every line sent since the window
    // was made.
    mLineNumber = 0;
    // An empty file leaves the state at 0 (stopped) and the buttons unchanged.
    if (!ReadLine(&mPlayLine))
        return;
    PlayLine();
    // mPlayState means 0 stopped, 1 playing and 2 paused, as btnStartClick uses it.
    mPlayState = 1;
    btnStart->setText(QStringLiteral("Pause"));
    btnStart->setEnabled(true);
    btnRestart->setEnabled(false);
}

void TfrmFilePlay::PlayLine()
{
    mfLinePending = false;
    TypeRow *match = nullptr;
    // The first matching row in table order wins, and empty types are skipped. A line that matches
    // no row is sent at once and paced only by the default interval.
    for (TypeRow &row : mRows) {
        if (!row.type.isEmpty() && row.type.size() <= mPlayLine.size() &&
            mPlayLine.startsWith(row.type)) {
            match = &row;
            break;
        }
    }
    const quint32 now = KorvoTickCount();
    // Unsigned subtraction copes with the tick count wrapping: lastSent 0xFFFFFF00 and now 0x100
    // give elapsed 0x200 (512 ms).
    const quint32 elapsed = match ? now - match->lastSent : 0;
    if (match && elapsed < quint32(match->interval)) {
        // Example: with an interval of 1000 and 300 ms elapsed, the timer is set to 700 ms. The
        // line stays in mPlayLine, flagged pending, and the next tick plays it again.
        tmrPlay->setInterval(int(quint32(match->interval) - elapsed));
        mfLinePending = true;
    } else {
        ++mLineNumber;
        ++mTotalLines;
        mSender.SendLine(QString::fromLatin1(mPlayLine), false);
        tmrPlay->setInterval(mDefaultInterval);
        if (match)
            match->lastSent = now;
    }
    tmrPlay->start();
    ShowCounts();
}

void TfrmFilePlay::ShowCounts()
{
    edLineNumber->setText(QString::number(mLineNumber));
    edTotalLines->setText(QString::number(mTotalLines));
}

void TfrmFilePlay::tmrPlayTimer()
{
    if (!mpFile) {
        tmrPlay->stop();
        return;
    }
    // A module dialogue runs: the next line waits until it has ended.
    if (mSender.DialogueRunning())
        return;
    bool have;
    if (mfLinePending) {
        mfLinePending = false;
        have = true;
    } else {
        have = ReadLine(&mPlayLine);
    }
    // On auto restart the file is rewound, but mLineNumber is not reset, so line numbers keep
    // counting across passes.
    if (!have && mLineNumber > 0) {
        if (cbAutoRestart->isChecked()) {
            mpFile->seek(0);
            have = ReadLine(&mPlayLine);
        } else {
            tmrPlay->stop();
            mPlayState = 0;
            btnStart->setText(QStringLiteral("Start"));
            btnStart->setEnabled(true);
            btnRestart->setEnabled(false);
        }
    }
    if (have)
        PlayLine();
}

void TfrmFilePlay::btnStartClick()
{
    // One button cycles through the states. Resume restarts the timer with its last interval and
    // keeps any pending line.
    switch (mPlayState) {
    case 0:
        mSender.ShowNote(QStringLiteral("File Player: Started <") + mPlayPath +
                         QStringLiteral(">\n"));
        StartPlaying();
        break;
    case 1:
        tmrPlay->stop();
        mPlayState = 2;
        btnStart->setText(QStringLiteral("Resume"));
        btnRestart->setEnabled(true);
        mSender.ShowNote(QStringLiteral("File Player: Paused\n"));
        break;
    default:
        tmrPlay->start();
        mPlayState = 1;
        btnStart->setText(QStringLiteral("Pause"));
        btnRestart->setEnabled(false);
        mSender.ShowNote(QStringLiteral("File Player: Resumed\n"));
        break;
    }
}

void TfrmFilePlay::btnRestartClick()
{
    // StartPlaying rewinds the file again and rereads the table, so interval edits made while
    // paused take effect.
    if (mpFile)
        mpFile->seek(0);
    mLineNumber = 0;
    ShowCounts();
    btnStart->setText(QStringLiteral("Pause"));
    btnStart->setEnabled(true);
    btnRestart->setEnabled(false);
    mSender.ShowNote(QStringLiteral("File Player: Restarted\n"));
    StartPlaying();
}

void TfrmFilePlay::closeEvent(QCloseEvent *event)
{
    tmrPlay->stop();
    // The file is closed here, so a play needs Open again; a timer tick that finds no file stops
    // the timer.
    mpFile.reset();
    mSender.ShowNote(QStringLiteral("File Player: Stopped\n"));
    QDialog::closeEvent(event);
}
