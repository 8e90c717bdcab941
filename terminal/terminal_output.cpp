// The renderer: a copy of what the terminal shows, compared with the model
// row by row and then cell by cell; only the differences are sent, with the
// cheapest cursor motions and rendition changes the terminal's terminfo
// entry offers.
//
// A run of like cells that need writing is weighed first (printed,
// repeated, or erased to the end of the line: what each costs in bytes)
// and then written the cheapest way. Rows that all turn blank are drawn
// both row by row and erased at once, each on a copy of what the terminal
// shows, and the copy that sent fewer bytes is kept.
#include "terminal/terminal_output.h"
#include "console/glyphs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The terminal's rendition as last sent; fg/bg are terminal colour
// numbers, -1 the terminal's default.
struct Pen {
    bool known = false;
    int fg = -1, bg = -1;
    bool bold = false, blink = false, acs = false;
};

// How an attribute looks on this terminal.
struct Style {
    int fg = -1, bg = -1;
    bool bold = false, blink = false;
    bool operator==(const Style&) const = default;
};

// Where the next printed character lands. After the last column of an
// auto-margin terminal with xenl the cursor waits to wrap: printing goes
// on at the next row, but no relative motion can be trusted.
struct Cursor {
    bool known = false;
    int x = 0, y = 0;
    bool wrap_pending = false;

    // Whether the next character printed lands on terminal cell (tx, ty):
    // after a pending wrap, that is the start of the next row.
    bool prints_at(int tx, int ty) const
    {
        return known && (wrap_pending ? tx == 0 && ty == y + 1 : tx == x && ty == y);
    }
    // Whether the cursor stands on (tx, ty) itself, as erasing and the
    // cursor shown at the end of a frame need.
    bool stands_at(int tx, int ty) const { return known && !wrap_pending && x == tx && y == ty; }
};

// What every write changes: the rendition and the cursor.
struct Head {
    Pen pen;
    Cursor cursor;
};

// A run of like cells found at (x, y): the run from the next cell is the
// same one less its first cell, as long as that cell was only printed.
struct Run {
    int x = -1, y = -1, length = 0;
};

// What the terminal is known to show: its rendition and cursor, and the
// cells it shows where known (a row is known once every cell of it shown
// is); with the run found last, which a trial changes as well.
struct Shown {
    Head head;
    Run last_run;
    Cell cells[screen_rows][screen_columns];
    bool known[screen_rows][screen_columns] = {};
    bool row_known[screen_rows] = {};
};

// What a glyph sends: at most 4 bytes of UTF-8, or one byte.
struct GlyphBytes {
    char bytes[4] = {};
    std::uint8_t count = 0;
    std::size_t size() const { return count; }
    char operator[](std::size_t i) const { return bytes[i]; }
    // count copies of the glyph at the end of out, the room made at once.
    void append_to(std::string& out, int copies) const
    {
        if (count == 1) {
            out.append(static_cast<std::size_t>(copies), bytes[0]);
            return;
        }
        // Each copy is written as four bytes, the next one over the rest;
        // the room for the last one's is given back after.
        std::size_t at = out.size(), size = static_cast<std::size_t>(copies) * count;
        out.resize(at + size + sizeof bytes - count);
        char* to = out.data() + at;
        for (int i = 0; i < copies; ++i, to += count)
            std::memcpy(to, bytes, sizeof bytes);
        out.resize(at + size);
    }
};

// A cursor motion, and what it costs in bytes (0: none is needed or the
// terminal has none).
enum class MoveWay { none, address, home, row };
struct Move {
    MoveWay way = MoveWay::none;
    int size = 0;
};

// A way to write a run of like cells, the cells it writes, and what it
// costs in bytes: its own after the rendition, which every way sends
// alike, and where erasing competes the move on to the next cell that
// needs writing.
enum class RunWay { print, repeat, erase_line };
struct RunPlan {
    RunWay way = RunWay::print;
    int cells = 1;
    int cost = -1;  // -1: nothing weighed
};

const std::string no_bytes;

} // namespace

struct TerminalOutput::Renderer {
    Renderer(const TermCaps& caps, bool utf8, const OwnByte& own_byte);
    void fill_glyphs(const OwnByte& own_byte);
    void fill_styles();
    Style style_of(Attribute attr) const;

    // What the cells look like on this terminal, and which need writing.
    bool looks_same(const Cell& a, const Cell& b) const;
    // Whether the cell shows as a blank in the terminal colour bg.
    bool blank_in(const Cell& cell, int bg) const { return glyph_blank_[cell.code] && styles_[cell.attr].bg == bg; }
    bool blank_to_end(const Screen& screen, int x, int y, int bg) const;
    bool is_forbidden(int x, int y) const;
    void find_forbidden();
    bool can_erase(const Style& style) const;
    bool needs_write(const Shown& shown, const Screen& screen, int x, int y) const;

