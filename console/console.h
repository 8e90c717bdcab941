// The PC text console: an 80x25 screen of code page 437 characters with
// colour attributes, the keyboard and the speaker, offered through the
// routines the drawing code uses. Everything above this folder draws and
// reads keys only through these.
#pragma once

// Screen positions are (column, row), 1-based: column 1 to 80, row 1 to 25.

// Blank every cell in the current attribute; cursor to (1, 1).
void clrscr();
// Cursor to column x, row y; a position off the screen leaves it where it is.
void gotoxy(int x, int y);
// Foreground := low four bits of c, blink := bit 7 (132 is blinking red).
void textcolor(int c);
// Background := low three bits of c.
void textbackground(int c);
// Write text at the cursor in the current attribute. Only "%c" (and "%%")
// conversions are understood. Codes 7 (bell), 8 (left), 10 (down) and 13
// (column 1) act; every other code, 0 included, is drawn as its glyph.
int cprintf(const char* format, ...);
// Wait for a key and return its PC code; extended keys give 0, then their
// scan code on the next call.
int getch();
// A character typed that has no PC code (outside code page 437) gives getch
// no key: it passes over it, silently unless ring_for_uncoded(true) asked
// for the bell (as at the start, it is off). count_uncoded returns how many
// it passed over since the last count.
void ring_for_uncoded(bool ring);
int count_uncoded();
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

// Ending a run, whatever shows the screen (terminal/terminal.h opens the
// real terminal).
//
// Show the screen, restore the terminal and leave the cursor at column 1 of
// row 25. Keys typed but not read are discarded.
void console_close();
// Show the screen and wait for ever: no key is read, nothing more is drawn,
// keyboard and job-control signals are ignored. Only a hangup of the
// terminal, or SIGTERM or SIGHUP from outside, ends it.
[[noreturn]] void console_halt();
