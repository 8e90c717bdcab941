// What every fuzz target here shares: a failed check ends the run, which
// the fuzzer reports with its input, and the input read as numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The input, a byte or a little-endian 16-bit word at a time; zeros once
// it is used up.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    unsigned word() { return byte() | (byte() << 8); }
};
