// The tone: its wave as the sound card receives it, the order in which the
// ways of sounding are tried, and a process that ends while one plays.
// Every tone plays in a child process of its own, since a tone lasts as
// long as its process and the sound library's configuration is global.
#include "terminal/tone_internal.h"
#include "tests/support/named_case.h"
#include "tests/support/proc.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <numbers>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An ALSA configuration whose default PCM writes raw samples to file and
// throws them away (alsa-lib's file and null plugins).
void write_alsa_config(const std::string& config, const std::string& file)
{
    std::ofstream(config) << "pcm.!default { type file; slave.pcm { type null }; file \"" << file
                          << "\"; format \"raw\" }\n";
}

// What a child saw of its tone.
struct ToneReport {
    ToneSource source = ToneSource::none;
    int rings = 0;
    int writes = 0;
    int recovers = 0;
};

std::atomic<int> rings{0};
void count_ring() { ++rings; }

// Run body in a child whose standard output and error go to output_file,
// and return the report it sends back, or nothing if it sends none within
// the bound. The child is killed afterwards.
std::optional<ToneReport> run_in_child(const std::string& output_file, ToneReport (*body)(const void*),
                                       const void* arg, std::chrono::milliseconds bound = 10s)
{
    int report_pipe[2];
    if (pipe(report_pipe) != 0)
        return std::nullopt;
    pid_t pid = fork();
    if (pid == 0) {
        close(report_pipe[0]);
        int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        ToneReport report = body(arg);
        [[maybe_unused]] ssize_t n = write(report_pipe[1], &report, sizeof report);
        _exit(0);
    }
    close(report_pipe[1]);
    std::optional<ToneReport> result;
    pollfd in{report_pipe[0], POLLIN, 0};
    ToneReport report;
    if (poll(&in, 1, static_cast<int>(bound.count())) == 1
        && read(report_pipe[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report))
        result = report;
    close(report_pipe[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return result;
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- The wave on the sound card -------------------------------------------

// The card's samples arrive through a FIFO that the test drains at the
// sample rate, as a card would; the FIFO's small capacity stands in for the
// card's buffer.
constexpr int fifo_bytes = 16384;
constexpr auto playback_prefill = 100ms;

struct WaveChild {
    std::string config;
    std::string input_dir;
};

// Start at 1500 Hz and change to 750 Hz after a while.
ToneReport play_and_repitch(const void* arg)
{
    const auto& child = *static_cast<const WaveChild*>(arg);
    setenv("ALSA_CONFIG_PATH", child.config.c_str(), 1);
    ToneSetup setup;
    setup.input_dir = child.input_dir;
    setup.ring = count_ring;
    tone_start_with(1500, setup);
    std::this_thread::sleep_for(2600ms);
    tone_start_with(750, setup);
    std::this_thread::sleep_for(1000ms);
    return {tone_source(), rings.load(), 0, 0};
}

// What the reader found: the samples, and the largest shortfall of samples
// behind the playback clock at any moment while the stream went on.
struct Playback {
    std::vector<int16_t> samples;
    long worst_shortfall = 0;
    bool started = false;
};

// Drain fd at the sample rate, from the first data until the writer goes.
Playback play_from(int fd, std::chrono::milliseconds bound)
{
    Playback playback;
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(bound.count())) != 1)
        return playback;
    playback.started = true;
    Clock::time_point start = Clock::now() + playback_prefill;
    Clock::time_point end = Clock::now() + bound;
    std::vector<char> bytes;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(5ms);
        auto played = std::chrono::duration<double>(Clock::now() - start).count();
        long due = std::max(0L, static_cast<long>(played * tone_sample_rate)) * 2;
        bool writer_gone = false;
        while (static_cast<long>(bytes.size()) < due) {
            char buffer[4096];
            size_t want = std::min<size_t>(sizeof buffer, due - bytes.size());
            ssize_t n = read(fd, buffer, want);
            if (n > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
            else {
                writer_gone = n == 0;
                break;
            }
        }
        if (writer_gone)
            break;
        playback.worst_shortfall = std::max(playback.worst_shortfall, (due - static_cast<long>(bytes.size())) / 2);
    }
    playback.samples.resize(bytes.size() / 2);
    std::memcpy(playback.samples.data(), bytes.data(), playback.samples.size() * 2);
    return playback;
}

// Sample positions where the wave crosses zero going up.
std::vector<size_t> rising_crossings(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    std::vector<size_t> crossings;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0)
            crossings.push_back(i);
    }
    return crossings;
}

