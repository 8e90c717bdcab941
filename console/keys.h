// The key decoder: bytes from the terminal in, PC key codes out. A pure
// state machine; the caller supplies the bytes and says when the escape
// timeout has passed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// An input sequence and the PC scan code it stands for (delivered as 0,
// then the scan code).
struct KeySequence {
    std::string bytes;
    int scan;
};

class KeyDecoder {
public:
    // extra: sequences taken from the terminal's terminfo key capabilities,
    // merged with the built-in xterm and VT forms (an extra entry wins when
    // both name the same bytes).
    explicit KeyDecoder(const std::vector<KeySequence>& extra = {});

    // Decode bytes read from the terminal, appending PC codes (0-255) to out.
    void feed(const unsigned char* data, std::size_t size, std::vector<int>& out);
    // True while a partial sequence is held: the caller waits at most
    // escape_timeout_ms for more bytes, then calls expire().
    bool pending() const;
    // No byte came within the timeout: resolve what is held (a lone Esc
    // gives 27; an incomplete sequence is dropped).
    void expire(std::vector<int>& out);

    static constexpr int escape_timeout_ms = 25;

private:  // the representation is the decoder's own
    std::vector<KeySequence> table_;  // sorted by bytes
    std::string held_;                // bytes of a sequence not yet complete
    int utf8_needed_ = 0;             // continuation bytes still to come
    char32_t utf8_value_ = 0;
};
