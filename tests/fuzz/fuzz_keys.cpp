// Fuzzes the key decoder against a model of it: keys typed as a terminal
// sends them, mixed with text, fed in pieces, with time passing between
// them; to a decoder that may also know some of the terminal's own
// sequences. Bytes of no key at all may come between.
//
// Input: first a byte n and n % 4 of the terminal's own sequences, each a
// form byte, its bytes, its code and whether it is extended; then tokens,
// each a control byte (bits 0-2 the kind; bit 7 feeds what has gathered
// after the token, bit 6 byte by byte) and its arguments:
//   0 a sequence of the decoder's table, by a 16-bit index; 1 the first
//   bytes of one; 2 an ASCII byte; 3 a code page 437 character in UTF-8;
//   4 any other character in UTF-8; 5 a UTF-8 character cut short, or a
//   byte UTF-8 never holds; 6 up to 31 ms pass; 7 up to 32 bytes of
//   anything, then the timeout.
//
// Checks: after each feed and each passing of time, the decoder has given
// exactly the codes the model expects, holds the bytes it holds and asks to
// wait as long; after bytes of anything, fed whole and byte by byte alike,
// and the timeout, it holds nothing and reads the next key right.
#include "console/glyphs.h"
#include "terminal/keys.h"
#include "tests/fuzz/fuzz_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Codes = std::vector<int>;

struct Key {
    std::string bytes;
    Codes codes;
};

Codes codes_of(const KeySequence& key)
{
    return key.extended ? Codes{0, key.code} : Codes{key.code};
}

// What the PC gives for the keys a user relies on most, stated here and not
// taken from the decoder's table, so that a slip in the table shows.
struct KnownKey {
    Codes codes;
    std::vector<std::string> forms;
};

const KnownKey known_keys[] = {
    {{27}, {"\x1b"}},  // a lone Esc, once the timeout has passed
    {{8}, {"\x7f"}},
    {{0, 3}, {std::string(1, '\0')}},
    {{0, 72}, {"\x1b[A", "\x1bOA"}},  // Up, Down, Right, Left
    {{0, 80}, {"\x1b[B", "\x1bOB"}},
    {{0, 77}, {"\x1b[C", "\x1bOC"}},
    {{0, 75}, {"\x1b[D", "\x1bOD"}},
    {{0, 71}, {"\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~"}},  // Home, End
    {{0, 79}, {"\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~"}},
    {{0, 82}, {"\x1b[2~"}},  // Ins, Del, PgUp, PgDn
    {{0, 83}, {"\x1b[3~"}},
    {{0, 73}, {"\x1b[5~"}},
    {{0, 81}, {"\x1b[6~"}},
    {{0, 59}, {"\x1bOP", "\x1b[11~", "\x1b[[A"}},  // F1-F12
    {{0, 60}, {"\x1bOQ", "\x1b[12~", "\x1b[[B"}},
    {{0, 61}, {"\x1bOR", "\x1b[13~", "\x1b[[C"}},
    {{0, 62}, {"\x1bOS", "\x1b[14~", "\x1b[[D"}},
    {{0, 63}, {"\x1b[15~", "\x1b[[E"}},
    {{0, 64}, {"\x1b[17~"}},
    {{0, 65}, {"\x1b[18~"}},
    {{0, 66}, {"\x1b[19~"}},
    {{0, 67}, {"\x1b[20~"}},
    {{0, 68}, {"\x1b[21~"}},
    {{0, 133}, {"\x1b[23~"}},
    {{0, 134}, {"\x1b[24~"}},
};

bool bytes_before(const Key& key, const std::string& bytes) { return key.bytes < bytes; }

// The built-in table as the model holds it, sorted by bytes: the decoder's
// own codes, but the known keys' from above.
const std::vector<Key>& builtin_keys()
{
    static const std::vector<Key> keys = [] {
        std::vector<Key> keys;
        for (const KeySequence& key : KeyDecoder::builtin_sequences())
            keys.push_back({key.bytes, codes_of(key)});
        for (const KnownKey& known : known_keys) {
            for (const std::string& form : known.forms) {
                auto it = std::lower_bound(keys.begin(), keys.end(), form, bytes_before);
                check(it != keys.end() && it->bytes == form);  // the model names only keys the table has
                it->codes = known.codes;
            }
        }
        return keys;
    }();
    return keys;
}

