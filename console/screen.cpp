// The screen model's edits: clearing, moving the cursor, drawing a code,
// and the line feed with its scrolling.
#include "console/screen.h"

#include <algorithm>
#include <iterator>

void screen_clear(Screen& screen)
{
    for (auto& line : screen.cells)
        std::fill(std::begin(line), std::end(line), Cell{' ', screen.attr});
    screen.secret = SecretField{};
    screen.column = 1;
    screen.row = 1;
}

void screen_move(Screen& screen, int x, int y)
{
    if (x < 1 || x > screen_columns || y < 1 || y > screen_rows)
        return;
    screen.column = x;
    screen.row = y;
}

// Move everything up one row; the new last row is blank in the current attribute.
static void scroll_up(Screen& screen)
{
    for (int row = 1; row < screen_rows; ++row)
        std::copy(std::begin(screen.cells[row]), std::end(screen.cells[row]), std::begin(screen.cells[row - 1]));
    std::fill(std::begin(screen.cells[screen_rows - 1]), std::end(screen.cells[screen_rows - 1]), Cell{' ', screen.attr});
    ++screen.scrolls;
}

void screen_line_feed(Screen& screen)
{
    if (screen.row == screen_rows)
        scroll_up(screen);
    else
        ++screen.row;
}

void screen_put(Screen& screen, std::uint8_t code)
{
    switch (code) {
    case 7:  // the bell, which the caller sounds
        break;
    case 8:
        if (screen.column > 1)
            --screen.column;
        break;
    case 10:
        screen_line_feed(screen);
        break;
    case 13:
        screen.column = 1;
        break;
    default:
        screen.at(screen.column, screen.row) = Cell{code, screen.attr};
        if (++screen.column > screen_columns) {
            screen.column = 1;
            screen_line_feed(screen);
        }
    }
}
