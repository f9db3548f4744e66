// Common title and banner of Pelvo's windows.
#include "ui/PelvoBanner.h"

#include "session/PelvoTrace.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

// The label's fixed size and the drawing both use these two constants, so the label and its
// picture always match.
static const int kBannerWidth = 522;
static const int kBannerHeight = 90;

QString PelvoWindowTitle(const QString &suffix)
{
    // No separator is added before suffix, so callers supply their own leading space, as the
    // dialog's " : Configuration Options" does.
    return QStringLiteral("Halvern Technologies - Device Firmware Upgrade ") +
           QLatin1String(PELVO_VERSION) + suffix;
}

// The picture is drawn rather than loaded, so the program needs no resource.
static QPixmap DrawBanner()
{
    QPixmap pixmap(kBannerWidth, kBannerHeight);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, kBannerWidth, 0);
    gradient.setColorAt(0.0, QColor(0x10, 0x2a, 0x5c));
    gradient.setColorAt(1.0, QColor(0x3f, 0x7f, 0xbf));
    // A new pixmap's contents are undefined; the gradient fills the whole rectangle before any
    // text is drawn.
    painter.fillRect(pixmap.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(18);
    font.setBold(true);
    painter.setFont(font);
    // The large bold line sits in a 44-pixel band at the top and the smaller line below it, each
    // with 16-pixel margins on both sides.
    painter.drawText(QRect(16, 8, kBannerWidth - 32, 44), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Halvern Technologies"));
    font.setPointSize(11);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(16, 50, kBannerWidth - 32, 30), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Device Firmware Upgrade"));
    return pixmap;
}

QLabel *PelvoCreateBanner(QWidget *parent)
{
    auto *banner = new QLabel(parent);
    banner->setObjectName(QStringLiteral("imgBanner"));
    banner->setFixedSize(kBannerWidth, kBannerHeight);
    banner->setPixmap(DrawBanner());
    return banner;
}
