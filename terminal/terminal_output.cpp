// The renderer: a copy of what the terminal shows, and one pass over the
// model a frame that writes each cell the terminal shows otherwise, with a
// cursor move or a rendition change only where the last write did not
// leave the right one. A row's blank end is erased (el), whole blank rows
// at once (ed to the end of the terminal, or dl and il).
#include "terminal/terminal_output.h"
#include "console/glyphs.h"

#include <algorithm>
#include <cstdio>

namespace {

// How an attribute looks on this terminal; fg/bg are terminal colour
// numbers, -1 the terminal's default.
struct Style {
    int fg = -1, bg = -1;
    bool bold = false, blink = false;
    bool operator==(const Style&) const = default;
};

// The terminal's rendition as last sent.
struct Pen {
    bool known = false;
    Style style;
    bool acs = false;  // in the alternate character set
};

// What a code sends: up to 4 bytes of UTF-8, or one byte, in the alternate
// character set or not.
struct SentGlyph {
    char bytes[4] = {};
    int count = 0;
    bool acs = false;
    bool blank = false;  // a plain space, which shows only its background
    bool operator==(const SentGlyph&) const = default;
};

// Where the next printed character lands. After the last column of an
// auto-margin terminal with xenl the cursor waits to wrap: the next
// character goes to the start of the next row, but erasing still acts on
// the last column.
struct Cursor {
    bool known = false;
    int x = 0, y = 0;
    bool wrap_pending = false;

    bool prints_at(int tx, int ty) const
    {
        return known && (wrap_pending ? tx == 0 && ty == y + 1 : tx == x && ty == y);
    }
    bool stands_at(int tx, int ty) const { return known && !wrap_pending && x == tx && y == ty; }
};

} // namespace

struct TerminalOutput::Renderer {
    Renderer(const TermCaps& caps, bool utf8, const OwnByte& own_byte);
    void fill_glyphs(const OwnByte& own_byte);
    Style style_of(Attribute attr) const;

    bool looks_same(const Cell& a, const Cell& b) const;
    bool shows(const Screen& screen, int x, int y) const;
    int blank_end(const Screen& screen, int y) const;
    bool can_erase(const Style& style) const;
    bool is_corner(int x, int y) const;

    void set_pen(const Style& want, bool blank, std::string& out);
    void set_acs(bool on, std::string& out);
    void move_to(int tx, int ty, std::string& out);
    void mark_shown(const Screen& screen, int x, int y, int count);

    void print(const Screen& screen, int x, int y, std::string& out);
    bool erases_rest(const Screen& screen, int x, int y, int end) const;
    void draw_row(const Screen& screen, int y, std::string& out);
    int erase_rows(const Screen& screen, int y, std::string& out);

    void repaint(std::string& out);
    void render(const Screen& screen, std::string& out);
    void finish(std::string& out);
    void set_size(int columns, int rows);
    void invalidate();

    TermCaps entry_;  // the terminal's flags, numbers and texts, as read
    CompiledCaps strings_;  // its strings, ready to send
    bool utf8_;
    SentGlyph glyphs_[256];
    Style styles_[256];

    int term_columns_ = screen_columns, term_rows_ = screen_rows;
    int left_ = 0, top_ = 0;
    int shown_columns_ = screen_columns, shown_rows_ = screen_rows;
    bool notice_ = false;
    bool repaint_ = true;

    Pen pen_;
    Cursor cursor_;
    Cell shown_[screen_rows][screen_columns];  // what the terminal shows, where known
    bool known_[screen_rows][screen_columns] = {};
};

TerminalOutput::Renderer::Renderer(const TermCaps& caps, bool utf8, const OwnByte& own_byte)
    : entry_(caps), strings_(caps), utf8_(utf8)
{
    fill_glyphs(own_byte);
    for (int attr = 0; attr < 256; ++attr)
        styles_[attr] = style_of(static_cast<Attribute>(attr));
}

