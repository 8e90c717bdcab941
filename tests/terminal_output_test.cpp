// The terminal layer's output, fed to an emulated terminal and compared
// cell by cell with the model: whole frames, small changes, UTF-8 and
// line-drawing terminals, and terminals larger and smaller than the screen.
#include "terminal/terminal_output.h"
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"
#include "tests/support/vterm_screen.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The renderer's capabilities for a terminal type, from the terminfo
// database.
TermCaps caps_for(const char* term)
{
    static int null_fd = open("/dev/null", O_WRONLY);
    if (!terminfo_load(term, null_fd))
        ADD_FAILURE() << "no terminfo entry for " << term;
    return term_caps_from_terminfo();
}

struct Rng {
    unsigned state;
    unsigned next()
    {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<unsigned>(n)); }
};

// A screen with every code, every colour and blink, in the shapes the
// program draws: runs of one attribute, boxes, blank rows, repeated
// characters and stray single cells.
Screen mixed_frame(unsigned seed)
{
    Screen screen;
    Rng rng{seed};
    Attribute attr = start_attribute;
    for (int row = 0; row < screen_rows; ++row) {
        int shape = row % 5;
        for (int column = 0; column < screen_columns; ++column) {
            Cell& cell = screen.cells[row][column];
            if (shape == 0 || rng.below(7) == 0)
                attr = static_cast<Attribute>(rng.next() & 0xFF);
            switch (shape) {
            case 0:  // every code in turn
                cell = {static_cast<std::uint8_t>((row / 5 * 80 + column) * 3 % 256), attr};
                break;
            case 1:  // a double-line box with a caption
                cell.code = column == 0 ? 201 : column == 79 ? 187 : (column > 30 && column < 45) ? "  Enter PassWord  "[column - 30] : 205;
                cell.attr = make_attribute(15, 1);
                break;
            case 2:  // blank, in a colour, from halfway
                cell = {static_cast<std::uint8_t>(column < 40 ? 176 : ' '), make_attribute(7, row % 8)};
                break;
            case 3:  // anything at all
                cell = {static_cast<std::uint8_t>(rng.next()), attr};
                break;
            default:  // runs of one character, and runs of blanks
                cell = {static_cast<std::uint8_t>(column / 16 % 2 ? ' ' : 'A' + column / 16), attr};
                break;
            }
        }
    }
    screen.column = 1 + rng.below(80);
    screen.row = 1 + rng.below(25);
    return screen;
}

// A terminal type and a size, and where the screen must appear on it.
struct Geometry : NamedCase {
    const char* term;
    bool utf8;
    int columns, rows;
    int left, top, shown_columns, shown_rows;
    int notice_row;  // -1 for none
    bool latin1 = false;  // without UTF-8: ISO 8859-1, its glyphs sent as its own bytes
};

// Every terminal type and size the tests draw on.
const Geometry geometries[] = {
    {"xterm256_80x25", "xterm-256color", true, 80, 25, 0, 0, 80, 25, -1},
    {"xterm8_bold_for_bright", "xterm", true, 80, 25, 0, 0, 80, 25, -1},
    {"no_bce_no_rep", "tmux-256color", true, 80, 25, 0, 0, 80, 25, -1},
    {"no_xenl_corner", "ansi", true, 80, 25, 0, 0, 80, 25, -1},
    {"centred_100x30", "xterm-256color", true, 100, 30, 10, 2, 80, 25, -1},
    {"centred_100x31", "xterm-256color", true, 100, 31, 10, 3, 80, 25, -1},
    {"centred_odd_81x26", "xterm-256color", true, 81, 26, 0, 0, 80, 25, -1},
    {"taller_80x30", "xterm-256color", true, 80, 30, 0, 2, 80, 25, -1},
    {"clipped_80x24", "xterm-256color", true, 80, 24, 0, 0, 80, 23, 23},
    {"clipped_narrow_60x25", "xterm-256color", true, 60, 25, 0, 0, 60, 24, 24},
    {"wide_but_short_120x20", "xterm-256color", true, 120, 20, 20, 0, 80, 19, 19},
    {"tall_but_narrow_70x40", "xterm-256color", true, 70, 40, 0, 7, 70, 25, 39},
    {"linux_line_drawing", "linux", false, 80, 25, 0, 0, 80, 25, -1},
    {"linux_utf8", "linux", true, 80, 25, 0, 0, 80, 25, -1},
    {"xterm_line_drawing", "xterm-256color", false, 80, 25, 0, 0, 80, 25, -1},
    {"vt100_no_colour", "vt100", false, 80, 25, 0, 0, 80, 25, -1},
    {"vt100_centred", "vt100", false, 90, 27, 5, 1, 80, 25, -1},
    {"xterm_latin1", "xterm-256color", false, 80, 25, 0, 0, 80, 25, -1, true},
};

