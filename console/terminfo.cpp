// Reading the terminfo(5) entry: the capability table read by name, the
// compiled strings the renderer sends, and the key capabilities.
#include "console/terminfo.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <iterator>
#include <cstring>

namespace {

enum class Kind { flag, number, text };

struct CapRow {
    const char* name;
    Kind kind;
};

// The table in terminfo's names, in the order of Cap.
const CapRow cap_rows[] = {
#define PASSWRD1_CAP_ROW(name, terminfo_name, kind, variable) {terminfo_name, Kind::kind},
    PASSWRD1_CAPABILITIES(PASSWRD1_CAP_ROW)
#undef PASSWRD1_CAP_ROW
};
static_assert(sizeof cap_rows / sizeof cap_rows[0] == cap_count);

// Terminfo's own calls, defined after <term.h> at the end.
void put_string(std::string& out, const char* value);
const char* expand(const char* cap, int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8, int p9);

} // namespace

// terminfo(5)'s parameter language, evaluated here: tiparm analyses the
// string and formats each number through sprintf on every call, which at
// start-up costs more than everything else the first frame's colours take.
// Covered: text, %%, %c, %d, %p1-%p9, %'c', %{n}, %i, the arithmetic, bit
// and logical operators, and %? %t %e %;. Anything else (%s, %l, the
// variables, printf widths and flags, termcap-style strings without %p)
// returns false and is left to terminfo, as are strings that end in the
// middle of a sequence. The stack behaves as terminfo's: 20 deep, 0 from an
// empty one; a %c of 0 sends 0200, and any other character 0 (a value of
// 256) ends the string, as terminfo's does.
bool evaluate_parameters(const std::string& text, const int (&given)[9], std::string& out)
{
    const char* cap = text.c_str();
    // First every sequence read through, as terminfo analyses a string
    // before it expands one: a string with no %p at all is termcap's kind,
    // which takes its parameters another way.
    bool parameters = false;
    for (const char* p = cap; *p; ++p) {
        if (*p != '%')
            continue;
        char what = *++p;
        if (what == 'p' && p[1] >= '1' && p[1] <= '9') {
            parameters = true;
            ++p;
        } else if (what == '\'') {
            if (p[1] == '\0' || p[2] != '\'')
                return false;
            p += 2;
        } else if (what == '{') {
            const char* digit = p + 1;
            while (*digit >= '0' && *digit <= '9' && digit - p <= 9)
                ++digit;
            if (digit == p + 1 || *digit != '}')
                return false;
            p = digit;
        } else if (what == '\0' || std::strchr("%cdi+-*/m&|^=><AO!~?te;", what) == nullptr) {
            return false;
        }
    }
    if (!parameters)
        return std::strchr(cap, '%') == nullptr ? (out += cap, true) : false;
    int params[9];
    std::copy(std::begin(given), std::end(given), params);
    int stack[20];
    int depth = 0;
    auto push = [&](int value) {
        if (depth < 20)
            stack[depth++] = value;
    };
    auto pop = [&]() { return depth > 0 ? stack[--depth] : 0; };
    // From just after a %t whose condition failed, or a %e reached after a
    // then-part, to the part that runs next: past the matching %e (only
    // when else_too) or %;, at this nesting level.
    auto skip = [&](const char* p, bool else_too) {
        int level = 0;
        for (; *p; ++p) {
            if (*p != '%')
                continue;
            ++p;
            if (*p == '\0')
                return p;
            if (*p == '?')
                ++level;
            else if (*p == ';') {
                if (level == 0)
                    return p + 1;
                --level;
            } else if (*p == 'e' && level == 0 && else_too)
                return p + 1;
        }
        return p;
    };
    bool incremented = false;
    std::size_t start = out.size();
    for (const char* p = cap; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        char what = p[1];
        p += 2;
        switch (what) {
        case '%':
            out += '%';
            break;
        case 'c': {
            int value = pop();
            out += static_cast<char>(value == 0 ? 0200 : value);
            break;
        }
        case 'd': {
            char digits[16];
            auto result = std::to_chars(digits, digits + sizeof digits, pop());
            out.append(digits, result.ptr);
            break;
        }
        // The reading through above checked every sequence's shape.
        case 'p':
            push(params[*p++ - '1']);
            break;
        case '\'':
            push(static_cast<unsigned char>(p[0]));
            p += 2;
            break;
        case '{': {
            int value = 0;
            while (*p != '}')
                value = value * 10 + (*p++ - '0');
            ++p;
            push(value);
            break;
        }
        case 'i':
            // Once: terminfo's tiparm counts from 1 only the first time.
            if (!incremented) {
                ++params[0];
                ++params[1];
                incremented = true;
            }
            break;
        case '+': case '-': case '*': case '/': case 'm': case '&': case '|': case '^':
        case '=': case '>': case '<': case 'A': case 'O': {
            int b = pop();
            int a = pop();
            int value = 0;
            switch (what) {
            case '+': value = static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); break;
            case '-': value = static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b)); break;
            case '*': value = static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b)); break;
            case '/': value = b == 0 || (a == INT_MIN && b == -1) ? 0 : a / b; break;
            case 'm': value = b == 0 || (a == INT_MIN && b == -1) ? 0 : a % b; break;
            case '&': value = a & b; break;
            case '|': value = a | b; break;
            case '^': value = a ^ b; break;
            case '=': value = a == b; break;
            case '>': value = a > b; break;
            case '<': value = a < b; break;
            case 'A': value = a && b; break;
            case 'O': value = a || b; break;
            }
            push(value);
            break;
        }
        case '!':
            push(!pop());
            break;
        case '~':
            push(~pop());
            break;
        case '?':
        case ';':
            break;
        case 't':
            if (!pop())
                p = skip(p, true);
            break;
        case 'e':
            p = skip(p, false);
            break;
        }
    }
    // terminfo hands back a C string, which a character 0 ends.
    std::size_t end = out.find('\0', start);
    if (end != std::string::npos)
        out.resize(end);
    return true;
}

