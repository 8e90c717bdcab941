// screen_picture: draws the program's screens as SVG pictures for the
// README, from the frames of the program's own main run on the headless
// console with keys typed as in a session.
//
//   screen_picture [directory]           (default: docs) write the pictures
//   screen_picture --check [directory]   whether the pictures there are current
//
// Writes session.svg, an animated session: the title, two refused entries,
// the third attempt and the lock with its blinking alert; and four stills
// taken from the same runs: title.svg, third-attempt.svg, alert.svg and
// change.svg. Each cell is 9 by 16 pixels, as on a VGA text screen of 720
// by 400, in the sixteen VGA text colours. Line-drawing, block and shade
// characters are drawn from their 8x16 VGA bitmaps, so they join as on the
// PC; other characters are text in a monospace font. Blinking cells blink
// where the viewer plays SVG animation, and each frame of the session
// draws only the cells that changed.
#include "console/console.h"
#include "console/glyphs.h"
#include "console/headless.h"
#include "terminal/blink.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

int passwrd1_main(int argc, char** argv);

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

bool is_shape(std::uint8_t code)
{
    Bitmap rows;
    return shape_rows(code, rows);
}

// A number of seconds or a fraction of the round, as SMIL takes them: at
// most four decimals, no trailing zeros.
std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", seconds);
    std::string out = text;
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out;
}

// Blink as the PC does it, at the rate the terminal layer blinks a frame
// buffer's console: the foreground on for a phase, then off for one.
std::string blink_animation(int phase_ms)
{
    return "<animate attributeName=\"opacity\" values=\"1;0\" keyTimes=\"0;0.5\" calcMode=\"discrete\" dur=\"" +
           seconds_text(2 * phase_ms / 1000.0) + "s\" repeatCount=\"indefinite\"/>";
}
// The PC's text attributes blink at half the cursor's rate.
const std::string text_blink = blink_animation(blink_phase_ms);
const std::string cursor_blink = blink_animation(blink_phase_ms / 2);

// Which cells a drawing covers, by row and column from 0.
using CellMask = std::array<std::array<bool, screen_columns>, screen_rows>;

CellMask every_cell()
{
    CellMask mask;
    for (auto& row : mask)
        row.fill(true);
    return mask;
}

CellMask changed_cells(const Screen& before, const Screen& after)
{
    CellMask mask;
    for (int row = 0; row < screen_rows; ++row)
        for (int column = 0; column < screen_columns; ++column)
            mask[row][column] = !(before.cells[row][column] == after.cells[row][column]);
    return mask;
}

// A rectangle of cells in one fill.
struct Area {
    int column, row, width, height;  // cells, 1-based
    std::string fill;
};

// A run of cells of one row joins the area just above it when it spans the
// same columns in the same fill, so that a block of rows is one rectangle.
void add_run(std::vector<Area>& areas, int column, int row, int width, const std::string& fill)
{
    for (Area& area : areas)
        if (area.row + area.height == row && area.column == column && area.width == width && area.fill == fill) {
            ++area.height;
            return;
        }
    areas.push_back({column, row, width, 1, fill});
}

std::string rectangles(const std::vector<Area>& areas)
{
    std::string out;
    for (const Area& area : areas)
        out += "<rect x=\"" + number((area.column - 1) * cell_width) + "\" y=\"" + number((area.row - 1) * cell_height) +
               "\" width=\"" + number(area.width * cell_width) + "\" height=\"" + number(area.height * cell_height) +
               "\" fill=\"" + area.fill + "\"/>\n";
    return out;
}

// The shapes and colours a picture uses, each drawn as a pattern that
// tiles the screen's grid: a run of one shape is one rectangle.
using ShapeFills = std::set<std::pair<int, int>>;  // code, colour

std::string shape_fill(ShapeFills& fills, std::uint8_t code, int colour)
{
    fills.insert({code, colour});
    return "url(#p" + number(code) + "_" + number(colour) + ")";
}

// One text element for a run of characters of one colour in a row, each
// centred in its own cell, so that every renderer keeps the grid.
std::string text_run(const Screen& screen, int row, int first, int last)
{
    std::string out = "<text y=\"" + number((row - 1) * cell_height + 12) + "\" fill=\"" +
                      vga_colours[attr_foreground(screen.at(first, row).attr)] + "\">";
    for (int column = first; column <= last; ++column) {
        std::uint8_t code = screen.at(column, row).code;
        if (!blank_glyph(code))
            out += "<tspan x=\"" + number((column - 1) * cell_width + 4) + ".5\">" + text_glyph(code) + "</tspan>";
    }
    return out + "</text>\n";
}

