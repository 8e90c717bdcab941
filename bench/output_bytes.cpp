// Bytes the terminal layer sends for a whole frame, an unchanged flush and
// small changes, beside the least each frame needs and beside what ncurses
// sends for the same frames, on xterm-256color in a UTF-8 locale.
//
// The least of a frame: the bytes of its glyphs, one attribute change (the
// cheapest terminfo offers) wherever the attribute changes along the
// drawing order, and one cursor move to each run of changed cells and one
// to the cursor's place. Goals: never more than ncurses, a whole frame
// within 1.15 times the least, nothing for an unchanged flush. Exits 1 when
// a goal is missed.
#include "access/access.h"
#include "bench/title_frame.h"
#include "console/backend.h"
#include "console/glyphs.h"
#include "console/headless.h"
#include "terminal/terminal_output.h"
#include "screens/screens.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const term_name = "xterm-256color";

// Set up terminfo for term_name; the capabilities (defined at the end).
TermCaps load_caps();

// ncurses, driven through its screen management: one frame drawn and
// refreshed; the bytes that refresh sent (defined at the end).
class NcursesCounter {
public:
    NcursesCounter();
    ~NcursesCounter();
    // Draw the model into ncurses' screen and refresh; bytes sent.
    long show(const Screen& screen, bool from_scratch);

private:
    void* out_ = nullptr;
};

// A capability expanded with parameters 1 and 2 (the rest 0).
std::string expand(const TermCaps& caps, Cap cap, int p1 = 0, int p2 = 0)
{
    return expand_capability(caps.text(cap), p1, p2);
}

// The cheapest change from attribute from (or from nothing known, when
// first) to attribute to, on a terminal of 16 colours or more.
size_t attribute_change(const TermCaps& caps, Attribute from, Attribute to, bool first)
{
    int fg = ansi_colour(attr_foreground(to));
    int bg = ansi_colour(attr_background(to));
    size_t colours_from_scratch
        = expand(caps, Cap::set_foreground, fg).size() + expand(caps, Cap::set_background, bg).size();
    size_t blink = caps.text(Cap::blink).size();
    if (first)
        return colours_from_scratch + (attr_blink(to) ? blink : 0);
    if (attr_blink(from) && !attr_blink(to)) {
        size_t by_sgr0 = caps.text(Cap::exit_attributes).size();
        size_t by_sgr = expand(caps, Cap::set_attributes).size();
        return std::min(by_sgr0, by_sgr) + colours_from_scratch;
    }
    size_t cost = attr_blink(to) && !attr_blink(from) ? blink : 0;
    if (attr_foreground(to) != attr_foreground(from))
        cost += expand(caps, Cap::set_foreground, fg).size();
    if (attr_background(to) != attr_background(from))
        cost += expand(caps, Cap::set_background, bg).size();
    return cost;
}

// The least bytes that bring a terminal showing before (nullptr: nothing
// known) to after, and the terminal's attribute from last_attr.
size_t least_bytes(const TermCaps& caps, const Screen* before, const Screen& after, Attribute last_attr,
                   int cursor_column, int cursor_row)
{
    size_t bytes = 0;
    bool first = before == nullptr;
    Attribute attr = last_attr;
    int at_column = before ? cursor_column : -1, at_row = before ? cursor_row : -1;
    for (int row = 0; row < screen_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            const Cell& cell = after.cells[row][column];
            if (before && before->cells[row][column] == cell)
                continue;
            if (column != at_column || row != at_row)
                bytes += expand(caps, Cap::cursor_address, row, column).size();
            if (first || cell.attr != attr)
                bytes += attribute_change(caps, attr, cell.attr, first);
            first = false;
            attr = cell.attr;
            bytes += utf8_length(cell.code == 0 ? U' ' : cp437_glyph(cell.code).unicode);
            at_column = column + 1;
            at_row = row;
            if (at_column == screen_columns) {
                at_column = 0;
                ++at_row;
            }
        }
    }
    if (at_column != after.column - 1 || at_row != after.row - 1)
        bytes += expand(caps, Cap::cursor_address, after.row - 1, after.column - 1).size();
    return bytes;
}

