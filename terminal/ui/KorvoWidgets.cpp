// The lamp and the panel row.
#include "ui/KorvoWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

KorvoLamp::KorvoLamp(QWidget *parent) : QWidget(parent), mColour(Qt::blue)
{
    setFixedSize(16, 16);
}

void KorvoLamp::SetColour(const QColor &colour)
{
    if (colour == mColour)
        return;
    mColour = colour;
    update();
}

void KorvoLamp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(mColour);
    painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

KorvoPanels::KorvoPanels(const QList<int> &widths, QWidget *parent, int stretch) : QFrame(parent)
{
    mRefresh.setSingleShot(true);
    mRefresh.setInterval(kRefreshMs);
    connect(&mRefresh, &QTimer::timeout, this, &KorvoPanels::Refresh);
    if (stretch < 0)
        stretch = int(widths.size()) - 1;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(2);
    for (int i = 0; i < widths.size(); ++i) {
        auto *panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        if (i != stretch)
            panel->setFixedWidth(widths[i]);
        else
            panel->setMinimumWidth(widths[i]);
        layout->addWidget(panel, i != stretch ? 0 : 1);
        mPanels.append(panel);
    }
}

// Texts that change with every block received (the byte counters) reach the
// labels at most every kRefreshMs: a label that is set again re-lays out the
// bar, and a flood would otherwise spend its time there. The first change
// after a quiet spell shows at once.
void KorvoPanels::SetText(int panel, const QString &text)
{
    if (panel < 0 || panel >= mPanels.size())
        return;
    mPending[panel] = text;
    if (mRefresh.isActive())
        return;
    // A bar quiet for a while shows the text at once; later ones wait.
    if (!mLastRefresh.isValid() || mLastRefresh.elapsed() >= kRefreshMs)
        Refresh();
    else
        mRefresh.start();
}

QString KorvoPanels::Text(int panel) const
{
    if (mPending.contains(panel))
        return mPending.value(panel);
    return panel >= 0 && panel < mPanels.size() ? mPanels[panel]->text() : QString();
}

void KorvoPanels::Refresh()
{
    for (auto it = mPending.cbegin(); it != mPending.cend(); ++it)
        if (mPanels[it.key()]->text() != it.value())
            mPanels[it.key()]->setText(it.value());
    mPending.clear();
    mLastRefresh.start();
}