// What each code sends on this terminal.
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
        SentGlyph& sent = glyphs_[code];
        int own = !utf8_ && own_byte && glyph.unicode >= 0xA0 ? own_byte(glyph.unicode) : -1;
        sent.count = 1;
        if (utf8_) {
            sent.count = static_cast<int>(utf8_encode(code == 0 ? U' ' : glyph.unicode, sent.bytes));
        } else if (own >= 0) {
            sent.bytes[0] = static_cast<char>(own);
        } else if (have_acs && glyph.acs != 0 && acs_map[static_cast<unsigned char>(glyph.acs)] != 0) {
            sent.bytes[0] = acs_map[static_cast<unsigned char>(glyph.acs)];
            sent.acs = true;
        } else {
            sent.bytes[0] = glyph.ascii != 0 ? glyph.ascii : ' ';
        }
        sent.blank = !sent.acs && sent.count == 1 && sent.bytes[0] == ' ';
    }
}

// How an attribute looks on this terminal: a bright foreground as one of
// colours 8-15, or as bold below sixteen colours.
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
    // terminfo ends bold and blink only with sgr0.
    bool can_end = !strings_[Cap::exit_attributes].empty();
    style.bold = style.bold && can_end && !strings_[Cap::bold].empty();
    style.blink = attr_blink(attr) && can_end && !strings_[Cap::blink].empty();
    return style;
}

// Two cells look alike when they send the same glyph in the same style; a
// blank shows only its background.
bool TerminalOutput::Renderer::looks_same(const Cell& a, const Cell& b) const
{
    if (!(glyphs_[a.code] == glyphs_[b.code]))
        return false;
    if (glyphs_[a.code].blank)
        return styles_[a.attr].bg == styles_[b.attr].bg;
    return styles_[a.attr] == styles_[b.attr];
}

// Whether the terminal shows screen cell (x, y) as the model has it; most
// cells of a frame are the very cell shown.
bool TerminalOutput::Renderer::shows(const Screen& screen, int x, int y) const
{
    const Cell& cell = screen.cells[y][x];
    return known_[y][x] && (shown_[y][x] == cell || looks_same(shown_[y][x], cell));
}

// Where row y's blank end starts: the column from which every cell shown
// is a blank in the background of the last; the width shown for none.
int TerminalOutput::Renderer::blank_end(const Screen& screen, int y) const
{
    const Cell* row = screen.cells[y];
    int x = shown_columns_;
    while (x > 0 && glyphs_[row[x - 1].code].blank
           && styles_[row[x - 1].attr].bg == styles_[row[shown_columns_ - 1].attr].bg)
        --x;
    return x;
}

// Erasing fills with the current background only on bce terminals
// (terminfo(5)); elsewhere it gives the default one.
bool TerminalOutput::Renderer::can_erase(const Style& style) const
{
    return entry_.flag(Cap::back_color_erase) || style.bg < 0;
}

// Printing into the bottom-right cell of an auto-margin terminal without
// xenl scrolls it; that cell can only be erased.
bool TerminalOutput::Renderer::is_corner(int x, int y) const
{
    return entry_.flag(Cap::auto_margins) && !entry_.flag(Cap::eat_newline_glitch)
        && left_ + x == term_columns_ - 1 && top_ + y == term_rows_ - 1;
}

// Bring the terminal's rendition to want; a blank needs only its
// background.
void TerminalOutput::Renderer::set_pen(const Style& want, bool blank, std::string& out)
{
    if (blank && pen_.known) {
        if (want.bg >= 0 && want.bg != pen_.style.bg) {
            strings_[Cap::set_background].put(out, want.bg);
            pen_.style.bg = want.bg;
        }
        return;
    }
    Style& pen = pen_.style;
    if (!pen_.known || (pen.bold && !want.bold) || (pen.blink && !want.blink)) {
        // SGR 0 (ECMA-48) also restores the default colours and, in
        // terminfo(5), leaves the alternate character set.
        out += strings_[Cap::exit_attributes].bytes();
        pen_ = Pen{true, Style{}, false};
    }
    if (want.bold && !pen.bold)
        out += strings_[Cap::bold].bytes();
    if (want.blink && !pen.blink)
        out += strings_[Cap::blink].bytes();
    pen.bold = want.bold;
    pen.blink = want.blink;
    if (want.fg >= 0 && want.fg != pen.fg) {
        strings_[Cap::set_foreground].put(out, want.fg);
        pen.fg = want.fg;
    }
    if (want.bg >= 0 && want.bg != pen.bg) {
        strings_[Cap::set_background].put(out, want.bg);
        pen.bg = want.bg;
    }
}