// A sequence a terminal may send for a key, in an ECMA-48 form: CSI with
// parameter and intermediate bytes, SS3 with parameters, Esc and a
// character, or the Linux console's CSI [ and a character.
std::string terminal_sequence(Input& in)
{
    std::uint8_t form = in.byte();
    auto from = [&in](int low, int high) { return static_cast<char>(low + in.byte() % (high - low + 1)); };
    std::string bytes = "\x1b";
    switch (form % 4) {
    case 0:
        bytes += '[';
        for (int n = form >> 2 & 3; n > 0; --n)
            bytes += from(0x30, 0x3F);
        for (int n = form >> 4 & 1; n > 0; --n)
            bytes += from(0x20, 0x2F);
        bytes += from(0x40, 0x7E);
        break;
    case 1:
        bytes += 'O';
        for (int n = form >> 2 & 1; n > 0; --n)
            bytes += from(0x30, 0x3F);
        bytes += from(0x40, 0x7E);
        break;
    case 2:
        bytes += from(0x20, 0x7E);
        break;
    default:
        bytes += "[[";
        bytes += from(0x40, 0x7E);
        break;
    }
    return bytes;
}

// What the decoder should do: the keys of its table, the start of a
// sequence it holds, how long that has waited, and the codes so far.
struct Model {
    std::vector<Key> extra;  // the terminal's own, sorted; they win over the built-in ones
    std::string held;
    int waited = 0;
    Codes expected;
    // A UTF-8 character begun and not finished: the next byte that can't go
    // on with it gives it up, as a character without a code.
    bool utf8_begun = false;

    explicit Model(const std::vector<KeySequence>& terminal)
    {
        // The decoder takes a terminal's sequence of at least two bytes
        // that starts with Esc and has a code, the last of equal ones.
        for (const KeySequence& key : terminal) {
            if (key.bytes.size() < 2 || key.bytes.size() > KeyDecoder::max_sequence_bytes || key.bytes[0] != '\x1b'
                || key.code < 1 || key.code > 255)
                continue;
            auto it = std::lower_bound(extra.begin(), extra.end(), key.bytes, bytes_before);
            if (it != extra.end() && it->bytes == key.bytes)
                it->codes = codes_of(key);
            else
                extra.insert(it, {key.bytes, codes_of(key)});
        }
    }

    std::size_t keys() const { return builtin_keys().size() + extra.size(); }
    const Key& key(std::size_t i) const
    {
        return i < extra.size() ? extra[i] : builtin_keys()[i - extra.size()];
    }

    const Codes* codes(const std::string& bytes) const
    {
        for (const std::vector<Key>* table : {&extra, &builtin_keys()}) {
            auto it = std::lower_bound(table->begin(), table->end(), bytes, bytes_before);
            if (it != table->end() && it->bytes == bytes)
                return &it->codes;
        }
        return nullptr;
    }

    // Whether some sequence longer than bytes, or as long, begins with them.
    bool begins(const std::string& bytes, bool or_is) const
    {
        for (const std::vector<Key>* table : {&extra, &builtin_keys()}) {
            auto it = std::lower_bound(table->begin(), table->end(), bytes, bytes_before);
            if (it != table->end() && it->bytes == bytes && !or_is)
                ++it;
            if (it != table->end() && it->bytes.compare(0, bytes.size(), bytes) == 0)
                return true;
        }
        return false;
    }

    // A byte that can't go on with what is held ends it: a control byte or
    // one from 0x80 on, unless some sequence goes on with it.
    bool ends_held(unsigned char byte) const
    {
        return (byte < 0x20 || byte >= 0x80) && !begins(held + static_cast<char>(byte), true);
    }

    // What is held goes no further: its key, if it is one.
    void resolve()
    {
        if (const Codes* key = codes(held))
            expected.insert(expected.end(), key->begin(), key->end());
        held.clear();
        waited = 0;
    }

