// The renderer: a copy of what the terminal shows, compared with the model
// cell by cell; only the differences are sent, with the cheapest cursor
// motions and rendition changes the terminal's terminfo entry offers.
#include "console/terminal_output.h"
#include "console/glyphs.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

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

// The bytes a capability's string sends: only a padding request ($<..>,
// terminfo(5)) needs tputs.
std::string padded(const char* value)
{
    if (value == nullptr || std::strstr(value, "$<") == nullptr)
        return value == nullptr ? std::string() : std::string(value);
    std::string out;
    put_string(out, value);
    return out;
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
    caps.clr_eos = text("ed");
    caps.parm_delete_line = text("dl");
    caps.parm_insert_line = text("il");
    return caps;
}

} // namespace

TerminalOutput::CapString::CapString(const std::string& cap) : cap_(cap), fixed_(padded(cap.c_str()))
{
    decimal_ = parse_decimal();
}

// Take the string apart if it is text and plain parameters only.
bool TerminalOutput::CapString::parse_decimal()
{
    Piece piece;
    for (size_t i = 0; i < cap_.size(); ++i) {
        if (cap_[i] == '$' && i + 1 < cap_.size() && cap_[i + 1] == '<')
            return false;  // padding: tputs sends it
        if (cap_[i] != '%') {
            piece.text += cap_[i];
            continue;
        }
        if (cap_.compare(i, 2, "%%") == 0) {
            piece.text += '%';
            i += 1;
        } else if (cap_.compare(i, 2, "%i") == 0 && pieces_.empty()) {
            increment_ = 1;
            i += 1;
        } else if (cap_.compare(i, 3, "%p1") == 0 || cap_.compare(i, 3, "%p2") == 0) {
            piece.parameter = cap_[i + 2] - '0';
            i += 3;
            // %{n}%+ or %{n}%-: a constant added or taken away.
            if (cap_.compare(i, 2, "%{") == 0) {
                size_t close = cap_.find('}', i);
                if (close == std::string::npos || close == i + 2 || close - i > 6)
                    return false;
                int n = 0;
                for (size_t d = i + 2; d < close; ++d) {
                    if (cap_[d] < '0' || cap_[d] > '9')
                        return false;
                    n = n * 10 + (cap_[d] - '0');
                }
                if (cap_.compare(close + 1, 2, "%+") == 0)
                    piece.offset = n;
                else if (cap_.compare(close + 1, 2, "%-") == 0)
                    piece.offset = -n;
                else
                    return false;
                i = close + 3;
            }
            if (cap_.compare(i, 2, "%d") == 0)
                piece.as_char = false;
            else if (cap_.compare(i, 2, "%c") == 0)
                piece.as_char = true;
            else
                return false;
            i += 1;
            pieces_.push_back(piece);
            piece = Piece{};
        } else {
            return false;
        }
    }
    pieces_.push_back(piece);
    return true;
}

// A piece's value for these parameters; false for a character terminfo
// would send otherwise (NUL, or beyond a byte).
bool TerminalOutput::CapString::plain_value(const Piece& piece, int p1, int p2, int& value) const
{
    value = (piece.parameter == 1 ? p1 : p2) + increment_ + piece.offset;
    return !piece.as_char || (value > 0 && value < 256);
}

const std::string& TerminalOutput::CapString::expanded(int p1, int p2) const
{
    if (p2 == 0 && p1 >= 0 && p1 < 1024) {
        auto index = static_cast<std::size_t>(p1);
        if (index >= by_p1_.size()) {
            by_p1_.resize(index + 1);
            have_p1_.resize(index + 1);
        }
        if (!have_p1_[index]) {
            by_p1_[index] = padded(expand(cap_, p1));
            have_p1_[index] = true;
        }
        return by_p1_[index];
    }
    std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(p1)} << 32) | static_cast<std::uint32_t>(p2);
    auto [it, added] = by_pair_.try_emplace(key);
    if (added)
        it->second = padded(expand(cap_, p1, p2));
    return it->second;
}

void TerminalOutput::CapString::put(std::string& out, int p1, int p2) const
{
    if (cap_.empty())
        return;
    std::size_t start = out.size();
    if (decimal_) {
        for (const Piece& piece : pieces_) {
            out += piece.text;
            if (piece.parameter == 0)
                continue;
            int value = 0;
            if (!plain_value(piece, p1, p2, value)) {
                out.resize(start);
                out += expanded(p1, p2);
                return;
            }
            if (piece.as_char) {
                out += static_cast<char>(value);
            } else {
                char digits[16];
                auto result = std::to_chars(digits, digits + sizeof digits, value);
                out.append(digits, result.ptr);
            }
        }
        return;
    }
    out += expanded(p1, p2);
}

