// Tarvik, the console cross-compiler: reads its command line, runs one mode
// and exits with that mode's code.
#include "TarvikDriver.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        TarvikPrintUsage();
        return TARVIK_EXIT_FAILED;
    }
    TarvikStartUp();
    STarvikSettings sSettings;
    int nExit = TarvikReadCommandLine(argc, argv, &sSettings);
    if (nExit == TARVIK_EXIT_OK)
        nExit = TarvikRunMode(&sSettings);
    TarvikShutDown();
    return TarvikFinish(&sSettings, nExit);
}
