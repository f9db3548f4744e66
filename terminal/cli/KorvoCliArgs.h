// korvo-cli's command line: Korvo's connection options, korvo-cli's own
// options, one command and its operands.
#pragma once

#include "session/KorvoComms.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

struct KorvoCliRequest {
    // The connection as Korvo opens it from its command line: the window's
    // start values (CTS/RTS handshake included) with the options applied.
    COMMS_PARAMETERS comms;
    int terminator = 0;
    QHash<QString, QString> connectionGiven; // KEY=VALUE options as given (key upper case)
    // A connection list (COM=A,B, TCP=HOST:PORT,..., --ports FILE): one
    // "COM=VALUE" or "TCP=HOST:PORT" a port, each applied over the options above.
    QStringList ports;
    QString logPath;         // --log: the panes' text
    QString binlogPath;      // --binlog: received bytes
    QString eventsPath;      // --events: the timed event log (JSON lines)
    bool timestamps = false; // --timestamps: each --log line starts with the time
    qint64 sinceUs = 0;      // events --since: the first microsecond shown
    QString grep;            // events --grep: a pattern the shown lines match
    int timeoutMs = 10000;   // --timeout: silence that counts as no answer (0: none)
    int waitMs = 10000;      // --wait: for a TCP connection or peer (0: none)
    int startWaitMs = 1000;  // --wait: after AT+RUN, for an error answer (0: none)
    QString chunkLimit;      // --chunk: the Config tab's AT+FWRH chunk limit
    // --cfg KEY=VALUE (run): the engine's configuration keys, set with
    // AT+CFG KEY VALUE before the program compiles, in the order given.
    QList<QPair<quint16, quint16>> configKeys;
    bool verbose = false; // -v: the terminal pane on standard error
    bool json = false;    // --json: one JSON object on standard output
    bool help = false;
    QString command; // lower case
    QStringList operands;
    bool force = false;       // load, xload: write despite a language-hash mismatch
    bool runAfter = false;    // xload: run after loading
    bool replace = false;     // put: erase the module's file of that name first
    bool noMarker = false;    // ukeys: no empty key after the data
    bool application = false; // del: erase the application (AT+DEL "NAME" +)
};

// Whether a connection option names a port (ENDCHR= alone does not).
bool KorvoCliConnectionGiven(const KorvoCliRequest &request);

// The request of one port of a connection list.
KorvoCliRequest KorvoCliPortRequest(const KorvoCliRequest &request, const QString &entry);

// Reads the arguments after the program name. Answers "" or what is wrong.
QString KorvoCliParse(const QStringList &arguments, KorvoCliRequest *request);

// The --help text.
extern const char kKorvoCliUsage[];