// The cells of mask as they stand on screen: their backgrounds, then their
// foregrounds, the blinking ones in a group of their own.
std::string draw_cells(const Screen& screen, const CellMask& mask, ShapeFills& fills)
{
    std::vector<Area> backgrounds;
    std::vector<Area> shapes[2];  // steady, blinking
    std::string text[2];
    for (int row = 1; row <= screen_rows; ++row) {
        auto drawn = [&](int column) { return column <= screen_columns && mask[row - 1][column - 1]; };
        for (int column = 1; column <= screen_columns;) {
            if (!drawn(column)) {
                ++column;
                continue;
            }
            int colour = attr_background(screen.at(column, row).attr);
            int start = column;
            while (drawn(column) && attr_background(screen.at(column, row).attr) == colour)
                ++column;
            add_run(backgrounds, start, row, column - start, vga_colours[colour]);
        }
        for (int column = 1; column <= screen_columns;) {
            const Cell cell = drawn(column) ? screen.at(column, row) : Cell{};
            if (!drawn(column) || blank_glyph(cell.code)) {
                ++column;
                continue;
            }
            const int blinking = attr_blink(cell.attr) ? 1 : 0;
            const int start = column;
            if (is_shape(cell.code)) {
                while (drawn(column) && screen.at(column, row) == cell)
                    ++column;
                add_run(shapes[blinking], start, row, column - start,
                        shape_fill(fills, cell.code, attr_foreground(cell.attr)));
                continue;
            }
            // Text of one colour; blanks inside the run go with it.
            int last = start;
            for (++column; drawn(column); ++column) {
                const Cell& next = screen.at(column, row);
                if (is_shape(next.code))
                    break;
                if (blank_glyph(next.code))
                    continue;
                if (attr_foreground(next.attr) != attr_foreground(cell.attr) || attr_blink(next.attr) != attr_blink(cell.attr))
                    break;
                last = column;
            }
            text[blinking] += text_run(screen, row, start, last);
            column = last + 1;
        }
    }
    std::string out = rectangles(backgrounds) + rectangles(shapes[0]) + text[0];
    if (!shapes[1].empty() || !text[1].empty())
        out += "<g>" + text_blink + "\n" + rectangles(shapes[1]) + text[1] + "</g>\n";
    return out;
}

bool has_blinking_cells(const Screen& screen)
{
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column)
            if (attr_blink(screen.at(column, row).attr) && !blank_glyph(screen.at(column, row).code))
                return true;
    return false;
}

// The cursor, the PC's underline in the colour of the character under it.
struct CursorLook {
    int x, y;
    std::string fill;
};

CursorLook cursor_look(const Screen& screen)
{
    return {(screen.column - 1) * cell_width, (screen.row - 1) * cell_height + 13,
            vga_colours[attr_foreground(screen.at(screen.column, screen.row).attr)]};
}

// The whole document around a picture's drawing, with a line of caption
// under the screen.
std::string svg_document(const std::string& caption, const std::string& note, const std::string& drawing,
                         const ShapeFills& fills)
{
    std::set<int> codes;
    for (const auto& [code, colour] : fills)
        codes.insert(code);
    std::string svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           number(screen_width) + "\" height=\"" + number(screen_height + note_height) + "\" viewBox=\"0 0 " +
           number(screen_width) + " " + number(screen_height + note_height) + "\">\n";
    svg += "<title>" + caption + "</title>\n";
    svg += "<defs>\n";
    for (int code : codes) {
        Bitmap rows;
        shape_rows(static_cast<std::uint8_t>(code), rows);
        svg += "<path id=\"c" + number(code) + "\" d=\"" + shape_path(static_cast<std::uint8_t>(code), rows) + "\"/>\n";
    }
    for (const auto& [code, colour] : fills)
        svg += "<pattern id=\"p" + number(code) + "_" + number(colour) + "\" width=\"" + number(cell_width) +
               "\" height=\"" + number(cell_height) + "\" patternUnits=\"userSpaceOnUse\"><use xlink:href=\"#c" +
               number(code) + "\" fill=\"" + vga_colours[colour] + "\"/></pattern>\n";
    svg += "</defs>\n";
    svg += "<rect width=\"" + number(screen_width) + "\" height=\"" + number(screen_height + note_height) +
           "\" fill=\"#202020\"/>\n";
    svg += "<g shape-rendering=\"crispEdges\" font-family=\"'DejaVu Sans Mono', 'Liberation Mono', Consolas, Menlo, "
           "monospace\" font-size=\"14\" text-anchor=\"middle\">\n";
    svg += drawing;
    svg += "</g>\n";
    svg += "<text x=\"6\" y=\"" + number(screen_height + 16) +
           "\" font-family=\"'DejaVu Sans', Arial, sans-serif\" font-size=\"12\" fill=\"#AAAAAA\">" + note +
           "</text>\n";
    svg += "</svg>\n";
    return svg;
}

