// Leaving the terminal as it was found: raw mode, the signals that end or
// stop the program and put the terminal back first, the bytes that end a
// run, the drain of typed keys, and the writes to the terminal, guarded so
// that the restore never lands inside a sequence.
#include "terminal/terminal_guard.h"

#include "console/console.h"
#include "terminal/terminal.h"
#include "terminal/console_font.h"
#include "terminal/console_switch.h"
#include "terminal/tone.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// What a signal handler needs to put the terminal back; written only with
// the signals that use it blocked.
struct RestoreState {
    volatile sig_atomic_t active = false;
    int in_fd = STDIN_FILENO, out_fd = STDOUT_FILENO;  // the terminal's, as given
    termios saved{};
    // As long as its capabilities make it: the handler only reads it, and
    // it is replaced whole, never grown, outside any handler.
    std::string bytes;
};

RestoreState restore_state;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
// Locked for good: no stop from outside is taken any more.
volatile sig_atomic_t locked = 0;
std::atomic<void (*)()> fatal_exit_hook{nullptr};

// The terminal written to: a description of its own, opened non-blocking,
// so that no write waits on a terminal that stopped reading; or the output
// descriptor given, made non-blocking until the terminal is restored.
int output_fd = STDOUT_FILENO;
int output_flags_to_restore = -1;

// Bytes on their way to the terminal, and how many have gone.
struct Output {
    const char* data = nullptr;
    size_t size = 0;
    volatile size_t done = 0;
};
// A frame part-written: the handler of an ending signal finishes it, or
// knows it was cut. Only the main thread's guarded writes set it, with the
// ending signals blocked; they are let in only while the write waits.
Output in_flight;
// Frames and the tone's bells one at a time.
std::mutex output_mutex;
// What rings the terminal's bell.
std::string bell_bytes = "\a";
// What blanks the screen before the console's own font goes back; replaced
// only with the ending signals blocked.
std::string font_clear_bytes;

// How long the restore may wait for a slow terminal to take its bytes, and
// for typing to stop (a quiet spell long enough for a remote terminal's
// next burst), before the program ends anyway: under a second in all.
constexpr long restore_wait_ms = 300;
constexpr long drain_quiet_ms = 100;
constexpr long drain_longest_ms = 400;

// Signals whose default action ends the process: the terminal is restored
// first, then the signal ends the process as it would have.
std::vector<int> ending_signals()
{
    std::vector<int> signals = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        signals.push_back(signal_number);
    return signals;
}
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Signals that must not interrupt a write to the terminal halfway; made
// once, as every frame asks for them.
sigset_t write_guard_signals()
{
    static const sigset_t guard = [] {
        sigset_t set;
        sigemptyset(&set);
        for (int signal_number : ending_signals())
            sigaddset(&set, signal_number);
        for (int signal_number : stop_signals)
            sigaddset(&set, signal_number);
        return set;
    }();
    return guard;
}

long monotonic_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Write the rest of output to the terminal, waiting for it while it is
// full, until deadline (monotonic ms; -1 for none); while waiting the
// signal mask is let_in (null: as it is). False when the bytes did not all
// go. Async-signal-safe.
bool write_whole(Output& output, long deadline, const sigset_t* let_in)
{
    while (output.done < output.size) {
        ssize_t n = write(output_fd, output.data + output.done, output.size - output.done);
        if (n > 0) {
            output.done = output.done + static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (!(n < 0 && errno == EAGAIN))
            return false;
        timespec left{}, *timeout = nullptr;
        if (deadline >= 0) {
            long ms = deadline - monotonic_ms();
            if (ms <= 0)
                return false;
            left = timespec{ms / 1000, (ms % 1000) * 1000000L};
            timeout = &left;
        }
        pollfd out{output_fd, POLLOUT, 0};
        ppoll(&out, 1, timeout, let_in);
    }
    return true;
}

bool write_until(const char* data, size_t size, long deadline)
{
    Output output{data, size};
    return write_whole(output, deadline, nullptr);
}

// The ending signals are let in only while the write waits for the
// terminal, so their handler knows exactly how much went out.
bool write_guarded(const std::string& data)
{
    sigset_t guard = write_guard_signals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &guard, &previous);
    in_flight.data = data.data();
    in_flight.done = 0;
    in_flight.size = data.size();
    // A stop's handler may finish or drop the rest while the write waits.
    bool ok = write_whole(in_flight, -1, &previous);
    in_flight.size = 0;
    in_flight.done = 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

// Throw away what is typed until the terminal stays quiet for a moment: a
// terminal may hold far more than the kernel's input queue, and it hands
// the rest over as the queue is emptied. Runs in raw mode, so nothing is
// echoed and no key makes a signal. Async-signal-safe.
void discard_typed_input()
{
    long give_up = monotonic_ms() + drain_longest_ms;
    for (;;) {
        tcflush(restore_state.in_fd, TCIFLUSH);
        pollfd in{restore_state.in_fd, POLLIN, 0};
        int n = poll(&in, 1, static_cast<int>(drain_quiet_ms));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !(in.revents & POLLIN) || monotonic_ms() >= give_up)
            break;
    }
}

