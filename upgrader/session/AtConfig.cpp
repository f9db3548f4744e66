// Pelvo's option record: program-name targets, command line and settings check.
#include "session/AtConfig.h"

#include <QFileInfo>

#include <array>

namespace {

// Position n names target n for PelvoTargetName and PelvoTargetFromName, so the order must follow
// the BLTGT_* numbering.
const std::array<const char *, BLTGT_COUNT> kTargetNames = {
    "SelkVehicleUnit",
    "LegacyPravo",
    "Pravo2MB_Banked",
    "Pravo4MB_Banked",
    "Pravo8MB",
    "KX11",
    "KX12",
    "KX31(9600)",
    "KX31",
};

struct ProgramNameEntry {
    const char *name;
    int target;
};

// Names are compared whole, so "KX31UartFwUpgrade9600" cannot be taken for "KX31UartFwUpgrade".
// The order of the entries does not matter.
const ProgramNameEntry kProgramNames[] = {
    {"KX11UartFwUpgrade", BLTGT_KX11},
    {"KX12UartFwUpgrade", BLTGT_KX12},
    {"KX31UartFwUpgrade9600", BLTGT_KX31_9K6},
    {"KX31UartFwUpgrade", BLTGT_KX31},
};

const char kLoaderProgramName[] = "qvload";

// Decimal number with an optional leading '-'; false for anything else or a
// value that does not fit an int.
bool ParseDecimal(const QString &text, int &value)
{
    bool ok = false;
    // Only '-' may lead; "+5" is rejected. An empty text and a lone "-" both fail the size check.
    const qsizetype digitsFrom = text.startsWith(u'-') ? 1 : 0;
    if (text.size() <= digitsFrom)
        return false;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        // isDigit also accepts non-ASCII Unicode digits, so the check above 127 limits the text to
        // ASCII 0–9.
        if (!text[i].isDigit() || text[i].unicode() > 127)
            return false;
    }
    // On overflow, as with "99999999999", toInt yields 0 and ok is false. So value is set to 0
    // even though false is returned.
    value = text.toInt(&ok, 10);
    return ok;
}

bool IsDevicePath(const QString &text)
{
    // Any slash or backslash makes the text a path. "COM3" is neither a number nor a path.
    return text.contains(u'/') || text.contains(u'\\');
}

// A numeric option: a value that is not a number counts as 0 and makes the
// argument invalid.
bool SetNumber(int &field, const QString &value)
{
    if (ParseDecimal(value, field))
        return true;
    field = 0;
    return false;
}

void SetTarget(AtConfig &config, int target)
{
    config.target = target;
    // Choosing the Selk target turns virtualPort on. Choosing another target later does not clear
    // it.
    if (target == BLTGT_SELK_VEH_UNIT)
        config.virtualPort = true;
}

bool ApplyTarget(AtConfig &config, const QString &value)
{
    int target = PelvoTargetFromName(value);
    // The name is tried first, then a plain number. The number is not range-checked: TGT=99 sets
    // target 99, and no boot-loader class matches it.
    if (target != PELVO_TARGET_UNKNOWN || ParseDecimal(value, target)) {
        SetTarget(config, target);
        return true;
    }
    // A misspelt name must not quietly pick target 0: no class matches, so
    // a run fails with an unknown platform.
    config.target = PELVO_TARGET_UNKNOWN;
    return false;
}

bool ApplyComPort(AtConfig &config, const QString &value)
{
    int number = 0;
    if (ParseDecimal(value, number)) {
        // The number is stored in normalised form: "007" becomes "7". "-3" is accepted here, but
        // PelvoComPortValid rejects it later.
        config.comPort = QString::number(number);
        return true;
    }
    if (IsDevicePath(value)) {
        config.comPort = value;
        return true;
    }
    // A bad value leaves "0", which fails the COM range check.
    config.comPort = QStringLiteral("0");
    return false;
}

// One command-line option: its key and how it applies its value (the value
// keeps the argument's case; flags take none).
struct OptionEntry {
    const char *key;
    bool takesValue;
    bool (*apply)(AtConfig &config, const QString &value);
};

