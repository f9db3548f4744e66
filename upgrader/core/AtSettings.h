// The settings the upgrade core works with: the serial line, the entry
// options and the target. The program's option record fills one of these from
// its command line and configuration dialog.
#pragma once

#include <QString>
#include <QtGlobal>

struct AtSettings {
    // The device to open ("/dev/ttyS2", "/dev/pts/7"); the program maps a COM
    // number to its device before handing the settings over.
    QString portDevice;
    qint32 baud = 115200;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;           // 0 none, 1 odd, 2 even
    bool virtualPort = false; // VIRTUAL: pauses around opening and closing
    bool autoMode = false;    // AUTOMODE: no prompts, resets through DTR
    bool inLoader = false;    // INLOADER: the module already runs its loader
    int target = 5;           // boot-loader class (EBootLdrTarget)
};
