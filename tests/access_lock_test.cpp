// The denial alert, drawn over whatever the screen holds, and the lock.
#include "access/access.h"

#include "console/console.h"
#include "console/headless.h"
#include "tests/support/expected_screen.h"
#include "tests/support/screen_cells.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The alert over a screen of markers.
Screen alert_over_markers()
{
    Screen expected = marked_screen();
    paint_alert(expected);
    return expected;
}

TEST(LockAlert, WithoutTheLockShowsTheAlertForHalfASecondAndReturns)
{
    HeadlessConsole console;
    mark_console();
    console.type("x");
    lock_alert(0);
    const Screen& screen = console.screen();
    EXPECT_TRUE(same_cells(screen, alert_over_markers()));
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
    mark_console();
    console.type({3, 13, 'M', 'A', 'V', 13});
    EXPECT_THROW(lock_alert(1), HeadlessHalted);
    const Screen& screen = console.screen();
    EXPECT_TRUE(same_cells(screen, alert_over_markers()));
    EXPECT_EQ(screen.column, 49);
    EXPECT_EQ(screen.row, 14);
    EXPECT_EQ(console.tones, std::vector<unsigned>{1500});
    EXPECT_TRUE(console.halted);
    EXPECT_EQ(console.keys_read, 0u);
    EXPECT_TRUE(console.pauses.empty());
}

} // namespace
