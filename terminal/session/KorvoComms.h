// The connection settings of a session, their check, the line terminators and
// the status-bar text of a connection.
#pragma once

#include <QByteArray>
#include <QString>

inline constexpr int KORVO_TRANSPORT_SERIAL = 0;
inline constexpr int KORVO_TRANSPORT_SOCKET = 1;
inline constexpr int KORVO_DEFAULT_TCP_PORT = 58594;

struct COMMS_PARAMETERS {
    qint32 transportType = KORVO_TRANSPORT_SERIAL; // 0 serial port, 1 TCP socket
    qint32 comPort = 0; // COM number 1..255, or 0 when comName names the device
    QString comName;    // a device path (/dev/ttyUSB0, /dev/pts/7), or empty
    qint32 baudRate = 115200;
    qint32 parity = 0;      // 0 none, 1 odd, 2 even; -1 unknown
    qint32 flowControl = 0; // 0 none, 1 CTS/RTS; -1 unknown
    qint32 dataBits = 8;
    qint32 stopBits = 1;
    QString ipAddress; // host of a client socket
    qint32 tcpPort = KORVO_DEFAULT_TCP_PORT;
    bool isClient = true; // false: listen as a server
};

// Serial: a COM number of 1..255 or a device path, baud 1200..921600, parity
// 0..2, flow 0..1, data bits 7..8, stop bits 1..2. Socket: a server always, a
// client with an address. Any other transport is invalid.
bool ValidateParameters(const COMMS_PARAMETERS &comms);
// The first setting ValidateParameters refuses, as a message that names its
// field as the Config tab does ("Baudrate: \"1199\" is not a number from
// 1200 to 921600"); "" when the settings are valid.
QString KorvoSettingsProblem(const COMMS_PARAMETERS &comms);
// A number typed into a field: "" when the text (blanks around it aside) is
// a decimal number from low to high, else the message naming the field.
QString KorvoNumberProblem(const QString &field, const QString &text, qint64 low, qint64 high);

// Sets the COM fields from a user's text: a number, or a device path.
void KorvoSetComPort(COMMS_PARAMETERS &comms, const QString &text);
// The device the serial settings name ("" when none).
QString KorvoComDevice(const COMMS_PARAMETERS &comms);
// The port's name as the status bar shows it: "COM5" for a number, the path
// for a device path, "COM?" for neither.
QString KorvoComLabel(const COMMS_PARAMETERS &comms);

// Line terminator selectors 0..3: "CR", "LF", "CR LF", "LF CR"; any other
// selector is taken as 0.
QByteArray KorvoTerminatorBytes(int selector);
QString KorvoTerminatorName(int selector); // "{cr}", "{lf}", "{cr lf}", "{lf cr}"
QString KorvoTerminatorCaption(int selector);

// The parity letter of the status bar: N, O, E, M, S; '?' for another value.
QChar KorvoParityLetter(int parity);