// The fundamental over samples [from, to), from its rising zero crossings.
double fundamental(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    std::vector<size_t> crossings = rising_crossings(samples, from, to);
    if (crossings.size() < 2)
        return 0;
    return (crossings.size() - 1) * static_cast<double>(tone_sample_rate) / (crossings.back() - crossings.front());
}

TEST(Tone, WaveShapeIsTheSine)
{
    // Every sample point of the pitches played (48 kHz), and the edges of
    // the quarters the computation folds the cycle onto.
    double worst = 0, worst_at = 0;
    for (int i = 0; i < 48000; ++i) {
        double cycles = i / 48000.0;
        double error = std::fabs(sine_of_cycle(cycles) - std::sin(2 * std::numbers::pi * cycles));
        if (error > worst) {
            worst = error;
            worst_at = cycles;
        }
    }
    EXPECT_LT(worst, 1e-9) << "at " << worst_at << " cycles";
    for (double edge : {0.0, 0.25, 0.5, 0.75, std::nextafter(0.25, 0.0), std::nextafter(0.75, 1.0), std::nextafter(1.0, 0.0)})
        EXPECT_NEAR(sine_of_cycle(edge), std::sin(2 * std::numbers::pi * edge), 1e-9) << edge;
}

TEST(Tone, SoundCardGetsAnUnbrokenWaveAtThePitchAsked)
{
    ScratchDir dir;
    std::string fifo = dir.file("card.raw");
    std::filesystem::create_directory(dir.file("input"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write_alsa_config(dir.file("asound.conf"), fifo);
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETPIPE_SZ, fifo_bytes);

    int report_pipe[2];
    ASSERT_EQ(pipe(report_pipe), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fd);
        int out = open(dir.file("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        WaveChild child{dir.file("asound.conf"), dir.file("input")};
        ToneReport report = play_and_repitch(&child);
        [[maybe_unused]] ssize_t n = write(report_pipe[1], &report, sizeof report);
        _exit(0);
    }
    close(report_pipe[1]);
    Playback playback = play_from(fd, 10s);
    ToneReport report{};
    bool reported = read(report_pipe[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(report_pipe[0]);
    close(fd);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    ASSERT_TRUE(playback.started) << "no samples reached the card";
    ASSERT_TRUE(reported);
    EXPECT_EQ(report.source, ToneSource::alsa);
    EXPECT_EQ(report.rings, 0);
    EXPECT_EQ(read_all(dir.file("output")), "");

    const std::vector<int16_t>& s = playback.samples;
    const size_t rate = tone_sample_rate;
    ASSERT_GE(s.size(), 3 * rate) << "less than three seconds of samples";
    EXPECT_NEAR(fundamental(s, 0, 2 * rate + rate / 10), 1500.0, 15.0);
    EXPECT_NEAR(fundamental(s, s.size() - 4 * rate / 10, s.size()), 750.0, 7.5);
    EXPECT_LE(playback.worst_shortfall, static_cast<long>(rate / 1500))
        << "the card ran dry for more than a period";

    // Every cycle is whole: 32 samples at 1500 Hz, then 64 at 750 Hz, with
    // one cycle between that is neither shorter nor longer than the two, as
    // a phase carried across the change gives. A gap, a lost phase or a
    // stretch of silence breaks that pattern.
    std::vector<size_t> crossings = rising_crossings(s, 0, s.size());
    ASSERT_GT(crossings.size(), 2u);
    int changes = 0;
    size_t expected = 32;
    for (size_t i = 1; i < crossings.size(); ++i) {
        size_t cycle = crossings[i] - crossings[i - 1];
        if (expected == 32 && cycle > 33) {
            ++changes;
            expected = 64;
            EXPECT_LE(cycle, 64u + 1) << "cycle ending at sample " << crossings[i];
            continue;
        }
        ASSERT_NEAR(static_cast<double>(cycle), static_cast<double>(expected), 1.0)
            << "cycle ending at sample " << crossings[i];
    }
    EXPECT_EQ(changes, 1);
    int16_t peak = 0;
    for (size_t i = crossings.front(); i < crossings.back(); ++i)
        peak = std::max<int16_t>(peak, s[i]);
    EXPECT_GT(peak, 8000) << "the wave is too quiet to be heard";

    // No step between samples is steeper than the sine's steepest, so the
    // phase never jumps, not even where the pitch changes.
    double steepest = peak * 2 * std::numbers::pi * 1500 / tone_sample_rate * 1.02 + 2;
    for (size_t i = crossings.front() + 1; i < crossings.back(); ++i)
        ASSERT_LE(std::abs(s[i] - s[i - 1]), steepest) << "at sample " << i;
}

// --- The order of the ways of sounding ------------------------------------

// How the stand-in sound library behaves.
enum class FakeCard { missing_library, unknown_device, busy, refuses_format, fails_later, underruns_once,
                      keeps_underrunning };

FakeCard fake_card;
int fake_writes = 0;
int fake_recovers = 0;
snd_pcm_t* const fake_pcm = reinterpret_cast<snd_pcm_t*>(0x1);

int fake_open(snd_pcm_t** pcm, const char*, snd_pcm_stream_t, int)
{
    if (fake_card == FakeCard::busy)
        return -EBUSY;
    *pcm = fake_pcm;
    return 0;
}
int fake_nonblock(snd_pcm_t*, int) { return 0; }
int fake_set_params(snd_pcm_t*, snd_pcm_format_t, snd_pcm_access_t, unsigned, unsigned, int, unsigned)
{
    return fake_card == FakeCard::refuses_format ? -EINVAL : 0;
}
int fake_get_params(snd_pcm_t*, snd_pcm_uframes_t* buffer, snd_pcm_uframes_t* period)
{
    *buffer = 3840;
    *period = 960;
    return 0;
}
// Takes a period every 2 ms, and fails as the card is told to.
snd_pcm_sframes_t fake_writei(snd_pcm_t*, const void*, snd_pcm_uframes_t frames)
{
    std::this_thread::sleep_for(2ms);
    ++fake_writes;
    if (fake_card == FakeCard::fails_later && fake_writes > 5)
        return -EIO;
    if ((fake_card == FakeCard::underruns_once && fake_writes == 3) || fake_card == FakeCard::keeps_underrunning)
        return -EPIPE;
    return static_cast<snd_pcm_sframes_t>(frames);
}
int fake_recover(snd_pcm_t*, int err, int)
{
    ++fake_recovers;
    return err == -EPIPE ? 0 : err;
}
int fake_close(snd_pcm_t*) { return 0; }

constexpr ToneAlsaApi fake_alsa{fake_open, fake_nonblock, fake_set_params, fake_get_params,
                                fake_writei, fake_recover, fake_close};

// What stands in the child's way to the first device that works.
enum class SpeakerFake { no_devices, devices_that_are_not_speakers };

struct OrderCase : NamedCase {
    SpeakerFake speaker;
    FakeCard card;
    bool bell_given;
    ToneSource expected;
    bool card_written;
    bool bell_rung;
};

struct OrderChild {
    OrderCase c;
    std::string dir;
};

// Start a tone in the world the case describes and see where it ends up.
ToneReport start_in_case(const void* arg)
{
    const auto& child = *static_cast<const OrderChild*>(arg);
    ToneSetup setup;
    setup.input_dir = child.dir + "/input";
    setup.bell_interval_ms = 50;
    setup.ring = child.c.bell_given ? count_ring : nullptr;
    int console_fd = -1;
    if (child.c.speaker == SpeakerFake::devices_that_are_not_speakers) {
        // Event files that take no EVIOCGBIT, and a pseudo-terminal, which
        // is no virtual console.
        for (const char* name : {"event0", "event1"})
            std::ofstream(setup.input_dir + "/" + name) << "x";
        int master = -1;
        if (openpty(&master, &console_fd, nullptr, nullptr, nullptr) != 0)
            console_fd = -1;
    }
    setup.tty_fd = console_fd;
    fake_card = child.c.card;
    if (child.c.card == FakeCard::missing_library)
        setup.alsa_library = "libasound-absent.so.2";
    else if (child.c.card == FakeCard::unknown_device) {
        // The real library, with a configuration that has no such device.
        std::ofstream(child.dir + "/asound.conf") << "pcm.other { type null }\n";
        setenv("ALSA_CONFIG_PATH", (child.dir + "/asound.conf").c_str(), 1);
        setup.alsa_device = "passwrd1_absent";
    } else
        setup.alsa_api = &fake_alsa;
    tone_start_with(1500, setup);
    std::this_thread::sleep_for(600ms);
    return {tone_source(), rings.load(), fake_writes, fake_recovers};
}

class ToneOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ToneOrder, FirstWayThatWorksSounds)
{
    const OrderCase& c = GetParam();
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("input"));
    OrderChild child{c, dir.path.string()};
    std::optional<ToneReport> report = run_in_child(dir.file("output"), start_in_case, &child);
    ASSERT_TRUE(report.has_value()) << "the child gave no report";
    EXPECT_EQ(report->source, c.expected);
    EXPECT_EQ(report->writes > 0, c.card_written) << report->writes << " writes";
    if (c.bell_rung)
        EXPECT_GE(report->rings, 5) << "the bell rang too rarely";
    else
        EXPECT_EQ(report->rings, 0);
    EXPECT_EQ(read_all(dir.file("output")), "") << "the tone printed over the screen";
}

INSTANTIATE_TEST_SUITE_P(Tone, ToneOrder, ::testing::Values(
    OrderCase{"NoSpeakerNoLibraryRingsTheBell", SpeakerFake::no_devices, FakeCard::missing_library, true,
              ToneSource::bell, false, true},
    OrderCase{"DevicesThatAreNoSpeakerPassedOver", SpeakerFake::devices_that_are_not_speakers,
              FakeCard::missing_library, true, ToneSource::bell, false, true},
    OrderCase{"NoSpeakerUsesTheCard", SpeakerFake::devices_that_are_not_speakers, FakeCard::underruns_once, true,
              ToneSource::alsa, true, false},
    OrderCase{"UnknownCardSilentlyPassedOver", SpeakerFake::no_devices, FakeCard::unknown_device, true,
              ToneSource::bell, false, true},
    OrderCase{"BusyCardPassedOver", SpeakerFake::no_devices, FakeCard::busy, true, ToneSource::bell, false, true},
    OrderCase{"CardRefusingTheFormatPassedOver", SpeakerFake::no_devices, FakeCard::refuses_format, true,
              ToneSource::bell, false, true},
    OrderCase{"CardFailingLaterFallsToTheBell", SpeakerFake::no_devices, FakeCard::fails_later, true,
              ToneSource::bell, true, true},
    OrderCase{"CardThatNeverRecoversFallsToTheBell", SpeakerFake::no_devices, FakeCard::keeps_underrunning, true,
              ToneSource::bell, true, true},
    OrderCase{"NothingAtAllStaysQuiet", SpeakerFake::no_devices, FakeCard::missing_library, false,
              ToneSource::none, false, false}),
    case_name);

TEST(Tone, CardRecoversFromAnUnderrun)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("input"));
    OrderChild child{{"", SpeakerFake::no_devices, FakeCard::underruns_once, true, ToneSource::alsa, true, false},
                     dir.path};
    std::optional<ToneReport> report = run_in_child(dir.file("output"), start_in_case, &child);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->source, ToneSource::alsa);
    EXPECT_EQ(report->recovers, 1);
    EXPECT_GT(report->writes, 20) << "the card was not kept fed after the underrun";
}

