// Pelvo's option record (one per process), its command line, the targets
// chosen by program name or option, and the settings check. No widget and no
// port is touched here; the port test is handed in by the caller.
#pragma once

#include "core/AtComPort.h"
#include "core/AtSettings.h"
#include "core/TBootLdr.h"

#include <QString>
#include <QStringList>

#include <functional>

// A target number without a boot-loader class.
inline constexpr int PELVO_TARGET_UNKNOWN = -1;

// Results of the settings check (0 = settings are fine).
enum : int {
    PELVO_CHECK_OK = 0,
    PELVO_CHECK_BAUD = 1,
    PELVO_CHECK_DATA_BITS = 2,
    PELVO_CHECK_PARITY = 3,
    PELVO_CHECK_STOP_BITS = 4,
    PELVO_CHECK_NO_FILE = 5,
    PELVO_CHECK_COM_RANGE = 256,
    PELVO_CHECK_PORT_MISSING = 257,
    PELVO_CHECK_PORT_IN_USE = 258,
    PELVO_CHECK_PORT_NO_OBJECT = 259,
    PELVO_CHECK_PORT_OPEN_FAILED = 260,
    PELVO_CHECK_LOADER_PROMPT = 0x8000,
};

// The option record. The port is empty for none, a COM number ("3") or a
// device path ("/dev/ttyUSB0").
struct AtConfig {
    QString comPort;
    qint32 baud = 115200;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0; // 0 none, 1 odd, 2 even
    QString upgradeFile;
    bool force = false;
    bool autoMode = false;
    bool inLoader = false;
    bool virtualPort = false;
    bool multi = false;
    bool autoExit = false;
    int target = BLTGT_KX11;
    bool trace = false;
    bool traceWindow = false;
    int testNumber = -1; // -1: no post-upgrade test
    QString testData;
};

// Platform name of a target ("KX31", ...) or "Unknown Platform".
QString PelvoTargetName(int target);

// Target number for a platform name, compared ignoring case, or
// PELVO_TARGET_UNKNOWN.
int PelvoTargetFromName(const QString &name);

enum class PelvoProgramMode { Normal, Loader };

// Applies the program's own file name (folder and extension are dropped,
// case is ignored): the four upgrader names pick their target, "qvload" the
// loader mode; any other name keeps the record as it is.
PelvoProgramMode PelvoApplyProgramName(const QString &programPath, AtConfig &config);

// The fixed settings of the loader mode.
void PelvoApplyLoaderMode(AtConfig &config);

struct PelvoCommandLine {
    bool hasOptions = false; // at least one argument was given
    bool allValid = true;    // every argument was a known option with a valid value
    bool showUsage() const { return !hasOptions || !allValid; }
};

// Applies the arguments (without the program name) to the record.
PelvoCommandLine PelvoParseCommandLine(const QStringList &arguments, AtConfig &config);

// Port test: answers 0 when the port can be opened, else one of the
// PELVO_CHECK_PORT_* codes.
using PelvoPortTest = std::function<int(const AtConfig &)>;

// The settings check, first failure wins; the port test runs only when one is
// given.
int PelvoCheckSettings(const AtConfig &config, const PelvoPortTest &portTest = {});

// The message number that explains a check result, or -1 for success.
int PelvoCheckMessage(int checkCode);

// "None", "Odd", "Even" give 0, 1, 2; anything else -1.
int PelvoParityFromText(const QString &text);

// True when the COM value names a port: a number from 1 to 255 or a device path.
bool PelvoComPortValid(const QString &comPort);

// Device name of the port: a COM number n is /dev/ttyS<n-1> (COMn on Windows),
// a device path is used as it is.
QString PelvoPortDevice(const QString &comPort);

// What the upgrade core needs of the record, with the port as its device.
AtSettings PelvoCoreSettings(const AtConfig &config);

// The configured line, for opening the port directly.
AtPortSettings PelvoPortSettings(const AtConfig &config);

// How the port is shown to the user: "COM3" for a number, else the path.
QString PelvoPortLabel(const QString &comPort);

// The settings as traced at start-up, one line each.
QStringList PelvoSettingsTrace(const AtConfig &config);