// The geometry of that name.
const Geometry& geometry(std::string_view name)
{
    for (const Geometry& g : geometries)
        if (name == g.name)
            return g;
    ADD_FAILURE() << "no geometry " << name;
    return geometries[0];
}

ShowRules rules_for(const Geometry& g, const TermCaps& caps)
{
    ShowRules rules;
    rules.utf8 = g.utf8;
    rules.latin1 = g.latin1;
    rules.colors = caps.text(Cap::set_foreground).empty() ? 0 : caps.number(Cap::colors);
    rules.acs_chars = caps.text(Cap::enter_acs).empty() ? "" : caps.text(Cap::acs_chars);
    rules.left = g.left;
    rules.top = g.top;
    rules.columns = g.shown_columns;
    rules.rows = g.shown_rows;
    rules.notice_row = g.notice_row;
    if (caps.flag(Cap::auto_margins) && !caps.flag(Cap::eat_newline_glitch) && g.notice_row < 0 && g.left + g.shown_columns == g.columns
        && g.top + g.shown_rows == g.rows) {
        rules.unchecked_column = g.shown_columns;
        rules.unchecked_row = g.shown_rows;
    }
    return rules;
}

// The byte ISO 8859-1 has for a character, or -1.
int latin1_byte(char32_t c)
{
    return c >= 0xA0 && c <= 0xFF ? static_cast<int>(c) : -1;
}

// A renderer and an emulated terminal of one geometry side by side; caps
// in place of the terminal type's own where a test changes them.
struct Rig {
    explicit Rig(const Geometry& g) : Rig(g, caps_for(g.term)) {}
    Rig(const Geometry& g, const TermCaps& term_caps)
        : caps(term_caps), rules(rules_for(g, caps)), output(caps, g.utf8, g.latin1 ? OwnByte(latin1_byte) : OwnByte()),
          terminal(g.columns, g.rows, g.utf8 ? TerminalText::utf8 : g.latin1 ? TerminalText::latin1 : TerminalText::ascii)
    {
        output.set_size(g.columns, g.rows);
    }

    // Renders the screen, pushes the bytes to the terminal and returns them.
    std::string show(const Screen& screen)
    {
        std::string bytes;
        output.render(screen, bytes);
        terminal.push(bytes);
        return bytes;
    }

    TermCaps caps;
    ShowRules rules;
    TerminalOutput output;
    EmulatedTerminal terminal;
};

// Cells the emulator shows as written after bytes pushed into a blank one:
// every cell we draw has explicit colours, so a written blank has a
// background.
std::vector<std::pair<int, int>> written_cells(const EmulatedTerminal& terminal)
{
    std::vector<std::pair<int, int>> cells;
    for (int row = 0; row < terminal.rows(); ++row)
        for (int column = 0; column < terminal.columns(); ++column) {
            VtCell cell = terminal.cell(column, row);
            if (!is_blank_glyph(cell.glyph) || cell.bg.kind != VtColour::Kind::default_colour)
                cells.push_back({column, row});
        }
    return cells;
}

class FullFrame : public ::testing::TestWithParam<Geometry> {};