    void elapse(int ms)
    {
        if (held.empty() || ms <= 0)
            return;
        if (ms >= KeyDecoder::escape_timeout_ms - waited)
            resolve();
        else
            waited += ms;
    }

    int wait_ms() const { return held.empty() ? -1 : KeyDecoder::escape_timeout_ms - waited; }
};

// The decoder and the model side by side, with the bytes not yet fed.
struct Run {
    KeyDecoder decoder;
    Model model;
    Codes out;
    std::string unfed;
    bool bytewise = false;

    explicit Run(const std::vector<KeySequence>& terminal) : decoder(terminal), model(terminal) {}

    void check_same() const
    {
        check(out == model.expected);
        check(decoder.pending() == !model.held.empty() && decoder.held_bytes() == model.held.size());
        check(decoder.wait_ms() == model.wait_ms());
    }

    void feed()
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(unfed.data());
        if (bytewise) {
            for (std::size_t i = 0; i < unfed.size(); ++i) {
                decoder.feed(bytes + i, 1, out);
                check(decoder.held_bytes() <= KeyDecoder::max_sequence_bytes);
            }
        } else {
            decoder.feed(bytes, unfed.size(), out);
        }
        unfed.clear();
        check_same();
    }

    void elapse(int ms)
    {
        feed();
        decoder.elapse(ms, out);
        model.elapse(ms);
        check_same();
    }

    // Type bytes that give codes, or, when waits, are held until the
    // timeout or a byte that ends them.
    void type(const std::string& bytes, const Codes& codes, bool waits)
    {
        if (!model.held.empty() && !model.ends_held(static_cast<unsigned char>(bytes[0])))
            elapse(model.wait_ms());
        model.resolve();
        if (model.utf8_begun) {
            model.expected.push_back(uncoded_character);
            model.utf8_begun = false;
        }
        unfed += bytes;
        if (waits)
            model.held = bytes;
        else
            model.expected.insert(model.expected.end(), codes.begin(), codes.end());
    }

    // A sequence of the table, or a start of one: held while a longer one
    // may follow, and its key if it is one.
    void type_sequence(const std::string& bytes)
    {
        const Codes* codes = model.codes(bytes);
        type(bytes, codes ? *codes : Codes{}, !codes || model.begins(bytes, false));
    }

    // An ASCII byte is its own code, unless the table has it (Esc among them).
    void type_ascii(char byte)
    {
        std::string bytes(1, byte);
        if (model.codes(bytes))
            type_sequence(bytes);
        else
            type(bytes, {static_cast<unsigned char>(byte)}, false);
    }

    // Bytes from 0x80 on, read as UTF-8 (RFC 3629) from what came before:
    // a character code page 437 has gives its code; one it lacks, a
    // character given up before its end and a byte UTF-8 never holds each
    // give uncoded_character, the one place that says what becomes of them.
    void type_utf8(const std::string& bytes)
    {
        Codes codes;
        if (model.utf8_begun && !model.held.empty())
            check(false);  // the decoder holds one or the other
        int needed = model.utf8_begun ? 1 : 0;  // the next byte is never a continuation here
        unsigned char low = 0x80, high = 0xBF;
        char32_t value = 0;
        for (unsigned char byte : bytes) {
            if (needed > 0) {
                if (byte >= low && byte <= high) {
                    value = value << 6 | (byte & 0x3F);
                    low = 0x80;
                    high = 0xBF;
                    if (--needed == 0) {
                        int code = cp437_from_unicode(value);
                        codes.push_back(code > 0 ? code : uncoded_character);
                    }
                    continue;
                }
                needed = 0;
                codes.push_back(uncoded_character);
            }
            low = 0x80;
            high = 0xBF;
            if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                value = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                needed = 2;
                value = byte & 0x0F;
                low = byte == 0xE0 ? 0xA0 : 0x80;
                high = byte == 0xED ? 0x9F : 0xBF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                needed = 3;
                value = byte & 0x07;
                low = byte == 0xF0 ? 0x90 : 0x80;
                high = byte == 0xF4 ? 0x8F : 0xBF;
            } else {
                codes.push_back(uncoded_character);
            }
        }
        model.utf8_begun = false;  // given up by these bytes' first, if it was
        type(bytes, codes, false);
        model.utf8_begun = needed > 0;
    }

    // Bytes of anything: whatever they give, fed whole or byte by byte, the
    // timeout leaves nothing held, and the model goes on from there.
    void type_anything(const std::string& bytes)
    {
        elapse(model.wait_ms());
        KeyDecoder by_byte = decoder;
        Codes whole, bytewise_out;
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        decoder.feed(data, bytes.size(), whole);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            by_byte.feed(data + i, 1, bytewise_out);
        decoder.elapse(KeyDecoder::escape_timeout_ms, whole);
        by_byte.elapse(KeyDecoder::escape_timeout_ms, bytewise_out);
        check(whole == bytewise_out);
        check(!decoder.pending() && decoder.held_bytes() == 0);
        for (int code : whole)
            check((code >= 0 && code <= 255) || code == uncoded_character);
        out.insert(out.end(), whole.begin(), whole.end());
        model.expected = out;
        // Whether they left a UTF-8 character begun: a copy shown a byte
        // that can't go on with one tells.
        KeyDecoder probe = decoder;
        Codes probed;
        probe.feed(reinterpret_cast<const unsigned char*>("a"), 1, probed);
        model.utf8_begun = probed.size() == 2 && probed[0] == uncoded_character;
    }
};