// --- Ending while a tone plays --------------------------------------------

enum class Playing { bell, card_blocked };

struct EndChild {
    Playing playing;
    std::string dir;
};

// Start a tone, let it run, then leave through exit() as a program does.
[[noreturn]] void start_and_exit(const EndChild& child, int report_fd)
{
    ToneSetup setup;
    setup.input_dir = child.dir + "/input";
    setup.ring = count_ring;
    if (child.playing == Playing::bell)
        setup.alsa_library = "libasound-absent.so.2";
    else
        setenv("ALSA_CONFIG_PATH", (child.dir + "/asound.conf").c_str(), 1);
    tone_start_with(1500, setup);
    std::this_thread::sleep_for(300ms);
    ToneSource source = tone_source();
    [[maybe_unused]] ssize_t n = write(report_fd, &source, sizeof source);
    std::exit(0);
}

class ToneEnd : public ::testing::TestWithParam<Playing> {};

TEST_P(ToneEnd, ProcessEndsPromptlyWhileTonePlays)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("input"));
    // A card whose samples nobody takes: the tone's thread sits in a write.
    std::string fifo = dir.file("card.raw");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write_alsa_config(dir.file("asound.conf"), fifo);
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETPIPE_SZ, 4096);

    int report_pipe[2];
    ASSERT_EQ(pipe(report_pipe), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(report_pipe[0]);
        start_and_exit({GetParam(), dir.path.string()}, report_pipe[1]);
    }
    close(report_pipe[1]);
    ToneSource source = ToneSource::none;
    pollfd in{report_pipe[0], POLLIN, 0};
    if (poll(&in, 1, 10000) == 1) {
        ASSERT_EQ(read(report_pipe[0], &source, sizeof source), static_cast<ssize_t>(sizeof source));
    }
    close(report_pipe[0]);
    EXPECT_EQ(source, GetParam() == Playing::bell ? ToneSource::bell : ToneSource::alsa);

    int status = 0;
    pid_t ended = 0;
    auto deadline = Clock::now() + 3s;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(fd);
    ASSERT_EQ(ended, pid) << "the process was still there three seconds after exit()";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(Tone, ToneEnd, ::testing::Values(Playing::bell, Playing::card_blocked),
    [](const auto& info) { return std::string(info.param == Playing::bell ? "Bell" : "CardBlocked"); });