    // The rendition.
    const std::string& reset_bytes(bool bold, bool blink) const;
    // Bring the terminal's rendition to want; most runs keep the one the
    // run before left, which is told here without a call.
    void set_pen(const Style& want, bool blank, Pen& pen, std::string& out) const
    {
        if (!pen_holds(want, blank, pen))
            change_pen(want, blank, pen, out);
    }
    static bool pen_holds(const Style& want, bool blank, const Pen& pen);
    void change_pen(const Style& want, bool blank, Pen& pen, std::string& out) const;
    const std::string& acs_bytes(bool on, const Pen& pen) const;

    // The cursor.
    Move choose_move(const Cursor& from, int tx, int ty) const;
    void put_move(const Move& move, int tx, int ty, std::string& out) const;
    void move_to(Cursor& cursor, int tx, int ty, std::string& out) const;
    Cursor after_printing(int tx, int ty, int count) const;
    int follow_cost(const Shown& shown, const Screen& screen, const Cursor& after, int x, int y) const;

    // Runs of like cells: found, weighed, then written.
    int run_from(const Screen& screen, int x, int y, Shown& shown) const;
    int erase_line_cells(const Screen& screen, int x, int y) const;
    RunPlan choose_run(const Shown& shown, const Screen& screen, int x, int y, int run) const;
    void put_run(const RunPlan& plan, const Cell& cell, int tx, int ty, Head& head, std::string& out) const;
    int write_from(const Screen& screen, int x, int y, Shown& shown, std::string& out) const;
    void mark_shown(Shown& shown, const Screen& screen, int x, int y, int count) const;

    // Rows.
    bool row_unchanged(const Screen& screen, int y, Shown& shown) const;
    void draw_cells(const Screen& screen, int y, Shown& shown, std::string& out) const;
    int blank_rows(const Screen& screen, int y) const;
    void render_blank_rows(const Screen& screen, int y, int rows, Shown& shown, std::string& out) const;
    void erase_rows(const Screen& screen, int y, int rows, Shown& shown, std::string& out) const;

    // Frames, as TerminalOutput offers them.
    void repaint(std::string& out);
    void render(const Screen& screen, std::string& out);
    void finish(std::string& out);
    void set_size(int columns, int rows);
    void invalidate();

    TermCaps entry_;  // the terminal's flags, numbers and texts, as read
    CompiledCaps strings_;  // its strings, ready to send
    bool utf8_;
    GlyphBytes glyph_bytes_[256];
    bool glyph_acs_[256] = {};
    bool glyph_blank_[256] = {};
    std::uint64_t glyph_look_[256] = {};  // equal when two codes send the same bytes the same way
    Style styles_[256];
    std::uint32_t style_look_[256] = {};  // equal when two attributes look alike
    mutable std::string reset_bytes_[2][2];  // back to plain, then [bold][blink]; see reset_bytes
    mutable bool have_reset_bytes_[2][2] = {};

    int term_columns_ = screen_columns, term_rows_ = screen_rows;
    int left_ = 0, top_ = 0;
    int shown_columns_ = screen_columns, shown_rows_ = screen_rows;
    bool notice_ = false;
    bool repaint_ = true;
    int forbidden_x_ = -1, forbidden_y_ = -1;  // the cell is_forbidden names

    Shown shown_;
};

TerminalOutput::Renderer::Renderer(const TermCaps& caps, bool utf8, const OwnByte& own_byte)
    : entry_(caps), strings_(caps), utf8_(utf8)
{
    fill_glyphs(own_byte);
    fill_styles();
    find_forbidden();
}

