// The password change screen and its save question, cell for cell on the
// headless console. Saving writes "QOB.DAT" in the current directory, so
// every test here runs in a fresh directory of its own.
#include "screens/screens.h"

#include "access/access.h"
#include "console/console.h"
#include "console/headless.h"
#include "terminal/keys.h"
#include "tests/support/screen_cells.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stdout_bells.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr Attribute white_on_blue = make_attribute(15, 1);
constexpr Attribute white_on_red = make_attribute(15, 4);
const char* const question = " Save this change to disk? [Y/N] ";
const char* const not_saved = " Not saved: QOB.DAT could not be written ";

class ChangeScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The choice row leaves white on magenta, and the change screen's
        // clear takes it.
        mark_console(white_on_magenta);
    }
    // The change screen as it stands at the save question, typed shown in
    // the new field.
    static Screen expected_change_screen(std::string_view typed = "")
    {
        Screen expected;
        paint_blank_rows(expected, 1, 25, white_on_magenta);
        paint_titled_box(expected, 12, 10, "  Old PassWord  ", white_on_magenta);
        paint_titled_box(expected, 50, 10, "  New PassWord  ", white_on_magenta);
        paint_text(expected, 22, 20, question, white_on_blue);
        paint_text(expected, 51, 13, typed, white_on_magenta);
        return expected;
    }

    bool saved() const { return fs::exists("QOB.DAT"); }

    // Saving writes in the current directory.
    ScratchDir scratch{ScratchDir::enter};
    HeadlessConsole console;
};

TEST_F(ChangeScreen, BoxesFieldAndQuestionCellForCell)
{
    console.type("abc\r");
    console.type({'n'});
    edit_it(StoredPassword{});

    Screen expected = expected_change_screen("abc");
    EXPECT_TRUE(same_cells(console.screen(), expected));
    EXPECT_EQ(console.screen().column, 55) << "the answer is awaited after the question";
    EXPECT_EQ(console.screen().row, 20);
    EXPECT_EQ(console.screen().scrolls, 0u);
    EXPECT_FALSE(saved());
}

struct AnswerCase {
    const char* name;
    std::vector<int> answer;
    bool saves;
    size_t keys_left;  // of the answer and one key typed after it
};

TEST_F(ChangeScreen, OnlyYSavesAndNothingIsSaidEitherWay)
{
    const AnswerCase cases[] = {
        {"y", {'y'}, true, 1},
        {"Y", {'Y'}, true, 1},
        {"N", {'N'}, false, 1},
        {"n", {'n'}, false, 1},
        {"Enter", {13}, false, 1},
        {"Escape", {27}, false, 1},
        {"another letter", {'x'}, false, 1},
        {"F1, read as its leading 0", {0, 59}, false, 2},
    };
    for (const AnswerCase& answer : cases) {
        SCOPED_TRACE(answer.name);
        fs::remove("QOB.DAT");
        mark_console(white_on_magenta);
        console.keys.clear();
        console.type("abc\r");
        console.keys.insert(console.keys.end(), answer.answer.begin(), answer.answer.end());
        console.type({'Z'});
        edit_it(StoredPassword{});

        EXPECT_EQ(saved(), answer.saves);
        EXPECT_EQ(console.keys.size(), answer.keys_left);
        Screen expected = expected_change_screen("abc");
        EXPECT_TRUE(same_cells(console.screen(), expected));
    }
}

TEST_F(ChangeScreen, SavedPasswordCountsFromTheNextRead)
{
    console.type("abc\r");
    console.type({'y'});
    StoredPassword password;
    edit_it(password);

    StoredPassword next;
    read_it(next);
    EXPECT_EQ(validate_password(next, "abc\r"), 1);
    EXPECT_EQ(validate_password(next, "abd\r"), 0);
}