std::size_t TerminalOutput::CapString::size(int p1, int p2) const
{
    if (cap_.empty())
        return 0;
    if (!decimal_)
        return expanded(p1, p2).size();
    std::size_t size = 0;
    for (const Piece& piece : pieces_) {
        size += piece.text.size();
        if (piece.parameter == 0)
            continue;
        int value = 0;
        if (!plain_value(piece, p1, p2, value))
            return expanded(p1, p2).size();
        if (piece.as_char) {
            ++size;
            continue;
        }
        size += value < 0 ? 1 : 0;
        unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do {
            ++size;
            magnitude /= 10;
        } while (magnitude != 0);
    }
    return size;
}

TerminalOutput::TerminalOutput(const TermCaps& caps, bool utf8)
    : caps_(caps), utf8_(utf8),
      cursor_address_(caps.cursor_address), cursor_home_(caps.cursor_home), column_address_(caps.column_address),
      row_address_(caps.row_address), carriage_return_(caps.carriage_return), cursor_right_(caps.cursor_right),
      parm_right_cursor_(caps.parm_right_cursor), cursor_left_(caps.cursor_left), erase_chars_(caps.erase_chars),
      clr_eol_(caps.clr_eol), repeat_char_(caps.repeat_char), set_foreground_(caps.set_foreground),
      set_background_(caps.set_background), bold_(caps.bold), blink_(caps.blink), enter_acs_(caps.enter_acs),
      exit_acs_(caps.exit_acs), exit_attributes_(caps.exit_attributes), enable_acs_(caps.enable_acs),
      clear_screen_(caps.clear_screen), cursor_normal_(caps.cursor_normal), clr_eos_(caps.clr_eos),
      delete_lines_(caps.parm_delete_line), insert_lines_(caps.parm_insert_line)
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
        // A glyph is at most 4 bytes of UTF-8.
        std::uint64_t look = std::uint64_t{glyph_acs_[code]} << 40 | std::uint64_t{bytes.size()} << 32;
        for (size_t i = 0; i < bytes.size() && i < 4; ++i)
            look |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
        glyph_look_[code] = look;
    }
    for (int attr = 0; attr < 256; ++attr) {
        const Style& style = styles_[attr] = style_of(static_cast<Attribute>(attr));
        style_look_[attr] = static_cast<std::uint32_t>((style.fg + 1) & 0xFFF) << 20
            | static_cast<std::uint32_t>((style.bg + 1) & 0xFFF) << 8 | (style.bold ? 2u : 0u)
            | (style.blink ? 1u : 0u);
    }
    // terminfo has no way to end bold or blink alone: sgr0 and what stays,
    // or sgr when that is shorter.
    for (int bold = 0; bold < 2; ++bold)
        for (int blink = 0; blink < 2; ++blink) {
            std::string with_sgr0 = exit_attributes_.bytes();
            if (bold)
                with_sgr0 += bold_.bytes();
            if (blink)
                with_sgr0 += blink_.bytes();
            if (!caps_.set_attributes.empty()) {
                std::string with_sgr = padded(expand(caps_.set_attributes, 0, 0, 0, blink, 0, bold));
                if (with_sgr.size() < with_sgr0.size() || caps_.exit_attributes.empty())
                    with_sgr0 = with_sgr;
            }
            reset_bytes_[bold][blink] = with_sgr0;
        }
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
    if (glyph_look_[a.code] != glyph_look_[b.code])
        return false;
    if (glyph_blank_[a.code])
        return styles_[a.attr].bg == styles_[b.attr].bg;
    return style_look_[a.attr] == style_look_[b.attr];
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
    const Cell& cell = screen.cells[y][x];
    if (shown_known_[y][x] && looks_same(shown_[y][x], cell))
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
            set_background_.put(out, want.bg);
            pen.bg = want.bg;
        }
        return;
    }
    bool reset = !pen.known || (pen.bold && !want.bold) || (pen.blink && !want.blink);
    if (reset) {
        out += reset_bytes_[want.bold][want.blink];
        // SGR 0 (ECMA-48) also restores the default colours and, in
        // terminfo(5), leaves the alternate character set.
        pen = Pen{true, -1, -1, want.bold, want.blink, false};
    } else {
        if (want.bold && !pen.bold)
            out += bold_.bytes();
        if (want.blink && !pen.blink)
            out += blink_.bytes();
        pen.bold = want.bold;
        pen.blink = want.blink;
    }
    if (want.fg != pen.fg && want.fg >= 0) {
        set_foreground_.put(out, want.fg);
        pen.fg = want.fg;
    }
    if (want.bg != pen.bg && want.bg >= 0) {
        set_background_.put(out, want.bg);
        pen.bg = want.bg;
    }
}