// What each code sends on this terminal, and which codes look alike.
void TerminalOutput::Renderer::fill_glyphs(const OwnByte& own_byte)
{
    // acsc pairs each VT100 line-drawing character with the one this
    // terminal prints for it while in its alternate character set.
    char acs_map[128] = {};
    const std::string& acsc = entry_.text(Cap::acs_chars);
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
        unsigned char vt100 = static_cast<unsigned char>(acsc[i]);
        if (vt100 < 128)
            acs_map[vt100] = acsc[i + 1];
    }
    bool have_acs = !strings_[Cap::enter_acs].empty() && !strings_[Cap::exit_acs].empty();
    for (int code = 0; code < 256; ++code) {
        const Glyph& glyph = cp437_glyph(static_cast<std::uint8_t>(code));
        GlyphBytes& sent = glyph_bytes_[code];
        int own = !utf8_ && own_byte && glyph.unicode >= 0xA0 ? own_byte(glyph.unicode) : -1;
        if (utf8_) {
            sent.count = static_cast<std::uint8_t>(utf8_encode(code == 0 ? U' ' : glyph.unicode, sent.bytes));
        } else if (own >= 0) {
            sent.bytes[0] = static_cast<char>(own);
            sent.count = 1;
        } else if (have_acs && glyph.acs != 0 && acs_map[static_cast<unsigned char>(glyph.acs)] != 0) {
            sent.bytes[0] = acs_map[static_cast<unsigned char>(glyph.acs)];
            sent.count = 1;
            glyph_acs_[code] = true;
        } else {
            sent.bytes[0] = glyph.ascii != 0 ? glyph.ascii : ' ';
            sent.count = 1;
        }
        glyph_blank_[code] = !glyph_acs_[code] && sent.count == 1 && sent.bytes[0] == ' ';
        std::uint64_t look = std::uint64_t{glyph_acs_[code]} << 40 | std::uint64_t{sent.count} << 32;
        for (size_t i = 0; i < sent.count; ++i)
            look |= std::uint64_t{static_cast<unsigned char>(sent.bytes[i])} << (8 * i);
        glyph_look_[code] = look;
    }
}

// How each attribute looks on this terminal, and which look alike.
void TerminalOutput::Renderer::fill_styles()
{
    for (int attr = 0; attr < 256; ++attr) {
        const Style& style = styles_[attr] = style_of(static_cast<Attribute>(attr));
        style_look_[attr] = static_cast<std::uint32_t>((style.fg + 1) & 0xFFF) << 20
            | static_cast<std::uint32_t>((style.bg + 1) & 0xFFF) << 8 | (style.bold ? 2u : 0u)
            | (style.blink ? 1u : 0u);
    }
}

Style TerminalOutput::Renderer::style_of(Attribute attr) const
{
    Style style;
    int foreground = attr_foreground(attr);
    bool bright = (foreground & 8) != 0;
    int colors = entry_.number(Cap::colors);
    bool colours = colors >= 8;
    if (colours && !strings_[Cap::set_foreground].empty()) {
        style.fg = ansi_colour(foreground & 7);
        // With 16 colours or more, setaf 8-15 are the bright ones.
        if (colors >= 16)
            style.fg += bright ? 8 : 0;
        else
            style.bold = bright;
    } else {
        style.bold = bright;
    }
    if (colours && !strings_[Cap::set_background].empty())
        style.bg = ansi_colour(attr_background(attr));
    style.bold = style.bold && !strings_[Cap::bold].empty();
    style.blink = attr_blink(attr) && !strings_[Cap::blink].empty();
    return style;
}

// Two cells look alike when they send the same glyph in the same style; a
// blank shows only its background.
bool TerminalOutput::Renderer::looks_same(const Cell& a, const Cell& b) const
{
    if (glyph_look_[a.code] != glyph_look_[b.code])
        return false;
    if (glyph_blank_[a.code])
        return styles_[a.attr].bg == styles_[b.attr].bg;
    return style_look_[a.attr] == style_look_[b.attr];
}

// Whether row y of the screen is blank in the terminal colour bg from
// column x to the end of what is shown.
bool TerminalOutput::Renderer::blank_to_end(const Screen& screen, int x, int y, int bg) const
{
    for (; x < shown_columns_; ++x)
        if (!blank_in(screen.cells[y][x], bg))
            return false;
    return true;
}

// Printing into the bottom-right cell of an auto-margin terminal without
// xenl scrolls it; that cell can only be erased.
bool TerminalOutput::Renderer::is_forbidden(int x, int y) const
{
    return x == forbidden_x_ && y == forbidden_y_;
}

// Which screen cell that is, if the screen reaches it; -1 for none.
void TerminalOutput::Renderer::find_forbidden()
{
    forbidden_x_ = forbidden_y_ = -1;
    if (entry_.flag(Cap::auto_margins) && !entry_.flag(Cap::eat_newline_glitch)) {
        forbidden_x_ = term_columns_ - 1 - left_;
        forbidden_y_ = term_rows_ - 1 - top_;
    }
}

// Erasing fills with the current background only on bce terminals
// (terminfo(5)); elsewhere it gives the default one.
bool TerminalOutput::Renderer::can_erase(const Style& style) const
{
    return entry_.flag(Cap::back_color_erase) || style.bg < 0;
}

// Whether screen cell (x, y) needs writing: the terminal may not show it
// as the model has it, and it can be written. Inline, since a frame asks
// it of every cell of each changed row.
inline bool TerminalOutput::Renderer::needs_write(const Shown& shown, const Screen& screen, int x, int y) const
{
    const Cell& cell = screen.cells[y][x];
    // Most cells a frame looks at are the very cell shown.
    if (shown.known[y][x] && (shown.cells[y][x] == cell || looks_same(shown.cells[y][x], cell)))
        return false;
    if (is_forbidden(x, y))
        return glyph_blank_[cell.code] && can_erase(styles_[cell.attr])
            && !strings_[Cap::clr_eol].empty();
    return true;
}