TEST_F(ChangeScreen, FailedSaveIsShownUntilAKeyIsPressed)
{
    // A directory in the file's place can't be written over, not even by root.
    fs::create_directory("QOB.DAT");
    console.type("abc\r");
    console.type({'y', 'k', 'Z'});
    edit_it(StoredPassword{});

    Screen expected = expected_change_screen("abc");
    paint_text(expected, 20, 22, not_saved, white_on_red);
    EXPECT_TRUE(same_cells(console.screen(), expected));
    EXPECT_EQ(console.keys.size(), 1u) << "one key acknowledges the message";
    EXPECT_TRUE(fs::is_directory("QOB.DAT"));
}

TEST_F(ChangeScreen, SixteenCharactersEndTheFieldSoEnterAnswersTheQuestion)
{
    console.type("ABCDEFGHIJKLMNOP\r");
    console.type({'y'});
    edit_it(StoredPassword{});

    Screen expected = expected_change_screen("ABCDEFGHIJKLMNOP");
    EXPECT_TRUE(same_cells(console.screen(), expected));
    EXPECT_FALSE(saved());
    EXPECT_EQ(console.keys.size(), 1u) << "the y comes after the question was answered";
}

struct FieldCase {
    const char* name;
    std::vector<int> keys;
    std::vector<int> field;  // the cells from column 51 of row 13
    unsigned bells;
};

TEST_F(ChangeScreen, ShownFieldKeepsWhatBackspaceMovesOver)
{
    const FieldCase cases[] = {
        {"Backspace leaves the character visible", {'a', 'b', 8, 13}, {'a', 'b'}, 0},
        {"the next key overwrites it", {'a', 'b', 8, 'c', 13}, {'a', 'c'}, 0},
        {"Backspace first rings the bell", {8, 'a', 13}, {'a'}, 1},
        {"a function key shows a blank and its scan code", {0, 59, 13}, {0, 59}, 0},
    };
    for (const FieldCase& field : cases) {
        SCOPED_TRACE(field.name);
        mark_console(white_on_magenta);
        console.keys.assign(field.keys.begin(), field.keys.end());
        console.type({'n'});
        StdoutBells bells;
        edit_it(StoredPassword{});

        Screen expected = expected_change_screen();
        paint(expected, 51, 13, field.field, white_on_magenta);
        EXPECT_TRUE(same_cells(console.screen(), expected));
        EXPECT_EQ(bells.count(), field.bells);
    }
}

struct KeptCase {
    const char* name;
    std::vector<int> keys;   // from the choice row, through the answer Y
    std::vector<int> field;  // the cells from column 51 of row 13
    unsigned bells;
    const char* saved;       // the password the file then accepts; null: not saved
};

