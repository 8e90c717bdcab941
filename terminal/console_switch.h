// Holding the virtual console during the lock: Alt+Fn and Ctrl+Alt+Fn no
// longer leave it for another console (VT_LOCKSWITCH, console_ioctl(2)).
#pragma once

// The number of the Linux virtual console fd is (/dev/tty1 to /dev/tty63);
// 0 when it is none.
unsigned virtual_console_number(int fd);

// Lock console switching when fd is the Linux virtual console on the
// screen and the process may (CAP_SYS_TTY_CONFIG); false, with nothing
// changed, otherwise.
bool hold_console(int fd);

// Unlock what hold_console locked; nothing otherwise. Async-signal-safe,
// for the handlers of the signals that end the process.
void release_console();
