// Waiting on what a process in a pseudo-terminal shows.
#include "tests/support/watched_process.h"

#include "tests/support/expected_screen.h"
#include "tests/support/proc.h"

std::string Watched::await_screen(const Screen& model, int max_ms)
{
    long start = now_ms();
    for (;;) {
        feed();
        std::string difference = compare_screen(model, terminal, ShowRules{});
        if (difference.empty() || now_ms() - start >= max_ms)
            return difference;
        process.read_until_quiet(20, 100);
    }
}

bool Watched::await_text(const std::string& text, int max_ms)
{
    long start = now_ms();
    for (;;) {
        if (shows_text(text))
            return true;
        if (now_ms() - start >= max_ms)
            return false;
        process.read_until_quiet(20, 100);
    }
}

bool Watched::shows_text(const std::string& text)
{
    feed();
    for (int row = 0; row < terminal.rows(); ++row)
        if (terminal.row_text(row).find(text) != std::string::npos)
            return true;
    return false;
}

void Watched::feed()
{
    const std::string& all = process.output();
    terminal.push(all.substr(fed_));
    fed_ = all.size();
}