namespace {

// The bytes a capability's string sends: only a padding request ($<..>,
// terminfo(5)) needs tputs.
std::string padded(const char* value)
{
    if (value == nullptr || std::strstr(value, "$<") == nullptr)
        return value == nullptr ? std::string() : std::string(value);
    std::string out;
    put_string(out, value);
    return out;
}

} // namespace

std::string expand_capability(const std::string& cap, int p1, int p2, int p3, int p4, int p5, int p6, int p7,
                              int p8, int p9)
{
    if (cap.empty())
        return {};
    std::string expanded;
    if (evaluate_parameters(cap, {p1, p2, p3, p4, p5, p6, p7, p8, p9}, expanded))
        return expanded.find("$<") == std::string::npos ? expanded : padded(expanded.c_str());
    return padded(expand(cap.c_str(), p1, p2, p3, p4, p5, p6, p7, p8, p9));
}

std::string expand_capability_by_terminfo(const std::string& cap, int p1, int p2, int p3, int p4, int p5, int p6,
                                          int p7, int p8, int p9)
{
    if (cap.empty())
        return {};
    return padded(expand(cap.c_str(), p1, p2, p3, p4, p5, p6, p7, p8, p9));
}

CompiledCaps::CompiledCaps(const TermCaps& caps)
{
    for (int i = 0; i < cap_count; ++i)
        if (cap_rows[i].kind == Kind::text)
            strings_[i] = CapString(caps.text(static_cast<Cap>(i)));
}

CapString::CapString(const std::string& cap) : cap_(cap), fixed_(padded(cap.c_str()))
{
    decimal_ = parse_decimal();
}

