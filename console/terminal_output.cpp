// The renderer: a copy of what the terminal shows, compared with the model
// cell by cell; only the differences are sent, with the cheapest cursor
// motions and rendition changes the terminal's terminfo entry offers.
#include "console/terminal_output.h"
#include "console/glyphs.h"

#include <algorithm>
#include <cstdio>

namespace {

// PC colour numbers to ANSI ones: the PC counts blue, green, red as bits
// 0, 1, 2; ANSI (ECMA-48 SGR 30-37) counts red, green, blue.
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A cursor move seldom costs more than this many bytes (cup to row 25,
// column 80 is 8), so rewriting more cells than this to reach one is not
// worth weighing.
constexpr int longest_rewrite = 8;

// Append a capability's string, padding as terminfo(5) asks.
void put_string(std::string& out, const char* value);
// A parameterised capability's string for these parameters.
const char* expand(const std::string& cap, int p1, int p2 = 0, int p3 = 0, int p4 = 0, int p5 = 0, int p6 = 0,
                   int p7 = 0, int p8 = 0, int p9 = 0);

void put(std::string& out, const std::string& cap)
{
    put_string(out, cap.c_str());
}

void put(std::string& out, const std::string& cap, int p1)
{
    if (!cap.empty())
        put_string(out, expand(cap, p1));
}

void put(std::string& out, const std::string& cap, int p1, int p2)
{
    if (!cap.empty())
        put_string(out, expand(cap, p1, p2));
}

std::string utf8_encode(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The renderer's capabilities from a terminfo lookup, by terminfo name.
TermCaps caps_from(std::string (*text)(const char*), int (*number)(const char*), bool (*flag)(const char*))
{
    TermCaps caps;
    caps.cursor_address = text("cup");
    caps.exit_attributes = text("sgr0");
    caps.bold = text("bold");
    caps.blink = text("blink");
    caps.set_foreground = text("setaf");
    caps.set_background = text("setab");
    caps.enter_acs = text("smacs");
    caps.exit_acs = text("rmacs");
    caps.acs_chars = text("acsc");
    caps.clear_screen = text("clear");
    caps.cursor_normal = text("cnorm");
    caps.colors = std::max(0, number("colors"));
    caps.auto_margins = flag("am");
    caps.eat_newline_glitch = flag("xenl");
    caps.set_attributes = text("sgr");
    caps.enable_acs = text("enacs");
    caps.cursor_home = text("home");
    caps.column_address = text("hpa");
    caps.row_address = text("vpa");
    caps.carriage_return = text("cr");
    caps.cursor_right = text("cuf1");
    caps.parm_right_cursor = text("cuf");
    caps.cursor_left = text("cub1");
    caps.erase_chars = text("ech");
    caps.clr_eol = text("el");
    caps.repeat_char = text("rep");
    caps.back_color_erase = flag("bce");
    return caps;
}

} // namespace

TerminalOutput::TerminalOutput(const TermCaps& caps, bool utf8)
    : caps_(caps), utf8_(utf8)
{
    // acsc pairs each VT100 line-drawing character with the one this
    // terminal prints for it while in its alternate character set.
    const std::string& acsc = caps_.acs_chars;
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
        unsigned char vt100 = static_cast<unsigned char>(acsc[i]);
        if (vt100 < 128)
            acs_map_[vt100] = acsc[i + 1];
    }
    bool have_acs = !caps_.enter_acs.empty() && !caps_.exit_acs.empty();
    for (int code = 0; code < 256; ++code) {
        const Glyph& glyph = cp437_glyph(static_cast<std::uint8_t>(code));
        std::string& bytes = glyph_bytes_[code];
        if (utf8_) {
            bytes = utf8_encode(code == 0 ? U' ' : glyph.unicode);
        } else if (have_acs && glyph.acs != 0 && acs_map_[static_cast<unsigned char>(glyph.acs)] != 0) {
            bytes = acs_map_[static_cast<unsigned char>(glyph.acs)];
            glyph_acs_[code] = true;
        } else {
            bytes = glyph.ascii != 0 ? glyph.ascii : ' ';
        }
        glyph_blank_[code] = !glyph_acs_[code] && bytes == " ";
    }
    for (int attr = 0; attr < 256; ++attr)
        styles_[attr] = style_of(static_cast<Attribute>(attr));
}

TerminalOutput::Style TerminalOutput::style_of(Attribute attr) const
{
    Style style;
    int foreground = attr_foreground(attr);
    bool bright = (foreground & 8) != 0;
    bool colours = caps_.colors >= 8;
    if (colours && !caps_.set_foreground.empty()) {
        style.fg = ansi_colour[foreground & 7];
        // With 16 colours or more, setaf 8-15 are the bright ones.
        if (caps_.colors >= 16)
            style.fg += bright ? 8 : 0;
        else
            style.bold = bright;
    } else {
        style.bold = bright;
    }
    if (colours && !caps_.set_background.empty())
        style.bg = ansi_colour[attr_background(attr)];
    style.bold = style.bold && !caps_.bold.empty();
    style.blink = attr_blink(attr) && !caps_.blink.empty();
    return style;
}

// Two cells look alike when they send the same glyph in the same style; a
// blank shows only its background.
bool TerminalOutput::looks_same(const Cell& a, const Cell& b) const
{
    if (glyph_bytes_[a.code] != glyph_bytes_[b.code] || glyph_acs_[a.code] != glyph_acs_[b.code])
        return false;
    if (glyph_blank_[a.code])
        return styles_[a.attr].bg == styles_[b.attr].bg;
    return styles_[a.attr] == styles_[b.attr];
}

// Printing into the bottom-right cell of an auto-margin terminal without
// xenl scrolls it; that cell can only be erased.
bool TerminalOutput::is_forbidden(int x, int y) const
{
    return caps_.auto_margins && !caps_.eat_newline_glitch && left_ + x == term_columns_ - 1
        && top_ + y == term_rows_ - 1;
}

// Erasing fills with the current background only on bce terminals
// (terminfo(5)); elsewhere it gives the default one.
bool TerminalOutput::can_erase(const Style& style) const
{
    return caps_.back_color_erase || style.bg < 0;
}

bool TerminalOutput::needs_write(const Screen& screen, int x, int y) const
{
    const ShownCell& shown = shown_[y][x];
    const Cell& cell = screen.cells[y][x];
    if (shown.known && looks_same(shown.cell, cell))
        return false;
    if (is_forbidden(x, y))
        return glyph_blank_[cell.code] && can_erase(styles_[cell.attr])
            && (!caps_.erase_chars.empty() || !caps_.clr_eol.empty());
    return true;
}

// Bring the terminal's rendition to want. A blank needs only its
// background; terminfo has no way to end bold or blink alone, so that takes
// sgr0 (or sgr) and setting again what stays.
void TerminalOutput::set_pen(const Style& want, bool blank, Pen& pen, std::string& out) const
{
    if (blank && pen.known) {
        if (pen.bg != want.bg) {
            put(out, caps_.set_background, want.bg);
            pen.bg = want.bg;
        }
        return;
    }
    bool reset = !pen.known || (pen.bold && !want.bold) || (pen.blink && !want.blink);
    if (reset) {
        std::string with_sgr0;
        put(with_sgr0, caps_.exit_attributes);
        if (want.bold)
            put(with_sgr0, caps_.bold);
        if (want.blink)
            put(with_sgr0, caps_.blink);
        if (!caps_.set_attributes.empty()) {
            std::string with_sgr;
            put_string(with_sgr, expand(caps_.set_attributes, 0, 0, 0, want.blink ? 1 : 0, 0, want.bold ? 1 : 0));
            if (with_sgr.size() < with_sgr0.size() || caps_.exit_attributes.empty())
                with_sgr0 = with_sgr;
        }
        out += with_sgr0;
        // SGR 0 (ECMA-48) also restores the default colours and, in
        // terminfo(5), leaves the alternate character set.
        pen = Pen{true, -1, -1, want.bold, want.blink, false};
    } else {
        if (want.bold && !pen.bold)
            put(out, caps_.bold);
        if (want.blink && !pen.blink)
            put(out, caps_.blink);
        pen.bold = want.bold;
        pen.blink = want.blink;
    }
    if (want.fg != pen.fg && want.fg >= 0) {
        put(out, caps_.set_foreground, want.fg);
        pen.fg = want.fg;
    }
    if (want.bg != pen.bg && want.bg >= 0) {
        put(out, caps_.set_background, want.bg);
        pen.bg = want.bg;
    }
}

void TerminalOutput::set_acs(bool on, Pen& pen, std::string& out) const
{
    if (utf8_ || pen.acs == on)
        return;
    put(out, on ? caps_.enter_acs : caps_.exit_acs);
    pen.acs = on;
}

// The cheapest bytes that move the cursor from where it is to (tx, ty),
// terminal coordinates from 0.
std::string TerminalOutput::move_bytes(const Cursor& from, int tx, int ty) const
{
    std::string best;
    put(best, caps_.cursor_address, ty, tx);
    auto consider = [&best](const std::string& candidate) {
        if (!candidate.empty() && (best.empty() || candidate.size() < best.size()))
            best = candidate;
    };
    if (tx == 0 && ty == 0)
        consider(caps_.cursor_home);
    if (!from.known || from.wrap_pending)
        return best;
    if (from.x == tx && from.y == ty)
        return {};
    std::string s;
    if (from.y == ty) {
        put(s, caps_.column_address, tx);
        consider(s);
        if (tx > from.x) {
            s.clear();
            if (tx == from.x + 1)
                put(s, caps_.cursor_right);
            consider(s);
            s.clear();
            put(s, caps_.parm_right_cursor, tx - from.x);
            consider(s);
        } else {
            s.clear();
            if (from.x - tx <= longest_rewrite && !caps_.cursor_left.empty())
                for (int i = from.x; i > tx; --i)
                    put(s, caps_.cursor_left);
            consider(s);
            if (!caps_.carriage_return.empty()) {
                s.clear();
                put(s, caps_.carriage_return);
                if (tx == 1 && !caps_.cursor_right.empty())
                    put(s, caps_.cursor_right);
                else if (tx > 0)
                    put(s, caps_.parm_right_cursor, tx);
                if (tx == 0 || s.size() > caps_.carriage_return.size())
                    consider(s);
            }
        }
    } else if (from.x == tx) {
        put(s, caps_.row_address, ty);
        consider(s);
    }
    return best;
}

// Where the cursor stands after count characters printed from (tx, ty).
void TerminalOutput::advance(Cursor& cursor, int tx, int ty, int count) const
{
    int last = tx + count - 1;
    if (last < term_columns_ - 1)
        cursor = Cursor{true, last + 1, ty, false};
    else if (!caps_.auto_margins)
        cursor = Cursor{true, term_columns_ - 1, ty, false};
    else if (caps_.eat_newline_glitch && ty < term_rows_ - 1)
        cursor = Cursor{true, term_columns_ - 1, ty, true};
    else if (!caps_.eat_newline_glitch && ty < term_rows_ - 1)
        cursor = Cursor{true, 0, ty + 1, false};
    else
        cursor = Cursor{};
}

void TerminalOutput::print_cell(const Cell& cell, Pen& pen, Cursor& cursor, int tx, int ty,
                                std::string& out) const
{
    set_pen(styles_[cell.attr], glyph_blank_[cell.code], pen, out);
    set_acs(glyph_acs_[cell.code], pen, out);
    out += glyph_bytes_[cell.code];
    advance(cursor, tx, ty, 1);
}

// Put the cursor on screen cell (x, y): by a move, or by printing again the
// unchanged cells before it when that is cheaper.
void TerminalOutput::reach(const Screen& screen, int x, int y, std::string& out)
{
    int tx = left_ + x, ty = top_ + y;
    int px = cursor_.wrap_pending ? 0 : cursor_.x;
    int py = cursor_.wrap_pending ? cursor_.y + 1 : cursor_.y;
    if (cursor_.known && px == tx && py == ty)
        return;
    std::string move = move_bytes(cursor_, tx, ty);
    const Cell& target = screen.cells[y][x];
    const Style& want = styles_[target.attr];
    bool blank = glyph_blank_[target.code];

    if (cursor_.known && py == ty && px >= left_ && px < tx && tx - px <= longest_rewrite) {
        bool known = true;
        for (int gx = px - left_; gx < x; ++gx)
            known = known && shown_[y][gx].known;
        if (known) {
            Pen rewrite_pen = pen_;
            Cursor rewrite_cursor = cursor_;
            std::string rewrite;
            for (int gx = px - left_; gx < x; ++gx)
                print_cell(screen.cells[y][gx], rewrite_pen, rewrite_cursor, left_ + gx, ty, rewrite);
            std::string after_rewrite, after_move;
            Pen moved_pen = pen_;
            set_pen(want, blank, rewrite_pen, after_rewrite);
            set_acs(glyph_acs_[target.code], rewrite_pen, after_rewrite);
            set_pen(want, blank, moved_pen, after_move);
            set_acs(glyph_acs_[target.code], moved_pen, after_move);
            if (rewrite.size() + after_rewrite.size() < move.size() + after_move.size()) {
                out += rewrite + after_rewrite;
                pen_ = rewrite_pen;
                cursor_ = rewrite_cursor;
                return;
            }
        }
    }
    out += move;
    cursor_ = Cursor{true, tx, ty, false};
}

// Bytes to reach the next cell that needs writing after screen cell (x, y)
// from where the cursor will be; 0 when it is not near, where any way of
// getting there costs the same.
int TerminalOutput::follow_cost(const Screen& screen, const Cursor& after, int x, int y) const
{
    for (int row = y; row < std::min(y + 2, shown_rows_); ++row) {
        for (int column = row == y ? x : 0; column < shown_columns_; ++column) {
            if (!needs_write(screen, column, row))
                continue;
            int tx = left_ + column, ty = top_ + row;
            int px = after.wrap_pending ? 0 : after.x;
            int py = after.wrap_pending ? after.y + 1 : after.y;
            if (after.known && px == tx && py == ty)
                return 0;
            return static_cast<int>(move_bytes(after, tx, ty).size());
        }
    }
    return 0;
}

// Write screen cell (x, y), and the like cells after it when one capability
// does them cheaper; the cursor is there. Returns the cells done.
int TerminalOutput::write_from(const Screen& screen, int x, int y, std::string& out)
{
    const Cell& cell = screen.cells[y][x];
    const Style& style = styles_[cell.attr];
    bool blank = glyph_blank_[cell.code];
    int tx = left_ + x, ty = top_ + y;

    // The run of cells that look like this one and need writing.
    int run = 1;
    while (x + run < shown_columns_ && needs_write(screen, x + run, y)) {
        const Cell& next = screen.cells[y][x + run];
        bool alike = blank ? glyph_blank_[next.code] && styles_[next.attr].bg == style.bg
                           : next == cell;
        if (!alike)
            break;
        ++run;
    }
    bool forced = is_forbidden(x + run - 1, y);  // only erasing may touch it
    bool single_byte = glyph_bytes_[cell.code].size() == 1;

    enum class Way { print, repeat, erase_chars, erase_line };
    Way way = Way::print;
    int done = 1;
    long best = -1;

    std::string pen_bytes;
    Pen pen = pen_;
    set_pen(style, blank, pen, pen_bytes);
    std::string acs_bytes;
    Pen print_pen = pen;
    set_acs(glyph_acs_[cell.code], print_pen, acs_bytes);

    if (!forced) {
        Cursor after = cursor_;
        advance(after, tx, ty, run);
        best = static_cast<long>(acs_bytes.size() + glyph_bytes_[cell.code].size() * run)
            + follow_cost(screen, after, x + run, y);
        done = run;
        // Some emulators take a repeat that ends near the right margin for
        // one that reached it, and wrap early; the last columns are printed.
        if (run > 1 && single_byte && !caps_.repeat_char.empty() && tx + run <= term_columns_ - 2) {
            std::string repeat;
            put(repeat, caps_.repeat_char, static_cast<unsigned char>(glyph_bytes_[cell.code][0]), run);
            long cost = static_cast<long>(acs_bytes.size() + repeat.size()) + follow_cost(screen, after, x + run, y);
            if (cost < best) {
                best = cost;
                way = Way::repeat;
            }
        }
    }
    if (blank && can_erase(style)) {
        // Erasing leaves the cursor where it is, which a pending wrap
        // would put on the wrong row.
        std::string lead = cursor_.wrap_pending ? move_bytes(Cursor{}, tx, ty) : std::string();
        Cursor stays{true, tx, ty, false};
        if (!caps_.erase_chars.empty()) {
            std::string erase;
            put(erase, caps_.erase_chars, run);
            long cost = static_cast<long>(lead.size() + erase.size()) + follow_cost(screen, stays, x + run, y);
            if (best < 0 || cost < best) {
                best = cost;
                way = Way::erase_chars;
                done = run;
            }
        }
        bool to_edge = left_ + shown_columns_ == term_columns_;
        if (to_edge && !caps_.clr_eol.empty()) {
            int end = x;
            while (end < shown_columns_) {
                const Cell& next = screen.cells[y][end];
                if (!glyph_blank_[next.code] || styles_[next.attr].bg != style.bg)
                    break;
                ++end;
            }
            if (end == shown_columns_) {
                long cost = static_cast<long>(lead.size() + caps_.clr_eol.size())
                    + follow_cost(screen, stays, shown_columns_, y);
                if (best < 0 || cost < best) {
                    best = cost;
                    way = Way::erase_line;
                    done = end - x;
                }
            }
        }
        if (way == Way::erase_chars || way == Way::erase_line) {
            out += pen_bytes;
            pen_ = pen;
            out += lead;
            if (way == Way::erase_chars)
                put(out, caps_.erase_chars, done);
            else
                put(out, caps_.clr_eol);
            cursor_ = stays;
        }
    }
    if (way == Way::print) {
        done = 1;
        out += pen_bytes;
        out += acs_bytes;
        out += glyph_bytes_[cell.code];
        pen_ = print_pen;
        advance(cursor_, tx, ty, 1);
    } else if (way == Way::repeat) {
        out += pen_bytes;
        out += acs_bytes;
        put(out, caps_.repeat_char, static_cast<unsigned char>(glyph_bytes_[cell.code][0]), done);
        pen_ = print_pen;
        advance(cursor_, tx, ty, done);
    }
    for (int i = 0; i < done; ++i)
        shown_[y][x + i] = ShownCell{screen.cells[y][x + i], true};
    return done;
}

// Start again from a blank terminal in its default colours.
void TerminalOutput::repaint(std::string& out)
{
    Pen pen;
    set_pen(Style{}, false, pen, out);
    pen_ = pen;
    if (!utf8_)
        put(out, caps_.enable_acs);
    if (!caps_.clear_screen.empty()) {
        put(out, caps_.clear_screen);
        cursor_ = Cursor{true, 0, 0, false};
    } else {
        cursor_ = Cursor{};
    }
    for (auto& row : shown_)
        for (ShownCell& cell : row)
            cell.known = false;
    if (notice_ && term_columns_ > 1) {
        char text[128];
        std::snprintf(text, sizeof text, "passwrd1 needs an %dx%d terminal (this one is %dx%d)", screen_columns,
                      screen_rows, term_columns_, term_rows_);
        // The last column stays empty: printing there could scroll.
        std::string notice(text, std::min<size_t>(std::char_traits<char>::length(text), term_columns_ - 1));
        out += move_bytes(cursor_, 0, term_rows_ - 1);
        out += notice;
        cursor_ = Cursor{true, static_cast<int>(notice.size()), term_rows_ - 1, false};
    }
    put(out, caps_.cursor_normal);
    repaint_ = false;
}

void TerminalOutput::set_size(int columns, int rows)
{
    term_columns_ = std::max(0, columns);
    term_rows_ = std::max(0, rows);
    notice_ = term_columns_ > 0 && term_rows_ > 0 && (term_columns_ < screen_columns || term_rows_ < screen_rows);
    int rows_for_screen = notice_ ? term_rows_ - 1 : term_rows_;
    shown_columns_ = std::min(screen_columns, term_columns_);
    shown_rows_ = std::min(screen_rows, rows_for_screen);
    left_ = std::max(0, (term_columns_ - screen_columns) / 2);
    top_ = std::max(0, (rows_for_screen - screen_rows) / 2);
    invalidate();
}

void TerminalOutput::invalidate()
{
    repaint_ = true;
    pen_ = Pen{};
    cursor_ = Cursor{};
}

void TerminalOutput::render(const Screen& screen, std::string& out)
{
    if (repaint_)
        repaint(out);
    for (int y = 0; y < shown_rows_; ++y) {
        int x = 0;
        while (x < shown_columns_) {
            if (!needs_write(screen, x, y)) {
                ++x;
                continue;
            }
            reach(screen, x, y, out);
            x += write_from(screen, x, y, out);
        }
    }
    if (shown_columns_ <= 0 || shown_rows_ <= 0)
        return;
    int x = std::clamp(screen.column, 1, screen_columns) - 1;
    int y = std::clamp(screen.row, 1, screen_rows) - 1;
    int tx = left_ + std::min(x, shown_columns_ - 1);
    int ty = top_ + std::min(y, shown_rows_ - 1);
    if (cursor_.known && !cursor_.wrap_pending && cursor_.x == tx && cursor_.y == ty)
        return;
    out += move_bytes(cursor_, tx, ty);
    cursor_ = Cursor{true, tx, ty, false};
}

void TerminalOutput::finish(std::string& out)
{
    if (!utf8_ && (!pen_.known || pen_.acs))
        put(out, caps_.exit_acs);
    put(out, caps_.exit_attributes);
    pen_ = Pen{true, -1, -1, false, false, false};
    int row = shown_rows_ > 0 ? top_ + shown_rows_ - 1 : std::max(0, term_rows_ - 1);
    put(out, caps_.cursor_address, row, 0);
    cursor_ = Cursor{true, 0, row, false};
    put(out, caps_.cursor_normal);
}

// terminfo's own header comes last: its capability-name macros (bold,
// lines, columns ...) would clash with every name above.
#include <term.h>

namespace {

// tputs() hands each byte to a plain function; this is where they go.
std::string* sink = nullptr;

int append_byte(int c)
{
    sink->push_back(static_cast<char>(c));
    return c;
}

void put_string(std::string& out, const char* value)
{
    if (value == nullptr || *value == '\0')
        return;
    sink = &out;
    tputs(value, 1, append_byte);
    sink = nullptr;
}

const char* expand(const std::string& cap, int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8,
                   int p9)
{
    return tiparm(cap.c_str(), p1, p2, p3, p4, p5, p6, p7, p8, p9);
}

std::string string_capability(const char* name)
{
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1))
        return {};
    return value;
}

bool flag_capability(const char* name)
{
    return tigetflag(name) > 0;
}

int number_capability(const char* name)
{
    return tigetnum(name);
}

} // namespace

TermCaps term_caps_from_terminfo()
{
    return caps_from(string_capability, number_capability, flag_capability);
}
