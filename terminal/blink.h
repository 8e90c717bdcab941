// Blinking text for a display that has none: the Linux console drawn on a
// frame buffer takes the blink attribute for a bright background, so there
// the terminal layer shows blinking cells in turn with their glyph and
// without it, at a PC text mode's rate, and never sends the attribute.
// Internal to the terminal backend and its tests.
#pragma once

#include "console/screen.h"

#include <cstdint>
#include <string>

// How long each phase of the blink lasts. A VGA text mode turns the blink
// every 16 vertical retraces, half the cursor's rate; mode 3 retraces at
// 70.086 Hz (a 28.322 MHz dot clock over 900 x 449 dots), so a phase is
// 16 / 70.086 s.
constexpr int blink_phase_ms = 228;

// The blink as the terminal layer shows it: the model turned into the
// screen to show at a time, and when that screen next changes.
class TextBlink {
public:
    // The screen to show for model at now_ms (a monotonic clock): the
    // model itself when no cell blinks; else its blinking cells without the
    // blink bit, and in the hidden phase blank in their own background.
    // The blink starts, shown, at the first frame that has a blinking cell.
    const Screen& frame(const Screen& model, std::int64_t now_ms);
    // Milliseconds from now_ms to the next phase (1 or more); -1 when the
    // last frame had nothing blinking, and nothing will change by itself.
    int ms_to_next_phase(std::int64_t now_ms) const;

private:
    bool blinking_ = false;
    std::int64_t since_ms_ = 0;  // when the shown phase first began
    Screen shown_;
};

// Whether a frame buffer draws the Linux console, as the consoles in
// vtconsole_dir (sysfs' /sys/class/vtconsole) say: one of them bound
// ("bind" 1) and named a frame buffer device.
bool frame_buffer_bound(const std::string& vtconsole_dir);

// Whether fd is a virtual console drawn on a frame buffer.
bool frame_buffer_console(int fd);
