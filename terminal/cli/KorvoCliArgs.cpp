// korvo-cli's command line.
#include "cli/KorvoCliArgs.h"

#include "session/KorvoOptions.h"

#include <QCommandLineParser>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

// The whole of the help text as one literal, lines ended by '\n'. Nothing builds it from kCommands
// or CliOptions, so a command, option, default or exit code changed there needs the same change
// here.
const char kKorvoCliUsage[] =
    "usage: korvo-cli [CONNECTION...] [OPTIONS] COMMAND [ARGS...]\n"
    "\n"
    "Korvo's session from a shell: one operation with a module over a serial port\n"
    "or a TCP socket, through Korvo's own module dialogues, then exit.\n"
    "\n"
    "Connection (Korvo's options; keys case-blind, values keep their case):\n"
    "  COM=n|DEVICE  serial port: a COM number 1..255 (/dev/ttyS<n-1>) or a device\n"
    "                such as /dev/ttyUSB0 or /dev/pts/7\n"
    "  BAUD=n        1200..921600 (115200)\n"
    "  PAR=n         0 none, 1 odd, 2 even (0)\n"
    "  STOP=n        1..2 (1)\n"
    "  DATA=n        7..8 (8)\n"
    "  FLOW=n        0 none, 1 CTS/RTS (1, as Korvo)\n"
    "  ENDCHR=n      end of the lines 'at' types: 0 CR, 1 LF, 2 CR LF, 3 LF CR (0)\n"
    "  IP=HOST       TCP socket to HOST (w.x.y.z, localhost or a name to look up)\n"
    "  TCP=n         TCP port (58594)\n"
    "  IPCLIENT      connect to HOST (the default for a socket)\n"
    "  IPSERVER      listen on every interface and wait for the module to connect\n"
    "\n"
    "Many modules at once (the same command on each, all at the same time):\n"
    "  COM=DEV,DEV,...        serial ports, with the serial options above\n"
    "  TCP=HOST:PORT,...      TCP sockets to modules\n"
    "  --ports FILE           one connection a line (DEV or HOST:PORT, or COM=DEV\n"
    "                         or TCP=HOST:PORT); blank lines and # lines skipped\n"
    "  Each line of output and each message starts with its port's name; --json\n"
    "  prints one object per port as each ends. The exit code is the worst of the\n"
    "  ports' codes: the highest, but 130, 143 or 129 (interrupted) before any other.\n"
    "\n"
    "Options (before or after the command; 'run' and 'at' take them before their\n"
    "first operand only):\n"
    "  --log FILE     the panes' text, as the terminal shows it, written through\n"
    "  --binlog FILE  the bytes received while the terminal shows them\n"
    "  --timestamps   start each line of the --log file with the time\n"
    "  --events FILE  a timed event log, one JSON object a line: bytes sent and\n"
    "                 received, port, modem-line, dialogue and engine events\n"
    "  --timeout SEC  the module counts as not answering after SEC seconds with no\n"
    "                 byte either way (10; 0: wait for ever)\n"
    "  --wait SEC     time for a TCP connection, or for the module to connect to\n"
    "                 IPSERVER (10; 0: for ever); xload --run and runapp: time\n"
    "                 after AT+RUN for an error answer that says the program\n"
    "                 failed to start (1; 0: until the module answers)\n"
    "  --chunk N      characters per AT+FWRH chunk command, 16..1008 (70)\n"
    "  --cfg KEY=VALUE  run: set the engine's configuration key KEY to VALUE\n"
    "                 (0..65535 each) before the program compiles, as AT+CFG KEY\n"
    "                 VALUE typed in Korvo's BASIC pane (repeatable); deep\n"
    "                 recursion needs for example --cfg 40=512 --cfg 42=64\n"
    "                 --cfg 43=256 (local cells, nest depth, stack cells)\n"
    "  -v, --verbose  copy the terminal pane (commands and answers) to standard error\n"
    "  --json         print one JSON object on standard output instead of the text:\n"
    "                 command, operands, port, outcome, exit, seconds, error, files\n"
    "                 (path, name, bytes, complete), answers, compiler, output, and\n"
    "                 names (dir), keys (ukeys), program (run: exit, error)\n"
    "  -h, --help     this text\n"
    "\n"
    "Commands:\n"
    "  run FILE.sb [ARG...]  compile FILE.sb (in the current folder) with the engine\n"
    "                 Korvo embeds and run it on the PC, the connection as its port\n"
    "                 (without one the UART routines answer as on a closed port);\n"
    "                 its output goes to standard output and the keys typed on\n"
    "                 standard input reach it (Enter as 13). Ctrl+C posts EVCTRLC,\n"
    "                 a second Ctrl+C ends korvo-cli. The engine starts as in Korvo\n"
    "                 (Korvo.def made when missing, autorun.qv run). The ARGs follow\n"
    "                 the program's name as in AT+RUN \"name\" ARG...: they reach\n"
    "                 argv[1..] and argc when the folder's Korvo.def declares a\n"
    "                 super integer argc and a super string array argv, and are\n"
    "                 ignored otherwise; an ARG the engine would not read as one\n"
    "                 token is passed quoted (the program sees the quotes)\n"
    "  at LINE...     type each line into the terminal and print its answer; stops\n"
    "                 at the first error answer\n"
    "  put FILE [NAME] [--replace]  write FILE into the module as NAME (its own\n"
    "                         name); --replace erases the module's NAME first\n"
    "  put+ FILE...           erase, then write each FILE (Data File +) under its\n"
    "                         name up to the first dot; the summary for several\n"
    "  load FILE.qvc [--force]  load a compiled program (Load Precompiled BASIC)\n"
    "  xcompile FILE.sb       cross-compile with the module's compiler copy\n"
    "                         (Tarv_TYPE_HASH beside FILE or in the current folder)\n"
    "  xload FILE.sb [--run] [--force]  cross-compile and load (and start it:\n"
    "                         exits 1 on an error answer within --wait, else 0)\n"
    "  source FILE.sb...      download sources for the module to compile (AT+CMP)\n"
    "  batch FILE             send the lines of FILE as commands, one per answer\n"
    "  keys FILE              download a key file (AT+SKEYO, AT+SKEYD, AT+SKEYC)\n"
    "  ukeys FILE START [BYTES-PER-KEY] [--no-marker]\n"
    "                         copy FILE into user configuration keys START.. of at\n"
    "                         most BYTES-PER-KEY bytes (1024), then an empty key\n"
    "  stream FILE            send FILE raw\n"
    "  del NAME [--app]       erase the file NAME (AT+DEL \"NAME\"); --app erases\n"
    "                         the application NAME (AT+DEL \"NAME\" +)\n"
    "  dir                    list the module's files\n"
    "  runapp NAME            run the module's application NAME and wait for its\n"
    "                         end; its output is printed (an error answer within\n"
    "                         --wait: it could not start)\n"
    "  events FILE [--since SEC] [--grep PATTERN]\n"
    "                         print an event log as a transcript (no connection):\n"
    "                         the events from SEC seconds on, the lines matching\n"
    "                         the regular expression PATTERN\n"
    "  load and xload compare the compiled program's language hash with the\n"
    "  module's answer to AT I 13 before anything is written; --force writes a\n"
    "  program whose hash differs.\n"
    "\n"
    "Exit codes:\n"
    "  0    done\n"
    "  1    the module answered an error (run: the program ended in an error)\n"
    "  2    the module did not answer, or the connection was lost\n"
    "  3    a local problem: a file, the compiler copy, the compile, the port,\n"
    "       a language-hash mismatch, standard output not taking what is written\n"
    "  4    usage\n"
    "  130  ended by a (second) Ctrl+C\n"
    "  143, 129  ended by SIGTERM or SIGHUP (as by Ctrl+C: an incomplete module\n"
    "       file is removed first)\n";

