// The key decoder: the built-in xterm and VT key sequences as a sorted
// table, merged with the terminal's own, and the state machine that reads
// bytes against it (Esc sequences, UTF-8 text, plain control bytes).
#include "terminal/keys.h"

#include "console/glyphs.h"

#include <algorithm>
#include <iterator>
#include <sodium.h>
#include <string_view>
#include <utility>

namespace {

using namespace std::literals;

constexpr unsigned char esc = 0x1B;

// PC scan codes of one key, plain and with each modifier, as the PC BIOS
// reports them (where the PC has no code of its own, the plain one).
struct ScanCodes {
    int plain, shift, ctrl, alt;
};

// A key that xterm-style terminals send with a modifier parameter:
// CSI param ~ / CSI param ; mod ~, or CSI final / SS3 final / CSI 1 ; mod final.
struct ModifiableKey {
    std::string_view param;
    char final;
    ScanCodes scan;
};

const ModifiableKey modifiable_keys[] = {
    {"1", 'A', {72, 72, 141, 152}},    // Up
    {"1", 'B', {80, 80, 145, 160}},    // Down
    {"1", 'C', {77, 77, 116, 157}},    // Right
    {"1", 'D', {75, 75, 115, 155}},    // Left
    {"1", 'H', {71, 71, 119, 151}},    // Home
    {"1", 'F', {79, 79, 117, 159}},    // End
    {"1", '~', {71, 71, 119, 151}},    // Home (VT220 Find)
    {"7", '~', {71, 71, 119, 151}},    // Home (rxvt)
    {"4", '~', {79, 79, 117, 159}},    // End (VT220 Select)
    {"8", '~', {79, 79, 117, 159}},    // End (rxvt)
    {"2", '~', {82, 82, 146, 162}},    // Ins
    {"3", '~', {83, 83, 147, 163}},    // Del
    {"5", '~', {73, 73, 132, 153}},    // PgUp
    {"6", '~', {81, 81, 118, 161}},    // PgDn
    {"1", 'P', {59, 84, 94, 104}},     // F1
    {"1", 'Q', {60, 85, 95, 105}},     // F2
    {"1", 'R', {61, 86, 96, 106}},     // F3
    {"1", 'S', {62, 87, 97, 107}},     // F4
    {"11", '~', {59, 84, 94, 104}},    // F1 (VT220)
    {"12", '~', {60, 85, 95, 105}},    // F2
    {"13", '~', {61, 86, 96, 106}},    // F3
    {"14", '~', {62, 87, 97, 107}},    // F4
    {"15", '~', {63, 88, 98, 108}},    // F5
    {"17", '~', {64, 89, 99, 109}},    // F6
    {"18", '~', {65, 90, 100, 110}},   // F7
    {"19", '~', {66, 91, 101, 111}},   // F8
    {"20", '~', {67, 92, 102, 112}},   // F9
    {"21", '~', {68, 93, 103, 113}},   // F10
    {"23", '~', {133, 135, 137, 139}}, // F11
    {"24", '~', {134, 136, 138, 140}}, // F12
};

// Sequences that are not a modifiable key's forms.
const KeySequence fixed_sequences[] = {
    {"\x1b", 27, false},          // Esc alone, once the timeout has passed
    {std::string("\0", 1), 3},    // Ctrl+@ (Ctrl+2), as the PC gives it
    {"\x7f", 8, false},           // Backspace on terminals that send DEL
    {"\x1b[Z", 15},               // Shift+Tab (terminfo kcbt)
    {"\x1b[[A", 59},              // F1-F5 of the Linux console
    {"\x1b[[B", 60},
    {"\x1b[[C", 61},
    {"\x1b[[D", 62},
    {"\x1b[[E", 63},
    {"\x1b[a", 72},               // rxvt Shift+arrows: the PC has no codes
    {"\x1b[b", 80},               //   of their own
    {"\x1b[c", 77},
    {"\x1b[d", 75},
    {"\x1bOa", 141},              // rxvt Ctrl+arrows
    {"\x1bOb", 145},
    {"\x1bOc", 116},
    {"\x1bOd", 115},
    {"\x1bOM", 13, false},        // keypad in application mode (DECKPAM)
    {"\x1bOj", '*', false},
    {"\x1bOk", '+', false},
    {"\x1bOl", ',', false},
    {"\x1bOm", '-', false},
    {"\x1bOn", '.', false},
    {"\x1bOo", '/', false},
    {"\x1bOX", '=', false},
    {"\x1b\x7f", 14},             // Alt+Backspace
    {"\x1b\b", 14},
    {"\x1b\r", 28},               // Alt+Enter
    {"\x1b-", 130},               // Alt+- and Alt+=
    {"\x1b=", 131},
};

// PC scan codes of the letters A-Z, for Alt with a letter.
constexpr int letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The PC code of a modified key. xterm's modifier parameter is 1 plus a
// bit set: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta. The BIOS lets Alt win over
// Ctrl, and Ctrl over Shift.
int modified_scan(const ScanCodes& scan, int modifier)
{
    int bits = modifier - 1;
    if (bits & (2 | 8))
        return scan.alt;
    if (bits & 4)
        return scan.ctrl;
    if (bits & 1)
        return scan.shift;
    return scan.plain;
}

bool bytes_before(const KeySequence& key, const std::string& bytes) { return key.bytes < bytes; }

// Sort a table by bytes; of entries with the same bytes the one added last
// stays, as if each had replaced those before it.
void sort_keeping_last(std::vector<KeySequence>& table)
{
    // Reversed, the entry added last comes first among its equals, and a
    // stable sort and unique keep it.
    std::reverse(table.begin(), table.end());
    std::stable_sort(table.begin(), table.end(),
                     [](const KeySequence& a, const KeySequence& b) { return a.bytes < b.bytes; });
    auto same_bytes = [](const KeySequence& a, const KeySequence& b) { return a.bytes == b.bytes; };
    table.erase(std::unique(table.begin(), table.end(), same_bytes), table.end());
}

// The built-in sequences in the order they are added, unsorted.
std::vector<KeySequence> make_builtin_sequences()
{
    std::vector<KeySequence> table;
    const auto add = [&table](KeySequence entry) { table.push_back(std::move(entry)); };
    for (const KeySequence& entry : fixed_sequences)
        add(entry);
    const std::string csi = "\x1b[", ss3 = "\x1bO";
    for (const ModifiableKey& key : modifiable_keys) {
        const std::string param(key.param), final(1, key.final);
        if (key.final == '~') {
            add({csi + param + final, key.scan.plain});
            // rxvt: $ Shift, ^ Ctrl, @ Ctrl+Shift.
            add({csi + param + "$", key.scan.shift});
            add({csi + param + "^", key.scan.ctrl});
            add({csi + param + "@", key.scan.ctrl});
        } else {
            add({csi + final, key.scan.plain});
            add({ss3 + final, key.scan.plain});
        }
        for (int modifier = 2; modifier <= 16; ++modifier) {
            const std::string mod = std::to_string(modifier);
            int scan = modified_scan(key.scan, modifier);
            add({csi + param + ";" + mod + final, scan});
            // Older xterms put the modifier after SS3: ESC O 5 A.
            if (key.final != '~')
                add({ss3 + mod + final, scan});
        }
    }
    for (int i = 0; i < 26; ++i) {
        add({"\x1b"s + char('a' + i), letter_scan[i]});
        add({"\x1b"s + char('A' + i), letter_scan[i]});  // Alt+Shift+letter
    }
    for (int digit = 1; digit <= 10; ++digit)  // Alt+1 ... Alt+9, Alt+0
        add({"\x1b"s + char('0' + digit % 10), 119 + digit});
    for (int digit = 0; digit <= 9; ++digit)  // keypad digits in application mode
        add({"\x1bO"s + char('p' + digit), '0' + digit, false});
    return table;
}

// Where an escape sequence stands once its last byte has arrived.
enum class Syntax { incomplete, complete, broken };

bool is_parameter(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// Classify held bytes (Esc first) by ECMA-48 syntax: CSI is parameter
// bytes, intermediate bytes and a final byte (ECMA-48 5.4); SS3 takes one
// character, which terminals may precede with parameters; Esc with one
// other printable character is a sequence of its own (ECMA-48 5.3).
// broken: the last byte cannot belong to the sequence.
Syntax classify(const std::string& held)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(held[i]); };
    if (held.size() < 2)
        return Syntax::incomplete;
    std::size_t i = 2;
    if (held[1] == '[') {
        // The Linux console's function keys: CSI [ and one more byte
        // (console_codes(4)).
        if (held.size() > 2 && held[2] == '[') {
            if (held.size() == 3)
                return Syntax::incomplete;
            return held.size() == 4 && is_final(byte(3)) ? Syntax::complete : Syntax::broken;
        }
        while (i < held.size() && is_parameter(byte(i)))
            ++i;
        while (i < held.size() && is_intermediate(byte(i)))
            ++i;
    } else if (held[1] == 'O') {
        while (i < held.size() && is_parameter(byte(i)))
            ++i;
    } else {
        return byte(1) >= 0x20 && byte(1) <= 0x7E ? Syntax::complete : Syntax::broken;
    }
    if (i == held.size())
        return Syntax::incomplete;
    return i + 1 == held.size() && is_final(byte(i)) ? Syntax::complete : Syntax::broken;
}

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.size() > prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