void TerminalOutput::set_acs(bool on, Pen& pen, std::string& out) const
{
    if (utf8_ || pen.acs == on)
        return;
    out += on ? enter_acs_.bytes() : exit_acs_.bytes();
    pen.acs = on;
}

// The cheapest way to move the cursor from where it is to (tx, ty),
// terminal coordinates from 0.
TerminalOutput::Move TerminalOutput::choose_move(const Cursor& from, int tx, int ty) const
{
    Move best{MoveWay::address, static_cast<int>(cursor_address_.size(ty, tx))};
    auto consider = [&best](MoveWay way, size_t size) {
        if (size > 0 && (best.size == 0 || static_cast<int>(size) < best.size))
            best = Move{way, static_cast<int>(size)};
    };
    if (tx == 0 && ty == 0)
        consider(MoveWay::home, cursor_home_.bytes().size());
    if (!from.known || from.wrap_pending)
        return best;
    if (from.x == tx && from.y == ty)
        return Move{};
    if (from.y == ty) {
        consider(MoveWay::column, column_address_.size(tx));
        if (tx > from.x) {
            if (tx == from.x + 1)
                consider(MoveWay::right, cursor_right_.bytes().size());
            consider(MoveWay::parm_right, parm_right_cursor_.size(tx - from.x));
        } else {
            if (from.x - tx <= longest_rewrite)
                consider(MoveWay::left, cursor_left_.bytes().size() * (from.x - tx));
            const std::string& cr = carriage_return_.bytes();
            if (!cr.empty()) {
                if (tx == 0)
                    consider(MoveWay::carriage_return, cr.size());
                else if (tx == 1 && !cursor_right_.empty())
                    consider(MoveWay::return_right, cr.size() + cursor_right_.bytes().size());
                else if (parm_right_cursor_.size(tx) > 0)
                    consider(MoveWay::return_parm_right, cr.size() + parm_right_cursor_.size(tx));
            }
        }
    } else if (from.x == tx) {
        consider(MoveWay::row, row_address_.size(ty));
    }
    if (best.size == 0)
        best.way = MoveWay::none;
    return best;
}

