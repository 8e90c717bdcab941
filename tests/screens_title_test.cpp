// The title screen and the continue choice, cell for cell on the headless
// console. The wording and the emblem's design are free; their places,
// lengths, margins and colours are not.
#include "screens/screens.h"

#include "console/console.h"
#include "console/headless.h"
#include "tests/support/screen_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The colours the console found at start, chosen unlike any the screens use.
constexpr Attribute start_colours = make_attribute(11, 3);
// The shading inside the title frame is drawn in this.
constexpr Attribute red_on_black = make_attribute(4, 0);
constexpr Attribute white_on_red = make_attribute(15, 4);
constexpr Attribute panel_colours = make_attribute(7, 1);
// The panel's colours swapped; the emblem test counts overdrawn cells by this attribute, so it
// must stay different from panel_colours.
constexpr Attribute panel_reversed = make_attribute(1, 7);

// The title screen as main draws it.
void draw_title_screen()
{
    // The ground and frame go first, as the panels and text lines lie over the shading. promo goes
    // last and leaves the cursor where the frame test expects it.
    backdrop();
    qob(4, 3);
    qob(66, 3);
    promo(17, 3);
}

// A line of text the title screen carries: exactly length cells from
// (column, row), margin blanks at each end and text right inside them.
struct TextLine {
    // name is for failure messages; the other fields fix everything about the line except its
    // wording.
    const char* name;
    int column;
    int row;
    int length;
    int margin;
    Attribute attr;
};

// The title line, for example, runs from column 18 to 18 + 46 - 1 = 63; with a margin of 1 its
// text fills columns 19 to 62. The three notices run from column 2 to 79 and leave both edge
// columns alone.
const TextLine text_lines[] = {
    {"title line", 18, 3, 46, 1, white_on_red},
    {"maker line", 17, 6, 48, 1, white_on_red},
    {"contact line", 2, 23, 78, 2, white_on_black},
    {"product notice", 2, 21, 78, 3, white_on_black},
    {"distribution notice", 2, 25, 78, 2, white_on_black},
};

// These repeat the places draw_title_screen passes to qob and must change with them. Each panel is
// 12 columns by 5 rows, so they cover columns 4 to 15 and 66 to 77 of rows 3 to 7.
const int panel_columns[] = {4, 66};
const int panel_row = 3;

// The frame, shading, panels' ground and bottom block as they must be; the
// cells whose content is free (wording, emblem) take the drawn codes and
// the attribute they must have.
Screen expected_title_screen(const Screen& drawn)
{
    // The two fills below replace every marker, so a cell the program failed to write still holds
    // its marker and differs.
    Screen expected = marked_screen();
    paint_blank_rows(expected, 1, 24, white_on_magenta);
    // Row 25 is blank in the colours current at the start: the screen is cleared in them before
    // the magenta ground is laid, and that ground stops at row 24.
    paint_blank_rows(expected, 25, 25, start_colours);

    // The frame with its raised notch and the shading (dark, medium,
    // light): w white on black, r red on black, m the magenta ground.
    static const Picture frame = {
        {
            "╔══════════════════════════════════════════════════════════════════════════════╗",
            "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
            "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
            "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
            "║▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒║",
            "║▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒║",
            "║▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒║",
            "║░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░║",
            "║░░░░░░░░░░░░░░░╔══════════════════════════════════════════════╗░░░░░░░░░░░░░░░║",
            "║░░░░░░░░░░░░░░░║                                              ║░░░░░░░░░░░░░░░║",
            "╚═══════════════╝                                              ╚═══════════════╝",
        },
        {
            "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
            "wrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrw",
            "wrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrw",
            "wrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrw",
            "wrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrw",
            "wrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrw",
            "wrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrw",
            "wrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrw",
            "wrrrrrrrrrrrrrrrwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwrrrrrrrrrrrrrrrw",
            "wrrrrrrrrrrrrrrrwmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmwrrrrrrrrrrrrrrrw",
            "wwwwwwwwwwwwwwwwwmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmwwwwwwwwwwwwwwwww",
        },
    };
    const std::vector<LegendEntry> legend = {
        {'w', white_on_black}, {'r', red_on_black}, {'m', white_on_magenta}};
    // Painted before the panels and text lines, which overwrite parts of its shading.
    paint_picture(expected, 1, 1, frame, legend);

    // Emblem panels: blank top and bottom rows, the design between them,
    // its overdrawn cells in the colours reversed.
    for (int x : panel_columns) {
        // The first and fifth panel rows hold no design, so they are demanded in full rather than
        // copied from the drawn screen.
        paint_run(expected, x, panel_row, ' ', 12, panel_colours);
        paint_run(expected, x, panel_row + 4, ' ', 12, panel_colours);
        for (int row = panel_row + 1; row <= panel_row + 3; ++row) {
            for (int column = x; column < x + 12; ++column) {
                const Cell& cell = drawn.at(column, row);
                // The code is copied and can't fail here; the emblem test checks it. The attribute
                // can: anything other than the reversed colours is expected to be panel_colours,
                // so a third colour shows as a difference.
                expected.at(column, row) = Cell{cell.code, cell.attr == panel_reversed ? panel_reversed : panel_colours};
            }
        }
    }

    // The bottom block.
    static const Picture bottom_block = {
        {
            "╔══════════════════════════════════════════════════════════════════════════════╗",
            "║                                                                              ║",
            "╚══════════════════════════════════════════════════════════════════════════════╝",
        },
        {
            "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
            "wmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmw",
            "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        },
    };
    // Rows 22 to 24, right under the product notice. The magenta inside of row 23 is covered next,
    // as the contact line takes all 78 cells between the edges.
    paint_picture(expected, 1, 22, bottom_block, legend);

    // Last, because these lines lie over the shading, the block and row 25. Wording comes from the
    // drawn screen, colours from the table.
    for (const TextLine& line : text_lines) {
        for (int column = line.column; column < line.column + line.length; ++column)
            expected.at(column, line.row) = Cell{drawn.at(column, line.row).code, line.attr};
    }
    return expected;
}

// Each test starts from a freshly drawn title screen. screen() refers to the live model, so a test
// that needs the earlier state must copy it before drawing more.
class TitleScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The start colours must be current before drawing, as row 25 keeps them.
        mark_console(start_colours);
        draw_title_screen();
    }
    const Screen& screen() const { return console.screen(); }
    HeadlessConsole console;
};

