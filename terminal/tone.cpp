// The speaker: one background thread finds the first way of sounding that
// works (PC speaker, sound card, terminal bell) and keeps the tone going
// until the process ends; the caller only ever stores a pitch.
#include "terminal/tone.h"
#include "terminal/tone_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <mutex>
#include <numbers>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the caller and the tone's thread share. Made once and never freed,
// so nothing is torn down under the thread as the process ends.
struct ToneState {
    ToneSetup setup;
    std::mutex mutex;
    std::condition_variable pitch_changed;
    std::atomic<unsigned> hz{0};
};

std::atomic<ToneSource> current_source{ToneSource::none};
// Speakers that hold their note after the process is gone, for tone_silence.
std::atomic<int> input_speaker_fd{-1};
std::atomic<int> console_speaker_fd{-1};

static_assert(std::atomic<int>::is_always_lock_free, "tone_silence runs in signal handlers");

// The PIT input clock that KIOCSOUND divides (console_ioctl(4)).
constexpr unsigned long pit_clock_hz = 1193180;
// The console speaker's note lasts this long unless renewed, which happens
// every console_renew_ms: a loaded machine may be late by much of a second.
constexpr unsigned long console_note_ms = 1000;
constexpr unsigned console_renew_ms = 200;
// Half of full scale: loud, with room for a resampler's overshoot.
constexpr double wave_amplitude = 16384.0;
// Failed writes in a row after which the sound card counts as lost.
constexpr int alsa_failure_limit = 8;

// Whether bit n is set in an EVIOCGBIT answer.
bool test_bit(const unsigned long* bits, unsigned n)
{
    constexpr unsigned per_word = 8 * sizeof(unsigned long);
    return (bits[n / per_word] >> (n % per_word)) & 1UL;
}

// Open the PC speaker's input device: the event device that takes EV_SND
// with SND_TONE (Documentation/input/input.rst); -1 when there is none.
int open_input_speaker(const std::string& dir)
{
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr)
        return -1;
    std::vector<std::string> names;
    while (dirent* entry = readdir(listing)) {
        if (std::strncmp(entry->d_name, "event", 5) == 0)
            names.push_back(entry->d_name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        unsigned long types[EV_MAX / (8 * sizeof(unsigned long)) + 1] = {};
        unsigned long sounds[SND_MAX / (8 * sizeof(unsigned long)) + 1] = {};
        if (ioctl(fd, EVIOCGBIT(0, sizeof types), types) >= 0 && test_bit(types, EV_SND)
            && ioctl(fd, EVIOCGBIT(EV_SND, sizeof sounds), sounds) >= 0 && test_bit(sounds, SND_TONE))
            return fd;
        close(fd);
    }
    return -1;
}

// Sound hz on the speaker's input device (0 silences it).
bool set_input_tone(int fd, unsigned hz)
{
    input_event event{};
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = static_cast<int>(std::min<unsigned>(hz, 0x7fffffff));
    return write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

// The watcher's name among processes: not the program's, so that pkill and
// killall, which go by it, end the program and leave the watcher to
// silence the speaker after it.
constexpr char speaker_watch_name[] = "speaker-watch";

// Close every descriptor but keep_a and keep_b; async-signal-safe, for a
// child forked from a process with threads.
void close_all_but(int keep_a, int keep_b)
{
    unsigned low = static_cast<unsigned>(std::min(keep_a, keep_b));
    unsigned high = static_cast<unsigned>(std::max(keep_a, keep_b));
    bool closed = (low == 0 || close_range(0, low - 1, 0) == 0)
        && (high == low + 1 || high == low || close_range(low + 1, high - 1, 0) == 0)
        && close_range(high + 1, ~0U, 0) == 0;
    if (closed)
        return;
    // A kernel before close_range (Linux 5.9): one at a time, up to the limit.
    rlimit limit{};
    int last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
        : 1 << 16;
    for (int fd = 0; fd < last; ++fd) {
        if (fd != keep_a && fd != keep_b)
            close(fd);
    }
}

// The watcher: waits for the end of file on end_fd, which comes once the
// program is gone, however it went, and silences the speaker then. Every
// signal that can be is blocked (from the fork on) and it leaves the
// program's session, so no key, job control or hangup of the terminal ends
// it before the program; it holds nothing but its two descriptors.
[[noreturn]] void silence_speaker_after_program(int speaker_fd, int end_fd)
{
    setsid();
    prctl(PR_SET_NAME, speaker_watch_name, 0, 0, 0);
    close_all_but(speaker_fd, end_fd);
    char byte;
    while (read(end_fd, &byte, 1) > 0) {
    }
    set_input_tone(speaker_fd, 0);
    _exit(0);
}

// Whether fd is a Linux virtual console: only those take KDGKBTYPE.
bool is_virtual_console(int fd)
{
    char keyboard_type = 0;
    return fd >= 0 && ioctl(fd, KDGKBTYPE, &keyboard_type) == 0;
}

// Sound hz on the console's speaker (0 silences it). The note is given a
// length (KDMKTONE, console_ioctl(2)) and renewed before it runs out: once
// the process can no longer renew it (killed, or its terminal hung up and
// taken from it) the kernel ends it, where a held KIOCSOUND note would
// sound on for good.
bool set_console_tone(int fd, unsigned hz)
{
    if (hz == 0)
        return ioctl(fd, KIOCSOUND, 0UL) == 0;
    unsigned long count = std::clamp(pit_clock_hz / hz, 1UL, 0xffffUL);
    return ioctl(fd, KDMKTONE, console_note_ms << 16 | count) == 0;
}

// Hold a speaker's note, following changes of pitch and renewing it every
// renew_ms (0: it holds by itself); returns once the speaker refuses a note.
void follow_pitch_on_speaker(ToneState& state, ToneSource source, int fd, bool (*set_tone)(int, unsigned),
                             unsigned renew_ms)
{
    unsigned hz = state.hz.load();
    if (!set_tone(fd, hz))
        return;
    current_source = source;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            auto changed = [&] { return state.hz.load() != hz; };
            if (renew_ms == 0)
                state.pitch_changed.wait(lock, changed);
            else
                state.pitch_changed.wait_for(lock, std::chrono::milliseconds(renew_ms), changed);
            hz = state.hz.load();
        }
        if (!set_tone(fd, hz)) {
            set_tone(fd, 0);
            return;
        }
    }
}

