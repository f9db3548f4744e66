// Korvo's start-up options, one argument at a time, and the variants.
#include "session/KorvoOptions.h"

#include <limits>

namespace {

// The first entry is Korvo's own, and it is the answer for any name not listed.
const KorvoVariant kVariants[] = {
    {"Korvo", "115200", "CTS/RTS", true, true},
    {"SelkTerminal", "115200", "None", true, true},
    {"BexoTerminal", "9600", "CTS/RTS", false, false},
    {"PravoTerminal", "115200", "None", true, true},
};

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

void UseSerial(COMMS_PARAMETERS &comms)
{
    comms.transportType = KORVO_TRANSPORT_SERIAL;
}

void UseSocket(COMMS_PARAMETERS &comms)
{
    comms.transportType = KORVO_TRANSPORT_SOCKET;
}

bool ApplyValue(const QString &key, const QString &value, COMMS_PARAMETERS &comms, int &terminator)
{
    // The number is worked out for every key, though only numeric keys use it; "3abc" reads as 3.
    const qint32 number = KorvoOptionNumber(value);
    if (key == QLatin1String("COM")) {
        UseSerial(comms);
        // "4" sets comPort 4 and clears comName. "ttyUSB0" sets comPort 0 and keeps the name with
        // its case.
        if (!value.isEmpty() && IsDigit(value.front())) {
            comms.comPort = number;
            comms.comName.clear();
        } else {
            comms.comPort = 0;
            comms.comName = value;
        }
    } else if (key == QLatin1String("BAUD")) {
        UseSerial(comms);
        comms.baudRate = number;
    } else if (key == QLatin1String("PAR")) {
        UseSerial(comms);
        comms.parity = number;
    } else if (key == QLatin1String("STOP")) {
        UseSerial(comms);
        comms.stopBits = number;
    } else if (key == QLatin1String("DATA")) {
        UseSerial(comms);
        comms.dataBits = number;
    } else if (key == QLatin1String("FLOW")) {
        UseSerial(comms);
        comms.flowControl = number;
    } else if (key == QLatin1String("ENDCHR")) {
        // Only 0 to 3 are kept; "7" falls back to 0.
        terminator = number >= 0 && number <= 3 ? number : 0;
    } else if (key == QLatin1String("TCP")) {
        UseSocket(comms);
        comms.tcpPort = number;
    } else if (key == QLatin1String("IP")) {
        UseSocket(comms);
        comms.ipAddress = value;
    } else {
        // An unknown key leaves comms and terminator as they were.
        return false;
    }
    return true;
}

// One window option ("KEY=value" or "KEYWORD"); false for one that is
// neither a window nor a connection option.
bool TakeOption(const QString &argument, KorvoStartOptions &options)
{
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        const QString key = argument.left(equals).toUpper();
        const QString value = argument.mid(equals + 1);
        // LOG= with an empty value still marks the log as named, with an empty name.
        if (key == QLatin1String("LOG") || key == QLatin1String("LOG+")) {
            options.logMode =
                key == QLatin1String("LOG+") ? KorvoLogs::APPEND : KorvoLogs::NEW_FILE;
            options.logNamed = true;
            options.logName = value;
        } else if (key == QLatin1String("EVENTS") && !value.isEmpty()) {
            options.eventsName = value;
        } else {
            return KorvoApplyConnectionOption(argument, options.comms, options.terminator);
        }
        return true;
    }
    // LOCALECHO, LINEMODE and SHOWCRLF flip the value, so giving one twice restores it. IPSERVER
    // clears poll only after the connection option has taken it, so the order counts: POLL
    // IPSERVER ends with poll off, and IPSERVER POLL ends with it on.
    const QString keyword = argument.toUpper();
    if (keyword == QLatin1String("ACCEPT"))
        options.accept = true;
    else if (keyword == QLatin1String("LOCALECHO"))
        options.localEcho = !options.localEcho;
    else if (keyword == QLatin1String("LINEMODE"))
        options.lineMode = !options.lineMode;
    else if (keyword == QLatin1String("SHOWCRLF") || keyword == QLatin1String("SHOWLFCR"))
        options.showCrLf = !options.showCrLf;
    else if (keyword == QLatin1String("REGR"))
        options.minimalLogHeader = true;
    else if (keyword == QLatin1String("LOG"))
        options.logMode = KorvoLogs::NEW_FILE;
    else if (keyword == QLatin1String("LOG+"))
        options.logMode = KorvoLogs::APPEND;
    else if (keyword == QLatin1String("BINLOG"))
        options.binaryLog = true;
    else if (keyword == QLatin1String("TIMESTAMPS"))
        options.timestamps = true;
    else if (keyword == QLatin1String("POLL"))
        options.poll = true;
    else if (!KorvoApplyConnectionOption(argument, options.comms, options.terminator))
        return false;
    else if (keyword == QLatin1String("IPSERVER"))
        options.poll = false; // a server waits for its peer; there is nothing to poll
    return true;
}

} // namespace

const KorvoVariant &KorvoVariantOf(const QString &applicationName)
{
    // The comparison ignores case, so an executable named "korvo" or "SELKTERMINAL" picks its
    // variant.
    for (const KorvoVariant &variant : kVariants)
        if (applicationName.compare(QLatin1String(variant.name), Qt::CaseInsensitive) == 0)
            return variant;
    return kVariants[0];
}

KorvoStartOptions KorvoParseStartOptions(const QStringList &arguments, KorvoStartOptions options)
{
    // Any error in the starting options is cleared, so the answer's error concerns these arguments
    // only.
    options.error.clear();
    for (const QString &argument : arguments) {
        if (!TakeOption(argument, options)) {
            options.error = QStringLiteral("option not understood: %1").arg(argument);
            // Arguments before the refused one stay applied in the answer, and those after it are
            // never read.
            break;
        }
    }
    return options;
}

qint32 KorvoOptionNumber(const QString &value)
{
    // The value is capped at the qint32 maximum after each digit, so number * 10 + 9 always fits
    // in qint64: "99999999999" gives 2147483647, and "-5" gives 0.
    constexpr qint64 kTop = std::numeric_limits<qint32>::max();
    qint64 number = 0;
    for (QChar c : value) {
        if (!IsDigit(c))
            break;
        number = qMin(kTop, number * 10 + (c.unicode() - u'0'));
    }
    return qint32(number);
}

bool KorvoApplyConnectionOption(const QString &argument, COMMS_PARAMETERS &comms, int &terminator)
{
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    // Only the key is upper-cased, so COM=/dev/ttyUSB0 and IP=Host keep their case.
    if (equals >= 0)
        return ApplyValue(argument.left(equals).toUpper(), argument.mid(equals + 1), comms,
                          terminator);
    const QString keyword = argument.toUpper();
    // Each of these switches the transport to socket. Whichever transport option comes last
    // decides, so COM=3 IPCLIENT ends on the socket.
    if (keyword == QLatin1String("IPCLIENT")) {
        UseSocket(comms);
        comms.isClient = true;
    } else if (keyword == QLatin1String("IPSERVER")) {
        UseSocket(comms);
        comms.isClient = false;
    } else {
        return false;
    }
    return true;
}
