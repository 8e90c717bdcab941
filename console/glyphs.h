// Code page 437 glyphs: how each code is shown on a terminal, and which code
// a typed Unicode character stands for; and the PC's colours as a
// terminal numbers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Glyph {
    char32_t unicode;  // the character shown in a UTF-8 terminal
    char acs;          // VT100 line-drawing character (terminfo acsc), or 0
    char ascii;        // the nearest plain ASCII character
};

const Glyph& cp437_glyph(std::uint8_t code);
// The code page 437 code of a Unicode character, or -1 when it has none.
// A space is 32, never 0 or 255.
int cp437_from_unicode(char32_t unicode);

// A character in UTF-8 (RFC 3629), and how many bytes that takes.
std::string utf8_encode(char32_t c);
// The same into out; returns how many of its bytes it took.
std::size_t utf8_encode(char32_t c, char (&out)[4]);
constexpr std::size_t utf8_length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The ANSI colour number (ECMA-48 SGR 30-37, bright ones 8-15) of a PC
// colour 0-15: the PC counts blue, green, red as bits 0, 1, 2, ANSI red,
// green, blue.
constexpr int ansi_colour(int pc)
{
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8);
}
