// Login attempts typed on the emulated PC, as the scenarios type them.
#pragma once

#include "tests/pc/emulated_pc.h"
#include "tests/support/expected_screen.h"

#include <functional>
#include <string>
#include <vector>

// An entry the default password refuses, and the default password itself.
extern const std::vector<std::string> wrong_entry;
extern const std::vector<std::string> right_entry;

// The title screen with the first box, awaited through await; reports how
// long the boot took, the console named in the line printed.
ExpectedScreen await_title(EmulatedPc& pc, const std::function<std::string(const Screen&)>& await,
                           const char* console = "");

// The first three attempts refused, each next box awaited through await
// ("" when the console shows the screen, else how it differs); the screen
// after the third entry, before the alert, is returned.
ExpectedScreen refuse_three_times(EmulatedPc& pc, ExpectedScreen expected,
                                  const std::function<std::string(const Screen&)>& await);