// The sound library's own messages would land on the screen.
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// Fill api from the sound library named, loaded now so that a machine
// without it still runs; false when it or a routine is missing.
bool load_alsa(const std::string& library, ToneAlsaApi& api)
{
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    auto find = [handle](auto& routine, const char* name) {
        routine = reinterpret_cast<std::remove_reference_t<decltype(routine)>>(dlsym(handle, name));
        return routine != nullptr;
    };
    int (*set_error_handler)(snd_lib_error_handler_t) = nullptr;
    bool complete = find(api.open, "snd_pcm_open") && find(api.nonblock, "snd_pcm_nonblock")
        && find(api.set_params, "snd_pcm_set_params") && find(api.get_params, "snd_pcm_get_params")
        && find(api.writei, "snd_pcm_writei") && find(api.recover, "snd_pcm_recover")
        && find(api.close, "snd_pcm_close") && find(set_error_handler, "snd_lib_error_set_handler");
    if (!complete) {
        dlclose(handle);
        return false;
    }
    set_error_handler(ignore_alsa_message);
    return true;
}

// Play a sine wave at the current pitch on the sound card, its phase
// carried across changes of pitch; returns when the card can't be opened
// or stops taking samples.
void play_on_alsa(ToneState& state)
{
    const ToneSetup& setup = state.setup;
    ToneAlsaApi api{};
    if (setup.alsa_api != nullptr)
        api = *setup.alsa_api;
    else if (!load_alsa(setup.alsa_library, api))
        return;

    // Opened without waiting, so that a card another program holds is
    // passed over; written to with blocking writes, which pace the thread
    // on a card.
    snd_pcm_t* pcm = nullptr;
    if (api.open(&pcm, setup.alsa_device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return;
    if (api.nonblock(pcm, 0) < 0
        || api.set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, tone_sample_rate, 1,
                          tone_latency_us) < 0) {
        api.close(pcm);
        return;
    }
    snd_pcm_uframes_t buffer_size = 0;
    snd_pcm_uframes_t period_size = 0;
    if (api.get_params(pcm, &buffer_size, &period_size) < 0 || period_size == 0)
        period_size = tone_sample_rate / 100;
    std::vector<int16_t> chunk(std::clamp<snd_pcm_uframes_t>(period_size, 32, 4096));

    current_source = ToneSource::alsa;
    double phase = 0.0;  // in cycles, 0 to 1
    int failures = 0;
    // A device that takes samples faster than they play (ALSA's null and
    // file plugins) never blocks, so the thread is paced by the clock as
    // well: the wave written may run ahead of the time it takes to play by
    // twice the latency at most. Where a write waits about as long as its
    // samples play, the device sets the pace (a card's clock drifts from
    // ours), and the clock starts again from there.
    using Clock = std::chrono::steady_clock;
    auto playing_time = [](std::uint64_t frames) {
        return std::chrono::microseconds(frames * 1000000 / tone_sample_rate);
    };
    const auto latency = std::chrono::microseconds(tone_latency_us);
    Clock::time_point start = Clock::now();
    std::uint64_t frames_written = 0;
    for (;;) {
        unsigned hz = state.hz.load(std::memory_order_relaxed);
        double step = static_cast<double>(hz) / tone_sample_rate;
        for (int16_t& sample : chunk) {
            double value = hz == 0 ? 0 : wave_amplitude * sine_of_cycle(phase);
            sample = static_cast<int16_t>(value < 0 ? value - 0.5 : value + 0.5);
            phase += step;
            if (phase >= 1)
                phase -= 1;
        }
        const int16_t* data = chunk.data();
        snd_pcm_uframes_t left = chunk.size();
        Clock::time_point before = Clock::now();
        while (left > 0) {
            snd_pcm_sframes_t written = api.writei(pcm, data, left);
            if (written > 0) {
                data += written;
                left -= static_cast<snd_pcm_uframes_t>(written);
                failures = 0;
                continue;
            }
            // An underrun or a suspend is recovered from (snd_pcm_recover in
            // alsa-lib's pcm.h); anything else, or failure after failure,
            // means the card is lost.
            bool recovered = written == 0 || api.recover(pcm, static_cast<int>(written), 1) == 0;
            if (!recovered || ++failures > alsa_failure_limit) {
                api.close(pcm);
                return;
            }
        }
        Clock::time_point after = Clock::now();
        frames_written += chunk.size();
        if (after - before >= playing_time(chunk.size()) / 2)
            start = after - playing_time(frames_written);
        Clock::time_point played_out = start + playing_time(frames_written);
        if (played_out - after > 2 * latency)
            std::this_thread::sleep_until(played_out - latency);
    }
}

// Ring the terminal's bell at a steady rate, for ever, while the pitch is
// not 0.
[[noreturn]] void ring_bell_steadily(ToneState& state)
{
    const ToneSetup& setup = state.setup;
    current_source = setup.ring != nullptr ? ToneSource::bell : ToneSource::none;
    auto interval = std::chrono::milliseconds(std::max(1U, setup.bell_interval_ms));
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        if (setup.ring != nullptr && state.hz.load() != 0)
            setup.ring();
        next += interval;
        std::this_thread::sleep_until(next);
    }
}

