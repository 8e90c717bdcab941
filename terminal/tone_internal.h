// The tone's inner workings, opened up for its tests and benchmark: where
// each way of sounding looks for its device, and the sound library's entry
// points, so a test can say which devices exist and which fail.
#pragma once

#include "terminal/tone.h"

// Only the library's types and constants are used; it is loaded at run time.
#include <alsa/asoundlib.h>

#include <string>
#include <sys/types.h>

// The ways of sounding the tone, in the order they are tried.
enum class ToneSource { none, input_speaker, console_speaker, alsa, bell };

// The sound library's routines the tone uses, as in alsa-lib's pcm.h.
struct ToneAlsaApi {
    int (*open)(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode);
    int (*nonblock)(snd_pcm_t* pcm, int nonblock);
    int (*set_params)(snd_pcm_t* pcm, snd_pcm_format_t format, snd_pcm_access_t access,
                      unsigned channels, unsigned rate, int soft_resample, unsigned latency_us);
    int (*get_params)(snd_pcm_t* pcm, snd_pcm_uframes_t* buffer_size, snd_pcm_uframes_t* period_size);
    snd_pcm_sframes_t (*writei)(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames);
    int (*recover)(snd_pcm_t* pcm, int err, int silent);
    int (*close)(snd_pcm_t* pcm);
};

// Where the tone looks for its devices. The defaults are the real ones.
struct ToneSetup {
    // Directory searched for the PC speaker's input device (event*).
    std::string input_dir = "/dev/input";
    // The terminal, used for KIOCSOUND when it is a Linux virtual console.
    int tty_fd = -1;
    // The sound library, and the PCM played on.
    std::string alsa_library = "libasound.so.2";
    std::string alsa_device = "default";
    // Entry points to use instead of loading alsa_library; null loads it.
    const ToneAlsaApi* alsa_api = nullptr;
    RingBell ring = nullptr;
    unsigned bell_interval_ms = 250;
};

// Samples the generated wave is made of: 16-bit signed, one channel.
constexpr unsigned tone_sample_rate = 48000;
// How far ahead of the listener the generated wave may run.
constexpr unsigned tone_latency_us = 80000;

// sin(2 pi cycles) for cycles in [0, 1), within 1e-9: the wave's shape.
// Not std::sin: loading libm for it adds some 60 us to every start (4 to 6%),
// where the package's start is near its goal of 0.85x pinentry-curses.
double sine_of_cycle(double cycles);

// As tone_start, looking for devices where setup says. Only the first call
// of a process picks the devices; later ones change the pitch.
void tone_start_with(unsigned hz, const ToneSetup& setup);
// Fork a watcher that silences the speaker's input device, open at
// speaker_fd, once this process is gone, however it ends: no handler runs
// at a SIGKILL, and the device holds its note until told otherwise. Its
// process id, or -1 when it could not start.
pid_t watch_input_speaker(int speaker_fd);
// The way the tone is sounding now (none before one is found or when none
// works).
ToneSource tone_source();
