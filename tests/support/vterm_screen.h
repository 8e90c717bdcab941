// A terminal emulated in memory (libvterm), for tests that check what a real
// terminal would show after our bytes: cells, colours, cursor and scrolls;
// and a comparison of such a terminal with the console model.
#pragma once

#include "console/screen.h"

#include <cstdint>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

// A colour as the emulator holds it: the default, a palette index (SGR
// 30-37 are 0-7, 90-97 are 8-15, 38;5;n is n) or direct RGB.
struct VtColour {
    enum class Kind { default_colour, indexed, rgb };
    Kind kind = Kind::default_colour;
    int index = -1;
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const VtColour&) const = default;
};

std::string describe(const VtColour& colour);

struct VtCell {
    char32_t glyph = U' ';  // an empty cell reads as a space
    VtColour fg, bg;
    bool bold = false, blink = false, reverse = false, underline = false;
};

// What the emulated terminal reads text bytes as: UTF-8, ASCII (with VT100
// line drawing), or ISO 8859-1, as xterm does in a Latin-1 locale, whose
// bytes from 0xA0 on are characters of their own.
enum class TerminalText { utf8, ascii, latin1 };

class EmulatedTerminal {
public:
    EmulatedTerminal(int columns, int rows, bool utf8 = true);
    EmulatedTerminal(int columns, int rows, TerminalText text);
    ~EmulatedTerminal();
    EmulatedTerminal(const EmulatedTerminal&) = delete;
    EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

    // Feed bytes as the terminal would receive them.
    void push(const std::string& bytes);
    // Change the size, as a window being resized does.
    void resize(int columns, int rows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Cell and cursor positions are terminal coordinates from 0.
    VtCell cell(int column, int row) const;
    int cursor_column() const;
    int cursor_row() const;
    bool cursor_visible() const { return cursor_visible_; }
    // Lines the terminal scrolled off its top.
    unsigned scrolls() const { return scrolls_; }
    // One row's glyphs as UTF-8, for messages.
    std::string row_text(int row) const;
    // The glyphs of count cells from (column, row), "?" for any that is not
    // ASCII: what a field shows of the keys typed.
    std::string ascii_text(int column, int row, int count) const;
    // Which rows the terminal changed since forget_changes (written, erased,
    // moved or resized), as libvterm reports its damage; from 0.
    const std::vector<bool>& changed_rows() const { return changed_rows_; }
    void forget_changes();

private:
    friend struct EmulatorEvents;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool latin1_ = false;
    int columns_, rows_;
    bool cursor_visible_ = true;
    unsigned scrolls_ = 0;
    std::vector<bool> changed_rows_;
};

// How the terminal layer is to show the model on a terminal, stated here
// independently of it: PC colours in ANSI order, bright foregrounds as
// colours 8-15 with 16 colours or more, else as bold; code page 437 as
// Unicode under UTF-8, else VT100 line drawing (where acsc offers it) or
// plain ASCII.
struct ShowRules {
    bool utf8 = true;
    // Without UTF-8: the glyphs ISO 8859-1 has are shown as themselves.
    bool latin1 = false;
    int colors = 256;
    std::string acs_chars;   // terminfo acsc, for the non-UTF-8 case
    int left = 0, top = 0;   // terminal cell of the screen's (1, 1); rows above the terminal's top go unchecked
    int columns = screen_columns, rows = screen_rows;  // the part shown
    bool check_cursor = true;
    // The terminal cell (from 0) the cursor must stand on, in place of the
    // model's cursor; -1 for the model's.
    int cursor_column = -1, cursor_row = -1;
    // Every terminal cell outside the shown part must be a blank in the
    // default colours, except this row (-1 for none), kept for a notice.
    bool check_margin = true;
    int notice_row = -1;
    // A screen cell (1-based) left unchecked, such as a bottom-right corner
    // the terminal cannot print without scrolling; 0 for none.
    int unchecked_column = 0, unchecked_row = 0;
};

// How a terminal of terminal_rows rows shows the run's last screen, shown
// there by rules, once the program has given the terminal back: the cursor
// at the left edge of a clean row below the screen (and below the notice,
// where there is one); where no row was left below, everything moved up a
// row to make one.
ShowRules after_the_end(ShowRules rules = {}, int terminal_rows = screen_rows);

// The cell the emulator must show for a model cell. For a blank only the
// glyph and background matter.
VtCell expected_cell(const Cell& cell, const ShowRules& rules);
bool is_blank_glyph(char32_t glyph);

// "" when the terminal shows the model by the rules; else a message naming
// the first differing cell by screen column and row (1-based), or the
// cursor, or the margin cell, and what differs.
std::string compare_screen(const Screen& model, const EmulatedTerminal& terminal, const ShowRules& rules);
// The same for the terminal rows (from 0) marked in rows, and the cursor: a
// check after each frame need only look where the model or the terminal
// changed.
std::string compare_screen(const Screen& model, const EmulatedTerminal& terminal, const ShowRules& rules,
                           const std::vector<bool>& rows);
