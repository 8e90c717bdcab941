// Fuzzes the console model under any sequence of console calls and codes,
// the entry field included, and the terminal output that shows it.
//
// Input: operations, each an opcode byte and its arguments:
//   0 clrscr; 1 gotoxy(x, y) from two signed 16-bit values; 2 textcolor and
//   3 textbackground of a signed byte; 4 cprintf of a format of up to 32
//   bytes with sixteen %c arguments; 5 get_password into a user-sized
//   buffer with queued keys; 6 render the model to an emulated terminal and
//   compare; 7 change the terminal's size. Only the first 512 bytes and
//   three renders count; one more render shows where the input ended.
//
// Checks: the cursor is always on the screen; the entry field never writes
// past the seventeen places an entry takes; after every render the emulated
// terminal shows the model cell for cell.
#include "console/console.h"
#include "console/headless.h"
#include "terminal/terminal_output.h"
#include "access/access.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/vterm_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

// The renderer's capabilities for xterm-256color.
const TermCaps& xterm_caps()
{
    static const TermCaps caps = [] {
        int null_fd = open("/dev/null", O_WRONLY);
        check(terminfo_load("xterm-256color", null_fd));
        return term_caps_from_terminfo();
    }();
    return caps;
}

// An input is a handful of frames and what leads up to them: many short
// inputs find more in a given time than a few long ones.
constexpr std::size_t max_input_bytes = 512;
constexpr int max_frames = 3;

// Terminal sizes to show the screen on: equal, larger, smaller.
constexpr int sizes[][2] = {{80, 25}, {100, 30}, {81, 26}, {60, 20}, {80, 24}, {79, 25}, {2, 2}};

struct View {
    int columns = 80, rows = 25;
    TerminalOutput output{xterm_caps(), true};
    EmulatedTerminal terminal{80, 25};
    Screen compared;          // the model as last compared
    bool compare_all = true;  // after a resize, every row
    int frames = 0;

    void resize(int c, int r)
    {
        output.set_size(c, r);
        if (c != columns || r != rows)
            terminal.resize(c, r);
        columns = c;
        rows = r;
        compare_all = true;
    }

    // Show the model and require the terminal to hold it. The rows neither
    // the model nor the terminal changed held it after the last frame.
    void render_and_compare(const Screen& screen)
    {
        std::string bytes;
        output.render(screen, bytes);
        terminal.push(bytes);
        ++frames;
        ShowRules rules;
        rules.left = output.left();
        rules.top = output.top();
        rules.columns = output.shown_columns();
        rules.rows = output.shown_rows();
        rules.notice_row = (columns < screen_columns || rows < screen_rows) ? rows - 1 : -1;
        std::vector<bool> changed = terminal.changed_rows();
        for (int row = 0; row < rules.rows && rules.top + row < rows; ++row)
            if (compare_all || std::memcmp(screen.cells[row], compared.cells[row], sizeof screen.cells[row]) != 0)
                changed[rules.top + row] = true;
        std::string difference = compare_screen(screen, terminal, rules, changed);
        if (!difference.empty()) {
            std::fprintf(stderr, "%dx%d terminal: %s\n", columns, rows, difference.c_str());
            std::abort();
        }
        terminal.forget_changes();
        compared = screen;
        compare_all = false;
    }
};

void check_cursor(const Screen& screen)
{
    check(screen.column >= 1 && screen.column <= screen_columns && screen.row >= 1 && screen.row <= screen_rows);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    HeadlessConsole console;
    View view;
    Input in{data, std::min(size, max_input_bytes)};
    while (in.more() && view.frames < max_frames) {
        switch (in.byte() % 8) {
        case 0:
            clrscr();
            break;
        case 1: {
            int x = static_cast<std::int16_t>(in.word());
            int y = static_cast<std::int16_t>(in.word());
            gotoxy(x, y);
            break;
        }
        case 2:
            textcolor(static_cast<std::int8_t>(in.byte()));
            break;
        case 3:
            textbackground(static_cast<std::int8_t>(in.byte()));
            break;
        case 4: {
            // At most 32 bytes: no more "%c" fit than there are arguments.
            char format[33] = {};
            std::size_t length = in.byte() % 33;
            for (std::size_t i = 0; i < length && in.more(); ++i)
                format[i] = static_cast<char>(in.byte());
            int a[16];
            for (int& arg : a)
                arg = static_cast<std::int8_t>(in.byte()) * 3;
            cprintf(format, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13],
                    a[14], a[15]);
            break;
        }
        case 5: {
            int tag = in.byte() & 1;
            for (int keys = in.byte() % 24; keys > 0 && in.more(); --keys)
                console.type({in.byte()});
            char user[18 + 8];
            std::memset(user, 0x5A, sizeof user);
            try {
                get_password(user, tag);
                check(std::memchr(user, 0, 17) != nullptr);
            } catch (const HeadlessKeysExhausted&) {
            }
            for (std::size_t i = 17; i < sizeof user; ++i)
                check(user[i] == 0x5A);
            console.keys.clear();
            break;
        }
        case 6:
            view.render_and_compare(console.screen());
            break;
        default: {
            const int* size_pair = sizes[in.byte() % std::size(sizes)];
            view.resize(size_pair[0], size_pair[1]);
            break;
        }
        }
        check_cursor(console.screen());
    }
    view.render_and_compare(console.screen());
    return 0;
}