enum class Restore { at_exit, for_stop, for_end };

// Put the terminal back as it was found; only async-signal-safe calls.
void restore_terminal(Restore how)
{
    // A PC speaker goes on sounding after the process is gone.
    tone_silence();
    release_console();
    if (!restore_state.active) {
        put_back_console_font();
        return;
    }
    restore_state.active = false;
    if (in_foreground()) {
        // The restore bytes must not land inside a sequence: a frame cut
        // short is finished first. A terminal that takes nothing for too
        // long has its unsent output thrown away instead, and CAN (ECMA-48)
        // ends whatever sequence it had got halfway through.
        long deadline = monotonic_ms() + restore_wait_ms;
        bool whole = write_whole(in_flight, deadline, nullptr);
        in_flight.done = in_flight.size;
        const std::string& bytes = restore_state.bytes;
        if (!whole || !write_until(bytes.data(), bytes.size(), deadline)) {
            tcflush(output_fd, TCOFLUSH);
            long again = monotonic_ms() + restore_wait_ms / 2;
            if (write_until("\x18", 1, again))
                write_until(bytes.data(), bytes.size(), again);
        }
        // What the screens left would show as other glyphs in the
        // console's own font.
        if (pc_font_shown())
            write_until(font_clear_bytes.data(), font_clear_bytes.size(), monotonic_ms() + restore_wait_ms / 2);
        put_back_console_font();
        if (how == Restore::for_end)
            discard_typed_input();
        // TCSANOW: TCSAFLUSH would wait for the output to drain, for ever
        // on a terminal that stopped reading. Output is already processed
        // as it is written, so nothing queued changes meaning.
        tcsetattr(restore_state.in_fd, TCSANOW, &restore_state.saved);
        // Keys typed but not read never reach the shell behind us.
        tcflush(restore_state.in_fd, TCIFLUSH);
    }
    if (output_flags_to_restore >= 0)
        fcntl(restore_state.out_fd, F_SETFL, output_flags_to_restore);
    put_back_console_font();
}

void restore_terminal_at_exit()
{
    restore_terminal(Restore::at_exit);
}

void install_handler(int signal_number, void (*handler)(int), int flags)
{
    struct sigaction action{};
    action.sa_handler = handler;
    // Nothing else runs in the middle of a restore.
    sigfillset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

void on_ending_signal(int signal_number)
{
    int saved_errno = errno;
    restore_terminal(Restore::for_end);
    if (void (*hook)() = fatal_exit_hook.load())
        hook();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    errno = saved_errno;
}

bool is_pending(int signal_number)
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal_number) == 1;
}

// Take signal_number, blocked and pending, without running its handler.
void take_pending(int signal_number)
{
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal_number);
    timespec now{0, 0};
    sigtimedwait(&just, nullptr, &now);
}

// Stopped from outside at a prompt: stop with the terminal as it was found,
// and take it back in raw mode on going on. Where the stop is discarded (a
// process group without a parent in the session, as after `exec passwrd1`
// from a login shell) the program goes on at once, raw mode taken back
// before the handler returns.
void on_stop_signal(int signal_number)
{
    int saved_errno = errno;
    if (locked) {
        errno = saved_errno;
        return;
    }
    restore_terminal(Restore::for_stop);
    int stop_with = signal_number;
    for (;;) {
        // The stop itself, by the default action, taken here while the
        // handler runs: every other signal stays blocked.
        signal(stop_with, SIG_DFL);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, stop_with);
        raise(stop_with);
        pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
        pthread_sigmask(SIG_BLOCK, &just, nullptr);
        signal(stop_with, SIG_IGN);
        // Continued: SIGCONT waits, blocked, for the main loop (which then
        // redraws). Continued in the background, stop again until brought
        // to the foreground.
        bool stopped = is_pending(SIGCONT);
        if (!stopped || in_foreground())
            break;
        take_pending(SIGCONT);
        stop_with = SIGTTIN;
    }
    for (int stop_signal : stop_signals)
        install_handler(stop_signal, on_stop_signal, 0);
    enter_raw_mode();
    continued = 1;
    errno = saved_errno;
}

void on_continue(int)
{
    continued = 1;
}

void on_resize(int)
{
    resized = 1;
}

// Resizes and continues are held blocked and taken only while waiting, so
// one that arrives just before a wait still ends that wait.
sigset_t waiting_mask;

void hold_wakeup_signals()
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGWINCH);
    sigaddset(&held, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &held, &waiting_mask);
    sigdelset(&waiting_mask, SIGWINCH);
    sigdelset(&waiting_mask, SIGCONT);
}

