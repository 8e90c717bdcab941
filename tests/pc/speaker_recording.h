// The emulated speaker's sound as QEMU's WAV recorder wrote it: PCM after
// a RIFF header, written only while the speaker sounds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

class SpeakerRecording {
public:
    explicit SpeakerRecording(const std::filesystem::path& path);

    bool valid() const { return byte_rate_ > 0; }
    // Seconds of sound between two sizes the file had while it was written.
    double seconds_between(std::uintmax_t from_size, std::uintmax_t to_size) const;
    // The strongest frequency of the sound between two such sizes.
    double peak_hz(std::uintmax_t from_size, std::uintmax_t to_size) const;

private:
    std::vector<double> samples_;  // the first channel, from the data's start
    std::uintmax_t data_offset_ = 0;
    unsigned rate_ = 0;
    unsigned byte_rate_ = 0;
    unsigned frame_bytes_ = 0;
};
