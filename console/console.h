// The PC text console: an 80x25 screen of code page 437 characters with
// colour attributes, the keyboard and the speaker, offered through the
// routines the drawing code uses. Everything above this folder draws and
// reads keys only through these.
#pragma once

// Screen positions are (column, row), 1-based: column 1 to 80, row 1 to 25.

// Blank every cell in the current attribute; cursor to (1, 1).
void clrscr();
// Cursor to column x, row y; a position off the screen leaves it where it is.
inline void gotoxy(int x, int y);
// Foreground := low four bits of c, blink := bit 7 (132 is blinking red).
void textcolor(int c);
// Background := low three bits of c.
void textbackground(int c);
// Write text at the cursor in the current attribute. Only "%c" (and "%%")
// conversions are understood. Codes 7 (bell), 8 (left), 10 (down) and 13
// (column 1) act; every other code, 0 included, is drawn as its glyph.
// Declared by how many codes follow the format: the screens draw most cells
// with none or one, which then skip the variable argument list (its call
// saves every argument register first), and one code that only draws is
// drawn without a call at all.
inline int cprintf(const char* format);
inline int cprintf(const char* format, int code);
int cprintf(const char* format, int code, int next, ...);
// Wait for a key and return its PC code; extended keys give 0, then their
// scan code on the next call.
int getch();
// A character typed that has no PC code (outside code page 437) gives getch
// no key: it passes over it. From a call with ring non-zero it rings the
// bell for each one it passes over, from one with ring zero (as at the
// start) it passes over them silently. Returns how many it passed over
// since the last call.
int count_uncoded(int ring);
// Start a continuous tone at hz (a second call changes the pitch); it lasts
// until the process ends.
void sound(unsigned hz);

// The width cells from (x, y) show a secret: should a signal end the
// program, they are blanked as the terminal is given back. One field at a
// time; clrscr forgets it.
void mark_secret_field(int x, int y, int width);

// Show the screen and let it stand for ms milliseconds before going on;
// keys typed meanwhile wait their turn.
void delay(unsigned ms);

// The bell has one path, standard output, which is the real terminal:
// printf("\a") and a flush ring it, and cprintf's code 7 does the same
// once the screen is shown. getch shows the screen before it gives a key,
// so a bell rung for a key comes after the screen the key was typed at.
// (The tone's last resort, the terminal's bell rung from the tone's own
// thread, is the tone, not this bell.)

// Running the program on the real terminal.
//
// Open the console on the terminal behind standard input and output. On
// failure (not a terminal, an unknown terminal or one that can't address
// the cursor) prints one line on standard error and returns false; the
// terminal is left as it was.
bool console_open(const char* program_name);
// Have hook called when a signal ends the program, once the terminal is
// restored and before the process dies; it may make async-signal-safe
// calls only. nullptr for none.
void console_on_fatal_exit(void (*hook)());
// Show the screen, restore the terminal and leave the cursor at column 1 of
// row 25. Keys typed but not read are discarded.
void console_close();
// Show the screen and wait for ever: no key is read, nothing more is drawn,
// keyboard and job-control signals are ignored. Only a hangup of the
// terminal, or SIGTERM or SIGHUP from outside, ends it.
[[noreturn]] void console_halt();

// gotoxy and cprintf of none or one code are inline: their bodies, and the
// model they edit, are the console's own.
#include "console/console_internal.h"