namespace {

// How KorvoCliParse and TakeFlags check one command: the number of its operands, where its
// operands stop being read as options, and which command options it accepts.
struct CommandRule {
    const char *name;
    int minOperands;
    int maxOperands;   // -1: any number
    // KorvoCliParse compares it with the operands taken so far. With 1, as for run, everything
    // after FILE.sb goes to the operands unread, so "run p.sb --json" hands "--json" to the
    // program and does not set --json.
    int verbatimAfter; // operands after this many are taken as they are (-1: never)
    // TakeFlags splits this on single spaces and looks for the option with its dashes, so each
    // entry must be written with its "--". An empty string matches no option.
    const char *flags; // command options it takes, separated by spaces
};

// Names are lower case: TakeArgument lowers the typed command before FindCommand compares them
// exactly. Only run and at take operands verbatim; dir takes none, and ukeys needs two or three.
const CommandRule kCommands[] = {
    {"run", 1, -1, 1, ""},
    {"at", 1, -1, 1, ""},
    {"put", 1, 2, -1, "--replace"},
    {"put+", 1, -1, -1, ""},
    {"load", 1, 1, -1, "--force"},
    {"xcompile", 1, 1, -1, ""},
    {"xload", 1, 1, -1, "--run --force"},
    {"source", 1, -1, -1, ""},
    {"batch", 1, 1, -1, ""},
    {"keys", 1, 1, -1, ""},
    {"ukeys", 2, 3, -1, "--no-marker"},
    {"stream", 1, 1, -1, ""},
    {"del", 1, 1, -1, "--app"},
    {"dir", 0, 0, -1, ""},
    {"runapp", 1, 1, -1, ""},
    {"events", 1, 1, -1, ""},
};

// A linear search of kCommands that answers a pointer into that static table, or nullptr for an
// unknown name.
const CommandRule *FindCommand(const QString &name)
{
    for (const CommandRule &rule : kCommands)
        if (name == QLatin1String(rule.name))
            return &rule;
    return nullptr;
}

// Seconds as milliseconds; false for a value that is no number of seconds.
bool Seconds(const QString &text, int *milliseconds)
{
    bool ok = false;
    double seconds = text.toDouble(&ok);
    // The top limit is 86400 * 24 s = 2,073,600 s, so the largest result is 2,073,600,000 ms and
    // still fits in an int. lround rounds to the nearest millisecond, so 0.0004 s gives 0.
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400.0 * 24)
        return false;
    *milliseconds = int(std::lround(seconds * 1000));
    return true;
}

