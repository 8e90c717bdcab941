// The key decoder: byte sequences in, PC key codes out.
#include "terminal/keys.h"
#include "terminal/terminfo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>


namespace {

using namespace std::literals;
using Codes = std::vector<int>;

Codes feed(KeyDecoder& decoder, const std::string& bytes)
{
    Codes out;
    decoder.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    return out;
}

// Feed bytes in the given pieces, then let the timeout pass.
Codes decode_in_pieces(KeyDecoder& decoder, const std::vector<std::string>& pieces)
{
    Codes out;
    for (const std::string& piece : pieces) {
        Codes got = feed(decoder, piece);
        out.insert(out.end(), got.begin(), got.end());
    }
    decoder.elapse(KeyDecoder::escape_timeout_ms, out);
    EXPECT_FALSE(decoder.pending());
    return out;
}

// The bytes whole, split in two at every point, and one byte at a time
// must all decode alike.
void expect_decodes(const KeyDecoder& prototype, const std::string& bytes, const Codes& expected)
{
    KeyDecoder whole = prototype;
    EXPECT_EQ(decode_in_pieces(whole, {bytes}), expected) << "whole";
    for (std::size_t split = 1; split < bytes.size(); ++split) {
        KeyDecoder decoder = prototype;
        EXPECT_EQ(decode_in_pieces(decoder, {bytes.substr(0, split), bytes.substr(split)}), expected)
            << "split after byte " << split;
    }
    std::vector<std::string> bytewise;
    for (char c : bytes)
        bytewise.emplace_back(1, c);
    KeyDecoder decoder = prototype;
    EXPECT_EQ(decode_in_pieces(decoder, bytewise), expected) << "one byte at a time";
}

constexpr int none = uncoded_character;

struct DecodeCase {
    const char* name;
    std::string bytes;
    Codes codes;  // after the bytes and then the timeout
};

const DecodeCase decode_cases[] = {
    // Ordinary keys give their byte.
    {"letter", "a", {'a'}},
    {"Enter", "\r", {13}},
    {"Ctrl+J", "\n", {10}},
    {"Tab", "\t", {9}},
    {"Backspace as BS", "\b", {8}},
    {"Backspace as DEL", "\x7f", {8}},
    {"Ctrl+C, Ctrl+Z, Ctrl+\\", "\x03\x1a\x1c", {3, 26, 28}},
    {"Ctrl+S, Ctrl+Q", "\x13\x11", {19, 17}},
    {"Ctrl+@ is the PC's 0 3", "\0"s, {0, 3}},
    {"typed ahead, oldest first", "ab\x1bOPc\r", {'a', 'b', 0, 59, 'c', 13}},

    // Esc and what the timeout makes of a held sequence.
    {"lone Esc", "\x1b", {27}},
    {"Esc Esc: the first is a lone Esc", "\x1b\x1b", {27, 27}},
    {"Esc, then a sequence", "\x1b\x1b[A", {27, 0, 72}},
    {"Esc, then Enter", "\x1b\x1b\r", {27, 0, 28}},
    {"incomplete CSI dropped", "\x1b[", {}},
    {"incomplete CSI with parameters dropped", "\x1b[1;5", {}},
    {"incomplete CSI, then Esc", "\x1b[\x1b", {27}},
    {"Esc O alone is Alt+O", "\x1bO", {0, 24}},

    // Function keys: xterm SS3, VT220 CSI n ~, the Linux console's CSI [ x.
    {"F1 SS3", "\x1bOP", {0, 59}},
    {"F4 SS3", "\x1bOS", {0, 62}},
    {"F1 VT220", "\x1b[11~", {0, 59}},
    {"F1 Linux console", "\x1b[[A", {0, 59}},
    {"F5 Linux console", "\x1b[[E", {0, 63}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F6", "\x1b[17~", {0, 64}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F11", "\x1b[23~", {0, 133}},
    {"F12", "\x1b[24~", {0, 134}},

    // Cursor and editing keys, in their CSI, SS3, VT220 and rxvt forms.
    {"Up CSI", "\x1b[A", {0, 72}},
    {"Up SS3", "\x1bOA", {0, 72}},
    {"Down", "\x1b[B", {0, 80}},
    {"Right SS3", "\x1bOC", {0, 77}},
    {"Left", "\x1b[D", {0, 75}},
    {"Home CSI", "\x1b[H", {0, 71}},
    {"Home SS3", "\x1bOH", {0, 71}},
    {"Home VT220", "\x1b[1~", {0, 71}},
    {"Home rxvt", "\x1b[7~", {0, 71}},
    {"End CSI", "\x1b[F", {0, 79}},
    {"End SS3", "\x1bOF", {0, 79}},
    {"End VT220", "\x1b[4~", {0, 79}},
    {"End rxvt", "\x1b[8~", {0, 79}},
    {"Ins", "\x1b[2~", {0, 82}},
    {"Del", "\x1b[3~", {0, 83}},
    {"PgUp", "\x1b[5~", {0, 73}},
    {"PgDn", "\x1b[6~", {0, 81}},
    {"Shift+Tab", "\x1b[Z", {0, 15}},

    // Modified keys, xterm's CSI 1 ; mod x and CSI n ; mod ~.
    {"Shift+F1", "\x1b[1;2P", {0, 84}},
    {"Ctrl+F1", "\x1b[1;5P", {0, 94}},
    {"Alt+F1", "\x1b[1;3P", {0, 104}},
    {"Shift+F5", "\x1b[15;2~", {0, 88}},
    {"Ctrl+F10", "\x1b[21;5~", {0, 103}},
    {"Shift+F11", "\x1b[23;2~", {0, 135}},
    {"Ctrl+F12", "\x1b[24;5~", {0, 138}},
    {"Alt+F12", "\x1b[24;3~", {0, 140}},
    {"Ctrl+Alt+F12: Alt wins, as on the PC", "\x1b[24;7~", {0, 140}},
    {"Ctrl+Left", "\x1b[1;5D", {0, 115}},
    {"Ctrl+Right", "\x1b[1;5C", {0, 116}},
    {"Ctrl+Home", "\x1b[1;5H", {0, 119}},
    {"Ctrl+End", "\x1b[1;5F", {0, 117}},
    {"Ctrl+PgUp", "\x1b[5;5~", {0, 132}},
    {"Ctrl+PgDn", "\x1b[6;5~", {0, 118}},
    {"Shift+Up is Up", "\x1b[1;2A", {0, 72}},
    {"Ctrl+Left, older xterm SS3 form", "\x1bO5D", {0, 115}},
    {"Ctrl+PgUp, rxvt", "\x1b[5^", {0, 132}},

    // The keypad in application mode.
    {"keypad Enter", "\x1bOM", {13}},
    {"keypad 0 and +", "\x1bOp\x1bOk", {'0', '+'}},

    // Alt with a letter or digit: Esc, then the key.
    {"Alt+Q", "\x1bq", {0, 16}},
    {"Alt+P", "\x1bp", {0, 25}},
    {"Alt+A", "\x1b" "a", {0, 30}},
    {"Alt+L", "\x1bl", {0, 38}},
    {"Alt+Z", "\x1bz", {0, 44}},
    {"Alt+M", "\x1bm", {0, 50}},
    {"Alt+Shift+Q", "\x1bQ", {0, 16}},
    {"Alt+1", "\x1b" "1", {0, 120}},
    {"Alt+9", "\x1b" "9", {0, 128}},
    {"Alt+0", "\x1b" "0", {0, 129}},

    // Unknown sequences are dropped whole, never delivered as letters.
    {"unknown CSI ~", "\x1b[99~x", {'x'}},
    {"unknown CSI final", "\x1b[1;5Xy", {'y'}},
    {"private CSI (a device reply)", "\x1b[?1;2cz", {'z'}},
    {"CSI with an intermediate", "\x1b[2 qz", {'z'}},
    {"unknown SS3", "\x1bOzw", {'w'}},
    {"unknown Linux console key", "\x1b[[Zb", {'b'}},
    {"Esc and a character with no Alt code", "\x1b!c", {'c'}},
    {"over-long CSI", "\x1b[" + std::string(100, '1') + "Ab", {'b'}},
    {"control byte ends a CSI and is a key", "\x1b[1;\r", {13}},
    {"UTF-8 ends a CSI and is a key", "\x1b[1\xc3\xa9", {130}},

    // UTF-8 input: its code page 437 code, or the mark of a character
    // without one, each byte that can't be part of a character included.
    {"e acute", "\xc3\xa9", {130}},
    {"u umlaut, pound", "\xc3\xbc\xc2\xa3", {129, 156}},
    {"light shade", "\xe2\x96\x91", {176}},
    {"smiling face", "\xe2\x98\xba", {1}},
    {"euro: no code", "\xe2\x82\xac" "a", {none, 'a'}},
    {"Cyrillic: no code", "\xd0\xbf\xd0\xb0", {none, none}},
    {"four-byte character: no code", "\xf0\x9f\x98\x80" "a", {none, 'a'}},
    {"truncated two-byte, next byte kept", "\xc3" "a", {none, 'a'}},
    {"truncated three-byte, next byte kept", "\xe2\x96" "a", {none, 'a'}},
    {"truncated, then a new character", "\xc3\xc3\xa9", {none, 130}},
    {"truncated, then Esc", "\xc3\x1b[A", {none, 0, 72}},
    {"stray continuation byte", "\xa9" "a", {none, 'a'}},
    {"overlong two-byte", "\xc0\xaf" "a", {none, none, 'a'}},
    {"overlong three-byte", "\xe0\x80\xaf" "a", {none, none, none, 'a'}},
    {"surrogate", "\xed\xa0\x80" "a", {none, none, none, 'a'}},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80" "a", {none, none, none, none, 'a'}},
    {"never in UTF-8", "\xff\xfe" "a", {none, none, 'a'}},
};

TEST(KeyDecoder, DecodesEachSequenceWholeAndSplit)
{
    const KeyDecoder decoder;
    for (const DecodeCase& c : decode_cases) {
        SCOPED_TRACE(c.name);
        expect_decodes(decoder, c.bytes, c.codes);
    }
}

// Character sets other than UTF-8, as the decoder is given them: ISO
// 8859-1, each byte its own character; and a two-byte set like the East
// Asian ones, whose second byte may be ASCII.
TypedText read_latin1(const unsigned char* bytes, std::size_t)
{
    return {TypedText::Kind::character, bytes[0]};
}

TypedText read_two_byte(const unsigned char* bytes, std::size_t size)
{
    if (bytes[0] < 0x81 || bytes[0] > 0xFE)
        return {};
    if (size == 1)
        return {TypedText::Kind::incomplete};
    if (bytes[1] < 0x40 || bytes[1] > 0xFE || bytes[1] == 0x7F)
        return {};
    int pair = bytes[0] << 8 | bytes[1];
    char32_t character = pair == 0xA8A6 ? U'\u00E9' : pair == 0xA9A5 ? U'\u2550' : pair == 0x8141 ? U'\u00FC' : U'\u4E00';
    return {TypedText::Kind::character, character};
}

struct CharsetCase {
    const char* name;
    CharacterReader reader;
    std::string bytes;
    Codes codes;
};

const CharsetCase charset_cases[] = {
    {"Latin-1 e acute", read_latin1, "\xe9", {130}},
    {"Latin-1 u umlaut, pound", read_latin1, "\xfc\xa3", {129, 156}},
    {"Latin-1 currency sign: no code", read_latin1, "\xa4" "a", {none, 'a'}},
    {"Latin-1 C1 byte: no code", read_latin1, "\x9b" "A", {none, 'A'}},
    {"Latin-1 after a key sequence", read_latin1, "\x1b[A\xe9", {0, 72, 130}},
    {"Latin-1 ends a CSI and is a key", read_latin1, "\x1b[1\xe9", {130}},
    {"Latin-1 after a lone Esc", read_latin1, "\x1b\xe9", {27, 130}},
    {"UTF-8 bytes on a Latin-1 terminal", read_latin1, "\xc3\xa9", {none, none}},
    {"two-byte e acute", read_two_byte, "\xa8\xa6", {130}},
    {"two-byte double line", read_two_byte, "\xa9\xa5", {205}},
    {"two-byte without a code", read_two_byte, "\xb0\xa1" "a", {none, 'a'}},
    {"second byte ASCII is no key", read_two_byte, "\x81\x41", {129}},
    {"cut short by Esc", read_two_byte, "\xa8\x1b[A", {none, 0, 72}},
    {"cut short by a control byte", read_two_byte, "\xa8\r", {none, 13}},
    {"cut short by Backspace", read_two_byte, "\xa8\x7f", {none, 8}},
    {"byte no character starts with", read_two_byte, "\xff\xa8\xa6", {none, 130}},
};

// Bytes from 0x80 on read in the character set given, whole, split and a
// byte at a time; Esc sequences and control bytes as ever.
TEST(KeyDecoder, ReadsTheTerminalsCharacterSet)
{
    for (const CharsetCase& c : charset_cases) {
        SCOPED_TRACE(c.name);
        expect_decodes(KeyDecoder({}, c.reader), c.bytes, c.codes);
    }
}

// A character begun is settled by its next byte whenever it comes, as in
// UTF-8: no timeout gives it up.
TEST(KeyDecoder, CharacterBegunDoesNotWaitForTheTimeout)
{
    KeyDecoder decoder({}, read_two_byte);
    EXPECT_EQ(feed(decoder, "\xa8"), Codes{});
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.wait_ms(), -1);
    Codes out;
    decoder.elapse(1000, out);
    EXPECT_EQ(out, Codes{});
    EXPECT_EQ(feed(decoder, "\xa6"), Codes{130});
}

// A set that never ends a character gives it up at the most bytes one is
// given, and the decoder reads on.
TEST(KeyDecoder, CharacterThatNeverEndsIsGivenUp)
{
    CharacterReader endless = [](const unsigned char*, std::size_t) { return TypedText{TypedText::Kind::incomplete}; };
    KeyDecoder decoder({}, endless);
    std::string bytes(KeyDecoder::max_character_bytes, '\x90');
    Codes codes = feed(decoder, bytes);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), none);
}

