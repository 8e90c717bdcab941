// The title screen: the framed, shaded banner on the magenta ground, the
// two emblem panels, the title and maker lines and the bottom block.
#include "screens/screens.h"

#include "console/console.h"

namespace {

// One character by number at (column, row).
void put_char(int column, int row, int code)
{
    gotoxy(column, row);
    cprintf("%c", code);
}

// One row of an emblem panel: twelve characters by number from (x, row).
void put_panel_row(int x, int row, const unsigned char* codes)
{
    gotoxy(x, row);
    cprintf("%c%c%c%c%c%c%c%c%c%c%c%c", codes[0], codes[1], codes[2], codes[3], codes[4], codes[5],
            codes[6], codes[7], codes[8], codes[9], codes[10], codes[11]);
}

// The emblem, a padlock: the shackle, then the body with a blank strip
// where a password field is drawn in, and the body's lower half with one
// blank in the middle that is filled in too. 222 is the right half block,
// 219 the full block, 221 the left half block.
constexpr unsigned char blank_row[12] = {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};
constexpr unsigned char emblem[3][12] = {
    {32, 32, 32, 222, 32, 32, 32, 32, 221, 32, 32, 32},
    {32, 222, 219, 32, 32, 32, 32, 32, 32, 219, 221, 32},
    {32, 222, 219, 219, 219, 219, 32, 219, 219, 219, 221, 32},
};

} // namespace

void backdrop()
{
    clrscr();
    backing();

    textcolor(15);
    textbackground(0);
    put_char(1, 1, 201);
    for (int column = 2; column <= 79; ++column)
        put_char(column, 1, 205);
    put_char(80, 1, 187);
    for (int row = 2; row <= 10; ++row) {
        put_char(1, row, 186);
        put_char(80, row, 186);
    }
    put_char(1, 11, 200);
    for (int column = 2; column <= 16; ++column)
        put_char(column, 11, 205);
    for (int column = 65; column <= 79; ++column)
        put_char(column, 11, 205);
    put_char(80, 11, 188);
    // The bottom edge rises two rows between columns 17 and 64, leaving room
    // for the prompt box on the magenta ground.
    put_char(17, 11, 188);
    put_char(17, 10, 186);
    put_char(17, 9, 201);
    for (int column = 18; column <= 63; ++column)
        put_char(column, 9, 205);
    put_char(64, 9, 187);
    put_char(64, 10, 186);
    put_char(64, 11, 200);

    textcolor(4);
    for (int row = 2; row <= 8; ++row) {
        int code = row <= 4 ? 178 : row <= 7 ? 177 : 176;
        for (int column = 2; column <= 79; ++column)
            put_char(column, row, code);
    }
    for (int row = 9; row <= 10; ++row) {
        for (int column = 2; column <= 16; ++column)
            put_char(column, row, 176);
        for (int column = 65; column <= 79; ++column)
            put_char(column, row, 176);
    }
}

void qob(int x, int y)
{
    textcolor(7);
    textbackground(1);
    put_panel_row(x, y, blank_row);
    for (int k = 0; k < 3; ++k)
        put_panel_row(x, y + 1 + k, emblem[k]);
    put_panel_row(x, y + 4, blank_row);

    // The field on the padlock and the filled-in blank, in the panel's
    // colours reversed.
    textcolor(1);
    textbackground(7);
    put_char(x + 3, y + 2, 179);
    for (int column = x + 4; column <= x + 7; ++column) {
        gotoxy(column, y + 2);
        cprintf("_");
    }
    put_char(x + 8, y + 2, 179);
    gotoxy(x + 6, y + 3);
    cprintf(" ");
}

void promo(int x, int y)
{
    textcolor(15);
    textbackground(4);
    gotoxy(x + 1, y);
    cprintf(" Thimblecrag - Latchwyn PC Password Guard 1.0 ");
    gotoxy(x, y + 3);
    cprintf(" Thimblecrag Software Works * PC security tools ");

    textbackground(0);
    for (int column = 2; column <= 79; ++column) {
        put_char(column, 24, 205);
        put_char(column, 22, 205);
    }
    put_char(1, 24, 200);
    put_char(80, 24, 188);
    put_char(1, 23, 186);
    put_char(80, 23, 186);
    put_char(1, 22, 201);
    put_char(80, 22, 187);

    // Each line is exactly columns 2 to 79: on row 25 a write to column 80
    // would scroll the screen.
    gotoxy(2, 23);
    cprintf("  Thimblecrag Software Works, 14 Copperbeech Row, Haddlecombe   Tel 555-0147  ");
    gotoxy(2, 21);
    cprintf("   Latchwyn PC Password Guard   Copyright 1994   Thimblecrag Software Works   ");
    gotoxy(2, 25);
    cprintf("  Pass this program on, free of charge. Join our mailing list: free upgrade!  ");
}