struct Match {
    const KeySequence* exact = nullptr;
    bool longer = false;  // some longer sequence begins with these bytes
};

Match find_sequence(const std::vector<KeySequence>& table, const std::string& bytes)
{
    auto it = std::lower_bound(table.begin(), table.end(), bytes, bytes_before);
    Match match;
    if (it != table.end() && it->bytes == bytes)
        match.exact = &*it++;
    match.longer = it != table.end() && starts_with(it->bytes, bytes);
    return match;
}

void emit(const KeySequence& key, std::vector<int>& out)
{
    if (key.extended)
        out.push_back(0);
    out.push_back(key.code);
}

} // namespace

namespace {

const std::shared_ptr<const std::vector<KeySequence>>& shared_builtin_sequences()
{
    static const auto table = [] {
        std::vector<KeySequence> sorted = make_builtin_sequences();
        sort_keeping_last(sorted);
        return std::make_shared<const std::vector<KeySequence>>(std::move(sorted));
    }();
    return table;
}

} // namespace

const std::vector<KeySequence>& KeyDecoder::builtin_sequences()
{
    return *shared_builtin_sequences();
}

KeyDecoder::KeyDecoder(const std::vector<KeySequence>& extra, CharacterReader reader)
    : reader_(std::move(reader))
{
    // Room for the longest sequence at once, so that held keys are never
    // left behind in a buffer given up as it grows.
    held_.reserve(max_sequence_bytes);
    auto taken = [](const KeySequence& entry) {
        return entry.bytes.size() >= 2 && entry.bytes.size() <= max_sequence_bytes
            && static_cast<unsigned char>(entry.bytes[0]) == esc && entry.code >= 1 && entry.code <= 255;
    };
    if (std::none_of(extra.begin(), extra.end(), taken)) {
        table_ = shared_builtin_sequences();
        return;
    }
    // After the built-in entries, so that the terminal's own win; the
    // whole table sorted once.
    std::vector<KeySequence> table = make_builtin_sequences();
    std::copy_if(extra.begin(), extra.end(), std::back_inserter(table), taken);
    sort_keeping_last(table);
    table_ = std::make_shared<const std::vector<KeySequence>>(std::move(table));
}