// The bytes that turn everything off and then bold or blink on again:
// terminfo has no way to end bold or blink alone. sgr0 and what stays, or
// sgr when that is shorter; worked out when first needed, since expanding
// sgr through terminfo costs thousands of instructions and most terminals
// never need more than the plain one.
const std::string& TerminalOutput::Renderer::reset_bytes(bool bold, bool blink) const
{
    std::string& bytes = reset_bytes_[bold][blink];
    if (have_reset_bytes_[bold][blink])
        return bytes;
    bytes = strings_[Cap::exit_attributes].bytes();
    if (bold)
        bytes += strings_[Cap::bold].bytes();
    if (blink)
        bytes += strings_[Cap::blink].bytes();
    const std::string& sgr = entry_.text(Cap::set_attributes);
    if (!sgr.empty()) {
        std::string with_sgr = expand_capability(sgr, 0, 0, 0, blink, 0, bold);
        if (with_sgr.size() < bytes.size() || strings_[Cap::exit_attributes].empty())
            bytes = with_sgr;
    }
    have_reset_bytes_[bold][blink] = true;
    return bytes;
}

// Whether the rendition shown already serves want, so that changing it
// would send nothing: a blank needs only its background; any other cell
// bold and blink as they are and each colour it sets.
bool TerminalOutput::Renderer::pen_holds(const Style& want, bool blank, const Pen& pen)
{
    if (!pen.known)
        return false;
    if (blank)
        return pen.bg == want.bg;
    return pen.bold == want.bold && pen.blink == want.blink && (want.fg < 0 || pen.fg == want.fg)
        && (want.bg < 0 || pen.bg == want.bg);
}

// Change the terminal's rendition to want. A blank needs only its
// background; terminfo has no way to end bold or blink alone, so that takes
// sgr0 (or sgr) and setting again what stays.
void TerminalOutput::Renderer::change_pen(const Style& want, bool blank, Pen& pen, std::string& out) const
{
    if (blank && pen.known) {
        if (pen.bg != want.bg) {
            strings_[Cap::set_background].put(out, want.bg);
            pen.bg = want.bg;
        }
        return;
    }
    bool reset = !pen.known || (pen.bold && !want.bold) || (pen.blink && !want.blink);
    if (reset) {
        out += reset_bytes(want.bold, want.blink);
        // SGR 0 (ECMA-48) also restores the default colours and, in
        // terminfo(5), leaves the alternate character set.
        pen = Pen{true, -1, -1, want.bold, want.blink, false};
    } else {
        if (want.bold && !pen.bold)
            out += strings_[Cap::bold].bytes();
        if (want.blink && !pen.blink)
            out += strings_[Cap::blink].bytes();
        pen.bold = want.bold;
        pen.blink = want.blink;
    }
    if (want.fg != pen.fg && want.fg >= 0) {
        strings_[Cap::set_foreground].put(out, want.fg);
        pen.fg = want.fg;
    }
    if (want.bg != pen.bg && want.bg >= 0) {
        strings_[Cap::set_background].put(out, want.bg);
        pen.bg = want.bg;
    }
}

// The bytes that take the terminal in or out of its alternate character
// set, from where the pen has it; none in UTF-8, which never uses it.
const std::string& TerminalOutput::Renderer::acs_bytes(bool on, const Pen& pen) const
{
    if (utf8_ || pen.acs == on)
        return no_bytes;
    return on ? strings_[Cap::enter_acs].bytes() : strings_[Cap::exit_acs].bytes();
}

// The cheapest way to move the cursor from where it is to (tx, ty),
// terminal coordinates from 0. Moves along a row (hpa, cuf, cub1, cr) and
// printing cells again to reach one did not pay for themselves in the
// frames this program sends: where a frame has a gap in a row, printing
// across it or repeating is weighed instead.
Move TerminalOutput::Renderer::choose_move(const Cursor& from, int tx, int ty) const
{
    Move best{MoveWay::address, static_cast<int>(strings_[Cap::cursor_address].size(ty, tx))};
    auto consider = [&best](MoveWay way, size_t size) {
        if (size > 0 && (best.size == 0 || static_cast<int>(size) < best.size))
            best = Move{way, static_cast<int>(size)};
    };
    if (tx == 0 && ty == 0)
        consider(MoveWay::home, strings_[Cap::cursor_home].bytes().size());
    if (!from.known || from.wrap_pending)
        return best;
    if (from.x == tx && from.y == ty)
        return Move{};
    if (from.x == tx && from.y != ty)
        consider(MoveWay::row, strings_[Cap::row_address].size(ty));
    if (best.size == 0)
        best.way = MoveWay::none;
    return best;
}

