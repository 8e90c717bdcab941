// Code page 437 glyphs: how each code is shown on a terminal, and which code
// a typed Unicode character stands for.
#pragma once

#include <cstdint>

struct Glyph {
    char32_t unicode;  // the character shown in a UTF-8 terminal
    char acs;          // VT100 line-drawing character (terminfo acsc), or 0
    char ascii;        // the nearest plain ASCII character
};

const Glyph& cp437_glyph(std::uint8_t code);
// The code page 437 code of a Unicode character, or -1 when it has none.
// A space is 32, never 0 or 255.
int cp437_from_unicode(char32_t unicode);
