// Korvo's connection options as one command-line argument each: COM=, BAUD=,
// PAR=, STOP=, DATA=, FLOW=, ENDCHR=, TCP=, IP=, IPCLIENT and IPSERVER. Keys
// are case-blind; values that name a device or a host keep their case. The
// windowed Korvo and korvo-cli both read their connection arguments here.
#pragma once

#include "session/KorvoComms.h"

#include <QString>

// The leading decimal digits of a value as a number (0 when it starts with
// anything else; a value past the 32-bit range stops at its top).
qint32 KorvoOptionNumber(const QString &value);

// Applies one argument ("KEY=value" or "KEYWORD") to the settings and the
// line-terminator selector; answers false, changing nothing, for an argument
// that is not a connection option. Values are not range-checked here:
// ValidateParameters judges the settings as a whole.
//   COM=n|device  serial; a value starting with a digit is a COM number (its
//                 leading digits), any other value a device name
//   BAUD= PAR= STOP= DATA= FLOW=  serial; the number
//   ENDCHR=n      line terminator n (0 CR, 1 LF, 2 CR LF, 3 LF CR; others 0)
//   TCP=n         socket; the port number
//   IP=host       socket; the host of a client
//   IPCLIENT      socket as a client;  IPSERVER  socket as a server
bool KorvoApplyConnectionOption(const QString &argument, COMMS_PARAMETERS &comms, int &terminator);