// Append the bytes of a move chosen by choose_move(from, tx, ty).
void TerminalOutput::Renderer::put_move(const Move& move, int tx, int ty, std::string& out) const
{
    switch (move.way) {
    case MoveWay::none:
        break;
    case MoveWay::address:
        strings_[Cap::cursor_address].put(out, ty, tx);
        break;
    case MoveWay::home:
        out += strings_[Cap::cursor_home].bytes();
        break;
    case MoveWay::row:
        strings_[Cap::row_address].put(out, ty);
        break;
    }
}

// Move the cursor to (tx, ty) the cheapest way.
void TerminalOutput::Renderer::move_to(Cursor& cursor, int tx, int ty, std::string& out) const
{
    put_move(choose_move(cursor, tx, ty), tx, ty, out);
    cursor = Cursor{true, tx, ty, false};
}

// Where the cursor stands after count characters printed from (tx, ty).
Cursor TerminalOutput::Renderer::after_printing(int tx, int ty, int count) const
{
    int last = tx + count - 1;
    bool xenl = entry_.flag(Cap::eat_newline_glitch);
    if (last < term_columns_ - 1)
        return Cursor{true, last + 1, ty, false};
    if (!entry_.flag(Cap::auto_margins))
        return Cursor{true, term_columns_ - 1, ty, false};
    if (ty >= term_rows_ - 1)
        return Cursor{};
    return xenl ? Cursor{true, term_columns_ - 1, ty, true} : Cursor{true, 0, ty + 1, false};
}

// Bytes to reach the next cell that needs writing after screen cell (x, y)
// from where the cursor will be; 0 when it is not near, where any way of
// getting there costs the same.
int TerminalOutput::Renderer::follow_cost(const Shown& shown, const Screen& screen, const Cursor& after, int x,
                                          int y) const
{
    for (int row = y; row < std::min(y + 2, shown_rows_); ++row) {
        for (int column = row == y ? x : 0; column < shown_columns_; ++column) {
            if (!needs_write(shown, screen, column, row))
                continue;
            int tx = left_ + column, ty = top_ + row;
            return after.prints_at(tx, ty) ? 0 : choose_move(after, tx, ty).size;
        }
    }
    return 0;
}

// How many cells from screen cell (x, y) on look like it and need
// writing; for a blank, the blanks of its background.
int TerminalOutput::Renderer::run_from(const Screen& screen, int x, int y, Shown& shown) const
{
    Run& last = shown.last_run;
    int run = 1;
    if (last.y == y && last.x == x - 1 && last.length > 1) {
        run = last.length - 1;
    } else {
        const Cell& cell = screen.cells[y][x];
        bool blank = glyph_blank_[cell.code];
        int bg = styles_[cell.attr].bg;
        while (x + run < shown_columns_ && needs_write(shown, screen, x + run, y)) {
            const Cell& next = screen.cells[y][x + run];
            if (blank ? !blank_in(next, bg) : !(next == cell))
                break;
            ++run;
        }
    }
    last = Run{x, y, run};
    return run;
}

// The cells erasing to the end of the line does from screen cell (x, y):
// the rest of the row, where it is blank in a background erasing gives and
// the screen reaches the terminal's right edge; 0 where it can't.
int TerminalOutput::Renderer::erase_line_cells(const Screen& screen, int x, int y) const
{
    const Cell& cell = screen.cells[y][x];
    const Style& style = styles_[cell.attr];
    if (!glyph_blank_[cell.code] || !can_erase(style) || left_ + shown_columns_ != term_columns_
        || strings_[Cap::clr_eol].empty())
        return 0;
    return blank_to_end(screen, x + 1, y, style.bg) ? shown_columns_ - x : 0;
}