// korvo-cli's own options. The command options (--force, --run, ...) are known
// everywhere and checked against the command once it is read.
const QList<QCommandLineOption> &CliOptions()
{
    // Built once, at the first call. The parser of KorvoCliParse and ParseProblem both read this
    // list, so one entry serves both. An entry with a value name takes a value; one without is a
    // flag. ParseProblem tells the two apart in the same way. The command flags are listed as
    // well, so the parser accepts them anywhere.
    static const QList<QCommandLineOption> options = {
        QCommandLineOption(QStringList{"h", "help"}, QString()),
        QCommandLineOption(QStringList{"v", "verbose"}, QString()),
        QCommandLineOption(QStringLiteral("json"), QString()),
        QCommandLineOption(QStringLiteral("log"), QString(), QStringLiteral("FILE")),
        QCommandLineOption(QStringLiteral("binlog"), QString(), QStringLiteral("FILE")),
        QCommandLineOption(QStringLiteral("events"), QString(), QStringLiteral("FILE")),
        QCommandLineOption(QStringLiteral("timestamps"), QString()),
        QCommandLineOption(QStringLiteral("since"), QString(), QStringLiteral("SEC")),
        QCommandLineOption(QStringLiteral("grep"), QString(), QStringLiteral("PATTERN")),
        QCommandLineOption(QStringLiteral("timeout"), QString(), QStringLiteral("SEC")),
        QCommandLineOption(QStringLiteral("wait"), QString(), QStringLiteral("SEC")),
        QCommandLineOption(QStringLiteral("chunk"), QString(), QStringLiteral("N")),
        QCommandLineOption(QStringLiteral("cfg"), QString(), QStringLiteral("KEY=VALUE")),
        QCommandLineOption(QStringLiteral("ports"), QString(), QStringLiteral("FILE")),
        QCommandLineOption(QStringLiteral("force"), QString()),
        QCommandLineOption(QStringLiteral("run"), QString()),
        QCommandLineOption(QStringLiteral("replace"), QString()),
        QCommandLineOption(QStringLiteral("no-marker"), QString()),
        QCommandLineOption(QStringLiteral("app"), QString()),
    };
    return options;
}