// A sequence's bytes arriving before the timeout, or after it.
struct TimeoutCase {
    const char* name;
    std::string first, second;
    Codes in_time;  // second arrives before the timeout
    Codes late;     // the timeout passes between them
    CharacterReader reader = {};  // none: UTF-8
};

const TimeoutCase timeout_cases[] = {
    {"Esc then a", "\x1b", "a", {0, 30}, {27, 'a'}},
    {"Esc then [A", "\x1b", "[A", {0, 72}, {27, '[', 'A'}},
    {"Esc O then P", "\x1bO", "P", {0, 59}, {0, 24, 'P'}},
    {"Esc [ then A", "\x1b[", "A", {0, 72}, {'A'}},
    {"Esc [1;5 then D", "\x1b[1;5", "D", {0, 115}, {'D'}},
    {"Esc then a Latin-1 e acute", "\x1b", "\xe9", {27, 130}, {27, 130}, read_latin1},
    {"Esc [ then a Latin-1 e acute", "\x1b[", "\xe9", {130}, {130}, read_latin1},
    {"Esc then a two-byte e acute", "\x1b", "\xa8\xa6", {27, 130}, {27, 130}, read_two_byte},
};

TEST(KeyDecoder, TellsLoneEscByTheTimeout)
{
    for (const TimeoutCase& c : timeout_cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder in_time({}, c.reader);
        EXPECT_EQ(feed(in_time, c.first), Codes{});
        EXPECT_TRUE(in_time.pending());
        EXPECT_EQ(feed(in_time, c.second), c.in_time);
        EXPECT_FALSE(in_time.pending());

        // 24 ms is still in time, 25 is not.
        KeyDecoder late({}, c.reader);
        Codes out = feed(late, c.first);
        EXPECT_TRUE(late.pending());
        EXPECT_EQ(late.wait_ms(), 25);
        late.elapse(24, out);
        EXPECT_EQ(out, Codes{});
        EXPECT_TRUE(late.pending());
        EXPECT_EQ(late.wait_ms(), 1);
        late.elapse(1, out);
        EXPECT_FALSE(late.pending());
        EXPECT_EQ(late.wait_ms(), -1);
        Codes rest = feed(late, c.second);
        out.insert(out.end(), rest.begin(), rest.end());
        EXPECT_EQ(out, c.late);
    }
}