TEST_P(FullFrame, ShowsTheModel)
{
    const Geometry& g = GetParam();
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Screen screen = mixed_frame(seed);
        Rig rig(g);
        rig.terminal.push("stale text left from before");
        rig.show(screen);
        EXPECT_EQ(compare_screen(screen, rig.terminal, rig.rules), "");
        EXPECT_EQ(rig.terminal.scrolls(), 0u);
        if (g.notice_row >= 0) {
            std::string notice = "passwrd1 needs an 80x25 terminal (this one is " + std::to_string(g.columns) + "x"
                + std::to_string(g.rows) + ")";
            notice.resize(std::min<size_t>(notice.size(), g.columns - 1), ' ');
            EXPECT_EQ(rig.terminal.row_text(g.notice_row).substr(0, notice.size()), notice);
        }

        std::string again;
        rig.output.render(screen, again);
        EXPECT_EQ(again, "") << "an unchanged screen sends nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(TerminalOutput, FullFrame, ::testing::ValuesIn(geometries),
                         case_name);

// A change to the model, and the cells that change.
struct Change : NamedCase {
    std::vector<std::pair<int, int>> cells;  // (column, row), 1-based
    int cursor_column, cursor_row;
};

class SmallChange : public ::testing::TestWithParam<std::tuple<Change, Geometry>> {};

TEST_P(SmallChange, SendsOnlyWhatChanged)
{
    const Change& change = std::get<0>(GetParam());
    const Geometry& g = std::get<1>(GetParam());
    Screen screen = mixed_frame(7);
    Rig rig(g);
    rig.show(screen);

    // Where the terminal's cursor was, for moves relative to it.
    std::string cursor_before = "\033[" + std::to_string(rig.terminal.cursor_row() + 1) + ";"
        + std::to_string(rig.terminal.cursor_column() + 1) + "H";

    Rng rng{static_cast<unsigned>(change.cells.size() * 31 + change.cursor_row)};
    for (auto [column, row] : change.cells) {
        Cell& cell = screen.at(column, row);
        Cell before = cell;
        // Never a blank, so that the change can be seen.
        while (cell == before)
            cell = {static_cast<std::uint8_t>(33 + rng.below(200)), static_cast<Attribute>(rng.next())};
    }
    screen.column = change.cursor_column;
    screen.row = change.cursor_row;
    std::string bytes = rig.show(screen);
    EXPECT_EQ(compare_screen(screen, rig.terminal, rig.rules), "");

    // The same bytes on a blank terminal show which cells they wrote: the
    // changed ones, and at most a few unchanged ones passed over on the way.
    EmulatedTerminal blank(g.columns, g.rows, g.utf8);
    blank.push(cursor_before + bytes);
    for (auto [column, row] : written_cells(blank)) {
        bool near_change = false;
        for (auto [changed_column, changed_row] : change.cells)
            near_change = near_change
                || (row - g.top == changed_row - 1 && column - g.left <= changed_column - 1
                    && column - g.left > changed_column - 1 - 8);
        EXPECT_TRUE(near_change) << "wrote terminal cell (" << column << ", " << row << ")";
    }
    if (change.cells.size() == 1) {
        EXPECT_LE(bytes.size(), 40u) << "one cell, one move there, one back";
    }

    std::string again;
    rig.output.render(screen, again);
    EXPECT_EQ(again, "");
}

