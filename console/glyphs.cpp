// The code page 437 table and its reverse, and the UTF-8 encoder.
#include "console/glyphs.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

const Glyph glyphs[256] = {
#include "console/cp437.inc"
};

// Unicode to code, sorted for binary search; built once from the table.
using ReverseEntry = std::pair<char32_t, std::uint8_t>;

std::array<ReverseEntry, 255> make_reverse()
{
    std::array<ReverseEntry, 255> reverse{};
    for (int code = 1; code < 256; ++code)
        reverse[code - 1] = {glyphs[code].unicode, static_cast<std::uint8_t>(code)};
    std::sort(reverse.begin(), reverse.end());
    return reverse;
}

} // namespace

const Glyph& cp437_glyph(std::uint8_t code)
{
    return glyphs[code];
}

int cp437_from_unicode(char32_t unicode)
{
    static const std::array<ReverseEntry, 255> reverse = make_reverse();
    if (unicode == 0xA0)
        return 255;
    auto it = std::lower_bound(reverse.begin(), reverse.end(), ReverseEntry{unicode, 0});
    if (it == reverse.end() || it->first != unicode)
        return -1;
    return it->second;
}

std::size_t utf8_encode(char32_t c, char (&out)[4])
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

std::string utf8_encode(char32_t c)
{
    char bytes[4];
    return std::string(bytes, utf8_encode(c, bytes));
}