// The timeout counts from the last byte: time before it is forgotten.
TEST(KeyDecoder, TimeoutStartsAgainWithEachByte)
{
    struct Step {
        const char* bytes;
        int then_ms;
        Codes out;
    };
    struct StepsCase {
        const char* name;
        std::vector<Step> steps;
    };
    const StepsCase cases[] = {
        {"lone Esc at 25 ms", {{"\x1b", 25, {27}}}},
        {"lone Esc at 24 ms, then 1 more", {{"\x1b", 24, {}}, {"", 1, {27}}}},
        {"a second Esc after 24 ms, then 24 more", {{"\x1b", 24, {}}, {"\x1b", 24, {27}}, {"", 1, {27}}}},
        {"Esc, [ 24 ms later, A 24 ms after that: Up", {{"\x1b", 24, {}}, {"[", 24, {}}, {"A", 0, {0, 72}}}},
        {"long wait at once", {{"\x1b", 1 << 30, {27}}, {"", 1 << 30, {}}}},
        {"nothing held", {{"", 100, {}}, {"a", 100, {'a'}}}},
    };
    for (const StepsCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder decoder;
        for (const Step& step : c.steps) {
            Codes out = feed(decoder, step.bytes);
            decoder.elapse(step.then_ms, out);
            EXPECT_EQ(out, step.out) << "after \"" << step.bytes << "\" and " << step.then_ms << " ms";
        }
    }
}