// One letter gets one dash and a longer name gets two: "v" gives "-v", "chunk" gives "--chunk".
QString Dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// What the parser refused: an option it does not know, one without its value
// (only the last argument can be that) or a flag given a value.
QString ParseProblem(const QCommandLineParser &parser)
{
    // An unknown option is reported before anything else, and only the first one is named.
    if (!parser.unknownOptionNames().isEmpty())
        return QStringLiteral("unknown option %1").arg(Dashed(parser.unknownOptionNames().first()));
    // The last option name the parser recorded, or an empty string when it recorded none. An empty
    // name matches no entry, so the text falls through to the parser's own error.
    const QString name = parser.optionNames().value(parser.optionNames().size() - 1);
    for (const QCommandLineOption &option : CliOptions()) {
        if (option.names().contains(name))
            return Dashed(name) + (option.valueName().isEmpty() ? QStringLiteral(" takes no value")
                                                                : QStringLiteral(" needs a value"));
    }
    // Any other refusal keeps the parser's own wording.
    return parser.errorText();
}

// A number 0..65535, decimal or 0x hexadecimal.
bool Word(const QString &text, quint16 *word)
{
    // Surrounding spaces are dropped. Base 0 lets toUInt read a "0x" prefix as hexadecimal. 65536
    // or more is refused rather than cut to 16 bits.
    bool ok = false;
    uint value = text.trimmed().toUInt(&ok, 0);
    if (!ok || value > 0xFFFF)
        return false;
    *word = quint16(value);
    return true;
}

// One connection of a list:
//   entry -> "COM=" device | "TCP=" host ":" port | device | host ":" port
// A bare value is a TCP host and port when it has a colon and is no path.
// *entry is the connection as "COM=VALUE" or "TCP=HOST:PORT"; answers "" or
// what is wrong with it.
QString PortEntry(const QString &text, QString *entry)
{
    // The key is upper-cased so "com=" and "tcp=" count. The value, everything after the first
    // '=', keeps its case.
    QString key = text.section(QLatin1Char('='), 0, 0).toUpper();
    QString value = text.section(QLatin1Char('='), 1);
    // With no '=', or with a key other than COM or TCP, the whole text becomes the value.
    // "host:5000" becomes a TCP entry and "/dev/pts/7" a COM entry. "X=1" has no colon, so it is
    // taken whole as the device "X=1".
    if (!text.contains(QLatin1Char('=')) ||
        (key != QLatin1String("COM") && key != QLatin1String("TCP"))) {
        value = text;
        key = value.contains(QLatin1Char(':')) && !value.startsWith(QLatin1Char('/'))
                  ? QStringLiteral("TCP")
                  : QStringLiteral("COM");
    }
    if (value.isEmpty())
        return QStringLiteral("an empty connection");
    // True only for a non-empty run of digits. Signs and spaces make it false.
    const auto digits = [](const QString &number) {
        return !number.isEmpty() &&
               std::all_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); });
    };
    if (key == QLatin1String("COM")) {
        // A value starting with a digit must be all digits in 1..255: "3" passes, while "0" and
        // "3a" are refused. A value starting with any other character counts as a device path and
        // is not checked further.
        if (value.front().isDigit() && (!digits(value) || value.toInt() < 1 || value.toInt() > 255))
            return QStringLiteral("COM=%1 is neither a COM number 1..255 nor a device path")
                .arg(value);
    } else {
        // The last colon is the split, so a host may itself hold colons. colon <= 0 refuses both a
        // missing colon (-1) and an empty host (":5000"). "host:" leaves an empty port, which
        // digits() refuses, and the port must lie in 1..65535.
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        const QString port = value.mid(colon + 1);
        if (colon <= 0 || !digits(port) || port.toInt() < 1 || port.toInt() > 65535)
            return QStringLiteral("TCP=%1 is not HOST:PORT").arg(value);
    }
    *entry = key + QLatin1Char('=') + value;
    return QString();
}

