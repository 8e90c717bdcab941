// Ending a run of the program as a test needs to, and checking how it
// ended: the screen it leaves, the exit status, and the terminal's modes as
// they were before it.
#pragma once

#include "tests/support/program_run.h"

#include <optional>
#include <string>

struct Ending {
    // What ends the run: keys typed (Enter at the choice row, an answer),
    // else a signal sent to the program from outside, else nothing more
    // (it ends by itself, or the test has already ended it).
    std::string keys = "";
    int signal = 0;
    // What the terminal must show once the run is over, where it matters.
    std::optional<Screen> screen = std::nullopt;
    ShowRules rules = after_the_end();
    // The exit status; "" for the usual one: 128 + the signal, else 1.
    std::string status = "";
    int max_ms = 15000;
};

// End run as ending says, wait for it, and check its end. A run that
// doesn't end fails fatally (ASSERT_NO_FATAL_FAILURE stops the caller).
void end_run(ProgramRun& run, const Ending& ending);