TEST(KeyDecoder, PartialUtf8DoesNotWaitForTheTimeout)
{
    KeyDecoder decoder;
    EXPECT_EQ(feed(decoder, "\xc3"), Codes{});
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(feed(decoder, "\xa9"), Codes{130});
}

// No built-in sequence is hidden by another: each decodes to its own key.
TEST(KeyDecoder, DecodesEveryBuiltinSequence)
{
    const KeyDecoder decoder;
    for (const KeySequence& key : KeyDecoder::builtin_sequences()) {
        SCOPED_TRACE(testing::PrintToString(key.bytes));
        expect_decodes(decoder, key.bytes, key.extended ? Codes{0, key.code} : Codes{key.code});
    }
}

TEST(KeyDecoder, ExtraSequencesWinAndLoneControlBytesStayKeys)
{
    // A VT52-style Up arrow takes Esc A from Alt+A; a terminal whose Left
    // arrow is ^H would otherwise take Backspace.
    // Of a terminal's own that share bytes, the last one wins.
    const KeyDecoder decoder({{"\x1b" "A", 72}, {"\b", 75}, {"\x1b[200~", 13, false},
                              {"\x1b[1;2H", 79}, {"\x1b[1;2H", 151}});
    expect_decodes(decoder, "\x1b" "A", {0, 72});
    expect_decodes(decoder, "\b", {8});
    expect_decodes(decoder, "\x1b[200~", {13});
    expect_decodes(decoder, "\x1b" "a", {0, 30});
    expect_decodes(decoder, "\x1b[1;2H", {0, 151});
}

