// Painting expected screens and comparing them with the model cell by cell.
#include "tests/support/screen_cells.h"

#include "tests/support/utf8.h"

#include <cstdio>

namespace {

void fill_with_markers(Screen& screen)
{
    for (auto& line : screen.cells)
        for (Cell& cell : line)
            cell = Cell{marker_code, marker_attr};
}

// The code page 437 code of the UTF-8 character at text[at], which moves on.
std::uint8_t picture_code(std::string_view text, std::size_t& at)
{
    char32_t c = utf8_decode(text, at);
    int code = cp437_from_unicode(c);
    EXPECT_GE(code, 0) << "no code page 437 glyph for U+" << std::hex << static_cast<unsigned>(c);
    return static_cast<std::uint8_t>(code < 0 ? '?' : code);
}

} // namespace

void mark_console(Attribute current)
{
    Screen& screen = console_screen();
    fill_with_markers(screen);
    screen.attr = current;
}

Screen marked_screen()
{
    Screen screen;
    fill_with_markers(screen);
    return screen;
}

void paint(Screen& screen, int column, int row, const std::vector<int>& codes, Attribute attr)
{
    for (int code : codes)
        screen.at(column++, row) = Cell{static_cast<std::uint8_t>(code), attr};
}

void paint_text(Screen& screen, int column, int row, std::string_view text, Attribute attr)
{
    for (unsigned char code : text)
        screen.at(column++, row) = Cell{code, attr};
}

void paint_run(Screen& screen, int column, int row, int code, int count, Attribute attr)
{
    for (int k = 0; k < count; ++k)
        screen.at(column + k, row) = Cell{static_cast<std::uint8_t>(code), attr};
}

void paint_blank_rows(Screen& screen, int first, int last, Attribute attr)
{
    for (int row = first; row <= last; ++row)
        paint_run(screen, 1, row, ' ', screen_columns, attr);
}

std::string describe_attr(Attribute attr)
{
    std::string text = std::to_string(attr_foreground(attr)) + " on " + std::to_string(attr_background(attr));
    if (attr_blink(attr))
        text += " blinking";
    return text;
}

std::string describe_cell(const Cell& cell)
{
    char code[32];
    if (cell.code >= 33 && cell.code <= 126)
        std::snprintf(code, sizeof code, "code %d '%c'", cell.code, cell.code);
    else
        std::snprintf(code, sizeof code, "code %d", cell.code);
    return std::string(code) + " in " + describe_attr(cell.attr);
}

::testing::AssertionResult same_cells(const Screen& actual, const Screen& expected)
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

void paint_picture(Screen& screen, int column, int row, const Picture& picture,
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

void paint_titled_box(Screen& screen, int column, int row, std::string_view caption, Attribute attr)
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
