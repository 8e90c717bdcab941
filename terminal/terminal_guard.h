// What leaves the terminal as it was found, however the program ends: raw
// mode and the modes to put back, the handlers of the signals that must
// restore them first, the bytes that end a run there, the drain of typed
// keys, and the guarded writes every byte to the terminal goes through.
// Internal to the terminal backend.
#pragma once

#include <poll.h>
#include <string>

// Take the terminal on in_fd and out_fd: its modes saved, and a
// description of its own opened to write to without blocking; bell is what
// rings its bell, for the tone's last resort. False, with nothing changed
// and errno set, when its modes can't be read.
bool take_terminal(int in_fd, int out_fd, const std::string& bell);
// From now on the terminal is left as it was found, however the program
// ends: the signal handlers and the restore at exit installed, then raw
// mode on.
void guard_terminal();

// Whether this process may set the terminal's modes: a stopped job sent
// to the background has handed them to whoever is in the foreground.
bool in_foreground();
// Raw mode once more, where a stop no handler saw may have left others.
void enter_raw_mode();
// Whether a continue, or a resize, arrived since the last call.
bool take_continued();
bool take_resized();
// poll(2) that lets the resizes and continues held meanwhile in; timeout_ms
// < 0 waits for ever.
int wait_for(pollfd* fds, nfds_t count, int timeout_ms);

// Take bytes (swapped out of the argument) as what a signal's handler
// sends before the modes are put back.
void set_restore_bytes(std::string& bytes);
// Write all of a frame to the terminal; false when the terminal is gone.
bool write_frame(const std::string& data);
// Ring the terminal's bell once; for the tone's thread.
void ring_terminal_bell();

// Show the screens in the PC's font where the terminal is a virtual
// console (console_font.h) until the terminal is restored; clear blanks the
// screen, which a restore sends before the console's own font goes back.
// Whether the font is shown.
bool take_console_font(const std::string& clear);
// The console's own font back now, for a last frame drawn in it; whether
// the PC's font was shown.
bool release_console_font();

// Locked for good: from now on keyboard and job-control signals are
// ignored, and no stop from outside is taken.
void ignore_stops_for_good();
// The end of a run whose last frame carried the bytes that end it: the
// modes put back, typed keys discarded.
void release_terminal();
// The terminal went away: nobody is left to answer, so end as a hangup does.
[[noreturn]] void end_as_hangup();