// Loads a terminal description for the test.
class TerminfoKeys : public ::testing::Test {
protected:
    std::vector<KeySequence> load(const char* name)
    {
        int fd = open("/dev/null", O_WRONLY);
        bool loaded = terminfo_load(name, fd);
        close(fd);
        EXPECT_TRUE(loaded) << "no terminfo entry for " << name;
        return key_sequences_from_terminfo();
    }
};

const KeySequence* find_bytes(const std::vector<KeySequence>& sequences, const std::string& bytes)
{
    for (const KeySequence& key : sequences)
        if (key.bytes == bytes)
            return &key;
    return nullptr;
}

struct TerminfoCase {
    std::string bytes;
    Codes codes;
};

void expect_terminfo_keys(const std::vector<KeySequence>& sequences,
                          const std::vector<TerminfoCase>& expected)
{
    const KeyDecoder decoder(sequences);
    for (const TerminfoCase& c : expected) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_NE(find_bytes(sequences, c.bytes), nullptr) << "not taken from terminfo";
        expect_decodes(decoder, c.bytes, c.codes);
    }
    for (const KeySequence& key : sequences) {
        SCOPED_TRACE(testing::PrintToString(key.bytes));
        expect_decodes(decoder, key.bytes, key.extended ? Codes{0, key.code} : Codes{key.code});
    }
}

TEST_F(TerminfoKeys, Xterm)
{
    expect_terminfo_keys(load("xterm-256color"), {
        {"\x1bOP", {0, 59}},     // kf1
        {"\x1b[24~", {0, 134}},  // kf12
        {"\x1bOH", {0, 71}},     // khome
        {"\x1bOF", {0, 79}},     // kend
        {"\x1bOA", {0, 72}},     // kcuu1
        {"\x1b[3~", {0, 83}},    // kdch1
        {"\x1b[5~", {0, 73}},    // kpp
        {"\x1bOM", {13}},        // kent
        {"\x1b[1;5D", {0, 115}}, // kLFT5
    });
}

TEST_F(TerminfoKeys, LinuxConsole)
{
    std::vector<KeySequence> sequences = load("linux");
    expect_terminfo_keys(sequences, {
        {"\x1b[[A", {0, 59}},  // kf1
        {"\x1b[[E", {0, 63}},  // kf5
        {"\x1b[1~", {0, 71}},  // khome
        {"\x1b[4~", {0, 79}},  // kend
        {"\x1b[A", {0, 72}},   // kcuu1
        {"\x1b\t", {0, 15}},   // kcbt, which only terminfo knows
    });
    expect_decodes(KeyDecoder(), "\x1b\t", {27, 9});
}

} // namespace
