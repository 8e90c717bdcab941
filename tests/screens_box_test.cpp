// The whole-screen fills, the titled box and the password prompt box, cell
// for cell on the headless console.
#include "screens/screens.h"

#include "access/access.h"
#include "console/console.h"
#include "console/headless.h"
#include "tests/support/expected_screen.h"
#include "tests/support/screen_cells.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The colours in attr serve twice: rows 1 to 24 must be blank in them, and they must still be the
// current attribute after the fill returns.
struct FillCase {
    const char* name;
    void (*fill)();
    Attribute attr;
};

const FillCase fill_cases[] = {
    {"color", color, light_gray_on_black},
    {"backing", backing, white_on_magenta},
};

TEST(ScreenFills, BlankRowsOneToTwentyFourAndLeaveRowTwentyFive)
{
    for (const FillCase& fill : fill_cases) {
        SCOPED_TRACE(fill.name);
        HeadlessConsole console;
        // Markers rather than blanks, so that a fill reaching into row 25 shows up as a changed
        // cell.
        mark_console();
        fill.fill();

        Screen expected = marked_screen();
        paint_blank_rows(expected, 1, 24, fill.attr);
        EXPECT_TRUE(same_cells(console.screen(), expected));
        // The cursor waits at the start of the first row left alone; a scroll on the way there
        // would have moved the marker row up.
        EXPECT_EQ(console.screen().column, 1);
        EXPECT_EQ(console.screen().row, 25);
        EXPECT_EQ(console.screen().scrolls, 0u);
        EXPECT_EQ(console.screen().attr, fill.attr) << "the fill's colours stay set";
    }
}

// shown is sixteen cells long, the full width between the side edges, so it replaces the whole
// inside of the caption row.
struct BoxCase {
    int column;
    int row;
    const char* caption;  // the format, with its two %c
    const char* shown;    // the caption as it appears between the side edges
};

const BoxCase box_cases[] = {
    {31, 10, "%c Enter PassWord %c", " Enter PassWord "},
    {12, 10, "%c  Old PassWord  %c", "  Old PassWord  "},
    {50, 10, "%c  New PassWord  %c", "  New PassWord  "},
};

TEST(TitledBox, DrawsFrameCaptionFieldAndShadeInTheCallersColours)
{
    // Yellow on green differs from both the markers and the shade, so a box drawn in fixed colours
    // instead of the caller's would fail.
    const Attribute callers = make_attribute(14, 2);
    for (const BoxCase& box : box_cases) {
        SCOPED_TRACE(std::string("box at column ") + std::to_string(box.column) + ", row " + std::to_string(box.row));
        HeadlessConsole console;
        mark_console();
        // These come after mark_console, which sets the current attribute itself and would undo
        // them.
        textcolor(14);
        textbackground(2);
        titled_box(box.column, box.row, box.caption);

        Screen expected = marked_screen();
        paint_titled_box(expected, box.column, box.row, box.shown, callers);
        EXPECT_TRUE(same_cells(console.screen(), expected));
        // The shade's bottom row is drawn last: for the box at column 31, row 10 it ends at column
        // 47 of row 15, which leaves the cursor at column 48. The shade's colours stay set, so a
        // caller who writes on must choose its own again.
        EXPECT_EQ(console.screen().column, box.column + 17);
        EXPECT_EQ(console.screen().row, box.row + 5);
        EXPECT_EQ(console.screen().attr, shade_attr);
    }
}

TEST(TitledBox, ShadeIsTwentyTwoCellsAndSparesTheTwoCornersBesideIt)
{
    HeadlessConsole console;
    mark_console();
    titled_box(31, 10, "%c Enter PassWord %c");

    std::vector<std::pair<int, int>> shade;
    // Five cells down the left side (rows 11 to 15) and seventeen along the bottom (columns 31 to
    // 47) make the 22; the corner at column 30, row 15 is counted once, with the left side.
    for (int row = 11; row <= 15; ++row)
        shade.push_back({30, row});
    for (int column = 31; column <= 47; ++column)
        shade.push_back({column, 15});
    ASSERT_EQ(shade.size(), 22u);
    for (auto [column, row] : shade) {
        EXPECT_EQ(console.screen().at(column, row), (Cell{176, shade_attr}))
            << "column " << column << ", row " << row;
    }
    // The shade falls down and to the left, so the cell left of the top edge and the one under the
    // right edge keep their markers.
    for (auto [column, row] : {std::pair{30, 10}, std::pair{48, 15}}) {
        EXPECT_EQ(console.screen().at(column, row), (Cell{marker_code, marker_attr}))
            << "column " << column << ", row " << row << " is left alone";
    }
}

// One attempt number and the colours its box must have, in the numbers textcolor and
// textbackground take.
struct PromptCase {
    int try_num;
    int foreground;
    int background;
};

