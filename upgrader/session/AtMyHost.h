// The configuration dialog's port test: can the chosen port be opened here?
#pragma once

#include "session/AtConfig.h"

class PelvoTraceLog;

class AtMyHost {
public:
    explicit AtMyHost(PelvoTraceLog *trace = nullptr) : mpTrace(trace) {}

    // Closes, opens and closes the port once. Answers 0, or 256 plus the
    // reason: 1 the port does not exist, 2 it is already open, 3 no port
    // object, 4 any other failure to open. With VIRTUAL every step is
    // followed by a pause that keeps processing window messages, so a caller
    // must expect to be re-entered.
    int PortExists(const AtConfig &config);

    // The test as the settings check takes it.
    PelvoPortTest AsPortTest()
    {
        return [this](const AtConfig &config) { return PortExists(config); };
    }

private:
    void Trace(const QString &line);

    PelvoTraceLog *mpTrace;
};