// Append the bytes of a move chosen by choose_move(from, tx, ty).
void TerminalOutput::put_move(const Move& move, const Cursor& from, int tx, int ty, std::string& out) const
{
    switch (move.way) {
    case MoveWay::none:
        break;
    case MoveWay::address:
        cursor_address_.put(out, ty, tx);
        break;
    case MoveWay::home:
        out += cursor_home_.bytes();
        break;
    case MoveWay::column:
        column_address_.put(out, tx);
        break;
    case MoveWay::right:
        out += cursor_right_.bytes();
        break;
    case MoveWay::parm_right:
        parm_right_cursor_.put(out, tx - from.x);
        break;
    case MoveWay::left:
        for (int i = from.x; i > tx; --i)
            out += cursor_left_.bytes();
        break;
    case MoveWay::carriage_return:
        out += carriage_return_.bytes();
        break;
    case MoveWay::return_right:
        out += carriage_return_.bytes();
        out += cursor_right_.bytes();
        break;
    case MoveWay::return_parm_right:
        out += carriage_return_.bytes();
        parm_right_cursor_.put(out, tx);
        break;
    case MoveWay::row:
        row_address_.put(out, ty);
        break;
    }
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
    Move move = choose_move(cursor_, tx, ty);
    const Cell& target = screen.cells[y][x];
    const Style& want = styles_[target.attr];
    bool blank = glyph_blank_[target.code];

    if (cursor_.known && py == ty && px >= left_ && px < tx && tx - px <= longest_rewrite) {
        bool known = true;
        for (int gx = px - left_; gx < x; ++gx)
            known = known && shown_known_[y][gx];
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
            if (rewrite.size() + after_rewrite.size() < move.size + after_move.size()) {
                out += rewrite + after_rewrite;
                pen_ = rewrite_pen;
                cursor_ = rewrite_cursor;
                return;
            }
        }
    }
    put_move(move, cursor_, tx, ty, out);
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
            return choose_move(after, tx, ty).size;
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
    if (last_run_.y == y && last_run_.x == x - 1 && last_run_.length > 1) {
        run = last_run_.length - 1;
    } else {
        while (x + run < shown_columns_ && needs_write(screen, x + run, y)) {
            const Cell& next = screen.cells[y][x + run];
            bool alike = blank ? glyph_blank_[next.code] && styles_[next.attr].bg == style.bg
                               : next == cell;
            if (!alike)
                break;
            ++run;
        }
    }
    last_run_ = Run{x, y, run};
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
            std::size_t repeat = repeat_char_.size(static_cast<unsigned char>(glyph_bytes_[cell.code][0]), run);
            long cost = static_cast<long>(acs_bytes.size() + repeat) + follow_cost(screen, after, x + run, y);
            if (cost < best) {
                best = cost;
                way = Way::repeat;
            }
        }
    }
    if (blank && can_erase(style)) {
        // Erasing leaves the cursor where it is, which a pending wrap
        // would put on the wrong row.
        std::string lead;
        if (cursor_.wrap_pending)
            put_move(choose_move(Cursor{}, tx, ty), Cursor{}, tx, ty, lead);
        Cursor stays{true, tx, ty, false};
        if (!caps_.erase_chars.empty()) {
            long cost = static_cast<long>(lead.size() + erase_chars_.size(run)) + follow_cost(screen, stays, x + run, y);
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
                long cost = static_cast<long>(lead.size() + clr_eol_.bytes().size())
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
                erase_chars_.put(out, done);
            else
                out += clr_eol_.bytes();
            cursor_ = stays;
        }
    }
    if (way == Way::print) {
        // Printing beat repeating the run, so it beats repeating any
        // shorter end of it as well: a glyph costs a byte or more, the
        // count one digit less at most. Blanks are weighed again cell by
        // cell, as erasing from further on may come cheaper.
        done = blank || forced ? 1 : run;
        out += pen_bytes;
        out += acs_bytes;
        for (int i = 0; i < done; ++i)
            out += glyph_bytes_[cell.code];
        pen_ = print_pen;
        advance(cursor_, tx, ty, done);
    } else if (way == Way::repeat) {
        out += pen_bytes;
        out += acs_bytes;
        repeat_char_.put(out, static_cast<unsigned char>(glyph_bytes_[cell.code][0]), done);
        pen_ = print_pen;
        advance(cursor_, tx, ty, done);
    }
    std::memcpy(&shown_[y][x], &screen.cells[y][x], done * sizeof(Cell));
    std::fill_n(&shown_known_[y][x], done, true);
    return done;
}

