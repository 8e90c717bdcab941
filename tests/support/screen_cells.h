// Expected screens for the screen tests: painted from pictures (rows of
// glyphs with an attribute legend) or cell by cell, then compared whole
// with the console's model, so that a stray write anywhere shows up as the
// first differing cell.
#pragma once

#include "console/backend.h"
#include "console/glyphs.h"
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

// Colours as the screens name them.
constexpr Attribute white_on_magenta = make_attribute(15, 5);
constexpr Attribute white_on_black = make_attribute(15, 0);
constexpr Attribute light_gray_on_black = make_attribute(7, 0);
constexpr Attribute shade_attr = make_attribute(8, 0);
// What a cell no routine should touch holds in these tests.
constexpr Attribute marker_attr = make_attribute(10, 6);
constexpr std::uint8_t marker_code = '.';

// The console's model, every cell a marker, the current attribute given.
void mark_console(Attribute current = marker_attr);
// A screen of markers, to paint expectations on.
Screen marked_screen();

void paint(Screen& screen, int column, int row, const std::vector<int>& codes, Attribute attr);
void paint_text(Screen& screen, int column, int row, std::string_view text, Attribute attr);
void paint_run(Screen& screen, int column, int row, int code, int count, Attribute attr);
// Rows first to last blank in attr.
void paint_blank_rows(Screen& screen, int first, int last, Attribute attr);

// "15 on 1", "4 on 0 blinking".
std::string describe_attr(Attribute attr);
// "code 65 'A' in 15 on 1".
std::string describe_cell(const Cell& cell);

// Passes when every cell matches; otherwise names the first differing cell
// (rows top to bottom, columns left to right).
::testing::AssertionResult same_cells(const Screen& actual, const Screen& expected);

// A picture of part of a screen, as data: rows of code page 437 glyphs
// written as their Unicode characters, and for each row a line of legend
// letters naming each cell's attribute; a space in the legend leaves the
// cell as it was.
struct Picture {
    std::vector<std::string_view> text;
    std::vector<std::string_view> legend;
};

struct LegendEntry {
    char letter;
    Attribute attr;
};

// Paint picture on screen with its top-left cell at (column, row); a glyph
// without a code or a letter without a legend entry fails the test.
void paint_picture(Screen& screen, int column, int row, const Picture& picture,
                   const std::vector<LegendEntry>& legend);

// The titled box and its shade as they must look, top-left at (column, row):
// b in the box's colours, s the shade; the caption row is written over.
void paint_titled_box(Screen& screen, int column, int row, std::string_view caption, Attribute attr);
