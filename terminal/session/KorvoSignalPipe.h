// Termination signals (SIGINT, SIGTERM, SIGHUP) made readable on a pipe, so
// that an event loop handles them: a handler records what it needs and wakes
// the pipe, which is all a handler may safely do. One pipe a process.
#pragma once

// Creates the pipe and installs handler for the three signals, once; the
// pipe's read end (-1 when no pipe could be made).
int KorvoSignalPipeInstall(void (*handler)(int));
// Writes one byte to the pipe; safe in a signal handler.
void KorvoSignalPipeWake();
// Reads every byte waiting on the pipe.
void KorvoSignalPipeDrain();