// A screen as it stands, with its blinking cells and cursor.
std::string still_picture(const Screen& screen, const std::string& caption)
{
    ShapeFills fills;
    std::string drawing = draw_cells(screen, every_cell(), fills);
    CursorLook cursor = cursor_look(screen);
    drawing += "<rect x=\"" + number(cursor.x) + "\" y=\"" + number(cursor.y) + "\" width=\"" + number(cell_width) +
               "\" height=\"2\" fill=\"" + cursor.fill + "\">" + cursor_blink + "</rect>\n";
    std::string note = caption;
    if (has_blinking_cells(screen))
        note += "  \xC2\xB7  blinking cells are drawn lit (they blink where the viewer plays SVG animation)";
    return svg_document(caption, note, drawing, fills);
}

// What the screen showed while the program waited, and for how long.
struct Frame {
    Screen screen;
    double seconds;
};

// One attribute of the cursor stepped through the frames: discrete values
// at the frames' start times, a value given again only when it changes.
std::string cursor_steps(const char* attribute, const std::vector<std::string>& values,
                         const std::vector<double>& starts, double total)
{
    std::string value_list, time_list;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0 && values[i] == values[i - 1])
            continue;
        value_list += (value_list.empty() ? "" : ";") + values[i];
        time_list += (time_list.empty() ? "" : ";") + seconds_text(starts[i] / total);
    }
    if (value_list.find(';') == std::string::npos)
        return "";
    return std::string("<animate attributeName=\"") + attribute + "\" values=\"" + value_list + "\" keyTimes=\"" +
           time_list + "\" calcMode=\"discrete\" dur=\"" + seconds_text(total) + "s\" repeatCount=\"indefinite\"/>";
}

// The frames one after another, over and over: the first drawn whole and
// shown where the viewer plays no animation, each later one only the
// cells that changed, shown from its start to the end of the round.
std::string animated_picture(const std::vector<Frame>& frames, const std::string& caption, const std::string& note)
{
    std::vector<double> starts;
    double total = 0;
    for (const Frame& frame : frames) {
        starts.push_back(total);
        total += frame.seconds;
    }
    ShapeFills fills;
    std::string drawing = draw_cells(frames[0].screen, every_cell(), fills);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        std::string cells = draw_cells(frames[i].screen, changed_cells(frames[i - 1].screen, frames[i].screen), fills);
        if (cells.empty())
            continue;
        drawing += "<g opacity=\"0\"><animate attributeName=\"opacity\" values=\"0;1\" keyTimes=\"0;" +
                   seconds_text(starts[i] / total) + "\" calcMode=\"discrete\" dur=\"" + seconds_text(total) +
                   "s\" repeatCount=\"indefinite\"/>\n" + cells + "</g>\n";
    }
    std::vector<std::string> xs, ys, colours;
    for (const Frame& frame : frames) {
        CursorLook cursor = cursor_look(frame.screen);
        xs.push_back(number(cursor.x));
        ys.push_back(number(cursor.y));
        colours.push_back(cursor.fill);
    }
    CursorLook first = cursor_look(frames[0].screen);
    drawing += "<rect x=\"" + number(first.x) + "\" y=\"" + number(first.y) + "\" width=\"" + number(cell_width) +
               "\" height=\"2\" fill=\"" + first.fill + "\">" + cursor_steps("x", xs, starts, total) +
               cursor_steps("y", ys, starts, total) + cursor_steps("fill", colours, starts, total) +
               cursor_blink + "</rect>\n";
    return svg_document(caption, note, drawing, fills);
}

// A key of a session, typed after the screen has stood for seconds; a
// still named takes the screen it was typed at.
struct Key {
    int code;
    double seconds;
    const char* still = nullptr;
};

// One entry: its first key after a while to read the screen, the others
// at a typist's pace, then Enter.
void add_entry(std::vector<Key>& keys, const std::string& text, double first_wait)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        keys.push_back({static_cast<unsigned char>(text[i]), i == 0 ? first_wait : 0.2});
    keys.push_back({'\r', 0.5});
}

// The headless console that keeps each screen the program waits at, and
// how long it stands in the session.
class SessionConsole : public HeadlessConsole {
public:
    SessionConsole(const std::vector<Key>& session, double halt_seconds)
        : script(session.begin(), session.end()), halt_seconds(halt_seconds)
    {
        for (const Key& key : session)
            keys.push_back(key.code);
    }

    std::vector<Frame> frames;
    std::vector<std::pair<std::string, Screen>> stills;