// Into or out of the alternate character set; UTF-8 never uses it.
void TerminalOutput::Renderer::set_acs(bool on, std::string& out)
{
    if (utf8_ || pen_.acs == on)
        return;
    out += on ? strings_[Cap::enter_acs].bytes() : strings_[Cap::exit_acs].bytes();
    pen_.acs = on;
}

// Put the cursor on terminal cell (tx, ty), from 0.
void TerminalOutput::Renderer::move_to(int tx, int ty, std::string& out)
{
    if (!cursor_.stands_at(tx, ty))
        strings_[Cap::cursor_address].put(out, ty, tx);
    cursor_ = Cursor{true, tx, ty, false};
}

// The terminal now shows count cells of row y from column x as the model
// has them.
void TerminalOutput::Renderer::mark_shown(const Screen& screen, int x, int y, int count)
{
    for (int i = x; i < x + count; ++i) {
        shown_[y][i] = screen.cells[y][i];
        known_[y][i] = true;
    }
}

// Write screen cell (x, y).
void TerminalOutput::Renderer::print(const Screen& screen, int x, int y, std::string& out)
{
    const Cell& cell = screen.cells[y][x];
    const SentGlyph& glyph = glyphs_[cell.code];
    int tx = left_ + x, ty = top_ + y;
    if (!cursor_.prints_at(tx, ty))
        move_to(tx, ty, out);
    set_pen(styles_[cell.attr], glyph.blank, out);
    set_acs(glyph.acs, out);
    out.append(glyph.bytes, static_cast<size_t>(glyph.count));
    mark_shown(screen, x, y, 1);
    if (tx < term_columns_ - 1)
        cursor_ = Cursor{true, tx + 1, ty, false};
    else if (!entry_.flag(Cap::auto_margins))
        cursor_ = Cursor{true, tx, ty, false};
    else if (ty >= term_rows_ - 1)
        cursor_ = Cursor{};  // a wrap from the last row goes nowhere to be trusted
    else if (entry_.flag(Cap::eat_newline_glitch))
        cursor_ = Cursor{true, tx, ty, true};
    else
        cursor_ = Cursor{true, 0, ty + 1, false};
}

// Whether the rest of row y from screen cell (x, y), within the row's
// blank end from column end, is erased to the end of the line: erasing
// gives its colour there and beats printing it, being shorter or the only
// way to the corner that would scroll.
bool TerminalOutput::Renderer::erases_rest(const Screen& screen, int x, int y, int end) const
{
    const CapString& el = strings_[Cap::clr_eol];
    bool shorter = shown_columns_ - x > static_cast<int>(el.bytes().size());
    return x >= end && !el.empty() && can_erase(styles_[screen.cells[y][x].attr])
        && left_ + shown_columns_ == term_columns_ && (shorter || is_corner(shown_columns_ - 1, y));
}

// Write what row y needs, from left to right.
void TerminalOutput::Renderer::draw_row(const Screen& screen, int y, std::string& out)
{
    int end = blank_end(screen, y);
    for (int x = 0; x < shown_columns_; ++x) {
        if (shows(screen, x, y))
            continue;
        if (erases_rest(screen, x, y, end)) {
            move_to(left_ + x, top_ + y, out);
            set_pen(styles_[screen.cells[y][x].attr], true, out);
            out += strings_[Cap::clr_eol].bytes();
            mark_shown(screen, x, y, shown_columns_ - x);
            return;
        }
        if (!is_corner(x, y))
            print(screen, x, y, out);
    }
}

// Whole rows from row y on, blank in one colour erasing gives, erased at
// once: to the end of the terminal (ed), or deleted and inserted again
// blank (dl, il), which leaves the rows below where they were. Returns the
// rows erased; 0 where they can't be.
int TerminalOutput::Renderer::erase_rows(const Screen& screen, int y, std::string& out)
{
    const Cell& first = screen.cells[y][0];
    const Style& style = styles_[first.attr];
    if (left_ != 0 || shown_columns_ != term_columns_ || !glyphs_[first.code].blank || !can_erase(style))
        return 0;
    int rows = 0;
    while (y + rows < shown_rows_ && blank_end(screen, y + rows) == 0
           && styles_[screen.cells[y + rows][0].attr].bg == style.bg)
        ++rows;
    bool to_end = rows > 0 && y + rows == shown_rows_ && top_ + shown_rows_ == term_rows_
        && !strings_[Cap::clr_eos].empty();
    bool by_lines = rows > 1 && !strings_[Cap::parm_delete_line].empty()
        && !strings_[Cap::parm_insert_line].empty();
    if (!to_end && !by_lines)
        return 0;
    // Inserting lines leaves the cursor at the left margin, where it
    // already is.
    move_to(0, top_ + y, out);
    set_pen(style, true, out);
    if (to_end) {
        out += strings_[Cap::clr_eos].bytes();
    } else {
        strings_[Cap::parm_delete_line].put(out, rows);
        strings_[Cap::parm_insert_line].put(out, rows);
    }
    for (int row = y; row < y + rows; ++row)
        mark_shown(screen, 0, row, shown_columns_);
    return rows;
}