std::vector<KeySequence> terminal_sequences(Input& in)
{
    std::vector<KeySequence> keys;
    for (int n = in.byte() % 4; n > 0; --n) {
        std::string bytes = terminal_sequence(in);
        std::uint8_t code = in.byte();
        keys.push_back({bytes, code, (in.byte() & 1) != 0});
    }
    return keys;
}

// Any Unicode scalar value from U+0080 on.
char32_t any_character(Input& in)
{
    char32_t c = 0x80 + (in.byte() | in.byte() << 8 | in.byte() << 16) % (0x110000 - 0x80);
    return c >= 0xD800 && c <= 0xDFFF ? c - 0x800 : c;
}

// A UTF-8 lead byte with fewer continuation bytes than it needs, or a
// byte UTF-8 never holds; never a continuation byte, which would go on
// with a character cut short before.
std::string cut_character(Input& in)
{
    auto lead = static_cast<unsigned char>(0xC0 + in.byte() % 0x40);
    int needed = lead >= 0xC2 && lead <= 0xDF   ? 1
                 : lead >= 0xE0 && lead <= 0xEF ? 2
                 : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                : 0;
    std::string bytes(1, static_cast<char>(lead));
    for (int n = needed > 0 ? in.byte() % needed : 0; n > 0; --n)
        bytes += static_cast<char>(0x80 + in.byte() % 0x40);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    std::vector<KeySequence> terminal = terminal_sequences(in);
    Run run(terminal);
    while (in.more()) {
        std::uint8_t control = in.byte();
        run.bytewise = (control & 0x40) != 0;
        switch (control & 7) {
        case 0:
            run.type_sequence(run.model.key(in.word() % run.model.keys()).bytes);
            break;
        case 1: {
            const std::string& bytes = run.model.key(in.word() % run.model.keys()).bytes;
            run.type_sequence(bytes.substr(0, 1 + in.byte() % bytes.size()));
            break;
        }
        case 2:
            run.type_ascii(static_cast<char>(in.byte() & 0x7F));
            break;
        case 3: {
            int code = 1 + in.byte() % 255;
            char32_t c = cp437_glyph(static_cast<std::uint8_t>(code)).unicode;
            if (c < 0x80)
                run.type_ascii(static_cast<char>(c));
            else
                run.type_utf8(utf8_encode(c));
            break;
        }
        case 4:
            run.type_utf8(utf8_encode(any_character(in)));
            break;
        case 5:
            run.type_utf8(cut_character(in));
            break;
        case 6:
            run.elapse(in.byte() % 32);
            break;
        default: {
            std::string bytes;
            for (int n = in.byte() % 33; n > 0 && in.more(); --n)
                bytes += static_cast<char>(in.byte());
            run.type_anything(bytes);
            break;
        }
        }
        if (control & 0x80)
            run.feed();
    }
    run.elapse(run.model.wait_ms());
    return 0;
}
