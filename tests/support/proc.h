// What the tests read of a running process: its /proc files, its state,
// the built program among its descendants; and a monotonic clock in ms.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Milliseconds on the monotonic clock.
long now_ms();
// The fields of /proc/<pid>/stat after the command name, from field 3 on;
// empty when the process is gone.
std::vector<std::string> stat_fields(pid_t pid);
// The scheduler state letter of a process (R, S, T ...), '?' when gone.
char process_state(pid_t pid);
// The built program among the descendants of ancestor (a shell, a wrapper),
// looked for during up to 3 s; -1 when it doesn't appear.
pid_t find_program(pid_t ancestor);
