// The console routines: they edit the model and hand keys and tones to the
// attached backend.
#include "console/console.h"

#include "console/backend.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {

ConsoleBackend* the_backend = nullptr;
// Typed characters without a code that getch passed over, and whether it
// rings the bell for them.
int uncoded_passed_over = 0;
bool ringing_for_uncoded = false;

} // namespace

void console_attach(ConsoleBackend* backend)
{
    console_screen() = Screen{};
    the_backend = backend;
    uncoded_passed_over = 0;
    ringing_for_uncoded = false;
}

ConsoleBackend* console_backend()
{
    return the_backend;
}

void console_close()
{
    if (the_backend)
        the_backend->close(console_screen());
}

void console_halt()
{
    if (the_backend)
        the_backend->halt(console_screen());
    for (;;)
        pause();
}

void clrscr()
{
    screen_clear(console_screen());
}

void textcolor(int c)
{
    Attribute& attr = console_screen().attr;
    attr = static_cast<Attribute>((attr & 0x70) | (c & 0x8F));
}

void textbackground(int c)
{
    Attribute& attr = console_screen().attr;
    attr = static_cast<Attribute>((attr & 0x8F) | ((c & 0x07) << 4));
}

// The bell by its one path (see console.h), after the screen as it stands.
static void ring_bell()
{
    if (the_backend)
        the_backend->present(console_screen());
    std::printf("\a");
    std::fflush(stdout);
}

// Draw or act on one output code.
static void put_code(unsigned char code)
{
    if (code == 7)
        ring_bell();
    else
        screen_put(console_screen(), code);
}

void gotoxy(int x, int y)
{
    screen_move(console_screen(), x, y);
}

int cprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int count = 0;
    for (const char* p = format; *p; ++p) {
        unsigned char code = static_cast<unsigned char>(*p);
        if (code == '%' && p[1] == 'c') {
            code = static_cast<unsigned char>(va_arg(args, int));
            ++p;
        } else if (code == '%' && p[1] == '%') {
            ++p;
        }
        put_code(code);
        ++count;
    }
    va_end(args);
    return count;
}

int getch()
{
    if (!the_backend)
        return 13;
    for (;;) {
        int code = the_backend->read_key(console_screen());
        if (code != uncoded_character)
            return code;
        ++uncoded_passed_over;
        if (ringing_for_uncoded)
            ring_bell();
    }
}

void ring_for_uncoded(bool ring)
{
    ringing_for_uncoded = ring;
}

int count_uncoded()
{
    int count = uncoded_passed_over;
    uncoded_passed_over = 0;
    return count;
}

void mark_secret_field(int x, int y, int width)
{
    console_screen().secret = SecretField{x, y, width};
}

void delay(unsigned ms)
{
    if (the_backend)
        the_backend->pause(console_screen(), ms);
}

void sound(unsigned hz)
{
    if (the_backend)
        the_backend->tone(hz);
}
