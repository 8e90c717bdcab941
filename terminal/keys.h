// The key decoder: bytes from the terminal in, PC key codes out. A pure
// state machine; the caller supplies the bytes and the time that passed
// without any.
#pragma once

#include "console/backend.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// An input sequence and the PC key it stands for: an extended key is
// delivered as 0, then its scan code; a plain key as its code alone (the
// keypad's Enter is 13).
struct KeySequence {
    std::string bytes;
    int code;              // 1-255
    bool extended = true;  // delivered as 0, then code
};

// What the bytes of a character typed make in the terminal's character
// set: one character, the start of one that needs more bytes, or nothing
// any character starts with.
struct TypedText {
    enum class Kind { character, incomplete, invalid };
    Kind kind = Kind::invalid;
    char32_t character = 0;
};
// How a character set other than UTF-8 reads the bytes of one character,
// the first from 0x80 on; given every byte of it so far.
using CharacterReader = std::function<TypedText(const unsigned char* bytes, std::size_t size)>;

class KeyDecoder {
public:
    // extra: sequences taken from the terminal's terminfo key capabilities,
    // merged with the built-in xterm and VT forms (an extra entry wins when
    // both name the same bytes). Only sequences that begin with Esc and
    // hold at most max_sequence_bytes are taken: a lone control byte stays
    // the key it is. reader: the terminal's character set for the bytes
    // from 0x80 on; none reads them as UTF-8.
    explicit KeyDecoder(const std::vector<KeySequence>& extra = {}, CharacterReader reader = {});
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = default;
    KeyDecoder& operator=(const KeyDecoder&) = default;

    // Decode bytes read from the terminal, appending PC codes (0-255), and
    // uncoded_character for each character without one, to out.
    void feed(const unsigned char* data, std::size_t size, std::vector<int>& out);
    // True while a partial sequence is held, waiting for more bytes.
    bool pending() const;
    // How long the caller may wait for the next byte before telling the
    // time (-1: for ever, nothing is held).
    int wait_ms() const;
    // ms milliseconds passed with no byte. Once escape_timeout_ms have
    // passed since the last byte, what is held is resolved: a lone Esc
    // gives 27, an incomplete sequence is dropped.
    void elapse(int ms, std::vector<int>& out);

    // Bytes held now; never more than max_sequence_bytes.
    std::size_t held_bytes() const { return held_.size(); }

    // The built-in sequences, sorted by bytes, before any terminfo entries
    // are merged.
    static const std::vector<KeySequence>& builtin_sequences();

    static constexpr int escape_timeout_ms = 25;
    static constexpr std::size_t max_sequence_bytes = 32;
    // The most bytes a character of another character set is given.
    static constexpr std::size_t max_character_bytes = 8;

private:  // the representation is the decoder's own
    void feed_byte(unsigned char byte, std::vector<int>& out);
    void continue_sequence(unsigned char byte, std::vector<int>& out);
    bool continue_utf8(unsigned char byte, std::vector<int>& out);
    void start_utf8(unsigned char byte, std::vector<int>& out);
    bool read_character(unsigned char byte, std::vector<int>& out);
    void forget_character();
    void resolve_held(std::vector<int>& out);
    void forget_held();

    // Sorted by bytes; decoders without extra sequences share the built-in one.
    std::shared_ptr<const std::vector<KeySequence>> table_;
    std::string held_;                // bytes of a sequence not yet complete
    int waited_ms_ = 0;               // since the last byte, while pending
    bool skipping_ = false;           // inside an over-long sequence, dropping it
    int utf8_needed_ = 0;             // continuation bytes still to come
    char32_t utf8_value_ = 0;
    unsigned char utf8_low_ = 0x80;   // range of the next continuation byte
    unsigned char utf8_high_ = 0xBF;
    CharacterReader reader_;          // none: UTF-8
    unsigned char character_[max_character_bytes] = {};  // a character of reader_'s set, begun
    std::size_t character_size_ = 0;
};
