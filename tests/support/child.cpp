// Running a body in a child process and reading how it ended.
#include "tests/support/child.h"

#include <sys/wait.h>
#include <unistd.h>

ChildEnd run_in_child(const std::function<int()>& body, unsigned watchdog_seconds)
{
    pid_t pid = fork();
    if (pid == 0) {
        alarm(watchdog_seconds);
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        _exit(status);
    }
    ChildEnd end;
    int raw = 0;
    if (pid < 0 || waitpid(pid, &raw, 0) != pid)
        return end;
    end.exited = WIFEXITED(raw);
    end.status = end.exited ? WEXITSTATUS(raw) : -1;
    end.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return end;
}