INSTANTIATE_TEST_SUITE_P(TerminalOutput, SmallChange, ::testing::Combine(
    ::testing::Values(
        Change{"one_cell", {{40, 12}}, 1, 1},
        Change{"cursor_only", {}, 17, 9},
        Change{"ends_of_two_rows", {{80, 3}, {1, 4}}, 2, 4},
        Change{"close_together", {{10, 5}, {13, 5}, {15, 5}}, 16, 5},
        Change{"far_apart", {{1, 1}, {80, 25}, {40, 13}}, 80, 25},
        Change{"bottom_right", {{80, 25}}, 1, 25},
        Change{"column_80", {{80, 7}}, 80, 7},
        // After column 80 the terminal waits to wrap: no motion relative
        // to the next row may be trusted.
        Change{"after_column_80", {{80, 3}, {20, 4}}, 30, 4},
        Change{"cursor_after_column_80", {{80, 9}}, 30, 10}),
    ::testing::Values(geometry("xterm256_80x25"), geometry("xterm8_bold_for_bright"), geometry("centred_100x30"),
                      geometry("linux_line_drawing"))),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Attribute changes that need more than a colour: bold and blink can only
// be ended by resetting everything.
TEST(TerminalOutput, AttributeChangesInEveryDirection)
{
    for (const char* name : {"xterm256_80x25", "xterm8_bold_for_bright", "linux_utf8"}) {
        SCOPED_TRACE(name);
        Rig rig(geometry(name));
        Screen screen;
        rig.show(screen);
        // Along the row every pair of attributes follows each other: blink
        // and bright on and off, colours alone.
        const Attribute attrs[] = {0x07, 0x8F, 0x0F, 0x87, 0x07, 0x9C, 0x1C, 0x94, 0x0C, 0x70, 0xF0, 0x78, 0x08};
        int column = 1;
        for (Attribute a : attrs)
            for (Attribute b : attrs)
                if (column < 79) {
                    screen.at(column++, 5) = {'a', a};
                    screen.at(column++, 5) = {'b', b};
                }
        rig.show(screen);
        EXPECT_EQ(compare_screen(screen, rig.terminal, rig.rules), "");
    }
}

TEST(TerminalOutput, InvalidateRepaintsEverything)
{
    Rig rig(geometry("xterm256_80x25"));
    Screen screen = mixed_frame(11);
    rig.show(screen);
    rig.terminal.push("\033[H\033[2Jsomething else drew here\033[5;5H");
    rig.output.invalidate();
    rig.show(screen);
    EXPECT_EQ(compare_screen(screen, rig.terminal, rig.rules), "");
}

// A resize: the next render draws the whole screen at its new place and
// blanks what was there.
TEST(TerminalOutput, ResizeRepaintsAtTheNewPlace)
{
    Rig rig(geometry("xterm256_80x25"));
    Screen screen = mixed_frame(5);
    rig.show(screen);

    for (const char* name : {"centred_100x31", "clipped_80x24", "xterm256_80x25"}) {
        const Geometry& g = geometry(name);
        SCOPED_TRACE(name);
        rig.terminal.resize(g.columns, g.rows);
        rig.output.set_size(g.columns, g.rows);
        EXPECT_EQ(rig.output.left(), g.left);
        EXPECT_EQ(rig.output.top(), g.top);
        rig.show(screen);
        EXPECT_EQ(compare_screen(screen, rig.terminal, rules_for(g, rig.caps)), "");
    }
}

// A Latin-1 terminal: the glyphs ISO 8859-1 has arrive as its own bytes,
// line drawing through the alternate character set, the rest as the
// nearest ASCII; no byte from 0x80 to 0x9F, which it would take for a
// control. Every code, in frames of every shape.
TEST(TerminalOutput, Latin1TerminalGetsItsOwnBytes)
{
    Rig rig(geometry("xterm_latin1"));
    std::string all;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        Screen screen = mixed_frame(seed);
        for (int code = 0; code < 256; ++code)
            screen.at(code % 80 + 1, code / 80 + 1 + 20) = {static_cast<std::uint8_t>(code), make_attribute(7, 0)};
        all += rig.show(screen);
        EXPECT_EQ(compare_screen(screen, rig.terminal, rig.rules), "") << "seed " << seed;
    }
    EXPECT_NE(all.find('\xe9'), std::string::npos) << "e acute as its own byte";
    for (unsigned char c = 0x80; c < 0xA0; ++c)
        EXPECT_EQ(all.find(static_cast<char>(c)), std::string::npos) << "byte " << int(c);
}

// The end of a run: default colours, the cursor visible at column 1 of a
// clean row below the screen's last row shown and the notice.
TEST(TerminalOutput, FinishResetsColoursAndPlacesTheCursor)
{
    for (const char* name : {"xterm256_80x25", "centred_100x30", "clipped_80x24", "linux_line_drawing"}) {
        const Geometry& g = geometry(name);
        SCOPED_TRACE(name);
        Rig rig(g);
        Screen screen = mixed_frame(3);
        // End on a blinking bright line-drawing cell, the hardest to undo.
        screen.at(80, 25) = {205, 0x9E};
        screen.at(1, 1) = {205, 0x9E};
        screen.column = 2;
        screen.row = 1;
        rig.show(screen);
        std::string end;
        rig.output.finish(end);
        rig.terminal.push(end);
        // The screen stays as it was, the cursor on a clean row below it.
        ShowRules ended = after_the_end(rig.rules, g.rows);
        EXPECT_EQ(compare_screen(screen, rig.terminal, ended), "");
        EXPECT_TRUE(rig.terminal.cursor_visible());
        rig.terminal.push("q");
        VtCell typed = rig.terminal.cell(0, ended.cursor_row);
        EXPECT_EQ(typed.glyph, U'q');
        EXPECT_EQ(typed.fg.kind, VtColour::Kind::default_colour);
        EXPECT_EQ(typed.bg.kind, VtColour::Kind::default_colour);
        EXPECT_FALSE(typed.bold);
        EXPECT_FALSE(typed.blink);
    }
}

