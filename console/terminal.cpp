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
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// What a signal handler needs to put the terminal back; written only with
// the signals that use it blocked.
struct RestoreState {
    bool active = false;
    int in_fd = STDIN_FILENO, out_fd = STDOUT_FILENO;  // the terminal's
    termios saved{};
    char bytes[512];
    size_t size = 0;
};

RestoreState restore_state;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
std::atomic<void (*)()> fatal_exit_hook{nullptr};

constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP};
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Signals that must not interrupt a write to the terminal halfway.
sigset_t write_guard_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ending_signals)
        sigaddset(&set, signal_number);
    return set;
}

// Put the terminal back as it was found; only async-signal-safe calls.
void restore_terminal()
{
    // A PC speaker goes on sounding after the process is gone.
    tone_silence();
    release_console();
    if (!restore_state.active)
        return;
    restore_state.active = false;
    size_t done = 0;
    while (done < restore_state.size) {
        ssize_t n = write(restore_state.out_fd, restore_state.bytes + done, restore_state.size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    // TCSAFLUSH also discards keys typed but not read, so nothing typed
    // here reaches the shell behind us.
    tcsetattr(restore_state.in_fd, TCSAFLUSH, &restore_state.saved);
}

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
    tcsetattr(restore_state.in_fd, TCSAFLUSH, &raw);
}

void on_ending_signal(int signal_number)
{
    int saved_errno = errno;
    restore_terminal();
    if (signal_number == SIGTSTP) {
        // Stopped from outside: leave the terminal usable while we are
        // stopped, and take it back when continued.
        signal(SIGTSTP, SIG_DFL);
        raise(SIGTSTP);
        errno = saved_errno;
        return;
    }
    if (void (*hook)() = fatal_exit_hook.load())
        hook();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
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

void install_handler(int signal_number, void (*handler)(int), int flags)
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

// The bell's bytes, kept apart from the frame buffer so the tone's thread
// can ring while the main thread is between frames.
std::mutex output_mutex;
std::string bell_bytes = "\a";

// Write all of data to the terminal; false when the terminal is gone.
// While it goes out the ending signals wait, so that the bytes restoring
// the terminal never land inside a sequence; a single byte can't be cut,
// and most frames after the first are one star.
bool write_terminal(const std::string& data)
{
    bool guarded = data.size() > 1;
    sigset_t previous;
    if (guarded) {
        sigset_t guard = write_guard_signals();
        pthread_sigmask(SIG_BLOCK, &guard, &previous);
    }
    size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        ssize_t n = write(restore_state.out_fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{restore_state.out_fd, POLLOUT, 0};
            poll(&out, 1, 100);
        } else {
            ok = false;
            break;
        }
    }
    if (guarded)
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

void ring_bell()
{
    std::lock_guard<std::mutex> lock(output_mutex);
    write_terminal(bell_bytes);
}

class TerminalConsole : public ConsoleBackend {
public:
    TerminalConsole(const TermCaps& caps, bool utf8, int in_fd, int out_fd)
        : output_(caps, utf8), in_fd_(in_fd), out_fd_(out_fd), keypad_on_(caps.text(Cap::keypad_xmit)),
          keypad_off_(caps.text(Cap::keypad_local))
    {
        update_size();
    }

    void present(const Screen& screen) override
    {
        take_signals();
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

    [[noreturn]] void halt(const Screen& screen) override
    {
        // Locked: keyboard signals are ignored as well, should anything
        // outside raw mode deliver them.
        signal(SIGINT, SIG_IGN);
        signal(SIGQUIT, SIG_IGN);
        signal(SIGTSTP, SIG_IGN);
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
        restore_state.size = 0;
        restore_terminal();
    }

    // Set the terminal up once raw mode is on; the bytes go out with the
    // first frame, in the same write.
    void start() { start_ = keypad_on_; }

private:
    // React to a resize or a continue that arrived since last time.
    void take_signals()
    {
        if (continued) {
            continued = 0;
            install_handler(SIGTSTP, on_ending_signal, 0);
            enter_raw_mode();
            restore_state.active = true;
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

        std::string restore;
        output_.finish(restore);
        restore += keypad_off_;
        sigset_t guard = write_guard_signals();
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &guard, &previous);
        restore_state.size = std::min(restore.size(), sizeof restore_state.bytes);
        std::memcpy(restore_state.bytes, restore.data(), restore_state.size);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    void send(const std::string& data)
    {
        if (data.empty())
            return;
        std::lock_guard<std::mutex> lock(output_mutex);
        if (!write_terminal(data))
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
        std::vector<int> codes;
        if (n == 0) {
            decoder.elapse(timeout, codes);
        } else if (in.revents & POLLIN) {
            unsigned char buffer[256];
            ssize_t got = read(in_fd_, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                return;
            if (got <= 0)
                terminal_gone();
            decoder.feed(buffer, static_cast<size_t>(got), codes);
        } else {
            terminal_gone();
        }
        keys_.insert(keys_.end(), codes.begin(), codes.end());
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
        restore_terminal();
        signal(SIGHUP, SIG_DFL);
        raise(SIGHUP);
        _exit(129);
    }

    TerminalOutput output_;
    int in_fd_, out_fd_;
    std::optional<KeyDecoder> decoder_;
    std::deque<int> keys_;
    std::string frame_;
    std::string keypad_on_;
    std::string start_;  // to send before the next frame
    std::string keypad_off_;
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
    bool utf8 = terminal_takes_utf8();
    if (!caps.text(Cap::bell).empty())
        bell_bytes = caps.text(Cap::bell);

    static TerminalConsole terminal(caps, utf8, in_fd, out_fd);

    for (int signal_number : ending_signals)
        install_handler(signal_number, on_ending_signal, 0);
    for (int signal_number : fatal_signals)
        install_handler(signal_number, on_ending_signal, SA_RESETHAND);
    hold_wakeup_signals();
    install_handler(SIGWINCH, on_resize, 0);
    install_handler(SIGCONT, on_continue, SA_RESTART);
    std::atexit(restore_terminal);

    enter_raw_mode();
    restore_state.active = true;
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
