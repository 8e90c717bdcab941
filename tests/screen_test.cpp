// The screen model and the console routines, on the headless console.
#include "console/console.h"
#include "console/headless.h"

#include <gtest/gtest.h>

TEST(Screen, placeholder) { HeadlessConsole console; clrscr(); EXPECT_EQ(console.screen().column, 1); }
