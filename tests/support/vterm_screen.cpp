// The emulated terminal on libvterm, and the comparison of what it shows
// with the console model, cell by cell.
#include "tests/support/vterm_screen.h"

#include "console/glyphs.h"

#include <algorithm>
#include <cstdio>
#include <vterm.h>

// libvterm's callbacks, reporting into the terminal they belong to.
struct EmulatorEvents {
    static int damage(VTermRect rect, void* user)
    {
        std::vector<bool>& rows = static_cast<EmulatedTerminal*>(user)->changed_rows_;
        for (int row = std::max(rect.start_row, 0); row < std::min<int>(rect.end_row, rows.size()); ++row)
            rows[row] = true;
        return 1;
    }
    static int push_line(int, const VTermScreenCell*, void* user)
    {
        ++static_cast<EmulatedTerminal*>(user)->scrolls_;
        return 1;
    }
    static int term_prop(VTermProp prop, VTermValue* value, void* user)
    {
        if (prop == VTERM_PROP_CURSORVISIBLE)
            static_cast<EmulatedTerminal*>(user)->cursor_visible_ = value->boolean != 0;
        return 1;
    }
};

namespace {

const VTermScreenCallbacks callbacks = {
    EmulatorEvents::damage,       // damage
    nullptr,                      // moverect
    nullptr,                      // movecursor
    EmulatorEvents::term_prop,    // settermprop
    nullptr,                      // bell
    nullptr,                      // resize
    EmulatorEvents::push_line,    // sb_pushline
    nullptr,                      // sb_popline
};

VtColour colour_of(const VTermColor& c, bool foreground)
{
    VtColour colour;
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return colour;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        colour.kind = VtColour::Kind::indexed;
        colour.index = c.indexed.idx;
    } else {
        colour.kind = VtColour::Kind::rgb;
        colour.red = c.rgb.red;
        colour.green = c.rgb.green;
        colour.blue = c.rgb.blue;
    }
    return colour;
}

VtColour indexed(int index)
{
    VtColour colour;
    colour.kind = VtColour::Kind::indexed;
    colour.index = index;
    return colour;
}

std::string describe_glyph(char32_t c)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return std::string(code) + " '" + utf8_encode(c) + "'";
}

// The DEC Special Graphics set (VT100 User Guide, table 3-9) as Unicode:
// what a VT100-like terminal shows for 0x60-0x7E in line-drawing mode.
constexpr char32_t dec_graphics[31] = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,  // ` a-g
    0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  // h-o
    0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  // p-w
    0x2502, 0x2A7D, 0x2A7E, 0x03C0, 0x2260, 0x00A3, 0x00B7,          // x-~
};

// PC colour numbers in ANSI (ECMA-48) order. Written here again, not taken
// from the console, on purpose: the oracle stays independent of the code
// it checks.
constexpr int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace

std::string describe(const VtColour& colour)
{
    switch (colour.kind) {
    case VtColour::Kind::default_colour:
        return "default";
    case VtColour::Kind::indexed:
        return "colour " + std::to_string(colour.index);
    case VtColour::Kind::rgb:
        break;
    }
    char rgb[32];
    std::snprintf(rgb, sizeof rgb, "rgb(%d,%d,%d)", colour.red, colour.green, colour.blue);
    return rgb;
}

EmulatedTerminal::EmulatedTerminal(int columns, int rows, bool utf8)
    : EmulatedTerminal(columns, rows, utf8 ? TerminalText::utf8 : TerminalText::ascii)
{
}

// libvterm reads no ISO 8859-1: a Latin-1 terminal is its UTF-8 one fed
// each byte as the character it stands for.
EmulatedTerminal::EmulatedTerminal(int columns, int rows, TerminalText text)
    : latin1_(text == TerminalText::latin1), columns_(columns), rows_(rows), changed_rows_(rows, true)
{
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, text == TerminalText::ascii ? 0 : 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
}

EmulatedTerminal::~EmulatedTerminal()
{
    vterm_free(vt_);
}

