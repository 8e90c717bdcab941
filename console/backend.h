// What the console routines need from whatever shows the screen and
// supplies keys: the real terminal, or the headless console of the tests.
#pragma once

#include "console/console_internal.h"
#include "console/screen.h"

// What a backend gives for a character typed that has no PC code: one
// outside code page 437, or bytes that are no character of the terminal's
// set. It stands in no key, but tells that something typed could not be
// taken.
constexpr int uncoded_character = -1;

struct ConsoleBackend {
    virtual ~ConsoleBackend() = default;
    // Bring the display up to date with the model.
    virtual void present(const Screen& screen) = 0;
    // Present the model, then wait for the next PC key code (0-255; an
    // extended key arrives as 0 followed by its scan code), or
    // uncoded_character for a character typed without one.
    virtual int read_key(const Screen& screen) = 0;
    // Present the model and let it stand for ms milliseconds.
    virtual void pause(const Screen& screen, unsigned ms) = 0;
    // Start or re-pitch the continuous tone.
    virtual void tone(unsigned hz) = 0;
    // Present the model and wait for ever without reading keys.
    [[noreturn]] virtual void halt(const Screen& screen) = 0;
    // Present the model for the last time and let the display go.
    virtual void close(const Screen& screen) = 0;
};

// Direct the console routines to a backend (null detaches). The model is
// reset to the start state.
void console_attach(ConsoleBackend* backend);
// The attached backend, or null.
ConsoleBackend* console_backend();