// Every code, colour and blink mixed at random: the worst case.
Screen random_screen()
{
    Screen screen;
    unsigned state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    Attribute attr = start_attribute;
    for (auto& row : screen.cells)
        for (Cell& cell : row) {
            if (next() % 5 == 0)
                attr = static_cast<Attribute>(next());
            cell = {static_cast<std::uint8_t>(next()), attr};
        }
    screen.column = 40;
    screen.row = 12;
    return screen;
}

// With BENCH_DUMP set, the bytes each side sends go to standard error.
void dump(const char* who, const std::string& bytes)
{
    if (!std::getenv("BENCH_DUMP"))
        return;
    std::fprintf(stderr, "%s: ", who);
    for (unsigned char c : bytes)
        std::fprintf(stderr, c < 32 ? "\\x%02x" : "%c", c);
    std::fprintf(stderr, "\n");
}

struct Row {
    std::string frame;
    long ours, least, ncurses;
    bool whole;
};

} // namespace

int main()
{
    TermCaps caps = load_caps();
    std::vector<Row> rows;

    for (bool title : {true, false}) {
        Screen screen = title ? title_frame() : random_screen();
        std::string name = title ? "title screen" : "random mix";

        TerminalOutput output(caps, true);
        output.set_size(screen_columns, screen_rows);
        NcursesCounter ncurses;

        std::string bytes;
        output.render(screen, bytes);
        dump("ours", bytes);
        long least = static_cast<long>(least_bytes(caps, nullptr, screen, start_attribute, 0, 0));
        rows.push_back({name + ": whole frame", static_cast<long>(bytes.size()), least, ncurses.show(screen, true), true});

        bytes.clear();
        output.render(screen, bytes);
        rows.push_back({name + ": unchanged", static_cast<long>(bytes.size()), 0, ncurses.show(screen, false), false});

        // One cell typed at the cursor, which moves on by one.
        Screen typed = screen;
        typed.at(typed.column, typed.row) = {'*', make_attribute(15, 1)};
        typed.column += 1;
        bytes.clear();
        output.render(typed, bytes);
        dump("ours", bytes);
        Attribute last = screen.cells[screen_rows - 1][screen_columns - 1].attr;
        least = static_cast<long>(least_bytes(caps, &screen, typed, last, screen.column - 1, screen.row - 1));
        rows.push_back({name + ": one cell at cursor", static_cast<long>(bytes.size()), least, ncurses.show(typed, false), false});

        // One cell far from the cursor, which stays.
        Screen far = typed;
        far.at(70, 22) = {'!', static_cast<Attribute>(far.at(70, 22).attr ^ 0x8C)};
        bytes.clear();
        output.render(far, bytes);
        dump("ours", bytes);
        least = static_cast<long>(least_bytes(caps, &typed, far, make_attribute(15, 1), typed.column - 1, typed.row - 1));
        rows.push_back({name + ": one cell far off", static_cast<long>(bytes.size()), least, ncurses.show(far, false), false});
    }

    // Frames the program sends after the title screen: the next attempts'
    // boxes, the alert over the third, and the screen cleared before the
    // program ends.
    {
        Screen title = title_frame();
        HeadlessConsole console;
        console_screen() = title;
        display_screen(2);
        Screen second = console.screen();
        display_screen(3);
        Screen third = console.screen();
        lock_alert(0);
        Screen alert = console.screen();
        color();
        Screen cleared = console.screen();

        TerminalOutput output(caps, true);
        output.set_size(screen_columns, screen_rows);
        NcursesCounter ncurses;
        std::string bytes;
        output.render(title, bytes);
        ncurses.show(title, true);
        Screen before = title;
        for (auto [name, after] : {std::pair{"second attempt", second}, std::pair{"third attempt", third},
                                   std::pair{"the alert", alert}, std::pair{"cleared to exit", cleared}}) {
            bytes.clear();
            output.render(after, bytes);
            dump("ours", bytes);
            Attribute last = before.cells[screen_rows - 1][screen_columns - 1].attr;
            long least = static_cast<long>(
                least_bytes(caps, &before, after, last, before.column - 1, before.row - 1));
            rows.push_back({std::string("title screen, then ") + name, static_cast<long>(bytes.size()), least,
                            ncurses.show(after, false), false});
            before = after;
        }
    }

    bool met = true;
    std::printf("%-36s %8s %8s %8s %10s\n", "frame (xterm-256color, UTF-8)", "ours", "least", "ncurses", "ours/least");
    for (const Row& row : rows) {
        char ratio[16] = "-";
        if (row.least > 0)
            std::snprintf(ratio, sizeof ratio, "%.3f", static_cast<double>(row.ours) / static_cast<double>(row.least));
        bool ok = row.ours <= row.ncurses && (row.least > 0 || row.ours == 0)
            && (!row.whole || row.ours <= row.least * 115 / 100);
        met = met && ok;
        std::printf("%-36s %8ld %8ld %8ld %10s%s\n", row.frame.c_str(), row.ours, row.least, row.ncurses, ratio,
                    ok ? "" : "  <- goal missed");
    }
    std::printf("%s\n", met ? "all goals met" : "goal missed");
    return met ? 0 : 1;
}

