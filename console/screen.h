// The screen model: 80x25 cells, the cursor and the current attribute. It
// knows nothing of terminals; the console routines edit it and the terminal
// layer shows it.
#pragma once

#include <cstdint>

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

// A PC attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
using Attribute = std::uint8_t;

constexpr int attr_foreground(Attribute a) { return a & 0x0F; }
constexpr int attr_background(Attribute a) { return (a >> 4) & 0x07; }
constexpr bool attr_blink(Attribute a) { return (a & 0x80) != 0; }
constexpr Attribute make_attribute(int foreground, int background, bool blink = false)
{
    return static_cast<Attribute>((foreground & 0x0F) | ((background & 0x07) << 4) | (blink ? 0x80 : 0));
}

// Light gray on black, the attribute of a freshly booted text screen.
constexpr Attribute start_attribute = 0x07;

struct Cell {
    std::uint8_t code = ' ';
    Attribute attr = start_attribute;
    bool operator==(const Cell&) const = default;
};

// Cells that show a secret, such as a new password shown as typed: the
// terminal blanks them when the program is ended from outside.
struct SecretField {
    int column = 0, row = 0;  // 1-based; width 0 marks nothing
    int width = 0;
    bool operator==(const SecretField&) const = default;
};

struct Screen {
    Cell cells[screen_rows][screen_columns];
    SecretField secret;
    int column = 1;  // cursor, 1-based
    int row = 1;
    Attribute attr = start_attribute;
    unsigned scrolls = 0;  // times the screen moved up a row

    Cell& at(int column_1, int row_1) { return cells[row_1 - 1][column_1 - 1]; }
    const Cell& at(int column_1, int row_1) const { return cells[row_1 - 1][column_1 - 1]; }
};

// Every cell blank in the current attribute, no secret field; cursor to (1, 1).
void screen_clear(Screen& screen);
// Cursor to (x, y) when that is on the screen.
void screen_move(Screen& screen, int x, int y);

// Cursor one row down, scrolling everything up a row when it would pass
// below the last; the new last row is blank in the current attribute.
void screen_line_feed(Screen& screen);

// One code of console output other than the bell (7), which the caller
// sounds: 8 left, 10 down, 13 column 1, anything else drawn in the current
// attribute at the cursor, which advances.
void screen_put(Screen& screen, std::uint8_t code);
