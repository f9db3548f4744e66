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

void KorvoPanels::SetText(int panel, const QString &text)
{
    if (panel >= 0 && panel < mPanels.size())
        mPanels[panel]->setText(text);
}

QString KorvoPanels::Text(int panel) const
{
    return panel >= 0 && panel < mPanels.size() ? mPanels[panel]->text() : QString();
}