// Take the string apart if it is text and plain parameters only.
bool CapString::parse_decimal()
{
    const char* c = cap_.c_str();
    const std::size_t size = cap_.size();
    if (std::memchr(c, '%', size) == nullptr && std::strstr(c, "$<") == nullptr) {
        pieces_.push_back(Piece{cap_});
        return true;
    }
    Piece piece;
    for (std::size_t i = 0; i < size; ++i) {
        if (c[i] == '$' && c[i + 1] == '<')
            return false;  // padding: tputs sends it
        if (c[i] != '%') {
            piece.text += c[i];
            continue;
        }
        char what = c[i + 1];
        if (what == '%') {
            piece.text += '%';
            i += 1;
        } else if (what == 'i' && pieces_.empty()) {
            increment_ = 1;
            i += 1;
        } else if (what == 'p' && (c[i + 2] == '1' || c[i + 2] == '2')) {
            piece.parameter = c[i + 2] - '0';
            i += 3;
            // %{n}%+ or %{n}%-: a constant added or taken away.
            if (c[i] == '%' && c[i + 1] == '{') {
                std::size_t close = i + 2;
                int n = 0;
                while (close < size && close - i <= 6 && c[close] >= '0' && c[close] <= '9')
                    n = n * 10 + (c[close++] - '0');
                if (close >= size || c[close] != '}' || close == i + 2 || close - i > 6)
                    return false;
                if (c[close + 1] == '%' && c[close + 2] == '+')
                    piece.offset = n;
                else if (c[close + 1] == '%' && c[close + 2] == '-')
                    piece.offset = -n;
                else
                    return false;
                i = close + 3;
            }
            if (c[i] == '%' && c[i + 1] == 'd')
                piece.as_char = false;
            else if (c[i] == '%' && c[i + 1] == 'c')
                piece.as_char = true;
            else
                return false;
            i += 1;
            pieces_.push_back(std::move(piece));
            piece = Piece{};
        } else {
            return false;
        }
    }
    pieces_.push_back(std::move(piece));
    return true;
}

// A piece's value for these parameters; false for a character terminfo
// would send otherwise (NUL, or beyond a byte).
bool CapString::plain_value(const Piece& piece, int p1, int p2, int& value) const
{
    value = (piece.parameter == 1 ? p1 : p2) + increment_ + piece.offset;
    return !piece.as_char || (value > 0 && value < 256);
}

const std::string& CapString::expanded(int p1, int p2) const
{
    if (p2 == 0 && p1 >= 0 && p1 < 1024) {
        auto index = static_cast<std::size_t>(p1);
        if (index >= by_p1_.size()) {
            by_p1_.resize(index + 1);
            have_p1_.resize(index + 1);
        }
        if (!have_p1_[index]) {
            by_p1_[index] = expand_capability(cap_, p1);
            have_p1_[index] = true;
        }
        return by_p1_[index];
    }
    std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(p1)} << 32) | static_cast<std::uint32_t>(p2);
    auto [it, added] = by_pair_.try_emplace(key);
    if (added)
        it->second = expand_capability(cap_, p1, p2);
    return it->second;
}

void CapString::put(std::string& out, int p1, int p2) const
{
    if (cap_.empty())
        return;
    std::size_t start = out.size();
    if (decimal_) {
        for (const Piece& piece : pieces_) {
            out += piece.text;
            if (piece.parameter == 0)
                continue;
            int value = 0;
            if (!plain_value(piece, p1, p2, value)) {
                out.resize(start);
                out += expanded(p1, p2);
                return;
            }
            if (piece.as_char) {
                out += static_cast<char>(value);
            } else {
                char digits[16];
                auto result = std::to_chars(digits, digits + sizeof digits, value);
                out.append(digits, result.ptr);
            }
        }
        return;
    }
    out += expanded(p1, p2);
}

std::size_t CapString::size(int p1, int p2) const
{
    if (cap_.empty())
        return 0;
    if (!decimal_)
        return expanded(p1, p2).size();
    std::size_t size = 0;
    for (const Piece& piece : pieces_) {
        size += piece.text.size();
        if (piece.parameter == 0)
            continue;
        int value = 0;
        if (!plain_value(piece, p1, p2, value))
            return expanded(p1, p2).size();
        if (piece.as_char) {
            ++size;
            continue;
        }
        size += value < 0 ? 1 : 0;
        unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do {
            ++size;
            magnitude /= 10;
        } while (magnitude != 0);
    }
    return size;
}