    int read_key(const Screen& screen) override
    {
        if (!script.empty()) {
            keep(screen, script.front().seconds, script.front().still);
            script.pop_front();
        }
        return HeadlessConsole::read_key(screen);
    }
    void pause(const Screen& screen, unsigned ms) override
    {
        keep(screen, ms / 1000.0, nullptr);
        HeadlessConsole::pause(screen, ms);
    }
    [[noreturn]] void halt(const Screen& screen) override
    {
        keep(screen, halt_seconds, "halt");
        HeadlessConsole::halt(screen);
    }

private:
    std::deque<Key> script;
    double halt_seconds;

    void keep(const Screen& screen, double seconds, const char* still)
    {
        if (still)
            stills.emplace_back(still, screen);
        // A screen that did not change stands on.
        if (!frames.empty() && changed_cells(frames.back().screen, screen) == CellMask{} &&
            frames.back().screen.column == screen.column && frames.back().screen.row == screen.row)
            frames.back().seconds += seconds;
        else
            frames.push_back({screen, seconds});
    }
};

// The program's main on the headless console attached, with no argument,
// in a directory of its own whose QOB.DAT holds MAV in plain text, the
// password whatever default the build was given; it ends when the program
// does, locks or runs out of keys.
void run_program()
{
    const std::filesystem::path home = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "screen_picture.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("screen_picture: mkdtemp");
        std::exit(1);
    }
    std::filesystem::current_path(pattern);
    std::ofstream("QOB.DAT", std::ios::binary) << "MAV\r\n";
    char name[] = "passwrd1";
    char* argv[] = {name, nullptr};
    try {
        passwrd1_main(1, argv);
    } catch (const HeadlessHalted&) {
    } catch (const HeadlessKeysExhausted&) {
    }
    std::filesystem::current_path(home);
    std::filesystem::remove_all(pattern);
}

Screen still_of(const SessionConsole& console, const std::string& name)
{
    for (const auto& [still, screen] : console.stills)
        if (still == name)
            return screen;
    std::cerr << "screen_picture: the session never reached " << name << "\n";
    std::exit(1);
}

struct Picture {
    std::string file;
    std::string svg;
};

std::vector<Picture> make_pictures()
{
    std::vector<Picture> pictures;
    {
        // Two refused entries, the third attempt refused too, and the lock.
        std::vector<Key> keys;
        add_entry(keys, "letmein", 2.5);
        keys[0].still = "title";
        add_entry(keys, "opensesame", 1.2);
        const std::size_t third = keys.size();
        add_entry(keys, "password", 1.2);
        keys[third + 4].still = "third attempt";  // at its fifth key, four typed
        SessionConsole console(keys, 5.0);
        run_program();
        pictures.push_back({"session.svg", animated_picture(console.frames,
                                                            "A session: two refused entries, the third, the lock",
                                                            "A session: two refused entries, the third, then the "
                                                            "lock with its blinking alert (animated)")});
        pictures.push_back({"title.svg", still_picture(still_of(console, "title"),
                                                       "The title screen with the first prompt box")});
        pictures.push_back({"third-attempt.svg", still_picture(still_of(console, "third attempt"),
                                                               "The third attempt, four characters typed")});
        pictures.push_back({"alert.svg", still_picture(still_of(console, "halt"),
                                                       "The alert after the third refused entry")});
    }
    {
        // Accepted, F1, a new password typed, the save question declined.
        std::vector<Key> keys;
        add_entry(keys, "MAV", 1.0);
        keys.push_back({0, 1.0});
        keys.push_back({59, 0.1});
        add_entry(keys, "Blue42sky", 1.0);
        keys.push_back({'n', 1.0, "save question"});
        SessionConsole console(keys, 0);
        run_program();
        pictures.push_back({"change.svg", still_picture(still_of(console, "save question"),
                                                        "The password change screen at its save question")});
    }
    return pictures;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = argc > 1 && std::string(argv[1]) == "--check";
    const int directory_argument = check ? 2 : 1;
    const std::string directory = argc > directory_argument ? argv[directory_argument] : "docs";
    const std::vector<Picture> pictures = make_pictures();
    int status = 0;
    for (const Picture& picture : pictures) {
        const std::string path = directory + "/" + picture.file;
        if (check) {
            if (file_text(path) != picture.svg) {
                std::cerr << path << " is not what the screens make today: run screen_picture " << directory << "\n";
                status = 1;
            }
            continue;
        }
        std::ofstream out(path, std::ios::binary);
        out << picture.svg;
        if (!out) {
            std::cerr << "screen_picture: can't write " << path << "\n";
            return 1;
        }
        std::cerr << path << ": " << picture.svg.size() << " bytes\n";
    }
    return status;
}
