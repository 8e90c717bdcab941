// The console model and routines, on the headless console.
#include "console/console.h"
#include "console/headless.h"
#include "tests/support/named_case.h"
#include "tests/support/stdout_bells.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Checks the text routines by constructing a HeadlessConsole, calling global functions such as
// gotoxy and cprintf, and reading the outcome back from the console's screen model. The console
// object has to exist before the routines run, as they take no console argument and their effects
// are read through it. Cursor movement is driven from a table of start, text and end positions,
// while colours, drawing, scrolling, clearing and keys have tests of their own. Columns and rows
// count from 1, but strings from row_text are indexed from 0.
struct Position {
    int column, row;
};

// Where the cursor ends, and whether the screen scrolled, after text is
// written from a starting position.
struct CursorCase : NamedCase {
    Position start;
    std::string text;
    Position end;
    // Tells a plain move from a scroll: a line feed on row 25 leaves the cursor on row 25, so the
    // position alone can't show that the screen moved.
    unsigned scrolls;
};

class CursorRules : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CursorRules, EndsWhereTheRulesSay)
{
    const CursorCase& c = GetParam();
    HeadlessConsole console;
    gotoxy(c.start.column, c.start.row);
    // One character a call, through unsigned char, so that a code above 127 would reach cprintf as
    // a positive number where char is signed.
    for (char ch : c.text)
        cprintf("%c", static_cast<unsigned char>(ch));
    EXPECT_EQ(console.screen().column, c.end.column);
    EXPECT_EQ(console.screen().row, c.end.row);
    EXPECT_EQ(console.screen().scrolls, c.scrolls);
}

// Ten characters from column 71 fill columns 71 to 80, and the cursor then wraps to column 1 of
// the next row. From row 24 that reaches row 25 without a scroll; the same wrap from row 25
// scrolls once.
INSTANTIATE_TEST_SUITE_P(Console, CursorRules, ::testing::Values(
    CursorCase{"advance", {5, 3}, "abc", {8, 3}, 0},
    CursorCase{"wrap_after_column_80", {79, 3}, "ab", {1, 4}, 0},
    CursorCase{"end_of_row_24_no_scroll", {71, 24}, "0123456789", {1, 25}, 0},
    CursorCase{"column_80_of_row_25_scrolls", {80, 25}, "x", {1, 25}, 1},
    CursorCase{"backspace_moves_left", {10, 5}, "ab\b\b\b", {9, 5}, 0},
    CursorCase{"backspace_stops_at_column_1", {1, 5}, "\b\b", {1, 5}, 0},
    CursorCase{"line_feed_keeps_column", {10, 5}, "\n", {10, 6}, 0},
    CursorCase{"line_feed_on_row_25_scrolls", {10, 25}, "\n\n", {10, 25}, 2},
    CursorCase{"carriage_return", {40, 7}, "ab\r", {1, 7}, 0},
    CursorCase{"bell_does_not_move", {40, 7}, "\a", {40, 7}, 0}),
    case_name);

TEST(Console, GotoxyOffTheScreenLeavesTheCursor)
{
    HeadlessConsole console;
    gotoxy(10, 12);
    // The first element names its type so that the list's type can be deduced; the bare braces
    // after it can't supply one. A bad coordinate voids the whole call: {5, 26} must not even move
    // the cursor to column 5.
    for (Position off : {Position{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}}) {
        gotoxy(off.column, off.row);
        EXPECT_EQ(console.screen().column, 10);
        EXPECT_EQ(console.screen().row, 12);
    }
    gotoxy(80, 25);
    EXPECT_EQ(console.screen().column, 80);
    EXPECT_EQ(console.screen().row, 25);
}

TEST(Console, ColoursTakeTheirBits)
{
    HeadlessConsole console;
    EXPECT_EQ(console.screen().attr, 0x07) << "light gray on black at start";
    // 132 is 128 + 4: the 128 sets blinking and the 4 is the colour.
    textcolor(132);  // blinking red
    textbackground(13);  // magenta: only the low three bits count
    EXPECT_EQ(attr_foreground(console.screen().attr), 4);
    EXPECT_EQ(attr_background(console.screen().attr), 5);
    EXPECT_TRUE(attr_blink(console.screen().attr));
    // A colour below 128 also turns blinking off again, which the whole-attribute comparison below
    // would catch.
    textcolor(15);
    textbackground(14);  // brown
    EXPECT_EQ(console.screen().attr, make_attribute(15, 6));
}