// Adds a connection to the list; a second of the same is refused.
QString AddPort(const QString &text, KorvoCliRequest *request)
{
    QString entry;
    QString problem = PortEntry(text, &entry);
    // The comparison ignores case across the whole entry, so "COM=/dev/ttyUSB0" and "/dev/ttyusb0"
    // count as one connection.
    if (problem.isEmpty() && request->ports.contains(entry, Qt::CaseInsensitive))
        problem = QStringLiteral("%1 is listed twice").arg(entry);
    if (problem.isEmpty())
        request->ports << entry;
    return problem;
}

// --ports FILE: one connection a line; blank lines and lines starting with
// '#' are skipped.
QString ReadPorts(const QString &path, KorvoCliRequest *request)
{
    // Text mode turns CR LF into LF, and trimmed() drops any CR that is left.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("--ports: cannot read %1: %2").arg(path, file.errorString());
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    // Only this file's own entries are counted, so a file of nothing but comments is refused even
    // when connections were listed before it.
    const qsizetype before = request->ports.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The first bad line ends the reading and names its line, counted from 1. Entries from
        // earlier lines stay in the request.
        if (QString problem = AddPort(line, request); !problem.isEmpty())
            return QStringLiteral("--ports %1 line %2: %3").arg(path).arg(i + 1).arg(problem);
    }
    if (request->ports.size() == before)
        return QStringLiteral("--ports %1 lists no connection").arg(path);
    return QString();
}

// A COM= or TCP= option that names a list of connections (several, or one
// TCP=HOST:PORT); false for one of a single port's settings.
bool IsPortList(const QString &argument)
{
    // "COM=3" and "TCP=58594" answer false; they go to KorvoApplyConnectionOption as one port's
    // settings. "COM=a,b", "TCP=h:1" and "TCP=a,b" answer true.
    const QString key = argument.section(QLatin1Char('='), 0, 0).toUpper();
    const QString value = argument.section(QLatin1Char('='), 1);
    return argument.contains(QLatin1Char('=')) &&
           ((key == QLatin1String("COM") && value.contains(QLatin1Char(','))) ||
            (key == QLatin1String("TCP") &&
             (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char(':')))));
}

QString TakePortList(const QString &argument, KorvoCliRequest *request)
{
    const QString key = argument.section(QLatin1Char('='), 0, 0).toUpper();
    // Each comma-separated value is checked under the argument's own key. In "TCP=a:1,5000" the
    // second value has no colon and is refused. "COM=a,,b" yields an empty value, and PortEntry
    // answers "an empty connection".
    for (const QString &value : argument.section(QLatin1Char('='), 1).split(QLatin1Char(','))) {
        if (QString problem = AddPort(key + QLatin1Char('=') + value, request); !problem.isEmpty())
            return QStringLiteral("%1: %2").arg(argument, problem);
    }
    return QString();
}

// One value of --log, --binlog, --timeout, --wait, --chunk, --cfg or --ports.
QString TakeValue(const QString &name, const QString &value, KorvoCliRequest *request)
{
    // Called only for options that carry a value. Flags never reach it, so the last branch can
    // only be --chunk.
    if (name == QLatin1String("ports")) {
        return ReadPorts(value, request);
    } else if (name == QLatin1String("cfg")) {
        // The first '=' splits key from value: "40=512" gives key 40 and value 512. Repeated keys
        // are all appended in the order given.
        const qsizetype equals = value.indexOf(QLatin1Char('='));
        quint16 key = 0, word = 0;
        if (equals < 0 || !Word(value.left(equals), &key) || !Word(value.mid(equals + 1), &word))
            return QStringLiteral("--cfg takes KEY=VALUE, each 0..65535, not '%1'").arg(value);
        request->configKeys.append({key, word});
    } else if (name == QLatin1String("log") || name == QLatin1String("binlog") ||
               name == QLatin1String("events")) {
        // Refuses an empty name such as "--log=".
        if (value.isEmpty())
            return Dashed(name) + QStringLiteral(" needs a file name");
        (name == QLatin1String("log")      ? request->logPath
         : name == QLatin1String("binlog") ? request->binlogPath
                                           : request->eventsPath) = value;
    } else if (name == QLatin1String("since")) {
        int milliseconds = 0;
        if (!Seconds(value, &milliseconds))
            return QStringLiteral("--since takes seconds, not '%1'").arg(value);
        // The widening to qint64 comes before the multiply. The largest value, 2,073,600,000 ms,
        // becomes 2,073,600,000,000 µs, which an int could not hold. Example: "1.5" gives
        // 1,500,000 µs.
        request->sinceUs = qint64(milliseconds) * 1000;
    } else if (name == QLatin1String("grep")) {
        // The pattern is only checked here; the string is kept and compiled where it is used.
        if (!QRegularExpression(value).isValid())
            return QStringLiteral("--grep: '%1' is no regular expression").arg(value);
        request->grep = value;
    } else if (name == QLatin1String("timeout") || name == QLatin1String("wait")) {
        // Seconds writes straight into the field that matches the name. 0 is accepted and kept as
        // 0.
        if (!Seconds(value,
                     name == QLatin1String("timeout") ? &request->timeoutMs : &request->waitMs))
            return QStringLiteral("--%1 takes seconds, not '%2'").arg(name, value);
        // --wait feeds both of its uses in the help text, startWaitMs being the second. The last
        // --wait given decides both.
        if (name == QLatin1String("wait"))
            request->startWaitMs = request->waitMs;
    } else {
        bool ok = false;
        // Base 10: "070" is 70, and the field keeps the canonical text "70".
        int limit = value.toInt(&ok);
        if (!ok || limit < 16 || limit > 1008)
            return QStringLiteral("--chunk takes 16..1008, not '%1'").arg(value);
        request->chunkLimit = QString::number(limit);
    }
    return QString();
}

