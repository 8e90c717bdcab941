// Expected screens for the screen tests: painted from pictures (rows of
// glyphs with an attribute legend) or cell by cell, then compared whole
// with the console's model, so that a stray write anywhere shows up as the
// first differing cell.
#pragma once

#include "console/backend.h"
#include "console/glyphs.h"
#include "console/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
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
inline void mark_console(Attribute current = marker_attr)
{
    Screen& screen = console_screen();
    for (auto& line : screen.cells)
        for (Cell& cell : line)
            cell = Cell{marker_code, marker_attr};
    screen.attr = current;
}

// A screen of markers, to paint expectations on.
inline Screen marked_screen()
{
    Screen screen;
    for (auto& line : screen.cells)
        for (Cell& cell : line)
            cell = Cell{marker_code, marker_attr};
    return screen;
}

inline void paint(Screen& screen, int column, int row, const std::vector<int>& codes, Attribute attr)
{
    for (int code : codes)
        screen.at(column++, row) = Cell{static_cast<std::uint8_t>(code), attr};
}

inline void paint_text(Screen& screen, int column, int row, std::string_view text, Attribute attr)
{
    for (unsigned char code : text)
        screen.at(column++, row) = Cell{code, attr};
}

inline void paint_run(Screen& screen, int column, int row, int code, int count, Attribute attr)
{
    for (int k = 0; k < count; ++k)
        screen.at(column + k, row) = Cell{static_cast<std::uint8_t>(code), attr};
}

// Rows first to last blank in attr.
inline void paint_blank_rows(Screen& screen, int first, int last, Attribute attr)
{
    for (int row = first; row <= last; ++row)
        paint_run(screen, 1, row, ' ', screen_columns, attr);
}

// "15 on 1", "4 on 0 blinking".
inline std::string describe_attr(Attribute attr)
{
    std::string text = std::to_string(attr_foreground(attr)) + " on " + std::to_string(attr_background(attr));
    if (attr_blink(attr))
        text += " blinking";
    return text;
}

inline std::string describe_cell(const Cell& cell)
{
    char code[32];
    if (cell.code >= 33 && cell.code <= 126)
        std::snprintf(code, sizeof code, "code %d '%c'", cell.code, cell.code);
    else
        std::snprintf(code, sizeof code, "code %d", cell.code);
    return std::string(code) + " in " + describe_attr(cell.attr);
}

// Passes when every cell matches; otherwise names the first differing cell
// (rows top to bottom, columns left to right).
inline ::testing::AssertionResult same_cells(const Screen& actual, const Screen& expected)
{
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const Cell& got = actual.at(column, row);
            const Cell& want = expected.at(column, row);
            if (got != want) {
                return ::testing::AssertionFailure()
                       << "column " << column << ", row " << row << ": " << describe_cell(got) << ", expected "
                       << describe_cell(want);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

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

// The code page 437 code of the UTF-8 character at text[at], which moves on.
inline std::uint8_t picture_code(std::string_view text, std::size_t& at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    char32_t c = byte(at);
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= more == 0 ? 0x7F : 0x3F >> more;
    for (int k = 0; k < more; ++k)
        c = (c << 6) | (byte(at + 1 + k) & 0x3F);
    at += 1 + more;
    int code = cp437_from_unicode(c);
    EXPECT_GE(code, 0) << "no code page 437 glyph for U+" << std::hex << static_cast<unsigned>(c);
    return static_cast<std::uint8_t>(code < 0 ? '?' : code);
}

// Paint picture on screen with its top-left cell at (column, row).
inline void paint_picture(Screen& screen, int column, int row, const Picture& picture,
                          const std::vector<LegendEntry>& legend)
{
    for (std::size_t line = 0; line < picture.text.size(); ++line) {
        std::string_view text = picture.text[line];
        std::string_view letters = picture.legend[line];
        std::size_t at = 0;
        for (std::size_t cell = 0; at < text.size(); ++cell) {
            std::uint8_t code = picture_code(text, at);
            char letter = cell < letters.size() ? letters[cell] : ' ';
            if (letter == ' ')
                continue;
            Attribute attr = marker_attr;
            bool known = false;
            for (const LegendEntry& entry : legend)
                if (entry.letter == letter) {
                    attr = entry.attr;
                    known = true;
                }
            EXPECT_TRUE(known) << "no legend entry for '" << letter << "'";
            screen.at(column + static_cast<int>(cell), row + static_cast<int>(line)) = Cell{code, attr};
        }
    }
}

// The titled box and its shade as they must look, top-left at (column, row):
// b in the box's colours, s the shade; the caption row is written over.
inline void paint_titled_box(Screen& screen, int column, int row, std::string_view caption, Attribute attr)
{
    static const Picture box = {
        {
            " ╔════════════════╗",
            "░║                ║",
            "░╠════════════════╣",
            "░║                ║",
            "░╚════════════════╝",
            "░░░░░░░░░░░░░░░░░░ ",
        },
        {
            " bbbbbbbbbbbbbbbbbb",
            "sbbbbbbbbbbbbbbbbbb",
            "sbbbbbbbbbbbbbbbbbb",
            "sbbbbbbbbbbbbbbbbbb",
            "sbbbbbbbbbbbbbbbbbb",
            "ssssssssssssssssss ",
        },
    };
    paint_picture(screen, column - 1, row, box, {{'b', attr}, {'s', shade_attr}});
    paint_text(screen, column + 1, row + 1, caption, attr);
}
