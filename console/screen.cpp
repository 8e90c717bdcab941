// The screen model's edits that take more than a few instructions:
// clearing, and the line feed with its scrolling. Moving the cursor and
// drawing a code are inline in the header.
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