// The cheapest way to write the run of like cells from screen cell (x, y),
// with the rendition set and the cursor where the run's first character
// lands.
RunPlan TerminalOutput::Renderer::choose_run(const Shown& shown, const Screen& screen, int x, int y, int run) const
{
    const Cell& cell = screen.cells[y][x];
    const GlyphBytes& glyph = glyph_bytes_[cell.code];
    const Cursor& cursor = shown.head.cursor;
    int tx = left_ + x, ty = top_ + y;
    int acs = static_cast<int>(acs_bytes(glyph_acs_[cell.code], shown.head.pen).size());
    int erase_cells = erase_line_cells(screen, x, y);
    // Printing and repeating leave the cursor in the same place, so what
    // follows weighs only against erasing, which leaves it elsewhere.
    int follow = erase_cells > 0 ? follow_cost(shown, screen, after_printing(tx, ty, run), x + run, y) : 0;

    RunPlan best;
    auto consider = [&best](const RunPlan& plan) {
        if (best.cost < 0 || plan.cost < best.cost)
            best = plan;
    };
    // The corner that would scroll is written only by erasing.
    if (!is_forbidden(x + run - 1, y)) {
        // Printing that beats repeating the run beats repeating any shorter
        // end of it as well: a glyph costs a byte or more, the count one
        // digit less at most. Blanks are weighed again cell by cell, as
        // erasing from further on may come cheaper.
        consider({RunWay::print, glyph_blank_[cell.code] ? 1 : run,
                  acs + static_cast<int>(glyph.size()) * run + follow});
        // Some emulators take a repeat that ends near the right margin for
        // one that reached it, and wrap early; the last columns are printed.
        const CapString& repeat = strings_[Cap::repeat_char];
        if (run > 1 && glyph.size() == 1 && !repeat.empty() && tx + run <= term_columns_ - 2)
            consider({RunWay::repeat, run,
                      acs + static_cast<int>(repeat.size(static_cast<unsigned char>(glyph[0]), run)) + follow});
    }
    if (erase_cells > 0) {
        // Erasing acts where the cursor stands, which after a pending wrap
        // is not where the next character lands.
        int lead = cursor.stands_at(tx, ty) ? 0 : choose_move(cursor, tx, ty).size;
        Cursor stays{true, tx, ty, false};
        consider({RunWay::erase_line, erase_cells,
                  lead + static_cast<int>(strings_[Cap::clr_eol].bytes().size())
                      + follow_cost(shown, screen, stays, shown_columns_, y)});
    }
    return best;
}

// Write a run of cells like cell from terminal cell (tx, ty) the way
// chosen for it.
void TerminalOutput::Renderer::put_run(const RunPlan& plan, const Cell& cell, int tx, int ty, Head& head,
                                       std::string& out) const
{
    if (plan.way == RunWay::erase_line) {
        if (!head.cursor.stands_at(tx, ty))
            move_to(head.cursor, tx, ty, out);
        out += strings_[Cap::clr_eol].bytes();
        return;
    }
    const GlyphBytes& glyph = glyph_bytes_[cell.code];
    if (const std::string& acs = acs_bytes(glyph_acs_[cell.code], head.pen); !acs.empty()) {
        out += acs;
        head.pen.acs = glyph_acs_[cell.code];
    }
    if (plan.way == RunWay::repeat)
        strings_[Cap::repeat_char].put(out, static_cast<unsigned char>(glyph[0]), plan.cells);
    else
        glyph.append_to(out, plan.cells);
    head.cursor = after_printing(tx, ty, plan.cells);
}

// Write screen cell (x, y), and the like cells after it when one capability
// does them cheaper; the cursor is there. Returns the cells done.
int TerminalOutput::Renderer::write_from(const Screen& screen, int x, int y, Shown& shown, std::string& out) const
{
    const Cell& cell = screen.cells[y][x];
    int run = run_from(screen, x, y, shown);
    // Every way sends the rendition first, and its bytes weigh on none.
    set_pen(styles_[cell.attr], glyph_blank_[cell.code], shown.head.pen, out);
    RunPlan plan = choose_run(shown, screen, x, y, run);
    put_run(plan, cell, left_ + x, top_ + y, shown.head, out);
    mark_shown(shown, screen, x, y, plan.cells);
    return plan.cells;
}

// The terminal now shows count cells of row y from column x as the model has them.
void TerminalOutput::Renderer::mark_shown(Shown& shown, const Screen& screen, int x, int y, int count) const
{
    // Most runs are a cell or two, where calling memcpy and memset would
    // cost more than the copy.
    if (count <= 4) {
        for (int i = 0; i < count; ++i) {
            shown.cells[y][x + i] = screen.cells[y][x + i];
            shown.known[y][x + i] = true;
        }
        return;
    }
    std::memcpy(&shown.cells[y][x], &screen.cells[y][x], count * sizeof(Cell));
    std::fill_n(&shown.known[y][x], count, true);
}

// Whether the terminal shows row y of the screen exactly as the model has
// it, so the row needs no look cell by cell.
bool TerminalOutput::Renderer::row_unchanged(const Screen& screen, int y, Shown& shown) const
{
    if (!shown.row_known[y]) {
        for (int x = 0; x < shown_columns_; ++x)
            if (!shown.known[y][x])
                return false;
        shown.row_known[y] = true;
    }
    return std::memcmp(shown.cells[y], screen.cells[y], shown_columns_ * sizeof(Cell)) == 0;
}

