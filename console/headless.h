// A console without a terminal, for tests: keys come from a script, and the
// screen, tones and presents can be read back. Bells go where they always
// go, to standard output.
#pragma once

#include "console/backend.h"

#include <deque>
#include <string>
#include <vector>

// Thrown by getch when the script has no key left, so a test of a routine
// that keeps reading ends instead of hanging.
struct HeadlessKeysExhausted {};
// Thrown where the real console would wait for ever.
struct HeadlessHalted {};

class HeadlessConsole : public ConsoleBackend {
public:
    // Attaches itself as the console, model reset; detaches when destroyed.
    HeadlessConsole();
    ~HeadlessConsole() override;
    HeadlessConsole(const HeadlessConsole&) = delete;
    HeadlessConsole& operator=(const HeadlessConsole&) = delete;

    // Queue keys: each element is one PC code as getch returns it.
    void type(std::initializer_list<int> codes);
    void type(const std::string& text);
    // Queue an extended key: 0, then its scan code.
    void type_extended(int scan);

    const Screen& screen() const;
    // The text of row (1-25), one char per cell's code.
    std::string row_text(int row) const;

    std::deque<int> keys;
    std::vector<unsigned> tones;
    std::vector<unsigned> pauses;  // each delay's milliseconds
    unsigned presents = 0;
    unsigned keys_read = 0;
    bool halted = false;
    bool closed = false;

    void present(const Screen& screen) override;
    int read_key(const Screen& screen) override;
    void pause(const Screen& screen, unsigned ms) override;
    void tone(unsigned hz) override;
    [[noreturn]] void halt(const Screen& screen) override;
    void close(const Screen& screen) override;
};