TEST_F(TitleScreen, FrameShadingPanelsAndBottomBlockCellForCell)
{
    // The expectation borrows the free cells from the screen under test, so their content passes
    // here whatever it is; the next two tests check it.
    EXPECT_TRUE(same_cells(screen(), expected_title_screen(screen())));
    // The distribution notice ends at column 79, which leaves the cursor on the last cell of the
    // screen without writing it.
    EXPECT_EQ(screen().column, 80);
    EXPECT_EQ(screen().row, 25);
    EXPECT_EQ(screen().attr, white_on_black);
}

TEST_F(TitleScreen, TextLinesHaveTheirLengthsAndMargins)
{
    for (const TextLine& line : text_lines) {
        SCOPED_TRACE(line.name);
        const int first = line.column;
        const int last = line.column + line.length - 1;
        for (int column = first; column <= last; ++column) {
            int code = screen().at(column, line.row).code;
            // For the contact line, columns 2 to 79 with a margin of 2, this picks columns 2, 3,
            // 78 and 79.
            bool in_margin = column < first + line.margin || column > last - line.margin;
            if (in_margin)
                EXPECT_EQ(code, ' ') << "margin at column " << column;
            else
                EXPECT_TRUE(code >= 32 && code <= 126) << "plain text at column " << column << ", code " << code;
        }
        // The loop accepts blanks between words, so a margin wider than the table says would pass
        // it; these two checks pin the margin's exact width.
        EXPECT_NE(screen().at(first + line.margin, line.row).code, ' ') << "text starts right after the margin";
        EXPECT_NE(screen().at(last - line.margin, line.row).code, ' ') << "text ends right before the margin";
    }
}

TEST_F(TitleScreen, EmblemIsBlocksWithSevenOverdrawnBlanks)
{
    for (int x : panel_columns) {
        SCOPED_TRACE("panel at column " + std::to_string(x));
        // Started anew for each panel, so both must have the full set of overdrawn cells.
        std::map<int, int> overdrawn;  // code -> how many
        for (int row = panel_row + 1; row <= panel_row + 3; ++row) {
            for (int column = x; column < x + 12; ++column) {
                const Cell& cell = screen().at(column, row);
                if (cell.attr == panel_reversed) {
                    ++overdrawn[cell.code];
                } else {
                    // Blank, full block, left half block and right half block in code page 437.
                    const std::vector<int> design_codes = {' ', 219, 221, 222};
                    EXPECT_NE(std::find(design_codes.begin(), design_codes.end(), cell.code), design_codes.end())
                        << "column " << column << ", row " << row << " holds code " << int(cell.code);
                }
            }
        }
        // One blank, four underscores and two vertical lines (code 179) make the seven. Comparing
        // whole maps also fails on any other code drawn in the reversed colours.
        EXPECT_EQ(overdrawn, (std::map<int, int>{{' ', 1}, {'_', 4}, {179, 2}}));
    }
    // The design itself uses each of the three block codes.
    for (int code : {219, 221, 222}) {
        // The check above would accept a panel of blanks alone; this one needs each block code at
        // least once. It searches the left panel, columns 4 to 15.
        bool found = false;
        for (int row = panel_row + 1; row <= panel_row + 3; ++row)
            for (int column = 4; column < 16; ++column)
                found = found || screen().at(column, row).code == code;
        EXPECT_TRUE(found) << "code " << code;
    }
}

