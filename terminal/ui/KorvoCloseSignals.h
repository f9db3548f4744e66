// A desktop session that ends, a shell's kill or Ctrl+C in the terminal that
// started Korvo (SIGTERM, SIGHUP, SIGINT) close the main window as its title
// bar does: a running program is stopped, a module dialogue ended, the port
// closed and the automation lines saved before the process ends. A second
// signal while that takes its time ends the process at once.
#pragma once

class QWidget;

void KorvoCloseOnSignals(QWidget *window);
