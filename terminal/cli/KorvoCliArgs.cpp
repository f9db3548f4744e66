// korvo-cli's command line.
#include "cli/KorvoCliArgs.h"

#include "session/KorvoOptions.h"

#include <cmath>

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
    "Options (before or after the command; 'run' and 'at' take them before their\n"
    "first operand only):\n"
    "  --log FILE     the panes' text, as the terminal shows it, written through\n"
    "  --binlog FILE  the bytes received while the terminal shows them\n"
    "  --timeout SEC  the module counts as not answering after SEC seconds with no\n"
    "                 byte either way (10; 0: wait for ever)\n"
    "  --wait SEC     time for a TCP connection, or for the module to connect to\n"
    "                 IPSERVER (10; 0: for ever)\n"
    "  --chunk N      characters per AT+FWRH chunk command, 16..1008 (70)\n"
    "  -v, --verbose  copy the terminal pane (commands and answers) to standard error\n"
    "  -h, --help     this text\n"
    "\n"
    "Commands:\n"
    "  run FILE.sb [ARG...]  compile FILE.sb (in the current folder) with the engine\n"
    "                 Korvo embeds and run it on the PC, the connection as its port;\n"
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
    "  put FILE [NAME]        write FILE into the module as NAME (its own name)\n"
    "  put+ FILE...           erase, then write each FILE (Data File +) under its\n"
    "                         name up to the first dot; the summary for several\n"
    "  load FILE.qvc [--force]  load a compiled program (Load Precompiled BASIC)\n"
    "  xcompile FILE.sb       cross-compile with the module's compiler copy\n"
    "                         (Tarv_TYPE_HASH beside FILE or in the current folder)\n"
    "  xload FILE.sb [--run] [--force]  cross-compile and load (and start it: ends\n"
    "                         once AT+RUN went out)\n"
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
    "                         end; its output is printed\n"
    "  load and xload compare the compiled program's language hash with the\n"
    "  module's answer to AT I 13 before anything is written; --force writes a\n"
    "  program whose hash differs.\n"
    "\n"
    "Exit codes:\n"
    "  0    done\n"
    "  1    the module answered an error (run: the program ended in an error)\n"
    "  2    the module did not answer, or the connection was lost\n"
    "  3    a local problem: a file, the compiler copy, the compile, the port,\n"
    "       a language-hash mismatch\n"
    "  4    usage\n"
    "  130  ended by a (second) Ctrl+C\n";

namespace {

struct CommandRule {
    const char *name;
    int minOperands;
    int maxOperands;   // -1: any number
    int verbatimAfter; // operands after this many are taken as they are (-1: never)
    const char *flags; // command options it takes, separated by spaces
};

const CommandRule kCommands[] = {
    {"run", 1, -1, 1, ""},
    {"at", 1, -1, 1, ""},
    {"put", 1, 2, -1, ""},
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
};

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
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400.0 * 24)
        return false;
    *milliseconds = int(std::lround(seconds * 1000));
    return true;
}

// One of korvo-cli's own options at arguments[*index] (moving *index past its
// value); answers "" or what is wrong, and sets *known.
QString TakeOption(const QStringList &arguments, int *index, KorvoCliRequest *request, bool *known)
{
    const QString option = arguments[*index];
    *known = true;
    if (option == QLatin1String("-h") || option == QLatin1String("--help")) {
        request->help = true;
        return QString();
    }
    if (option == QLatin1String("-v") || option == QLatin1String("--verbose")) {
        request->verbose = true;
        return QString();
    }
    static const char *const kValued[] = {"--log", "--binlog", "--timeout", "--wait", "--chunk"};
    bool valued = false;
    for (const char *name : kValued)
        valued = valued || option == QLatin1String(name);
    if (!valued) {
        *known = false;
        return QString();
    }
    if (*index + 1 >= arguments.size())
        return option + QStringLiteral(" needs a value");
    const QString value = arguments[++*index];
    if (option == QLatin1String("--log")) {
        request->logPath = value;
    } else if (option == QLatin1String("--binlog")) {
        request->binlogPath = value;
    } else if (option == QLatin1String("--timeout")) {
        if (!Seconds(value, &request->timeoutMs))
            return QStringLiteral("--timeout takes seconds, not '%1'").arg(value);
    } else if (option == QLatin1String("--wait")) {
        if (!Seconds(value, &request->waitMs))
            return QStringLiteral("--wait takes seconds, not '%1'").arg(value);
    } else {
        bool ok = false;
        int limit = value.toInt(&ok);
        if (!ok || limit < 16 || limit > 1008)
            return QStringLiteral("--chunk takes 16..1008, not '%1'").arg(value);
        request->chunkLimit = QString::number(limit);
    }
    if ((option == QLatin1String("--log") || option == QLatin1String("--binlog")) &&
        value.isEmpty())
        return option + QStringLiteral(" needs a file name");
    return QString();
}

// A command option of the command's own (--force, --run, ...).
bool TakeFlag(const QString &flag, const CommandRule &rule, KorvoCliRequest *request)
{
    const QStringList allowed = QString::fromLatin1(rule.flags).split(QLatin1Char(' '));
    if (!allowed.contains(flag))
        return false;
    if (flag == QLatin1String("--force"))
        request->force = true;
    else if (flag == QLatin1String("--run"))
        request->runAfter = true;
    else if (flag == QLatin1String("--no-marker"))
        request->noMarker = true;
    else if (flag == QLatin1String("--app"))
        request->application = true;
    return true;
}

} // namespace

QString KorvoCliParse(const QStringList &arguments, KorvoCliRequest *request)
{
    request->comms.flowControl = 1; // Korvo's window starts with CTS/RTS
    const CommandRule *rule = nullptr;
    bool optionsEnd = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const bool verbatim =
            rule && rule->verbatimAfter >= 0 && request->operands.size() >= rule->verbatimAfter;
        if (!verbatim && !optionsEnd && argument.startsWith(QLatin1Char('-')) &&
            argument.size() > 1) {
            if (argument == QLatin1String("--")) {
                optionsEnd = true;
                continue;
            }
            bool known = false;
            QString problem = TakeOption(arguments, &i, request, &known);
            if (!problem.isEmpty())
                return problem;
            if (request->help)
                return QString();
            if (known)
                continue;
            if (rule && TakeFlag(argument, *rule, request))
                continue;
            return rule ? QStringLiteral("%1 does not take %2").arg(request->command, argument)
                        : QStringLiteral("unknown option %1").arg(argument);
        }
        if (rule) {
            request->operands << argument;
            continue;
        }
        if (KorvoApplyConnectionOption(argument, request->comms, request->terminator))
            continue;
        if (argument.contains(QLatin1Char('=')))
            return QStringLiteral("unknown connection option %1").arg(argument);
        request->command = argument.toLower();
        rule = FindCommand(request->command);
        if (!rule)
            return QStringLiteral("unknown command %1").arg(argument);
    }
    if (!rule)
        return QStringLiteral("no command given");
    const int count = int(request->operands.size());
    if (count < rule->minOperands)
        return QStringLiteral("%1: too few arguments").arg(request->command);
    if (rule->maxOperands >= 0 && count > rule->maxOperands)
        return QStringLiteral("%1: too many arguments").arg(request->command);
    return QString();
}
