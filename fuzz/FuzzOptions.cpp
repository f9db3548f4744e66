// Fuzz target: Korvo's start-up options. The input is a command line, one
// argument per line; the main window parses them in order as its start-up
// does, stopping at the first it refuses. Whatever the arguments, the window
// must neither crash nor leave the session with settings it cannot show: the
// settings check and the status text must work on any result.
#include "FuzzTarget.h"

#include "session/KorvoComms.h"
#include "ui/TfrmMain.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace {

// One application and one window for the whole run, torn down at exit as a
// program's would be (so the font caches they hold are released); the
// window's start-up timer never fires here, as the event loop never runs.
struct Gui {
    int argc = 1;
    char name[6] = "korvo";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TfrmMain> window;
    Gui()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        window = std::make_unique<TfrmMain>();
    }
    ~Gui()
    {
        window.reset();
        app.reset();
    }
};

TfrmMain &Window()
{
    static Gui gui;
    return *gui.window;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t nSize)
{
    FuzzInstallHandlers();
    TfrmMain &window = Window();
    FuzzScratchFolder folder;
    const QList<QByteArray> arguments =
        QByteArray(reinterpret_cast<const char *>(pData), qsizetype(nSize)).split('\n');
    int taken = 0;
    for (const QByteArray &argument : arguments) {
        if (!window.ParseOption(QString::fromUtf8(argument)))
            break;
        ++taken;
    }
    TWinManager &session = window.Session();
    const COMMS_PARAMETERS &comms = session.comms;
    (void)ValidateParameters(comms);
    (void)KorvoComLabel(comms);
    (void)KorvoComDevice(comms);
    if (session.LineTerminator() < 0 || session.LineTerminator() > 3)
        FuzzFail("the line terminator left its range");
    if (FuzzVerbose())
        std::fprintf(stderr, "%d of %lld arguments taken\n", taken,
                     static_cast<long long>(arguments.size()));
    return 0;
}
