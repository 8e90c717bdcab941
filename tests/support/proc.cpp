// What the tests read of a running process through /proc.
#include "tests/support/proc.h"

#include "tests/support/files.h"

#include <sstream>
#include <time.h>
#include <unistd.h>

long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::vector<std::string> stat_fields(pid_t pid)
{
    std::string text = read_bytes("/proc/" + std::to_string(pid) + "/stat");
    std::vector<std::string> fields;
    // The command name may hold blanks and parentheses: it ends at the last ')'.
    std::size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= text.size())
        return fields;
    std::istringstream in(text.substr(close_paren + 2));
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

char process_state(pid_t pid)
{
    std::vector<std::string> fields = stat_fields(pid);
    return fields.empty() ? '?' : fields[0][0];
}

pid_t find_program(pid_t ancestor)
{
    for (int i = 0; i < 300; ++i) {
        // Breadth first: a wrapper may stand between.
        std::vector<pid_t> parents = {ancestor};
        for (std::size_t at = 0; at < parents.size() && at < 64; ++at) {
            std::string parent = std::to_string(parents[at]);
            std::istringstream children(read_bytes("/proc/" + parent + "/task/" + parent + "/children"));
            for (pid_t child = 0; children >> child;) {
                // By the name it was started as: the built program's path, or
                // "passwrd1" when a shell found it on the PATH.
                std::string cmdline = read_bytes("/proc/" + std::to_string(child) + "/cmdline");
                std::string name = cmdline.substr(0, cmdline.find('\0'));
                if (name == PASSWRD1_BINARY || name == "passwrd1")
                    return child;
                parents.push_back(child);
            }
        }
        usleep(10000);
    }
    return -1;
}
