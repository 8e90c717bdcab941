// The real terminal as the console's backend.
#include "console/console.h"
#include "console/backend.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

bool console_open(const char* program_name)
{
    if (!isatty(0) || !isatty(1)) {
        std::fprintf(stderr, "%s: standard input and output must be a terminal\n", program_name);
        return false;
    }
    return false;
}
void console_close() {}
void console_halt() { for (;;) pause(); }