// The command options the parser found, for the command read so far.
QString TakeFlags(const QCommandLineParser &parser, const CommandRule *rule,
                  KorvoCliRequest *request)
{
    // Maps each command flag to its bool in the request through a pointer to member, so one loop
    // sets any of them.
    const struct {
        const char *name;
        bool KorvoCliRequest::*field;
    } kFlags[] = {{"force", &KorvoCliRequest::force},
                  {"run", &KorvoCliRequest::runAfter},
                  {"replace", &KorvoCliRequest::replace},
                  {"no-marker", &KorvoCliRequest::noMarker},
                  {"app", &KorvoCliRequest::application}};
    for (const auto &flag : kFlags) {
        // isSet answers for the arguments of the last parse, that is, this segment only.
        if (!parser.isSet(QLatin1String(flag.name)))
            continue;
        const QString dashed = Dashed(QLatin1String(flag.name));
        // With no command read yet, a command flag counts as unknown, so "--force load x" is
        // refused; "load x --force" is accepted.
        if (!rule)
            return QStringLiteral("unknown option %1").arg(dashed);
        // "xload x --run" passes, but "load x --run" gives "load does not take --run".
        if (!QString::fromLatin1(rule->flags).split(QLatin1Char(' ')).contains(dashed))
            return QStringLiteral("%1 does not take %2").arg(request->command, dashed);
        // Only ever set to true. A flag from an earlier segment stays set.
        request->*flag.field = true;
    }
    return QString();
}