void EmulatedTerminal::push(const std::string& bytes)
{
    if (latin1_) {
        std::string utf8;
        for (char byte : bytes)
            utf8 += utf8_encode(static_cast<unsigned char>(byte));
        vterm_input_write(vt_, utf8.data(), utf8.size());
        vterm_screen_flush_damage(screen_);
        return;
    }
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

void EmulatedTerminal::resize(int columns, int rows)
{
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vt_, rows, columns);
    changed_rows_.assign(rows, true);
}

void EmulatedTerminal::forget_changes()
{
    changed_rows_.assign(rows_, false);
}

VtCell EmulatedTerminal::cell(int column, int row) const
{
    VTermScreenCell raw{};
    VTermPos pos{row, column};
    vterm_screen_get_cell(screen_, pos, &raw);
    VtCell cell;
    cell.glyph = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
    cell.fg = colour_of(raw.fg, true);
    cell.bg = colour_of(raw.bg, false);
    cell.bold = raw.attrs.bold;
    cell.blink = raw.attrs.blink;
    cell.reverse = raw.attrs.reverse;
    cell.underline = raw.attrs.underline != 0;
    return cell;
}

int EmulatedTerminal::cursor_column() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

int EmulatedTerminal::cursor_row() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

std::string EmulatedTerminal::row_text(int row) const
{
    std::string text;
    for (int column = 0; column < columns_; ++column)
        text += utf8_encode(cell(column, row).glyph);
    return text;
}

std::string EmulatedTerminal::ascii_text(int column, int row, int count) const
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        char32_t glyph = cell(column + i, row).glyph;
        text += glyph < 0x80 ? static_cast<char>(glyph) : '?';
    }
    return text;
}

bool is_blank_glyph(char32_t glyph)
{
    return glyph == U' ';
}

VtCell expected_cell(const Cell& cell, const ShowRules& rules)
{
    VtCell want;
    const Glyph& glyph = cp437_glyph(cell.code);
    if (rules.utf8) {
        want.glyph = cell.code == 0 ? U' ' : glyph.unicode;
    } else if (rules.latin1 && glyph.unicode >= 0xA0 && glyph.unicode <= 0xFF) {
        want.glyph = glyph.unicode;
    } else {
        char shown = 0;
        for (size_t i = 0; glyph.acs != 0 && i + 1 < rules.acs_chars.size(); i += 2)
            if (rules.acs_chars[i] == glyph.acs)
                shown = rules.acs_chars[i + 1];
        if (shown >= 0x60 && shown <= 0x7E)
            want.glyph = dec_graphics[shown - 0x60];
        else if (shown != 0)
            want.glyph = static_cast<unsigned char>(shown);
        else
            want.glyph = glyph.ascii != 0 ? static_cast<unsigned char>(glyph.ascii) : U' ';
    }
    int foreground = attr_foreground(cell.attr);
    bool bright = (foreground & 8) != 0;
    if (rules.colors >= 16) {
        want.fg = indexed(pc_to_ansi[foreground & 7] + (bright ? 8 : 0));
    } else {
        if (rules.colors >= 8)
            want.fg = indexed(pc_to_ansi[foreground & 7]);
        want.bold = bright;
    }
    if (rules.colors >= 8)
        want.bg = indexed(pc_to_ansi[attr_background(cell.attr)]);
    want.blink = attr_blink(cell.attr);
    return want;
}

