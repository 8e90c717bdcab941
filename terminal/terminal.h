// Running the program on the real terminal: what main calls before and
// around the console routines (console/console.h), which then draw on it.
#pragma once

// Open the console on the terminal behind standard input and output. On
// failure (not a terminal, an unknown terminal or one that can't address
// the cursor) prints one line on standard error and returns false; the
// terminal is left as it was.
bool console_open(const char* program_name);
// Have hook called when a signal ends the program, once the terminal is
// restored and before the process dies; it may make async-signal-safe
// calls only. nullptr for none.
void console_on_fatal_exit(void (*hook)());