// Start again from a blank terminal in its default colours.
void TerminalOutput::Renderer::repaint(std::string& out)
{
    pen_ = Pen{};
    set_pen(Style{}, false, out);
    if (!utf8_)
        out += strings_[Cap::enable_acs].bytes();
    if (!strings_[Cap::clear_screen].empty()) {
        // What was on the terminal before must not be one scroll away: the
        // scrollback goes too, after the screen, since some terminals (tmux)
        // keep a cleared screen in their scrollback; the Linux console's E3
        // blanks the screen as well, and the cells come after both.
        out += strings_[Cap::clear_screen].bytes();
        out += strings_[Cap::clear_scrollback].bytes();
        cursor_ = Cursor{true, 0, 0, false};
    } else {
        cursor_ = Cursor{};
    }
    std::fill_n(&known_[0][0], screen_rows * screen_columns, false);
    if (notice_ && term_columns_ > 1) {
        char text[128];
        std::snprintf(text, sizeof text, "passwrd1 needs an %dx%d terminal (this one is %dx%d)", screen_columns,
                      screen_rows, term_columns_, term_rows_);
        // The last column stays empty: printing there could scroll.
        std::string notice(text, std::min<size_t>(std::char_traits<char>::length(text), term_columns_ - 1));
        move_to(0, term_rows_ - 1, out);
        out += notice;
        cursor_ = Cursor{true, static_cast<int>(notice.size()), term_rows_ - 1, false};
    }
    out += strings_[Cap::cursor_normal].bytes();
    repaint_ = false;
}

// Bring the terminal to the model: the rows that changed, then the cursor.
void TerminalOutput::Renderer::render(const Screen& screen, std::string& out)
{
    if (repaint_)
        repaint(out);
    for (int y = 0; y < shown_rows_;) {
        bool changed = false;
        for (int x = 0; x < shown_columns_ && !changed; ++x)
            changed = !shows(screen, x, y);
        if (!changed) {
            ++y;
            continue;
        }
        if (int rows = erase_rows(screen, y, out)) {
            y += rows;
            continue;
        }
        draw_row(screen, y, out);
        ++y;
    }
    if (shown_columns_ <= 0 || shown_rows_ <= 0)
        return;
    int x = std::clamp(screen.column, 1, screen_columns) - 1;
    int y = std::clamp(screen.row, 1, screen_rows) - 1;
    move_to(left_ + std::min(x, shown_columns_ - 1), top_ + std::min(y, shown_rows_ - 1), out);
}

// Colours reset, the cursor at column 1 of the last row shown (the
// notice's, where there is one), then a new line: what comes after the
// program starts on a clean row, as a PC's prompt did after a program.
void TerminalOutput::Renderer::finish(std::string& out)
{
    if (!utf8_ && (!pen_.known || pen_.acs))
        out += strings_[Cap::exit_acs].bytes();
    out += strings_[Cap::exit_attributes].bytes();
    pen_ = Pen{true, Style{}, false};
    int row = notice_ || shown_rows_ <= 0 ? std::max(0, term_rows_ - 1) : top_ + shown_rows_ - 1;
    move_to(0, row, out);
    // On the terminal's last row the line feed scrolls it up by one.
    out += "\r\n";
    cursor_ = Cursor{true, 0, std::min(row + 1, std::max(0, term_rows_ - 1)), false};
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
    invalidate();
}

// Forget what the terminal shows.
void TerminalOutput::Renderer::invalidate()
{
    repaint_ = true;
    pen_ = Pen{};
    cursor_ = Cursor{};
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