// Open the terminal behind the output descriptor once more, non-blocking: a
// description of our own, so the shell's stays as it is. Through
// /proc/self/fd first, which reaches the terminal even where its name is
// not in this /dev (a pseudo-terminal of another devpts, where ttyname
// fails); by its name where there is no /proc. Where neither can be done,
// the output descriptor itself is made non-blocking until the end.
void open_output()
{
    struct stat standard{};
    if (fstat(restore_state.out_fd, &standard) == 0) {
        auto same_terminal = [&standard](const char* path) {
            int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            struct stat own{};
            if (fd >= 0 && fstat(fd, &own) == 0 && S_ISCHR(own.st_mode) && own.st_rdev == standard.st_rdev)
                return fd;
            if (fd >= 0)
                close(fd);
            return -1;
        };
        char name[256] = "/proc/self/fd/";
        auto digits = std::to_chars(name + 14, name + 32, restore_state.out_fd);
        *digits.ptr = '\0';
        int fd = same_terminal(name);
        if (fd < 0 && ttyname_r(restore_state.out_fd, name, sizeof name) == 0)
            fd = same_terminal(name);
        if (fd >= 0) {
            output_fd = fd;
            return;
        }
    }
    int flags = fcntl(restore_state.out_fd, F_GETFL);
    if (flags >= 0)
        output_flags_to_restore = flags & ~O_NONBLOCK;
}

} // namespace

bool take_terminal(int in_fd, int out_fd, const std::string& bell)
{
    if (tcgetattr(in_fd, &restore_state.saved) != 0)
        return false;
    restore_state.in_fd = in_fd;
    restore_state.out_fd = out_fd;
    output_fd = out_fd;
    if (!bell.empty())
        bell_bytes = bell;
    open_output();
    return true;
}

void guard_terminal()
{
    for (int signal_number : ending_signals())
        install_handler(signal_number, on_ending_signal, 0);
    for (int signal_number : stop_signals)
        install_handler(signal_number, on_stop_signal, 0);
    for (int signal_number : fatal_signals)
        install_handler(signal_number, on_ending_signal, SA_RESETHAND);
    hold_wakeup_signals();
    install_handler(SIGWINCH, on_resize, 0);
    install_handler(SIGCONT, on_continue, SA_RESTART);
    std::atexit(restore_terminal_at_exit);
    enter_raw_mode();
}

bool in_foreground()
{
    pid_t foreground = tcgetpgrp(restore_state.in_fd);
    return foreground < 0 || foreground == getpgrp();
}

// Raw mode: every key a byte of its own, nothing echoed, no key a signal.
void enter_raw_mode()
{
    termios raw = restore_state.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (output_flags_to_restore >= 0)
        fcntl(restore_state.out_fd, F_SETFL, output_flags_to_restore | O_NONBLOCK);
    tcsetattr(restore_state.in_fd, TCSANOW, &raw);
    // What was typed before raw mode was meant for whoever had the terminal.
    tcflush(restore_state.in_fd, TCIFLUSH);
    restore_state.active = true;
}

bool take_continued()
{
    bool was = continued;
    continued = 0;
    return was;
}

bool take_resized()
{
    bool was = resized;
    resized = 0;
    return was;
}

int wait_for(pollfd* fds, nfds_t count, int timeout_ms)
{
    timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    return ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &waiting_mask);
}

void set_restore_bytes(std::string& bytes)
{
    sigset_t guard = write_guard_signals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &guard, &previous);
    restore_state.bytes.swap(bytes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool write_frame(const std::string& data)
{
    if (data.empty())
        return true;
    std::lock_guard<std::mutex> lock(output_mutex);
    return write_guarded(data);
}

// The tone's thread rings with every signal blocked, between frames.
void ring_terminal_bell()
{
    std::lock_guard<std::mutex> lock(output_mutex);
    write_until(bell_bytes.data(), bell_bytes.size(), -1);
}

bool take_console_font(const std::string& clear)
{
    if (pc_font_shown())
        return true;
    sigset_t guard = write_guard_signals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &guard, &previous);
    font_clear_bytes = clear;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return show_pc_font(restore_state.in_fd, PASSWRD1_CONSOLE_FONT);
}

bool release_console_font()
{
    bool was_shown = pc_font_shown();
    put_back_console_font();
    return was_shown;
}

void ignore_stops_for_good()
{
    locked = 1;
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    for (int stop_signal : stop_signals)
        signal(stop_signal, SIG_IGN);
}

void release_terminal()
{
    restore_state.bytes.clear();
    restore_terminal(Restore::at_exit);
}

void end_as_hangup()
{
    restore_terminal(Restore::for_end);
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    _exit(129);
}

void console_on_fatal_exit(void (*hook)())
{
    fatal_exit_hook = hook;
}
