// The speaker: a continuous tone from the PC speaker, the sound card, or,
// with neither, the terminal's bell repeated.
#pragma once

// Rings the terminal's bell once; supplied by the terminal layer so that
// bell bytes never land inside another write to the terminal.
using RingBell = void (*)();

// Start a continuous tone at hz, or change its pitch; returns at once. The
// tone lasts until the process ends. tty_fd is the terminal (for a virtual
// console's speaker), ring the last resort.
void tone_start(unsigned hz, int tty_fd, RingBell ring);

// Silence a PC speaker, which would otherwise hold its note after the
// process is gone. Runs at exit by itself; async-signal-safe, for a
// handler of a signal that ends the process.
void tone_silence();
