// The headless console: the backend of the tests and tools, which keeps the
// model, takes keys from a queue, counts presents and bells, and records
// pauses and tones.
#include "console/headless.h"

// Standard output's stand-in: a bell is counted, after the screen is
// presented as the terminal shows it first; other bytes go to the real
// standard output.
ssize_t HeadlessConsole::write_stdout(void* cookie, const char* data, std::size_t size)
{
    auto* console = static_cast<HeadlessConsole*>(cookie);
    std::FILE* real = console->real_stdout_;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\a')
            continue;
        std::fwrite(data + start, 1, i - start, real);
        start = i + 1;
        console->present(console->screen());
        console->bell();
    }
    std::fwrite(data + start, 1, size - start, real);
    std::fflush(real);
    return static_cast<ssize_t>(size);
}

HeadlessConsole::HeadlessConsole()
{
    console_attach(this);
    std::fflush(stdout);
    cookie_io_functions_t io{};
    io.write = write_stdout;
    if (std::FILE* stand_in = fopencookie(this, "w", io)) {
        std::setvbuf(stand_in, nullptr, _IONBF, 0);
        real_stdout_ = stdout;
        stdout = stand_in;
    }
}

HeadlessConsole::~HeadlessConsole()
{
    if (real_stdout_) {
        std::FILE* stand_in = stdout;
        stdout = real_stdout_;
        std::fclose(stand_in);
    }
    console_attach(nullptr);
}

void HeadlessConsole::type(std::initializer_list<int> codes)
{
    keys.insert(keys.end(), codes.begin(), codes.end());
}

void HeadlessConsole::type(const std::string& text)
{
    for (unsigned char c : text)
        keys.push_back(c);
}

void HeadlessConsole::type_extended(int scan)
{
    keys.push_back(0);
    keys.push_back(scan);
}

const Screen& HeadlessConsole::screen() const
{
    return console_screen();
}

std::string HeadlessConsole::row_text(int row) const
{
    std::string text;
    for (int column = 1; column <= screen_columns; ++column)
        text += static_cast<char>(screen().at(column, row).code);
    return text;
}

void HeadlessConsole::present(const Screen&)
{
    ++presents;
}

void HeadlessConsole::bell()
{
    ++bells;
}

int HeadlessConsole::read_key(const Screen& screen)
{
    present(screen);
    if (keys.empty())
        throw HeadlessKeysExhausted{};
    ++keys_read;
    int code = keys.front();
    keys.pop_front();
    return code;
}

void HeadlessConsole::pause(const Screen& screen, unsigned ms)
{
    present(screen);
    pauses.push_back(ms);
}

void HeadlessConsole::tone(unsigned hz)
{
    tones.push_back(hz);
}

void HeadlessConsole::halt(const Screen& screen)
{
    present(screen);
    halted = true;
    throw HeadlessHalted{};
}

void HeadlessConsole::close(const Screen& screen)
{
    present(screen);
    closed = true;
}
