// Fuzz target: Korvo's start-up options. The input is a command line, one
// argument per line, read in order as the start-up does, stopping at the
// first refused. Whatever the arguments, the reading must neither crash nor
// leave settings the session cannot show: the settings check and the status
// texts must work on any result, and a refusal must be named.
#include "FuzzTarget.h"

#include "session/KorvoComms.h"
#include "session/KorvoOptions.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t nSize)
{
    FuzzInstallHandlers();
    QStringList arguments;
    for (const QByteArray &line :
         QByteArray(reinterpret_cast<const char *>(pData), qsizetype(nSize)).split('\n'))
        arguments << QString::fromUtf8(line);
    const KorvoStartOptions options = KorvoParseStartOptions(arguments, KorvoStartOptions());
    (void)ValidateParameters(options.comms);
    (void)KorvoComLabel(options.comms);
    (void)KorvoComDevice(options.comms);
    if (options.terminator < 0 || options.terminator > 3)
        FuzzFail("the line terminator left its range");
    if (!options.error.isEmpty() && !options.error.contains(QLatin1String(": ")))
        FuzzFail("a refused option is not named");
    if (FuzzVerbose())
        std::fprintf(stderr, "%lld arguments: %s\n", static_cast<long long>(arguments.size()),
                     options.error.isEmpty() ? "all taken" : qPrintable(options.error));
    return 0;
}
