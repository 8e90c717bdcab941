// Bytes the terminal layer sends for each phase of the blink it draws on
// the Linux console of a frame buffer (TERM=linux, UTF-8): the locked
// screen, its alert turned hidden and shown again, on the console sizes of
// common frame buffers with the kernel's 8x16 font.
#include "terminal/blink.h"
#include "terminal/terminal_output.h"
#include "tests/support/expected_screen.h"

#include <cstdio>
#include <fcntl.h>
#include <string>

int main()
{
    int null_fd = open("/dev/null", O_WRONLY);
    if (!terminfo_load("linux", null_fd)) {
        std::fprintf(stderr, "no terminfo entry for linux\n");
        return 1;
    }
    TermCaps caps = term_caps_from_terminfo();
    ExpectedScreen locked;
    locked.prompt(3).stars(2).alert();
    struct Size {
        const char* pixels;
        int columns, rows;
    };
    const Size sizes[] = {{"640x400", 80, 25}, {"1024x768", 128, 48}, {"1280x800", 160, 50}, {"1920x1080", 240, 67}};
    std::printf("%-10s %-8s %10s %8s %8s\n", "pixels", "console", "lock frame", "hidden", "shown");
    for (const Size& size : sizes) {
        TerminalOutput output(caps, true);
        output.set_size(size.columns, size.rows);
        TextBlink blink;
        std::string first, hidden, shown;
        output.render(blink.frame(locked.screen(), 0), first);
        output.render(blink.frame(locked.screen(), blink_phase_ms), hidden);
        output.render(blink.frame(locked.screen(), 2 * blink_phase_ms), shown);
        char console[16];
        std::snprintf(console, sizeof console, "%dx%d", size.columns, size.rows);
        std::printf("%-10s %-8s %10zu %8zu %8zu\n", size.pixels, console, first.size(), hidden.size(), shown.size());
    }
    std::printf("a phase every %d ms: %.1f phases a second\n", blink_phase_ms, 1000.0 / blink_phase_ms);
    return 0;
}
