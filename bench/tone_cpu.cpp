// What the tone costs: CPU time over ten seconds of tone, and how long the
// call that starts it, and one that changes its pitch, take to return. Each
// tone plays in a child of its own; the sound card is stood in for by
// ALSA's file plugin writing into a FIFO that this program drains at the
// sample rate, as a card would.
#include "terminal/tone_internal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto tone_length = std::chrono::seconds(10);

void ring_nowhere() {}

// The sound card stand-in drained at the sample rate; ALSA's null plugin
// and its file plugin into a plain file, which take samples as fast as
// they come; the bell.
enum class Way { as_the_program_does, sound_card, null_device, file_plugin, bell };

struct Timings {
    double start_us;
    double repitch_us;
    ToneSource source;
};

const char* source_name(ToneSource source)
{
    switch (source) {
    case ToneSource::none: return "none";
    case ToneSource::input_speaker: return "PC speaker (input device)";
    case ToneSource::console_speaker: return "PC speaker (console)";
    case ToneSource::alsa: return "sound card";
    case ToneSource::bell: return "bell";
    }
    return "?";
}

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Play the tone for ten seconds in a child, draining the card's FIFO at
// the sample rate meanwhile; print the child's CPU time and call times.
void measure(Way way, const char* label, const std::string& dir)
{
    std::string fifo = dir + "/card.raw";
    std::string config = dir + "/asound.conf";
    unlink(fifo.c_str());
    mkfifo(fifo.c_str(), 0600);
    std::string samples = dir + "/samples.raw";
    if (way == Way::null_device)
        std::ofstream(config) << "pcm.!default { type null }\n";
    else
        std::ofstream(config) << "pcm.!default { type file; slave.pcm { type null }; file \""
                              << (way == Way::file_plugin ? samples : fifo) << "\"; format \"raw\" }\n";
    int card = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    fcntl(card, F_SETPIPE_SZ, 16384);

    int report[2];
    if (pipe(report) != 0)
        return;
    pid_t pid = fork();
    if (pid == 0) {
        close(card);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        ToneSetup setup;
        setup.ring = ring_nowhere;
        if (way == Way::sound_card || way == Way::null_device || way == Way::file_plugin) {
            setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
            setup.input_dir = dir;
        } else if (way == Way::bell) {
            setup.input_dir = dir;
            setup.alsa_library = "libasound-absent.so.2";
        }
        Clock::time_point t0 = Clock::now();
        if (way == Way::as_the_program_does)
            tone_start(1500, STDOUT_FILENO, ring_nowhere);
        else
            tone_start_with(1500, setup);
        Clock::time_point t1 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Clock::time_point t2 = Clock::now();
        tone_start_with(1400, setup);
        Clock::time_point t3 = Clock::now();
        std::this_thread::sleep_for(tone_length - std::chrono::milliseconds(500));
        Timings timings{micros(t1 - t0), micros(t3 - t2), tone_source()};
        [[maybe_unused]] ssize_t n = write(report[1], &timings, sizeof timings);
        _exit(0);
    }
    close(report[1]);

    Clock::time_point begin = Clock::now();
    long taken = 0;
    std::vector<char> buffer(65536);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        double played = std::chrono::duration<double>(Clock::now() - begin).count();
        long due = static_cast<long>(played * tone_sample_rate) * 2 - taken;
        while (due > 0) {
            ssize_t n = read(card, buffer.data(), std::min<long>(due, buffer.size()));
            if (n <= 0)
                break;
            taken += n;
            due -= n;
        }
    }
    close(card);
    Timings timings{};
    bool reported = read(report[0], &timings, sizeof timings) == static_cast<ssize_t>(sizeof timings);
    close(report[0]);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    static double cpu_before = 0;
    double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
    if (!reported) {
        std::printf("%-22s child gave no report\n", label);
        return;
    }
    std::printf("%-22s %-26s CPU %7.1f ms in %lld s (%.3f%%)  start %7.1f us  re-pitch %5.1f us\n", label,
                source_name(timings.source), (cpu - cpu_before) * 1000,
                static_cast<long long>(tone_length.count()), (cpu - cpu_before) * 100 / tone_length.count(),
                timings.start_us, timings.repitch_us);
    cpu_before = cpu;
}

}

int main()
{
    char name[] = "/tmp/passwrd1_tone_bench_XXXXXX";
    if (mkdtemp(name) == nullptr)
        return 1;
    std::string dir = name;
    measure(Way::as_the_program_does, "as the program does", dir);
    measure(Way::sound_card, "sound card (stand-in)", dir);
    measure(Way::null_device, "ALSA null device", dir);
    measure(Way::file_plugin, "ALSA file plugin", dir);
    measure(Way::bell, "bell only", dir);
    std::filesystem::remove_all(dir);
    return 0;
}
