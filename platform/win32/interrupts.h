// SIGINT and SIGTERM as the user's request to end the run. The first one is remembered
// and answered at the next point that can answer it: a modal dialog ends as Cancel, a
// message box as OK, the message queue closes the main window as its close box does. A
// second one ends the process at once, by that signal's default action.
#pragma once

namespace tolvanne::win32 {

// Installs the handlers (once) and tells SDL to leave both signals alone. Call early in
// main, before SDL or GTK start; until then SDL's own handlers apply (as in tests).
void installInterruptHandlers();

// The first signal received since the handlers were installed, or 0.
int interruptSignal();

// A file descriptor that becomes readable when the first signal arrives and stays
// readable: a toolkit's loop watches it. -1 before installInterruptHandlers.
int interruptWakeFd();

// The name of a signal that the handlers take: "SIGINT", "SIGTERM", or "" for others.
const char* interruptName(int number);

}  // namespace tolvanne::win32