TEST_F(TitleScreen, EdgesOfRowsTwentyOneAndTwentyFive)
{
    // The product notice covers columns 2 to 79, so the ground shows at both ends of its row.
    EXPECT_EQ(screen().at(1, 21), (Cell{' ', white_on_magenta}));
    EXPECT_EQ(screen().at(80, 21), (Cell{' ', white_on_magenta}));
    EXPECT_EQ(screen().at(1, 25), (Cell{' ', start_colours}));
    EXPECT_EQ(screen().at(80, 25), (Cell{' ', start_colours})) << "nothing writes column 80 of row 25";
    // Writing the last cell of row 25 would carry the cursor past the end of the screen and scroll
    // it, which is why the notice stops a column short.
    EXPECT_EQ(screen().scrolls, 0u);
}

TEST_F(TitleScreen, PromptBoxSitsOnTheMagentaGroundUnderTheNotch)
{
    // Taken before the box is drawn, so the free cells come from the title screen alone. The box
    // and its shade span columns 30 to 48 from row 10 down, inside the notch's opening at columns
    // 18 to 63.
    Screen expected = expected_title_screen(screen());
    display_screen(1);
    paint_titled_box(expected, 31, 10, " Enter PassWord ", make_attribute(15, 1));
    EXPECT_TRUE(same_cells(screen(), expected));
}

// Keys are listed as they are read: an extended key is a 0 and then its scan code, so it counts as
// two.
struct ChoiceCase {
    const char* name;
    std::vector<int> keys;
    unsigned keys_read;
};

// Every key but F1 goes on as Enter does: the choice row stays, nothing else
// is drawn, and no key beyond the choice is read.
TEST_F(TitleScreen, ChoiceRowAndTheKeysThatGoOn)
{
    // The last case sends 59 without the leading 0; that is an ordinary semicolon and must not
    // open the change screen.
    const ChoiceCase cases[] = {
        {"Enter", {13}, 1},
        {"a letter", {'x'}, 1},
        {"Escape", {27}, 1},
        {"Ctrl+C", {3}, 1},
        {"F2", {0, 60}, 2},
        {"cursor up", {0, 72}, 2},
        {"F1's scan code alone", {59}, 1},
    };
    display_screen(1);
    Screen expected = console.screen();
    // Row 16 is the first row under the box's shade, so the choices cover nothing of the box.
    paint_text(expected, 10, 16, " [Return]  Continue ", white_on_magenta);
    paint_text(expected, 50, 16, " [F1] Edit PassWord ", white_on_magenta);
    const Screen before = console.screen();

    for (const ChoiceCase& choice : cases) {
        SCOPED_TRACE(choice.name);
        // Puts back cells, cursor and colours together, so a choice row left by the previous case
        // can't hide one that wasn't drawn.
        console_screen() = before;
        console.keys.clear();
        // The count runs on from case to case unless it is reset.
        console.keys_read = 0;
        console.keys.insert(console.keys.end(), choice.keys.begin(), choice.keys.end());
        // A key that must stay in the queue: reading one too many would take it.
        console.type({'Z'});
        ask_edit(StoredPassword{});

        EXPECT_TRUE(same_cells(console.screen(), expected));
        // The second choice is 20 cells long from column 50, so the cursor stops at 70 and stays
        // there whichever key is pressed.
        EXPECT_EQ(console.screen().column, 70);
        EXPECT_EQ(console.screen().row, 16);
        EXPECT_EQ(console.keys_read, choice.keys_read);
        EXPECT_EQ(console.keys.size(), 1u) << "the key after the choice is left for later";
    }
}

TEST_F(TitleScreen, F1OpensTheChangeScreen)
{
    display_screen(1);
    console.type_extended(59);
    console.type("ab\r");
    // The n declines the save. This fixture doesn't enter a scratch directory, so a y would write
    // QOB.DAT wherever the tests run. Z must be left over at the end.
    console.type({'n', 'Z'});
    ask_edit(StoredPassword{});

    // Code 201 is the double-line top-left corner; the two stand where the old and new password
    // boxes begin.
    EXPECT_EQ(screen().at(12, 10), (Cell{201, white_on_magenta}));
    EXPECT_EQ(screen().at(50, 10), (Cell{201, white_on_magenta}));
    EXPECT_EQ(screen().at(1, 25), (Cell{' ', white_on_magenta})) << "the change screen clears row 25 too";
    EXPECT_EQ(console.keys.size(), 1u);
}

TEST_F(TitleScreen, FinalClearKeepsTheDistributionNotice)
{
    // A copy, not a reference, since color() changes the live model that the expectation is built
    // from.
    const Screen title = console.screen();
    color();

    Screen expected = title;
    paint_blank_rows(expected, 1, 24, light_gray_on_black);
    EXPECT_TRUE(same_cells(screen(), expected));
    EXPECT_EQ(screen().column, 1);
    EXPECT_EQ(screen().row, 25);
    EXPECT_EQ(screen().scrolls, 0u);
}

} // namespace