namespace {

// Whether the cell shown is the cell wanted: the test difference makes,
// without its words, for the many cells that pass.
bool shows(const VtCell& want, const VtCell& shown)
{
    if (want.glyph != shown.glyph || !(want.bg == shown.bg) || shown.reverse || shown.underline)
        return false;
    return is_blank_glyph(want.glyph)
        || (want.fg == shown.fg && want.bold == shown.bold && want.blink == shown.blink);
}

// What differs between the cell wanted and the cell shown, or "".
std::string difference(const VtCell& want, const VtCell& shown)
{
    std::string d;
    auto add = [&d](const std::string& what) { d += (d.empty() ? "" : ", ") + what; };
    if (want.glyph != shown.glyph)
        add("glyph " + describe_glyph(want.glyph) + " expected, " + describe_glyph(shown.glyph) + " shown");
    if (!(want.bg == shown.bg))
        add("background " + describe(want.bg) + " expected, " + describe(shown.bg) + " shown");
    if (shown.reverse)
        add("reverse video shown");
    if (shown.underline)
        add("underline shown");
    // A blank's foreground, bold and blink cannot be seen.
    if (is_blank_glyph(want.glyph))
        return d;
    if (!(want.fg == shown.fg))
        add("foreground " + describe(want.fg) + " expected, " + describe(shown.fg) + " shown");
    if (want.bold != shown.bold)
        add(std::string("bold ") + (want.bold ? "expected" : "shown"));
    if (want.blink != shown.blink)
        add(std::string("blink ") + (want.blink ? "expected" : "shown"));
    return d;
}

} // namespace

ShowRules after_the_end(ShowRules rules, int terminal_rows)
{
    int last = rules.notice_row >= 0 ? rules.notice_row : rules.top + rules.rows - 1;
    if (last + 1 >= terminal_rows) {
        rules.top -= 1;
        if (rules.notice_row >= 0)
            rules.notice_row -= 1;
        last -= 1;
    }
    rules.cursor_column = 0;
    rules.cursor_row = last + 1;
    return rules;
}

std::string compare_screen(const Screen& model, const EmulatedTerminal& terminal, const ShowRules& rules)
{
    return compare_screen(model, terminal, rules, std::vector<bool>(terminal.rows(), true));
}

std::string compare_screen(const Screen& model, const EmulatedTerminal& terminal, const ShowRules& rules,
                           const std::vector<bool>& rows)
{
    const auto checked = [&rows](int row) { return row < 0 || row >= static_cast<int>(rows.size()) || rows[row]; };
    for (int row = 0; row < rules.rows; ++row) {
        if (rules.top + row < 0 || !checked(rules.top + row))
            continue;
        for (int column = 0; column < rules.columns; ++column) {
            if (column + 1 == rules.unchecked_column && row + 1 == rules.unchecked_row)
                continue;
            VtCell want = expected_cell(model.cells[row][column], rules);
            VtCell shown = terminal.cell(rules.left + column, rules.top + row);
            if (!shows(want, shown))
                return "cell (" + std::to_string(column + 1) + ", " + std::to_string(row + 1)
                    + "): " + difference(want, shown) + "\n  terminal row: " + terminal.row_text(rules.top + row);
        }
    }
    if (rules.check_margin) {
        for (int row = 0; row < terminal.rows(); ++row) {
            if (row == rules.notice_row || !checked(row))
                continue;
            for (int column = 0; column < terminal.columns(); ++column) {
                bool inside = column >= rules.left && column < rules.left + rules.columns && row >= rules.top
                    && row < rules.top + rules.rows;
                if (inside)
                    continue;
                VtCell shown = terminal.cell(column, row);
                if (!shows(VtCell{}, shown))
                    return "margin cell (" + std::to_string(column) + ", " + std::to_string(row)
                        + ") from 0: " + difference(VtCell{}, shown);
            }
        }
    }
    if (rules.check_cursor && rules.columns > 0 && rules.rows > 0) {
        int column = std::min(std::max(model.column, 1), rules.columns);
        int row = std::min(std::max(model.row, 1), rules.rows);
        int want_column = rules.cursor_column >= 0 ? rules.cursor_column : rules.left + column - 1;
        int want_row = rules.cursor_row >= 0 ? rules.cursor_row : rules.top + row - 1;
        if (terminal.cursor_column() != want_column || terminal.cursor_row() != want_row)
            return "cursor at terminal (" + std::to_string(terminal.cursor_column()) + ", "
                + std::to_string(terminal.cursor_row()) + ") from 0, expected (" + std::to_string(want_column)
                + ", " + std::to_string(want_row) + ") for screen (" + std::to_string(model.column) + ", "
                + std::to_string(model.row) + ")";
        if (!terminal.cursor_visible())
            return "cursor hidden";
    }
    return {};
}