// ncurses' header last: its macros (clear, move ...) would clash with the
// names above.
#include <clocale>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace {

TermCaps load_caps()
{
    std::setlocale(LC_ALL, "C.UTF-8");
    int null_fd = open("/dev/null", O_WRONLY);
    if (!terminfo_load(term_name, null_fd)) {
        std::fprintf(stderr, "no terminfo entry for %s\n", term_name);
        std::exit(2);
    }
    return term_caps_from_terminfo();
}

NcursesCounter::NcursesCounter()
{
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    FILE* out = tmpfile();
    FILE* in = fopen("/dev/null", "r");
    out_ = out;
    SCREEN* screen = newterm(term_name, out, in);
    set_term(screen);
    start_color();
    // The terminal's own colours as pair 0: ncurses' cheapest way to end
    // a refresh.
    use_default_colors();
    for (int foreground = 0; foreground < 16; ++foreground)
        for (int background = 0; background < 8; ++background)
            init_pair(static_cast<short>(1 + foreground * 8 + background),
                      static_cast<short>(ansi_colour(foreground)), static_cast<short>(ansi_colour(background)));
    // What ncurses sends to take the terminal over is not part of a frame.
    refresh();
}

NcursesCounter::~NcursesCounter()
{
    endwin();
}

long NcursesCounter::show(const Screen& screen, bool from_scratch)
{
    for (int row = 0; row < screen_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            const Cell& cell = screen.cells[row][column];
            wchar_t text[2] = {static_cast<wchar_t>(cell.code == 0 ? U' ' : cp437_glyph(cell.code).unicode), 0};
            short pair = static_cast<short>(1 + attr_foreground(cell.attr) * 8 + attr_background(cell.attr));
            cchar_t wide;
            setcchar(&wide, text, attr_blink(cell.attr) ? A_BLINK : A_NORMAL, pair, nullptr);
            mvadd_wch(row, column, &wide);
        }
    }
    move(screen.row - 1, screen.column - 1);
    if (from_scratch)
        clearok(curscr, TRUE);
    FILE* out = static_cast<FILE*>(out_);
    fflush(out);
    struct stat before;
    fstat(fileno(out), &before);
    refresh();
    fflush(out);
    struct stat after;
    fstat(fileno(out), &after);
    std::string sent(static_cast<size_t>(after.st_size - before.st_size), '\0');
    if (pread(fileno(out), sent.data(), sent.size(), before.st_size) == static_cast<ssize_t>(sent.size()))
        dump("ncurses", sent);
    return static_cast<long>(after.st_size - before.st_size);
}

} // namespace
