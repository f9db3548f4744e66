// Korvo's start-up options, one command-line argument each: the connection
// options (COM=, BAUD=, PAR=, STOP=, DATA=, FLOW=, ENDCHR=, TCP=, IP=,
// IPCLIENT and IPSERVER), which korvo-cli reads too, and the window's own
// (ACCEPT, LOG..., EVENTS=, ...). Keys are case-blind; values that name a
// device, a host or a file keep their case. Also the program variants that
// the executable's name picks.
#pragma once

#include "session/KorvoComms.h"
#include "session/KorvoLogs.h"

#include <QString>
#include <QStringList>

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

// The program variants chosen by the executable's name.
struct KorvoVariant {
    const char *name;
    const char *baud;
    const char *handshaking;
    bool localEcho;
    bool lineMode;
};
// The variant of a name (case-blind); Korvo's own for any other name.
const KorvoVariant &KorvoVariantOf(const QString &applicationName);

// What the start-up options set, over the values they start from (the
// options that toggle a setting turn the value they are given).
struct KorvoStartOptions {
    COMMS_PARAMETERS comms;
    int terminator = 0;
    bool localEcho = true;
    bool lineMode = true;
    bool showCrLf = false;
    bool poll = false;             // "Poll for port"
    bool accept = false;           // the About tab is passed by
    bool minimalLogHeader = false; // the text log's header has the name only
    KorvoLogs::Mode logMode = KorvoLogs::NONE;
    bool logNamed = false; // LOG= or LOG+= named the text log's file
    QString logName;
    bool binaryLog = false;
    bool timestamps = false;
    QString eventsName; // set by EVENTS=
    // The first argument refused, named ("" when all were taken); the
    // arguments after it are not read.
    QString error;
};

// Reads the arguments in order into the options they start from:
//   ACCEPT                  pass the About tab by
//   LOCALECHO LINEMODE      turn local echo, line mode over
//   SHOWCRLF SHOWLFCR       turn the showing of CR and LF over
//   REGR                    a minimal text log header
//   LOG LOG+                a new text log, an appended one (default name)
//   LOG=file LOG+=file      the same, named
//   BINLOG                  the binary log (with a text log)
//   TIMESTAMPS              text log lines start with the time
//   EVENTS=file             the event log
//   POLL                    poll for the port; IPSERVER also turns it off
//   anything else           a connection option, as below
KorvoStartOptions KorvoParseStartOptions(const QStringList &arguments, KorvoStartOptions options);