// Finish works from a terminal state the renderer knows nothing of, as
// when the terminal is restored from a signal right after a resize.
TEST(TerminalOutput, FinishFromAnUnknownState)
{
    TermCaps caps = caps_for("linux");
    TerminalOutput output(caps, false);
    output.set_size(80, 25);
    EmulatedTerminal terminal(80, 25, false);
    terminal.push("\033)0\016\033[1;5;31;44m\033[?25l");
    std::string bytes;
    output.finish(bytes);
    terminal.push(bytes);
    terminal.push("q");
    VtCell typed = terminal.cell(0, 24);
    EXPECT_EQ(typed.glyph, U'q') << "still in line-drawing mode";
    EXPECT_EQ(typed.bg.kind, VtColour::Kind::default_colour);
    EXPECT_FALSE(typed.bold);
    EXPECT_FALSE(typed.blink);
    EXPECT_TRUE(terminal.cursor_visible());
}

// Without xenl the bottom-right cell can't be printed without scrolling:
// a blank there is erased in its colour, anything else left out.
TEST(TerminalOutput, BottomRightCellWithoutXenl)
{
    TermCaps caps = caps_for("xterm-256color");
    caps.set(Cap::eat_newline_glitch, 0);
    for (std::uint8_t code : {std::uint8_t(' '), std::uint8_t('X')}) {
        Rig rig(geometry("xterm256_80x25"), caps);
        Screen screen;
        screen.at(80, 25) = {code, make_attribute(14, 4)};
        screen.at(79, 25) = {'Y', make_attribute(14, 4)};
        rig.show(screen);
        VtCell corner = rig.terminal.cell(79, 24);
        if (code == ' ') {
            // The corner checked too: the blank is there, in its colour.
            EXPECT_EQ(compare_screen(screen, rig.terminal, ShowRules{}), "");
        } else {
            EXPECT_EQ(corner.glyph, U' ');
            EXPECT_EQ(rig.terminal.cell(78, 24).glyph, U'Y');
        }
        std::string again;
        rig.output.render(screen, again);
        EXPECT_EQ(again, "");
    }
}

// Rows that all turn blank in one background are erased together, and
// whatever is below them stays where it is: on the terminal's last rows,
// above a notice, and above rows of a taller terminal.
TEST(TerminalOutput, ErasesBlankRowsAtOnce)
{
    for (const char* name : {"xterm256_80x25", "taller_80x30", "clipped_80x24", "linux_line_drawing"}) {
        const Geometry& g = geometry(name);
        SCOPED_TRACE(name);
        Rig rig(g);
        Screen screen = mixed_frame(9);
        rig.show(screen);
        // As at the end of a run: rows 1-24 light gray on black, row 25 kept.
        for (int row = 1; row <= 24; ++row)
            for (int column = 1; column <= 80; ++column)
                screen.at(column, row) = {' ', start_attribute};
        screen.column = 1;
        screen.row = 25;
        std::string bytes = rig.show(screen);
        EXPECT_EQ(compare_screen(screen, rig.terminal, rig.rules), "");
        EXPECT_LE(bytes.size(), 30u) << "a move, a colour, and the rows erased at once";
        std::string again;
        rig.output.render(screen, again);
        EXPECT_EQ(again, "");
    }
}

