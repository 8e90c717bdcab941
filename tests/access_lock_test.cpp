// The denial alert, drawn over whatever the screen holds, and the lock.
#include "access/access.h"

#include "console/console.h"
#include "console/headless.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr Attribute alert_attr = make_attribute(4, 0, true);
constexpr Attribute ground_attr = make_attribute(10, 6);
constexpr int full_block = 219;

// Every cell a '.' in a colour no routine uses.
void fill_ground()
{
    Screen& screen = console_screen();
    for (auto& line : screen.cells)
        for (Cell& cell : line)
            cell = Cell{'.', ground_attr};
}

// The first cell that differs from the alert over the ground, or "".
std::string first_difference(const Screen& screen)
{
    const std::string text = " Access Denied! ";
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            Cell expected{'.', ground_attr};
            if (column >= 31 && column <= 48 && row >= 10 && row <= 14) {
                int code = full_block;
                if (row == 12 && column >= 32 && column <= 47)
                    code = static_cast<unsigned char>(text[static_cast<std::size_t>(column - 32)]);
                expected = Cell{static_cast<std::uint8_t>(code), alert_attr};
            }
            const Cell& cell = screen.at(column, row);
            if (!(cell == expected))
                return "column " + std::to_string(column) + " row " + std::to_string(row) + ": code " +
                       std::to_string(cell.code) + " attr " + std::to_string(cell.attr);
        }
    }
    return "";
}

TEST(LockAlert, WithoutTheLockShowsTheAlertForHalfASecondAndReturns)
{
    HeadlessConsole console;
    fill_ground();
    console.type("x");
    lock_alert(0);
    const Screen& screen = console.screen();
    EXPECT_EQ(first_difference(screen), "");
    EXPECT_EQ(screen.column, 49);
    EXPECT_EQ(screen.row, 14);
    EXPECT_EQ(screen.attr, alert_attr);
    EXPECT_TRUE(console.tones.empty());
    EXPECT_EQ(console.pauses, std::vector<unsigned>{500});
    EXPECT_EQ(console.keys_read, 0u);
    EXPECT_FALSE(console.halted);
}

TEST(LockAlert, TheLockSoundsTheToneAndHaltsWithoutReadingAKey)
{
    HeadlessConsole console;
    fill_ground();
    console.type({3, 13, 'M', 'A', 'V', 13});
    EXPECT_THROW(lock_alert(1), HeadlessHalted);
    const Screen& screen = console.screen();
    EXPECT_EQ(first_difference(screen), "");
    EXPECT_EQ(screen.column, 49);
    EXPECT_EQ(screen.row, 14);
    EXPECT_EQ(console.tones, std::vector<unsigned>{1500});
    EXPECT_TRUE(console.halted);
    EXPECT_EQ(console.keys_read, 0u);
    EXPECT_TRUE(console.pauses.empty());
}

} // namespace
