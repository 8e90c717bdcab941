// The locked program's tone on each way of sounding it a machine without a
// PC speaker has: a sound device that takes samples as fast as they come
// (ALSA's null plugin, the file plugin into a plain file) and the
// terminal's bell. However fast the device, the lock never spins.
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"
#include "tests/support/program_run.h"
#include "tests/support/run_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <time.h>

namespace fs = std::filesystem;

namespace {

double now_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

enum class Sound { null_device, file_plugin, bell };

struct ToneCase : NamedCase {
    Sound sound;
};

// The sound configuration for the case: ALSA's default device, or none.
std::string alsa_config(Sound sound, const fs::path& samples)
{
    switch (sound) {
    case Sound::null_device: return "pcm.!default { type null }\n";
    case Sound::file_plugin:
        return "pcm.!default { type file; slave.pcm { type null }; file \"" + samples.string() + "\"; format \"raw\" }\n";
    case Sound::bell: return "";
    }
    return "";
}

class LockTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(LockTone, UsesNoCpuWhileItSounds)
{
    const ToneCase& c = GetParam();
    ScratchDir dir;
    fs::path samples = dir.path / "samples.raw";
    std::ofstream(dir.path / "asound.conf") << alsa_config(c.sound, samples);
    ProgramRun run(dir, {{}, 80, 25, {"ALSA_CONFIG_PATH=" + (dir.path / "asound.conf").string()}});
    ExpectedScreen expected;
    ASSERT_EQ(run.await_screen(expected.prompt(1)), "");
    run.type("a\rb\rc\r");
    ASSERT_TRUE(run.await_output("Access Denied!"));
    double locked_at = now_seconds();
    std::size_t output_at = run.output().size();

    run.read_for(500);
    double cpu_before = run.program_cpu_seconds();
    run.read_for(2000);
    double cpu_after = run.program_cpu_seconds();
    // A loop that spins takes the whole 2 s; the tone itself needs next to nothing.
    EXPECT_LT(cpu_after - cpu_before, 0.1) << "CPU seconds used over 2 s while locked";

    std::size_t bells = run.count_in_output("\a", output_at);
    if (c.sound == Sound::bell) {
        EXPECT_GE(bells, 6u) << "the bell rings about four times a second";
    } else {
        EXPECT_EQ(bells, 0u) << "the sound device plays, not the bell";
    }
    if (c.sound == Sound::file_plugin) {
        // 16-bit samples at the sample rate, as fast as they play and no
        // faster, give or take the latency the tone runs ahead by.
        double seconds = now_seconds() - locked_at;
        std::uintmax_t bytes = fs::exists(samples) ? fs::file_size(samples) : 0;
        EXPECT_GT(bytes, 0u) << "no samples were written";
        EXPECT_LT(static_cast<double>(bytes), (seconds + 0.5) * 2 * 48000) << "samples written faster than they play";
    }
    end_run(run, {.signal = SIGTERM});
}

INSTANTIATE_TEST_SUITE_P(Lock, LockTone,
                         ::testing::Values(ToneCase{"NullDevice", Sound::null_device},
                                           ToneCase{"FilePlugin", Sound::file_plugin}, ToneCase{"Bell", Sound::bell}),
                         case_name);

} // namespace
