// korvo-cli: Korvo's session from the command line. One operation with a
// module (or one program on the PC's engine) per call; see --help.
#include "cli/KorvoCli.h"
#include "cli/KorvoCliMany.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    KorvoCliRequest request;
    const QString problem = KorvoCliParse(application.arguments().mid(1), &request);
    if (request.help) {
        std::fputs(kKorvoCliUsage, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? CLI_EXIT_DONE : CLI_EXIT_LOCAL;
    }
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "korvo-cli: %s\n(korvo-cli --help lists the commands and options)\n",
                     problem.toLocal8Bit().constData());
        if (application.arguments().contains(QStringLiteral("--json")))
            std::fputs(
                KorvoCliReport()
                    .Line(request.command, request.operands, QString(), CLI_EXIT_USAGE, problem, 0)
                    .constData(),
                stdout);
        return CLI_EXIT_USAGE;
    }
    // An event log is read without a connection.
    if (request.ports.size() > 1 && request.command != QLatin1String("events"))
        return KorvoCliRunMany(request);
    KorvoCli cli(request.ports.isEmpty() ? request
                                         : KorvoCliPortRequest(request, request.ports.first()));
    return cli.Execute();
}