const PromptCase prompt_cases[] = {
    {1, 15, 1},  // white on blue
    {2, 0, 14},  // black on brown (14 reaches the background as 6)
    {3, 15, 4},  // white on red
    {4, 15, 0},  // white on black from the fourth attempt on
    {5, 15, 0},
    {100, 15, 0},
};

TEST(PromptBox, EachAttemptDrawsTheWholeBoxInItsColoursAndWaitsInTheField)
{
    for (const PromptCase& prompt : prompt_cases) {
        SCOPED_TRACE("attempt " + std::to_string(prompt.try_num));
        HeadlessConsole console;
        mark_console();
        display_screen(prompt.try_num);

        const Attribute colours = make_attribute(prompt.foreground, prompt.background);
        Screen expected = marked_screen();
        paint_titled_box(expected, 31, 10, " Enter PassWord ", colours);
        EXPECT_TRUE(same_cells(console.screen(), expected));
        // Column 32, row 13 is the first cell of the field: one in from the left edge at 31, three
        // down from the top at 10. The box itself leaves the cursor and colours at its shade, so
        // display_screen has to set both again afterwards.
        EXPECT_EQ(console.screen().column, 32);
        EXPECT_EQ(console.screen().row, 13);
        EXPECT_EQ(console.screen().attr, colours) << "the stars come in the attempt's colours";
    }
}

TEST(PromptBox, NextAttemptCoversTheLastOnesStars)
{
    HeadlessConsole console;
    mark_console();
    display_screen(1);
    // Sixteen stars fill the field from column 32 to 47, so a second box that skipped even one
    // field cell would leave a star behind.
    gotoxy(32, 13);
    cprintf("****************");
    display_screen(2);

    Screen expected = marked_screen();
    // The same colours as 0 on 14 in the table above: 14 loses its bit of value 8 and arrives as
    // 6.
    paint_titled_box(expected, 31, 10, " Enter PassWord ", make_attribute(0, 6));
    EXPECT_TRUE(same_cells(console.screen(), expected));
}

// The two ways to put up the alert: painted straight into the console's model, or drawn by the
// program's own routine.
struct AlertCase {
    const char* name;
    std::function<void()> draw;
};

TEST(PromptBox, FourthBoxCoversTheAlertExactly)
{
    const AlertCase alerts[] = {
        {"alert painted from its picture", [] { paint_alert(console_screen()); }},
        {"lock_alert(0)", [] { lock_alert(0); }},
    };
    for (const AlertCase& alert : alerts) {
        SCOPED_TRACE(alert.name);
        HeadlessConsole console;
        mark_console();
        display_screen(3);
        alert.draw();
        // Checked before the fourth box is drawn, since the test would prove nothing if the alert
        // weren't there to be covered. The range is the box without its shade, 18 columns by 5
        // rows.
        for (int row = 10; row <= 14; ++row)
            for (int column = 31; column <= 48; ++column)
                ASSERT_EQ(console.screen().at(column, row).attr, alert_attr)
                    << "the alert stands over the box at column " << column << ", row " << row;
        // The comparison below takes in the whole screen, so an alert cell outside the box and its
        // shade would survive this call and fail it.
        display_screen(4);

        Screen expected = marked_screen();
        paint_titled_box(expected, 31, 10, " Enter PassWord ", white_on_black);
        EXPECT_TRUE(same_cells(console.screen(), expected));
    }
}

// The cursor ends right after the last star: 32 + 4 = 36, and 32 + 16 = 48 for a full field.
struct StarsCase {
    const char* name;
    std::string keys;
    int stars;
    int cursor_column;
};

// What a masked entry leaves in the prompt field: one star a key, Enter
// included, and never more than the sixteen cells of the field.
TEST(PromptBox, StarsFillTheFieldAndNoFurther)
{
    // The second case has no Enter: the sixteenth key ends the entry by itself. In the third,
    // Enter is the sixteenth key and takes the last cell.
    const StarsCase cases[] = {
        {"three letters and Enter", "abc\r", 4, 36},
        {"sixteen letters", "abcdefghijklmnop", 16, 48},
        {"fifteen letters and Enter", "abcdefghijklmno\r", 16, 48},
    };
    for (const StarsCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        HeadlessConsole console;
        mark_console();
        display_screen(1);
        console.type(entry.keys);
        char user[18] = {};
        // A second argument of 0 shows stars; the change screen's field passes 1 and shows the
        // keys themselves.
        get_password(user, 0);

        const Attribute colours = make_attribute(15, 1);
        Screen expected = marked_screen();
        paint_titled_box(expected, 31, 10, " Enter PassWord ", colours);
        paint_run(expected, 32, 13, '*', entry.stars, colours);
        EXPECT_TRUE(same_cells(console.screen(), expected));
        EXPECT_EQ(console.screen().column, entry.cursor_column);
        EXPECT_EQ(console.screen().row, 13);
    }
}

} // namespace
