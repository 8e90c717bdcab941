// screen_picture: draws the program's screens as SVG pictures, made by the
// real drawing routines on the headless console, for the README.
//
//   screen_picture [directory]     (default: docs)
//
// Writes title.svg, third-attempt.svg, alert.svg and change.svg. Each cell
// is 9 by 16 pixels, as on a VGA text screen of 720 by 400, in the sixteen
// VGA text colours. Line-drawing, block and shade characters are drawn
// from their 8x16 VGA bitmaps, so they join as on the PC; other characters
// are text in a monospace font. Blinking cells are drawn lit and blink
// where the viewer plays SVG animation; a note under the screen says so.
#include "access/access.h"
#include "console/console.h"
#include "console/glyphs.h"
#include "console/headless.h"
#include "screens/screens.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>

namespace {

constexpr int cell_width = 9;
constexpr int cell_height = 16;
constexpr int screen_width = screen_columns * cell_width;
constexpr int screen_height = screen_rows * cell_height;
constexpr int note_height = 24;

// The VGA text palette, colours 0 to 15.
const char* const vga_colours[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// A line-drawing or block character of the VGA 8x16 font, by its rows:
// rows 0-4 alike, rows 5, 6 and 7, and rows 8-15 alike (bit 7 is the left
// pixel). Every one of these characters has that shape.
struct LineGlyph {
    std::uint8_t code;
    std::uint8_t upper, row5, row6, row7, lower;
};

const LineGlyph line_glyphs[] = {
    {179, 0x18, 0x18, 0x18, 0x18, 0x18},  // │
    {180, 0x18, 0x18, 0x18, 0xF8, 0x18},  // ┤
    {181, 0x18, 0xF8, 0x18, 0xF8, 0x18},  // ╡
    {182, 0x36, 0x36, 0x36, 0xF6, 0x36},  // ╢
    {183, 0x00, 0x00, 0x00, 0xFE, 0x36},  // ╖
    {184, 0x00, 0xF8, 0x18, 0xF8, 0x18},  // ╕
    {185, 0x36, 0xF6, 0x06, 0xF6, 0x36},  // ╣
    {186, 0x36, 0x36, 0x36, 0x36, 0x36},  // ║
    {187, 0x00, 0xFE, 0x06, 0xF6, 0x36},  // ╗
    {188, 0x36, 0xF6, 0x06, 0xFE, 0x00},  // ╝
    {189, 0x36, 0x36, 0x36, 0xFE, 0x00},  // ╜
    {190, 0x18, 0xF8, 0x18, 0xF8, 0x00},  // ╛
    {191, 0x00, 0x00, 0x00, 0xF8, 0x18},  // ┐
    {192, 0x18, 0x18, 0x18, 0x1F, 0x00},  // └
    {193, 0x18, 0x18, 0x18, 0xFF, 0x00},  // ┴
    {194, 0x00, 0x00, 0x00, 0xFF, 0x18},  // ┬
    {195, 0x18, 0x18, 0x18, 0x1F, 0x18},  // ├
    {196, 0x00, 0x00, 0x00, 0xFF, 0x00},  // ─
    {197, 0x18, 0x18, 0x18, 0xFF, 0x18},  // ┼
    {198, 0x18, 0x1F, 0x18, 0x1F, 0x18},  // ╞
    {199, 0x36, 0x36, 0x36, 0x37, 0x36},  // ╟
    {200, 0x36, 0x37, 0x30, 0x3F, 0x00},  // ╚
    {201, 0x00, 0x3F, 0x30, 0x37, 0x36},  // ╔
    {202, 0x36, 0xF7, 0x00, 0xFF, 0x00},  // ╩
    {203, 0x00, 0xFF, 0x00, 0xF7, 0x36},  // ╦
    {204, 0x36, 0x37, 0x30, 0x37, 0x36},  // ╠
    {205, 0x00, 0xFF, 0x00, 0xFF, 0x00},  // ═
    {206, 0x36, 0xF7, 0x00, 0xF7, 0x36},  // ╬
    {207, 0x18, 0xFF, 0x00, 0xFF, 0x00},  // ╧
    {208, 0x36, 0x36, 0x36, 0xFF, 0x00},  // ╨
    {209, 0x00, 0xFF, 0x00, 0xFF, 0x18},  // ╤
    {210, 0x00, 0x00, 0x00, 0xFF, 0x36},  // ╥
    {211, 0x36, 0x36, 0x36, 0x3F, 0x00},  // ╙
    {212, 0x18, 0x1F, 0x18, 0x1F, 0x00},  // ╘
    {213, 0x00, 0x1F, 0x18, 0x1F, 0x18},  // ╒
    {214, 0x00, 0x00, 0x00, 0x3F, 0x36},  // ╓
    {215, 0x36, 0x36, 0x36, 0xFF, 0x36},  // ╫
    {216, 0x18, 0xFF, 0x18, 0xFF, 0x18},  // ╪
    {217, 0x18, 0x18, 0x18, 0xF8, 0x00},  // ┘
    {218, 0x00, 0x00, 0x00, 0x1F, 0x18},  // ┌
    {219, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // █
    {220, 0x00, 0x00, 0x00, 0xFF, 0xFF},  // ▄ (rows 7-15)
    {221, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0},  // ▌
    {222, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},  // ▐
    {223, 0xFF, 0xFF, 0xFF, 0x00, 0x00},  // ▀ (rows 0-6)
};

// The shades: one row pattern for even rows, one for odd rows.
struct ShadeGlyph {
    std::uint8_t code;
    std::uint8_t even, odd;
};

const ShadeGlyph shade_glyphs[] = {
    {176, 0x11, 0x44},  // ░
    {177, 0x55, 0xAA},  // ▒
    {178, 0xDD, 0x77},  // ▓
};

using Bitmap = std::array<std::uint8_t, cell_height>;

// The character's rows when it is drawn as a shape, else false.
bool shape_rows(std::uint8_t code, Bitmap& rows)
{
    for (const LineGlyph& glyph : line_glyphs) {
        if (glyph.code != code)
            continue;
        for (int row = 0; row < cell_height; ++row)
            rows[row] = row < 5 ? glyph.upper : row == 5 ? glyph.row5 : row == 6 ? glyph.row6 : row == 7 ? glyph.row7 : glyph.lower;
        return true;
    }
    for (const ShadeGlyph& glyph : shade_glyphs) {
        if (glyph.code != code)
            continue;
        for (int row = 0; row < cell_height; ++row)
            rows[row] = row % 2 == 0 ? glyph.even : glyph.odd;
        return true;
    }
    return false;
}

// The path of a shape character in a 9x16 cell. The VGA repeats the eighth
// pixel column in the ninth for codes 192 to 223, so that lines and blocks
// join; for the other codes the ninth column stays blank.
std::string shape_path(std::uint8_t code, const Bitmap& rows)
{
    const bool ninth_repeats = code >= 192 && code <= 223;
    std::string path;
    for (int row = 0; row < cell_height; ++row) {
        bool pixels[cell_width] = {};
        for (int column = 0; column < 8; ++column)
            pixels[column] = (rows[row] >> (7 - column)) & 1;
        pixels[8] = ninth_repeats && pixels[7];
        for (int column = 0; column < cell_width;) {
            if (!pixels[column]) {
                ++column;
                continue;
            }
            int start = column;
            while (column < cell_width && pixels[column])
                ++column;
            path += "M" + std::to_string(start) + " " + std::to_string(row) + "h" + std::to_string(column - start) +
                    "v1h-" + std::to_string(column - start) + "z";
        }
    }
    return path;
}

// The character as SVG text, escaped.
std::string text_glyph(std::uint8_t code)
{
    char32_t unicode = cp437_glyph(code).unicode;
    switch (unicode) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return utf8_encode(unicode);
    }
}

bool blank_glyph(std::uint8_t code)
{
    char32_t unicode = cp437_glyph(code).unicode;
    return unicode == 0x20 || unicode == 0xA0;
}

std::string number(int value)
{
    return std::to_string(value);
}

// Blink as the PC does it: the foreground on and off about twice a second.
const char* const blink_animation =
    "<animate attributeName=\"opacity\" values=\"1;0\" keyTimes=\"0;0.5\" calcMode=\"discrete\" dur=\"0.53s\" "
    "repeatCount=\"indefinite\"/>";

// The whole picture of a screen, with a line of caption under it.
std::string svg_picture(const Screen& screen, const std::string& caption)
{
    std::string backgrounds;
    std::string steady;    // foreground that does not blink
    std::string blinking;  // foreground of blinking cells
    std::set<int> shapes_used;

    for (int row = 1; row <= screen_rows; ++row) {
        const int y = (row - 1) * cell_height;
        // Backgrounds, one rectangle a run of one colour.
        for (int column = 1; column <= screen_columns;) {
            int colour = attr_background(screen.at(column, row).attr);
            int start = column;
            while (column <= screen_columns && attr_background(screen.at(column, row).attr) == colour)
                ++column;
            backgrounds += "<rect x=\"" + number((start - 1) * cell_width) + "\" y=\"" + number(y) + "\" width=\"" +
                           number((column - start) * cell_width) + "\" height=\"" + number(cell_height) +
                           "\" fill=\"" + vga_colours[colour] + "\"/>\n";
        }
        // Foregrounds: shapes cell by cell, text in runs of one colour.
        for (int column = 1; column <= screen_columns;) {
            const Cell& cell = screen.at(column, row);
            std::string& out = attr_blink(cell.attr) ? blinking : steady;
            Bitmap rows;
            if (blank_glyph(cell.code)) {
                ++column;
            } else if (shape_rows(cell.code, rows)) {
                shapes_used.insert(cell.code);
                out += "<use xlink:href=\"#c" + number(cell.code) + "\" x=\"" + number((column - 1) * cell_width) +
                       "\" y=\"" + number(y) + "\" fill=\"" + vga_colours[attr_foreground(cell.attr)] + "\"/>\n";
                ++column;
            } else {
                // One text element a character, centred in its cell, so
                // that every renderer keeps the grid.
                out += "<text x=\"" + number((column - 1) * cell_width + 4) + ".5\" y=\"" + number(y + 12) +
                       "\" fill=\"" + vga_colours[attr_foreground(cell.attr)] + "\">" + text_glyph(cell.code) +
                       "</text>\n";
                ++column;
            }
        }
    }

    // The cursor: the PC's underline in the colour of the character under it.
    const Cell& under = screen.at(screen.column, screen.row);
    std::string cursor = "<rect x=\"" + number((screen.column - 1) * cell_width) + "\" y=\"" +
                         number((screen.row - 1) * cell_height + 13) + "\" width=\"" + number(cell_width) +
                         "\" height=\"2\" fill=\"" + vga_colours[attr_foreground(under.attr)] + "\">" +
                         "<animate attributeName=\"opacity\" values=\"1;0\" keyTimes=\"0;0.5\" calcMode=\"discrete\" "
                         "dur=\"0.27s\" repeatCount=\"indefinite\"/></rect>\n";

    std::string svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           number(screen_width) + "\" height=\"" + number(screen_height + note_height) + "\" viewBox=\"0 0 " +
           number(screen_width) + " " + number(screen_height + note_height) + "\">\n";
    svg += "<title>" + caption + "</title>\n";
    svg += "<defs>\n";
    for (int code : shapes_used) {
        Bitmap rows;
        shape_rows(static_cast<std::uint8_t>(code), rows);
        svg += "<path id=\"c" + number(code) + "\" d=\"" + shape_path(static_cast<std::uint8_t>(code), rows) + "\"/>\n";
    }
    svg += "</defs>\n";
    svg += "<rect width=\"" + number(screen_width) + "\" height=\"" + number(screen_height + note_height) +
           "\" fill=\"#202020\"/>\n";
    svg += "<g shape-rendering=\"crispEdges\">\n" + backgrounds + "</g>\n";
    svg += "<g shape-rendering=\"crispEdges\" font-family=\"'DejaVu Sans Mono', 'Liberation Mono', Consolas, Menlo, "
           "monospace\" font-size=\"14\" text-anchor=\"middle\">\n";
    svg += steady;
    if (!blinking.empty())
        svg += "<g>" + std::string(blink_animation) + "\n" + blinking + "</g>\n";
    svg += cursor;
    svg += "</g>\n";

    std::string note = caption;
    if (!blinking.empty())
        note += "  \xC2\xB7  blinking cells are drawn lit (they blink where the viewer plays SVG animation)";
    svg += "<text x=\"6\" y=\"" + number(screen_height + 16) +
           "\" font-family=\"'DejaVu Sans', Arial, sans-serif\" font-size=\"12\" fill=\"#AAAAAA\">" + note +
           "</text>\n";
    svg += "</svg>\n";
    return svg;
}

// The title screen as the program draws it at start.
void draw_title_screen()
{
    backdrop();
    qob(4, 3);
    qob(66, 3);
    promo(17, 3);
}

// One entry typed into the field the cursor stands in; without Enter at
// the end the picture is taken while the field still waits for keys.
void type_entry(HeadlessConsole& console, const std::string& keys, int tag)
{
    console.type(keys);
    char entry[25] = {};
    try {
        get_password(entry, tag);
    } catch (const HeadlessKeysExhausted&) {
    }
}

void title_scene(HeadlessConsole&)
{
    draw_title_screen();
    display_screen(1);
}

// Two refused entries, then the third attempt's box with keys typed into it.
void third_attempt_with(HeadlessConsole& console, const std::string& keys)
{
    draw_title_screen();
    display_screen(1);
    type_entry(console, "letmein\r", 0);
    display_screen(2);
    type_entry(console, "opensesame\r", 0);
    display_screen(3);
    type_entry(console, keys, 0);
}

void third_attempt_scene(HeadlessConsole& console)
{
    third_attempt_with(console, "pass");
}

void alert_scene(HeadlessConsole& console)
{
    third_attempt_with(console, "password\r");
    lock_alert(0);
}

void change_scene(HeadlessConsole& console)
{
    draw_title_screen();
    display_screen(1);
    type_entry(console, "MAV\r", 0);
    console.type_extended(59);
    console.type("Blue42sky\r");
    // The picture is taken while the save question waits for its answer.
    try {
        ask_edit(StoredPassword{});
    } catch (const HeadlessKeysExhausted&) {
    }
}

struct Picture {
    const char* file;
    const char* caption;
    std::function<void(HeadlessConsole&)> draw;
};

const Picture pictures[] = {
    {"title.svg", "The title screen with the first prompt box", title_scene},
    {"third-attempt.svg", "The third attempt, four characters typed", third_attempt_scene},
    {"alert.svg", "The alert after the third refused entry", alert_scene},
    {"change.svg", "The password change screen at its save question", change_scene},
};

} // namespace

int main(int argc, char** argv)
{
    std::string directory = argc > 1 ? argv[1] : "docs";
    for (const Picture& picture : pictures) {
        std::string svg;
        {
            HeadlessConsole console;
            picture.draw(console);
            svg = svg_picture(console.screen(), picture.caption);
        }
        std::string path = directory + "/" + picture.file;
        std::ofstream out(path, std::ios::binary);
        out << svg;
        if (!out) {
            std::cerr << "screen_picture: can't write " << path << "\n";
            return 1;
        }
        std::cout << path << "\n";
    }
    return 0;
}