// Write what needs writing in row y, cell by cell.
void TerminalOutput::Renderer::draw_cells(const Screen& screen, int y, Shown& shown, std::string& out) const
{
    for (int x = 0; x < shown_columns_;) {
        if (!needs_write(shown, screen, x, y)) {
            // It looks the same: the copy may as well hold the model's
            // cell, so that the row compares equal next time.
            if (shown.known[y][x])
                shown.cells[y][x] = screen.cells[y][x];
            ++x;
            continue;
        }
        Cursor& cursor = shown.head.cursor;
        if (!cursor.prints_at(left_ + x, top_ + y))
            move_to(cursor, left_ + x, top_ + y, out);
        x += write_from(screen, x, y, shown, out);
    }
}

// How many whole rows from row y on are blank in one background, when
// that many can be erased at once: to the end of the screen (ed), or
// deleted and inserted again blank (dl, il), which leaves the rows below
// where they were. 0 when they can't.
int TerminalOutput::Renderer::blank_rows(const Screen& screen, int y) const
{
    if (left_ != 0 || shown_columns_ != term_columns_ || shown_columns_ <= 0)
        return 0;
    const Cell& first = screen.cells[y][0];
    const Style& style = styles_[first.attr];
    if (!glyph_blank_[first.code] || !can_erase(style))
        return 0;
    int rows = 0;
    while (y + rows < shown_rows_ && blank_to_end(screen, 0, y + rows, style.bg))
        ++rows;
    bool to_bottom = y + rows == shown_rows_ && top_ + shown_rows_ == term_rows_;
    if ((to_bottom && !strings_[Cap::clr_eos].empty())
        || (!strings_[Cap::parm_delete_line].empty() && !strings_[Cap::parm_insert_line].empty()))
        return rows;
    return 0;
}

// Rows y to y + rows - 1 are blank in one background: erase them all at
// once, or draw them row by row, whichever sends fewer bytes.
void TerminalOutput::Renderer::render_blank_rows(const Screen& screen, int y, int rows, Shown& shown,
                                                 std::string& out) const
{
    Shown by_rows = shown;
    std::string rows_bytes;
    for (int row = y; row < y + rows; ++row)
        if (!row_unchanged(screen, row, by_rows))
            draw_cells(screen, row, by_rows, rows_bytes);
    if (rows_bytes.empty()) {
        shown = std::move(by_rows);
        return;
    }
    Shown by_erase = shown;
    std::string erase_bytes;
    erase_rows(screen, y, rows, by_erase, erase_bytes);
    bool erase = erase_bytes.size() < rows_bytes.size();
    shown = std::move(erase ? by_erase : by_rows);
    out += erase ? erase_bytes : rows_bytes;
}

// Erase rows y to y + rows - 1, blank in one background, at once.
void TerminalOutput::Renderer::erase_rows(const Screen& screen, int y, int rows, Shown& shown,
                                          std::string& out) const
{
    int tx = left_, ty = top_ + y;
    // Inserting lines leaves the cursor at the left margin, where it
    // already is.
    move_to(shown.head.cursor, tx, ty, out);
    set_pen(styles_[screen.cells[y][0].attr], true, shown.head.pen, out);
    bool to_bottom = y + rows == shown_rows_ && top_ + shown_rows_ == term_rows_;
    if (to_bottom && !strings_[Cap::clr_eos].empty()) {
        out += strings_[Cap::clr_eos].bytes();
    } else {
        strings_[Cap::parm_delete_line].put(out, rows);
        strings_[Cap::parm_insert_line].put(out, rows);
    }
    for (int row = y; row < y + rows; ++row)
        mark_shown(shown, screen, 0, row, shown_columns_);
}

// Start again from a blank terminal in its default colours.
void TerminalOutput::Renderer::repaint(std::string& out)
{
    Head& head = shown_.head;
    head.pen = Pen{};
    set_pen(Style{}, false, head.pen, out);
    if (!utf8_)
        out += strings_[Cap::enable_acs].bytes();
    if (!strings_[Cap::clear_screen].empty()) {
        // What was on the terminal before must not be one scroll away: the
        // scrollback goes too, after the screen, since some terminals (tmux)
        // keep a cleared screen in their scrollback; the Linux console's E3
        // blanks the screen as well, and the cells come after both.
        out += strings_[Cap::clear_screen].bytes();
        out += strings_[Cap::clear_scrollback].bytes();
        head.cursor = Cursor{true, 0, 0, false};
    } else {
        head.cursor = Cursor{};
    }
    std::fill_n(&shown_.known[0][0], screen_rows * screen_columns, false);
    std::fill_n(shown_.row_known, screen_rows, false);
    if (notice_ && term_columns_ > 1) {
        char text[128];
        std::snprintf(text, sizeof text, "passwrd1 needs an %dx%d terminal (this one is %dx%d)", screen_columns,
                      screen_rows, term_columns_, term_rows_);
        // The last column stays empty: printing there could scroll.
        std::string notice(text, std::min<size_t>(std::char_traits<char>::length(text), term_columns_ - 1));
        move_to(head.cursor, 0, term_rows_ - 1, out);
        out += notice;
        head.cursor = Cursor{true, static_cast<int>(notice.size()), term_rows_ - 1, false};
    }
    out += strings_[Cap::cursor_normal].bytes();
    repaint_ = false;
}

