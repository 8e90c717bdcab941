// The terminal's terminfo(5) entry, read in one place: the capabilities the
// console uses, their strings compiled for sending, and the key
// capabilities as sequences for the key decoder. This module is the only
// one that includes <term.h>.
#pragma once

#include "terminal/keys.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Every capability the console uses, one row each: our name, terminfo's
// name and its kind (flag, number or text). A new capability is one row.
#define PASSWRD1_CAPABILITIES(row)        \
    row(auto_margins, "am", flag)         \
    row(eat_newline_glitch, "xenl", flag) \
    row(back_color_erase, "bce", flag)    \
    row(colors, "colors", number)         \
    row(cursor_address, "cup", text)      \
    row(exit_attributes, "sgr0", text)    \
    row(set_attributes, "sgr", text)      \
    row(bold, "bold", text)               \
    row(blink, "blink", text)             \
    row(set_foreground, "setaf", text)    \
    row(set_background, "setab", text)    \
    row(enter_acs, "smacs", text)         \
    row(exit_acs, "rmacs", text)          \
    row(acs_chars, "acsc", text)          \
    row(enable_acs, "enacs", text)        \
    row(clear_screen, "clear", text)      \
    row(clear_scrollback, "E3", text)     \
    row(cursor_normal, "cnorm", text)     \
    row(cursor_home, "home", text)        \
    row(row_address, "vpa", text)         \
    row(clr_eol, "el", text)              \
    row(clr_eos, "ed", text)              \
    row(repeat_char, "rep", text)         \
    row(parm_delete_line, "dl", text)     \
    row(parm_insert_line, "il", text)     \
    row(keypad_xmit, "smkx", text)        \
    row(keypad_local, "rmkx", text)       \
    row(bell, "bel", text)

enum class Cap {
#define PASSWRD1_CAP_NAME(name, terminfo_name, kind) name,
    PASSWRD1_CAPABILITIES(PASSWRD1_CAP_NAME)
#undef PASSWRD1_CAP_NAME
};

#define PASSWRD1_CAP_ONE(name, terminfo_name, kind) +1
constexpr int cap_count = 0 PASSWRD1_CAPABILITIES(PASSWRD1_CAP_ONE);
#undef PASSWRD1_CAP_ONE

// The values of one terminal's capabilities. A text the terminal lacks is
// empty, a number it lacks 0, a flag it lacks false; so is one its entry
// cancels.
class TermCaps {
public:
    const std::string& text(Cap cap) const { return text_[static_cast<int>(cap)]; }
    int number(Cap cap) const { return number_[static_cast<int>(cap)]; }
    bool flag(Cap cap) const { return number_[static_cast<int>(cap)] != 0; }

    void set(Cap cap, std::string text) { text_[static_cast<int>(cap)] = std::move(text); }
    void set(Cap cap, int number) { number_[static_cast<int>(cap)] = number; }

private:
    std::string text_[cap_count];
    int number_[cap_count] = {};
};

// Read the entry of terminal name (null: $TERM) for output on fd, in place
// of the one read before, which is freed. False when there is none.
bool terminfo_load(const char* name, int fd);
// The capabilities of the entry loaded, looked up by name. A text whose
// parameters terminfo would take as strings is left out: the program gives
// every parameter as a number.
TermCaps term_caps_from_terminfo();
// The entry's key capabilities (kf1-kf12, khome, kcuu1 ...) as sequences
// for KeyDecoder.
std::vector<KeySequence> key_sequences_from_terminfo();

// A capability's string without its padding ($<5>, $<2.5*/>: terminfo(5)):
// delays for hardware terminals at low line speeds, which a terminal of
// today doesn't need, so none is waited and no pad character sent, whatever
// npc, pb or pad say. A "$<" that starts no delay stays as it is.
std::string without_padding(std::string_view text);

// A capability's string with up to nine parameters put in by terminfo's
// tiparm, its padding left out; empty for an empty capability.
std::string expand_capability(const std::string& cap, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0, int p5 = 0,
                              int p6 = 0, int p7 = 0, int p8 = 0, int p9 = 0);

// A text capability ready to send: a fixed string unpadded once, a
// parameterised one expanded once for each set of parameters it is used
// with. A frame sends the same colours and moves over and over, and
// expanding through terminfo costs far more than the bytes it gives.
class CapString {
public:
    CapString() = default;
    explicit CapString(const std::string& cap);
    bool empty() const { return cap_.empty(); }
    // The bytes of a capability without parameters.
    const std::string& bytes() const { return fixed_; }
    // The bytes for these parameters, and how many they are.
    void put(std::string& out, int p1, int p2 = 0) const { out += expanded(p1, p2); }
    std::size_t size(int p1, int p2 = 0) const { return expanded(p1, p2).size(); }

private:
    const std::string& expanded(int p1, int p2) const;

    std::string cap_;
    std::string fixed_;
    mutable std::unordered_map<std::uint64_t, std::string> expanded_;  // by the parameters
};

// Every text capability of a terminal compiled, by name.
class CompiledCaps {
public:
    explicit CompiledCaps(const TermCaps& caps);
    const CapString& operator[](Cap cap) const { return strings_[static_cast<int>(cap)]; }

private:
    CapString strings_[cap_count];
};
