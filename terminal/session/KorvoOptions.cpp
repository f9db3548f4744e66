// Korvo's connection options, one argument at a time.
#include "session/KorvoOptions.h"

#include <limits>

namespace {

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
    const qint32 number = KorvoOptionNumber(value);
    if (key == QLatin1String("COM")) {
        UseSerial(comms);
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
        terminator = number >= 0 && number <= 3 ? number : 0;
    } else if (key == QLatin1String("TCP")) {
        UseSocket(comms);
        comms.tcpPort = number;
    } else if (key == QLatin1String("IP")) {
        UseSocket(comms);
        comms.ipAddress = value;
    } else {
        return false;
    }
    return true;
}

} // namespace

qint32 KorvoOptionNumber(const QString &value)
{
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
    if (equals >= 0)
        return ApplyValue(argument.left(equals).toUpper(), argument.mid(equals + 1), comms,
                          terminator);
    const QString keyword = argument.toUpper();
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
