// Ending a run and checking its end.
#include "tests/support/run_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

void end_run(ProgramRun& run, const Ending& ending)
{
    std::string how = "by itself";
    if (!ending.keys.empty()) {
        run.type(ending.keys);
        how = "after its keys";
    } else if (ending.signal != 0) {
        pid_t program = run.program_pid();
        ASSERT_GT(program, 0) << "the program is not running";
        kill(program, ending.signal);
        // Real-time signals have no abbreviation.
        const char* name = sigabbrev_np(ending.signal);
        how = name ? std::string("on SIG") + name : "on signal " + std::to_string(ending.signal);
    }
    if (ending.screen) {
        EXPECT_EQ(run.await_screen(*ending.screen, ending.rules, ending.max_ms), "") << "the screen at the end";
    }
    ASSERT_TRUE(run.finish(ending.max_ms)) << "the program did not end " << how;
    std::string status = !ending.status.empty() ? ending.status
                         : ending.signal != 0  ? std::to_string(128 + ending.signal)
                                               : "1";
    EXPECT_EQ(run.exit_status(), status) << "ended " << how;
    EXPECT_EQ(run.modes_check(), "") << "the terminal's modes after the run";
}
