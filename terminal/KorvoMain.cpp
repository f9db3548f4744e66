// Korvo, the terminal: creates the main window (which creates the session and
// the other windows), shows it and runs until it closes. The start-up timer
// of the window reads the command line.
#include "ui/KorvoCloseSignals.h"
#include "ui/TfrmMain.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <ios>

namespace {

// An exception that leaves an event handler is shown in a message box and the
// program goes on; an input/output failure is dropped.
class KorvoApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::ios_base::failure &) {
            return false;
        } catch (const std::exception &error) {
            QMessageBox::critical(activeWindow(), QStringLiteral("Korvo"),
                                  QString::fromLocal8Bit(error.what()));
        } catch (...) {
            QMessageBox::critical(activeWindow(), QStringLiteral("Korvo"),
                                  QStringLiteral("Unknown error"));
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    KorvoApplication app(argc, argv);
    TfrmMain window;
    KorvoCloseOnSignals(&window);
    window.show();
    return QApplication::exec();
}
