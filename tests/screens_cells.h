// Expected screens for the screen tests: painted cell by cell from the
// layouts, then compared whole with the console's model, so that a stray
// write anywhere shows up as the first differing cell.
#pragma once

#include "console/backend.h"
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

// The titled box and its shade as they must look, top-left at (column, row).
inline void paint_titled_box(Screen& screen, int column, int row, std::string_view caption, Attribute attr)
{
    std::vector<int> edge(16, 205);
    paint(screen, column, row, {201}, attr);
    paint(screen, column + 1, row, edge, attr);
    paint(screen, column + 17, row, {187}, attr);
    paint(screen, column, row + 1, {186}, attr);
    paint_text(screen, column + 1, row + 1, caption, attr);
    paint(screen, column + 17, row + 1, {186}, attr);
    paint(screen, column, row + 2, {204}, attr);
    paint(screen, column + 1, row + 2, edge, attr);
    paint(screen, column + 17, row + 2, {185}, attr);
    paint(screen, column, row + 3, {186}, attr);
    paint_run(screen, column + 1, row + 3, ' ', 16, attr);
    paint(screen, column + 17, row + 3, {186}, attr);
    paint(screen, column, row + 4, {200}, attr);
    paint(screen, column + 1, row + 4, edge, attr);
    paint(screen, column + 17, row + 4, {188}, attr);
    for (int r = row + 1; r <= row + 5; ++r)
        paint(screen, column - 1, r, {176}, shade_attr);
    paint_run(screen, column, row + 5, 176, 17, shade_attr);
}
