// The lock's tone as a test hears it in the emulated PC: the speaker
// looked at while it sounds, then the WAV recording of the same window.
#pragma once

#include "tests/pc/emulated_pc.h"

#include <chrono>
#include <cstdint>
#include <string>

// Two seconds of looks at the speaker, from when it first sounds (or a
// later two, where the looks came too far apart), and the
// recording's size at either end of them.
struct ToneWindow {
    bool sounded = false;  // within 20 s
    std::uintmax_t start_bytes = 0, end_bytes = 0;
    double seconds = 0;
    int looks = 0, silent_looks = 0;
    double widest_gap_ms = 0;  // between two looks
};

// Looks closer together than this can't miss a silence of that length.
constexpr double dense_looks_ms = 50.0;

ToneWindow watch_tone(EmulatedPc& pc);

// Seconds from since until the speaker fell silent, looking every look_ms
// for up to 3 s from since: a note nothing switches off ends with its
// length.
double seconds_until_silent(EmulatedPc& pc, std::chrono::steady_clock::time_point since, int look_ms = 20);

struct HeardTone {
    double peak_hz = 0;
    double recorded_seconds = 0;  // of the window
};

// Quit the machine and check its recording: the note held over the window
// at 1500 Hz, and nothing sounded between the sizes quiet_from and
// quiet_to, taken after what ended the tone (named by after, for messages).
HeardTone expect_held_tone(EmulatedPc& pc, const ToneWindow& window, std::uintmax_t quiet_from,
                           std::uintmax_t quiet_to, const std::string& after);
