/*
 * Loads a whole WAV file into memory and keeps its first channel as numbers, then answers
 * questions about stretches of it that are named by file sizes. The constructor does all the
 * parsing; when it gives up early the byte rate stays 0, so valid() is false and both queries
 * return 0. A size difference becomes seconds through the byte rate, and a size becomes a sample
 * index through the data offset and frame size.
 */
#include "tests/pc/speaker_recording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

namespace {

// Least significant byte first: bytes 34 12 (hex) give 0x1234. The caller makes sure that at +
// size is within bytes.
std::uint32_t little_endian(const std::string& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The power of one frequency in samples (the Goertzel algorithm).
double power_at(const std::vector<double>& samples, double hz, unsigned rate)
{
    double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double s1 = 0, s2 = 0;
    for (double sample : samples) {
        double s0 = sample + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Grows with the number of samples, so only powers taken over the same samples can be
    // compared.
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

} // namespace

SpeakerRecording::SpeakerRecording(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return;
    unsigned channels = 0, bits = 0, format = 0;
    // Chunks in turn; the data chunk's size is only right once QEMU has
    // quit, so the data runs to the end of the file.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::string id = bytes.substr(at, 4);
        std::uint32_t size = little_endian(bytes, at + 4, 4);
        // 24 bytes cover the chunk's 8-byte header and the 16 bytes of fields read here.
        if (id == "fmt " && at + 24 <= bytes.size()) {
            format = little_endian(bytes, at + 8, 2);
            channels = little_endian(bytes, at + 10, 2);
            rate_ = little_endian(bytes, at + 12, 4);
            bits = little_endian(bytes, at + 22, 2);
        } else if (id == "data") {
            data_offset_ = at + 8;
            break;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 14.
        at += 8 + size + (size & 1);
    }
    if (format != 1 || channels == 0 || (bits != 8 && bits != 16) || rate_ == 0 || data_offset_ == 0)
        return;
    frame_bytes_ = channels * bits / 8;
    byte_rate_ = rate_ * frame_bytes_;
    // Steps by whole frames but reads one sample from each, which picks the first channel; an
    // incomplete last frame is dropped. 8-bit samples are unsigned around 128, 16-bit ones signed.
    for (std::size_t at = data_offset_; at + frame_bytes_ <= bytes.size(); at += frame_bytes_) {
        if (bits == 8)
            samples_.push_back(static_cast<unsigned char>(bytes[at]) - 128.0);
        else
            samples_.push_back(static_cast<std::int16_t>(little_endian(bytes, at, 2)));
    }
}

double SpeakerRecording::seconds_between(std::uintmax_t from_size, std::uintmax_t to_size) const
{
    if (!valid() || to_size <= from_size)
        return 0;
    return static_cast<double>(to_size - from_size) / byte_rate_;
}

double SpeakerRecording::peak_hz(std::uintmax_t from_size, std::uintmax_t to_size) const
{
    if (!valid())
        return 0;
    auto index = [&](std::uintmax_t size) {
        // With data at 44 and 4-byte frames, size 444 is index 100; a size within the header is
        // index 0.
        std::uintmax_t frames = size > data_offset_ ? (size - data_offset_) / frame_bytes_ : 0;
        return static_cast<std::size_t>(std::min<std::uintmax_t>(frames, samples_.size()));
    };
    std::vector<double> span(samples_.begin() + static_cast<std::ptrdiff_t>(index(from_size)),
                             samples_.begin() + static_cast<std::ptrdiff_t>(index(to_size)));
    if (span.size() < rate_ / 10)
        return 0;
    // A constant offset would otherwise add power at the low frequencies.
    double mean = 0;
    for (double sample : span)
        mean += sample;
    mean /= static_cast<double>(span.size());
    for (double& sample : span)
        sample -= mean;
    // Coarse over the audible range on a tenth of a second, then fine
    // around the best on the whole span.
    std::vector<double> head(span.begin(), span.begin() + rate_ / 10);
    double best = 0, best_power = -1;
    for (double hz = 50; hz < 5000; hz += 5) {
        double power = power_at(head, hz, rate_);
        if (power > best_power) {
            best_power = power;
            best = hz;
        }
    }
    double coarse = best;
    // Starts afresh because powers over the whole span are on another scale than those over the
    // head. Starting below 0 lets even pure silence pick a frequency, the lowest tried, so a
    // result above 0 doesn't prove there was sound.
    best_power = -1;
    for (double hz = coarse - 10; hz <= coarse + 10; hz += 0.1) {
        double power = power_at(span, hz, rate_);
        if (power > best_power) {
            best_power = power;
            best = hz;
        }
    }
    return best;
}
