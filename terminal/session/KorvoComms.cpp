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
    // Any selector outside 0 to 3 falls back to the CR entry, so 7 gives "\r".
    return kTerminators[selector >= 0 && selector < 4 ? selector : 0];
}

QString RangeProblem(const char *field, qint32 value, qint32 low, qint32 high)
{
    // The value goes through its decimal text, so the range check and its message are
    // KorvoNumberProblem's.
    return KorvoNumberProblem(QLatin1String(field), QString::number(value), low, high);
}

} // namespace

bool ValidateParameters(const COMMS_PARAMETERS &comms)
{
    return KorvoSettingsProblem(comms).isEmpty();
}

QString KorvoNumberProblem(const QString &field, const QString &text, qint64 low, qint64 high)
{
    const QString number = text.trimmed();
    // At most 18 digits keeps toLongLong inside qint64; a sign or an inner space fails while outer
    // white space does not, and the message quotes the untrimmed text.
    bool digits = !number.isEmpty() && number.size() <= 18;
    for (QChar c : number)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digits) {
        const qint64 value = number.toLongLong();
        if (value >= low && value <= high)
            return {};
    }
    return QStringLiteral("%1: \"%2\" is not a number from %3 to %4")
        .arg(field, text)
        .arg(low)
        .arg(high);
}

QString KorvoSettingsProblem(const COMMS_PARAMETERS &comms)
{
    // The first failing check is the answer, in the order the fields are tested.
    QString problem;
    switch (comms.transportType) {
    case KORVO_TRANSPORT_SERIAL:
        if (comms.comName.isEmpty() && comms.comPort == 0)
            return QStringLiteral("COM: no port given");
        // A named port takes the place of a number, so only a numbered port is checked against 1
        // to 255.
        if (comms.comName.isEmpty())
            problem = RangeProblem("COM", comms.comPort, 1, 255);
        if (problem.isEmpty())
            problem = RangeProblem("Baudrate", comms.baudRate, 1200, 921600);
        if (problem.isEmpty() && (comms.parity < 0 || comms.parity > 2))
            problem = QStringLiteral("Parity: not None, Odd or Even");
        if (problem.isEmpty() && (comms.flowControl < 0 || comms.flowControl > 1))
            problem = QStringLiteral("Handshaking: not None or CTS/RTS");
        if (problem.isEmpty())
            problem = RangeProblem("Data Bits", comms.dataBits, 7, 8);
        if (problem.isEmpty())
            problem = RangeProblem("Stop Bits", comms.stopBits, 1, 2);
        return problem;
    case KORVO_TRANSPORT_SOCKET:
        // Only a client needs an address; a socket server with none passes.
        if (comms.isClient && comms.ipAddress.isEmpty())
            return QStringLiteral("IP Address: a client needs the address to connect to");
        return {};
    default:
        return QStringLiteral("Transport: unknown transport type %1").arg(comms.transportType);
    }
}

void KorvoSetComPort(COMMS_PARAMETERS &comms, const QString &text)
{
    // Text that toInt reads becomes the port with no name, so " 12 " gives 12; anything else,
    // "/dev/ttyUSB0" say, is kept as the name with port 0, and empty text leaves neither, which
    // KorvoSettingsProblem reports.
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
    // Without a name, a port of 3 reads "COM3", and zero or less reads "COM?".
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
    // Indices 0 to 4 give N, O, E, M and S; anything else gives a question mark.
    return parity >= 0 && parity < 5 ? QChar::fromLatin1(kLetters[parity]) : QChar('?');
}
