// Login attempts typed on the emulated PC.
#include "tests/pc/attempts.h"

#include <gtest/gtest.h>

#include <cstdio>

const std::vector<std::string> wrong_entry = {"x", "ret"};
const std::vector<std::string> right_entry = {"shift-m", "shift-a", "shift-v", "ret"};

ExpectedScreen await_title(EmulatedPc& pc, const std::function<std::string(const Screen&)>& await,
                           const char* console)
{
    ExpectedScreen expected;
    expected.prompt(1);
    EXPECT_EQ(await(expected), "") << "the title screen with the first prompt box";
    std::printf("[ emulated PC ] %sboot to first frame: %.1f s\n", console, pc.seconds_since_start());
    return expected;
}

ExpectedScreen refuse_three_times(EmulatedPc& pc, ExpectedScreen expected,
                                  const std::function<std::string(const Screen&)>& await)
{
    for (int try_num = 1; try_num <= 3; ++try_num) {
        pc.send_keys(wrong_entry);
        expected.stars(2);
        if (try_num < 3) {
            expected.prompt(try_num + 1);
            EXPECT_EQ(await(expected), "") << "the prompt box of attempt " << try_num + 1;
        }
    }
    return expected;
}