KeyDecoder::~KeyDecoder()
{
    forget_held();
    forget_character();
}

// Drop the held bytes, wiping every byte of their buffer: they may be keys
// of a password.
void KeyDecoder::forget_held()
{
    held_.resize(held_.capacity());
    sodium_memzero(held_.data(), held_.size());
    held_.clear();
}

void KeyDecoder::feed(const unsigned char* data, std::size_t size, std::vector<int>& out)
{
    if (size > 0)
        waited_ms_ = 0;
    for (std::size_t i = 0; i < size; ++i)
        feed_byte(data[i], out);
}

bool KeyDecoder::pending() const
{
    // A partial UTF-8 character is not waited for: its next byte settles it
    // whenever it comes.
    return !held_.empty() || skipping_;
}

int KeyDecoder::wait_ms() const
{
    return pending() ? escape_timeout_ms - waited_ms_ : -1;
}

void KeyDecoder::elapse(int ms, std::vector<int>& out)
{
    if (!pending() || ms <= 0)
        return;
    if (ms < escape_timeout_ms - waited_ms_) {
        waited_ms_ += ms;
        return;
    }
    waited_ms_ = 0;
    skipping_ = false;
    resolve_held(out);
}

void KeyDecoder::feed_byte(unsigned char byte, std::vector<int>& out)
{
    if (skipping_) {
        if (is_parameter(byte) || is_intermediate(byte))
            return;
        skipping_ = false;
        if (is_final(byte))
            return;
    }
    if (!held_.empty()) {
        continue_sequence(byte, out);
        return;
    }
    if (utf8_needed_ > 0 && continue_utf8(byte, out))
        return;
    // A character set's later bytes may be ASCII, Esc included.
    if (character_size_ > 0 && read_character(byte, out))
        return;
    if (byte == esc) {
        held_.assign(1, static_cast<char>(byte));
        return;
    }
    Match match = find_sequence(*table_, std::string(1, static_cast<char>(byte)));
    if (match.exact)
        emit(*match.exact, out);
    else if (byte < 0x80)
        out.push_back(byte);
    else if (reader_)
        read_character(byte, out);
    else
        start_utf8(byte, out);
}