// --- The speaker's watcher ------------------------------------------------

// How the program holding the speaker ends.
enum class ProgramEnd { sigkill, process_group_sigkill, exit };

struct WatchCase : NamedCase {
    ProgramEnd end;
};

// What a read of fd within bound_ms got: bytes, 0 at the end of file, -1
// when nothing came.
ssize_t read_within(int fd, void* buffer, std::size_t size, int bound_ms)
{
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, bound_ms) != 1)
        return -1;
    return read(fd, buffer, size);
}

class ToneWatch : public ::testing::TestWithParam<WatchCase> {};

// The program, in a terminal of its own as its controlling terminal, holds
// a "speaker" (a pipe, which shows what is written to it) and starts the
// watcher; the watcher lives through every signal a terminal sends, holds
// neither the terminal nor anything else, and once the program is gone it
// writes the silencing note and goes too, letting the terminal go.
TEST_P(ToneWatch, SilencesTheSpeakerOnceTheProgramIsGone)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int speaker[2];
    int report[2];
    int hold[2];
    ASSERT_EQ(pipe(speaker), 0);
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(hold), 0);
    pid_t program = fork();
    if (program == 0) {
        close(master);
        close(speaker[0]);
        close(report[0]);
        close(hold[1]);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            dup2(slave, fd);
        close(slave);
        pid_t watcher = watch_input_speaker(speaker[1]);
        [[maybe_unused]] ssize_t n = write(report[1], &watcher, sizeof watcher);
        char byte;
        while (read(hold[0], &byte, 1) > 0) {
        }
        std::exit(0);
    }
    close(slave);
    close(speaker[1]);
    close(report[1]);
    close(hold[0]);
    pid_t watcher = -1;
    ASSERT_EQ(read_within(report[0], &watcher, sizeof watcher, 10000), static_cast<ssize_t>(sizeof watcher));
    close(report[0]);
    ASSERT_GT(watcher, 0) << "no watcher started";

    // Keys and job control, a hangup, a polite end: none ends it, or stops
    // it, while the program is there.
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM})
        kill(watcher, signal);
    std::this_thread::sleep_for(300ms);
    char state = process_state(watcher);
    EXPECT_TRUE(state == 'S' || state == 'R') << "the watcher's state: " << state;
    input_event note{};
    EXPECT_EQ(read_within(speaker[0], &note, sizeof note, 0), -1) << "the watcher wrote while the program ran";
    std::vector<std::string> stat = stat_fields(watcher);
    ASSERT_GT(stat.size(), 4U);
    EXPECT_EQ(stat[4], "0") << "the watcher has a controlling terminal";
    EXPECT_EQ(getsid(watcher), watcher) << "the watcher stays in the program's session";
    std::vector<std::string> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(watcher) + "/fd"))
        fds.push_back(std::filesystem::read_symlink(entry.path()).string());
    EXPECT_EQ(fds.size(), 2U) << "the watcher holds more than the speaker and its pipe: "
                              << ::testing::PrintToString(fds);

    switch (GetParam().end) {
    case ProgramEnd::sigkill: kill(program, SIGKILL); break;
    case ProgramEnd::process_group_sigkill: kill(-program, SIGKILL); break;
    case ProgramEnd::exit: close(hold[1]); break;
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    if (GetParam().end != ProgramEnd::exit) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    }

    ASSERT_EQ(read_within(speaker[0], &note, sizeof note, 10000), static_cast<ssize_t>(sizeof note))
        << "the speaker was never silenced";
    EXPECT_EQ(note.type, EV_SND);
    EXPECT_EQ(note.code, SND_TONE);
    EXPECT_EQ(note.value, 0);
    // The end of file: no one holds the speaker any more, the watcher gone.
    EXPECT_EQ(read_within(speaker[0], &note, sizeof note, 10000), 0) << "the watcher stayed on";
    // And no one holds the terminal: its master sees the hangup.
    pollfd hangup{master, 0, 0};
    EXPECT_EQ(poll(&hangup, 1, 10000), 1);
    EXPECT_TRUE(hangup.revents & POLLHUP) << "something still holds the terminal";
    close(speaker[0]);
    if (GetParam().end != ProgramEnd::exit)
        close(hold[1]);
    close(master);
    // A watcher that failed to go is not left behind.
    if (process_state(watcher) != '?' && process_state(watcher) != 'Z')
        kill(watcher, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Tone, ToneWatch, ::testing::Values(
    WatchCase{"ProgramKilled", ProgramEnd::sigkill},
    // As a terminal's owner may end its job: the watcher left the group.
    WatchCase{"ProgramsProcessGroupKilled", ProgramEnd::process_group_sigkill},
    WatchCase{"ProgramExits", ProgramEnd::exit}),
    case_name);

}