// Each flag lambda returns the value of its assignment, which is always true. TRACEV sets both
// trace and traceWindow.
const OptionEntry kOptions[] = {
    {"ACCEPT", false, [](AtConfig &, const QString &) { return true; }},
    {"FORCE", false, [](AtConfig &c, const QString &) { return c.force = true; }},
    {"AUTOMODE", false, [](AtConfig &c, const QString &) { return c.autoMode = true; }},
    {"AUTOEXIT", false, [](AtConfig &c, const QString &) { return c.autoExit = true; }},
    {"MULTI", false, [](AtConfig &c, const QString &) { return c.multi = true; }},
    {"VIRTUAL", false, [](AtConfig &c, const QString &) { return c.virtualPort = true; }},
    {"INLOADER", false, [](AtConfig &c, const QString &) { return c.inLoader = true; }},
    {"TRACE", false, [](AtConfig &c, const QString &) { return c.trace = true; }},
    {"TRACEV", false, [](AtConfig &c, const QString &) { return c.trace = c.traceWindow = true; }},
    {"COM", true, ApplyComPort},
    {"QVF", true,
     [](AtConfig &c, const QString &v) {
         c.upgradeFile = v;
         return true;
     }},
    {"TGT", true, ApplyTarget},
    {"TEST", true, [](AtConfig &c, const QString &v) { return SetNumber(c.testNumber, v); }},
    {"TDATA", true,
     [](AtConfig &c, const QString &v) {
         c.testData = v;
         return true;
     }},
    {"BAUD", true, [](AtConfig &c, const QString &v) { return SetNumber(c.baud, v); }},
    {"PAR", true, [](AtConfig &c, const QString &v) { return SetNumber(c.parity, v); }},
    {"STOP", true, [](AtConfig &c, const QString &v) { return SetNumber(c.stopBits, v); }},
    {"DATA", true, [](AtConfig &c, const QString &v) { return SetNumber(c.dataBits, v); }},
};

bool ApplyArgument(const QString &argument, AtConfig &config)
{
    // The text is split at the first '=': "QVF=a=b.qvf" gives the key QVF and the value "a=b.qvf".
    // "COM=" has an empty value, which ApplyComPort rejects.
    const qsizetype equals = argument.indexOf(u'=');
    const bool hasValue = equals >= 0;
    const QString key = (hasValue ? argument.left(equals) : argument).toUpper();
    const QString value = hasValue ? argument.mid(equals + 1) : QString();
    for (const OptionEntry &option : kOptions) {
        // A flag given a value ("FORCE=1") or an option given none ("COM") matches no entry and
        // fails.
        if (key == QLatin1String(option.key) && option.takesValue == hasValue)
            return option.apply(config, value);
    }
    return false;
}

} // namespace

QString PelvoTargetName(int target)
{
    // Any number outside 0..BLTGT_COUNT-1, including -1, gets "Unknown Platform".
    if (target < 0 || target >= BLTGT_COUNT)
        return QStringLiteral("Unknown Platform");
    return QString::fromLatin1(kTargetNames[static_cast<std::size_t>(target)]);
}

int PelvoTargetFromName(const QString &name)
{
    for (int target = 0; target < BLTGT_COUNT; ++target) {
        if (name.compare(QLatin1String(kTargetNames[static_cast<std::size_t>(target)]),
                         Qt::CaseInsensitive) == 0)
            return target;
    }
    return PELVO_TARGET_UNKNOWN;
}

PelvoProgramMode PelvoApplyProgramName(const QString &programPath, AtConfig &config)
{
    // completeBaseName drops the folder and only the last suffix: "/opt/KX12UartFwUpgrade.exe"
    // gives "KX12UartFwUpgrade".
    const QString name = QFileInfo(programPath).completeBaseName();
    if (name.compare(QLatin1String(kLoaderProgramName), Qt::CaseInsensitive) == 0)
        return PelvoProgramMode::Loader;
    for (const ProgramNameEntry &entry : kProgramNames) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            config.target = entry.target;
    }
    return PelvoProgramMode::Normal;
}

void PelvoApplyLoaderMode(AtConfig &config)
{
    config.target = BLTGT_LEGACY_PRAVO;
    config.baud = 115200;
    config.dataBits = 8;
    config.stopBits = 1;
    config.parity = 0;
    config.upgradeFile.clear();
}

PelvoCommandLine PelvoParseCommandLine(const QStringList &arguments, AtConfig &config)
{
    PelvoCommandLine result;
    for (const QString &argument : arguments) {
        // Any argument, valid or not, sets hasOptions. A bad argument does not stop the rest from
        // being applied, and when an option is repeated the later one wins.
        result.hasOptions = true;
        if (!ApplyArgument(argument, config))
            result.allValid = false;
    }
    return result;
}

bool PelvoComPortValid(const QString &comPort)
{
    int number = 0;
    // A number must be 1..255: "0", "256" and "-3" all fail.
    if (ParseDecimal(comPort, number))
        return number >= 1 && number <= 255;
    return IsDevicePath(comPort);
}