// Start again from a blank terminal in its default colours.
void TerminalOutput::repaint(std::string& out)
{
    Pen pen;
    set_pen(Style{}, false, pen, out);
    pen_ = pen;
    if (!utf8_)
        out += enable_acs_.bytes();
    if (!caps_.clear_screen.empty()) {
        out += clear_screen_.bytes();
        cursor_ = Cursor{true, 0, 0, false};
    } else {
        cursor_ = Cursor{};
    }
    std::fill_n(&shown_known_[0][0], screen_rows * screen_columns, false);
    std::fill_n(row_known_, screen_rows, false);
    if (notice_ && term_columns_ > 1) {
        char text[128];
        std::snprintf(text, sizeof text, "passwrd1 needs an %dx%d terminal (this one is %dx%d)", screen_columns,
                      screen_rows, term_columns_, term_rows_);
        // The last column stays empty: printing there could scroll.
        std::string notice(text, std::min<size_t>(std::char_traits<char>::length(text), term_columns_ - 1));
        put_move(choose_move(cursor_, 0, term_rows_ - 1), cursor_, 0, term_rows_ - 1, out);
        out += notice;
        cursor_ = Cursor{true, static_cast<int>(notice.size()), term_rows_ - 1, false};
    }
    out += cursor_normal_.bytes();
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
    last_run_ = Run{};
    for (int y = 0; y < shown_rows_;) {
        if (row_unchanged(screen, y)) {
            ++y;
            continue;
        }
        int rows = blank_rows(screen, y);
        if (rows > 1) {
            render_rows_erasing(screen, y, rows, out);
            y += rows;
        } else {
            render_row(screen, y, out);
            ++y;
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
    put_move(choose_move(cursor_, tx, ty), cursor_, tx, ty, out);
    cursor_ = Cursor{true, tx, ty, false};
}

// Bring row y of the terminal to the model.
void TerminalOutput::render_row(const Screen& screen, int y, std::string& out)
{
    if (!row_unchanged(screen, y))
        render_cells(screen, 0, y, blank_tail(screen, y), out);
}

// Write what needs writing in row y from column x on, cell by cell; from
// column tail on the row may also be erased to its end.
void TerminalOutput::render_cells(const Screen& screen, int x, int y, int tail, std::string& out)
{
    while (x < shown_columns_) {
        if (!needs_write(screen, x, y)) {
            // It looks the same: the copy may as well hold the model's
            // cell, so that the row compares equal next time.
            if (shown_known_[y][x])
                shown_[y][x] = screen.cells[y][x];
            ++x;
            continue;
        }
        if (x >= tail) {
            finish_row_erasing(screen, x, y, out);
            return;
        }
        reach(screen, x, y, out);
        x += write_from(screen, x, y, out);
    }
}

// Where the blanks of one background that end row y begin, when erasing
// to the end of the line can draw them; the row's width when not.
int TerminalOutput::blank_tail(const Screen& screen, int y) const
{
    if (left_ + shown_columns_ != term_columns_ || clr_eol_.empty() || shown_columns_ <= 0)
        return shown_columns_;
    const Cell& last = screen.cells[y][shown_columns_ - 1];
    const Style& style = styles_[last.attr];
    if (!glyph_blank_[last.code] || !can_erase(style))
        return shown_columns_;
    int x = shown_columns_ - 1;
    while (x > 0 && glyph_blank_[screen.cells[y][x - 1].code] && styles_[screen.cells[y][x - 1].attr].bg == style.bg)
        --x;
    return x;
}

// From column x on, row y is blank in one background and cell x needs
// writing: erase to the end of the line, or go on cell by cell, whichever
// sends fewer bytes. Erasing covers the whole rest of the row at once,
// which write_from, weighing one run at a time, can't see.
void TerminalOutput::finish_row_erasing(const Screen& screen, int x, int y, std::string& out)
{
    State before;
    save(before, y, 1);
    std::string by_cells;
    render_cells(screen, x, y, shown_columns_, by_cells);
    State by_cells_state;
    save(by_cells_state, y, 1);
    restore(before);

    std::string by_erase;
    reach(screen, x, y, by_erase);
    if (cursor_.wrap_pending) {
        // Erasing acts where the cursor is, and a pending wrap leaves it
        // on the row above.
        int tx = left_ + x, ty = top_ + y;
        put_move(choose_move(cursor_, tx, ty), cursor_, tx, ty, by_erase);
        cursor_ = Cursor{true, tx, ty, false};
    }
    Pen pen = pen_;
    const Cell& cell = screen.cells[y][x];
    set_pen(styles_[cell.attr], true, pen, by_erase);
    by_erase += clr_eol_.bytes();
    if (by_erase.size() < by_cells.size()) {
        out += by_erase;
        pen_ = pen;
        mark_shown(screen, x, y, shown_columns_ - x);
    } else {
        restore(by_cells_state);
        out += by_cells;
    }
}

// How many whole rows from row y on are blank in one background, when
// that many can be erased at once: to the end of the screen (ed), or
// deleted and inserted again blank (dl, il), which leaves the rows below
// where they were. 0 when they can't.
int TerminalOutput::blank_rows(const Screen& screen, int y) const
{
    if (left_ != 0 || shown_columns_ != term_columns_ || shown_columns_ <= 0)
        return 0;
    const Cell& first = screen.cells[y][0];
    const Style& style = styles_[first.attr];
    if (!glyph_blank_[first.code] || !can_erase(style))
        return 0;
    int rows = 0;
    for (int row = y; row < shown_rows_; ++row, ++rows) {
        for (int x = 0; x < shown_columns_; ++x) {
            const Cell& cell = screen.cells[row][x];
            if (!glyph_blank_[cell.code] || styles_[cell.attr].bg != style.bg)
                goto counted;
        }
    }
counted:
    bool to_bottom = y + rows == shown_rows_ && top_ + shown_rows_ == term_rows_;
    if ((to_bottom && !clr_eos_.empty()) || (!delete_lines_.empty() && !insert_lines_.empty()))
        return rows;
    return 0;
}

// Rows y to y + rows - 1 are blank in one background: erase them all at
// once, or draw them row by row, whichever sends fewer bytes.
void TerminalOutput::render_rows_erasing(const Screen& screen, int y, int rows, std::string& out)
{
    State before;
    save(before, y, rows);
    std::string by_rows;
    for (int row = y; row < y + rows; ++row)
        render_row(screen, row, by_rows);
    if (by_rows.empty())
        return;
    State by_rows_state;
    save(by_rows_state, y, rows);
    restore(before);

    std::string by_erase;
    int tx = left_, ty = top_ + y;
    put_move(choose_move(cursor_, tx, ty), cursor_, tx, ty, by_erase);
    Pen pen = pen_;
    set_pen(styles_[screen.cells[y][0].attr], true, pen, by_erase);
    bool to_bottom = y + rows == shown_rows_ && top_ + shown_rows_ == term_rows_;
    if (to_bottom && !clr_eos_.empty()) {
        by_erase += clr_eos_.bytes();
    } else {
        delete_lines_.put(by_erase, rows);
        insert_lines_.put(by_erase, rows);
    }
    if (by_erase.size() < by_rows.size()) {
        out += by_erase;
        pen_ = pen;
        // Inserting lines leaves the cursor at the left margin, where it
        // already is.
        cursor_ = Cursor{true, tx, ty, false};
        for (int row = y; row < y + rows; ++row)
            mark_shown(screen, 0, row, shown_columns_);
    } else {
        restore(by_rows_state);
        out += by_rows;
    }
}

// The terminal now shows count cells of row y from column x as the model has them.
void TerminalOutput::mark_shown(const Screen& screen, int x, int y, int count)
{
    std::memcpy(&shown_[y][x], &screen.cells[y][x], count * sizeof(Cell));
    std::fill_n(&shown_known_[y][x], count, true);
}

void TerminalOutput::save(State& state, int first, int count) const
{
    state.first = first;
    state.count = count;
    state.pen = pen_;
    state.cursor = cursor_;
    state.last_run = last_run_;
    std::memcpy(state.shown[first], shown_[first], count * sizeof shown_[0]);
    std::memcpy(state.shown_known[first], shown_known_[first], count * sizeof shown_known_[0]);
    std::memcpy(&state.row_known[first], &row_known_[first], count * sizeof row_known_[0]);
}

void TerminalOutput::restore(const State& state)
{
    pen_ = state.pen;
    cursor_ = state.cursor;
    last_run_ = state.last_run;
    int first = state.first, count = state.count;
    std::memcpy(shown_[first], state.shown[first], count * sizeof shown_[0]);
    std::memcpy(shown_known_[first], state.shown_known[first], count * sizeof shown_known_[0]);
    std::memcpy(&row_known_[first], &state.row_known[first], count * sizeof row_known_[0]);
}

// Whether the terminal shows row y of the screen exactly as the model has
// it, so the row needs no look cell by cell.
bool TerminalOutput::row_unchanged(const Screen& screen, int y)
{
    if (!row_known_[y]) {
        for (int x = 0; x < shown_columns_; ++x)
            if (!shown_known_[y][x])
                return false;
        row_known_[y] = true;
    }
    return std::memcmp(shown_[y], screen.cells[y], shown_columns_ * sizeof(Cell)) == 0;
}

void TerminalOutput::finish(std::string& out)
{
    if (!utf8_ && (!pen_.known || pen_.acs))
        out += exit_acs_.bytes();
    out += exit_attributes_.bytes();
    pen_ = Pen{true, -1, -1, false, false, false};
    int row = shown_rows_ > 0 ? top_ + shown_rows_ - 1 : std::max(0, term_rows_ - 1);
    // Where the last frame left the cursor it stays.
    if (!(cursor_.known && !cursor_.wrap_pending && cursor_.x == 0 && cursor_.y == row))
        cursor_address_.put(out, row, 0);
    cursor_ = Cursor{true, 0, row, false};
    out += cursor_normal_.bytes();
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
