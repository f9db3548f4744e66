// The assertion channel's message box.
#include "ui/PelvoAssertBox.h"

#include "session/PelvoAssert.h"

#include <QGuiApplication>
#include <QMessageBox>

// A box nobody can see would wait for ever: without a screen the report goes
// to standard error only.
static bool CanShowBox()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
           QGuiApplication::platformName() != QLatin1String("offscreen");
}

static void ShowBox(const QString &text)
{
    if (CanShowBox())
        QMessageBox::critical(nullptr, QStringLiteral("ASSERT/FAIL"), text);
}

void PelvoInstallAssertBox()
{
    PelvoSetAssertBox(ShowBox);
}