int PelvoCheckSettings(const AtConfig &config, const PelvoPortTest &portTest)
{
    if (!PelvoComPortValid(config.comPort))
        return PELVO_CHECK_COM_RANGE;
    // The port test runs before the line checks, so a missing port is reported even when the baud
    // rate is also out of range.
    if (portTest) {
        const int portResult = portTest(config);
        if (portResult != PELVO_CHECK_OK)
            return portResult;
    }
    // 9600 passes, while 1000 and 1000000 fail.
    if (config.baud < 1200 || config.baud > 921600)
        return PELVO_CHECK_BAUD;
    if (config.dataBits != 7 && config.dataBits != 8)
        return PELVO_CHECK_DATA_BITS;
    if (config.parity < 0 || config.parity > 2)
        return PELVO_CHECK_PARITY;
    if (config.stopBits != 1 && config.stopBits != 2)
        return PELVO_CHECK_STOP_BITS;
    // The name must be an existing regular file. A folder fails.
    if (config.upgradeFile.isEmpty() || !QFileInfo(config.upgradeFile).isFile())
        return PELVO_CHECK_NO_FILE;
    return PELVO_CHECK_OK;
}

int PelvoCheckMessage(int checkCode)
{
    switch (checkCode) {
    case PELVO_CHECK_OK:
        return -1;
    case PELVO_CHECK_BAUD:
        return 4;
    case PELVO_CHECK_DATA_BITS:
        return 5;
    case PELVO_CHECK_PARITY:
        return 6;
    case PELVO_CHECK_STOP_BITS:
        return 7;
    case PELVO_CHECK_NO_FILE:
        return 9;
    case PELVO_CHECK_COM_RANGE:
        return 8;
    case PELVO_CHECK_PORT_MISSING:
        return 10;
    case PELVO_CHECK_PORT_IN_USE:
        return 11;
    case PELVO_CHECK_PORT_NO_OBJECT:
    // These two codes give the same message.
    case PELVO_CHECK_PORT_OPEN_FAILED:
        return 12;
    case PELVO_CHECK_LOADER_PROMPT:
        return 50;
    // Unknown codes give -1, the same value as success.
    default:
        return -1;
    }
}

int PelvoParityFromText(const QString &text)
{
    // The match ignores case: "even" gives 2.
    static const char *const names[] = {"None", "Odd", "Even"};
    for (int parity = 0; parity < 3; ++parity) {
        if (text.compare(QLatin1String(names[parity]), Qt::CaseInsensitive) == 0)
            return parity;
    }
    return -1;
}

QString PelvoPortDevice(const QString &comPort)
{
    int number = 0;
    if (!ParseDecimal(comPort, number))
        return comPort;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(number);
#else
    // Off Windows the number shifts down by one: "3" gives /dev/ttyS2, while on Windows it gives
    // COM3.
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
}

AtPortSettings PelvoPortSettings(const AtConfig &config)
{
    AtPortSettings port;
    port.device = PelvoPortDevice(config.comPort);
    port.baud = config.baud;
    port.dataBits = config.dataBits;
    port.stopBits = config.stopBits;
    port.parity = config.parity;
    return port;
}

AtSettings PelvoCoreSettings(const AtConfig &config)
{
    // The record goes through PelvoPortSettings, so the device is named the same way as for a
    // direct open.
    const AtPortSettings port = PelvoPortSettings(config);
    AtSettings settings;
    settings.portDevice = port.device;
    settings.baud = port.baud;
    settings.dataBits = port.dataBits;
    settings.stopBits = port.stopBits;
    settings.parity = port.parity;
    settings.virtualPort = config.virtualPort;
    settings.autoMode = config.autoMode;
    settings.inLoader = config.inLoader;
    settings.target = config.target;
    return settings;
}

QString PelvoPortLabel(const QString &comPort)
{
    int number = 0;
    // The label is "COM%1" on every platform, even where the device is /dev/ttyS<n-1>.
    return ParseDecimal(comPort, number) ? QStringLiteral("COM%1").arg(number) : comPort;
}

QStringList PelvoSettingsTrace(const AtConfig &config)
{
    return {
        QStringLiteral("Serial Port  = %1").arg(PelvoPortLabel(config.comPort)),
        QStringLiteral("Baudrate     = %1").arg(config.baud),
        QStringLiteral("Parity       = %1 (0=None, 1=Odd, 2=Even)").arg(config.parity),
        QStringLiteral("DataBits     = %1").arg(config.dataBits),
        QStringLiteral("StopBits     = %1").arg(config.stopBits),
        QStringLiteral("Upgrade File = %1").arg(config.upgradeFile),
    };
}
