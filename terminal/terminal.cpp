// The real terminal as the console's backend: reading keys and showing
// frames on the input and output descriptors it is opened on; leaving the
// terminal as it was found is terminal_guard's.
#include "console/backend.h"
#include "terminal/blink.h"
#include "terminal/charset.h"
#include "console/console.h"
#include "terminal/terminal.h"
#include "terminal/console_switch.h"
#include "terminal/keys.h"
#include "terminal/terminal_guard.h"
#include "terminal/terminal_output.h"
#include "terminal/terminfo.h"
#include "terminal/tone.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <poll.h>
#include <sodium.h>
#include <string>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

class TerminalConsole : public ConsoleBackend {
public:
    TerminalConsole(const TermCaps& caps, bool utf8, const LocaleCharset* charset, int in_fd, int out_fd)
        : output_(caps, utf8, own_byte(charset)), charset_(charset), in_fd_(in_fd), out_fd_(out_fd),
          keypad_on_(without_padding(caps.text(Cap::keypad_xmit))),
          keypad_off_(without_padding(caps.text(Cap::keypad_local)))
    {
        cursor_address_ = caps.text(Cap::cursor_address);
        plain_ = expand_capability(caps.text(Cap::exit_acs)) + expand_capability(caps.text(Cap::exit_attributes));
        // In the plain rendition: the console clears in the colours set.
        if (!caps.text(Cap::clear_screen).empty())
            font_clear_ = plain_ + expand_capability(caps.text(Cap::clear_screen));
        // Room for every code one read can give, so the vector never moves
        // keys to new memory and leaves a copy behind.
        codes_.reserve(2 * read_size + 16);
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
        output_.render(blink_ ? blink_->frame(screen, monotonic_ms()) : screen, frame_);
        send(frame_);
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
        look_for_frame_buffer();
        present(screen);
        std::int64_t start = monotonic_ms();
        for (std::int64_t passed = 0; passed < static_cast<std::int64_t>(ms);) {
            int wait = static_cast<int>(ms - passed);
            // A blink drawn here turns while the model stands.
            int phase = blink_ms();
            if (wait_for(nullptr, 0, phase >= 0 && phase < wait ? phase : wait) < 0 || phase >= 0)
                present(screen);
            passed = monotonic_ms() - start;
        }
    }

    void tone(unsigned hz) override
    {
        tone_start(hz, out_fd_, ring_terminal_bell);
    }

    // Locked for good. What still ends the run: a hangup of the terminal,
    // or SIGTERM or SIGHUP (or another ending signal) sent from outside,
    // as an administrator ends it. No key does, and no stop: keyboard and
    // job-control signals are ignored, should anything outside raw mode
    // deliver them, and going on after a SIGCONT does not undo that.
    [[noreturn]] void halt(const Screen& screen) override
    {
        ignore_stops_for_good();
        look_for_frame_buffer();
        present(screen);
        // On a virtual console, no switching away from the locked screen.
        hold_console(in_fd_);
        for (;;) {
            // No events asked for: poll still reports a hangup, and typed
            // keys stay unread.
            pollfd in{in_fd_, 0, 0};
            int n = wait_for(&in, 1, blink_ms());
            if ((n < 0 && errno == EINTR) || n == 0) {
                present(screen);
                continue;
            }
            if (n > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)))
                end_as_hangup();
        }
    }

    void close(const Screen& screen) override
    {
        present(screen);
        frame_.clear();
        if (release_console_font()) {
            // The last screen once more, in the console's own font.
            output_.invalidate();
            output_.render(screen, frame_);
        }
        output_.finish(frame_);
        frame_ += keypad_off_;
        send(frame_);
        release_terminal();
    }

    // Set the terminal up once raw mode is on; the bytes go out with the
    // first frame, in the same write.
    void start() { start_ = keypad_on_; }

    // On the Linux console, the screens in the PC's font.
    void take_font() { take_console_font(font_clear_); }

private:
    static constexpr size_t read_size = 256;

    // The renderer's way to the terminal's own bytes, where its set is not UTF-8.
    static OwnByte own_byte(const LocaleCharset* charset)
    {
        if (charset == nullptr)
            return {};
        return [charset](char32_t c) { return charset->byte_for(c); };
    }

    // React to a resize or a continue that arrived since last time.
    void take_signals()
    {
        if (take_continued()) {
            // Stopped by a signal no handler sees (SIGSTOP), the shell may
            // have set its own modes meanwhile: raw mode again, and
            // everything redrawn. In the background the terminal is not
            // ours; reading there stops the program until it is.
            if (in_foreground()) {
                enter_raw_mode();
                take_font();
            }
            std::string again = keypad_on_;
            send(again);
            output_.invalidate();
        }
        if (take_resized())
            update_size();
    }

    // Milliseconds to the blink's next phase; -1 when nothing blinks or
    // the terminal blinks by itself.
    int blink_ms() const { return blink_ ? blink_->ms_to_next_phase(monotonic_ms()) : -1; }

    static std::int64_t monotonic_ms()
    {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    }

    // Whether the terminal is a console drawn by a frame buffer, which
    // shows no blinking text: asked at the start, at each resize (a frame
    // buffer taking a console over resizes it) and before the waits the
    // blink runs in, since the resize can come before the kernel tells
    // the frame buffer bound.
    void look_for_frame_buffer()
    {
        if (frame_buffer_console(out_fd_)) {
            if (!blink_)
                blink_.emplace();
        } else {
            blink_.reset();
        }
    }

    // Read the terminal's size, and prepare the bytes that end a run there.
    void update_size()
    {
        look_for_frame_buffer();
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
        set_restore_bytes(restore);
    }

    void send(const std::string& data)
    {
        if (!write_frame(data))
            end_as_hangup();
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
                end_as_hangup();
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
                end_as_hangup();
            decoder.feed(buffer, static_cast<size_t>(got), codes_);
            sodium_memzero(buffer, sizeof buffer);
        } else {
            end_as_hangup();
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
        if (!decoder_) {
            CharacterReader reader;
            if (charset_ != nullptr)
                reader = [charset = charset_](const unsigned char* bytes, std::size_t size) {
                    return charset->read(bytes, size);
                };
            decoder_.emplace(key_sequences_from_terminfo(), std::move(reader));
        }
        return *decoder_;
    }

    TerminalOutput output_;
    const LocaleCharset* charset_;  // the terminal's own, where it is neither UTF-8 nor ASCII
    int in_fd_, out_fd_;
    std::optional<KeyDecoder> decoder_;
    std::optional<TextBlink> blink_;  // on a console that shows no blinking text
    std::deque<int> keys_;
    std::vector<int> codes_;  // decoded from one read, on their way to keys_
    std::string frame_;
    std::string keypad_on_;
    std::string start_;  // to send before the next frame
    std::string keypad_off_;
    std::string cursor_address_;
    std::string plain_;        // the plain rendition, line drawing off
    std::string font_clear_;   // the screen blanked, before the console's own font goes back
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
    if (!take_terminal(in_fd, out_fd, without_padding(caps.text(Cap::bell)))) {
        std::fprintf(stderr, "%s: can't read the terminal's settings: %s\n", program_name, std::strerror(errno));
        return false;
    }
    std::string codeset = terminal_codeset();
    static std::unique_ptr<LocaleCharset> charset = LocaleCharset::open(codeset);
    static TerminalConsole terminal(caps, codeset == "UTF-8", charset.get(), in_fd, out_fd);
    guard_terminal();
    terminal.take_font();
    terminal.start();
    console_attach(&terminal);
    return true;
}

} // namespace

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