// Reads the options at the front of *rest and leaves in *rest what follows
// them; *ended is set when "--" ended the options. The parser stops at the
// first argument that is no option, and is given nothing past a lone "-" or
// "--": it would read options after those.
QString TakeOptions(QCommandLineParser &parser, QStringList *rest, const CommandRule *rule,
                    KorvoCliRequest *request, bool *ended)
{
    // The segment ends just after the first lone "-" or "--", which is kept in it. What follows is
    // handed back untouched.
    int cut = int(rest->size());
    for (int i = 0; i < rest->size(); ++i) {
        if (rest->at(i) == QLatin1String("-") || rest->at(i) == QLatin1String("--")) {
            cut = i + 1;
            break;
        }
    }
    // parse() takes its first element as the program name, hence the empty string in front.
    // Example: ["--json", "--", "run"] gives head ["", "--json", "--"] and leaves ["run"] past the
    // cut.
    const QStringList head = QStringList{QString()} + rest->mid(0, cut); // a program name first
    const bool parsed = parser.parse(head);
    // --help wins even when the same segment failed to parse. The caller stops at once when help
    // is set.
    if (parser.isSet(QStringLiteral("help"))) {
        request->help = true;
        return QString();
    }
    if (!parsed)
        return ParseProblem(parser);
    // Each flag is ORed with its earlier value, so a flag given in any segment stays on.
    request->verbose = request->verbose || parser.isSet(QStringLiteral("verbose"));
    request->timestamps = request->timestamps || parser.isSet(QStringLiteral("timestamps"));
    request->json = request->json || parser.isSet(QStringLiteral("json"));
    // The values in the order given; flags have none.
    QHash<QString, int> taken;
    // optionNames lists names in the order given, once for each time they appear. values() answers
    // them all, and taken[name] points at the next one. "--cfg 40=512 --cfg 42=64" calls TakeValue
    // with "40=512", then "42=64".
    for (const QString &name : parser.optionNames()) {
        const QStringList values = parser.values(name);
        if (values.isEmpty())
            continue;
        QString problem = TakeValue(name, values[taken[name]++], request);
        if (!problem.isEmpty())
            return problem;
    }
    // Checked after the values, against the rule as it stands before this segment's positional
    // arguments are read.
    QString problem = TakeFlags(parser, rule, request);
    if (!problem.isEmpty())
        return problem;
    const QStringList positional = parser.positionalArguments();
    // A "--" read as a value is no end of the options: without it the
    // arguments before it then lack that value.
    *ended = positional.isEmpty() && head.last() == QLatin1String("--") &&
             parser.parse(head.mid(0, head.size() - 1));
    *rest = positional + rest->mid(cut);
    return QString();
}

// An argument that is no option: a connection option before the command, the
// command, or one of its operands.
QString TakeArgument(const QString &argument, const CommandRule **rule, KorvoCliRequest *request)
{
    // Once the command is known, every argument that is not an option is an operand, even one that
    // looks like a connection option.
    if (*rule) {
        request->operands << argument;
        return QString();
    }
    // Tested before the single-port settings, so "COM=a,b" is never read as one device name.
    if (IsPortList(argument))
        return TakePortList(argument, request);
    // The key is recorded upper-cased with its value as typed: "baud=9600" gives BAUD → "9600",
    // and IPSERVER gives IPSERVER → "". A repeated key keeps its last value.
    if (KorvoApplyConnectionOption(argument, request->comms, request->terminator)) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (equals >= 0)
            request->connectionGiven[argument.left(equals).toUpper()] = argument.mid(equals + 1);
        else
            request->connectionGiven[argument.toUpper()] = QString();
        return QString();
    }
    // An unaccepted argument holding '=' is reported as a connection option rather than as an
    // unknown command.
    if (argument.contains(QLatin1Char('=')))
        return QStringLiteral("unknown connection option %1").arg(argument);
    // Lowered so "PUT" finds "put". The error message shows the argument as typed.
    request->command = argument.toLower();
    *rule = FindCommand(request->command);
    return *rule ? QString() : QStringLiteral("unknown command %1").arg(argument);
}

// A connection list replaces the host and port options of one connection, and a
// file written by one port's session cannot be shared by several.
QString CheckPorts(const KorvoCliRequest &request)
{
    // A request for one connection goes unchecked here.
    if (request.ports.isEmpty())
        return QString();
    // These keys set one connection's host and port. BAUD, FLOW, ENDCHR and the other serial
    // settings may go with a list, and every port then takes them.
    for (const char *key : {"IP", "TCP", "IPCLIENT", "IPSERVER"})
        if (request.connectionGiven.contains(QLatin1String(key)))
            return QStringLiteral("%1 cannot be given with a connection list")
                .arg(QLatin1String(key));
    // One list entry still allows the files. Two or more refuse them.
    if (request.ports.size() > 1 && (!request.logPath.isEmpty() || !request.binlogPath.isEmpty() ||
                                     !request.eventsPath.isEmpty()))
        return QStringLiteral("--log, --binlog and --events take one connection, not %1")
            .arg(request.ports.size());
    return QString();
}

} // namespace