// What is saved is what was typed, or nothing: a character without a code
// (it rings the bell as it is passed over) or the 0 of an extended key in
// the field makes Y keep the old password, and the screen says why.
TEST_F(ChangeScreen, KeysThatCantBeKeptAsTypedAreNotSaved)
{
    constexpr int none = uncoded_character;
    const KeptCase cases[] = {
        {"only characters without a code", {0, 59, none, none, none, 13, 'y'}, {}, 3, nullptr},
        {"one among letters", {0, 59, 'a', none, 'b', 13, 'Y'}, {'a', 'b'}, 1, nullptr},
        {"Up first", {0, 59, 0, 72, 's', 'e', 'c', 13, 'y'}, {0, 72, 's', 'e', 'c'}, 0, nullptr},
        {"F2 inside", {0, 59, 's', 0, 60, 'c', 13, 'y'}, {'s', 0, 60, 'c'}, 0, nullptr},
        {"an extended key moved back over and overwritten", {0, 59, 0, 60, 8, 8, 's', 13, 'y'}, {'s', 60}, 0, "s"},
        {"one at the choice row is not the field's", {none, 0, 59, 's', 13, 'y'}, {'s'}, 0, "s"},
        {"one at the question is passed over silently", {0, 59, 's', 13, none, 'y'}, {'s'}, 0, "s"},
        {"an empty field is saved empty", {0, 59, 13, 'y'}, {}, 0, ""},
    };
    for (const KeptCase& kept : cases) {
        SCOPED_TRACE(kept.name);
        fs::remove("QOB.DAT");
        mark_console(white_on_magenta);
        console.keys.assign(kept.keys.begin(), kept.keys.end());
        console.type({'k', 'Z'});
        StdoutBells bells;
        ask_edit(StoredPassword{});

        Screen expected = expected_change_screen();
        paint(expected, 51, 13, kept.field, white_on_magenta);
        if (!kept.saved)
            paint_text(expected, 20, 22, " Not saved: a key typed can't be stored ", white_on_red);
        EXPECT_TRUE(same_cells(console.screen(), expected));
        EXPECT_EQ(bells.count(), kept.bells);
        EXPECT_EQ(console.keys.size(), kept.saved ? 2u : 1u) << "one key acknowledges the message";
        if (!kept.saved) {
            EXPECT_FALSE(saved());
            continue;
        }
        StoredPassword next;
        read_it(next);
        EXPECT_EQ(validate_password(next, (std::string(kept.saved) + "\r").c_str()), 1);
        EXPECT_EQ(validate_password(next, "other\r"), *kept.saved == '\0' ? 1 : 0);
    }
}

TEST_F(ChangeScreen, EnterInTheShownFieldReturnsToColumnOne)
{
    // Where the change screen opens the field, in its colours.
    gotoxy(51, 13);
    textcolor(15);
    textbackground(13);
    console.type("ab\r");
    char string[25] = {};
    get_password(string, 1);
    EXPECT_EQ(console.screen().column, 1);
    EXPECT_EQ(console.screen().row, 13);
}

struct LineFeedCase {
    int line_feeds;
    unsigned scrolls;
};

// Line feeds move down from row 13; the thirteenth would pass row 25 and
// moves the whole screen up instead.
TEST_F(ChangeScreen, ThirteenthLineFeedScrollsTheScreenOnce)
{
    const LineFeedCase cases[] = {{12, 0}, {13, 1}};
    for (const LineFeedCase& feeds : cases) {
        SCOPED_TRACE(std::to_string(feeds.line_feeds) + " line feeds");
        mark_console(white_on_magenta);
        console.keys.assign(feeds.line_feeds, 10);
        console.type({13, 'n'});
        const unsigned before = console.screen().scrolls;
        edit_it(StoredPassword{});
        EXPECT_EQ(console.screen().scrolls - before, feeds.scrolls);

        Screen expected;
        paint_blank_rows(expected, 1, 25, white_on_magenta);
        int top = 10 - static_cast<int>(feeds.scrolls);
        paint_titled_box(expected, 12, top, "  Old PassWord  ", white_on_magenta);
        paint_titled_box(expected, 50, top, "  New PassWord  ", white_on_magenta);
        paint_text(expected, 22, 20, question, white_on_blue);
        EXPECT_TRUE(same_cells(console.screen(), expected));
    }
}

TEST_F(ChangeScreen, RunEndsLightGrayAboveAndMagentaOnRowTwentyFive)
{
    mark_console(make_attribute(11, 3));
    backdrop();
    qob(4, 3);
    qob(66, 3);
    promo(17, 3);
    display_screen(1);
    console.type_extended(59);
    console.type("abc\r");
    console.type({'n'});
    ask_edit(StoredPassword{});
    color();

    Screen expected;
    paint_blank_rows(expected, 1, 24, light_gray_on_black);
    paint_blank_rows(expected, 25, 25, white_on_magenta);
    EXPECT_TRUE(same_cells(console.screen(), expected));
    EXPECT_EQ(console.screen().column, 1);
    EXPECT_EQ(console.screen().row, 25);
    EXPECT_EQ(console.screen().scrolls, 0u);
}

} // namespace