// Bring the terminal to the model: the rows that changed, then the cursor.
void TerminalOutput::Renderer::render(const Screen& screen, std::string& out)
{
    if (repaint_)
        repaint(out);
    shown_.last_run = Run{};
    for (int y = 0; y < shown_rows_;) {
        if (row_unchanged(screen, y, shown_)) {
            ++y;
            continue;
        }
        int rows = blank_rows(screen, y);
        if (rows > 1) {
            render_blank_rows(screen, y, rows, shown_, out);
            y += rows;
        } else {
            draw_cells(screen, y, shown_, out);
            ++y;
        }
    }
    if (shown_columns_ <= 0 || shown_rows_ <= 0)
        return;
    int x = std::clamp(screen.column, 1, screen_columns) - 1;
    int y = std::clamp(screen.row, 1, screen_rows) - 1;
    int tx = left_ + std::min(x, shown_columns_ - 1);
    int ty = top_ + std::min(y, shown_rows_ - 1);
    Cursor& cursor = shown_.head.cursor;
    if (!cursor.stands_at(tx, ty))
        move_to(cursor, tx, ty, out);
}

// Colours reset, the cursor at column 1 of the last row shown (the
// notice's, where there is one), then a new line: what comes after the
// program starts on a clean row, as a PC's prompt did after a program.
void TerminalOutput::Renderer::finish(std::string& out)
{
    Head& head = shown_.head;
    if (!utf8_ && (!head.pen.known || head.pen.acs))
        out += strings_[Cap::exit_acs].bytes();
    out += strings_[Cap::exit_attributes].bytes();
    head.pen = Pen{true, -1, -1, false, false, false};
    int row = notice_ || shown_rows_ <= 0 ? std::max(0, term_rows_ - 1) : top_ + shown_rows_ - 1;
    // Where the last frame left the cursor it stays.
    if (!head.cursor.stands_at(0, row))
        strings_[Cap::cursor_address].put(out, row, 0);
    // On the terminal's last row the line feed scrolls it up by one.
    out += "\r\n";
    head.cursor = Cursor{true, 0, std::min(row + 1, std::max(0, term_rows_ - 1)), false};
    out += strings_[Cap::cursor_normal].bytes();
    // What the terminal shows may have moved.
    repaint_ = true;
}

// Where the screen sits on a terminal of this size, and how much of it
// is shown; the next frame repaints.
void TerminalOutput::Renderer::set_size(int columns, int rows)
{
    term_columns_ = std::max(0, columns);
    term_rows_ = std::max(0, rows);
    notice_ = term_columns_ > 0 && term_rows_ > 0 && (term_columns_ < screen_columns || term_rows_ < screen_rows);
    int rows_for_screen = notice_ ? term_rows_ - 1 : term_rows_;
    shown_columns_ = std::min(screen_columns, term_columns_);
    shown_rows_ = std::min(screen_rows, rows_for_screen);
    left_ = std::max(0, (term_columns_ - screen_columns) / 2);
    top_ = std::max(0, (rows_for_screen - screen_rows) / 2);
    find_forbidden();
    invalidate();
}

// Forget what the terminal shows.
void TerminalOutput::Renderer::invalidate()
{
    repaint_ = true;
    shown_.head = Head{};
}

TerminalOutput::TerminalOutput(const TermCaps& caps, bool utf8, const OwnByte& own_byte)
    : renderer_(std::make_unique<Renderer>(caps, utf8, own_byte))
{
}

TerminalOutput::~TerminalOutput() = default;

int TerminalOutput::left() const { return renderer_->left_; }
int TerminalOutput::top() const { return renderer_->top_; }
int TerminalOutput::shown_columns() const { return renderer_->shown_columns_; }
int TerminalOutput::shown_rows() const { return renderer_->shown_rows_; }

void TerminalOutput::set_size(int columns, int rows) { renderer_->set_size(columns, rows); }
void TerminalOutput::invalidate() { renderer_->invalidate(); }
void TerminalOutput::render(const Screen& screen, std::string& out) { renderer_->render(screen, out); }
void TerminalOutput::finish(std::string& out) { renderer_->finish(out); }