// terminfo's header last: its capability-name macros (bold, lines,
// columns ...) would clash with every name above.
#include <term.h>

namespace {

// tputs() hands each byte to a plain function; this is where they go.
std::string* sink = nullptr;

int append_byte(int c)
{
    sink->push_back(static_cast<char>(c));
    return c;
}

void put_string(std::string& out, const char* value)
{
    if (value == nullptr || *value == '\0')
        return;
    sink = &out;
    tputs(value, 1, append_byte);
    sink = nullptr;
}

const char* expand(const char* cap, int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8, int p9)
{
    const char* s = tiparm(cap, p1, p2, p3, p4, p5, p6, p7, p8, p9);
    return s;
}

// A text capability's value; tigetstr gives (char*)-1 for a name that is
// not a string capability.
const char* text_value(const char* name)
{
    const char* value = tigetstr(name);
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

namespace {

// A string of ncurses' extended names in the entry loaded, found in its
// table of them (booleans', numbers', then strings' names); null when the
// entry has none by that name.
const char* extended_text(const char* name)
{
    const TERMTYPE* entry = reinterpret_cast<const TERMTYPE*>(cur_term);
    int first_string = entry->ext_Booleans + entry->ext_Numbers;
    for (int i = 0; i < entry->ext_Strings; ++i)
        if (std::strcmp(entry->ext_Names[first_string + i], name) == 0)
            return entry->Strings[entry->num_Strings - entry->ext_Strings + i];
    return nullptr;
}

// A capability's value as its <term.h> variable holds it, with a string
// that is absent or cancelled ((char*)-1) left empty, and a number that is
// absent or cancelled (-1, -2) 0. A row without a variable is looked up
// among the extended names.
void take(TermCaps& caps, Cap cap, int flag_or_number, Kind kind, const char*)
{
    caps.set(cap, kind == Kind::flag ? (flag_or_number > 0 ? 1 : 0) : std::max(0, flag_or_number));
}

void take(TermCaps& caps, Cap cap, const char* text, Kind, const char*)
{
    if (text != nullptr && text != reinterpret_cast<const char*>(-1))
        caps.set(cap, std::string(text));
}

void take(TermCaps& caps, Cap cap, std::nullptr_t, Kind kind, const char* name)
{
    take(caps, cap, extended_text(name), kind, name);
}

} // namespace

// Read through the variables of <term.h>: looking a capability up by its
// name builds ncurses' table of every name first, which costs more than
// reading all of these. The rows are taken in their order: after <term.h>
// most of our names are its macros.
TermCaps term_caps_from_terminfo()
{
    TermCaps caps;
    if (cur_term == nullptr)
        return caps;
    int row = 0;
#define terminfo_variable nullptr
#define PASSWRD1_CAP_TAKE(name, terminfo_name, kind, variable) \
    take(caps, static_cast<Cap>(row++), variable, Kind::kind, terminfo_name);
    PASSWRD1_CAPABILITIES(PASSWRD1_CAP_TAKE)
#undef PASSWRD1_CAP_TAKE
#undef terminfo_variable
    return caps;
}

TermCaps term_caps_by_name()
{
    TermCaps caps;
    for (int i = 0; i < cap_count; ++i) {
        Cap cap = static_cast<Cap>(i);
        // tigetstr and its kin take a non-const name in older ncurses.
        char* name = const_cast<char*>(cap_rows[i].name);
        switch (cap_rows[i].kind) {
        case Kind::flag:
            caps.set(cap, tigetflag(name) > 0 ? 1 : 0);
            break;
        case Kind::number:
            caps.set(cap, std::max(0, tigetnum(name)));
            break;
        case Kind::text:
            if (const char* value = text_value(name))
                caps.set(cap, std::string(value));
            break;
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
