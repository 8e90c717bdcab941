// The PC's own font on the Linux console: while the program runs its
// screens are shown in a 256-glyph font in code page 437 order, with a
// Unicode map that puts each character the terminal layer writes on the
// glyph of its code, and the console's own font and map go back at the end.
// A console font of 512 glyphs takes the bright-foreground bit for its
// second half, and fonts in Unicode order lack glyphs the screens draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/kd.h>
#include <optional>
#include <vector>

// 256 glyphs 8 pixels wide, one byte a row, height rows each.
struct PcFont {
    unsigned height = 0;
    std::vector<std::uint8_t> rows;
};

// The glyphs of a PSF1 console font (the format setfont(8) loads) with 256
// glyphs 8 pixels wide, where its own Unicode table, when it has one, puts
// each code page 437 character of codes 1 to 255 on the glyph of that code;
// nothing for any other file.
std::optional<PcFont> parse_pc_font(const std::uint8_t* data, std::size_t size);

// The same from a file, gzip-compressed or not.
std::optional<PcFont> read_pc_font(const char* path);

// The Unicode map for that font: each character the terminal layer writes
// for a code (a blank for code 0) on the glyph of that code.
std::vector<unipair> pc_font_map();

// Where fd is a virtual console whose font is 8 pixels wide, show the font
// in path (gzip-compressed or not) there, the console's own font and map
// kept to be put back. Whether it is shown; nothing is changed otherwise.
bool show_pc_font(int fd, const char* path);
// Whether the font is shown.
bool pc_font_shown();
// Put the console's own font and map back; nothing when the font is not
// shown. Async-signal-safe, for the handlers of the signals that end the
// process.
void put_back_console_font();
