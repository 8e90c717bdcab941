// The real terminal as the console's backend: raw mode, the signals that
// must leave the terminal as it was found, reading keys, and sending frames,
// on the input and output descriptors it is opened on.
#include "console/backend.h"
#include "console/charset.h"
#include "console/console.h"
#include "console/console_switch.h"
#include "console/keys.h"
#include "console/terminal_output.h"
#include "console/terminfo.h"
#include "console/tone.h"

#include <atomic>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sodium.h>
#include <string>
#include <sys/ioctl.h>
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

// A frame part-written: the handler of an ending signal finishes it, or
// knows it was cut. Only the main thread's guarded writes set it, with the
// ending signals blocked; they are let in only while the write waits.
struct FrameInFlight {
    const char* data = nullptr;
    size_t size = 0;
    volatile size_t done = 0;
};
FrameInFlight in_flight;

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

// Write size bytes to the terminal, waiting for it at most until deadline
// (monotonic ms); false when they did not all go. Async-signal-safe.
bool write_until(const char* data, size_t size, long deadline)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(output_fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        long left = deadline - monotonic_ms();
        if (n < 0 && errno == EAGAIN && left > 0) {
            pollfd out{output_fd, POLLOUT, 0};
            poll(&out, 1, static_cast<int>(left));
            continue;
        }
        return false;
    }
    return true;
}

