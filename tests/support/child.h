// A test's body run in a forked child: for resource limits, other users
// and anything that might hang.
#pragma once

#include <functional>

// How a child ended: its exit status, or the signal that killed it.
struct ChildEnd {
    bool exited = false;
    int status = -1;
    int signal = 0;
};

// Run body in a forked child, its return value the exit status (98 for an
// exception). A watchdog alarm turns a hang into a death by SIGALRM.
ChildEnd run_in_child(const std::function<int()>& body, unsigned watchdog_seconds = 60);
