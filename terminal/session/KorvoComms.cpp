// Connection settings: the check, the COM name rules and the terminators.
#include "session/KorvoComms.h"

#include "session/KorvoPort.h"

namespace {

struct Terminator {
    const char *bytes;
    const char *name;
    const char *caption;
};

const Terminator kTerminators[] = {
    {"\r", "{cr}", "CR"},
    {"\n", "{lf}", "LF"},
    {"\r\n", "{cr lf}", "CR LF"},
    {"\n\r", "{lf cr}", "LF CR"},
};

const Terminator &TerminatorOf(int selector)
{
    return kTerminators[selector >= 0 && selector < 4 ? selector : 0];
}

bool InRange(qint32 value, qint32 low, qint32 high)
{
    return value >= low && value <= high;
}

} // namespace

bool ValidateParameters(const COMMS_PARAMETERS &comms)
{
    switch (comms.transportType) {
    case KORVO_TRANSPORT_SERIAL:
        return (InRange(comms.comPort, 1, 255) || !comms.comName.isEmpty()) &&
               InRange(comms.baudRate, 1200, 921600) && InRange(comms.parity, 0, 2) &&
               InRange(comms.flowControl, 0, 1) && InRange(comms.dataBits, 7, 8) &&
               InRange(comms.stopBits, 1, 2);
    case KORVO_TRANSPORT_SOCKET:
        return !comms.isClient || !comms.ipAddress.isEmpty();
    default:
        return false;
    }
}

void KorvoSetComPort(COMMS_PARAMETERS &comms, const QString &text)
{
    QString trimmed = text.trimmed();
    bool isNumber = false;
    int number = trimmed.toInt(&isNumber);
    comms.comPort = isNumber ? number : 0;
    comms.comName = isNumber ? QString() : trimmed;
}

QString KorvoComDevice(const COMMS_PARAMETERS &comms)
{
    return KorvoDeviceName(comms.comPort, comms.comName);
}

QString KorvoComLabel(const COMMS_PARAMETERS &comms)
{
    if (!comms.comName.isEmpty())
        return comms.comName;
    return comms.comPort > 0 ? QStringLiteral("COM%1").arg(comms.comPort) : QStringLiteral("COM?");
}

QByteArray KorvoTerminatorBytes(int selector)
{
    return QByteArray(TerminatorOf(selector).bytes);
}

QString KorvoTerminatorName(int selector)
{
    return QString::fromLatin1(TerminatorOf(selector).name);
}

QString KorvoTerminatorCaption(int selector)
{
    return QString::fromLatin1(TerminatorOf(selector).caption);
}

QChar KorvoParityLetter(int parity)
{
    static const char kLetters[] = "NOEMS";
    return parity >= 0 && parity < 5 ? QChar::fromLatin1(kLetters[parity]) : QChar('?');
}
