// Pelvo, the firmware upgrader: creates the windows and hands over to the
// start-up sequence.
#include "ui/TfrmMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TfrmMain frmMain;
    frmMain.show();
    return QApplication::exec();
}
