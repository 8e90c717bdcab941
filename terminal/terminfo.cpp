// Reading the terminfo(5) entry: the capabilities by name, the compiled
// strings the renderer sends, and the key capabilities.
#include "terminal/terminfo.h"

#include <algorithm>
#include <cstring>

namespace {

enum class Kind { flag, number, text };

struct CapRow {
    const char* name;
    Kind kind;
};

// The table in terminfo's names, in the order of Cap.
const CapRow cap_rows[] = {
#define PASSWRD1_CAP_ROW(name, terminfo_name, kind) {terminfo_name, Kind::kind},
    PASSWRD1_CAPABILITIES(PASSWRD1_CAP_ROW)
#undef PASSWRD1_CAP_ROW
};
static_assert(sizeof cap_rows / sizeof cap_rows[0] == cap_count);

} // namespace

// terminfo's header after the table: its capability-name macros (bold,
// lines, columns ...) would clash with Cap's names.
#include <term.h>

namespace {

// Whether tiparm would take one of the string's parameters for a string,
// reading a pointer where the program gives a number. Newer releases of
// ncurses report that through tiscan_s; the 6.4 that Debian ships has no
// such call, so the string is scanned here, and more widely than ncurses
// looks: every %s and %l (after the printf flags and width terminfo
// allows between), found from every %, whether or not the parameter
// ncurses needs was pushed just before. No installed terminal's entry has
// one in the capabilities read here.
bool takes_string_parameter(const char* value)
{
    for (const char* p = std::strchr(value, '%'); p != nullptr; p = std::strchr(p + 1, '%')) {
        // A '-' is a flag only after ':'.
        const char* what = p + 1;
        for (bool colon = false;
             *what != '\0' && (std::strchr(":.# 0123456789", *what) != nullptr || (*what == '-' && colon)); ++what)
            colon = colon || *what == ':';
        if (*what == 's' || *what == 'l')
            return true;
    }
    return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where a padding request ($<5>, $<2.5*/>: terminfo(5)) that starts at
// text[at] ends, just past its '>'; at itself when none starts there.
std::size_t padding_end(std::string_view text, std::size_t at)
{
    std::size_t i = at;
    if (text.substr(i, 2) != "$<")
        return at;
    i += 2;
    std::size_t digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && is_digit(text[i]); ++i)
            ++digits;
    if (digits == 0)
        return at;
    while (i < text.size() && (text[i] == '*' || text[i] == '/'))
        ++i;
    return i < text.size() && text[i] == '>' ? i + 1 : at;
}

// A text capability's value; tigetstr gives (char*)-1 for a name that is
// not a string capability, as an extended name the entry lacks.
const char* text_value(const char* name)
{
    // tigetstr and its kin take a non-const name in older ncurses.
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == reinterpret_cast<const char*>(-1))
        return nullptr;
    return value;
}

struct KeyCapability {
    const char* name;
    int code;
    bool extended = true;
};

// terminfo(5) key capabilities. kf13 and above are left out: terminals
// disagree on which modified key they are. kbs too: both 8 and 127 are
// Backspace already. The names ending in 3 and 5 are ncurses' extended
// capabilities for Alt and Ctrl.
const KeyCapability key_capabilities[] = {
    {"kf1", 59},    {"kf2", 60},    {"kf3", 61},    {"kf4", 62},    {"kf5", 63},
    {"kf6", 64},    {"kf7", 65},    {"kf8", 66},    {"kf9", 67},    {"kf10", 68},
    {"kf11", 133},  {"kf12", 134},  {"khome", 71},  {"kend", 79},   {"kpp", 73},
    {"knp", 81},    {"kich1", 82},  {"kdch1", 83},  {"kcuu1", 72},  {"kcud1", 80},
    {"kcub1", 75},  {"kcuf1", 77},  {"kcbt", 15},   {"kent", 13, false},
    {"kHOM", 71},   {"kEND", 79},   {"kLFT", 75},   {"kRIT", 77},   {"kPRV", 73},
    {"kNXT", 81},   {"kIC", 82},    {"kDC", 83},
    {"kUP5", 141},  {"kDN5", 145},  {"kLFT5", 115}, {"kRIT5", 116}, {"kHOM5", 119},
    {"kEND5", 117}, {"kPRV5", 132}, {"kNXT5", 118}, {"kIC5", 146},  {"kDC5", 147},
    {"kUP3", 152},  {"kDN3", 160},  {"kLFT3", 155}, {"kRIT3", 157}, {"kHOM3", 151},
    {"kEND3", 159}, {"kPRV3", 153}, {"kNXT3", 161}, {"kIC3", 162},  {"kDC3", 163},
};

} // namespace

bool terminfo_load(const char* name, int fd)
{
    // The entry read before, which nothing else holds.
    if (cur_term != nullptr)
        del_curterm(cur_term);
    int error = 0;
    return setupterm(name, fd, &error) == 0;
}

// A flag absent or cancelled reads 0 from tigetflag, a number -1 from
// tigetnum, a string null from tigetstr.
TermCaps term_caps_from_terminfo()
{
    TermCaps caps;
    for (int i = 0; i < cap_count; ++i) {
        Cap cap = static_cast<Cap>(i);
        char* name = const_cast<char*>(cap_rows[i].name);
        switch (cap_rows[i].kind) {
        case Kind::flag:
            caps.set(cap, tigetflag(name) > 0 ? 1 : 0);
            break;
        case Kind::number:
            caps.set(cap, std::max(0, tigetnum(name)));
            break;
        case Kind::text: {
            const char* value = text_value(name);
            if (value != nullptr && !takes_string_parameter(value))
                caps.set(cap, std::string(value));
            break;
        }
        }
    }
    return caps;
}

std::vector<KeySequence> key_sequences_from_terminfo()
{
    std::vector<KeySequence> sequences;
    for (const KeyCapability& capability : key_capabilities) {
        const char* value = text_value(capability.name);
        if (value == nullptr || *value == '\0')
            continue;
        sequences.push_back({value, capability.code, capability.extended});
    }
    return sequences;
}

std::string without_padding(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = padding_end(text, at);
        if (end != at)
            at = end;
        else
            out += text[at++];
    }
    return out;
}

std::string expand_capability(const std::string& cap, int p1, int p2, int p3, int p4, int p5, int p6, int p7,
                              int p8, int p9)
{
    if (cap.empty())
        return {};
    const char* expanded = tiparm(cap.c_str(), p1, p2, p3, p4, p5, p6, p7, p8, p9);
    return expanded != nullptr ? without_padding(expanded) : std::string();
}

CapString::CapString(const std::string& cap) : cap_(cap), fixed_(without_padding(cap)) {}

const std::string& CapString::expanded(int p1, int p2) const
{
    if (cap_.empty())
        return fixed_;
    std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(p1)} << 32) | static_cast<std::uint32_t>(p2);
    auto [it, added] = expanded_.try_emplace(key);
    if (added)
        it->second = expand_capability(cap_, p1, p2);
    return it->second;
}

CompiledCaps::CompiledCaps(const TermCaps& caps)
{
    for (int i = 0; i < cap_count; ++i)
        if (cap_rows[i].kind == Kind::text)
            strings_[i] = CapString(caps.text(static_cast<Cap>(i)));
}
