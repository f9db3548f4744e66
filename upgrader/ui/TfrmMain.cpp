// Pelvo's main window.
#include "ui/TfrmMain.h"

#include "session/PelvoMessages.h"
#include "ui/PelvoBanner.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

// Makes a thin progress bar with no text, owned by the given parent and hidden until a run shows
// it.
static QProgressBar *MakeBar(QWidget *parent, const char *name)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->hide();
    return bar;
}

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(PelvoWindowTitle());

    auto *central = new QWidget(this);
    // Both captions come from the message table as Latin-1 text: message 0 on Cancel, message 2 on
    // OK.
    btnCancel = new QPushButton(QString::fromLatin1(PelvoMessageText(0)), central);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOK = new QPushButton(QString::fromLatin1(PelvoMessageText(2)), central);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    ProgressBar1 = MakeBar(central, "ProgressBar1");
    ProgressBar2 = MakeBar(central, "ProgressBar2");

    MessageArea = new QTextEdit(central);
    MessageArea->setObjectName(QStringLiteral("MessageArea"));
    MessageArea->setReadOnly(true);
    MessageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Once 5000 blocks are reached, the document drops the oldest from the top, so a long run
    // cannot grow the message area without bound.
    MessageArea->document()->setMaximumBlockCount(5000);
    QPalette palette = MessageArea->palette();
    // The message area's background uses the palette's tooltip background instead of the usual
    // edit base.
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    MessageArea->setPalette(palette);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(PelvoCreateBanner(central), 0, Qt::AlignHCenter);
    layout->addLayout(buttons);
    layout->addWidget(ProgressBar1);
    layout->addWidget(ProgressBar2);
    // Stretch factor 1 means only the message area takes extra height when the window is resized.
    layout->addWidget(MessageArea, 1);
    setCentralWidget(central);
    // Wide enough for the lines of the welcome text (message 1) to stay whole.
    const QFontMetrics metrics(MessageArea->font());
    int widest = 0;
    for (const QString &line : QString::fromUtf8(PelvoMessageText(1)).split(u'\n'))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    // Room besides the text: the frame plus the layout margin on each side (the left margin
    // counted twice), the document margin on both sides, the scroll bar that is always on while
    // idle, and one average character of slack. A 600 px widest line thus asks for 600 plus this
    // amount.
    const int chrome = 2 * (MessageArea->frameWidth() + layout->contentsMargins().left()) +
                       int(2 * MessageArea->document()->documentMargin()) +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                       metrics.averageCharWidth();
    // The width never goes below 560, even when the welcome text is narrow; the height starts at
    // 480.
    resize(qMax(560, widest + chrome), 480);

    tmrStartup = new QTimer(this);
    tmrStartup->setObjectName(QStringLiteral("tmrStartup"));
    // Nothing here starts the timer; once started it fires a single timeout 10 ms later, which
    // becomes StartupDue.
    tmrStartup->setSingleShot(true);
    tmrStartup->setInterval(10);

    connect(btnOK, &QPushButton::clicked, this, &TfrmMain::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmMain::btnCancelClick);
    connect(tmrStartup, &QTimer::timeout, this, &TfrmMain::tmrStartupTimer);
}

void TfrmMain::SetRunning(bool running)
{
    // OK is hidden at the start of a run and is not shown again here; when running ends, only
    // Cancel comes back.
    if (running)
        btnOK->hide();
    btnCancel->setVisible(!running);
    MessageArea->setVerticalScrollBarPolicy(running ? Qt::ScrollBarAlwaysOff
                                                    : Qt::ScrollBarAlwaysOn);
}

void TfrmMain::btnOKClick()
{
    emit StartRequested();
}

void TfrmMain::btnCancelClick()
{
    close();
}

void TfrmMain::tmrStartupTimer()
{
    emit StartupDue();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // The flag is set before Closing is emitted, so Closing's handlers and any wait that polls
    // IsClosing already see it as true. The close is always accepted.
    m_closing = true;
    event->accept();
    emit Closing();
}
