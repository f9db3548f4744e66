// Veltra programs that more than one of Korvo's test sets runs.
#pragma once

#include "session/TWinManager.h"

#include <string>

// Asks for two lines of user input (the first with a prompt) and counts
// Ctrl+C events while it waits for an event: prints "[first]" and then
// "[second] count".
inline constexpr char kAskProgram[] = "DIM s$, c\n"
                                      "FUNCTION OnC()\n"
                                      "  c = c + 1\n"
                                      "ENDFUNC 0\n"
                                      "ONEVENT EVCTRLC CALL OnC\n"
                                      "s$ = INLINE(\"name?\\01\")\n"
                                      "PRINT \"[\"; s$; \"]\\n\"\n"
                                      "s$ = INLINE(\"again\")\n"
                                      "WAITEVENT\n"
                                      "PRINT \"[\"; s$; \"] \"; c; \"\\n\"\n";

// Sends AT I 0 on the port and prints the module's answer line after
// "type:".
inline constexpr char kTypeQueryProgram[] = "DIM r$, n, q$\n"
                                            "FUNCTION OnRx()\n"
                                            "ENDFUNC 0\n"
                                            "ONEVENT EVUARTRX CALL OnRx\n"
                                            "q$ = \"AT I 0\\r\"\n"
                                            "n = UARTWRITE(q$)\n"
                                            "DO\n"
                                            "  WAITEVENT\n"
                                            "  n = UARTREADMATCH(r$, 13)\n"
                                            "DOWHILE n == 0\n"
                                            "PRINT \"type:\"; r$; \"\\n\"\n";

// The type query, then AT I 3 sent: a start-up program that talks to the
// module through the port.
inline const std::string kAutorunProgram = std::string(kTypeQueryProgram) + "q$ = \"AT I 3\\r\"\n"
                                                                            "n = UARTWRITE(q$)\n";

// Compiles a program under a name through the session's engine, line by line
// as AT+CMP takes it; true when every line was taken.
inline bool CompileLines(TWinManager &session, const char *name, const std::string &source)
{
    bool ok = session.BasicCommand("AT+CMP \"" + QByteArray(name) + "\"") == 0;
    for (size_t at = 0, lf; ok && (lf = source.find('\n', at)) != std::string::npos; at = lf + 1)
        ok = session.BasicCommand(QByteArray::fromStdString(source.substr(at, lf - at))) == 0;
    return session.BasicCommand("AT+CMP END") == 0 && ok;
}