TEST(Console, EveryCodeButTheFourControlsIsDrawn)
{
    HeadlessConsole console;
    StdoutBells bells;
    textcolor(14);
    textbackground(1);
    for (int code = 0; code < 256; ++code) {
        // Sixty-four codes a row, so 255 lands at column 64 of row 4. Placing the cursor before
        // each code undoes whatever a control code did to it, and no row reaches column 80 to
        // wrap.
        gotoxy(1 + code % 64, 1 + code / 64);
        cprintf("%c", code);
    }
    for (int code = 0; code < 256; ++code) {
        const Cell& cell = console.screen().at(1 + code % 64, 1 + code / 64);
        // A control code leaves its cell as the console started. Code 32 draws a blank too, but in
        // 14 on 1, so the attribute tells the two apart.
        bool acts = code == 7 || code == 8 || code == 10 || code == 13;
        if (acts)
            EXPECT_EQ(cell, (Cell{' ', start_attribute})) << "code " << code;
        else
            EXPECT_EQ(cell, (Cell{static_cast<uint8_t>(code), make_attribute(14, 1)})) << "code " << code;
    }
    EXPECT_EQ(bells.count(), 1u);
}

TEST(Console, BackspaceLeavesTheOldCharactersVisible)
{
    HeadlessConsole console;
    gotoxy(20, 4);
    // The stars fill columns 20 and 21, two backspaces return from 22 to 20, and the x replaces
    // only the first star.
    cprintf("**%c%cx", 8, 8);
    EXPECT_EQ(console.row_text(4).substr(19, 2), "x*");
    EXPECT_EQ(console.screen().column, 21);
}

TEST(Console, FormatMixesTextAndCodes)
{
    HeadlessConsole console;
    gotoxy(31, 12);
    int written = cprintf("%c Access Denied! %c", 219, 219);
    // Two block codes, two spaces and the fourteen characters of the message make 18.
    EXPECT_EQ(written, 18);
    EXPECT_EQ(console.row_text(12).substr(30, 18), "\xDB Access Denied! \xDB");
}

TEST(Console, ScrollMovesRowsUpAndBlanksTheLastInTheCurrentAttribute)
{
    HeadlessConsole console;
    gotoxy(1, 2);
    cprintf("second");
    gotoxy(1, 25);
    cprintf("last");
    // Changed after the text is written, so only the row that the scroll brings in may show
    // background 5; the foreground is still the starting 7.
    textbackground(5);
    gotoxy(1, 25);
    cprintf("\n");
    EXPECT_EQ(console.row_text(1).substr(0, 6), "second");
    EXPECT_EQ(console.row_text(24).substr(0, 4), "last");
    EXPECT_EQ(console.screen().at(1, 25), (Cell{' ', make_attribute(7, 5)}));
    EXPECT_EQ(console.screen().scrolls, 1u);
}

TEST(Console, ClrscrBlanksInTheCurrentAttributeAndHomesTheCursor)
{
    HeadlessConsole console;
    cprintf("junk");
    textcolor(15);
    textbackground(5);
    gotoxy(40, 20);
    clrscr();
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column)
            ASSERT_EQ(console.screen().at(column, row), (Cell{' ', make_attribute(15, 5)})) << column << "," << row;
    EXPECT_EQ(console.screen().column, 1);
    EXPECT_EQ(console.screen().row, 1);
}

TEST(Console, KeysComeOldestFirstAndBellsAreCounted)
{
    HeadlessConsole console;
    console.type("ab");
    console.type_extended(59);
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 'b');
    // An extended key takes two reads, a 0 and then its code.
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 59);
    // With no keys left the headless console throws, so a routine that reads too many keys fails
    // its test instead of hanging.
    EXPECT_THROW(getch(), HeadlessKeysExhausted);

    StdoutBells bells;
    printf("\a");
    cprintf("%c", 7);
    EXPECT_EQ(bells.count(), 2u);
    sound(1500);
    ASSERT_EQ(console.tones.size(), 1u);
    EXPECT_EQ(console.tones[0], 1500u);
}

} // namespace
