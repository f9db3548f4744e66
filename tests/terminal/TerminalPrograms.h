// Veltra programs that more than one of Korvo's test sets runs.
#pragma once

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
