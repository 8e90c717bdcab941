// The title screen and first password box as ncurses draws them: the
// screen is drawn on the headless console, then every cell is handed to
// ncurses and refreshed once. The benchmark counts the bytes it sends.
#include "bench/title_frame.h"
#include "console/glyphs.h"
#include "console/headless.h"
#include "screens/screens.h"

#include <clocale>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

int main()
{
    Screen screen = title_frame();

    std::setlocale(LC_ALL, "");
    newterm(nullptr, stdout, stdin);
    raw();
    noecho();
    start_color();
    for (int foreground = 0; foreground < 16; ++foreground)
        for (int background = 0; background < 8; ++background)
            init_pair(static_cast<short>(1 + foreground * 8 + background), static_cast<short>(ansi_colour(foreground)),
                      static_cast<short>(ansi_colour(background)));

    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const Cell& cell = screen.at(column, row);
            wchar_t text[2] = {static_cast<wchar_t>(cp437_glyph(cell.code).unicode), 0};
            short pair = static_cast<short>(1 + attr_foreground(cell.attr) * 8 + attr_background(cell.attr));
            cchar_t wide;
            setcchar(&wide, text, attr_blink(cell.attr) ? A_BLINK : A_NORMAL, pair, nullptr);
            mvadd_wch(row - 1, column - 1, &wide);
        }
    }
    move(screen.row - 1, screen.column - 1);
    curs_set(1);
    refresh();
    getch();
    endwin();
    return 0;
}
