// What the console keeps behind its routines: the model they edit, and the
// bodies of the routines the screens call for nearly every cell, inline
// (moving the cursor, and drawing one code that only draws), so that such
// a cell costs no call. Internal to the console and its tests; the screens
// include console/console.h.
#pragma once

#include "console/screen.h"

// The model the console routines edit, the one there is.
inline Screen& console_screen()
{
    static constinit Screen model;
    return model;
}

namespace console_internal {
// format drawn with the call: code for its first "%c", 0 for any other.
int print(const char* format, int code);
} // namespace console_internal

inline void gotoxy(int x, int y)
{
    screen_move(console_screen(), x, y);
}

inline int cprintf(const char* format)
{
    auto code = static_cast<unsigned char>(format[0]);
    if (code != '\0' && code != '%' && code_only_draws(code) && format[1] == '\0') {
        screen_draw(console_screen(), code);
        return 1;
    }
    return console_internal::print(format, 0);
}

inline int cprintf(const char* format, int code)
{
    auto drawn = static_cast<unsigned char>(code);
    if (format[0] == '%' && format[1] == 'c' && format[2] == '\0' && code_only_draws(drawn)) {
        screen_draw(console_screen(), drawn);
        return 1;
    }
    return console_internal::print(format, code);
}
