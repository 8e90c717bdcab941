// The headless console: the backend of the tests and tools, which keeps the
// model, takes keys from a queue, counts presents, and records pauses and
// tones.
#include "console/headless.h"

HeadlessConsole::HeadlessConsole()
{
    console_attach(this);
}

HeadlessConsole::~HeadlessConsole()
{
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