// Whether this process may set the terminal's modes: a stopped job sent
// to the background has handed them to whoever is in the foreground.
bool in_foreground()
{
    pid_t foreground = tcgetpgrp(restore_state.in_fd);
    return foreground < 0 || foreground == getpgrp();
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
    if (!restore_state.active)
        return;
    restore_state.active = false;
    if (in_foreground()) {
        // The restore bytes must not land inside a sequence: a frame cut
        // short is finished first. A terminal that takes nothing for too
        // long has its unsent output thrown away instead, and CAN (ECMA-48)
        // ends whatever sequence it had got halfway through.
        long deadline = monotonic_ms() + restore_wait_ms;
        bool whole = true;
        if (in_flight.done < in_flight.size) {
            whole = write_until(in_flight.data + in_flight.done, in_flight.size - in_flight.done, deadline);
            in_flight.done = in_flight.size;
        }
        const std::string& bytes = restore_state.bytes;
        if (!whole || !write_until(bytes.data(), bytes.size(), deadline)) {
            tcflush(output_fd, TCOFLUSH);
            static const char cancel[] = "\x18";
            long again = monotonic_ms() + restore_wait_ms / 2;
            if (write_until(cancel, 1, again))
                write_until(bytes.data(), bytes.size(), again);
        }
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
}

void restore_terminal_at_exit()
{
    restore_terminal(Restore::at_exit);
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

// poll(2) that lets the held signals in; timeout_ms < 0 waits for ever.
int wait_for(pollfd* fds, nfds_t count, int timeout_ms)
{
    timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    return ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &waiting_mask);
}

// Open the terminal behind the output descriptor once more, non-blocking: a
// description of our own, so the shell's stays as it is. Through
// /proc/self/fd first, which costs a fraction of finding the device's name
// (ttyname reads that link and looks the name up again); by its name where
// there is no /proc. Where neither can be done, the output descriptor itself
// is made non-blocking until the end.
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

// The bell's bytes, kept apart from the frame buffer so the tone's thread
// can ring while the main thread is between frames.
std::mutex output_mutex;
std::string bell_bytes = "\a";

// Write all of a frame to the terminal; false when the terminal is gone.
// The ending signals are let in only while the write waits for the
// terminal, so their handler knows exactly how much went out (a single
// byte can't be cut, and most frames after the first are one star).
bool write_frame(const std::string& data)
{
    if (data.size() == 1) {
        ssize_t n = write(output_fd, data.data(), 1);
        if (n == 1)
            return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
    sigset_t guard = write_guard_signals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &guard, &previous);
    in_flight.data = data.data();
    in_flight.done = 0;
    in_flight.size = data.size();
    bool ok = true;
    while (in_flight.done < in_flight.size) {
        ssize_t n = write(output_fd, data.data() + in_flight.done, in_flight.size - in_flight.done);
        if (n > 0) {
            in_flight.done = in_flight.done + static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // A stop's handler may finish or drop the rest meanwhile.
            pollfd out{output_fd, POLLOUT, 0};
            ppoll(&out, 1, nullptr, &previous);
        } else if (!(n < 0 && errno == EINTR)) {
            ok = false;
            break;
        }
    }
    in_flight.size = 0;
    in_flight.done = 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

// The tone's thread rings with every signal blocked; a bell is one byte,
// which no signal can cut.
void ring_bell()
{
    std::lock_guard<std::mutex> lock(output_mutex);
    for (size_t done = 0; done < bell_bytes.size();) {
        ssize_t n = write(output_fd, bell_bytes.data() + done, bell_bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd out{output_fd, POLLOUT, 0};
            poll(&out, 1, 100);
        } else {
            return;
        }
    }
}

class TerminalConsole : public ConsoleBackend {
public:
    TerminalConsole(const TermCaps& caps, bool utf8, int in_fd, int out_fd)
        : output_(caps, utf8), in_fd_(in_fd), out_fd_(out_fd), keypad_on_(caps.text(Cap::keypad_xmit)),
          keypad_off_(caps.text(Cap::keypad_local))
    {
        cursor_address_ = caps.text(Cap::cursor_address);
        plain_ = expand_capability(caps.text(Cap::exit_acs)) + expand_capability(caps.text(Cap::exit_attributes));
        // Room for every code one read can give, so the vector never moves
        // keys to new memory and leaves a copy behind.
        codes_.reserve(2 * read_size + 16);
        // A whole frame of the title screen is about 4 KB: grown a little
        // at a time, it would be copied over and over.
        frame_.reserve(8192);
        update_size();
    }

    void present(const Screen& screen) override
    {
        take_signals();
        if (!(screen.secret == secret_)) {
            secret_ = screen.secret;
            prepare_restore();
        }
        frame_.assign(start_);
        start_.clear();
        output_.render(screen, frame_);
        send(frame_);
    }

    void bell() override
    {
        ring_bell();
    }

    int read_key(const Screen& screen) override
    {
        // The screen is out before any key is given, so that what the key
        // sets off (the entry's bell, written straight to standard output)
        // comes after it; waiting for keys presents as well.
        if (!keys_.empty())
            present(screen);
        while (keys_.empty())
            wait_for_keys(screen);
        int code = keys_.front();
        sodium_memzero(&keys_.front(), sizeof keys_.front());
        keys_.pop_front();
        return code;
    }

    void pause(const Screen& screen, unsigned ms) override
    {
        present(screen);
        timespec start, now;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (long passed = 0; passed < static_cast<long>(ms);) {
            if (wait_for(nullptr, 0, static_cast<int>(ms - passed)) < 0)
                present(screen);
            clock_gettime(CLOCK_MONOTONIC, &now);
            passed = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
        }
    }

    void tone(unsigned hz) override
    {
        tone_start(hz, out_fd_, ring_bell);
    }

    // Locked for good. What still ends the run: a hangup of the terminal,
    // or SIGTERM or SIGHUP (or another ending signal) sent from outside,
    // as an administrator ends it. No key does, and no stop: keyboard and
    // job-control signals are ignored, should anything outside raw mode
    // deliver them, and going on after a SIGCONT does not undo that.
    [[noreturn]] void halt(const Screen& screen) override
    {
        locked = 1;
        signal(SIGINT, SIG_IGN);
        signal(SIGQUIT, SIG_IGN);
        for (int stop_signal : stop_signals)
            signal(stop_signal, SIG_IGN);
        present(screen);
        // On a virtual console, no switching away from the locked screen.
        hold_console(in_fd_);
        for (;;) {
            // No events asked for: poll still reports a hangup, and typed
            // keys stay unread.
            pollfd in{in_fd_, 0, 0};
            int n = wait_for(&in, 1, -1);
            if (n < 0 && errno == EINTR) {
                present(screen);
                continue;
            }
            if (n > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)))
                terminal_gone();
        }
    }

    void close(const Screen& screen) override
    {
        present(screen);
        frame_.clear();
        output_.finish(frame_);
        frame_ += keypad_off_;
        send(frame_);
        // Already sent as the end of the last frame.
        restore_state.bytes.clear();
        restore_terminal(Restore::at_exit);
    }

    // Set the terminal up once raw mode is on; the bytes go out with the
    // first frame, in the same write.
    void start() { start_ = keypad_on_; }

private:
    static constexpr size_t read_size = 256;

    // React to a resize or a continue that arrived since last time.
    void take_signals()
    {
        if (continued) {
            continued = 0;
            // Stopped by a signal no handler sees (SIGSTOP), the shell may
            // have set its own modes meanwhile: raw mode again, and
            // everything redrawn. In the background the terminal is not
            // ours; reading there stops the program until it is.
            if (in_foreground())
                enter_raw_mode();
            std::string again = keypad_on_;
            send(again);
            output_.invalidate();
        }
        if (resized) {
            resized = 0;
            update_size();
        }
    }

    // Read the terminal's size, and prepare the bytes that end a run there.
    void update_size()
    {
        winsize size{};
        int columns = screen_columns, rows = screen_rows;
        if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            columns = size.ws_col;
            rows = size.ws_row;
        }
        output_.set_size(columns, rows);

        restore_end_.clear();
        output_.finish(restore_end_);
        restore_end_ += keypad_off_;
        prepare_restore();
    }

    // The bytes a signal's handler sends: the secret field blanked, then
    // the end of a run.
    void prepare_restore()
    {
        std::string restore;
        int x = output_.left() + secret_.column - 1;
        int y = output_.top() + secret_.row - 1;
        int width = std::min(secret_.width, output_.left() + output_.shown_columns() - x);
        if (width > 0 && secret_.column >= 1 && secret_.row >= 1 && secret_.row <= output_.shown_rows()
            && !cursor_address_.empty()) {
            restore += plain_;
            restore += expand_capability(cursor_address_, y, x);
            restore.append(static_cast<size_t>(width), ' ');
        }
        restore += restore_end_;
        sigset_t guard = write_guard_signals();
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &guard, &previous);
        restore_state.bytes.swap(restore);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    void send(const std::string& data)
    {
        if (data.empty())
            return;
        std::lock_guard<std::mutex> lock(output_mutex);
        if (!write_frame(data))
            terminal_gone();
    }

    // Wait until the decoder yields at least one key.
    void wait_for_keys(const Screen& screen)
    {
        present(screen);
        pollfd in{in_fd_, POLLIN, 0};
        KeyDecoder& decoder = key_decoder();
        int timeout = decoder.wait_ms();
        int n = wait_for(&in, 1, timeout);
        if (n < 0) {
            if (errno != EINTR && errno != EAGAIN)
                terminal_gone();
            return;
        }
        codes_.clear();
        if (n == 0) {
            decoder.elapse(timeout, codes_);
        } else if (in.revents & POLLIN) {
            unsigned char buffer[read_size];
            ssize_t got = read(in_fd_, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                return;
            if (got <= 0)
                terminal_gone();
            decoder.feed(buffer, static_cast<size_t>(got), codes_);
            sodium_memzero(buffer, sizeof buffer);
        } else {
            terminal_gone();
        }
        keys_.insert(keys_.end(), codes_.begin(), codes_.end());
        sodium_memzero(codes_.data(), codes_.size() * sizeof codes_[0]);
        codes_.clear();
    }

    // The decoder, made once the first frame is out: keys are read only
    // after a frame, and building its table of some 800 sequences need not
    // hold the first one back.
    KeyDecoder& key_decoder()
    {
        if (!decoder_)
            decoder_.emplace(key_sequences_from_terminfo());
        return *decoder_;
    }

    // The terminal went away: nobody is left to answer, so end as a hangup does.
    [[noreturn]] void terminal_gone()
    {
        restore_terminal(Restore::for_end);
        signal(SIGHUP, SIG_DFL);
        raise(SIGHUP);
        _exit(129);
    }

    TerminalOutput output_;
    int in_fd_, out_fd_;
    std::optional<KeyDecoder> decoder_;
    std::deque<int> keys_;
    std::vector<int> codes_;  // decoded from one read, on their way to keys_
    std::string frame_;
    std::string keypad_on_;
    std::string start_;  // to send before the next frame
    std::string keypad_off_;
    std::string cursor_address_;
    std::string plain_;        // the plain rendition, line drawing off
    std::string restore_end_;  // the end of a run, for the size shown
    SecretField secret_;
};

