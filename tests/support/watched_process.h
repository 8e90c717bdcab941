// A process on a pseudo-terminal with an emulated terminal showing what it
// writes, for tests that wait for a screen or a line of text.
#pragma once

#include "tests/support/pty_process.h"
#include "tests/support/vterm_screen.h"

#include <string>

class Watched {
public:
    explicit Watched(const PtyProcess::Options& options) : process(options), terminal(options.columns, options.rows) {}

    // Read until the terminal shows model: "" then, else how it differs.
    std::string await_screen(const Screen& model, int max_ms = 15000);
    // Read until a row of the terminal holds text.
    bool await_text(const std::string& text, int max_ms = 15000);
    // Whether a row of the terminal holds text now, after what was read.
    bool shows_text(const std::string& text);

    PtyProcess process;
    EmulatedTerminal terminal;

private:
    void feed();
    std::size_t fed_ = 0;
};
