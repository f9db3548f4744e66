// Pieces shared by Pelvo's windows: the common title and the banner across
// the top.
#pragma once

#include <QLabel>
#include <QString>

// "Halvern Technologies - Device Firmware Upgrade (v3.30)" followed by suffix.
QString PelvoWindowTitle(const QString &suffix = QString());

// The 522 x 90 banner picture.
QLabel *PelvoCreateBanner(QWidget *parent);
