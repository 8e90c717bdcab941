// The whole-screen fills and the titled box that the screens share.
#include "screens/screens.h"

#include "console/console.h"

namespace {

// A blank at every cell of rows 1 to 24 in the colours set; the write at
// column 80 of row 24 leaves the cursor at column 1 of row 25, unscrolled.
void fill_rows()
{
    for (int row = 1; row <= 24; ++row) {
        for (int column = 1; column <= 80; ++column) {
            gotoxy(column, row);
            cprintf(" ");
        }
    }
}

} // namespace

void color()
{
    textcolor(7);
    textbackground(0);
    fill_rows();
}

void backing()
{
    textcolor(15);
    textbackground(13);
    fill_rows();
}

void titled_box(int column, int row, const char* caption)
{
    gotoxy(column, row);
    cprintf("%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c",
            201, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 187);
    gotoxy(column, row + 1);
    cprintf(caption, 186, 186);
    gotoxy(column, row + 2);
    cprintf("%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c",
            204, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 185);
    gotoxy(column, row + 3);
    cprintf("%c                %c", 186, 186);
    gotoxy(column, row + 4);
    cprintf("%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c",
            200, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 205, 188);

    // The shade falls one cell left of the box and one row below it; the
    // bottom run follows straight on from the last left-hand cell.
    textcolor(8);
    textbackground(0);
    for (int r = row + 1; r <= row + 5; ++r) {
        gotoxy(column - 1, r);
        cprintf("%c", 176);
    }
    cprintf("%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c",
            176, 176, 176, 176, 176, 176, 176, 176, 176, 176, 176, 176, 176, 176, 176, 176, 176);
}