// Makes the request one list entry runs with: a full copy with the list emptied and that entry's
// connection options applied on top. The entry is in the form PortEntry writes.
KorvoCliRequest KorvoCliPortRequest(const KorvoCliRequest &request, const QString &entry)
{
    KorvoCliRequest one = request;
    one.ports.clear();
    const QString key = entry.section(QLatin1Char('='), 0, 0);
    const QString value = entry.section(QLatin1Char('='), 1);
    QStringList options{entry};
    if (key == QLatin1String("TCP")) {
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        options =
            QStringList{QStringLiteral("IP=") + value.left(colon),
                        QStringLiteral("TCP=") + value.mid(colon + 1), QStringLiteral("IPCLIENT")};
    }
    // KorvoApplyConnectionOption's answer is not looked at. connectionGiven records each option,
    // and IPCLIENT gets an empty value because it has no '='.
    for (const QString &option : options) {
        KorvoApplyConnectionOption(option, one.comms, one.terminator);
        one.connectionGiven[option.section(QLatin1Char('='), 0, 0).toUpper()] =
            option.section(QLatin1Char('='), 1);
    }
    return one;
}

// Reads connectionGiven only, not the list: true when any connection key other than ENDCHR was
// given. ENDCHR alone sets only the line end and names no connection.
bool KorvoCliConnectionGiven(const KorvoCliRequest &request)
{
    for (auto it = request.connectionGiven.begin(); it != request.connectionGiven.end(); ++it)
        if (it.key() != QLatin1String("ENDCHR"))
            return true;
    return false;
}

// Alternates between the options at the front of what is left (TakeOptions) and one argument that
// is not an option (TakeArgument), until the arguments run out. The checks follow. Answers "" on
// success, and also for --help, with request->help set.
QString KorvoCliParse(const QStringList &arguments, KorvoCliRequest *request)
{
    // Set before any argument is read, so a FLOW= argument can still change it.
    request->comms.flowControl = 1; // Korvo's window starts with CTS/RTS
    QCommandLineParser parser;
    // The parser stops at the first argument that is not an option. That lets TakeArgument decide
    // whether the argument is a connection option, the command or an operand.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addOptions(CliOptions());
    const CommandRule *rule = nullptr;
    bool optionsEnded = false;
    QStringList rest = arguments;
    while (!rest.isEmpty()) {
        // 'run' and 'at' take what follows their first operand as it is.
        if (rule && rule->verbatimAfter >= 0 && request->operands.size() >= rule->verbatimAfter) {
            request->operands << rest;
            break;
        }
        // After a "--" the options are never parsed again, and every later argument goes to
        // TakeArgument.
        if (!optionsEnded) {
            QString problem = TakeOptions(parser, &rest, rule, request, &optionsEnded);
            if (!problem.isEmpty() || request->help)
                return problem;
            if (rest.isEmpty())
                break;
        }
        // Exactly one argument is taken before the loop looks for options again, so options may
        // sit between operands.
        QString problem = TakeArgument(rest.takeFirst(), &rule, request);
        if (!problem.isEmpty())
            return problem;
    }
    if (!rule)
        return QStringLiteral("no command given");
    // A COM= of one port beside a list is one more entry of it.
    if (!request->ports.isEmpty() && request->connectionGiven.contains(QStringLiteral("COM"))) {
        const QString entry =
            QStringLiteral("COM=") + request->connectionGiven.take(QStringLiteral("COM"));
        if (QString problem = AddPort(entry, request); !problem.isEmpty())
            return problem;
    }
    if (QString problem = CheckPorts(*request); !problem.isEmpty())
        return problem;
    // A "--since 0" leaves sinceUs at 0 and so is not caught by this check.
    if (!request->configKeys.isEmpty() && request->command != QLatin1String("run"))
        return QStringLiteral("%1 does not take --cfg").arg(request->command);
    if ((request->sinceUs > 0 || !request->grep.isEmpty()) &&
        request->command != QLatin1String("events"))
        return QStringLiteral("%1 does not take --since or --grep").arg(request->command);
    // Verbatim operands count too. A minimum of 1 means "run" alone and "at" alone are refused.
    const int count = int(request->operands.size());
    if (count < rule->minOperands)
        return QStringLiteral("%1: too few arguments").arg(request->command);
    if (rule->maxOperands >= 0 && count > rule->maxOperands)
        return QStringLiteral("%1: too many arguments").arg(request->command);
    return QString();
}