// The tone's thread: each way of sounding in turn, until one holds.
[[noreturn]] void sound_tone(ToneState* state)
{
    int fd = open_input_speaker(state->setup.input_dir);
    if (fd >= 0) {
        input_speaker_fd = fd;
        // Before the first note: from then on, one is always there to end it.
        watch_input_speaker(fd);
        follow_pitch_on_speaker(*state, ToneSource::input_speaker, fd, set_input_tone, 0);
        input_speaker_fd = -1;
        close(fd);
    }
    if (is_virtual_console(state->setup.tty_fd)) {
        console_speaker_fd = state->setup.tty_fd;
        follow_pitch_on_speaker(*state, ToneSource::console_speaker, state->setup.tty_fd, set_console_tone,
                                console_renew_ms);
        console_speaker_fd = -1;
    }
    play_on_alsa(*state);
    ring_bell_steadily(*state);
}

// Start the tone's thread, with every signal blocked in it so that the
// terminal's handlers always run on the main thread.
ToneState* launch_tone(unsigned hz, const ToneSetup& setup)
{
    auto* state = new ToneState{setup, {}, {}, {hz}};
    std::atexit(tone_silence);
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        std::thread(sound_tone, state).detach();
    } catch (const std::system_error&) {
        // No thread, no tone: the program goes on without one.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return state;
}

}

double sine_of_cycle(double cycles)
{
    // Folded onto [-1/4, 1/4] by sin(pi - a) = sin(a) and periodicity, then
    // the Taylor series to a^13, whose next term is under 1e-9 at pi/2.
    double x = cycles > 0.5 ? cycles - 1 : cycles;
    if (x > 0.25)
        x = 0.5 - x;
    else if (x < -0.25)
        x = -0.5 - x;
    double a = 2 * std::numbers::pi * x;
    double a2 = a * a;
    return a * (1 - a2 / 6 * (1 - a2 / 20 * (1 - a2 / 42 * (1 - a2 / 72 * (1 - a2 / 110 * (1 - a2 / 156))))));
}

void tone_start_with(unsigned hz, const ToneSetup& setup)
{
    static ToneState* const state = launch_tone(hz, setup);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->hz = hz;
    }
    state->pitch_changed.notify_all();
}

pid_t watch_input_speaker(int speaker_fd)
{
    // The write end stays open in this process alone (never written to,
    // closed only by its end; close-on-exec, so no program started from
    // here holds it).
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    // Signals blocked across the fork, so that the watcher has them blocked
    // from its first instruction.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pid_t pid = fork();
    if (pid == 0)
        silence_speaker_after_program(speaker_fd, ends[0]);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(ends[0]);
    if (pid < 0)
        close(ends[1]);
    return pid;
}

ToneSource tone_source()
{
    return current_source.load();
}

void tone_start(unsigned hz, int tty_fd, RingBell ring)
{
    ToneSetup setup;
    setup.tty_fd = tty_fd;
    setup.ring = ring;
    tone_start_with(hz, setup);
}

void tone_silence()
{
    int fd = input_speaker_fd.load();
    if (fd >= 0)
        set_input_tone(fd, 0);
    fd = console_speaker_fd.load();
    if (fd >= 0)
        set_console_tone(fd, 0);
}
