// Whole runs of the program on the headless console with scripted keys:
// the order of attempts, the alert and the lock, the choice and the exit
// status. The screens themselves are tested cell for cell elsewhere; here
// only the cells that show which step was reached are looked at.
#include "access/access.h"

#include "console/console.h"
#include "console/headless.h"
#include "tests/support/expected_screen.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

int passwrd1_main(int argc, char** argv);

namespace {

// A headless console that keeps a copy of the screen whenever a key is
// read or the screen is left to stand.
class RecordingConsole : public HeadlessConsole {
public:
    std::vector<Screen> at_key;
    std::vector<Screen> at_pause;

    int read_key(const Screen& screen) override
    {
        at_key.push_back(screen);
        return HeadlessConsole::read_key(screen);
    }
    void pause(const Screen& screen, unsigned ms) override
    {
        at_pause.push_back(screen);
        HeadlessConsole::pause(screen, ms);
    }
};

// Run the program with the given arguments after its name.
int run(std::vector<std::string> arguments = {})
{
    std::vector<std::string> words = {"passwrd1"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return passwrd1_main(static_cast<int>(words.size()), argv.data());
}

// The prompt box's top-left corner: its glyph and colours tell which box it is.
Cell box_corner(const Screen& screen)
{
    return screen.at(31, 10);
}

// Whether the alert stands on the screen whole: painting it there changes
// no cell.
bool shows_alert(const Screen& screen)
{
    Screen with_alert = screen;
    paint_alert(with_alert);
    return std::equal(&screen.cells[0][0], &screen.cells[0][0] + screen_rows * screen_columns, &with_alert.cells[0][0]);
}

bool shows_choice(const Screen& screen)
{
    std::string row;
    for (int column = 10; column <= 69; ++column)
        row += static_cast<char>(screen.at(column, 16).code);
    return row.find(" [Return]  Continue ") == 0 && row.find(" [F1] Edit PassWord ") == 40;
}

// The field's cells on row 13, columns 32 to 47.
std::string field(const Screen& screen)
{
    std::string text;
    for (int column = 32; column <= 47; ++column)
        text += static_cast<char>(screen.at(column, 13).code);
    return text;
}

// Rows 1 to 24 blank light gray on black, cursor at column 1 of row 25.
bool ended_cleared(const Screen& screen)
{
    for (int row = 1; row <= 24; ++row)
        for (int column = 1; column <= screen_columns; ++column)
            if (!(screen.at(column, row) == Cell{' ', make_attribute(7, 0)}))
                return false;
    return screen.column == 1 && screen.row == 25;
}

class Run : public ::testing::Test {
protected:
    ScratchDir scratch{ScratchDir::enter};  // the program reads and writes QOB.DAT here
    RecordingConsole console;
};

TEST_F(Run, AcceptedAtTheFirstAttempt)
{
    console.type("MAV\r\r");
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(console.at_key.size(), 5u);
    // The first box took the entry, and the choice follows it.
    const Screen& choice = console.at_key[4];
    EXPECT_EQ(box_corner(choice), (Cell{201, make_attribute(15, 1)}));
    EXPECT_EQ(field(choice), "****            ");
    EXPECT_TRUE(shows_choice(choice));
    EXPECT_TRUE(console.pauses.empty());
    EXPECT_TRUE(console.tones.empty());
    EXPECT_TRUE(console.closed);
    EXPECT_TRUE(ended_cleared(console.screen()));
    EXPECT_FALSE(std::filesystem::exists("QOB.DAT"));
}

TEST_F(Run, RefusedTwiceThenAcceptedInTheThirdBoxWithoutAnAlert)
{
    console.type("mav\rMA\rMAV\rx");
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(console.at_key.size(), 12u);
    EXPECT_EQ(box_corner(console.at_key[4]), (Cell{201, make_attribute(0, 6)}));  // second box, stars gone
    EXPECT_EQ(field(console.at_key[4]), "                ");
    const Screen& choice = console.at_key[11];
    EXPECT_EQ(box_corner(choice), (Cell{201, make_attribute(15, 4)}));
    EXPECT_TRUE(shows_choice(choice));
    EXPECT_FALSE(shows_alert(choice));
    EXPECT_TRUE(console.pauses.empty());
    EXPECT_TRUE(console.tones.empty());
    EXPECT_TRUE(ended_cleared(console.screen()));
}

TEST_F(Run, ThreeRefusalsWithoutAnArgumentLock)
{
    console.type("a\rb\rc\r");
    console.type({3, 'M', 'A', 'V', 13, 13});  // nothing after the lock is read
    EXPECT_THROW(run(), HeadlessHalted);
    EXPECT_TRUE(console.halted);
    EXPECT_EQ(console.keys_read, 6u);
    EXPECT_EQ(console.tones, std::vector<unsigned>{1500});
    EXPECT_TRUE(shows_alert(console.screen()));
    EXPECT_EQ(console.screen().column, 49);
    EXPECT_EQ(console.screen().row, 14);
    EXPECT_FALSE(console.closed);
}

TEST_F(Run, ThreeRefusalsWithAnArgumentFlashTheAlertOnceAndGoOn)
{
    console.type("a\rb\rc\rd\re\rf\rMAV\r\r");
    EXPECT_EQ(run({"x"}), 1);
    // The alert stood once, after the third entry, and no tone sounded.
    ASSERT_EQ(console.at_pause.size(), 1u);
    EXPECT_TRUE(shows_alert(console.at_pause[0]));
    EXPECT_EQ(console.pauses, std::vector<unsigned>{500});
    EXPECT_TRUE(console.tones.empty());
    // The fourth box, white on black, covers the alert whole.
    ASSERT_GE(console.at_key.size(), 7u);
    const Screen& fourth = console.at_key[6];
    EXPECT_FALSE(shows_alert(fourth));
    for (int row = 10; row <= 14; ++row)
        for (int column = 31; column <= 48; ++column)
            EXPECT_EQ(fourth.at(column, row).attr, make_attribute(15, 0)) << column << "," << row;
    EXPECT_EQ(box_corner(fourth).code, 201);
    ASSERT_EQ(console.at_key.size(), 17u);
    EXPECT_TRUE(shows_choice(console.at_key[16]));
    EXPECT_EQ(box_corner(console.at_key[16]), (Cell{201, make_attribute(15, 0)}));
    EXPECT_TRUE(ended_cleared(console.screen()));
}

TEST_F(Run, AnEmptyArgumentStillCountsAsAnArgument)
{
    console.type("a\rb\rc\rMAV\r\r");
    EXPECT_EQ(run({""}), 1);
    EXPECT_EQ(console.pauses.size(), 1u);
    EXPECT_FALSE(console.halted);
}

// --help or --version alone ends at once with status 0: nothing drawn, no
// key read, the console never opened or closed.
TEST_F(Run, HelpOrVersionAloneEndsWithoutTheConsole)
{
    console.type("MAV\r\r");
    for (const char* option : {"--help", "--version"})
        EXPECT_EQ(run({option}), 0) << option;
    EXPECT_EQ(console.presents, 0u);
    EXPECT_EQ(console.keys_read, 0u);
    EXPECT_FALSE(console.closed);
}

// Any other command line, the two options among others or misspelt, is a
// run with the lock off.
TEST_F(Run, WordsLikeTheOptionsSwitchTheLockOff)
{
    const std::vector<std::vector<std::string>> command_lines = {
        {"--help", "x"}, {"x", "--version"}, {"--version", "--help"}, {"-h"}, {"--HELP"}, {"--version=1"}, {"help"}, {"--help "}};
    for (const std::vector<std::string>& arguments : command_lines) {
        RecordingConsole console;
        console.type("a\rb\rc\rMAV\r\r");
        EXPECT_EQ(run(arguments), 1) << arguments[0];
        EXPECT_EQ(console.pauses.size(), 1u) << arguments[0] << ": the alert flashes once";
        EXPECT_FALSE(console.halted) << arguments[0];
        EXPECT_TRUE(console.closed) << arguments[0];
    }
}

TEST_F(Run, AChangedPasswordCountsFromTheNextRunAndTheStatusStaysOne)
{
    console.type("MAV\r");
    console.type_extended(59);
    console.type("new one\ry");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(console.closed);
    EXPECT_TRUE(console.keys.empty());
    std::string saved = read_bytes("QOB.DAT");
    EXPECT_EQ(saved.rfind("$argon2id$", 0), 0u) << saved;
    // After the change screen row 25 is magenta; the rest is cleared.
    EXPECT_TRUE(ended_cleared(console.screen()));
    EXPECT_EQ(console.screen().at(1, 25).attr, make_attribute(15, 5));

    // The old password is refused now, the new one accepted.
    RecordingConsole next;
    next.type("MAV\rnew\rnew one\r\r");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(next.keys_read, 17u);
    EXPECT_TRUE(shows_choice(next.at_key.back()));
    EXPECT_EQ(box_corner(next.at_key.back()), (Cell{201, make_attribute(15, 4)}));
}

TEST_F(Run, ADiscardedChangeKeepsTheFileAndTheStatusStaysOne)
{
    write_bytes("QOB.DAT", "secret\r\n");
    console.type("secret\r");
    console.type_extended(59);
    console.type("other\rn");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(read_bytes("QOB.DAT"), "secret\r\n");
}

TEST_F(Run, TheStoredPasswordComesFromTheFile)
{
    write_bytes("QOB.DAT", "Open Sesame\r\r\n");
    console.type("MAV\rOpen Sesame!\r\r");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(box_corner(console.at_key.back()), (Cell{201, make_attribute(0, 6)}));
}

TEST_F(Run, AnEmptyFirstLineAcceptsABareEnter)
{
    write_bytes("QOB.DAT", "\r\nMAV\r\n");
    console.type("\r\r");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(console.keys_read, 2u);
}

} // namespace