void KeyDecoder::continue_sequence(unsigned char byte, std::vector<int>& out)
{
    held_ += static_cast<char>(byte);
    Match match = find_sequence(*table_, held_);
    if (match.longer)
        return;
    if (match.exact) {
        emit(*match.exact, out);
        forget_held();
        return;
    }
    switch (classify(held_)) {
    case Syntax::incomplete:
        if (held_.size() >= max_sequence_bytes) {
            forget_held();
            skipping_ = true;
        }
        return;
    case Syntax::complete:  // a sequence we don't know: dropped whole
        forget_held();
        return;
    case Syntax::broken:
        // What came before ends here (Esc ESC is Esc, then a new sequence);
        // the byte starts afresh.
        held_.pop_back();
        resolve_held(out);
        feed_byte(byte, out);
        return;
    }
}

// A held sequence can go no further: deliver it if it is a key, else drop it.
void KeyDecoder::resolve_held(std::vector<int>& out)
{
    if (held_.empty())
        return;
    Match match = find_sequence(*table_, held_);
    if (match.exact)
        emit(*match.exact, out);
    forget_held();
}

// Take a continuation byte of a UTF-8 character (RFC 3629); false if the
// byte is none, and the partial character is given up.
bool KeyDecoder::continue_utf8(unsigned char byte, std::vector<int>& out)
{
    if (byte < utf8_low_ || byte > utf8_high_) {
        utf8_needed_ = 0;
        out.push_back(uncoded_character);
        return false;
    }
    utf8_value_ = (utf8_value_ << 6) | (byte & 0x3F);
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (--utf8_needed_ == 0) {
        int code = cp437_from_unicode(utf8_value_);
        out.push_back(code > 0 ? code : uncoded_character);
    }
    return true;
}

// Begin a UTF-8 character at its lead byte; a stray continuation byte or
// one no UTF-8 text holds is a character without a code. The ranges of
// the second byte keep out overlong forms, surrogates and values above
// U+10FFFF.
void KeyDecoder::start_utf8(unsigned char byte, std::vector<int>& out)
{
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        utf8_needed_ = 1;
        utf8_value_ = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8_needed_ = 2;
        utf8_value_ = byte & 0x0F;
        if (byte == 0xE0)
            utf8_low_ = 0xA0;
        else if (byte == 0xED)
            utf8_high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8_needed_ = 3;
        utf8_value_ = byte & 0x07;
        if (byte == 0xF0)
            utf8_low_ = 0x90;
        else if (byte == 0xF4)
            utf8_high_ = 0x8F;
    } else {
        utf8_needed_ = 0;
        out.push_back(uncoded_character);
    }
}

// Take the next byte of a character of the reader's set; false if it can't
// belong to the character begun before it, which is given up: the byte then
// starts afresh. A byte that starts nothing is a character without a code.
bool KeyDecoder::read_character(unsigned char byte, std::vector<int>& out)
{
    character_[character_size_++] = byte;
    TypedText text = reader_(character_, character_size_);
    if (text.kind == TypedText::Kind::incomplete && character_size_ < max_character_bytes)
        return true;
    bool taken = text.kind == TypedText::Kind::character || character_size_ == 1;
    int code = text.kind == TypedText::Kind::character ? cp437_from_unicode(text.character) : -1;
    out.push_back(code > 0 ? code : uncoded_character);
    forget_character();
    return taken;
}

// Wipe the bytes of the character begun: they may be keys of a password.
void KeyDecoder::forget_character()
{
    sodium_memzero(character_, sizeof character_);
    character_size_ = 0;
}