// Blank rows down to the end of the screen, in a colour.
TEST(TerminalOutput, ErasesToTheEndOfTheScreen)
{
    Rig rig(geometry("xterm256_80x25"));
    Screen screen = mixed_frame(4);
    rig.show(screen);
    for (int row = 10; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            screen.at(column, row) = {' ', make_attribute(14, 1)};
    screen.column = 5;
    screen.row = 5;
    std::string bytes = rig.show(screen);
    EXPECT_EQ(compare_screen(screen, rig.terminal, rig.rules), "");
    EXPECT_LE(bytes.size(), 25u);
}

// A row that turns blank from some column on, where the terminal shows
// blanks of that background here and there already: one erase to the end
// of the line does the rest of the row, however the changes lie in it.
TEST(TerminalOutput, ErasesTheRestOfARowAtOnce)
{
    for (const char* name : {"xterm256_80x25", "linux_utf8"}) {
        SCOPED_TRACE(name);
        Rig rig(geometry(name));
        Screen screen = mixed_frame(6);
        for (int column = 1; column <= 80; ++column)
            screen.at(column, 12) = column % 3 == 0 ? Cell{' ', start_attribute} : Cell{'x', make_attribute(15, 4)};
        rig.show(screen);
        for (int column = 7; column <= 80; ++column)
            screen.at(column, 12) = {' ', start_attribute};
        screen.column = 7;
        screen.row = 12;
        std::string bytes = rig.show(screen);
        EXPECT_EQ(compare_screen(screen, rig.terminal, rig.rules), "");
        EXPECT_LE(bytes.size(), 20u) << "a move, a colour and one erase";
    }
}

// A cell written in the last column leaves the cursor waiting to wrap;
// erasing the row below must first move there, or it erases that cell.
TEST(TerminalOutput, ErasesTheRowBelowALastColumnCell)
{
    for (const char* name : {"xterm256_80x25", "linux_line_drawing"}) {
        const Geometry& g = geometry(name);
        SCOPED_TRACE(name);
        for (int row : {1, 12, 24}) {
            SCOPED_TRACE("row " + std::to_string(row));
            Rig rig(g);
            Screen screen;
            screen.at(80, row) = {'X', start_attribute};
            screen.column = 1;
            screen.row = 25;
            rig.show(screen);
            EXPECT_EQ(compare_screen(screen, rig.terminal, rig.rules), "");
        }
    }
}

// At the end of a run with the cursor already at column 1 of the last
// row, finishing sends no move there.
TEST(TerminalOutput, FinishSendsNoMoveWhereTheCursorIs)
{
    TermCaps caps = caps_for("xterm-256color");
    TerminalOutput output(caps, true);
    Screen screen = mixed_frame(2);
    screen.column = 1;
    screen.row = 25;
    std::string bytes;
    output.render(screen, bytes);
    std::string end;
    output.finish(end);
    EXPECT_EQ(end.find("\033[25;1H"), std::string::npos);
    EmulatedTerminal terminal(80, 25);
    terminal.push(bytes + end);
    EXPECT_EQ(terminal.cursor_column(), 0);
    EXPECT_EQ(terminal.cursor_row(), 24);
}

// The frames of a run on xterm-256color, within their budgets: the title
// screen and first box 4,200 bytes; a masked key after the first one byte,
// its star; the second box and the alert within a tenth over the 254 and
// 292 bytes they took when every motion was weighed for the cheapest.
TEST(TerminalOutput, FramesOfARunStayWithinTheirBudgets)
{
    Rig rig(geometry("xterm256_80x25"));
    ExpectedScreen run;
    EXPECT_LE(rig.show(run.prompt(1)).size(), 4200u) << "the title screen and the first box";
    EXPECT_EQ(compare_screen(run, rig.terminal, rig.rules), "");
    rig.show(run.stars(1));
    for (int key = 2; key <= 8; ++key) {
        EXPECT_EQ(rig.show(run.stars(1)).size(), 1u) << "key " << key;
        EXPECT_EQ(compare_screen(run, rig.terminal, rig.rules), "") << "key " << key;
    }
    EXPECT_LE(rig.show(run.prompt(2)).size(), 254u * 11 / 10) << "the second box";
    EXPECT_EQ(compare_screen(run, rig.terminal, rig.rules), "");
    rig.show(run.stars(3));
    rig.show(run.prompt(3));
    rig.show(run.stars(3));
    EXPECT_LE(rig.show(run.alert()).size(), 292u * 11 / 10) << "the alert";
    EXPECT_EQ(compare_screen(run, rig.terminal, rig.rules), "");
}

} // namespace
