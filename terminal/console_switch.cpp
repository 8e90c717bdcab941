// Holding the virtual console during the lock (VT_LOCKSWITCH), and
// letting it go again, from a signal handler too.
#include "terminal/console_switch.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/vt.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The virtual consoles /dev/tty1 to /dev/tty63 (devices.txt: major 4).
constexpr unsigned console_major = 4;
constexpr unsigned last_console = 63;

std::atomic<int> held_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "release_console runs in signal handlers");
// The held console's device, to reach it again once fd is hung up.
char held_path[32];

} // namespace

unsigned virtual_console_number(int fd)
{
    struct stat status{};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || major(status.st_rdev) != console_major)
        return 0;
    unsigned number = minor(status.st_rdev);
    return number <= last_console ? number : 0;
}

bool hold_console(int fd)
{
    unsigned number = virtual_console_number(fd);
    vt_stat state{};
    if (number == 0 || ioctl(fd, VT_GETSTATE, &state) != 0 || state.v_active != number)
        return false;
    std::snprintf(held_path, sizeof held_path, "/dev/tty%u", number);
    // No signal between the lock and its record: a handler that found
    // switching locked but not recorded would leave it locked for good.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // Refused without CAP_SYS_TTY_CONFIG.
    bool locked = ioctl(fd, VT_LOCKSWITCH, 0) == 0;
    if (locked)
        held_fd = fd;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return locked;
}

void release_console()
{
    int fd = held_fd.exchange(-1);
    if (fd < 0)
        return;
    if (ioctl(fd, VT_UNLOCKSWITCH, 0) == 0)
        return;
    // A hangup leaves our descriptor dead, while switching stays locked
    // for the whole machine: unlock through the console opened anew.
    int again = open(held_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (again >= 0) {
        ioctl(again, VT_UNLOCKSWITCH, 0);
        close(again);
    }
}