// Take the terminal on in_fd and out_fd over: terminfo, raw mode, the
// signals, and the backend attached to the console. On failure one line
// on standard error, and the terminal is left as it was.
bool open_terminal(const char* program_name, int in_fd, int out_fd)
{
    if (!terminfo_load(nullptr, out_fd)) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "%s: unknown terminal type \"%s\"\n", program_name, term ? term : "");
        return false;
    }
    TermCaps caps = term_caps_from_terminfo();
    // Without cursor addressing the screens would come out as scrolling text.
    if (caps.text(Cap::cursor_address).empty()) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "%s: terminal type \"%s\" can't address the cursor\n", program_name, term ? term : "");
        return false;
    }
    if (tcgetattr(in_fd, &restore_state.saved) != 0) {
        std::fprintf(stderr, "%s: can't read the terminal's settings: %s\n", program_name, std::strerror(errno));
        return false;
    }
    restore_state.in_fd = in_fd;
    restore_state.out_fd = out_fd;
    output_fd = out_fd;
    bool utf8 = terminal_takes_utf8();
    if (!caps.text(Cap::bell).empty())
        bell_bytes = caps.text(Cap::bell);
    open_output();

    static TerminalConsole terminal(caps, utf8, in_fd, out_fd);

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
    terminal.start();
    console_attach(&terminal);
    return true;
}

} // namespace

void console_on_fatal_exit(void (*hook)())
{
    fatal_exit_hook = hook;
}

bool console_open(const char* program_name)
{
    if (console_backend() != nullptr)
        return true;
    // Standard output must be the terminal: the entry's printf("\a") rings
    // its bell there.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: standard input and output must be a terminal\n", program_name);
        return false;
    }
    return open_terminal(program_name, STDIN_FILENO, STDOUT_FILENO);
}
