// The drawing routines: whole-screen fills, the titled box, the prompt box,
// the title screen, and the continue choice with the password change.
#pragma once

#include "access/access.h"

// Rows 1 to 24 blank in light gray on black; row 25 untouched.
void color();
// Rows 1 to 24 blank in white on magenta; row 25 untouched.
void backing();
// The 18x5 double-line box with caption, divider, 16-cell field and shade,
// top-left corner at (column, row), in the colours the caller has set.
void titled_box(int column, int row, const char* caption);
// The "Enter PassWord" box for attempt try_num, cursor left in its field.
void display_screen(int try_num);
// The framed, shaded upper half and the magenta ground of the title screen.
void backdrop();
// One emblem panel, 12 columns by 5 rows, top-left cell at (x, y).
void qob(int x, int y);
// The title and maker lines from (x, y), and the fixed bottom block.
void promo(int x, int y);
// After an accepted entry: continue, or F1 to change the password.
void ask_edit(const StoredPassword& password);
// The password change screen.
void edit_it(const StoredPassword& password);
