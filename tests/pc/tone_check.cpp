// The lock's tone, looked at and heard.
#include "tests/pc/tone_check.h"

#include "tests/pc/speaker_recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using Clock = std::chrono::steady_clock;

double seconds_until_silent(EmulatedPc& pc, Clock::time_point since, int look_ms)
{
    while (pc.speaker_on() && Clock::now() - since < std::chrono::seconds(3))
        sleep_ms(look_ms);
    return std::chrono::duration<double>(Clock::now() - since).count();
}

ToneWindow watch_tone(EmulatedPc& pc)
{
    ToneWindow window;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!pc.speaker_on() && Clock::now() < deadline)
        sleep_ms(20);
    window.sounded = pc.speaker_on();
    if (!window.sounded)
        return window;
    // A window whose looks came too far apart (this process starved on a
    // loaded machine) can't tell a silence, so it is taken again, up to
    // three times; the caller judges the last one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ToneWindow next;
        next.sounded = true;
        next.start_bytes = pc.recorded_bytes();
        auto start = Clock::now();
        auto last_look = start;
        while (Clock::now() - start < std::chrono::seconds(2)) {
            bool on = pc.speaker_on();
            auto now = Clock::now();
            next.widest_gap_ms =
                std::max(next.widest_gap_ms, std::chrono::duration<double, std::milli>(now - last_look).count());
            last_look = now;
            ++next.looks;
            next.silent_looks += on ? 0 : 1;
            sleep_ms(5);
        }
        next.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        next.end_bytes = pc.recorded_bytes();
        window = next;
        if (window.silent_looks > 0 || window.widest_gap_ms < dense_looks_ms)
            break;
    }
    return window;
}

// Needs every size taken beforehand, since it quits the machine first. An unusable recording is
// reported as a failure and gives zeros, and the calling test goes on.
HeardTone expect_held_tone(EmulatedPc& pc, const ToneWindow& window, std::uintmax_t quiet_from,
                           std::uintmax_t quiet_to, const std::string& after)
{
    pc.quit();
    SpeakerRecording recording(pc.wav_path());
    if (!recording.valid()) {
        ADD_FAILURE() << "no usable WAV file";
        return {};
    }
    // The recorder writes only while the speaker sounds: its length over
    // the window says the note held, and stopped with the program.
    HeardTone heard{recording.peak_hz(window.start_bytes, window.end_bytes),
                    recording.seconds_between(window.start_bytes, window.end_bytes)};
    // For a window of 2.0 s, more than 1.8 s must have been recorded.
    EXPECT_GT(heard.recorded_seconds, 0.9 * window.seconds);
    EXPECT_LT(recording.seconds_between(quiet_from, quiet_to), 0.05) << "the speaker sounded after " << after;
    // Accepts 1485 to 1515 Hz; a window with under a tenth of a second of sound gives 0 and fails
    // here too.
    EXPECT_NEAR(heard.peak_hz, 1500.0, 15.0);
    return heard;
}
